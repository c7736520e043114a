#pragma once

// Derivatives, area, calculatenormal and filterstep of the shading language. A shader that uses
// them runs three times per point: moved along u (pass 1), moved along v (pass 2), then on the
// point (pass 0). Each call keeps its argument values of the offset passes in the run's
// derivative scratch area and differences them in the main pass.

namespace pavo::shading {

// Filter of a filtered step, chosen by the "filter" option.
enum class StepFilter {
    CATMULL_ROM,  // no filter named, or "catmull-rom"
    BOX,          // "box"
    OTHER,        // any other name: a Catmull-Rom curve twice as wide
};

StepFilter stepFilterFromName(const char* name);

// The integrated Catmull-Rom step curve: 0 at d <= 0, 1 at d >= 1, 0.5 at d = 0.5; it dips
// below 0 and rises above 1 near its ends.
float filterStepCurve(float d);

// Step from 0 to 1 at edge, filtered over a width w around it.
float filteredStep(StepFilter filter, float edge, float x, float w);

}  // namespace pavo::shading
