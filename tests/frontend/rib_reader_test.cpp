// The request table, the read loop, frame selection, structure comments, archives and streams:
// what reaches the renderer and what is reported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/errors.h"
#include "frontend/renderer.h"
#include "frontend/rib/reader.h"
#include "frontend/rib/requests.h"
#include "frontend/rib/rib_reader.h"
#include "support/error_recorder.h"
#include "support/recording_renderer.h"

using namespace pavo::frontend;
using pavo::testsupport::ErrorRecorder;
using pavo::testsupport::RecordingSession;

namespace fs = std::filesystem;

namespace {

// The calls the requests led to, without the colour that RiBegin sets and without the
// attribute blocks that frames and worlds open on their own.
std::vector<std::string> callsOf(const RecordingSession& s) {
    std::vector<std::string> out;
    const auto& calls = s.renderer().calls();
    for (size_t i = 0; i < calls.size(); ++i) {
        const auto& c = calls[i];
        // A colour is dropped only at index 0, so a colour set later by a request still shows.
        // attributeBegin and attributeEnd are dropped wherever they occur, including those a
        // request makes itself.
        if ((i == 0 && c.name == "color") || c.name == "attributeBegin" ||
            c.name == "attributeEnd") {
            continue;
        }
        // Each call becomes its name, followed by a space and its arguments when it has any, as in
        // "frameBegin 3".
        out.push_back(c.args.empty() ? c.name : c.name + " " + c.args);
    }
    return out;
}

// Builds the string from the literal's full length minus its terminator, so embedded \000 bytes of
// binary RIB survive; a plain const char* constructor would stop at the first one.
template <size_t N>
std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// Puts "; " after each call; used only in failure messages.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) {
        out += s + "; ";
    }
    return out;
}

// Frame selection, verbosity and reader state are globals. They are reset both before and after
// each case so one case's settings never reach the next.
class RibReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRunSettings();
        resetRibReaderState();
    }
    void TearDown() override {
        resetRunSettings();
        resetRibReaderState();
    }
};

}  // namespace

// The table ends at the first entry with a null name, and that count must equal REQUEST_COUNT; a
// few fixed positions hold the order. findRequest must find every name with the same parse
// routine, and lookups are exact, so a wrong case or an empty name finds nothing.
TEST(RibRequestTable, HoldsEveryRequestInOrder) {
    int n = 0;
    while (requestTable[n].name != nullptr) {
        ++n;
    }
    EXPECT_EQ(n, REQUEST_COUNT);
    EXPECT_STREQ(requestTable[0].name, "Translate");
    EXPECT_STREQ(requestTable[57].name, "Geometry");
    EXPECT_STREQ(requestTable[92].name, "version");
    EXPECT_STREQ(requestTable[98].name, "SubdivisionMesh");
    for (int i = 0; i < n; ++i) {
        const RequestEntry* e = findRequest(requestTable[i].name);
        ASSERT_NE(e, nullptr) << requestTable[i].name;
        EXPECT_STREQ(e->name, requestTable[i].name);
        ASSERT_NE(requestTable[i].parse, nullptr) << requestTable[i].name;
        EXPECT_EQ(e->parse, requestTable[i].parse) << requestTable[i].name;
    }
    EXPECT_EQ(findRequest("Bogus"), nullptr);
    EXPECT_EQ(findRequest("sphere"), nullptr);  // names are case-sensitive
    EXPECT_EQ(findRequest(""), nullptr);
}

namespace {

// Every call the renderer saw after RiBegin's colour.
std::vector<std::string> allCallsOf(const RecordingSession& s) {
    std::vector<std::string> out;
    const auto& calls = s.renderer().calls();
    // Starting at 1 drops the first call whatever it is, unlike callsOf. It also keeps attribute
    // calls, so the cases list the blocks that worlds and solids open.
    for (size_t i = 1; i < calls.size(); ++i) {
        out.push_back(calls[i].args.empty() ? calls[i].name : calls[i].name + " " + calls[i].args);
    }
    return out;
}

// One request stream with every renderer call it must make, in order, and every report; both count
// and order are checked.
struct RequestCase {
    std::string rib;
    std::vector<std::string> calls;
    std::vector<std::pair<int, const char*>> errors;  // code and message, in order
};

// Resets the global state itself because it runs once per case within one test. It clears handles
// at the end so object handles do not carry into the next case.
void expectRequest(const RequestCase& c) {
    resetRunSettings();
    resetRibReaderState();
    RecordingSession session;
    ErrorRecorder rec;
    parseRibBytes(c.rib, "case.rib");
    EXPECT_EQ(allCallsOf(session), c.calls) << c.rib << ": " << joined(allCallsOf(session));
    ASSERT_EQ(rec.count(), c.errors.size()) << c.rib << "\n" << rec.summary();
    for (size_t i = 0; i < c.errors.size(); ++i) {
        EXPECT_EQ(rec.errors()[i].code, c.errors[i].first) << c.rib << " report " << i;
        EXPECT_EQ(rec.errors()[i].message, c.errors[i].second) << c.rib << " report " << i;
    }
    clearRibHandles();
}

// A request inside a world, and the calls it should make there.
RequestCase inWorld(const std::string& request, const std::string& call) {
    // WorldBegin opens an attribute block, and WorldEnd closes it, renders and ends the world, so
    // the request's own call sits between those.
    return {"WorldBegin\n" + request + "\nWorldEnd\n",
            {"worldBegin", "attributeBegin", call, "attributeEnd", "render", "worldEnd"},
            {}};
}

}  // namespace

