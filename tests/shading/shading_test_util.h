// Helpers of the shading tests: load a shader from text, bind an instance, run it on a
// hand-made record, read its parameters back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "geometry/shadervars.h"
#include "shading/registry.h"
#include "shading/services.h"

namespace pavo::shading::test {

// A zeroed record for the real run (pass 0) of a surface shader.
geometry::ShaderVars makeRecord();

// A loaded shader with one instance and a record to run it on.
struct Harness {
    ShaderPrototype* proto = nullptr;
    ShaderInstance* inst = nullptr;
    geometry::ShaderVars sv = makeRecord();
    std::vector<float> scratch = std::vector<float>(1024, 0.0f);

    Harness() = default;
    Harness(const Harness&) = delete;
    ~Harness();
    bool loaded() const { return proto != nullptr; }
    // Runs the prototype's run callback once; returns its result.
    int run();
    float param(const char* name, int index = 0) const;
    const char* paramString(const char* name) const;
    void setParam(const char* name, std::initializer_list<float> values);
};

// Loads "surface NAME\n<decls>\ncode\n<code>" under a fresh name and binds an instance (the
// init code runs once).
std::unique_ptr<Harness> loadSnippet(const std::string& decls, const std::string& code,
                                     const char* kind = "surface");
// Loads full compiled-shader text under a fresh name.
std::unique_ptr<Harness> loadText(const std::string& text);

// Services with fixed transformations and camera for the space tests.
class FakeServices : public ShadingServices {
  public:
    bool hasShader = true, hasObject = true;
    SpaceMatrices shader, object, cameraXf, coordsys;
    const char* coordsysName = nullptr;
    CameraSetup cam;
    std::string output;
    float nextRandom = 0.25f;

    FakeServices();
    float randomUniform() override { return nextRandom; }
    void writeOutput(const char* text) override { output += text; }
    bool spaceTransform(SpaceRole role, const char* name, const geometry::ShaderVars& sv,
                        SpaceMatrices& out) override;
    CameraSetup camera() override { return cam; }
};

// Installs services for a scope.
class ScopedServices {
  public:
    explicit ScopedServices(ShadingServices* s) { setShadingServices(s); }
    ~ScopedServices() { setShadingServices(nullptr); }
};

// Stand-ins for the renderer's lighting operations, with one light of colour 1 along +z:
// ambient() = 0.1; diffuse(N) = max(0, N.z); specular(N, V, r) = max(0, N.z)^(1/r) * 0.5;
// illuminate1(P) sets L = Ps - P and runs the body. Installed for a scope.
class StandInLights {
  public:
    StandInLights();
    ~StandInLights();
};

// A translation (row vectors) and its inverse.
SpaceMatrices translation(float x, float y, float z);
SpaceMatrices scaling(float s);

// One snippet and what the parameter `out` holds after a run.
struct SnippetCase {
    const char* name;
    const char* code;
    const char* out;
    std::vector<float> expect;
    float tolerance = 0;  // 0: equal as floats
    int reports = 0;      // errors the run reports, RIE_LIMIT among them when any
};

// Loads each case with these declarations and runs it once: `out` holds expect (within the
// case's tolerance, else within `tolerance`, else as floats), the evaluation stacks end as they
// began, and exactly `reports` errors are reported.
void runSnippetCases(const char* decls, const std::vector<SnippetCase>& cases, float tolerance = 0);

}  // namespace pavo::shading::test
