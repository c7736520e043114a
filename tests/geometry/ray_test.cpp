// The ray core geometry relies on: object-space copies, box tests, and the random services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "frontend/transformation.h"
#include "geometry/hierarchy.h"
#include "geometry/quadrics.h"
#include "geometry_test_util.h"
#include "geometry/random.h"
#include "geometry/ray.h"

namespace pavo::geometry {
namespace {

using raytrace::Ray;
using test::floatBits;
using test::makeRay;
using test::scaleTranslate;

// The direction (0, 0, 5) comes back as (0, 0, 1), so setting a ray normalises it; the range,
// distance scale and flags then hold the defaults checked below.
TEST(Ray, SetNormalisesAndResets) {
    Ray r = makeRay(1, 2, 3, 0, 0, 5);
    EXPECT_EQ(r.direction[2], 1);
    EXPECT_EQ(r.tmin, 1e-10f);
    EXPECT_EQ(r.tmax, 1e38f);
    EXPECT_EQ(r.distanceScale, 1);
    EXPECT_EQ(r.isCamera, 1);
    EXPECT_EQ(r.sampleValue, 0.5f);
}

TEST(Ray, TransformedPrimitiveHitsInWorldUnits) {
    auto* sphere = new Sphere(1, -1, 1, 360, nullptr, scaleTranslate(2, 5, 0, 0));
    // A radius-1 sphere scaled by 2 and centred at x = 5 spans x from 3 to 7, so the world bound
    // already includes the transformation.
    EXPECT_NEAR(sphere->worldBound[0], 3, 0.01);
    EXPECT_NEAR(sphere->worldBound[1], 7, 0.01);
    // From z = -10 along +z the ray meets the world sphere of radius 2 at z = -2 and z = 2,
    // distances 8 and 12, so hits are measured in world units.
    Ray ray = makeRay(5, 0, -10, 0, 0, 1);
    HitList hits = ray.intersectObject(sphere);
    // ASSERT stops the test before head and tail are read when either hit is missing.
    ASSERT_EQ(hits.count, 2);
    EXPECT_NEAR(hits.head->distance, 8, 1e-4);
    EXPECT_NEAR(hits.tail->distance, 12, 1e-4);
    ShaderVars* h = hits.head;
    h->neededGlobals = 0;
    sphere->completeHit(h);
    // Ng need not be unit length, so it is normalised first; the nearer hit at z = -2 must point
    // along -z, back toward the ray's origin.
    float len = std::sqrt(h->Ng[0] * h->Ng[0] + h->Ng[1] * h->Ng[1] + h->Ng[2] * h->Ng[2]);
    EXPECT_NEAR(h->Ng[2] / len, -1, 1e-5);  // world-space normal faces the ray
    // clear hands both hit records back before the same ray is traced again through a hierarchy.
    hits.clear();
    {
        // through a hierarchy the same distances come back
        HierarchyNode root(HIER_ALL, sphere);
        // findAllHits on a root node built around the sphere must give the same two crossings.
        HitList all = ray.findAllHits(&root);
        EXPECT_EQ(all.count, 2);
        // Guarded so that a zero count reports a failure instead of reading a null head.
        if (all.count > 0) {
            EXPECT_NEAR(all.head->distance, 8, 1e-4);
        }
        all.clear();
    }
    // The hierarchy node has gone out of scope by here, so the sphere outlives every use of it.
    delete sphere;
}

// The object-space copy worked out by the front end's inverse transformations (plain matrix
// products): what the copy must give bit for bit, whatever shortcut it takes.
void plainObjectSpace(const Ray& in, const frontend::Transformation* tr, Ray& out) {
    // Starting from a full copy keeps time and every field not set below exactly as the world ray
    // had them.
    out = in;
    // The world range is not carried over: the copy gets the default limits, which is why the test
    // sets 0.25 and 9 on the world ray beforehand.
    out.tmin = RAY_TMIN;
    out.tmax = RAY_TMAX;
    out.reuseShading = 0;
    // Both products take the ray's time, so a moving transformation is evaluated at the instant of
    // the ray.
    frontend::inverseTransformPoint(in.origin, tr, in.time, out.origin);
    frontend::inverseTransformVector(in.direction, tr, in.time, out.direction);
    // The value vecNormalize returns becomes distanceScale, which the test compares bit for bit
    // along with the normalised direction.
    out.distanceScale = vecNormalize(out.direction);
}

// Identity and translations (signed zeros, huge and non-finite offsets), blocks that only
// nearly are the identity (a -0 entry, a last column off), general matrices and a moving
// transformation, against origins and directions with every pattern of signed zeros and a few
// non-finite values: the copy equals the plain products in every bit, also when it takes the
// direction kept from an earlier copy.
TEST(Ray, ObjectSpaceCopiesEqualThePlainProducts) {
    const float inf = INFINITY, nan = NAN;
    std::vector<frontend::Transformation*> transforms;
    // Each transformation starts default-constructed and the edit changes only what the case
    // needs; all are deleted at the end of the test.
    auto add = [&](auto edit) {
        auto* t = new frontend::Transformation();
        edit(*t);
        transforms.push_back(t);
    };
    // No edit: the identity case.
    add([](frontend::Transformation&) {});
    // Offsets go into the last row of the inverse, [3][0..2]; the list covers signed zeros, a
    // subnormal 1e-40, a huge -1e30 and infinite and NaN offsets.
    for (const auto& offset : std::vector<std::vector<float>>{{0, 0, 0},
                                                              {-0.0f, -0.0f, -0.0f},
                                                              {3, -2, 0.5f},
                                                              {-0.0f, 7, -1e30f},
                                                              {1e-40f, -1e-40f, 0},
                                                              {inf, 0, 0},
                                                              {nan, 1, 2}}) {
        // add runs the edit at once, so the reference to offset is used while the loop variable
        // still lives.
        add([&](frontend::Transformation& t) {
            for (int c = 0; c < 3; ++c) {
                t.inverse[3][c] = offset[size_t(c)];
            }
        });
    }
    // A -0 off the diagonal compares equal to 0, yet its sign bit makes the block only nearly the
    // identity.
    add([](frontend::Transformation& t) { t.inverse[1][0] = -0.0f; });
    // In float, 1e-7 is more than half the spacing of floats at 1 (about 1.19e-7), so the sum
    // rounds to the next float above 1.
    add([](frontend::Transformation& t) { t.inverse[2][2] = -0.0f + 1.0f + 1e-7f; });
    // A non-zero entry in the last column, outside the affine form.
    add([](frontend::Transformation& t) { t.inverse[0][3] = 0.25f; });
    // A block that would be the identity but for its last diagonal entry of 2.
    add([](frontend::Transformation& t) { t.inverse[3][3] = 2; });
    // Halving x and y with a z offset of 4: a general matrix, not a translation.
    add([](frontend::Transformation& t) {
        t.inverse[0][0] = t.inverse[1][1] = 0.5f;
        t.inverse[3][2] = 4;
    });
    // A rotation by 0.3 about z with an x offset of -1.
    add([](frontend::Transformation& t) {
        const float c = std::cos(0.3f), s = std::sin(0.3f);
        t.inverse[0][0] = c;
        t.inverse[0][1] = s;
        t.inverse[1][0] = -s;
        t.inverse[1][1] = c;
        t.inverse[3][0] = -1;
    });
    // A moving transformation over times 0 to 1 whose second inverse, reached through closeInverse
    // after startMotion, carries an x offset of 5; the times 0 and 0.5 below look it up at
    // different instants.
    add([](frontend::Transformation& t) {
        t.t0 = 0;
        t.t1 = 1;
        t.startMotion();
        (*t.closeInverse)[3][0] = 5;
    });

    // Origins with several arrangements of signed zeros, plus a tiny, an infinite and a NaN
    // coordinate.
    std::vector<std::vector<float>> origins = {{0, 0, 0},  {-0.0f, -0.0f, -0.0f}, {-0.0f, 0, -0.0f},
                                               {1, -2, 3}, {-0.0f, -5, -1e-30f},  {inf, 0, 0},
                                               {0, nan, 0}};
    // Directions include two zero vectors that differ only in sign, a NaN and an infinite
    // component, and (0.267, -0.534, 0.801), whose length is about 0.999, so normalising changes
    // it.
    std::vector<std::vector<float>> directions = {{0, 0, 1},
                                                  {-0.0f, -0.0f, -1},
                                                  {-0.0f, 0, -1},
                                                  {0.6f, -0.0f, -0.8f},
                                                  {-0.6f, -0.0f, -0.8f},
                                                  {0.267f, -0.534f, 0.801f},
                                                  {0, 0, 0},
                                                  {-0.0f, -0.0f, -0.0f},
                                                  {nan, 0, 1},
                                                  {-inf, 0, 0}};
    // One direction kept for the copies through translations: it serves the next copy only
    // when that copy's ray has the same direction.
    TranslatedDirection shared;
    // Every transform, origin, direction and time is crossed: 15 transforms, 7 origins, 10
    // directions and 2 times give 2100 cases.
    for (size_t t = 0; t < transforms.size(); ++t) {
        const frontend::Transformation* tr = transforms[t];
        for (size_t i = 0; i < origins.size(); ++i) {
            const auto& o = origins[i];
            for (size_t j = 0; j < directions.size(); ++j) {
                const auto& d = directions[j];
                for (float time : {0.0f, 0.5f}) {
                    SCOPED_TRACE("transform " + std::to_string(t) + ", origin " +
                                 std::to_string(i) + ", direction " + std::to_string(j) +
                                 ", time " + std::to_string(time));
                    // makeRay supplies every field not overwritten below, so only origin,
                    // direction, time, range and reuse flag vary.
                    Ray world = makeRay(1, 2, 3, 0, 0, 1);
                    for (int c = 0; c < 3; ++c) {
                        world.origin[c] = o[size_t(c)];
                        world.direction[c] = d[size_t(c)];
                    }
                    world.time = time;
                    // A range and reuse flag away from the defaults, so the checks below catch a
                    // copy that keeps them.
                    world.tmin = 0.25f;
                    world.tmax = 9;
                    world.reuseShading = 1;
                    Ray expect, alone, sharing;
                    // The reference first, then the copy alone, then the copy that may take the
                    // direction kept in shared; shared lives across all iterations, so a kept
                    // direction reused for a ray with another direction shows as a mismatch.
                    plainObjectSpace(world, tr, expect);
                    world.toObjectSpace(tr, alone);
                    world.toObjectSpace(tr, sharing, &shared);
                    for (const Ray& got : {alone, sharing}) {
                        for (int c = 0; c < 3; ++c) {
                            // Bits are compared rather than values, so 0 against -0 fails, and NaN
                            // against NaN passes when the patterns match; ASSERT stops the case at
                            // the first difference.
                            ASSERT_EQ(floatBits(got.origin[c]), floatBits(expect.origin[c])) << c;
                            ASSERT_EQ(floatBits(got.direction[c]), floatBits(expect.direction[c]))
                                << c;
                        }
                        ASSERT_EQ(floatBits(got.distanceScale), floatBits(expect.distanceScale));
                        EXPECT_EQ(got.tmin, RAY_TMIN);
                        EXPECT_EQ(got.tmax, RAY_TMAX);
                        EXPECT_EQ(got.reuseShading, 0);
                        // Time passes through to the copy unchanged.
                        EXPECT_EQ(got.time, time);
                    }
                }
            }
        }
    }
    for (frontend::Transformation* t : transforms) {
        delete t;
    }
}

TEST(Ray, BoxSlabs) {
    // Bounds in pairs per axis: x low, x high, y low, y high, z low, z high.
    const float box[6] = {-1, 1, -1, 1, -1, 1};
    float n, f;
    const struct {
        const char* name;
        Ray ray;
        int hit;
        float nearD, farD;
    } CASES[] = {
        {"through", makeRay(-5, 0, 0, 1, 0, 0), 1, 4, 6},
        {"parallelOutside", makeRay(-5, 2, 0, 1, 0, 0), 0, 0, 0},
        {"parallelInside", makeRay(-5, 0.5f, 0.5f, 1, 0, 0), 1, 4, 6},
        {"fromInside", makeRay(0, 0, 0, 0, 0, 1), 1, -1, 1},
        {"behind", makeRay(5, 0, 0, 1, 0, 0), 1, -6, -4},
        {"diagonalMiss", makeRay(-5, 3, 0, 1, 0, 0.1f), 0, 0, 0},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        // hitsBox reports entry and exit distances even when they are negative: from the centre
        // the box spans -1 to 1, and from x = 5 going +x it lies at -6 to -4, still a hit.
        EXPECT_EQ(c.ray.hitsBox(box, &n, &f), c.hit);
        if (c.hit) {
            EXPECT_NEAR(n, c.nearD, 1e-5);
            EXPECT_NEAR(f, c.farD, 1e-5);
        }
    }
    // hitsBoxAhead refuses the same box because both distances lie behind the origin.
    EXPECT_EQ(makeRay(5, 0, 0, 1, 0, 0).hitsBoxAhead(box), 0);  // wholly behind
    const float nanBox[6] = {NAN, 1, -1, 1, -1, 1};
    // A NaN lower x bound makes the box a miss rather than a hit with NaN distances.
    EXPECT_EQ(makeRay(-5, 0, 0, 1, 0, 0).hitsBox(nanBox, &n, &f), 0);
}

// The prepared slab tests give exactly the answers of hitsBox, one box at a time or four side by
// side, with the range check and the counts of the traversal.
TEST(Ray, PreparedSlabsAgreeWithHitsBox) {
    const float inf = INFINITY, nan = NAN;
    // Boxes in the same six-bound layout, picked for edge cases: flat and inverted boxes, infinite
    // and NaN bounds, and bounds far enough out that distances pass 1e38.
    const std::vector<std::vector<float>> boxes = {
        {-1, 1, -1, 1, -1, 1},
        {2, 3, -1, 1, -1, 1},
        {-1, 1, -1, 1, 4, 9},
        {0, 0, 0, 0, 0, 0},
        {1, -1, 1, -1, 1, -1},
        {-inf, inf, -1, 1, -1, 1},
        {nan, 1, -1, 1, -1, 1},
        {-1, 1, nan, nan, -1, 1},
        {-1e30f, 1e30f, -2, 2, -2, 2},
        {-5, -4, -5, -4, -5, -4},
        {0.5f, 0.5f, -1, 1, -1, 1},
        {-inf, -inf, -1, 1, -1, 1},
        // distances beyond the clamp at 1e38, ahead and behind
        {-3e38f, -2e38f, -1, 1, -1, 1},
        {2e38f, 3e38f, -1, 1, -1, 1},
        {-inf, -inf, -inf, -inf, -inf, -inf},
        {inf, inf, -1, 1, -1, 1},
        {-1, nan, -1, 1, -1, 1},
        {-1, 1, -1, 1, -1, nan},
    };
    // Rays include directions with a 1e-11 component and origins at ±3e38, so nearly parallel axes
    // and overflowing distances are both exercised.
    const std::vector<Ray> rays = {
        makeRay(-5, 0, 0, 1, 0, 0),
        makeRay(-5, 0.5f, 0.5f, 1, 0, 0),
        makeRay(0, 0, 0, 0, 0, 1),
        makeRay(5, 0, 0, -1, 0, 0),
        makeRay(-5, 3, 0, 1, 0, 0.1f),
        makeRay(0.5f, 0, -10, 0, 0, 1),
        makeRay(-3, -2, -7, 0.3f, 0.2f, 1),
        makeRay(2, 2, 2, -1, -1, -1),
        makeRay(0, 0, 0, 1e-11f, 1, 0),
        makeRay(3e38f, 0, 0, 1, 0, 0),
        makeRay(-3e38f, 0.5f, 0, 1, 0, 1e-11f),
        // from a corner of the flat boxes: entry and exit distances of either zero
        makeRay(0, 0, 0, 1, -1, 0.5f),
        makeRay(0, 0, 0, -1, 1, -0.5f),
    };
    // The last ones are not folded (SlabRay::foldsRange).
    const float ranges[][2] = {{1e-10f, 1e38f}, {0.5f, 3}, {5, 6},      {-10, -2}, {-1e38f, 1e38f},
                               {3, 1},          {-inf, 5}, {0.5f, nan}, {nan, 5}};
    for (size_t r = 0; r < rays.size(); ++r) {
        const Ray& ray = rays[r];
        for (const auto& range : ranges) {
            // Groups of four start at every second box and wrap: with 18 boxes the group from 16
            // holds boxes 16, 17, 0 and 1, so each box is tried in more than one lane.
            for (size_t first = 0; first < boxes.size(); first += 2) {
                SCOPED_TRACE("ray " + std::to_string(r) + " boxes from " + std::to_string(first));
                // slabs[j][k] is bound j of the box in lane k, so the four boxes lie side by side
                // for each bound.
                float slabs[6][4];
                bool want[4];
                float wantNear[4];
                for (int k = 0; k < 4; ++k) {
                    const std::vector<float>& b = boxes[(first + size_t(k)) % boxes.size()];
                    for (int j = 0; j < 6; ++j) slabs[j][k] = b[size_t(j)];
                    float n0 = 0, f0 = 0, n1 = 0, f1 = 0;
                    // hitsBox is the reference that every prepared form must match.
                    const int hit = ray.hitsBox(b.data(), &n0, &f0);
                    raytrace::SlabRay slab(ray);
                    ASSERT_EQ(slab.hits(b.data(), &n1, &f1), hit != 0) << "box " << k;
                    if (hit) {
                        // memcmp compares the bytes, so a differing sign of zero or NaN pattern
                        // counts as a difference.
                        EXPECT_EQ(std::memcmp(&n0, &n1, 4), 0) << n0 << " " << n1;
                        EXPECT_EQ(std::memcmp(&f0, &f1, 4), 0) << f0 << " " << f1;
                    }
                    // The axes side by side: the same answer and distances, bit for bit.
                    float n2 = 0, f2 = 0;
                    ASSERT_EQ(slab.hitsAcross(b.data(), &n2, &f2), hit != 0) << "box " << k;
                    if (hit) {
                        EXPECT_EQ(std::memcmp(&n0, &n2, 4), 0) << n0 << " " << n2;
                        EXPECT_EQ(std::memcmp(&f0, &f2, 4), 0) << f0 << " " << f2;
                    }
                    // A box passes when it is hit and its span neither ends before the range
                    // starts nor starts after it ends; the negated comparisons let a NaN bound or
                    // distance through instead of rejecting the box.
                    want[k] = hit && !(f0 < range[0]) && !(n0 > range[1]);
                    wantNear[k] = n0;
                }
                // Lane masks: all four lanes, lanes 0 and 2, lane 3 alone, and none.
                for (unsigned tested : {0xfu, 0x5u, 0x8u, 0x0u}) {
                    // Counters are read before and after, so only the tests made in between count.
                    const raytrace::RayCounters before = raytrace::rayCounters();
                    float nearDist[4];
                    unsigned pass;
                    {
                        raytrace::SlabRay slab(ray);
                        pass = slab.hitsFour(slabs, tested, range[0], range[1], nearDist);
                    }
                    int bits = 0, hits = 0;
                    for (int k = 0; k < 4; ++k) {
                        const bool in = (tested >> k) & 1;
                        // A lane's bit is set exactly when it was tested and wanted.
                        EXPECT_EQ(((pass >> k) & 1) != 0, in && want[k]) << "box " << k;
                        if (in && want[k]) {
                            // Entry distances are checked only for passing lanes.
                            EXPECT_EQ(nearDist[k], wantNear[k]) << "box " << k;
                        }
                        float n, f;
                        bits += in;
                        // These reference calls go through hitsBox and add to the counters
                        // themselves.
                        hits += in && ray.hitsBox(boxes[(first + size_t(k)) % boxes.size()].data(),
                                                  &n, &f);
                    }
                    // The hitsBox calls just made count as well: twice the tests and hits.
                    const raytrace::RayCounters after = raytrace::rayCounters();
                    // Each tested lane is counted once by hitsFour and once by the hitsBox call
                    // above: mask 0x5 with both boxes hit gives 4 tests and 4 hits.
                    EXPECT_EQ(after.boxTests - before.boxTests, uint64_t(2 * bits));
                    EXPECT_EQ(after.boxHits - before.boxHits, uint64_t(2 * hits));
                    // The loop form, whose caller keeps the count, passes the same boxes.
                    {
                        raytrace::SlabRay slab(ray);
                        uint64_t counts = 0;
                        const raytrace::SlabRay::FourRange lohi =
                            raytrace::SlabRay::fourRange(range[0], range[1]);
                        // anyParallel picks at run time which instantiation to call; passFour adds
                        // to counts instead of the shared counters.
                        const unsigned loopPass =
                            slab.anyParallel() ? slab.passFour<true>(slabs, tested, lohi, counts)
                                               : slab.passFour<false>(slabs, tested, lohi, counts);
                        EXPECT_EQ(loopPass, pass);
                        // counts packs tested boxes in its low 32 bits and hits in its high 32: 3
                        // tested with 2 hits gives 3 | 2 << 32.
                        EXPECT_EQ(counts, uint64_t(bits) | (uint64_t(hits) << 32));
                        // The folded form, where allowed, and the form with entry distances.
                        const bool folds = raytrace::SlabRay::foldsRange(range[0], range[1]);
                        // Folding is allowed exactly when the range starts at or above -1e38 and
                        // does not end before it starts, so {3, 1}, {-inf, 5} and both NaN ranges
                        // are refused.
                        EXPECT_EQ(folds, range[0] >= -1e38f && range[0] <= range[1]);
                        uint64_t foldedCounts = 0, nearCounts = 0;
                        float loopNear[4];
                        // foldedPass starts at pass, so the check below holds trivially when the
                        // folded form may not run.
                        unsigned foldedPass = pass, nearPass = 0;
                        // The lambda takes std::true_type or std::false_type, so P is a
                        // compile-time constant usable as a template argument.
                        auto loopForms = [&](auto parallel) {
                            constexpr bool P = decltype(parallel)::value;
                            // The folded form runs only where foldsRange allows it; its second
                            // call also fills loopNear.
                            if (folds) {
                                foldedPass =
                                    slab.passFour<P, true>(slabs, tested, lohi, foldedCounts);
                                nearPass = slab.passFour<P, true>(slabs, tested, lohi, nearCounts,
                                                                  loopNear);
                            } else {
                                nearPass =
                                    slab.passFour<P>(slabs, tested, lohi, nearCounts, loopNear);
                            }
                        };
                        if (slab.anyParallel()) {
                            loopForms(std::true_type{});
                        } else {
                            loopForms(std::false_type{});
                        }
                        EXPECT_EQ(foldedPass, pass);
                        EXPECT_EQ(nearPass, pass);
                        if (folds) {
                            EXPECT_EQ(foldedCounts, counts);
                        }
                        EXPECT_EQ(nearCounts, counts);
                        // All four entries are compared, so the loop form must leave loopNear byte
                        // for byte as hitsFour left nearDist.
                        EXPECT_EQ(std::memcmp(loopNear, nearDist, sizeof loopNear), 0);
                    }
                }
            }
        }
    }
}

// Reseeding with the same value must replay the same 1000 draws; each lies in [0, 1) and their
// mean is within 0.05 of 0.5.
TEST(Random, ReproducibleAndInRange) {
    raytrace::seedRandom(5234);
    std::vector<float> a;
    for (int i = 0; i < 1000; ++i) a.push_back(raytrace::randomUniform());
    raytrace::seedRandom(5234);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(raytrace::randomUniform(), a[size_t(i)]);
    for (float v : a) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
    double mean = 0;
    for (float v : a) mean += v;
    EXPECT_NEAR(mean / a.size(), 0.5, 0.05);
}

// A run of draws made at once is the run of single draws, whatever the seed, the length and
// the first draw after seeding (which starts the generator) falling inside it.
TEST(Random, DrawsAtOnceMatchDrawsOneByOne) {
    // Seeds include negative values and INT32_MIN; lengths run from 0 to 100001.
    for (int32_t seed : {1, 5234, -77, INT32_MIN}) {
        for (size_t n :
             {size_t(0), size_t(1), size_t(3), size_t(97), size_t(1000), size_t(100001)}) {
            // startedBefore decides whether the first draw after seeding, which starts the
            // generator, comes before the batch or falls inside it.
            for (const bool startedBefore : {false, true}) {
                raytrace::seedRandom(seed);
                if (startedBefore) {
                    raytrace::randomUniform();
                }
                std::vector<float> one(n);
                for (float& v : one) v = raytrace::randomUniform();
                const float nextOne = raytrace::randomUniform();
                raytrace::seedRandom(seed);
                if (startedBefore) {
                    raytrace::randomUniform();
                }
                // One extra slot holds -1, so a write at index n shows.
                std::vector<float> many(n + 1, -1.0f);
                raytrace::randomUniforms(many.data(), n);
                EXPECT_EQ(many[n], -1.0f) << "wrote past the end";
                many.resize(n);
                EXPECT_EQ(many, one) << seed << " " << n;
                // The draw after the batch equals the draw after the single draws, so the batch
                // leaves the generator in the same state.
                EXPECT_EQ(raytrace::randomUniform(), nextOne) << seed << " " << n;
            }
        }
    }
}

// Seeds near the most negative value once wrapped the first state negative, and the draws
// after it went below zero.
TEST(Random, ExtremeSeedsDrawInRange) {
    // Seeds at both ends of the int32 range and -1; every one of 500 draws must stay in [0, 1).
    for (int32_t seed : {INT32_MIN, INT32_MIN + 1, -2147000000, INT32_MAX, -1}) {
        raytrace::seedRandom(seed);
        for (int i = 0; i < 500; ++i) {
            const float v = raytrace::randomUniform();
            ASSERT_GE(v, 0.0f) << seed;
            ASSERT_LT(v, 1.0f) << seed;
        }
    }
}

TEST(Random, PermutedIndexIsAPermutation) {
    // With n = 1 the only index in range is 0, even for an input of 5.
    EXPECT_EQ(raytrace::permutedIndex(5, 1, 3), 0);
    for (int n : {2, 7, 64, 20000}) {
        for (int seed : {0, 17, -5}) {
            std::vector<int> seen;
            // Sorting the outputs for 0..n-1 must give 0..n-1 back, so each seed maps the indices
            // one to one.
            for (int i = 0; i < n; ++i) seen.push_back(raytrace::permutedIndex(i, n, seed));
            std::sort(seen.begin(), seen.end());
            for (int i = 0; i < n; ++i) ASSERT_EQ(seen[size_t(i)], i) << "n " << n;
        }
    }
    // the same seed picks the same permutation
    EXPECT_EQ(raytrace::permutedIndex(3, 16, 42), raytrace::permutedIndex(3, 16, 42));
    int v = raytrace::permutedIndex(-3, 16, 42);  // never outside 0..n-1
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 16);
}

TEST(Random, ConeDirectionsStayInTheCone) {
    const float axis[3] = {0, 0.6f, 0.8f};
    float half = 0.3f;
    for (int i = 0; i < 64; ++i) {
        float d[3];
        // Each of the 64 samples must be unit length and within the half-angle 0.3 of the axis, a
        // dot product of at least cos 0.3, about 0.955.
        raytrace::sampleConeDirection(i, 64, 9, axis, half, d);
        float c = d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2];
        EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1, 1e-5);
        EXPECT_GE(c, std::cos(half) - 1e-5);
    }
    // an axis along (1,1,1) still samples (the frame falls back to another axis)
    const float diag[3] = {0.57735f, 0.57735f, 0.57735f};
    float d[3];
    raytrace::sampleConeDirection(0, 1, 1, diag, 0.5f, d);
    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1, 1e-4);
}

