#include "raytrace/bouncer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/gstate.h"
#include "frontend/ri_options.h"
#include "frontend/string_table.h"
#include "geometry/object.h"
#include "geometry/shadervars.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "raytrace/frame.h"
#include "raytrace/lights.h"
#include "raytrace/minimiser.h"
#include "raytrace/photon_map.h"
#include "raytrace/radiosity.h"
#include "raytrace/radiosity_mesh.h"
#include "geometry/random.h"
#include "geometry/ray.h"
#include "raytrace/shade_hit.h"
#include "raytrace/trace_context.h"
#include "raytrace/traversal.h"
#include "shading/registry.h"
#include "shading/shading_functions.h"

namespace pavo::raytrace {

using geometry::GeomObject;
using geometry::Gprim;
using geometry::ShaderVars;
using geometry::cross3;
using geometry::dot3;
using geometry::len3;
using geometry::normalize3;
using geometry::sub3;

namespace {

BounceRequest request;

// The wavefront may converge to a line or a point at the receiver; the concentration along
// each principal direction is held at this factor there.
constexpr float MIN_FOCUS_DISTANCE_FACTOR = 0.01f;
// Contributions of a path adding up to this or more are not accumulated during a solve.
constexpr float MAX_PATH_COLOUR = 100;

const frontend::GState* attrsOf(const GeomObject* o) {
    return radiosityAttributes(o);
}

void scaled(float out[3], const float v[3], float s) {
    for (int k = 0; k < 3; ++k) out[k] = v[k] * s;
}

// Unit copy, or zero when shorter than 1e-12.
void unit(float out[3], const float v[3]) {
    const float l = len3(v);
    if (l < 1e-12f) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    scaled(out, v, 1 / l);
}

float clampUnit(float c) {
    return std::clamp(c, -1.0f, 1.0f);
}

// World point and normal of the reflector at (u, v); the normal faces the incoming light.
void reflectorPoint(float u, float v, float P[3], float N[3], float I[3]) {
    Gprim* g = request.reflector;
    float op[3], on[3];
    g->evalP(u, v, op);
    geometry::xformPoint(g->objectToWorld, request.time, op, P);
    g->evalN(u, v, on);
    if (g->flags & geometry::FLIP_NORMALS) {
        for (float& c : on) c = -c;
    }
    geometry::xformNormal(g->objectToWorld, request.time, on, N);
    sub3(P, request.lightPosition, I);
    if (dot3(I, N) > 0) {
        scaled(N, N, -1);
    }
    unit(N, N);
}

void reportNotTrue(const char* lead, const ReflectionPoint& r, const float t[3],
                   const float out[3], float cosine) {
    if (frontend::debugLevel < 2 || !radiosityInProgress()) {
        return;
    }
    const float* s = request.lightPosition;
    const float* p = request.point;
    std::fprintf(stderr, "%sNot a true reflection %g %g    %d iters\n", lead, double(r.u),
                 double(r.v), int(r.iterations));
    std::fprintf(stderr, "\tsourceP = %g %g %g, receiverP = %g %g %g\n", double(s[0]),
                 double(s[1]), double(s[2]), double(p[0]), double(p[1]), double(p[2]));
    std::fprintf(stderr, "\tR = %g %g %g, Ref = %g %g %g, dot = %g\n", double(t[0]), double(t[1]),
                 double(t[2]), double(out[0]), double(out[1]), double(out[2]), double(cosine));
}

// Runs `light` at P with normal N for the private record; returns the light position.
void sampleLight(LightInstance* light, const float P[3], const float N[3], GeomObject* object,
                 ShaderVars& rec, float Cl[3], float position[3]) {
    float L[3];
    light->sample(P, N, 1.5707964f, L, position, Cl, object, true, 0, 1, &rec);
}

int runBouncerLight(ShaderVars* sv, void*, void*, uint32_t) {
    bouncerLight(sv->Ps, sv->illuminateAxis, sv->Cl, sv->object);
    return sv->Cl[0] + sv->Cl[1] + sv->Cl[2] > 0 ? 1 : 0;
}

int runIndirectLight(ShaderVars* sv, void* params, void*, uint32_t) {
    float algorithm = 1;
    if (params) {
        std::memcpy(&algorithm, params, sizeof algorithm);
    }
    const int a = std::isfinite(algorithm) ? int(std::clamp(algorithm, -1e6f, 1e6f)) : 1;
    indirectLight(sv->Ps, sv->illuminateAxis, sv, a, sv->L, sv->Cl);
    return sv->Cl[0] + sv->Cl[1] + sv->Cl[2] > 0 ? 1 : 0;
}

}  // namespace

BounceRequest& bounceRequest() {
    return request;
}

BouncePath* bouncePathsOf(const Gprim* receiver) {
    return static_cast<BouncePath*>(receiver->reflectionCache());
}

void freeBouncePaths(Gprim* receiver) {
    auto* p = static_cast<BouncePath*>(receiver->reflectionCache());
    if (p) {
        receiver->extras().reflectionCache = nullptr;
    }
    while (p) {
        BouncePath* next = p->next;
        delete p;
        p = next;
    }
}

void registerBuiltinLights() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    static shading::ParamInfo bouncerParams[] = {
        {frontend::internString("__dummy"), frontend::VT_FLOAT, 1, 4}, {nullptr, 0, 0, 0}};
    static float bouncerDefault = 1.0f;
    static shading::ParamInfo indirectParams[] = {
        {frontend::internString("algorithm"), frontend::VT_FLOAT, 1, 4}, {nullptr, 0, 0, 0}};
    static float indirectDefault = 1.0f;
    shading::ShaderPrototype* b =
        shading::registerShader("bouncer", runBouncerLight, nullptr, bouncerParams,
                                reinterpret_cast<uint8_t*>(&bouncerDefault), 0);
    shading::ShaderPrototype* i = shading::registerShader(
        "indirect", runIndirectLight, nullptr, indirectParams,
        reinterpret_cast<uint8_t*>(&indirectDefault), shading::USES_ILLUMINATE);
    if (b) b->type = shading::SHADER_TYPE_LIGHT;
    if (i) i->type = shading::SHADER_TYPE_LIGHT;
}

