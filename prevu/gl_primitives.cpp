// Polygons, quadrics, curves, points, subdivision meshes and procedurals as GL geometry, and
// the grid and polygon drawing hooks with their sketch forms.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "frontend/options.h"
#include "frontend/ri_support.h"
#include "frontend/transformation.h"
#include "geometry/basis.h"
#include "prevu/gl_preview_renderer.h"
#include "prevu/primitive_params.h"
#include "geometry/random.h"

namespace pavo::prevu {

using frontend::reportError;

namespace {

// (P[i1] - P[i0]) x (P[i2] - P[i0]) of a polygon's first three vertices, not normalised.
void faceNormal(const float* P, const RtInt* idx, float out[3]) {
    // The caller must supply at least three indices into a P array of packed xyz triples. The
    // result's length is twice the area of the triangle on those three vertices: collinear or
    // repeated vertices give a zero vector, and the sign follows their order.
    const float* a = P + 3 * size_t(idx[0]);
    const float* b = P + 3 * size_t(idx[1]);
    const float* c = P + 3 * size_t(idx[2]);
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    out[0] = e1[1] * e2[2] - e1[2] * e2[1];
    out[1] = e1[2] * e2[0] - e1[0] * e2[2];
    out[2] = e1[0] * e2[1] - e1[1] * e2[0];
}

}  // namespace

// ---- the common frame --------------------------------------------------------------------

bool GLPreviewRenderer::beginSurface(RtInt* slot) {
    // With no GL target, or a viewport not yet fitted to the frame, nothing is pushed. The callers
    // then return at once and must not call endSurface.
    if (!drawing()) {
        return false;
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Object coordinates go to GL untouched: the current transformation is multiplied onto the
    // model-view matrix. endSurface pops it again.
    glMultMatrixf(&currentTransformation()->matrix[0][0]);
    // A null slot means the primitive has no "displayListHandle" parameter, so it is drawn
    // directly with no list.
    if (slot == nullptr) {
        return true;
    }
    // A nonzero slot is a list number from an earlier call with the same parameter list. Only
    // numbers recorded in displayLists_ are replayed; the matrix pushed above is popped by the
    // list itself, so nothing more is drawn here.
    if (*slot != 0) {
        if (displayLists_.count(unsigned(*slot)) != 0) {
            glCallList(GLuint(*slot));  // the list ends with the matrix pop
            return false;
        }
        // Only lists made here are called: any other number is no list of ours.
        if (!foreignListReported_) {
            foreignListReported_ = true;
            reportError(RIE_BADHANDLE, RIE_WARNING,
                        "\"displayListHandle\" %d is not a display list of this renderer; "
                        "drawn without one",
                        *slot);
        }
        return true;
    }
    // A zero slot asks for a new list. If glGenLists gives 0 the primitive is still drawn, only
    // without a list. Otherwise the number is written back through the slot, so a later call with
    // the same values replays it.
    const GLuint list = glGenLists(1);
    if (list != 0) {
        displayLists_.insert(list);
        *slot = RtInt(list);
        // GL_COMPILE_AND_EXECUTE draws this first pass as it records. The push above is outside
        // the list, while endSurface's pop is inside it; that pairing is what lets the replay
        // branch push and then call the list.
        glNewList(list, GL_COMPILE_AND_EXECUTE);
        compilingList_ = true;
    }
    return true;
}

void GLPreviewRenderer::endSurface() {
    // This must pair with every beginSurface that returned true. The pop comes before glEndList so
    // that it is recorded into an open list.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if (compilingList_) {
        glEndList();
        compilingList_ = false;
    }
}

// A false draw flag means the tessellator produced no grid for these arguments. The flip and
// compute flags pass through to the current hook, which is the lit or the sketch form.
void GLPreviewRenderer::callGrid(const GridDraw& d) {
    if (d.draw) {
        (this->*gridHook_)(grid_.nu, grid_.nv, d.flip, d.compute);
    }
}

// Each mirroring flips the winding that GL sees as front: a flipped camera, a flipped current
// transformation, and an odd orientation bit. For example, a flipped camera with an unflipped
// transform and orientation 0 gives parity 1, so GL_CW.
unsigned GLPreviewRenderer::frontFace() const {
    const frontend::Transformation* camera = options.camera.get();
    int parity = (camera != nullptr && camera->flipped()) ? 1 : 0;
    parity += currentTransformation()->flipped() ? 1 : 0;
    parity += int(currentGState()->orientation & 1);
    return parity % 2 == 0 ? GL_CCW : GL_CW;
}

// ---- quadrics -----------------------------------------------------------------------------

#define PAVO_QUADRIC_FRAME(call)                        \
    PrimitiveParams params(n, tokens, values);          \
    if (!beginSurface(params.displayList)) {            \
        return;                                         \
    }                                                   \
    const frontend::GState* gs = currentGState();       \
    const int ud = gs->uDivisions, vd = gs->vDivisions; \
    callGrid(call);                                     \
    endSurface()

// Every quadric fills grid_ through its tessellator, which gets the level and the attribute
// divisions, and then draws it through callGrid inside one surface frame. That frame may record or
// replay a display list.
void GLPreviewRenderer::cone(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n,
                             RtToken tokens[], RtPointer values[]) {
    PAVO_QUADRIC_FRAME(
        tessellateCone(grid_, tessellationLevel_, ud, vd, height, radius, thetamax));
}

void GLPreviewRenderer::cylinder(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                                 RtInt n, RtToken tokens[], RtPointer values[]) {
    // The cylinder tessellator takes only the u divisions. vd is declared by the shared frame and
    // discarded here.
    PAVO_QUADRIC_FRAME(
        tessellateCylinder(grid_, tessellationLevel_, ud, radius, zmin, zmax, thetamax));
    (void)vd;
}

void GLPreviewRenderer::disk(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n,
                             RtToken tokens[], RtPointer values[]) {
    PAVO_QUADRIC_FRAME(tessellateDisk(grid_, tessellationLevel_, ud, height, radius, thetamax));
    (void)vd;
}

void GLPreviewRenderer::hyperboloid(RtPoint point1, RtPoint point2, RtFloat thetamax, RtInt n,
                                    RtToken tokens[], RtPointer values[]) {
    PAVO_QUADRIC_FRAME(
        tessellateHyperboloid(grid_, tessellationLevel_, ud, vd, point1, point2, thetamax));
}

void GLPreviewRenderer::paraboloid(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                                   RtInt n, RtToken tokens[], RtPointer values[]) {
    PAVO_QUADRIC_FRAME(
        tessellateParaboloid(grid_, tessellationLevel_, ud, vd, rmax, zmin, zmax, thetamax));
}

void GLPreviewRenderer::sphere(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                               RtInt n, RtToken tokens[], RtPointer values[]) {
    PAVO_QUADRIC_FRAME(
        tessellateSphere(grid_, tessellationLevel_, ud, vd, radius, zmin, zmax, thetamax));
}

void GLPreviewRenderer::torus(RtFloat majorRadius, RtFloat minorRadius, RtFloat phimin,
                              RtFloat phimax, RtFloat thetamax, RtInt n, RtToken tokens[],
                              RtPointer values[]) {
    PAVO_QUADRIC_FRAME(tessellateTorus(grid_, tessellationLevel_, ud, vd, majorRadius,
                                       minorRadius, phimin, phimax, thetamax));
}

#undef PAVO_QUADRIC_FRAME

// ---- polygons -----------------------------------------------------------------------------

void GLPreviewRenderer::polygon(RtInt nverts, RtInt n, RtToken tokens[], RtPointer values[]) {
    // The missing-P check comes before beginSurface, so an error leaves no matrix pushed.
    PrimitiveParams params(n, tokens, values);
    if (params.P == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "No \"P\" list found");
        return;
    }
    if (!beginSurface(nullptr)) {
        return;
    }
    // P holds exactly this polygon's vertices in order, so the index list is 0, 1, ..., nverts-1
    // in the reused buffer.
    indices_.resize(size_t(nverts));
    for (RtInt i = 0; i < nverts; ++i) indices_[size_t(i)] = i;
    (this->*polygonHook_)(1, &nverts, indices_.data(), params.P, params.N, params.Cs);
    endSurface();
}

