// Standard attributes and the renderer's own attributes: both change the current GState.
#include "frontend/ri_attributes.h"

#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "frontend/options.h"
#include "frontend/renderer.h"
#include "frontend/ri_support.h"
#include "frontend/string_table.h"
#include "frontend/transformation.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

using namespace pavo::frontend;

namespace pavo::frontend {

namespace {
// The function that builds trim loops for RiTrimCurve. It starts null, and while it stays null
// RiTrimCurve still validates its arguments but then stores nothing.
TrimLoopsMaker installedTrimLoopsMaker = nullptr;
}

// Replaces any earlier maker; passing nullptr turns trim curves off again.
void setTrimLoopsMaker(TrimLoopsMaker maker) {
    installedTrimLoopsMaker = maker;
}
TrimLoopsMaker trimLoopsMaker() {
    return installedTrimLoopsMaker;
}

}  // namespace pavo::frontend

namespace {

// Lets a null string be used with strcmp and printed with %s as an empty string.
const char* orEmpty(const char* s) {
    return s != nullptr ? s : "";
}

// Compares exactly, so an unchanged value returns early before writableGState is called.
bool sameColor(const RtFloat a[3], const RtFloat b[3]) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void setFlag(GState& gs, uint32_t flag, bool on) {
    if (on) {
        gs.flags |= flag;
    } else {
        gs.flags &= ~flag;
    }
}

// Compares addresses only, so a matrix holding the same numbers as a standard basis still counts
// as custom.
bool isStandardBasis(const RtFloat (*basis)[4]) {
    return basis == RiBezierBasis || basis == RiBSplineBasis || basis == RiCatmullRomBasis ||
           basis == RiHermiteBasis || basis == RiPowerBasis;
}

// ---- renderer-specific attributes -------------------------------------------------------

struct AttributeContext {
    Renderer* renderer;
    // The graphics state being changed, obtained once per RiAttributeV call and shared by all of
    // its keys.
    GState& gs;
    const char* className;
    // The full token as the caller passed it, used in reports; keys are matched against bareToken
    // of it.
    const char* what;  // "Attribute <class>", as the reports name the setting
    RtToken token;
};

// A string value that must be one of a key's words: the word's code, or null (reported).
template <class Code>
struct Word {
    const char* text;
    Code code;
};

// Searches the table linearly with strcmp and returns a pointer into the static table. For an
// unknown or null string it warns and returns null, and each caller then leaves the state
// unchanged. For example, "Os" gives ShadowMode::BY_OPACITY.
template <class Code, size_t N>
const Code* wordCode(const AttributeContext& c, RtPointer v, const Word<Code> (&words)[N]) {
    const char* text = orEmpty(stringValue(v));
    for (const Word<Code>& w : words) {
        if (std::strcmp(w.text, text) == 0) {
            return &w.code;
        }
    }
    reportError(RIE_BADTOKEN, RIE_WARNING, "Unknown %s %s attribute: \"%s\"", c.className, c.token,
                text);
    return nullptr;
}

// The sum is compared against 0.001 to decide whether the specular and refraction flags are set.
float colorSum(RtPointer v) {
    return floatValue(v, 0) + floatValue(v, 1) + floatValue(v, 2);
}

void copyColor(RtFloat out[3], RtPointer v) {
    for (int i = 0; i < 3; ++i) {
        out[i] = floatValue(v, i);
    }
}

// Radiosity sizes are world lengths: inside the world they are converted from the current
// coordinate system.
float worldLength(const AttributeContext& c, float value) {
    // Outside the world block the value is kept as given; inside it, the length is converted
    // through the current transformation at shutter-open time.
    if ((nestingLevel(c.renderer) & NEST_WORLD) == 0) {
        return value;
    }
    return transformLength(value, c.renderer->currentTransformation(),
                           c.renderer->options.shutterOpen);
}

// An integer attribute kept in a narrower field: clamped to the field with a warning, never
// wrapped.
template <typename Narrow>
Narrow narrowAttribute(const AttributeContext& c, RtPointer v) {
    return narrowField<Narrow>(c.what, bareToken(c.token), intValue(v));
}

struct AttributeKey {
    const char* name;
    // The kind valueFits checks before apply runs; ANY keys accept whatever value is passed.
    ValueKind kind;
    void (*apply)(const AttributeContext& c, RtPointer value);
};

// Used for keys that are accepted so they draw no unknown-key warning, while having no effect.
void noEffect(const AttributeContext&, RtPointer) {}

// Both "none" and "zonal_none" map to 0. The code fits in the int8_t zonal field.
const Word<int> ZONAL_WORDS[] = {
    {"none", 0}, {"zonal_none", 0}, {"zonal_receives", 1}, {"zonal_shoots", 2}, {"fully_zonal", 3},
};
const Word<ShadowMode> CASTS_SHADOWS_WORDS[] = {{"none", ShadowMode::NONE},
                                                {"opaque", ShadowMode::OPAQUE},
                                                {"Os", ShadowMode::BY_OPACITY},
                                                {"shade", ShadowMode::BY_SHADING}};
const Word<int> SHADOWS_WORDS[] = {{"on", 1}, {"off", 0}};
const Word<int> SENSE_WORDS[] = {{"outside", 1}, {"inside", 0}};

// Setting averagecolor sets GS_AVERAGE_SET, which stops later RiColor calls from overwriting the
// average colour in the same graphics state.
const AttributeKey RADIOSITY_KEYS[] = {
    {"averagecolor", ValueKind::COLOR,
     [](const AttributeContext& c, RtPointer v) {
         copyColor(c.gs.averageColor, v);
         c.gs.flags |= GS_AVERAGE_SET;
     }},
    {"emissioncolor", ValueKind::COLOR,
     [](const AttributeContext& c, RtPointer v) {
         copyColor(c.gs.emissionColor, v);
         c.gs.flags |= GS_EMISSION_SET;
     }},
    {"specularcolor", ValueKind::COLOR,
     [](const AttributeContext& c, RtPointer v) {
         copyColor(c.gs.specularColor, v);
         // The colour is always stored, but the flag only when the components sum above 0.001. For
         // example, (0.0005, 0.0003, 0.0001) sums to 0.0009, so the colour is kept and the flag is
         // cleared.
         setFlag(c.gs, GS_SPECULAR, colorSum(v) > 0.001f);
     }},
    {"refractioncolor", ValueKind::COLOR,
     [](const AttributeContext& c, RtPointer v) {
         copyColor(c.gs.refractionColor, v);
         setFlag(c.gs, GS_REFRACTION, colorSum(v) > 0.001f);
     }},
    {"refractionindex", ValueKind::FLOAT,
     [](const AttributeContext& c, RtPointer v) { c.gs.refractionIndex = floatValue(v); }},
    {"patchsize", ValueKind::FLOAT,
     [](const AttributeContext& c, RtPointer v) {
         c.gs.patchSize = worldLength(c, floatValue(v));
     }},
    {"elemsize", ValueKind::FLOAT,
     [](const AttributeContext& c, RtPointer v) {
         c.gs.elementSize = worldLength(c, floatValue(v));
     }},
    {"minsize", ValueKind::FLOAT,
     [](const AttributeContext& c, RtPointer v) { c.gs.minSize = worldLength(c, floatValue(v)); }},
    {"has_caustics", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) { setFlag(c.gs, GS_CAUSTICS, intValue(v) != 0); }},
    {"has_shadows", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         setFlag(c.gs, GS_HAS_SHADOWS, intValue(v) != 0);
     }},
    {"zonal", ValueKind::STRING,
     [](const AttributeContext& c, RtPointer v) {
         if (const int* code = wordCode(c, v, ZONAL_WORDS)) {
             c.gs.zonal = static_cast<int8_t>(*code);
         }
     }},
};

