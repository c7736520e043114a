// Geometry requests: the vertex, varying and uniform counts each request implies (seen through
// the reports of the count check), the checks of counts and indices, and bad arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/rib/reader.h"
#include "support/error_recorder.h"
#include "support/recording_renderer.h"

using namespace pavo::frontend;
using pavo::testsupport::ErrorRecorder;
using pavo::testsupport::RecordingSession;

namespace {

// Variables of each class with no values: the check then reports the number it expected.
const char* const DECLARATIONS =
    "Declare \"vx\" \"vertex float\"\nDeclare \"va\" \"varying float\"\n"
    "Declare \"un\" \"uniform float\"\nWorldBegin\n";
// Parses whole RIB streams under a recording session and checks the error recorder, with an
// optional look at which renderer calls were made. ImpliedCounts follows each request with three
// declared variables that have no values. The count check then reports a mismatch for each one,
// quoting the vertex, varying or uniform count the request implies. Refusal cases go through
// expectRefused, which wraps a request in a world block and checks its error. The huge-count tests
// require counts to be reported at full size and out-of-range integers to be refused, with nothing
// passed on to the renderer.
const char* const EMPTY_VARIABLES = " \"vx\" [] \"va\" [] \"un\" [] ";

// Builds the expected report text. For example, mismatch("vx", 0, 4) gives "vertex length
// mismatch: vx (found 0, expected 4)". Since the declared variables are single floats, the
// expected value equals the implied count.
std::string mismatch(const char* token, int found, int expected) {
    return "vertex length mismatch: " + std::string(token) + " (found " + std::to_string(found) +
           ", expected " + std::to_string(expected) + ")";
}

// A request that must be refused with this error.
struct Refusal {
    const char* name;
    const char* request;
    int code;
    const char* message;
};

// Reads the request after WorldBegin, expects its error, and gives what reached the renderer.
std::vector<std::string> expectRefused(const Refusal& c) {
    // The session and recorder are created before parsing so that they capture the calls and
    // reports of this stream.
    RecordingSession session;
    ErrorRecorder rec;
    // The request is placed after WorldBegin so that it is read inside the world block.
    parseRibBytes(std::string("WorldBegin\n") + c.request + "\n", "bad.rib");
    EXPECT_TRUE(rec.has(c.code, c.message)) << c.name << "\n" << rec.summary();
    return session.renderer().names();
}

}  // namespace

// Each case gives the three counts its request implies. For example, GeneralPolygon [3 2] gives 3
// + 2 = 5 vertices; PointsPolygons with two polygons and highest index 3 gives 4 vertices and 2
// uniform; the bicubic PatchMesh of 7 by 4 expects 28 vertices.
TEST(RibGeometry, ImpliedCounts) {
    const struct {
        const char* name;
        std::string request;  // followed by the empty variables
        int vertices, varying, uniform;
    } CASES[] = {
        {"polygon", "Polygon \"P\" [0 0 0 1 0 0 1 1 0 0 1 0]", 4, 4, 1},
        {"points", "Points \"P\" [0 0 0 1 0 0 1 1 0]", 3, 3, 1},
        {"generalPolygon", "GeneralPolygon [3 2] \"P\" [0 0 0 1 0 0 1 1 0 0 1 0 5 5 5]", 5, 5, 1},
        {"pointsPolygons", "PointsPolygons [3 3] [0 1 2 0 2 3] \"P\" [0 0 0 1 0 0 1 1 0 0 1 0]", 4,
         4, 2},
        {"pointsGeneralPolygons",
         "PointsGeneralPolygons [1 2] [3 3 3] [0 1 2 2 3 4 4 5 6] \"P\" [0 0 0 0 0 0 0 0 0 0 0 0 "
         "0 0 0 0 0 0 0 0 0]",
         7, 7, 2},
        {"patchBicubic", "Patch \"bicubic\" \"Pz\" [0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0]", 16, 4, 1},
        {"patchBilinear", "Patch \"bilinear\" \"Pz\" [0 0 0 0]", 4, 4, 1},
        {"patchMeshBicubic",
         "PatchMesh \"bicubic\" 7 \"nonperiodic\" 4 \"nonperiodic\" \"Pz\" [" +
             std::string(28 * 2, ' ') + "]",
         28, 6, 2},
        {"patchMeshBilinearPeriodic",
         "PatchMesh \"bilinear\" 3 \"periodic\" 2 \"nonperiodic\" \"Pz\" [0 0 0 0 0 0]", 6, 6, 3},
        {"nuPatch",
         "NuPatch 4 2 [0 0 1 2 3 3] 0 3 3 3 [0 0 0 1 1 1] 0 1 \"Pz\" [0 0 0 0 0 0 0 0 0 0 0 0]", 12,
         8, 3},
        {"curvesCubic", "Curves \"cubic\" [4 7] \"nonperiodic\" \"Pz\" [0 0 0 0 0 0 0 0 0 0 0]", 11,
         5, 3},
        {"curvesLinearPeriodic", "Curves \"linear\" [3] \"periodic\" \"Pz\" [0 0 0]", 3, 3, 3},
        {"subdivisionMesh",
         "SubdivisionMesh \"catmull-clark\" [4 3] [0 1 2 3 3 2 4] \"Pz\" [0 0 0 0 0]", 5, 5, 2},
    };
    for (const auto& c : CASES) {
        RecordingSession session;
        ErrorRecorder rec;
        // The order is declarations, then the request, then the three empty variables, so the
        // variables are read as part of the request's parameter list.
        std::string rib = std::string(DECLARATIONS) + c.request + EMPTY_VARIABLES + "\n";
        parseRibBytes(rib, "counts.rib");
        // Each variable is found with 0 values and checked against the count of its own class.
        for (auto [token, expected] : {std::pair{"vx", c.vertices}, std::pair{"va", c.varying},
                                       std::pair{"un", c.uniform}}) {
            EXPECT_TRUE(rec.has(RIE_SYNTAX, mismatch(token, 0, expected).c_str()))
                << c.name << " " << token << "\n"
                << rec.summary();
        }
    }
}

