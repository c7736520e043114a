// The machine's own operations: control, text, external calls, moves between variables and
// the stacks, copies, arithmetic, logic and comparisons.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "frontend/errors.h"
#include "geometry/shadervars.h"
#include "shading/mat4.h"
#include "shading/optable.h"
#include "shading/registry.h"
#include "shading/services.h"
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

// ---- control ----

void opReturn(VmContext& c) {
    c.done = 1;
}

void opReturnArea(VmContext& c) {
    if (c.sv->pass > 0 &&
        (c.sv->shaderSlot == SLOT_SURFACE || c.sv->shaderSlot == SLOT_DISPLACEMENT))
        c.done = 1;
}

void opIfz(VmContext& c) {
    float x = popFloat(c);
    if (x == 0.0f && !c.done)
        c.pc = jumpTarget(c, c.pc[1]);
    else
        ++c.pc;
}

void opIfnz(VmContext& c) {
    float x = popFloat(c);
    if (x != 0.0f && !c.done)
        c.pc = jumpTarget(c, c.pc[1]);
    else
        ++c.pc;
}

void opJump(VmContext& c) {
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

void opPushif(VmContext& c) {
    float f;
    std::memcpy(&f, &c.pc[1], 4);
    pushFloat(c, f);
    ++c.pc;
}

void opPushiv(VmContext& c) {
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

template <int N>
void opPush(VmContext& c) {
    const float* v = operandFloats(c, c.pc[1]);
    std::memcpy(pushFloats(c, N), v, N * 4);
    ++c.pc;
}

template <int N>
void opPop(VmContext& c) {
    float* v = operandFloats(c, c.pc[1]);
    const float* s = popFloats(c, N);
    if (!c.done)
        moveFloats<N>(v, s);
    ++c.pc;
}

void opPushs(VmContext& c) {
    pushString(c, *operandString(c, c.pc[1]));
    ++c.pc;
}

void opPops(VmContext& c) {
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

template <int N>
void opCopy(VmContext& c) {
    moveFloats<N>(operandFloats(c, c.pc[2]), operandFloats(c, c.pc[1]));
    c.pc += 2;
}

void opVset(VmContext& c) {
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

template <class F>
inline void binaryFloat(VmContext& c, F f) {
    float* s = reshapeTop(c, 2, 1);
    s[1] = f(s[0], s[1]);
}

void opAddff(VmContext& c) {
    binaryFloat(c, [](float x, float y) { return x + y; });
}
void opSubff(VmContext& c) {
    binaryFloat(c, [](float x, float y) { return x - y; });
}
void opMulff(VmContext& c) {
    binaryFloat(c, [](float x, float y) { return x * y; });
}
void opDivff(VmContext& c) {
    binaryFloat(c, [](float x, float y) { return y == 0.0f ? x : x / y; });
}

void opNegf(VmContext& c) {
    float* s = topFloats(c, 1);
    s[0] = -s[0];
}

void opNegv(VmContext& c) {
    float* s = topFloats(c, 3);
    for (int k = 0; k < 3; ++k) s[k] = -s[k];
}

// Triple x on top, triple y below: the result replaces y.
template <class F>
inline void binaryTriple(VmContext& c, F f) {
    float* s = reshapeTop(c, 6, 3);
    for (int k = 0; k < 3; ++k) s[3 + k] = f(s[k], s[3 + k]);
}

void opAddvv(VmContext& c) {
    binaryTriple(c, [](float x, float y) { return x + y; });
}
void opSubvv(VmContext& c) {
    binaryTriple(c, [](float x, float y) { return x - y; });
}
void opMulvv(VmContext& c) {
    binaryTriple(c, [](float x, float y) { return x * y; });
}
void opDivvv(VmContext& c) {
    binaryTriple(c, [](float x, float y) { return y == 0.0f ? 0.0f : x / y; });
}

// Triple x on top, float f below.
template <class F>
inline void tripleFloat(VmContext& c, F f) {
    float* s = reshapeTop(c, 4, 3);
    float x[3] = {s[0], s[1], s[2]};
    float y = s[3];
    for (int k = 0; k < 3; ++k) s[1 + k] = f(x[k], y);
}

void opAddvf(VmContext& c) {
    tripleFloat(c, [](float x, float f) { return x + f; });
}
void opSubvf(VmContext& c) {
    tripleFloat(c, [](float x, float f) { return x - f; });
}
void opMulvf(VmContext& c) {
    tripleFloat(c, [](float x, float f) { return x * f; });
}
void opDivvf(VmContext& c) {
    tripleFloat(c, [](float x, float f) { return x / f; });
}

// Float f on top, triple x below: the result replaces x.
template <class F>
inline void floatTriple(VmContext& c, F f) {
    float* s = reshapeTop(c, 4, 3);
    float g = s[0];
    for (int k = 0; k < 3; ++k) s[1 + k] = f(g, s[1 + k]);
}

void opAddfv(VmContext& c) {
    floatTriple(c, [](float f, float x) { return f + x; });
}
void opSubfv(VmContext& c) {
    floatTriple(c, [](float f, float x) { return f - x; });
}
void opMulfv(VmContext& c) {
    floatTriple(c, [](float f, float x) { return f * x; });
}

void opVdot(VmContext& c) {
    float* s = reshapeTop(c, 6, 1);
    s[5] = s[0] * s[3] + s[1] * s[4] + s[2] * s[5];
}

void opCross(VmContext& c) {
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

template <class F>
void varFloat(VmContext& c, F f) {
    float v = *operandFloats(c, c.pc[1]);
    float* s = topFloats(c, 1);
    s[0] = f(v, s[0]);
    ++c.pc;
}

void opAddF(VmContext& c) {
    varFloat(c, [](float v, float x) { return v + x; });
}
void opSubF(VmContext& c) {
    varFloat(c, [](float v, float x) { return v - x; });
}
void opMulF(VmContext& c) {
    varFloat(c, [](float v, float x) { return v * x; });
}
void opDivF(VmContext& c) {
    varFloat(c, [](float v, float x) { return v / x; });
}

template <class F>
void varTriple(VmContext& c, F f) {
    const float* v = operandFloats(c, c.pc[1]);
    float* s = topFloats(c, 3);
    for (int k = 0; k < 3; ++k) s[k] = f(v[k], s[k]);
    ++c.pc;
}

void opAddV(VmContext& c) {
    varTriple(c, [](float v, float x) { return v + x; });
}
void opSubV(VmContext& c) {
    varTriple(c, [](float v, float x) { return v - x; });
}
void opMulV(VmContext& c) {
    varTriple(c, [](float v, float x) { return v * x; });
}
void opDivV(VmContext& c) {
    varTriple(c, [](float v, float x) { return x == 0.0f ? 0.0f : v / x; });
}

void opMulFv(VmContext& c) {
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

template <class F>
void twoFloat(VmContext& c, F f) {
    float a = *operandFloats(c, c.pc[1]);
    float b = *operandFloats(c, c.pc[2]);
    pushFloat(c, f(a, b));
    c.pc += 2;
}

void opAddFF(VmContext& c) {
    twoFloat(c, [](float a, float b) { return a + b; });
}
void opSubFF(VmContext& c) {
    twoFloat(c, [](float a, float b) { return a - b; });
}
void opMulFF(VmContext& c) {
    twoFloat(c, [](float a, float b) { return a * b; });
}
void opDivFF(VmContext& c) {
    twoFloat(c, [](float a, float b) { return a / b; });
}

// Strides 3 or 0 select a triple or a float for each side.
template <int SA, int SB, class F>
void twoTriple(VmContext& c, F f) {
    const float* a = operandFloats(c, c.pc[1]);
    const float* b = operandFloats(c, c.pc[2]);
    float r[3];
    for (int k = 0; k < 3; ++k) r[k] = f(a[SA ? k : 0], b[SB ? k : 0]);
    std::memcpy(pushFloats(c, 3), r, 12);
    c.pc += 2;
}

void opAddVV(VmContext& c) {
    twoTriple<3, 3>(c, [](float a, float b) { return a + b; });
}
void opSubVV(VmContext& c) {
    twoTriple<3, 3>(c, [](float a, float b) { return a - b; });
}
void opMulVV(VmContext& c) {
    twoTriple<3, 3>(c, [](float a, float b) { return a * b; });
}
void opDivVV(VmContext& c) {
    twoTriple<3, 3>(c, [](float a, float b) { return a / b; });
}
void opMulVF(VmContext& c) {
    twoTriple<3, 0>(c, [](float a, float b) { return a * b; });
}
void opMulFV(VmContext& c) {
    twoTriple<0, 3>(c, [](float a, float b) { return a * b; });
}

// ---- logic and comparisons ----

inline float truth(bool b) {
    return b ? 1.0f : 0.0f;
}

void opAnd(VmContext& c) {
    binaryFloat(c, [](float x, float y) { return truth(x != 0.0f && y != 0.0f); });
}
void opOr(VmContext& c) {
    binaryFloat(c, [](float x, float y) { return truth(x != 0.0f || y != 0.0f); });
}
void opNot(VmContext& c) {
    float* s = topFloats(c, 1);
    s[0] = truth(s[0] == 0.0f);
}
void opGt(VmContext& c) {
    binaryFloat(c, [](float x, float y) { return truth(x > y); });
}
void opGe(VmContext& c) {
    binaryFloat(c, [](float x, float y) { return truth(x >= y); });
}
void opLt(VmContext& c) {
    binaryFloat(c, [](float x, float y) { return truth(x < y); });
}
void opLe(VmContext& c) {
    binaryFloat(c, [](float x, float y) { return truth(x <= y); });
}
void opFeqf(VmContext& c) {
    binaryFloat(c, [](float x, float y) { return truth(x == y); });
}
void opFnef(VmContext& c) {
    binaryFloat(c, [](float x, float y) { return truth(x != y); });
}

template <bool EQUAL>
void opTripleCompare(VmContext& c) {
    float* s = reshapeTop(c, 6, 1);
    bool eq = s[0] == s[3] && s[1] == s[4] && s[2] == s[5];
    s[5] = truth(eq == EQUAL);
}

// Triple on top, float below.
template <bool EQUAL>
void opTripleFloatCompare(VmContext& c) {
    float* s = reshapeTop(c, 4, 1);
    float f = s[3];
    bool eq = s[0] == f && s[1] == f && s[2] == f;
    s[3] = truth(eq == EQUAL);
}

// Float on top, triple below.
template <bool EQUAL>
void opFloatTripleCompare(VmContext& c) {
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

}  // namespace

void registerCoreOps() {
    const struct {
        Op op;
        OpHandler h;
    } HANDLERS[] = {
        {Op::RETURN, opReturn},
        {Op::RETURN_AREA, opReturnArea},
        {Op::IFZ, opIfz},
        {Op::IFNZ, opIfnz},
        {Op::JUMP, opJump},
        {Op::PRINTF, opPrintf},
        {Op::FORMAT, opFormat},
        {Op::CONCAT, opConcat},
        {Op::MATCH, opMatch},
        {Op::DSOOP, opDsoop},
        {Op::PUSHIF, opPushif},
        {Op::PUSHIV, opPushiv},
        {Op::PUSHF, opPush<1>},
        {Op::POPF, opPop<1>},
        {Op::PUSHV, opPush<3>},
        {Op::POPV, opPop<3>},
        {Op::PUSHM, opPush<16>},
        {Op::POPM, opPop<16>},
        {Op::PUSHS, opPushs},
        {Op::POPS, opPops},
        {Op::APUSHF, opArrayPush<1>},
        {Op::APOPF, opArrayPop<1>},
        {Op::APUSHV, opArrayPush<3>},
        {Op::APOPV, opArrayPop<3>},
        {Op::APUSHM, opArrayPush<16>},
        {Op::APOPM, opArrayPop<16>},
        {Op::APUSHS, opArrayPushs},
        {Op::APOPS, opArrayPops},
        {Op::CPFF, opCopy<1>},
        {Op::CPSS, opCopy<1>},
        {Op::CPVV, opCopy<3>},
        {Op::VSET, opVset},
        {Op::MSET, opMset},
        {Op::ADDFF, opAddff},
        {Op::SUBFF, opSubff},
        {Op::MULFF, opMulff},
        {Op::DIVFF, opDivff},
        {Op::NEGF, opNegf},
        {Op::NEGV, opNegv},
        {Op::ADDVF, opAddvf},
        {Op::ADDFV, opAddfv},
        {Op::SUBVF, opSubvf},
        {Op::SUBFV, opSubfv},
        {Op::MULVF, opMulvf},
        {Op::DIVVF, opDivvf},
        {Op::MULFV, opMulfv},
        {Op::ADDVV, opAddvv},
        {Op::SUBVV, opSubvv},
        {Op::MULVV, opMulvv},
        {Op::DIVVV, opDivvv},
        {Op::MULMM, opMulmm},
        {Op::DIVMM, opDivmm},
        {Op::MULFM, opMulfm},
        {Op::MULMF, opMulmf},
        {Op::DIVFM, opDivfm},
        {Op::DIVMF, opDivmf},
        {Op::VDOT, opVdot},
        {Op::CROSS, opCross},
        {Op::ADDF_, opAddF},
        {Op::ADDV_, opAddV},
        {Op::ADDM_, opAddM},
        {Op::SUBF_, opSubF},
        {Op::SUBV_, opSubV},
        {Op::SUBM_, opSubM},
        {Op::MULF_, opMulF},
        {Op::MULV_, opMulV},
        {Op::MULM_, opMulM},
        {Op::DIVF_, opDivF},
        {Op::DIVV_, opDivV},
        {Op::DIVM_, opDivM},
        {Op::MULFV_, opMulFv},
        {Op::ADDFF_, opAddFF},
        {Op::ADDVV_, opAddVV},
        {Op::SUBFF_, opSubFF},
        {Op::SUBVV_, opSubVV},
        {Op::MULFF_, opMulFF},
        {Op::MULVV_, opMulVV},
        {Op::MULVF_, opMulVF},
        {Op::MULFV2_, opMulFV},
        {Op::DIVFF_, opDivFF},
        {Op::DIVVV_, opDivVV},
        {Op::AND, opAnd},
        {Op::OR, opOr},
        {Op::NOT, opNot},
        {Op::GT, opGt},
        {Op::GE, opGe},
        {Op::LT, opLt},
        {Op::LE, opLe},
        {Op::FEQF, opFeqf},
        {Op::FNEF, opFnef},
        {Op::VEQV, opTripleCompare<true>},
        {Op::VNEV, opTripleCompare<false>},
        {Op::VEQF, opTripleFloatCompare<true>},
        {Op::VNEF, opTripleFloatCompare<false>},
        {Op::FEQV, opFloatTripleCompare<true>},
        {Op::FNEV, opFloatTripleCompare<false>},
        {Op::SEQ, opSeq},
        {Op::SNE, opSne},
    };
    for (const auto& h : HANDLERS) setOpHandler(h.op, h.h);
}

}  // namespace pavo::shading
