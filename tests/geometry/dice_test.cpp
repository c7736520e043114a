// Dicing: segment counts, grid trees, hits through cells, and releasing grids.
#include "geometry/dice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frontend/gstate.h"
#include "geometry/bicubic.h"
#include "geometry/bilinear.h"
#include "geometry/hierarchy.h"
#include "geometry/procedural.h"
#include "geometry_test_util.h"
#include "geometry/ray.h"
#include "geometry/vec3.h"
#include "support/error_recorder.h"

namespace pavo::geometry {
namespace {

using test::makeRay;

const float UNIT_SQUARE[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};

// A unit-square patch under fresh attributes (the patch holds the only count).
std::unique_ptr<BilinearPatch> squareWith(int minLevel, int maxLevel, bool binary = false) {
    auto* gs = new frontend::GState();
    gs->patchMinLevel = static_cast<int16_t>(minLevel);
    gs->patchMaxLevel = static_cast<int16_t>(maxLevel);
    if (binary) {
        gs->flags |= frontend::GS_DICE_BINARY;
    }
    return std::make_unique<BilinearPatch>(UNIT_SQUARE, 0, 1, 0, 1, nullptr, gs);
}

// Vertices of an nu x nv grid over the unit square at height 0.
std::unique_ptr<float[]> flatVertices(int nu, int nv) {
    std::unique_ptr<float[]> P(new float[3 * size_t(nu + 1) * size_t(nv + 1)]);
    for (int j = 0; j <= nv; ++j) {
        for (int i = 0; i <= nu; ++i) {
            float* p = &P[3 * (size_t(j) * (nu + 1) + i)];
            p[0] = float(i) / nu;
            p[1] = float(j) / nv;
            p[2] = 0;
        }
    }
    return P;
}

// Builds a flat nu x nv grid for the patch.
void buildFlat(BilinearPatch& patch, int nu, int nv) {
    if (!patch.dicedGrid()) {
        patch.extras().dicedGrid = new DicedGrid();
    }
    ASSERT_TRUE(patch.dicedGrid()->build(patch, nu, nv, flatVertices(nu, nv), nullptr));
}

TEST(DiceSegments, CountsFromBendAndRasterLength) {
    const float bigBend = 4 * 3.1415927f / 7;
    const struct {
        const char* name;
        int minLevel, maxLevel;
        bool displaced, binary;
        float bend, rasterLength;
        int segments;
    } CASES[] = {
        {"flatLine", 1, 256, false, false, 0, 100, 1},
        {"slightBendNoLength", 1, 256, false, false, 0.1f, 0, 2},
        {"strongBendNoLength", 1, 256, false, false, 1, 0, 4},
        {"cappedBendLongLine", 1, 256, false, false, bigBend, 100, 100},
        {"maxLevelThreeBinary", 1, 3, false, true, bigBend, 100, 4},
        {"maxLevelClamp", 1, 10, false, false, bigBend, 100, 10},
        {"minLevelRaises", 8, 256, false, false, 0, 0, 8},
        {"displacedNeverBelowTwo", 1, 256, true, false, 0, 0, 2},
        {"displacedOnePerPixel", 1, 256, true, false, 0, 37.5f, 37},
        {"binaryRoundsUp", 1, 256, false, true, bigBend, 100, 128},
        {"maxLevelBelowOne", 1, 0, false, false, bigBend, 100, 1},
        {"hugeMaxLevelStaysIn16Bits", 1, 32767, false, true, bigBend, 1e9f, MAX_GRID_SEGMENTS},
    };
    for (const auto& c : CASES) {
        auto patch = squareWith(c.minLevel, c.maxLevel);
        if (c.displaced) {
            patch->flags |= DISPLACED;
        }
        EXPECT_EQ(diceSegments(*patch, c.bend, c.rasterLength, 6, c.binary), c.segments) << c.name;
    }
}

TEST(DicedGrid, TreeShapes) {
    auto patch = squareWith(1, 256);
    const struct {
        const char* name;
        int nu, nv;
        bool node;
        int rootChildren;
        int firstChildCells;
    } CASES[] = {
        {"oneCell", 1, 1, false, 0, 0},    {"twoByTwo", 2, 2, false, 0, 0},
        {"threeByOne", 3, 1, false, 0, 0}, {"fourByFour", 4, 4, true, 4, 4},
        {"fiveByOne", 5, 1, true, 2, 2},
    };
    for (const auto& c : CASES) {
        buildFlat(*patch, c.nu, c.nv);
        GeomObject* root = patch->dicedGrid()->root;
        ASSERT_NE(root, nullptr) << c.name;
        EXPECT_EQ(root->type == OBJ_HIER_BOUND, c.node) << c.name;
        if (!c.node) {
            EXPECT_EQ(root, &patch->dicedGrid()->cells[0]) << c.name;
            continue;
        }
        auto* node = static_cast<HierarchyNode*>(root);
        EXPECT_EQ(node->childCount(), c.rootChildren) << c.name;
        ASSERT_TRUE(node->childIsNode(0)) << c.name;
        EXPECT_EQ(node->node(0)->childCount(), c.firstChildCells) << c.name;
    }
    // 5 x 1: the second half holds the other three cells.
    auto* node = static_cast<HierarchyNode*>(patch->dicedGrid()->root);
    EXPECT_EQ(node->node(1)->childCount(), 3);
}

TEST(DicedGrid, HitInACellReportsPrimitiveParameters) {
    auto patch = squareWith(1, 256);
    buildFlat(*patch, 4, 2);
    // The middle of cell (2, 1).
    HitList hits = intersectDiced(*patch, makeRay(2.5f / 4, 1.5f / 2, 1, 0, 0, -1));
    ASSERT_EQ(hits.count, 1);
    EXPECT_FLOAT_EQ(hits.head->primU, 0.625f);
    EXPECT_FLOAT_EQ(hits.head->primV, 0.75f);
    EXPECT_NEAR(hits.head->distance, 1, 1e-5);
    ASSERT_NE(hits.head->gridCell, nullptr);
    EXPECT_EQ(hits.head->gridCell->i, 2);
    EXPECT_EQ(hits.head->gridCell->j, 1);
    hits.clear();
}

TEST(DicedGrid, BilinearSolveFindsCornersAndRejectsOutside) {
    const double square[4][2] = {{-0.25, -0.75}, {0.75, -0.75}, {-0.25, 0.25}, {0.75, 0.25}};
    float u, v;
    ASSERT_EQ(bilinearSolve(square, &u, &v), 1);
    EXPECT_NEAR(u, 0.25, 1e-6);
    EXPECT_NEAR(v, 0.75, 1e-6);
    const double away[4][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
    EXPECT_EQ(bilinearSolve(away, &u, &v), 0);
}

// Two cells sharing an edge, and the ray's point (the origin here) on that edge, as a ray
// from a sphere's centre lies in the plane of a meridian that is a grid line: exactly one of
// the two cells takes it, whichever way rounding leans, never neither (a hole) nor both.
TEST(DicedGrid, APointOnASharedEdgeIsInExactlyOneCell) {
    std::mt19937 random(42);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), length(0.05, 1);
    int neither = 0, both = 0;
    for (int trial = 0; trial < 10000; ++trial) {
        const double a = angle(random), d[2] = {std::cos(a), std::sin(a)};
        const double across[2] = {-d[1], d[0]};
        const double s = length(random), t = length(random), wl = length(random),
                     wr = length(random);
        const double e0[2] = {-s * d[0], -s * d[1]}, e1[2] = {t * d[0], t * d[1]};
        // Corners (0,0), (1,0), (0,1), (1,1): the shared edge is the left cell's C1-C3 and
        // the right cell's C0-C2, walked the other way round.
        const double left[4][2] = {{e0[0] - wl * across[0], e0[1] - wl * across[1]},
                                   {e0[0], e0[1]},
                                   {e1[0] - wl * across[0], e1[1] - wl * across[1]},
                                   {e1[0], e1[1]}};
        const double right[4][2] = {{e0[0], e0[1]},
                                    {e0[0] + wr * across[0], e0[1] + wr * across[1]},
                                    {e1[0], e1[1]},
                                    {e1[0] + wr * across[0], e1[1] + wr * across[1]}};
        float u, v;
        const int in = bilinearSolve(left, &u, &v) + bilinearSolve(right, &u, &v);
        neither += in == 0;
        both += in == 2;
    }
    EXPECT_EQ(neither, 0);
    EXPECT_EQ(both, 0);
}

// A flat disk of radius 1 in z = 0 diced 256 around by 2 across, as a NURBS disk is diced:
// its cells are thin and long, and rays from just under the rim meet them nearly edge-on.
// Each ray aims at a point of the disk and must stop there: the hit lies on the ray, at the
// cell's own point.
TEST(DicedGrid, ThinCellsSeenEdgeOnPlaceTheirHitsOnTheRay) {
    auto patch = squareWith(1, 256);
    const int nu = 256, nv = 2;
    std::unique_ptr<float[]> P(new float[3 * size_t(nu + 1) * size_t(nv + 1)]);
    for (int j = 0; j <= nv; ++j) {
        for (int i = 0; i <= nu; ++i) {
            const double a = 2 * M_PI * i / nu, r = double(j) / nv;
            float* p = &P[3 * (size_t(j) * (nu + 1) + size_t(i))];
            p[0] = float(r * std::cos(a));
            p[1] = float(r * std::sin(a));
            p[2] = 0;
        }
    }
    patch->extras().dicedGrid = new DicedGrid();
    ASSERT_TRUE(patch->dicedGrid()->build(*patch, nu, nv, std::move(P), nullptr));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    int wrong = 0;
    float worst = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const float a = 2 * float(M_PI) * unit(random);
        const float from[3] = {0.999f * std::cos(a), 0.999f * std::sin(a), -0.001f - 0.01f * unit(random)};
        const float b = 2 * float(M_PI) * unit(random), r = 0.95f * std::sqrt(unit(random));
        const float to[3] = {r * std::cos(b), r * std::sin(b), 0};
        float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        HitList hits = intersectDiced(*patch, makeRay(from[0], from[1], from[2], d[0] / length,
                                                      d[1] / length, d[2] / length));
        const float off = hits.head ? std::fabs(hits.head->distance - length) : length;
        worst = std::max(worst, off);
        wrong += off > 1e-3f * length;
        hits.clear();
    }
    EXPECT_EQ(wrong, 0) << "worst by " << worst;
}

// Grids for the radiosity solve follow the surface's own shape: the same counts whatever the
// camera, every cell within a ten-thousandth of the lattice's size of the surface (measured
// and kept with the grid), and the picture's grid and the primitive's bounds untouched.
TEST(DiceSurface, SolveGridsFollowTheSurfaceNotTheCamera) {
    // A quarter of a unit cylinder's wall as a bicubic patch: bent along u, straight along v.
    const float k = 0.5522847f;
    const float arc[4][2] = {{1, 0}, {1, k}, {k, 1}, {0, 1}};
    std::vector<float> net;
    for (int r = 0; r < 4; ++r) {
        for (const auto& c : arc) net.insert(net.end(), {c[0], c[1], float(r) / 3});
    }
    BicubicPatch patch(net.data(), false, 0, 1, 0, 1, nullptr, new frontend::GState());
    patch.refreshBounds();
    float bound[6];
    std::copy(patch.localBound, patch.localBound + 6, bound);
    const RasterView saved = rasterView();
    const DiceSettings savedSettings = diceSettings();
    diceSettings().viewIndependent = true;
    int counts[2][2];
    for (int view = 0; view < 2; ++view) {
        rasterView() = RasterView{};
        if (view == 1) {
            rasterView().pixelWidth = rasterView().pixelHeight = 1;  // a thumbnail
        }
        diceSurface(patch, 6);
        ASSERT_NE(patch.solveGrid(), nullptr);
        counts[view][0] = patch.solveGrid()->nu;
        counts[view][1] = patch.solveGrid()->nv;
        const float gap = patch.solveGrid()->surfaceGap;
        EXPECT_GT(gap, 0);
        EXPECT_LE(gap, 2e-4f * std::sqrt(3.0f));  // the rate takes the arcs as even
        // The largest gap, found again at cell middles.
        const DicedGrid& g = *patch.solveGrid();
        float most = 0;
        for (int j = 0; j < g.nv; ++j) {
            for (int i = 0; i < g.nu; ++i) {
                float mid[3], surface[3];
                g.cells[size_t(j) * g.nu + i].evalP(0.5f, 0.5f, mid);
                patch.evalP((i + 0.5f) / g.nu, (j + 0.5f) / g.nv, surface);
                most = std::max(most, dist3(mid, surface));
            }
        }
        EXPECT_NEAR(gap, most, 1e-7f);
        EXPECT_EQ(patch.dicedGrid(), nullptr);
        EXPECT_TRUE(std::equal(bound, bound + 6, patch.localBound));
        releaseSolveGrid(patch);
        EXPECT_EQ(patch.solveGrid(), nullptr);
    }
    diceSettings() = savedSettings;
    rasterView() = saved;
    EXPECT_EQ(counts[0][0], counts[1][0]);
    EXPECT_EQ(counts[0][1], counts[1][1]);
    EXPECT_EQ(counts[0][1], 1);  // straight along v
    // A quarter circle of radius 1 within 1e-4 x the lattice's diagonal: sqrt(L theta / 8 tol).
    EXPECT_NEAR(counts[0][0], std::sqrt(M_PI / 2 * M_PI / 2 / (8 * 1e-4 * std::sqrt(3.0))), 2);
}

TEST(DiceSegments, SolveCountsFromLengthAndTurning) {
    const auto patch = squareWith(1, 256);
    const struct {
        float length, turning, tolerance;
        int count;
    } CASES[] = {
        {2, 0, 1e-3f, 1},                   // straight
        {float(M_PI), float(M_PI), 1e-3f, 36},  // half circle: sqrt(pi^2 / 0.008) = 35.1
        {float(M_PI), float(M_PI), 1e-9f, 256},  // held to the attributes' largest level
        {1, 1, 0, 1},                        // no tolerance: nothing to measure by
    };
    for (const auto& c : CASES) {
        EXPECT_EQ(solveSegments(*patch, c.length, c.turning, c.tolerance, false), c.count)
            << c.length << " " << c.turning << " " << c.tolerance;
    }
    EXPECT_EQ(solveSegments(*patch, float(M_PI), float(M_PI), 1e-3f, true), 64);  // binary
}

// What build() holds is what gridBytes() foresees, so that a grid can be made room for before
// it is made: plain lists of cells and trees, with and without normals and stand-offs.
TEST(DicedGrid, GridBytesForeseeWhatAGridHolds) {
    const struct {
        int nu, nv;
        bool normals, standOffs;
    } CASES[] = {{1, 1, false, false}, {2, 2, false, true}, {3, 5, true, false},
                 {10, 10, true, true},  {7, 1, false, true}, {33, 17, false, false}};
    for (const auto& c : CASES) {
        const auto patch = squareWith(1, 256);
        patch->extras().solveGrid = new DicedGrid();
        const size_t vertices = size_t(c.nu + 1) * size_t(c.nv + 1);
        std::unique_ptr<float[]> N;
        if (c.normals) {
            N.reset(new float[3 * vertices]());
        }
        std::unique_ptr<float[]> standOffs;
        if (c.standOffs) {
            standOffs.reset(new float[size_t(c.nu) * size_t(c.nv)]());
        }
        const int64_t before = diceStats().bytesOutstanding;
        ASSERT_TRUE(patch->solveGrid()->build(*patch, c.nu, c.nv, flatVertices(c.nu, c.nv),
                                              std::move(N), std::move(standOffs)));
        EXPECT_EQ(diceStats().bytesOutstanding - before, gridBytes(c.nu, c.nv, c.normals, c.standOffs))
            << c.nu << " x " << c.nv;
        releaseSolveGrid(*patch);
        EXPECT_EQ(diceStats().bytesOutstanding, before);
    }
}

// The solve's tolerance for a primitive that only blocks light: from its own size alone while
// nothing else is known; otherwise the smaller of the elements' share and the scene's, when
// that is coarser than its own.
TEST(DiceSurface, SolveToleranceFollowsElementsAndSceneNotSmallPrimitives) {
    const DiceSettings saved = diceSettings();
    const auto patch = squareWith(1, 256);
    const struct {
        const char* name;
        float element, scene, size, tolerance;
    } CASES[] = {
        {"nothingKnown", 0, 0, 0.05f, 0.05f * 1e-4f},
        {"smallerThanAnElement", 0.25f, 0, 0.05f, 0.25f * 5e-3f},
        {"sceneCapsTheElement", 4, 2, 0.05f, 2 * 1e-4f},
        {"elementUnderTheScene", 0.25f, 100, 0.05f, 0.25f * 5e-3f},
        {"sceneAlone", 0, 7, 0.05f, 7 * 1e-4f},
        {"largePrimitiveKeepsItsOwn", 0.25f, 100, 20, 20 * 1e-4f},
    };
    for (const auto& c : CASES) {
        diceSettings().solveElementSize = c.element;
        diceSettings().solveSceneSize = c.scene;
        EXPECT_FLOAT_EQ(solveTolerance(*patch, c.size), c.tolerance) << c.name;
    }
    diceSettings() = saved;
}

// In place of a displacement shader: vertices with u below a quarter rise by `bumpHeight`.
float bumpHeight = 0;

void raiseFirstQuarter(Gprim&, int nu, int nv, float* P, float* N) {
    for (int j = 0; j <= nv; ++j) {
        for (int i = 0; i <= nu; ++i) {
            const size_t k = 3 * (size_t(j) * size_t(nu + 1) + size_t(i));
            if (float(i) / float(nu) < 0.25f) {
                P[k + 2] += bumpHeight;
            }
            N[k] = N[k + 1] = 0;
            N[k + 2] = 1;
        }
    }
}

// A ray's end stands off the surface by the grid's distance near it, not by the largest of the
// whole primitive: a square displaced on its first quarter only lifts the ends there and on
// the edge of the rise. A displacement past its declared bound counts as the bound.
TEST(DiceSurface, SolveStandOffsFollowTheGridNearThePoint) {
    const DiceSettings saved = diceSettings();
    const auto savedHook = diceHooks().displaceVertices;
    diceHooks().displaceVertices = raiseFirstQuarter;
    diceSettings().solveElementSize = 0.25f;  // 16 cells along each side
    const struct {
        const char* name;
        float bump, bound, raised;
    } CASES[] = {
        {"noBoundDeclared", 0.1f, 0, 0.1f},
        {"withinItsBound", 0.1f, 0.2f, 0.1f},
        {"pastItsBound", 1e6f, 0.1f, 0.1f},
    };
    for (const auto& c : CASES) {
        bumpHeight = c.bump;
        const auto patch = squareWith(1, 256);
        patch->flags |= DISPLACED | DICEABLE;
        patch->gstate->displacementBound = c.bound;
        EXPECT_FLOAT_EQ(solveStandOff(*patch, 0.1f, 0.5f, 0.1f, 0.5f), c.raised) << c.name;
        ASSERT_NE(patch->solveGrid(), nullptr);
        EXPECT_EQ(patch->solveGrid()->nu, 16) << c.name;
        EXPECT_FLOAT_EQ(solveStandOff(*patch, 0.3f, 0.5f, 0.3f, 0.5f), c.raised) << c.name << ", edge";
        EXPECT_EQ(solveStandOff(*patch, 0.8f, 0.5f, 0.8f, 0.5f), 0) << c.name << ", far";
        EXPECT_FLOAT_EQ(solveStandOff(*patch, 0.2f, 0, 0.9f, 1), c.raised) << c.name << ", a span";
        EXPECT_EQ(solveStandOff(*patch, 0.5f, 0, 1, 1), 0) << c.name << ", a span beside it";
        EXPECT_FALSE(diceSettings().viewIndependent);
        EXPECT_EQ(patch->dicedGrid(), nullptr);
    }
    diceHooks().displaceVertices = savedHook;
    diceSettings() = saved;
}

// Quarters of a unit cylinder's wall as bicubic patches, bent along u, linked in a list.
std::vector<std::unique_ptr<BicubicPatch>> cylinderQuarters(int count) {
    const float k = 0.5522847f;
    const float arc[4][2] = {{1, 0}, {1, k}, {k, 1}, {0, 1}};
    std::vector<float> net;
    for (int r = 0; r < 4; ++r) {
        for (const auto& c : arc) net.insert(net.end(), {c[0], c[1], float(r) / 3});
    }
    std::vector<std::unique_ptr<BicubicPatch>> patches;
    for (int n = 0; n < count; ++n) {
        patches.push_back(std::make_unique<BicubicPatch>(net.data(), false, 0, 1, 0, 1, nullptr,
                                                         new frontend::GState()));
        patches.back()->refreshBounds();
        if (n > 0) {
            patches[size_t(n) - 1]->next = patches.back().get();
        }
    }
    return patches;
}

// When the solve grids of every diced primitive would not fit the memory limit, all are diced
// coarser alike until they fit in nine tenths of it; within the limit nothing changes. When
// even one cell each does not fit, that is what they get, once: the solve goes above the limit
// and says by how much, and nothing is released.
TEST(DiceSurface, PlannedSolveGridsFitTheMemoryLimit) {
    const DiceSettings saved = diceSettings();
    auto patches = cylinderQuarters(20);
    diceSettings().solveWorld = patches.front().get();
    auto diceAll = [&] {
        const int64_t before = diceStats().bytesOutstanding;
        diceSettings().viewIndependent = true;
        for (auto& p : patches) diceSurface(*p, 16);
        diceSettings().viewIndependent = false;
        return diceStats().bytesOutstanding - before;
    };
    diceSettings().geometryMemory = int64_t(1) << 30;
    planSolveGrids();
    EXPECT_EQ(diceSettings().solveToleranceScale, 1);
    EXPECT_EQ(diceSettings().solveMemory, 0);
    const int64_t unlimited = diceAll();
    for (auto& p : patches) releaseSolveGrid(*p);

    diceSettings().geometryMemory = unlimited / 3;
    planSolveGrids();
    EXPECT_GT(diceSettings().solveToleranceScale, 1);
    EXPECT_EQ(diceSettings().solveMemory, 0);
    const int64_t released = diceStats().solveGridsReleased;
    const int64_t limited = diceAll();
    EXPECT_LE(double(limited), 0.9 * double(unlimited / 3));
    EXPECT_EQ(diceStats().solveGridsReleased, released);  // nothing had to go
    for (auto& p : patches) releaseSolveGrid(*p);

    const int64_t coarsest = 20 * gridBytes(1, 1, false, true);
    diceSettings().geometryMemory = coarsest / 4;
    {
        testsupport::ErrorRecorder errors;
        planSolveGrids();
        ASSERT_EQ(errors.count(), 1u) << errors.summary();
        EXPECT_EQ(errors.errors()[0].code, RIE_LIMIT);
        EXPECT_EQ(errors.errors()[0].severity, RIE_WARNING);
        EXPECT_NE(errors.errors()[0].message.find("\"geommemory\""), std::string::npos);
    }
    EXPECT_GE(diceSettings().solveMemory, diceStats().bytesOutstanding + coarsest);
    const DiceStats before = diceStats();
    EXPECT_EQ(diceAll(), coarsest);
    for (auto& p : patches) {
        ASSERT_NE(p->solveGrid(), nullptr);
        EXPECT_EQ(p->solveGrid()->nu * p->solveGrid()->nv, 1);
    }
    EXPECT_EQ(diceStats().gridsRequested - before.gridsRequested, 20);
    EXPECT_EQ(diceStats().solveGridsReleased, before.solveGridsReleased);
    EXPECT_EQ(diceStats().solveGridsVisited, before.solveGridsVisited);
    for (auto& p : patches) {
        releaseSolveGrid(*p);
        p->next = nullptr;
    }

    // A world without diced primitives plans nothing and says nothing, however far the
    // picture's grids are above the limit.
    auto square = squareWith(1, 1);
    buildFlat(*square, 2, 2);
    diceSettings().solveWorld = square.get();
    diceSettings().geometryMemory = 0;
    {
        testsupport::ErrorRecorder errors;
        planSolveGrids();
        EXPECT_EQ(errors.count(), 0u) << errors.summary();
    }
    EXPECT_EQ(diceSettings().solveMemory, 0);
    EXPECT_EQ(square->solveGrid(), nullptr);
    diceSettings() = saved;
}

// Room for a solve grid that no plan foresaw comes from the least recently met solve grids, one
// at a time until it fits: the search looks at what it releases and at the grids live hits hold,
// which it passes over, and at nothing else.
TEST(DiceSurface, RoomForAnUnforeseenSolveGridCostsWhatGoes) {
    const DiceSettings saved = diceSettings();
    diceSettings().geometryMemory = int64_t(1) << 30;
    diceSettings().solveMemory = 0;
    diceSettings().viewIndependent = true;
    std::vector<std::unique_ptr<BilinearPatch>> squares;
    for (int k = 0; k < 8; ++k) {
        squares.push_back(squareWith(4, 4));
        diceSurface(*squares.back(), 16);
    }
    const int64_t grid = gridBytes(4, 4, false, true);
    ASSERT_EQ(squares[0]->solveGrid()->nu, 4);
    auto meet = [&](int k) { return intersectDiced(*squares[size_t(k)], makeRay(0.3f, 0.3f, 1, 0, 0, -1)); };
    // Met again: 0 (its hit kept alive), then 1 to 7, then 1 once more.
    HitList live = meet(0);
    ASSERT_EQ(live.count, 1);
    for (int k = 1; k < 8; ++k) meet(k).clear();
    meet(1).clear();

    // A newcomer that needs the room of two grids.
    diceSettings().geometryMemory = diceStats().bytesOutstanding - grid;
    const DiceStats before = diceStats();
    auto newcomer = squareWith(4, 4);
    diceSurface(*newcomer, 16);
    ASSERT_NE(newcomer->solveGrid(), nullptr);
    EXPECT_TRUE(newcomer->solveGrid()->valid);
    EXPECT_EQ(diceStats().solveGridsReleased - before.solveGridsReleased, 2);
    EXPECT_EQ(diceStats().solveGridsVisited - before.solveGridsVisited, 3);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(bool(squares[size_t(k)]->solveGrid()->valid), k != 2 && k != 3) << k;
    }
    EXPECT_LE(diceStats().bytesOutstanding, diceSettings().geometryMemory);

