/*
 * Tests the shading interpreter by loading small programs through loadSnippet and running them on
 * the harness it returns. Each program is declaration text plus a stream of operation names and
 * literal operands. Results are read back from parameters, from the reports an ErrorRecorder
 * collects while it is in scope, from printf output captured by FakeServices, and from the shared
 * evalStack. The float and string tops of evalStack must be back at FLOAT_SLOTS and STRING_SLOTS
 * after every run, whether or not it faulted. Tests that change an operation's handler with
 * setOpHandler, or change backwardJumpLimit, put the old state back, because both are global and
 * later tests rely on them.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frontend/errors.h"
#include "shading/optable.h"
#include "shading/vm.h"
#include "shading_test_util.h"
#include "support/error_recorder.h"

namespace pavo::shading {
namespace {

using test::loadSnippet;

// Shared declarations: kind, type, name, optional array size, then initial values. The cases show
// how the values are read. One value fills a whole color or vector, since divV reads v4 as 4 4 4.
// One matrix value gives that multiple of the identity, since pushm m pops back 2 on the diagonal.
// Array values fill from element 0 and the rest are zero, so arr starts 7 0 0 and carr[1] starts 0
// 0 0.
const char* DECLS = R"(param float a 3
param float b 5
param float r 0
param color ua 1 2 3
param color wb 4 5 6
param vector v4 4
param color rv 0
param matrix m 2
param matrix rm 0
param float arr[3] 7
param color carr[2] 1 2 3
local string s1 "abc"
local string s2 "abc"
local string s3 "abd"
)";

// Runs every case against DECLS. Each case gives a name, the code, the variable read afterwards
// and the floats expected in it.
void runCases(const std::vector<test::SnippetCase>& cases) {
    test::runSnippetCases(DECLS, cases);
}

// Two-operand stack operations take the top value as their first operand. For example, pushif 3
// pushif 5 subff gives 5 - 3 = 2, and subfc with 10 on top of 1 2 3 gives 9 8 7. The letters after
// the operation name the top operand first. cross computes top × below: x on top of y gives 0 0 1.
TEST(VmCore, StackArithmetic) {
    // A zero float divisor leaves the dividend as it is: 6 / 0 gives 6. A zero component in a
    // triple divisor gives 0 in that component instead, as divvv shows with 2 / 0.
    runCases({
        {"addff", "pushif 2 pushif 3 addff popf r", "r", {5}},
        {"subff", "pushif 3 pushif 5 subff popf r", "r", {2}},
        {"mulff", "pushif 2 pushif 3 mulff popf r", "r", {6}},
        {"divff", "pushif 2 pushif 6 divff popf r", "r", {3}},
        {"divffByZero", "pushif 0 pushif 6 divff popf r", "r", {6}},
        {"negf", "pushif 2 negf popf r", "r", {-2}},
        {"negc", "pushiv 1 -2 3 negc popc rv", "rv", {-1, 2, -3}},
        {"addvv", "pushiv 1 1 1 pushiv 1 2 3 addvv popv rv", "rv", {2, 3, 4}},
        {"subcc", "pushiv 1 1 1 pushiv 1 2 3 subcc popv rv", "rv", {0, 1, 2}},
        {"mulvv", "pushiv 2 2 2 pushiv 1 2 3 mulvv popv rv", "rv", {2, 4, 6}},
        {"divvv", "pushiv 1 0 3 pushiv 1 2 3 divvv popv rv", "rv", {1, 0, 1}},
        {"addvf", "pushif 1 pushiv 1 2 3 addvf popv rv", "rv", {2, 3, 4}},
        {"subvf", "pushif 1 pushiv 1 2 3 subvf popv rv", "rv", {0, 1, 2}},
        {"mulcf", "pushif 2 pushiv 1 2 3 mulcf popc rv", "rv", {2, 4, 6}},
        {"divvf", "pushif 2 pushiv 2 4 6 divvf popv rv", "rv", {1, 2, 3}},
        {"addfv", "pushiv 1 2 3 pushif 10 addfv popv rv", "rv", {11, 12, 13}},
        {"subfc", "pushiv 1 2 3 pushif 10 subfc popc rv", "rv", {9, 8, 7}},
        {"mulfv", "pushiv 1 2 3 pushif 2 mulfv popv rv", "rv", {2, 4, 6}},
        {"vdot", "pushiv 1 2 3 pushiv 4 5 6 vdot popf r", "r", {32}},
        {"cross", "pushiv 0 1 0 pushiv 1 0 0 cross popv rv", "rv", {0, 0, 1}},
    });
}

// The variable comes first here. pushif 2 subF a gives a - 2 = 1, and divF a gives 3 / 2 = 1.5.
// With 2 0 4 on the stack, divV v4 gives 4 / 2, then 0 for the zero divisor, then 4 / 4.
TEST(VmCore, VariableAndStackArithmetic) {
    runCases({
        {"addF", "pushif 2 addF a popf r", "r", {5}},
        {"subF", "pushif 2 subF a popf r", "r", {1}},
        {"mulF", "pushif 2 mulF a popf r", "r", {6}},
        {"divF", "pushif 2 divF a popf r", "r", {1.5}},
        {"addC", "pushiv 1 1 1 addC ua popc rv", "rv", {2, 3, 4}},
        {"subV", "pushiv 1 1 1 subV ua popv rv", "rv", {0, 1, 2}},
        {"mulV", "pushiv 2 2 2 mulV ua popv rv", "rv", {2, 4, 6}},
        {"divV", "pushiv 2 0 4 divV v4 popv rv", "rv", {2, 0, 1}},
        {"mulFv", "pushiv 1 2 3 mulFv a popv rv", "rv", {3, 6, 9}},
        {"mulFc", "pushiv 1 2 3 mulFc a popc rv", "rv", {3, 6, 9}},
    });
}

// Operands are used in the order they are written: subFF a b is 3 - 5 = -2, and divFF a b is 3 / 5
// = 0.6.
TEST(VmCore, TwoVariableArithmetic) {
    runCases({
        {"addFF", "addFF a b popf r", "r", {8}},
        {"subFF", "subFF a b popf r", "r", {-2}},
        {"mulFF", "mulFF a b popf r", "r", {15}},
        {"divFF", "divFF a b popf r", "r", {0.6f}},
        {"addVV", "addVV ua wb popv rv", "rv", {5, 7, 9}},
        {"subCC", "subCC wb ua popc rv", "rv", {3, 3, 3}},
        {"mulCC", "mulCC ua wb popc rv", "rv", {4, 10, 18}},
        {"divVV", "divVV wb ua popv rv", "rv", {4, 2.5, 2}},
        {"mulVF", "mulVF ua a popv rv", "rv", {3, 6, 9}},
        {"mulFC", "mulFC a ua popc rv", "rv", {3, 6, 9}},
    });
}

// Comparisons also put the top value on the left. With 3 under 5, gt asks whether 5 > 3 and gives
// 1. With 5 under 3, ge asks whether 3 >= 5 and gives 0. Results are the floats 1 or 0. Mixed
// comparisons test a triple against a float in each component. seq compares string text, so s1 and
// s2, two locals that both hold abc, are equal.
TEST(VmCore, LogicAndComparisons) {
    runCases({
        {"leEqual", "pushif 3 pushif 3 le popf r", "r", {1}},
        {"gtEqual", "pushif 3 pushif 3 gt popf r", "r", {0}},
        {"gt", "pushif 3 pushif 5 gt popf r", "r", {1}},
        {"ge", "pushif 5 pushif 3 ge popf r", "r", {0}},
        {"lt", "pushif 5 pushif 3 lt popf r", "r", {1}},
        {"feq", "pushif 2 pushif 2 feq popf r", "r", {1}},
        {"fne", "pushif 2 pushif 2 fne popf r", "r", {0}},
        {"and", "pushif 0 pushif 2 and popf r", "r", {0}},
        {"or", "pushif 0 pushif 2 or popf r", "r", {1}},
        {"not", "pushif 0 not popf r", "r", {1}},
        {"veq", "pushiv 1 2 3 pushiv 1 2 3 veq popf r", "r", {1}},
        {"cne", "pushiv 1 2 3 pushiv 1 2 4 cne popf r", "r", {1}},
        {"ceqf", "pushif 2 pushiv 2 2 2 ceqf popf r", "r", {1}},
        {"vnef", "pushif 2 pushiv 2 2 3 vnef popf r", "r", {1}},
        {"feqc", "pushiv 2 2 2 pushif 2 feqc popf r", "r", {1}},
        {"fnev", "pushiv 2 2 2 pushif 2 fnev popf r", "r", {0}},
        {"seqSameText", "pushs s1 pushs s2 seq popf r", "r", {1}},
        {"sne", "pushs s1 pushs s3 sne popf r", "r", {1}},
    });
}

// Array operations take the index from the top of the stack, round it down and clamp it to the
// array. An index of 1.7 reads element 1 and -2 reads element 0. apopf with index 10 above the
// value 9 writes the last element, which leaves arr as 7 0 9. apushc with 99 reads carr[1], which
// holds zeros. When the index comes from 0 divff 0, the 5 lands in element 0.
TEST(VmCore, MovesCopiesAndArrays) {
    runCases({
        {"cpFF", "cpFF a r", "r", {3}},
        {"cpCC", "cpCC wb rv", "rv", {4, 5, 6}},
        {"vset", "pushif 7 vset rv", "rv", {7, 7, 7}},
        {"mset", "pushif 2 mset rm", "rm", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2}},
        {"pushmPopm", "pushm m popm rm", "rm", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2}},
        {"apushfRoundsDown", "pushif 1.7 apushf arr popf r", "r", {0}},
        {"apushfNegative", "pushif -2 apushf arr popf r", "r", {7}},
        {"apopfClampsHigh", "pushif 9 pushif 10 apopf arr", "arr", {7, 0, 9}},
        {"apopfNaNIsZero", "pushif 5 pushif 0 pushif 0 divff apopf arr", "arr", {5, 0, 0}},
        {"apushcClamps", "pushif 99 apushc carr popc rv", "rv", {0, 0, 0}},
        {"apopv", "pushiv 4 5 6 pushif 1 apopv carr", "carr", {1, 2, 3, 4, 5, 6}},
        {"pushivLiteral", "pushiv -.5e-3 2 3 popv rv", "rv", {-0.0005f, 2, 3}},
    });
}

// Matrix division multiplies by the inverse of the divisor. divfm with 4 on top of m gives 4 times
// the inverse of 2I, which is 2I. divmm of m by m gives I. Dividing a matrix by a float 0 gives
// all zeros.
TEST(VmCore, MatrixArithmetic) {
    // I2 equals m; I1 is what dividing m by itself or halving it gives; Z is what subM and
    // division by a zero float give.
    const std::vector<float> I2 = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2};
    const std::vector<float> I1 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::vector<float> Z(16, 0.0f);
    runCases({
        {"mulmm",
         "pushm m pushm m mulmm popm rm",
         "rm",
         {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4}},
        {"divmm", "pushm m pushm m divmm popm rm", "rm", I1},
        {"mulfm",
         "pushm m pushif 2 mulfm popm rm",
         "rm",
         {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4}},
        {"mulmf", "pushif 0.5 pushm m mulmf popm rm", "rm", I1},
        {"divmfByZero", "pushif 0 pushm m divmf popm rm", "rm", Z},
        {"divfm", "pushm m pushif 4 divfm popm rm", "rm", I2},
        {"addM", "pushm m addM m popm rm", "rm", {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4}},
        {"subM", "pushm m subM m popm rm", "rm", Z},
        {"mulM", "pushm m mulM m popm rm", "rm", {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4}},
        {"divM", "pushm m divM m popm rm", "rm", I1},
    });
}

// Dividing m (the top) by the zero matrix rm has no inverse to use. Both passes leave rm all zero,
// and only the loop's pass 0 run expects a report.
TEST(VmCore, SingularDivisorIsReportedOnlyInTheRealRun) {
    for (int pass : {0, 1}) {
        testsupport::ErrorRecorder errors;
        auto h = loadSnippet(DECLS, "pushm rm pushm m divmm popm rm");
        ASSERT_TRUE(h->loaded());
        // The slot stays fixed at 3 while the pass changes, so the two runs differ only in their
        // pass.
        h->sv.pass = pass;
        h->sv.shaderSlot = 3;
        h->run();
        for (int i = 0; i < 16; ++i) EXPECT_EQ(h->param("rm", i), 0.0f);
        // Expected true for pass 0 and false for pass 1.
        EXPECT_EQ(errors.has(RIE_MATH, "inverse of singular matrix in shader"), pass == 0);
    }
}

// ifz and ifnz pop the top float and jump to the numbered label when it is zero or non-zero. In
// jumpBack, each round adds 1 to r. subF r then gives r - 3, and the loop goes round while that is
// not zero, so r ends at 3. labelAtEnd has no return after its label; the death test at the end
// checks that the loader appends one.
TEST(VmCore, Branches) {
    runCases({
        {"ifzJumps", "pushif 0 ifz 1 pushif 5 popf r label 1 return", "r", {0}},
        {"ifzFallsThrough", "pushif 1 ifz 1 pushif 5 popf r label 1 return", "r", {5}},
        {"ifnzJumps", "pushif 2 ifnz 1 pushif 5 popf r label 1 return", "r", {0}},
        {"jumpBack",
         "pushif 0 popf r label 1 pushif 1 addF r popf r pushif 3 subF r ifnz 1 return",
         "r",
         {3}},
        {"labelAtEnd", "pushif 1 ifnz 7 pushif 5 popf r label 7", "r", {0}},
    });
}

// Each case pairs a pass and a slot with the expected r. return_area ends the run before popf in
// the cases with a non-zero pass and slot 0 or 4. Pass 0, or slot 3, goes on and sets r to 1.
TEST(VmCore, ReturnAreaEndsOnlyDifferencingRunsOfSurfacesAndDisplacements) {
    const struct {
        int pass, slot;
        float expect;
    } CASES[] = {{0, 0, 1}, {1, 0, 0}, {2, 4, 0}, {1, 3, 1}};
    for (const auto& c : CASES) {
        // Loaded afresh for each case, so r starts at 0 every time.
        auto h = loadSnippet("param float r 0", "return_area pushif 1 popf r return");
        h->sv.pass = c.pass;
        h->sv.shaderSlot = c.slot;
        h->run();
        EXPECT_EQ(h->param("r"), c.expect) << c.pass << " " << c.slot;
    }
}

TEST(VmCore, LocalsStartEvenAndStacksAreRestored) {
    auto h = loadSnippet("param float r 0\nlocal float l1 1\nlocal float l2 2\nlocal float l3 4",
                         "addFF l1 l2 addF l3 popf r pushif 1 pushif 2 pushiv 1 2 3");
    ASSERT_TRUE(h->loaded());
    // Three float locals take 12 bytes.
    EXPECT_EQ(h->proto->localBytes, 12u);
    // An empty float stack has its top at FLOAT_SLOTS, and the stack grows downward from there.
    EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS);
    // Reserving 12 bytes, three floats, moves the top down four slots: local areas are rounded up
    // to an even number of float slots.
    float* area = evalStack.reserve(h->proto->localBytes, nullptr);
    EXPECT_EQ(area, evalStack.floats + EvalStack::FLOAT_SLOTS - 4);
    // reserve is called outside a run here, so the test puts the top back itself.
    evalStack.floatTop = EvalStack::FLOAT_SLOTS;
    h->run();
    // addFF l1 l2 gives 3, then addF l3 gives 4 + 3 = 7. The three values pushed after popf r are
    // never popped, yet both stacks come back full, so a run restores the tops when it ends.
    EXPECT_EQ(h->param("r"), 7.0f);
    EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS);
    EXPECT_EQ(evalStack.stringTop, EvalStack::STRING_SLOTS);
}

// Reserved areas receive exactly the initial bytes, whatever their count.
TEST(VmCore, ReserveCopiesTheInitialValuesOfEverySize) {
    unsigned char initial[64];
    for (int i = 0; i < 64; ++i) {
        initial[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    // Sizes 1 to 64 include every remainder a byte count can leave after whole floats. The values
    // i*7+1 stay distinct over these 64 positions, so a misplaced byte is caught.
    for (uint32_t bytes = 1; bytes <= 64; ++bytes) {
        const int top = evalStack.floatTop;
        float* area = evalStack.reserve(bytes, initial);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(std::memcmp(area, initial, bytes), 0) << bytes;
        // Puts the top back after each reservation, so every size starts from the same place.
        evalStack.floatTop = top;
    }
}

TEST(VmCore, OverflowEndsTheRunEvenWhenTheHandlerReturns) {
    testsupport::ErrorRecorder errors;  // returns instead of ending the program
    // Each round pushes two floats and pops one, so the stack grows by one per round until it
    // overflows. A single report and a full stack afterwards show the run stopped at the first
    // overflow.
    auto h = loadSnippet("param float r 0", "label 1 pushif 1 pushif 1 popf r jump 1");
    ASSERT_TRUE(h->loaded());
    h->run();
    EXPECT_TRUE(errors.has(RIE_LIMIT, "SL interpreter stack overflow"));
    EXPECT_EQ(errors.count(), 1u);
    EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS);
}

TEST(VmCore, UnderflowEndsTheRun) {
    const char* CODES[] = {
        "addff pushif 1 popf r",
        "mulmm pushif 1 popf r",
        "popv rv pushif 1 popf r",
        "pops out pushif 1 popf r",
        "pushif 1000000000 concat pops out pushif 1 popf r",
        "pushif 5 ifz 1 label 1 ifz 1 pushif 1 popf r",
    };
    // Each program faults at the first operation that lacks operands, so the closing pushif 1 popf
    // r never runs and r stays 0. concat asks for 1e9 strings, far more than are on the stack. In
    // the last program, ifz pops the 5 and falls through to label 1, and the second ifz finds the
    // stack empty.
    for (const char* code : CODES) {
        testsupport::ErrorRecorder errors;
        auto h = loadSnippet("param float r 0\nparam color rv 0\nparam string out \"\"", code);
        ASSERT_TRUE(h->loaded()) << code;
        h->run();
        EXPECT_TRUE(errors.has(RIE_LIMIT, "SL interpreter stack underflow")) << code;
        EXPECT_EQ(errors.count(), 1u) << code << errors.summary();
        EXPECT_EQ(h->param("r"), 0.0f) << code;
        EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS);
        EXPECT_EQ(evalStack.stringTop, EvalStack::STRING_SLOTS);
    }
}

TEST(VmCore, FaultInAnOperationThatGivesMoreThanItTakes) {
    // These write their results below the slots they were handed; after a stack fault the
    // harmless area they get must have room there too.
    const struct {
        const char* name;
        const char* locals;
        const char* code;
        const char* message;
    } CASES[] = {
        {"ftovUnderflow", "", "ftov popv rv", "SL interpreter stack underflow"},
        {"ftomUnderflow", "", "ftom popm m", "SL interpreter stack underflow"},
        {"fresnel4Underflow", "", "fresnel4 popv rv", "SL interpreter stack underflow"},
        // The locals leave two free slots: the float fits, its matrix does not.
        {"ftomOverflow", "local float big[7997] 0", "pushif 1 ftom popm m",
         "SL interpreter stack overflow"},
        {"ftovOverflow", "local float big[7997] 0", "pushif 1 ftov popv rv",
         "SL interpreter stack overflow"},
    };
    // ftov, ftom and fresnel4 leave more slots than they take. Each case has to end in one report,
    // an unchanged r and a full float stack.
    for (const auto& c : CASES) {
        testsupport::ErrorRecorder errors;
        // Any locals are added after the three parameters; they are empty in the underflow cases.
        auto h = loadSnippet(
            std::string("param float r 0\nparam color rv 0\nparam matrix m 0\n") + c.locals,
            std::string(c.code) + " pushif 1 popf r");
        ASSERT_TRUE(h->loaded()) << c.name;
        h->run();
        EXPECT_TRUE(errors.has(RIE_LIMIT, c.message)) << c.name << errors.summary();
        EXPECT_EQ(errors.count(), 1u) << c.name << errors.summary();
        EXPECT_EQ(h->param("r"), 0.0f) << c.name;
        EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS) << c.name;
    }
}

// Locals live on the evaluation stack: a shader whose locals fill it is refused at load,
// not loaded to fail with a severe overflow at its first run.
TEST(VmCore, LocalAreaLargerThanTheStackIsRefusedAtLoad) {
    // 9000 float locals are refused at load and the reason is reported. 7000 load, run, set r and
    // leave the stack full.
    testsupport::ErrorRecorder errors;
    auto h = loadSnippet("param float r 0\nlocal float big[9000] 0", "pushif 1 popf r");
    EXPECT_FALSE(h->loaded());
    EXPECT_NE(errors.summary().find("local variables need more than the interpreter stack"),
              std::string::npos)
        << errors.summary();
    auto fits = loadSnippet("param float r 0\nlocal float big[7000] 0", "pushif 1 popf r");
    ASSERT_TRUE(fits->loaded());
    fits->run();
    EXPECT_EQ(fits->param("r"), 1.0f);
    EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS);
}

// format pops the format string, then one value per conversion, with the first conversion taking
// the top value. Width and precision are ignored. A backslash before an unknown letter drops both
// characters. %c prints a triple, and %m prints all sixteen matrix entries, each followed by a
// space. concat pops a count, rounds it down (2.7 becomes 2) and joins that many strings, top one
// first, leaving % untouched. A count of zero or below gives the empty string.
TEST(VmText, FormatConcatMatch) {
    const struct {
        const char* name;
        const char* code;
        const char* expect;
    } CASES[] = {
        {"precisionIgnored", "pushif 3.14159 pushs f1 format pops out", "3.14159"},
        {"percent", "pushs f2 format pops out", "%"},
        {"backslashDropsBoth", "pushs f3 format pops out", "ab"},
        {"escapes", "pushs f4 format pops out", "a\tb\n"},
        {"triple", "pushiv 1 2.5 3 pushs f5 format pops out", "<1 2.5 3>"},
        {"matrix", "pushm m pushs f6 format pops out", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 "},
        {"string", "pushs w pushs f7 format pops out", "[world]"},
        {"firstConversionIsTop", "pushif 2 pushif 1 pushs f8 format pops out", "1 2"},
        {"concatZero", "pushif 0 concat pops out", ""},
        {"concatTwo", "pushs w pushs f2 pushif 2.7 concat pops out", "%%world"},
        {"concatNegative", "pushif -3 concat pops out", ""},
        {"largeFloat", "pushif 1e38 pushs f1 format pops out", "1e+38"},
    };
    const char* decls = R"(param string out ""
param matrix m 1
local string f1 "%5.2f"
local string f2 "%%"
local string f3 "a\qb"
local string f4 "a\tb\n"
local string f5 "<%c>"
local string f6 "%m"
local string f7 "[%s]"
local string f8 "%f %g"
local string w "world"
)";
    for (const auto& c : CASES) {
        auto h = loadSnippet(decls, c.code);
        ASSERT_TRUE(h->loaded()) << c.name;
        h->run();
        EXPECT_STREQ(h->paramString("out"), c.expect) << c.name;
        // The string stack is back full after each case.
        EXPECT_EQ(evalStack.stringTop, EvalStack::STRING_SLOTS);
    }
}

TEST(VmText, LongTextGrows) {
    // Each concat doubles the text: 2^12 characters, far above any fixed buffer.
    std::string code = "pushs x pops out ";
    // out starts as %s, and each round concatenates two copies of it. After 12 rounds it holds
    // 4096 copies, which is 8192 characters, and the copies of %s are kept as text.
    for (int i = 0; i < 12; ++i) code += "pushs out pushs out pushif 2 concat pops out ";
    auto h = loadSnippet("param string out \"\"\nlocal string x \"%s\"", code);
    ASSERT_TRUE(h->loaded());
    h->run();
    std::string expect;
    for (int i = 0; i < 4096; ++i) expect += "%s";
    EXPECT_EQ(std::string(h->paramString("out")), expect);
}

TEST(VmText, TextLongerThanTheLimitEndsTheRun) {
    // "ab" doubled 14 times: 32768 characters; once more passes the 65535 limit.
    std::string grow = "pushs ab pops out ";
    // out reaches 32768 characters here.
    for (int i = 0; i < 14; ++i) grow += "pushs out pushs out pushif 2 concat pops out ";
    const struct {
        const char* name;
        std::string code;
        size_t length;  // of out afterwards
        float r;        // 1 when the run went on to its end
    } CASES[] = {
        {"concatAtLimit", grow + "pushs ab pushs out pushif 2 concat pops out", 32770, 1},
        {"concatPastLimit", grow + "pushs out pushs out pushif 2 concat pops out", 32768, 0},
        {"formatPastLimit", grow + "pushs out pushs out pushs two format pops out", 32768, 0},
        {"printfPastLimit", grow + "pushs out pushs out pushs two printf", 32768, 0},
        // Doubling without end, as a parameter rewritten run after run would.
        {"doublingLoop",
         "pushs ab pops out label 1 pushs out pushs out pushif 2 concat pops out "
         "jump 1",
         32768, 0},
    };
    // FakeServices captures printf output. It is still empty at the end, so printfPastLimit
    // printed nothing.
    test::FakeServices services;
    test::ScopedServices scope(&services);
    for (const auto& c : CASES) {
        testsupport::ErrorRecorder errors;
        auto h = loadSnippet(
            "param string out \"\"\nparam float r 0\nlocal string ab \"ab\"\n"
            "local string two \"%s%s\"",
            c.code + " pushif 1 popf r");
        ASSERT_TRUE(h->loaded()) << c.name;
        // Each shader runs twice, with r reset first so the second run has to set it again. The
        // second fault is not reported again, so exactly one report is expected.
        for (int run = 0; run < 2; ++run) {
            h->setParam("r", {0});
            h->run();
            EXPECT_EQ(std::strlen(h->paramString("out")), c.length) << c.name;
            EXPECT_EQ(h->param("r"), c.r) << c.name;
            EXPECT_EQ(evalStack.stringTop, EvalStack::STRING_SLOTS) << c.name;
        }
        // Reported once per shader.
        if (c.r == 0) {
            ASSERT_EQ(errors.count(), 1u) << c.name << errors.summary();
            EXPECT_EQ(errors.errors()[0].code, RIE_LIMIT) << c.name;
            EXPECT_NE(errors.errors()[0].message.find("string longer than 65535 characters"),
                      std::string::npos)
                << c.name << errors.summary();
        } else {
            EXPECT_EQ(errors.count(), 0u) << c.name << errors.summary();
        }
    }
    EXPECT_EQ(services.output, "");
}

// The same program runs in passes 1, 2 and 0. With slot 0 its text appears once over the three
// passes; with slot 3 it appears on every pass.
TEST(VmText, PrintfPrintsOncePerShadedPoint) {
    test::FakeServices services;
    test::ScopedServices scope(&services);
    const struct {
        int slot;
        const char* expect;
    } CASES[] = {{0, "v=1\n"}, {3, "v=1\nv=1\nv=1\n"}};
    for (const auto& c : CASES) {
        // Cleared so that each case counts only its own lines.
        services.output.clear();
        auto h = loadSnippet("local string f \"v=%f\\n\"", "pushif 1 pushs f printf");
        ASSERT_TRUE(h->loaded());
        h->sv.shaderSlot = c.slot;
        for (int pass : {1, 2, 0}) {
            h->sv.pass = pass;
            h->run();
        }
        EXPECT_EQ(services.output, c.expect) << c.slot;
        EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS);
    }
}

// match pops its four strings and pushes 0, which replaces the 9 that r started with. dsoop is
// followed by a count and two variable names as operands. Afterwards popf q leaves q at 0, and the
// float stack ends full.
TEST(VmText, MatchPushesZeroAndDsoopSkipsItsOperands) {
    auto h = loadSnippet(R"(param float r 9
param float q 0
local string sig "fff"
local string name "myfunc"
local string a "x"
local string b "y")",
                         "pushs a pushs b pushs a pushs a match popf r "
                         "pushs sig pushs a pushs name pushs b dsoop 2 r q popf q");
    ASSERT_TRUE(h->loaded());
    h->run();
    EXPECT_EQ(h->param("r"), 0.0f);
    EXPECT_EQ(h->param("q"), 0.0f);
    EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS);
}

TEST(VmCore, UnimplementedOperationReportsOncePerShader) {
    // registerOps installs the handlers, and trace has none. The first run sets r to 1, then trace
    // ends the run before r becomes 2. Only one report is made over the two runs.
    registerOps();
    ASSERT_FALSE(opImplemented(Op::TRACE));
    testsupport::ErrorRecorder errors;
    auto h = loadSnippet("param float r 0", "pushif 1 popf r trace pushif 2 popf r");
    ASSERT_TRUE(h->loaded());
    h->run();
    h->run();
    EXPECT_EQ(errors.count(), 1u) << errors.summary();
    EXPECT_TRUE(errors.has(RIE_UNIMPLEMENT));
    EXPECT_EQ(h->param("r"), 1.0f);
}

// The record's transmission is written by the renderer's light operations during a run;
// a stand-in handler does so here.
float testTransmission = 1.0f;
// Handler for RAYLEVEL in the light test: it sets all three channels of the record's transmission
// to testTransmission.
void setTransmission(VmContext& c) {
    for (int k = 0; k < 3; ++k) c.sv->transmission[k] = testTransmission;
}

// run returns 1 when the light contributes, and Cl ends as k times the transmission. Per-channel
// values of 0.001/3 give 0 and 0.0004 give 1, and transmission 0 gives 0. This fits a threshold on
// the sum of the channels that lies between 0.001 and 0.0012.
TEST(VmLight, RunLightShaderContributesAboveTheThreshold) {
    const struct {
        float cl, transmission;
        int expect;
    } CASES[] = {{0.001f / 3, 1, 0}, {0.0004f, 1, 1}, {1, 0, 0}, {1, 0.5f, 1}};
    // Installed once for all the cases and cleared after them.
    setOpHandler(Op::RAYLEVEL, setTransmission);
    for (const auto& c : CASES) {
        testTransmission = c.transmission;
        auto h = loadSnippet("param float k 0", "pushf k vset Cl raylevel", "light");
        ASSERT_TRUE(h->loaded());
        h->setParam("k", {c.cl});
        // Set to 9 so that a stale value would show in Cl: the expected Cl uses the handler's
        // value.
        h->sv.transmission[0] = 9;  // reset by the run
        EXPECT_EQ(h->run(), c.expect) << c.cl << " " << c.transmission;
        EXPECT_FLOAT_EQ(h->sv.Cl[0], c.cl * c.transmission);
        EXPECT_EQ(h->sv.Ol[1], 1.0f);
    }
    setOpHandler(Op::RAYLEVEL, nullptr);
}

}  // namespace
}  // namespace pavo::shading

namespace pavo::shading {
namespace {

// The harness that the trace handler runs, set before the outer run starts.
test::Harness* nestedInner = nullptr;
void runNested(VmContext&) {
    nestedInner->run();
}

TEST(VmCore, NestedRunsKeepTheOuterStacks) {
    testsupport::ErrorRecorder errors;
    // The inner program pops a float and a string.
    auto inner = loadSnippet("param float r 0", "popf r pops Cs");
    auto outer =
        loadSnippet("param float r 0\nlocal string s \"x\"", "pushs s pushif 42 trace popf r");
    ASSERT_TRUE(inner->loaded() && outer->loaded());
    nestedInner = inner.get();
    setOpHandler(Op::TRACE, runNested);
    outer->run();
    setOpHandler(Op::TRACE, nullptr);
    // The inner run may not take the outer run's values: it underflows instead.
    EXPECT_EQ(inner->param("r"), 0.0f);
    EXPECT_TRUE(errors.has(RIE_LIMIT, "SL interpreter stack underflow"));
    EXPECT_EQ(outer->param("r"), 42.0f);
    EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS);
    EXPECT_EQ(evalStack.floatBase, EvalStack::FLOAT_SLOTS);
}

}  // namespace
}  // namespace pavo::shading

namespace pavo::shading {
namespace {

// Backward jumps count against backwardJumpLimit. The body adds 1 to r before the first jump and
// once after each allowed jump, so a limit of 1000 gives r = 1001 before the run is ended with a
// limit report.
TEST(VmCore, RunawayLoopsAreEnded) {
    testsupport::ErrorRecorder errors;
    uint32_t saved = backwardJumpLimit;
    backwardJumpLimit = 1000;
    auto h = loadSnippet("param float r 0", "label 1 pushif 1 addF r popf r jump 1");
    ASSERT_TRUE(h->loaded());
    h->run();
    // Restored right after the run, so later tests get the usual limit.
    backwardJumpLimit = saved;
    EXPECT_TRUE(errors.has(RIE_LIMIT)) << errors.summary();
    EXPECT_EQ(h->param("r"), 1001.0f);
    // Forward jumps do not count.
    auto f = loadSnippet("param float r 0", "jump 1 pushif 5 popf r label 1");
    f->run();
    EXPECT_EQ(errors.count(), 1u);
}

// Routes every operation the run loop executes in place through its table entry for a scope.
class ThroughTheTable {
  public:
    // For each opcode flagged in opInline, installs the handler that the table already holds. The
    // large test checks that no flag is left set afterwards, so the run loop then reaches these
    // operations through the table. registerCoreOps in the destructor brings the in-place set
    // back.
    ThroughTheTable() {
        for (int i = 1; i < OPCODE_COUNT; ++i)
            if (opInline[size_t(i)])
                setOpHandler(Op(i), opHandler(Op(i)));
    }
    ~ThroughTheTable() { registerCoreOps(); }
};

// What a run leaves behind: the bits of every result variable, the reports and the stacks.
struct RunResult {
    // Raw float bits, so that NaNs, infinities and signed zeros compare exactly; comparing vectors
    // of floats would fail on NaN.
    std::vector<uint32_t> bits;
    std::string reports;
    int floatTop, stringTop;
};

// The operations the run loop executes in place give, bit for bit, what their handlers give
// through the table: NaN, infinities, signed zeros and zero divisors included, and stack
// faults and runaway loops report and end the run the same way.
TEST(VmCore, OperationsRunInPlaceGiveWhatTheirHandlersGive) {
    // Shadows the shared DECLS. nz is a negative zero, and b is 0.1, a value with no exact binary
    // form.
    const char* DECLS = R"(param float a 3
param float b 0.1
param float z 0
param float nz -0
param float qn 0
param float qi 0
param float r1 0
param float r2 0
param float r3 0
param float r4 0
param color ua 1 -2 3
param color wb 4 5 -6
param color tz 9
param color v1 0
param color v2 0
param color v3 0
param string s1 "x"
param string s2 "y"
)";
    // Every case first makes qn a NaN, qi an infinity and tz a zero triple.
    const char* PRELUDE = "divFF z z popf qn divFF a z popf qi pushf z vset tz ";
    // Loops end by a stack fault long before this many backward jumps, unless a case lowers it.
    constexpr uint32_t LIMIT = 20000;
    const struct {
        const char* name;
        const char* code;
        int pass;
        // Only runawayLoop lowers the limit, to 500, so that it faults by the limit rather than by
        // the stack.
        uint32_t jumpLimit = LIMIT;
    } CASES[] = {
        {"floatStack",
         "pushf qn pushf a addff pushf qi subff pushf b mulff pushf z divff pushf nz divff negf "
         "popf r1 pushf a pushf z divff popf r2 pushif -0 negf popf r3 pushf qi pushf qi subff "
         "popf r4",
         0},
        {"tripleStack",
         "pushv ua pushv wb addvv pushv ua subvv pushv wb mulvv pushv tz divvv popv v1 "
         "pushv ua pushv tz divvv negv popv v2 pushv ua pushv wb vdot popf r1 pushv ua pushv wb "
         "cross popv v3",
         0},
        {"tripleAndFloat",
         "pushf b pushv ua addvf pushf qn subvf pushf a mulvf pushf z divvf popv v1 pushv wb "
         "pushf b addfv pushf nz subfv pushf qi mulfv popv v2 pushf nz pushv ua divvf popv v3",
         0},
        {"variableAndStack",
         "pushf a addF b subF qi mulF nz divF z popf r1 pushf z divF z popf r2 pushv ua addV wb "
         "subV ua mulV wb divV tz popv v1 pushv wb mulFv qn popv v2 pushv ua divV ua popv v3",
         0},
        {"twoVariables",
         "addFF a b popf r1 subFF qi qi popf r2 mulFF nz a popf r3 divFF nz z popf r4 addVV ua wb "
         "subVV wb ua addvv popv v1 mulVV ua tz divVV ua tz addvv popv v2 mulVF ua qn mulFV b wb "
         "addvv popv v3",
         0},
        {"logic",
         "pushf qn pushf a and pushf z or not pushf qn pushf qn feqf pushf nz pushf z fnef addff "
         "addff popf r1 pushf qn pushf a gt pushf a pushf a ge pushf b pushf a lt pushf qi "
         "pushf qn le addff addff addff popf r2 pushv ua pushv ua veqv pushv ua pushv wb vnev "
         "pushf a pushv tz veqf addff addff pushf z pushv tz vnef pushv tz pushf nz feqv pushv ua "
         "pushf a fnev addff addff addff popf r3",
         0},
        {"movesAndBranches",
         "pushiv 1 2 3 popv v1 cpVV wb v2 cpFF a r1 pushs s1 pops s2 cpSS s1 s2 pushf qn ifz 1 "
         "pushif 7 popf r2 label 1 pushf nz ifnz 2 pushif 8 popf r3 label 2 jump 3 pushif 9 "
         "popf r4 label 3 pushf b vset v3 return pushif 1 popf r4",
         0},
        {"vectorFunctions",
         "pushv ua normalize popv v1 pushv tz normalize pushv ua mulFv qn normalize addvv popv v2 "
         "pushv ua pushv wb faceforward popv v3",
         0},
        {"endsDifferencingRuns", "pushif 1 popf r1 return_area pushif 2 popf r2", 1},
        {"endsNoRealRun", "pushif 1 popf r1 return_area pushif 2 popf r2", 0},
        {"underflowOfATriple", "pushif 1 popf r1 popv v1 pushif 2 popf r2", 0},
        {"underflowOfAShape", "pushv ua pushif 1 addvv popv v1 pushif 2 popf r2", 0},
        {"underflowInPlace", "pushv ua pushf a vdot negv popv v1 pushif 2 popf r2", 0},
        {"underflowOfAVectorFunction", "pushv ua faceforward popv v1 pushif 2 popf r2", 0},
        {"underflowOfAString", "pops s1 pushif 2 popf r2", 0},
        {"underflowOfABranch", "ifz 1 label 1 pushif 2 popf r2", 0},
        {"overflowOfAFloat", "label 1 pushf a jump 1", 0},
        {"overflowOfATriple", "label 1 pushv ua mulFv a jump 1", 0},
        {"overflowOfTwoVariables", "label 1 addVV ua wb jump 1", 0},
        {"overflowOfAString", "label 1 pushs s1 jump 1", 0},
        {"runawayLoop", "label 1 pushf r1 addF a popf r1 jump 1", 0, 500},
    };
    // Read back after each run in a fixed order, so that the two bit vectors line up.
    const char* FLOATS[] = {"a", "b", "z", "nz", "qn", "qi", "r1", "r2", "r3", "r4"};
    const char* TRIPLES[] = {"ua", "wb", "tz", "v1", "v2", "v3"};
    const uint32_t savedLimit = backwardJumpLimit;
    // Every opcode word found in any case's code, used for the coverage check after the loop.
    std::set<uint32_t> used;
    auto run = [&](const auto& c) {
        testsupport::ErrorRecorder errors;
        auto h = loadSnippet(DECLS, std::string(PRELUDE) + c.code);
        EXPECT_TRUE(h->loaded()) << c.name << errors.summary();
        RunResult out{{}, {}, 0, 0};
        if (!h->loaded())
            return out;
        const uint32_t* code = h->proto->code;
        const uint32_t* end = code + h->proto->codeBytes / 4;
        // Walks the loaded code one operation at a time. Each operation takes one word, plus two
        // for each F, T, M, S or x in its signature and one for any other letter. For example, a
        // signature of F followed by one other letter takes 1 + 2 + 1 = 4 words.
        while (code < end) {
            used.insert(*code);
            int words = 1;
            for (const char* l = opSignature(Op(*code)); *l; ++l)
                words += std::strchr("FTMSx", *l) ? 2 : 1;
            code += words;
        }
        h->sv.pass = c.pass;
        // Set for each run; the saved limit is put back after all the cases.
        backwardJumpLimit = c.jumpLimit;
        h->run();
        auto keep = [&](const char* name, int k) {
            float f = h->param(name, k);
            uint32_t w;
            std::memcpy(&w, &f, 4);
            out.bits.push_back(w);
        };
        for (const char* name : FLOATS) keep(name, 0);
        for (const char* name : TRIPLES)
            for (int k = 0; k < 3; ++k) keep(name, k);
        // 0 when s2 holds x, so that the string moves are compared as well.
        out.bits.push_back(uint32_t(std::strcmp(h->paramString("s2"), "x")));
        // Each load has its own shader name: the number of "snippetN" is left out.
        const std::string text = errors.summary();
        // Copies the report text, but after the t of "snippet" it skips the digits that follow. So
        // snippet12: becomes snippet:, and the reports of the two loads compare equal.
        for (size_t i = 0; i < text.size(); ++i) {
            out.reports += text[i];
            if (i >= 6 && text.compare(i - 6, 7, "snippet") == 0)
                while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))
                    ++i;
        }
        out.floatTop = evalStack.floatTop;
        out.stringTop = evalStack.stringTop;
        return out;
    };
    for (const auto& c : CASES) {
        RunResult inPlace = run(c);
        RunResult table;
        {
            ThroughTheTable through;
            for (int i = 1; i < OPCODE_COUNT; ++i) ASSERT_EQ(opInline[size_t(i)], 0) << i;
            table = run(c);
        }
        EXPECT_EQ(inPlace.bits, table.bits) << c.name;
        EXPECT_EQ(inPlace.reports, table.reports) << c.name;
        const std::string name = c.name;
        // Cases whose names begin with underflow, overflow or runaway are the ones that must
        // report; every other case must run with no report.
        const bool faults = name.rfind("underflow", 0) == 0 || name.rfind("overflow", 0) == 0 ||
                            name.rfind("runaway", 0) == 0;
        EXPECT_EQ(inPlace.reports.empty(), !faults) << c.name << ": " << inPlace.reports;
        EXPECT_EQ(inPlace.floatTop, EvalStack::FLOAT_SLOTS) << c.name;
        EXPECT_EQ(table.floatTop, EvalStack::FLOAT_SLOTS) << c.name;
        // String tops are compared between the two runs only.
        EXPECT_EQ(inPlace.stringTop, table.stringTop) << c.name;
    }
    backwardJumpLimit = savedLimit;
    // The cases reach every operation the loop runs in place, and faults do report.
    int inPlaceOps = 0;
    // Each opcode still flagged as in-place must appear in some case's code, and there must be at
    // least 60 of them.
    for (int i = 1; i < OPCODE_COUNT; ++i) {
        if (opInline[size_t(i)]) {
            ++inPlaceOps;
            EXPECT_TRUE(used.count(uint32_t(i))) << opName(Op(i));
        }
    }
    EXPECT_GE(inPlaceOps, 60);
    testsupport::ErrorRecorder errors;
    // With the in-place operations restored, an overflow outside the cases still reports.
    auto h = loadSnippet(DECLS, "label 1 pushv ua jump 1");
    h->run();
    EXPECT_TRUE(errors.has(RIE_LIMIT, "SL interpreter stack overflow")) << errors.summary();
}

// The run loop's invariants abort the run when assertions are compiled in: code that does not
// end in RETURN (the loader always appends one) and a jump to a label outside the code (the
// loader checks every label). Bad files never get here: the loader refuses them with messages.
TEST(VmCoreDeathTest, BrokenRunLoopInvariantsAbort) {
#if defined(NDEBUG) && !defined(PAVO_ASSERTS)
    GTEST_SKIP() << "assertions are compiled out";
#else
    // The jump skips pushif 5 popf r. The loader appended RETURN as the last word, which the next
    // line checks.
    auto h = loadSnippet("param float r 0", "pushif 1 jump 1 pushif 5 popf r label 1");
    ASSERT_TRUE(h->loaded());
    ASSERT_EQ(h->proto->code[h->proto->codeBytes / 4 - 1], uint32_t(Op::RETURN));
    // Removing the last word leaves code that does not end in RETURN.
    EXPECT_DEATH(
        {
            frontend::resetErrorState();
            h->proto->codeBytes -= 4;
            h->run();
        },
        "Assertion failed in ops_core");
    // Writes a target beyond the code into the jump's label word.
    EXPECT_DEATH(
        {
            frontend::resetErrorState();
            h->proto->code[3] = h->proto->codeBytes * 4;  // the jump's label word
            h->run();
        },
        "Assertion failed in vm");
    // EXPECT_DEATH runs each block in a child process, so this harness is unchanged: the jump
    // still skips popf and r stays 0.
    h->run();
    EXPECT_EQ(h->param("r"), 0.0f);
#endif
}

}  // namespace
}  // namespace pavo::shading