// Each request name reaches the routine that reads its own arguments: given none, each one says
// what it missed (under its own name where its shape names it) or makes its call.
TEST_F(RibReaderTest, EveryRequestWithoutArgumentsGetsItsOwnReport) {
    // Listed in the table's own order. Most requests first report a token-level error such as
    // "Number expected" and then a request-level one. Those that need no arguments simply make
    // their call or report a nesting error.
    const RequestCase CASES[] = {
        {"Translate",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Translate"}}},
        {"ConcatTransform",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured ConcatTransform"}}},
        {"Polygon", {}, {{RIE_MISSINGDATA, "P/Pw/Pz parameter needed."}}},
        {"Cylinder",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Bad arguments to Cylinder"}}},
        {"Sphere",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Bad arguments to Sphere"}}},
        {"Cone", {}, {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Bad arguments to Cone"}}},
        {"AttributeBegin", {"attributeBegin"}, {}},
        {"AttributeEnd", {"attributeEnd"}, {{RIE_NESTING, "Attribute stack underflow"}}},
        {"TransformBegin", {}, {}},
        {"TransformEnd", {}, {{RIE_NESTING, "Transformation stack underflow"}}},
        {"Color",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Color"}}},
        {"Opacity",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Opacity"}}},
        {"Rotate",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Rotate"}}},
        {"Surface",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}, {RIE_MISSINGDATA, "Badly structured Surface"}}},
        {"Scale",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Scale"}}},
        {"Hyperboloid",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Bad arguments to Hyperboloid"}}},
        {"Paraboloid",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Bad arguments to Paraboloid"}}},
        {"Disk", {}, {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Bad arguments to Disk"}}},
        {"Torus",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Bad arguments to Torus"}}},
        {"Format",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Format"}}},
        {"SolidBegin",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_SYNTAX, "String expected after SolidBegin"}}},
        {"SolidEnd", {}, {{RIE_NOTPRIMS, ""}}},
        {"LightSource", {}, {{RIE_SYNTAX, "Light source shader name missing"}}},
        {"AreaLightSource", {}, {{RIE_SYNTAX, "Quoted string expected"}}},
        {"Illuminate", {}, {{RIE_SYNTAX, "Number expected"}}},
        {"Atmosphere",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_MISSINGDATA, "Badly structured Atmosphere"}}},
        {"Interior",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}, {RIE_MISSINGDATA, "Badly structured Interior"}}},
        {"Exterior",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}, {RIE_MISSINGDATA, "Badly structured Exterior"}}},
        {"TextureCoordinates",
         {},
         {{RIE_SYNTAX, "Number expected"},
          {RIE_MISSINGDATA, "Badly structured TextureCoordinates"}}},
        {"ShadingRate",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured ShadingRate"}}},
        {"ShadingInterpolation",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_SYNTAX, "String expected after ShadingInterpolation"}}},
        {"Matte",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_SYNTAX, "Integer expected after Matte"}}},
        {"Bound",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Bound"}}},
        {"Detail",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Detail"}}},
        {"DetailRange",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured DetailRange"}}},
        {"GeometricApproximation", {}, {{RIE_SYNTAX, "Quoted string expected"}}},
        {"GeometricRepresentation",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_SYNTAX, "String expected after GeometricRepresentation"}}},
        {"Orientation",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_SYNTAX, "String expected after Orientation"}}},
        {"ReverseOrientation", {}, {}},
        {"Sides",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_SYNTAX, "Integer expected after Sides"}}},
        {"Identity", {}, {}},
        {"Transform",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Transform"}}},
        {"Perspective",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Perspective"}}},
        {"Skew", {}, {{RIE_SYNTAX, "Number expected"}}},
        {"Deformation",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_MISSINGDATA, "Badly structured Deformation"}}},
        {"Displacement",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_MISSINGDATA, "Badly structured Displacement"}}},
        {"CoordinateSystem",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_SYNTAX, "String expected after CoordinateSystem"}}},
        {"TransformPoints", {}, {}},
        {"Attribute",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}, {RIE_MISSINGDATA, "Badly structured Attribute"}}},
        {"GeneralPolygon", {}, {{RIE_RANGE, "GeneralPolygon: loop vertex count 0 is below 1"}}},
        {"PointsPolygons", {}, {{RIE_MISSINGDATA, "P/Pw/Pz parameter needed."}}},
        {"PointsGeneralPolygons",
         {},
         {{RIE_RANGE, "PointsGeneralPolygons: loop count 0 is below 1"}}},
        {"Basis", {}, {{RIE_SYNTAX, "Number expected"}, {RIE_SYNTAX, "Bad basis"}}},
        {"Patch",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}, {RIE_MISSINGDATA, "Bad arguments to Patch"}}},
        {"PatchMesh",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}, {RIE_MISSINGDATA, "Bad arguments to PatchMesh"}}},
        {"NuPatch",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Bad arguments to NuPatch"}}},
        {"TrimCurve",
         {},
         {{RIE_CONSISTENCY, "TrimCurve: 0 knots and 0 points needed, found 1 and 1"}}},
        {"Geometry",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}, {RIE_MISSINGDATA, "Badly structured Geometry"}}},
        {"ObjectBegin", {}, {{RIE_SYNTAX, "Number expected"}}},
        {"ObjectEnd", {}, {{RIE_NESTING, "Bad placement of RiObjectEnd"}}},
        {"ObjectInstance", {}, {{RIE_SYNTAX, "Number expected"}}},
        {"MotionBegin", {}, {{RIE_LIMIT, "Only two motion times allowed"}}},
        {"MotionEnd", {}, {{RIE_BADMOTION, ""}}},
        {"Declare",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}, {RIE_SYNTAX, "Quoted string expected"}}},
        {"ReadArchive", {}, {{RIE_SYNTAX, "Quoted string expected"}}},
        {"FrameBegin",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_SYNTAX, "Integer expected after FrameBegin"}}},
        {"FrameEnd", {}, {{RIE_NESTING, "RiFrameEnd called without corresponding RiFrameBegin"}}},
        {"WorldBegin", {"worldBegin", "attributeBegin"}, {}},
        {"WorldEnd", {}, {{RIE_NESTING, "RiWorldEnd called at inappropriate level"}}},
        {"FrameAspectRatio",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured FrameAspectRatio"}}},
        {"ScreenWindow",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured ScreenWindow"}}},
        {"CropWindow",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured CropWindow"}}},
        {"Projection",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_MISSINGDATA, "Badly structured Projection"}}},
        {"Clipping",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Clipping"}}},
        {"DepthOfField",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured DepthOfField"}}},
        {"Shutter",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Shutter"}}},
        {"PixelVariance",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured PixelVariance"}}},
        {"PixelSamples",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured PixelSamples"}}},
        {"PixelFilter", {}, {{RIE_SYNTAX, "Quoted string expected"}}},
        {"Exposure",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Exposure"}}},
        {"Imager",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}, {RIE_MISSINGDATA, "Badly structured Imager"}}},
        {"Quantize", {}, {{RIE_SYNTAX, "Quoted string expected"}}},
        {"Display",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_SYNTAX, "Quoted string expected"},
          {RIE_SYNTAX, "Quoted string expected"},
          {RIE_BADTOKEN, "RiDisplay given invalid type: \"\""},
          {RIE_UNIMPLEMENT, "No support for arbitrary output variables: display mode \"\""}}},
        {"Hider",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}, {RIE_MISSINGDATA, "Badly structured Hider"}}},
        {"ColorSamples", {}, {{RIE_UNIMPLEMENT, "ColorSamples not currently implemented"}}},
        {"RelativeDetail",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured RelativeDetail"}}},
        {"Option",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}, {RIE_MISSINGDATA, "Badly structured Option"}}},
        {"MakeShadow", {}, {{RIE_SYNTAX, "Quoted string expected"}}},
        {"MakeTexture", {}, {{RIE_SYNTAX, "Quoted string expected"}}},
        {"MakeBump", {}, {{RIE_SYNTAX, "Quoted string expected"}}},
        {"MakeLatLongEnvironment", {}, {{RIE_SYNTAX, "Quoted string expected"}}},
        {"MakeCubeFaceEnvironment", {}, {{RIE_SYNTAX, "Quoted string expected"}}},
        {"version",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured version"}}},
        {"ErrorHandler", {}, {{RIE_SYNTAX, "Quoted string expected"}}},
        {"CoordSysTransform",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_SYNTAX, "String expected after CoordSysTransform"}}},
        {"Curves",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}, {RIE_MISSINGDATA, "Bad arguments to Curves"}}},
        {"Points", {}, {{RIE_MISSINGDATA, "P/Pw/Pz parameter needed."}}},
        {"Procedural",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_MISSINGDATA, "Bad arguments to Procedural"}}},
        {"SubdivisionMesh",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_MISSINGDATA, "Bad arguments to SubdivisionMesh"}}},
    };
    // Tying the case count to REQUEST_COUNT makes any new request fail here until a case is
    // written for it.
    ASSERT_EQ(std::size(CASES), size_t{REQUEST_COUNT});
    for (int i = 0; i < REQUEST_COUNT; ++i) {
        // Each case must name the table entry at its position, so the cases cannot drift out of
        // the table's order.
        ASSERT_EQ(CASES[i].rib, requestTable[i].name);
        expectRequest(CASES[i]);
    }
}