void GLPreviewRenderer::generalPolygon(RtInt nloops, RtInt nverts[], RtInt n, RtToken tokens[],
                                       RtPointer values[]) {
    // Holes are not drawn: the outer loop alone (which may be too short on its own).
    if (nloops > 0 && nverts[0] >= 3) {
        // The full parameter list is passed on. polygon reads only the first nverts[0] points,
        // which are the outer loop's.
        polygon(nverts[0], n, tokens, values);
    }
}

void GLPreviewRenderer::pointsPolygons(RtInt npolys, RtInt nverts[], RtInt verts[], RtInt n,
                                       RtToken tokens[], RtPointer values[]) {
    // Unlike polygon, this frame is opened before the P check, so the error branch still reaches
    // endSurface and the pushed matrix is popped.
    PrimitiveParams params(n, tokens, values);
    if (!beginSurface(params.displayList)) {
        return;
    }
    if (params.P == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "No \"P\" list found");
    } else {
        (this->*polygonHook_)(npolys, nverts, verts, params.P, params.N, params.Cs);
    }
    endSurface();
}

void GLPreviewRenderer::pointsGeneralPolygons(RtInt npolys, RtInt nloops[], RtInt nverts[],
                                              RtInt verts[], RtInt n, RtToken tokens[],
                                              RtPointer values[]) {
    PrimitiveParams params(n, tokens, values);
    // The parameters are checked before the frame is opened, so a missing P needs no endSurface.
    if (params.P == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "\"P\" parameter needed.");
        return;
    }
    if (!beginSurface(nullptr)) {
        return;
    }
    // Every loop, holes included, becomes a polygon of its own, its vertices copied into the
    // renderer's reused lists.
    size_t loop = 0, at = 0;
    // loop counts loops across all polygons and at counts entries of verts. For example, npolys 1
    // with nloops {2} and nverts {4,3} reads verts[0..3] for the outer loop and verts[4..6] for
    // the hole.
    for (RtInt p = 0; p < npolys; ++p) {
        for (RtInt l = 0; l < nloops[p]; ++l, ++loop) {
            const RtInt count = nverts[loop];
            // The loop's vertices are compacted into points_ (and normals_ and colours_ when
            // present), so the hook can index them as 0..count-1.
            points_.resize(3 * size_t(count));
            if (params.N != nullptr) normals_.resize(3 * size_t(count));
            if (params.Cs != nullptr) colours_.resize(3 * size_t(count));
            indices_.resize(size_t(count));
            for (RtInt k = 0; k < count; ++k) {
                const size_t src = 3 * size_t(verts[at + size_t(k)]);
                std::memcpy(&points_[3 * size_t(k)], params.P + src, 3 * sizeof(float));
                if (params.N != nullptr) {
                    std::memcpy(&normals_[3 * size_t(k)], params.N + src, 3 * sizeof(float));
                }
                if (params.Cs != nullptr) {
                    std::memcpy(&colours_[3 * size_t(k)], params.Cs + src, 3 * sizeof(float));
                }
                indices_[size_t(k)] = k;
            }
            // at advances even for loops of fewer than three vertices, which are skipped. This
            // keeps the later loops aligned in verts.
            at += size_t(count);
            if (count >= 3) {
                (this->*polygonHook_)(1, &count, indices_.data(), points_.data(),
                                      params.N != nullptr ? normals_.data() : nullptr,
                                      params.Cs != nullptr ? colours_.data() : nullptr);
            }
        }
    }
    endSurface();
}