TEST(AreaSamples, SphereAndCylinderSamplesLieOnTheSurface) {
    Sphere s(1, -1, 1, 360);
    Cylinder c(1, -1, 1, 360);
    // One point above, one to the side, and one at (0.2, 0, 0) inside both surfaces.
    const float froms[][3] = {{0, 0, 5}, {3, 0, 0}, {0.2f, 0, 0}};
    for (const auto& from : froms) {
        for (int i = 0; i < 8; ++i) {
            ShaderVars* hit = newShaderVars();
            // Each sample gets a fresh record set up for the surface, handed back with free.
            hit->init(&s, 0, 0);
            hit->neededGlobals = 0;
            // The returned weight must be finite and not negative, and the point must lie at
            // distance 1 from the origin.
            float w = s.stratifiedPoint(from, i, 8, 0, hit);
            EXPECT_TRUE(std::isfinite(w));
            EXPECT_GE(w, 0);
            float r =
                std::sqrt(hit->P[0] * hit->P[0] + hit->P[1] * hit->P[1] + hit->P[2] * hit->P[2]);
            EXPECT_NEAR(r, 1, 1e-3);
            hit->free();

            hit = newShaderVars();
            hit->init(&c, 0, 0);
            hit->neededGlobals = 0;
            w = c.stratifiedPoint(from, i, 8, 0, hit);
            EXPECT_TRUE(std::isfinite(w));
            // On the cylinder the point keeps radius 1 about z and a height within -1 to 1.
            EXPECT_NEAR(std::sqrt(hit->P[0] * hit->P[0] + hit->P[1] * hit->P[1]), 1, 1e-3);
            EXPECT_GE(hit->P[2], -1 - 1e-4);
            EXPECT_LE(hit->P[2], 1 + 1e-4);
            hit->free();
        }
    }
}

