#pragma once
// Trim loops: closed loops of rational B-spline curves in a NURBS patch's (u, v) space, made by
// RiTrimCurve and shared by graphics states through a counted reference. A hit is kept or
// dropped by the even-odd rule over every curve of every loop. Each curve is sampled once into
// a polyline whose segments keep v monotone, so the inside test is a crossing count.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "frontend/ri.h"

namespace pavo::geometry {

struct TrimCurve {
    // Copies the knots and (u, v, w) control points; a range outside the valid knot interval is
    // corrected with a warning.
    TrimCurve(int order, const float* knots, float min, float max, int n, const float* u,
              const float* v, const float* w);
    ~TrimCurve();
    TrimCurve(const TrimCurve&) = delete;
    TrimCurve& operator=(const TrimCurve&) = delete;

    // Curve point at x in [0, 1] of the range used.
    void eval(float x, float* u, float* v) const;
    // Crossings of the half-line from (u, v) towards smaller u with the sampled polyline.
    int crossings(float u, float v, float tolerance);

    int16_t order;
    int16_t n;
    float min, max;
    float umin = 1000, umax = -1000, vmin = 1000, vmax = -1000;  // of the samples
    std::unique_ptr<float[]> knots;  // order + n knots, then n (u, v, w) triples
    float* points;                   // into knots
    std::vector<float> samples;      // (u, v) pairs
    float tolerance = 0;             // of the last sampling; 0 until sampled
};

// (Re)samples a curve unless it was sampled at a tolerance not more than twice this one.
void sampleTrimCurve(TrimCurve& curve, float tolerance);

struct TrimLoops {
    // The RiTrimCurve arguments as given (already checked by the front end).
    TrimLoops(RtInt nloops, const RtInt ncurves[], const RtInt order[], const RtFloat knot[],
              const RtFloat amin[], const RtFloat amax[], const RtInt n[], const RtFloat u[],
              const RtFloat v[], const RtFloat w[]);
    ~TrimLoops();
    TrimLoops(const TrimLoops&) = delete;
    TrimLoops& operator=(const TrimLoops&) = delete;

    int32_t refCount = 0;  // references held by graphics states
    int16_t loopCount;
    int16_t curveCount = 0;
    std::vector<int16_t> curvesPerLoop;
    std::vector<std::unique_ptr<TrimCurve>> curves;  // loop after loop
};

// 1 when (u, v) lies inside the loops by the even-odd rule, else 0.
int insideTrimLoops(TrimLoops& loops, float u, float v, float tolerance);

struct TrimStats {
    int64_t setsRequested = 0, setsOutstanding = 0, setsPeak = 0;
    int64_t bytesRequested = 0, bytesOutstanding = 0, bytesPeak = 0;
};
TrimStats& trimStats();
// "Trim Curves" line of the geometry statistics (nothing when no set was made).
void printTrimStats(FILE* stream);

// Installs the RiTrimCurve maker and the counting of TrimLoops references in the front end.
void installTrimHooks();

}  // namespace pavo::geometry
