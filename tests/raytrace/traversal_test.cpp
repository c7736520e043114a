// Tracing through object lists and hierarchies: nearest-first results, depth limits, shadows
// and transmission, with objects whose attributes bind no shaders (opaque black).

#include "raytrace/traversal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "frontend/gstate.h"
#include "geometry/hierarchy.h"
#include "geometry/object.h"
#include "geometry/polygon.h"
#include "geometry/quadrics.h"
#include "geometry/ray.h"
#include "raytrace/shade_hit.h"
#include "raytrace/trace_context.h"

namespace pavo::raytrace {
namespace {

using frontend::ShadowMode;
using geometry::GeomObject;

// A square facing the z axis at depth z, half size h, centred on (cx, cy).
GeomObject* square(float z, float h = 1, float cx = 0, float cy = 0,
                   frontend::GState* attributes = nullptr) {
    auto v = std::make_unique<float[]>(12);
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int i = 0; i < 4; ++i) {
        v[3 * i] = cx + corners[i][0];
        v[3 * i + 1] = cy + corners[i][1];
        v[3 * i + 2] = z;
    }
    return new geometry::Polygon(4, std::move(v), nullptr, attributes);
}

// Attributes casting shadows by `mode`, with opacity (r, g, b).
frontend::GState* casting(ShadowMode mode, float r = 1, float g = 1, float b = 1) {
    auto* gs = new frontend::GState;
    gs->castsShadows = mode;
    gs->opacity[0] = r;
    gs->opacity[1] = g;
    gs->opacity[2] = b;
    return gs;
}

// How a scene's objects are laid out: a list, a hierarchy over them, or a list whose head is a
// hierarchy over all objects but the first (a root met in a list, the kind of object the
// traversals take by the record its children hold).
enum Layout { LIST = 0, HIERARCHY = 1, NESTED = 2 };

// Owns a list of objects and optionally a hierarchy over them.
struct Scene {
    explicit Scene(std::vector<GeomObject*> objects, int layout) {
        if (layout == NESTED) {
            GeomObject* inner = nullptr;
            for (size_t i = 1; i < objects.size(); ++i) {
                objects[i]->next = inner;
                inner = objects[i];
                nested.push_back(objects[i]);
            }
            list = new geometry::HierarchyNode(geometry::HIER_ALL, inner);
            list->next = objects[0];
            objects[0]->next = nullptr;
            for (GeomObject* o : nested) o->next = nullptr;
        } else {
            for (GeomObject* o : objects) {
                o->next = list;
                list = o;
            }
        }
        if (layout == HIERARCHY) {
            node = new geometry::HierarchyNode(geometry::HIER_ALL, list);
        }
        TraceContext& ctx = traceContext();
        ctx = TraceContext{};
        ctx.secondaryRoot = ctx.shadowRoot = ctx.primaryRoot = root();
        ctx.worldList = list;
    }
    ~Scene() {
        delete node;
        geometry::deleteObjectList(list);
        for (GeomObject* o : nested) delete o;
        traceContext() = TraceContext{};
    }
    GeomObject* root() const { return node ? static_cast<GeomObject*>(node) : list; }
    GeomObject* list = nullptr;
    geometry::HierarchyNode* node = nullptr;
    std::vector<GeomObject*> nested;  // objects under the list's hierarchy (NESTED)
};

Ray rayFrom(float ox, float oy, float oz, float dx, float dy, float dz, int depth) {
    Ray r;
    const float o[3] = {ox, oy, oz}, d[3] = {dx, dy, dz};
    r.set(o, d, 0, depth, 1, 0);
    return r;
}

TEST(Traversal, NearestOpaqueHitWinsWithAndWithoutHierarchy) {
    for (int hierarchy : {LIST, HIERARCHY, NESTED}) {
        std::vector<GeomObject*> objects;
        // Shuffled depths; the nearest on the axis is at 3.
        for (float z : {7.0f, 3.0f, 9.0f, 5.0f, 4.0f}) {
            objects.push_back(square(z));
        }
        objects.push_back(square(2.0f, 0.5f, 5, 5));  // nearer, but off the axis
        Scene scene(objects, hierarchy);
        Ray ray = rayFrom(0, 0, 0, 0, 0, 1, 1);
        traceRay(ray, nullptr, nullptr);
        EXPECT_FLOAT_EQ(ray.hitDepth, 3.0f) << hierarchy;
        EXPECT_EQ(ray.hitObject, objects[1]) << hierarchy;
        EXPECT_FLOAT_EQ(ray.opacity[0], 1.0f);
        EXPECT_FLOAT_EQ(ray.alpha, 1.0f);
        EXPECT_FLOAT_EQ(ray.colour[0], 0.0f);

        // Excluding the nearest object finds the next one.
        Ray again = rayFrom(0, 0, 0, 0, 0, 1, 1);
        traceSecondary(again, scene.root(), objects[1]);
        EXPECT_FLOAT_EQ(again.hitDepth, 4.0f) << hierarchy;

        // A camera ray with the far square as its likely hit still finds the nearest.
        Ray camera = rayFrom(0, 0, 0, 0, 0, 1, 0);
        tracePrimary(camera, scene.root(), objects[2]);
        EXPECT_FLOAT_EQ(camera.hitDepth, 3.0f) << hierarchy;
        EXPECT_EQ(camera.hitObject, objects[1]) << hierarchy;
    }
}

TEST(Traversal, MissesAndDepthLimit) {
    Scene scene({square(5), new geometry::Sphere(1, -1, 1, 360)}, HIERARCHY);
    Ray miss = rayFrom(0, 0, -5, 0, 0, -1, 1);
    traceRay(miss, nullptr, nullptr);
    EXPECT_EQ(miss.hitObject, nullptr);
    EXPECT_FLOAT_EQ(miss.alpha, 0.0f);
    EXPECT_EQ(miss.hitDepth, RAY_TMAX);

    // The sphere at the origin seen from z = -5.
    Ray sphere = rayFrom(0, 0, -5, 0, 0, 1, 1);
    traceRay(sphere, nullptr, nullptr);
    EXPECT_NEAR(sphere.hitDepth, 4.0f, 1e-4);

    traceContext().maxRayDepth = 2;
    Ray deep = rayFrom(0, 0, -5, 0, 0, 1, 3);
    deep.alpha = 0.7f;
    traceRay(deep, nullptr, nullptr);
    EXPECT_EQ(deep.hitObject, nullptr);
    EXPECT_FLOAT_EQ(deep.alpha, 0.0f);
    EXPECT_FLOAT_EQ(deep.opacity[1], 0.0f);
}

TEST(Traversal, ShadowsAndTransmission) {
    for (int layout : {LIST, HIERARCHY, NESTED}) {
        SCOPED_TRACE(layout);
        GeomObject* blocker = square(5, 1);
        Scene scene({square(20, 0.5f, 10, 10), blocker, square(30, 0.5f, 10, 10)}, layout);
        const float origin[3] = {0, 0, 0};
        const float up[3] = {0, 0, 1};
        float t[3];
        traceTransmission(up, origin, 0, 0.5f, t, 10, nullptr);
        EXPECT_FLOAT_EQ(t[0], 0.0f);
        EXPECT_EQ(lastBlocker(), blocker);
        // Stopping short of the blocker lets everything through.
        traceTransmission(up, origin, 0, 0.5f, t, 4, nullptr);
        EXPECT_FLOAT_EQ(t[1], 1.0f);
        EXPECT_EQ(lastBlocker(), nullptr);
        // Two points closer than twice the bias see nothing, even across a surface.
        const float nearWall[3] = {0, 0, 4.995f};
        traceTransmission(up, nearWall, 0, 0.5f, t, 0.01f, nullptr);
        EXPECT_FLOAT_EQ(t[2], 1.0f);
        // The likely blocker is tried first and gives the same answer.
        traceTransmission(up, origin, 0, 0.5f, t, 10, blocker);
        EXPECT_FLOAT_EQ(t[0], 0.0f);
        EXPECT_EQ(lastBlocker(), blocker);
    }
}

TEST(Traversal, ShadowModesRangeEndsAndLikelyBlockers) {
    // Along +z from the origin: a square casting nothing at 1, half opacity at 2, opacity
    // (0.2, 0.4, 0.6) at 4, opaque at 6, shaded (no shader: opaque) at 8, and a sphere of
    // opacity 0.5 about z = 10 (hits at 9 and 11). Objects by index; -1 for none.
    enum { NONE, HALF, TINTED, OPAQUE, SHADED, BALL };
    struct Case {
        float tmin, tmax;
        int likely;
        float opacity[3];
        int blocker;
    };
    // Hits at the range ends count; an opaque hit stops the ray (and is its hit object).
    const Case cases[] = {
        {0.5f, 1.5f, -1, {0, 0, 0}, -1},
        {0.5f, 2.0f, -1, {0.5f, 0.5f, 0.5f}, -1},
        {2.0f, 3.0f, -1, {0.5f, 0.5f, 0.5f}, -1},
        {2.0001f, 4.0f, -1, {0.2f, 0.4f, 0.6f}, -1},
        {0.5f, 5.0f, -1, {0.6f, 0.7f, 0.8f}, -1},
        {0.5f, 7.0f, -1, {1, 1, 1}, OPAQUE},
        {0.5f, 7.0f, TINTED, {1, 1, 1}, OPAQUE},
        {0.5f, 7.0f, OPAQUE, {1, 1, 1}, OPAQUE},
        {0.5f, 7.0f, NONE, {1, 1, 1}, OPAQUE},
        // With two blockers in range the one met first stops the ray: the likely one.
        {0.5f, 20.0f, SHADED, {1, 1, 1}, SHADED},
        {0.5f, 20.0f, OPAQUE, {1, 1, 1}, OPAQUE},
        {6.5f, 20.0f, -1, {1, 1, 1}, SHADED},
        {8.5f, 20.0f, -1, {0.75f, 0.75f, 0.75f}, -1},
        {8.5f, 10.0f, BALL, {0.5f, 0.5f, 0.5f}, -1},
        {10.0f, 11.0f, -1, {0.5f, 0.5f, 0.5f}, -1},
        {12.0f, 20.0f, -1, {0, 0, 0}, -1},
        {5.0f, 1.0f, -1, {0, 0, 0}, -1},
    };
    for (int hierarchy : {LIST, HIERARCHY, NESTED}) {
        auto* place = new frontend::Transformation;
        place->matrix[3][2] = 10;
        place->inverse[3][2] = -10;
        const std::vector<GeomObject*> objects = {
            square(1, 1, 0, 0, casting(ShadowMode::NONE)),
            square(2, 1, 0, 0, casting(ShadowMode::BY_OPACITY, 0.5f, 0.5f, 0.5f)),
            square(4, 1, 0, 0, casting(ShadowMode::BY_OPACITY, 0.2f, 0.4f, 0.6f)),
            square(6, 1, 0, 0, casting(ShadowMode::OPAQUE, 0.1f, 0.1f, 0.1f)),
            square(8, 1, 0, 0, casting(ShadowMode::BY_SHADING)),
            new geometry::Sphere(1, -1, 1, 360, casting(ShadowMode::BY_OPACITY, 0.5f, 0.5f, 0.5f),
                                 place),
        };
        Scene scene(objects, hierarchy);
        for (const Case& c : cases) {
            Ray ray = rayFrom(0, 0, 0, 0, 0, 1, 1);
            ray.shadowFlag = 1;
            ray.tmin = c.tmin;
            ray.tmax = c.tmax;
            traceShadow(ray, scene.root(), c.likely < 0 ? nullptr : objects[c.likely], nullptr);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(ray.opacity[k], c.opacity[k], 1e-6)
                    << c.tmin << " to " << c.tmax << ", channel " << k << ", " << hierarchy;
            }
            EXPECT_EQ(ray.hitObject, c.blocker < 0 ? nullptr : objects[c.blocker])
                << c.tmin << " to " << c.tmax << ", " << hierarchy;
        }
    }
}

