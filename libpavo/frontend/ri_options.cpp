// Standard options (camera, image, sampling, output, hider) and the renderer's own options.
#include "frontend/ri_options.h"

#include "frontend/errors.h"
#include "frontend/options.h"
#include "frontend/renderer.h"
#include "frontend/ri_support.h"
#include "frontend/string_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace pavo::frontend;

namespace pavo::frontend {

// This is process-wide and not part of RenderOptions. The render "verbose" and "debug" keys
// overwrite it, and runtime verbosity "debug" raises it to 2; it starts at 1.
int debugLevel = 1;
// RiOption("safetyfile") sets this to 1, and nothing in this file clears it.
int safetyFileMode = 0;

// Copies path, replacing each "$ARCH" or "%ARCH" with "linux"; for example "/opt/$ARCH/lib"
// becomes "/opt/linux/lib". A lone '$' or "%AR" is copied unchanged. The returned token comes from
// internString, not from the local string that is destroyed on return.
RtToken expandArchName(const char* path) {
    std::string out;
    for (const char* p = path; *p != '\0'; ++p) {
        if ((*p == '$' || *p == '%') && std::strncmp(p + 1, "ARCH", 4) == 0) {
            out += "linux";
            // Together with the loop's ++p, this skips the marker and the four letters, five
            // characters in all.
            p += 4;
        } else {
            out += *p;
        }
    }
    return internString(out.c_str());
}

// Builds the new path by replacing every '&' in value with the old path, or with nothing when the
// old path is null, then expands ARCH markers. With path "/a" and value "/b:&", path becomes
// "/b:/a". A value without '&' replaces the path outright.
void setSearchPath(RtToken& path, const char* value) {
    std::string text;
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p == '&') {
            if (path != nullptr) {
                text += path;
            }
        } else {
            text += *p;
        }
    }
    path = expandArchName(text.c_str());
}

}  // namespace pavo::frontend

namespace {

inline RenderOptions& optionsOf(Renderer* r) {
    return r->options;
}

// Nearest power of two at or above the larger request, at least 16.
int bucketSizeFor(RtInt a, RtInt b) {
    const RtInt want = a > b ? a : b;
    int size = 16;
    while (size < want && size < (1 << 30)) {
        size *= 2;
    }
    return size;
}

// Limits v to [lo, hi] in long long before narrowing, so the int cast only sees in-range values
// when lo and hi themselves fit an int.
int clampInt(long long v, long long lo, long long hi) {
    return static_cast<int>(v < lo ? lo : (v > hi ? hi : v));
}

// One key of an option class: its name, the kind of value it reads and what it does.
struct OptionKey {
    const char* name;
    // applyKeyed checks kind with valueFits before apply runs, so apply can read the value in that
    // shape without checking again.
    ValueKind kind;
    // Some entries ignore the RenderOptions argument and write the process-wide debugLevel
    // instead.
    void (*apply)(RenderOptions& o, RtPointer value);
};

// Used for keys that are accepted and type-checked but change nothing, so they raise no "unknown
// option" warning.
void noEffect(RenderOptions&, RtPointer) {}

const OptionKey RADIOSITY_KEYS[] = {
    {"steps", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         o.radiositySteps = narrowField<int16_t>("Option radiosity", "steps", intValue(v));
     }},
    {"minpatchsamples", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         o.minPatchSamples =
             narrowField<int16_t>("Option radiosity", "minpatchsamples", intValue(v));
     }},
    {"patchsize", ValueKind::FLOAT, noEffect},
    {"elemsize", ValueKind::FLOAT, noEffect},
    {"minsize", ValueKind::FLOAT, noEffect},
};

// Spreads one level over three flags. 0 or less gives 0,0,0; 1 gives 1,0,0; 2 gives 1,1,0; 3 gives
// 1,1,1. 4 or more gives 1,0,0, because only the first flag tests with >=.
void applyUseHierarchy(RenderOptions& o, RtPointer v) {
    const RtInt h = intValue(v);
    o.hierarchyFlags[0] = h >= 1 ? 1 : 0;
    o.hierarchyFlags[1] = (h == 2 || h == 3) ? 1 : 0;
    o.hierarchyFlags[2] = h == 3 ? 1 : 0;
}

// Keeps maxSamples in [4, 256] but never below the current minSamples, and that test comes first:
// with minSamples 300, a request of 500 stays 300, above 256. With minSamples 8, a request of 2
// becomes 8; with minSamples 4, a request of 1000 becomes 256. Setting minsamples later does not
// revisit maxSamples.
void applyMaxSamples(RenderOptions& o, RtPointer v) {
    o.maxSamples = intValue(v);
    if (o.maxSamples < o.minSamples) {
        o.maxSamples = o.minSamples;
    } else if (o.maxSamples > 256) {
        o.maxSamples = 256;
    } else if (o.maxSamples < 4) {
        o.maxSamples = 4;
    }
}

