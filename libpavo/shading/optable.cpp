/*
 * Builds the tables that tie compiled-shader text to the machine. A compile-time table, built from
 * PAVO_OPS, holds the names and signatures by opcode. A name map, built on first use, covers
 * primary names plus PAVO_OP_ALIASES and gives each name its opcode and operand-word count. A
 * constant-initialised handler table starts every entry as the unimplemented handler, and a
 * global-variable table sits beside them. registerOps runs each family's registration once and
 * then forces the name map. setOpHandler and setOpInline check the opcode against the name table
 * before writing, and registerShaderGlobals enters the globals on its first call and caches their
 * count.
 */
#include "shading/optable.h"

#include <array>
#include <cstring>
#include <utility>
#include <string_view>
#include <unordered_map>

#include "frontend/errors.h"
#include "geometry/shadervars.h"
#include "shading/registry.h"

namespace pavo::shading {

namespace {

struct OpInfo {
    const char* name;
    const char* signature;
};

// Primary names and signatures indexed by opcode.
struct OpInfoTable {
    OpInfo info[OPCODE_COUNT] = {};
    constexpr OpInfoTable() {
        // Every slot starts as empty strings, so unused opcodes have an empty name, which opName
        // returns and setOpHandler rejects, rather than a null pointer.
        for (auto& i : info) i = {"", ""};
#define PAVO_OP_INFO(e, n, name, sig) info[n] = {name, sig};
        PAVO_OPS(PAVO_OP_INFO)
#undef PAVO_OP_INFO
    }
};
constexpr OpInfoTable OP_INFO;

// Operand words the reader takes for an opcode, as the operation table counts them: one per
// variable, one for a label, a literal group or a dsoop count.
constexpr int32_t operandCountOf(const char* sig) {
    // Each of ftmsFTMSx adds one word; any number of L, i or n add one word together. Example:
    // "ffL" gives 2 + 1 = 3 and "fLi" gives 1 + 1 = 2.
    int32_t n = 0;
    bool special = false;
    for (const char* p = sig; *p; ++p) {
        if (std::strchr("ftmsFTMSx", *p))
            ++n;
        else if (*p == 'L' || *p == 'i' || *p == 'n')
            special = true;
    }
    return n + (special ? 1 : 0);
}

// Reports once per shader prototype, through a flag set on the const prototype via const_cast,
// naming the opcode word at pc; every call, reported or not, ends the run with failRun.
void unimplementedOp(VmContext& c) {
    if (c.prototype && !c.prototype->unimplementedReported) {
        const_cast<ShaderPrototype*>(c.prototype)->unimplementedReported = true;
        reportErrorUnimplemented(c.prototype, Op(*c.pc));
    }
    failRun(c);
}

// Expands the index pack into OPCODE_COUNT copies of unimplementedOp, in a constexpr function so
// opHandlers can be constinit.
template <size_t... I>
constexpr std::array<OpHandler, OPCODE_COUNT> unimplementedTable(std::index_sequence<I...>) {
    return {((void)I, unimplementedOp)...};
}

struct OpNameTable {
    std::unordered_map<std::string_view, OpDescriptor> byName;
    // emplace keeps the first entry of a name, so a later primary or alias with the same name is
    // ignored; an alias takes its operand count from its target opcode's signature.
    OpNameTable() {
#define PAVO_OP_NAME(e, n, name, sig) \
    byName.emplace(name, OpDescriptor{Op::e, operandCountOf(sig)});
        PAVO_OPS(PAVO_OP_NAME)
#undef PAVO_OP_NAME
#define PAVO_OP_ALIAS(name, e) \
    byName.emplace(name, OpDescriptor{Op::e, operandCountOf(OP_INFO.info[int(Op::e)].signature)});
        PAVO_OP_ALIASES(PAVO_OP_ALIAS)
#undef PAVO_OP_ALIAS
    }
};

// Built on first use; registerOps forces it so later lookups find it ready.
const OpNameTable& opNameTable() {
    static const OpNameTable table;
    return table;
}

}  // namespace

// Constant-initialised, so families and the renderer may set entries at any time.
constinit std::array<OpHandler, OPCODE_COUNT> opHandlers =
    unimplementedTable(std::make_index_sequence<OPCODE_COUNT>());

// Out-of-range opcodes give an empty name, as do unused opcodes in range.
const char* opName(Op op) {
    int i = int(op);
    return i >= 0 && i < OPCODE_COUNT ? OP_INFO.info[i].name : "";
}

const char* opSignature(Op op) {
    int i = int(op);
    return i >= 0 && i < OPCODE_COUNT ? OP_INFO.info[i].signature : "";
}

constinit std::array<uint8_t, OPCODE_COUNT> opInline = {};

void setOpHandler(Op op, OpHandler handler) {
    int i = int(op);
    // Opcode 0 and opcodes without a name cannot be set; a null handler restores unimplementedOp.
    PAVO_CHECK(i > 0 && i < OPCODE_COUNT && OP_INFO.info[i].name[0]);
    opHandlers[i] = handler ? handler : unimplementedOp;
    opInline[i] = 0;
}

void setOpInline(Op op, uint8_t index) {
    int i = int(op);
    PAVO_CHECK(i > 0 && i < OPCODE_COUNT && OP_INFO.info[i].name[0]);
    opInline[i] = index;
}

// Indexes without a range check, so op must lie in [0, OPCODE_COUNT).
OpHandler opHandler(Op op) {
    return opHandlers[int(op)];
}

// An entry set with a null handler also reads as not implemented, since setOpHandler stores
// unimplementedOp for it.
bool opImplemented(Op op) {
    return opHandlers[int(op)] != unimplementedOp;
}

// done is set before the families run, so a nested call returns at once. Families run in this
// order and setOpHandler overwrites, so a later family's entry for an opcode replaces an earlier
// one.
void registerOps() {
    static bool done = false;
    if (done)
        return;
    done = true;
    registerCoreOps();
    registerMathOps();
    registerVectorOps();
    registerSpaceOps();
    registerColorOps();
    registerDerivOps();
    registerSplineOps();
    registerMessageOps();
    registerNoiseOps();
    registerTextureOps();
    (void)opNameTable();
}

// The pointer refers into the fixed map and stays valid; an unknown name gives null.
const OpDescriptor* findOp(const char* name) {
    const auto& t = opNameTable().byName;
    auto it = t.find(std::string_view(name));
    return it == t.end() ? nullptr : &it->second;
}

int opNameCount() {
    return int(opNameTable().byName.size());
}

// Types outside 0 to 9 give 0.
int valueTypeSize(int type) {
    static const int SIZES[10] = {0, 4, 12, 12, 4, 4, 12, 12, 16, 64};
    return type >= 0 && type < 10 ? SIZES[type] : 0;
}

NameTable<VarDescriptor>& globalVariableTable() {
    static NameTable<VarDescriptor> table;
    return table;
}

// The cached count is the table's size after the first call, so it includes any entries the table
// already held.
size_t registerShaderGlobals() {
    static size_t registered = 0;
    if (registered)
        return registered;
    namespace o = geometry::sv_offsets;
    // Type codes for the table below; valueTypeSize gives F 4 bytes and PT and C 12.
    constexpr int F = 1, PT = 2, C = 3;
    const struct {
        const char* name;
        int type;
        uint32_t offset;
        uint32_t needed;
    } GLOBALS[] = {
        {"Ci", C, o::Ci, NEED_COLOR},
        {"Oi", C, o::Oi, NEED_COLOR},
        {"Cs", C, o::Cs, NEED_COLOR},
        {"Os", C, o::Os, NEED_COLOR},
        {"P", PT, o::P, 0},
        {"dPdu", PT, o::dPdu, NEED_DPDUV},
        {"dPdv", PT, o::dPdv, NEED_DPDUV},
        {"N", PT, o::N, NEED_NORMAL},
        {"Ng", PT, o::Ng, NEED_NORMAL},
        {"u", F, o::u, NEED_UV},
        {"v", F, o::v, NEED_UV},
        {"du", F, o::du, NEED_DUDV},
        {"dv", F, o::dv, NEED_DUDV},
        {"s", F, o::s, NEED_ST},
        {"t", F, o::t, NEED_ST},
        {"L", PT, o::L, NEED_L},
        {"Cl", C, o::Cl, NEED_CL},
        {"Ol", C, o::Ol, NEED_OL},
        {"E", PT, o::E, NEED_E},
        {"I", PT, o::I, NEED_I},
        {"Ps", PT, o::Ps, NEED_PS},
        {"time", F, o::time, 0},
        {"alpha", F, o::alpha, 0},
        {"dsdu", F, o::dsdu, NEED_ST},
        {"dsdv", F, o::dsdv, NEED_ST},
        {"dtdu", F, o::dtdu, NEED_ST},
        {"dtdv", F, o::dtdv, NEED_ST},
        {"ncomps", F, o::ncomps, 0},
        {"dtime", F, o::dtime, 0},
        {"dPdtime", PT, o::dPdtime, NEED_DPDTIME},
    };
    // Each global is a scalar (count 1) in SEGMENT_GLOBALS, with an operand word built from its
    // byte offset; needed is the flag bit a shader using it requires, 0 for P, time, alpha, ncomps
    // and dtime.
    auto& table = globalVariableTable();
    for (const auto& g : GLOBALS)
        table.insert(g.name, VarDescriptor{SEGMENT_GLOBALS, g.type,
                                           makeOperand(SEGMENT_GLOBALS, g.offset), g.needed, 1});
    registered = table.count();
    return registered;
}

}  // namespace pavo::shading
