/*
 * Builds small worlds for the global-illumination tests. makeAttrs turns SurfaceAttrs into a fresh
 * GState, and TestWorld links primitives, each with its own GState, in insertion order. prepare
 * then optionally meshes them and builds the secondary and shadow hierarchies, which it stores in
 * the global trace context; it must run after the last primitive is added and before any tracing.
 * pointLight wraps a natively registered light shader whose intensity sits in one file-level
 * variable. The destructor frees all of this and resets the context so it points at nothing freed.
 */
#include "raytrace/gi_util.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "geometry/hierarchy.h"
#include "geometry/object.h"
#include "geometry/polygon.h"
#include "geometry/shadervars.h"
#include "raytrace/attributes.h"
#include "raytrace/lights.h"
#include "raytrace/photon_map.h"
#include "raytrace/radiosity_mesh.h"
#include "raytrace/shade_hit.h"
#include "raytrace/trace_context.h"
#include "shading/registry.h"

namespace pavo::raytrace::testing {

namespace {

// Every light made by pointLight reads this, so the latest call's intensity applies to all of
// them.
float lightIntensity = 1;

// L runs from P to Ps and Cl is intensity over squared length, e.g. intensity 4 at distance 2
// gives 1 per channel; at zero distance Cl is black instead of dividing by zero.
int pointLightRun(geometry::ShaderVars* sv, void*, void*, uint32_t) {
    for (int k = 0; k < 3; ++k) sv->L[k] = sv->Ps[k] - sv->P[k];
    const float d2 = sv->L[0] * sv->L[0] + sv->L[1] * sv->L[1] + sv->L[2] * sv->L[2];
    for (int k = 0; k < 3; ++k) sv->Cl[k] = d2 > 0 ? lightIntensity / d2 : 0;
    if (d2 > 0 && sv->light && attrLightShadows(sv->light->gstate)) {
        // As "light" "shadows" "on" does for a compiled light: from the point to the light.
        const float d = std::sqrt(d2);
        const float toLight[3] = {-sv->L[0] / d, -sv->L[1] / d, -sv->L[2] / d};
        float T[3];
        // Transmission is traced along the unit direction back towards P for the full distance d,
        // and Cl is scaled by it per channel.
        traceTransmission(toLight, sv->Ps, sv->time, sv->sampleValue, T, d, nullptr);
        for (int k = 0; k < 3; ++k) sv->Cl[k] *= T[k];
    }
    return 1;
}

shading::ShaderPrototype* pointLightPrototype() {
    // The parameter table is only a null terminator, and the static local registers the shader
    // once per process.
    static shading::ParamInfo none[] = {{nullptr, 0, 0, 0}};
    static shading::ShaderPrototype* proto = shading::registerShader(
        "gi_test_pointlight", pointLightRun, nullptr, none, nullptr, shading::USES_ILLUMINATE);
    return proto;
}

}  // namespace

frontend::GState* makeAttrs(const SurfaceAttrs& a) {
    auto* gs = new frontend::GState;
    // Each bit of the light set is switched on.
    for (uint32_t& bits : gs->lightSet) bits = ~0u;
    for (int k = 0; k < 3; ++k) {
        gs->averageColor[k] = a.reflectance[k];
        gs->emissionColor[k] = a.emission[k];
        gs->specularColor[k] = a.specular[k];
    }
    gs->surfaceKd = a.kd;
    gs->surfaceKa = a.ka;
    if (a.emits) gs->flags |= frontend::GS_EMISSION_SET;
    if (a.caustics) gs->flags |= frontend::GS_CAUSTICS;
    // GS_SPECULAR is set only when the specular colour's channels sum above zero.
    if (a.specular[0] + a.specular[1] + a.specular[2] > 0) gs->flags |= frontend::GS_SPECULAR;
    // Cleared explicitly otherwise, so the flag follows a.twoSided whatever the default GState
    // holds.
    if (a.twoSided) {
        gs->flags |= frontend::GS_TWO_SIDED;
    } else {
        gs->flags &= ~frontend::GS_TWO_SIDED;
    }
    gs->patchSize = a.patchSize;
    gs->elementSize = a.elemSize;
    gs->minSize = a.minSize;
    gs->zonal = int8_t(a.zonal);
    return gs;
}

// Starts from an empty trace context so state from earlier tests cannot leak in.
TestWorld::TestWorld() {
    installRadiosityHooks();
    traceContext() = TraceContext{};
}

// The hierarchies are deleted before the object list they were built over, and the context is
// reset last so it no longer points at freed objects.
TestWorld::~TestWorld() {
    photonTree().clear();
    freeLightsTo(nullptr);
    delete static_cast<geometry::HierarchyNode*>(secondary_);
    delete static_cast<geometry::HierarchyNode*>(shadow_);
    geometry::deleteObjectList(head_);
    forgetLightCaches();
    traceContext() = TraceContext{};
}

// Bounds are refreshed before linking; appending through the tail pointer keeps insertion order.
geometry::Gprim* TestWorld::add(geometry::Gprim* prim) {
    prim->refreshBounds();
    *tail_ = prim;
    tail_ = &prim->next;
    return prim;
}

// The corners fill a zeroed 12-float array that the polygon takes over, together with a new GState
// from makeAttrs.
geometry::Gprim* TestWorld::quad(std::initializer_list<float> corners, const SurfaceAttrs& a) {
    auto v = std::make_unique<float[]>(12);
    std::copy(corners.begin(), corners.end(), v.get());
    return add(new geometry::Polygon(4, std::move(v), nullptr, makeAttrs(a), nullptr));
}

// Both hierarchies cover the whole list, so every primitive must already be added.
void TestWorld::prepare(bool mesh) {
    if (mesh) {
        geometry::meshObjectListForRadiosity(head_);
    }
    secondary_ = new geometry::HierarchyNode(geometry::HIER_SECONDARY, head_);
    shadow_ = new geometry::HierarchyNode(geometry::HIER_SHADOW, head_);
    TraceContext& ctx = traceContext();
    ctx.worldList = head_;
    ctx.secondaryRoot = secondary_;
    ctx.shadowRoot = shadow_;
    ctx.minShadowBias = 0.001f;
}

LightInstance* TestWorld::pointLight(float intensity, int photons, int samples) {
    lightIntensity = intensity;
    auto* gs = new frontend::GState;
    gs->photons = photons;
    gs->shadowRays = int16_t(samples);
    return new LightInstance(pointLightPrototype(), -1, gs, nullptr);
}

// Floor check: edge01 = (0, 0, 2h) and edge02 = (2h, 0, 2h) give the cross product (0, 4h², 0),
// pointing up into the box.
void closedBox(TestWorld& w, float h, const SurfaceAttrs& a) {
    // Corner orders chosen so that each wall's normal (edge01 x edge02) points inwards.
    w.quad({-h, -h, -h, -h, -h, h, h, -h, h, h, -h, -h}, a);  // floor, y = -h
    w.quad({-h, h, -h, h, h, -h, h, h, h, -h, h, h}, a);      // ceiling, y = h
    w.quad({-h, -h, -h, -h, h, -h, -h, h, h, -h, -h, h}, a);  // x = -h
    w.quad({h, -h, -h, h, -h, h, h, h, h, h, h, -h}, a);      // x = h
    w.quad({-h, -h, -h, h, -h, -h, h, h, -h, -h, h, -h}, a);  // z = -h
    w.quad({-h, -h, h, -h, h, h, h, h, h, h, -h, h}, a);      // z = h
}

// The circle loop is inner, so u runs fastest: 9 × 5 = 45 points of 4 floats. h = sqrt(0.5)
// weights the 90-degree arc midpoints, and corner points get h × h = 0.5.
NurbsSphere::NurbsSphere(float radius, const float centre[3], float tiltDegrees) {
    const float h = std::sqrt(0.5f);
    // Circle points (x, y, weight) around the axis; meridian points (r, z, weight).
    const float circle[NU][3] = {{1, 0, 1},  {1, 1, h},   {0, 1, 1},  {-1, 1, h}, {-1, 0, 1},
                                 {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
    const float meridian[NV][3] = {{0, -1, 1}, {1, -1, h}, {1, 0, 1}, {1, 1, h}, {0, 1, 1}};
    const float a = tiltDegrees * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
    for (const auto& m : meridian) {
        for (const auto& q : circle) {
            // At the poles m[0] is 0, so the whole circle collapses to one point, giving the
            // degenerate edges.
            const float x = radius * q[0] * m[0], y = radius * q[1] * m[0], z = radius * m[1];
            const float w = q[2] * m[2];
            // Tilting rotates y and z about x by the angle before the centre is added; the result
            // is then premultiplied by w.
            const float p[3] = {x + centre[0], c * y - s * z + centre[1], s * y + c * z + centre[2]};
            pw.insert(pw.end(), {p[0] * w, p[1] * w, p[2] * w, w});
        }
    }
}

}  // namespace pavo::raytrace::testing