// Keys run in the order given, so when two keys write one field the later wins. "verbose" and
// "debug" both write debugLevel, and "prmanspecular" and "cooktorrancespecular" both store their
// raw value in specularModel. "goldsal" writes hierarchyFlags[1] directly, bypassing
// use_hierarchy's 0/1 mapping. "max_raylevel" turns 16 or more into 15 and passes smaller values
// through. "minsamples" raises anything under 4 to 4.
const OptionKey RENDER_KEYS[] = {
    {"look_behind", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) { o.lookBehind = intValue(v); }},
    {"verbose", ValueKind::INTEGER, [](RenderOptions&, RtPointer v) { debugLevel = intValue(v); }},
    {"debug", ValueKind::INTEGER, [](RenderOptions&, RtPointer v) { debugLevel = intValue(v); }},
    {"use_hierarchy", ValueKind::INTEGER, applyUseHierarchy},
    {"goldsal", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) { o.hierarchyFlags[1] = intValue(v); }},
    {"max_raylevel", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) { o.maxRayDepth = intValue(v) >= 16 ? 15 : intValue(v); }},
    {"maxsamples", ValueKind::INTEGER, applyMaxSamples},
    {"minsamples", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) { o.minSamples = intValue(v) < 4 ? 4 : intValue(v); }},
    {"branch_ratio", ValueKind::FLOAT, noEffect},
    {"max_branch_ratio", ValueKind::FLOAT, noEffect},
    {"minshadowbias", ValueKind::FLOAT,
     [](RenderOptions& o, RtPointer v) { o.minShadowBias = floatValue(v); }},
    {"maxshadowbias", ValueKind::FLOAT,
     [](RenderOptions& o, RtPointer v) { o.maxShadowBias = floatValue(v); }},
    {"prmanspecular", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) { o.specularModel = intValue(v); }},
    {"cooktorrancespecular", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) { o.specularModel = intValue(v); }},
};

// A null string is treated as empty, so the path then becomes the interned empty string.
void setPathFromValue(RtToken& path, RtPointer v) {
    const char* text = stringValue(v);
    setSearchPath(path, text != nullptr ? text : "");
}

// include and archive both set archivePath, and each server* key is an alias of the plain key.
// resource and serverresource set all three paths.
const OptionKey SEARCHPATH_KEYS[] = {
    {"include", ValueKind::STRING,
     [](RenderOptions& o, RtPointer v) { setPathFromValue(o.archivePath, v); }},
    {"archive", ValueKind::STRING,
     [](RenderOptions& o, RtPointer v) { setPathFromValue(o.archivePath, v); }},
    {"texture", ValueKind::STRING,
     [](RenderOptions& o, RtPointer v) { setPathFromValue(o.texturePath, v); }},
    {"servertexture", ValueKind::STRING,
     [](RenderOptions& o, RtPointer v) { setPathFromValue(o.texturePath, v); }},
    {"shader", ValueKind::STRING,
     [](RenderOptions& o, RtPointer v) { setPathFromValue(o.shaderPath, v); }},
    {"servershader", ValueKind::STRING,
     [](RenderOptions& o, RtPointer v) { setPathFromValue(o.shaderPath, v); }},
    {"resource", ValueKind::STRING,
     [](RenderOptions& o, RtPointer v) {
         // Each path expands '&' against its own previous value, so one resource value such as
         // "&:/x" yields three different paths.
         setPathFromValue(o.texturePath, v);
         setPathFromValue(o.shaderPath, v);
         setPathFromValue(o.archivePath, v);
     }},
    {"serverresource", ValueKind::STRING,
     [](RenderOptions& o, RtPointer v) {
         setPathFromValue(o.texturePath, v);
         setPathFromValue(o.shaderPath, v);
         setPathFromValue(o.archivePath, v);
     }},
};

// bias0 and bias1 write the same fields as render minshadowbias and maxshadowbias, so whichever
// call comes last wins.
const OptionKey SHADOW_KEYS[] = {
    {"bias0", ValueKind::FLOAT,
     [](RenderOptions& o, RtPointer v) { o.minShadowBias = floatValue(v); }},
    {"bias1", ValueKind::FLOAT,
     [](RenderOptions& o, RtPointer v) { o.maxShadowBias = floatValue(v); }},
    {"zlerp", ValueKind::ANY, noEffect},
};

