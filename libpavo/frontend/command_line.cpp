/*
 * Turns the renderer's command line into Ri calls and process-wide run settings, then drives a
 * whole run: RiBegin, an optional rc file from the home directory, the options, the RIB files or
 * standard input, then RiEnd. parseCommandLine walks argv against a table that gives each option's
 * argument count. It checks that the arguments are present before reading any, then dispatches on
 * the option's name. Most options become RiOptionV or other Ri calls through small helpers. Frame
 * range, display override, zoom, progress and radiosity dumping go to globals instead. Because
 * options call Ri procedures, lumtraceMain begins the renderer before parsing.
 */
#include "frontend/command_line.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/ri.h"
#include "frontend/rib/frontend_glue.h"
#include "frontend/rib/reader.h"
#include "frontend/rib/rib_reader.h"

namespace pavo::frontend {

// These initial values must match resetRunSettings; otherwise tests see settings left over from
// earlier runs.
int firstFrame = 0;
int lastFrame = 1000000;
int displayOverride = 0;
int zoomFactor = 1;
int progressMode = 0;
bool dumpRadiosity = false;

// Must list the same values as the initialisers above, or a setting survives between tests.
void resetRunSettings() {
    firstFrame = 0;
    lastFrame = 1000000;
    displayOverride = 0;
    zoomFactor = 1;
    progressMode = 0;
    dumpRadiosity = false;
}

namespace {

// One option of an Ri procedure's parameter list: a token and a pointer to its value.
void option(const char* name, const char* token, RtPointer value) {
    // Ri parameter lists end with RI_NULL, so a single token needs two entries. The value is
    // passed by address, never by value.
    RtToken tokens[2] = {ribIntern(token), RI_NULL};
    RtPointer values[2] = {value, nullptr};
    RiOptionV(ribIntern(name), 1, tokens, values);
}

void verbosity(const char* level) {
    RtString value = ribIntern(level);
    // The option receives a pointer to an RtString, so the interned level is held in a local whose
    // address is passed.
    option("runtime", "verbosity", &value);
}

void intOption(const char* name, const char* token, const char* arg) {
    // The argument is parsed leniently, so malformed text yields some number rather than an error.
    RtInt v = lenientInt(arg);
    option(name, token, &v);
}

void floatOption(const char* name, const char* token, const char* arg) {
    RtFloat v = lenientFloat(arg);
    option(name, token, &v);
}

RtFloat toFloat(const char* arg) {
    return lenientFloat(arg);
}
RtInt toInt(const char* arg) {
    return lenientInt(arg);
}

// One table entry: the exact option word and how many following words it consumes.
struct Option {
    const char* name;
    int arguments;
};

// Every option with the number of arguments it takes ("-d" takes an optional one).
const Option OPTIONS[] = {
    {"-", 0},         {"-h", 0},         {"-help", 0},      {"-debug", 0},    {"-frames", 2},
    {"-res", 2},      {"-safe", 0},      {"-sync", 1},      {"-samples", 2},  {"-crop", 4},
    {"-var", 3},      {"-v", 0},         {"-silent", 0},    {"-progress", 0}, {"-Progress", 0},
    {"-stat", 0},     {"-stats", 0},     {"-d", 0},         {"-ascii", 0},    {"-zoom", 1},
    {"-radio", 1},    {"-patchsize", 1}, {"-elemsize", 1},  {"-minsize", 1},  {"-radout", 0},
    {"-rsamples", 1}, {"-pos", 2},       {"-rayserver", 0}, {"-of", 1},       {"-maxload", 1},
};

// Exact, case-sensitive match against the table: "-Progress" is listed separately, and unlisted
// words such as "-frame" give null.
const Option* findOption(const char* arg) {
    for (const Option& o : OPTIONS) {
        if (std::strcmp(o.name, arg) == 0) {
            return &o;
        }
    }
    return nullptr;
}

}  // namespace

// Options take effect as they are met, so an option's Ri calls have already happened when a later
// option stops the parse.
int parseCommandLine(int argc, const char* const* argv, CommandLineStop* stop) {
    *stop = COMMAND_LINE_OK;
    // The window origin is reset on every call before any option is seen, so only a later -pos
    // changes it.
    ribSetWindowOrigin(100, 100);
    // Returning 1 when there are no arguments gives an index at or beyond argc, which the caller
    // treats as "read standard input".
    if (argc < 2) {
        return 1;
    }
    int i = 1;
    while (i < argc) {
        const char* arg = argv[i];
        const Option* o = findOption(arg);
        // The first word that is not a listed option ends the options; that word and all after it
        // are taken as RIB file names.
        if (o == nullptr) {
            return i;
        }
        // Checks that every argument exists before any is read. For example, with argc 6, "-crop"
        // at index 2 needs indices up to 6, so it stops with a usage error.
        if (i + o->arguments >= argc) {
            *stop = COMMAND_LINE_USAGE_ERROR;
            return i;
        }
        // a points at the option's first argument.
        const char* const* a = argv + i + 1;
        std::string name = arg;
        // Help is checked after the argument count, but these options take none, so help always
        // stops here.
        if (name == "-" || name == "-h" || name == "-help") {
            *stop = COMMAND_LINE_HELP;
            return i;
        } else if (name == "-debug") {
            verbosity("debug");
        } else if (name == "-frames") {
            // Both values are stored as given; their order is not checked.
            firstFrame = toInt(a[0]);
            lastFrame = toInt(a[1]);
        } else if (name == "-res") {
            RiFormat(toInt(a[0]), toInt(a[1]), 1.0f);
        } else if (name == "-safe") {
            RtToken tokens[1] = {RI_NULL};
            RtPointer values[1] = {nullptr};
            RiOptionV(ribIntern("safetyfile"), 0, tokens, values);
        } else if (name == "-samples") {
            // The rates are read as integers, then passed as floats, so fractional sampling rates
            // cannot be given here.
            RiPixelSamples(static_cast<RtFloat>(toInt(a[0])), static_cast<RtFloat>(toInt(a[1])));
        } else if (name == "-crop") {
            RiCropWindow(toFloat(a[0]), toFloat(a[1]), toFloat(a[2]), toFloat(a[3]));
        } else if (name == "-var") {
            // Takes three arguments: the variance, then minsamples and maxsamples, which go
            // together in one render option.
            RiPixelVariance(toFloat(a[0]));
            RtInt minSamples = toInt(a[1]);
            RtInt maxSamples = toInt(a[2]);
            RtToken tokens[3] = {ribIntern("minsamples"), ribIntern("maxsamples"), RI_NULL};
            RtPointer values[3] = {&minSamples, &maxSamples, nullptr};
            RiOptionV(ribIntern("render"), 2, tokens, values);
        } else if (name == "-v") {
            verbosity("verbose");
        } else if (name == "-silent") {
            verbosity("silent");
        } else if (name == "-progress" || name == "-Progress") {
            // Both progress forms silence ordinary output; the capital form selects the
            // machine-readable mode 2.
            verbosity("silent");
            progressMode = name == "-progress" ? 1 : 2;
        } else if (name == "-stat" || name == "-stats") {
            verbosity("stats");
        } else if (name == "-d") {
            // -d is listed with no arguments, so a missing value is no usage error. A following
            // value is consumed only when it parses above 0; it is capped at 32 and rounded down
            // to a power of two, so "-d 20" gives 16. Otherwise the next word is left for the loop
            // and the step stays 1.
            displayOverride = 1;
            if (i + 1 < argc) {
                int n = toInt(argv[i + 1]);
                if (n > 32) {
                    n = 32;
                }
                if (n > 0) {
                    int step = 1;
                    while (step * 2 <= n) {
                        step *= 2;
                    }
                    displayOverride = step;
                    ++i;
                }
            }
        } else if (name == "-ascii") {
            ribSetAsciiOutput();
        } else if (name == "-zoom") {
            int n = toInt(a[0]);
            // Zoom is clamped to at least 1; 0 or a negative value gives 1.
            zoomFactor = n < 1 ? 1 : n;
        } else if (name == "-radio") {
            intOption("radiosity", "steps", a[0]);
        } else if (name == "-patchsize") {
            floatOption("radiosity", "patchsize", a[0]);
        } else if (name == "-elemsize") {
            floatOption("radiosity", "elemsize", a[0]);
        } else if (name == "-minsize") {
            floatOption("radiosity", "minsize", a[0]);
        } else if (name == "-radout") {
            dumpRadiosity = true;
        } else if (name == "-rsamples") {
            intOption("radiosity", "minpatchsamples", a[0]);
        } else if (name == "-pos") {
            ribSetWindowOrigin(toInt(a[0]), toInt(a[1]));
        } else if (name == "-rayserver") {
            // Ray-server mode also silences output and sets the render attribute patch_multiplier
            // and the minshadowbias option.
            ribSetRayServer();
            verbosity("silent");
            RtFloat multiplier = 0.5f;
            RtToken tokens[2] = {ribIntern("patch_multiplier"), RI_NULL};
            RtPointer values[2] = {&multiplier, nullptr};
            RiAttributeV(ribIntern("render"), 1, tokens, values);
            RtFloat bias = 0.02f;
            option("render", "minshadowbias", &bias);
        } else if (name == "-of") {
            ribSetOutputName(ribIntern(a[0]));
        }
        // "-sync" and "-maxload" take an argument and do nothing.
        i += 1 + o->arguments;
    }
    // All words were options, so argc is returned, meaning there is no RIB file.
    return argc;
}

// Prints each line followed by a newline, including the empty ones.
void writeLegalNotice(std::FILE* out) {
    static const char* const LINES[] = {
        "Copyright (c) the Pavonis developers. All rights reserved.",
        "",
        "The RenderMan Interface procedures and the RIB protocol are",
        "Copyright (c) Pixar. All rights reserved.",
        "RenderMan is a registered trademark of Pixar.",
        "",
    };
    for (const char* line : LINES) {
        std::fprintf(out, "%s\n", line);
    }
}

// Flushed at the end so the text appears before an exit that follows.
void writeUsage(std::FILE* out) {
    std::fprintf(out, "\nlumtrace - Ray tracing / radiosity renderer for RIB files\n"
                      "Pavonis 2.4.0.8 (Adheres to the RenderMan Standard)\n");
    writeLegalNotice(out);
    static const char* const LINES[] = {
        "Usage: lumtrace [options] file1 ... fileN",
        "  options:  -res x y          Specify image resolution (if not in RIB)",
        "\t    -samples x y      Specify pixel sampling rate (if not in RIB)",
        "\t    -var v min max    Specify pixel sampling variance",
        "\t    -frames f1 f2     Specify frame interval",
        "\t    -radio n          Perform radiosity calculation with n steps",
        "\t    -crop x1 x2 y1 y2 Set the crop window (screen space units)",
        "\t    -safe             Safety of existing files (no overwrite)",
        "\t    -d [interlace]    Display override - show in framebuffer",
        "\t    -pos x y          Specify image position (for framebuffer display)",
        "\t    -v                Verbose mode",
        "\t    -stats            Display rendering statistics",
        "\t    -silent           Display only error messages",
        "\t    -rayserver        Act as a ray server",
        "",
        "",
    };
    for (const char* line : LINES) {
        std::fprintf(out, "%s\n", line);
    }
    std::fflush(out);
}

// The help and usage-error paths return without reaching RiEnd.
int lumtraceMain(int argc, const char* const* argv) {
    RiBegin(RI_NULL);
    // The rc file is read before the options, so the command line overrides what it sets. Its
    // result does not affect the exit status.
    if (const char* home = std::getenv("HOME")) {
        std::string rc = std::string(home) + "/.lumtracerc";
        parseRibFile(rc.c_str(), ribArchivePath(), ribVerbosity(), false);
    }
    CommandLineStop stop;
    int first = parseCommandLine(argc, argv, &stop);
    if (stop == COMMAND_LINE_HELP) {
        writeUsage(stdout);
        return 0;
    }
    if (stop == COMMAND_LINE_USAGE_ERROR) {
        // On a usage error the returned index points at the option itself, not at a file.
        std::fprintf(stderr, "lumtrace: option \"%s\" needs more arguments\n", argv[first]);
        writeUsage(stderr);
        return 1;
    }
    if (first >= argc && ribRayServer()) {
        // The server's requests arrive on standard input, so the scene cannot.
        std::fprintf(stderr,
                     "lumtrace: -rayserver reads its requests on standard input; the scene must "
                     "come from a RIB file\n");
        return 1;
    }
    int status = 0;
    // No file names means the scene is read from standard input.
    if (first >= argc) {
        parseRibFile(nullptr, ribArchivePath(), ribVerbosity(), false);
    } else {
        for (int i = first; i < argc; ++i) {
            // Every named file is read even after one fails; any negative result makes the exit
            // status 1.
            if (parseRibFile(argv[i], ribArchivePath(), ribVerbosity(), true) < 0) {
                status = 1;
            }
        }
    }
    RiEnd();
    return status;
}

}  // namespace pavo::frontend
