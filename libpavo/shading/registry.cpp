#include "shading/registry.h"

#include <cstdio>
#include <cstring>

#include "frontend/errors.h"
#include "shading/loader.h"
#include "shading/optable.h"
#include "shading/string_ids.h"

namespace pavo::shading {

namespace {

ShaderPrototype* registryHead = nullptr;
const char* lastMissing = nullptr;

}  // namespace

ShaderStats& shaderStats() {
    static ShaderStats stats;
    return stats;
}

bool ShaderPrototype::paramOffset(const char* interned, uint32_t& offset, int& typeOut) const {
    uint32_t at = 0;
    for (const ParamInfo* p = params; p && p->name; ++p) {
        if (p->name == interned) {
            offset = at;
            typeOut = p->type;
            return true;
        }
        at += uint32_t(p->bytes);
    }
    offset = at;
    return false;
}

ShaderPrototype* registerShader(const char* name, ShaderRunFn run, ShaderInitFn init,
                                ParamInfo* params, uint8_t* defaults, uint32_t flags) {
    auto* p = new ShaderPrototype;
    p->name = internText(name);
    p->flags = flags;
    p->params = params;
    p->defaults = defaults;
    p->run = run;
    p->init = init;
    uint32_t bytes = 0;
    for (const ParamInfo* q = params; q && q->name; ++q) bytes += uint32_t(q->bytes);
    p->paramBytes = bytes;
    p->next = registryHead;
    registryHead = p;
    return p;
}

ShaderPrototype* findShader(const char* name) {
    if (!name)
        return nullptr;
    ++shaderStats().requested;
    for (ShaderPrototype* p = registryHead; p; p = p->next)
        if (std::strcmp(p->name, name) == 0)
            return p;
    return loadCompiledShader(name);
}

ShaderPrototype* findShaderOrReport(const char* name) {
    ShaderPrototype* p = findShader(name);
    if (p)
        return p;
    const char* interned = internText(name ? name : "");
    if (interned != lastMissing)
        frontend::reportError(RIE_NOSHADER, RIE_ERROR, "%s", interned);
    lastMissing = interned;
    return nullptr;
}

ShaderInstance* makeShaderInstance(ShaderPrototype* proto) {
    auto* inst = new ShaderInstance{0, proto, nullptr, proto ? proto->paramBytes : 0};
    ShaderStats& st = shaderStats();
    ++st.instances;
    if (inst->size > 0) {
        inst->block = new uint8_t[inst->size];
        if (proto->defaults)
            std::memcpy(inst->block, proto->defaults, inst->size);
        else
            std::memset(inst->block, 0, inst->size);
        st.instRequested += inst->size + 16;
        st.instCurrent += inst->size + 16;
        if (st.instCurrent > st.instPeak)
            st.instPeak = st.instCurrent;
    }
    return inst;
}

ShaderInstance* retainShaderInstance(ShaderInstance* inst) {
    if (inst)
        ++inst->refCount;
    return inst;
}

void releaseShaderInstance(ShaderInstance* inst) {
    if (!inst || --inst->refCount > 0)
        return;
    if (inst->block) {
        shaderStats().instCurrent -= inst->size + 16;
        delete[] inst->block;
    }
    inst->prototype = nullptr;
    delete inst;
}

void printShaderStats() {
    const ShaderStats& s = shaderStats();
    std::printf("Shaders:  %d requested, %d separate shaders loaded, %d instances\n", s.requested,
                s.loaded, s.instances);
    std::printf("   prototype memory: %d bytes requested, %d peak, %d current\n",
                int(s.protoRequested), int(s.protoPeak), int(s.protoCurrent));
    std::printf("   instance memory: %d bytes requested, %d peak, %d current\n",
                int(s.instRequested), int(s.instPeak), int(s.instCurrent));
    std::fflush(stdout);
}

void reportErrorUnimplemented(const ShaderPrototype* proto, Op op) {
    frontend::reportError(RIE_UNIMPLEMENT, RIE_WARNING,
                          "Operation \"%s\" is not available (shader \"%s\")", opName(op),
                          proto && proto->name ? proto->name : "");
}

void resetShaderRegistryForTests() {
    registryHead = nullptr;
    lastMissing = nullptr;
    shaderStats() = ShaderStats{};
}

}  // namespace pavo::shading
