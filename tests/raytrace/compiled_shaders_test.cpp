// The hand-compiled standard shaders load cleanly and declare the parameters scenes use.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/string_table.h"
#include "shading/loader.h"
#include "shading/optable.h"
#include "shading/registry.h"
#include "support/error_recorder.h"

namespace pavo::raytrace {
namespace {

std::string readShader(const std::string& name) {
    std::ifstream in(std::string(PAVO_SOURCE_DIR) + "/shaders/compiled/" + name + ".shadex");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CompiledShaders, LoadWithTheirParameters) {
    shading::registerOps();
    const struct {
        const char* name;
        int type;
        std::vector<const char*> params;
    } CASES[] = {
        {"constant", shading::SHADER_TYPE_SURFACE, {}},
        {"matte", shading::SHADER_TYPE_SURFACE, {"Ka", "Kd"}},
        {"plastic", shading::SHADER_TYPE_SURFACE, {"Ka", "Kd", "Ks", "roughness", "specularcolor"}},
        {"ambientlight", shading::SHADER_TYPE_LIGHT, {"intensity", "lightcolor"}},
        {"pointlight", shading::SHADER_TYPE_LIGHT, {"intensity", "lightcolor", "from"}},
        {"distantlight", shading::SHADER_TYPE_LIGHT, {"intensity", "lightcolor", "from", "to"}},
        {"spotlight",
         shading::SHADER_TYPE_LIGHT,
         {"intensity", "lightcolor", "from", "to", "coneangle", "conedeltaangle",
          "beamdistribution"}},
    };
    for (const auto& c : CASES) {
        testsupport::ErrorRecorder errors;
        const std::string text = readShader(c.name);
        ASSERT_FALSE(text.empty()) << c.name;
        const std::string registered = std::string("test_") + c.name;
        shading::ShaderPrototype* p =
            shading::loadShaderFromText(registered.c_str(), text, std::string(c.name) + ".shadex");
        ASSERT_NE(p, nullptr) << c.name << "\n" << errors.summary();
        EXPECT_EQ(errors.count(), 0u) << c.name << "\n" << errors.summary();
        EXPECT_EQ(p->type, c.type) << c.name;
        for (const char* param : c.params) {
            uint32_t offset;
            int type;
            EXPECT_TRUE(p->paramOffset(frontend::internString(param), offset, type))
                << c.name << " " << param;
        }
    }
}

}  // namespace
}  // namespace pavo::raytrace
