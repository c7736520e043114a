/*
 * Manages primitive-variable records: pooled VVData structs, each owning a malloc'd copy of one
 * parameter's values, linked into VVDataList chains. Records come from a free list filled in
 * blocks of 32 that are never returned. parseVertexVariables checks each token against the
 * dictionary and the position rule, sizes it with primitiveVariableWords, then calls init and
 * pushes the record at the list head. vvDataStats counts records and value bytes. clear frees the
 * data and lowers bytesOutstanding; take hands the data to the caller and leaves it counted.
 */
#include "frontend/primvars.h"

#include "frontend/checked_memory.h"
#include "frontend/errors.h"
#include "frontend/string_table.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace pavo::frontend {

VVDataStats vvDataStats;

namespace {

constexpr int RECORDS_PER_BLOCK = 32;
constexpr int VALUE_STRING = 4;
constexpr int CLASS_CONSTANT = 1;
constexpr int CLASS_UNIFORM = 2;
constexpr int CLASS_VARYING = 3;
constexpr int CLASS_VERTEX = 4;

VVData* freeRecords = nullptr;

// Only raises counts; VVDataList::clear is what lowers bytesOutstanding, by the record's
// byteCount.
void countData(long bytes) {
    vvDataStats.bytesRequested += bytes;
    vvDataStats.bytesOutstanding += bytes;
    if (vvDataStats.bytesOutstanding > vvDataStats.bytesPeak) {
        vvDataStats.bytesPeak = vvDataStats.bytesOutstanding;
    }
}

// Bytes actually allocated for `words` value words: strings hold one pointer per word.
size_t storageBytes(int type, int32_t words) {
    // byteCount still counts 4 per string; with 8-byte pointers, 3 strings allocate 24 bytes while
    // init records 12.
    return static_cast<size_t>(words) * (type == VALUE_STRING ? sizeof(RtToken) : 4);
}

// Returns null without a report when words is zero or negative. It returns null after an RIE_NOMEM
// report when malloc fails; init then zeroes byteCount.
void* copyData(int type, const void* src, int32_t words) {
    if (words <= 0) {
        return nullptr;
    }
    const size_t bytes = storageBytes(type, words);
    void* data = std::malloc(bytes);
    if (data == nullptr) {
        reportError(RIE_NOMEM, RIE_SEVERE, "out of core memory");
        return nullptr;
    }
    if (type == VALUE_STRING) {
        const RtToken* in = static_cast<const RtToken*>(src);
        RtToken* out = static_cast<RtToken*>(data);
        for (int32_t i = 0; i < words; ++i) {
            // Null entries stay null. Others are re-interned, so the record never points into the
            // caller's strings.
            out[i] = in[i] != nullptr ? internString(in[i]) : nullptr;
        }
    } else {
        // src must hold at least `bytes` bytes; a null src with positive words is rejected earlier
        // by parseVertexVariables.
        std::memcpy(data, src, bytes);
    }
    return data;
}

RtToken standardToken(const char* text) {
    return internString(text);
}

}  // namespace

// Pops the free-list head, refilling from a new block when empty; null only when checkedAlloc
// fails.
VVData* allocVVData() {
    if (freeRecords == nullptr) {
        // Blocks of 32 records; the free list runs through `next`. Blocks are never returned.
        auto* block = static_cast<VVData*>(checkedAlloc(RECORDS_PER_BLOCK * sizeof(VVData)));
        if (block == nullptr) {
            return nullptr;
        }
        for (int i = 0; i < RECORDS_PER_BLOCK; ++i) {
            // Constructs each record in the raw block before linking it, so every pooled record
            // starts with default fields.
            new (&block[i]) VVData();
            block[i].next = i + 1 < RECORDS_PER_BLOCK ? &block[i + 1] : nullptr;
        }
        freeRecords = block;
    }
    VVData* record = freeRecords;
    freeRecords = record->next;
    *record = VVData();
    // Peak tracks the most records outstanding at once.
    ++vvDataStats.recordsRequested;
    ++vvDataStats.recordsOutstanding;
    if (vvDataStats.recordsOutstanding > vvDataStats.recordsPeak) {
        vvDataStats.recordsPeak = vvDataStats.recordsOutstanding;
    }
    return record;
}

