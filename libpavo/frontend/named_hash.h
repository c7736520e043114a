// Chained hash table of named entries with the ELF string hash and numbered scopes. The string
// table, the token dictionary, the texture table and the shader compiler's symbol table use it.
// It depends on nothing else of the renderer.
#pragma once

#include <cstdint>

namespace pavo::frontend {

// ELF hash of the System V ABI over the text's bytes; 0 for a null or empty text, always < 2^28.
uint32_t hashName(const char* name);

// Base of every entry. The name is not owned: its owner keeps the text alive for the entry's life.
class NamedEntry {
  public:
    explicit NamedEntry(const char* name);
    virtual ~NamedEntry();
    NamedEntry(const NamedEntry&) = delete;
    NamedEntry& operator=(const NamedEntry&) = delete;

    const char* name;
    uint32_t hash;
    int32_t scopeLevel = 0;
    int32_t scopeTag = 0;
    NamedEntry* next = nullptr;
};

// Fixed bucket count, no rehashing, no removal of single entries. Owns every linked entry.
class NamedHashTable {
  public:
    NamedHashTable() = default;
    ~NamedHashTable();
    NamedHashTable(const NamedHashTable&) = delete;
    NamedHashTable& operator=(const NamedHashTable&) = delete;

    void init(uint32_t bucketCount);
    // Links the entry at the head of its chain. Returns 1 when an entry of the same name was
    // present; with allowDuplicate false the entry is then refused (the caller still owns it).
    int insert(NamedEntry* entry, bool allowDuplicate);
    // The newest entry of that name, or null.
    NamedEntry* find(const char* name) const;
    // Deletes every entry stamped with level and sets currentScopeLevel to level - 1.
    void removeScope(int32_t level);
    // Deletes every entry and frees the buckets; init must run again before further use.
    void clear();
    bool initialized() const { return buckets != nullptr; }
    // Calls fn(entry) for every entry, bucket by bucket.
    template <class Fn>
    void forEach(Fn fn) const {
        for (uint32_t i = 0; i < bucketCount; ++i)
            for (NamedEntry* e = buckets[i]; e != nullptr; e = e->next) fn(e);
    }

    NamedEntry** buckets = nullptr;
    uint32_t bucketCount = 0;
    int32_t currentScopeLevel = 0;
    int32_t currentScopeTag = 0;
};

}  // namespace pavo::frontend
