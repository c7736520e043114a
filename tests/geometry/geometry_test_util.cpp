/*
 * Test helpers for geometry: build rays and uniform scale-and-translate transforms, gather the hit
 * distances a ray reports for an object, and compare them against expected values within 1e-4.
 */
#include "geometry_test_util.h"

#include <gtest/gtest.h>

namespace pavo::geometry::test {

std::vector<float> hitDistances(GeomObject& obj, const raytrace::Ray& ray) {
    HitList hits = ray.intersectObject(&obj);
    std::vector<float> out;
    for (ShaderVars* sv = hits.head; sv; sv = sv->next) out.push_back(sv->distance);
    // The hit list is cleared before returning, so no hit outlives the call; only the distances
    // are kept.
    hits.clear();
    return out;
}

raytrace::Ray makeRay(const float o[3], const float d[3]) {
    raytrace::Ray r;
    r.set(o, d, 0.0f, 0, 1.0f, 0.0f);
    return r;
}

raytrace::Ray makeRay(float ox, float oy, float oz, float dx, float dy, float dz) {
    const float o[3] = {ox, oy, oz}, d[3] = {dx, dy, dz};
    return makeRay(o, d);
}

frontend::Transformation* scaleTranslate(float s, float tx, float ty, float tz) {
    auto* t = new frontend::Transformation();
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            t->matrix[i][j] = t->inverse[i][j] = (i == j) ? 1.0f : 0.0f;
        }
    }
    for (int i = 0; i < 3; ++i) {
        t->matrix[i][i] = s;
        t->inverse[i][i] = 1 / s;
    }
    // Translation sits in row 3, so points are row vectors multiplied on the left.
    t->matrix[3][0] = tx;
    t->matrix[3][1] = ty;
    t->matrix[3][2] = tz;
    // Inverse translation is -t/s; with s = 2, tx = 4, x = 1 maps to 6, and 6 / 2 - 2 = 1.
    t->inverse[3][0] = -tx / s;
    t->inverse[3][1] = -ty / s;
    t->inverse[3][2] = -tz / s;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Normals use the transpose of the inverse.
            t->normalMatrix[i][j] = t->inverse[j][i];
            t->normalInverse[i][j] = t->matrix[j][i];
        }
    }
    return t;
}

void expectDistances(const std::vector<float>& got, const std::vector<float>& want) {
    // ASSERT stops the test on a size mismatch, so the loop never reads past either vector.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << "hit " << i;
}

}  // namespace pavo::geometry::test