TEST(Traversal, ShadowWalkOutgrowsTheStackRoom) {
    // A list of 255 faint squares and, last, a hierarchy over six squares of half opacity: the
    // shadow ray pushes all 256 (the stack's in-object room) and takes the hierarchy first,
    // whose visit must grow the stack under the walk; every square counts.
    std::vector<GeomObject*> inner;
    GeomObject* innerList = nullptr;
    for (int i = 0; i < 6; ++i) {
        GeomObject* o =
            square(4.0f + float(i), 1, 0, 0, casting(ShadowMode::BY_OPACITY, 0.5f, 0.5f, 0.5f));
        o->next = innerList;
        innerList = o;
        inner.push_back(o);
    }
    GeomObject* list = new geometry::HierarchyNode(geometry::HIER_ALL, innerList);
    for (GeomObject* o : inner) o->next = nullptr;
    for (int i = 0; i < 255; ++i) {
        GeomObject* o = square(1.0f + float(i) / 256.0f, 1, 0, 0,
                               casting(ShadowMode::BY_OPACITY, 0.002f, 0.002f, 0.002f));
        o->next = list;
        list = o;
    }
    TraceContext& ctx = traceContext();
    ctx = TraceContext{};
    ctx.secondaryRoot = ctx.shadowRoot = ctx.primaryRoot = ctx.worldList = list;
    for (float tmax : {20.0f, 6.5f}) {
        Ray ray = rayFrom(0, 0, 0, 0, 0, 1, 1);
        ray.shadowFlag = 1;
        ray.tmin = 0.5f;
        ray.tmax = tmax;
        traceShadow(ray, list, nullptr, nullptr);
        // six or three hits of the hierarchy
        const double want = 1 - std::pow(0.998, 255) * (tmax > 10 ? 1 / 64.0 : 1 / 8.0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(ray.opacity[k], want, 1e-5) << tmax << ", channel " << k;
        }
        EXPECT_EQ(ray.hitObject, nullptr);
    }
    traceContext() = TraceContext{};
    geometry::deleteObjectList(list);
    for (GeomObject* o : inner) delete o;
}

