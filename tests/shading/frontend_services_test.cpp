/*
 * Checks how FrontendShadingServices turns a space role or a coordinate-system name into a pair of
 * matrices, and what it reports when no renderer is attached. Each matrix comes back as 16 floats
 * in the same order as Transformation::matrix, so a translation set in row 3 shows up at elements
 * 12 to 14. Named systems are read from the global CoordSysTable, so a test that defines one
 * clears it again.
 */
#include "shading/frontend_services.h"

#include <gtest/gtest.h>

#include "frontend/transformation.h"
#include "frontend/string_table.h"
#include "shading_test_util.h"

namespace pavo::shading {
namespace {

// Puts the offset in row 3 of the matrix and its negation in row 3 of the inverse, so the pair
// stays consistent for a pure translation. The result is retained, and the caller must release it.
frontend::Transformation* translated(float x, float y, float z) {
    auto* t = new frontend::Transformation();
    t->matrix[3][0] = x;
    t->matrix[3][1] = y;
    t->matrix[3][2] = z;
    t->inverse[3][0] = -x;
    t->inverse[3][1] = -y;
    t->inverse[3][2] = -z;
    return frontend::retainTransformation(t);
}

TEST(FrontendServices, TransformsOfTheRecordAndNamedSystems) {
    FrontendShadingServices services;
    geometry::ShaderVars sv = test::makeRecord();
    SpaceMatrices m;
    // Before a shader space is set on the record, the SHADER role has nothing to resolve and
    // reports failure.
    EXPECT_FALSE(services.spaceTransform(SpaceRole::SHADER, nullptr, sv, m));
    sv.shaderSpace = translated(0, 0, 1);
    ASSERT_TRUE(services.spaceTransform(SpaceRole::SHADER, nullptr, sv, m));
    EXPECT_EQ(m.matrix[14], 1.0f);
    EXPECT_EQ(m.inverse[14], -1.0f);
    // Without an object the shader space stands in.
    ASSERT_TRUE(services.spaceTransform(SpaceRole::OBJECT, nullptr, sv, m));
    EXPECT_EQ(m.matrix[14], 1.0f);

    // Translating by 2 along x puts 2 at matrix element 12, not 14, which tells it apart from the
    // shader space.
    frontend::Transformation* sys = translated(2, 0, 0);
    const char* name = frontend::internString("testsystem");
    frontend::CoordSysTable::define(name, sys);
    ASSERT_TRUE(services.spaceTransform(SpaceRole::COORDSYS, name, sv, m));
    EXPECT_EQ(m.matrix[12], 2.0f);
    EXPECT_FALSE(
        services.spaceTransform(SpaceRole::COORDSYS, frontend::internString("nope"), sv, m));
    float out[16];
    // The shader space is translated by 1 along z, so shader-to-world carries that translation at
    // element 14.
    ASSERT_TRUE(services.spaceToSpaceMatrix(frontend::internString("shader"),
                                            frontend::internString("world"), sv, out));
    EXPECT_EQ(out[14], 1.0f);
    // Clearing the global table keeps "testsystem" from leaking into later tests that look up
    // names.
    frontend::CoordSysTable::clear();
    frontend::releaseTransformation(sys);
    frontend::releaseTransformation(sv.shaderSpace);
}

TEST(FrontendServices, WithoutARendererTheDefaultsHold) {
    FrontendShadingServices services;
    EXPECT_EQ(services.shaderSearchPath(), nullptr);
    EXPECT_EQ(services.verbosity(), 0);
    EXPECT_EQ(services.camera().xResolution, 640);
}

}  // namespace
}  // namespace pavo::shading
