// The ray statistics text: exact lines for known counters, optional parts left out when their
// counts are zero.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "geometry/ray.h"
#include "raytrace/traversal.h"

namespace pavo::raytrace {
namespace {

// Captures what printRayStats writes by printing into a temporary file, sizing a string from the
// file position left after printing, then rewinding and reading the bytes back.
std::string printed() {
    FILE* f = std::tmpfile();
    printRayStats(f);
    std::string text(size_t(std::ftell(f)), '\0');
    std::rewind(f);
    // Shrinks the string to the bytes fread actually returned, so a short read leaves no trailing
    // NUL characters in the compared text.
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
}

TEST(RayStatistics, PrintsTheCountersInTheirFixedFormat) {
    // The test overwrites the shared objects that rayStats() and rayCounters() return, so it
    // copies them here and restores them at the end.
    const RayStats savedStats = rayStats();
    const RayCounters savedCounters = rayCounters();

    // Expected numbers: 1000+250+5 gives 1255 total rays, 600/800 gives 75.00%, 1/4 and 100/400
    // give 25.00%, and 1000/3000 gives 33.33%. rays[2] stays zero, so no bounce 2 line is
    // expected. The heap size line expects maxCandidates (12), not maxHeapSize (9).
    RayStats busy;
    busy.rays[0] = 1000;
    busy.likelyTries[0] = 800;
    busy.likelyHits[0] = 600;
    busy.rays[1] = 250;
    busy.rays[3] = 5;
    busy.likelyTries[3] = 4;
    busy.likelyHits[3] = 1;
    busy.shadowRays = 400;
    busy.shadowObscured = 100;
    busy.shadowLikelyTries = 200;
    busy.shadowLikelyHits = 50;
    busy.shadingTotal = 900;
    busy.shadingReused = 100;
    busy.maxCandidates = 12;
    RayCounters busyCounters;
    busyCounters.boxTests = 3000;
    busyCounters.boxHits = 1000;
    busyCounters.intersectionTests = 700;
    busyCounters.intersectionHits = 350;
    busyCounters.maxHeapSize = 9;

    const struct {
        const char* name;
        RayStats stats;
        RayCounters counters;
        const char* text;
    } CASES[] = {
        {"busy", busy, busyCounters,
         "Ray tracing:\n"
         "      1255 total rays traced:\n"
         "      1000 primary rays   (tried likely hit     800 times, 75.00% hit rate)\n"
         "       250 bounce 1 rays\n"
         "         5 bounce 3 rays  (tried likely hit       4 times, 25.00% hit rate)\n"
         "       400 shadow rays cast, 25.00% obscured.\n"
         "\t\tTried likely hit 200 times, 25.00% hit rate\n"
         "       900 total shading calculations, 100 reused (10%)\n"
         "      3000 bounding box tests performed, 1000 hit (33.33%)\n"
         "       700 intersection tests performed, of which 350 hit.\n"
         "  Max potential hit heap size: 12\n"
         "\n"},
        {"idle", RayStats{}, RayCounters{},
         "Ray tracing:\n"
         "         0 total rays traced:\n"
         "         0 primary rays \n"
         "         0 total shading calculations\n"
         "         0 bounding box tests performed\n"
         "         0 intersection tests performed, of which 0 hit.\n"
         "  Max potential hit heap size: 0\n"
         "\n"},
    };
    // Both objects are replaced before each print, and the case name is streamed so a failure
    // shows which expectation broke.
    for (const auto& c : CASES) {
        rayStats() = c.stats;
        rayCounters() = c.counters;
        EXPECT_EQ(printed(), c.text) << c.name;
    }
    rayStats() = savedStats;
    rayCounters() = savedCounters;
}

}  // namespace
}  // namespace pavo::raytrace
