/*
 * Tests the shared conventions of the setup exports: splitting the engine's parameter string into
 * arguments, checking the argument count, and writing result variables into the engine's
 * fixed-size variable table. Each test builds a Block, which is an EngineTable of a given capacity
 * and slot sizes that reads its own name area and variables back. Refusals are shown as boxes.
 * Because SetUp removes the display variables, those boxes go to standard error, and the tests
 * capture them there.
 */
#include "setuputils/conventions.h"
#include "setuputils/engine_table.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

using namespace pavo::setuputils;

namespace {

// A call block with its own variable table, as the engine would hand it over.
struct Block {
    // table must stay declared before b and names, because members are initialised in declaration
    // order and both of them point into the table's block.
    EngineTable table;
    InstallerCallBlock& b;
    // This is the block's name area; its first stored name can be read as a C string.
    char* names;
    // nameSlot and valueSlot are byte sizes for each slot, and params becomes the block's
    // parameter string.
    Block(int capacity, int nameSlot = 32, int valueSlot = 16, const char* params = nullptr)
        : table(capacity, nameSlot, valueSlot, params), b(table.block()), names(b.names) {}
    std::string get(const char* name) {
        std::string v;
        return getVariable(&b, name, &v) ? v : "<none>";
    }
};

class Conventions : public ::testing::Test {
  protected:
    void SetUp() override {
        // Boxes fall back to standard error, where the tests read them.
        ::unsetenv("DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
    }
};

}  // namespace

// Only spaces separate arguments, and tabs and newlines stay inside a word. A quote starts a new
// argument even in mid-word ("ab\"c d\"" gives ab and "c d"), a pair of quotes gives an empty
// argument, and an unclosed quote runs to the end.
TEST_F(Conventions, SplittingTheParameterString) {
    const struct {
        const char* params;
        std::vector<std::string> texts;
    } CASES[] = {
        {nullptr, {}},
        {"", {}},
        {"   ", {}},
        {"one", {"one"}},
        {"one two", {"one", "two"}},
        {"  one    two  ", {"one", "two"}},
        {"\"a phrase\" word", {"a phrase", "word"}},
        {"\"\"", {""}},
        {"\"\" x", {"", "x"}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"unclosed quote", {"unclosed quote"}},
        {"ab\"c d\"", {"ab", "c d"}},
        {"\"a\"\"\"", {"a", "", ""}},
        {"tab\tinside", {"tab\tinside"}},
        {"line\nbreak kept", {"line\nbreak", "kept"}},
    };
    for (const auto& c : CASES) {
        std::vector<std::string> out;
        // Null, empty and blank strings still succeed, giving no arguments.
        EXPECT_TRUE(splitArguments(c.params, out)) << (c.params ? c.params : "(null)");
        EXPECT_EQ(out, c.texts) << (c.params ? c.params : "(null)");
    }
    std::vector<std::string> out;
    std::string longest(MAX_PARAMETER_CHARS, 'x');
    // Exactly MAX_PARAMETER_CHARS characters are accepted as one argument, and one character more
    // is refused.
    EXPECT_TRUE(splitArguments(longest.c_str(), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), MAX_PARAMETER_CHARS);
    std::string tooLong(MAX_PARAMETER_CHARS + 1, 'x');
    EXPECT_FALSE(splitArguments(tooLong.c_str(), out));
    // out still held the one-argument result from the call above, so this shows that a refusal
    // clears it.
    EXPECT_TRUE(out.empty());
}

TEST_F(Conventions, ArgumentCountCheck) {
    std::vector<std::string> args;
    Block three(4, 32, 16, "one two three");
    testing::internal::CaptureStderr();
    // Three arguments against an expected two gives 0 and a box naming the caller, followed by the
    // syntax on indented lines.
    EXPECT_EQ(checkArgumentCount(&three.b, 2, "<A> <B>", "Sample", args), 0);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        shown,
        "Sample error: Invalid number of arguments.\n\nThe syntax is:\n  Sample\n    <A> <B>\n");

