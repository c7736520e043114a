#pragma once

// ShadingServices answered from the front end's state: the current renderer's option record
// (search path, verbosity, camera and screen set-up, ray-server output), the record's shader
// space and object transformation, named coordinate systems and spaceToSpaceMatrix. The ray
// tracer derives from it to add its random generator.

#include "shading/services.h"

namespace pavo::shading {

class FrontendShadingServices : public ShadingServices {
  public:
    void writeOutput(const char* text) override;
    bool spaceTransform(SpaceRole role, const char* name, const geometry::ShaderVars& sv,
                        SpaceMatrices& out) override;
    bool spaceToSpaceMatrix(const char* from, const char* to, const geometry::ShaderVars& sv,
                            float out[16]) override;
    CameraSetup camera() override;
    const char* shaderSearchPath() override;
    int verbosity() override;
};

}  // namespace pavo::shading