// The shared shape readers hand their values on with the procedures' own types and order.
TEST_F(RibReaderTest, RequestsPassTheirArgumentsOn) {
    // Numbers reach the renderer unchanged and in order, and a bracketed list is accepted where
    // bare numbers are, as in Paraboloid. Too few values, or a value of the wrong kind, drop the
    // call and give the two reports.
    const RequestCase CASES[] = {
        inWorld("Cone 2 1 90", "cone 2 1 90"),
        inWorld("Disk 0.5 1 180", "disk 0.5 1 180"),
        inWorld("Cylinder 1 -1 2 270", "cylinder 1 -1 2 270"),
        inWorld("Paraboloid [1 0 2 360]", "paraboloid 1 0 2 360"),
        inWorld("Color [0.25 0.5 1]", "color 0.25 0.5 1"),
        inWorld("Sides 1", "sides 1"),
        {"WorldBegin\nSolidBegin \"union\"\nSolidEnd\nWorldEnd\n",
         {"worldBegin", "attributeBegin", "solidBegin union", "attributeBegin", "solidEnd",
          "attributeEnd", "attributeEnd", "render", "worldEnd"},
         {}},
        inWorld("Surface \"matte\" \"Kd\" 0.5", "shader matte 0"),
        {"FrameBegin 7\n", {"frameBegin 7", "attributeBegin"}, {}},
        {"Cone 2 1",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Bad arguments to Cone"}}},
        {"Clipping 0.1",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Clipping"}}},
        {"Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0]",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Transform"}}},
        {"Format 640 \"480\" 1",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Format"}}},
        {"Matte \"on\"",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_SYNTAX, "Integer expected after Matte"}}},
    };
    for (const auto& c : CASES) {
        expectRequest(c);
    }
}

TEST(RibRequestTable, ElfHash) {
    // Null and empty names hash to 0. Each character shifts the hash left four bits before its
    // code is added, so "ab" is 97 * 16 + 98 = 1650.
    EXPECT_EQ(hashRequestName(nullptr), 0u);
    EXPECT_EQ(hashRequestName(""), 0u);
    EXPECT_EQ(hashRequestName("a"), 97u);
    EXPECT_EQ(hashRequestName("ab"), 97u * 16 + 98);
    // Long names fold the high nibble back in and stay below 2^28.
    EXPECT_LT(hashRequestName("MakeCubeFaceEnvironment"), 1u << 28);
}

TEST(RibRequestTable, FilterNames) {
    // Filter names map to the standard filter functions only by exact, case-sensitive match;
    // anything else gives nullptr.
    EXPECT_EQ(filterByName("gaussian"), RiGaussianFilter);
    EXPECT_EQ(filterByName("box"), RiBoxFilter);
    EXPECT_EQ(filterByName("triangle"), RiTriangleFilter);
    EXPECT_EQ(filterByName("catmull-rom"), RiCatmullRomFilter);
    EXPECT_EQ(filterByName("sinc"), RiSincFilter);
    EXPECT_EQ(filterByName("Gaussian"), nullptr);
}

// parseRibBytes returns 0 in every case, reports included. Object number 5 in the RIB reaches the
// renderer as handle 1. An unknown request's string argument is reported as a stray token while
// its number is not, and structure comments are silent except ##Include with a number. In
// binaryRequest, \232 is a short string of 10 bytes, the length of WorldBegin, defined as request
// 0 and then referenced.
TEST_F(RibReaderTest, Dispatch) {
    const struct {
        const char* name;
        std::string rib;
        std::vector<std::string> calls;
        std::vector<std::pair<int, const char*>> errors;  // code and message, in order
    } CASES[] = {
        {"emptyStream", "", {}, {}},
        {"blocks",
         "FrameBegin 3\nWorldBegin\nAttributeBegin\nAttributeEnd\nWorldEnd\nFrameEnd\n",
         {"frameBegin 3", "worldBegin", "render", "worldEnd", "frameEnd"},
         {}},
        {"objectHandles",
         "ObjectBegin 5\nObjectEnd\nWorldBegin\nObjectInstance 5\nWorldEnd\n",
         {"objectBegin", "objectEnd", "worldBegin", "objectInstance 1", "render", "worldEnd"},
         {}},
        {"undefinedObject", "ObjectInstance 9\n", {}, {{RIE_BADHANDLE, "Unknown object handle 9"}}},
        {"versionIgnored", "version 3.03\n", {}, {}},
        {"unknownRequest",
         "Bogus 1 \"s\"\n",
         {},
         {{RIE_SYNTAX, "\"Bogus\" is not a valid RenderMan 3.1 RIB request"},
          {RIE_SYNTAX, "RIB token unknown: \"s\""}}},
        {"strayTokens",
         "\"s\"\n[\n",
         {},
         {{RIE_SYNTAX, "RIB token unknown: \"s\""}, {RIE_SYNTAX, "RIB token unknown: \"[\""}}},
        {"intExpected",
         "Sides \"two\"\n",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_SYNTAX, "Integer expected after Sides"}}},
        {"stringExpected",
         "Orientation 1\n",
         {},
         {{RIE_SYNTAX, "Quoted string expected"},
          {RIE_SYNTAX, "String expected after Orientation"}}},
        {"badlyStructured",
         "Surface 1\n",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}, {RIE_MISSINGDATA, "Badly structured Surface"}}},
        {"tooFewNumbers",
         "Translate 1 2\n",
         {},
         {{RIE_SYNTAX, "Number expected"}, {RIE_MISSINGDATA, "Badly structured Translate"}}},
        {"transformPointsReadsNothing",
         "TransformPoints \"a\"\n",
         {},
         {{RIE_SYNTAX, "RIB token unknown: \"a\""}}},
        {"structureComments",
         "##RenderMan RIB-Structure 1.1\n##Include \"x.rib\"\n##CameraOrientation [1 2 3]\n"
         "##Include 5\n#plain\n",
         {},
         {{RIE_SYNTAX, "Quoted string expected"}}},
        {"binaryRequest",
         bytes("\314\000\232WorldBegin\246\000\314\001\230WorldEnd\246\001"),
         {"worldBegin", "render", "worldEnd"},
         {}},
        {"badBasisStep",
         "Basis \"bezier\" 256 \"bezier\" 3\n",
         {},
         {{RIE_RANGE, "Basis step 256 out of range (1 to 255)"}}},
        {"badBasisName",
         "Basis \"bezzier\" 3 \"bezier\" 3\n",
         {},
         {{RIE_SYNTAX, "Bad basis name: \"bezzier\""},
          {RIE_SYNTAX, "RIB token unknown: \"bezier\""}}},
        {"badErrorHandlerName",
         "ErrorHandler \"loud\"\n",
         {},
         {{RIE_BADTOKEN, "Invalid error handler name"}}},
        {"motionBlock", "MotionBegin [0 1]\nTranslate 1 0 0\nTranslate 2 0 0\nMotionEnd\n", {}, {}},
    };
    for (const auto& c : CASES) {
        // Each case gets a fresh session and recorder; clearRibHandles afterwards keeps an object
        // defined in one case from satisfying a later ObjectInstance.
        RecordingSession session;
        ErrorRecorder rec;
        EXPECT_EQ(parseRibBytes(c.rib, "case.rib"), 0) << c.name;
        EXPECT_EQ(callsOf(session), c.calls) << c.name << ": " << joined(callsOf(session));
        ASSERT_EQ(rec.count(), c.errors.size()) << c.name << "\n" << rec.summary();
        for (size_t i = 0; i < c.errors.size(); ++i) {
            EXPECT_EQ(rec.errors()[i].code, c.errors[i].first) << c.name << " report " << i;
            EXPECT_EQ(rec.errors()[i].message, c.errors[i].second) << c.name << " report " << i;
        }
        clearRibHandles();
    }
}

