// End to end: small hostile RIB files made by the test, each run through lumtrace under a
// watchdog that only guards against a hang. They must end with a few clear lines, the exit
// status the nesting rules give, and nothing for the sanitizers to report (the test build runs
// LeakSanitizer at exit). Work that once ran away is bounded by a count the report states.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/pictures.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace {

namespace fs = std::filesystem;
using pavo::testsupport::linesOf;

#if defined(PAVO_LUMTRACE_PATH)

struct LumtraceRun {
    int status;  // -1 when the watchdog killed it
    std::string err;
};

// Runs lumtrace in dir on scene.rib with HOME=. and leak checking on, killed after timeout.
LumtraceRun runLumtrace(const std::string& dir, double timeoutSeconds) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("HOME", ".", 1);
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=1";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        const char* argv[] = {"lumtrace", "scene.rib", nullptr};
        ::execv(PAVO_LUMTRACE_PATH, const_cast<char* const*>(argv));
        ::_exit(127);
    }
    LumtraceRun run;
    run.status = pavo::testsupport::waitWithWatchdog(pid, timeoutSeconds);
    run.err = pavo::testsupport::readFile(fs::path(dir) / ".stderr");
    return run;
}

const char* const PICTURE =
    "Format 4 4 1\nPixelSamples 1 1\nDisplay \"out.tif\" \"file\" \"rgba\"\n";

struct HostileCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // scene.rib and what it reads
    int status;
    std::vector<std::string> lines;  // must appear in standard error in this order
    bool picture;                    // out.tif is written
};

TEST(HostileRib, EndWithFewLinesAndNothingLeft) {
    const std::string fanOutA = "ReadArchive \"b.rib\"\nReadArchive \"b.rib\"\n";
    const std::string fanOutB = "ReadArchive \"a.rib\"\nReadArchive \"a.rib\"\n";
    const HostileCase CASES[] = {
        // Archives that read each other twice: a million reads and refusals before, now the
        // frame stops reading archives after 1000 refusals and says so once.
        {"archiveFanOut",
         {{"a.rib", fanOutA},
          {"b.rib", fanOutB},
          {"scene.rib", std::string(PICTURE) + "WorldBegin\nReadArchive \"a.rib\"\n"
                                               "Sphere 1 -1 1 360\nWorldEnd\n"}},
         0,
         {"    --> Archives nested deeper than 32: \"b.rib\" not read",
          "    --> Archives nested too deep refused 1000 times in one frame: no more archives "
          "are read"},
         true},
        // An archive that ends the frame and begins another must not renew the budget of the
        // archives that read it.
        {"archiveFramesRenewNothing",
         {{"a.rib", "FrameEnd\nFrameBegin 2\nReadArchive \"a.rib\"\nReadArchive \"a.rib\"\n"},
          {"scene.rib", std::string(PICTURE) + "FrameBegin 1\nReadArchive \"a.rib\"\nFrameEnd\n"}},
         0,
         {"    --> Archives nested too deep refused 1000 times in one frame: no more archives "
          "are read"},
         false},
        // The world still open at the end: freed without a picture; the report and the status
        // stay.
        {"openWorldAtEnd",
         {{"scene.rib",
           std::string(PICTURE) + "WorldBegin\nObjectBegin 1\nSphere 1 -1 1 360\nObjectEnd\n"}},
         255,
         {"SEVERE ERROR: Nesting error", "    --> RiEnd called at inappropriate level"},
         false},
        // Every kind of block left open, inside a named object: the report still names it.
        {"everyBlockOpenAtEnd",
         {{"scene.rib",
           std::string(PICTURE) +
               "FrameBegin 1\nLightSource \"pointlight\" 1\nWorldBegin\n"
               "LightSource \"distantlight\" 2\nAttributeBegin\n"
               "Attribute \"identifier\" \"name\" \"thing\"\nTransformBegin\n"
               "SolidBegin \"union\"\nSphere 1 -1 1 360\nObjectBegin 2\nSphere 1 -1 1 360\n"
               "MotionBegin [0 1]\nTranslate 0 0 1\n"}},
         255,
         {"SEVERE ERROR: Nesting error", "    --> RiEnd called at inappropriate level",
          "\t(error encountered in object \"thing\")"},
         false},
        // A severe report elsewhere ends the program while object definitions are alive.
        {"definitionsAtASevereEnd",
         {{"scene.rib", std::string(PICTURE) +
                            "WorldBegin\nObjectBegin 1\nSphere 1 -1 1 360\nObjectEnd\n"
                            "ObjectInstance 1\nWorldEnd\nFrameEnd\n"}},
         255,
         {"    --> RiFrameEnd called without corresponding RiFrameBegin"},
         true},
        // Counts beyond the integer range are said as they are, or refused as such.
        {"patchMeshCounts",
         {{"scene.rib", std::string(PICTURE) +
                            "WorldBegin\n"
                            "PatchMesh \"bilinear\" 65536 \"periodic\" 65536 \"periodic\" "
                            "\"P\" [0 0 0]\n"
                            "PatchMesh \"bilinear\" 2147483648 \"periodic\" 2 \"periodic\" "
                            "\"P\" [0 0 0]\nWorldEnd\n"}},
         0,
         {"    --> vertex length mismatch: P (found 3, expected 12884901888)",
          "    --> PatchMesh: 2147483648 is beyond the integer range"},
         true},
        // Options kept in 16 bits are clamped with a warning, not wrapped.
        {"narrowOptions",
         {{"scene.rib", std::string(PICTURE) +
                            "Option \"radiosity\" \"minpatchsamples\" [65536]\n"
                            "Attribute \"divisions\" \"udivisions\" [65536]\nWorldBegin\n"
                            "WorldEnd\n"}},
         0,
         {"    --> Option radiosity \"minpatchsamples\" 65536 out of range: 32767 used",
          "    --> Attribute divisions \"udivisions\" 65536 out of range: 32767 used"},
         true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        pavo::testsupport::ScratchDir dir;
        for (const auto& [name, text] : c.files) {
            dir.write(name, text);
        }
        const LumtraceRun run = runLumtrace(dir.path(), 60);
        EXPECT_EQ(run.status, c.status) << run.err.substr(0, 4000);
        const std::vector<std::string> lines = linesOf(run.err);
        EXPECT_LT(lines.size(), 100u) << run.err.substr(0, 4000);
        size_t at = 0;
        for (const std::string& want : c.lines) {
            while (at < lines.size() && lines[at] != want) {
                ++at;
            }
            EXPECT_LT(at, lines.size()) << "missing, or out of order: " << want << "\n"
                                        << run.err.substr(0, 4000);
        }
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err.substr(0, 4000);
        EXPECT_EQ(fs::exists(dir.file("out.tif")), c.picture);
    }
}

#endif

}  // namespace
