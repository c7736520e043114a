// Requests whose arguments need a reader of their own, and the texture-making requests.
#include <cstring>

#include "frontend/errors.h"
#include "frontend/rib/frontend_glue.h"
#include "frontend/rib/reader.h"
#include "frontend/rib/requests.h"
#include "frontend/rib/rib_reader.h"

namespace pavo::frontend {

namespace {

// Floats of MotionBegin, Skew and ColorSamples.
GrowArray<RtFloat>& motionBuffer() {
    static GrowArray<RtFloat> buffer(16);
    return buffer;
}

bool is(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

// A basis step must fit the attributes' 8-bit field and move forward.
bool checkStep(RtInt step) {
    if (step < 1 || step > 255) {
        reportError(RIE_RANGE, RIE_ERROR, "Basis step %d out of range (1 to 255)", step);
        return false;
    }
    return true;
}

}  // namespace

// Reads a string argument by the common rule; false (after the report) when it is none.
bool RibReader::readStringArgument(RtToken* out) {
    if (getToken() != TOKEN_STRING) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Quoted string expected");
        return false;
    }
    *out = ribIntern(text_.c_str());
    return true;
}

// A basis: a standard basis name or 16 numbers.
bool RibReader::readBasis(RtBasis out) {
    if (getToken() == TOKEN_STRING) {
        const char* n = text_.c_str();
        RtBasis* basis = is(n, "bezier")        ? &RiBezierBasis
                         : is(n, "b-spline")    ? &RiBSplineBasis
                         : is(n, "catmull-rom") ? &RiCatmullRomBasis
                         : is(n, "hermite")     ? &RiHermiteBasis
                         : is(n, "power")       ? &RiPowerBasis
                                                : nullptr;
        if (basis == nullptr) {
            reportError(RIE_SYNTAX, RIE_ERROR, "Bad basis name: \"%s\"", n);
            return false;
        }
        std::memcpy(out, *basis, sizeof(RtBasis));
        return true;
    }
    ungetToken();
    RtFloat v[16];
    if (!readFloats(16, v)) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Bad basis");
        return false;
    }
    std::memcpy(out, v, sizeof v);
    return true;
}

