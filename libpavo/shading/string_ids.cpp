/*
 * Maps interned string pointers to dense 32-bit ids and back through one process-wide table: a
 * hash map from pointer to id and a vector from id to pointer, kept in step. Ids are handed out in
 * first-seen order, starting after the empty string seeded at 0.
 */
#include "shading/string_ids.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frontend/string_table.h"

namespace pavo::shading {

namespace {

struct IdTable {
    std::unordered_map<const char*, StringId> ids;
    std::vector<const char*> texts;
    IdTable() {
        const char* empty = frontend::internString("");
        ids.emplace(empty, 0);
        texts.push_back(empty);
    }
};

IdTable& idTable() {
    static IdTable table;
    return table;
}

}  // namespace

const char* internText(const char* text) {
    return frontend::internString(text ? text : "");
}

// Pointers are compared, not texts, so only the interned copy is found directly.
StringId internedId(const char* interned) {
    auto& t = idTable();
    if (!interned)
        return 0;
    auto it = t.ids.find(interned);
    if (it != t.ids.end())
        return it->second;
    // The caller may hand a pointer that is not the interned copy: intern to be sure.
    const char* canonical = internText(interned);
    it = t.ids.find(canonical);
    if (it != t.ids.end())
        return it->second;
    // A new id is the current vector length, so texts[id] holds its text.
    StringId id = StringId(t.texts.size());
    t.texts.push_back(canonical);
    t.ids.emplace(canonical, id);
    return id;
}

StringId stringId(const char* text) {
    return internedId(internText(text));
}

const char* stringText(StringId id) {
    auto& t = idTable();
    return id < t.texts.size() ? t.texts[id] : t.texts[0];
}

}  // namespace pavo::shading