const OptionKey LIMITS_KEYS[] = {
    {"texturememory", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         // Takes kilobytes, clamps them to [500, 100000], then converts to bytes. A request of 200
         // becomes 500, which is 512000 bytes; the top value, 102400000 bytes, fits an int.
         o.textureMemory = clampInt(intValue(v), 500, 100000) * 1024;
     }},
    {"geommemory", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         // Kept in long long so kb * 1024 is computed wide. The cap 1048576 gives 1073741824
         // bytes, which fits an int. Any request up to 10000, including zero or negative, becomes
         // 10000, which is 10240000 bytes.
         long long kb = intValue(v);
         if (kb > 1048576) {
             kb = 1048576;
         } else if (kb <= 10000) {
             kb = 10000;
         }
         o.geometryMemory = static_cast<int>(kb * 1024);
     }},
    {"derivmemory", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         // Capped at 1024, which is 1048576 bytes. A request of 1 or less becomes 2, so a request
         // of 1 yields 2048 bytes, the same as a request of 2.
         int kb = intValue(v);
         if (kb > 1024) {
             kb = 1024;
         } else if (kb <= 1) {
             kb = 2;
         }
         o.derivMemory = kb * 1024;
     }},
    {"bucketsize", ValueKind::INTEGER2,
     [](RenderOptions& o, RtPointer v) {
         // Reads two integers and stores one power-of-two edge; a 40 x 20 request gives 64.
         o.bucketSize = bucketSizeFor(intValue(v, 0), intValue(v, 1));
     }},
    {"gridsize", ValueKind::ANY, noEffect},
    {"eyesplits", ValueKind::ANY, noEffect},
    {"zthreshold", ValueKind::ANY, noEffect},
    {"extremedisplacement", ValueKind::ANY, noEffect},
    {"ysplits", ValueKind::ANY, noEffect},
};

const OptionKey STATISTICS_KEYS[] = {
    {"endofframe", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         // Any non-zero level sets the 8 bit of verbosity and zero clears it. RiOptionV may then
         // zero both fields again when rayServer is set.
         if (intValue(v) != 0) {
             o.verbosity |= 8;
         } else {
             o.verbosity &= ~8;
         }
         o.statisticsLevel = intValue(v);
     }},
    {"profile_shaders", ValueKind::ANY, noEffect},
};

// Window handles and addresses only make sense from a program; from RIB they are text.
bool handleUsable(const char* key) {
    // Callers skip their assignment when this returns false, leaving the previous value. The
    // warning names the key.
    if (callFromRib()) {
        reportError(RIE_BADTOKEN, RIE_WARNING,
                    "Option window \"%s\" ignored: a window handle cannot be given in RIB", key);
        return false;
    }
    return true;
}

// windowlocation, windowstyle, waitforlastframe and the flag keys are accepted from RIB too. Only
// windowid, windowdpy, windowrc, windowvi and windowcmap pass through handleUsable.
const OptionKey WINDOW_KEYS[] = {
    {"windowlocation", ValueKind::INTEGER2,
     [](RenderOptions& o, RtPointer v) {
         o.windowLocation[0] = intValue(v, 0);
         o.windowLocation[1] = intValue(v, 1);
     }},
    {"pickregion", ValueKind::FLOAT4,
     [](RenderOptions& o, RtPointer v) {
         for (int i = 0; i < 4; ++i) {
             o.pickRegion[i] = floatValue(v, i);
         }
         // This flag marks that a region was given; nothing in this file clears it.
         o.pickRegionSet = 1;
     }},
    {"clearcolor", ValueKind::COLOR,
     [](RenderOptions& o, RtPointer v) {
         for (int i = 0; i < 3; ++i) {
             o.clearColor[i] = floatValue(v, i);
         }
     }},
    {"doublebuffer", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         o.doubleBuffer = narrowField<int8_t>("Option window", "doublebuffer", intValue(v));
     }},
    {"dumpimage", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         o.dumpImage = narrowField<int8_t>("Option window", "dumpimage", intValue(v));
     }},
    {"offscreen", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         o.offscreen = narrowField<int8_t>("Option window", "offscreen", intValue(v));
     }},
    {"windowid", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         if (handleUsable("windowid")) {
             o.windowId = intValue(v);
         }
     }},
    {"windowdpy", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         if (handleUsable("windowdpy")) {
             o.windowDpy = intValue(v);
         }
     }},
    {"windowrc", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         if (handleUsable("windowrc")) {
             o.windowRc = intValue(v);
         }
     }},
    {"windowstyle", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) { o.windowStyle = intValue(v); }},
    {"windowvi", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         if (handleUsable("windowvi")) {
             o.windowVi = intValue(v);
         }
     }},
    {"windowcmap", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         if (handleUsable("windowcmap")) {
             o.windowCmap = intValue(v);
         }
     }},
    {"waitforlastframe", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) { o.waitForLastFrame = intValue(v); }},
    {"clearfb", ValueKind::INTEGER,
     [](RenderOptions& o, RtPointer v) {
         o.clearFrameBuffer = narrowField<int8_t>("Option window", "clearfb", intValue(v));
     }},
};