    live.clear();
    for (auto& s : squares) releaseSolveGrid(*s);
    releaseSolveGrid(*newcomer);
    diceSettings() = saved;
}

TEST(DiceSurface, BinaryDicingStraightensTheCoarserEdges) {
    // Slightly bent along v = 0, much more towards v = 1: the first row needs fewer segments
    // than the grid has, and binary dicing makes it linear between every s-th vertex so that a
    // neighbour diced as coarsely meets it without cracks.
    auto* gs = new frontend::GState();
    gs->flags |= frontend::GS_DICE_BINARY;
    gs->shadingRate = 10000;  // few segments: the counts come from the bend alone
    std::vector<float> net;
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col) {
            const float bump = (col == 1 || col == 2) ? 0.05f + 2.0f * float(r * r) / 9 : 0.0f;
            net.insert(net.end(), {-1 + 2.0f * col / 3, -1 + 2.0f * r / 3, 5 - bump});
        }
    }
    BicubicPatch patch(net.data(), false, 0, 1, 0, 1, nullptr, gs);
    patch.refreshBounds();
    diceSurface(patch, 6);
    ASSERT_NE(patch.dicedGrid(), nullptr);
    const DicedGrid& g = *patch.dicedGrid();
    const int nu = g.nu, nv = g.nv;
    EXPECT_EQ(nu & (nu - 1), 0) << nu;  // binary counts are powers of two
    EXPECT_EQ(nv & (nv - 1), 0) << nv;
    // The largest stride over which row 0 is piecewise linear.
    auto linearOver = [&](int s) {
        for (int i = 0; i <= nu; ++i) {
            const int m = i % s;
            if (m == 0) {
                continue;
            }
            const float t = float(m) / float(s);
            for (int k = 0; k < 3; ++k) {
                const float want =
                    (1 - t) * g.P[3 * size_t(i - m) + k] + t * g.P[3 * size_t(i - m + s) + k];
                if (std::fabs(g.P[3 * size_t(i) + k] - want) > 1e-5f) {
                    return false;
                }
            }
        }
        return true;
    };
    int stride = 1;
    for (int s = nu; s >= 2; s /= 2) {
        if (linearOver(s)) {
            stride = s;
            break;
        }
    }
    EXPECT_GT(stride, 1) << "row 0 of " << nu << " segments was not straightened";
    // ... and not because the surface itself is straight there.
    float off = 0;
    for (int i = 0; i <= nu; ++i) {
        float q[3];
        patch.evalP(float(i) / float(nu), 0, q);
        for (int k = 0; k < 3; ++k) off = std::max(off, std::fabs(q[k] - g.P[3 * size_t(i) + k]));
    }
    EXPECT_GT(off, 1e-3f);
    // Interior vertices keep their surface positions.
    float p[3];
    patch.evalP(0.5f, 0.5f, p);
    const float* mid = &g.P[3 * (size_t(nv / 2) * size_t(nu + 1) + size_t(nu / 2))];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mid[k], p[k], 1e-5);
}