// Bit 1 means primary-visible, bit 2 secondary-visible and bit 4 shadow-casting. For example, 5
// keeps primary visible, hides secondary, and turns a NONE shadow mode into BY_OPACITY while
// keeping any other mode. With 3, bit 4 is clear and the mode becomes NONE.
void applyVisibility(const AttributeContext& c, RtPointer v) {
    const RtInt bits = intValue(v);
    setFlag(c.gs, GS_INVISIBLE_PRIMARY, (bits & 1) == 0);
    setFlag(c.gs, GS_INVISIBLE_SECONDARY, (bits & 2) == 0);
    if (bits & 4) {
        if (c.gs.castsShadows == ShadowMode::NONE) {
            c.gs.castsShadows = ShadowMode::BY_OPACITY;
        }
    } else {
        c.gs.castsShadows = ShadowMode::NONE;
    }
}

const AttributeKey RENDER_KEYS[] = {
    {"casts_shadows", ValueKind::STRING,
     [](const AttributeContext& c, RtPointer v) {
         if (const ShadowMode* mode = wordCode(c, v, CASTS_SHADOWS_WORDS)) {
             c.gs.castsShadows = *mode;
         }
     }},
    {"use_shadingrate", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         setFlag(c.gs, GS_USE_SHADING_RATE, intValue(v) != 0);
     }},
    {"patch_maxlevel", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         // patch_maxlevel, patch_minlevel and patch_splitdepth are kept in int16_t fields, so
         // out-of-range integers are clamped with a warning.
         c.gs.patchMaxLevel = narrowAttribute<int16_t>(c, v);
     }},
    {"patch_minlevel", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         c.gs.patchMinLevel = narrowAttribute<int16_t>(c, v);
     }},
    {"patch_splitdepth", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         c.gs.patchSplitDepth = narrowAttribute<int16_t>(c, v);
     }},
    {"patch_multiplier", ValueKind::FLOAT,
     [](const AttributeContext& c, RtPointer v) { c.gs.patchMultiplier = floatValue(v); }},
    {"truedisplacement", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         setFlag(c.gs, GS_TRUE_DISPLACEMENT, intValue(v) != 0);
     }},
    {"visibility", ValueKind::INTEGER, applyVisibility},
};

