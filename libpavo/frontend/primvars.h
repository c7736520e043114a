#pragma once
// Primitive variables: the parameter list of a geometric primitive, kept with the primitive
// as name, declared type, storage class, array length and a private copy of the values.

#include "frontend/ri.h"

#include <cstdint>
#include <cstdio>

namespace pavo::frontend {

// How a primitive treats position variables in parseVertexVariables.
enum PositionRule : int {
    POSITION_NONE = 0,  // "P", "Pw" and "Pz" are refused
    POSITION_P = 1,     // "P" required, "Pw" and "Pz" refused
    POSITION_ANY = 2,   // one of "P", "Pw", "Pz" required
};

struct VVData {
    VVData* next = nullptr;
    RtToken name = nullptr;  // interned bare token
    int8_t type = 0;         // ValueType
    int8_t storageClass = 0;
    int16_t arrayLength = 0;
    int32_t byteCount = 0;  // 4 bytes per value word (a string counts one word)
    void* data = nullptr;   // owned; strings are an array of interned RtToken

    // Fills the record from `wordCount` words of `src`; string values are interned.
    void init(RtToken name, int type, int storageClass, int arrayLength, const void* src,
              int32_t wordCount);
    // A new pooled record with the same fields and a copy of the data.
    VVData* clone() const;
    // Number of value words (floats, integers or string pointers) in `data`.
    int32_t wordCount() const { return byteCount / 4; }
};

// Records are linked at the head, so the list is in reverse parameter-list order.
struct VVDataList {
    VVData* head = nullptr;

    VVDataList() = default;
    VVDataList(const VVDataList&) = delete;
    VVDataList& operator=(const VVDataList&) = delete;
    ~VVDataList() { clear(); }

    void push(VVData* record);
    void clear();
    // Data of the first record named `name` (an interned pointer), or null.
    void* find(RtToken name) const;
    VVData* findRecord(RtToken name) const;
    // Unlinks the first record named `name` and hands its data to the caller (free with
    // freeVVDataBlock); null when absent.
    void* take(RtToken name);
    int size() const;
};

VVData* allocVVData();
void freeVVData(VVData* record);
// Frees a data block handed out by VVDataList::take.
void freeVVDataBlock(void* data);

// Turns an Ri parameter list into records at the head of `list`. Returns 1 when a problem
// with the position was reported (or the counts were unusable), else 0.
int parseVertexVariables(VVDataList& list, RtInt vertexCount, RtInt varyingCount,
                         RtInt uniformCount, int positionRule, RtInt n, const RtToken tokens[],
                         const RtPointer values[]);

// Number of value words a declared token carries for the given counts, or -1 when the
// declaration or the counts do not give a usable size.
int64_t primitiveVariableWords(int byteSize, int storageClass, int64_t vertexCount,
                               int64_t varyingCount, int64_t uniformCount);

struct VVDataStats {
    long recordsRequested = 0;
    long recordsOutstanding = 0;
    long recordsPeak = 0;
    long bytesRequested = 0;
    long bytesOutstanding = 0;
    long bytesPeak = 0;
};
extern VVDataStats vvDataStats;

void printVVDataStats(FILE* stream);

}  // namespace pavo::frontend
