// Radiosity: the mesh (vertex sharing, subdivision, walkers, the RIB dump, sizes that cannot be
// meshed) and the progressive-refinement solve checked against the energy balance of a closed
// room.

#include "raytrace/radiosity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/errors.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/rib/reader.h"
#include "frontend/transformation.h"
#include "geometry/bicubic.h"
#include "geometry/bilinear.h"
#include "geometry/dice.h"
#include "geometry/nurbs.h"
#include "geometry/object.h"
#include "geometry/quadrics.h"
#include "geometry/shadervars.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "raytrace/diag_util.h"
#include "raytrace/gi_util.h"
#include "raytrace/light_ops.h"
#include "raytrace/lights.h"
#include "raytrace/radiosity_mesh.h"
#include "raytrace/trace_context.h"
#include "shading/registry.h"
#include "geometry/ray.h"
#include "support/tiny_frame.h"

namespace pavo::raytrace {
namespace {

using geometry::Gprim;
using testing::SurfaceAttrs;
using testing::TestWorld;

int vertexCount(const Gprim* g) {
    int n = 0;
    for (MeshVertex* m = verticesOf(g); m; m = m->next) ++n;
    return n;
}

int elementCount(const Gprim* g) {
    int n = 0;
    for (RadiosityPatch* p = patchesOf(g); p; p = p->next)
        for (RadiosityElement* e = p->elements; e; e = e->next) ++n;
    return n;
}

// A unit square in z = 0 scaled by `size`: (u, v) maps to (size u, size v, 0).
Gprim* square(TestWorld& w, float size, const SurfaceAttrs& a) {
    return w.quad({0, 0, 0, size, 0, 0, size, size, 0, 0, size, 0}, a);
}

// ---- mesh -----------------------------------------------------------------------------------

struct SharingCase {
    float offset;
    int vertices;
};

TEST(RadiosityMesh, VerticesCloserThanOneThousandthAreShared) {
    for (SharingCase c : {SharingCase{0.0009f, 1}, SharingCase{0.001f, 2},
                          SharingCase{0.0005f, 1}, SharingCase{0.0011f, 2}}) {
        TestWorld w;
        Gprim* g = square(w, 1, {});
        MeshVertex* a = findOrAddMeshVertex(g, 0, 0.5f);
        MeshVertex* b = findOrAddMeshVertex(g, c.offset, 0.5f);
        EXPECT_EQ(vertexCount(g), c.vertices) << c.offset;
        EXPECT_EQ(a == b, c.vertices == 1) << c.offset;
    }
}

TEST(RadiosityMesh, NeighbouringElementsShareCornersButPrimitivesDoNot) {
    TestWorld w;
    SurfaceAttrs a;
    a.elemSize = 0.6f;  // a unit square splits once into four
    Gprim* g = square(w, 1, a);
    Gprim* h = square(w, 1, a);
    w.prepare();
    EXPECT_EQ(elementCount(g), 4);
    EXPECT_EQ(vertexCount(g), 9);  // a 3 x 3 grid: every inner corner shared
    EXPECT_EQ(vertexCount(h), 9);
    for (MeshVertex* m = verticesOf(g); m; m = m->next)
        for (MeshVertex* n = verticesOf(h); n; n = n->next) EXPECT_NE(m, n);
}

// The spatial index returns what a walk of the list, newest first, returns: the newest vertex
// within the distance.
TEST(RadiosityMesh, SharedVertexIsTheNewestWithinTheDistance) {
    TestWorld w;
    Gprim* g = square(w, 0.01f, {});
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uv(0, 1);
    for (int i = 0; i < 600; ++i) {
        const float u = uv(rng), v = uv(rng);
        float p[3] = {0.01f * u, 0.01f * v, 0};
        MeshVertex* expected = nullptr;
        for (MeshVertex* m = verticesOf(g); m; m = m->next) {
            if (geometry::dist3(m->worldP, p) < VERTEX_SHARING_DISTANCE) {
                expected = m;
                break;
            }
        }
        MeshVertex* got = findOrAddMeshVertex(g, u, v);
        if (expected) {
            ASSERT_EQ(got, expected) << i;
        } else {
            ASSERT_EQ(got, verticesOf(g)) << i;  // a new vertex heads the list
        }
    }
}

// Far out (beyond a thousand million units) every coordinate value has a cell of its own, and
// points that are not finite are never shared: both give what the walk gives, and neither
// piles every vertex into one cell (a fuzzed polygon with a corner at infinity made its
// meshing quadratic).
TEST(RadiosityMesh, FarAndNonFinitePointsAreSharedAsTheWalkWould) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        std::initializer_list<float> corners;
        bool shared;  // whether a point met twice is one vertex
    } CASES[] = {
        {"far along x", {1e13f, 0, 0, 2e13f, 0, 0, 2e13f, 0.01f, 0, 1e13f, 0.01f, 0}, true},
        {"far everywhere", {-3e38f, -3e38f, 5e37f, 3e38f, -3e38f, 5e37f, 3e38f, 3e38f, 5e37f,
                            -3e38f, 3e38f, 5e37f}, true},
        {"a corner at infinity", {0, 0, 0, 1, 0, 0, inf, 1, 0, 0, 1, 0}, false},
    };
    for (const auto& c : CASES) {
        TestWorld w;
        Gprim* g = w.quad(c.corners, {});
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> step(0, 40);
        for (int i = 0; i < 3000; ++i) {
            // Points on a lattice, so that many are met again.
            const float u = float(step(rng)) / 40, v = float(step(rng)) / 40;
            float p[3];
            MeshVertex* probe = verticesOf(g);
            g->evalP(u, v, p);
            MeshVertex* expected = nullptr;
            for (MeshVertex* m = probe; m; m = m->next) {
                if (geometry::dist3(m->worldP, p) < VERTEX_SHARING_DISTANCE) {
                    expected = m;
                    break;
                }
            }
            MeshVertex* got = findOrAddMeshVertex(g, u, v);
            if (expected) {
                ASSERT_EQ(got, expected) << c.what << " " << i;
            } else {
                ASSERT_EQ(got, verticesOf(g)) << c.what << " " << i;
                ASSERT_NE(got, probe) << c.what << " " << i;
            }
        }
        MeshVertex* a = findOrAddMeshVertex(g, 0.5f, 0.5f);
        const int n = vertexCount(g);
        MeshVertex* b = findOrAddMeshVertex(g, 0.5f, 0.5f);
        EXPECT_EQ(a == b, c.shared) << c.what;
        EXPECT_EQ(vertexCount(g), c.shared ? n : n + 1) << c.what;
    }
}

struct SplitCase {
    float elemSize;
    bool recursive;
    int elements;
    float edge;
};

TEST(RadiosityMesh, SubdivisionStopsBelowTheElementSize) {
    for (SplitCase c : {SplitCase{0.2f, true, 4, 0.15f}, SplitCase{0.4f, true, 1, 0.3f},
                        SplitCase{0.4f, false, 4, 0.15f}, SplitCase{0.1f, true, 16, 0.075f}}) {
        TestWorld w;
        SurfaceAttrs a;
        a.elemSize = c.elemSize;
        Gprim* g = square(w, 0.3f, a);
        auto* e = new RadiosityElement(g, 0, 0, 1, 1);
        auto* p = new RadiosityPatch(g, 0, 0, 1, 1, nullptr, e);
        e->patch = p;
        setPatches(g, p);
        e->subdivide(c.recursive);
        EXPECT_EQ(elementCount(g), c.elements) << c.elemSize;
        for (RadiosityElement* x = p->elements; x; x = x->next) {
            EXPECT_NEAR(geometry::dist3(x->corners[0]->worldP, x->corners[1]->worldP), c.edge,
                        1e-5);
            EXPECT_NEAR(x->area, c.edge * c.edge, 1e-6);
        }
    }
}

TEST(RadiosityMesh, WalkersVisitTwoSidedPrimitivesTwice) {
    TestWorld w;
    SurfaceAttrs one, two;
    two.twoSided = true;
    Gprim* a = square(w, 1, one);
    Gprim* b = square(w, 1, two);
    w.prepare();
    int visits[2][2] = {};
    forEachPatch(
        w.list(), [&](Gprim* g, RadiosityPatch*, int side) { ++visits[g == b][side]; }, true);
    EXPECT_EQ(visits[0][0], 1);
    EXPECT_EQ(visits[0][1], 0);
    EXPECT_EQ(visits[1][0], 1);
    EXPECT_EQ(visits[1][1], 1);
    int first = 0;
    forEachMeshVertex(w.list(), [&](Gprim* g, MeshVertex*, int) { first += g == a; }, false);
    EXPECT_EQ(first, 4);  // the flag 0 walk stops after the first object
}

TEST(RadiosityMesh, DumpOfAOnePatchHalfSphereWritesItsFourElements) {
    TestWorld w;
    SurfaceAttrs a;
    a.elemSize = 1.9f;  // pole to pole is 2: the patch splits once
    Gprim* s = w.add(new geometry::Sphere(1, -1, 1, 180, testing::makeAttrs(a)));
    makeRadiosityPatches(s, 1, 1);
    ASSERT_EQ(elementCount(s), 4);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    writeRadiosityRib(w.list(), out, 3);
    std::fclose(out);
    std::istringstream lines{std::string(text, size)};
    std::free(text);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], "AttributeBegin");
    EXPECT_EQ(got[1], "Surface \"constant\"");
    EXPECT_EQ(got[2], "Transform [ 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 ]");
    for (int i = 3; i < 7; ++i) {
        EXPECT_EQ(got[i].rfind("Polygon \"P\" [ ", 0), 0u) << got[i];
        EXPECT_NE(got[i].find("] \"Cs\" [ 0 0 0 0 0 0 0 0 0 0 0 0 ]"), std::string::npos);
    }
    EXPECT_EQ(got[7], "AttributeEnd");
}

TEST(RadiosityMesh, AFailedDumpLeavesNoFile) {
    testing::ReportRecorder reports;
    TestWorld w;
    square(w, 1, {});
    w.prepare();
    const std::string dir = ::testing::TempDir() + "gi_no_such_dir/rad.out";
    EXPECT_FALSE(writeRadiosityRibFile(w.list(), dir.c_str(), 3));
    EXPECT_TRUE(reports.has(RIE_NOFILE, RIE_ERROR));
    const std::string good = ::testing::TempDir() + "gi_rad.out";
    ASSERT_TRUE(writeRadiosityRibFile(w.list(), good.c_str(), 3));
    std::ifstream in(good);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "AttributeBegin");
    std::remove(good.c_str());
}