void RibReader::parseSpecialRequest(const RequestEntry& entry) {
    const char* name = entry.name;
    if (is(name, "Basis")) {
        RtBasis u, v;
        RtInt uStep, vStep;
        if (!readBasis(u) || !readInt(&uStep) || !readBasis(v) || !readInt(&vStep)) {
            return;
        }
        if (!checkStep(uStep) || !checkStep(vStep)) {
            return;
        }
        RiBasis(u, uStep, v, vStep);
    } else if (is(name, "Declare")) {
        if (getToken() != TOKEN_STRING) {
            reportError(RIE_SYNTAX, RIE_ERROR, "Quoted string expected");
        }
        std::string declName = text_;
        if (getToken() != TOKEN_STRING) {
            reportError(RIE_SYNTAX, RIE_ERROR, "Quoted string expected");
        }
        std::string decl = text_;
        RiDeclare(declName.data(), decl.data());
    } else if (is(name, "Display")) {
        RtToken args[3];
        for (RtToken& arg : args) {
            if (getToken() != TOKEN_STRING) {
                reportError(RIE_SYNTAX, RIE_ERROR, "Quoted string expected");
            }
            arg = ribIntern(text_.c_str());
        }
        ParameterList list;
        readParameterList(list);
        RiDisplayV(args[0], args[1], args[2], list.count, list.tokens, list.values);
    } else if (is(name, "PixelFilter")) {
        RtToken filterName;
        RtFloat xw, yw;
        if (!readStringArgument(&filterName)) {
            return;
        }
        RtFilterFunc f = filterByName(filterName);
        if (f == nullptr) {
            reportError(RIE_BADTOKEN, RIE_ERROR, nullptr);
            return;
        }
        if (!readFloat(&xw) || !readFloat(&yw)) {
            return;
        }
        RiPixelFilter(f, xw, yw);
    } else if (is(name, "Quantize")) {
        RtToken type;
        RtInt one, min, max;
        RtFloat amplitude;
        if (!readStringArgument(&type) || !readInt(&one) || !readInt(&min) || !readInt(&max) ||
            !readFloat(&amplitude)) {
            return;
        }
        RiQuantize(type, one, min, max, amplitude);
    } else if (is(name, "LightSource") || is(name, "AreaLightSource")) {
        bool area = is(name, "AreaLightSource");
        if (getToken() != TOKEN_STRING) {
            if (area) {
                reportError(RIE_SYNTAX, RIE_ERROR, "Quoted string expected");
            } else {
                reportError(RIE_SYNTAX, RIE_ERROR, "Light source shader name missing");
            }
            return;
        }
        RtToken shader = ribIntern(text_.c_str());
        RtInt id;
        if (area) {
            if (!readInt(&id)) {
                return;
            }
        } else {
            if (getToken() != TOKEN_NUMBER) {
                reportError(RIE_SYNTAX, RIE_ERROR, "Light id number missing");
                return;
            }
            id = tokenAsInt();
        }
        ParameterList list;
        readParameterList(list);
        RtLightHandle h = area ? RiAreaLightSourceV(shader, list.count, list.tokens, list.values)
                               : RiLightSourceV(shader, list.count, list.tokens, list.values);
        setLightHandle(id, h);
    } else if (is(name, "MotionBegin")) {
        size_t n = 0;
        readFloatArray(&n, motionBuffer(), 0);
        RiMotionBeginV(static_cast<RtInt>(n > 0x7fffffff ? 0x7fffffff : n), motionBuffer().items());
    } else if (is(name, "ObjectBegin")) {
        RtInt id;
        if (!readInt(&id)) {
            return;
        }
        setObjectHandle(id, RiObjectBegin());
    } else if (is(name, "ObjectInstance")) {
        RtInt id;
        if (!readInt(&id)) {
            return;
        }
        RtObjectHandle h = objectHandleOf(id);
        if (h == nullptr) {
            reportError(RIE_BADHANDLE, RIE_ERROR, "Unknown object handle %d", id);
            return;
        }
        RiObjectInstance(h);
    } else if (is(name, "Illuminate")) {
        RtInt id, on;
        if (!readInt(&id) || !readInt(&on)) {
            return;
        }
        RiIlluminate(lightHandleOf(id), static_cast<RtBoolean>(on != 0));
    } else if (is(name, "Skew")) {
        if (!readFloatsAt(7, motionBuffer(), 0)) {
            return;
        }
        RtFloat* v = motionBuffer().items();
        RiSkew(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    } else if (is(name, "GeometricApproximation")) {
        RtToken type;
        RtFloat value;
        if (!readStringArgument(&type) || !readFloat(&value)) {
            return;
        }
        RiGeometricApproximation(type, value);
    } else if (is(name, "ErrorHandler")) {
        RtToken handler;
        if (!readStringArgument(&handler)) {
            return;
        }
        if (is(handler, "ignore")) {
            RiErrorHandler(RiErrorIgnore);
        } else if (is(handler, "print")) {
            RiErrorHandler(RiErrorPrint);
        } else if (is(handler, "abort")) {
            RiErrorHandler(RiErrorAbort);
        } else {
            reportError(RIE_BADTOKEN, RIE_WARNING, "Invalid error handler name");
        }
    } else if (is(name, "ColorSamples")) {
        size_t n = 0;
        GrowArray<RtFloat>& buf = motionBuffer();
        if (!readFloatArray(&n, buf, 0) || n > 0x3fffffff) {
            return;
        }
        if (!readFloatsAt(static_cast<int>(n), buf, n)) {
            return;
        }
        RiColorSamples(static_cast<RtInt>(n), buf.items(), buf.items() + n);
    } else if (is(name, "ReadArchive")) {
        RtToken file;
        if (!readStringArgument(&file)) {
            return;
        }
        RiReadArchive(file, nullptr, RI_NULL);
        ribSetLocation(name_.c_str(), lookaheadLine());
    }
    // TransformPoints: the name is accepted; its arguments are met by the read loop.
}

void RibReader::parseTextureRequest(const RequestEntry& entry) {
    const char* name = entry.name;
    RtToken s[7] = {};
    RtFloat sw = 0, tw = 0, fov = 0;
    RtFilterFunc filter = nullptr;
    auto strings = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (!readStringArgument(&s[i])) {
                return false;
            }
        }
        return true;
    };
    auto filterAndWidths = [&]() {
        RtToken filterName;
        if (!readStringArgument(&filterName)) {
            return false;
        }
        filter = filterByName(filterName);
        if (filter == nullptr) {
            reportError(RIE_BADTOKEN, RIE_ERROR, nullptr);
            return false;
        }
        return readFloat(&sw) && readFloat(&tw);
    };
    ParameterList list;
    if (is(name, "MakeTexture") || is(name, "MakeBump")) {
        if (!strings(4) || !filterAndWidths()) {
            return;
        }
        readParameterList(list);
        if (is(name, "MakeTexture")) {
            RiMakeTextureV(s[0], s[1], s[2], s[3], filter, sw, tw, list.count, list.tokens,
                           list.values);
        }
    } else if (is(name, "MakeCubeFaceEnvironment")) {
        if (!strings(7) || !readFloat(&fov) || !filterAndWidths()) {
            return;
        }
        readParameterList(list);
        RiMakeCubeFaceEnvironmentV(s[0], s[1], s[2], s[3], s[4], s[5], s[6], fov, filter, sw, tw,
                                   list.count, list.tokens, list.values);
    } else if (is(name, "MakeLatLongEnvironment")) {
        if (!strings(2) || !filterAndWidths()) {
            return;
        }
        readParameterList(list);
        RiMakeLatLongEnvironmentV(s[0], s[1], filter, sw, tw, list.count, list.tokens, list.values);
    } else if (is(name, "MakeShadow")) {
        if (!strings(2)) {
            return;
        }
        readParameterList(list);
        RiMakeShadowV(s[0], s[1], list.count, list.tokens, list.values);
    }
}

}  // namespace pavo::frontend