void GLPreviewRenderer::subdivisionMesh(RtToken, RtInt nfaces, RtInt nvertices[],
                                        RtInt vertices[], RtInt, RtToken[], RtInt[], RtInt[],
                                        RtFloat[], RtInt n, RtToken tokens[],
                                        RtPointer values[]) {
    PrimitiveParams params(n, tokens, values);
    if (!beginSurface(params.displayList)) {
        return;
    }
    if (params.P == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "No \"P\" list found");
        // beginSurface already pushed the matrix and may have opened a list, so this early return
        // must close the frame.
        endSurface();
        return;
    }
    const float* normals = params.N;
    if (normals == nullptr) {
        // Vertex normals: the sum of the unit normals of the faces around each vertex.
        size_t total = 0;
        // Normals are indexed by vertex number, so the buffer covers the largest index used. For
        // example, faces using vertices 0..7 give 24 zeroed floats.
        RtInt largest = -1;
        for (RtInt f = 0; f < nfaces; ++f) total += size_t(nvertices[f]);
        for (size_t i = 0; i < total; ++i) largest = std::max(largest, vertices[i]);
        normals_.assign(3 * size_t(largest + 1), 0.0f);
        size_t at = 0;
        for (RtInt f = 0; f < nfaces; ++f) {
            const RtInt* v = vertices + at;
            float nf[3];
            faceNormal(params.P, v, nf);
            const float len = std::sqrt(nf[0] * nf[0] + nf[1] * nf[1] + nf[2] * nf[2]);
            // Near-zero face normals are left unscaled, so a degenerate face adds almost nothing
            // to its vertices.
            if (len >= 1e-12f) {
                for (float& x : nf) x /= len;
            }
            for (RtInt k = 0; k < nvertices[f]; ++k) {
                // The summed unit normals are not renormalised here. drawPolygons enables
                // GL_NORMALIZE, which scales them to unit length.
                float* out = &normals_[3 * size_t(v[k])];
                for (int m = 0; m < 3; ++m) out[m] += nf[m];
            }
            at += size_t(nvertices[f]);
        }
        normals = normals_.data();
    }
    (this->*polygonHook_)(nfaces, nvertices, vertices, params.P, normals, params.Cs);
    endSurface();
}

