/*
 * Checks the opcode table after registerOps(): how many names it holds, which opcode slots carry a
 * name, that aliases resolve to their primary's opcode and handler, the operand count stored per
 * name, and that handlers can be installed and removed at run time. The last test checks the
 * shader global table: thirty entries, each at its ShaderVars offset. OperandCounts does not call
 * registerOps() itself.
 */
#include "shading/optable.h"

#include <gtest/gtest.h>

#include <set>

#include "geometry/shadervars.h"
#include "shading/registry.h"

namespace pavo::shading {
namespace {

TEST(OpTable, HoldsEveryNameOnItsOpcodes) {
    registerOps();
    // The count is 80 above the 256 named opcodes checked below, and the next test shows names
    // that share one opcode.
    EXPECT_EQ(opNameCount(), 336);
    std::set<int> used;
    for (int i = 0; i < OPCODE_COUNT; ++i)
        if (opName(Op(i))[0])
            used.insert(i);
    EXPECT_EQ(used.size(), 256u);
    // These 23 slots must stay nameless, and with the 256 named ones they cover every slot, so
    // OPCODE_COUNT is 279.
    const std::set<int> unused = {0,  25, 26,  27,  39,  40,  43,  44,  47,  48,  51, 52,
                                  91, 92, 104, 196, 197, 198, 199, 208, 209, 210, 211};
    // The streamed index shows which slot failed.
    for (int i : unused) EXPECT_EQ(used.count(i), 0u) << i;
    EXPECT_EQ(used.size() + unused.size(), size_t(OPCODE_COUNT));
}

TEST(OpTable, SharedNamesShareOpcodeAndHandler) {
    registerOps();
    const struct {
        const char* alias;
        const char* primary;
    } CASES[] = {
        {"pushc", "pushv"},
        {"feq", "feqf"},
        {"ceqc", "veqv"},
        {"cmix", "vmix"},
        {"transform2s", "ptransformss"},
        {"Derivc", "Derivv"},
        {"clamp", "fclamp"},
        {"colorcellnoisevf", "pointcellnoisevf"},
        {"ftop", "ftov"},
    };
    // Each alias must resolve to its primary's opcode and to the same handler, so both names run
    // identical code.
    for (const auto& c : CASES) {
        const OpDescriptor* a = findOp(c.alias);
        const OpDescriptor* p = findOp(c.primary);
        ASSERT_NE(a, nullptr) << c.alias;
        ASSERT_NE(p, nullptr) << c.primary;
        EXPECT_EQ(a->opcode, p->opcode) << c.alias;
        EXPECT_EQ(opHandler(a->opcode), opHandler(p->opcode)) << c.alias;
    }
    // A name with no entry yields nullptr rather than some fallback descriptor.
    EXPECT_EQ(findOp("lightsourcex"), nullptr);
}

TEST(OpTable, OperandCounts) {
    const struct {
        const char* name;
        int count;
    } CASES[] = {{"return", 0}, {"pushif", 1},   {"pushiv", 1},   {"apushm", 1},
                 {"cpCC", 2},   {"mulFC", 2},    {"ifz", 1},      {"dsoop", 1},
                 {"Duf", 0},    {"surfaceM", 1}, {"faspline", 1}, {"addff", 0}};
    // operandCount is fixed per name: addff lists 0, pushif 1, cpCC 2.
    for (const auto& c : CASES) {
        const OpDescriptor* d = findOp(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->operandCount, c.count) << c.name;
    }
}

TEST(OpTable, RendererRegistersItsOwnHandlers) {
    registerOps();
    // After registerOps AMBIENT has no handler; a lambda turns it on, nullptr turns it off, and
    // ADDFF is untouched throughout.
    EXPECT_FALSE(opImplemented(Op::AMBIENT));
    setOpHandler(Op::AMBIENT, [](VmContext& c) { pushFloat(c, 0.5f); });
    EXPECT_TRUE(opImplemented(Op::AMBIENT));
    setOpHandler(Op::AMBIENT, nullptr);
    EXPECT_FALSE(opImplemented(Op::AMBIENT));
    EXPECT_TRUE(opImplemented(Op::ADDFF));
}

TEST(GlobalTable, ThirtyGlobalsAtTheirOffsets) {
    // registerShaderGlobals returns how many globals it entered.
    size_t n = registerShaderGlobals();
    EXPECT_EQ(n, 30u);
    auto& t = globalVariableTable();
    const VarDescriptor* cs = t.find("Cs");
    ASSERT_NE(cs, nullptr);
    // A global's word packs SEGMENT_GLOBALS with the byte offset of its field in ShaderVars.
    EXPECT_EQ(cs->word, makeOperand(SEGMENT_GLOBALS, offsetof(geometry::ShaderVars, Cs)));
    EXPECT_EQ(cs->type, 3);
    EXPECT_EQ(cs->needed, uint32_t(NEED_COLOR));
    const VarDescriptor* dp = t.find("dPdtime");
    ASSERT_NE(dp, nullptr);
    EXPECT_EQ(dp->needed, uint32_t(NEED_DPDTIME));
    // Internal names and Pl are kept out of the table.
    for (const char* internal : {"__sdu", "__sdv", "Pl"})
        EXPECT_EQ(t.find(internal), nullptr) << internal;
    // A parameter named like a global is not entered.
    EXPECT_EQ(t.insert("P", VarDescriptor{SEGMENT_PARAMS, 2, makeOperand(1, 0), 0, 1}), 1);
    EXPECT_EQ(t.count(), 30u);
}

}  // namespace
}  // namespace pavo::shading
