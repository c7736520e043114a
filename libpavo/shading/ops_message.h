#pragma once

// Message passing (reading a parameter of another shader bound to the shaded point) and the
// renderer queries option, attribute and rendererinfo.

#include <cstdint>

namespace pavo::shading {

struct ShaderPrototype;

// A shader bound to the shaded point: its prototype and parameter block (either may be null).
struct BoundShader {
    const ShaderPrototype* prototype = nullptr;
    const uint8_t* block = nullptr;
};

// Value of a renderer query: floats or one string.
struct QueryValue {
    bool isString = false;
    int count = 0;  // floats used
    float floats[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const char* text = nullptr;

    static QueryValue numbers(int n, const float* v);
    static QueryValue number(float v) { return numbers(1, &v); }
    static QueryValue string(const char* s);
};

// Attribute shader slots a message reads, in the attributes' order.
enum ShaderSlot : int {
    SLOT_SURFACE = 0,
    SLOT_INTERIOR = 1,
    SLOT_EXTERIOR = 2,
    SLOT_ATMOSPHERE = 3,
    SLOT_DISPLACEMENT = 4,
};

// The rendererinfo query; false for a name outside its list.
bool rendererInfo(const char* name, QueryValue& out);

// Whether a query value may be written into a variable of the given ValueType code and byte
// size: a string into a string, one float into a float, three floats into a triple or a long
// enough float array, two or four floats into a long enough float array.
bool queryValueFits(const QueryValue& value, int type, uint32_t bytes);

}  // namespace pavo::shading