// The "light" and "lightsource" classes share this table.
const AttributeKey LIGHT_KEYS[] = {
    {"shadows", ValueKind::STRING,
     [](const AttributeContext& c, RtPointer v) {
         if (const int* code = wordCode(c, v, SHADOWS_WORDS)) {
             setFlag(c.gs, GS_LIGHT_SHADOWS, *code == 1);
         }
     }},
    {"shadowrays", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         const RtInt n = intValue(v);
         // Clamped to 1..255, so 0 becomes 1 and 1000 becomes 255. shadowrays and nsamples write
         // the same field, so the later one in a call wins.
         c.gs.shadowRays = static_cast<int16_t>(n < 1 ? 1 : (n > 255 ? 255 : n));
     }},
    {"nsamples", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         const RtInt n = intValue(v);
         c.gs.shadowRays = static_cast<int16_t>(n < 1 ? 1 : (n > 255 ? 255 : n));
     }},
    {"nphotons", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         c.gs.photons = intValue(v);
         // Any nphotons value, even 0, sets the option asking for photons.
         c.renderer->options.photonsWanted = 1;
     }},
    {"cache", ValueKind::ANY, noEffect},
};

// Each value is a hide switch: nonzero hides.
const AttributeKey INVISIBLE_KEYS[] = {
    {"primary", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         setFlag(c.gs, GS_INVISIBLE_PRIMARY, intValue(v) != 0);
     }},
    {"secondary", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         setFlag(c.gs, GS_INVISIBLE_SECONDARY, intValue(v) != 0);
     }},
    {"reflection", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         // reflection and secondary set the same flag, so the later one in a call decides.
         setFlag(c.gs, GS_INVISIBLE_SECONDARY, intValue(v) != 0);
     }},
    {"shadow", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         // A zero value sets BY_OPACITY, replacing any earlier mode such as OPAQUE or BY_SHADING.
         c.gs.castsShadows = intValue(v) != 0 ? ShadowMode::NONE : ShadowMode::BY_OPACITY;
     }},
};

const AttributeKey DICE_KEYS[] = {
    {"binary", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         setFlag(c.gs, GS_DICE_BINARY, intValue(v) != 0);
     }},
    {"rasterorient", ValueKind::ANY, noEffect},
};

// name uses kind ANY because RiAttributeV checks it with identifierNameFits, which lets a missing
// value through to clear the identifier.
const AttributeKey IDENTIFIER_KEYS[] = {
    {"name", ValueKind::ANY,
     [](const AttributeContext& c, RtPointer v) {
         // An absent value clears the name.
         const char* text = v != nullptr ? stringValue(v) : nullptr;
         c.gs.identifier = text != nullptr ? internString(text) : nullptr;
     }},
    {"shadinggroup", ValueKind::ANY, noEffect},
};