// ---- curves and points --------------------------------------------------------------------

void GLPreviewRenderer::curves(RtToken type, RtInt ncurves, RtInt nvertices[], RtToken wrap,
                               RtInt n, RtToken tokens[], RtPointer values[]) {
    // type and wrap are each checked against their two accepted words before any parameter is
    // read. A null token is reported as an empty string.
    const bool cubic = type != nullptr && std::strcmp(type, "cubic") == 0;
    if (!cubic && !(type != nullptr && std::strcmp(type, "linear") == 0)) {
        reportError(RIE_BADTOKEN, RIE_ERROR,
                    "Curves expects \"linear\" or \"cubic\" degree, not \"%s\"",
                    type != nullptr ? type : "");
        return;
    }
    const bool periodic = wrap != nullptr && std::strcmp(wrap, "periodic") == 0;
    if (!periodic && !(wrap != nullptr && std::strcmp(wrap, "nonperiodic") == 0)) {
        reportError(RIE_BADTOKEN, RIE_ERROR,
                    "Curves expects \"periodic\" or \"nonperiodic\" wrap, not \"%s\"",
                    wrap != nullptr ? wrap : "");
        return;
    }
    PrimitiveParams params(n, tokens, values);
    // Pw is preferred to P. Its stride of 4 also carries the weight, which is divided out below.
    const float* source = params.Pw != nullptr ? params.Pw : params.P;
    const int stride = params.Pw != nullptr ? 4 : 3;
    if (source == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "No \"P\" list found");
        return;
    }
    // There is no beginSurface here: the points are taken to world space by hand, and the
    // model-view matrix in force is drawn with as it stands.
    if (!drawing()) {
        return;
    }
    size_t total = 0;
    for (RtInt c = 0; c < ncurves; ++c) total += size_t(nvertices[c]);
    // World-space homogeneous points (w = 1 for "P").
    points_.resize(4 * total);
    const frontend::Transformation* xf = currentTransformation();
    // A zero w leaves the point undivided. Every point is given w = 1 after the transform.
    for (size_t i = 0; i < total; ++i) {
        float* p = &points_[4 * i];
        const float w = stride == 4 ? source[4 * i + 3] : 1.0f;
        const float inv = w != 0 ? 1 / w : 1;
        for (int k = 0; k < 3; ++k) p[k] = source[size_t(stride) * i + size_t(k)] * inv;
        frontend::transformPointInPlace(p, xf, options.shutterOpen);
        p[3] = 1;
    }
    const frontend::GState* gs = currentGState();
    size_t first = 0;
    if (cubic) {
        // The samples per segment come from the v divisions, or else the tessellation level, held
        // to 1..32. For example, 8 samples give 9 vertices per line strip.
        const int steps = std::clamp(gs->vDivisions != 0 ? int(gs->vDivisions)
                                                         : tessellationLevel_,
                                     1, 32);
        const int vstep = gs->vStep;
        for (RtInt c = 0; c < ncurves; ++c) {
            const int k = nvertices[c];
            // Each segment uses four control points starting at s*vstep. For example, nonperiodic
            // with k = 7 and vstep 3 gives (7-4)/3+1 = 2 segments, using 0..3 and 3..6. Periodic
            // with k = 6 and vstep 3 gives 6/3 = 2 segments.
            const int segments = periodic ? k / vstep : (k - 4) / vstep + 1;
            for (int s = 0; s < segments; ++s) {
                glBegin(GL_LINE_STRIP);
                for (int m = 0; m <= steps; ++m) {
                    const float t = float(m) / float(steps);
                    float w[4];
                    geometry::cubicWeights(gs->vBasis, t, w);
                    float q[3] = {0, 0, 0};
                    for (int cp = 0; cp < 4; ++cp) {
                        // The modulo wraps a periodic curve's last segment back to its first
                        // points. For example, with k = 6 the segment at 3 uses 3, 4, 5 and 0.
                        const float* p = &points_[4 * (first + size_t((s * vstep + cp) % k))];
                        for (int a = 0; a < 3; ++a) q[a] += w[cp] * p[a];
                    }
                    glVertex3fv(q);
                }
                glEnd();
            }
            first += size_t(k);
        }
        return;
    }
    glBegin(GL_LINES);
    for (RtInt c = 0; c < ncurves; ++c) {
        const size_t k = size_t(nvertices[c]);
        const float* p = &points_[4 * first];
        // A periodic curve gets one extra closing segment from its last point back to its first.
        // For example, four points draw 3 + 1 line pairs.
        if (periodic && k > 1) {
            glVertex3fv(p + 4 * (k - 1));
            glVertex3fv(p);
        }
        for (size_t i = 0; i + 1 < k; ++i) {
            glVertex3fv(p + 4 * i);
            glVertex3fv(p + 4 * (i + 1));
        }
        first += k;
    }
    glEnd();
}

