// The engine's side of a call: a call block with a variable table that owns its name and value
// areas, and the variables an export changed. Used by the moravsetup stand-in and the tests.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "setuputils/call_block.h"

namespace pavo::setuputils {

class EngineTable {
  public:
    EngineTable(int capacity, int nameSlot, int valueSlot, const char* parameters = nullptr)
        : names_(size_t(capacity) * size_t(nameSlot)),
          values_(size_t(capacity) * size_t(valueSlot)) {
        block_.capacity = capacity;
        block_.nameSlotSize = nameSlot;
        block_.valueSlotSize = valueSlot;
        block_.names = names_.data();
        block_.values = values_.data();
        block_.parameters = parameters;
    }
    EngineTable(const EngineTable&) = delete;
    EngineTable& operator=(const EngineTable&) = delete;

    InstallerCallBlock& block() { return block_; }

    // Appends a variable before the call; false when the table is full or it does not fit.
    bool add(std::string_view name, std::string_view value) {
        if (name.empty() || block_.count >= block_.capacity ||
            name.size() + 2 >= size_t(block_.nameSlotSize) ||
            value.size() >= size_t(block_.valueSlotSize))
            return false;
        char* n = names_.data() + size_t(block_.count) * size_t(block_.nameSlotSize);
        n[0] = '%';
        std::memcpy(n + 1, name.data(), name.size());
        n[name.size() + 1] = '%';
        n[name.size() + 2] = '\0';
        char* v = values_.data() + size_t(block_.count) * size_t(block_.valueSlotSize);
        std::memcpy(v, value.data(), value.size());
        v[value.size()] = '\0';
        ++block_.count;
        return true;
    }

    // Notes the table as it is, so changed() can tell what a call did.
    void remember() {
        before_ = values_;
        countBefore_ = block_.count;
    }

    // Variables (names without the percent signs) that are new or have a new value, in order.
    std::vector<std::pair<std::string, std::string>> changed() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (int i = 0; i < block_.count && i < block_.capacity; ++i) {
            const char* value = slot(values_, block_.valueSlotSize, i);
            if (i < countBefore_ && std::strcmp(value, slot(before_, block_.valueSlotSize, i)) == 0)
                continue;
            const char* n = slot(names_, block_.nameSlotSize, i);
            std::string name(n, strnlen(n, size_t(block_.nameSlotSize)));
            if (name.size() >= 2 && name.front() == '%' && name.back() == '%')
                name = name.substr(1, name.size() - 2);
            out.emplace_back(std::move(name),
                             std::string(value, strnlen(value, size_t(block_.valueSlotSize))));
        }
        return out;
    }

  private:
    static const char* slot(const std::vector<char>& area, int size, int i) {
        return area.data() + size_t(i) * size_t(size);
    }

    std::vector<char> names_, values_, before_;
    int countBefore_ = 0;
    InstallerCallBlock block_{};
};

}  // namespace pavo::setuputils
