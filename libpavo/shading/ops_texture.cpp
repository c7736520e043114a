// The texture operations of the shading machine: texture and environment lookups in float and
// colour form, and the shadow, bump and textureinfo calls, which consume their arguments and
// give constants.
//
// Stack layout of a call, as the compiler pushes it (top first): the list argument count, the
// coordinate count, the texture name (string stack), the channel, then the coordinates (first
// on top) and the option names (string stack) with their values.

#include <algorithm>
#include <cmath>

#include "frontend/errors.h"
#include "geometry/shadervars.h"
#include "shading/optable.h"
#include "shading/string_ids.h"
#include "shading/texture.h"
#include "shading/vm.h"

namespace pavo::shading {

namespace {

// An integer argument: the float truncated toward zero; NaN is 0 and huge values are capped
// far beyond any count the stacks can hold.
int popInt(VmContext& c) {
    const float v = popFloat(c);
    if (!(v == v)) {
        return 0;
    }
    constexpr float LIMIT = 1 << 30;
    return v >= LIMIT ? int(LIMIT) : (v <= -LIMIT ? -int(LIMIT) : int(v));
}

// Pops n floats (none for n <= 0; a count beyond the stack faults the run) and copies the
// first `keep` of them (first popped first) into out, zeros where fewer were popped.
void popInto(VmContext& c, int64_t n, float* out, int keep) {
    std::fill(out, out + keep, 0.0f);
    if (n <= 0) {
        return;
    }
    const float* popped = popFloats(c, int(std::min<int64_t>(n, EvalStack::FLOAT_SLOTS + 1)));
    std::copy(popped, popped + std::min<int64_t>(n, keep), out);
}

struct ArgNames {
    StringId swidth, twidth, width, fill, sblur, tblur, blur, fidelity, samples, bias, lerp,
        gapbias, filter, source;
};

const ArgNames& argNames() {
    static const ArgNames names{stringId("swidth"), stringId("twidth"),   stringId("width"),
                                stringId("fill"),   stringId("sblur"),    stringId("tblur"),
                                stringId("blur"),   stringId("fidelity"), stringId("samples"),
                                stringId("bias"),   stringId("lerp"),     stringId("gapbias"),
                                stringId("filter"), stringId("source")};
    return names;
}

// Reads (items + 1) / 2 name-value pairs into args; swidth and twidth start at 1. A name
// outside the table is reported and its value is left where it is.
void parseTextureArgs(VmContext& c, int64_t items, float& swidth, float& twidth,
                      TextureArgs& args) {
    swidth = twidth = 1.0f;
    const ArgNames& n = argNames();
    const int pairs =
        items > 0 ? int(std::min<int64_t>((items + 1) / 2, EvalStack::STRING_SLOTS + 1)) : 0;
    for (int k = 0; k < pairs && !c.done; ++k) {
        const StringId id = popString(c);
        if (c.done) {
            break;
        }
        if (id == n.swidth) {
            swidth = popFloat(c);
        } else if (id == n.twidth) {
            twidth = popFloat(c);
        } else if (id == n.width) {
            swidth = twidth = popFloat(c);
        } else if (id == n.fill) {
            args.fill = popFloat(c);
        } else if (id == n.sblur) {
            args.sblur = popFloat(c);
        } else if (id == n.tblur) {
            args.tblur = popFloat(c);
        } else if (id == n.blur) {
            args.sblur = args.tblur = popFloat(c);
        } else if (id == n.fidelity || id == n.samples || id == n.bias || id == n.lerp ||
                   id == n.gapbias) {
            popFloat(c);
        } else if (id == n.filter) {
            popString(c);
        } else if (id == n.source) {
            popFloats(c, 12);
        } else if (c.sv == nullptr || c.sv->pass == 0) {
            frontend::reportError(RIE_BADTOKEN, RIE_ERROR, "Unknown texture argument: \"%s\"",
                                  stringText(id));
        }
    }
    args.swidth = swidth;
    args.twidth = twidth;
}

void pushResult(VmContext& c, const float* result, int n) {
    float* p = pushFloats(c, n);
    std::copy(result, result + n, p);
}

// texture(name[channel], coordinates, options): N = 1 or 3 channels.
template <int N>
void textureOp(VmContext& c) {
    const int argCount = popInt(c);
    const int coordCount = popInt(c);
    const char* name = stringText(popString(c));
    const int channel = std::max(popInt(c), 0);
    float coords[8];
    popInto(c, coordCount, coords, 8);
    TextureArgs args;
    float swidth, twidth;
    parseTextureArgs(c, int64_t(argCount) - coordCount, swidth, twidth, args);
    args.channelCount = N;
    const geometry::ShaderVars& sv = *c.sv;
    float corners[8];
    float hs = 0, ht = 0;
    if (coordCount == 8) {
        std::copy(coords, coords + 8, corners);
    } else {
        float s, t;
        if (coordCount == 0) {
            s = sv.s;
            t = sv.t;
            hs = sv.dsdu * sv.uFootprint * swidth * 0.5f;
            ht = sv.dtdv * sv.vFootprint * twidth * 0.5f;
        } else {
            // The offset passes leave their coordinates in the call's scratch words; the main
            // pass takes its footprint from them.
            s = coords[0];
            t = coords[1];
            float* w = takeScratch(c, 4);
            if (sv.pass == 1 || sv.pass == 2) {
                w[2 * (sv.pass - 1)] = s;
                w[2 * (sv.pass - 1) + 1] = t;
                hs = swidth;
                ht = twidth;
            } else {
                hs = (std::fabs(w[0] - s) + std::fabs(w[2] - s)) * swidth * 0.5f;
                ht = (std::fabs(w[1] - t) + std::fabs(w[3] - t)) * twidth * 0.5f;
            }
        }
        for (int k = 0; k < 4; ++k) {
            corners[2 * k] = s;
            corners[2 * k + 1] = t;
        }
    }
    const float HS = hs + args.sblur * 0.5f, HT = ht + args.tblur * 0.5f;
    const float moveS[4] = {-HS, HS, -HS, HS}, moveT[4] = {-HT, -HT, HT, HT};
    for (int k = 0; k < 4; ++k) {
        corners[2 * k] += moveS[k];
        corners[2 * k + 1] += moveT[k];
    }
    args.pass = sv.pass;
    float result[N] = {};
    if (!c.done) {
        textureLookup(name, corners, channel, N, result, args);
    }
    pushResult(c, result, N);
    ++c.pc;  // the scratch operand the reader supplies; the words come from scratchIndex
}

// environment(name[channel], direction, options): N = 1 or 3 channels.
template <int N>
void environmentOp(VmContext& c) {
    const int argCount = popInt(c);
    const int dirCount = popInt(c);
    const char* name = stringText(popString(c));
    const int channel = std::max(popInt(c), 0);
    float direction[3];
    popInto(c, int64_t(dirCount) * 3, direction, 3);
    TextureArgs args;
    float swidth, twidth;
    parseTextureArgs(c, int64_t(argCount) - dirCount, swidth, twidth, args);
    args.channelCount = N;
    args.pass = c.sv->pass;
    float result[N] = {};
    if (!c.done) {
        environmentLookup(name, channel, N, direction, result, args);
    }
    pushResult(c, result, N);
}

void shadowOp(VmContext& c) {
    const int argCount = popInt(c);
    const int pointCount = popInt(c);
    popString(c);
    float ignored[1];
    popInto(c, int64_t(pointCount) * 3 + 1, ignored, 1);
    TextureArgs args;
    float swidth, twidth;
    parseTextureArgs(c, int64_t(argCount) - pointCount, swidth, twidth, args);
    pushFloat(c, 0.0f);
}

// bump(name[channel], N, dPdu, dPdv, coordinates, options). The compiler pushes one count for
// the triples and the floats together (3 + 0, 2 or 8 here) and types the call as a float, which
// it widens itself where a triple is wanted: the call takes the three triples, the channel, the
// floats and the options that were pushed, and gives one 0. The counts cannot tell triples from
// floats, so any other count is read as that many floats after the three triples; where fewer
// were pushed the call runs short of the stack and ends the run.
void bumpOp(VmContext& c) {
    const int argCount = popInt(c);
    const int coordCount = popInt(c);
    popString(c);
    const bool threeTriples = coordCount == 3 || coordCount == 5 || coordCount == 11;
    const int64_t floats = threeTriples ? coordCount + 7 : int64_t(coordCount) + 10;
    const int64_t items =
        threeTriples ? int64_t(argCount) - coordCount : int64_t(argCount) - coordCount - 3;
    float ignored[1];
    popInto(c, floats, ignored, 1);
    TextureArgs args;
    float swidth, twidth;
    parseTextureArgs(c, items, swidth, twidth, args);
    pushFloat(c, 0.0f);
}

// textureinfo(file, data name, variable): the variable is left as it is.
void textureInfoOp(VmContext& c) {
    c.pc += 2;  // the variable's operand word and its size
    popFloat(c);
    popString(c);
    popString(c);
    pushFloat(c, 0.0f);
}

}  // namespace

void registerTextureOps() {
    setOpHandler(Op::FTEXTURE, textureOp<1>);
    setOpHandler(Op::CTEXTURE, textureOp<3>);
    setOpHandler(Op::FENVIRONMENT, environmentOp<1>);
    setOpHandler(Op::CENVIRONMENT, environmentOp<3>);
    setOpHandler(Op::SHADOW, shadowOp);
    setOpHandler(Op::BUMP, bumpOp);
    setOpHandler(Op::TEXTUREINFOM, textureInfoOp);
}

}  // namespace pavo::shading
