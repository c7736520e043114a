// The machine's own operations: control, text, external calls, moves between variables and
// the stacks, copies, arithmetic, logic and comparisons; and the run loop with the run entry
// points, which compile the most frequent of these operations in.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_set>

#include "frontend/errors.h"
#include "geometry/shadervars.h"
#include "shading/mat4.h"
#include "shading/optable.h"
#include "shading/registry.h"
#include "shading/services.h"
#include "shading/shading_functions.h"
#include "shading/string_ids.h"
#include "shading/vm.h"

namespace pavo::shading {

namespace {

constexpr int SLOT_SURFACE = 0;
constexpr int SLOT_DISPLACEMENT = 4;

// Array index from a float: rounded down, kept inside the array.
inline int arrayIndex(float f, uint32_t count) {
    if (!(f >= 1.0f))  // also NaN
        return 0;
    if (f >= float(count - 1))
        return int(count - 1);
    return int(f);
}

// The run loop's own state while it runs an operation compiled into it (see runCode): the
// instruction pointer, the float stack's top and base and the end flag in registers instead of
// in the context and evalStack, which the loop brings up to date around every operation that
// runs through the table. The helpers of vm.h take it as they take a VmContext, so a core
// operation is written once, as a template over its context: the table holds its VmContext
// form, the loop runs its LoopState form, and both give the same results and faults.
struct LoopState {
    VmContext& ctx;
    const uint32_t* pc;
    geometry::ShaderVars* sv;
    // Pointer-sized, so that indexing the stack takes no sign extension.
    ptrdiff_t top;
    ptrdiff_t base;
    int done;
};

inline ptrdiff_t& floatTopOf(LoopState& s) {
    return s.top;
}
inline ptrdiff_t floatBaseOf(const LoopState& s) {
    return s.base;
}
inline float* floatFault(LoopState& s, bool overflow) {
    s.done = 1;
    return stackFault(s.ctx, overflow);
}
inline float* operandFloats(const LoopState& s, OperandWord w) {
    return operandFloats(s.ctx, w);
}
inline StringId* operandString(const LoopState& s, OperandWord w) {
    return operandString(s.ctx, w);
}
inline void pushString(LoopState& s, StringId id) {
    pushString(s.ctx, id);
    s.done = s.ctx.done;
}
inline StringId popString(LoopState& s) {
    StringId id = popString(s.ctx);
    s.done = s.ctx.done;
    return id;
}
inline const uint32_t* jumpTarget(LoopState& s, uint32_t labelWord) {
    s.ctx.pc = s.pc;
    const uint32_t* target = jumpTarget(s.ctx, labelWord);
    s.done = s.ctx.done;
    return target;
}

// ---- control ----

template <class M = VmContext>
void opReturn(M& c) {
    c.done = 1;
}

template <class M = VmContext>
void opReturnArea(M& c) {
    if (c.sv->pass > 0 &&
        (c.sv->shaderSlot == SLOT_SURFACE || c.sv->shaderSlot == SLOT_DISPLACEMENT))
        c.done = 1;
}

template <class M = VmContext>
void opIfz(M& c) {
    float x = popFloat(c);
    if (x == 0.0f && !c.done)
        c.pc = jumpTarget(c, c.pc[1]);
    else
        ++c.pc;
}

template <class M = VmContext>
void opIfnz(M& c) {
    float x = popFloat(c);
    if (x != 0.0f && !c.done)
        c.pc = jumpTarget(c, c.pc[1]);
    else
        ++c.pc;
}

template <class M = VmContext>
void opJump(M& c) {
    c.pc = jumpTarget(c, c.pc[1]);
}

// ---- text ----

// Growable text reused between runs, so formatting allocates only while it grows.
std::string& textBuffer() {
    static std::string text;
    return text;
}

void appendFloat(std::string& out, float f) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%g", double(f));
    out += buf;
}

// Longest text that format and concat build. Every text a run builds is kept for the rest of
// the program, so a shader doubling a string in a loop (or in a parameter, run after run) would
// otherwise take all memory.
constexpr size_t MAX_TEXT_LENGTH = 65535;

// True, after reporting (once per shader) and ending the run, when the text is too long.
bool textTooLong(VmContext& c, const std::string& text) {
    if (text.size() <= MAX_TEXT_LENGTH) {
        return false;
    }
    static std::unordered_set<const ShaderPrototype*> reported;
    if (!c.done && reported.insert(c.prototype).second) {
        frontend::reportError(RIE_LIMIT, RIE_ERROR,
                              "string longer than %zu characters in shader \"%s\"", MAX_TEXT_LENGTH,
                              c.prototype && c.prototype->name ? c.prototype->name : "");
    }
    c.done = 1;
    return true;
}

// Formats from the stacks: the format string, then one value per conversion.
void formatText(VmContext& c, std::string& out) {
    out.clear();
    const char* f = stringText(popString(c));
    for (; *f && !c.done && !textTooLong(c, out); ++f) {
        if (*f == '%') {
            // Width and precision between '%' and the conversion have no effect.
            ++f;
            while (*f && !std::strchr("fgpcnvms%", *f)) ++f;
            if (!*f)
                break;
            switch (*f) {
                case '%':
                    out += '%';
                    break;
                case 'f':
                case 'g':
                    appendFloat(out, popFloat(c));
                    break;
                case 'c':
                case 'n':
                case 'p':
                case 'v': {
                    float* t = popFloats(c, 3);
                    float v[3] = {t[0], t[1], t[2]};
                    for (int k = 0; k < 3; ++k) {
                        if (k)
                            out += ' ';
                        appendFloat(out, v[k]);
                    }
                    break;
                }
                case 'm': {
                    float* t = popFloats(c, 16);
                    float m[16];
                    std::memcpy(m, t, sizeof m);
                    for (int k = 0; k < 16; ++k) {
                        appendFloat(out, m[k]);
                        out += ' ';
                    }
                    break;
                }
                case 's':
                    out += stringText(popString(c));
                    break;
            }
        } else if (*f == '\\') {
            ++f;
            if (!*f)
                break;
            if (*f == 't')
                out += '\t';
            else if (*f == 'n')
                out += '\n';
            else if (*f == 'r')
                out += '\r';
        } else {
            out += *f;
        }
    }
}

void opFormat(VmContext& c) {
    std::string& text = textBuffer();
    formatText(c, text);
    pushString(c, textTooLong(c, text) ? 0 : stringId(text.c_str()));
}

void opPrintf(VmContext& c) {
    std::string& text = textBuffer();
    formatText(c, text);
    if (c.done || textTooLong(c, text))
        return;
    const geometry::ShaderVars* sv = c.sv;
    if (sv->pass == 0 || (sv->shaderSlot != SLOT_SURFACE && sv->shaderSlot != SLOT_DISPLACEMENT))
        shadingServices().writeOutput(text.c_str());
}

void opConcat(VmContext& c) {
    float n = std::floor(popFloat(c));
    std::string& text = textBuffer();
    text.clear();
    // More strings than the stack holds cannot be popped: the first failing pop ends the run.
    for (float i = 0; i < n && !c.done && !textTooLong(c, text); i += 1.0f)
        text += stringText(popString(c));
    pushString(c, textTooLong(c, text) ? 0 : stringId(text.c_str()));
}

void opMatch(VmContext& c) {
    popString(c);
    popString(c);
    pushFloat(c, 0.0f);
}

// External functions by name; nothing in this renderer gives one an entry point.
std::unordered_set<StringId>& externalFunctions() {
    static std::unordered_set<StringId> names;
    return names;
}

void opDsoop(VmContext& c) {
    StringId s1 = popString(c);
    StringId name = popString(c);
    StringId s3 = popString(c);
    StringId signature = popString(c);
    (void)s1;
    (void)s3;
    if (!c.done)
        externalFunctions().insert(name);
    switch (stringText(signature)[0]) {
        case 'f':
            pushFloat(c, 0.0f);
            break;
        case 'c':
        case 'n':
        case 'p':
        case 'v':
            std::memset(pushFloats(c, 3), 0, 12);
            break;
        case 'm':
            std::memset(pushFloats(c, 16), 0, 64);
            break;
        case 's':
            pushString(c, stringId("dummy"));
            break;
        default:
            break;
    }
    // Skip the operands by the count the code holds, whatever the signature says.
    c.pc += 1 + c.pc[1];
}

// ---- moves ----

template <class M = VmContext>
void opPushif(M& c) {
    float f;
    std::memcpy(&f, &c.pc[1], 4);
    pushFloat(c, f);
    ++c.pc;
}

template <class M = VmContext>
void opPushiv(M& c) {
    float* d = pushFloats(c, 3);
    std::memcpy(d, &c.pc[1], 12);
    c.pc += 3;
}

// memmove of N floats through a local copy: the fixed size lets the compiler inline it, where
// a memmove of 12 bytes becomes a library call.
template <int N>
void moveFloats(float* dst, const float* src) {
    float t[N];
    std::memcpy(t, src, N * 4);
    std::memcpy(dst, t, N * 4);
}

template <int N, class M = VmContext>
void opPush(M& c) {
    const float* v = operandFloats(c, c.pc[1]);
    std::memcpy(pushFloats(c, N), v, N * 4);
    ++c.pc;
}

template <int N, class M = VmContext>
void opPop(M& c) {
    float* v = operandFloats(c, c.pc[1]);
    const float* s = popFloats(c, N);
    if (!c.done)
        moveFloats<N>(v, s);
    ++c.pc;
}

template <class M = VmContext>
void opPushs(M& c) {
    pushString(c, *operandString(c, c.pc[1]));
    ++c.pc;
}

template <class M = VmContext>
void opPops(M& c) {
    StringId s = popString(c);
    if (!c.done)
        *operandString(c, c.pc[1]) = s;
    ++c.pc;
}

template <int N>
void opArrayPush(VmContext& c) {
    int i = arrayIndex(popFloat(c), c.pc[2]);
    const float* v = operandFloats(c, c.pc[1]) + N * i;
    std::memcpy(pushFloats(c, N), v, N * 4);
    c.pc += 2;
}

template <int N>
void opArrayPop(VmContext& c) {
    int i = arrayIndex(popFloat(c), c.pc[2]);
    float* v = operandFloats(c, c.pc[1]) + N * i;
    const float* s = popFloats(c, N);
    if (!c.done)
        moveFloats<N>(v, s);
    c.pc += 2;
}

void opArrayPushs(VmContext& c) {
    int i = arrayIndex(popFloat(c), c.pc[2]);
    pushString(c, operandString(c, c.pc[1])[i]);
    c.pc += 2;
}

void opArrayPops(VmContext& c) {
    int i = arrayIndex(popFloat(c), c.pc[2]);
    StringId s = popString(c);
    if (!c.done)
        operandString(c, c.pc[1])[i] = s;
    c.pc += 2;
}

template <int N, class M = VmContext>
void opCopy(M& c) {
    moveFloats<N>(operandFloats(c, c.pc[2]), operandFloats(c, c.pc[1]));
    c.pc += 2;
}

template <class M = VmContext>
void opVset(M& c) {
    float f = popFloat(c);
    float* v = operandFloats(c, c.pc[1]);
    v[0] = v[1] = v[2] = f;
    ++c.pc;
}

void opMset(VmContext& c) {
    float f = popFloat(c);
    mat4Identity(operandFloats(c, c.pc[1]), f);
    ++c.pc;
}

// ---- stack arithmetic ----

template <class M, class F>
inline void binaryFloat(M& c, F f) {
    float* s = reshapeTop(c, 2, 1);
    s[1] = f(s[0], s[1]);
}

template <class M = VmContext>
void opAddff(M& c) {
    binaryFloat(c, [](float x, float y) { return x + y; });
}
template <class M = VmContext>
void opSubff(M& c) {
    binaryFloat(c, [](float x, float y) { return x - y; });
}
template <class M = VmContext>
void opMulff(M& c) {
    binaryFloat(c, [](float x, float y) { return x * y; });
}
template <class M = VmContext>
void opDivff(M& c) {
    binaryFloat(c, [](float x, float y) { return y == 0.0f ? x : x / y; });
}

template <class M = VmContext>
void opNegf(M& c) {
    float* s = topFloats(c, 1);
    s[0] = -s[0];
}

template <class M = VmContext>
void opNegv(M& c) {
    float* s = topFloats(c, 3);
    for (int k = 0; k < 3; ++k) s[k] = -s[k];
}

// Triple x on top, triple y below: the result replaces y.
template <class M, class F>
inline void binaryTriple(M& c, F f) {
    float* s = reshapeTop(c, 6, 3);
    for (int k = 0; k < 3; ++k) s[3 + k] = f(s[k], s[3 + k]);
}

template <class M = VmContext>
void opAddvv(M& c) {
    binaryTriple(c, [](float x, float y) { return x + y; });
}
template <class M = VmContext>
void opSubvv(M& c) {
    binaryTriple(c, [](float x, float y) { return x - y; });
}
template <class M = VmContext>
void opMulvv(M& c) {
    binaryTriple(c, [](float x, float y) { return x * y; });
}
template <class M = VmContext>
void opDivvv(M& c) {
    binaryTriple(c, [](float x, float y) { return y == 0.0f ? 0.0f : x / y; });
}

// Triple x on top, float f below.
template <class M, class F>
inline void tripleFloat(M& c, F f) {
    float* s = reshapeTop(c, 4, 3);
    float x[3] = {s[0], s[1], s[2]};
    float y = s[3];
    for (int k = 0; k < 3; ++k) s[1 + k] = f(x[k], y);
}

template <class M = VmContext>
void opAddvf(M& c) {
    tripleFloat(c, [](float x, float f) { return x + f; });
}
template <class M = VmContext>
void opSubvf(M& c) {
    tripleFloat(c, [](float x, float f) { return x - f; });
}
template <class M = VmContext>
void opMulvf(M& c) {
    tripleFloat(c, [](float x, float f) { return x * f; });
}
template <class M = VmContext>
void opDivvf(M& c) {
    tripleFloat(c, [](float x, float f) { return x / f; });
}

// Float f on top, triple x below: the result replaces x.
template <class M, class F>
inline void floatTriple(M& c, F f) {
    float* s = reshapeTop(c, 4, 3);
    float g = s[0];
    for (int k = 0; k < 3; ++k) s[1 + k] = f(g, s[1 + k]);
}

template <class M = VmContext>
void opAddfv(M& c) {
    floatTriple(c, [](float f, float x) { return f + x; });
}
template <class M = VmContext>
void opSubfv(M& c) {
    floatTriple(c, [](float f, float x) { return f - x; });
}
template <class M = VmContext>
void opMulfv(M& c) {
    floatTriple(c, [](float f, float x) { return f * x; });
}

template <class M = VmContext>
void opVdot(M& c) {
    float* s = reshapeTop(c, 6, 1);
    s[5] = s[0] * s[3] + s[1] * s[4] + s[2] * s[5];
}

template <class M = VmContext>
void opCross(M& c) {
    float* s = reshapeTop(c, 6, 3);
    float x[3] = {s[0], s[1], s[2]}, y[3] = {s[3], s[4], s[5]};
    s[3] = x[1] * y[2] - x[2] * y[1];
    s[4] = x[2] * y[0] - x[0] * y[2];
    s[5] = x[0] * y[1] - x[1] * y[0];
}

void singularReport(VmContext& c) {
    if (c.sv->pass == 0)
        frontend::reportError(RIE_MATH, RIE_ERROR, "inverse of singular matrix in shader");
}

void opMulmm(VmContext& c) {
    float* s = reshapeTop(c, 32, 16);
    float a[16], b[16];
    std::memcpy(a, s, 64);
    std::memcpy(b, s + 16, 64);
    mat4Multiply(a, b, s + 16);
}

void opDivmm(VmContext& c) {
    float* s = reshapeTop(c, 32, 16);
    float a[16], inv[16];
    std::memcpy(a, s, 64);
    if (mat4Invert(s + 16, inv) == 0.0f)
        singularReport(c);
    mat4Multiply(a, inv, s + 16);
}

void opMulfm(VmContext& c) {
    float* s = reshapeTop(c, 17, 16);
    float f = s[0];
    for (int i = 0; i < 16; ++i) s[1 + i] *= f;
}

void opMulmf(VmContext& c) {
    float* s = reshapeTop(c, 17, 16);
    float f = s[16];
    for (int i = 15; i >= 0; --i) s[1 + i] = s[i] * f;
}

void opDivmf(VmContext& c) {
    float* s = reshapeTop(c, 17, 16);
    float f = s[16];
    float r = f == 0.0f ? 0.0f : 1.0f / f;
    for (int i = 15; i >= 0; --i) s[1 + i] = f == 0.0f ? 0.0f : s[i] * r;
}

void opDivfm(VmContext& c) {
    float* s = reshapeTop(c, 17, 16);
    float f = s[0];
    float inv[16];
    if (mat4Invert(s + 1, inv) == 0.0f)
        singularReport(c);
    for (int i = 0; i < 16; ++i) s[1 + i] = f * inv[i];
}

// ---- variable-and-stack arithmetic: the top x becomes v op x ----

template <class M, class F>
void varFloat(M& c, F f) {
    float v = *operandFloats(c, c.pc[1]);
    float* s = topFloats(c, 1);
    s[0] = f(v, s[0]);
    ++c.pc;
}

template <class M = VmContext>
void opAddF(M& c) {
    varFloat(c, [](float v, float x) { return v + x; });
}
template <class M = VmContext>
void opSubF(M& c) {
    varFloat(c, [](float v, float x) { return v - x; });
}
template <class M = VmContext>
void opMulF(M& c) {
    varFloat(c, [](float v, float x) { return v * x; });
}
template <class M = VmContext>
void opDivF(M& c) {
    varFloat(c, [](float v, float x) { return v / x; });
}

template <class M, class F>
void varTriple(M& c, F f) {
    const float* v = operandFloats(c, c.pc[1]);
    float* s = topFloats(c, 3);
    for (int k = 0; k < 3; ++k) s[k] = f(v[k], s[k]);
    ++c.pc;
}

template <class M = VmContext>
void opAddV(M& c) {
    varTriple(c, [](float v, float x) { return v + x; });
}
template <class M = VmContext>
void opSubV(M& c) {
    varTriple(c, [](float v, float x) { return v - x; });
}
template <class M = VmContext>
void opMulV(M& c) {
    varTriple(c, [](float v, float x) { return v * x; });
}
template <class M = VmContext>
void opDivV(M& c) {
    varTriple(c, [](float v, float x) { return x == 0.0f ? 0.0f : v / x; });
}

template <class M = VmContext>
void opMulFv(M& c) {
    float v = *operandFloats(c, c.pc[1]);
    float* s = topFloats(c, 3);
    for (int k = 0; k < 3; ++k) s[k] *= v;
    ++c.pc;
}

void opAddM(VmContext& c) {
    const float* v = operandFloats(c, c.pc[1]);
    float* s = topFloats(c, 16);
    for (int i = 0; i < 16; ++i) s[i] += v[i];
    ++c.pc;
}

void opSubM(VmContext& c) {
    const float* v = operandFloats(c, c.pc[1]);
    float* s = topFloats(c, 16);
    for (int i = 0; i < 16; ++i) s[i] = v[i] - s[i];
    ++c.pc;
}

void opMulM(VmContext& c) {
    const float* v = operandFloats(c, c.pc[1]);
    float* s = topFloats(c, 16);
    mat4Multiply(v, s, s);
    ++c.pc;
}

void opDivM(VmContext& c) {
    const float* v = operandFloats(c, c.pc[1]);
    float* s = topFloats(c, 16);
    float inv[16];
    mat4Invert(s, inv);
    mat4Multiply(v, inv, s);
    ++c.pc;
}

// ---- two-variable arithmetic: push a op b ----

template <class M, class F>
void twoFloat(M& c, F f) {
    float a = *operandFloats(c, c.pc[1]);
    float b = *operandFloats(c, c.pc[2]);
    pushFloat(c, f(a, b));
    c.pc += 2;
}

template <class M = VmContext>
void opAddFF(M& c) {
    twoFloat(c, [](float a, float b) { return a + b; });
}
template <class M = VmContext>
void opSubFF(M& c) {
    twoFloat(c, [](float a, float b) { return a - b; });
}
template <class M = VmContext>
void opMulFF(M& c) {
    twoFloat(c, [](float a, float b) { return a * b; });
}
template <class M = VmContext>
void opDivFF(M& c) {
    twoFloat(c, [](float a, float b) { return a / b; });
}

// Strides 3 or 0 select a triple or a float for each side.
template <int SA, int SB, class M, class F>
void twoTriple(M& c, F f) {
    const float* a = operandFloats(c, c.pc[1]);
    const float* b = operandFloats(c, c.pc[2]);
    float r[3];
    for (int k = 0; k < 3; ++k) r[k] = f(a[SA ? k : 0], b[SB ? k : 0]);
    std::memcpy(pushFloats(c, 3), r, 12);
    c.pc += 2;
}

template <class M = VmContext>
void opAddVV(M& c) {
    twoTriple<3, 3>(c, [](float a, float b) { return a + b; });
}
template <class M = VmContext>
void opSubVV(M& c) {
    twoTriple<3, 3>(c, [](float a, float b) { return a - b; });
}
template <class M = VmContext>
void opMulVV(M& c) {
    twoTriple<3, 3>(c, [](float a, float b) { return a * b; });
}
template <class M = VmContext>
void opDivVV(M& c) {
    twoTriple<3, 3>(c, [](float a, float b) { return a / b; });
}
template <class M = VmContext>
void opMulVF(M& c) {
    twoTriple<3, 0>(c, [](float a, float b) { return a * b; });
}
template <class M = VmContext>
void opMulFV(M& c) {
    twoTriple<0, 3>(c, [](float a, float b) { return a * b; });
}

// ---- the vector operations most surface shaders run ----

template <class M = VmContext>
void opNormalize(M& c) {
    float* s = topFloats(c, 3);
    double len = std::sqrt(double(s[0]) * s[0] + double(s[1]) * s[1] + double(s[2]) * s[2]);
    if (len >= 1e-12)
        for (int k = 0; k < 3; ++k) s[k] = float(s[k] / len);
}

template <class M = VmContext>
void opFaceforward(M& c) {
    float* s = reshapeTop(c, 6, 3);
    float N[3] = {s[0], s[1], s[2]}, I[3] = {s[3], s[4], s[5]};
    faceForward(N, I, c.sv->Ng, s + 3);
}

// ---- logic and comparisons ----

inline float truth(bool b) {
    return b ? 1.0f : 0.0f;
}

template <class M = VmContext>
void opAnd(M& c) {
    binaryFloat(c, [](float x, float y) { return truth(x != 0.0f && y != 0.0f); });
}
template <class M = VmContext>
void opOr(M& c) {
    binaryFloat(c, [](float x, float y) { return truth(x != 0.0f || y != 0.0f); });
}
template <class M = VmContext>
void opNot(M& c) {
    float* s = topFloats(c, 1);
    s[0] = truth(s[0] == 0.0f);
}
template <class M = VmContext>
void opGt(M& c) {
    binaryFloat(c, [](float x, float y) { return truth(x > y); });
}
template <class M = VmContext>
void opGe(M& c) {
    binaryFloat(c, [](float x, float y) { return truth(x >= y); });
}
template <class M = VmContext>
void opLt(M& c) {
    binaryFloat(c, [](float x, float y) { return truth(x < y); });
}
template <class M = VmContext>
void opLe(M& c) {
    binaryFloat(c, [](float x, float y) { return truth(x <= y); });
}
template <class M = VmContext>
void opFeqf(M& c) {
    binaryFloat(c, [](float x, float y) { return truth(x == y); });
}
template <class M = VmContext>
void opFnef(M& c) {
    binaryFloat(c, [](float x, float y) { return truth(x != y); });
}

template <bool EQUAL, class M = VmContext>
void opTripleCompare(M& c) {
    float* s = reshapeTop(c, 6, 1);
    bool eq = s[0] == s[3] && s[1] == s[4] && s[2] == s[5];
    s[5] = truth(eq == EQUAL);
}

// Triple on top, float below.
template <bool EQUAL, class M = VmContext>
void opTripleFloatCompare(M& c) {
    float* s = reshapeTop(c, 4, 1);
    float f = s[3];
    bool eq = s[0] == f && s[1] == f && s[2] == f;
    s[3] = truth(eq == EQUAL);
}

// Float on top, triple below.
template <bool EQUAL, class M = VmContext>
void opFloatTripleCompare(M& c) {
    float* s = reshapeTop(c, 4, 1);
    float f = s[0];
    bool eq = s[1] == f && s[2] == f && s[3] == f;
    s[3] = truth(eq == EQUAL);
}

void opSeq(VmContext& c) {
    StringId a = popString(c), b = popString(c);
    pushFloat(c, truth(a == b));
}

void opSne(VmContext& c) {
    StringId a = popString(c), b = popString(c);
    pushFloat(c, truth(a != b));
}

// The operations most steps of most shaders are: the run loop compiles them in (see runCode).
#define PAVO_INLINE_CORE_OPS(X)          \
    X(RETURN, opReturn)                  \
    X(RETURN_AREA, opReturnArea)         \
    X(IFZ, opIfz)                        \
    X(IFNZ, opIfnz)                      \
    X(JUMP, opJump)                      \
    X(PUSHIF, opPushif)                  \
    X(PUSHIV, opPushiv)                  \
    X(PUSHF, opPush<1>)                  \
    X(POPF, opPop<1>)                    \
    X(PUSHV, opPush<3>)                  \
    X(POPV, opPop<3>)                    \
    X(PUSHS, opPushs)                    \
    X(POPS, opPops)                      \
    X(CPFF, opCopy<1>)                   \
    X(CPSS, opCopy<1>)                   \
    X(CPVV, opCopy<3>)                   \
    X(VSET, opVset)                      \
    X(ADDFF, opAddff)                    \
    X(SUBFF, opSubff)                    \
    X(MULFF, opMulff)                    \
    X(DIVFF, opDivff)                    \
    X(NEGF, opNegf)                      \
    X(NEGV, opNegv)                      \
    X(ADDVF, opAddvf)                    \
    X(ADDFV, opAddfv)                    \
    X(SUBVF, opSubvf)                    \
    X(SUBFV, opSubfv)                    \
    X(MULVF, opMulvf)                    \
    X(DIVVF, opDivvf)                    \
    X(MULFV, opMulfv)                    \
    X(ADDVV, opAddvv)                    \
    X(SUBVV, opSubvv)                    \
    X(MULVV, opMulvv)                    \
    X(DIVVV, opDivvv)                    \
    X(VDOT, opVdot)                      \
    X(CROSS, opCross)                    \
    X(NORMALIZE, opNormalize)            \
    X(FACEFORWARD, opFaceforward)        \
    X(ADDF_, opAddF)                     \
    X(ADDV_, opAddV)                     \
    X(SUBF_, opSubF)                     \
    X(SUBV_, opSubV)                     \
    X(MULF_, opMulF)                     \
    X(MULV_, opMulV)                     \
    X(DIVF_, opDivF)                     \
    X(DIVV_, opDivV)                     \
    X(MULFV_, opMulFv)                   \
    X(ADDFF_, opAddFF)                   \
    X(ADDVV_, opAddVV)                   \
    X(SUBFF_, opSubFF)                   \
    X(SUBVV_, opSubVV)                   \
    X(MULFF_, opMulFF)                   \
    X(MULVV_, opMulVV)                   \
    X(MULVF_, opMulVF)                   \
    X(MULFV2_, opMulFV)                  \
    X(DIVFF_, opDivFF)                   \
    X(DIVVV_, opDivVV)                   \
    X(AND, opAnd)                        \
    X(OR, opOr)                          \
    X(NOT, opNot)                        \
    X(GT, opGt)                          \
    X(GE, opGe)                          \
    X(LT, opLt)                          \
    X(LE, opLe)                          \
    X(FEQF, opFeqf)                      \
    X(FNEF, opFnef)                      \
    X(VEQV, opTripleCompare<true>)       \
    X(VNEV, opTripleCompare<false>)      \
    X(VEQF, opTripleFloatCompare<true>)  \
    X(VNEF, opTripleFloatCompare<false>) \
    X(FEQV, opFloatTripleCompare<true>)  \
    X(FNEV, opFloatTripleCompare<false>)

// memcpy with the sizes of most local areas (up to 32 bytes) done inline by two overlapping
// fixed-size copies: the library call was a fifth of a short run's set-up.
void copyBytes(void* to, const void* from, size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (n >= 16 && n <= 32) {
        unsigned char head[16], tail[16];
        std::memcpy(head, s, 16);
        std::memcpy(tail, s + n - 16, 16);
        std::memcpy(d, head, 16);
        std::memcpy(d + n - 16, tail, 16);
    } else if (n >= 8 && n < 16) {
        unsigned char head[8], tail[8];
        std::memcpy(head, s, 8);
        std::memcpy(tail, s + n - 8, 8);
        std::memcpy(d, head, 8);
        std::memcpy(d + n - 8, tail, 8);
    } else {
        std::memcpy(d, s, n);
    }
}

// EvalStack::reserve, inlined into the run set-up, which takes it once a run.
[[gnu::always_inline]] inline float* reserveOn(EvalStack& stack, uint32_t bytes,
                                               const void* initial) {
    int slots = int((bytes + 3) / 4);
    int top = stack.floatTop - slots;
    if (top & 1)
        --top;
    if (top < 0) {
        EvalStack::overflow();
        return nullptr;
    }
    stack.floatTop = top;
    float* area = stack.floats + top;
    if (initial && bytes)
        copyBytes(area, initial, bytes);
    return area;
}

// Places of the run loop: PLACE_TABLE runs the operation's handler table entry, the others the
// operations of PAVO_INLINE_CORE_OPS compiled into the loop, in that order. opInline holds each
// opcode's place (registerCoreOps).
enum LoopPlace : uint8_t {
    PLACE_TABLE,
#define PAVO_INLINE_PLACE_NAME(e, h) PLACE_##e,
    PAVO_INLINE_CORE_OPS(PAVO_INLINE_PLACE_NAME)
#undef PAVO_INLINE_PLACE_NAME
        PLACE_COUNT
};
static_assert(PLACE_COUNT <= 256, "opInline holds places in bytes");

// The run loop's dispatch, written once in two forms; the build option PAVO_VM_SWITCH picks
// the second.
// - Labels as values (GCC, the default): every place ends in its own indirect jump to the next
//   place. The processor predicts each of those jumps from its own history (a comparison is
//   mostly followed by a branch, a push by another push), where one shared jump back to a
//   switch would be predicted from the mix of all operations.
// - A plain switch in a loop: standard C++, for compilers without labels as values, and the
//   form the tests check the first against (the steps are the same; only the jumps differ).
// PAVO_VM_DISPATCH enters the place of the instruction at s.pc, PAVO_VM_CASE(p) begins place
// p, PAVO_VM_NEXT ends a place: it counts the step when counting, leaves the loop once the run
// is done, steps past the instruction's last word and dispatches the next instruction.
//
// What the loop relies on, asserted where a step begins (PAVO_VM_FETCH): the program counter
// lies inside the code, on an opcode. The loader ends every code block with RETURN, handlers
// leave pc on their instruction's last word and jumps land on loaded labels, so a run stops at
// a RETURN at the latest and never reads past the code.
#define PAVO_VM_FETCH                                                                 \
    PAVO_ASSERT(s.pc >= code && s.pc < c.codeEnd && *s.pc < uint32_t(OPCODE_COUNT) && \
                inlined[*s.pc] < PLACE_COUNT)
// A step's end: the stacks are where the helpers keep them (a fault never moves a top past
// its stack); then on to the next instruction.
#define PAVO_VM_STEP                                                         \
    PAVO_ASSERT(s.top >= 0 && s.top <= s.base && evalStack.stringTop >= 0 && \
                evalStack.stringTop <= evalStack.stringBase);                \
    if constexpr (COUNT)                                                     \
        ++n;                                                                 \
    if (s.done)                                                              \
        goto finish;                                                         \
    ++s.pc;
#if PAVO_VM_SWITCH
#define PAVO_VM_DISPATCH \
    PAVO_VM_FETCH;       \
    switch (inlined[*s.pc])
#define PAVO_VM_CASE(p) case PLACE_##p:
#define PAVO_VM_NEXT \
    PAVO_VM_STEP     \
    continue;
#define PAVO_VM_DEFAULT                                       \
    default:                                                  \
        PAVO_ASSERT(!"opInline holds a place past the loop"); \
        __builtin_unreachable();
#else
#define PAVO_VM_DISPATCH \
    PAVO_VM_FETCH;       \
    goto* places[inlined[*s.pc]];
#define PAVO_VM_CASE(p) place_##p:
#define PAVO_VM_NEXT \
    PAVO_VM_STEP     \
    PAVO_VM_DISPATCH
#define PAVO_VM_DEFAULT
#endif

// Runs code of a prototype; the tops of both stacks are restored afterwards. Returns the
// number of instructions run when counting.
//
// The operations of PAVO_INLINE_CORE_OPS are compiled into the loop (flatten) and run on the
// loop's state (LoopState), which saves the call, the handler's entry and exit and the loads
// and stores of the context and the stack top around each of them. They run in place while
// their table entry still holds them (opInline), so a replaced entry, like every other
// operation, goes through the table with the record and evalStack brought up to date around
// the call. The steps are the same either way.
template <bool COUNT>
[[gnu::flatten]] uint64_t runCode(const ShaderPrototype* proto, const uint32_t* code,
                                  uint32_t codeBytes, geometry::ShaderVars* sv, void* params,
                                  void* scratch, uint32_t scratchBytes) {
#if !PAVO_VM_SWITCH
    static const void* const places[] = {&&place_TABLE,
#define PAVO_INLINE_PLACE(e, h) &&place_##e,
                                         PAVO_INLINE_CORE_OPS(PAVO_INLINE_PLACE)
#undef PAVO_INLINE_PLACE
    };
    static_assert(std::size(places) == PLACE_COUNT);
#endif
    if (!code || codeBytes < 4)
        return 0;
    // Every code block the loader makes ends in RETURN (see PAVO_VM_FETCH).
    PAVO_ASSERT(codeBytes % 4 == 0 && code[codeBytes / 4 - 1] == uint32_t(Op::RETURN));
    const int floatTop = evalStack.floatTop;
    const int stringTop = evalStack.stringTop;
    float* locals = nullptr;
    if (proto->localBytes) {
        locals = reserveOn(evalStack, proto->localBytes, proto->localValues);
        if (!locals)
            return 0;
    }
    VmContext c;
    c.pc = c.codeBase = code;
    c.codeEnd = code + codeBytes / 4;
    c.sv = sv;
    c.paramBlock = static_cast<uint8_t*>(params);
    c.locals = reinterpret_cast<uint8_t*>(locals);
    c.scratch = static_cast<float*>(scratch);
    c.scratchIndex = int32_t(proto->scratchSize);
    c.scratchCapacity = scratch ? int32_t(scratchBytes / 4) : 0;
    c.prototype = proto;
    c.segments[SEGMENT_GLOBALS] = reinterpret_cast<uint8_t*>(sv);
    c.segments[SEGMENT_PARAMS] = c.paramBlock;
    c.segments[SEGMENT_LOCALS] = c.locals;
    c.segments[SEGMENT_SINK] = operandSink;
    const int floatBase = evalStack.floatBase;
    const int stringBase = evalStack.stringBase;
    evalStack.floatBase = evalStack.floatTop;
    evalStack.stringBase = evalStack.stringTop;

    const auto* inlined = opInline.data();
    LoopState s{c, code, sv, evalStack.floatTop, evalStack.floatTop, 0};
    uint64_t n = 0;
    for (;;) {
        PAVO_VM_DISPATCH {
            PAVO_VM_CASE(TABLE) {
                c.pc = s.pc;
                evalStack.floatTop = int(s.top);
                opHandlers[*s.pc](c);
                s.pc = c.pc;
                s.top = evalStack.floatTop;
                s.done = c.done;
                PAVO_VM_NEXT
            }
#define PAVO_INLINE_CASE(e, h) \
    PAVO_VM_CASE(e) {          \
        h(s);                  \
        PAVO_VM_NEXT           \
    }
            PAVO_INLINE_CORE_OPS(PAVO_INLINE_CASE)
#undef PAVO_INLINE_CASE
            PAVO_VM_DEFAULT
        }
    }
#undef PAVO_VM_DEFAULT
#undef PAVO_VM_NEXT
#undef PAVO_VM_CASE
#undef PAVO_VM_DISPATCH
#undef PAVO_VM_STEP
#undef PAVO_VM_FETCH
finish:

    uint32_t& highWater = scratchHighWater();
    if (c.scratchIndex > 0 && uint32_t(c.scratchIndex) > highWater)
        highWater = uint32_t(c.scratchIndex);
    evalStack.floatTop = floatTop;
    evalStack.stringTop = stringTop;
    evalStack.floatBase = floatBase;
    evalStack.stringBase = stringBase;
    return n;
}

}  // namespace

