// INI documents from bytes: parsed and written back byte for byte, read key by key, then
// edited with names and values cut from the input itself (so edits meet the document's own
// sections and keys) and read back, in memory and through a file. A broken promise of the
// INI layer stops the run like a crash.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "scratch_file.h"
#include "platform/ini/ini_file.h"

namespace {

using pavo::platform::IniFile;

void check(bool ok, const char* promise) {
    if (!ok) {
        std::fprintf(stderr, "ini_fuzz: broken: %s\n", promise);
        std::abort();
    }
}

// The first key line of a key in the entries of a section.
const std::string* firstValue(const std::vector<std::pair<std::string, std::string>>& entries,
                              std::string_view key) {
    for (const auto& [k, v] : entries) {
        if (pavo::platform::iniNamesEqual(k, key)) {
            return &v;
        }
    }
    return nullptr;
}

// The input's last three lines (or fewer) as the section, key and value of the edits.
void editWords(std::string_view text, std::string words[3]) {
    size_t end = text.size();
    for (int i = 2; i >= 0 && end > 0; --i) {
        const size_t start = text.rfind('\n', end - 1);
        const size_t from = start == std::string_view::npos ? 0 : start + 1;
        words[i] = std::string(text.substr(from, end - from));
        end = start == std::string_view::npos ? 0 : start;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniFile ini;
    ini.parse(text);
    check(ini.text() == text, "an untouched document is written back byte for byte");
    check(!ini.modified(), "parsing is no change");

    for (const std::string& section : ini.sectionNames()) {
        check(ini.hasSection(section), "a listed section is found");
        const auto entries = ini.entries(section);
        for (const auto& [key, value] : entries) {
            const auto got = ini.value(section, key);
            check(got && *got == *firstValue(entries, key), "a key reads its first line");
            ini.intValue(section, key, 7);
            if (const auto d = pavo::platform::parseIniDouble(value); d && std::isfinite(*d)) {
                const auto back =
                    pavo::platform::parseIniDouble(pavo::platform::formatIniDouble(*d));
                check(back && *back == *d, "a number's text reads back to the same number");
            }
        }
    }

    std::string words[3];
    editWords(text, words);
    const std::string& section = words[0];
    const std::string& key = words[1];
    const std::string& value = words[2];
    IniFile copy;
    copy.parse(text);
    if (ini.setValue(section, key, value)) {
        check(ini.value(section, key) == value, "a set value reads back");
        IniFile again;
        again.parse(ini.text());
        check(again.value(section, key) == value, "a set value reads back from the text");
        IniFile target;
        check(target.copySection(ini, section), "a section with a key can be copied");
        check(target.value(section, key) == value, "a copied section keeps its keys");
        copy.copySection(ini, section);
        check(copy.value(section, key) == value, "a copied key reaches an existing section");
    }
    if (ini.setInt(section, key, static_cast<long long>(size) - 1000)) {
        check(ini.intValue(section, key, 0) == int(size) - 1000, "a set integer reads back");
    }
    const double number = size > 0 ? double(data[0]) / 7.0 - 3 : 0.1;
    if (ini.setDouble(section, key, number)) {
        const auto got = ini.value(section, key);
        const auto back = got ? pavo::platform::parseIniDouble(*got) : std::nullopt;
        check(back && *back == number, "a set double reads back");
    }
    if (ini.removeKey(section, key)) {
        check(ini.modified(), "a removal is a change");
    }
    ini.removeSection(words[1]);

    // Through a file: what is saved loads back as the same text.
    std::string error;
    if (ini.save(fuzzScratchFile(), &error)) {
        IniFile loaded;
        check(loaded.load(fuzzScratchFile(), &error), "a saved file loads");
        check(loaded.text() == ini.text(), "a saved file loads back as the same text");
        // The profile-style calls on the saved file.
        if (pavo::platform::writeIniString(fuzzScratchFile(), section, key, value)) {
            check(pavo::platform::readIniString(fuzzScratchFile(), section, key, "\x01") == value,
                  "a written profile string reads back");
        }
        pavo::platform::removeIniSection(fuzzScratchFile(), section);
    }
    return 0;
}
