/*
 * Turns quadrics, bicubic and bilinear patches and NURBS surfaces into a Grid of (nu+1)×(nv+1)
 * vertices with per-vertex normals. Each tessellator sets the grid size through Grid::resize,
 * taking cell counts from a detail level or from explicit u/v divisions limited by clampDivisions,
 * then fills p(i,j) and usually n(i,j) in place. The GridDraw it returns says whether to draw,
 * whether to flip, and, through compute, that normals were left for computeGridNormals. Grid
 * storage only grows, so one Grid can serve shapes of any size. For NURBS, nurbsSampling splits
 * fine sampling into pu×pv pieces of at most 64 cells a side, and tessellatePiece fills each one.
 */
#include "prevu/tessellation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frontend/errors.h"
#include "geometry/basis.h"

namespace pavo::prevu {

namespace {

// Multiplying an angle in degrees by this gives radians for cos and sin.
constexpr double DEGREES = 0.017453292519943278;

// The automatic count, or the attribute's when divisions are set.
int countOr(int automatic, bool divisionsSet, int value, const char* name) {
    return divisionsSet ? clampDivisions(value, name) : automatic;
}

void setPoint(float* p, double x, double y, double z) {
    // The grid stores floats, so the double arithmetic is narrowed here.
    p[0] = float(x);
    p[1] = float(y);
    p[2] = float(z);
}

}  // namespace

int tessellationLevel(float relativeDetail) {
    // The level is the detail times 8, truncated and kept in 1..32: 0.5 gives 4, 2.5 gives 20, 10
    // gives 32, and 0.05 gives 1.
    const float l = relativeDetail * 8.0f;
    if (!(l >= 1.0f)) {
        return 1;  // also NaN
    }
    return l >= 32.0f ? 32 : int(l);
}

int clampDivisions(int value, const char* name) {
    if (value >= 1 && value <= MAX_DIVISIONS) {
        return value;
    }
    // A value out of range is moved to the nearer end with a warning: 0 becomes 1.
    const int clamped = value < 1 ? 1 : MAX_DIVISIONS;
    frontend::reportError(RIE_LIMIT, RIE_WARNING, "\"%s\" %d out of range; %d used", name, value,
                          clamped);
    return clamped;
}

void Grid::resize(int cellsU, int cellsV) {
    nu = cellsU;
    nv = cellsV;
    // nu×nv cells need (nu+1)(nv+1) vertices of 3 floats each, so 4×2 cells take 45 floats.
    // Storage is never shrunk, so the arrays can be longer than the current grid.
    const size_t n = 3 * size_t(nu + 1) * size_t(nv + 1);
    if (P.size() < n) {
        P.resize(n);
        N.resize(n);
    }
}

GridDraw tessellateCone(Grid& g, int level, int ud, int vd, float height, float radius,
                        float thetamax) {
    GridDraw d;
    // A flat cone has no side to draw, and its normal would divide by the height.
    if (height == 0 || !std::isfinite(height) || !std::isfinite(radius)) {
        d.draw = false;
        return d;
    }
    // A nonzero ud counts as divisions being set for both directions, so vd is then clamped too;
    // vd = 0 becomes 1 with a warning.
    const bool set = ud != 0;
    const int cellsU = countOr(2 * level, set, ud, "udivisions");
    g.resize(cellsU, countOr(1, set, vd, "vdivisions"));
    const double tmax = thetamax * DEGREES;
    const double slope = double(radius) / height;
    for (int j = 0; j <= g.nv; ++j) {
        const double v = double(j) / g.nv;
        for (int i = 0; i <= g.nu; ++i) {
            const double t = i * tmax / g.nu;
            const double c = std::cos(t), s = std::sin(t);
            // Row 0 is the base ring of the given radius at z = 0, and the last row collapses to
            // the apex at z = height.
            setPoint(g.p(i, j), (1 - v) * radius * c, (1 - v) * radius * s, v * height);
            // The normal is not unit length and does not change along a row's line: radius 1 and
            // height 2 give (cos t, sin t, 0.5).
            setPoint(g.n(i, j), c, s, slope);
        }
    }
    return d;
}

GridDraw tessellateCylinder(Grid& g, int level, int ud, float radius, float zmin, float zmax,
                            float thetamax) {
    // A cylinder always has one cell in v: row 0 is the ring at zmin and row 1 the ring at zmax,
    // both with radial normals.
    g.resize(countOr(2 * level, ud != 0, ud, "udivisions"), 1);
    const double tmax = thetamax * DEGREES;
    for (int i = 0; i <= g.nu; ++i) {
        const double t = i * tmax / g.nu;
        const double c = std::cos(t), s = std::sin(t);
        setPoint(g.p(i, 0), radius * c, radius * s, zmin);
        setPoint(g.p(i, 1), radius * c, radius * s, zmax);
        setPoint(g.n(i, 0), c, s, 0);
        setPoint(g.n(i, 1), c, s, 0);
    }
    return {};
}

GridDraw tessellateDisk(Grid& g, int level, int ud, float height, float radius, float thetamax) {
    g.resize(countOr(2 * level, ud != 0, ud, "udivisions"), 1);
    const double tmax = thetamax * DEGREES;
    for (int i = 0; i <= g.nu; ++i) {
        const double t = i * tmax / g.nu;
        // Every vertex of row 0 sits at the centre, so the cells fan out to the rim in row 1; all
        // normals point along +z.
        setPoint(g.p(i, 0), 0, 0, height);
        setPoint(g.p(i, 1), radius * std::cos(t), radius * std::sin(t), height);
        setPoint(g.n(i, 0), 0, 0, 1);
        setPoint(g.n(i, 1), 0, 0, 1);
    }
    GridDraw d;
    d.flip = thetamax < 0;
    return d;
}

GridDraw tessellateHyperboloid(Grid& g, int level, int ud, int vd, const float point1[3],
                               const float point2[3], float thetamax) {
    const bool set = ud != 0;
    const int cellsU = countOr(2 * level, set, ud, "udivisions");
    // Unless divisions are set, v gets level / 4 cells but never fewer than 1; level 8 gives 2.
    g.resize(cellsU, countOr(std::max(1, level / 4), set, vd, "vdivisions"));
    const double tmax = thetamax * DEGREES;
    for (int j = 0; j <= g.nv; ++j) {
        const double v = double(j) / g.nv;
        double q[3];
        // Each row is a point on the segment from point1 to point2, swept about the z axis by t.
        for (int k = 0; k < 3; ++k) q[k] = (1 - v) * point1[k] + v * point2[k];
        for (int i = 0; i <= g.nu; ++i) {
            const double t = i * tmax / g.nu;
            const double c = std::cos(t), s = std::sin(t);
            setPoint(g.p(i, j), q[0] * c - q[1] * s, q[0] * s + q[1] * c, q[2]);
        }
    }
    GridDraw d;
    // Flip is set when exactly one of a negative sweep and a descending z holds. This function
    // writes no normals, so compute asks for them.
    d.flip = (thetamax < 0) != (point2[2] < point1[2]);
    d.compute = true;
    return d;
}

GridDraw tessellateParaboloid(Grid& g, int level, int ud, int vd, float rmax, float zmin,
                              float zmax, float thetamax) {
    GridDraw d;
    // With zmax at 0, the profile would divide by zero, so nothing is drawn.
    if (zmax == 0) {
        d.draw = false;  // the profile rmax sqrt(z / zmax) is undefined
        return d;
    }
    const bool set = ud != 0;
    const int cellsU = countOr(2 * level, set, ud, "udivisions");
    g.resize(cellsU, countOr(level, set, vd, "vdivisions"));
    const double tmax = thetamax * DEGREES;
    const double dz = double(zmax) - zmin;
    const double dtheta = tmax / g.nu;
    // rho x drho/dv is 0.5 rmax^2 dz / zmax everywhere, so the normal stays finite at the tip
    // (z = 0), where rho and the derivative alone would give 0 x infinity.
    const double rhoSlope = 0.5 * double(rmax) * rmax * dz / zmax;
    for (int j = 0; j <= g.nv; ++j) {
        const double v = double(j) / g.nv;
        const double z = zmin + v * dz;
        // Negative ratios are clamped to 0, so sqrt stays real and rho becomes 0.
        const double rho = rmax * std::sqrt(std::max(0.0, z / zmax));
        for (int i = 0; i <= g.nu; ++i) {
            const double t = i * dtheta;
            const double c = std::cos(t), s = std::sin(t);
            setPoint(g.p(i, j), rho * c, rho * s, z);
            // The normal is scaled by dtheta and dz rather than normalised, and this keeps its
            // length in proportion between rows.
            setPoint(g.n(i, j), rho * dz * c * dtheta, rho * dz * s * dtheta,
                     -rhoSlope * dtheta);
        }
    }
    return d;
}

GridDraw tessellateSphere(Grid& g, int level, int ud, int vd, float radius, float zmin,
                          float zmax, float thetamax) {
    GridDraw d;
    // A zero or non-finite radius gives no surface, so nothing is drawn.
    if (radius == 0 || !std::isfinite(radius)) {
        d.draw = false;
        return d;
    }
    const bool set = ud != 0;
    const int cellsU = countOr(2 * level, set, ud, "udivisions");
    g.resize(cellsU, countOr(level, set, vd, "vdivisions"));
    const double tmax = thetamax * DEGREES;
    // z limits beyond the radius are clamped to it, where the arc sine is defined.
    auto clampRatio = [](double r) { return std::isnan(r) ? 0.0 : std::clamp(r, -1.0, 1.0); };
    // Rows run in latitude between the arc sines of zmin/r and zmax/r: radius 2, zmin -4 and zmax
    // 1 clamp the first ratio to -1, which gives -90° to 30°.
    const double phi0 = std::asin(clampRatio(double(zmin) / radius));
    const double phi1 = std::asin(clampRatio(double(zmax) / radius));
    for (int j = 0; j <= g.nv; ++j) {
        const double phi = phi0 + (phi1 - phi0) * j / g.nv;
        const double cp = std::cos(phi), sp = std::sin(phi);
        for (int i = 0; i <= g.nu; ++i) {
            const double t = i * tmax / g.nu;
            const double c = std::cos(t), s = std::sin(t);
            // The unit normal, scaled by the radius, is also the point.
            setPoint(g.n(i, j), cp * c, cp * s, sp);
            setPoint(g.p(i, j), radius * cp * c, radius * cp * s, radius * sp);
        }
    }
    // Flip is set when exactly one of a negative sweep and zmax < zmin holds.
    d.flip = (thetamax < 0) != (zmax < zmin);
    return d;
}

GridDraw tessellateTorus(Grid& g, int level, int ud, int vd, float majorRadius,
                         float minorRadius, float phimin, float phimax, float thetamax) {
    const bool set = ud != 0;
    const int cellsU = countOr(2 * level, set, ud, "udivisions");
    g.resize(cellsU, countOr(level, set, vd, "vdivisions"));
    const double tmax = thetamax * 0.017453292;
    const double p0 = phimin * 0.017453292, p1 = phimax * 0.017453292;
    const double dphi = (p1 - p0) / g.nv;
    for (int j = 0; j <= g.nv; ++j) {
        // Each row is one angle around the tube, and x is that ring's distance from the z axis.
        const double phi = p0 + j * dphi;
        const double cp = std::cos(phi), sp = std::sin(phi);
        const double x = majorRadius + minorRadius * cp;
        // The normals are scaled in proportion to x and the cell's angular sizes, so they shrink
        // toward rings that lie nearer the axis.
        const double scale = double(minorRadius) * dphi * tmax * x;
        for (int i = 0; i <= g.nu; ++i) {
            const double t = i * tmax / g.nu;
            const double c = std::cos(t), s = std::sin(t);
            setPoint(g.p(i, j), x * c, x * s, minorRadius * sp);
            setPoint(g.n(i, j), cp * c * scale, cp * s * scale, sp * scale);
        }
    }
    return {};
}

// Forward differences give du and dv; the last column and row reuse the previous cell's
// difference, so with nu = 4, i = 4 uses p(4) - p(3). The normal is du × dv and is not normalised.
void computeGridNormals(Grid& g) {
    for (int j = 0; j <= g.nv; ++j) {
        const int j0 = j < g.nv ? j : j - 1;
        for (int i = 0; i <= g.nu; ++i) {
            const int i0 = i < g.nu ? i : i - 1;
            float du[3], dv[3];
            for (int k = 0; k < 3; ++k) {
                du[k] = g.p(i0 + 1, j)[k] - g.p(i0, j)[k];
                dv[k] = g.p(i, j0 + 1)[k] - g.p(i, j0)[k];
            }
            float* n = g.n(i, j);
            n[0] = du[1] * dv[2] - du[2] * dv[1];
            n[1] = du[2] * dv[0] - du[0] * dv[2];
            n[2] = du[0] * dv[1] - du[1] * dv[0];
        }
    }
}

// Fills the 16 control points row by row, with r as v and c as u, from the patch's own contiguous
// values. With "Pw", w is taken from the fourth float and xyz are copied as they stand. With "Pz",
// x and y come from the patch's place in the mesh: uIndex 1, uStep 3 and uCount 2 give x =
// (3+c)/6, from 0.5 to 1.
bool bicubicPointsFrom(BicubicPoints& out, const char* token, const float* values, int uIndex,
                       int uCount, int vIndex, int vCount, int uStep, int vStep) {
    if (values == nullptr || token == nullptr) {
        return false;
    }
    out.rational = std::strcmp(token, "Pw") == 0;
    const bool heights = std::strcmp(token, "Pz") == 0;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const int k = 4 * r + c;
            if (heights) {
                out.P[k][0] = float(uIndex * uStep + c) / float((uCount - 1) * uStep + 3);
                out.P[k][1] = float(r + vIndex * vStep) / float((vCount - 1) * vStep + 3);
                out.P[k][2] = values[k];
                out.W[k] = 1;
            } else if (out.rational) {
                std::memcpy(out.P[k], values + 4 * k, 3 * sizeof(float));
                out.W[k] = values[4 * k + 3];
            } else {
                std::memcpy(out.P[k], values + 3 * k, 3 * sizeof(float));
                out.W[k] = 1;
            }
        }
    }
    return true;
}