float* EvalStack::reserve(uint32_t bytes, const void* initial) {
    return reserveOn(*this, bytes, initial);
}

int runShader(geometry::ShaderVars* sv, void* params, void* scratch, uint32_t scratchBytes) {
    const ShaderPrototype* proto = sv->prototype;
    runCode<false>(proto, proto->code, proto->codeBytes, sv, params, scratch, scratchBytes);
    return 1;
}

int runLightShader(geometry::ShaderVars* sv, void* params, void* scratch, uint32_t scratchBytes) {
    for (int k = 0; k < 3; ++k) {
        sv->Cl[k] = 0.0f;
        sv->Ol[k] = 1.0f;
        sv->transmission[k] = 1.0f;
    }
    runShader(sv, params, scratch, scratchBytes);
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        sv->Cl[k] *= sv->transmission[k];
        sum += sv->Cl[k];
    }
    return sum > 0.001f ? 1 : 0;
}

void runInitCode(const ShaderPrototype* proto, geometry::ShaderVars* sv, void* params,
                 void* scratch, uint32_t scratchBytes) {
    if (!proto || !proto->initCode || !proto->initBytes)
        return;
    sv->prototype = const_cast<ShaderPrototype*>(proto);
    runCode<false>(proto, proto->initCode, proto->initBytes, sv, params, scratch, scratchBytes);
}

