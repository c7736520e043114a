/*
 * Keeps shader prototypes in a singly linked list headed by the newest registration, finds them by
 * name (falling back to the compiled-file loader), and manages counted instances whose parameter
 * blocks start as copies of the prototype defaults. A prototype's ParamInfo table, ended by a null
 * name, lays out that block: each parameter's offset is the sum of the bytes of the parameters
 * before it. findBoundParam, paramOffset and setShaderParameters each recompute that layout by
 * walking the table. setShaderParameters writes parameter-list values into an instance's block and
 * can carry them through a space transform. Counts and memory totals go to one static ShaderStats
 * record.
 */
#include "shading/registry.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "frontend/errors.h"
#include "frontend/string_table.h"
#include "geometry/primvars.h"
#include "shading/mat4.h"
#include "shading/services.h"
#include "shading/loader.h"
#include "shading/optable.h"
#include "shading/string_ids.h"

namespace pavo::shading {

namespace {

ShaderPrototype* registryHead = nullptr;
// Interned name of the last lookup that failed; interning makes pointer equality mean equal text.
const char* lastMissing = nullptr;

bool findBoundParam(const ShaderPrototype* proto, const char* name, geometry::BoundParam& out) {
    uint32_t at = 0;
    for (const ParamInfo* p = proto->params; p && p->name; ++p) {
        // Compares pointers, so name must be the interned form, as the table's names are.
        if (p->name == name) {
            out.type = p->type;
            out.count = p->count;
            out.offset = at;
            return true;
        }
        // Running offset: with a first parameter of 4 bytes and a second of 12, the second sits at
        // 4 and a third would sit at 16.
        at += uint32_t(p->bytes);
    }
    return false;
}

const char* prototypeName(const ShaderPrototype* proto) {
    return proto->name;
}

}  // namespace

void installBindingHooks() {
    geometry::BindingHooks& h = geometry::bindingHooks();
    h.findParam = findBoundParam;
    h.shaderName = prototypeName;
    h.stringId = internedId;
}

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
    // On a miss the offset ends at the sum of all parameter bytes, which equals paramBytes.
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
    // paramBytes is the instance block size; makeShaderInstance allocates exactly this much.
    for (const ParamInfo* q = params; q && q->name; ++q) bytes += uint32_t(q->bytes);
    p->paramBytes = bytes;
    // New prototypes go in front, so a later registration under the same name is found before an
    // earlier one.
    p->next = registryHead;
    registryHead = p;
    return p;
}

ShaderPrototype* findShader(const char* name) {
    if (!name)
        return nullptr;
    // Every non-null request is counted, including repeats found in the list.
    ++shaderStats().requested;
    // Uses strcmp, so the caller's name need not be interned.
    for (ShaderPrototype* p = registryHead; p; p = p->next)
        if (std::strcmp(p->name, name) == 0)
            return p;
    // Not registered yet: whatever loadCompiledShader returns is passed back as the result.
    return loadCompiledShader(name);
}

ShaderPrototype* findShaderOrReport(const char* name) {
    ShaderPrototype* p = findShader(name);
    if (p)
        return p;
    // A null name is reported as the empty name.
    const char* interned = internText(name ? name : "");
    // Repeated failures of one name report once; a different failing name in between lets it
    // report again.
    if (interned != lastMissing)
        frontend::reportError(RIE_NOSHADER, RIE_ERROR, "%s", interned);
    lastMissing = interned;
    return nullptr;
}

