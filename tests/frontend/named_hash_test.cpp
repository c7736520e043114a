/*
 * Checks hashName against fixed results and a 28-bit ceiling, then drives NamedHashTable through
 * init, insert, find, removeScope and clear. Entries are allocated with new and handed to the
 * table; the live counter of CountedEntry shows that removeScope and the table's destructor delete
 * them. Every insert stamps the entry with the table's currentScopeLevel and currentScopeTag, and
 * removeScope leaves currentScopeLevel one below the level it was given (1 gives 0, 5 gives 4, 0
 * gives -1).
 */
#include "frontend/named_hash.h"

#include <gtest/gtest.h>

#include <string>

using namespace pavo::frontend;

namespace {

// A null pointer and the empty string both hash to 0.
TEST(HashName, KnownValues) {
    const struct {
        const char* text;
        uint32_t hash;
    } CASES[] = {
        {nullptr, 0},
        {"", 0},
        {"a", 0x61},
        {"ab", 0x672},
        {"abcdefgh", 0x089ABAA8},  // wraps through the high nibble
        {"printf", 0x077905A6},
        {"exit", 0x0006CF04},
    };
    for (const auto& c : CASES) {
        // A null char pointer cannot be streamed, so the failure label prints "(null)" for that
        // case.
        EXPECT_EQ(hashName(c.text), c.hash) << (c.text ? c.text : "(null)");
    }
    // The result always fits in 28 bits.
    std::string longName(200, '\xff');
    EXPECT_LT(hashName(longName.c_str()), 1u << 28);
}

// Counts live entries so tests can see deletions.
struct CountedEntry : NamedEntry {
    static inline int live = 0;
    explicit CountedEntry(const char* n) : NamedEntry(n) { ++live; }
    ~CountedEntry() override { --live; }
};

TEST(NamedHashTable, InsertFindAndDuplicates) {
    NamedHashTable table;
    table.init(7);
    auto* a = new CountedEntry("alpha");
    // A new name is accepted with result 0.
    EXPECT_EQ(table.insert(a, false), 0);

    CountedEntry refused("alpha");
    // The same name again without the scoped flag returns 1, and the first entry stays the one
    // found.
    EXPECT_EQ(table.insert(&refused, false), 1);
    EXPECT_EQ(table.find("alpha"), a);
    // The refused entry is never linked, so it can live on the stack and be destroyed without the
    // table holding it.
    EXPECT_EQ(refused.next, nullptr);

    std::string copy = "alpha";
    EXPECT_EQ(table.find(copy.c_str()), a);  // equal text through another pointer
    // A one-letter change and a prefix both miss, so find compares the whole text.
    EXPECT_EQ(table.find("alphb"), nullptr);
    EXPECT_EQ(table.find("alph"), nullptr);
    table.clear();
    EXPECT_FALSE(table.initialized());
}

TEST(NamedHashTable, ScopesShadowAndRestore) {
    // live is shared by every test, so it is zeroed before this test counts with it.
    CountedEntry::live = 0;
    {
        NamedHashTable table;
        table.init(5);
        auto* outer = new CountedEntry("x");
        table.insert(outer, false);
        table.currentScopeLevel = 1;
        table.currentScopeTag = 9;
        auto* inner = new CountedEntry("x");
        // With the scoped flag a duplicate still returns 1 but is inserted, takes level 1 and tag
        // 9, and shadows the outer entry.
        EXPECT_EQ(table.insert(inner, true), 1);
        EXPECT_EQ(inner->scopeLevel, 1);
        EXPECT_EQ(inner->scopeTag, 9);
        EXPECT_EQ(table.find("x"), inner);
        table.removeScope(1);
        EXPECT_EQ(table.currentScopeLevel, 0);
        EXPECT_EQ(table.find("x"), outer);
        // Removing level 1 deleted only the inner entry.
        EXPECT_EQ(CountedEntry::live, 1);

        table.removeScope(5);  // nothing at that level
        // Even with nothing removed, the level drops to 4.
        EXPECT_EQ(table.currentScopeLevel, 4);
        EXPECT_EQ(CountedEntry::live, 1);

        table.removeScope(0);
        EXPECT_EQ(table.currentScopeLevel, -1);
        EXPECT_EQ(table.find("x"), nullptr);
        auto* late = new CountedEntry("y");
        table.insert(late, false);
        // An unscoped insert still takes the current level, here -1, so the removeScope(0) below
        // leaves it in place.
        EXPECT_EQ(late->scopeLevel, -1);
        table.removeScope(0);
        EXPECT_EQ(table.find("y"), late);
    }
    EXPECT_EQ(CountedEntry::live, 0);  // the destructor deletes what is left
}

TEST(NamedHashTable, EmptyNameLandsInBucketZero) {
    NamedHashTable table;
    table.init(13);
    auto* e = new NamedEntry("");
    table.insert(e, false);
    // The empty name's hash is 0, so it goes to bucket 0.
    EXPECT_EQ(table.buckets[0], e);
    EXPECT_EQ(table.find(""), e);
}

}  // namespace
