// The file dialogs' filter texts: the extension table built from them, the extension-to-filter
// lookups that choose the first filter, and what counts as an extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_filters.h"

using namespace pavo::dialogs;

namespace {

using Strings = std::vector<std::string>;

TEST(FileFilters, TableFromTheBitmapOpenFilter) {
    const FileFilterTable t(std::string(kBitmapFilter) + kBitmapOpenEnding);
    // Filters are numbered from 1: here 1 to 5 name single formats and 6 is the open ending's All
    // Bitmaps, the numbering the lookup tables must match.
    ASSERT_EQ(t.filterCount(), 6);
    EXPECT_EQ(t.extensions(), (Strings{".bmp", ".tga", ".jpg", ".jpeg", ".pcx", ".png"}));
    EXPECT_EQ(t.description(3), "JPEG (*.jpg; *.jpeg)");
    EXPECT_EQ(t.filterExtensions(3), (Strings{".jpg", ".jpeg"}));
    // extensionIndices gives positions in extensions(); All Bitmaps repeats every earlier pattern,
    // so it points at positions 0 to 5 rather than adding entries.
    EXPECT_EQ(t.extensionIndices(6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(t.description(6), "All Bitmaps (*.bmp; *.tga; *.jpg; *.jpeg; *.pcx; *.png)");
    // Qt reads blank-separated patterns from the last parentheses; the shown text stays whole.
    EXPECT_EQ(t.qtFilter(3), "JPEG (*.jpg; *.jpeg) (*.jpg *.jpeg)");
    // Filter 7 lies past the last one and 0 before the first, so both give empty results rather
    // than failing.
    EXPECT_TRUE(t.filterExtensions(7).empty());
    EXPECT_EQ(t.description(0), "");
    // The save ending adds nothing.
    EXPECT_EQ(FileFilterTable(std::string(kBitmapFilter) + kBitmapSaveEnding).filterCount(), 5);
}

// Each extension table is checked against the concatenated filter text it serves, so a filter
// added or moved in one without the other fails here.
TEST(FileFilters, ModelFiltersNumberAsTheLookupTables) {
    const FileFilterTable open(std::string(kModelFirstFilter) + kModelOpenFilter +
                               kModelAllFilesFilter + kModelClosing);
    ASSERT_EQ(open.filterCount(), 12);
    const FileFilterTable save(std::string(kModelFirstFilter) + kModelSaveFilter + kModelClosing);
    ASSERT_EQ(save.filterCount(), 19);
    // Each table entry names a filter whose patterns hold that extension.
    for (const ExtensionFilter& e : kModelOpenExtensions) {
        // Table entries hold the bare extension while the filter table keeps the leading dot,
        // hence the prefix.
        const Strings exts = open.filterExtensions(e.filter);
        EXPECT_NE(std::find(exts.begin(), exts.end(), std::string(".") + e.extension), exts.end())
            << e.extension;
    }
    for (const ExtensionFilter& e : kModelSaveExtensions) {
        const Strings exts = save.filterExtensions(e.filter);
        EXPECT_NE(std::find(exts.begin(), exts.end(), std::string(".") + e.extension), exts.end())
            << e.extension;
    }
    // "All Files" repeats extensions already in the table: no new entries.
    EXPECT_EQ(open.extensions().size(), 13u);
    EXPECT_EQ(open.extensionIndices(12).size(), 13u);
}

TEST(FileFilters, ExtensionsKeptOnceIgnoringCaseAndWithinTheirLimits) {
    // Duplicates that differ only in case keep the first spelling: *.bmp matches .BMP, so Lower
    // points at positions 0 and 1. The pattern-less filter still counts as a filter but owns no
    // extensions.
    const FileFilterTable t("Upper|*.BMP|Lower|*.bmp; *.Tga|No patterns||");
    EXPECT_EQ(t.filterCount(), 3);
    EXPECT_TRUE(t.extensionIndices(3).empty());
    EXPECT_EQ(t.extensions(), (Strings{".BMP", ".Tga"}));
    EXPECT_EQ(t.extensionIndices(2), (std::vector<int>{0, 1}));

    // 150 filters, each with a new extension, overrun both limits; the table stops at kMaxFilters
    // and kMaxExtensions instead of growing.
    std::string many;
    for (int i = 0; i < 150; ++i)
        many += "F" + std::to_string(i) + "|*.e" + std::to_string(i) + "|";
    // The extra bar closes the text with a doubled bar, the way the filter strings above end.
    const FileFilterTable big(many + "|");
    EXPECT_EQ(big.filterCount(), FileFilterTable::kMaxFilters);
    EXPECT_EQ(int(big.extensions().size()), FileFilterTable::kMaxExtensions);
}

TEST(FileFilters, ExtensionLookups) {
    const struct {
        const ExtensionFilter* table;
        size_t count;
        const char* extension;
        int filter;
    } cases[] = {
        {kBitmapExtensions, 6, "PNG", 5},      {kBitmapExtensions, 6, "jpeg", 3},
        {kBitmapExtensions, 6, "gif", 0},      {kBitmapExtensions, 6, "", 0},
        {kModelOpenExtensions, 14, "mvm", 1},  {kModelOpenExtensions, 14, "3DO", 9},
        {kModelOpenExtensions, 14, "obj", 0},  {kModelSaveExtensions, 20, "x_t", 8},
        {kModelSaveExtensions, 20, "csv", 18}, {kModelSaveExtensions, 20, "ag", 19},
    };
    // Matching ignores case, so PNG finds 5. An unknown or empty extension gives 0, and count is
    // passed explicitly as the number of table entries.
    for (const auto& c : cases)
        EXPECT_EQ(filterForExtension(c.table, c.count, c.extension), c.filter) << c.extension;
}

TEST(FileFilters, SuggestedExtensionAndHasExtension) {
    const struct {
        const char* path;
        const char* suggested;
        bool has;
    } cases[] = {
        {"/pictures/sky.PNG", "PNG", true},
        {"sky.abcdefgh", "abcdefgh", true},  // eight characters still count
        {"sky.abcdefghi", "", true},         // nine do not
        {"/a.b/sky", "b/sky", false},        // the last "." of the whole path chooses
        {"sky", "", false},
        {"sky.", "", false},
        {"*.igs", "igs", true},
    };
    // suggestedExtension takes the text after the last dot of the whole path when it is one to
    // eight characters long, while hasExtension looks only at the final path component; so
    // /a.b/sky suggests b/sky yet has none.
    for (const auto& c : cases) {
        EXPECT_EQ(suggestedExtension(c.path), c.suggested) << c.path;
        EXPECT_EQ(hasExtension(c.path), c.has) << c.path;
    }
}

}  // namespace
