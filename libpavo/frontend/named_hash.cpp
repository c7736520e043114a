/*
 * Implements the named hash table. Each entry's hash is computed once, at construction. insert
 * pushes an entry at the head of its bucket chain and stamps it with the table's current scope
 * level and tag. find walks one chain and returns the first match, which is the newest.
 * removeScope and clear unlink and delete entries, so the table owns whatever it links, and init
 * must run before insert or find touch the buckets.
 */
#include "frontend/named_hash.h"

#include <cstring>

namespace pavo::frontend {

uint32_t hashName(const char* name) {
    uint32_t h = 0;
    if (name == nullptr)
        return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        // Each byte shifts the previous value four bits. Any bits reaching the top nibble are
        // folded into bits 4 to 7 and then cleared, so h stays below 2^28.
        h = (h << 4) + *p;
        uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

NamedEntry::NamedEntry(const char* entryName) : name(entryName), hash(hashName(entryName)) {}

NamedEntry::~NamedEntry() = default;

namespace {

// Pointer test first, so interned names compare without reading the text.
bool sameName(const NamedEntry* e, uint32_t hash, const char* name) {
    if (e->hash != hash)
        return false;
    // Identical pointers match, including two null names, which both hash to 0.
    if (e->name == name)
        return true;
    // Only one side null: no match, and strcmp is never handed a null pointer.
    if (e->name == nullptr || name == nullptr)
        return false;
    return std::strcmp(e->name, name) == 0;
}

}  // namespace

NamedHashTable::~NamedHashTable() {
    if (buckets != nullptr)
        clear();
}

void NamedHashTable::init(uint32_t count) {
    if (buckets != nullptr)
        clear();
    // A zero count becomes 1, so the modulo in insert and find never divides by zero.
    bucketCount = count > 0 ? count : 1;
    currentScopeLevel = 0;
    currentScopeTag = 0;
    buckets = new NamedEntry*[bucketCount]();
}

int NamedHashTable::insert(NamedEntry* entry, bool allowDuplicate) {
    uint32_t index = entry->hash % bucketCount;
    bool duplicate = false;
    for (NamedEntry* e = buckets[index]; e != nullptr; e = e->next) {
        if (sameName(e, entry->hash, entry->name)) {
            if (!allowDuplicate)
                return 1;
            duplicate = true;
            break;
        }
    }
    // An accepted duplicate goes in front of the older entry, so find returns it and the older one
    // stays shadowed until removeScope deletes the newer.
    entry->next = buckets[index];
    buckets[index] = entry;
    entry->scopeLevel = currentScopeLevel;
    entry->scopeTag = currentScopeTag;
    return duplicate ? 1 : 0;
}

NamedEntry* NamedHashTable::find(const char* name) const {
    uint32_t h = hashName(name);
    for (NamedEntry* e = buckets[h % bucketCount]; e != nullptr; e = e->next) {
        if (sameName(e, h, name))
            return e;
    }
    return nullptr;
}

void NamedHashTable::removeScope(int32_t level) {
    for (uint32_t i = 0; i < bucketCount; ++i) {
        NamedEntry** link = &buckets[i];
        while (*link != nullptr) {
            NamedEntry* e = *link;
            // Walking through the link pointer removes head and inner entries the same way.
            if (e->scopeLevel == level) {
                *link = e->next;
                delete e;
            } else {
                link = &e->next;
            }
        }
    }
    // Set from the argument, not decremented, whatever level was current before.
    currentScopeLevel = level - 1;
}

void NamedHashTable::clear() {
    if (buckets == nullptr)
        return;
    for (uint32_t i = 0; i < bucketCount; ++i) {
        while (buckets[i] != nullptr) {
            NamedEntry* e = buckets[i];
            buckets[i] = e->next;
            delete e;
        }
    }
    delete[] buckets;
    buckets = nullptr;
    bucketCount = 0;
}

}  // namespace pavo::frontend