// ---- wavefronts -----------------------------------------------------------------------------

Wavefront rotateCurvature(const Wavefront& w, const float a[3]) {
    Wavefront r;
    const float c = std::clamp(dot3(w.e1, a), -0.9999f, 1.0f);
    float angle = std::acos(c);
    if (dot3(w.e2, a) < 0) {
        angle = -angle;
    }
    const float s = std::sin(angle);
    geometry::set3(r.e1, a[0], a[1], a[2]);
    geometry::set3(r.n, w.n[0], w.n[1], w.n[2]);
    cross3(r.n, a, r.e2);
    r.k1 = c * c * w.k1 + s * s * w.k2;
    r.k2 = c * c * w.k2 + s * s * w.k1;
    r.k12 = c * s * (w.k1 - w.k2);
    r.intensity = w.intensity;
    r.flag = 0;
    return r;
}

void diagonalizeCurvature(Wavefront& w) {
    if (!(std::fabs(w.k12) > 0.0001f)) {
        return;
    }
    // The angle that zeroes the cross term of the rotated tensor.
    const float theta = std::atan2(2 * w.k12, w.k1 - w.k2) / 2;
    const float c = std::cos(theta), s = std::sin(theta);
    float e1[3];
    for (int k = 0; k < 3; ++k) e1[k] = c * w.e1[k] + s * w.e2[k];
    const float k11 = w.k1, k22 = w.k2, k12 = w.k12;
    geometry::set3(w.e1, e1[0], e1[1], e1[2]);
    cross3(w.n, w.e1, w.e2);
    w.k1 = c * c * k11 + s * s * k22 + 2 * s * c * k12;
    w.k2 = s * s * k11 + c * c * k22 - 2 * s * c * k12;
    w.k12 = 0;
}