const AttributeKey BOUND_KEYS[] = {
    {"displacement", ValueKind::FLOAT,
     [](const AttributeContext& c, RtPointer v) {
         // Setting the bound this way also clears any coordinate system set through
         // displacementbound.
         c.gs.displacementBound = floatValue(v);
         c.gs.displacementSpace = nullptr;
     }},
};

const AttributeKey DISPLACEMENTBOUND_KEYS[] = {
    {"sphere", ValueKind::FLOAT,
     [](const AttributeContext& c, RtPointer v) { c.gs.displacementBound = floatValue(v); }},
    {"coordinatesystem", ValueKind::STRING,
     [](const AttributeContext& c, RtPointer v) {
         const char* text = stringValue(v);
         c.gs.displacementSpace = text != nullptr ? internString(text) : nullptr;
     }},
    {"transform", ValueKind::ANY, noEffect},
};

const AttributeKey TRIMCURVE_KEYS[] = {
    {"sense", ValueKind::STRING,
     [](const AttributeContext& c, RtPointer v) {
         if (const int* code = wordCode(c, v, SENSE_WORDS)) {
             // "outside" sets the trim-outside flag and "inside" clears it.
             setFlag(c.gs, GS_TRIM_OUTSIDE, *code == 1);
         }
     }},
};

const AttributeKey LIMITS_KEYS[] = {
    {"eyesplits", ValueKind::ANY, noEffect},
};

const AttributeKey DIVISIONS_KEYS[] = {
    {"udivisions", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         c.gs.uDivisions = narrowAttribute<int16_t>(c, v);
     }},
    {"vdivisions", ValueKind::INTEGER,
     [](const AttributeContext& c, RtPointer v) {
         c.gs.vDivisions = narrowAttribute<int16_t>(c, v);
     }},
};

const AttributeKey SIDES_KEYS[] = {
    {"backfacetolerance", ValueKind::ANY, noEffect},
    {"doubleshaded", ValueKind::ANY, noEffect},
};

// Classes are searched in table order and the first name that matches is used.
struct AttributeClass {
    const char* name;
    const AttributeKey* keys;  // null: the class is accepted whole
    int keyCount;
};

// Takes the count from the array type, so keyCount always matches the table it points to.
template <size_t N>
constexpr AttributeClass attributeClass(const char* name, const AttributeKey (&keys)[N]) {
    return {name, keys, static_cast<int>(N)};
}

// "shadow" and "tinygrids" have no key table: their parameters are neither checked nor applied,
// and they draw no warnings.
const AttributeClass ATTRIBUTE_CLASSES[] = {
    attributeClass("radiosity", RADIOSITY_KEYS),
    attributeClass("render", RENDER_KEYS),
    attributeClass("light", LIGHT_KEYS),
    attributeClass("lightsource", LIGHT_KEYS),
    {"shadow", nullptr, 0},
    attributeClass("invisible", INVISIBLE_KEYS),
    attributeClass("dice", DICE_KEYS),
    attributeClass("identifier", IDENTIFIER_KEYS),
    attributeClass("bound", BOUND_KEYS),
    attributeClass("displacementbound", DISPLACEMENTBOUND_KEYS),
    attributeClass("trimcurve", TRIMCURVE_KEYS),
    attributeClass("limits", LIMITS_KEYS),
    attributeClass("divisions", DIVISIONS_KEYS),
    attributeClass("sides", SIDES_KEYS),
    {"tinygrids", nullptr, 0},
};

// "identifier" "name" reads a string when one is there; check it like any string key but let
// a missing value through.
bool identifierNameFits(const std::string& what, RtToken token, RtPointer value) {
    // Only a null value is let through; anything else must pass the same string check as other
    // string keys.
    if (value == nullptr) {
        return true;
    }
    return valueFits(what.c_str(), token, value, ValueKind::STRING);
}

// ---- trim curves ------------------------------------------------------------------------

bool fitsInt16(int64_t v) {
    // Accepts 0 to 32767; negative counts are rejected.
    return v >= 0 && v <= std::numeric_limits<int16_t>::max();
}