// Grid release under the memory limit, with the shading serial held at a chosen value.
class Reclaim : public ::testing::Test {
  protected:
    static int32_t serial;
    static int32_t serialNow() { return serial; }
    void SetUp() override {
        savedSettings = diceSettings();
        savedHook = diceHooks().shadingSerial;
        diceHooks().shadingSerial = serialNow;
        diceSettings().xResolution = 1;
        diceSettings().xSamples = diceSettings().ySamples = 1;  // recent = S - 8, old = S - 16
        serial = 0;
        a = squareWith(1, 256);
        b = squareWith(1, 256);
        buildFlat(*a, 4, 4);  // stamp 0
        serial = 10;
        buildFlat(*b, 8, 8);  // stamp 10, the larger
        a->next = b.get();
    }
    void TearDown() override {
        a->next = nullptr;
        diceSettings() = savedSettings;
        diceHooks().shadingSerial = savedHook;
    }
    DiceSettings savedSettings;
    int32_t (*savedHook)() = nullptr;
    std::unique_ptr<BilinearPatch> a, b;
};
int32_t Reclaim::serial = 0;

TEST_F(Reclaim, NothingWithinTheLimit) {
    serial = 100;
    reclaimGridMemory(a.get(), 1);
    EXPECT_TRUE(a->dicedGrid()->valid);
    EXPECT_TRUE(b->dicedGrid()->valid);
}