// Resets the record and pushes it on the free list without freeing `data`; clear frees it first
// and take detaches it first. Bytes statistics are untouched.
void freeVVData(VVData* record) {
    if (record == nullptr) {
        return;
    }
    *record = VVData();
    record->next = freeRecords;
    freeRecords = record;
    --vvDataStats.recordsOutstanding;
}

void freeVVDataBlock(void* data) {
    std::free(data);
}

// Narrows type and class to 8 bits and arrayLength to 16 bits.
void VVData::init(RtToken name_, int type_, int storageClass_, int arrayLength_, const void* src,
                  int32_t wordCount_) {
    next = nullptr;
    name = name_;
    type = static_cast<int8_t>(type_);
    storageClass = static_cast<int8_t>(storageClass_);
    arrayLength = static_cast<int16_t>(arrayLength_);
    // Example: 12 float words give byteCount 48; zero or negative counts give 0 and no data.
    byteCount = wordCount_ > 0 ? 4 * wordCount_ : 0;
    data = copyData(type_, src, wordCount_);
    if (data == nullptr) {
        byteCount = 0;
    }
    // Counted after the copy, so a failed or empty copy adds nothing.
    countData(byteCount);
}

// Rebuilds through init with wordCount() (byteCount / 4), so strings are interned again and the
// bytes counted again. The copy is unlinked, and it is null if the pool is empty and cannot grow.
VVData* VVData::clone() const {
    VVData* copy = allocVVData();
    if (copy == nullptr) {
        return nullptr;
    }
    copy->init(name, type, storageClass, arrayLength, data, wordCount());
    return copy;
}

// Overwrites record->next, so a record must be in no other list or the free list.
void VVDataList::push(VVData* record) {
    record->next = head;
    head = record;
}

// The destructor calls this, so every record and data block in the list returns to the pool or
// heap.
void VVDataList::clear() {
    while (head != nullptr) {
        VVData* record = head;
        head = record->next;
        std::free(record->data);
        vvDataStats.bytesOutstanding -= record->byteCount;
        freeVVData(record);
    }
}

// Compares pointers, so names must be interned. Since push prepends, a name given twice finds the
// later parameter.
VVData* VVDataList::findRecord(RtToken name) const {
    for (VVData* r = head; r != nullptr; r = r->next) {
        if (r->name == name) {
            return r;
        }
    }
    return nullptr;
}

void* VVDataList::find(RtToken name) const {
    VVData* r = findRecord(name);
    return r != nullptr ? r->data : nullptr;
}

// Walking a pointer to the link unlinks the head and inner records the same way.
void* VVDataList::take(RtToken name) {
    VVData** link = &head;
    while (*link != nullptr) {
        VVData* r = *link;
        if (r->name == name) {
            *link = r->next;
            void* data = r->data;
            r->data = nullptr;  // the data statistic stays: the taker owns the bytes now
            freeVVData(r);
            return data;
        }
        link = &r->next;
    }
    return nullptr;
}

int VVDataList::size() const {
    int n = 0;
    for (VVData* r = head; r != nullptr; r = r->next) {
        ++n;
    }
    return n;
}

// Example: byteSize 12, vertex class, vertexCount 4 gives 3 × 4 = 12 words. Any unknown class
// counts as one item.
int64_t primitiveVariableWords(int byteSize, int storageClass, int64_t vertexCount,
                               int64_t varyingCount, int64_t uniformCount) {
    if (byteSize < 0) {
        return -1;
    }
    int64_t items = 1;
    switch (storageClass) {
        case CLASS_VARYING:
            items = varyingCount;
            break;
        case CLASS_VERTEX:
            items = vertexCount;
            break;
        case CLASS_UNIFORM:
            items = uniformCount;
            break;
        case CLASS_CONSTANT:
        default:
            items = 1;
            break;
    }
    if (items < 0) {
        return -1;
    }
    // byteSize / 4 truncates, so a byteSize of 6 yields one word per item.
    const int64_t words = static_cast<int64_t>(byteSize / 4) * items;
    // Keep the byte count within 32 bits.
    if (words > std::numeric_limits<int32_t>::max() / 4) {
        return -1;
    }
    return words;
}

