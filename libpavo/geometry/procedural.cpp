#include "geometry/procedural.h"

#include <algorithm>
#include <cmath>

#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "frontend/renderer.h"
#include "frontend/transformation.h"
#include "geometry/bounds.h"
#include "geometry/dice.h"
#include "geometry/hierarchy.h"
#include "geometry/xform.h"
#include "geometry/ray.h"

namespace pavo::geometry {

namespace {

// The renderer's world-building state while a subdivide routine runs: the request's
// attributes and transformation are current and new objects go to a list of their own. The
// destructor closes whatever blocks the routine left open and puts the renderer back.
class ExpansionScope {
  public:
    ExpansionScope(frontend::Renderer& r, GState* attributes, Transformation* transform)
        : r_(r),
          savedList_(r.currentList),
          savedNesting_(r.nestingLevel),
          savedObjectDepth_(r.objectStack.depth),
          savedAttributeDepth_(r.attributeDepth()),
          savedTransformDepth_(r.transformDepth()) {
        savedAttributes_.assign(r.currentGState());
        savedTransform_.assign(r.currentTransformation());
        r.setCurrentGState(attributes);
        r.setCurrentTransformation(transform);
        r.currentList = nullptr;
        ++r.proceduralExpansions;
    }
    ~ExpansionScope() {
        r_.currentList = savedList_;
        r_.setCurrentGState(savedAttributes_.get());
        r_.setCurrentTransformation(savedTransform_.get());
        --r_.proceduralExpansions;
    }
    ExpansionScope(const ExpansionScope&) = delete;
    ExpansionScope& operator=(const ExpansionScope&) = delete;

    // Closes the blocks opened by the routine and not closed, and hands over what it made.
    GeomObject* finish() {
        bool leftOpen = false;
        while (r_.objectStack.depth > savedObjectDepth_) {
            leftOpen = true;
            const int32_t kind = r_.objectStack.kinds[r_.objectStack.depth - 1];
            const int32_t before = r_.objectStack.depth;
            if (kind == OBJ_AGGREGATE) {
                RiObjectEnd();
            } else {
                RiSolidEnd();
            }
            if (r_.objectStack.depth >= before) {
                break;  // refused (reported); nothing more can be done safely here
            }
        }
        if ((r_.nestingLevel & frontend::NEST_MOTION) && !(savedNesting_ & frontend::NEST_MOTION)) {
            leftOpen = true;
            RiMotionEnd();
        }
        while (r_.attributeDepth() > savedAttributeDepth_) {
            leftOpen = true;
            RiAttributeEnd();
        }
        while (r_.transformDepth() > savedTransformDepth_) {
            leftOpen = true;
            RiTransformEnd();
        }
        if (leftOpen) {
            frontend::reportError(RIE_NESTING, RIE_WARNING,
                                  "Blocks left open by a procedural are closed at its end");
        }
        GeomObject* made = r_.currentList;
        r_.currentList = nullptr;
        return made;
    }

  private:
    frontend::Renderer& r_;
    GeomObject* savedList_;
    int32_t savedNesting_;
    int32_t savedObjectDepth_;
    int savedAttributeDepth_;
    int savedTransformDepth_;
    frontend::GStateRef savedAttributes_;
    frontend::TransformationRef savedTransform_;
};

// Procedurals within procedurals are reached one inside the other (a ray through an expansion
// meets the procedurals it made); an archive that names itself would nest them without end.
constexpr int MAX_PROCEDURAL_DEPTH = 32;
int nestingDepth = 0;

// One level of nesting while it lives; refuses a level past the limit.
class NestingLevel {
  public:
    NestingLevel() : entered_(nestingDepth < MAX_PROCEDURAL_DEPTH) {
        if (entered_) {
            ++nestingDepth;
        }
    }
    ~NestingLevel() {
        if (entered_) {
            --nestingDepth;
        }
    }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
    bool entered() const { return entered_; }