namespace {

// The intensity factor of a transformed wavefront: the old factor times the ratio of the old
// and new Gaussian curvatures (held finite for a wavefront that leaves flat).
float transformedIntensity(const Wavefront& before, const Wavefront& after) {
    const float old = std::fabs(before.k1 * before.k2);
    const float now = std::max(std::fabs(after.k1 * after.k2), 1e-30f);
    return before.intensity * old / now;
}

// Completes a transformed wavefront: frame (a, dir x a, dir), principal form, intensity.
void finishWavefront(Wavefront& out, const Wavefront& before, const float a[3],
                     const float dir[3]) {
    geometry::set3(out.e1, a[0], a[1], a[2]);
    geometry::set3(out.n, dir[0], dir[1], dir[2]);
    cross3(dir, a, out.e2);
    diagonalizeCurvature(out);
    out.intensity = transformedIntensity(before, out);
}

}  // namespace

Wavefront reflectWavefront(const Wavefront& w, const Wavefront& s) {
    const float dn = dot3(s.n, w.n);
    float R[3];
    for (int k = 0; k < 3; ++k) R[k] = w.n[k] - 2 * dn * s.n[k];
    unit(R, R);
    const float c = std::max(std::fabs(dn), 1e-6f);
    float a[3];
    if (c >= 0.9999f) {
        geometry::set3(a, w.e1[0], w.e1[1], w.e1[2]);
    } else {
        cross3(s.n, w.n, a);
        unit(a, a);
    }
    const Wavefront W = rotateCurvature(w, a);
    const Wavefront S = rotateCurvature(s, a);
    Wavefront out;
    out.k1 = W.k1 + 2 * c * S.k1;
    out.k2 = W.k2 + (2 / c) * S.k2;
    out.k12 = -W.k12 - 2 * S.k12;
    finishWavefront(out, w, a, R);
    return out;
}

bool refractWavefront(const Wavefront& w, const Wavefront& s, float eta, Wavefront& out) {
    float T[3];
    shading::refractVector(w.n, s.n, eta, T);
    if (len3(T) < 0.0001f) {
        return false;
    }
    unit(T, T);
    const float ci = std::fabs(dot3(s.n, w.n)), ct = std::fabs(dot3(s.n, T));
    if (ct < 1e-6f) {
        return false;
    }
    float a[3];
    if (std::acos(clampUnit(ci)) > 0.00001f) {
        cross3(s.n, w.n, a);
        unit(a, a);
    } else {
        geometry::set3(a, w.e1[0], w.e1[1], w.e1[2]);
    }
    const Wavefront W = rotateCurvature(w, a);
    const Wavefront S = rotateCurvature(s, a);
    const float mu = ct - eta * ci;
    out = Wavefront{};
    out.k1 = eta * W.k1 + mu * S.k1;
    out.k2 = (eta * ci * ci / (ct * ct)) * W.k2 + (mu / (ct * ct)) * S.k2;
    out.k12 = (mu / ct) * S.k12 + (eta * ci / ct) * W.k12;
    finishWavefront(out, w, a, T);
    return true;
}