void GLPreviewRenderer::points(RtInt npoints, RtInt n, RtToken tokens[], RtPointer values[]) {
    PrimitiveParams params(n, tokens, values);
    // Here P is preferred to Pw, the opposite of curves. With Pw, only the first three floats of
    // each point are copied.
    const float* source = params.P != nullptr ? params.P : params.Pw;
    const int stride = params.P != nullptr ? 3 : 4;
    if (source == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "No \"P\" list found in RiPoints");
        return;
    }
    if (!drawing()) {
        return;
    }
    // k turns a width in screen-window units into pixels. For example, pixels 0.01 wide and high
    // give k = 100, so a width of 0.1 is 10 pixels.
    const float pixel = frontend::screenPixelWidth * frontend::screenPixelHeight;
    const float k = pixel > 0 ? 1 / std::sqrt(pixel) : 1;
    const frontend::Transformation* xf = currentTransformation();
    const float* eye = &options.cameraPosition.x;
    for (RtInt i = 0; i < npoints; ++i) {
        float p[3];
        std::memcpy(p, source + size_t(stride) * size_t(i), sizeof p);
        frontend::transformPointInPlace(p, xf, options.shutterOpen);
        float width = 1;
        if (params.width != nullptr) {
            width = params.width[i];
        } else if (params.constantWidth != nullptr) {
            width = params.constantWidth[0];
        }
        float size = width * k;
        // In perspective the size shrinks with world distance from the camera position. For
        // example, 10 pixels at distance 5 become 2.
        if (!options.orthographic) {
            const float d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
            const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            size = distance > 0 ? size / distance : size;
        }
        // A zero, negative or non-finite size falls back to one pixel. glPointSize is set outside
        // glBegin, so each point needs its own begin and end.
        glPointSize(std::isfinite(size) && size > 0 ? size : 1.0f);
        glBegin(GL_POINTS);
        glVertex3fv(p);
        glEnd();
    }
}

// ---- procedurals ----------------------------------------------------------------------------

