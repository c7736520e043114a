/*
 * Combines a solid block's children along a ray. intersect gathers each child's crossings over the
 * whole line and folds them into an accumulator one child at a time through merge. merge walks two
 * distance-sorted lists, flips an inside flag per operand at each crossing, and keeps only the
 * crossings where the combination's inside state changes. Only after that are the hits cut to the
 * ray's range.
 */
#include "geometry/csg.h"

#include <cstdlib>

#include "geometry/bounds.h"
#include "geometry/hierarchy.h"
#include "geometry/ray.h"

namespace pavo::geometry {

CsgNode::CsgNode(int16_t csgType, GeomObject* list) : GeomObject(csgType), children(list) {
    bound(worldBound);
    // The hierarchy is built only when this environment variable is set; otherwise intersect walks
    // the children one after another.
    if (csgType == OBJ_CSG_PRIMITIVE && std::getenv("LUMTRACE_CSG_ACCEL") != nullptr) {
        childHierarchy = new HierarchyNode(HIER_SECONDARY, children);
    }
}

CsgNode::~CsgNode() {
    delete childHierarchy;
    deleteObjectList(children);
}

void CsgNode::bound(float out[6]) {
    float b[6];
    setEmptyBound(b);
    for (GeomObject* o = children; o; o = o->next) uniteBound(b, o->worldBound);
    copyBound(b, out);
}

HitList CsgNode::intersect(const Ray& ray) {
    HitList acc;
    if (!children) {
        return acc;
    }
    // Whether the ray starts inside an operand (a shadow or reflection ray leaving the solid)
    // shows only from the crossings behind its origin: the operands are met along the whole
    // line, and the combination is cut to the ray's range at the end.
    if (type == OBJ_CSG_PRIMITIVE && childHierarchy) {
        acc = ray.lineCrossings(childHierarchy);
    } else {
        acc = ray.lineCrossings(children);
        for (GeomObject* o = children->next; o; o = o->next) {
            // Once the accumulator is empty, an intersection or difference stays empty whatever
            // later operands add, so the remaining children are skipped.
            if ((type == OBJ_CSG_INTERSECTION || type == OBJ_CSG_DIFFERENCE) && acc.empty()) {
                break;
            }
            HitList hits = ray.lineCrossings(o);
            merge(acc, hits);
        }
    }
    HitList result;
    while (ShaderVars* sv = acc.head) {
        acc.head = sv->next;
        if (sv->distance >= ray.tmin && sv->distance <= ray.tmax) {
            sv->skipLastObject = 1;
            result.append(sv);
        } else {
            sv->free();
        }
    }
    return result;
}

void CsgNode::merge(HitList& a, HitList& b) const {
    // Subtracting nothing leaves a as it is.
    if (type == OBJ_CSG_DIFFERENCE && b.empty()) {
        return;
    }
    if ((type == OBJ_CSG_INTERSECTION && (a.empty() || b.empty())) ||
        (type == OBJ_CSG_DIFFERENCE && a.empty())) {
        a.clear();
        b.clear();
        return;
    }
    HitList result;
    bool inA = false, inB = false;
    while (a.head || b.head) {
        // On equal distances the b record is taken first.
        bool takeB = !a.head || (b.head && a.head->distance >= b.head->distance);
        HitList& from = takeB ? b : a;
        ShaderVars* rec = from.head;
        from.head = rec->next;
        if (!from.head)
            from.tail = nullptr;
        --from.count;
        rec->next = nullptr;
        bool beforeA = inA, beforeB = inB;
        if (takeB) {
            inB = !inB;
        } else {
            inA = !inA;
        }
        bool keep;
        switch (type) {
            case OBJ_CSG_UNION:
                // Example, union of A hits at 1,3 and B hits at 2,4: 1 leaves outside-both and is
                // kept; 2 and 3 happen while inside A or B and are freed; 4 returns to
                // outside-both and is kept, giving 1,4.
                keep = (!inA && !inB) || (!beforeA && !beforeB);
                break;
            case OBJ_CSG_INTERSECTION:
                keep = (inA && inB) || (beforeA && beforeB);
                break;
            case OBJ_CSG_DIFFERENCE:
                keep = (inA && !inB) || (beforeA && !beforeB);
                break;
            default:
                // Other types keep every record, so the two lists are only merged by distance.
                keep = true;
                break;
        }
        if (keep) {
            result.append(rec);
        } else {
            rec->free();
        }
    }
    a = result;
    b = HitList{};
}

void CsgNode::meshForRadiosity() {
    meshObjectListForRadiosity(children);
}

GeomObject* CsgNode::clone() {
    auto* copy = new CsgNode(type, nullptr);
    // The constructor may have built a hierarchy over an empty list; it is dropped here, and for a
    // primitive block one is rebuilt below over the cloned children whatever the environment
    // variable holds.
    delete copy->childHierarchy;
    copy->childHierarchy = nullptr;
    copy->flags = flags;
    // The copy shares the original's next pointer.
    copy->next = next;
    copyBound(worldBound, copy->worldBound);
    GeomObject** tail = &copy->children;
    for (GeomObject* o = children; o; o = o->next) {
        GeomObject* c = o->clone();
        if (!c)
            continue;
        c->next = nullptr;
        if (isPrimitiveType(c->type))
            static_cast<Gprim*>(c)->refreshBounds();
        *tail = c;
        tail = &c->next;
    }
    if (type == OBJ_CSG_PRIMITIVE) {
        copy->childHierarchy = new HierarchyNode(HIER_SECONDARY, copy->children);
    }
    return copy;
}

}  // namespace pavo::geometry