TEST(RadiosityMesh, SizesOfZeroOrLessAreReportedOnceAndNotMeshed) {
    testing::ReportRecorder reports;
    TestWorld w;
    SurfaceAttrs noPatch, noElement;
    noPatch.patchSize = 0;
    noElement.elemSize = -1;
    Gprim* a = square(w, 1, noPatch);
    Gprim* b = square(w, 1, noElement);
    Gprim* c = square(w, 1, noPatch);
    w.prepare();
    EXPECT_EQ(patchesOf(a), nullptr);
    EXPECT_EQ(patchesOf(b), nullptr);
    EXPECT_EQ(patchesOf(c), nullptr);
    int told = 0;
    for (const auto& r : reports.reports()) told += r.code == RIE_RANGE;
    EXPECT_LE(told, 1);  // once per run
}

// Lowers the element limit of radiosity meshes until reset or destroyed.
class ElementLimit {
  public:
    explicit ElementLimit(int64_t limit) { setRadiosityElementLimit(limit); }
    ~ElementLimit() { reset(); }
    void reset() { setRadiosityElementLimit(0); }
};

// A primitive's mesh holds a bounded number of elements, whether the first patches, their
// subdivision to the element size or refinement during the solve would pass it; the limit is
// reported once per primitive.
TEST(RadiosityMesh, ElementsOfAPrimitiveAreBoundedAndTheLimitReported) {
    struct Case {
        const char* what;
        float size, patchSize, elemSize;
        bool refine;
        int elements;
    };
    // Limit 16: the first patches take at most 4 (2 x 2); splits of 3 fill the rest.
    const Case cases[] = {
        {"16384 patches asked", 128, 1, 1000, false, 4},
        {"subdivision to a small element size", 1, 10, 0.01f, false, 16},
        {"refinement down to the depth limit", 1, 10, 10, true, 16},
        {"sides too long for a float distance", 3e38f, 1, 1000, false, 16},
    };
    ElementLimit limit(16);
    for (const Case& c : cases) {
        testing::ReportRecorder reports;
        TestWorld w;
        SurfaceAttrs a;
        a.patchSize = c.patchSize;
        a.elemSize = c.elemSize;
        a.minSize = 1e-6f;
        Gprim* g = square(w, c.size, a);
        w.prepare();
        if (c.refine) {
            EXPECT_EQ(elementCount(g), 1) << c.what;
            RadiosityElement* e = patchesOf(g)->elements;
            e->corners[1]->radiosity[0][RAD_EMITTED_DIRECT][1] = 1e6f;
            refineElement(g, e, 0);
            refineElement(g, e, 0);  // a second pass is refused too, with no second report
        }
        EXPECT_EQ(elementCount(g), c.elements) << c.what;
        int limits = 0;
        for (const auto& r : reports.reports()) {
            if (r.code == RIE_LIMIT) {
                ++limits;
                EXPECT_EQ(r.severity, RIE_WARNING) << c.what;
                EXPECT_EQ(r.message, "radiosity mesh of a primitive limited to 16 elements");
            }
        }
        EXPECT_EQ(limits, 1) << c.what;
    }
    limit.reset();
    // The same refinement under the default limit goes on to the depth limit (on a square
    // large enough that the smallest elements' corners stay apart).
    TestWorld w;
    SurfaceAttrs a;
    a.patchSize = a.elemSize = 5000;
    a.minSize = 1e-6f;
    Gprim* g = square(w, 1000, a);
    w.prepare();
    RadiosityElement* e = patchesOf(g)->elements;
    e->corners[1]->radiosity[0][RAD_EMITTED_DIRECT][1] = 1e6f;
    refineElement(g, e, 0);
    EXPECT_EQ(elementCount(g), 1 + 3 * MAX_ELEMENT_DEPTH);
}

TEST(RadiosityMesh, ZonalNoneGetsNoPatches) {
    TestWorld w;
    SurfaceAttrs a;
    a.zonal = 0;
    Gprim* g = square(w, 1, a);
    w.prepare();
    EXPECT_EQ(patchesOf(g), nullptr);
}

// ---- solve ----------------------------------------------------------------------------------

// Means over the vertices (with a margin, over those away from the room's edges): emitted plus
// direct, and emitted plus direct plus indirect.
struct Means {
    double direct[3] = {0, 0, 0}, total[3] = {0, 0, 0};
};

Means vertexMeans(TestWorld& w, float h, float margin) {
    Means m;
    int n = 0;
    forEachMeshVertex(
        w.list(),
        [&](Gprim*, MeshVertex* v, int side) {
            int onEdge = 0;
            for (float c : v->worldP) onEdge += std::fabs(c) > h - margin;
            if (margin > 0 && onEdge > 1) {
                return;
            }
            ++n;
            for (int k = 0; k < 3; ++k) {
                m.direct[k] += v->radiosity[side][RAD_EMITTED_DIRECT][k];
                m.total[k] += v->radiosity[side][RAD_EMITTED_DIRECT][k] +
                              v->radiosity[side][RAD_INDIRECT][k];
            }
        },
        true);
    for (int k = 0; k < 3; ++k) {
        m.direct[k] /= n;
        m.total[k] /= n;
    }
    return m;
}

// Two-sided walls of reflectance 0.8 in patches of 0.5 and elements of 0.25.
SurfaceAttrs twoSidedWalls(float minSize) {
    SurfaceAttrs a;
    a.reflectance[0] = a.reflectance[1] = a.reflectance[2] = 0.8f;
    a.patchSize = 0.5f;
    a.elemSize = 0.25f;
    a.minSize = minSize;
    a.twoSided = true;
    return a;
}

RadiositySettings settings(int steps, int samples) {
    RadiositySettings s;
    s.steps = steps;
    s.minPatchSamples = samples;
    return s;
}

// A closed room of reflectivity 0.5 returns every bounce to its walls: the radiosity is the
// emitted plus direct light times 1 / (1 - 0.5). Under a point light that holds for the room's
// totals (means over every vertex, edges included); for walls that all emit alike it holds at
// every vertex away from the edges.
TEST(RadiositySolve, ClosedRoomConvergesToDirectOverOneMinusReflectivity) {
    struct Case {
        const char* what;
        bool emitting;
        float margin;
        float tolerance;
    };
    for (Case c : {Case{"point light", false, 0.0f, 0.2f}, Case{"emitting walls", true, 0.3f, 0.12f}}) {
        TestWorld w;
        SurfaceAttrs a;
        a.reflectance[0] = a.reflectance[1] = a.reflectance[2] = 0.5f;
        a.patchSize = 0.5f;
        a.elemSize = 0.25f;
        a.minSize = 0.25f;
        if (c.emitting) {
            a.emits = true;
            a.emission[0] = a.emission[1] = a.emission[2] = 0.3f;
        }
        testing::closedBox(w, 1, a);
        w.prepare();
        if (!c.emitting) {
            w.pointLight(2);
        }
        solveRadiosity(w.list(), settings(100, 2));
        // Ed holds the emitted plus direct light for good: shooting adds to In only.
        const Means m = vertexMeans(w, 1, c.margin);
        for (int k = 0; k < 3; ++k) {
            ASSERT_GT(m.direct[k], 0.01) << c.what;
            EXPECT_NEAR(m.total[k] / m.direct[k], 2.0, c.tolerance) << c.what;
        }
        EXPECT_NEAR(radiosityResults().averageReflectivity[0], 0.5, 1e-4);
        EXPECT_NEAR(radiosityResults().interreflectance[0], 2.0, 1e-3);
    }
}

// Neighbouring corners 0.2 apart leave an element whole; 0.21 apart split it, and the new
// vertices (means of their edges) differ by less, so refinement stops there; 0.5 apart the
// remaining quarter still differs by 0.25 and splits again (edges 0.5, then 0.25 < "minsize").
TEST(RadiositySolve, RefinementStartsAboveADifferenceOfTwoTenths) {
    struct Case {
        float difference;
        int elements;
    };
    for (Case c : {Case{0.2f, 1}, Case{0.21f, 4}, Case{0.5f, 7}}) {
        TestWorld w;
        SurfaceAttrs a;
        a.patchSize = 10;
        a.elemSize = 10;
        a.minSize = 0.3f;
        Gprim* g = square(w, 1, a);
        w.prepare();
        RadiosityElement* e = patchesOf(g)->elements;
        e->corners[1]->radiosity[0][RAD_EMITTED_DIRECT][1] = c.difference;
        refineElement(g, e, 0);
        EXPECT_EQ(elementCount(g), c.elements) << c.difference;
    }
}

TEST(RadiositySolve, WallNormalsOfTheTestRoomFaceInwards) {
    TestWorld w;
    testing::closedBox(w, 1, {});
    w.prepare();
    forEachMeshVertex(
        w.list(),
        [](Gprim*, MeshVertex* m, int) { EXPECT_LT(geometry::dot3(m->worldN, m->worldP), 0); },
        true);
}

