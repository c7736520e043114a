#pragma once
// The world's objects: GeomObject (anything a ray can meet), Gprim (geometric primitives with
// their attributes, transformation and primitive variables) and Aggregate (an object definition).

#include <cstdint>
#include <cstdio>

#include "geometry/primvars.h"
#include "geometry/shadervars.h"

namespace pavo::frontend {
struct GState;
struct Transformation;
}  // namespace pavo::frontend

namespace pavo::geometry {

using frontend::GState;
using frontend::Transformation;
struct DicedGrid;
struct Ray;

// Object type ids; index of the type-name table.
enum ObjectType : int16_t {
    OBJ_NONE = 0,
    OBJ_SPHERE = 1,
    OBJ_CONE = 2,
    OBJ_DISK = 3,
    OBJ_CYLINDER = 4,
    OBJ_HYPERBOLOID = 5,
    OBJ_PARABOLOID = 6,
    OBJ_TORUS = 7,
    OBJ_POLYGON = 8,
    OBJ_GENERAL_POLYGON = 9,
    OBJ_BILINEAR = 10,
    OBJ_BICUBIC = 11,
    OBJ_NURB = 12,
    OBJ_IMPLICIT = 13,
    OBJ_TRIANGLE = 14,
    OBJ_CONTAINER = 15,
    OBJ_SUBPATCH = 16,
    OBJ_AGGREGATE = 18,
    OBJ_CSG_PRIMITIVE = 19,
    OBJ_CSG_UNION = 20,
    OBJ_CSG_INTERSECTION = 21,
    OBJ_CSG_DIFFERENCE = 22,
    OBJ_HIER_BOUND = 23,
    OBJ_GRID_CELL = 24,
    OBJ_PROCEDURAL = 25,
};
constexpr int OBJECT_TYPE_COUNT = 26;
// Ids up to this one are geometric primitives (Gprim subclasses).
constexpr int16_t LAST_PRIMITIVE_TYPE = 17;

inline bool isPrimitiveType(int type) {
    return type <= LAST_PRIMITIVE_TYPE;
}

// Name of an object type in statistics ("" for ids without a name or out of range).
const char* objectTypeName(int type);

// Gprim flag bits.
enum GprimFlag : uint16_t {
    REUSE_SHADING = 0x0001,
    AREA_LIT = 0x0002,
    DICEABLE = 0x0004,
    DISPLACED = 0x0008,
    FLIP_NORMALS = 0x0010,
    INSIDE_OUT = 0x0020,
    TEST_LOCAL_BOUND = 0x0040,
    SAMPLE_VISIBILITY = 0x0080,
    UNLISTED = 0x8000,
};

// Inclusive pixel columns and rows.
struct PixelRect {
    int32_t x0, x1, y0, y1;
};

// What rasterBound needs of the camera: filled by the renderer when a world's camera is set up.
struct RasterView {
    const Transformation* worldToCamera = nullptr;
    float shutterOpen = 0, shutterClose = 0;
    float nearClip = 1e-10f, farClip = 1e30f;
    bool orthographic = false;
    bool depthOfField = false;
    float lensDiameter = 0, focalDistance = 1;
    float screenLeft = -1, screenRight = 1, screenBottom = -1, screenTop = 1;
    float pixelWidth = 2.0f / 640, pixelHeight = 2.0f / 480;
    int32_t xResolution = 640, yResolution = 480;
    // Crop window in pixels, inclusive.
    int32_t cropX0 = 0, cropX1 = 639, cropY0 = 0, cropY1 = 479;
};

// The camera that rasterBound and projectToRaster use (the renderer sets it at world begin).
RasterView& rasterView();

class GeomObject {
  public:
    explicit GeomObject(int16_t objectType);
    virtual ~GeomObject();
    GeomObject(const GeomObject&) = delete;
    GeomObject& operator=(const GeomObject&) = delete;