TEST(RibGeometry, RefusedRequests) {
    const Refusal CASES[] = {
        {"sphereTooFewNumbers", "Sphere 1 -1 1 \"P\" [0 0 0]", RIE_MISSINGDATA,
         "Bad arguments to Sphere"},
        {"hyperboloidSixNumbers", "Hyperboloid 0 0 0 1 1 1 \"P\" [0 0 0]", RIE_MISSINGDATA,
         "Bad arguments to Hyperboloid"},
        {"polygonMismatch", "Polygon \"P\" [0 0 0 1 0 0 1 1 0 0 1 0] \"Cs\" [1 0 0 0 1 0]",
         RIE_SYNTAX, "vertex length mismatch: Cs (found 6, expected 12)"},
        {"polygonWithoutP", "Polygon \"Cs\" [1 0 0]", RIE_MISSINGDATA, "P/Pw/Pz parameter needed."},
        {"quadricVariables", "Sphere 1 -1 1 360 \"Cs\" [1 0 0]", RIE_SYNTAX,
         "Bad primitive variables on Sphere"},
        {"negativeIndex", "PointsPolygons [3] [0 1 -2] \"P\" [0 0 0 1 0 0 1 1 0]", RIE_RANGE,
         "PointsPolygons: vertex index -2 is negative"},
        {"negativeCount", "PointsPolygons [-3] [] \"P\" [0 0 0]", RIE_RANGE,
         "PointsPolygons: polygon vertex count -3 is below 0"},
        {"zeroLoops", "GeneralPolygon [] \"P\" [0 0 0]", RIE_RANGE,
         "GeneralPolygon: loop count 0 is below 1"},
        {"loopsBeyondVertices", "GeneralPolygon [4] \"P\" [0 0 0 1 0 0 1 1 0]", RIE_CONSISTENCY,
         "GeneralPolygon: loops need 4 vertices, found 3"},
        {"knotsShort", "NuPatch 4 2 [0 0 1 2 3] 0 3 1 1 [0 1] 0 1 \"Pz\" [0 0 0 0]",
         RIE_MISSINGDATA, "Bad knot arguments to NuPatch"},
        {"knotsDecreasing", "NuPatch 2 2 [0 1 0 1] 0 1 1 1 [0 1] 0 1 \"Pz\" [0 0]", RIE_MISSINGDATA,
         "Bad knot arguments to NuPatch"},
        {"orderAboveCount", "NuPatch 2 3 [0 0 0 1 1] 0 1 1 1 [0 1] 0 1 \"Pz\" [0 0]", RIE_RANGE,
         "NuPatch: nu 2 is below 3"},
        {"zeroOrder", "NuPatch 2 0 [0 1] 0 1 1 1 [0 1] 0 1 \"Pz\" [0 0]", RIE_RANGE,
         "NuPatch: u order 0 is below 1"},
        {"curvesDegree", "Curves \"quadratic\" [4] \"nonperiodic\" \"P\" [0 0 0]", RIE_SYNTAX,
         "Bad degree for Curves: \"quadratic\""},
        {"curvesWrap", "Curves \"linear\" [2] \"clamped\" \"P\" [0 0 0 1 1 1]", RIE_SYNTAX,
         "Bad wrap mode for Curves: \"clamped\""},
        {"curvesTooShort", "Curves \"cubic\" [3] \"nonperiodic\" \"P\" [0 0 0 1 1 1 2 2 2]",
         RIE_RANGE, "Curves: curve vertex count 3 is below 4"},
        {"patchMeshTooSmall", "PatchMesh \"bicubic\" 3 \"nonperiodic\" 4 \"nonperiodic\" \"P\" []",
         RIE_RANGE, "PatchMesh: nu 3 is below 4"},
        {"proceduralMethod", "Procedural \"Magic\" [\"a\"] [0 1 0 1 0 1]", RIE_BADTOKEN,
         "Unknown/Unsupported Procedural method: \"Magic\""},
        {"proceduralNoData", "Procedural \"RunProgram\" [] [0 1 0 1 0 1]", RIE_MISSINGDATA,
         "Missing data for Procedural"},
        {"proceduralProgramWithoutArgs", "Procedural \"RunProgram\" [\"prog\"] [0 1 0 1 0 1]",
         RIE_MISSINGDATA, "Missing data for Procedural"},
        {"proceduralNoBound", "Procedural \"DelayedReadArchive\" [\"a.rib\"] [0 1 0]",
         RIE_MISSINGDATA, "Missing bound for Procedural"},
        {"trimKnotTotal", "TrimCurve [1] [3] [0 0 0 1 1] [0] [1] [3] [0 1 1] [0 0 1] [1 1 1]",
         RIE_CONSISTENCY, "TrimCurve: 6 knots and 3 points needed, found 5 and 3"},
        {"trimPointTotal", "TrimCurve [1] [2] [0 0 1 1] [0] [1] [3] [0 1 1] [0 0 1] [1 1 1]",
         RIE_CONSISTENCY, "TrimCurve: 5 knots and 3 points needed, found 4 and 3"},
        {"trimMissingW", "TrimCurve [1] [2] [0 0 1 1] [0] [1] [2] [0 1] [0 0] [1]", RIE_MISSINGDATA,
         "Bad arguments to TrimCurve"},
        {"subdivisionNegativeTagCount",
         "SubdivisionMesh \"catmull-clark\" [3] [0 1 2] [\"crease\"] [-1 0] [] [] \"P\" [0 0 0]",
         RIE_RANGE, "SubdivisionMesh: tag argument count -1 is below 0"},
    };
    // Only the error check inside expectRefused matters here. The list of renderer calls it
    // returns is not used.
    for (const auto& c : CASES) {
        expectRefused(c);
    }
}

