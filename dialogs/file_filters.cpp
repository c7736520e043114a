/*
 * Holds the filter strings and extension tables for the bitmap and model file dialogs, and parses
 * "description|patterns|" filter strings into numbered filters. FileFilterTable keeps one list of
 * extensions without duplicates, and each filter refers to it by index. Filter numbers start at 1
 * in string order, the same numbering the ExtensionFilter tables map extensions to.
 * filterForExtension and suggestedExtension together choose a starting filter from a path's
 * extension, 0 meaning none.
 */
#include "file_filters.h"

#include <strings.h>

namespace pavo::dialogs {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Equal length is checked first, so "jpg" never matches "jpeg".
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

const char kBitmapFilter[] =
    "Windows Bitmap (*.bmp)|*.bmp|Targa (*.tga)|*.tga|JPEG (*.jpg; *.jpeg)|*.jpg;*.jpeg|"
    "PCX (*.pcx)|*.pcx|PNG (*.png)|*.png|";
const char kBitmapOpenEnding[] =
    "All Bitmaps (*.bmp; *.tga; *.jpg; *.jpeg; *.pcx; *.png)|*.bmp;*.tga;*.jpg;*.jpeg;*.pcx;"
    "*.png||";
const char kBitmapSaveEnding[] = "|";
// The model filters are joined at run time: this first filter, then the open or save list, then
// All Files for opening only, then the closing bar.
const char kModelFirstFilter[] = "Morav 3D Models (*.mvm)|*.mvm|";
const char kModelOpenFilter[] =
    "IGES (*.igs; *.iges)|*.igs;*.iges|AutoCAD DWG (*.dwg)|*.dwg|AutoCAD DXF (*.dxf)|*.dxf|"
    "3D Studio (*.3ds)|*.3ds|LightWave (*.lwo)|*.lwo|Adobe Illustrator (*.ai)|*.ai|"
    "Raw Triangles (*.raw)|*.raw|Sculptura Files (*.scn; *.3do)|*.scn;*.3do|STL (*.stl)|*.stl|"
    "AGLib (*.ag)|*.ag|";
const char kModelAllFilesFilter[] =
    "All Files (*.mvm; *.igs; *.iges; *.dwg; *.dxf; *.3ds; *.lwo; *.ai; *.raw; *.scn; *.stl; "
    "*.3do; *.ag)|*.mvm;*.igs;*.iges;*.dwg;*.dxf;*.3ds;*.lwo;*.ai;*.raw;*.scn;*.stl;*.3do;*.ag|";
const char kModelSaveFilter[] =
    "IGES (*.igs; *.iges)|*.igs;*.iges|Wavefront (*.obj)|*.obj|AutoCAD DWG (*.dwg)|*.dwg|"
    "AutoCAD DXF (*.dxf)|*.dxf|3D Studio (*.3ds)|*.3ds|ACIS (*.sat)|*.sat|"
    "Parasolid (*.x_t)|*.x_t|LightWave (*.lwo)|*.lwo|Raw Triangles (*.raw)|*.raw|"
    "POV-Ray Mesh (*.pov)|*.pov|Moray UDO (*.udo)|*.udo|Stereolithography (*.stl)|*.stl|"
    "VRML (*.wrl)|*.wrl|Adobe Illustrator (*.ai)|*.ai|Windows MetaFile (*.wmf)|*.wmf|"
    "RenderMan (*.rib)|*.rib|Comma separated value (*.csv)|*.csv|AGLib (*.ag)|*.ag|";
const char kModelClosing[] = "|";

const ExtensionFilter kBitmapExtensions[6] = {{"bmp", 1},  {"tga", 2}, {"jpg", 3},
                                              {"jpeg", 3}, {"pcx", 4}, {"png", 5}};
// The lookup returns the first match, so "mvm" always gives filter 1.
const ExtensionFilter kModelOpenExtensions[14] = {
    {"mvm", 1}, {"igs", 2}, {"iges", 2}, {"dwg", 3}, {"dxf", 4},  {"3ds", 5}, {"lwo", 6},
    {"ai", 7},  {"raw", 8}, {"scn", 9},  {"3do", 9}, {"stl", 10}, {"ag", 11}, {"mvm", 12}};
const ExtensionFilter kModelSaveExtensions[20] = {
    {"mvm", 1},  {"igs", 2}, {"iges", 2}, {"obj", 3},  {"dwg", 4},  {"dxf", 5},  {"3ds", 6},
    {"sat", 7},  {"x_t", 8}, {"lwo", 9},  {"raw", 10}, {"pov", 11}, {"udo", 12}, {"stl", 13},
    {"wrl", 14}, {"ai", 15}, {"wmf", 16}, {"rib", 17}, {"csv", 18}, {"ag", 19}};

FileFilterTable::FileFilterTable(std::string_view filter) {
    // Fields alternate description and pattern list; an empty description ends the list.
    size_t at = 0;
    // Returns false at the end of the string; a last field without a closing bar takes the rest of
    // the string.
    auto nextField = [&](std::string_view* field) {
        if (at >= filter.size())
            return false;
        const size_t bar = filter.find('|', at);
        const size_t end = bar == std::string_view::npos ? filter.size() : bar;
        *field = filter.substr(at, end - at);
        at = bar == std::string_view::npos ? filter.size() : bar + 1;
        return true;
    };
    std::string_view description, patterns;
    // Parsing stops at kMaxFilters, at the end of the string, at an empty description such as the
    // one a doubled bar leaves, or when a description has no pattern field after it.
    while (int(filters_.size()) < kMaxFilters && nextField(&description) && !description.empty() &&
           nextField(&patterns)) {
        Filter f;
        f.description = std::string(description);
        size_t p = 0;
        // Using <= visits the empty piece after a trailing ';', and the size check then skips it
        // along with blanks.
        while (p <= patterns.size()) {
            const size_t semi = patterns.find(';', p);
            const size_t end = semi == std::string_view::npos ? patterns.size() : semi;
            const std::string_view pattern = trimmed(patterns.substr(p, end - p));
            p = end + 1;
            // Past kMaxPerFilter, further patterns are dropped from the filter altogether.
            if (pattern.size() < 2 || int(f.extensions.size()) >= kMaxPerFilter)
                continue;
            f.patterns.emplace_back(pattern);
            const std::string_view ext = pattern.substr(1);  // "*.bmp" gives ".bmp"
            int index = -1;
            // The comparison ignores case, so "*.BMP" and "*.bmp" share one entry.
            for (size_t i = 0; i < extensions_.size(); ++i)
                if (sameIgnoringCase(extensions_[i], ext))
                    index = int(i);
            // Once kMaxExtensions is reached, a new pattern is still listed but gets no extension
            // index.
            if (index < 0 && int(extensions_.size()) < kMaxExtensions) {
                index = int(extensions_.size());
                extensions_.emplace_back(ext);
            }
            if (index >= 0)
                f.extensions.push_back(index);
        }
        filters_.push_back(std::move(f));
    }
}

const std::string& FileFilterTable::description(int filter) const {
    static const std::string none;
    // Filters outside 1 to filterCount give a shared empty string.
    return filter >= 1 && filter <= filterCount() ? filters_[size_t(filter - 1)].description : none;
}

std::vector<int> FileFilterTable::extensionIndices(int filter) const {
    if (filter < 1 || filter > filterCount())
        return {};
    return filters_[size_t(filter - 1)].extensions;
}

std::vector<std::string> FileFilterTable::filterExtensions(int filter) const {
    std::vector<std::string> out;
    for (int i : extensionIndices(filter)) out.push_back(extensions_[size_t(i)]);
    return out;
}

std::string FileFilterTable::qtFilter(int filter) const {
    if (filter < 1 || filter > filterCount())
        return {};
    const Filter& f = filters_[size_t(filter - 1)];
    // The description "JPEG (*.jpg; *.jpeg)" with patterns "*.jpg" and "*.jpeg" gives "JPEG
    // (*.jpg; *.jpeg) (*.jpg *.jpeg)".
    std::string out = f.description + " (";
    for (size_t i = 0; i < f.patterns.size(); ++i) {
        if (i)
            out += ' ';
        out += f.patterns[i];
    }
    return out + ")";
}

int filterForExtension(const ExtensionFilter* table, size_t count, std::string_view extension) {
    // An empty extension never matches; 0 means no filter.
    if (extension.empty())
        return 0;
    for (size_t i = 0; i < count; ++i)
        if (sameIgnoringCase(table[i].extension, extension))
            return table[i].filter;
    return 0;
}

std::string suggestedExtension(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    const std::string_view ext = path.substr(dot + 1);
    // "a.jpeg" gives "jpeg"; nine or more characters after the last dot give an empty string.
    return ext.size() < 9 ? std::string(ext) : std::string();
}

bool hasExtension(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last path component counts: "dir.d/name" and "name." both give false.
    return dot != std::string_view::npos && dot + 1 < name.size();
}

}  // namespace pavo::dialogs
