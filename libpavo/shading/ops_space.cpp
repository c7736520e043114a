// Transforms of points, vectors, normals and matrices between the current (world) space and
// named spaces: by numeric space code, by one or two space names, or by a matrix. The
// renderer's transformations come through ShadingServices, evaluated at the record's time.

#include <cstdio>
#include <cstring>

#include "frontend/errors.h"
#include "geometry/shadervars.h"
#include "shading/mat4.h"
#include "shading/optable.h"
#include "shading/services.h"
#include "shading/string_ids.h"
#include "shading/vm.h"

namespace pavo::shading {

namespace {

// NONE leaves values unchanged. It covers world, current, and a lookup that failed. TRANSFORM
// applies m in the given direction. SCREEN, RASTER and NDC are worked out from the camera setup
// rather than from a matrix.
enum class SpaceKind { NONE, TRANSFORM, SCREEN, RASTER, NDC };

struct Space {
    SpaceKind kind = SpaceKind::NONE;
    int direction = 0;  // +1 forward (world to the space), -1 inverse, 0 no change
    // Filled only when kind is TRANSFORM.
    SpaceMatrices m;
};

void reportSpace(const char* name) {
    frontend::reportError(RIE_LIMIT, RIE_ERROR, "illegal transform space in shader: \"%s\"", name);
}

// Names are compared by pointer below, so a name matches only when it comes from the same intern
// table as these.
struct SpaceNames {
    const char *shader = internText("shader"), *object = internText("object"),
               *world = internText("world"), *current = internText("current"),
               *camera = internText("camera"), *eye = internText("eye"),
               *screen = internText("screen"), *raster = internText("raster"),
               *ndc = internText("NDC");
};
// Built on first call and shared by every handler.
const SpaceNames& names() {
    static const SpaceNames n;
    return n;
}

// The transformation and direction a name stands for; unknown names are reported.
Space lookupShaderSpace(const char* name, const geometry::ShaderVars& sv) {
    const SpaceNames& n = names();
    ShadingServices& svc = shadingServices();
    Space s;
    // World and current return the default: NONE with direction 0.
    if (name == n.world || name == n.current)
        return s;
    if (name == n.screen || name == n.raster || name == n.ndc) {
        s.kind = name == n.screen ? SpaceKind::SCREEN
                                  : (name == n.raster ? SpaceKind::RASTER : SpaceKind::NDC);
        s.direction = 1;
        return s;
    }
    // Shader and object use the inverse (-1), and camera and eye use the forward matrix (+1). Any
    // other name is asked for as a coordinate system with -1. If spaceTransform refuses, the name
    // is reported and s stays NONE, so callers leave the value unchanged.
    SpaceRole role = SpaceRole::COORDSYS;
    int direction = -1;
    if (name == n.shader) {
        role = SpaceRole::SHADER;
    } else if (name == n.object) {
        role = SpaceRole::OBJECT;
    } else if (name == n.camera || name == n.eye) {
        role = SpaceRole::CAMERA;
        direction = 1;
    }
    if (svc.spaceTransform(role, name, sv, s.m)) {
        s.kind = SpaceKind::TRANSFORM;
        s.direction = direction;
    } else {
        reportSpace(name);
    }
    return s;
}

// A null name is passed, since these roles need no name.
bool roleTransform(SpaceRole role, const geometry::ShaderVars& sv, SpaceMatrices& m) {
    return shadingServices().spaceTransform(role, nullptr, sv, m);
}

// Normals carried by a transformation: forward uses the inverse transpose.
void normalForward(const SpaceMatrices& m, float n[3]) {
    mat4TransformByTranspose(m.inverse, n);
}
// Transposing the matrix itself undoes normalForward, the same way the inverse undoes the matrix
// for points.
void normalInverse(const SpaceMatrices& m, float n[3]) {
    mat4TransformByTranspose(m.matrix, n);
}

// A normal from current space to the named space.
void normalToSpace(const Space& s, const geometry::ShaderVars& sv, float n[3]) {
    if (s.kind == SpaceKind::TRANSFORM) {
        if (s.direction > 0)
            normalForward(s.m, n);
        else if (s.direction < 0)
            normalInverse(s.m, n);
        return;
    }
    if (s.kind == SpaceKind::NONE)
        return;
    // Non-matrix spaces first carry the normal into camera space.
    CameraSetup cam = shadingServices().camera();
    SpaceMatrices camera;
    if (roleTransform(SpaceRole::CAMERA, sv, camera))
        mat4TransformVector(camera.matrix, n);
    if (s.kind == SpaceKind::SCREEN) {
        // Screen divides x and y by screenScale·z, but only for a perspective camera and z >=
        // 1e-10. Otherwise x and y stay as they are.
        if (n[2] >= 1e-10f && !cam.orthographic) {
            n[0] /= cam.screenScale * n[2];
            n[1] /= cam.screenScale * n[2];
        }
        return;
    }
    if (n[2] > 1e-10f && !cam.orthographic) {
        n[0] /= n[2];
        n[1] /= n[2];
    }
    // xResolution/2 is integer division, so 641 gives 320. Raster puts its origin at the top left
    // with y flipped: a camera x of 0 maps to 320, which NDC divides by 640 to 0.5.
    n[0] = n[0] / cam.screenPixelWidth + float(cam.xResolution / 2);
    n[1] = float(cam.yResolution / 2) - n[1] / cam.screenPixelHeight;
    if (s.kind == SpaceKind::NDC) {
        n[0] /= float(cam.xResolution);
        n[1] /= float(cam.yResolution);
    }
}

// A normal from the named space to current space.
void normalFromSpace(const Space& s, const geometry::ShaderVars& sv, float n[3]) {
    if (s.kind == SpaceKind::TRANSFORM) {
        if (s.direction > 0)
            normalInverse(s.m, n);
        else if (s.direction < 0)
            normalForward(s.m, n);
        return;
    }
    if (s.kind == SpaceKind::NONE)
        return;
    // This undoes normalToSpace in reverse order: the NDC scale, then the pixel mapping, then the
    // perspective divide, and finally the camera matrix.
    CameraSetup cam = shadingServices().camera();
    if (s.kind == SpaceKind::SCREEN) {
        if (!cam.orthographic) {
            n[0] *= cam.screenScale * n[2];
            n[1] *= cam.screenScale * n[2];
        }
    } else {
        if (s.kind == SpaceKind::NDC) {
            n[0] *= float(cam.xResolution);
            n[1] *= float(cam.yResolution);
        }
        n[0] = (n[0] - float(cam.xResolution / 2)) * cam.screenPixelWidth;
        // The negation undoes the y flip of the raster mapping.
        n[1] = -(n[1] - float(cam.yResolution / 2)) * cam.screenPixelHeight;
        if (!cam.orthographic) {
            n[0] *= n[2];
            n[1] *= n[2];
        }
    }
    SpaceMatrices camera;
    if (roleTransform(SpaceRole::CAMERA, sv, camera))
        mat4TransformVector(camera.inverse, n);
}

// ---- numeric space codes ----

void reportCode(float code) {
    char buf[32];
    // %g gives compact text, so the report shows 5 for a code of 5.0.
    std::snprintf(buf, sizeof buf, "%g", double(code));
    reportSpace(buf);
}

void opPtransform(VmContext& c) {
    // The code is in s[0] and the point in the three slots after it, and three slots are left as
    // the result. Codes are compared exactly, so 1.5 is reported. Code 4 is accepted and changes
    // nothing.
    float* s = reshapeTop(c, 4, 3);
    float code = s[0];
    float* p = s + 1;
    SpaceMatrices m;
    // Codes 1 and 2 apply the inverse of the shader or object transform. Codes 101 and 102 apply
    // the forward matrix, and code 3 applies the camera matrix.
    if (code == 1.0f || code == 101.0f) {
        if (roleTransform(SpaceRole::SHADER, *c.sv, m))
            mat4TransformPoint(code == 1.0f ? m.inverse : m.matrix, p);
    } else if (code == 2.0f || code == 102.0f) {
        if (roleTransform(SpaceRole::OBJECT, *c.sv, m))
            mat4TransformPoint(code == 2.0f ? m.inverse : m.matrix, p);
    } else if (code == 3.0f) {
        if (roleTransform(SpaceRole::CAMERA, *c.sv, m))
            mat4TransformPoint(m.matrix, p);
    } else if (code != 4.0f) {
        reportCode(code);
    }
}

void opVtransform(VmContext& c) {
    float* s = reshapeTop(c, 4, 3);
    float code = s[0];
    float* v = s + 1;
    SpaceMatrices m;
    // Vectors have no 101 or 102 form, and they accept 0 as well as 4 as no change.
    if (code == 1.0f || code == 2.0f) {
        if (roleTransform(code == 1.0f ? SpaceRole::SHADER : SpaceRole::OBJECT, *c.sv, m))
            mat4TransformVector(m.inverse, v);
    } else if (code == 3.0f) {
        if (roleTransform(SpaceRole::CAMERA, *c.sv, m))
            mat4TransformVector(m.matrix, v);
    } else if (code != 0.0f && code != 4.0f) {
        reportCode(code);
    }
}

void opNtransform(VmContext& c) {
    float* s = reshapeTop(c, 4, 3);
    float code = s[0];
    float* n = s + 1;
    SpaceMatrices m;
    // Transposing m.matrix gives the inverse transpose of m.inverse, which is the matrix points
    // use for the same code. This keeps normals perpendicular to transformed surfaces.
    if (code == 1.0f || code == 2.0f) {
        if (roleTransform(code == 1.0f ? SpaceRole::SHADER : SpaceRole::OBJECT, *c.sv, m))
            normalInverse(m, n);
    } else if (code == 3.0f) {
        if (roleTransform(SpaceRole::CAMERA, *c.sv, m))
            normalForward(m, n);
    } else if (code != 0.0f && code != 4.0f) {
        reportCode(code);
    }
}

// ---- named spaces ----

bool spaceMatrix(const char* from, const char* to, const geometry::ShaderVars& sv, float out[16]) {
    return shadingServices().spaceToSpaceMatrix(from, to, sv, out);
}

void opPtransforms(VmContext& c) {
    // The target name is on top. A point under a faulted record (c.done) is left as it is.
    const char* to = stringText(popString(c));
    float* p = topFloats(c, 3);
    float m[16];
    if (!c.done && spaceMatrix(names().current, to, *c.sv, m))
        mat4TransformPoint(m, p);
}

void opPtransformss(VmContext& c) {
    // The source name is popped first, so it lies above the target name.
    const char* from = stringText(popString(c));
    const char* to = stringText(popString(c));
    float* p = topFloats(c, 3);
    float m[16];
    if (!c.done && spaceMatrix(from, to, *c.sv, m))
        mat4TransformPoint(m, p);
}

void opVtransforms(VmContext& c) {
    const char* to = stringText(popString(c));
    float* v = topFloats(c, 3);
    float m[16];
    if (!c.done && spaceMatrix(names().current, to, *c.sv, m))
        mat4TransformVector(m, v);
}

void opVtransformss(VmContext& c) {
    const char* from = stringText(popString(c));
    const char* to = stringText(popString(c));
    float* v = topFloats(c, 3);
    float m[16];
    if (!c.done && spaceMatrix(from, to, *c.sv, m))
        mat4TransformVector(m, v);
}

void opNtransforms(VmContext& c) {
    const char* to = stringText(popString(c));
    float* n = topFloats(c, 3);
    if (c.done)
        return;
    // Normals go through lookupShaderSpace rather than one combined matrix, so screen, raster and
    // NDC use the camera formulas.
    Space s = lookupShaderSpace(to, *c.sv);
    normalToSpace(s, *c.sv, n);
}

void opNtransformss(VmContext& c) {
    const char* from = stringText(popString(c));
    const char* to = stringText(popString(c));
    float* n = topFloats(c, 3);
    if (c.done)
        return;
    Space f = lookupShaderSpace(from, *c.sv);
    // The source space is undone into current space first, and only then is the target space
    // applied.
    normalFromSpace(f, *c.sv, n);
    Space t = lookupShaderSpace(to, *c.sv);
    normalToSpace(t, *c.sv, n);
}

// A matrix carried to a named space (mtransforms); reports names that give no transformation.
void matrixToSpace(const char* name, const Space& s, float m[16]) {
    if (s.kind != SpaceKind::TRANSFORM) {
        // Screen, raster and NDC have no matrix for mtransform and are reported. NONE is silent
        // only for world and current.
        if (s.kind != SpaceKind::NONE || (name != names().world && name != names().current))
            reportSpace(name);
        return;
    }
    // Uses the same direction rule as for points: the forward matrix for +1 and the inverse for
    // -1.
    mat4Multiply(m, s.direction > 0 ? s.m.matrix : s.m.inverse, m);
}

void opMtransforms(VmContext& c) {
    const char* to = stringText(popString(c));
    float* m = topFloats(c, 16);
    if (c.done)
        return;
    Space s = lookupShaderSpace(to, *c.sv);
    matrixToSpace(to, s, m);
}

void opMtransformss(VmContext& c) {
    const char* from = stringText(popString(c));
    const char* to = stringText(popString(c));
    float* m = topFloats(c, 16);
    if (c.done)
        return;
    Space f = lookupShaderSpace(from, *c.sv);
    // The source side uses the opposite matrices from matrixToSpace, so it first returns the
    // matrix to current space.
    if (f.kind == SpaceKind::TRANSFORM)
        mat4Multiply(m, f.direction > 0 ? f.m.inverse : f.m.matrix, m);
    else if (f.kind != SpaceKind::NONE || (from != names().world && from != names().current))
        reportSpace(from);
    Space t = lookupShaderSpace(to, *c.sv);
    matrixToSpace(to, t, m);
}

// ---- by a matrix ----

void opPtransformm(VmContext& c) {
    // The 16 matrix slots come first and the point follows at s + 16. Three slots are left as the
    // result.
    float* s = reshapeTop(c, 19, 3);
    mat4TransformPoint(s, s + 16, false);
}

void opVtransformm(VmContext& c) {
    float* s = reshapeTop(c, 19, 3);
    mat4TransformVector(s, s + 16);
}

void opNtransformm(VmContext& c) {
    float* s = reshapeTop(c, 19, 3);
    float inv[16];
    // A normal is carried by the inverse transpose of the given matrix.
    mat4Invert(s, inv);
    mat4TransformByTranspose(inv, s + 16);
}

void opPtransformms(VmContext& c) {
    const char* to = stringText(popString(c));
    float* s = reshapeTop(c, 19, 3);
    float inv[16], m[16];
    // The given matrix is inverted, carrying the point back into current space before the named
    // space is applied.
    mat4Invert(s, inv);
    float* p = s + 16;
    mat4TransformPoint(inv, p, false);
    if (!c.done && spaceMatrix(names().current, to, *c.sv, m))
        mat4TransformPoint(m, p);
}

void opVtransformms(VmContext& c) {
    const char* to = stringText(popString(c));
    float* s = reshapeTop(c, 19, 3);
    float inv[16], m[16];
    mat4Invert(s, inv);
    float* v = s + 16;
    mat4TransformVector(inv, v);
    if (!c.done && spaceMatrix(names().current, to, *c.sv, m))
        mat4TransformVector(m, v);
}

void opNtransformms(VmContext& c) {
    const char* to = stringText(popString(c));
    float* s = reshapeTop(c, 19, 3);
    float* n = s + 16;
    // Here the transpose of the given matrix is applied directly, with no inversion. The result
    // then goes on to the named space through the camera-aware path.
    mat4TransformByTranspose(s, n);
    if (c.done)
        return;
    Space t = lookupShaderSpace(to, *c.sv);
    normalToSpace(t, *c.sv, n);
}

// ---- conversions ----

void opFtov(VmContext& c) {
    float* s = reshapeTop(c, 1, 3);
    float x = s[0];
    // The float is copied into all three result slots, so 2 becomes (2,2,2). The slots lie at
    // s[-2] through s[0].
    s[-2] = s[-1] = s[0] = x;
}

void opFtom(VmContext& c) {
    float* s = reshapeTop(c, 1, 16);
    float x = s[0];
    // The 16 result slots end at s, so the matrix starts 15 slots below. mat4Identity receives x
    // to fill them.
    mat4Identity(s - 15, x);
}

}  // namespace

void registerSpaceOps() {
    const struct {
        Op op;
        OpHandler h;
    } HANDLERS[] = {
        {Op::PTRANSFORM, opPtransform},
        {Op::VTRANSFORM, opVtransform},
        {Op::NTRANSFORM, opNtransform},
        {Op::PTRANSFORMS, opPtransforms},
        {Op::VTRANSFORMS, opVtransforms},
        {Op::NTRANSFORMS, opNtransforms},
        {Op::MTRANSFORMS, opMtransforms},
        {Op::PTRANSFORMSS, opPtransformss},
        {Op::VTRANSFORMSS, opVtransformss},
        {Op::NTRANSFORMSS, opNtransformss},
        {Op::MTRANSFORMSS, opMtransformss},
        {Op::PTRANSFORMM, opPtransformm},
        {Op::VTRANSFORMM, opVtransformm},
        {Op::NTRANSFORMM, opNtransformm},
        {Op::PTRANSFORMMS, opPtransformms},
        {Op::VTRANSFORMMS, opVtransformms},
        {Op::NTRANSFORMMS, opNtransformms},
        {Op::FTOV, opFtov},
        {Op::FTOM, opFtom},
    };
    // Each op in the table is installed with its handler.
    for (const auto& h : HANDLERS) setOpHandler(h.op, h.h);
}

}  // namespace pavo::shading