Wavefront surfaceCurvature(Gprim* g, float u, float v, float time) {
    const float h = 0.005f;
    float pu[3], pv[3], puh[3], pvh[3], pu2[3], pv2[3];
    g->evalDerivs(u, v, pu, pv);
    const float su = u >= 0.995f ? -h : h;
    const float sv = v >= 0.995f ? -h : h;
    g->evalDerivs(u + su, v, puh, pv2);
    g->evalDerivs(u, v + sv, pu2, pvh);
    float puu[3], pvv[3], puv[3];
    for (int k = 0; k < 3; ++k) {
        puu[k] = (puh[k] - pu[k]) / su;
        pvv[k] = (pvh[k] - pv[k]) / sv;
        puv[k] = (pu2[k] - pu[k]) / sv;
    }
    auto world = [&](float x[3]) {
        float o[3];
        geometry::xformVector(g->objectToWorld, time, x, o);
        geometry::set3(x, o[0], o[1], o[2]);
    };
    world(pu);
    world(pv);
    world(puu);
    world(pvv);
    world(puv);
    Wavefront s;
    cross3(pu, pv, s.n);
    unit(s.n, s.n);
    const float lu = len3(pu), lv = len3(pv);
    auto signedOf = [&](const float x[3], float denominator) {
        if (!(denominator > 1e-12f)) {
            return 0.0f;
        }
        const float k = len3(x) / denominator;
        return dot3(x, s.n) < 0 ? -k : k;
    };
    s.k1 = signedOf(puu, lu * lu);
    s.k2 = signedOf(pvv, lv * lv);
    s.k12 = signedOf(puv, lu * lv);
    unit(s.e1, pu);
    cross3(s.n, s.e1, s.e2);
    s.intensity = 0;
    s.flag = 0;
    diagonalizeCurvature(s);
    return s;
}

float propagatedIntensity(const Wavefront& w, float d) {
    auto focus = [](float k, float dist) {
        float q = 1 - k * dist;
        if (std::fabs(q) < MIN_FOCUS_DISTANCE_FACTOR) {
            q = q < 0 ? -MIN_FOCUS_DISTANCE_FACTOR : MIN_FOCUS_DISTANCE_FACTOR;
        }
        return k / q;
    };
    return std::fabs(focus(w.k1, d) * focus(w.k2, d)) * w.intensity;
}

// ---- reflection search ----------------------------------------------------------------------

float patchPenalty(const float* uv, void*) {
    const RadiosityPatch* p = request.patch;
    float penalty = 0;
    if (uv[0] < p->u0) penalty += p->u0 - uv[0];
    if (uv[0] > p->u1) penalty += uv[0] - p->u1;
    if (uv[1] < p->v0) penalty += p->v0 - uv[1];
    if (uv[1] > p->v1) penalty += uv[1] - p->v1;
    return penalty;
}

