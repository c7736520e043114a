// Transforms between named spaces, by space codes and by matrices, against fixed
// transformations: shader space is moved by (0,0,1), object space by (0,2,0), the camera
// sees world points moved by (0,0,5), and the coordinate system "mine" is scaled by 2.
#include <gtest/gtest.h>

#include <vector>

#include "shading/vm.h"
#include "shading_test_util.h"

namespace pavo::shading {
namespace {

// Every result is compared within this.
constexpr float NEAR = 1e-5f;

// Strings are declared as locals so that snippets can push space names with pushs. nosuch names no
// space, and m1 is the identity with a 2 in its second element.
const char* DECLS = R"(param color rv 0
param matrix rm 0
param matrix m1 1 2 0 0 0 1 0 0 0 0 1 0 0 0 0 1
local string world "world"
local string current "current"
local string camera "camera"
local string shader "shader"
local string object "object"
local string mine "mine"
local string nosuch "nosuch"
local string raster "raster"
local string ndc "NDC"
local string screen "screen"
)";

// services_ is declared before scope_, so it is built first and scope_ can install its address.
// Tests may still edit services_ before runCases, because snippets only run inside that call.
class SpaceTest : public ::testing::Test {
  protected:
    SpaceTest() : scope_(&services_) {
        services_.shader = test::translation(0, 0, 1);
        services_.object = test::translation(0, 2, 0);
        services_.cameraXf = test::translation(0, 0, 5);
        services_.coordsys = test::scaling(2);
        services_.coordsysName = "mine";
    }
    // Every case here gets the NEAR tolerance. The trailing 1 or 2 that some cases add matches the
    // reports their names promise, as in undefinedReportsTwice.
    void runCases(const std::vector<test::SnippetCase>& cases) {
        test::runSnippetCases(DECLS, cases, NEAR);
    }
    test::FakeServices services_;
    test::ScopedServices scope_;
};

// Going into a space applies the inverse of its shift: shader subtracts 1 from z, object subtracts
// 2 from y, camera adds 5 and mine halves. shaderToCamera first undoes shader (z 4), then adds 5
// for 9. Unknown names leave the point unchanged.
TEST_F(SpaceTest, PointsToNamedSpaces) {
    runCases({
        {"world", "pushiv 1 2 3 pushs world transforms popv rv", "rv", {1, 2, 3}},
        {"current", "pushiv 1 2 3 pushs current ptransforms popv rv", "rv", {1, 2, 3}},
        {"camera", "pushiv 1 2 3 pushs camera transforms popv rv", "rv", {1, 2, 8}},
        {"shader", "pushiv 1 2 3 pushs shader transforms popv rv", "rv", {1, 2, 2}},
        {"object", "pushiv 1 2 3 pushs object transforms popv rv", "rv", {1, 0, 3}},
        {"coordsys", "pushiv 2 4 6 pushs mine transforms popv rv", "rv", {1, 2, 3}},
        {"undefinedIsSilent", "pushiv 1 2 3 pushs nosuch transforms popv rv", "rv", {1, 2, 3}},
        {"shaderToCamera",
         "pushiv 1 2 3 pushs camera pushs shader transform2s popv rv",
         "rv",
         {1, 2, 9}},
        {"vectorIgnoresTranslation",
         "pushiv 1 2 3 pushs camera vtransforms popv rv",
         "rv",
         {1, 2, 3}},
        {"vectorToCoordsys",
         "pushiv 1 2 3 pushs mine pushs world vtransform2s popv rv",
         "rv",
         {0.5, 1, 1.5}},
    });
}

// Codes 1, 2 and 3 act like shader, object and camera, and 101 and 102 run the shader and object
// shifts the other way. Code 4 for points and 0 for vectors and normals change nothing, and
// normals ignore the camera's shift. The unknown code 7, and 101 for vectors, leave the input
// unchanged with one report.
TEST_F(SpaceTest, SpaceCodes) {
    runCases({
        {"code4", "pushiv 1 2 3 pushif 4 ptransform popv rv", "rv", {1, 2, 3}},
        {"code1", "pushiv 1 2 3 pushif 1 ptransform popv rv", "rv", {1, 2, 2}},
        {"code2", "pushiv 1 2 3 pushif 2 transform popv rv", "rv", {1, 0, 3}},
        {"code101", "pushiv 1 2 3 pushif 101 ptransform popv rv", "rv", {1, 2, 4}},
        {"code102", "pushiv 1 2 3 pushif 102 ptransform popv rv", "rv", {1, 4, 3}},
        {"code3", "pushiv 1 2 3 pushif 3 ptransform popv rv", "rv", {1, 2, 8}},
        {"codeBad", "pushiv 1 2 3 pushif 7 ptransform popv rv", "rv", {1, 2, 3}, NEAR, 1},
        {"vcode0", "pushiv 1 2 3 pushif 0 vtransform popv rv", "rv", {1, 2, 3}},
        {"vcode101Bad", "pushiv 1 2 3 pushif 101 vtransform popv rv", "rv", {1, 2, 3}, NEAR, 1},
        {"ncode0", "pushiv 1 2 3 pushif 0 ntransform popv rv", "rv", {1, 2, 3}},
        {"ncode3", "pushiv 1 2 3 pushif 3 ntransform popv rv", "rv", {1, 2, 3}},
    });
}

// Without an object, code 2 falls back to shader space, so z drops by 1 as in code1.
TEST_F(SpaceTest, ObjectSpaceFallsBackToShaderSpace) {
    services_.hasObject = false;
    runCases({{"noObject", "pushiv 1 2 3 pushif 2 ptransform popv rv", "rv", {1, 2, 2}}});
}

TEST_F(SpaceTest, Normals) {
    // Zeroing the camera shift makes the raster and NDC results depend only on the camera settings
    // below.
    services_.cameraXf = test::translation(0, 0, 0);
    services_.cam.xResolution = 640;
    services_.cam.yResolution = 480;
    services_.cam.screenPixelWidth = 0.01f;
    services_.cam.screenPixelHeight = 0.01f;
    services_.cam.screenScale = 2;
    // Raster puts (0.1,0.2) 10 pixels right of column 320 and 20 pixels above row 240, giving
    // (330,220), and NDC divides that by the resolution; the Back cases invert both. A matrix of
    // 2s alone halves a normal, while combining it with mine compounds to 4.
    runCases({
        {"coordsys", "pushiv 0 0 1 pushs mine ntransforms popv rv", "rv", {0, 0, 2}},
        {"undefinedReportsOnce",
         "pushiv 0 0 1 pushs nosuch ntransforms popv rv",
         "rv",
         {0, 0, 1},
         NEAR,
         1},
        {"raster", "pushiv 0.1 0.2 1 pushs raster ntransforms popv rv", "rv", {330, 220, 1}},
        {"ndc",
         "pushiv 0.1 0.2 1 pushs ndc ntransforms popv rv",
         "rv",
         {330.0f / 640, 220.0f / 480, 1}},
        {"screen", "pushiv 1 1 2 pushs screen ntransforms popv rv", "rv", {0.25, 0.25, 2}},
        {"rasterBack",
         "pushiv 330 220 1 pushs world pushs raster ntransform2s popv rv",
         "rv",
         {0.1f, 0.2f, 1}},
        {"ndcBack",
         "pushiv 0.515625 0.458333333 1 pushs world pushs ndc ntransformss popv rv",
         "rv",
         {0.1f, 0.2f, 1}},
        {"byMatrixScale", "pushiv 0 0 1 pushif 2 ftom ntransformm popv rv", "rv", {0, 0, 0.5}},
        {"byMatrixAndSpace",
         "pushiv 0 0 1 pushs mine pushif 2 ftom ntransformms popv rv",
         "rv",
         {0, 0, 4}},
    });
}

TEST_F(SpaceTest, Matrices) {
    // Moving the identity into camera or shader gives only that shift in element 14, and twoSpaces
    // chains 1 and 5 into 6. screen is refused and an unknown name reports twice, both leaving m1
    // as it was. m1 adds twice x to y, so (1,2,3) becomes (1,4,3), and the InverseThen cases undo
    // that before entering the space.
    runCases({
        {"toCamera",
         "pushif 1 ftom pushs camera mtransforms popm rm",
         "rm",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}},
        {"toShader",
         "pushif 1 ftom pushs shader mtransforms popm rm",
         "rm",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 1}},
        {"undefinedReportsTwice",
         "pushm m1 pushs nosuch mtransforms popm rm",
         "rm",
         {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         NEAR,
         2},
        {"screenIsRefused",
         "pushm m1 pushs screen mtransforms popm rm",
         "rm",
         {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         NEAR,
         1},
        {"twoSpaces",
         "pushif 1 ftom pushs camera pushs shader mtransformss popm rm",
         "rm",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 6, 1}},
        {"pointByMatrix", "pushiv 1 2 3 pushm m1 ptransformm popv rv", "rv", {1, 4, 3}},
        {"vectorByMatrix", "pushiv 1 2 3 pushm m1 vtransformm popv rv", "rv", {1, 4, 3}},
        {"pointByInverseThenSpace",
         "pushiv 1 4 3 pushs camera pushm m1 transformms popv rv",
         "rv",
         {1, 2, 8}},
        {"vectorByInverseThenSpace",
         "pushiv 1 4 3 pushs world pushm m1 vtransformms popv rv",
         "rv",
         {1, 2, 3}},
        {"ftov", "pushif 2 ftop popv rv", "rv", {2, 2, 2}},
    });
}

}  // namespace
}  // namespace pavo::shading
