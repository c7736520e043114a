// Pattern matching, the filter test, sort orders and new-layer names of the layer list.
#include <gtest/gtest.h>

#include <algorithm>

#include "layer_rules.h"

using namespace pavo::dialogs;

namespace {

// The table expects matching to ignore letter case and to be anchored at both ends, with "*"
// spanning any run of characters (none included) and "?" exactly one. Doubled stars are not read
// as a single star: "**" and "La**" both fail on "Layer". An empty pattern matches only an empty
// name.
TEST(LayerPattern, Cases) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } CASES[] = {
        {"*", "anything", true},
        {"*", "", true},
        {"Lay*", "layer 01", true},
        {"lay*", "LAYER", true},
        {"Lay*", "Player", false},
        {"L?yer", "Layer", true},
        {"L?yer", "Lyer", false},
        {"*01", "Layer 01", true},
        {"*01", "Layer 011", false},
        {"L*r 0*", "Layer 01", true},
        {"**", "Layer", false},
        {"La**", "Layer", false},
        {"Layer", "Layer 01", false},
        {"Layer 01", "layer 01", true},
        {"", "", true},
        {"", "x", false},
        {"?", "", false},
        {"*a*b*", "xxaxxbxx", true},
    };
    // The streamed pair names the failing case in the test output, since the loop alone gives no
    // clue which row broke.
    for (const auto& c : CASES)
        EXPECT_EQ(layerNameMatches(c.pattern, c.name), c.match)
            << '"' << c.pattern << "\" vs \"" << c.name << '"';
}

// Both texts are cut to 511 characters before matching. 511 'a's match the 600-'a' name because
// that name is cut to 511. 600 'A's match because both sides are cut to 511 and case is ignored.
TEST(LayerPattern, TextsAreCutAt511) {
    std::string longName(600, 'a');
    EXPECT_TRUE(layerNameMatches(std::string(511, 'a'), longName));
    EXPECT_TRUE(layerNameMatches(std::string(600, 'A'), longName));
}

// Builds a minimal entry for the filter table: `objects` sets ENTRY_HAS_OBJECTS, and `extra` ORs
// in further flags such as ENTRY_LISTED or ENTRY_SELECTED.
LayerEntry entry(const char* name, int state, bool objects, unsigned extra = 0) {
    LayerEntry e;
    e.name = name;
    e.state = state;
    e.flags = (objects ? ENTRY_HAS_OBJECTS : 0u) | extra;
    return e;
}

// Going by the case texts, state 0 is on, 1 off and 2 locked. A filter with no state bit passes
// every state, and one with no object bit passes entries with or without objects. The name
// "hidden" never passes, ENTRY_LISTED passes whatever the filter and pattern, SHOW_SELECTED passes
// only selected entries, and an out-of-range state (9) is treated as on.
TEST(LayerFilter, Cases) {
    const struct {
        const char* what;
        LayerEntry e;
        unsigned show;
        const char* pattern;
        bool pass;
    } CASES[] = {
        {"on, no objects, filter On+Objects", entry("A", 0, false), SHOW_ON | SHOW_WITH_OBJECTS,
         "*", false},
        {"on, objects, filter On+Objects", entry("A", 0, true), SHOW_ON | SHOW_WITH_OBJECTS, "*",
         true},
        {"no state bits pass all states", entry("A", 2, true), SHOW_WITH_OBJECTS, "*", true},
        {"no object bits pass both", entry("A", 1, false), SHOW_OFF, "*", true},
        {"locked needs 0x08", entry("A", 2, false), SHOW_ON | SHOW_OFF, "*", false},
        {"system layer never", entry("hidden", 0, false), SHOW_RESET, "*", false},
        {"listed always", entry("A", 2, false, ENTRY_LISTED), SHOW_ON, "zzz", true},
        {"pattern fails", entry("Deck", 0, false), SHOW_RESET, "H*", false},
        {"selected mode", entry("A", 1, false, ENTRY_SELECTED), SHOW_SELECTED, "*", true},
        {"selected mode, not selected", entry("A", 0, true), SHOW_SELECTED, "*", false},
        {"bad state reads as on", entry("A", 9, false), SHOW_ON, "*", true},
    };
    for (const auto& c : CASES) EXPECT_EQ(passesFilter(c.e, c.show, c.pattern), c.pass) << c.what;
}