TEST_F(Reclaim, AgeRule) {
    // recent = serial - 8, old = serial - 16; a has 16 cells, b 64.
    diceSettings().geometryMemory = 0;
    const struct {
        const char* name;
        int32_t stampA, stampB, serial;
        int repeat;
        bool aValid, bValid;
    } CASES[] = {
        {"noneUnusedLongEnough", 10, 10, 15, 1, true, true},
        {"largestWhenNoneIsOld", 5, 6, 20, 0, true, false},
        {"oldestWhenOld", 0, 10, 20, 0, false, true},
        {"onlyOneCandidate", 0, 10, 15, 1, false, true},
        {"repeatFreesAll", 0, 10, 40, 1, false, false},
    };
    for (const auto& c : CASES) {
        buildFlat(*a, 4, 4);
        buildFlat(*b, 8, 8);
        a->dicedGrid()->stamp = c.stampA;
        b->dicedGrid()->stamp = c.stampB;
        serial = c.serial;
        reclaimGridMemory(a.get(), c.repeat);
        EXPECT_EQ(bool(a->dicedGrid()->valid), c.aValid) << c.name;
        EXPECT_EQ(bool(b->dicedGrid()->valid), c.bValid) << c.name;
    }
}

// During the radiosity solve memory is taken back from the grids rays meet then, the solve's:
// the picture's grids wait for the picture.
TEST_F(Reclaim, DuringTheSolveTheSolveGridsGo) {
    diceSettings().geometryMemory = 0;
    diceSettings().viewIndependent = true;
    a->extras().solveGrid = new DicedGrid();
    ASSERT_TRUE(a->solveGrid()->build(*a, 4, 4, flatVertices(4, 4), nullptr));
    a->solveGrid()->stamp = 0;
    serial = 40;
    reclaimGridMemory(a.get(), 1);
    EXPECT_FALSE(a->solveGrid()->valid);
    EXPECT_TRUE(a->dicedGrid()->valid);
    EXPECT_TRUE(b->dicedGrid()->valid);
}

