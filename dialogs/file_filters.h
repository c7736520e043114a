// Filter texts of the file dialogs and the extension table built from them. A filter text has
// the host's form "description|patterns|...||"; patterns are split at ";".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pavo::dialogs {

class FileFilterTable {
  public:
    static constexpr int kMaxExtensions = 100;
    static constexpr int kMaxFilters = 100;
    static constexpr int kMaxPerFilter = 100;

    explicit FileFilterTable(std::string_view filter);

    int filterCount() const { return int(filters_.size()); }
    // Filters are numbered from 1; an index out of range gives an empty filter.
    const std::string& description(int filter) const;
    // The filter's extensions (".bmp"), in pattern order.
    std::vector<std::string> filterExtensions(int filter) const;
    // Indices into extensions() of a filter's patterns, in pattern order.
    std::vector<int> extensionIndices(int filter) const;
    // Every distinct extension, letter case ignored, in order of first appearance.
    const std::vector<std::string>& extensions() const { return extensions_; }
    // The filter as QFileDialog takes it: the description, then its patterns blank-separated in
    // parentheses (shown without them under HideNameFilterDetails).
    std::string qtFilter(int filter) const;

  private:
    struct Filter {
        std::string description;
        std::vector<std::string> patterns;
        std::vector<int> extensions;
    };
    std::vector<Filter> filters_;
    std::vector<std::string> extensions_;
};

struct ExtensionFilter {
    const char* extension;  // without the dot
    int filter;             // 1-based
};

extern const char kBitmapFilter[];
extern const char kBitmapOpenEnding[];
extern const char kBitmapSaveEnding[];
extern const char kModelFirstFilter[];
extern const char kModelOpenFilter[];
extern const char kModelAllFilesFilter[];
extern const char kModelSaveFilter[];
extern const char kModelClosing[];

extern const ExtensionFilter kBitmapExtensions[6];
extern const ExtensionFilter kModelOpenExtensions[14];
extern const ExtensionFilter kModelSaveExtensions[20];

// The filter paired with an extension (letter case ignored, first entry wins), or 0.
int filterForExtension(const ExtensionFilter* table, size_t count, std::string_view extension);
template <size_t N>
int filterForExtension(const ExtensionFilter (&table)[N], std::string_view extension) {
    return filterForExtension(table, N, extension);
}

// The text after the last "." of a path that chooses a filter: empty when there is no "." or
// when the text has nine characters or more.
std::string suggestedExtension(std::string_view path);

// Whether the file-name part of a path (after its last "/") has an extension: a "." that is
// not its last character.
bool hasExtension(std::string_view path);

}  // namespace pavo::dialogs