// Hands sortIndices the identity order 0..n-1 and maps the reordered indices back to names, so
// each expectation reads as a list of names.
std::vector<std::string> sorted(const std::vector<LayerEntry>& es, int order) {
    std::vector<int> idx(es.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = int(i);
    sortIndices(idx, es, order);
    std::vector<std::string> out;
    for (int i : idx) out.push_back(es[size_t(i)].name);
    return out;
}

// The names mix upper and lower case, and the ascending order Alpha, Bravo, charlie shows that
// case is ignored. State orders group the chosen state first and keep the rest in the order on,
// off, locked, sorting by name within each group: SORT_OFF_FIRST gives delta, then Bravo and
// charlie, then Alpha and echo.
TEST(LayerSort, EveryOrderOnAFixedSet) {
    auto mk = [](const char* n, int st, uint8_t r, uint8_t g, uint8_t b) {
        LayerEntry e;
        e.name = n;
        e.state = st;
        e.red = r;
        e.green = g;
        e.blue = b;
        return e;
    };
    // Worked colour sums: delta 10, echo 10, Alpha 20, charlie 30 (blue), Bravo 30 (green).
    // Darkest first puts the sum-10 pair first, by name, and charlie before Bravo because blue
    // counts first on equal sums. Brightest first reverses the sums and the blue/green tie but
    // keeps delta before echo, since their colours are equal.
    const std::vector<LayerEntry> es = {
        mk("delta", 1, 10, 0, 0), mk("Alpha", 2, 0, 0, 20), mk("charlie", 0, 0, 0, 30),
        mk("Bravo", 0, 0, 30, 0), mk("echo", 2, 10, 0, 0),
    };
    using V = std::vector<std::string>;
    const struct {
        int order;
        V expected;
    } CASES[] = {
        {SORT_NAME_ASC, V{"Alpha", "Bravo", "charlie", "delta", "echo"}},
        {SORT_NAME_DESC, V{"echo", "delta", "charlie", "Bravo", "Alpha"}},
        {SORT_ON_FIRST, V{"Bravo", "charlie", "delta", "Alpha", "echo"}},
        {SORT_OFF_FIRST, V{"delta", "Bravo", "charlie", "Alpha", "echo"}},
        {SORT_LOCKED_FIRST, V{"Alpha", "echo", "Bravo", "charlie", "delta"}},
        // Darkest first: sum, then blue, green, red higher first; equal colours by name.
        {SORT_DARKEST_FIRST, V{"delta", "echo", "Alpha", "charlie", "Bravo"}},
        {SORT_BRIGHTEST_FIRST, V{"Bravo", "charlie", "Alpha", "delta", "echo"}},
    };
    for (const auto& c : CASES) EXPECT_EQ(sorted(es, c.order), c.expected) << "order " << c.order;
}

// The expected name is always "Layer " plus the lowest number not taken. Taken names are compared
// without regard to case, so "layer 01" blocks 01. An empty list gives "Layer 01".
TEST(LayerNames, NextFreeNumber) {
    auto names = [](std::initializer_list<const char*> list) {
        std::vector<LayerEntry> es;
        for (const char* n : list) {
            LayerEntry e;
            e.name = n;
            es.push_back(e);
        }
        return es;
    };
    EXPECT_EQ(nextLayerName(names({"Layer 01", "Layer 03"})), "Layer 02");
    EXPECT_EQ(nextLayerName(names({"layer 01"})), "Layer 02");
    EXPECT_EQ(nextLayerName(names({})), "Layer 01");
    std::vector<LayerEntry> full;
    for (int i = 1; i <= 99; ++i) {
        LayerEntry e;
        char buf[16];
        // %02d gives "Layer 01" through "Layer 99". With every two-digit number taken, the next
        // name grows to three digits, "Layer 100".
        std::snprintf(buf, sizeof buf, "Layer %02d", i);
        e.name = buf;
        full.push_back(e);
    }
    EXPECT_EQ(nextLayerName(full), "Layer 100");
    full[4].flags |= ENTRY_DELETED;  // a deleted layer's name is free again
    // Entry 4 is "Layer 05", so clearing it by the deleted flag makes 05 the lowest free number
    // again.
    EXPECT_EQ(nextLayerName(full), "Layer 05");
}

}  // namespace