ShaderInstance* makeShaderInstance(ShaderPrototype* proto) {
    // The count starts at 0, and a null prototype gives size 0 and no block.
    auto* inst = new ShaderInstance{0, proto, nullptr, proto ? proto->paramBytes : 0};
    ShaderStats& st = shaderStats();
    ++st.instances;
    if (inst->size > 0) {
        inst->block = new uint8_t[inst->size];
        if (proto->defaults)
            std::memcpy(inst->block, proto->defaults, inst->size);
        else
            std::memset(inst->block, 0, inst->size);
        // Each block is charged 16 bytes beyond its size. Release subtracts the same amount, so
        // instCurrent returns to its old value, while instRequested only grows.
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
    // An instance released without ever being retained goes from 0 to -1 and is freed.
    if (!inst || --inst->refCount > 0)
        return;
    if (inst->block) {
        shaderStats().instCurrent -= inst->size + 16;
        delete[] inst->block;
    }
    // Only the instance is freed; prototypes outlive it.
    inst->prototype = nullptr;
    delete inst;
}

namespace {

bool isTriple(int type) {
    // These are the codes the shader-file reader gives point, color, vector and normal.
    return type == 2 || type == 3 || type == 6 || type == 7;
}

}  // namespace

void setShaderParameters(ShaderInstance* inst, int n, const char* const tokens[],
                         const void* const values[], const SpaceMatrices* xform) {
    if (!inst || !inst->prototype)
        return;
    const ShaderPrototype* proto = inst->prototype;
    for (int i = 0; i < n; ++i) {
        if (!tokens[i])
            continue;
        frontend::TokenDeclaration* decl = frontend::tokenDictionary().lookup(tokens[i]);
        if (!decl) {
            frontend::reportError(RIE_BADTOKEN, RIE_WARNING, "Token \"%s\" not declared",
                                  tokens[i]);
            continue;
        }
        uint32_t offset = 0;
        const ParamInfo* param = nullptr;
        for (const ParamInfo* p = proto->params; p && p->name; ++p) {
            // Matched by text against the dictionary's token, unlike the pointer match in
            // paramOffset.
            if (std::strcmp(p->name, decl->token) == 0) {
                param = p;
                break;
            }
            offset += uint32_t(p->bytes);
        }
        if (!param) {
            frontend::reportError(RIE_BADTOKEN, RIE_WARNING,
                                  "Unrecognized parameter \"%s\" in shader \"%s\"\n", tokens[i],
                                  proto->name);
            continue;
        }
        int ptype = param->type, dtype = decl->type;
        // Triples are interchangeable: for example, a value declared as a color may fill a point
        // parameter.
        if (!(ptype == dtype || (isTriple(ptype) && isTriple(dtype)))) {
            frontend::reportError(RIE_BADTOKEN, RIE_WARNING,
                                  "Parameter \"%s\" of shader \"%s\" has another type", tokens[i],
                                  proto->name);
            continue;
        }
        // The parameter must lie wholly inside the block, and there must be a value to copy.
        if (!values[i] || !inst->block || offset + uint32_t(param->bytes) > inst->size)
            continue;
        // Never read past the value as declared, never write past the parameter.
        int elementBytes = valueTypeSize(ptype);
        // Copies the shorter of the parameter and the declaration. With a parameter count of 4 and
        // an arrayLength of 2, two elements are written and the last two keep their values; a
        // negative length copies nothing.
        int count = std::min<int>(param->count, std::max<int>(0, decl->arrayLength));
        uint8_t* dest = inst->block + offset;
        // String parameters hold one 4-byte string id per element. A null string stores id 0.
        if (ptype == 4) {
            auto strings = static_cast<const char* const*>(values[i]);
            for (int k = 0; k < count; ++k) {
                StringId id = strings[k] ? stringId(strings[k]) : 0;
                std::memcpy(dest + 4 * k, &id, 4);
            }
            continue;
        }
        std::memcpy(dest, values[i], size_t(count) * size_t(elementBytes));
        if (!xform)
            continue;
        // Each element is transformed in place. Points use the full matrix, vectors the matrix
        // without translation, and normals the transpose of the inverse. Matrices go through
        // mat4Multiply with the inverse, and colours and floats are left as copied.
        for (int k = 0; k < count; ++k) {
            float* e = reinterpret_cast<float*>(dest + size_t(k) * size_t(elementBytes));
            switch (ptype) {
                case 2:
                    mat4TransformPoint(xform->matrix, e);
                    break;
                case 6:
                    mat4TransformVector(xform->matrix, e);
                    break;
                case 7:
                    mat4TransformByTranspose(xform->inverse, e);
                    break;
                case 9:
                    mat4Multiply(xform->inverse, e, e);
                    break;
                default:
                    break;
            }
        }
    }
}

void printShaderStats() {
    const ShaderStats& s = shaderStats();
    std::printf("Shaders:  %d requested, %d separate shaders loaded, %d instances\n", s.requested,
                s.loaded, s.instances);
    // The 64-bit byte totals are narrowed to int for printing.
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
    // Only the list head is dropped; the prototypes it led to are not deleted.
    registryHead = nullptr;
    lastMissing = nullptr;
    shaderStats() = ShaderStats{};
}

}  // namespace pavo::shading