    // Bound in the object's own coordinates (world space for non-primitives).
    virtual void bound(float out[6]);
    // Hits of a ray given in the object's space (primitives) or world space (other objects).
    virtual HitList intersect(const Ray& ray);
    // For rays that only ask whether something is in the way: the distances of the hits
    // intersect() would list for the same ray, in its list order, without making their
    // records (at most two); -1 when the object has no such test and intersect() must be used.
    // Reads nothing of the ray but its origin and direction.
    virtual int hitDistances(const Ray& ray, float distances[2]);
    virtual void completeHit(ShaderVars* hit);
    // Pixel rectangle of worldBound; 0 when the object is outside the view or the crop window.
    virtual int rasterBound(PixelRect& out);
    // Links the object (and whatever follows it) into a list: behind the last object inside a
    // solid block, else at the head. A non-zero recompute first refreshes the bounds.
    virtual void appendTo(GeomObject*& list, int recompute);
    // Links the object (and whatever follows it) at the head of a list.
    virtual void prependTo(GeomObject*& list, int recompute);
    virtual void meshForRadiosity();
    // A copy for object instancing, or null when the object cannot be copied.
    virtual GeomObject* clone();

    // The two 16-bit words come last so that a subclass's first 4-byte member fills the
    // padding behind them (a triangle record is 152 bytes rather than 160).
    GeomObject* next = nullptr;
    float worldBound[6];
    int16_t type;
    uint16_t flags = 0;
};

// Marks the copying constructors used by clone().
struct CloneTag {};

// What few primitives carry, kept beside the record rather than in it (a mesh of a million
// triangles has none of it): the radiosity code's patches and mesh vertices and the
// reflection cache (owned by the radiosity code, released through hooks) and a diced grid
// (owned by the primitive).
struct GprimExtras {
    void* radiosityPatches = nullptr;
    void* meshVertices = nullptr;
    void* reflectionCache = nullptr;
    DicedGrid* dicedGrid = nullptr;
    DicedGrid* solveGrid = nullptr;  // the radiosity solve's own, diced apart from the view
};

class Gprim : public GeomObject {
  public:
    // Takes a count on the attributes and transformation (either may be null in tests: default
    // attributes, identity transformation).
    Gprim(int16_t objectType, GState* attributes, Transformation* transform);
    ~Gprim() override;

    void completeHit(ShaderVars* hit) override;
    int rasterBound(PixelRect& out) override;
    void appendTo(GeomObject*& list, int recompute) override;
    void prependTo(GeomObject*& list, int recompute) override;
    void meshForRadiosity() override;

    virtual void evalP(float u, float v, float out[3]);
    // dPdu x dPdv, not normalised.
    virtual void evalN(float u, float v, float out[3]);
    // evalN, except on an edge of the (u, v) square that collapses to one point (a pole, an
    // apex, a patch's collapsed edge) where that normal vanishes or turns with the way the point
    // is approached (a cone's apex): there the limit from inside, the unit normal of a thin ring
    // of surface points just inside the edge, around the point.
    void evalLimitN(float u, float v, float out[3]);
    // Forward differences of evalP (backward at 0.995 and above).
    virtual void evalDerivs(float u, float v, float dPdu[3], float dPdv[3]);
    virtual void randomPoint(float out[3]);
    // Places hit on the surface for a light sample seen from `from`; returns the sample weight.
    virtual float stratifiedPoint(const float from[3], int32_t i, int32_t n, float time,
                                  ShaderVars* hit);
    // Remaps (u, v) so that uniform samples are uniform in area.
    virtual void uniformAreaV(float* u, float* v);
    // Copies primitive variables into a shader's parameter block.
    virtual void bindVariables(shading::ShaderPrototype* prototype, void* block, float time,
                               float u, float v);

    // Recomputes localBound from bound() and worldBound through the transformation.
    void refreshBounds();
    // The normal of a hit through a diced grid with vertex normals: the blend of the four
    // normals around its cell (object space). False when the grid gives none.
    bool gridNormal(const ShaderVars* hit, float Ng[3]) const;
    // s, t and their derivatives when the shaders ask for them: blended from the texture
    // corners the variables gave at (primU, primV), else from the attributes' at (s, t).
    void mapTextureCorners(ShaderVars* hit, const VariableReading& vr) const;
    // The attributes' displacement bound in world units (0 when none is given).
    float displacementBoundInWorld() const;
    // worldBound from localBound through the transformation; a displaced primitive without a
    // grid has both grown by its displacement bound.
    void updateWorldBound();
    // Copies the Gprim part (references counted anew) into a fresh clone.
    void copyGprimInto(Gprim& dst) const;
    // Rebinds to new attributes and transformation (object instancing): references, the
    // orientation flag and true displacement follow the new attributes.
    void rebind(GState* attributes, Transformation* transform);
    // Replaces the two counted references (new ones taken before the old ones are dropped).
    void rebindReferences(GState* attributes, Transformation* transform);
    // How a surface sample at (u, v) is handed to completeHit: the unit parameters by default;
    // quadrics, whose completion expects the sweep angle, override it.
    virtual void setSampleParameters(ShaderVars* hit, float u, float v);

