/*
 * Implements the shared argument and variable handling that the exports build on. splitArguments
 * turns the block's parameter string into texts, and checkArgumentCount wraps it with the too-long
 * and syntax message boxes. setVariable and getVariable work on the engine's table, which is two
 * fixed-size slot areas indexed together; names are stored with their percent signs. Lookups scan
 * only the slots in use, with count capped at capacity. Exports call checkArgumentCount first and
 * setVariable last.
 */
#include "setuputils/conventions.h"

#include <cstring>

#include "setuputils/message_box.h"

namespace pavo::setuputils {

// Texts are appended in order. A null or empty string gives no texts and true, so callers see a
// count of zero rather than a failure.
bool splitArguments(const char* parameters, std::vector<std::string>& out) {
    out.clear();
    if (!parameters || !*parameters)
        return true;
    // The length is checked on the whole string before any splitting, so out stays empty when the
    // string is refused.
    if (std::strlen(parameters) > MAX_PARAMETER_CHARS)
        return false;
    const char* p = parameters;
    while (*p == ' ') ++p;
    std::string current;
    bool quoted = false;
    bool atStart = true;
    while (*p) {
        char c = *p;
        // A quote opens a quoted text only at a text's start, and not right after another quote.
        // So ab"cd" gives ab and cd, and "" gives one empty text.
        if (atStart && c == '"' && (p == parameters || p[-1] != '"')) {
            quoted = true;
            atStart = false;
            ++p;
            continue;
        }
        atStart = false;
        // Inside quotes, blanks are kept. Any quote ends the current text, even an empty one.
        if ((!quoted && c == ' ') || c == '"') {
            out.push_back(std::move(current));
            current.clear();
            // A closing quote is stepped over; a quote that ends a bare text starts the next
            // text unless a quote before it keeps it from opening one.
            if (c == ' ' || quoted || (p != parameters && p[-1] == '"'))
                ++p;
            quoted = false;
            while (*p == ' ') ++p;
            atStart = true;
            continue;
        }
        current += c;
        ++p;
    }
    // A bare text still open at the end is kept, as is an unclosed quoted one, but an empty
    // trailing text is not.
    if (!current.empty())
        out.push_back(std::move(current));
    return true;
}

void reportTooLong(const InstallerCallBlock* block, std::string_view exportName) {
    showMessage(block, "Argument too long", std::string(exportName) + " error", BoxKind::OK);
}

// out keeps the split texts even when the count is wrong; callers index it only after a 1.
int checkArgumentCount(const InstallerCallBlock* block, size_t expected, std::string_view syntax,
                       std::string_view exportName, std::vector<std::string>& out) {
    out.clear();
    if (!block)
        return 0;
    if (!splitArguments(block->parameters, out)) {
        reportTooLong(block, exportName);
        return 0;
    }
    if (out.size() == expected)
        return 1;
    if (!syntax.empty() && !exportName.empty()) {
        std::string text = "Invalid number of arguments.\n\nThe syntax is:\n  ";
        text += exportName;
        text += "\n    ";
        text += syntax;
        showMessage(block, text, std::string(exportName) + " error", BoxKind::OK);
    }
    return 0;
}

namespace {

// Slot i's text, never reading past the slot.
std::string_view slotText(const char* area, int32_t slotSize, int32_t i) {
    // strnlen bounds the length by the slot size, so a slot without a terminator reads as the
    // whole slot.
    const char* slot = area + size_t(i) * size_t(slotSize);
    return std::string_view(slot, strnlen(slot, size_t(slotSize)));
}

// A missing area, or a size or count that is not positive, means no slots are searched. A count
// above capacity is capped.
int32_t usedSlots(const InstallerCallBlock* block) {
    if (!block->names || !block->values || block->capacity <= 0 || block->nameSlotSize <= 0 ||
        block->valueSlotSize <= 0 || block->count <= 0)
        return 0;
    return block->count < block->capacity ? block->count : block->capacity;
}

// "%name%", as the table holds names.
std::string formedName(std::string_view name) {
    std::string formed;
    formed.reserve(name.size() + 2);
    formed.push_back('%');
    formed.append(name);
    formed.push_back('%');
    return formed;
}

// The match is exact and letter-case sensitive on the percent-wrapped name. The first matching
// slot wins, and -1 means none matched.
int32_t findSlot(const InstallerCallBlock* block, std::string_view formed) {
    int32_t used = usedSlots(block);
    for (int32_t i = 0; i < used; ++i)
        if (slotText(block->names, block->nameSlotSize, i) == formed)
            return i;
    return -1;
}

}  // namespace

bool setVariable(InstallerCallBlock* block, std::string_view name, std::string_view value,
                 std::string_view exportName) {
    if (!block)
        return false;
    std::string formed = formedName(name);
    // The formed name and the value each need one byte more than their length for the terminator.
    // With 32-byte name slots, a 29-character name forms 31 bytes and fits.
    if (name.size() > MAX_VARIABLE_NAME ||
        (block->nameSlotSize > 0 && formed.size() >= size_t(block->nameSlotSize)) ||
        (block->valueSlotSize > 0 && value.size() >= size_t(block->valueSlotSize))) {
        reportTooLong(block, exportName);
        return false;
    }
    int32_t slot = findSlot(block, formed);
    if (slot < 0) {
        // A table that cannot take another slot still returns true, so the export reports success.
        if (!block->names || !block->values || block->nameSlotSize <= 0 ||
            block->valueSlotSize <= 0 || block->count < 0 || block->count >= block->capacity)
            return true;  // a full table drops the value
        // count is raised before the writes. The size checks above guarantee both copies and their
        // terminators fit their slots.
        slot = block->count++;
        char* nameSlot = block->names + size_t(slot) * size_t(block->nameSlotSize);
        std::memcpy(nameSlot, formed.data(), formed.size());
        nameSlot[formed.size()] = '\0';
    }
    char* valueSlot = block->values + size_t(slot) * size_t(block->valueSlotSize);
    std::memcpy(valueSlot, value.data(), value.size());
    valueSlot[value.size()] = '\0';
    return true;
}

bool getVariable(const InstallerCallBlock* block, std::string_view name, std::string* value) {
    if (!block)
        return false;
    int32_t slot = findSlot(block, formedName(name));
    if (slot < 0)
        return false;
    *value = std::string(slotText(block->values, block->valueSlotSize, slot));
    return true;
}

}  // namespace pavo::setuputils