// Only zblur is recognised for the camera class, and it has no effect.
const OptionKey CAMERA_KEYS[] = {
    {"zblur", ValueKind::ANY, noEffect},
};

// silent and normal assign verbosity outright as 0 and 1, while verbose, stats and debug OR bits
// into the current value, so "silent" then "verbose" gives 2. stats and debug also set
// statisticsLevel to 100, and debug sets debugLevel to 2. A null value is compared as "" and lands
// in the unknown-value warning.
void applyVerbosity(RenderOptions& o, RtToken token, RtPointer v) {
    const char* value = stringValue(v);
    const char* text = value != nullptr ? value : "";
    if (std::strcmp(text, "silent") == 0) {
        o.verbosity = 0;
    } else if (std::strcmp(text, "normal") == 0) {
        o.verbosity = 1;
    } else if (std::strcmp(text, "verbose") == 0) {
        o.verbosity |= 2;
    } else if (std::strcmp(text, "stats") == 0) {
        o.verbosity |= 2 | 8;
        o.statisticsLevel = 100;
    } else if (std::strcmp(text, "debug") == 0) {
        o.verbosity |= 2 | 4 | 8;
        o.statisticsLevel = 100;
        debugLevel = 2;
    } else {
        reportError(RIE_BADTOKEN, RIE_WARNING, "Unknown %s %s option \"%s\"", "runtime", token,
                    text);
    }
}

// Runs after verbosity or statistics changes so that, with rayServer set, both stay 0 whatever was
// just requested.
void silenceForRayServer(RenderOptions& o) {
    if (o.rayServer) {
        o.verbosity = 0;
        o.statisticsLevel = 0;
    }
}

// optionClass fills keyCount from the array size, so it cannot disagree with the key table.
struct OptionClass {
    const char* name;
    const OptionKey* keys;
    int keyCount;
};

template <size_t N>
constexpr OptionClass optionClass(const char* name, const OptionKey (&keys)[N]) {
    return {name, keys, static_cast<int>(N)};
}

// RiOptionV searches these by exact, case-sensitive name, after handling the safetyfile and
// runtime cases.
const OptionClass KEYED_CLASSES[] = {
    optionClass("radiosity", RADIOSITY_KEYS),   optionClass("render", RENDER_KEYS),
    optionClass("searchpath", SEARCHPATH_KEYS), optionClass("shadow", SHADOW_KEYS),
    optionClass("limits", LIMITS_KEYS),         optionClass("statistics", STATISTICS_KEYS),
    optionClass("window", WINDOW_KEYS),         optionClass("camera", CAMERA_KEYS),
};

// These classes are accepted silently. Their parameters are neither checked nor passed to the
// renderer's unknownOption.
const char* const INERT_CLASSES[] = {"parallel", "texture",   "motion",
                                     "profile",  "tinygrids", "rib"};

// For each non-null token, the bareToken form is compared with every key name, and the first match
// is used. An unknown key warns and is skipped, as is a value that fails valueFits for the key's
// kind. The rest apply in order, so a repeated key keeps its last value. Warnings print the token
// as given, not the bare form.
void applyKeyed(RenderOptions& o, const OptionClass& cls, RtInt n, RtToken tokens[],
                RtPointer values[]) {
    // Built once per call as the context string passed to valueFits.
    const std::string what = std::string("Option ") + cls.name;
    for (RtInt i = 0; i < n; ++i) {
        if (tokens[i] == nullptr) {
            continue;
        }
        const char* key = bareToken(tokens[i]);
        const OptionKey* found = nullptr;
        for (int k = 0; k < cls.keyCount; ++k) {
            if (std::strcmp(key, cls.keys[k].name) == 0) {
                found = &cls.keys[k];
                break;
            }
        }
        if (found == nullptr) {
            reportError(RIE_BADTOKEN, RIE_WARNING, "Unknown %s option \"%s\"", cls.name, tokens[i]);
            continue;
        }
        if (!valueFits(what.c_str(), tokens[i], values[i], found->kind)) {
            continue;
        }
        found->apply(o, values[i]);
    }
}

}  // namespace