// Checks every count of a trim-curve request before anything reads the arrays.
bool trimCurveValid(RtInt nloops, const RtInt ncurves[], const RtInt order[], const RtFloat knot[],
                    const RtFloat amin[], const RtFloat amax[], const RtInt n[], const RtFloat u[],
                    const RtFloat v[], const RtFloat w[]) {
    // Every count is checked before any per-curve array is read. A failure reports and leaves the
    // graphics state untouched.
    if (!fitsInt16(nloops)) {
        reportError(RIE_RANGE, RIE_ERROR, "RiTrimCurve: bad loop count %d", nloops);
        return false;
    }
    if (nloops > 0 && ncurves == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "RiTrimCurve: curve counts missing");
        return false;
    }
    int64_t curves = 0;
    for (RtInt i = 0; i < nloops; ++i) {
        if (!fitsInt16(ncurves[i])) {
            reportError(RIE_RANGE, RIE_ERROR, "RiTrimCurve: bad curve count %d in loop %d",
                        ncurves[i], i);
            return false;
        }
        // The total is summed in 64 bits, so many loops of up to 32767 curves cannot overflow
        // before the total check.
        curves += ncurves[i];
    }
    if (!fitsInt16(curves)) {
        reportError(RIE_LIMIT, RIE_ERROR, "RiTrimCurve: too many curves (%lld)",
                    static_cast<long long>(curves));
        return false;
    }
    if (curves > 0 && (order == nullptr || n == nullptr || knot == nullptr || amin == nullptr ||
                       amax == nullptr || u == nullptr || v == nullptr || w == nullptr)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "RiTrimCurve: curve data missing");
        return false;
    }
    int64_t knots = 0;
    int64_t points = 0;
    for (int64_t c = 0; c < curves; ++c) {
        // Each curve needs order at least 1 and at least as many control points as its order. For
        // example, order 4 with 3 points is rejected.
        if (order[c] < 1 || !fitsInt16(n[c]) || n[c] < order[c]) {
            reportError(RIE_RANGE, RIE_ERROR,
                        "RiTrimCurve: curve %d has order %d and %d control points",
                        static_cast<int>(c), order[c], n[c]);
            return false;
        }
        // The span search and the basis assume knots that never decrease.
        for (int64_t k = knots; k < knots + order[c] + n[c]; ++k) {
            if (!std::isfinite(knot[k]) || (k > knots && knot[k] < knot[k - 1])) {
                reportError(RIE_RANGE, RIE_ERROR, "RiTrimCurve: knots of curve %d decrease",
                            static_cast<int>(c));
                return false;
            }
        }
        // The knot offset moves by order+n per curve. A curve of order 3 with 4 points reads
        // knot[0..6], and the next curve starts at knot[7].
        knots += order[c] + n[c];
        points += n[c];
    }
    // Keeps four times either total within a 32-bit signed integer.
    if (knots > std::numeric_limits<int32_t>::max() / 4 ||
        points > std::numeric_limits<int32_t>::max() / 4) {
        reportError(RIE_LIMIT, RIE_ERROR, "RiTrimCurve: too many knots or control points");
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

void RiColor(RtColor color) {
    Renderer* r = startedRenderer();
    // Inside a motion block, motionCallIgnored may swallow the call before any check of the
    // colour.
    if (r == nullptr || motionCallIgnored()) {
        return;
    }
    if (color == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "RiColor: no value");
        return;
    }
    if (sameColor(color, r->currentGState()->color)) {
        return;
    }
    GState& gs = *r->writableGState();
    std::memcpy(gs.color, color, sizeof(RtColor));
    if ((gs.flags & GS_AVERAGE_SET) == 0) {
        std::memcpy(gs.averageColor, color, sizeof(RtColor));
    }
    // Only the colour is passed on; the average colour stays in the graphics state.
    r->color(gs.color);
}

void RiOpacity(RtColor color) {
    Renderer* r = startedRenderer();
    if (r == nullptr || motionCallIgnored()) {
        return;
    }
    if (color == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "RiOpacity: no value");
        return;
    }
    if (sameColor(color, r->currentGState()->opacity)) {
        return;
    }
    std::memcpy(r->writableGState()->opacity, color, sizeof(RtColor));
}