TEST(RibGeometry, HugeCountsDoNotOverflow) {
    RecordingSession session;
    ErrorRecorder rec;
    // The expected count of 524272 followed by 18 zeros is above the 64-bit integer range. The
    // report must therefore carry the exact product rather than a wrapped or capped value.
    parseRibBytes(
        "Declare \"big\" \"vertex hpoint[32767]\"\nWorldBegin\n"
        "PatchMesh \"bilinear\" 2000000000 \"nonperiodic\" 2000000000 \"nonperiodic\" "
        "\"P\" [0 0 0] \"big\" []\n",
        "huge.rib");
    // 2e9 x 2e9 vertices of 4 x 32767 floats each: the count as it is, not a clamped one.
    EXPECT_TRUE(rec.has(RIE_SYNTAX,
                        "vertex length mismatch: big (found 0, expected 524272000000000000000000)"))
        << rec.summary();
}

// Counts beyond the 32-bit range: a count the request implies is said as it is, and a number
// written beyond the range is refused where it is a count, index or order, never taken as the
// largest integer.
TEST(RibGeometry, CountsBeyondTheIntegerRange) {
    // 2147483648 is one above the largest 32-bit int, and -2147483649 is one below the smallest.
    // Each must be refused with RIE_RANGE wherever it appears as a count, index or order.
    const Refusal CASES[] = {
        // 65536 x 65536 periodic: 2^32 vertices of 3 floats.
        {"patchMeshHuge", "PatchMesh \"bilinear\" 65536 \"periodic\" 65536 \"periodic\" \"P\" []",
         RIE_SYNTAX, "vertex length mismatch: P (found 0, expected 12884901888)"},
        {"patchMeshNu", "PatchMesh \"bilinear\" 2147483648 \"periodic\" 2 \"periodic\" \"P\" []",
         RIE_RANGE, "PatchMesh: 2147483648 is beyond the integer range"},
        {"patchMeshNegative",
         "PatchMesh \"bilinear\" 2 \"periodic\" -2147483649 \"periodic\" \"P\" []", RIE_RANGE,
         "PatchMesh: -2147483649 is beyond the integer range"},
        {"pointsPolygonsCount", "PointsPolygons [4294967299] [0 1 2] \"P\" [0 0 0 1 0 0 1 1 0]",
         RIE_RANGE, "PointsPolygons: 4294967299 is beyond the integer range"},
        {"pointsPolygonsIndex", "PointsPolygons [3] [0 1 2147483648] \"P\" [0 0 0 1 0 0 1 1 0]",
         RIE_RANGE, "PointsPolygons: 2147483648 is beyond the integer range"},
        {"generalPolygonLoop", "GeneralPolygon [99999999999] \"P\" [0 0 0 1 0 0 1 1 0]", RIE_RANGE,
         "GeneralPolygon: 99999999999 is beyond the integer range"},
        {"pointsGeneralPolygonsLoops",
         "PointsGeneralPolygons [1] [2147483648] [0 1 2] \"P\" [0 0 0 1 0 0 1 1 0]", RIE_RANGE,
         "PointsGeneralPolygons: 2147483648 is beyond the integer range"},
        {"nuPatchOrder", "NuPatch 2 2147483648 [0 0 1 1] 0 1 1 1 [0 1] 0 1 \"Pz\" [0 0]", RIE_RANGE,
         "NuPatch: 2147483648 is beyond the integer range"},
        {"nuPatchNv", "NuPatch 2 2 [0 0 1 1] 0 1 2147483648 1 [0 1] 0 1 \"Pz\" [0 0]", RIE_RANGE,
         "NuPatch: 2147483648 is beyond the integer range"},
        {"curvesCount", "Curves \"linear\" [2147483648] \"nonperiodic\" \"P\" [0 0 0 1 1 1]",
         RIE_RANGE, "Curves: 2147483648 is beyond the integer range"},
        {"trimOrder", "TrimCurve [1] [2147483648] [0 0 1 1] [0] [1] [2] [0 1] [0 0] [1 1]",
         RIE_RANGE, "TrimCurve: 2147483648 is beyond the integer range"},
        {"trimPointCount", "TrimCurve [1] [2] [0 0 1 1] [0] [1] [2147483648] [0 1] [0 0] [1 1]",
         RIE_RANGE, "TrimCurve: 2147483648 is beyond the integer range"},
        {"subdivisionTagCount",
         "SubdivisionMesh \"catmull-clark\" [3] [0 1 2] [\"crease\"] [2147483648 0] [] [] "
         "\"P\" [0 0 0 1 0 0 1 1 0]",
         RIE_RANGE, "SubdivisionMesh: 2147483648 is beyond the integer range"},
        {"subdivisionTagArgument",
         "SubdivisionMesh \"catmull-clark\" [3] [0 1 2] [\"crease\"] [2 1] [0 2147483648] [1] "
         "\"P\" [0 0 0 1 0 0 1 1 0]",
         RIE_RANGE, "SubdivisionMesh: 2147483648 is beyond the integer range"},
    };
    // The calls recorded for a stream with only WorldBegin. Each refused request must leave
    // exactly this list, so nothing from the request reaches the renderer.
    std::vector<std::string> worldOnly;
    {
        RecordingSession session;
        parseRibBytes("WorldBegin\n", "counts.rib");
        worldOnly = session.renderer().names();
    }
    for (const auto& c : CASES) {
        // The request is refused: nothing reaches the renderer after the world began.
        EXPECT_EQ(expectRefused(c), worldOnly) << c.name;
    }
}