namespace {

struct NamedCode {
    const char* name;
    int code;
};

// Several spellings share a code: file, tiff and TIFF give 2; framebuffer and x11 give 4; shadow
// and zfile give 8. RiDisplayV tests for 64, the ascii code.
const NamedCode DISPLAY_TYPES[] = {
    {"file", 2},   {"tiff", 2},  {"TIFF", 2},       {"framebuffer", 4}, {"x11", 4},
    {"shadow", 8}, {"zfile", 8}, {"floatdump", 32}, {"ascii", 64},      {"memory", 65},
};

// Lookups are exact, so only the all-lower and all-upper spellings are known. rgbz and rgbaz, in
// either case, give the same code 7.
const NamedCode DISPLAY_MODES[] = {
    {"rgb", 1},  {"RGB", 1},   {"rgba", 3},  {"RGBA", 3}, {"rgbz", 7},
    {"RGBZ", 7}, {"rgbaz", 7}, {"RGBAZ", 7}, {"z", 4},
};

// A linear search that returns the first entry with an equal name, or nullptr for a null or
// unlisted name. Callers treat nullptr as unknown.
template <size_t N>
const NamedCode* findCode(const NamedCode (&table)[N], const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const NamedCode& entry : table) {
        if (std::strcmp(entry.name, name) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

// Lets a null token be printed through %s as an empty string.
const char* orEmpty(const char* s) {
    return s != nullptr ? s : "";
}

// The first element of a "string" value holds a pointer that a program passed on purpose.
void* addressValue(RtPointer v) {
    // Reads element 0 of the value as a char pointer and drops const. applyDisplayParameter
    // reaches this only when callFromRib is false.
    return const_cast<char*>(static_cast<const RtString*>(v)[0]);
}

// Looks the bare token up in PARAMS, then warns and returns on an unknown name or on a value that
// fails valueFits for its kind. Otherwise it applies the value. rowsperstrip arrives as a string
// and is parsed, compression changes anything only for "none", and merge is checked and then
// ignored.
void applyDisplayParameter(RenderOptions& o, RtToken token, RtPointer value) {
    const char* key = bareToken(token);
    struct Param {
        const char* name;
        ValueKind kind;
    };
    static const Param PARAMS[] = {
        {"origin", ValueKind::INTEGER2},         {"resolution", ValueKind::FLOAT2},
        {"resolutionunit", ValueKind::STRING},   {"compression", ValueKind::STRING},
        {"rowsperstrip", ValueKind::STRING},     {"framebufferaddr", ValueKind::STRING},
        {"scanlinecallback", ValueKind::STRING}, {"merge", ValueKind::INTEGER},
    };
    const Param* param = nullptr;
    for (const Param& p : PARAMS) {
        if (std::strcmp(key, p.name) == 0) {
            param = &p;
            break;
        }
    }
    if (param == nullptr) {
        reportError(RIE_BADTOKEN, RIE_WARNING, "RiDisplay: Unknown parameter \"%s\"", token);
        return;
    }
    if (!valueFits("RiDisplay: parameter", token, value, param->kind)) {
        return;
    }
    if (std::strcmp(key, "origin") == 0) {
        o.windowX = intValue(value, 0);
        o.windowY = intValue(value, 1);
    } else if (std::strcmp(key, "resolution") == 0) {
        o.tiffXResolution = floatValue(value, 0);
        o.tiffYResolution = floatValue(value, 1);
    } else if (std::strcmp(key, "resolutionunit") == 0) {
        const char* unit = stringValue(value);
        // A null string stores nullptr rather than interning an empty one.
        o.resolutionUnit = unit != nullptr ? internString(unit) : nullptr;
    } else if (std::strcmp(key, "compression") == 0) {
        if (std::strcmp(orEmpty(stringValue(value)), "none") == 0) {
            o.tiffCompression = 0;
        }
    } else if (std::strcmp(key, "rowsperstrip") == 0) {
        // strtol gives 0 for non-numeric text, so "abc" and "-5" both become 1. Shift binds
        // tighter than >, so the upper bound is 1 << 30.
        const long rows = std::strtol(orEmpty(stringValue(value)), nullptr, 10);
        o.rowsPerStrip = rows < 1 ? 1 : (rows > 1 << 30 ? 1 << 30 : static_cast<int>(rows));
    } else if (std::strcmp(key, "framebufferaddr") == 0 ||
               std::strcmp(key, "scanlinecallback") == 0) {
        if (callFromRib()) {
            reportError(RIE_BADTOKEN, RIE_WARNING,
                        "RiDisplay: parameter \"%s\" ignored: an address cannot be given in RIB",
                        token);
        } else if (key[0] == 'f') {
            o.frameBufferAddress = addressValue(value);
        } else {
            o.scanlineCallback = addressValue(value);
        }
    }
    // "merge" is accepted without effect.
}

}  // namespace

extern "C" {

// Without a current options renderer the call does nothing, as in every entry point below. A
// dimension above MAX_RESOLUTION rejects the whole call. Otherwise each argument that is zero or
// negative keeps its old value, so RiFormat(640, -1, -1) changes only the width.
void RiFormat(RtInt xres, RtInt yres, RtFloat aspect) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    RenderOptions& o = optionsOf(r);
    if (xres > MAX_RESOLUTION || yres > MAX_RESOLUTION) {
        reportError(RIE_LIMIT, RIE_ERROR, "RiFormat: resolution %d x %d too large (at most %d)",
                    xres, yres, MAX_RESOLUTION);
        return;
    }
    if (xres > 0) {
        o.xResolution = xres;
    }
    if (yres > 0) {
        o.yResolution = yres;
    }
    if (aspect > 0) {
        o.pixelAspect = aspect;
    }
}

void RiFrameAspectRatio(RtFloat aspect) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    // Stored without a range check.
    optionsOf(r).frameAspect = aspect;
}

void RiScreenWindow(RtFloat left, RtFloat right, RtFloat bottom, RtFloat top) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    RenderOptions& o = optionsOf(r);
    // Stored in left, right, bottom, top order, matching the argument order.
    o.screenWindow[0] = left;
    o.screenWindow[1] = right;
    o.screenWindow[2] = bottom;
    o.screenWindow[3] = top;
}