// Two facing squares, the lower one emitting: with no samples per patch nothing is shot; with
// one the upper square receives; a flat square meets its own patches edge-on and never lights
// itself; a receiver
// marked "zonal_receives" never shoots, one marked "zonal_shoots" receives nothing.
TEST(RadiositySolve, ShootingFollowsSamplesAndZonalModes) {
    struct Case {
        int samples;
        int receiverZonal;
        bool receives;
        bool shoots;
    };
    for (Case c : {Case{0, 3, false, false}, Case{1, 3, true, true}, Case{2, 1, true, false},
                   Case{1, 2, false, false}}) {
        TestWorld w;
        SurfaceAttrs emitter;
        emitter.emits = true;
        emitter.emission[0] = emitter.emission[1] = emitter.emission[2] = 1;
        emitter.patchSize = 0.5f;  // several patches: none lights its own (flat) primitive
        emitter.elemSize = 0.5f;
        emitter.reflectance[0] = emitter.reflectance[1] = emitter.reflectance[2] = 0.5f;
        SurfaceAttrs receiver = emitter;
        receiver.emits = false;
        receiver.zonal = c.receiverZonal;
        Gprim* low = w.quad({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, emitter);
        Gprim* high = w.quad({-1, -1, 1, -1, 1, 1, 1, 1, 1, 1, -1, 1}, receiver);
        w.prepare();
        solveRadiosity(w.list(), settings(20, c.samples));
        float received = 0, ownLight = 0;
        for (MeshVertex* m = verticesOf(high); m; m = m->next) {
            received += m->radiosity[0][RAD_INDIRECT][0];
        }
        for (MeshVertex* m = verticesOf(low); m; m = m->next) {
            ownLight += m->radiosity[0][RAD_INDIRECT][0];
        }
        const float ambientShare = radiosityResults().ambient[0] * 0.5f;
        EXPECT_EQ(received > ambientShare * 4 * 1.01f + 1e-4f, c.receives) << c.samples;
        float shotByHigh = 0;
        for (RadiosityPatch* p = patchesOf(high); p; p = p->next) shotByHigh += p->shot[0][0];
        EXPECT_EQ(shotByHigh > 0, c.shoots) << c.samples << " " << c.receiverZonal;
        // The emitter sees only what the receiver sent back (and the ambient share).
        if (!c.shoots) {
            EXPECT_NEAR(ownLight, 0.5f * radiosityResults().ambient[0] * 9, 1e-3);
        }
    }
}

// ---- furnace rooms ---------------------------------------------------------------------------

// Radiosity of a closed cylinder room (radius 1, z in [-1, 1], closed by two disks), every wall
// of reflectance rho, lit by a point light of intensity I at its centre; solved apart from the
// renderer. By symmetry the radiosity depends only on z along the wall and on the radius on the
// disks, so each band of the wall and each ring of a disk is one unknown: B = rho (E + F B), with
// E the direct irradiance at the ring's middle and F the form factors from there to every ring,
// integrated over small pieces of it.
class CylinderRoomReference {
  public:
    static constexpr int BANDS = 21, RINGS = 9;     // odd: a band and a ring centred at z 0, r 0.5
    static constexpr int AROUND = 180, ACROSS = 4;  // pieces of a ring

    CylinderRoomReference(double rho, double intensity) {
        for (int i = 0; i < BANDS; ++i) {
            rings_.push_back({1, -1 + (i + 0.5) * 2 / BANDS, 2.0 / BANDS, true, 0});
        }
        for (double z : {-1.0, 1.0}) {
            for (int j = 0; j < RINGS; ++j) {
                rings_.push_back({(j + 0.5) / RINGS, z, 1.0 / RINGS, false, z > 0 ? -1.0 : 1.0});
            }
        }
        const size_t n = rings_.size();
        std::vector<double> E(n), F(n * n, 0.0);
        sums_.assign(n, 0.0);
        for (size_t i = 0; i < n; ++i) {
            double P[3], N[3];
            point(rings_[i], 0, 0, P, N);
            const double d2 = P[0] * P[0] + P[1] * P[1] + P[2] * P[2];
            E[i] = intensity * -(N[0] * P[0] + N[1] * P[1] + N[2] * P[2]) / std::sqrt(d2) / d2;
            for (size_t k = 0; k < n; ++k) {
                for (int a = 0; a < AROUND; ++a) {
                    for (int b = 0; b < ACROSS; ++b) {
                        const double phi = (a + 0.5) * 2 * M_PI / AROUND;
                        const double t = ((b + 0.5) / ACROSS - 0.5) * rings_[k].width;
                        double Q[3], M[3];
                        const double area = point(rings_[k], phi, t, Q, M) * 2 * M_PI / AROUND *
                                            rings_[k].width / ACROSS;
                        const double d[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
                        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                        const double ci = (N[0] * d[0] + N[1] * d[1] + N[2] * d[2]);
                        const double ck = -(M[0] * d[0] + M[1] * d[1] + M[2] * d[2]);
                        if (ci > 0 && ck > 0) {
                            F[i * n + k] += ci * ck / (r2 * r2) * area / M_PI;
                        }
                    }
                }
                sums_[i] += F[i * n + k];
            }
        }
        B_.assign(n, 0.0);
        for (int iteration = 0; iteration < 100; ++iteration) {
            std::vector<double> next(n);
            for (size_t i = 0; i < n; ++i) {
                double gathered = E[i];
                for (size_t k = 0; k < n; ++k) {
                    gathered += F[i * n + k] * B_[k];
                }
                next[i] = rho * gathered;
            }
            B_ = next;
        }
    }

    // The radiosity at a point of the room, interpolated between the middles of the rings.
    double at(const float P[3]) const {
        const double r = std::hypot(double(P[0]), double(P[1]));
        const bool wall = std::fabs(std::fabs(P[2]) - 1) > 1e-3;
        std::vector<std::pair<double, double>> line;  // (z or r, radiosity)
        for (size_t i = 0; i < rings_.size(); ++i) {
            if (rings_[i].wall == wall && (wall || rings_[i].z * P[2] > 0)) {
                line.push_back({wall ? rings_[i].z : rings_[i].radius, B_[i]});
            }
        }
        const double x = wall ? P[2] : r;
        if (x <= line.front().first) {
            return line.front().second;
        }
        for (size_t i = 1; i < line.size(); ++i) {
            if (x <= line[i].first) {
                const double f = (x - line[i - 1].first) / (line[i].first - line[i - 1].first);
                return line[i - 1].second + f * (line[i].second - line[i - 1].second);
            }
        }
        return line.back().second;
    }

    // Sum of the form factors from each ring's middle: 1 in a closed room, less the error of the
    // integration.
    const std::vector<double>& formFactorSums() const { return sums_; }

    // Sum of radiosity x area over the rings.
    double energy() const {
        double sum = 0;
        for (size_t i = 0; i < rings_.size(); ++i) {
            sum += B_[i] * 2 * M_PI * rings_[i].radius * rings_[i].width;
        }
        return sum;
    }

  private:
    struct Ring {
        double radius, z, width;
        bool wall;
        double normalZ;  // of a disk ring
    };
    // Point and inward normal of the ring at angle phi, offset t across its width; returns the
    // radius there (the ring's length per radian).
    static double point(const Ring& g, double phi, double t, double P[3], double N[3]) {
        const double r = g.wall ? g.radius : g.radius + t;
        P[0] = r * std::cos(phi);
        P[1] = r * std::sin(phi);
        P[2] = g.wall ? g.z + t : g.z;
        if (g.wall) {
            N[0] = -std::cos(phi);
            N[1] = -std::sin(phi);
            N[2] = 0;
        } else {
            N[0] = N[1] = 0;
            N[2] = g.normalZ;
        }
        return r;
    }

    std::vector<Ring> rings_;
    std::vector<double> B_, sums_;
};

TEST(RadiosityFurnace, TheCylinderReferenceClosesTheRoom) {
    CylinderRoomReference reference(0.5, 1);
    for (double sum : reference.formFactorSums()) {
        EXPECT_NEAR(sum, 1, 0.03);
    }
    // All the lamp's light stays in the room: rho / (1 - rho) x 4 pi I leaves the walls.
    EXPECT_NEAR(reference.energy() / (4 * M_PI), 1, 0.03);
}

// A half turn about z.
frontend::Transformation* halfTurn() {
    auto* t = new frontend::Transformation;
    for (RtMatrix* m : {&t->matrix, &t->inverse, &t->normalMatrix, &t->normalInverse}) {
        (*m)[0][0] = (*m)[1][1] = -1;
    }
    return t;
}

// Adds a room's parts to the world with every normal facing the origin.
void addFacingIn(TestWorld& w, const std::vector<Gprim*>& parts) {
    for (Gprim* g : parts) {
        float P[3], N[3];
        g->evalP(0.5f, 0.5f, P);
        g->evalN(0.5f, 0.5f, N);
        float worldP[3], worldN[3];
        geometry::xformPoint(g->creationTransform(), 0, P, worldP);
        geometry::xformNormal(g->creationTransform(), 0, N, worldN);
        if (geometry::dot3(worldN, worldP) > 0) {
            g->flags |= geometry::FLIP_NORMALS;  // as ReverseOrientation gives
        }
        w.add(g);
    }
}

enum class Room { SPHERE, HEMISPHERES, CYLINDER, HALF_CYLINDERS };

// The rooms of the furnace cases around the origin, every normal facing in.
void buildRoom(TestWorld& w, Room room, const SurfaceAttrs& a) {
    std::vector<Gprim*> parts;
    auto attrs = [&] { return testing::makeAttrs(a); };
    switch (room) {
        case Room::SPHERE:
            parts.push_back(new geometry::Sphere(2, -2, 2, 360, attrs()));
            break;
        case Room::HEMISPHERES:
            parts.push_back(new geometry::Sphere(2, -2, 0, 360, attrs()));
            parts.push_back(new geometry::Sphere(2, 0, 2, 360, attrs()));
            break;
        case Room::CYLINDER:
        case Room::HALF_CYLINDERS:
            if (room == Room::CYLINDER) {
                parts.push_back(new geometry::Cylinder(1, -1, 1, 360, attrs()));
            } else {
                parts.push_back(new geometry::Cylinder(1, -1, 1, 180, attrs()));
                parts.push_back(new geometry::Cylinder(1, -1, 1, 180, attrs(), halfTurn()));
            }
            parts.push_back(new geometry::Disk(1, 1, 360, 0, attrs()));
            parts.push_back(new geometry::Disk(-1, 1, 360, 0, attrs()));
            break;
    }
    addFacingIn(w, parts);
}

// Closed rooms of reflectance 0.5 around a point light of intensity 1 (a furnace: all light
// stays inside). On a sphere of radius 2 the direct light is 1 / 2^2 x 0.5 = 0.125 everywhere and
// interreflection doubles it: E / (1 - 0.5) = 0.25. The cylinder room is held against the
// reference above. Every room gives the same whole or cut in two (each part lights itself and
// the other), and with one side or two; and the light reaching the walls, summed over the
// elements, is all the light of the lamp: sum of (Ed + In) x area = 4 pi I rho / (1 - rho).
TEST(RadiosityFurnace, ClosedRoomsKeepAllTheirLight) {
    const double rho = 0.5, intensity = 1;
    const CylinderRoomReference cylinder(rho, intensity);
    struct Case {
        const char* what;
        Room room;
        float patchSize;
        float elemSize;  // 0: the default (one element a patch)
    };
    // The cylinder takes smaller patches: six flat ones around would lose 5% of its wall.
    const Case cases[] = {
        {"sphere", Room::SPHERE, 0.5f, 0},
        {"two hemispheres", Room::HEMISPHERES, 0.5f, 0},
        {"cylinder", Room::CYLINDER, 0.25f, 0},
        {"two half cylinders", Room::HALF_CYLINDERS, 0.25f, 0},
        {"sphere, fine mesh", Room::SPHERE, 0.5f, 0.25f},
    };
    for (const Case& c : cases) {
        double walls[2] = {0, 0};
        for (int sides : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + (sides == 1 ? ", one side" : ", two sides"));
            TestWorld w;
            SurfaceAttrs a;
            a.reflectance[0] = a.reflectance[1] = a.reflectance[2] = float(rho);
            a.patchSize = c.patchSize;
            if (c.elemSize > 0) {
                a.elemSize = c.elemSize;
            }
            a.twoSided = sides == 2;
            buildRoom(w, c.room, a);
            w.prepare();
            w.pointLight(float(intensity));
            solveRadiosity(w.list(), settings(200, 1));
            // Side 0 faces in. The wall: every vertex of the sphere; on the cylinder, those
            // away from the rims, beyond the reference's outermost ring middles.
            double got = 0, expected = 0;
            int n = 0;
            forEachMeshVertex(
                w.list(),
                [&](Gprim*, MeshVertex* m, int side) {
                    const bool sphere = c.room == Room::SPHERE || c.room == Room::HEMISPHERES;
                    const float z = std::fabs(m->worldP[2]);
                    const float r = std::hypot(m->worldP[0], m->worldP[1]);
                    if (side != 0 || (!sphere && (z < 0.999f ? z > 0.9f : r > 0.9f))) {
                        return;
                    }
                    got +=
                        m->radiosity[0][RAD_EMITTED_DIRECT][0] + m->radiosity[0][RAD_INDIRECT][0];
                    expected += sphere ? 0.25 : cylinder.at(m->worldP);
                    ++n;
                },
                true);
            ASSERT_GT(n, 0);
            walls[sides - 1] = got / n;
            // The sphere rooms within 3% of 0.25, never below 0.2425.
            const bool sphere = c.room == Room::SPHERE || c.room == Room::HEMISPHERES;
            EXPECT_NEAR(got / expected, 1, sphere ? 0.03 : 0.05);
            if (c.elemSize > 0) {
                double energy = 0;
                forEachElement(
                    w.list(),
                    [&](Gprim*, RadiosityElement* e, int side) {
                        if (side != 0) {
                            return;
                        }
                        for (MeshVertex* m : e->corners) {
                            energy += e->area / 4 *
                                      (m->radiosity[0][RAD_EMITTED_DIRECT][0] +
                                       m->radiosity[0][RAD_INDIRECT][0]);
                        }
                    },
                    true);
                EXPECT_NEAR(energy / (4 * M_PI * intensity * rho / (1 - rho)), 1, 0.05);
            }
        }
        EXPECT_NEAR(walls[1] / walls[0], 1, 0.02) << c.what << ": one side against two";
    }
}

TEST(RadiositySolve, AWhiteRoomKeepsTheInterreflectionFactorFinite) {
    TestWorld w;
    SurfaceAttrs a;  // reflectance 1 and Kd 1
    a.emits = true;
    a.emission[0] = a.emission[1] = a.emission[2] = 0.1f;
    testing::closedBox(w, 1, a);
    w.prepare();
    solveRadiosity(w.list(), settings(3, 1));
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isfinite(radiosityResults().interreflectance[k]));
        EXPECT_NEAR(radiosityResults().interreflectance[k], 100, 1e-2);
        EXPECT_TRUE(std::isfinite(radiosityResults().ambient[k]));
    }
}