TEST_F(Reclaim, LiveHitsKeepTheirGrid) {
    diceSettings().geometryMemory = 0;
    HitList hits = intersectDiced(*a, makeRay(0.3f, 0.3f, 1, 0, 0, -1));
    ASSERT_EQ(hits.count, 1);
    a->dicedGrid()->stamp = 0;
    b->dicedGrid()->stamp = 0;
    serial = 1000;
    reclaimGridMemory(a.get(), 1);
    EXPECT_TRUE(a->dicedGrid()->valid);
    EXPECT_FALSE(b->dicedGrid()->valid);
    // The completion still reads the cell.
    EXPECT_EQ(hits.head->gridCell->grid, a->dicedGrid());
    hits.clear();
    reclaimGridMemory(a.get(), 1);
    EXPECT_FALSE(a->dicedGrid()->valid);
}

// Grids of the objects an expanded procedural made are released like the world's own: the
// walk descends into the expansion (an unexpanded procedural has nothing to release).
TEST_F(Reclaim, GridsInsideAnExpandedProceduralAreReleased) {
    diceSettings().geometryMemory = 0;
    const RtBound bound = {-1, 1, -1, 1, -1, 1};
    for (bool expanded : {false, true}) {
        buildFlat(*a, 4, 4);
        buildFlat(*b, 8, 8);
        a->dicedGrid()->stamp = b->dicedGrid()->stamp = 0;
        serial = 1000;
        ProceduralObject proc(nullptr, bound, nullptr, nullptr, nullptr, nullptr);
        a->next = &proc;
        if (expanded) {
            proc.expansion = b.get();
        }
        reclaimGridMemory(a.get(), 1);
        proc.expansion = nullptr;  // b stays the fixture's
        a->next = b.get();
        EXPECT_FALSE(a->dicedGrid()->valid) << expanded;
        EXPECT_EQ(bool(b->dicedGrid()->valid), !expanded) << expanded;
    }
}

}  // namespace
}  // namespace pavo::geometry
