// Requests whose arguments need a reader of their own, and the texture-making requests.
#include <cstring>
#include <string>

#include "frontend/errors.h"
#include "frontend/rib/frontend_glue.h"
#include "frontend/rib/reader.h"
#include "frontend/rib/requests.h"
#include "frontend/rib/rib_reader.h"

namespace pavo::frontend {

namespace {

// Floats of MotionBegin, Skew and ColorSamples.
GrowArray<RtFloat>& motionBuffer() {
    // Created on first use and shared by MotionBegin, Skew and ColorSamples, each of which
    // overwrites it from offset 0, so the floats handed to an Ri call are only meaningful until
    // the next of these requests is read.
    static GrowArray<RtFloat> buffer(16);
    return buffer;
}

bool is(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

// A basis step must fit the attributes' 8-bit field and move forward.
bool checkStep(RtInt step) {
    // Both steps of a Basis request pass through here; for example, 3 passes, while 0 or 256 gives
    // a range report and RiBasis is not called.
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

namespace {

// A basis: a standard basis name or 16 numbers.
bool readBasis(RibReader& r, RtBasis out) {
    // A quoted string selects a standard basis. Any other token is pushed back so that the matrix
    // form can read it as the first of its 16 numbers.
    if (r.getToken() == TOKEN_STRING) {
        const char* n = r.tokenText().c_str();
        // Names match exactly and are case-sensitive, so "Bezier" is not found and falls to the
        // bad-name report.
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
        // The 16 values of the standard matrix are copied, so the caller's basis is independent of
        // the global one.
        std::memcpy(out, *basis, sizeof(RtBasis));
        return true;
    }
    r.ungetToken();
    RtFloat v[16];
    if (!r.readFloats(16, v)) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Bad basis");
        return false;
    }
    // The values keep the order in which they were read, and all 16 are copied at once.
    std::memcpy(out, v, sizeof v);
    return true;
}

// A string argument the request takes even when it is missing: the report, then the text of
// the token that stood there.
std::string lenientString(RibReader& r) {
    if (r.getToken() != TOKEN_STRING) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Quoted string expected");
    }
    // Unlike readStringArgument, reading goes on after the report: the text of whatever token
    // stood there becomes the argument.
    return r.tokenText();
}

// The light shader's name, its id and its parameters; the id maps to the handle made.
void parseLight(RibReader& r, bool area) {
    // The two requests report a missing shader name with different messages.
    if (r.getToken() != TOKEN_STRING) {
        if (area) {
            reportError(RIE_SYNTAX, RIE_ERROR, "Quoted string expected");
        } else {
            reportError(RIE_SYNTAX, RIE_ERROR, "Light source shader name missing");
        }
        return;
    }
    RtToken shader = ribIntern(r.tokenText().c_str());
    RtInt id;
    if (area) {
        // An area light's id goes through readInt with its reports. A plain light instead requires
        // a number token and takes tokenAsInt, which saturates beyond the 32-bit range.
        if (!r.readInt(&id)) {
            return;
        }
    } else {
        if (r.getToken() != TOKEN_NUMBER) {
            reportError(RIE_SYNTAX, RIE_ERROR, "Light id number missing");
            return;
        }
        id = r.tokenAsInt();
    }
    ParameterList list;
    // The parameter list is read and passed on whatever its count, including zero pairs.
    r.readParameterList(list);
    RtLightHandle h = area ? RiAreaLightSourceV(shader, list.count, list.tokens, list.values)
                           : RiLightSourceV(shader, list.count, list.tokens, list.values);
    // The id now maps to the handle just made, so a later Illuminate naming the same id finds it
    // through lightHandleOf; an earlier light with that id loses the mapping.
    setLightHandle(id, h);
}

// n file names of the texture-making requests.
bool readStrings(RibReader& r, int n, RtToken* out) {
    // Stops at the first argument that is not a quoted string, leaving the remaining entries
    // unset; every caller returns when this gives false.
    for (int i = 0; i < n; ++i) {
        if (!r.readStringArgument(&out[i])) {
            return false;
        }
    }
    return true;
}

// A filter name with its two widths (PixelFilter and the texture-making requests).
bool readFilterAndWidths(RibReader& r, RtFilterFunc* filter, RtFloat* sw, RtFloat* tw) {
    RtToken filterName;
    if (!r.readStringArgument(&filterName)) {
        return false;
    }
    *filter = filterByName(filterName);
    if (*filter == nullptr) {
        reportError(RIE_BADTOKEN, RIE_ERROR, nullptr);
        return false;
    }
    // The && order reads the second width only if the first was read.
    return r.readFloat(sw) && r.readFloat(tw);
}

// What MakeTexture and MakeBump read: four file names, a filter with its widths, parameters.
struct TextureArguments {
    RtToken names[4];
    RtFilterFunc filter = nullptr;
    RtFloat sw = 0, tw = 0;
    ParameterList list;
};

bool readTextureArguments(RibReader& r, TextureArguments& a) {
    if (!readStrings(r, 4, a.names) || !readFilterAndWidths(r, &a.filter, &a.sw, &a.tw)) {
        return false;
    }
    // The parameter list is read only once every fixed argument has been read.
    r.readParameterList(a.list);
    return true;
}

}  // namespace

void parseBasis(RibReader& r, const RequestEntry&) {
    RtBasis u, v;
    RtInt uStep, vStep;
    // Arguments are read in the order u basis, u step, v basis, v step. The first failure stops
    // reading, leaving the rest in the stream.
    if (!readBasis(r, u) || !r.readInt(&uStep) || !readBasis(r, v) || !r.readInt(&vStep)) {
        return;
    }
    // Steps are checked only after all four arguments are read, so a bad step still consumes the
    // whole request.
    if (!checkStep(uStep) || !checkStep(vStep)) {
        return;
    }
    RiBasis(u, uStep, v, vStep);
}

void parseDeclare(RibReader& r, const RequestEntry&) {
    // RiDeclare is called even after a report, with the text of the token that stood where a
    // string was expected.
    std::string declName = lenientString(r);
    std::string decl = lenientString(r);
    RiDeclare(declName.data(), decl.data());
}

void parseDisplay(RibReader& r, const RequestEntry&) {
    RtToken args[3];
    // Each of the three leading strings is interned, including any taken from a token that was not
    // a quoted string.
    for (RtToken& arg : args) {
        arg = ribIntern(lenientString(r).c_str());
    }
    ParameterList list;
    r.readParameterList(list);
    RiDisplayV(args[0], args[1], args[2], list.count, list.tokens, list.values);
}

void parsePixelFilter(RibReader& r, const RequestEntry&) {
    RtFilterFunc f;
    RtFloat xw, yw;
    if (!readFilterAndWidths(r, &f, &xw, &yw)) {
        return;
    }
    RiPixelFilter(f, xw, yw);
}

void parseQuantize(RibReader& r, const RequestEntry&) {
    RtToken type;
    RtInt one, min, max;
    RtFloat amplitude;
    // Reading follows the short-circuit order type, one, min, max, amplitude; nothing is passed on
    // unless all five were read.
    if (!r.readStringArgument(&type) || !r.readInt(&one) || !r.readInt(&min) || !r.readInt(&max) ||
        !r.readFloat(&amplitude)) {
        return;
    }
    RiQuantize(type, one, min, max, amplitude);
}

void parseLightSource(RibReader& r, const RequestEntry&) {
    parseLight(r, false);
}

void parseAreaLightSource(RibReader& r, const RequestEntry&) {
    parseLight(r, true);
}

void parseMotionBegin(RibReader& r, const RequestEntry&) {
    size_t n = 0;
    // The array's success is not checked. The count is capped at 0x7fffffff so the cast to RtInt
    // cannot wrap; a count of 3 passes as 3.
    r.readFloatArray(&n, motionBuffer(), 0);
    RiMotionBeginV(static_cast<RtInt>(n > 0x7fffffff ? 0x7fffffff : n), motionBuffer().items());
}

void parseObjectBegin(RibReader& r, const RequestEntry&) {
    RtInt id;
    if (!r.readInt(&id)) {
        return;
    }
    // RiObjectBegin is called only after the id is read, and its handle replaces any handle stored
    // earlier under that id.
    setObjectHandle(id, RiObjectBegin());
}

void parseObjectInstance(RibReader& r, const RequestEntry&) {
    RtInt id;
    if (!r.readInt(&id)) {
        return;
    }
    RtObjectHandle h = objectHandleOf(id);
    // Null means no ObjectBegin in this run stored a handle under the id, or the maps were cleared
    // since.
    if (h == nullptr) {
        reportError(RIE_BADHANDLE, RIE_ERROR, "Unknown object handle %d", id);
        return;
    }
    RiObjectInstance(h);
}

void parseIlluminate(RibReader& r, const RequestEntry&) {
    RtInt id, on;
    if (!r.readInt(&id) || !r.readInt(&on)) {
        return;
    }
    // Any nonzero value turns the light on, so 2 counts as true.
    RiIlluminate(lightHandleOf(id), static_cast<RtBoolean>(on != 0));
}

void parseSkew(RibReader& r, const RequestEntry&) {
    // The seven values are the skew angle followed by two three-component vectors.
    if (!r.readFloatsAt(7, motionBuffer(), 0)) {
        return;
    }
    RtFloat* v = motionBuffer().items();
    RiSkew(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
}

void parseGeometricApproximation(RibReader& r, const RequestEntry&) {
    RtToken type;
    RtFloat value;
    if (!r.readStringArgument(&type) || !r.readFloat(&value)) {
        return;
    }
    RiGeometricApproximation(type, value);
}

void parseErrorHandler(RibReader& r, const RequestEntry&) {
    RtToken handler;
    if (!r.readStringArgument(&handler)) {
        return;
    }
    // Names compare exactly; an unknown name only warns, and the current handler stays in place.
    if (is(handler, "ignore")) {
        RiErrorHandler(RiErrorIgnore);
    } else if (is(handler, "print")) {
        RiErrorHandler(RiErrorPrint);
    } else if (is(handler, "abort")) {
        RiErrorHandler(RiErrorAbort);
    } else {
        reportError(RIE_BADTOKEN, RIE_WARNING, "Invalid error handler name");
    }
}

void parseColorSamples(RibReader& r, const RequestEntry&) {
    size_t n = 0;
    GrowArray<RtFloat>& buf = motionBuffer();
    // Capping n at 0x3fffffff keeps the second array's end, at 2n, within int range.
    if (!r.readFloatArray(&n, buf, 0) || n > 0x3fffffff) {
        return;
    }
    // The second array must hold exactly n values and lands right after the first. For example,
    // with n = 6, the first occupies 0..5 and the second 6..11.
    if (!r.readFloatsAt(static_cast<int>(n), buf, n)) {
        return;
    }
    RiColorSamples(static_cast<RtInt>(n), buf.items(), buf.items() + n);
}

void parseReadArchive(RibReader& r, const RequestEntry&) {
    RtToken file;
    if (!r.readStringArgument(&file)) {
        return;
    }
    // The archive is read with no callback and no parameters.
    RiReadArchive(file, nullptr, RI_NULL);
    // Afterwards, the reported location is set back to this stream. lookaheadLine subtracts one
    // when the pending character is a newline, because the line count has already moved past it.
    ribSetLocation(r.name().c_str(), r.lookaheadLine());
}

// The name is accepted; its arguments are met by the read loop.
void parseTransformPoints(RibReader&, const RequestEntry&) {}

void parseMakeTexture(RibReader& r, const RequestEntry&) {
    TextureArguments a;
    if (!readTextureArguments(r, a)) {
        return;
    }
    RiMakeTextureV(a.names[0], a.names[1], a.names[2], a.names[3], a.filter, a.sw, a.tw,
                   a.list.count, a.list.tokens, a.list.values);
}

// Read as MakeTexture is, and dropped.
void parseMakeBump(RibReader& r, const RequestEntry&) {
    TextureArguments a;
    // The arguments are consumed so that reading resumes at the next request, but no Ri call is
    // made.
    readTextureArguments(r, a);
}

void parseMakeCubeFaceEnvironment(RibReader& r, const RequestEntry&) {
    RtToken s[7];
    RtFloat fov;
    RtFilterFunc filter = nullptr;
    RtFloat sw = 0, tw = 0;
    // Seven file names (six faces, then the output), then the field of view, then the filter with
    // its widths; the first failure ends the request.
    if (!readStrings(r, 7, s) || !r.readFloat(&fov) || !readFilterAndWidths(r, &filter, &sw, &tw)) {
        return;
    }
    ParameterList list;
    r.readParameterList(list);
    RiMakeCubeFaceEnvironmentV(s[0], s[1], s[2], s[3], s[4], s[5], s[6], fov, filter, sw, tw,
                               list.count, list.tokens, list.values);
}

void parseMakeLatLongEnvironment(RibReader& r, const RequestEntry&) {
    RtToken s[2];
    RtFilterFunc filter = nullptr;
    RtFloat sw = 0, tw = 0;
    if (!readStrings(r, 2, s) || !readFilterAndWidths(r, &filter, &sw, &tw)) {
        return;
    }
    ParameterList list;
    r.readParameterList(list);
    RiMakeLatLongEnvironmentV(s[0], s[1], filter, sw, tw, list.count, list.tokens, list.values);
}

void parseMakeShadow(RibReader& r, const RequestEntry&) {
    RtToken s[2];
    // MakeShadow takes only its two file names and a parameter list, with no filter.
    if (!readStrings(r, 2, s)) {
        return;
    }
    ParameterList list;
    r.readParameterList(list);
    RiMakeShadowV(s[0], s[1], list.count, list.tokens, list.values);
}

}  // namespace pavo::frontend
