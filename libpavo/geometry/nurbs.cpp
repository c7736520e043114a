/*
 * Evaluates a tensor-product B-spline surface, rational when any weight differs from 1, over the
 * knot-space rectangle [umin, umax] x [vmin, vmax]. The constructor packs both knot vectors into
 * one array, converts any of three control-point layouts to xyz triples, and clamps the rectangle
 * to the valid knot interval. Every evaluator maps a patch parameter in [0, 1] to knot space as
 * min + span * t and then accumulates basis times control values through sums() or
 * blendVertexValues(). Rays go through the diced grid. The hits are filtered by the trim loops in
 * knot space, and completeHit fills in knot-space u, v, s and t, the normal and the variables.
 */
#include "geometry/nurbs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "geometry/attrs.h"
#include "geometry/basis.h"
#include "geometry/bounds.h"
#include "geometry/dice.h"
#include "geometry/primvars.h"
#include "geometry/trim.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "geometry/ray.h"

namespace pavo::geometry {

using frontend::reportError;

NuPatch::NuPatch(int cu, int ou, const float* uk, float u0, float u1, int cv, int ov,
                 const float* vk, float v0, float v1, const float* positions, int kind,
                 GState* attributes, Transformation* transform)
    : Gprim(OBJ_NURB, attributes, transform),
      nu(static_cast<int16_t>(cu)),
      nv(static_cast<int16_t>(cv)),
      uorder(static_cast<int16_t>(ou)),
      vorder(static_cast<int16_t>(ov)),
      umin(u0),
      umax(u1),
      vmin(v0),
      vmax(v1) {
    // Both knot vectors share one array, and vknots() starts nu + uorder entries in: with nu = 4
    // and uorder = 4 the v knots begin at index 8.
    knots.assign(uk, uk + cu + ou);
    knots.insert(knots.end(), vk, vk + cv + ov);
    const size_t count = size_t(cu) * size_t(cv);
    points.resize(3 * count);
    // With weights, each point takes 4 input floats. Only xyz goes into points, and the weights
    // array is filled only if some w differs from 1, so an all-ones patch stays non-rational for
    // rational().
    if (kind == NU_POSITION_PW) {
        bool anyWeight = false;
        for (size_t k = 0; k < count; ++k) anyWeight |= positions[4 * k + 3] != 1.0f;
        for (size_t k = 0; k < count; ++k) {
            std::memcpy(&points[3 * k], positions + 4 * k, 12);
        }
        if (anyWeight) {
            weights.resize(count);
            for (size_t k = 0; k < count; ++k) weights[k] = positions[4 * k + 3];
        }
    } else if (kind == NU_POSITION_PZ) {
        // For "Pz" only heights are given, and x and y are spread evenly over [0, 1] by column and
        // row: cu = 3 gives x = 0, 0.5, 1. The division by cu - 1 and cv - 1 needs at least two
        // points each way.
        for (int i = 0; i < cv; ++i) {
            for (int j = 0; j < cu; ++j) {
                const size_t k = size_t(i) * cu + j;
                points[3 * k] = float(j) / float(cu - 1);
                points[3 * k + 1] = float(i) / float(cv - 1);
                points[3 * k + 2] = positions[k];
            }
        }
    } else {
        // Any other kind is read as three floats (12 bytes) per point in the same u-fastest order.
        std::memcpy(points.data(), positions, 12 * count);
    }
    bool corrected = false;
    // Both clamps set one shared flag, so a single warning covers all four corrections.
    auto clampLow = [&](float& value, float knot) {
        if (value < knot) {
            value = knot;
            corrected = true;
        }
    };
    auto clampHigh = [&](float& value, float knot) {
        if (value > knot) {
            value = knot;
            corrected = true;
        }
    };
    // The valid interval of each direction is [knots[order - 1], knots[n]]. With knots
    // 0,0,0,0,1,1,1,1, nu = 4 and uorder = 4, that is [knots[3], knots[4]] = [0, 1].
    clampLow(umin, uknots()[uorder - 1]);
    clampHigh(umax, uknots()[nu]);
    clampLow(vmin, vknots()[vorder - 1]);
    clampHigh(vmax, vknots()[nv]);
    if (corrected) {
        reportError(RIE_CONSISTENCY, RIE_WARNING, "NuPatch min/max bad range (corrected)");
    }
    // The spans are taken after clamping. Every later mapping from a patch parameter to knot space
    // uses them.
    uspan = umax - umin;
    vspan = vmax - vmin;
}

// The clone copies the knot, point and weight arrays, so split pieces share no storage with each
// other.
NuPatch::NuPatch(const NuPatch& src, CloneTag)
    : Gprim(src, CloneTag{}),
      nu(src.nu),
      nv(src.nv),
      uorder(src.uorder),
      vorder(src.vorder),
      knots(src.knots),
      points(src.points),
      weights(src.weights),
      umin(src.umin),
      umax(src.umax),
      uspan(src.uspan),
      vmin(src.vmin),
      vmax(src.vmax),
      vspan(src.vspan) {}

GeomObject* NuPatch::clone() {
    return new NuPatch(*this, CloneTag{});
}

// Example: with umin = 0 and umax = 1, this patch keeps [0, 0.5] and the clone gets [0.5, 1]; the
// clone's umax is the copied original. The clone's next is cleared because copying carries over
// the source's list link.
NuPatch* NuPatch::splitHalf(bool alongU) {
    auto* upper = static_cast<NuPatch*>(clone());
    upper->next = nullptr;
    if (alongU) {
        uspan *= 0.5f;
        umax = umin + uspan;
        upper->uspan = uspan;
        upper->umin = umax;
    } else {
        vspan *= 0.5f;
        vmax = vmin + vspan;
        upper->vspan = vspan;
        upper->vmin = vmax;
    }
    return upper;
}

void NuPatch::sums(float U, float V, bool du, bool dv, float S[3], float* W) const {
    // su and sv are the knot spans holding U and V. Basis value j of a span belongs to control
    // column su - j, and value i to row sv - i.
    const int su = knotSpan(U, uknots(), nu, uorder);
    const int sv = knotSpan(V, vknots(), nv, vorder);
    std::vector<float> scratch;
    // The stack buffer holds up to 32 basis values per direction. Higher orders use the heap
    // vector instead.
    float local[64];
    float* bu = local;
    float* bv = local + 32;
    if (uorder > 32 || vorder > 32) {
        scratch.resize(size_t(uorder) + size_t(vorder));
        bu = scratch.data();
        bv = scratch.data() + uorder;
    }
    if (du) {
        bsplineBasisDerivs(U, su, uknots(), uorder, bu);
    } else {
        bsplineBasis(U, su, uknots(), uorder, bu);
    }
    if (dv) {
        bsplineBasisDerivs(V, sv, vknots(), vorder, bv);
    } else {
        bsplineBasis(V, sv, vknots(), vorder, bv);
    }
    set3(S, 0, 0, 0);
    float w = 0;
    for (int i = 0; i < vorder; ++i) {
        const int row = sv - i;  // basis bv[i] belongs to control row sv - i
        // Rows and columns outside the control net are skipped, so spans near the ends only sum
        // the points that exist.
        if (row < 0 || row >= nv) {
            continue;
        }
        for (int j = 0; j < uorder; ++j) {
            const int col = su - j;
            if (col < 0 || col >= nu) {
                continue;
            }
            const float b = bv[i] * bu[j];
            const size_t k = size_t(row) * nu + col;
            S[0] += b * points[3 * k];
            S[1] += b * points[3 * k + 1];
            S[2] += b * points[3 * k + 2];
            // W sums basis times weight, with 1 standing in for each weight of a non-rational
            // patch. With a derivative flag it becomes the weight sum's derivative, which the
            // quotient rule in evalDerivs needs.
            w += b * (weights.empty() ? 1.0f : weights[k]);
        }
    }
    *W = w;
}

void NuPatch::blendVertexValues(float u, float v, const float* values, int count, int stride,
                                float* out) const {
    // The same basis as sums() is used, but without weights. Each control point's values sit
    // stride floats apart, u fastest.
    const float U = umin + uspan * u, V = vmin + vspan * v;
    const int su = knotSpan(U, uknots(), nu, uorder);
    const int sv = knotSpan(V, vknots(), nv, vorder);
    std::vector<float> bu(static_cast<size_t>(uorder)), bv(static_cast<size_t>(vorder));
    bsplineBasis(U, su, uknots(), uorder, bu.data());
    bsplineBasis(V, sv, vknots(), vorder, bv.data());
    for (int k = 0; k < count; ++k) out[k] = 0;
    for (int i = 0; i < vorder; ++i) {
        const int row = sv - i;
        // A row outside the net ends the inner loop at once, so all its columns are skipped.
        for (int j = 0; j < uorder && row >= 0 && row < nv; ++j) {
            const int col = su - j;
            if (col < 0 || col >= nu) {
                continue;
            }
            const float b = bv[size_t(i)] * bu[size_t(j)];
            const float* value = values + size_t(stride) * (size_t(row) * nu + col);
            for (int k = 0; k < count; ++k) out[k] += b * value[k];
        }
    }
}

void NuPatch::bindVariables(shading::ShaderPrototype* prototype, void* block, float time, float u,
                            float v) {
    // u and v arrive in knot space; the blends take the piece's own parameters.
    CornerBlend blend;
    // Example: umin = 0.5, uspan = 0.5 and knot u = 0.75 give the piece parameter 0.5. A zero span
    // maps to 0 instead of dividing.
    blend.a = uspan != 0 ? (u - umin) / uspan : 0;
    blend.b = vspan != 0 ? (v - vmin) / vspan : 0;
    blend.owner = this;
    // A captureless lambda turns into a plain function pointer, and owner carries the patch back
    // into it.
    blend.blendVertex = [](const void* owner, float bu, float bv, const float* values, int count,
                           int stride, float* out) {
        static_cast<const NuPatch*>(owner)->blendVertexValues(bu, bv, values, count, stride, out);
    };
    bindPrimVars(*this, prototype, block, time, blend);
}

void NuPatch::evalP(float u, float v, float out[3]) {
    // u = 1 can round a hair above umax. The min keeps the value inside the range that was clamped
    // to the knots.
    const float U = std::min(umin + uspan * u, umax);
    const float V = std::min(vmin + vspan * v, vmax);
    float S[3], W;
    sums(U, V, false, false, S, &W);
    // For a rational patch S is a weighted sum, and dividing by W gives the point.
    if (rational()) {
        set3(out, S[0] / W, S[1] / W, S[2] / W);
    } else {
        set3(out, S[0], S[1], S[2]);
    }
}

void NuPatch::evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) {
    float Fu[3], Fv[3];
    // The base evalDerivs takes finite differences through this class's evalP, so Fu and Fv are
    // lengths per patch parameter.
    Gprim::evalDerivs(u, v, Fu, Fv);
    const float U = std::min(umin + uspan * u, umax);
    const float V = std::min(vmin + vspan * v, vmax);
    float S[3], Su[3], Sv[3], W, Wu, Wv;
    sums(U, V, false, false, S, &W);
    sums(U, V, true, false, Su, &Wu);
    sums(U, V, false, true, Sv, &Wv);
    if (!rational()) {
        // Forcing W = 1 and Wu = Wv = 0 reduces the quotient rule below to the plain basis
        // derivatives.
        W = 1;
        Wu = Wv = 0;
    }
    float Au[3], Av[3];
    for (int k = 0; k < 3; ++k) {
        // Quotient rule: d(S/W) = (W S' - W' S) / W^2, taken per axis.
        Au[k] = (W * Su[k] - Wu * S[k]) / (W * W);
        Av[k] = (W * Sv[k] - Wv * S[k]) / (W * W);
    }
    // The analytic form gives the direction, the differences the length per patch parameter.
    auto pick = [](const float A[3], const float F[3], float out[3]) {
        // An analytic derivative shorter than 0.001 is treated as degenerate, and the finite
        // difference is used whole.
        const float la = len3(A);
        if (la > 0.001f) {
            const float s = len3(F) / la;
            set3(out, A[0] * s, A[1] * s, A[2] * s);
        } else {
            set3(out, F[0], F[1], F[2]);
        }
    };
    pick(Au, Fu, dPdu);
    pick(Av, Fv, dPdv);
}

