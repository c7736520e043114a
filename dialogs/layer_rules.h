#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pavo::dialogs {

// One working layer of the Edit Layers list.
struct LayerEntry {
    std::string name;
    int state = 0;  // 0 on, 1 off, 2 locked
    unsigned flags = 0;
    uint8_t red = 0, green = 0, blue = 0;
    int hostSlot = -1;  // slot in the host's list at loading or last write-back; -1 when new
};

// Entry flag bits.
enum : unsigned {
    ENTRY_SHOWN = 0x01,
    ENTRY_CURRENT = 0x02,
    ENTRY_DELETED = 0x04,
    ENTRY_HAS_OBJECTS = 0x10,
    ENTRY_HOST_BIT_10 = 0x20,
    ENTRY_SELECTED = 0x40,
    ENTRY_LISTED = 0x80,
};

// Show flag bits of the list's filter.
enum : unsigned {
    SHOW_ON = 0x02,
    SHOW_OFF = 0x04,
    SHOW_LOCKED = 0x08,
    SHOW_WITH_OBJECTS = 0x10,
    SHOW_EMPTY = 0x20,
    SHOW_SELECTED = 0x40,
    SHOW_RESET = 0x3E,
};

// Sort orders as the record stores them.
enum SortOrder : int {
    SORT_NONE = -1,
    SORT_NAME_DESC = 1,
    SORT_NAME_ASC = 2,
    SORT_ON_FIRST = 3,
    SORT_OFF_FIRST = 4,
    SORT_LOCKED_FIRST = 5,
    SORT_BRIGHTEST_FIRST = 6,
    SORT_DARKEST_FIRST = 7,
};

// Name pattern: "*" any run, "?" one character, upper-cased, both cut to 511 characters; two
// asterisks in a row never match.
bool layerNameMatches(const std::string& pattern, const std::string& name);

// Whether an entry passes the filter of show flags and pattern.
bool passesFilter(const LayerEntry& entry, unsigned showFlags, const std::string& pattern);

// Strict ordering of two entries under a sort order 1..7.
bool sortsBefore(const LayerEntry& a, const LayerEntry& b, int order);

// Sorts the indices of `entries` in place by `order` (stable).
void sortIndices(std::vector<int>& indices, const std::vector<LayerEntry>& entries, int order);

// The smallest "Layer NN" name that is neither a system layer nor used by a live entry.
std::string nextLayerName(const std::vector<LayerEntry>& entries);

}  // namespace pavo::dialogs