void GLPreviewRenderer::procedural(RtPointer data, RtBound bound, RtProcSubdivFunc subdivide,
                                   RtProcFreeFunc freeData) {
    // The bound goes to world space and then through the camera transformation. A box whose
    // largest camera depth is nearer than the near clip is never subdivided.
    RtBound world, camera;
    frontend::transformBound(world, bound, currentTransformation(), options.shutterOpen,
                             options.shutterClose);
    frontend::transformBound(camera, world, options.camera.get(), options.shutterOpen,
                             options.shutterClose);
    if (subdivide != nullptr && camera[5] >= options.nearClip) {
        float zmin = std::max(camera[4], options.nearClip), zmax = camera[5];
        // In orthographic views the divide below is by 1, so x and y are used as they are.
        if (options.orthographic) {
            zmin = zmax = 1;
        }
        float box[4] = {1e30f, -1e30f, 1e30f, -1e30f};
        // The box's 8 corners are projected by x/z and y/z, and their screen-window extent is
        // gathered into box as left, right, bottom and top.
        for (int c = 0; c < 8; ++c) {
            const float x = camera[(c & 1) ? 1 : 0], y = camera[(c & 2) ? 3 : 2];
            const float z = (c & 4) ? zmax : zmin;
            box[0] = std::min(box[0], x / z);
            box[1] = std::max(box[1], x / z);
            box[2] = std::min(box[2], y / z);
            box[3] = std::max(box[3], y / z);
        }
        const float L = options.screenWindow[0], R = options.screenWindow[1];
        const float B = options.screenWindow[2], T = options.screenWindow[3];
        const float pw = frontend::screenPixelWidth, ph = frontend::screenPixelHeight;
        const int W = options.effectiveXResolution, H = options.effectiveYResolution;
        auto cell = [](float v) {
            return std::isfinite(v) ? double(std::floor(std::clamp(v, -1e9f, 1e9f))) : 0.0;
        };
        // Screen-window units become pixel cells about the raster centre, widened by one pixel on
        // each side, with y flipped. For example, L = -1, R = 1, W = 640 and pw = 2/640 turn x =
        // -0.5 into cell -160, so x0 = 159.
        const double x0 = cell((box[0] - (L + R) / 2) / pw) + W / 2 - 1;
        const double x1 = cell((box[1] - (L + R) / 2) / pw) + W / 2 + 1;
        const double y0 = H / 2 - cell((box[3] - (B + T) / 2) / ph) - 1;
        const double y1 = H / 2 - cell((box[2] - (B + T) / 2) / ph) + 1;
        // Only a box touching the raster is subdivided. Its pixel area is passed as the detail
        // size.
        if (x0 <= options.xResolution && x1 >= 0 && y0 <= options.yResolution && y1 >= 0) {
            subdivide(data, float((x1 - x0) * (y1 - y0)));
        }
    }
    // The free function runs whether or not the box was subdivided or culled.
    if (freeData != nullptr) {
        freeData(data);
    }
}

// ---- the drawing hooks ----------------------------------------------------------------------

void GLPreviewRenderer::drawGrid(int nu, int nv, bool flip, bool compute) {
    // The inside orientation reverses normals. Freshly computed normals are negated only for
    // inside; given normals are negated when the tessellator's flip disagrees with inside, so flip
    // and inside together cancel.
    const bool inside = (currentGState()->orientation & 1) != 0;
    const size_t count = 3 * size_t(nu + 1) * size_t(nv + 1);
    bool negate;
    if (compute) {
        computeGridNormals(grid_);
        negate = inside;
    } else {
        negate = flip != inside;
    }
    // The negation is done in place, so grid_.N is left reversed after this call.
    if (negate) {
        for (size_t i = 0; i < count; ++i) grid_.N[i] = -grid_.N[i];
    }
    // GL_NORMALIZE rescales normals that are not unit length or that the model-view matrix has
    // scaled.
    glEnable(GL_NORMALIZE);
    glFrontFace(frontFace());
    // Each row j becomes one quad strip pairing points of row j with row j+1, which gives nu quads
    // per row.
    for (int j = 0; j < nv; ++j) {
        glBegin(GL_QUAD_STRIP);
        for (int i = 0; i <= nu; ++i) {
            glNormal3fv(grid_.n(i, j));
            glVertex3fv(grid_.p(i, j));
            glNormal3fv(grid_.n(i, j + 1));
            glVertex3fv(grid_.p(i, j + 1));
        }
        glEnd();
    }
    polygonCount_ += long(nu) * nv;
    glDisable(GL_NORMALIZE);
}