  private:
    bool entered_;
};

GeomObject* expandedObjectsOf(GeomObject* procedural) {
    return static_cast<ProceduralObject*>(procedural)->expandedObjects();
}

// A float rounded up to an int, kept in a range where the pixel arithmetic cannot overflow.
double ceilClamped(double v) {
    if (!(v > -1e9)) {
        return -1e9;
    }
    return std::ceil(std::min(v, 1e9));
}

}  // namespace

ProceduralObject::ProceduralObject(RtPointer procData, const RtBound bound,
                                   RtProcSubdivFunc subdivideRoutine, RtProcFreeFunc freeRoutine,
                                   GState* attributes, Transformation* requestTransform)
    : GeomObject(OBJ_PROCEDURAL),
      data(procData),
      subdivide(subdivideRoutine),
      freeData(freeRoutine),
      gstate(frontend::retainGState(attributes)),
      transform(frontend::retainTransformation(requestTransform)) {
    copyBound(bound, requestBound);
    // Grid release under the memory limit descends into what procedurals expanded into.
    diceHooks().proceduralExpansion = expandedObjectsOf;
    const RasterView& v = rasterView();
    xformBound(requestBound, transform, v.shutterOpen, v.shutterClose, worldBound);
}

ProceduralObject::~ProceduralObject() {
    delete expansionHierarchy;
    deleteObjectList(expansion);
    if (data && freeData) {
        freeData(data);
    }
    frontend::releaseTransformation(transform);
    frontend::releaseGState(gstate);
}

void ProceduralObject::bound(float out[6]) {
    copyBound(requestBound, out);
}

float ProceduralObject::levelOfDetail() const {
    const RasterView& v = rasterView();
    float cb[6];
    xformBound(worldBound, v.worldToCamera, v.shutterOpen, v.shutterClose, cb);
    if (cb[0] <= 0 && 0 <= cb[1] && cb[2] <= 0 && 0 <= cb[3] && cb[4] <= 0 && 0 <= cb[5]) {
        return 1e38f;
    }
    double d = 0;
    for (int a = 0; a < 3; ++a) {
        d = std::max(d, std::min(std::fabs(double(cb[2 * a])), std::fabs(double(cb[2 * a + 1]))));
    }
    double box[6];
    for (int k = 0; k < 6; ++k) box[k] = cb[k];
    if (v.orthographic) {
        box[4] = box[5] = 1;
    } else {
        // The bound's size as if it stood centred in front of the camera at distance d.
        const double mx = (box[0] + box[1]) / 2, my = (box[2] + box[3]) / 2;
        box[0] -= mx;
        box[1] -= mx;
        box[2] -= my;
        box[3] -= my;
        box[4] = box[5] = std::max(d, 1e-10);
    }
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (int c = 0; c < 8; ++c) {
        const double z = (c & 4) ? box[5] : box[4];
        const double x = box[(c & 1) ? 1 : 0] / z, y = box[(c & 2) ? 3 : 2] / z;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    const double cx = (v.screenLeft + v.screenRight) / 2.0,
                 cy = (v.screenBottom + v.screenTop) / 2.0;
    const double halfW = v.xResolution / 2, halfH = v.yResolution / 2;
    const double X0 = ceilClamped((x0 - cx) / v.pixelWidth) + halfW - 1;
    const double X1 = ceilClamped((x1 - cx) / v.pixelWidth) + halfW + 1;
    const double Y0 = halfH - ceilClamped((y1 - cy) / v.pixelHeight) - 1;
    const double Y1 = halfH - ceilClamped((y0 - cy) / v.pixelHeight) + 1;
    const double area = (X1 - X0) * (Y1 - Y0);
    const double image = double(v.xResolution) * double(v.yResolution);
    return float(std::min(area, image));
}

void ProceduralObject::expand() {
    if (expanded_) {
        return;
    }
    // Marked first: whatever the routine does (or fails to do), it runs only this once.
    expanded_ = true;
    frontend::Renderer* r = frontend::currentRenderer;
    if (!subdivide || !r) {
        return;
    }
    const float detail = levelOfDetail();
    ++geometryStats().proceduralsExpanded;
    {
        ExpansionScope scope(*r, gstate, transform);
        subdivide(data, detail);
        expansion = scope.finish();
    }
    if (!expansion) {
        setEmptyBound(worldBound);
        return;
    }
    expansionHierarchy = new HierarchyNode(HIER_SECONDARY, expansion);
    copyBound(expansionHierarchy->worldBound, worldBound);
}

void ProceduralObject::refuseTooDeep() {
    if (!expanded_) {
        expanded_ = true;  // the same place in the scene is always as deep: reported once
        frontend::reportError(RIE_LIMIT, RIE_ERROR,
                              "Procedurals nested deeper than %d: the deeper ones are not expanded",
                              MAX_PROCEDURAL_DEPTH);
    }
}

HitList ProceduralObject::intersect(const Ray& ray) {
    NestingLevel level;
    if (!level.entered()) {
        refuseTooDeep();
        return {};
    }
    if (!expanded_ && subdivide) {
        expand();
    }
    if (!expansionHierarchy) {
        return {};
    }
    Ray inner = ray;
    inner.depth += 1;
    inner.distanceScale = 1;
    inner.reuseShading = 0;
    HitList hits = inner.findAllHits(expansionHierarchy);
    // The hit objects are not in the renderer's hierarchies: a remembered likely hit would be
    // met a second time through this procedural.
    for (ShaderVars* sv = hits.head; sv; sv = sv->next) sv->skipLastObject = 1;
    return hits;
}

void ProceduralObject::meshForRadiosity() {
    if (!subdivide) {
        return;
    }
    NestingLevel level;
    if (!level.entered()) {
        refuseTooDeep();
        return;
    }
    expand();
    meshObjectListForRadiosity(expansion);
}

}  // namespace pavo::geometry