TEST(RadiositySolve, LookupBlendsCornersAndAddsEmission) {
    TestWorld w;
    SurfaceAttrs a;
    a.emits = true;
    a.emission[0] = a.emission[1] = a.emission[2] = 0.2f;
    a.reflectance[0] = 0.5f;
    a.ka = 2;
    Gprim* g = square(w, 1, a);
    w.prepare();
    // Indirect light 0.4 at u = 1, 0 at u = 0.
    for (MeshVertex* m = verticesOf(g); m; m = m->next) {
        m->radiosity[0][RAD_INDIRECT][0] = 0.4f * m->worldP[0];
    }
    geometry::ShaderVars sv{};
    sv.object = g;
    sv.primU = 0.25f;
    sv.primV = 0.5f;
    sv.N[2] = 1;
    sv.I[2] = -1;
    float c[3];
    ASSERT_TRUE(radiosityLookup(c, &sv));
    EXPECT_NEAR(c[0], (0.1f + 0.2f) / 0.5f / 2, 1e-5);  // divided by averagecolor, then Ka
    EXPECT_NEAR(c[1], 0.2f / 1 / 2, 1e-5);
    sv.primU = 2;  // limited to [0, 1]
    ASSERT_TRUE(radiosityLookup(c, &sv));
    EXPECT_NEAR(c[0], (0.4f + 0.2f) / 0.5f / 2, 1e-5);
}

TEST(RadiositySolve, StatisticsOnlyWithSteps) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    printRadiosityStats(out, 0);
    std::fflush(out);
    EXPECT_EQ(size, 0u);
    printRadiosityStats(out, 3);
    std::fclose(out);
    const std::string s(text, size);
    std::free(text);
    EXPECT_EQ(s.rfind("Radiosity:\n  Leftover energy = ", 0), 0u);
    EXPECT_NE(s.find("indirect energy lookups, avg links walked"), std::string::npos);
}

// The render driver: "steps" 0 meshes nothing and solves nothing.
TEST(RadiositySolve, StepsZeroDoesNothing) {
    for (int steps : {0, 2}) {
        testing::ReportRecorder reports;
        const int64_t before = meshCounters().patches;
        testsupport::TinyFrame frame;
        ::testing::internal::CaptureStdout();
        RiBegin(RI_NULL);
        frame.apply();
        frontend::currentRenderer->options.radiositySteps = int16_t(steps);
        RiWorldBegin();
        RtPoint p[4] = {{-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}};
        RiPolygon(4, "P", p, RI_NULL);
        RiWorldEnd();
        RiEnd();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(meshCounters().patches > before, steps > 0) << steps;
        EXPECT_TRUE(reports.reports().empty());
    }
}

// Rooms found by fuzzing, rendered through the RIB reader and the real frame road with the
// element limit lowered (the default one takes seconds under the sanitizers):
// - one wall's corner at x = -2^31, element size 4, minimum size 10. Its long thin elements
//   never get both edges below the minimum size, so refinement in the solve went on to the
//   depth limit on every element and the solve took minutes. Refinement now counts against the
//   wall's limit: the wall's mesh is full at it and the frame finishes.
// - a polygon with corners at infinity (binary RIB): its patch counts were infinite floats
//   converted to int (undefined), and its vertices, all in one clamped cell of the vertex
//   index, made its meshing quadratic.
TEST(RadiositySolve, FuzzedRoomsFinishWithinTheElementLimit) {
    const struct {
        const char* file;
        int64_t elements;  // made over the frame
    } CASES[] = {
        {"huge-radiosity-polygon.rib", 5 + 4096},  // five one-element walls
        {"infinite-radiosity-polygon.rib", -1},
    };
    for (const auto& c : CASES) {
        std::ifstream in(std::string(PAVO_TEST_DATA_DIR) + "/raytrace/fixtures/" + c.file,
                         std::ios::binary);
        std::stringstream rib;
        rib << in.rdbuf();
        ASSERT_FALSE(rib.str().empty()) << c.file;
        testing::ReportRecorder reports;
        ElementLimit limit(4096);
        const int64_t before = meshCounters().elements;
        testsupport::TinyFrame frame;
        ::testing::internal::CaptureStdout();
        RiBegin(RI_NULL);
        frame.apply();
        frontend::parseRibBytes(rib.str(), c.file);
        RiEnd();
        const std::string out = ::testing::internal::GetCapturedStdout();
        limit.reset();
        const int64_t made = meshCounters().elements - before;
        int limits = 0;
        for (const auto& r : reports.reports()) {
            EXPECT_NE(r.code, RIE_NOSHADER) << c.file << ": " << r.message;
            if (r.code == RIE_LIMIT) {
                ++limits;
                EXPECT_EQ(r.message, "radiosity mesh of a primitive limited to 4096 elements");
            }
        }
        EXPECT_GE(limits, 1) << c.file;
        EXPECT_LE(made, limits * 4096 + 16) << c.file;
        if (c.elements >= 0) {
            EXPECT_EQ(made, c.elements) << c.file;
            EXPECT_EQ(limits, 1) << c.file;
        }
        EXPECT_EQ(out.rfind("4 4 rgb\n", 0), 0u) << c.file << ": " << out;  // a picture
    }
}

}  // namespace
}  // namespace pavo::raytrace