void GLPreviewRenderer::drawPolygons(int count, const RtInt* nverts, const RtInt* indices,
                                     const float* P, const float* N, const float* Cs) {
    const bool inside = (currentGState()->orientation & 1) != 0;
    glEnable(GL_NORMALIZE);
    glFrontFace(frontFace());
    // With no normals the face normal set below is shared by all of a face's vertices, and flat
    // shading is used.
    glShadeModel(N != nullptr ? GL_SMOOTH : GL_FLAT);
    // Runs of triangles and of quads share one batch; a polygon's vertices go in reverse
    // order, and in a batch they are turned cyclically so that the vertex that flat shading
    // takes (the last of a batched face, the first of a GL polygon) stays the same one.
    GLenum open = 0;
    size_t at = 0;
    for (int p = 0; p < count; ++p) {
        const int k = nverts[p];
        const RtInt* idx = indices + at;
        at += size_t(k);
        const GLenum mode = k == 3 ? GL_TRIANGLES : k == 4 ? GL_QUADS : GL_POLYGON;
        // A batch is closed when the primitive type changes. GL_POLYGON is closed every time,
        // because each polygon needs its own glBegin.
        if (open != 0 && (mode != open || mode == GL_POLYGON)) {
            glEnd();
            open = 0;
        }
        if (open == 0) {
            glBegin(mode);
            open = mode;
        }
        // The face normal is taken from the vertices in their given order and negated for inside
        // orientation, before the reversed emission below.
        if (N == nullptr) {
            float nf[3];
            faceNormal(P, idx, nf);
            if (inside) {
                for (float& x : nf) x = -x;
            }
            glNormal3fv(nf);
        }
        // The order gives m = first, first-1, ..., with wraparound. A triangle emits 1, 0, 2; a
        // quad emits 2, 1, 0, 3; a pentagon polygon emits 4, 3, 2, 1, 0. The provoking vertex is
        // therefore always the face's last index.
        const int first = mode == GL_POLYGON ? k - 1 : k - 2;
        for (int n = 0; n < k; ++n) {
            const int m = (first - n + k) % k;
            const size_t v = 3 * size_t(idx[m]);
            if (N != nullptr) glNormal3fv(N + v);
            if (Cs != nullptr) glColor3fv(Cs + v);
            glVertex3fv(P + v);
        }
        // The count goes up once per face, whatever its vertex count.
        ++polygonCount_;
    }
    if (open != 0) {
        glEnd();
    }
    // Shading goes back to smooth, so later primitives do not inherit the flat mode.
    glShadeModel(GL_SMOOTH);
    glDisable(GL_NORMALIZE);
    if (Cs != nullptr) {
        // Vertex colours change the material through the colour tracking: restore it.
        glColor3fv(currentGState()->color);
    }
}

// ---- sketch ---------------------------------------------------------------------------------

void GLPreviewRenderer::sketchLineColor() {
    // A channel too close to the background is replaced by its complement. For example, colour 0.9
    // on background 1.0 differs by 0.1, so the line uses 0.1; colour 0.5 on background 0 stays
    // 0.5.
    const float* c = currentGState()->color;
    const float* bg = options.clearColor;
    RtColor line;
    for (int k = 0; k < 3; ++k) {
        line[k] = std::fabs(c[k] - bg[k]) <= 0.2f ? 1 - c[k] : c[k];
    }
    color(line);
}

void GLPreviewRenderer::sketchEye(float eye[3], float dir[3], float* scale) const {
    const frontend::Transformation* xf = currentTransformation();
    // The camera position and direction are mapped into the object space of the current
    // transformation, since the sketch is drawn under that matrix.
    frontend::inverseTransformPoint(&options.cameraPosition.x, xf, options.shutterOpen, eye);
    frontend::inverseTransformVector(&options.cameraDirection.x, xf, options.shutterOpen, dir);
    // With a unit camera direction and a uniform scale s, the mapped direction has length 1/s.
    // scale is then s, which turns object-space distances into world-space ones.
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    *scale = len > 0 ? 1 / len : 1;
    if (len >= 1e-12f) {
        for (int k = 0; k < 3; ++k) dir[k] /= len;
    }
}

void GLPreviewRenderer::sketchEdge(const float* a, const float* b, const float eye[3],
                                   const float dir[3], float scale) {
    float ab = 0, ea = 0;
    for (int k = 0; k < 3; ++k) {
        ab += (a[k] - b[k]) * (a[k] - b[k]);
        ea += (a[k] - eye[k]) * (a[k] - eye[k]);
    }
    // r is 1% of the scaled distance to the eye, capped at a quarter of the edge's length, so
    // short edges are not displaced past their own size.
    const float r = std::min(std::sqrt(ea) * scale * 0.01f, 0.25f * std::sqrt(ab));
    for (const float* x : {a, b}) {
        float q[3];
        for (int k = 0; k < 3; ++k) {
            // Each end is moved 0.75r against the camera direction, plus a random offset of r
            // times (0.5 minus a random number) on each axis. This gives a hand-drawn wobble that
            // differs on every call.
            q[k] = x[k] - r * (0.75f * dir[k] + (0.5f - raytrace::randomUniform()));
        }
        glVertex3fv(q);
    }
}

