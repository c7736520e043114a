#pragma once
// Shared steps of the Ri procedures: the renderer and nesting checks, the motion-block rule,
// the varargs collector and typed reading of parameter values.

#include "frontend/ri.h"

#include <cstdarg>
#include <cstdint>
#include <limits>
#include <vector>

namespace pavo::frontend {

class Renderer;

// The current renderer, or null after reporting RIE_NOTSTARTED (severe, no message).
Renderer* startedRenderer();

// The renderer's nesting level (NEST_* bits).
int nestingLevel(const Renderer* renderer);

// The renderer for a request that belongs inside a world: null after RIE_NOTSTARTED or, outside
// a world, after a RIE_NOTPRIMS warning.
Renderer* worldRenderer();

// The renderer for an option request, as startedRenderer; options given inside a world
// (level 4 or more) are still applied, after a RIE_NOTOPTIONS warning.
Renderer* optionsRenderer();

// The motion-block rule: inside a motion block only the first motion-capable call takes
// effect. Counts this call and returns true when it must be ignored.
bool motionCallIgnored();

// The motion rule, then worldRenderer: the renderer when a primitive may be made.
Renderer* primitiveRenderer();

// True while a RIB stream is read: values that mean memory addresses or window handles are
// then text from a file and must not be used as pointers.
bool callFromRib();

// A parameter list gathered from the variable part of a varargs Ri procedure.
class VarargList {
  public:
    // Reads token/value pairs from `args` up to the terminating RI_NULL token.
    explicit VarargList(va_list args);
    RtInt count() const { return static_cast<RtInt>(tokens_.size()); }
    RtToken* tokens() { return tokens_.empty() ? nullptr : tokens_.data(); }
    RtPointer* values() { return values_.empty() ? nullptr : values_.data(); }

  private:
    std::vector<RtToken> tokens_;
    std::vector<RtPointer> values_;
};

// What a key's handler reads from the first element of its value array.
enum class ValueKind { INTEGER, INTEGER2, FLOAT, FLOAT2, FLOAT4, COLOR, STRING, ANY };

const char* valueKindName(ValueKind kind);

// The bare token of a parameter-list token (the name without an inline declaration).
RtToken bareToken(RtToken token);

// Checks that `token` is declared with a type and array length that `kind` can read and that
// a value is present. On failure reports "<what> \"<token>\" ignored: value must be <kind>"
// (or "... value missing") as RIE_BADTOKEN at RIE_WARNING and returns false.
bool valueFits(const char* what, RtToken token, RtPointer value, ValueKind kind);

// Typed views of a value array that valueFits accepted.
inline RtInt intValue(RtPointer v, int i = 0) {
    return static_cast<const RtInt*>(v)[i];
}
inline RtFloat floatValue(RtPointer v, int i = 0) {
    return static_cast<const RtFloat*>(v)[i];
}
inline const char* stringValue(RtPointer v) {
    return static_cast<const RtString*>(v)[0];
}

// An integer given for a field narrower than RtInt: a value beyond lo..hi is clamped to it after
// one "<what> \"<key>\" <value> out of range: <used> used" warning (RIE_RANGE), never wrapped.
RtInt clampToField(const char* what, const char* key, RtInt value, RtInt lo, RtInt hi);

// The same for a field of type Narrow (int8_t, int16_t, uint8_t, ...).
template <typename Narrow>
Narrow narrowField(const char* what, const char* key, RtInt value) {
    return static_cast<Narrow>(clampToField(what, key, value, std::numeric_limits<Narrow>::min(),
                                            std::numeric_limits<Narrow>::max()));
}

}  // namespace pavo::frontend
