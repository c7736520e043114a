#include "shading/ops_deriv.h"

#include <cstring>

namespace pavo::shading {

StepFilter stepFilterFromName(const char* name) {
    if (name == nullptr || std::strcmp(name, "catmull-rom") == 0) {
        return StepFilter::CATMULL_ROM;
    }
    if (std::strcmp(name, "box") == 0) {
        return StepFilter::BOX;
    }
    return StepFilter::OTHER;
}

float filterStepCurve(float d) {
    if (d <= 0.0f) {
        return 0.0f;
    }
    if (d >= 1.0f) {
        return 1.0f;
    }
    if (d < 0.25f) {
        return 32.0f * d * d * d * (d - 0.33333f);
    }
    if (d < 0.5f) {
        return d * (d * (d * (138.66667f - 96.0f * d) - 64.0f) + 12.0f) - 0.8333333f;
    }
    if (d < 0.75f) {
        return d * (d * (d * (96.0f * d - 245.33333f) + 224.0f) - 84.0f) + 11.166667f;
    }
    return d * (d * (d * (117.333336f - 32.0f * d) - 160.0f) + 96.0f) - 20.333334f;
}

float filteredStep(StepFilter filter, float edge, float x, float w) {
    switch (filter) {
        case StepFilter::BOX:
            if (x <= edge - w / 2.0f) {
                return 0.0f;
            }
            if (x < edge + w / 2.0f) {
                return (x - (edge - w / 2.0f)) / w;
            }
            return 1.0f;
        case StepFilter::CATMULL_ROM:
            if (x <= edge - w) {
                return 0.0f;
            }
            if (x >= edge + w) {
                return 1.0f;
            }
            return filterStepCurve((x - (edge - 2.0f * w)) / (4.0f * w));
        case StepFilter::OTHER:
            break;
    }
    if (x <= edge - 2.0f * w) {
        return 0.0f;
    }
    if (x >= edge + 2.0f * w) {
        return 1.0f;
    }
    return filterStepCurve((x - (edge - 4.0f * w)) / (8.0f * w));
}

}  // namespace pavo::shading