TEST(Traversal, ShadowsHonourSampleVisibility) {
    // An opaque square seen only by the samples in [0.25, 0.5) blocks those shadow rays alone,
    // tried as the likely blocker or found by the traversal; a hidden likely blocker is no hit.
    for (int layout : {LIST, HIERARCHY, NESTED}) {
        frontend::GState* attrs = casting(ShadowMode::OPAQUE);
        attrs->sampleVisibility[0] = 0.25f;
        attrs->sampleVisibility[1] = 0.5f;
        GeomObject* hidden = square(3, 1, 0, 0, attrs);
        hidden->flags |= geometry::SAMPLE_VISIBILITY;
        Scene scene({hidden, square(9, 1, 5, 5)}, layout);
        for (float sample : {0.1f, 0.25f, 0.4f, 0.5f}) {
            const bool seen = sample >= 0.25f && sample < 0.5f;
            for (GeomObject* likely : {static_cast<GeomObject*>(nullptr), hidden}) {
                Ray ray = rayFrom(0, 0, 0, 0, 0, 1, 1);
                ray.shadowFlag = 1;
                ray.sampleValue = sample;
                ray.tmin = 0.5f;
                ray.tmax = 10;
                const RayStats before = rayStats();
                const RayCounters counted = rayCounters();
                traceShadow(ray, scene.root(), likely, nullptr);
                EXPECT_EQ(ray.hitObject, seen ? hidden : nullptr) << sample << ", " << layout;
                EXPECT_FLOAT_EQ(ray.opacity[0], seen ? 1.0f : 0.0f) << sample << ", " << layout;
                // The square is tested once (and hit when seen) whichever way it is reached.
                EXPECT_EQ(rayCounters().intersectionTests - counted.intersectionTests, 1u)
                    << sample << ", " << layout;
                EXPECT_EQ(rayCounters().intersectionHits - counted.intersectionHits, seen ? 1u : 0u)
                    << sample << ", " << layout;
                EXPECT_EQ(rayStats().shadowLikelyHits - before.shadowLikelyHits,
                          likely && seen ? 1u : 0u)
                    << sample << ", " << layout;
            }
        }
    }
}

TEST(Traversal, StatisticsCountRaysByDepth) {
    Scene scene({square(5)}, LIST);
    const uint64_t before = rayStats().rays[1];
    Ray ray = rayFrom(0, 0, 0, 0, 0, 1, 1);
    traceRay(ray, nullptr, nullptr);
    EXPECT_EQ(rayStats().rays[1], before + 1);
    FILE* out = std::tmpfile();
    printRayStats(out);
    EXPECT_GT(std::ftell(out), 0);
    std::fclose(out);
}

}  // namespace
}  // namespace pavo::raytrace