// In these bytes, \200\000 is an int8 0 and \203 with 00 0F 42 40 is the int32 1000000.
TEST_F(RibReaderTest, BinaryNumbersKeepTheirValues) {
    RecordingSession session;
    ErrorRecorder rec;
    // Translate 0 1000000 0 with binary integers; text of six digits would give 1e+06 -> 1.
    std::string rib = bytes("Translate \200\000\203\000\017\102\100\200\000\n");
    parseRibBytes(rib, "case.rib");
    EXPECT_EQ(rec.count(), 0u) << rec.summary();
    const Transformation* t = session.renderer().currentTransformation();
    bool found = false;
    // The whole matrix is searched, so the check does not depend on where the translation is
    // stored.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            found = found || t->matrix[i][j] == 1000000.0f;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(RibReaderTest, FrameSelection) {
    std::string frames;
    for (int i = 0; i < 4; ++i) {
        frames += "FrameBegin " + std::to_string(i + 1) + "\nFrameEnd\n";
    }
    // firstFrame and lastFrame count frames from 0 in the order they appear, not by FrameBegin's
    // number: with 1 and 2, the frames numbered 2 and 3 pass.
    firstFrame = 1;
    lastFrame = 2;
    RecordingSession session;
    parseRibBytes(frames, "frames.rib");
    // The second and third frames (indices 1 and 2) are passed on; the loop stops at the fourth.
    EXPECT_EQ(callsOf(session),
              (std::vector<std::string>{"frameBegin 2", "frameEnd", "frameBegin 3", "frameEnd"}));
}