void GLPreviewRenderer::sketchGridLines(int nu, int nv) {
    float eye[3], dir[3], scale;
    sketchEye(eye, dir, &scale);
    // The sign of n·(p−eye) tells on which side of the surface the eye lies at that grid point.
    // This relies on the normals drawGrid has just computed.
    auto facing = [&](int i, int j) {
        const float* p = grid_.p(i, j);
        const float* n = grid_.n(i, j);
        return n[0] * (p[0] - eye[0]) + n[1] * (p[1] - eye[1]) + n[2] * (p[2] - eye[2]);
    };
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glBegin(GL_LINES);
    for (int j = 0; j <= nv; ++j) {
        for (int i = 0; i <= nu; ++i) {
            const float here = facing(i, j);
            // Edges on the grid's border are always drawn. Interior edges are drawn only where the
            // facing sign changes between neighbours, which marks a silhouette.
            if (i < nu && (j == 0 || j == nv || here * facing(i, j - 1) < 0)) {
                sketchEdge(grid_.p(i, j), grid_.p(i + 1, j), eye, dir, scale);
            }
            if (j < nv && (i == 0 || i == nu || here * facing(i - 1, j) < 0)) {
                sketchEdge(grid_.p(i, j), grid_.p(i, j + 1), eye, dir, scale);
            }
        }
    }
    glEnd();
    polygonCount_ += long(nu) * nv;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void GLPreviewRenderer::sketchPolygonLines(int count, const RtInt* nverts, const RtInt* indices,
                                           const float* P) {
    float eye[3], dir[3], scale;
    sketchEye(eye, dir, &scale);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glBegin(GL_LINES);
    size_t at = 0;
    for (int p = 0; p < count; ++p) {
        const int k = nverts[p];
        const RtInt* idx = indices + at;
        at += size_t(k);
        // A lone polygon is always fully outlined. For larger sets, a face at 60° to the view
        // direction has |cos| 0.5 and is skipped, while one at 80° (0.17) is outlined.
        if (count >= 2) {
            // Of several polygons only those seen nearly edge-on are outlined.
            float nf[3];
            faceNormal(P, idx, nf);
            const float len = std::sqrt(nf[0] * nf[0] + nf[1] * nf[1] + nf[2] * nf[2]);
            const float facing = nf[0] * dir[0] + nf[1] * dir[1] + nf[2] * dir[2];
            if (len > 0 && std::fabs(facing / len) > 0.35f) {
                continue;
            }
        }
        for (int m = 0; m < k; ++m) {
            sketchEdge(P + 3 * size_t(idx[m]), P + 3 * size_t(idx[(m + 1) % k]), eye, dir, scale);
        }
    }
    glEnd();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void GLPreviewRenderer::drawSketchGrid(int nu, int nv, bool, bool) {
    // GL_LEQUAL lets the lines pass the depth test where they lie exactly on the filled surface.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_LIGHTING);
    // The surface is filled unlit in the background colour, so it hides the lines behind it and
    // leaves only lines visible.
    color(options.clearColor);
    // Compute is forced true so the grid's normals are fresh for the facing test in
    // sketchGridLines.
    drawGrid(nu, nv, false, true);
    sketchLineColor();
    glEnable(GL_LIGHTING);
    sketchGridLines(nu, nv);
    glDepthFunc(GL_LESS);
    color(currentGState()->color);
}

void GLPreviewRenderer::drawSketchPolygons(int count, const RtInt* nverts, const RtInt* indices,
                                           const float* P, const float*, const float*) {
    glDisable(GL_LIGHTING);
    color(options.clearColor);
    // The given normals and colours are dropped: the fill is flat and coloured only by the
    // background colour set just before.
    drawPolygons(count, nverts, indices, P, nullptr, nullptr);
    sketchLineColor();
    glEnable(GL_LIGHTING);
    sketchPolygonLines(count, nverts, indices, P);
    glDepthFunc(GL_LESS);
    color(currentGState()->color);
}

}  // namespace pavo::prevu
