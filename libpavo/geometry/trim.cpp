/*
 * Builds trim loops from RiTrimCurve arguments, evaluates each rational B-spline curve, samples it
 * into a (u, v) polyline and answers point-in-loops queries by counting crossings. A TrimLoops
 * owns its TrimCurves, and the front end gets makeLoops, retainLoops and releaseLoops through
 * installTrimHooks; a set is deleted when its reference count drops below 1. Curves are sampled
 * lazily: TrimCurve::crossings first calls sampleTrimCurve, which fills samples and the bounding
 * box that crossings then tests against. Every allocation and release adjusts the file-wide stats,
 * which printTrimStats reports.
 */
#include "geometry/trim.h"

#include <algorithm>
#include <cmath>

#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "frontend/ri_attributes.h"
#include "geometry/basis.h"

namespace pavo::geometry {

using frontend::reportError;

namespace {

// Shared by every TrimCurve and TrimLoops; constructors and sampling add to it, and destructors
// subtract the amounts that were added.
TrimStats stats;

// Knots closer than this count as equal in the curve's basis.
constexpr float KNOT_EPSILON = 0.00001f;
// Number of equal steps in x over [0, 1]: sampling evaluates SAMPLE_STEPS + 1 points, 2049 of
// them, from x = 0 to x = 1. It also sets the stride in sampleTrimCurve.
constexpr int SAMPLE_STEPS = 2048;

// A negative size records a release. It lowers bytesOutstanding but is not counted in
// bytesRequested, so bytesRequested only grows; bytesPeak is the highest outstanding total seen.
void addBytes(int64_t bytes) {
    stats.bytesRequested += bytes > 0 ? bytes : 0;
    stats.bytesOutstanding += bytes;
    stats.bytesPeak = std::max(stats.bytesPeak, stats.bytesOutstanding);
}

// Null passes through unchanged. A new set starts at refCount 0, so its first retain gives 1.
TrimLoops* retainLoops(TrimLoops* loops) {
    if (loops) {
        ++loops->refCount;
    }
    return loops;
}

// Deletes the set once the count falls below 1, for example from 1 to 0 on the last release; null
// is ignored.
void releaseLoops(TrimLoops* loops) {
    if (loops && --loops->refCount < 1) {
        delete loops;
    }
}

// Hands the RiTrimCurve arguments to TrimLoops as given; the new set has refCount 0 until it is
// retained.
TrimLoops* makeLoops(RtInt nloops, const RtInt ncurves[], const RtInt order[], const RtFloat knot[],
                     const RtFloat amin[], const RtFloat amax[], const RtInt n[], const RtFloat u[],
                     const RtFloat v[], const RtFloat w[]) {
    return new TrimLoops(nloops, ncurves, order, knot, amin, amax, n, u, v, w);
}

}  // namespace

TrimStats& trimStats() {
    return stats;
}

// ---------------------------------------------------------------------------------------------

TrimCurve::TrimCurve(int curveOrder, const float* knotValues, float lo, float hi, int count,
                     const float* u, const float* v, const float* w)
    : order(static_cast<int16_t>(curveOrder)), n(static_cast<int16_t>(count)), min(lo), max(hi) {
    // A curve of order k with n control points has n + k knots. The knots and the 3n (u, v, w)
    // values share one allocation, and points starts right after the last knot.
    const int knotCount = order + n;
    knots.reset(new float[size_t(knotCount) + 3 * size_t(n)]);
    addBytes(int64_t(knotCount + 3 * n) * 4);
    std::copy(knotValues, knotValues + knotCount, knots.get());
    points = knots.get() + knotCount;
    for (int i = 0; i < n; ++i) {
        points[3 * i] = u[i];
        points[3 * i + 1] = v[i];
        points[3 * i + 2] = w[i];
    }
    bool corrected = false;
    // The usable parameter range of the basis is [knots[order-1], knots[n]]. For order 3 and n 4
    // with knots 0 0 0 1 2 2 2 this is [0, 2], so a min of -1 becomes 0; one warning covers both
    // ends.
    if (min < knots[order - 1]) {
        min = knots[order - 1];
        corrected = true;
    }
    if (max > knots[n]) {
        max = knots[n];
        corrected = true;
    }
    if (corrected) {
        reportError(RIE_CONSISTENCY, RIE_WARNING, "TrimCurve min/max bad range (corrected)");
    }
}

TrimCurve::~TrimCurve() {
    // Releases order + n knots plus 3n point values, the same order + 4n floats the constructor
    // counted. It then releases 8 bytes for each (u, v) sample pair still held.
    addBytes(-int64_t(order + 4 * n) * 4);
    addBytes(-int64_t(samples.size() / 2) * 8);
}

void TrimCurve::eval(float x, float* u, float* v) const {
    // Maps x linearly into [min, max]: with min 0 and max 2, x = 0.25 gives T = 0.5.
    const float T = min + (max - min) * x;
    const int span = knotSpan(T, knots.get(), n, order);
    float b[64];
    std::unique_ptr<float[]> big;
    float* basis = b;
    // Orders up to 64 use the stack array. Larger ones get a heap array, which big frees on
    // return.
    if (order > 64) {
        big.reset(new float[size_t(order)]);
        basis = big.get();
    }
    bsplineBasis(T, span, knots.get(), order, basis, KNOT_EPSILON);
    float su = 0, sv = 0, sw = 0;
    // basis[r] weights control point span - r. Indices outside 0..n-1 are skipped, so near the
    // ends only the points that exist contribute.
    for (int r = 0; r < order; ++r) {
        const int p = span - r;
        if (p < 0 || p >= n) {
            continue;
        }
        su += basis[r] * points[3 * p];
        sv += basis[r] * points[3 * p + 1];
        sw += basis[r] * points[3 * p + 2];
    }
    *u = su / sw;
    *v = sv / sw;
}

void sampleTrimCurve(TrimCurve& curve, float tolerance) {
    // Keeps the current samples while the new tolerance is at least half the one they were made
    // at. After sampling at 0.1, a request of 0.06 is skipped and 0.04 resamples; a tolerance of 0
    // means the curve was never sampled.
    if (curve.tolerance > 0 && !(tolerance < curve.tolerance * 0.5f)) {
        return;
    }
    // The old samples leave the byte count before they are cleared; the new ones are counted after
    // shrink_to_fit.
    addBytes(-int64_t(curve.samples.size() / 2) * 8);
    curve.samples.clear();
    curve.tolerance = tolerance;

    // Stores about one point per SAMPLE_STEPS / (n * order) steps, kept between 1 and 32. For
    // example, n 4 and order 4 give 2048 / 16 = 128, clamped to 32, and n 200 with order 4 gives
    // 2.
    const int stride = std::clamp(SAMPLE_STEPS / (int(curve.n) * int(curve.order)), 1, 32);
    std::vector<float>& out = curve.samples;
    out.reserve(64);
    float pu = 0, pv = 0, prevDv = 0;
    int prevDir = 0;
    bool prevStored = false;
    for (int i = 0; i <= SAMPLE_STEPS; ++i) {
        float u, v;
        curve.eval(float(i) / SAMPLE_STEPS, &u, &v);
        float dv = 0;
        int dir = 0;
        if (i >= 1) {
            dv = v - pv;
            // A change in v smaller than KNOT_EPSILON counts as flat, direction 0, so tiny wobbles
            // in v are not taken as turning points.
            if (dv > -KNOT_EPSILON && dv < KNOT_EPSILON) {
                dv = 0;
            }
            dir = dv > 0 ? 1 : (dv < 0 ? -1 : 0);
            // A turning point of v must be a vertex of the polyline.
            if (i >= 2 && dir != prevDir && !prevStored) {
                out.push_back(pu);
                out.push_back(pv);
            }
        }
        // At the first step there is no earlier dv to compare with: it is stored when the
        // stride asks for every step.
        const bool store =
            i == 0 || i == SAMPLE_STEPS || (i % stride == 0 && (i == 1 || dv != prevDv));
        // Apart from both ends, a stride step is stored only when its v step differs from the
        // previous one. A run where v changes by exactly the same amount each step therefore keeps
        // only its turning points.
        if (store) {
            out.push_back(u);
            out.push_back(v);
        }
        // Remembered so that a turning point that was already stored is not pushed a second time.
        prevStored = store;
        pu = u;
        pv = v;
        prevDv = dv;
        prevDir = dir;
    }
    out.shrink_to_fit();
    addBytes(int64_t(out.size() / 2) * 8);
    // The box is reset and then recomputed from the new samples only.
    curve.umin = curve.vmin = 1000;
    curve.umax = curve.vmax = -1000;
    for (size_t k = 0; k + 1 < out.size(); k += 2) {
        curve.umin = std::min(curve.umin, out[k]);
        curve.umax = std::max(curve.umax, out[k]);
        curve.vmin = std::min(curve.vmin, out[k + 1]);
        curve.vmax = std::max(curve.vmax, out[k + 1]);
    }
}

int TrimCurve::crossings(float u, float v, float tol) {
    sampleTrimCurve(*this, tol);
    // The half-line towards smaller u cannot cross the polyline when the point is left of every
    // sample, above or below all of them, or when there are fewer than two points. A point right
    // of umax can still cross it, so umax is not tested.
    if (u < umin || v < vmin || v > vmax || samples.size() < 4) {
        return 0;
    }
    int count = 0;
    // Each segment joins the consecutive pairs at k and k + 2.
    for (size_t k = 0; k + 3 < samples.size(); k += 2) {
        const float au = samples[k], av = samples[k + 1];
        const float bu = samples[k + 2], bv = samples[k + 3];
        // The test is half-open in v, so a vertex shared by two segments counts for only one of
        // them, and flat segments (av == bv) never count, so bv - av is never 0 below. Example:
        // segment (0, 0)-(2, 2) and point (3, 1) give t = 0.5 and x = 1 < 3, one crossing.
        if ((av <= v && v < bv) || (bv <= v && v < av)) {
            const float t = (v - av) / (bv - av);
            const float x = (1 - t) * au + t * bu;
            if (x < u) {
                ++count;
            }
        }
    }
    return count;
}

// ---------------------------------------------------------------------------------------------

TrimLoops::TrimLoops(RtInt nloops, const RtInt ncurves[], const RtInt order[], const RtFloat knot[],
                     const RtFloat amin[], const RtFloat amax[], const RtInt n[], const RtFloat u[],
                     const RtFloat v[], const RtFloat w[])
    : loopCount(static_cast<int16_t>(nloops)) {
    // Counts are narrowed to int16_t just as curveCount is, so total matches the number of curves
    // made below.
    int total = 0;
    for (RtInt l = 0; l < nloops; ++l) {
        curvesPerLoop.push_back(static_cast<int16_t>(ncurves[l]));
        total += static_cast<int16_t>(ncurves[l]);
    }
    curveCount = static_cast<int16_t>(total);
    // knot, u, v and w are packed curve after curve. Each curve takes order + n knots and n values
    // of each coordinate, and the cursors advance by those amounts.
    const float* k = knot;
    const float *pu = u, *pv = v, *pw = w;
    for (int c = 0; c < total; ++c) {
        curves.push_back(
            std::make_unique<TrimCurve>(order[c], k, amin[c], amax[c], n[c], pu, pv, pw));
        k += order[c] + n[c];
        pu += n[c];
        pv += n[c];
        pw += n[c];
    }
    ++stats.setsRequested;
    ++stats.setsOutstanding;
    stats.setsPeak = std::max(stats.setsPeak, stats.setsOutstanding);
    // An estimate of the set's own size: 16 bytes plus 2 per loop and 48 per curve. The destructor
    // subtracts the same figure.
    addBytes(16 + 2 * int64_t(loopCount) + 48 * int64_t(curveCount));
}

TrimLoops::~TrimLoops() {
    // Destroying the curves here lets each one release its own bytes from the stats.
    curves.clear();
    --stats.setsOutstanding;
    addBytes(-(16 + 2 * int64_t(loopCount) + 48 * int64_t(curveCount)));
}

int insideTrimLoops(TrimLoops& loops, float u, float v, float tolerance) {
    // Applies the even-odd rule over all curves of all loops at once: 3 crossings in total give 1
    // (inside) and 2 give 0. Each curve may first resample itself at this tolerance.
    unsigned count = 0;
    for (auto& curve : loops.curves) {
        count += unsigned(curve->crossings(u, v, tolerance));
    }
    return int(count & 1);
}

void printTrimStats(FILE* stream) {
    // The peak is printed in kilobytes, rounded down. The stream is flushed even when nothing is
    // printed.
    if (stats.setsRequested > 0) {
        std::fprintf(stream, "  Trim Curves: %ld requested, %ld outstanding, %ld peak (%d kb)\n",
                     long(stats.setsRequested), long(stats.setsOutstanding), long(stats.setsPeak),
                     int(stats.bytesPeak / 1024));
    }
    std::fflush(stream);
}

void installTrimHooks() {
    frontend::setTrimLoopsMaker(makeLoops);
    frontend::setTrimLoopsRefHooks(retainLoops, releaseLoops);
}

}  // namespace pavo::geometry