TEST_F(RibReaderTest, SkippedFrameLinesOnly) {
    ErrorRecorder rec;
    // Frame index 0 is skipped, including the Surface request's second line with "Kd" 1, which
    // gives no stray-token report.
    firstFrame = 1;
    lastFrame = 1;
    RecordingSession session;
    // A request split over lines in a skipped frame: its first line goes, its strings are quiet.
    parseRibBytes("FrameBegin 0\nSurface \"a\"\n\"Kd\" 1\nFrameEnd\nFrameBegin 1\nFrameEnd\n", "f");
    EXPECT_EQ(rec.count(), 0u) << rec.summary();
    EXPECT_EQ(callsOf(session), (std::vector<std::string>{"frameBegin 1", "frameEnd"}));
}

TEST_F(RibReaderTest, StreamEndingInSkippedFrameDoesNotHideNext) {
    firstFrame = 1;
    lastFrame = 1;
    RecordingSession session;
    // This stream ends while frame 0, which is not selected, is still open. inSelectedFrame must
    // be true again afterwards, or the second stream's world would be skipped as well.
    parseRibBytes("FrameBegin 0\nWorldBegin\n", "first.rib");
    EXPECT_TRUE(inSelectedFrame);
    parseRibBytes("WorldBegin\nWorldEnd\n", "second.rib");
    EXPECT_EQ(callsOf(session), (std::vector<std::string>{"worldBegin", "render", "worldEnd"}));
}

TEST_F(RibReaderTest, NegativeLastFrameReadsNothing) {
    // A negative lastFrame selects no frame, so even a stream with no FrameBegin passes nothing
    // on.
    lastFrame = -2;
    RecordingSession session;
    parseRibBytes("WorldBegin\nWorldEnd\n", "x");
    EXPECT_TRUE(callsOf(session).empty());
}