void RiCropWindow(RtFloat xmin, RtFloat xmax, RtFloat ymin, RtFloat ymax) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    RenderOptions& o = optionsOf(r);
    const RtFloat given[4] = {xmin, xmax, ymin, ymax};
    bool outside = false;
    for (int i = 0; i < 4; ++i) {
        const RtFloat c = given[i];
        // Written as a negated range test so that NaN, for which every comparison is false, also
        // counts as outside.
        outside = outside || !(c >= 0 && c <= 1);
        // Every edge is stored through clampCropEdge with its index, whether in range or not; one
        // warning then covers the whole call.
        o.cropWindow[i] = clampCropEdge(c, i);
    }
    if (outside) {
        reportError(RIE_RANGE, RIE_WARNING,
                    "RiCropWindow: window (%g, %g, %g, %g) outside [0, 1]; clamped", double(xmin),
                    double(xmax), double(ymin), double(ymax));
    }
}

void RiProjectionV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    // When motionCallIgnored is true, the projection is left entirely as it was.
    if (motionCallIgnored()) {
        return;
    }
    RenderOptions& o = optionsOf(r);
    // Orthographic returns before the parameter loop, so a fov given with it is dropped and the
    // stored fov is kept.
    if (name != nullptr && std::strcmp(name, "orthographic") == 0) {
        o.orthographic = 1;
        return;
    }
    // Any name other than the two known ones, including null, raises an error and leaves
    // orthographic unchanged.
    if (name == nullptr || std::strcmp(name, "perspective") != 0) {
        reportError(RIE_BADTOKEN, RIE_ERROR, "RiProjection: Invalid projection \"%s\"",
                    orEmpty(name));
        return;
    }
    o.orthographic = 0;
    // A negative count, or a positive count without arrays, is treated as no parameters, so the
    // loop never indexes a null array.
    if (n < 0 || (n > 0 && (tokens == nullptr || values == nullptr))) {
        n = 0;
    }
    for (RtInt i = 0; i < n; ++i) {
        if (tokens[i] == nullptr) {
            continue;
        }
        // Only fov is accepted for perspective. A fov that fails the float check leaves the stored
        // value as it was.
        if (std::strcmp(bareToken(tokens[i]), "fov") != 0) {
            reportError(RIE_BADTOKEN, RIE_ERROR,
                        "RiProjection: Invalid parameter for \"%s\": \"%s\"", name, tokens[i]);
            continue;
        }
        if (valueFits("RiProjection: parameter", tokens[i], values[i], ValueKind::FLOAT)) {
            o.fov = floatValue(values[i]);
        }
    }
}

void RiProjection(RtToken name, ...) {
    va_list args;
    va_start(args, name);
    // The list is built while args is live; only its count, tokens and values are used after
    // va_end.
    VarargList list(args);
    va_end(args);
    RiProjectionV(name, list.count(), list.tokens(), list.values());
}

void RiClipping(RtFloat hither, RtFloat yon) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    // Bad values are reported but still stored. For example, RiClipping(0, 100) raises an error,
    // then sets near to 1e-6 and far to 100.
    if (!(hither > 0) || !(yon > hither)) {
        reportError(RIE_CONSISTENCY, RIE_ERROR, "Bad values for RiClipping");
    }
    RenderOptions& o = optionsOf(r);
    o.nearClip = hither < 1e-6f ? 1e-6f : hither;
    o.farClip = yon;
}

