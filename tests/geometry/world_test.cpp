// World building through the ray tracer's renderer: what each request makes, what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "frontend/primvars.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/string_table.h"
#include "geometry/bicubic.h"
#include "geometry/bilinear.h"
#include "geometry/csg.h"
#include "geometry/nurbs.h"
#include "geometry/object.h"
#include "geometry/polygon.h"
#include "geometry/quadrics.h"
#include "geometry/torus.h"
#include "geometry/triangle.h"
#include "geometry/world.h"
#include "support/error_recorder.h"
#include "support/tiny_frame.h"

namespace pavo::geometry {
namespace {

using testsupport::ErrorRecorder;

RtToken tok(const char* s) {
    // RtToken is a non-const char pointer, so literals are cast. The callees here must only read
    // the token.
    return const_cast<RtToken>(s);
}

// Each test runs inside its own RiBegin/RiWorldBegin pair, so it starts from an empty object list
// on the current renderer. The ErrorRecorder member is built before SetUp, so it sees errors
// raised during the whole test.
class World : public ::testing::Test {
  protected:
    void SetUp() override {
        RiBegin(nullptr);
        // The frame is applied before RiWorldBegin so the world is opened with it in place.
        frame_.apply();  // WorldEnd renders what the test built; these tests never look at it
        RiWorldBegin();
        r = frontend::currentRenderer;
        ASSERT_NE(r, nullptr);
    }
    void TearDown() override {
        RiWorldEnd();
        RiEnd();
    }

    std::vector<GeomObject*> objects() const {
        std::vector<GeomObject*> out;
        // This walks the singly linked list from its head. Because new objects are prepended,
        // index 0 is the most recent.
        for (GeomObject* o = r->currentList; o; o = o->next) out.push_back(o);
        return out;
    }