namespace {

// The objective at any (u, v) of the reflector, inside the current patch or not.
float objectiveAt(float u, float v) {
    float P[3], N[3], I[3], t[3];
    reflectorPoint(u, v, P, N, I);
    sub3(request.point, P, t);
    if (!request.refraction) {
        float R[3];
        const float d = dot3(N, I);
        for (int k = 0; k < 3; ++k) R[k] = I[k] - 2 * d * N[k];
        const float lengths = len3(t) * len3(R);
        return lengths > 0 ? -dot3(R, t) / lengths : 1;
    }
    const float li = len3(I), lt = len3(t);
    if (!(li > 0) || !(lt > 0)) {
        return 1;
    }
    const float ci = -dot3(N, I) / li, co = -dot3(t, N) / lt;
    const float si2 = 1 - ci * ci, so2 = 1 - co * co;
    if (si2 < 1e-12f) {
        // Normal incidence: Snell's law holds only for a straight-through ray.
        return so2 < 1e-12f ? 0.0f : 1.0f;
    }
    return std::fabs(request.eta - std::sqrt(std::max(so2, 0.0f) / si2));
}

// The search stops when its steps fall below this (in u and v).
constexpr float SEARCH_TOLERANCE = 0.0001f;
// A point found this close to a patch edge (a few final steps of the search) lies on it.
constexpr float EDGE_BAND = 4 * SEARCH_TOLERANCE;

// Half the width of the band along the patch's edges in one parameter: narrower than a patch
// of a hundredth, so that a point 1% inside still counts as inside.
float edgeBand(float lo, float hi) {
    return std::min(EDGE_BAND, (hi - lo) / 200);
}

// Whether the reflector's parameter `axis` (0 u, 1 v) closes on itself: its 0 and 1 edges are
// one curve (the seam of a full quadric), as the mesh shares vertices there.
bool closedSeam(int axis, float other) {
    Gprim* g = request.reflector;
    float a[2] = {0, 0}, b[2] = {1, 1};
    a[1 - axis] = b[1 - axis] = other;
    float pa[3], pb[3];
    g->evalP(a[0], a[1], pa);
    g->evalP(b[0], b[1], pb);
    float wa[3], wb[3];
    geometry::xformPoint(g->objectToWorld, request.time, pa, wa);
    geometry::xformPoint(g->objectToWorld, request.time, pb, wb);
    return geometry::dist3(wa, wb) < VERTEX_SHARING_DISTANCE;
}

// The edge of the patch within the band of x in one parameter: -1 none, 0 the low, 1 the high.
int edgeOf(float x, float lo, float hi) {
    const float band = edgeBand(lo, hi);
    if (x - lo <= band && x - lo <= hi - x) {
        return 0;
    }
    if (hi - x <= band) {
        return 1;
    }
    return -1;
}

// One edge line of the current patch: parameter `axis` stays at `at` while the other runs
// over [lo, hi].
struct EdgeLine {
    int axis;
    float at, lo, hi;
};

float edgeLineObjective(const float* x, void* context) {
    const auto* e = static_cast<const EdgeLine*>(context);
    if (!(x[0] >= e->lo && x[0] <= e->hi)) {
        return 1;
    }
    float q[2];
    q[e->axis] = e->at;
    q[1 - e->axis] = x[0];
    return objectiveAt(q[0], q[1]);
}

float edgeLinePenalty(const float* x, void* context) {
    const auto* e = static_cast<const EdgeLine*>(context);
    return x[0] < e->lo ? e->lo - x[0] : x[0] > e->hi ? x[0] - e->hi : 0.0f;
}

// Where the objective is least along an edge line. The search starts at the middle of the
// line, so the two patches that share the edge find the same point.
float edgeLineMinimum(const EdgeLine& line) {
    SearchFunctions f;
    f.objective = edgeLineObjective;
    f.penalty = edgeLinePenalty;
    f.context = const_cast<EdgeLine*>(&line);
    float start = (line.lo + line.hi) / 2, step = (line.hi - line.lo) / 16, out = start;
    patternSearch(f, &start, &step, &out, 1, 200, SEARCH_TOLERANCE, nullptr);
    return out;
}

// The shared edges of the current patch that a found point lies on, one parameter at a time
// (-1 none, 0 the low edge, 1 the high): edges inside the primitive and closed seams. False
// when the point lies on an outer edge of the primitive, where it fails as not strictly inside.
bool sharedEdgesOf(const RadiosityPatch* p, const float uv[2], int edges[2]) {
    const float lo[2] = {p->u0, p->v0}, hi[2] = {p->u1, p->v1};
    for (int k = 0; k < 2; ++k) {
        edges[k] = edgeOf(uv[k], lo[k], hi[k]);
        if (edges[k] < 0) {
            continue;
        }
        const float c = edges[k] ? hi[k] : lo[k];
        if ((c <= 0 || c >= 1) && !closedSeam(k, uv[1 - k])) {
            edges[k] = -1;
            if (!(uv[k] > lo[k] && uv[k] < hi[k])) {
                return false;
            }
        }
    }
    return true;
}

// Whether a point on shared edges of the current patch is this patch's. An edge holds the
// point only when the objective does not fall a small step across it, and then for one patch:
// the edge belongs to the patch above it (half-open spans). Both patches judge the edge at the
// same point, the least objective along it, so their answers agree however far apart along
// the edge their own searches stopped.
bool ownsEdgePoint(const RadiosityPatch* p, const int edges[2]) {
    const float lo[2] = {p->u0, p->v0}, hi[2] = {p->u1, p->v1};
    for (int k = 0; k < 2; ++k) {
        if (edges[k] < 0) {
            continue;
        }
        float c = edges[k] ? hi[k] : lo[k];
        if (c <= 0 || c >= 1) {
            c = 0;  // a seam: both sides name it alike
        }
        const float along = edgeLineMinimum(EdgeLine{k, c, lo[1 - k], hi[1 - k]});
        const float h = edgeBand(lo[k], hi[k]);
        auto f = [&](float x) {
            float q[2];
            q[k] = x < 0 ? x + 1 : x > 1 ? x - 1 : x;  // across a seam
            q[1 - k] = along;
            return objectiveAt(q[0], q[1]);
        };
        const float here = f(c), below = f(c - h), above = f(c + h);
        if (edges[k] == 0 ? below < here : (above < here || !(below < here))) {
            return false;
        }
    }
    return true;
}

}  // namespace

