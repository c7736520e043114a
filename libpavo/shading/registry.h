#pragma once

// Shader prototypes (one loaded or built-in shader each, living until exit), their registry,
// and shader instances (a prototype bound to a counted parameter block).

#include <cstdint>

#include "shading/opcodes.h"

namespace pavo::geometry {
struct ShaderVars;
}

namespace pavo::shading {

// Kind of a prototype, as the compiled file's kind word names it.
enum ShaderType : int32_t {
    SHADER_TYPE_SURFACE = 0,
    SHADER_TYPE_LIGHT = 1,
    SHADER_TYPE_VOLUME = 2,
    SHADER_TYPE_DISPLACEMENT = 3,
    SHADER_TYPE_TRANSFORMATION = 4,
    SHADER_TYPE_IMAGER = 5,
};

// What a shader needs and uses; the same bits make up ShaderVars::neededGlobals.
enum ShaderFlags : uint32_t {
    NEED_COLOR = 0x1,
    NEED_NORMAL = 0x2,
    NEED_UV = 0x4,
    NEED_DUDV = 0x8,
    NEED_ST = 0x10,
    NEED_DPDUV = 0x20,
    NEED_L = 0x40,
    NEED_CL = 0x80,
    NEED_I = 0x100,
    NEED_E = 0x200,
    NEED_PS = 0x400,
    NEED_OL = 0x800,
    USES_CALCULATENORMAL = 0x1000,
    USES_SOLAR = 0x2000,
    USES_ILLUMINATE = 0x4000,
    USES_DERIVATIVES = 0x8000,
    NEED_DPDTIME = 0x10000,
};

// One parameter: null name ends a table.
struct ParamInfo {
    const char* name;  // interned
    int8_t type;       // ValueType
    int16_t count;     // array length, 1 for a scalar
    int32_t bytes;     // count x type size
};

// Run callback: (record, parameter block, derivative scratch, scratch bytes).
using ShaderRunFn = int (*)(geometry::ShaderVars*, void*, void*, uint32_t);
using ShaderInitFn = void (*)(void*);

struct ShaderPrototype {
    ShaderPrototype* next = nullptr;
    const char* name = nullptr;  // interned: the name the shader was asked for by
    int32_t type = 0;            // ShaderType
    uint32_t flags = 0;          // ShaderFlags
    ParamInfo* params = nullptr;
    uint32_t paramBytes = 0;
    uint8_t* defaults = nullptr;
    ShaderRunFn run = nullptr;
    ShaderInitFn init = nullptr;
    uint32_t localBytes = 0;
    uint8_t* localValues = nullptr;
    uint32_t codeBytes = 0;
    uint32_t* code = nullptr;
    uint32_t initBytes = 0;
    uint32_t* initCode = nullptr;
    uint32_t scratchSize = 0;  // derivative scratch floats the code uses
    uint32_t memory = 0;       // bytes counted in the statistics
    // Set once an unimplemented operation has been reported for this shader.
    bool unimplementedReported = false;

    // Byte offset and ValueType of the parameter named by the interned name; false (with the
    // offset at the block size) when there is none.
    bool paramOffset(const char* name, uint32_t& offset, int& type) const;
};

// Lets geometry bind primitive variables to shader parameters (geometry::BindingHooks).
void installBindingHooks();

// findShader, reporting a shader that is not found (RIE_NOSHADER with the name), except when
// the same name was the last one that failed.
ShaderPrototype* findShaderOrReport(const char* name);

// Makes and links a prototype (name interned, type 0, paramBytes from the table).
ShaderPrototype* registerShader(const char* name, ShaderRunFn run, ShaderInitFn init,
                                ParamInfo* params, uint8_t* defaults, uint32_t flags);

// The prototype of that name, loading it from its compiled file on first use; null when not
// found or refused. Reports nothing about a missing file (the caller does).
ShaderPrototype* findShader(const char* name);

// A prototype bound to a parameter block; counted (the first field is the count).
struct ShaderInstance {
    int32_t refCount;
    ShaderPrototype* prototype;
    uint8_t* block;  // null when the prototype has no parameters
    uint32_t size;
};

// New instance with count 0 and a copy of the defaults.
ShaderInstance* makeShaderInstance(ShaderPrototype* proto);
ShaderInstance* retainShaderInstance(ShaderInstance* inst);
// Drops one count; frees the instance when none is left. Null is accepted.
void releaseShaderInstance(ShaderInstance* inst);

// Writes parameter-list values over an instance's block: each token is looked up in the
// token dictionary (undeclared: reported, skipped) and among the shader's parameters by text
// (unknown: reported, skipped). A value is read only as far as its declaration reaches (the
// rest of the parameter keeps its value) and only when its type fits the parameter (a
// triple for a point, vector, normal or colour; otherwise the same type). Points, vectors,
// normals and matrices are carried by xform (object to world at the shutter-open time;
// null: stored as given).
struct SpaceMatrices;
void setShaderParameters(ShaderInstance* inst, int n, const char* const tokens[],
                         const void* const values[], const SpaceMatrices* xform);

// Registry statistics.
struct ShaderStats {
    int32_t requested = 0;
    int32_t loaded = 0;
    int32_t instances = 0;
    int64_t protoRequested = 0, protoPeak = 0, protoCurrent = 0;
    int64_t instRequested = 0, instPeak = 0, instCurrent = 0;
};
ShaderStats& shaderStats();
void printShaderStats();

// Reports that a shader ran an operation this build has no handler for.
void reportErrorUnimplemented(const ShaderPrototype* proto, Op op);

// Empties the registry (tests only: prototypes are otherwise never freed).
void resetShaderRegistryForTests();

}  // namespace pavo::shading