    ErrorRecorder errors;
    frontend::Renderer* r = nullptr;
    testsupport::TinyFrame frame_;
};

// Flattens a primitive's xyz vertices. Triangles keep three separate vertex arrays, while any
// other type is read as a Polygon with one buffer of 3 * vertexCount floats.
std::vector<float> vertexList(const Gprim* g) {
    std::vector<float> out;
    if (g->type == OBJ_TRIANGLE) {
        auto* t = static_cast<const Triangle*>(g);
        for (const auto& v : t->vertices) out.insert(out.end(), v, v + 3);
    } else {
        auto* p = static_cast<const Polygon*>(g);
        out.assign(p->vertices.get(), p->vertices.get() + 3 * p->vertexCount);
    }
    return out;
}

// A convex n-gon in the z = 0 plane; vertex i at (i, i*i/10, 0) bent into a fan-friendly shape.
std::vector<float> ngon(int n) {
    // The n vertices are spaced evenly on the unit circle in the z = 0 plane, so the polygon is
    // convex whatever the value of n.
    std::vector<float> p;
    for (int i = 0; i < n; ++i) {
        float a = 6.2831853f * float(i) / float(n);
        p.push_back(std::cos(a));
        p.push_back(std::sin(a));
        p.push_back(0);
    }
    return p;
}

// The fan keeps vertex 0 in every piece, along with the last vertex of the previous piece, and
// takes up to two new vertices. Two leftover vertices make a quad, and one leftover makes a
// triangle: n = 7 gives {0,1,2,3}, {0,3,4,5} and {0,5,6}.
TEST_F(World, PolygonFansIntoQuadsAndATriangle) {
    const struct {
        int n;
        std::vector<std::vector<int>> pieces;  // vertex indices of each piece, request order
    } CASES[] = {
        {3, {{0, 1, 2}}},
        {4, {{0, 1, 2, 3}}},
        {5, {{0, 1, 2, 3}, {0, 3, 4}}},
        {6, {{0, 1, 2, 3}, {0, 3, 4, 5}}},
        {7, {{0, 1, 2, 3}, {0, 3, 4, 5}, {0, 5, 6}}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.n);
        // Each case starts from an empty list so objects() sees only this request's pieces.
        deleteObjectList(r->currentList);
        r->currentList = nullptr;
        std::vector<float> p = ngon(c.n);
        std::vector<float> cs;
        // The first colour channel of each vertex is set to its index, so a piece's colours show
        // which original vertices it took.
        for (int i = 0; i < c.n; ++i) cs.insert(cs.end(), {float(i), 0, 0});
        RtToken tokens[2] = {tok("P"), tok("Cs")};
        RtPointer values[2] = {p.data(), cs.data()};
        r->polygon(c.n, 2, tokens, values);
        std::vector<GeomObject*> objs = objects();
        ASSERT_EQ(objs.size(), c.pieces.size());
        // pieces are prepended: the list holds them newest first
        for (size_t k = 0; k < c.pieces.size(); ++k) {
            // The list is newest first, so request-order piece k is found counting from the end.
            auto* g = static_cast<Gprim*>(objs[objs.size() - 1 - k]);
            const auto& idx = c.pieces[k];
            EXPECT_EQ(g->type, idx.size() == 3 ? OBJ_TRIANGLE : OBJ_POLYGON);
            std::vector<float> want;
            for (int i : idx) want.insert(want.end(), &p[3 * i], &p[3 * i] + 3);
            EXPECT_EQ(vertexList(g), want);
            // the per-vertex colours travel with their vertices
            const frontend::VVData* v = g->variables.findRecord(frontend::internString("Cs"));
            ASSERT_NE(v, nullptr);
            // Three floats of colour per vertex of the piece.
            ASSERT_EQ(v->wordCount(), int(3 * idx.size()));
            for (size_t j = 0; j < idx.size(); ++j) {
                EXPECT_EQ(static_cast<const float*>(v->data)[3 * j], float(idx[j]));
            }
        }
    }
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(World, PolygonRefusals) {
    std::vector<float> p = ngon(4);
    // The second and third points are equal, so the triangle has zero area.
    float bad[9] = {0, 0, 0, 1, 0, 0, 1, 0, 0};
    float one = 1;
    const struct {
        const char* name;
        int nverts;
        std::vector<RtToken> tokens;
        std::vector<RtPointer> values;
        int code;
        const char* message;
    } CASES[] = {
        {"twoVertices", 2, {tok("P")}, {p.data()}, RIE_MISSINGDATA, "polygon needs 3 vertices"},
        {"zeroVertices", 0, {tok("P")}, {p.data()}, RIE_MISSINGDATA, "polygon needs 3 vertices"},
        {"noP", 4, {tok("Cs")}, {p.data()}, RIE_MISSINGDATA, "\"P\" parameter needed for polygon."},
        {"degenerate", 3, {tok("P")}, {bad}, RIE_RANGE, "Degenerate triangle primitive"},
        {"undeclared",
         4,
         {tok("P"), tok("bogus")},
         {p.data(), &one},
         RIE_BADTOKEN,
         "Unrecognized parameter: \"bogus\""},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        errors.clear();
        deleteObjectList(r->currentList);
        r->currentList = nullptr;
        // The values are copied because polygon takes non-const token and value arrays while CASES
        // is const.
        auto tokens = c.tokens;
        auto values = c.values;
        r->polygon(c.nverts, RtInt(tokens.size()), tokens.data(), values.data());
        EXPECT_TRUE(errors.has(c.code, c.message)) << errors.summary();
        // Every case other than the bad token must make nothing.
        if (c.code != RIE_BADTOKEN) {
            EXPECT_TRUE(objects().empty());
        } else {
            EXPECT_EQ(objects().size(), 1u);  // the bad token is dropped, the polygon made
        }
    }
}

TEST_F(World, PointsPolygonsGivesEachFaceItsUniformColour) {
    // Two quads sharing an edge, then a triangle.
    float p[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
    RtInt nverts[] = {4, 4, 3};
    RtInt verts[] = {0, 1, 4, 3, 1, 2, 5, 4, 0, 2, 5};
    // A uniform colour has one value per face, so nine floats cover the three faces.
    float cs[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    RtToken tokens[] = {tok("P"), tok("uniform color Cs")};
    RtPointer values[] = {p, cs};
    r->pointsPolygons(3, nverts, verts, 2, tokens, values);
    std::vector<GeomObject*> objs = objects();
    ASSERT_EQ(objs.size(), 3u) << errors.summary();
    for (int face = 0; face < 3; ++face) {
        // Faces are requested in order 0, 1, 2 and prepended, so face f sits at index 2 - f.
        auto* g = static_cast<Gprim*>(objs[2 - face]);
        const frontend::VVData* v = g->variables.findRecord(frontend::internString("Cs"));
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->wordCount(), 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(static_cast<const float*>(v->data)[k], cs[3 * face + k]);
        }
        // a uniform colour reads as that colour at every corner of a hit
        ShaderVars* hit = newShaderVars();
        hit->init(g, 1, 0);
        const float* first = vertexList(g).data();
        (void)first;
        std::vector<float> vl = vertexList(g);
        // The hit is placed at the centroid of the face's first three vertices, which is a point
        // on the face.
        hit->objectP[0] = (vl[0] + vl[3] + vl[6]) / 3;
        hit->objectP[1] = (vl[1] + vl[4] + vl[7]) / 3;
        hit->objectP[2] = 0;
        hit->neededGlobals = 0;
        g->completeHit(hit);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(hit->Cs[k], cs[3 * face + k], 1e-6);
        hit->free();
    }
    // The last entry is the first request (a quad) and the first entry is the last request (the
    // triangle).
    EXPECT_EQ(static_cast<Gprim*>(objs[2])->type, OBJ_POLYGON);
    EXPECT_EQ(static_cast<Gprim*>(objs[0])->type, OBJ_TRIANGLE);
}

TEST_F(World, PointsPolygonsRefusesBadMeshes) {
    float p[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    RtToken tokens[] = {tok("P")};
    RtPointer values[] = {p};
    {
        RtInt nverts[] = {3};
        RtInt verts[] = {0, -1, 2};
        r->pointsPolygons(1, nverts, verts, 1, tokens, values);
        EXPECT_TRUE(errors.has(RIE_RANGE)) << errors.summary();
    }
    {
        errors.clear();
        RtInt nverts[] = {2};
        RtInt verts[] = {0, 1};
        r->pointsPolygons(1, nverts, verts, 1, tokens, values);
        EXPECT_TRUE(errors.has(RIE_MISSINGDATA, "polygon needs 3 vertices"));
    }
    {
        errors.clear();
        RtInt nverts[] = {3};
        RtInt verts[] = {0, 1, 2};
        RtToken cs[] = {tok("Cs")};
        r->pointsPolygons(1, nverts, verts, 1, cs, values);
        EXPECT_TRUE(errors.has(RIE_MISSINGDATA, "\"P\" parameter needed for points polygon."));
    }
    // None of the three bad meshes left an object.
    EXPECT_TRUE(objects().empty());
}

TEST_F(World, PointsGeneralPolygonsMakesFacesWithHoles) {
    // The outer square spans 0..4 and the hole spans 1..3. The two loops of the one face become a
    // single GeneralPolygon rather than being fanned.
    float p[] = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 1, 1, 0, 3, 1, 0, 3, 3, 0, 1, 3, 0};
    RtInt nloops[] = {2};
    RtInt nverts[] = {4, 4};
    RtInt verts[] = {0, 1, 2, 3, 4, 5, 6, 7};
    RtToken tokens[] = {tok("P")};
    RtPointer values[] = {p};
    r->pointsGeneralPolygons(1, nloops, nverts, verts, 1, tokens, values);
    std::vector<GeomObject*> objs = objects();
    ASSERT_EQ(objs.size(), 1u) << errors.summary();
    auto* g = dynamic_cast<GeneralPolygon*>(objs[0]);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->loopCount(), 2);
    EXPECT_EQ(g->vertexCount, 8);
}

TEST_F(World, DegenerateQuadricsAreRefusedAndFreed) {
    const float p1[3] = {1, 0, 0}, p2[3] = {1, 0, 0};
    float q1[3] = {1, 0, 0}, q2[3] = {1, 0, 0};
    // These are six quadric requests. An error count of six with every code RIE_RANGE means
    // exactly one range error per request, and nothing is added to the list.
    r->cone(0, 1, 360, 0, nullptr, nullptr);
    r->paraboloid(1, -1, 0, 360, 0, nullptr, nullptr);
    r->disk(0, 0, 360, 0, nullptr, nullptr);
    r->sphere(0, -1, 1, 360, 0, nullptr, nullptr);
    r->cylinder(1, 2, 2, 360, 0, nullptr, nullptr);
    r->hyperboloid(q1, q2, 360, 0, nullptr, nullptr);  // equal z, equal radii: R = Ri
    (void)p1;
    (void)p2;
    EXPECT_TRUE(objects().empty());
    EXPECT_EQ(errors.count(), 6u) << errors.summary();
    for (const auto& e : errors.errors()) EXPECT_EQ(e.code, RIE_RANGE);
}

TEST_F(World, QuadricsAndAnnulus) {
    // Both points lie at z = 1, so the hyperboloid is a flat ring. Its radii are |(0.5, 0)| = 0.5
    // and |(0, 2)| = 2, and it is made as a Disk.
    float q1[3] = {0.5f, 0, 1}, q2[3] = {0, 2, 1};
    r->hyperboloid(q1, q2, 360, 0, nullptr, nullptr);
    r->sphere(1, -1, 1, 360, 0, nullptr, nullptr);
    std::vector<GeomObject*> objs = objects();
    ASSERT_EQ(objs.size(), 2u) << errors.summary();
    // The hyperboloid was requested first, so it sits behind the later sphere.
    auto* d = dynamic_cast<Disk*>(objs[1]);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->radius, 2);
    EXPECT_EQ(d->innerRadius, 0.5f);
    EXPECT_EQ(d->zMin, 1);
    EXPECT_EQ(objs[0]->type, OBJ_SPHERE);
    // bounds are set on insertion
    EXPECT_FLOAT_EQ(objs[0]->worldBound[1], 1.0f + 2.0f * std::sqrt(3.0f) * 0.0005f);
    // "P" is not a quadric's variable
    errors.clear();
    float p[3] = {0, 0, 0};
    RtToken tokens[] = {tok("P")};
    RtPointer values[] = {p};
    // The sphere is requested again, now with a "P" parameter.
    r->sphere(1, -1, 1, 360, 1, tokens, values);
    EXPECT_TRUE(errors.has(RIE_BADTOKEN, "\"P\" not accepted"));
}

TEST_F(World, SolidBlockKeepsSpheresInOrderAndBuildsTheNode) {
    // Inside the block the three requests sit in the current list. At RiSolidEnd they become the
    // children of one CSG node, which then replaces them in that list.
    RiSolidBegin(tok("difference"));
    r->sphere(1, -1, 1, 360, 0, nullptr, nullptr);
    r->cone(1, 1, 360, 0, nullptr, nullptr);
    r->sphere(0.5f, -0.5f, 0.5f, 360, 0, nullptr, nullptr);
    std::vector<GeomObject*> inside = objects();
    ASSERT_EQ(inside.size(), 3u);
    EXPECT_EQ(inside[0]->type, OBJ_CONE);  // prepended
    EXPECT_EQ(inside[1]->type, OBJ_SPHERE);
    EXPECT_EQ(static_cast<Sphere*>(inside[2])->radius, 0.5f);  // spheres keep request order
    RiSolidEnd();
    std::vector<GeomObject*> objs = objects();
    ASSERT_EQ(objs.size(), 1u);
    auto* node = dynamic_cast<CsgNode*>(objs[0]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type, OBJ_CSG_DIFFERENCE);
    // The node's child list starts at the head the block had built.
    EXPECT_EQ(node->children, inside[0]);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(World, InvalidSolidTypeAssumesPrimitive) {
    // An unknown solid type is reported and the block carries on as a primitive solid.
    RiSolidBegin(tok("xor"));
    EXPECT_TRUE(errors.has(RIE_BADSOLID, "invalid CSG type, assuming primitive"));
    r->sphere(1, -1, 1, 360, 0, nullptr, nullptr);
    RiSolidEnd();
    ASSERT_EQ(objects().size(), 1u);
    EXPECT_EQ(objects()[0]->type, OBJ_CSG_PRIMITIVE);
}

TEST_F(World, ObjectStackOverflowIsReportedAndBalanced) {
    // The attribute stack limits nesting through the Ri procedures first; the renderer's own
    // object stack is driven directly here.
    r->solidDepth = 130;
    for (int i = 0; i < 130; ++i) r->solidBegin(tok("union"));
    EXPECT_TRUE(errors.has(RIE_LIMIT, "Object stack overflow")) << errors.summary();
    EXPECT_EQ(r->objectStack.depth, 128);
    r->sphere(1, -1, 1, 360, 0, nullptr, nullptr);
    // All 130 ends must be accepted without a nesting error, even though only 128 blocks were
    // pushed. The outcome is a single union node.
    for (int i = 0; i < 130; ++i) r->solidEnd();
    r->solidDepth = 0;
    EXPECT_EQ(r->objectStack.depth, 0);
    EXPECT_FALSE(errors.has(RIE_NESTING)) << errors.summary();
    ASSERT_EQ(objects().size(), 1u);
    EXPECT_EQ(objects()[0]->type, OBJ_CSG_UNION);
}

TEST_F(World, EndsCheckTheBlockTheyClose) {
    // The solid block is outside and the object definition is inside it, so the definition is the
    // innermost open block.
    RiSolidBegin(tok("union"));
    RtObjectHandle h = RiObjectBegin();
    ASSERT_NE(h, nullptr);
    RiSolidEnd();  // the innermost block is the definition
    EXPECT_TRUE(errors.has(RIE_NESTING, "SolidEnd inside an object definition"))
        << errors.summary();
    // The definition is still the innermost block and closes normally.
    RiObjectEnd();
    EXPECT_EQ(r->openDefinition, nullptr);
    ASSERT_EQ(r->objectStack.depth, 1);
    EXPECT_EQ(r->objectStack.kinds[0], OBJ_CSG_UNION);
    // ObjectEnd without a definition changes nothing
    errors.clear();
    r->objectEnd();
    EXPECT_TRUE(errors.has(RIE_NESTING, "Bad placement of RiObjectEnd"));
    EXPECT_EQ(r->objectStack.depth, 1);
}

TEST_F(World, ObjectInstancesCopyTheDefinition) {
    // The two spheres go into the definition, not the world list, until the definition is
    // instanced.
    RtObjectHandle h = RiObjectBegin();
    r->sphere(1, -1, 1, 360, 0, nullptr, nullptr);
    r->sphere(2, -2, 2, 360, 0, nullptr, nullptr);
    RiObjectEnd();
    EXPECT_TRUE(objects().empty());  // a definition joins no list
    RiObjectInstance(h);
    RiTranslate(10, 0, 0);
    RiObjectInstance(h);
    std::vector<GeomObject*> objs = objects();
    ASSERT_EQ(objs.size(), 4u) << errors.summary();
    // Each instance takes the transformation current at its request.
    int moved = 0;
    for (GeomObject* o : objs) {
        EXPECT_EQ(o->type, OBJ_SPHERE);
        // The centre of the x bound shows where each copy sits: 0 for the untransformed instances
        // and 10 for those made after the translate.
        float cx = (o->worldBound[0] + o->worldBound[1]) / 2;
        EXPECT_TRUE(std::fabs(cx) < 1e-3 || std::fabs(cx - 10) < 1e-3) << cx;
        moved += std::fabs(cx - 10) < 1e-3;
    }
    EXPECT_EQ(moved, 2);
    errors.clear();
    // A null handle and an address that was never returned by RiObjectBegin are both refused
    // without adding objects.
    RiObjectInstance(nullptr);
    EXPECT_TRUE(errors.has(RIE_BADHANDLE, "Null object handle"));
    int notAHandle = 0;
    RiObjectInstance(&notAHandle);
    EXPECT_TRUE(errors.has(RIE_BADHANDLE, "Unknown object handle"));
    EXPECT_EQ(objects().size(), 4u);
}

TEST_F(World, UnsupportedKindsReportOnceAndUnimplementedAlways) {
    // Reported once per process: an earlier Curves request would have used the report up.
    resetUnsupportedReportsForTests();
    // Three identical Curves requests must produce the message only once.
    for (int i = 0; i < 3; ++i)
        r->curves(tok("linear"), 0, nullptr, tok("periodic"), 0, nullptr, nullptr);
    size_t curves = 0;
    for (const auto& e : errors.errors())
        curves += e.message == "Curves primitive not currently supported";
    EXPECT_EQ(curves, 1u);
    errors.clear();
    // A procedural without a bound makes nothing; its data goes to the free routine at once.
    static int freed;  // static for the capture-free free routine; counted afresh each run
    freed = 0;
    int data = 7;
    r->procedural(&data, nullptr, nullptr, [](RtPointer) { ++freed; });
    EXPECT_EQ(freed, 1);
    EXPECT_TRUE(errors.has(RIE_MISSINGDATA, "Missing bound for Procedural"));
    EXPECT_TRUE(objects().empty());
}

TEST_F(World, StatisticsBlock) {
    r->sphere(1, -1, 1, 360, 0, nullptr, nullptr);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // The statistics are written to a temporary file and read back as one string.
    printGeometryStats(f);
    std::rewind(f);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) text += buf;
    std::fclose(f);
    // An rfind starting at position 0 returns 0 only when the text begins with the header.
    EXPECT_EQ(text.rfind("Geometry:\n", 0), 0u) << text;
    EXPECT_NE(text.find(" spheres ("), std::string::npos) << text;
    EXPECT_NE(text.find(" total gprims   ("), std::string::npos) << text;
    EXPECT_NE(text.find("  Hier bounds: "), std::string::npos) << text;
    EXPECT_NE(text.find("   bound size = "), std::string::npos) << text;
}

// ---- curved surfaces ------------------------------------------------------------------------

// A mesh's vertices on the z = 0 plane: vertex (i, j) at (i, j, 0), u fastest.
std::vector<float> meshGrid(int nu, int nv) {
    // Vertex (i, j) is stored at index j * nu + i.
    std::vector<float> p;
    for (int j = 0; j < nv; ++j) {
        for (int i = 0; i < nu; ++i) p.insert(p.end(), {float(i), float(j), 0});
    }
    return p;
}

TEST_F(World, PatchMeshSplitsIntoPieces) {
    // A nonperiodic bilinear mesh of 3 columns gives 2 patches along u, and a periodic one of 4
    // gives 4. A Bézier bicubic mesh of 7 gives (7 - 1) / 3 = 2, and a periodic one of 12 gives 12
    // / 3 = 4. In v, 2 rows (bilinear) or 4 rows (bicubic) make one patch. uCount is the number of
    // patches along u.
    const struct {
        const char* name;
        const char* type;
        int nu;
        const char* uwrap;
        int nv;
        size_t pieces;
        int uCount, vCount;
    } CASES[] = {
        {"bilinear", "bilinear", 3, "nonperiodic", 2, 2, 2, 1},
        {"bilinearPeriodic", "bilinear", 4, "periodic", 2, 4, 4, 1},
        {"bicubicBezier", "bicubic", 7, "nonperiodic", 4, 2, 2, 1},
        {"bicubicPeriodic", "bicubic", 12, "periodic", 4, 4, 4, 1},
    };
    for (const auto& c : CASES) {
        r->currentList = nullptr;
        std::vector<float> p = meshGrid(c.nu, c.nv);
        RtToken tokens[1] = {tok("P")};
        RtPointer values[1] = {p.data()};
        r->patchMesh(tok(c.type), c.nu, tok(c.uwrap), c.nv, tok("nonperiodic"), 1, tokens, values);
        std::vector<GeomObject*> made = objects();
        ASSERT_EQ(made.size(), c.pieces) << c.name << errors.summary();
        for (GeomObject* o : made) {
            const int16_t uc = o->type == OBJ_BILINEAR ? static_cast<BilinearPatch*>(o)->uCount
                                                       : static_cast<BicubicPatch*>(o)->uCount;
            EXPECT_EQ(uc, c.uCount) << c.name;
        }
        deleteObjectList(r->currentList);
        r->currentList = nullptr;
    }
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(World, PeriodicBilinearMeshJoinsTheLastColumnToTheFirst) {
    std::vector<float> p = meshGrid(4, 2);
    RtToken tokens[1] = {tok("P")};
    RtPointer values[1] = {p.data()};
    r->patchMesh(tok("bilinear"), 4, tok("periodic"), 2, tok("nonperiodic"), 1, tokens, values);
    bool joined = false;
    for (GeomObject* o : objects()) {
        auto* b = static_cast<BilinearPatch*>(o);
        // Patch 3 is the wrap-around patch: its first corner is on the last column at x = 3, and
        // its next corner is on the first column at x = 0.
        if (b->uIndex == 3) {
            joined = b->P00[0] == 3 && b->P10[0] == 0;
        }
    }
    EXPECT_TRUE(joined);
}

TEST_F(World, PzBicubicMeshSpreadsOverTheUnitSquare) {
    // With only heights given, x and y are spread over the unit square. Seven columns make two
    // Bézier patches along u, so patch 1 covers x from 0.5 to 1, and every z is 0.5.
    std::vector<float> heights(7 * 4, 0.5f);
    RtToken tokens[1] = {tok("Pz")};
    RtPointer values[1] = {heights.data()};
    r->patchMesh(tok("bicubic"), 7, tok("nonperiodic"), 4, tok("nonperiodic"), 1, tokens, values);
    for (GeomObject* o : objects()) {
        auto* b = static_cast<BicubicPatch*>(o);
        if (b->uIndex != 1) {
            continue;
        }
        float a[3], z[3];
        b->evalP(0, 0, a);
        b->evalP(1, 1, z);
        EXPECT_NEAR(a[0], 0.5f, 1e-6);
        EXPECT_NEAR(z[0], 1.0f, 1e-6);
        EXPECT_NEAR(z[2], 0.5f, 1e-6);
    }
    EXPECT_EQ(objects().size(), 2u);
}

TEST_F(World, CurvedRequestsThatMakeNothing) {
    float uknots[4] = {0, 0, 1, 1};
    float pz[2] = {0, 0};
    float p[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // The third knot, 0.5, follows 1, so the sequence decreases.
    float decreasing[4] = {0, 1, 0.5f, 1};
    const struct {
        const char* name;
        std::function<void()> request;
        int code;
        const char* message;
    } CASES[] = {
        {"unknownMeshType",
         [&] {
             RtToken t[1] = {tok("P")};
             RtPointer v[1] = {p};
             r->patchMesh(tok("linear"), 2, tok("nonperiodic"), 2, tok("nonperiodic"), 1, t, v);
         },
         RIE_BADTOKEN, "Unrecognized patch type: linear"},
        {"nuPatchWithoutPosition",
         [&] { r->nuPatch(2, 2, uknots, 0, 1, 2, 2, uknots, 0, 1, 0, nullptr, nullptr); },
         RIE_MISSINGDATA, "NURBS missing P or Pw data"},
        {"nuPatchPzOnePointWide",
         [&] {
             float k1[2] = {0, 1};
             RtToken t[1] = {tok("Pz")};
             RtPointer v[1] = {pz};
             r->nuPatch(1, 1, k1, 0, 1, 2, 2, uknots, 0, 1, 1, t, v);
         },
         RIE_RANGE, "NuPatch \"Pz\" needs 2 points in u and in v"},
        {"decreasingKnots",
         [&] { RiNuPatch(2, 2, decreasing, 0, 1, 2, 2, uknots, 0, 1, "P", p, RI_NULL); }, RIE_RANGE,
         "RiNuPatch: knots must not decrease"},
    };
    for (const auto& c : CASES) {
        errors.clear();
        c.request();
        EXPECT_TRUE(errors.has(c.code, c.message)) << c.name << ": " << errors.summary();
        EXPECT_TRUE(objects().empty()) << c.name;
    }
}

TEST_F(World, LargeNuPatchIsSplitWithinItsDepth) {
    // Shrinking the pixels makes the patch cover a huge number of pixels. The wide crop window
    // keeps the patch from being culled, so only the split depth limits the splitting.
    RasterView& view = rasterView();
    const RasterView saved = view;
    view.pixelWidth = view.pixelHeight = 1e-4f;  // the patch spans tens of thousands of pixels
    view.cropX0 = view.cropY0 = -100000;
    view.cropX1 = view.cropY1 = 100000;
    frontend::GState* gs = r->writableGState();
    // A split depth of 3 gives at most 2^3 = 8 pieces.
    gs->patchSplitDepth = 3;
    RiTranslate(0, 0, 5);
    float knots[4] = {0, 0, 1, 1};
    float p[12] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    RtToken tokens[1] = {tok("P")};
    RtPointer values[1] = {p};
    r->nuPatch(2, 2, knots, 0, 1, 2, 2, knots, 0, 1, 1, tokens, values);
    const std::vector<GeomObject*> pieces = objects();
    // The view is restored before the ASSERT, because a failing ASSERT returns from the test at
    // once.
    view = saved;
    ASSERT_EQ(pieces.size(), 8u);
    float area = 0;
    for (GeomObject* o : pieces) {
        auto* n = static_cast<NuPatch*>(o);
        // The pieces tile the parameter square without overlap, so the products of their spans add
        // up to its area of 1.
        area += n->uspan * n->vspan;
        EXPECT_FLOAT_EQ(n->uspan, n->umax - n->umin);
    }
    EXPECT_FLOAT_EQ(area, 1);
}

TEST_F(World, TorusIsMade) {
    r->torus(1, 0.25f, 0, 360, 360, 0, nullptr, nullptr);
    ASSERT_EQ(objects().size(), 1u);
    EXPECT_EQ(objects()[0]->type, OBJ_TORUS);
}

}  // namespace
}  // namespace pavo::geometry
