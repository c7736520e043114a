#pragma once
// Constructive solid geometry: the object of a solid block. A ray's sorted hits on each child are
// merged in distance order while tracking whether the ray is inside each operand; only the hits
// where the combination changes are kept.

#include "geometry/object.h"

namespace pavo::geometry {

class HierarchyNode;

class CsgNode : public GeomObject {
  public:
    // type: OBJ_CSG_PRIMITIVE .. OBJ_CSG_DIFFERENCE; children: the block's list (owned).
    CsgNode(int16_t csgType, GeomObject* children);
    ~CsgNode() override;

    void bound(float out[6]) override;
    HitList intersect(const Ray& ray) override;
    void meshForRadiosity() override;
    GeomObject* clone() override;

    // Combines two distance-sorted hit lists into `acc`; `hits` ends empty.
    void merge(HitList& acc, HitList& hits) const;

    GeomObject* children = nullptr;
    HierarchyNode* childHierarchy = nullptr;
};

}  // namespace pavo::geometry