// Example with order 4: a span of 3 at umin gives uFirst = max(0, 3 - 3) = 0, and a span of 3 at
// umax gives uEnd = min(nu, 4). The range is clamped to [0, nu).
void NuPatch::checkSegment(int* uFirst, int* uEnd, int* vFirst, int* vEnd) const {
    *uFirst = std::max(0, knotSpan(umin, uknots(), nu, uorder) - uorder + 1);
    *uEnd = std::min(int(nu), knotSpan(umax, uknots(), nu, uorder) + 1);
    *vFirst = std::max(0, knotSpan(vmin, vknots(), nv, vorder) - vorder + 1);
    *vEnd = std::min(int(nv), knotSpan(vmax, vknots(), nv, vorder) + 1);
}

void NuPatch::bound(float out[6]) {
    // A diced grid, when gridBound finds one, decides the bound. The control hull below is used
    // only without one.
    if (gridBound(*this, out)) {
        return;
    }
    int u0, u1, v0, v1;
    checkSegment(&u0, &u1, &v0, &v1);
    setEmptyBound(out);
    float first[3] = {0, 0, 0};
    float largest = 0;
    bool haveFirst = false;
    for (int i = v0; i < v1; ++i) {
        for (int j = u0; j < u1; ++j) {
            const size_t k = size_t(i) * nu + j;
            // Control points are projected by their weights before being added, and weights are
            // read only when the patch is rational.
            const float w = rational() ? weights[k] : 1.0f;
            const float p[3] = {points[3 * k] / w, points[3 * k + 1] / w, points[3 * k + 2] / w};
            if (!haveFirst) {
                set3(first, p[0], p[1], p[2]);
                haveFirst = true;
            }
            largest = std::max(largest, dist3(first, p));
            extendBound(out, p);
        }
    }
    // The box is padded by 1% of the largest distance of any control point from the first one.
    growBound(out, 0.01f * largest);
}

