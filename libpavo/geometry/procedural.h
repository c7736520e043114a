#pragma once
// A deferred procedural: stands in the object list with its bound until a ray first reaches
// it, then runs its subdivide routine once under the attributes and transformation of its
// request and traces through a hierarchy over the objects the routine made.

#include "frontend/ri.h"
#include "geometry/object.h"

namespace pavo::geometry {

class HierarchyNode;

class ProceduralObject : public GeomObject {
  public:
    // Takes counted references to the attributes and transformation (the ones current at the
    // request); worldBound is the request bound through the transformation over the shutter.
    ProceduralObject(RtPointer data, const RtBound bound, RtProcSubdivFunc subdivide,
                     RtProcFreeFunc freeData, GState* attributes, Transformation* transform);
    // Deletes the expansion and its hierarchy, hands the data to the free routine (once).
    ~ProceduralObject() override;

    void bound(float out[6]) override;
    // Expands at the first call; hits of the expanded objects within the ray's range.
    HitList intersect(const Ray& ray) override;
    // Expands (when not yet done) and meshes the expanded objects.
    void meshForRadiosity() override;

    // Runs the subdivide routine under the request's state and collects what it made. Runs at
    // most once: a routine that makes nothing is not called again.
    void expand();
    // The raster area the bound covers (1e38 when the bound surrounds the camera), at most the
    // image's pixel count.
    float levelOfDetail() const;

    bool expanded() const { return expanded_; }
    // The objects the subdivide routine made (a list linked through next), null before
    // expansion or when it made nothing. Walkers over the scene descend into it here.
    GeomObject* expandedObjects() const { return expansion; }

    RtPointer data;
    RtProcSubdivFunc subdivide;
    RtProcFreeFunc freeData;
    HierarchyNode* expansionHierarchy = nullptr;  // owned; over expansion
    GeomObject* expansion = nullptr;              // owned list
    float requestBound[6];                        // as passed, in the request's space
    GState* gstate = nullptr;                     // counted
    Transformation* transform = nullptr;          // counted

  private:
    // A procedural met more than the nesting limit deep: reported, and never expanded.
    void refuseTooDeep();

    bool expanded_ = false;
};

}  // namespace pavo::geometry