float reflectionObjective(const float* uv, void*) {
    const RadiosityPatch* p = request.patch;
    const float u = uv[0], v = uv[1];
    if (!(u >= p->u0 && u <= p->u1 && v >= p->v0 && v <= p->v1)) {
        return 1;
    }
    return objectiveAt(u, v);
}

bool findReflectionPoint(BouncePath* path, ReflectionPoint& r) {
    const RadiosityPatch* p = request.patch;
    float start[2];
    if (path && path->found) {
        start[0] = path->u;
        start[1] = path->v;
    } else {
        start[0] = (p->u0 + p->u1) / 2;
        start[1] = (p->v0 + p->v1) / 2;
    }
    float steps[2] = {(p->u1 - p->u0) / 16, (p->v1 - p->v0) / 16};
    SearchFunctions f;
    f.objective = reflectionObjective;
    f.penalty = patchPenalty;
    float uv[2];
    SearchResult info;
    patternSearch(f, start, steps, uv, 2, 200, SEARCH_TOLERANCE, &info);
    r.iterations = info.iterations;
    if (path) {
        path->u = uv[0];
        path->v = uv[1];
        path->found = 1;
    }
    r.u = uv[0];
    r.v = uv[1];
    int edges[2];
    if (!sharedEdgesOf(p, uv, edges)) {
        return false;
    }
    reflectorPoint(uv[0], uv[1], r.P, r.N, r.I);
    if (geometry::dist3(r.P, request.point) < 0.01f) {
        return false;
    }
    float out[3];
    if (request.refraction) {
        float In[3];
        unit(In, r.I);
        shading::refractVector(In, r.N, request.eta, out);
        if (len3(out) < 0.0001f) {
            return false;
        }
    } else {
        const float d = dot3(r.N, r.I);
        for (int k = 0; k < 3; ++k) out[k] = r.I[k] - 2 * d * r.N[k];
    }
    unit(out, out);
    sub3(request.point, r.P, r.toReceiver);
    const float d = len3(r.toReceiver);
    const float cosine = d > 0 ? dot3(r.toReceiver, out) / d : 0;
    // Points on a patch's edge are judged only once they pass as reflections (the judgement
    // searches along the edge); they failed silently before they could be judged.
    const bool inside = uv[0] > p->u0 && uv[0] < p->u1 && uv[1] > p->v0 && uv[1] < p->v1;
    if (cosine < 0.9925f) {
        if (inside) {
            reportNotTrue("", r, r.toReceiver, out, cosine);
        }
        return false;
    }
    if (cosine > 1.0075f) {
        if (inside) {
            reportNotTrue("Huh?  ", r, r.toReceiver, out, cosine);
        }
        return false;
    }
    if ((edges[0] >= 0 || edges[1] >= 0) && !ownsEdgePoint(p, edges)) {
        return false;
    }
    float dir[3];
    scaled(dir, r.toReceiver, 1 / d);
    traceTransmission(dir, r.P, request.time, 0.5f, r.transmission, d - 0.01f, nullptr);
    return r.transmission[0] + r.transmission[1] + r.transmission[2] > 0.005f;
}

