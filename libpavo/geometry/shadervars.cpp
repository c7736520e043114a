#include "geometry/shadervars.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <utility>

#include "frontend/gstate.h"
#include "frontend/transformation.h"
#include "geometry/dice.h"

namespace pavo::geometry {

ShaderVars* hit_records::allocateFresh() {
    return new ShaderVars{};  // value-initialised: every pointer and flag cleared
}

void ShaderVars::copyFrom(const ShaderVars& src) {
    if (this == &src) {
        return;
    }
    frontend::GState* oldState = gstate;
    frontend::Transformation* oldSpace = shaderSpace;
    GridCell* oldCell = gridCell;
    std::memcpy(static_cast<void*>(this), &src, sizeof(ShaderVars));
    frontend::retainGState(gstate);
    frontend::retainTransformation(shaderSpace);
    if (gridCell) {
        ++gridCell->grid->liveHits;
    }
    frontend::releaseGState(oldState);
    frontend::releaseTransformation(oldSpace);
    if (oldCell) {
        --oldCell->grid->liveHits;
    }
}

void ShaderVars::releaseReferences() {
    // A hit through a diced grid holds its grid until the record goes.
    if (gridCell) {
        --gridCell->grid->liveHits;
        gridCell = nullptr;
    }
    // Records of unshaded hits hold neither: no calls for them.
    if (shaderSpace) {
        frontend::releaseTransformation(shaderSpace);
        shaderSpace = nullptr;
    }
    if (gstate) {
        frontend::releaseGState(gstate);
        gstate = nullptr;
    }
}

size_t hitFreeListLength() {
    return hit_records::freeListLength;
}

void HitList::clear() {
    ShaderVars* sv = head;
    while (sv) {
        ShaderVars* following = sv->next;
        sv->free();
        sv = following;
    }
    head = tail = nullptr;
    count = 0;
}

void HitList::splice(HitList& other) {
    if (other.count == 0) {
        return;
    }
    if (count == 0) {
        head = other.head;
    } else {
        tail->next = other.head;
    }
    tail = other.tail;
    count += other.count;
    other.head = other.tail = nullptr;
    other.count = 0;
}

void HitList::sortLongList() {
    // Two records (a ray through a sphere): what the insertion sort below does with a pair.
    if (count == 2 && head && head->next) {
        ShaderVars* first = head;
        ShaderVars* second = head->next;
        if (first->distance > second->distance) {
            std::swap(first, second);
        }
        first->next = second;
        second->next = nullptr;
        head = first;
        tail = second;
        return;
    }
    // Short lists sort on the stack; long ones (a ray through a dense mesh or many CSG
    // operands) take the heap instead of overrunning a fixed array.
    constexpr int32_t STACK_ENTRIES = 64;
    ShaderVars* local[STACK_ENTRIES];
    std::unique_ptr<ShaderVars*[]> heap;
    ShaderVars** a = local;
    if (count > STACK_ENTRIES) {
        heap.reset(new ShaderVars*[static_cast<size_t>(count)]);
        a = heap.get();
    }
    int32_t n = 0;
    for (ShaderVars* sv = head; sv && n < count; sv = sv->next) {
        a[n++] = sv;
    }
    // Insertion sort: equal distances keep their list order, and lists are usually short and
    // nearly sorted.
    for (int32_t i = 1; i < n; ++i) {
        ShaderVars* x = a[i];
        int32_t j = i - 1;
        while (j >= 0 && a[j]->distance > x->distance) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = x;
    }
    for (int32_t i = 0; i + 1 < n; ++i) {
        a[i]->next = a[i + 1];
    }
    a[n - 1]->next = nullptr;
    head = a[0];
    tail = a[n - 1];
    count = n;
}

void perpendicularFrame(const float d[3], float a[3], float b[3]) {
    float x = d[0], y = d[1], z = d[2];
    // (1,1,1) x d
    float ax = z - y, ay = x - z, az = y - x;
    float len = std::sqrt(ax * ax + ay * ay + az * az);
    float dlen = std::sqrt(x * x + y * y + z * z);
    if (len < 1e-6f * dlen || len < 1e-12f) {
        // d is along (1,1,1): use the axis of its smallest component instead.
        float e[3] = {0, 0, 0};
        float mx = std::fabs(x), my = std::fabs(y), mz = std::fabs(z);
        e[(mx <= my && mx <= mz) ? 0 : (my <= mz ? 1 : 2)] = 1;
        ax = e[1] * z - e[2] * y;
        ay = e[2] * x - e[0] * z;
        az = e[0] * y - e[1] * x;
        len = std::sqrt(ax * ax + ay * ay + az * az);
    }
    if (len >= 1e-12f) {
        a[0] = ax / len;
        a[1] = ay / len;
        a[2] = az / len;
    } else {
        a[0] = a[1] = a[2] = 0;
    }
    b[0] = a[1] * z - a[2] * y;
    b[1] = a[2] * x - a[0] * z;
    b[2] = a[0] * y - a[1] * x;
}

std::ostream& printPoint(std::ostream& os, const float p[3]) {
    os << "[ " << p[0] << ' ' << p[1] << ' ' << p[2] << " ]";
    return os;
}

}  // namespace pavo::geometry