uint64_t countInstructions(geometry::ShaderVars* sv, void* params, void* scratch,
                           uint32_t scratchBytes) {
    const ShaderPrototype* proto = sv->prototype;
    return runCode<true>(proto, proto->code, proto->codeBytes, sv, params, scratch, scratchBytes);
}

void registerCoreOps() {
    const struct {
        Op op;
        OpHandler h;
    } HANDLERS[] = {
#define PAVO_INLINE_ENTRY(e, h) {Op::e, h},
        PAVO_INLINE_CORE_OPS(PAVO_INLINE_ENTRY)
#undef PAVO_INLINE_ENTRY
            {Op::PRINTF, opPrintf},
        {Op::FORMAT, opFormat},
        {Op::CONCAT, opConcat},
        {Op::MATCH, opMatch},
        {Op::DSOOP, opDsoop},
        {Op::PUSHM, opPush<16>},
        {Op::POPM, opPop<16>},
        {Op::APUSHF, opArrayPush<1>},
        {Op::APOPF, opArrayPop<1>},
        {Op::APUSHV, opArrayPush<3>},
        {Op::APOPV, opArrayPop<3>},
        {Op::APUSHM, opArrayPush<16>},
        {Op::APOPM, opArrayPop<16>},
        {Op::APUSHS, opArrayPushs},
        {Op::APOPS, opArrayPops},
        {Op::MSET, opMset},
        {Op::MULMM, opMulmm},
        {Op::DIVMM, opDivmm},
        {Op::MULFM, opMulfm},
        {Op::MULMF, opMulmf},
        {Op::DIVFM, opDivfm},
        {Op::DIVMF, opDivmf},
        {Op::ADDM_, opAddM},
        {Op::SUBM_, opSubM},
        {Op::MULM_, opMulM},
        {Op::DIVM_, opDivM},
        {Op::SEQ, opSeq},
        {Op::SNE, opSne},
    };
    for (const auto& h : HANDLERS) setOpHandler(h.op, h.h);
#define PAVO_INLINE_MARK(e, h) setOpInline(Op::e, PLACE_##e);
    PAVO_INLINE_CORE_OPS(PAVO_INLINE_MARK)
#undef PAVO_INLINE_MARK
}

}  // namespace pavo::shading