void tessellateBicubic(Grid& g, int n, const float uBasis[4][4], const float vBasis[4][4],
                       const BicubicPoints& cp) {
    // The grid has n×n cells, and the samples run evenly from 0 to 1 in both u and v.
    g.resize(n, n);
    for (int j = 0; j <= n; ++j) {
        const float v = float(j) / n;
        float wv[4], dwv[4];
        geometry::cubicWeights(vBasis, v, wv);
        geometry::cubicDerivWeights(vBasis, v, dwv);
        for (int i = 0; i <= n; ++i) {
            const float u = float(i) / n;
            float wu[4], dwu[4];
            geometry::cubicWeights(uBasis, u, wu);
            geometry::cubicDerivWeights(uBasis, u, dwu);
            // Homogeneous sums of the point and of its two derivatives; w is 1 unless rational.
            double s[4] = {}, su[4] = {}, sv[4] = {};
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    const int k = 4 * r + c;
                    const double w = cp.rational ? cp.W[k] : 1.0;
                    // Tensor-product weights: b weights the point, bu its u derivative and bv its
                    // v derivative, with row r taking v weights and column c taking u weights.
                    const double b = wu[c] * wv[r], bu = dwu[c] * wv[r], bv = wu[c] * dwv[r];
                    for (int a = 0; a < 3; ++a) {
                        s[a] += b * cp.P[k][a];
                        su[a] += bu * cp.P[k][a];
                        sv[a] += bv * cp.P[k][a];
                    }
                    s[3] += b * w;
                    su[3] += bu * w;
                    sv[3] += bv * w;
                }
            }
            float* p = g.p(i, j);
            double du[3], dv[3];
            // The quotient rule gives the derivatives of s/w. When the summed weight is zero, the
            // homogeneous sums are used undivided.
            if (cp.rational && s[3] != 0) {
                const double w2 = s[3] * s[3];
                for (int a = 0; a < 3; ++a) {
                    p[a] = float(s[a] / s[3]);
                    du[a] = (su[a] * s[3] - s[a] * su[3]) / w2;
                    dv[a] = (sv[a] * s[3] - s[a] * sv[3]) / w2;
                }
            } else {
                for (int a = 0; a < 3; ++a) {
                    p[a] = float(s[a]);
                    du[a] = su[a];
                    dv[a] = sv[a];
                }
            }
            // du × dv, not normalised, becomes the vertex normal.
            setPoint(g.n(i, j), du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2],
                     du[0] * dv[1] - du[1] * dv[0]);
        }
    }
}