TEST_F(RibReaderTest, WorldEndShrinksParseBuffers) {
    RecordingSession session;
    // the general buffers and those of geometry requests (a big mesh's index arrays)
    for (ParseBuffers* b : {&parseBuffers(), &geometryBuffers()}) {
        b->floats.reserve(5000);
        b->ints.reserve(300000);
        b->strings.reserve(400);
    }
    parseRibBytes("WorldBegin\nWorldEnd\n", "x");
    EXPECT_EQ(parseBuffers().floats.capacity(), 1000u);
    for (ParseBuffers* b : {&parseBuffers(), &geometryBuffers()}) {
        EXPECT_EQ(b->floats.capacity(), 1000u);
        EXPECT_EQ(b->ints.capacity(), 500u);
        EXPECT_EQ(b->strings.capacity(), 100u);
    }
}

TEST_F(RibReaderTest, ErrorLocationFollowsStreams) {
    RecordingSession session;
    ErrorRecorder rec;
    parseRibBytes("\n\nBogus\n", "where.rib");
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.errors()[0].line, 3);
    // The place before the stream (none here) comes back when it ends.
    EXPECT_EQ(currentRibFile, nullptr);
    EXPECT_EQ(currentRibLine, 0);
}

// A request in quotes is text, not a request.
TEST_F(RibReaderTest, QuotedRequestsAreNotRun) {
    RecordingSession session;
    ErrorRecorder rec;
    // The quoted string spans lines and holds the text of a Sphere request; no sphere call and no
    // report may come of it.
    parseRibBytes("Declare \"a\nSphere 1 -1 1 360\n\" \"float\"\nWorldBegin\nWorldEnd\n", "q.rib");
    for (const std::string& call : callsOf(session)) {
        EXPECT_EQ(call.find("sphere"), std::string::npos) << call;
    }
    EXPECT_EQ(rec.count(), 0u) << rec.summary();
}

// Reports made while a request's arguments are read name the offending token's line; reports
// made when the request runs name the line where the request started.
TEST_F(RibReaderTest, ReportsNameTheLineOfTheirRequest) {
    const struct {
        const char* name;
        const char* rib;
        const char* message;
        int line;
    } CASES[] = {
        {"countCheckAtRun",
         "Declare \"vx\" \"vertex float\"\nWorldBegin\nPolygon \"P\" [0 0 0 1 0 0 1 1 0]\n"
         "  \"vx\" []\n\nSphere 1 -1 1 360\n",
         "vertex length mismatch: vx (found 0, expected 3)", 3},
        {"runAtEndOfInput",
         "Declare \"vx\" \"vertex float\"\nWorldBegin\n\nPolygon \"P\" [0 0 0 1 0 0 1 1 0]\n"
         "  \"vx\" []\n\n",
         "vertex length mismatch: vx (found 0, expected 3)", 4},
        {"badArgument", "WorldBegin\nTranslate 1 2\n\"x\"\n", "Number expected", 3},
    };
    for (const auto& c : CASES) {
        RecordingSession session;
        ErrorRecorder rec;
        parseRibBytes(c.rib, "lines.rib");
        bool found = false;
        for (const auto& e : rec.errors()) {
            if (e.message == c.message) {
                found = true;
                EXPECT_EQ(e.line, c.line) << c.name;
            }
        }
        EXPECT_TRUE(found) << c.name << "\n" << rec.summary();
    }
}

// Values cut short drop the whole geometry request.
TEST_F(RibReaderTest, CutShortPrimitiveVariablesDropTheRequest) {
    // Each stream ends inside the open bracket of a primitive variable's values.
    const char* CASES[] = {
        "WorldBegin\nPolygon \"P\" [0 0 0 1 0 0 1 1 0",
        "WorldBegin\nPointsPolygons [3] [0 1 2] \"P\" [0 0 0 1 0 0 1 1 0 \"Cs\" [1 1",
        "WorldBegin\nSphere 1 -1 1 360 \"Cs\" [1 0 0",
    };
    for (const char* rib : CASES) {
        RecordingSession session;
        ErrorRecorder rec;
        parseRibBytes(rib, "cut.rib");
        for (const std::string& call : callsOf(session)) {
            // rfind at position 0 returns 0 only when the call starts with the prefix, so this
            // fails on any polygon, pointsPolygons or sphere call.
            EXPECT_TRUE(call.rfind("polygon", 0) != 0 && call.rfind("pointsPolygons", 0) != 0 &&
                        call.rfind("sphere", 0) != 0)
                << rib << ": " << call;
        }
        EXPECT_TRUE(rec.has(RIE_SYNTAX, "Primitive variables not read in full: request dropped"))
            << rib << "\n"
            << rec.summary();
    }
}

TEST_F(RibReaderTest, ProgressLines) {
    std::string rib(4001, '\n');
    parseVerbosity = 2;
    testing::internal::CaptureStderr();
    parseRibBytes(rib, "long.rib");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "\rRead line [2000] \rRead line [4000] ");
    parseVerbosity = 1;
    testing::internal::CaptureStderr();
    parseRibBytes(rib, "long.rib");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(RibReaderTest, Descriptor) {
    RecordingSession session;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const char rib[] = "WorldBegin\nWorldEnd\n";
    // The small write completes before any reading starts, and closing the write end gives the
    // reader end of file after the two requests.
    ASSERT_EQ(write(fds[1], rib, sizeof rib - 1), static_cast<ssize_t>(sizeof rib - 1));
    close(fds[1]);
    EXPECT_EQ(parseRibDescriptor(fds[0]), 0);
    EXPECT_EQ(callsOf(session), (std::vector<std::string>{"worldBegin", "render", "worldEnd"}));
}