void computeBounce(LightInstance* light, BouncePath* path, float colour[3], int n) {
    colour[0] = colour[1] = colour[2] = 0;
    if (!light || (light->kind != LIGHT_DIRECTIONAL && light->kind != LIGHT_AREA) || n < 1 ||
        !request.patch || !request.reflector) {
        return;
    }
    ShaderVars rec{};
    geometry::set3(rec.Ps, request.point[0], request.point[1], request.point[2]);
    geometry::set3(rec.illuminateAxis, request.axis[0], request.axis[1], request.axis[2]);
    rec.light = light;
    rec.time = request.time;
    rec.rayDepth = 1;
    // Without a path every search starts at the patch centre, so a light sample at the same
    // position as the one before finds the same point: the search runs once per light
    // position rather than once per sample.
    ReflectionPoint r;
    bool searched = false, found = false;
    float searchedFrom[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        float Cl[3];
        sampleLight(light, request.point, request.axis, request.receiver, rec, Cl,
                    request.lightPosition);
        if (path || !searched ||
            std::memcmp(searchedFrom, request.lightPosition, sizeof searchedFrom)) {
            found = findReflectionPoint(path, r);
            searched = true;
            std::memcpy(searchedFrom, request.lightPosition, sizeof searchedFrom);
        }
        if (!found) {
            continue;
        }
        float Cr[3], position[3];
        sampleLight(light, r.P, r.N, request.reflector, rec, Cr, position);
        const float d = len3(r.toReceiver);
        if (!(dot3(r.toReceiver, request.axis) < 0) || !(d > 0)) {
            continue;
        }
        Wavefront w;
        const float rl = len3(r.I);
        if (!(rl > 0)) {
            continue;
        }
        scaled(w.n, r.I, 1 / rl);
        float e2[3];
        geometry::perpendicularFrame(w.n, w.e1, e2);
        cross3(w.n, w.e1, w.e2);
        w.k1 = w.k2 = -1 / rl;
        w.k12 = 1 / (rl * rl);
        w.intensity = rl * rl;
        w.flag = 1;
        Wavefront s = surfaceCurvature(request.reflector, r.u, r.v, request.time);
        if (dot3(s.n, r.toReceiver) < 0) {
            s.k1 = -s.k1;
            s.k2 = -s.k2;
            s.k12 = -s.k12;
        }
        Wavefront out;
        if (request.refraction) {
            if (!refractWavefront(w, s, request.eta, out)) {
                continue;
            }
        } else {
            out = reflectWavefront(w, s);
        }
        const float f = propagatedIntensity(out, d);
        const float c = -dot3(r.toReceiver, request.axis) / d;
        for (int k = 0; k < 3; ++k) {
            colour[k] += Cr[k] * c * f * r.transmission[k];
        }
    }
    for (int k = 0; k < 3; ++k) {
        colour[k] /= float(n);
    }
}

// ---- the "bouncer" light ----------------------------------------------------------------------