bool tessellateBilinear(Grid& g, const char* token, const float* values, const float* normals,
                        int uIndex, int uCount, int vIndex, int vCount) {
    if (values == nullptr || token == nullptr) {
        return false;
    }
    // One cell whose four corners are k = 0..3: bit 0 of k picks the u column and bit 1 picks the
    // v row.
    g.resize(1, 1);
    const bool heights = std::strcmp(token, "Pz") == 0;
    const int stride = std::strcmp(token, "Pw") == 0 ? 4 : 3;
    for (int k = 0; k < 4; ++k) {
        const int col = k & 1, row = k >> 1;
        float* p = g.p(col, row);
        if (heights) {
            // With "Pz", x and y come from the patch's place in the mesh: uIndex 2 and uCount 4
            // give x = 0.5 and 0.75.
            setPoint(p, double(uIndex + col) / uCount, double(vIndex + row) / vCount, values[k]);
        } else {
            std::memcpy(p, values + stride * k, 3 * sizeof(float));
        }
        // When normals is null, the grid's normal storage is left untouched.
        if (normals != nullptr) {
            std::memcpy(g.n(col, row), normals + 3 * k, 3 * sizeof(float));
        }
    }
    return true;
}

}  // namespace pavo::prevu

namespace pavo::prevu {

NurbsSampling nurbsSampling(int uSpans, int vSpans, float relativeDetail) {
    NurbsSampling s;
    auto samples = [&](int spans) {
        // Samples per side are spans × detail × 2, truncated. Values above 16 are halved, and all
        // are capped at MAX_DIVISIONS.
        const double v = double(spans) * double(relativeDetail) * 2;
        // The 1e6 cap comes before the int conversion, so huge products cannot overflow; negative
        // and NaN values give 0.
        int n = v >= 1e6 ? 1000000 : (v > 0 ? int(v) : 0);
        if (n > 16) {
            n /= 2;
        }
        // However fine the detail, a side gets at most MAX_DIVISIONS samples.
        return std::min(n, MAX_DIVISIONS);
    };
    s.su = samples(uSpans);
    s.sv = samples(vSpans);
    // Halving the samples and doubling the pieces keeps each piece at no more than 64 cells. For
    // example, 10 spans at detail 8 give 160, halved to 80, which becomes su 40 with pu doubled,
    // provided MAX_DIVISIONS allows 80.
    while (s.su > 64) {
        s.su /= 2;
        s.pu *= 2;
    }
    while (s.sv > 64) {
        s.sv /= 2;
        s.pv *= 2;
    }
    // Zero samples, from zero spans or zero detail, are raised to one cell.
    s.su = std::max(s.su, 1);
    s.sv = std::max(s.sv, 1);
    return s;
}

bool NurbsSurface::clampRange() {
    bool changed = false;
    // The valid parameter interval runs from knots[order-1] to knots[n]. Knots 0,0,0,0,1,1,1,1
    // with order 4 and n 4 give [0, 1].
    auto limit = [&](float& lo, float& hi, const float* knots, int n, int order) {
        if (lo < knots[order - 1]) {
            lo = knots[order - 1];
            changed = true;
        }
        if (hi > knots[n]) {
            hi = knots[n];
            changed = true;
        }
    };
    limit(umin, umax, uknot, nu, uorder);
    limit(vmin, vmax, vknot, nv, vorder);
    return changed;
}

void NurbsSurface::tessellatePiece(Grid& g, const NurbsSampling& s, int a, int b,
                                   NurbsScratch& scratch) const {
    // xyz and weights go into scratch vectors that keep their capacity across pieces; only points
    // are written, never normals.
    const size_t count = size_t(nu) * size_t(nv);
    scratch.points.resize(3 * count);
    scratch.weights.resize(count);
    const int stride = rational ? 4 : 3;
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(&scratch.points[3 * i], position + size_t(stride) * i, 3 * sizeof(float));
        scratch.weights[i] = rational ? position[4 * i + 3] : 1.0f;
    }
    scratch.uBasis.resize(size_t(uorder));
    scratch.vBasis.resize(size_t(vorder));

