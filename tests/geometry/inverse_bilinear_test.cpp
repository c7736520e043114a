// inverseBilinear keeps what it works out from a corner set for the next call; these tests hold
// every answer to the full computation, bit for bit, whatever the order of the calls.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "geometry/triangle.h"
#include "geometry/vec3.h"
#include "geometry_test_util.h"

namespace pavo::geometry {
namespace {

using test::floatBits;

// The computation written out in full, as a fresh call makes it.
float parameterOf(const float e[3], const float c[3], const float q[3], const float t[3],
                  float qt) {
    float j = dot3(e, t);
    if (std::fabs(j) >= 0.0005f) {
        float a = (qt - dot3(e, c)) / (2 * j);
        float d = a * a + dot3(q, c) / j;
        float s = d > 0 ? std::sqrt(d) : d;
        float r = a - s;
        if (r < 0 || r > 1) {
            r = a + s;
        }
        return r;
    }
    float den = dot3(e, c) - qt;
    return (den > -1e-8f && den < 1e-8f) ? 0 : dot3(q, c) / den;
}
void fullInverse(const float c0[3], const float c1[3], const float c2[3], const float c3[3],
                 const float n[3], const float p[3], float* u, float* v) {
    float e1[3], e2[3], c32[3], delta[3], q[3], t[3], w[3], uu[3];
    sub3(c1, c0, e1);
    sub3(c2, c0, e2);
    sub3(c3, c2, c32);
    sub3(c32, e1, delta);
    sub3(p, c0, q);
    cross3(delta, n, t);
    cross3(e2, n, w);
    cross3(e1, n, uu);
    float qt = dot3(q, t);
    *u = parameterOf(e1, w, q, t, qt);
    *v = parameterOf(e2, uu, q, t, qt);
}

struct Face {
    const char* name;
    float c[4][3];
    float n[3];
};

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

const Face FACES[] = {
    {"unit square", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 0, 1}},
    // The same square with a negative zero: other bits, so a set of its own.
    {"unit square, -0", {{-0.0f, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 0, 1}},
    {"triangle (apex repeated)", {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 3, 0}}, {0, 0, 1}},
    {"skew quadrilateral", {{0.5f, -1, 2}, {3, -0.5f, 2}, {0, 2, 2}, {4, 5, 2}}, {0, 0, -1}},
    {"tilted trapezoid", {{1, 0, 0}, {0, 1, 0}, {1, 0, 2}, {0, 1, 3}}, {0.70710677f, 0.70710677f, 0}},
    {"collapsed", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 1, 0}},
    {"NaN normal", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {NaN, 0, 1}},
    {"infinite corner", {{0, 0, 0}, {INF, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 0, 1}},
};

const float POINTS[][3] = {
    {0, 0, 0},     {1, 1, 0},         {0.25f, 0.75f, 0}, {0.5f, 0.5f, 2}, {-3, 7, 1},
    {1e-30f, 0, 0}, {1e30f, -1e30f, 0}, {NaN, 0, 0},      {0, INF, 0},     {-0.0f, -0.0f, -0.0f},
};

void expectSame(const Face& f, const float p[3], const char* when) {
    float u, v, fu, fv;
    inverseBilinear(f.c[0], f.c[1], f.c[2], f.c[3], f.n, p, &u, &v);
    fullInverse(f.c[0], f.c[1], f.c[2], f.c[3], f.n, p, &fu, &fv);
    EXPECT_EQ(floatBits(u), floatBits(fu))
        << f.name << " at " << p[0] << " " << p[1] << " " << p[2] << " (" << when << ")";
    EXPECT_EQ(floatBits(v), floatBits(fv))
        << f.name << " at " << p[0] << " " << p[1] << " " << p[2] << " (" << when << ")";
}

TEST(InverseBilinear, RepeatedAndAlternatingFacesGiveTheFullComputation) {
    // Each face many times in a row, then the faces in turn, so that every call meets both a
    // kept set of its own and one of another face.
    for (const Face& f : FACES) {
        for (const auto& p : POINTS) expectSame(f, p, "in a row");
    }
    for (const auto& p : POINTS) {
        for (const Face& f : FACES) expectSame(f, p, "in turn");
    }
}

TEST(InverseBilinear, AFaceChangedInPlaceIsWorkedOutAnew) {
    // The same arrays with new numbers: the kept set must not be taken for them.
    Face f = FACES[0];
    const float p[3] = {0.3f, 0.6f, 0};
    expectSame(f, p, "before");
    for (auto& corner : f.c) {
        corner[1] += 0.25f;
        expectSame(f, p, "a corner moved");
    }
    f.n[2] = -1;
    expectSame(f, p, "normal reversed");  // the same parameters, exactly
    f.n[1] = 0.6f;
    f.n[2] = 0.8f;
    expectSame(f, p, "normal tilted");
    f.n[1] = NaN;
    expectSame(f, p, "NaN normal");
    f.c[0][2] = -0.0f;
    expectSame(f, p, "signed zero");
}

TEST(InverseBilinear, RandomFacesAndPointsGiveTheFullComputation) {
    std::mt19937 gen(77);
    std::uniform_real_distribution<float> coord(-5, 5);
    std::vector<Face> faces(12);
    for (Face& f : faces) {
        f.name = "random";
        for (auto& c : f.c) {
            for (float& x : c) x = coord(gen);
        }
        for (float& x : f.n) x = coord(gen);
        const float len = std::sqrt(f.n[0] * f.n[0] + f.n[1] * f.n[1] + f.n[2] * f.n[2]);
        for (float& x : f.n) x /= len;
    }
    // Runs of one face with a face change now and then, as hits along a row of pixels come.
    std::uniform_int_distribution<int> pick(0, int(faces.size()) - 1), run(1, 6);
    for (int i = 0; i < 400; ++i) {
        const Face& f = faces[size_t(pick(gen))];
        for (int k = run(gen); k > 0; --k) {
            const float p[3] = {coord(gen), coord(gen), coord(gen)};
            expectSame(f, p, "random");
        }
    }
}

}  // namespace
}  // namespace pavo::geometry