void RiTextureCoordinates(RtFloat s1, RtFloat t1, RtFloat s2, RtFloat t2, RtFloat s3, RtFloat t3,
                          RtFloat s4, RtFloat t4) {
    Renderer* r = startedRenderer();
    if (r == nullptr) {
        return;
    }
    const RtFloat st[8] = {s1, t1, s2, t2, s3, t3, s4, t4};
    const float* current = r->currentGState()->textureCoords;
    bool same = true;
    for (int i = 0; i < 8; ++i) {
        same = same && st[i] == current[i];
    }
    if (same) {
        return;
    }
    GState& gs = *r->writableGState();
    std::memcpy(gs.textureCoords, st, sizeof st);
    gs.flags |= GS_ST_SET;
}

void RiShadingRate(RtFloat size) {
    Renderer* r = startedRenderer();
    if (r == nullptr) {
        return;
    }
    // The unclamped argument is compared with the stored, clamped rate. So 0.05 given twice runs
    // the write both times, yielding 0.125 each time.
    if (size == r->currentGState()->shadingRate) {
        return;
    }
    GState& gs = *r->writableGState();
    const float rate = size < 0.125f ? 0.125f : size;
    gs.shadingRate = rate;
    gs.shadingRateRoot = std::sqrt(rate);
}

void RiShadingInterpolation(RtToken type) {
    Renderer* r = startedRenderer();
    if (r == nullptr) {
        return;
    }
    // The writable state is taken before the type is checked, so it is also taken for a bad type.
    GState& gs = *r->writableGState();
    if (type != nullptr && std::strcmp(type, "constant") == 0) {
        gs.flags &= ~GS_SMOOTH;
    } else if (type != nullptr && std::strcmp(type, "smooth") == 0) {
        gs.flags |= GS_SMOOTH;
    } else {
        reportError(RIE_BADTOKEN, RIE_WARNING, "RiShadingInterpolation(): bad type");
    }
}

void RiMatte(RtBoolean onoff) {
    Renderer* r = startedRenderer();
    if (r == nullptr) {
        return;
    }
    setFlag(*r->writableGState(), GS_MATTE, static_cast<int16_t>(onoff) != 0);
}

void RiSides(RtInt sides) {
    Renderer* r = startedRenderer();
    if (r == nullptr) {
        return;
    }
    // Only the exact value 1 is one-sided.
    setFlag(*r->writableGState(), GS_TWO_SIDED, sides != 1);
    r->sides(sides);
}

void RiGeometricRepresentation(RtToken type) {
    Renderer* r = startedRenderer();
    if (r == nullptr) {
        return;
    }
    GState& gs = *r->writableGState();
    static const char* const NAMES[] = {"primitive", "lines", "points", "sketch"};
    bool known = false;
    for (int i = 0; i < 4; ++i) {
        // The loop does not stop at a match; with distinct names at most one entry can match.
        if (type != nullptr && std::strcmp(type, NAMES[i]) == 0) {
            gs.geometricRepresentation = i;
            known = true;
        }
    }
    if (!known) {
        reportError(RIE_BADTOKEN, RIE_ERROR, "Bad GeometricRepresentation: \"%s\"", orEmpty(type));
    }
    r->geometricRepresentation(gs.geometricRepresentation);
}

void RiBound(RtBound /*bound*/) {
    if (startedRenderer() == nullptr) {
        return;
    }
    motionCallIgnored();
}

void RiDetail(RtBound /*bound*/) {
    if (startedRenderer() == nullptr || motionCallIgnored()) {
        return;
    }
    reportError(RIE_INCAPABLE, RIE_INFO, "Level of Detail not currently supported");
}

void RiDetailRange(RtFloat, RtFloat, RtFloat, RtFloat) {
    if (startedRenderer() == nullptr) {
        return;
    }
    reportError(RIE_INCAPABLE, RIE_INFO, "Level of Detail not currently supported");
}

void RiGeometricApproximation(RtToken, RtFloat) {
    startedRenderer();
}