    g.resize(s.su, s.sv);
    for (int j = 0; j <= s.sv; ++j) {
        // Piece b spans the fraction b/pv to (b+1)/pv of the v range. Adjacent pieces therefore
        // compute their shared edge from the same formula: pv 2, sv 40, b 1, j 0 gives v at the
        // midpoint.
        const float v = vmin + float(b * s.sv + j) / float(s.pv * s.sv) * (vmax - vmin);
        const int kv = geometry::knotSpan(v, vknot, nv, vorder);
        geometry::bsplineBasis(v, kv, vknot, vorder, scratch.vBasis.data());
        for (int i = 0; i <= s.su; ++i) {
            const float u = umin + float(a * s.su + i) / float(s.pu * s.su) * (umax - umin);
            const int ku = geometry::knotSpan(u, uknot, nu, uorder);
            geometry::bsplineBasis(u, ku, uknot, uorder, scratch.uBasis.data());
            double sum[3] = {}, weight = 0;
            // Basis value r belongs to control point span - r.
            for (int r = 0; r < vorder; ++r) {
                const int row = kv - r;
                for (int c = 0; c < uorder; ++c) {
                    const int col = ku - c;
                    const size_t k = size_t(row) * size_t(nu) + size_t(col);
                    const double w = double(scratch.uBasis[size_t(c)]) * scratch.vBasis[size_t(r)];
                    for (int m = 0; m < 3; ++m) sum[m] += w * scratch.points[3 * k + size_t(m)];
                    weight += w * scratch.weights[k];
                }
            }
            float* p = g.p(i, j);
            for (int m = 0; m < 3; ++m) {
                // The weighted sum is divided by the summed weight; a zero weight leaves the sum
                // undivided.
                p[m] = float(weight != 0 ? sum[m] / weight : sum[m]);
            }
        }
    }
}

}  // namespace pavo::prevu
