// Transforming points and bounds through a transformation, still and moving.
#include <benchmark/benchmark.h>

#include "frontend/transformation.h"
#include "frontend/vecmath.h"

using namespace pavo::frontend;

namespace {

// The axis has unit length (its squares sum to 1). The translation goes in after the rotation so
// the inverse, and the two transposes made from matrix and inverse, all describe the final matrix.
TransformationRef makeTransform(bool moving) {
    TransformationRef t(new Transformation());
    float axis[3] = {0.267261f, 0.534522f, 0.801784f};
    rotationMatrix(t->matrix, 0.7f, axis);
    t->matrix[3][0] = 1;
    t->matrix[3][1] = -2;
    t->matrix[3][2] = 3;
    invertMatrixPivot(t->matrix, t->inverse);
    transposeInto(t->inverse, t->normalMatrix);
    transposeInto(t->matrix, t->normalInverse);
    // A moving transform differs between its two ends only in the closing matrix's x translation,
    // set to 2.
    if (moving) {
        t->startMotion();
        t->t1 = 1;
        (*t->closeMatrix)[3][0] = 2;
    }
    return t;
}

// Each iteration maps p forward and back at the same time, so p stays near its start instead of
// drifting; that is two transforms, hence the items count.
void transformPoints(benchmark::State& state) {
    TransformationRef t = makeTransform(state.range(0) != 0);
    float p[3] = {0.5f, 0.25f, -1.0f};
    float time = 0.5f;
    for (auto _ : state) {
        transformPointInPlace(p, t.get(), time);
        inverseTransformPointInPlace(p, t.get(), time);
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(transformPoints)->Arg(0)->Arg(1)->ArgName("moving");

void transformBounds(benchmark::State& state) {
    TransformationRef t = makeTransform(state.range(0) != 0);
    RtBound bound = {-1, 1, -2, 2, -0.5f, 0.5f}, out;
    for (auto _ : state) {
        transformBound(out, bound, t.get(), 0, 1);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(transformBounds)->Arg(0)->Arg(1)->ArgName("moving");

}  // namespace