HitList NuPatch::intersect(const Ray& ray) {
    // The last argument grows with control points per order. For nu = 16, uorder = 4 and nv =
    // vorder = 4 it is max(4, 1) / 2 + 6 = 8.
    HitList hits = intersectDiced(*this, ray, std::max(nu / uorder, nv / vorder) / 2 + 6);
    TrimLoops* loops = gstate ? gstate->trimLoops.get() : nullptr;
    if (!loops || hits.empty()) {
        return hits;
    }
    // With GS_TRIM_OUTSIDE set, hits inside the loops are dropped. Without it, hits outside are
    // dropped, because inside == false then matches dropInside.
    const bool dropInside = (gstate->flags & frontend::GS_TRIM_OUTSIDE) != 0;
    // Trimmed-away hits leave the list: solid geometry counts every crossing it is handed.
    HitList kept;
    // Each hit is unlinked from the head and is then either freed or moved to kept, so none stays
    // on the old list.
    while (ShaderVars* sv = hits.head) {
        hits.head = sv->next;
        // Trim loops are tested in knot space, not in the piece's [0, 1] parameters.
        const float U = umin + uspan * sv->primU;
        const float V = vmin + vspan * sv->primV;
        const bool inside = insideTrimLoops(*loops, U, V, 0.1f) != 0;
        if (inside == dropInside) {
            sv->free();
        } else {
            kept.append(sv);
        }
    }
    return kept;
}

