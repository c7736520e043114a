#include "shading/ops_deriv.h"

#include <cmath>
#include <cstring>

#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "frontend/transformation.h"
#include "geometry/object.h"
#include "geometry/shadervars.h"
#include "shading/optable.h"
#include "shading/string_ids.h"
#include "shading/vm.h"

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

// ---- Handlers ----------------------------------------------------------------------------------

namespace pavo::shading {

namespace {

// Differencing pass of the run: 1 moved along u, 2 moved along v; anything else is the main
// pass (0).
inline int offsetPass(const VmContext& c) {
    const int pass = c.sv != nullptr ? c.sv->pass : 0;
    return pass == 1 || pass == 2 ? pass : 0;
}

// Reports belong to the main pass only, so a point run three times reports once.
inline bool mainPass(const VmContext& c) {
    return offsetPass(c) == 0;
}

inline float stepU(const VmContext& c) {
    return c.sv != nullptr ? c.sv->du : 0.0f;
}
inline float stepV(const VmContext& c) {
    return c.sv != nullptr ? c.sv->dv : 0.0f;
}

// Derivative operations carry one operand word that the reader fills; it is not read: the
// words come from the scratch area's running index.
inline void skipScratchOperand(VmContext& c) {
    ++c.pc;
}

// Du / Dv of a float: 2 words, one per offset pass.
template <int AXIS>
void derivFloat(VmContext& c) {
    float* x = topFloats(c, 1);
    float* w = takeScratch(c, 2);
    const int k = offsetPass(c);
    if (k != 0) {
        w[k - 1] = *x;
        *x = 0.001f;
    } else {
        *x = (w[AXIS] - *x) / (AXIS == 0 ? stepU(c) : stepV(c));
    }
    skipScratchOperand(c);
}

// Du / Dv of a triple: 6 words, three per offset pass.
template <int AXIS>
void derivTriple(VmContext& c) {
    float* x = topFloats(c, 3);
    float* w = takeScratch(c, 6);
    const int k = offsetPass(c);
    if (k != 0) {
        for (int j = 0; j < 3; ++j) {
            w[3 * (k - 1) + j] = x[j];
            x[j] = 0.001f;
        }
    } else {
        const float step = AXIS == 0 ? stepU(c) : stepV(c);
        for (int j = 0; j < 3; ++j) {
            x[j] = (w[3 * AXIS + j] - x[j]) / step;
        }
    }
    skipScratchOperand(c);
}

// Sum of the two one-sided difference quotients; a direction whose denominator does not
// change contributes nothing.
inline float derivQuotient(float n1, float d1, float n2, float d2, float num, float den) {
    const float a = d1 - den;
    const float b = d2 - den;
    float r = 0.0f;
    if (std::fabs(a) > 1e-5f) {
        r += (n1 - num) / a;
    }
    if (std::fabs(b) > 1e-5f) {
        r += (n2 - num) / b;
    }
    return r;
}

// Deriv(num, den) of floats: 4 words (num, den per offset pass).
void derivByFloat(VmContext& c) {
    const float* a = topFloats(c, 2);
    const float num = a[0], den = a[1];
    float* w = takeScratch(c, 4);
    const int k = offsetPass(c);
    float r;
    if (k != 0) {
        w[2 * (k - 1)] = num;
        w[2 * (k - 1) + 1] = den;
        r = 0.001f;
    } else {
        r = derivQuotient(w[0], w[1], w[2], w[3], num, den);
    }
    popFloats(c, 1);
    *topFloats(c, 1) = r;
    skipScratchOperand(c);
}

// Deriv(triple num, den): 8 words (num triple and den per offset pass).
void derivTripleByFloat(VmContext& c) {
    const float* a = topFloats(c, 4);
    const float num[3] = {a[0], a[1], a[2]};
    const float den = a[3];
    float* w = takeScratch(c, 8);
    const int k = offsetPass(c);
    float r[3];
    if (k != 0) {
        float* dst = w + 4 * (k - 1);
        dst[0] = num[0], dst[1] = num[1], dst[2] = num[2], dst[3] = den;
        r[0] = r[1] = r[2] = 0.001f;
    } else {
        for (int j = 0; j < 3; ++j) {
            r[j] = derivQuotient(w[j], w[3], w[4 + j], w[7], num[j], den);
        }
    }
    popFloats(c, 1);
    float* out = topFloats(c, 3);
    out[0] = r[0], out[1] = r[1], out[2] = r[2];
    skipScratchOperand(c);
}

// Whether calculatenormal keeps dP/du x dP/dv (true) or turns it: it keeps it when the
// handedness of the primitive's transformation matches the attributes' orientation.
bool normalFollowsParameters(const geometry::ShaderVars* sv) {
    if (sv == nullptr) {
        return true;
    }
    bool flipped = false;
    const geometry::GeomObject* object = sv->object;
    if (object != nullptr && object->type > geometry::OBJ_NONE &&
        geometry::isPrimitiveType(object->type)) {
        const auto* prim = static_cast<const geometry::Gprim*>(object);
        flipped = prim->objectToWorld != nullptr && prim->objectToWorld->flipped();
    }
    const bool inside = sv->gstate != nullptr && (sv->gstate->orientation & 1u) != 0;
    return flipped == inside;
}

inline void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// area(P): length of the cross product of the moves of P along u and v; 6 words.
void areaOp(VmContext& c) {
    const float* p = topFloats(c, 3);
    const float P[3] = {p[0], p[1], p[2]};
    float* w = takeScratch(c, 6);
    const int k = offsetPass(c);
    float r;
    if (k != 0) {
        for (int j = 0; j < 3; ++j) {
            w[3 * (k - 1) + j] = P[j];
        }
        r = 0.001f;
    } else {
        const float a[3] = {w[0] - P[0], w[1] - P[1], w[2] - P[2]};
        const float b[3] = {w[3] - P[0], w[4] - P[1], w[5] - P[2]};
        float n[3];
        cross(a, b, n);
        r = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    popFloats(c, 2);
    *topFloats(c, 1) = r;
    skipScratchOperand(c);
}

// calculatenormal(P): the cross product of dP/du and dP/dv, turned by the orientation; 6 words.
void calculateNormalOp(VmContext& c) {
    float* p = topFloats(c, 3);
    float* w = takeScratch(c, 6);
    const int k = offsetPass(c);
    if (k != 0) {
        for (int j = 0; j < 3; ++j) {
            w[3 * (k - 1) + j] = p[j];
        }
    } else {
        const float du = stepU(c), dv = stepV(c);
        const float a[3] = {(w[0] - p[0]) / du, (w[1] - p[1]) / du, (w[2] - p[2]) / du};
        const float b[3] = {(w[3] - p[0]) / dv, (w[4] - p[1]) / dv, (w[5] - p[2]) / dv};
        if (normalFollowsParameters(c.sv)) {
            cross(a, b, p);
        } else {
            cross(b, a, p);
        }
    }
    skipScratchOperand(c);
}

// Optional "name", value pairs of filterstep.
struct StepOptions {
    float width = 1.0f;
    const char* filter = nullptr;
};

// Pops the options: count is the number of optional items (names and values), as pushed by
// the code; it is bounded by what the string stack can hold, and the loop stops when a stack
// fault has ended the run.
StepOptions popStepOptions(VmContext& c, float count) {
    StepOptions o;
    int items = 0;
    if (count >= 1.0f) {
        items = count < 2.0f * EvalStack::STRING_SLOTS ? static_cast<int>(count)
                                                       : 2 * EvalStack::STRING_SLOTS;
    }
    const int names = (items + 1) / 2;
    for (int k = 0; k < names && !c.done; ++k) {
        const StringId id = popString(c);
        if (c.done) {
            break;
        }
        const char* name = stringText(id);
        if (std::strcmp(name, "swidth") == 0 || std::strcmp(name, "width") == 0) {
            o.width = popFloat(c);
        } else if (std::strcmp(name, "filter") == 0) {
            o.filter = stringText(popString(c));
        } else {
            if (mainPass(c)) {
                frontend::reportError(RIE_BADTOKEN, RIE_ERROR, "Bad param to filterstep: %s", name);
            }
            // Drop the unknown option's value so that it cannot be read as the next option's;
            // option values other than the filter name are floats.
            popFloat(c);
        }
    }
    return o;
}

// filterstep(edge, x, options): the filter width comes from the moves of x along u and v;
// 2 words.
void filterStep2(VmContext& c) {
    const float count = popFloat(c);
    const float edge = popFloat(c);
    const float x = popFloat(c);
    const StepOptions o = popStepOptions(c, count);
    float* w = takeScratch(c, 2);
    const int k = offsetPass(c);
    float r;
    if (k != 0) {
        w[k - 1] = x;
        r = edge <= x ? 1.0f : 0.0f;
    } else {
        const float width = o.width * std::fmax(std::fabs(w[0] - x), std::fabs(w[1] - x));
        r = filteredStep(stepFilterFromName(o.filter), edge, x, width);
    }
    pushFloat(c, r);
    skipScratchOperand(c);
}

// filterstep(edge, x0, x1, options): the filter width is the interval's.
void filterStep3(VmContext& c) {
    const float count = popFloat(c);
    const float edge = popFloat(c);
    const float x0 = popFloat(c);
    const float x1 = popFloat(c);
    const StepOptions o = popStepOptions(c, count);
    pushFloat(c, filteredStep(stepFilterFromName(o.filter), edge, x0, o.width * (x1 - x0)));
}

}  // namespace

void registerDerivOps() {
    setOpHandler(Op::DUF, derivFloat<0>);
    setOpHandler(Op::DVF, derivFloat<1>);
    setOpHandler(Op::DUV, derivTriple<0>);
    setOpHandler(Op::DVV, derivTriple<1>);
    setOpHandler(Op::DERIVF, derivByFloat);
    setOpHandler(Op::DERIVV, derivTripleByFloat);
    setOpHandler(Op::AREA, areaOp);
    setOpHandler(Op::CALCULATENORMAL, calculateNormalOp);
    setOpHandler(Op::FILTERSTEP2, filterStep2);
    setOpHandler(Op::FILTERSTEP3, filterStep3);
}

}  // namespace pavo::shading
