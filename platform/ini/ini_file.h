// INI settings files edited in place: sections and keys are found without regard to letter case,
// while every line that is not changed (order, comments, blank and unknown lines, line ends) is
// written back byte for byte. A value is everything after the first "=" of its line, less the
// line end: it is neither trimmed nor stripped of quotes. Numbers are read and written in the
// C locale whatever the process locale is.
#pragma once

#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pavo::platform {

// Section and key names compare like this: blanks and tabs around them ignored, ASCII letter case
// ignored.
bool iniNamesEqual(std::string_view a, std::string_view b);

class IniFile {
  public:
    IniFile();
    IniFile(IniFile&&) noexcept;
    IniFile& operator=(IniFile&&) noexcept;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;
    ~IniFile();

    // Reads a file in full. A missing file reads as an empty document (true); any other failure
    // leaves the document empty and returns false with the reason in *error.
    bool load(const std::string& path, std::string* error = nullptr);
    // Replaces the document by the given text.
    void parse(std::string_view text);
    // The document as text.
    std::string text() const;
    // Writes the document to a temporary file beside path and renames it over path, so a reader
    // never sees half a file; an existing file keeps its permission bits (and, where allowed,
    // its owner). A symbolic link is followed and its target replaced. On failure path is left
    // as it was and *error says why.
    bool save(const std::string& path, std::string* error = nullptr) const;

    // True once a change has been made since the last load or parse.
    bool modified() const { return modified_; }

    bool hasSection(std::string_view section) const;
    // Section names in file order, each name once (with the spelling of its first header).
    std::vector<std::string> sectionNames() const;
    // The value of the first line of the key in the first section of that name.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string value(std::string_view section, std::string_view key,
                      std::string_view fallback) const;
    // The keys (trimmed) and values of a section's key lines, in order, duplicates included.
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;
    // A key's value read as an integer: blanks, an optional sign and the leading decimal digits
    // (no digits read as 0, values beyond int saturate); a missing key gives the fallback.
    int intValue(std::string_view section, std::string_view key, int fallback) const;

    // Sets a key's value. An existing key keeps its line with only the text after the first "="
    // replaced; a new key is added after the last key line of its section; a new section is
    // appended at the end. Names or values that could not be read back as given (line breaks,
    // "=" or a leading ";" or "[" in a key, "]" in a section name, empty names) are refused.
    bool setValue(std::string_view section, std::string_view key, std::string_view value,
                  std::string* error = nullptr);
    bool setInt(std::string_view section, std::string_view key, long long value,
                std::string* error = nullptr);
    bool setDouble(std::string_view section, std::string_view key, double value,
                   std::string* error = nullptr);
    // Removes the first line of a key; false when there is none.
    bool removeKey(std::string_view section, std::string_view key);
    // Removes the first section of that name with all its lines; false when there is none.
    bool removeSection(std::string_view section);

    // Brings a section of another document into this one. When this document lacks it, the
    // section is appended whole, with its comment and other lines exactly as they are there;
    // otherwise each key of the other section (its first line where a key repeats) is set here.
    // False when the other document has no such section (nothing changes).
    bool copySection(const IniFile& from, std::string_view section);

  private:
    struct Line {
        std::string text;  // without the line end
        std::string eol;   // "\n", "\r\n", or "" for a last line without one
    };
    struct Section {
        std::string name;  // trimmed name of the header; empty for lines before the first header
        bool hasHeader = false;
        std::list<Line> lines;  // the header line first, when there is one
        std::unordered_map<std::string, std::list<Line>::iterator> keys;  // folded key -> first
        std::list<Line>::iterator lastKey;
        bool hasKey = false;
    };

    const Section* find(std::string_view section) const;
    Section* find(std::string_view section);
    Section& appendSection(std::string_view headerText, std::string_view name);
    static void indexKeys(Section& s);
    void indexSections();
    bool setInSection(Section& s, std::string_view key, std::string_view value);

    std::list<Section> sections_;  // the first one holds the lines before any header
    std::unordered_map<std::string, Section*> index_;  // folded name -> first section
    std::string eol_ = "\n";                           // line end of lines this document adds
    bool modified_ = false;
};

// Locale-independent number text: the shortest form that reads back to the same double.
std::string formatIniDouble(double value);
// The whole text as a C-locale number, or nothing.
std::optional<double> parseIniDouble(std::string_view text);

// Private-profile style access: each call reads the file; each write writes it back at once.
std::string readIniString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view fallback);
int readIniInt(const std::string& path, std::string_view section, std::string_view key,
               int fallback);
bool writeIniString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value, std::string* error = nullptr);
bool removeIniSection(const std::string& path, std::string_view section,
                      std::string* error = nullptr);
// Writes bytes to a temporary file beside path and renames it over path, as IniFile::save does.
bool replaceFileContents(const std::string& path, const std::string& bytes,
                         std::string* error = nullptr);
// Pushes a file's contents to the disk when it exists (nothing is cached in memory). False only
// when an existing file cannot be synced.
bool syncIniFile(const std::string& path);

}  // namespace pavo::platform