void RiDepthOfField(RtFloat fstop, RtFloat focallength, RtFloat focaldistance) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    RenderOptions& o = optionsOf(r);
    o.fStop = fstop;
    o.focalLength = focallength;
    o.focalDistance = focaldistance;
    // An fstop of 5e37 or more turns depth of field off, and the lens sizes then keep whatever
    // they held. For fstop 2.8 and focal length 0.05, the diameter is about 0.0179 and the radius
    // about 0.0089.
    o.depthOfField = fstop < 5e37f ? 1 : 0;
    if (o.depthOfField) {
        o.lensDiameter = focallength / fstop;
        o.lensRadius = o.lensDiameter * 0.5f;
    }
}

void RiShutter(RtFloat smin, RtFloat smax) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    // Open and close are stored as given, with no check that smin <= smax.
    optionsOf(r).shutterOpen = smin;
    optionsOf(r).shutterClose = smax;
}

void RiPixelVariance(RtFloat variance) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    optionsOf(r).pixelVariance = variance;
}

void RiPixelSamples(RtFloat xsamples, RtFloat ysamples) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    // Bound the count too: a huge float does not fit an integer.
    auto samples = [](RtFloat s) {
        // A value below 1, or NaN (which fails >= 1), gives 1. Otherwise the value is truncated,
        // so 2.7 becomes 2, and anything over 65536 becomes 65536.
        if (!(s >= 1.0f)) {
            return 1;
        }
        return s > 65536.0f ? 65536 : static_cast<int>(s);
    };
    optionsOf(r).xSamples = samples(xsamples);
    optionsOf(r).ySamples = samples(ysamples);
}

void RiPixelFilter(RtFilterFunc function, RtFloat xwidth, RtFloat ywidth) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    // A null function is rejected before anything is stored, so the previous filter and both
    // widths remain.
    if (function == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "RiPixelFilter: no filter function");
        return;
    }
    RenderOptions& o = optionsOf(r);
    o.filter = function;
    o.filterXWidth = xwidth;
    o.filterYWidth = ywidth;
}

void RiExposure(RtFloat gain, RtFloat gamma) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    RenderOptions& o = optionsOf(r);
    o.gain = gain;
    o.gamma = gamma;
    // exposureSet is 0 only when gain and gamma are both exactly 1.
    o.exposureSet = (gain == 1.0f && gamma == 1.0f) ? 0 : 1;
}

void RiQuantize(RtToken type, RtInt one, RtInt qmin, RtInt qmax, RtFloat ampl) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    RenderOptions& o = optionsOf(r);
    // Only "rgba" and "z" are known, and their integers are stored as floats. Any other type,
    // including null, warns without changing either set.
    if (type != nullptr && std::strcmp(type, "rgba") == 0) {
        o.colorOne = static_cast<float>(one);
        o.colorMin = static_cast<float>(qmin);
        o.colorMax = static_cast<float>(qmax);
        o.colorDither = ampl;
    } else if (type != nullptr && std::strcmp(type, "z") == 0) {
        o.depthOne = static_cast<float>(one);
        o.depthMin = static_cast<float>(qmin);
        o.depthMax = static_cast<float>(qmax);
        o.depthDither = ampl;
    } else {
        reportError(RIE_BADTOKEN, RIE_WARNING, "RiQuantize given bad type \"%s\"", orEmpty(type));
    }
}

void RiDisplayV(RtToken name, RtToken type, RtToken mode, RtInt n, RtToken tokens[],
                RtPointer values[]) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    if (name == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "RiDisplay: no display name");
        return;
    }
    // A name starting with '+' is rejected before any field changes.
    if (name[0] == '+') {
        reportError(RIE_UNIMPLEMENT, RIE_WARNING,
                    "No support for arbitrary output variables: display name \"%s\"", name);
        return;
    }
    RenderOptions& o = optionsOf(r);
    // The name is stored before type and mode are checked, so a bad type still changes the name
    // while displayType keeps its old code.
    o.displayName = internString(name);
    if (const NamedCode* t = findCode(DISPLAY_TYPES, type)) {
        o.displayType = static_cast<int8_t>(t->code);
        if (t->code == 64) {
            o.verbosity = 0;  // keep progress text out of a picture on standard output
        }
    } else {
        reportError(RIE_BADTOKEN, RIE_ERROR, "RiDisplay given invalid type: \"%s\"", orEmpty(type));
    }
    if (const NamedCode* m = findCode(DISPLAY_MODES, mode)) {
        o.displayMode = static_cast<int8_t>(m->code);
    } else {
        reportError(RIE_UNIMPLEMENT, RIE_WARNING,
                    "No support for arbitrary output variables: display mode \"%s\"",
                    orEmpty(mode));
        // An unknown mode falls back to 3, the code DISPLAY_MODES gives "rgba".
        o.displayMode = 3;
    }
    if (n < 0 || (n > 0 && (tokens == nullptr || values == nullptr))) {
        n = 0;
    }
    // Parameters run in order after type and mode; null tokens are skipped.
    for (RtInt i = 0; i < n; ++i) {
        if (tokens[i] != nullptr) {
            applyDisplayParameter(o, tokens[i], values[i]);
        }
    }
}

