/*
 * Gates that each Ri procedure runs before it touches the renderer, plus parameter-list helpers.
 * startedRenderer is the base check: worldRenderer and optionsRenderer add a test of the
 * NEST_WORLD and NEST_OBJECT bits, and primitiveRenderer applies the motion rule before
 * worldRenderer. motionCallIgnored advances the global motionCallCount whenever it is positive.
 * valueFits maps a ValueKind to a declared type and a minimum array length, and checks them
 * against the token dictionary before the header's readers index a value.
 */
#include "frontend/ri_support.h"

#include "frontend/errors.h"
#include "frontend/renderer.h"
#include "frontend/ri_transforms.h"
#include "frontend/string_table.h"

#include <cstring>

namespace pavo::frontend {

Renderer* startedRenderer() {
    if (currentRenderer == nullptr) {
        reportError(RIE_NOTSTARTED, RIE_SEVERE);
        return nullptr;
    }
    return currentRenderer;
}

int nestingLevel(const Renderer* renderer) {
    return renderer->nestingLevel;
}

Renderer* worldRenderer() {
    Renderer* r = startedRenderer();
    // Levels are bits: a motion block at option level must not pass for the world.
    if (r != nullptr && (nestingLevel(r) & (NEST_WORLD | NEST_OBJECT)) == 0) {
        reportError(RIE_NOTPRIMS, RIE_WARNING);
        return nullptr;
    }
    return r;
}

Renderer* optionsRenderer() {
    Renderer* r = startedRenderer();
    if (r != nullptr && (nestingLevel(r) & (NEST_WORLD | NEST_OBJECT)) != 0) {
        reportError(RIE_NOTOPTIONS, RIE_WARNING);
    }
    return r;
}

// Trace: with a count of 1, the call raises it to 2 and returns false, so this call takes effect;
// the next call raises it to 3 and returns true. A count of 0 is left unchanged and nothing is
// ignored.
bool motionCallIgnored() {
    if (motionCallCount > 0) {
        ++motionCallCount;
        return motionCallCount > 2;
    }
    return false;
}

// The motion check comes first. An ignored call yields null with no nesting warning, and a call
// outside a world still advances the counter.
Renderer* primitiveRenderer() {
    return motionCallIgnored() ? nullptr : worldRenderer();
}

bool callFromRib() {
    return currentRibLine > 0;
}

// A value is read only after a non-null token. A list holding RI_NULL alone gives count 0, and the
// header's accessors then return null arrays.
VarargList::VarargList(va_list args) {
    for (;;) {
        RtToken token = va_arg(args, RtToken);
        if (token == RI_NULL) {
            break;
        }
        tokens_.push_back(token);
        values_.push_back(va_arg(args, RtPointer));
    }
}

const char* valueKindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::INTEGER:
            return "integer";
        case ValueKind::INTEGER2:
            return "integer[2]";
        case ValueKind::FLOAT:
            return "float";
        case ValueKind::FLOAT2:
            return "float[2]";
        case ValueKind::FLOAT4:
            return "float[4]";
        case ValueKind::COLOR:
            return "color";
        case ValueKind::STRING:
            return "string";
        case ValueKind::ANY:
            return "any";
    }
    return "any";
}

// Example: lo -128, hi 127, value 300. Used is 127 and the warning reads "... 300 out of range:
// 127 used". A value inside the range returns without any report.
RtInt clampToField(const char* what, const char* key, RtInt value, RtInt lo, RtInt hi) {
    if (value >= lo && value <= hi) {
        return value;
    }
    const RtInt used = value < lo ? lo : hi;
    reportError(RIE_RANGE, RIE_WARNING, "%s \"%s\" %d out of range: %d used", what, key, value,
                used);
    return used;
}

RtToken bareToken(RtToken token) {
    const TokenDeclaration* decl = tokenDictionary().lookup(token);
    return decl != nullptr ? decl->token : token;
}

// ANY passes without a dictionary lookup or a null check. The length test is "at least", so FLOAT2
// accepts a float[4] declaration but not a plain float. The type is checked before presence, so a
// wrong type is reported even when the value is null.
bool valueFits(const char* what, RtToken token, RtPointer value, ValueKind kind) {
    if (kind == ValueKind::ANY) {
        return true;
    }
    int type = 0;
    int length = 1;
    switch (kind) {
        case ValueKind::INTEGER:
            type = VT_INTEGER;
            break;
        case ValueKind::INTEGER2:
            type = VT_INTEGER;
            length = 2;
            break;
        case ValueKind::FLOAT:
            type = VT_FLOAT;
            break;
        case ValueKind::FLOAT2:
            type = VT_FLOAT;
            length = 2;
            break;
        case ValueKind::FLOAT4:
            type = VT_FLOAT;
            length = 4;
            break;
        case ValueKind::COLOR:
            type = VT_COLOR;
            break;
        case ValueKind::STRING:
            type = VT_STRING;
            break;
        case ValueKind::ANY:
            break;
    }
    const TokenDeclaration* decl = tokenDictionary().lookup(token);
    if (decl == nullptr || decl->type != type || decl->arrayLength < length) {
        reportError(RIE_BADTOKEN, RIE_WARNING, "%s \"%s\" ignored: value must be %s", what, token,
                    valueKindName(kind));
        return false;
    }
    if (value == nullptr) {
        reportError(RIE_BADTOKEN, RIE_WARNING, "%s \"%s\" ignored: value missing", what, token);
        return false;
    }
    return true;
}

}  // namespace pavo::frontend
