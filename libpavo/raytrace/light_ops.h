#pragma once
// The lighting and ray operations of the Shading Language (trace, visibility, the light
// integrators, the illuminate/solar block statements and the illuminance loop), entered into
// the shading engine's handler table by registerLightOps.

namespace pavo::geometry {
class GeomObject;
struct ShaderVars;
}  // namespace pavo::geometry

namespace pavo::raytrace {

void registerLightOps();

// Integrators (also used by radiosity); each writes a colour.
void integrateAmbient(float result[3], geometry::ShaderVars* sv);
void integrateDiffuse(const float P[3], const float N[3], float result[3],
                      geometry::GeomObject* object, geometry::ShaderVars* sv);
// integrateDiffuse for a radiosity mesh vertex: a light whose contribution is not a number
// (or minus infinity) adds nothing, since the solve would spread it to every vertex; each such
// light shader is reported once.
void solveDirectLight(const float P[3], const float N[3], float result[3],
                      geometry::GeomObject* object, geometry::ShaderVars* sv);
void integrateSpecular(const float P[3], const float N[3], const float V[3], float roughness,
                       float result[3], geometry::GeomObject* object, geometry::ShaderVars* sv);
void integratePhong(const float P[3], const float N[3], const float V[3], float size,
                    float result[3], geometry::GeomObject* object, geometry::ShaderVars* sv);
// The colour seen along R from P (the body of trace).
void traceColor(geometry::ShaderVars* sv, const float P[3], const float R[3], float result[3]);

// Escape state of the last fulltrace ray (shared with the ray server).
struct FullTraceEscape {
    float level = 0;
    float origin[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};
};
FullTraceEscape& fullTraceEscape();

// Forgets the likely-hit objects of trace and fulltrace (world and frame ends).
void forgetTraceCaches();

// Forgets which light shaders' illuminance loops have been reported, so each reports again:
// for tests.
void resetIlluminanceReportsForTests();
// Forgets which light shaders the solve has reported: for tests.
void resetSolveLightReportsForTests();

}  // namespace pavo::raytrace