void RiDisplay(RtToken name, RtToken type, RtToken mode, ...) {
    va_list args;
    va_start(args, mode);
    VarargList list(args);
    va_end(args);
    RiDisplayV(name, type, mode, list.count(), list.tokens(), list.values());
}

void RiHiderV(RtToken type, RtInt /*n*/, RtToken /*tokens*/[], RtPointer /*values*/[]) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    RenderOptions& o = optionsOf(r);
    // A null type counts as "NULL". "paint" is stored as 2 even though it warns, and any other
    // type raises an error and leaves hider unchanged. The parameter list is ignored.
    if (type == nullptr || std::strcmp(type, "NULL") == 0) {
        o.hider = 0;
    } else if (std::strcmp(type, "hidden") == 0) {
        o.hider = 1;
    } else if (std::strcmp(type, "paint") == 0) {
        o.hider = 2;
        reportError(RIE_UNIMPLEMENT, RIE_WARNING,
                    "Painter's algorithm for hidden surface not supported");
    } else {
        reportError(RIE_BADTOKEN, RIE_ERROR, "RiHider given bad type \"%s\"", type);
    }
}

void RiHider(RtToken type, ...) {
    va_list args;
    va_start(args, type);
    VarargList list(args);
    va_end(args);
    RiHiderV(type, list.count(), list.tokens(), list.values());
}

void RiColorSamples(RtInt /*n*/, RtFloat /*nRGB*/[], RtFloat /*RGBn*/[]) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    // The arguments are ignored; the warning appears only when a renderer is current.
    reportError(RIE_UNIMPLEMENT, RIE_WARNING, "ColorSamples not currently implemented");
}

void RiRelativeDetail(RtFloat relativedetail) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    optionsOf(r).relativeDetail = relativedetail;
}

// Dispatch order is: null name, safetyfile, runtime, the keyed classes, the inert classes, and
// last the renderer's unknownOption for each parameter. With an unknown class and no parameters,
// nothing happens and nothing is reported.
void RiOptionV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    if (name == nullptr) {
        // Both %s fields print empty because there is no name to show.
        reportError(RIE_BADTOKEN, RIE_WARNING, "RiOption: Unknown option \"%s\" \"%s\"", "", "");
        return;
    }
    if (n < 0 || (n > 0 && (tokens == nullptr || values == nullptr))) {
        n = 0;
    }
    RenderOptions& o = optionsOf(r);
    // safetyfile only sets the flag; its parameters are ignored.
    if (std::strcmp(name, "safetyfile") == 0) {
        safetyFileMode = 1;
        return;
    }
    if (std::strcmp(name, "runtime") == 0) {
        for (RtInt i = 0; i < n; ++i) {
            if (tokens[i] == nullptr) {
                continue;
            }
            // The runtime class knows only verbosity; any other key warns and is skipped.
            if (std::strcmp(bareToken(tokens[i]), "verbosity") != 0) {
                reportError(RIE_BADTOKEN, RIE_WARNING, "Unknown %s option \"%s\"", "runtime",
                            tokens[i]);
                continue;
            }
            if (valueFits("Option runtime", tokens[i], values[i], ValueKind::STRING)) {
                applyVerbosity(o, tokens[i], values[i]);
                // Applied after each verbosity value so that a ray server stays silent.
                silenceForRayServer(o);
            }
        }
        return;
    }
    for (const OptionClass& cls : KEYED_CLASSES) {
        if (std::strcmp(name, cls.name) == 0) {
            applyKeyed(o, cls, n, tokens, values);
            // Among the keyed classes, only statistics writes verbosity or statisticsLevel, so
            // only it is followed by the ray-server reset.
            if (std::strcmp(name, "statistics") == 0) {
                silenceForRayServer(o);
            }
            return;
        }
    }
    for (const char* inert : INERT_CLASSES) {
        if (std::strcmp(name, inert) == 0) {
            return;
        }
    }
    for (RtInt i = 0; i < n; ++i) {
        // A negative return from unknownOption counts as rejection and warns. tokens[i] may be
        // null here, and the warning prints it as empty.
        if (r->unknownOption(name, tokens[i], values[i]) < 0) {
            reportError(RIE_BADTOKEN, RIE_WARNING, "RiOption: Unknown option \"%s\" \"%s\"", name,
                        tokens[i] != nullptr ? tokens[i] : "");
        }
    }
}

void RiOption(RtToken name, ...) {
    va_list args;
    va_start(args, name);
    VarargList list(args);
    va_end(args);
    RiOptionV(name, list.count(), list.tokens(), list.values());
}

}  // extern "C"