namespace {

bool setReflector(RadiosityPatch* patch, const float** filter) {
    request.patch = patch;
    request.reflector = patch->gprim;
    const frontend::GState* gs = attrsOf(patch->gprim);
    if (gs->flags & frontend::GS_SPECULAR) {
        request.refraction = false;
        *filter = gs->specularColor;
        return true;
    }
    if ((gs->flags & frontend::GS_REFRACTION) && gs->refractionIndex > 0) {
        request.refraction = true;
        request.eta = 1 / gs->refractionIndex;
        *filter = gs->refractionColor;
        return true;
    }
    return false;
}

void recordBouncePaths(Gprim*, RadiosityPatch* patch, float accumulators[3]) {
    const float* filter = nullptr;
    if (!setReflector(patch, &filter)) {
        return;
    }
    auto* receiver = static_cast<Gprim*>(request.receiver);
    float sum[3] = {0, 0, 0};
    for (LightIterator it(lightListHead(), nullptr, false); it.light(); it.advance()) {
        LightInstance* light = it.light();
        float c[3];
        computeBounce(light, nullptr, c, std::max(renderState().timeStrata, 1));
        const float total = c[0] + c[1] + c[2];
        if (!(total > 1e-6f)) {
            continue;
        }
        if (total < MAX_PATH_COLOUR) {
            for (int k = 0; k < 3; ++k) sum[k] += c[k];
        }
        bool known = false;
        for (BouncePath* b = bouncePathsOf(receiver); b; b = b->next) {
            if (b->light == light && b->patch == patch) {
                known = true;
                break;
            }
        }
        if (!known) {
            auto* b = new BouncePath;
            b->light = light;
            b->patch = patch;
            b->next = bouncePathsOf(receiver);
            receiver->extras().reflectionCache = b;
            if (frontend::debugLevel >= 2) {
                std::fprintf(stderr,
                             "Recording path: lt %p -> patch %p -> obj %p\n\t Receiver at %g %g "
                             "%g,  path color = %.4g\n",
                             static_cast<void*>(light), static_cast<void*>(patch),
                             static_cast<void*>(receiver), double(request.point[0]),
                             double(request.point[1]), double(request.point[2]), double(total));
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        accumulators[k] += sum[k] * filter[k];
    }
}

}  // namespace

void bouncerLight(const float P[3], const float axis[3], float colour[3], GeomObject* receiver) {
    colour[0] = colour[1] = colour[2] = 0;
    if (!receiver || !geometry::isPrimitiveType(receiver->type) ||
        !(attrsOf(receiver)->flags & frontend::GS_CAUSTICS)) {
        return;
    }
    geometry::set3(request.point, P[0], P[1], P[2]);
    geometry::set3(request.axis, axis[0], axis[1], axis[2]);
    request.receiver = receiver;
    request.time = traceContext().shutterOpen;
    if (radiosityInProgress()) {
        forEachPatch(
            traceContext().worldList,
            [&](Gprim* g, RadiosityPatch* p, int) { recordBouncePaths(g, p, colour); }, true);
        return;
    }
    const int n = std::max(renderState().timeStrata, 1);
    for (BouncePath* b = bouncePathsOf(static_cast<Gprim*>(receiver)); b; b = b->next) {
        const float* filter = nullptr;
        if (!setReflector(b->patch, &filter)) {
            continue;
        }
        float c[3];
        computeBounce(b->light, b, c, n);
        for (int k = 0; k < 3; ++k) {
            colour[k] += c[k] * filter[k];
        }
    }
}

// ---- the "indirect" light -----------------------------------------------------------------------

void indirectLight(const float P[3], const float axis[3], ShaderVars* sv, int algorithm,
                   float L[3], float colour[3]) {
    colour[0] = colour[1] = colour[2] = 0;
    const TraceContext& ctx = traceContext();
    if (sv->rayDepth >= ctx.maxRayLevel) {
        return;
    }
    if (algorithm == 2 && sv->indirectLevel > 0 && !photonTree().empty()) {
        photonEstimate(P, nullptr, colour);
        return;
    }
    float a[3], e1[3], e2[3], h[3];
    unit(a, axis);
    geometry::perpendicularFrame(a, e1, e2);
    hemisphereSample(sv->sampleNumber, std::max(sv->sampleCount, 1), 0, h);
    float direction[3];
    for (int k = 0; k < 3; ++k) direction[k] = h[0] * e1[k] + h[1] * e2[k] + h[2] * a[k];
    Ray ray;
    ray.set(P, direction, sv->time, sv->rayDepth + 1, sv->rayWeight, 0);
    ray.indirectLevel = sv->indirectLevel + 1;
    ray.tmin = ctx.minShadowBias;
    const int32_t saved = lastShadingId();
    traceRay(ray, nullptr, nullptr);
    lastShadingId() = saved;
    for (int k = 0; k < 3; ++k) {
        L[k] = -ray.direction[k];
        colour[k] = ray.colour[k];
    }
}

}  // namespace pavo::raytrace