class SearchPathTest : public RibReaderTest {
  protected:
    void SetUp() override {
        RibReaderTest::SetUp();
        // Cases may run side by side in processes of their own.
        root_ = fs::path(PAVO_BINARY_DIR) / ("rib-search-path-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "first");
        fs::create_directories(root_ / "second" / "a.rib");  // a directory is not a file
        fs::create_directories(root_ / "third");
        std::ofstream(root_ / "third" / "a.rib") << "WorldBegin\n";
        std::ofstream(root_ / "here.rib") << "\n";
        old_ = fs::current_path();
        fs::current_path(root_);
    }
    void TearDown() override {
        // The old working directory comes back before the tree is removed, since the process is
        // still inside it.
        fs::current_path(old_);
        fs::remove_all(root_);
        RibReaderTest::TearDown();
    }
    fs::path root_, old_;
};

TEST_F(SearchPathTest, FindsFiles) {
    std::string out;
    // With no path, a bare name comes back as ./name, and a name already starting with ./ comes
    // back unchanged. Entries may be split by ':' or ';', empty entries are skipped and a trailing
    // slash is not doubled. A directory never counts as a match, and an empty path finds nothing.
    EXPECT_TRUE(findOnSearchPath("here.rib", nullptr, &out));
    EXPECT_EQ(out, "./here.rib");
    EXPECT_TRUE(findOnSearchPath("./here.rib", nullptr, &out));
    EXPECT_EQ(out, "./here.rib");
    EXPECT_TRUE(findOnSearchPath("a.rib", "first:second;third/", &out));
    EXPECT_EQ(out, "third/a.rib");
    EXPECT_TRUE(findOnSearchPath("a.rib", "first:::third", &out));
    EXPECT_EQ(out, "third/a.rib");
    EXPECT_FALSE(findOnSearchPath("a.rib", "first:second", &out));
    EXPECT_FALSE(findOnSearchPath("second", nullptr, &out));  // a directory
    EXPECT_FALSE(findOnSearchPath("none.rib", "", &out));
    // Long names and paths are joined without a fixed buffer.
    std::string longDir(600, 'd');
    // A 600-character directory name still gives a plain not-found.
    EXPECT_FALSE(findOnSearchPath("a.rib", longDir.c_str(), &out));
}

TEST_F(SearchPathTest, DirectoriesAreNotOpened) {
    ErrorRecorder rec;
    // The third argument is the verbosity. At 1, a directory is refused with -1 and a RIE_NOFILE
    // report naming it; at 0, the missing file gives -1 with no report.
    EXPECT_EQ(parseRibFile("second", nullptr, 1, true), -1);
    EXPECT_TRUE(rec.has(RIE_NOFILE, "second")) << rec.summary();
    rec.clear();
    EXPECT_EQ(parseRibFile("missing.rib", nullptr, 0, true), -1);  // verbosity 0: quiet
    EXPECT_EQ(rec.count(), 0u);
}

TEST_F(SearchPathTest, ReadArchiveUsesArchivePath) {
    RecordingSession session;
    ErrorRecorder rec;
    // ReadArchive looks on the renderer's archive path, so a.rib is found in third and its
    // WorldBegin reaches the renderer. gone.rib gives one RIE_NOFILE warning carrying just the
    // name, and reading continues.
    session.renderer().options.archivePath = "first:third";
    parseRibBytes("ReadArchive \"a.rib\"\nReadArchive \"gone.rib\"\n", "main.rib");
    EXPECT_EQ(callsOf(session), (std::vector<std::string>{"worldBegin"}));
    ASSERT_EQ(rec.count(), 1u) << rec.summary();
    EXPECT_EQ(rec.errors()[0].code, RIE_NOFILE);
    EXPECT_EQ(rec.errors()[0].severity, RIE_WARNING);
    EXPECT_EQ(rec.errors()[0].message, "gone.rib");
}

// Archives that read each other twice would multiply within the depth limit: a frame reads a
// bounded number of archives and says so once.
TEST_F(SearchPathTest, ArchiveReadsPerFrameAreBounded) {
    // ping and pong each read the other twice, so reads double at each level of nesting.
    std::ofstream(root_ / "ping.rib") << "ReadArchive \"pong.rib\"\nReadArchive \"pong.rib\"\n";
    std::ofstream(root_ / "pong.rib") << "ReadArchive \"ping.rib\"\nReadArchive \"ping.rib\"\n";
    // The limit is set low for this case and set back to 0 right after parsing, before any check
    // can end the test.
    setArchiveReadLimit(500);
    RecordingSession session;
    ErrorRecorder rec;
    parseRibBytes("ReadArchive \"ping.rib\"\n", "main.rib");
    setArchiveReadLimit(0);
    int limitReports = 0;
    for (const auto& e : rec.errors()) {
        if (e.message == "More than 500 archives read in one frame: no more archives are read") {
            ++limitReports;
        }
    }
    // The read limit is reported exactly once, however many reads are refused after it.
    EXPECT_EQ(limitReports, 1) << rec.summary();
}

// Archives that read each other twice refuse thousands of reads at the depth limit: the first
// refusal is reported, and after 1000 the frame reads no more archives and says so once. An
// archive that ends the frame and begins another does not renew the budget of its readers.
TEST_F(SearchPathTest, DepthRefusalsPerFrameAreBounded) {
    // fanOut reads ping from inside a world. In framesInside, ping ends the current frame, begins
    // frame 2 and reads itself twice, so each read starts a new frame; that must not reset the
    // refusals counted under its readers.
    const struct {
        const char* name;
        const char* ping;
        const char* pong;
        const char* main;
    } CASES[] = {
        {"fanOut", "Sides 2\nReadArchive \"pong.rib\"\nReadArchive \"pong.rib\"\n",
         "ReadArchive \"ping.rib\"\nReadArchive \"ping.rib\"\n",
         "WorldBegin\nReadArchive \"ping.rib\"\n"},
        {"framesInside",
         "Sides 2\nFrameEnd\nFrameBegin 2\nReadArchive \"ping.rib\"\n"
         "ReadArchive \"ping.rib\"\n",
         "", "FrameBegin 1\nReadArchive \"ping.rib\"\nFrameEnd\n"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        // Files are rewritten for each case; the ofstream truncates them, and pong is written
        // empty for framesInside.
        std::ofstream(root_ / "ping.rib") << c.ping;
        std::ofstream(root_ / "pong.rib") << c.pong;
        RecordingSession session;
        ErrorRecorder rec;
        parseRibBytes(c.main, "main.rib");
        int refusals = 0, stops = 0;
        for (const auto& e : rec.errors()) {
            // rfind at 0 counts reports whose message starts with the depth-refusal text.
            refusals += e.message.rfind("Archives nested deeper than 32", 0) == 0;
            stops += e.message ==
                     "Archives nested too deep refused 1000 times in one frame: no more archives "
                     "are read";
        }
        EXPECT_EQ(refusals, 1) << rec.summary();
        EXPECT_EQ(stops, 1) << rec.summary();
        // Each read of ping.rib sets the sides once: about one read per refusal, not 2^31.
        int reads = 0;
        for (const std::string& call : callsOf(session)) {
            reads += call == "sides 2";
        }
        // More than 31 reads shows archives really nested down to the depth limit; fewer than 2000
        // shows the refusal budget stopped the fan-out.
        EXPECT_GT(reads, 31);
        EXPECT_LT(reads, 2000);
    }
}

TEST_F(SearchPathTest, ArchivesThatAreDevicesAreRefused) {
    RecordingSession session;
    ErrorRecorder rec;
    // /dev/zero is refused as not a file with a RIE_NOFILE report, and the outer stream still goes
    // on to its WorldBegin.
    parseRibBytes("ReadArchive \"/dev/zero\"\nWorldBegin\n", "main.rib");
    EXPECT_TRUE(rec.has(RIE_NOFILE, "Archive \"/dev/zero\" is not a file: not read"))
        << rec.summary();
    EXPECT_EQ(callsOf(session), (std::vector<std::string>{"worldBegin"}));
}

// Streams of request names, numbers, strings, brackets and binary codes in random order are read
// to their end with reports only (seeded, so a failure repeats).
TEST_F(RibReaderTest, RandomStreamsAreReadToTheEnd) {
    // A fixed seed makes each round's stream the same on every run.
    std::mt19937 rng(20261214);
    const char* const words[] = {
        "\"P\"",       "\"Cs\"", "\"N\"",     "\"st\"", "[",     "]",           "-1",
        "0",           "3",      "2.5",       "1e30",   "\"a\"", "\"bicubic\"", "\"periodic\"",
        "\"float x\"", "#",      "##Include", "\n"};
    for (int round = 0; round < 200; ++round) {
        std::string rib;
        for (int i = 0; i < 300; ++i) {
            // Three items in ten are request names, six come from words, and one is a byte from
            // 0200 to 0377. That range includes 0377, the byte that ends input.
            int pick = static_cast<int>(rng() % 10);
            if (pick < 3) {
                rib += requestTable[rng() % REQUEST_COUNT].name;
            } else if (pick < 9) {
                rib += words[rng() % (sizeof words / sizeof words[0])];
            } else {
                rib.push_back(static_cast<char>(0200 + rng() % 0200));
            }
            rib.push_back(' ');
        }
        // Archives and the error handler would leave this stream; keep them out.
        for (const char* cut :
             {"ReadArchive", "ErrorHandler", "Procedural", "MakeTexture", "MakeCubeFaceEnvironment",
              "MakeLatLongEnvironment", "MakeShadow"}) {
            // Replaces every occurrence, including inside longer words; the loop ends because
            // Bogus contains none of the cut names.
            for (size_t at; (at = rib.find(cut)) != std::string::npos;) {
                rib.replace(at, std::strlen(cut), "Bogus");
            }
        }
        RecordingSession session;
        ErrorRecorder rec;
        // Each round must return 0; reports are allowed and not checked.
        EXPECT_EQ(parseRibBytes(rib, "random.rib"), 0) << round;
        // Handles made by random ObjectBegin requests are cleared so they do not reach the next
        // round.
        clearRibHandles();
    }
}
