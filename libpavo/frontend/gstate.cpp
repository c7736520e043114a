/*
 * Implements the out-of-line parts of GState. Its records come from one lazily created RecordPool
 * through the class's own operator new and delete. Counting of shader instances and trim loops
 * goes through hooks that other subsystems register, and falls back to the record's leading 32-bit
 * count when no hook is set. destroyGState deletes through that pool, so the last release of a
 * GState returns its slot. The pool's counters feed the statistics line.
 */
#include "frontend/gstate.h"

#include <cstdint>

namespace pavo::frontend {

namespace {

RecordPool& pool() {
    // The pool is created on first use and never deleted, so records released during static
    // destruction still find it.
    static RecordPool* p = new RecordPool(sizeof(GState), 57, "No memory for GStates");
    return *p;
}

struct ForeignHooks {
    shading::ShaderInstance* (*retainShader)(shading::ShaderInstance*) = nullptr;
    void (*releaseShader)(shading::ShaderInstance*) = nullptr;
    geometry::TrimLoops* (*retainTrim)(geometry::TrimLoops*) = nullptr;
    void (*releaseTrim)(geometry::TrimLoops*) = nullptr;
};

ForeignHooks& hooks() {
    static ForeignHooks h;
    return h;
}

// The first field of every counted record is its count.
int32_t& countOf(void* record) {
    // Precondition: the record really begins with an int32_t count; any other layout gets its
    // first four bytes changed.
    return *static_cast<int32_t*>(record);
}

}  // namespace

void setShaderInstanceRefHooks(shading::ShaderInstance* (*retain)(shading::ShaderInstance*),
                               void (*release)(shading::ShaderInstance*)) {
    // Each direction is tested on its own, so a null retain with a non-null release counts up
    // locally but releases through the hook.
    hooks().retainShader = retain;
    hooks().releaseShader = release;
}

void setTrimLoopsRefHooks(geometry::TrimLoops* (*retain)(geometry::TrimLoops*),
                          void (*release)(geometry::TrimLoops*)) {
    hooks().retainTrim = retain;
    hooks().releaseTrim = release;
}

void RefOps<shading::ShaderInstance>::retain(shading::ShaderInstance* p) {
    if (hooks().retainShader) {
        hooks().retainShader(p);
    } else {
        ++countOf(p);
    }
}

void RefOps<shading::ShaderInstance>::release(shading::ShaderInstance* p) {
    if (hooks().releaseShader) {
        hooks().releaseShader(p);
    } else {
        // The fallback only decrements: a count may reach zero or go negative without anything
        // being destroyed.
        --countOf(p);
    }
}

void RefOps<geometry::TrimLoops>::retain(geometry::TrimLoops* p) {
    if (hooks().retainTrim) {
        hooks().retainTrim(p);
    } else {
        ++countOf(p);
    }
}

void RefOps<geometry::TrimLoops>::release(geometry::TrimLoops* p) {
    if (hooks().releaseTrim) {
        hooks().releaseTrim(p);
    } else {
        --countOf(p);
    }
}

void* GState::operator new(size_t) {
    return pool().allocate();
}

void GState::operator delete(void* record) {
    pool().release(record);
}

void destroyGState(GState* g) {
    delete g;
}

const PoolCounters& gstateCounters() {
    return pool().counters();
}

#ifdef PAVO_TEST_HOOKS
void failNextGStateBlock() {
    pool().failNextBlock();
}
#endif

void printGStateStats(FILE* stream) {
    const PoolCounters& c = pool().counters();
    std::fprintf(stream, "GStates allocated: %ld requested, %ld outstanding, %ld peak (%d kb)\n",
                 c.requested, c.outstanding, c.peak, int(c.peak * long(sizeof(GState)) / 1024));
    std::fflush(stream);
}

}  // namespace pavo::frontend