namespace pavo::raytrace {
namespace {

// radiosityLookup finds the mesh by the hit's primitive parameters: after completion they are
// the parameters at which the primitive's surface function gives the hit point.
TEST(RadiositySolve, HitParametersAreTheMeshParameters) {
    struct Case {
        const char* what;
        geometry::Gprim* prim;
        float origin[3], direction[3];
    };
    TestWorld w;
    const Case cases[] = {
        {"polygon", w.quad({-1, -1, 5, 2, -1, 5, 2, 1, 5, -1, 1, 5}, {}), {0.3f, 0.2f, 0}, {0, 0, 1}},
        {"sphere", w.add(new geometry::Sphere(1, -0.5f, 1, 300)), {0.2f, 0.3f, 5}, {0, 0, -1}},
        {"disk", w.add(new geometry::Disk(2, 1, 270)), {-0.3f, 0.4f, -5}, {0, 0, 1}},
        {"cylinder", w.add(new geometry::Cylinder(1, -1, 1, 360)), {-5, 0.3f, 0.4f}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        Ray ray;
        ray.set(c.origin, c.direction, 0, 0, 1, 0);
        geometry::HitList hits = ray.intersectObject(c.prim);
        ASSERT_FALSE(hits.empty()) << c.what;
        geometry::ShaderVars* h = hits.head;
        for (int k = 0; k < 3; ++k) h->P[k] = c.origin[k] + h->distance * c.direction[k];
        h->time = 0;
        h->neededGlobals = 0;
        c.prim->completeHit(h);
        float p[3];
        c.prim->evalP(h->primU, h->primV, p);
        EXPECT_NEAR(geometry::dist3(p, h->P), 0, 1e-3) << c.what << " u " << h->u << " v " << h->v << " prim " << h->primU << " " << h->primV;
        hits.clear();
    }
}

}  // namespace
}  // namespace pavo::raytrace

namespace pavo::raytrace {
namespace {

// A shift by (x, y, z).
frontend::Transformation* shift(float x, float y, float z) {
    auto* t = new frontend::Transformation;
    const float by[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
        t->matrix[3][k] = by[k];
        t->inverse[3][k] = -by[k];
        t->normalInverse[k][3] = by[k];
        t->normalMatrix[k][3] = -by[k];
    }
    return t;
}

// The sphere of testing::NurbsSphere as a primitive.
Gprim* nurbsSphere(float radius, const float centre[3], float tiltDegrees,
                   frontend::GState* attributes) {
    const testing::NurbsSphere s(radius, centre, tiltDegrees);
    return new geometry::NuPatch(s.NU, s.ORDER, s.uknots, 0, 1, s.NV, s.ORDER, s.vknots, 0, 1,
                                 s.pw.data(), geometry::NU_POSITION_PW, attributes);
}

// The surface the segment from (r0, z0) to (r1, z1) sweeps around z, as one rational NURBS
// patch: the full circle (9 points, quadratic) along u, the segment along v. A cylinder's wall,
// or a disk.
Gprim* nurbsSwept(float r0, float z0, float r1, float z1, frontend::GState* attributes) {
    static const float UKNOTS[12] = {0, 0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1, 1};
    static const float VKNOTS[4] = {0, 0, 1, 1};
    const float h = std::sqrt(0.5f);
    const float circle[9][3] = {{1, 0, 1},  {1, 1, h},   {0, 1, 1},  {-1, 1, h}, {-1, 0, 1},
                                {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
    const float ends[2][2] = {{r0, z0}, {r1, z1}};
    std::vector<float> pw;
    for (const auto& e : ends) {
        for (const auto& q : circle) {
            pw.insert(pw.end(), {q[0] * e[0] * q[2], q[1] * e[0] * q[2], e[1] * q[2], q[2]});
        }
    }
    return new geometry::NuPatch(9, 3, UKNOTS, 0, 1, 2, 2, VKNOTS, 0, 1, pw.data(),
                                 geometry::NU_POSITION_PW, attributes);
}

// The unit sphere as eight bicubic Bezier patches, one an octant, each with a collapsed edge at
// its pole (the cubic arc through the quarter circle's ends, 0.03% off the circle).
std::vector<Gprim*> bezierSphere(const std::function<frontend::GState*()>& attrs) {
    const float k = 0.5522847f;
    const float arc[4][2] = {{1, 0}, {1, k}, {k, 1}, {0, 1}};
    std::vector<Gprim*> parts;
    for (int quarter = 0; quarter < 4; ++quarter) {
        for (float hemisphere : {1.0f, -1.0f}) {
            std::vector<float> net;
            for (const auto& m : arc) {
                for (const auto& c : arc) {
                    float x = c[0], y = c[1];
                    for (int t = 0; t < quarter; ++t) x = std::exchange(y, x) * -1;
                    net.insert(net.end(), {m[0] * x, m[0] * y, hemisphere * m[1]});
                }
            }
            parts.push_back(new geometry::BicubicPatch(net.data(), false, 0, 1, 0, 1, nullptr, attrs()));
        }
    }
    return parts;
}

// Where the picture's camera stands, and how large the room looks to it: inside at the
// origin at 640 x 480, inside at 16 x 16, or 40 away (fov 30) at 160 x 120. Dicing for the
// picture follows the camera; the solve must not.
enum class Seen { LARGE, THUMBNAIL, FAR };

// Sets the raster view and the trace context as a frame of that camera would (the options'
// shadow biases included).
void lookFrom(Seen seen) {
    static frontend::Transformation* away = shift(0, 0, 40);
    geometry::RasterView& v = geometry::rasterView();
    v = geometry::RasterView{};
    TraceContext& ctx = traceContext();
    const float t = seen == Seen::FAR ? std::tan(15 * float(M_PI) / 180) : 1;
    const int x = seen == Seen::LARGE ? 640 : seen == Seen::FAR ? 160 : 16;
    const int y = seen == Seen::LARGE ? 480 : seen == Seen::FAR ? 120 : 16;
    const float aspect = seen == Seen::FAR ? float(x) / float(y) : 1;
    v.worldToCamera = seen == Seen::FAR ? away : nullptr;
    v.screenLeft = -aspect * t;
    v.screenRight = aspect * t;
    v.screenBottom = -t;
    v.screenTop = t;
    v.xResolution = x;
    v.yResolution = y;
    v.pixelWidth = (v.screenRight - v.screenLeft) / float(x);
    v.pixelHeight = (v.screenTop - v.screenBottom) / float(y);
    v.cropX1 = x - 1;
    v.cropY1 = y - 1;
    ctx.pixelWidth = v.pixelWidth;
    ctx.pixelHeight = v.pixelHeight;
    ctx.cameraPosition[0] = ctx.cameraPosition[1] = 0;
    ctx.cameraPosition[2] = seen == Seen::FAR ? -40 : 0;
    ctx.minShadowBias = 0.01f;
    ctx.maxShadowBias = 0.2f;
}

enum class Closed {
    CUBE,
    PARABOLOID,
    CONE,
    SPHERE,
    NURBS_SPHERE,
    BEZIER_SPHERE,
    NURBS_CYLINDER,  // a NURBS cylinder closed by two NURBS disks
    BALL_IN_AIR,     // a quadric ball inside the cube, two-sided, the light casting shadows
    BALL_ON_FLOOR,
};

void buildClosedRoom(TestWorld& w, Closed room, const SurfaceAttrs& a) {
    std::vector<Gprim*> parts;
    auto attrs = [&] { return testing::makeAttrs(a); };
    switch (room) {
        case Closed::CUBE:
            testing::closedBox(w, 1, a);
            return;
        case Closed::PARABOLOID:
            parts.push_back(new geometry::Paraboloid(1, 0, 2, 360, attrs(), shift(0, 0, -1)));
            parts.push_back(new geometry::Disk(2, 1, 360, 0, attrs(), shift(0, 0, -1)));
            break;
        case Closed::CONE:
            parts.push_back(new geometry::Cone(2, 1, 360, attrs(), shift(0, 0, -1)));
            parts.push_back(new geometry::Disk(0, 1, 360, 0, attrs(), shift(0, 0, -1)));
            break;
        case Closed::SPHERE:
            parts.push_back(new geometry::Sphere(2, -2, 2, 360, attrs()));
            break;
        case Closed::NURBS_SPHERE: {
            const float centre[3] = {0, 0, 0};
            parts.push_back(nurbsSphere(1, centre, 0, attrs()));
            break;
        }
        case Closed::BEZIER_SPHERE:
            parts = bezierSphere(attrs);
            break;
        case Closed::NURBS_CYLINDER:
            parts.push_back(nurbsSwept(1, -1, 1, 1, attrs()));
            parts.push_back(nurbsSwept(0, 1, 1, 1, attrs()));
            parts.push_back(nurbsSwept(0, -1, 1, -1, attrs()));
            break;
        case Closed::BALL_IN_AIR:
        case Closed::BALL_ON_FLOOR:
            testing::closedBox(w, 1, a);
            // Its normals face out, away from the light beside it.
            w.add(new geometry::Sphere(0.3f, -0.3f, 0.3f, 360, attrs(),
                                       shift(0.4f, room == Closed::BALL_ON_FLOOR ? -0.7f : -0.2f, 0.3f)));
            return;
    }
    addFacingIn(w, parts);
}

// Light reaching the walls and whatever is inside, before reflectance: sum of area x (Ed + In)
// / rho over every side (the unlit outside of a two-sided room adds nothing; the inside of a
// two-sided ball must add nothing).
double totalIrradiance(TestWorld& w, double rho) {
    double energy = 0;
    forEachElement(
        w.list(),
        [&](Gprim*, RadiosityElement* e, int side) {
            for (MeshVertex* m : e->corners) {
                energy += e->area / 4 *
                          (m->radiosity[side][RAD_EMITTED_DIRECT][0] + m->radiosity[side][RAD_INDIRECT][0]);
            }
        },
        true);
    return energy / rho;
}

// Closed rooms of every kind around a point light of intensity 1, solved until the solver
// stops by itself: all the lamp's light stays inside, so the light reaching the walls (before
// reflectance) sums to the closed-room law 4 pi I / (1 - rho). At reflectance 0.8 a loss of 2%
// a bounce would already cost 8%. Nothing may count twice: never 1% above the law. The rooms
// are 2 x 2 x 2 with patches of 0.5 and elements of 0.25 (scenes/cornell.rib's mesh), one
// finer; polygons as one side or two, quadrics closed by disks (curved surfaces whose mesh
// is flat elements, and rims where a curved wall meets a flat one). The unit sphere of one
// rational NURBS patch has poles where an edge of its (u, v) square collapses to a point; it
// is left unrefined ("minsize" 1, the attributes' default), so the elements around its poles
// keep their size and their corners' light counts in full; so is the NURBS cylinder room, whose
// coarse elements then keep a little less. Curved surfaces that rays meet
// through diced grids (NURBS and Bezier patches) keep their light however small the picture
// shows them: the same room seen large, as a thumbnail and from far away. A two-sided ball in
// mid-air or resting on the floor casts shadows and hides its inside: nothing reaches it.
// Every row sets its own camera, so the figures are the same in one process in any order.
struct ClosedRoomCase {
    const char* name;  // the test's own, in ctest
    const char* what;
    Closed room;
    double rho;
    float patchSize, elemSize;
    bool twoSided;
    double atLeast;
    float minSize = 0.08f;
    Seen seen = Seen::LARGE;
};

// Names the case in test listings (else gtest prints the record's bytes, pointers included).
void PrintTo(const ClosedRoomCase& c, std::ostream* os) {
    *os << c.what << ", reflectance " << c.rho;
}

// Each room a ctest entry of its own: the slow ones then run side by side.
class ClosedRoomLaw : public ::testing::TestWithParam<ClosedRoomCase> {};

TEST_P(ClosedRoomLaw, KeepsItsLight) {
    const ClosedRoomCase& c = GetParam();
    SCOPED_TRACE(std::string(c.what) + ", reflectance " + std::to_string(c.rho));
    TestWorld w;
    SurfaceAttrs a;
    a.reflectance[0] = a.reflectance[1] = a.reflectance[2] = float(c.rho);
    a.patchSize = c.patchSize;
    a.elemSize = c.elemSize;
    a.minSize = c.minSize;
    a.twoSided = c.twoSided;
    buildClosedRoom(w, c.room, a);
    w.prepare();
    lookFrom(c.seen);
    LightInstance* light = w.pointLight(1);
    if (c.room == Closed::BALL_IN_AIR || c.room == Closed::BALL_ON_FLOOR) {
        light->gstate->flags |= frontend::GS_LIGHT_SHADOWS;
    }
    // One visibility sample a patch: every wall of a convex room sees every other whole.
    solveRadiosity(w.list(), settings(32767, 1));
    ASSERT_LT(radiosityResults().stepsTaken, 32767);
    const double law = 4 * M_PI / (1 - c.rho);
    const double got = totalIrradiance(w, c.rho) / law;
    EXPECT_GE(got, c.atLeast);
    EXPECT_LE(got, 1.01);
}

INSTANTIATE_TEST_SUITE_P(
    RadiosityFurnace, ClosedRoomLaw,
    ::testing::Values(
        ClosedRoomCase{"CubeHalf", "cube of polygons", Closed::CUBE, 0.5, 0.5f, 0.25f, false, 0.97},
        ClosedRoomCase{"CubeDark", "cube of polygons", Closed::CUBE, 0.8, 0.5f, 0.25f, false, 0.92},
        ClosedRoomCase{"TwoSidedCube", "cube of two-sided polygons", Closed::CUBE, 0.8, 0.5f, 0.25f,
                       true, 0.92},
        ClosedRoomCase{"FinerCube", "cube of polygons, finer mesh", Closed::CUBE, 0.8, 0.25f,
                       0.125f, false, 0.92},
        ClosedRoomCase{"ParaboloidHalf", "paraboloid and disk", Closed::PARABOLOID, 0.5, 0.5f,
                       0.25f, false, 0.97},
        ClosedRoomCase{"ParaboloidDark", "paraboloid and disk", Closed::PARABOLOID, 0.8, 0.5f,
                       0.25f, false, 0.92},
        ClosedRoomCase{"ConeHalf", "cone and disk", Closed::CONE, 0.5, 0.5f, 0.25f, false, 0.97},
        ClosedRoomCase{"ConeDark", "cone and disk", Closed::CONE, 0.8, 0.5f, 0.25f, false, 0.92},
        ClosedRoomCase{"SphereDark", "sphere", Closed::SPHERE, 0.8, 0.5f, 0.25f, false, 0.92},
        ClosedRoomCase{"NurbsSphereHalf", "NURBS sphere, unrefined", Closed::NURBS_SPHERE, 0.5,
                       0.5f, 0.25f, false, 0.98, 1},
        ClosedRoomCase{"NurbsSphereDark", "NURBS sphere, unrefined", Closed::NURBS_SPHERE, 0.8,
                       0.5f, 0.25f, false, 0.97, 1},
        ClosedRoomCase{"NurbsSphereHalfThumbnail", "NURBS sphere, 16 x 16 from inside",
                       Closed::NURBS_SPHERE, 0.5, 0.5f, 0.25f, false, 0.98, 1, Seen::THUMBNAIL},
        ClosedRoomCase{"NurbsSphereDarkThumbnail", "NURBS sphere, 16 x 16 from inside",
                       Closed::NURBS_SPHERE, 0.8, 0.5f, 0.25f, false, 0.97, 1, Seen::THUMBNAIL},
        ClosedRoomCase{"NurbsSphereDarkFar", "NURBS sphere, 160 x 120 from 40 away",
                       Closed::NURBS_SPHERE, 0.8, 0.5f, 0.25f, false, 0.97, 1, Seen::FAR},
        ClosedRoomCase{"BezierSphereDarkThumbnail", "sphere of eight Bezier patches, 16 x 16",
                       Closed::BEZIER_SPHERE, 0.8, 0.5f, 0.25f, false, 0.98, 1, Seen::THUMBNAIL},
        ClosedRoomCase{"NurbsCylinderDarkFar", "NURBS cylinder and disks, 160 x 120 from 40 away",
                       Closed::NURBS_CYLINDER, 0.8, 0.5f, 0.25f, false, 0.92, 1, Seen::FAR},
        ClosedRoomCase{"BallInAir", "cube with a two-sided ball in mid-air", Closed::BALL_IN_AIR,
                       0.8, 0.5f, 0.25f, true, 0.97},
        ClosedRoomCase{"BallOnFloor", "cube with a two-sided ball on the floor",
                       Closed::BALL_ON_FLOOR, 0.8, 0.5f, 0.25f, true, 0.97}),
    [](const ::testing::TestParamInfo<ClosedRoomCase>& info) { return info.param.name; });

// In place of a displacement shader: every grid vertex moved `displaceBy` along the surface's
// own unit normal.
float displaceBy = 0;

void displaceAlongNormal(Gprim& prim, int nu, int nv, float* P, float* N) {
    for (int j = 0; j <= nv; ++j) {
        for (int i = 0; i <= nu; ++i) {
            float* p = &P[3 * (size_t(j) * size_t(nu + 1) + size_t(i))];
            float* n = &N[3 * (size_t(j) * size_t(nu + 1) + size_t(i))];
            prim.evalN(float(i) / float(nu), float(j) / float(nv), n);
            if (prim.flags & geometry::FLIP_NORMALS) {
                for (int k = 0; k < 3; ++k) n[k] = -n[k];
            }
            geometry::normalize3(n);
            for (int k = 0; k < 3; ++k) p[k] += displaceBy * n[k];
        }
    }
}

// A truly displaced sphere room keeps its light however it is seen. Its mesh lies on the
// undisplaced sphere, 0.05 from the surface that rays meet (outside it or inside it); every
// ray's ends stand off the mesh by the measured displacement, while which samples face a
// vertex is still judged at the vertex.
TEST(RadiosityFurnace, ADisplacedRoomKeepsItsLight) {
    const double rho = 0.8;
    geometry::DiceHooks& hooks = geometry::diceHooks();
    const auto saved = hooks.displaceVertices;
    hooks.displaceVertices = displaceAlongNormal;
    for (float by : {0.05f, -0.05f}) {
        displaceBy = by;
        double figures[2] = {0, 0};
        for (Seen seen : {Seen::LARGE, Seen::THUMBNAIL}) {
            TestWorld w;
            SurfaceAttrs a;
            a.reflectance[0] = a.reflectance[1] = a.reflectance[2] = float(rho);
            a.patchSize = 0.5f;
            a.elemSize = 0.25f;
            Gprim* sphere = new geometry::Sphere(1, -1, 1, 360, testing::makeAttrs(a));
            sphere->flags |= geometry::DISPLACED | geometry::DICEABLE;  // as true displacement sets
            addFacingIn(w, {sphere});
            w.prepare();
            lookFrom(seen);
            w.pointLight(1);
            solveRadiosity(w.list(), settings(32767, 1));
            figures[seen == Seen::LARGE ? 0 : 1] = totalIrradiance(w, rho) / (4 * M_PI / (1 - rho));
        }
        EXPECT_GE(figures[0], 0.98) << "displaced by " << by;
        EXPECT_LE(figures[0], 1.01) << "displaced by " << by;
        EXPECT_NEAR(figures[1], figures[0], 1e-6) << "displaced by " << by;
    }
    hooks.displaceVertices = saved;
}

// Where an edge of the (u, v) square collapses to one point, dP/du x dP/dv vanishes: the
// vertex there takes the limit of the normal from inside its surface, so under direct light
// alone it receives reflectance x I cos / r^2 with the surface's true normal there, like every
// other vertex. The poles of a NURBS sphere (tilted, off the light, so that no pole lies on an
// axis), the apex of a paraboloid (whole, and a quarter of one, whose ring of neighbours is
// lopsided), and patches whose first row of points is one point: a bicubic patch whose second
// row lies in the plane z = 1 (its tangent plane at the apex) and a flat bilinear one. A cone's
// analytic normal does not vanish at its apex but turns with the way the apex is approached:
// there too the limit from inside (its axis) holds.
TEST(RadiosityFurnace, CollapsedEdgeVerticesTakeTheirDirectLight) {
    const float rho = 0.5f;
    struct Point {
        float at[3], normal[3];  // the collapse point and its normal facing the light
    };
    struct Case {
        const char* what;
        Gprim* (*make)(frontend::GState*);
        std::vector<Point> points;
    };
    const float c[3] = {0.3f, 0.2f, 0.4f};
    const float tilt = 30 * float(M_PI) / 180;
    // The sphere's poles: the centre -/+ the radius along its tilted axis (0, -sin, cos).
    const float ax[3] = {0, -std::sin(tilt), std::cos(tilt)};
    const Case cases[] = {
        {"NURBS sphere poles",
         [](frontend::GState* gs) {
             const float centre[3] = {0.3f, 0.2f, 0.4f};
             return nurbsSphere(1, centre, 30, gs);
         },
         {{{c[0] - ax[0], c[1] - ax[1], c[2] - ax[2]}, {ax[0], ax[1], ax[2]}},
          {{c[0] + ax[0], c[1] + ax[1], c[2] + ax[2]}, {-ax[0], -ax[1], -ax[2]}}}},
        {"paraboloid apex",
         [](frontend::GState* gs) -> Gprim* {
             return new geometry::Paraboloid(1, 0, 2, 360, gs, shift(0.2f, 0.1f, -0.6f));
         },
         {{{0.2f, 0.1f, -0.6f}, {0, 0, 1}}}},
        {"apex of a quarter paraboloid",
         [](frontend::GState* gs) -> Gprim* {
             return new geometry::Paraboloid(1, 0, 2, 90, gs, shift(-0.1f, -0.1f, -0.6f));
         },
         {{{-0.1f, -0.1f, -0.6f}, {0, 0, 1}}}},
        {"bicubic patch with a collapsed edge",
         [](frontend::GState* gs) -> Gprim* {
             // Bezier rows from the apex (0.3, 0.2, 1) outwards, rising from the second on.
             std::vector<float> net;
             for (int row = 0; row < 4; ++row) {
                 for (int col = 0; col < 4; ++col) {
                     const float spread = 0.4f * float(row), x = float(col) / 3 - 0.5f;
                     net.insert(net.end(), {0.3f + spread * x * 2, 0.2f + spread,
                                            1 + (row > 1 ? 0.3f * float(row - 1) : 0)});
                 }
             }
             return new geometry::BicubicPatch(net.data(), false, 0, 1, 0, 1, nullptr, gs);
         },
         {{{0.3f, 0.2f, 1}, {0, 0, -1}}}},
        {"cone apex",
         [](frontend::GState* gs) -> Gprim* {
             return new geometry::Cone(2, 1, 360, gs, shift(0.1f, -0.2f, -0.9f));
         },
         {{{0.1f, -0.2f, 1.1f}, {0, 0, -1}}}},
        {"bilinear patch with a collapsed edge",
         [](frontend::GState* gs) -> Gprim* {
             const float corners[12] = {-0.2f, 0.1f, 0.8f, -0.2f, 0.1f, 0.8f,
                                        -0.8f, 0.9f, 0.8f, 0.5f,  0.9f, 0.8f};
             return new geometry::BilinearPatch(corners, 0, 1, 0, 1, nullptr, gs);
         },
         {{{-0.2f, 0.1f, 0.8f}, {0, 0, -1}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestWorld w;
        SurfaceAttrs a;
        a.reflectance[0] = a.reflectance[1] = a.reflectance[2] = rho;
        a.patchSize = 0.5f;
        a.elemSize = 0.25f;
        addFacingIn(w, {k.make(testing::makeAttrs(a))});
        w.prepare();
        w.pointLight(1);
        // The direct pass and one shot: Ed holds the direct light alone.
        solveRadiosity(w.list(), settings(1, 1));
        for (const Point& p : k.points) {
            const double r = geometry::len3(p.at);
            const double expected = rho * -geometry::dot3(p.at, p.normal) / (r * r * r);
            int found = 0;
            forEachMeshVertex(
                w.list(),
                [&](Gprim*, MeshVertex* m, int side) {
                    if (side == 0 && geometry::dist3(m->worldP, p.at) < 1e-4f) {
                        ++found;
                        EXPECT_NEAR(m->radiosity[0][RAD_EMITTED_DIRECT][0] / expected, 1, 0.02)
                            << "at " << p.at[0] << " " << p.at[1] << " " << p.at[2];
                    }
                },
                true);
            EXPECT_EQ(found, 1) << "at " << p.at[0] << " " << p.at[1] << " " << p.at[2];
        }
    }
}

// The limit normal is a unit vector at any scale (a NURBS sphere's poles, normalised in float,
// came back far shorter than 1 below a radius of about 1e-3), and at a cone's apex it is the
// axis whichever way round the apex is asked for.
TEST(RadiosityFurnace, LimitNormalsAreUnitAtAnyScale) {
    for (float radius : {1e-4f, 1.0f, 1e4f}) {
        const float centre[3] = {0, 0, 0};
        std::unique_ptr<Gprim> sphere(nurbsSphere(radius, centre, 0, nullptr));
        for (float v : {0.0f, 1.0f}) {
            float N[3];
            sphere->evalLimitN(0.3f, v, N);
            EXPECT_NEAR(geometry::len3(N), 1, 1e-5) << radius << " v " << v;
            EXPECT_NEAR(std::fabs(N[2]), 1, 1e-5) << radius << " v " << v;
        }
    }
    geometry::Cone cone(2, 1, 360);
    for (float u : {0.0f, 0.3f, 1.0f}) {
        float N[3];
        cone.evalLimitN(u, 1, N);
        EXPECT_NEAR(N[0], 0, 1e-5) << u;
        EXPECT_NEAR(N[1], 0, 1e-5) << u;
        EXPECT_NEAR(std::fabs(N[2]), 1, 1e-5) << u;
    }
}

// The solve sees the same surfaces whatever the camera: a NURBS sphere room lit off its
// centre gives every vertex the same light seen large, as a thumbnail and from far away; the
// picture's own grid, diced for its camera before the solve, is left as it was.
TEST(RadiositySolve, VertexLightDoesNotDependOnTheCamera) {
    std::vector<double> first;
    for (Seen seen : {Seen::LARGE, Seen::THUMBNAIL, Seen::FAR}) {
        TestWorld w;
        SurfaceAttrs a;
        a.reflectance[0] = a.reflectance[1] = a.reflectance[2] = 0.8f;
        a.patchSize = 0.5f;
        a.elemSize = 0.25f;
        const float centre[3] = {0.3f, -0.2f, 0.4f};
        Gprim* sphere = nurbsSphere(1, centre, 20, testing::makeAttrs(a));
        addFacingIn(w, {sphere});
        w.prepare();
        lookFrom(seen);
        // The picture's grid, as the first camera ray would make it.
        geometry::diceSurface(*sphere, 6);
        const geometry::DicedGrid* picture = sphere->dicedGrid();
        ASSERT_NE(picture, nullptr);
        const int cells = picture->nu * picture->nv;
        w.pointLight(1);
        solveRadiosity(w.list(), settings(50, 2));
        EXPECT_EQ(sphere->dicedGrid(), picture);
        EXPECT_EQ(picture->nu * picture->nv, cells);
        EXPECT_EQ(sphere->solveGrid(), nullptr);  // freed with the solve
        std::vector<double> light;
        forEachMeshVertex(
            w.list(),
            [&](Gprim*, MeshVertex* m, int side) {
                light.push_back(m->radiosity[side][RAD_EMITTED_DIRECT][0] +
                                m->radiosity[side][RAD_INDIRECT][0]);
            },
            true);
        if (first.empty()) {
            first = light;
            continue;
        }
        ASSERT_EQ(light.size(), first.size());
        for (size_t k = 0; k < light.size(); ++k) {
            EXPECT_NEAR(light[k], first[k], 1e-6 * first[k]) << "vertex " << k;
        }
    }
}

// A two-sided closed cube lit from inside, seen from outside: no light reaches the outside
// (direct, shot or ambient) after few steps or many; every inside vertex of a lit patch side
// holds light, the ambient term included.
TEST(RadiosityFurnace, TheOutsideOfARoomLitFromInsideStaysBlack) {
    for (int steps : {2, 200}) {
        SCOPED_TRACE(std::to_string(steps) + " steps");
        TestWorld w;
        const SurfaceAttrs a = twoSidedWalls(0.08f);
        testing::closedBox(w, 1, a);
        w.prepare();
        w.pointLight(1);
        solveRadiosity(w.list(), settings(steps, 2));
        ASSERT_GT(radiosityResults().ambient[0], 0.01f);
        int outside = 0, inside = 0;
        forEachMeshVertex(
            w.list(),
            [&](Gprim*, MeshVertex* m, int side) {
                for (int k = 0; k < 3; ++k) {
                    const float light = m->radiosity[side][RAD_EMITTED_DIRECT][k] +
                                        m->radiosity[side][RAD_INDIRECT][k];
                    if (side == 1) {
                        EXPECT_EQ(light, 0) << m->worldP[0] << " " << m->worldP[1] << " "
                                            << m->worldP[2];
                    } else {
                        EXPECT_GT(m->radiosity[side][RAD_INDIRECT][k], 0);
                    }
                }
                ++(side == 1 ? outside : inside);
            },
            true);
        EXPECT_EQ(outside, inside);
        // The same walls seen from a camera outside: black.
        forEachPatch(
            w.list(), [&](Gprim*, RadiosityPatch* p, int side) { EXPECT_EQ(p->lit[side], side == 0); },
            true);
    }
}

// ---- what the solve grids cost ---------------------------------------------------------------

// A bicubic patch `size` across with a steep ripple (crests as high as it is wide), its corner
// at `at`, bent in every direction: a small curved primitive.
Gprim* ripplePatch(const float at[3], float size, const SurfaceAttrs& a) {
    static const float HEIGHT[4][4] = {{0, 0, 0, 0}, {0, 3, -3, 0}, {0, -3, 3, 0}, {0, 0, 0, 0}};
    std::vector<float> net;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            net.insert(net.end(), {at[0] + size * float(i) / 3, at[1] + size * float(j) / 3,
                                   at[2] + size * HEIGHT[j][i]});
        }
    }
    return new geometry::BicubicPatch(net.data(), false, 0, 1, 0, 1, nullptr, testing::makeAttrs(a));
}

// A sphere room of radius 2 (elements of 0.25) around a point light, with a 10 x 10 array of
// ripple patches 0.03 across above the light: each one smaller than a tenth of an element.
constexpr int SMALL_PATCHES = 100;

void buildRoomOfSmallPatches(TestWorld& w) {
    SurfaceAttrs a;
    a.reflectance[0] = a.reflectance[1] = a.reflectance[2] = 0.5f;
    a.patchSize = 0.5f;
    a.elemSize = 0.25f;
    a.minSize = 0.1f;
    addFacingIn(w, {new geometry::Sphere(2, -2, 2, 360, testing::makeAttrs(a))});
    for (int k = 0; k < SMALL_PATCHES; ++k) {
        const float at[3] = {-0.5f + 0.1f * float(k % 10), -0.5f + 0.1f * float(k / 10), 0.5f};
        w.add(ripplePatch(at, 0.03f, a));
    }
    w.prepare();
    lookFrom(Seen::LARGE);
    w.pointLight(1);
}

struct GridCost {
    int64_t cells = 0;      // diced during the solve
    int64_t peakBytes = 0;  // of grids, at most at once during the solve
    int64_t released = 0;   // solve grids let go to hold the limit
};

GridCost solveAndCount(TestWorld& w, int64_t limit) {
    geometry::DiceStats& stats = geometry::diceStats();
    geometry::diceSettings().geometryMemory = limit;
    const geometry::DiceStats before = stats;
    stats.bytesPeak = stats.bytesOutstanding;  // the peak from here on
    solveRadiosity(w.list(), settings(10, 1));
    GridCost cost{stats.cellsRequested - before.cellsRequested,
                  stats.bytesPeak - before.bytesOutstanding,
                  stats.solveGridsReleased - before.solveGridsReleased};
    stats.bytesPeak = std::max(stats.bytesPeak, before.bytesPeak);
    geometry::diceSettings().geometryMemory = geometry::DiceSettings{}.geometryMemory;
    return cost;
}

// Solve grids are diced as close to their surface as the elements and the scene need, not as
// their own size would ask: a hundred small patches take few cells each, so the grids of the
// whole solve take little memory. A tight memory limit is held by dicing all of them coarser
// from the start: nothing is released and diced again.
TEST(RadiositySolve, SmallCurvedPrimitivesTakeFewCellsAndTheLimitHolds) {
    GridCost unlimited;
    {
        TestWorld w;
        buildRoomOfSmallPatches(w);
        unlimited = solveAndCount(w, int64_t(1) << 30);
    }
    EXPECT_GT(unlimited.cells, 0);
    EXPECT_LE(unlimited.cells, 64 * SMALL_PATCHES);
    EXPECT_LE(unlimited.peakBytes, SMALL_PATCHES * geometry::gridBytes(8, 8, false, true));
    EXPECT_EQ(unlimited.released, 0);

    const int64_t limit = unlimited.peakBytes / 2;
    TestWorld w;
    buildRoomOfSmallPatches(w);
    const GridCost limited = solveAndCount(w, limit);
    EXPECT_LE(limited.peakBytes, limit);
    EXPECT_LE(limited.cells, 3 * unlimited.cells);
    EXPECT_EQ(limited.released, 0);
}

// When even one cell a patch is more than the memory limit holds, each patch is diced once at
// its coarsest and the solve goes on above the limit, saying so once: nothing is released, so
// nothing is diced again, and no search for room looks at any grid.
TEST(RadiositySolve, CoarsestGridsAboveTheLimitAreDicedOnce) {
    TestWorld w;
    buildRoomOfSmallPatches(w);
    const int64_t coarsest = SMALL_PATCHES * geometry::gridBytes(1, 1, false, true);
    const geometry::DiceStats before = geometry::diceStats();
    testing::ReportRecorder reports;
    const GridCost cost = solveAndCount(w, coarsest / 4);
    const geometry::DiceStats& after = geometry::diceStats();
    EXPECT_EQ(after.gridsRequested - before.gridsRequested, SMALL_PATCHES);
    EXPECT_EQ(cost.cells, SMALL_PATCHES);
    EXPECT_EQ(cost.peakBytes, coarsest);
    EXPECT_EQ(cost.released, 0);
    EXPECT_EQ(after.solveGridsVisited - before.solveGridsVisited, 0);
    int told = 0;
    for (const auto& r : reports.reports()) told += r.code == RIE_LIMIT;
    EXPECT_EQ(told, 1);
    EXPECT_EQ(geometry::diceSettings().solveMemory, 0);  // the solve's own, gone with it
}

// A displaced primitive that only blocks light (no mesh of its own, however small its own
// "elemsize") is diced by the elements of the room it stands in.
TEST(RadiositySolve, ADisplacedBlockerIsDicedByTheElementsItShadows) {
    geometry::DiceHooks& hooks = geometry::diceHooks();
    const auto saved = hooks.displaceVertices;
    hooks.displaceVertices = displaceAlongNormal;
    displaceBy = 0.02f;
    TestWorld w;
    SurfaceAttrs room;
    room.patchSize = 1;
    room.elemSize = 0.5f;
    room.minSize = 0.5f;
    addFacingIn(w, {new geometry::Sphere(3, -3, 3, 360, testing::makeAttrs(room))});
    SurfaceAttrs blocker = room;
    blocker.zonal = 0;
    blocker.elemSize = 0.01f;
    frontend::GState* gs = testing::makeAttrs(blocker);
    gs->patchMaxLevel = 16384;
    gs->displacementBound = 0.02f;
    Gprim* ball = w.add(new geometry::Sphere(0.5f, -0.5f, 0.5f, 360, gs, shift(0, 0, 2)));
    ball->flags |= geometry::DISPLACED | geometry::DICEABLE;
    w.prepare();
    lookFrom(Seen::LARGE);
    w.pointLight(1);
    const GridCost cost = solveAndCount(w, int64_t(1) << 30);
    // Four cells a room element would be 32 x 16 on a ball of radius 0.5, and its curve at the
    // room's tolerance asks 64 x 32; four cells to its own "elemsize" would be 2048 x 1024.
    EXPECT_GT(cost.cells, 0);
    EXPECT_LE(cost.cells, 64 * 32);
    hooks.displaceVertices = saved;
}

// A plate 0.05 above a ball displaced outward by 0.1 shades the ball's top: shadow rays leave
// the mesh (on the undisplaced ball) stood off by the grid's distance there, which puts them
// between the displaced surface and the plate. Without the plate the top takes the full direct
// light from where its mesh lies; a displacement far past its declared bound stands off as
// far as the bound, and the plate still shades it.
TEST(RadiositySolve, AnOccluderJustAboveADisplacedSurfaceCastsItsShadow) {
    geometry::DiceHooks& hooks = geometry::diceHooks();
    const auto saved = hooks.displaceVertices;
    hooks.displaceVertices = displaceAlongNormal;
    const float rho = 0.5f;
    const float unshaded = rho / (0.3f * 0.3f);  // I cos / r^2 at the undisplaced top
    const struct {
        const char* name;
        float displacement, bound;
        bool plate;
    } CASES[] = {
        {"noPlate", 0.1f, 0.1f, false},
        {"plate", 0.1f, 0.1f, true},
        {"plateNoBoundDeclared", 0.1f, 0, true},
        {"plateDisplacementPastItsBound", 1e3f, 0.1f, true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        displaceBy = c.displacement;
        TestWorld w;
        SurfaceAttrs a;
        a.reflectance[0] = a.reflectance[1] = a.reflectance[2] = rho;
        a.patchSize = 0.5f;
        a.elemSize = 0.25f;
        a.minSize = 0.1f;
        frontend::GState* gs = testing::makeAttrs(a);
        gs->displacementBound = c.bound;
        // Its pole faces the light at the origin: the top at z = -0.3, displaced to -0.2.
        Gprim* ball = w.add(new geometry::Sphere(0.3f, -0.3f, 0.3f, 360, gs, shift(0, 0, -0.6f)));
        ball->flags |= geometry::DISPLACED | geometry::DICEABLE;
        if (c.plate) {
            w.quad({-0.2f, -0.2f, -0.15f, 0.2f, -0.2f, -0.15f, 0.2f, 0.2f, -0.15f, -0.2f, 0.2f, -0.15f}, a);
        }
        w.prepare();
        lookFrom(Seen::LARGE);
        w.pointLight(1)->gstate->flags |= frontend::GS_LIGHT_SHADOWS;
        solveRadiosity(w.list(), settings(1, 1));
        MeshVertex* top = nullptr;
        for (MeshVertex* m = verticesOf(ball); m; m = m->next) {
            if (!top || m->worldP[2] > top->worldP[2]) {
                top = m;
            }
        }
        ASSERT_NE(top, nullptr);
        ASSERT_NEAR(top->worldP[2], -0.3f, 1e-4f);
        const float direct = top->radiosity[0][RAD_EMITTED_DIRECT][0];
        if (c.plate) {
            EXPECT_LT(direct, 0.1f * unshaded);
        } else {
            EXPECT_NEAR(direct, unshaded, 0.02f * unshaded);
        }
    }
    hooks.displaceVertices = saved;
}

// The unit NURBS sphere as a room, meshed and seen from inside; no light yet.
Gprim* unitNurbsRoom(TestWorld& w, const SurfaceAttrs& a) {
    const float centre[3] = {0, 0, 0};
    Gprim* sphere = nurbsSphere(1, centre, 0, testing::makeAttrs(a));
    addFacingIn(w, {sphere});
    w.prepare();
    lookFrom(Seen::LARGE);
    return sphere;
}

// A light that fails while the direct pass runs.
int throwingLightRun(geometry::ShaderVars*, void*, void*, uint32_t) {
    throw std::runtime_error("light failed");
}

// A solve ended by an exception in its direct pass leaves nothing of itself behind: shadow
// rays no longer start lifted, rays meet the picture's grids again with the camera's bias,
// and no solve is in progress.
TEST(RadiositySolve, AThrowingDirectPassLeavesNoLiftBehind) {
    TestWorld w;
    SurfaceAttrs a;
    a.patchSize = 0.5f;
    a.elemSize = 0.25f;
    Gprim* sphere = unitNurbsRoom(w, a);
    static shading::ParamInfo none[] = {{nullptr, 0, 0, 0}};
    static shading::ShaderPrototype* proto = shading::registerShader(
        "gi_test_throwing_light", throwingLightRun, nullptr, none, nullptr, shading::USES_ILLUMINATE);
    new LightInstance(proto, -1, new frontend::GState, nullptr);
    EXPECT_THROW(solveRadiosity(w.list(), settings(5, 1)), std::runtime_error);
    const TraceContext& ctx = traceContext();
    EXPECT_EQ(ctx.shadowLift[0], 0);
    EXPECT_EQ(ctx.shadowLift[1], 0);
    EXPECT_EQ(ctx.shadowLift[2], 0);
    EXPECT_FALSE(ctx.fixedShadowBias);
    EXPECT_FALSE(geometry::diceSettings().viewIndependent);
    EXPECT_FALSE(radiosityInProgress());
    EXPECT_EQ(sphere->solveGrid(), nullptr);
}

// A light that gives `stripLight` in its green channel where the lit point's x is above 0.9,
// or nothing at all there when it is 0 (an inverse-square light at the origin elsewhere).
float stripLight = 0;

int stripLightRun(geometry::ShaderVars* sv, void*, void*, uint32_t) {
    for (int k = 0; k < 3; ++k) sv->L[k] = sv->Ps[k] - sv->P[k];
    const float d2 = sv->L[0] * sv->L[0] + sv->L[1] * sv->L[1] + sv->L[2] * sv->L[2];
    for (int k = 0; k < 3; ++k) sv->Cl[k] = d2 > 0 ? 1 / d2 : 0;
    if (sv->Ps[0] > 0.9f) {
        for (int k = 0; k < 3; ++k) sv->Cl[k] = stripLight == 0 ? 0 : k == 1 ? stripLight : sv->Cl[k];
    }
    return 1;
}

// The vertex colours of a two-sided closed room under the strip light and a point light.
struct StripRoom {
    std::vector<float> x;       // per vertex and side: its world x
    std::vector<float> colour;  // Ed then In, three channels each
};

StripRoom solveStripRoom(float onTheStrip) {
    static shading::ParamInfo none[] = {{nullptr, 0, 0, 0}};
    static shading::ShaderPrototype* proto = shading::registerShader(
        "gi_test_strip_light", stripLightRun, nullptr, none, nullptr, shading::USES_ILLUMINATE);
    stripLight = onTheStrip;
    TestWorld w;
    testing::closedBox(w, 1, twoSidedWalls(0.1f));
    w.prepare();
    new LightInstance(proto, -1, new frontend::GState, nullptr);
    w.pointLight(2);
    solveRadiosity(w.list(), settings(60, 1));
    StripRoom room;
    forEachMeshVertex(
        w.list(),
        [&](Gprim*, MeshVertex* v, int side) {
            room.x.push_back(v->worldP[0]);
            for (int which : {RAD_EMITTED_DIRECT, RAD_INDIRECT}) {
                for (int k = 0; k < 3; ++k) room.colour.push_back(v->radiosity[side][which][k]);
            }
        },
        true);
    return room;
}

// A light that gives not a number, or minus infinity, on a strip of one wall would spread it
// through every vertex the strip shoots to: the solve takes that light as none there, says so
// once for the shader, and lights the rest of the room as a light that gives nothing on the
// strip does. Plus infinity stays held at 100, as any direct light is, and lights the room.
TEST(RadiositySolve, ALightThatIsNotANumberOnAStripLeavesTheRestOfTheSolve) {
    const float inf = std::numeric_limits<float>::infinity();
    resetSolveLightReportsForTests();
    const StripRoom twin = solveStripRoom(0);
    int away = 0;
    for (float x : twin.x) away += x < 0.5f;
    ASSERT_GT(away, 0);
    const struct {
        const char* what;
        float value;
        bool reported;
    } CASES[] = {
        {"not a number", std::numeric_limits<float>::quiet_NaN(), true},
        {"minus infinity", -inf, true},
        {"plus infinity", inf, false},
    };
    for (const auto& c : CASES) {
        resetSolveLightReportsForTests();
        testing::ReportRecorder reports;
        const StripRoom room = solveStripRoom(c.value);
        if (c.reported) {
            ASSERT_EQ(room.colour.size(), twin.colour.size()) << c.what;
        }
        int held = 0;
        for (size_t v = 0; v < room.x.size(); ++v) {
            for (int k = 0; k < 6; ++k) {
                const float got = room.colour[6 * v + size_t(k)];
                ASSERT_TRUE(std::isfinite(got)) << c.what << ", vertex " << v;
                held += k == 1 && got == 100;
                if (c.reported && room.x[v] < 0.5f) {
                    const float want = twin.colour[6 * v + size_t(k)];
                    ASSERT_NEAR(got, want, 0.02f * std::fabs(want) + 1e-6f) << c.what << ", vertex " << v;
                }
            }
        }
        int told = 0;
        for (const auto& r : reports.reports()) {
            if (r.code == RIE_MATH) {
                ++told;
                EXPECT_EQ(r.severity, RIE_WARNING);
                EXPECT_NE(r.message.find("\"gi_test_strip_light\""), std::string::npos) << r.message;
            }
        }
        EXPECT_EQ(told, c.reported ? 1 : 0) << c.what;
        // The wall at x = 1 is all strip: its vertices take 100 from plus infinity.
        if (c.reported) {
            EXPECT_EQ(held, 0) << c.what;
        } else {
            EXPECT_GT(held, 0) << c.what;
        }
    }
}

// Refining an element outside the solve gives its new vertices their direct light as the solve
// would, through the solve's grids, and leaves no grid behind: neither a solve grid nor a
// picture grid made for shadow rays.
TEST(RadiositySolve, RefiningOutsideTheSolveLeavesNoGridBehind) {
    TestWorld w;
    SurfaceAttrs a;
    a.patchSize = 4;
    a.elemSize = 4;
    a.minSize = 0.3f;
    Gprim* sphere = unitNurbsRoom(w, a);
    w.pointLight(1)->gstate->flags |= frontend::GS_LIGHT_SHADOWS;
    const int elements = elementCount(sphere);
    RadiosityElement* e = patchesOf(sphere)->elements;
    e->corners[1]->radiosity[0][RAD_EMITTED_DIRECT][1] = 5;
    refineElement(sphere, e, 0);
    EXPECT_GT(elementCount(sphere), elements);
    EXPECT_EQ(sphere->solveGrid(), nullptr);
    EXPECT_EQ(sphere->dicedGrid(), nullptr);
    EXPECT_FALSE(geometry::diceSettings().viewIndependent);
    EXPECT_FALSE(traceContext().fixedShadowBias);
}

}  // namespace
}  // namespace pavo::raytrace