    // The transformation the primitive was made under: the one it is placed by, since every
    // rebinding (object instancing) replaces both together.
    Transformation* creationTransform() const { return objectToWorld; }

    // The side record, made on first use; it lives as long as the primitive.
    GprimExtras& extras();
    // Its fields, null while there is no side record.
    DicedGrid* dicedGrid() const { return extrasIndex_ ? findExtras()->dicedGrid : nullptr; }
    DicedGrid* solveGrid() const { return extrasIndex_ ? findExtras()->solveGrid : nullptr; }
    void* radiosityPatches() const {
        return extrasIndex_ ? findExtras()->radiosityPatches : nullptr;
    }
    void* meshVertices() const { return extrasIndex_ ? findExtras()->meshVertices : nullptr; }
    void* reflectionCache() const {
        return extrasIndex_ ? findExtras()->reflectionCache : nullptr;
    }

    float localBound[6];

  private:
    uint32_t extrasIndex_ = 0;  // slot of the side record, 0 for none
    GprimExtras* findExtras() const;

  public:
    GState* gstate = nullptr;                 // counted
    Transformation* objectToWorld = nullptr;  // counted
    frontend::VVDataList variables;  // primitive variables other than the position (owned)

  protected:
    // A copy of src's Gprim part: same type, flags, bounds, references and variables.
    Gprim(const Gprim& src, CloneTag);
};

// The list of one object definition.
class Aggregate : public GeomObject {
  public:
    Aggregate();
    ~Aggregate() override;
    void bound(float out[6]) override;
    // Stores a finished definition list (owned from now on).
    void setChildren(GeomObject* list);
    // Clones every object of a definition list into `into`, rebinding primitives to the given
    // attributes and transformation; unites the clones' bounds into worldBound.
    // Returns the number of copies made.
    int instantiate(GeomObject* list, GeomObject*& into, GState* attributes,
                    Transformation* transform);

    GeomObject* children = nullptr;
};

// Hooks the ray tracer installs; geometry calls them and never includes the ray tracer's lights
// or radiosity code. All may be null.
struct GeometryHooks {
    // A primitive joined the world: area-light registration and the AREA_LIT flag.
    void (*primitiveRegistered)(Gprim* prim) = nullptr;
    // A primitive is destroyed: its radiosity patches, mesh vertices and reflection records.
    void (*releaseRadiosity)(Gprim* prim) = nullptr;
    // Radiosity meshing of a primitive over nu x nv patches.
    void (*makeRadiosityPatches)(Gprim* prim, int32_t nu, int32_t nv) = nullptr;
    // True while a solid block is open (appendTo keeps request order there).
    bool (*insideSolidBlock)() = nullptr;
    // The renderer's current sampling seed (stratified surface samples).
    int32_t (*samplingSeed)() = nullptr;
};
GeometryHooks& geometryHooks();

// The renderer's current sampling seed (0 without a renderer).
int32_t currentSamplingSeed();

// Deletes every object of a list, reading each next before the delete.
void deleteObjectList(GeomObject* list);
// A patch size of 0 or less (or not a number) cannot be meshed: the meshing hook hears of it
// (as 0 x 0 patches, to report it) and false is returned.
bool usableRadiosityPatchSize(Gprim* prim, float patchSize);
// A patch count computed in float as an int: counts past the int range (huge or infinite
// sizes) are the largest int, which the meshing limits and reports; one that is not a number
// is 1.
int32_t radiosityPatchCount(float count);
// meshForRadiosity on every object of a list, in list order.
void meshObjectListForRadiosity(GeomObject* list);

// Camera-space point to raster x, y and a depth between the clipping planes; -1 when z < 1e-10.
int projectToRaster(float p[3]);

// Geometry statistics block.
void printGeometryStats(FILE* out);

// Counters (tests and statistics).
struct GeometryStats {
    int64_t linkedByType[OBJECT_TYPE_COUNT] = {};
    int64_t requestedBytes = 0, currentBytes = 0, peakBytes = 0;
    int64_t diceableMade = 0, diceableAlive = 0, diceablePeak = 0;
    int64_t proceduralsExpanded = 0;
};
GeometryStats& geometryStats();

}  // namespace pavo::geometry