    testing::internal::CaptureStderr();
    // An empty syntax string or a null block also gives 0, but shows no box.
    EXPECT_EQ(checkArgumentCount(&three.b, 2, "", "Sample", args), 0);    // no syntax: silent
    EXPECT_EQ(checkArgumentCount(nullptr, 0, "<A>", "Sample", args), 0);  // no block: silent
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A matching count returns 1 and fills args in order.
    EXPECT_EQ(checkArgumentCount(&three.b, 3, "<A> <B> <C>", "Sample", args), 1);
    EXPECT_EQ(args, (std::vector<std::string>{"one", "two", "three"}));

    std::string tooLong(MAX_PARAMETER_CHARS + 1, 'x');
    Block big(4, 32, 16, tooLong.c_str());
    testing::internal::CaptureStderr();
    // An overlong parameter string is refused with the length message rather than the count
    // message.
    EXPECT_EQ(checkArgumentCount(&big.b, 1, "<A>", "Sample", args), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sample error: Argument too long\n");
}

TEST_F(Conventions, SettingVariables) {
    Block t(2);
    EXPECT_TRUE(setVariable(&t.b, "RESULT", "first", "X"));
    EXPECT_EQ(t.b.count, 1);
    // Names are stored wrapped in percent signs.
    EXPECT_STREQ(t.names, "%RESULT%");
    EXPECT_TRUE(setVariable(&t.b, "RESULT", "second", "X"));  // overwritten in place
    EXPECT_EQ(t.b.count, 1);
    EXPECT_EQ(t.get("RESULT"), "second");
    // Names are case-sensitive, so this adds a second variable instead of overwriting "RESULT".
    EXPECT_TRUE(setVariable(&t.b, "result", "lower", "X"));  // a different variable
    EXPECT_EQ(t.b.count, 2);
    EXPECT_EQ(t.get("RESULT"), "second");
    EXPECT_EQ(t.get("result"), "lower");
    // When the table is full, a new name is dropped without a message and the call still returns
    // true; only a null block returns false.
    EXPECT_TRUE(setVariable(&t.b, "THIRD", "lost", "X"));  // full table: dropped
    EXPECT_EQ(t.b.count, 2);
    EXPECT_EQ(t.get("THIRD"), "<none>");
    EXPECT_FALSE(setVariable(nullptr, "A", "b", "X"));
}

TEST_F(Conventions, WhatDoesNotFitIsRefusedNotCut) {
    // The cases show the limits. A 29-character name fits but a 30-character one is refused even
    // with a 64-byte slot. In a 16-byte value slot, 15 characters fit and 16 do not. In a 6-byte
    // name slot, "%ABC%" plus its terminator fits, while "%ABCD%" needs 7 bytes.
    const struct {
        std::string name;
        std::string value;
        int nameSlot;
        bool ok;
    } CASES[] = {
        {std::string(29, 'N'), "v", 32, true},
        {std::string(30, 'N'), "v", 64, false},  // longer than a variable name may be
        {"ABC", std::string(15, 'v'), 32, true},
        {"ABC", std::string(16, 'v'), 32, false},  // value slot of 16 bytes
        {"ABCD", "v", 6, false},                   // "%ABCD%" needs 7 bytes
        {"ABC", "v", 6, true},
    };
    for (const auto& c : CASES) {
        Block t(2, c.nameSlot);
        testing::internal::CaptureStderr();
        EXPECT_EQ(setVariable(&t.b, c.name, c.value, "Sample"), c.ok) << c.name;
        std::string shown = testing::internal::GetCapturedStderr();
        if (c.ok) {
            EXPECT_EQ(t.get(c.name.c_str()), c.value);
            EXPECT_EQ(shown, "");
        } else {
            // A refused variable leaves the table empty, and the box names the caller.
            EXPECT_EQ(t.b.count, 0);
            EXPECT_EQ(shown, "Sample error: Argument too long\n");
        }
    }
}