// Undeclared tokens, bad counts and missing values of other variables are reported but skipped
// without setting the result.
int parseVertexVariables(VVDataList& list, RtInt vertexCount, RtInt varyingCount,
                         RtInt uniformCount, int positionRule, RtInt n, const RtToken tokens[],
                         const RtPointer values[]) {
    // Interned once on the first call; comparisons below are by pointer.
    static const RtToken tokP = standardToken("P");
    static const RtToken tokPw = standardToken("Pw");
    static const RtToken tokPz = standardToken("Pz");

    int result = 0;
    bool positionSeen = false;
    // A missing list is treated as empty, so the position requirement below is still checked.
    if (n > 0 && (tokens == nullptr || values == nullptr)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "Parameter list missing");
        n = 0;
        result = 1;
    }
    for (RtInt i = 0; i < n; ++i) {
        if (tokens[i] == nullptr) {
            continue;
        }
        const TokenDeclaration* decl = tokenDictionary().lookup(tokens[i]);
        if (decl == nullptr) {
            reportError(RIE_BADTOKEN, RIE_WARNING, "Token %s not declared", tokens[i]);
            continue;
        }
        // Compares the dictionary's token, not tokens[i], so the test holds for any spelling the
        // lookup resolves.
        if (decl->token == tokP) {
            if (positionRule == POSITION_NONE) {
                reportError(RIE_BADTOKEN, RIE_WARNING, "\"P\" not accepted");
                result = 1;
                continue;
            }
            positionSeen = true;
        } else if (decl->token == tokPw || decl->token == tokPz) {
            // Covers both POSITION_NONE and POSITION_P.
            if (positionRule < POSITION_ANY) {
                reportError(RIE_BADTOKEN, RIE_WARNING, "\"%s\" not accepted", tokens[i]);
                result = 1;
                continue;
            }
            positionSeen = true;
        }
        const int64_t words = primitiveVariableWords(decl->byteSize(), decl->storageClass,
                                                     vertexCount, varyingCount, uniformCount);
        if (words < 0) {
            reportError(RIE_RANGE, RIE_ERROR, "Bad value count for \"%s\"", tokens[i]);
            if (decl->token == tokP || decl->token == tokPw || decl->token == tokPz) {
                result = 1;
            }
            continue;
        }
        // Values may be null only when the variable carries no words.
        if (words > 0 && values[i] == nullptr) {
            reportError(RIE_MISSINGDATA, RIE_ERROR, "Missing values for \"%s\"", tokens[i]);
            if (decl->token == tokP || decl->token == tokPw || decl->token == tokPz) {
                result = 1;
            }
            continue;
        }
        VVData* record = allocVVData();
        if (record == nullptr) {
            // Records already pushed stay in the list; the caller's clear still frees them.
            return 1;
        }
        record->init(decl->token, decl->type, decl->storageClass, decl->arrayLength, values[i],
                     static_cast<int32_t>(words));
        list.push(record);
    }
    // Under POSITION_P only "P" can set positionSeen, since "Pw" and "Pz" were refused above.
    if (positionRule >= POSITION_ANY && !positionSeen) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "P/Pw/Pz parameter needed.");
        result = 1;
    } else if (positionRule == POSITION_P && !positionSeen) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "\"P\" parameter needed.");
        result = 1;
    }
    return result;
}

// The record figure is peak records times sizeof(VVData) in truncated kilobytes; the byte figures
// are truncated to kilobytes too.
void printVVDataStats(FILE* stream) {
    std::fprintf(stream, "Vertex vector stats:\n");
    std::fprintf(
        stream, "    VVData entries: %ld requested, %ld outstanding, %ld peak (%d kb)\n",
        vvDataStats.recordsRequested, vvDataStats.recordsOutstanding, vvDataStats.recordsPeak,
        static_cast<int>(vvDataStats.recordsPeak * static_cast<long>(sizeof(VVData)) / 1024));
    std::fprintf(stream, "    vert data memory: %dk requested, %dk outstanding,  %dk peak\n",
                 static_cast<int>(vvDataStats.bytesRequested / 1024),
                 static_cast<int>(vvDataStats.bytesOutstanding / 1024),
                 static_cast<int>(vvDataStats.bytesPeak / 1024));
    std::fflush(stream);
}

}  // namespace pavo::frontend
