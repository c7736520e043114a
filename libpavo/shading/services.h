#pragma once

// The one way the shading engine reaches the renderer. The engine never includes renderer
// code: the renderer installs its own ShadingServices (setShadingServices) and the machine's
// handlers ask it for what only the renderer knows. The base class answers as a renderer
// without a scene would, so that tests and tools can run shaders without one.

#include <cstdint>

#include "shading/ops_message.h"

namespace pavo::geometry {
struct ShaderVars;
}

namespace pavo::shading {

// A transformation as the space operations use it: matrix takes points of the space to the
// renderer's current (world) space, except for the camera, whose matrix takes world points
// to camera space. Row vectors: p' = p x M.
struct SpaceMatrices {
    float matrix[16];
    float inverse[16];
};

// Camera and screen set-up as the projections of normals and depth use them.
struct CameraSetup {
    bool orthographic = false;
    float screenScale = 1.0f;
    float screenPixelWidth = 1.0f;
    float screenPixelHeight = 1.0f;
    int xResolution = 640;
    int yResolution = 480;
    float cameraPosition[3] = {0.0f, 0.0f, 0.0f};  // world space
    float nearClip = 1e-10f;
    float farClip = 1e30f;
};

// Roles of the transformations a shader can name.
enum class SpaceRole { SHADER, OBJECT, CAMERA, COORDSYS };

class ShadingServices {
  public:
    virtual ~ShadingServices();

    // A uniform random value in [0, 1).
    virtual float randomUniform();
    // Text written by the printf operation (standard output, or standard error for a ray
    // server), flushed.
    virtual void writeOutput(const char* text);

    // The transformation of a role at the record's time; for COORDSYS the named coordinate
    // system (interned name). False when there is none (no object: the shader space stands
    // in; no shader space: false).
    virtual bool spaceTransform(SpaceRole role, const char* name, const geometry::ShaderVars& sv,
                                SpaceMatrices& out);
    // The matrix taking points of the from-space to the to-space (both interned names), or
    // false when a name is unknown. Covers "world", "current", "object", "shader", "camera",
    // "eye", "screen", "raster", "NDC" and coordinate systems.
    virtual bool spaceToSpaceMatrix(const char* from, const char* to,
                                    const geometry::ShaderVars& sv, float out[16]);
    virtual CameraSetup camera();

    // The option record's shader search path ("searchpath" "shader"), or null.
    virtual const char* shaderSearchPath();
    // The option record's runtime verbosity bits (2 verbose, 4 debug).
    virtual int verbosity();

    // Message passing and queries (defaults in ops_message.cpp). The shader in an attribute
    // slot (ShaderSlot) of the point's attributes; the shader of the light that the
    // illuminance operations hold in the run's loop word; the option and attribute queries
    // (false for a name outside their lists).
    virtual BoundShader attributeShader(const geometry::ShaderVars& sv, int slot);
    virtual BoundShader lightShader(const void* light);
    virtual bool optionQuery(const char* name, QueryValue& out);
    virtual bool attributeQuery(const geometry::ShaderVars& sv, const char* name,
                                QueryValue& out);
};

// The services in effect: FrontendShadingServices (frontend_services.h) until a renderer
// installs its own.
ShadingServices& shadingServices();
// Installs services (not owned); null restores the default.
void setShadingServices(ShadingServices* services);

}  // namespace pavo::shading