void RiBasis(RtBasis ubasis, RtInt ustep, RtBasis vbasis, RtInt vstep) {
    // Unlike most procedures here, RiBasis reads currentRenderer directly and reports
    // RIE_NOTSTARTED itself at severe level.
    Renderer* r = currentRenderer;
    if (r == nullptr) {
        // Nothing to store the basis in.
        reportError(RIE_NOTSTARTED, RIE_SEVERE);
        return;
    }
    // The steps live in one byte each.
    if (ustep < 1 || ustep > 255 || vstep < 1 || vstep > 255) {
        reportError(RIE_RANGE, RIE_ERROR, "RiBasis: steps %d and %d must lie in 1..255", ustep,
                    vstep);
        return;
    }
    if (ubasis == nullptr || vbasis == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "RiBasis: basis matrix missing");
        return;
    }
    GState& gs = *r->writableGState();
    gs.uBasis = isStandardBasis(ubasis) ? ubasis : r->allocMatrix(ubasis);
    gs.vBasis = isStandardBasis(vbasis) ? vbasis : r->allocMatrix(vbasis);
    // Both steps are known to lie in 1..255, so the byte casts keep their value.
    gs.uStep = static_cast<uint8_t>(ustep);
    gs.vStep = static_cast<uint8_t>(vstep);
}

void RiTrimCurve(RtInt nloops, RtInt ncurves[], RtInt order[], RtFloat knot[], RtFloat amin[],
                 RtFloat amax[], RtInt n[], RtFloat u[], RtFloat v[], RtFloat w[]) {
    // The order is: renderer started, motion check, full validation, then the maker. The arrays
    // are read only after trimCurveValid has accepted every count.
    Renderer* r = currentRenderer;
    if (r == nullptr) {
        reportError(RIE_NOTSTARTED, RIE_SEVERE);
        return;
    }
    if (motionCallIgnored()) {
        return;
    }
    if (!trimCurveValid(nloops, ncurves, order, knot, amin, amax, n, u, v, w)) {
        return;
    }
    TrimLoopsMaker make = trimLoopsMaker();
    if (make == nullptr) {
        return;
    }
    // The loops built by the installed maker become the current graphics state's trim loops.
    r->writableGState()->setTrimLoops(make(nloops, ncurves, order, knot, amin, amax, n, u, v, w));
}

void RiAttributeV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]) {
    Renderer* r = startedRenderer();
    if (r == nullptr) {
        return;
    }
    // The writable state is taken before the class is looked up, so an unknown class also reaches
    // writableGState.
    GState& gs = *r->writableGState();
    const AttributeClass* cls = nullptr;
    for (const AttributeClass& c : ATTRIBUTE_CLASSES) {
        if (name != nullptr && std::strcmp(name, c.name) == 0) {
            cls = &c;
            break;
        }
    }
    if (cls == nullptr) {
        reportError(RIE_BADTOKEN, RIE_WARNING, "Unknown Attribute type: \"%s\"", orEmpty(name));
        return;
    }
    // For classes without a key table, every parameter is ignored without inspecting the arrays.
    if (cls->keys == nullptr) {
        return;  // accepted whole
    }
    if (n < 0 || (n > 0 && (tokens == nullptr || values == nullptr))) {
        n = 0;
    }
    const std::string what = std::string("Attribute ") + cls->name;
    for (RtInt i = 0; i < n; ++i) {
        // A null token is skipped; the loop continues with the next pair.
        if (tokens[i] == nullptr) {
            continue;
        }
        const char* key = bareToken(tokens[i]);
        const AttributeKey* found = nullptr;
        for (int k = 0; k < cls->keyCount; ++k) {
            if (std::strcmp(key, cls->keys[k].name) == 0) {
                found = &cls->keys[k];
                break;
            }
        }
        if (found == nullptr) {
            reportError(RIE_BADTOKEN, RIE_WARNING, "Unknown %s attribute: \"%s\"", cls->name,
                        tokens[i]);
            continue;
        }
        // identifier/name is the one key whose missing value is accepted; it then clears the
        // identifier instead of being rejected.
        const bool isName =
            std::strcmp(cls->name, "identifier") == 0 && std::strcmp(found->name, "name") == 0;
        const bool fits = isName ? identifierNameFits(what, tokens[i], values[i])
                                 : valueFits(what.c_str(), tokens[i], values[i], found->kind);
        if (!fits) {
            continue;
        }
        // Each accepted key is applied at once in array order, so a later key in the same call can
        // override an earlier one.
        found->apply({r, gs, cls->name, what.c_str(), tokens[i]}, values[i]);
    }
}

void RiAttribute(RtToken name, ...) {
    va_list args;
    va_start(args, name);
    // The pairs are gathered into list before va_end, and RiAttributeV then reads only from list's
    // count, tokens and values.
    VarargList list(args);
    va_end(args);
    RiAttributeV(name, list.count(), list.tokens(), list.values());
}

}  // extern "C"
