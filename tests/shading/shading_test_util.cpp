/*
 * Implements the shading test helpers. loadText and loadSnippet compile text into a prototype
 * under a fresh name, make and retain one instance, and run its init code once. A Harness then
 * runs the prototype on its own record and reads or writes parameters in the instance block by
 * offset. FakeServices answers space queries from fixed matrices, and StandInLights installs
 * simple lighting handlers in the opcode table for its lifetime. runSnippetCases drives a table of
 * snippets and checks that the evaluation stacks come back where they started.
 */
#include "shading_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "shading/optable.h"

#include "shading/loader.h"
#include "shading/mat4.h"
#include "shading/string_ids.h"
#include "shading/vm.h"
#include "support/error_recorder.h"

namespace pavo::shading::test {

geometry::ShaderVars makeRecord() {
    geometry::ShaderVars sv;
    // Zeroes every byte, padding included, so any field a test leaves unset reads as zero.
    std::memset(&sv, 0, sizeof sv);
    return sv;
}

Harness::~Harness() {
    // Drops the reference taken by retainShaderInstance in loadText.
    releaseShaderInstance(inst);
}

int Harness::run() {
    // Ties the record to this prototype before every run.
    sv.prototype = proto;
    // The scratch size is passed in bytes, so 1024 floats give 4096.
    return proto->run(&sv, inst->block, scratch.data(), uint32_t(scratch.size() * 4));
}

float Harness::param(const char* name, int index) const {
    uint32_t offset;
    int type;
    // An unknown name returns a marker value, so a failed lookup shows up in the comparison.
    if (!proto->paramOffset(internText(name), offset, type))
        return -12345.0f;
    float f;
    // Elements are 4-byte floats, so index k reads at offset + 4k; memcpy reads from the byte
    // block whatever its alignment.
    std::memcpy(&f, inst->block + offset + 4 * index, 4);
    return f;
}

const char* Harness::paramString(const char* name) const {
    uint32_t offset;
    int type;
    if (!proto->paramOffset(internText(name), offset, type))
        return nullptr;
    StringId id;
    // A string parameter holds a 4-byte StringId, which stringText turns back into text.
    std::memcpy(&id, inst->block + offset, 4);
    return stringText(id);
}

void Harness::setParam(const char* name, std::initializer_list<float> values) {
    uint32_t offset;
    int type;
    if (!proto->paramOffset(internText(name), offset, type))
        return;
    // Writes the given floats in order from the parameter's first element; an unknown name above
    // writes nothing.
    std::memcpy(inst->block + offset, values.begin(), values.size() * 4);
}

std::unique_ptr<Harness> loadText(const std::string& text) {
    // A counter gives each load a new name (snippet1, snippet2, ...), so no two loads share one.
    static int serial = 0;
    std::string name = "snippet" + std::to_string(++serial);
    auto h = std::make_unique<Harness>();
    h->proto = loadShaderFromText(name.c_str(), text, name + ".shadex");
    // On failure the harness is returned with proto null, and loaded() reports it.
    if (!h->proto)
        return h;
    h->inst = retainShaderInstance(makeShaderInstance(h->proto));
    if (h->proto->initCode) {
        // Init code runs on a throwaway record with ncomps 3 and rayWeight 1, writing its results
        // into the instance block, not into h->sv.
        geometry::ShaderVars tmp = makeRecord();
        tmp.ncomps = 3;
        tmp.rayWeight = 1.0f;
        runInitCode(h->proto, &tmp, h->inst->block, h->scratch.data(),
                    uint32_t(h->scratch.size() * 4));
    }
    return h;
}

std::unique_ptr<Harness> loadSnippet(const std::string& decls, const std::string& code,
                                     const char* kind) {
    // For example, decls "param float x 0" and code "return" give "surface snippet\nparam float x
    // 0\ncode\nreturn\n".
    return loadText(std::string(kind) + " snippet\n" + decls + "\ncode\n" + code + "\n");
}

FakeServices::FakeServices() {
    // All four transforms start as the identity: a translation by zero.
    shader = translation(0, 0, 0);
    object = translation(0, 0, 0);
    cameraXf = translation(0, 0, 0);
    coordsys = translation(0, 0, 0);
}

bool FakeServices::spaceTransform(SpaceRole role, const char* name, const geometry::ShaderVars&,
                                  SpaceMatrices& out) {
    // SHADER needs hasShader. OBJECT falls back to the shader matrices and fails only when neither
    // is present. CAMERA always succeeds. COORDSYS succeeds only when both names are non-null and
    // equal.
    switch (role) {
        case SpaceRole::SHADER:
            if (!hasShader)
                return false;
            out = shader;
            return true;
        case SpaceRole::OBJECT:
            out = hasObject ? object : shader;
            return hasObject || hasShader;
        case SpaceRole::CAMERA:
            out = cameraXf;
            return true;
        case SpaceRole::COORDSYS:
            if (!coordsysName || !name || std::strcmp(name, coordsysName) != 0)
                return false;
            out = coordsys;
            return true;
    }
    return false;
}

namespace {

void standInAmbient(VmContext& c) {
    float* r = pushFloats(c, 3);
    r[0] = r[1] = r[2] = 0.1f;
}

void standInDiffuse(VmContext& c) {
    // reshapeTop(c, 3, 3) turns the top three floats into the result in place, and the third of
    // them, N.z, sets the grey level.
    float* s = reshapeTop(c, 3, 3);
    float d = s[2] > 0.0f ? s[2] : 0.0f;
    s[0] = s[1] = s[2] = d;
}

void standInSpecular(VmContext& c) {
    // Of the seven floats on top, s[2] is N.z and s[6] is the roughness. The result goes in
    // s[4..6], the top three left by reshapeTop. For example, N.z 0.25 with roughness 0.5 gives
    // 0.5 * 0.25^2 = 0.03125.
    float* s = reshapeTop(c, 7, 3);
    float nz = s[2] > 0.0f ? s[2] : 0.0f;
    float v = 0.5f * std::pow(nz, 1.0f / s[6]);
    s[4] = s[5] = s[6] = v;
}

void standInIlluminate(VmContext& c) {
    float* p = popFloats(c, 3);
    // L is written into the record, where the body reads it.
    for (int k = 0; k < 3; ++k) c.sv->L[k] = c.sv->Ps[k] - p[k];
    ++c.pc;  // the label: the light reaches every point
}

}  // namespace

StandInLights::StandInLights() {
    // Overwrites whatever handlers were installed; the destructor resets them to nullptr rather
    // than restoring earlier ones.
    setOpHandler(Op::AMBIENT, standInAmbient);
    setOpHandler(Op::DIFFUSE, standInDiffuse);
    setOpHandler(Op::SPECULAR, standInSpecular);
    setOpHandler(Op::ILLUMINATE1, standInIlluminate);
}

StandInLights::~StandInLights() {
    for (Op op : {Op::AMBIENT, Op::DIFFUSE, Op::SPECULAR, Op::ILLUMINATE1})
        setOpHandler(op, nullptr);
}

// With row vectors, the offset sits in elements 12 to 14 (the last row), and the inverse negates
// it.
SpaceMatrices translation(float x, float y, float z) {
    SpaceMatrices m;
    mat4Identity(m.matrix);
    mat4Identity(m.inverse);
    m.matrix[12] = x;
    m.matrix[13] = y;
    m.matrix[14] = z;
    m.inverse[12] = -x;
    m.inverse[13] = -y;
    m.inverse[14] = -z;
    return m;
}

SpaceMatrices scaling(float s) {
    SpaceMatrices m;
    // s goes on the diagonal and 1/s on the inverse's diagonal; element 15 is then reset to 1 so w
    // stays unscaled. For example, s = 2 gives an inverse diagonal of 0.5.
    mat4Identity(m.matrix, s);
    mat4Identity(m.inverse, 1.0f / s);
    m.matrix[15] = m.inverse[15] = 1.0f;
    return m;
}

void runSnippetCases(const char* decls, const std::vector<SnippetCase>& cases, float tolerance) {
    for (const auto& c : cases) {
        testsupport::ErrorRecorder errors;
        auto h = loadSnippet(decls, c.code);
        ASSERT_TRUE(h->loaded()) << c.name << errors.summary();
        // Before the run, both tops must sit at their slot counts.
        int floatTop = evalStack.floatTop, stringTop = evalStack.stringTop;
        EXPECT_EQ(floatTop, EvalStack::FLOAT_SLOTS) << c.name;
        EXPECT_EQ(stringTop, EvalStack::STRING_SLOTS) << c.name;
        h->run();
        // After the run the tops must be back where they were, so a snippet that leaves values
        // behind fails here.
        EXPECT_EQ(evalStack.floatTop, floatTop) << c.name;
        EXPECT_EQ(evalStack.stringTop, stringTop) << c.name;
        // A per-case tolerance wins over the shared one; when both are zero, EXPECT_FLOAT_EQ
        // compares within a few ULPs.
        float near = c.tolerance > 0 ? c.tolerance : tolerance;
        for (size_t i = 0; i < c.expect.size(); ++i) {
            float got = h->param(c.out, int(i));
            if (near > 0)
                EXPECT_NEAR(got, c.expect[i], near) << c.name << " [" << i << "]";
            else
                EXPECT_FLOAT_EQ(got, c.expect[i]) << c.name << " [" << i << "]";
        }
        EXPECT_EQ(int(errors.count()), c.reports) << c.name << ": " << errors.summary();
        if (c.reports) {
            // When reports are expected, one of them must be RIE_LIMIT.
            EXPECT_TRUE(errors.has(RIE_LIMIT)) << c.name;
        }
    }
}

}  // namespace pavo::shading::test