TEST(AreaSamples, CylinderLevelWithItsMiddleUsesTheStableForm) {
    // From (3, 0, 0) the distances to both ends are equal (k = 0); heights must stay finite and
    // within the cylinder.
    Cylinder c(1, -1, 1, 360);
    const float from[3] = {3, 0, 0};
    for (int i = 0; i < 16; ++i) {
        ShaderVars* hit = newShaderVars();
        hit->init(&c, 0, 0);
        hit->neededGlobals = 0;
        float w = c.stratifiedPoint(from, i, 16, 0, hit);
        EXPECT_TRUE(std::isfinite(w));
        // Here the weight must be strictly positive, not only finite.
        EXPECT_GT(w, 0);
        EXPECT_TRUE(std::isfinite(hit->P[2]));
        hit->free();
    }
}

TEST(AreaSamples, QuadricCompletionOfASampleUsesItsAngle) {
    // The disk's sample at (u, v) must come back with the same u after completion.
    Disk d(0, 2, 180);
    const float from[3] = {0, 0, 5};
    ShaderVars* hit = newShaderVars();
    hit->init(&d, 0, 0);
    hit->neededGlobals = 0;
    // One sample out of one; evalP at the returned u and v must land on the same point.
    d.stratifiedPoint(from, 0, 1, 0, hit);
    float q[3];
    d.evalP(hit->u, hit->v, q);
    EXPECT_NEAR(q[0], hit->P[0], 1e-4);
    EXPECT_NEAR(q[1], hit->P[1], 1e-4);
    EXPECT_GE(hit->P[1], -1e-4);  // thetamax 180: the upper half only
    hit->free();
}

}  // namespace
}  // namespace pavo::geometry