void NuPatch::completeHit(ShaderVars* hit) {
    // The hit's u, v, s and t all become knot values, not the piece's parameters.
    hit->u = hit->s = umin + uspan * hit->primU;
    hit->v = hit->t = vmin + vspan * hit->primV;
    float n[3];
    // Only the evaluated limit normal is flipped for FLIP_NORMALS. A normal from the grid is used
    // as it comes.
    const bool fromGrid = gridNormal(hit, n);
    if (!fromGrid) {
        evalLimitN(hit->primU, hit->primV, n);
        if (flags & FLIP_NORMALS) {
            set3(n, -n[0], -n[1], -n[2]);
        }
    }
    xformNormal(objectToWorld, hit->time, n, hit->Ng);
    set3(hit->N, hit->Ng[0], hit->Ng[1], hit->Ng[2]);
    CornerBlend blend;
    blend.a = hit->primU;
    blend.b = hit->primV;
    VariableReading vr;
    // The default texture corners are the rectangle's knot corners in the order (0,0), (1,0),
    // (0,1), (1,1) that mapTextureCorners expects.
    const float ds[4] = {umin, umax, umin, umax};
    const float dt[4] = {vmin, vmin, vmax, vmax};
    std::memcpy(vr.texS, ds, sizeof ds);
    std::memcpy(vr.texT, dt, sizeof dt);
    readVariables(*this, hit, blend, vr, true);
    // Colour, opacity and normals from variables are the binding's business, not completion's.
    attrColor(gstate, hit->Cs);
    attrOpacity(gstate, hit->Os);
    mapTextureCorners(hit, vr);
    // Setting completed marks the hit as fully filled in.
    hit->completed = 1;
}

}  // namespace pavo::geometry
