#pragma once
// True displacement: the displacement shader runs at every vertex of a displaced primitive's
// diced grid (through the same three-pass invocation as hits), and the displaced positions and
// normals become the grid's vertices. Also the parameter scaling that patches of a mesh and
// NURBS pieces apply to their derivatives.

namespace pavo::geometry {
class Gprim;
struct ShaderVars;
}  // namespace pavo::geometry

namespace pavo::raytrace {

// Displaces the (nu+1)*(nv+1) object-space vertices of P in place and fills N (object space).
void displaceGridVertices(geometry::Gprim& prim, int nu, int nv, float* P, float* N);

// Patch-mesh pieces and NURBS pieces: du, dv, dsdu, dtdv and dPdu, dPdv of the record turned
// from the piece's own parameters to the mesh's (or knot space's).
void scalePatchParameters(const geometry::Gprim& prim, geometry::ShaderVars* sv);

// Installs the dicing services (shading serial, vertex displacement) into the geometry.
void installGridShading();

}  // namespace pavo::raytrace
