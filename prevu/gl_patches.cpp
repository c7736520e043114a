// Patches, patch meshes, NURBS and object definitions as GL geometry.
#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "prevu/gl_preview_renderer.h"
#include "prevu/primitive_params.h"

namespace pavo::prevu {

using frontend::reportError;

// Gives the divisions for each side of a bicubic patch. A nonzero udivisions attribute wins after
// clampDivisions; otherwise it is half the tessellation level with a floor of 1, so level 5 gives
// 2 and level 1 gives 1 rather than 0. vDivisions is not read here, so both directions get the
// same count.
int GLPreviewRenderer::patchDivisions() const {
    const frontend::GState* gs = currentGState();
    if (gs->uDivisions != 0) {
        return clampDivisions(gs->uDivisions, "udivisions");
    }
    return std::max(1, tessellationLevel_ / 2);
}

void GLPreviewRenderer::bilinearPatch(RtInt n, RtToken tokens[], RtPointer values[],
                                      RtInt uIndex, RtInt uPatches, RtInt vIndex,
                                      RtInt vPatches) {
    PrimitiveParams params(n, tokens, values);
    const char* token = nullptr;
    const float* position = params.position(&token);
    // With no position data, or when beginSurface refuses, nothing is drawn and endSurface is not
    // called; every other path pairs beginSurface with endSurface.
    if (position == nullptr || !beginSurface(params.displayList)) {
        return;
    }
    // The grid holds one quad of four corners. The hook draws it with one division each way, gets
    // the low bit of the current orientation as its third argument, and computes normals only when
    // none were given.
    tessellateBilinear(grid_, token, position, params.N, uIndex, uPatches, vIndex, vPatches);
    // Given normals are used as they are; without them they come from the grid.
    (this->*gridHook_)(1, 1, (currentGState()->orientation & 1) != 0, params.N == nullptr);
    endSurface();
}

void GLPreviewRenderer::bicubicPatch(RtInt n, RtToken tokens[], RtPointer values[],
                                     RtInt uIndex, RtInt uPatches, RtInt vIndex,
                                     RtInt vPatches) {
    PrimitiveParams params(n, tokens, values);
    const char* token = nullptr;
    const float* position = params.position(&token);
    if (position == nullptr || !beginSurface(params.displayList)) {
        return;
    }
    drawPatch(false, uIndex, uPatches, vIndex, vPatches, token, position, nullptr);
    endSurface();
}

// Shared by single patches and patch meshes: the index and count pairs place the patch in its mesh
// and are passed on to the tessellators. A bilinear patch becomes one quad. A bicubic patch is
// converted with the current basis and steps and sampled into divisions × divisions quads; for
// example, tessellation level 8 with no udivisions gives a 4 × 4 grid. Normals are not used on the
// bicubic path.
void GLPreviewRenderer::drawPatch(bool bilinear, int uIndex, int uCount, int vIndex, int vCount,
                                  const char* token, const float* values, const float* normals) {
    if (bilinear) {
        tessellateBilinear(grid_, token, values, normals, uIndex, uCount, vIndex, vCount);
        (this->*gridHook_)(1, 1, false, normals == nullptr);
        return;
    }
    const frontend::GState* gs = currentGState();
    BicubicPoints points;
    bicubicPointsFrom(points, token, values, uIndex, uCount, vIndex, vCount, gs->uStep, gs->vStep);
    const int divisions = patchDivisions();
    tessellateBicubic(grid_, divisions, gs->uBasis, gs->vBasis, points);
    (this->*gridHook_)(divisions, divisions, false, false);
}

void GLPreviewRenderer::patchMesh(RtToken type, RtInt nu, RtToken uwrap, RtInt nv,
                                  RtToken vwrap, RtInt n, RtToken tokens[], RtPointer values[]) {
    // Only the exact tokens "bicubic" and "bilinear" are accepted; a null or other type is
    // reported before any parameter is read, and nothing is drawn.
    const bool bicubic = type != nullptr && std::strcmp(type, "bicubic") == 0;
    if (!bicubic && !(type != nullptr && std::strcmp(type, "bilinear") == 0)) {
        reportError(RIE_BADTOKEN, RIE_ERROR, "Unknown patch type: \"%s\"",
                    type != nullptr ? type : "");
        return;
    }
    PrimitiveParams params(n, tokens, values);
    const char* token = nullptr;
    const float* position = params.position(&token);
    if (position == nullptr || !beginSurface(params.displayList)) {
        return;
    }
    // The position token sets the layout of each vertex and so the stride through position: "Pz"
    // holds one height, "Pw" four homogeneous floats, anything else three.
    const bool heights = std::strcmp(token, "Pz") == 0;
    const bool rational = std::strcmp(token, "Pw") == 0;
    const int stride = heights ? 1 : rational ? 4 : 3;
    const bool uPeriodic = uwrap != nullptr && std::strcmp(uwrap, "periodic") == 0;
    const bool vPeriodic = vwrap != nullptr && std::strcmp(vwrap, "periodic") == 0;
    // Height fields are laid over the unit square: column c maps to x = c/(nu-1) and row r to y =
    // r/(nv-1). With nu = 5 this gives x = 0, 0.25, …, 1. The floor of 1 keeps a single row or
    // column from dividing by zero.
    const float uSpan = float(std::max(nu - 1, 1)), vSpan = float(std::max(nv - 1, 1));
    // One patch's control points as "P" (or "Pw" for a rational mesh).
    float patch[16 * 4];
    // Copies the vertex at (row, col), in rows of nu vertices, into out as x, y, z, plus w when
    // keepW. Callers wrap row and col with %, so periodic meshes reuse the first rows and columns.
    auto fetch = [&](int row, int col, float* out, bool keepW) {
        const float* v = position + size_t(stride) * (size_t(row) * size_t(nu) + size_t(col));
        if (heights) {
            out[0] = float(col) / uSpan;
            out[1] = float(row) / vSpan;
            out[2] = v[0];
        } else {
            std::memcpy(out, v, 3 * sizeof(float));
            if (keepW) out[3] = v[3];
        }
    };
    const frontend::GState* gs = currentGState();
    if (bicubic) {
        const int su = gs->uStep, sv = gs->vStep;
        // An open mesh with nu = 7 and a step of 3 gives (7-4)/3+1 = 2 patches, starting at
        // columns 0 and 3. A periodic one with nu = 6 gives 6/3 = 2, and the second patch wraps
        // from column 3 back to column 0.
        const int uPatches = uPeriodic ? nu / su : (nu - 4) / su + 1;
        const int vPatches = vPeriodic ? nv / sv : (nv - 4) / sv + 1;
        // Height points become three-float "P" points, so only rational meshes keep four floats
        // per point in patch.
        const int pointStride = rational ? 4 : 3;
        for (int pv = 0; pv < vPatches; ++pv) {
            for (int pu = 0; pu < uPatches; ++pu) {
                for (int r = 0; r < 4; ++r) {
                    for (int c = 0; c < 4; ++c) {
                        fetch((pv * sv + r) % nv, (pu * su + c) % nu,
                              patch + pointStride * (4 * r + c), rational);
                    }
                }
                drawPatch(false, pu, uPatches, pv, vPatches, rational ? "Pw" : "P", patch,
                          nullptr);
            }
        }
    } else {
        // Bilinear patches share edges: an open mesh has nu-1 patches across and a periodic one
        // nu, its last patch closing back to column 0.
        const int uPatches = uPeriodic ? nu : nu - 1;
        const int vPatches = vPeriodic ? nv : nv - 1;
        for (int pv = 0; pv < vPatches; ++pv) {
            for (int pu = 0; pu < uPatches; ++pu) {
                // k walks the corners row by row: bit 1 picks the next row and bit 0 the next
                // column, giving (0,0), (0,1), (1,0), (1,1).
                for (int k = 0; k < 4; ++k) {
                    fetch((pv + (k >> 1)) % nv, (pu + (k & 1)) % nu, patch + 3 * k, false);
                }
                drawPatch(true, pu, uPatches, pv, vPatches, "P", patch, nullptr);
            }
        }
    }
    endSurface();
}

void GLPreviewRenderer::nuPatch(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin,
                                RtFloat umax, RtInt nv, RtInt vorder, RtFloat vknot[],
                                RtFloat vmin, RtFloat vmax, RtInt n, RtToken tokens[],
                                RtPointer values[]) {
    PrimitiveParams params(n, tokens, values);
    // Pw is preferred when both are given, and its presence marks the surface rational.
    const float* position = params.Pw != nullptr ? params.Pw : params.P;
    if (position == nullptr || !beginSurface(params.displayList)) {
        return;
    }
    NurbsSurface surface{nu,   uorder, uknot, umin, umax,     nv,
                         vorder, vknot, vmin, vmax, position, params.Pw != nullptr};
    // clampRange returns true when it had to correct a min/max range; this only raises a warning,
    // and the surface is still drawn.
    if (surface.clampRange()) {
        reportError(RIE_CONSISTENCY, RIE_WARNING, "NuPatch min/max bad range (corrected)");
    }
    const frontend::GState* gs = currentGState();
    NurbsSampling sampling;
    // Explicit divisions set only the per-piece sample counts; each direction is clamped and
    // reported under its own attribute name.
    if (gs->uDivisions != 0) {
        sampling.su = clampDivisions(gs->uDivisions, "udivisions");
        sampling.sv = clampDivisions(gs->vDivisions, "vdivisions");
    } else {
        // Without udivisions, the sampling comes from the relative detail and the span counts, nu
        // - uorder + 1 in u: four control points of order 4 make one span.
        sampling = nurbsSampling(nu - uorder + 1, nv - vorder + 1, options.relativeDetail);
    }
    // Each of the pu × pv pieces is tessellated into grid_, using nurbsScratch_ as working space,
    // and drawn before the next piece overwrites it; its normals always come from the grid.
    for (int b = 0; b < sampling.pv; ++b) {
        for (int a = 0; a < sampling.pu; ++a) {
            surface.tessellatePiece(grid_, sampling, a, b, nurbsScratch_);
            (this->*gridHook_)(sampling.su, sampling.sv, false, true);
        }
    }
    endSurface();
}

RtObjectHandle GLPreviewRenderer::objectBegin() {
    // Definitions are not kept: what follows is drawn as it arrives. Handles count from 1 so
    // that none is the null handle.
    static intptr_t counter = 0;
    // The counter is a static local, so handles keep rising across frames and renderer instances
    // and are never reused.
    return reinterpret_cast<RtObjectHandle>(++counter);
}

void GLPreviewRenderer::objectInstance(RtObjectHandle) {
    // The flag is static, so the warning appears once per process however many instances are asked
    // for; the instance itself draws nothing.
    static bool warned = false;
    if (!warned) {
        warned = true;
        reportError(RIE_UNIMPLEMENT, RIE_WARNING, "ObjectInstance not supported in prevu");
    }
}

}  // namespace pavo::prevu
