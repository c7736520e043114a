/*
 * Implements the prevu front end. Each command-line option is looked up in OPTIONS for its
 * argument count, then applied as Ri calls, frontend globals or previewSettings fields. prevuMain
 * installs the GL preview renderer factory and calls RiBegin. It applies the rc file from HOME,
 * then the options, then parses each named RIB file, and finishes with RiEnd. Options make Ri
 * calls, so they must run between RiBegin and RiEnd, and coming after the rc file they are applied
 * on top of what it sets.
 */
#include "prevu/command_line.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/command_line.h"
#include "frontend/ri.h"
#include "frontend/rib/frontend_glue.h"
#include "frontend/rib/reader.h"
#include "prevu/gl_preview_renderer.h"
#include "geometry/random.h"

namespace pavo::prevu {

using frontend::ribIntern;

namespace {

// Wraps RiOptionV for a single token and value; value points at the caller's storage, which need
// only last for the call.
void option(const char* name, const char* token, RtPointer value) {
    RtToken tokens[1] = {ribIntern(token)};
    RtPointer values[1] = {value};
    RiOptionV(ribIntern(name), 1, tokens, values);
}

// Passes the address of its own parameter, which is valid for the duration of the call.
void windowOption(const char* token, RtInt value) {
    option("window", token, &value);
}

// The option's value is an RtString, so the address of the interned string pointer is passed.
void verbosity(const char* level) {
    RtString value = ribIntern(level);
    option("runtime", "verbosity", &value);
}

void background(float grey) {
    RtColor c = {grey, grey, grey};
    RiImager(ribIntern("background"), ribIntern("background"), c, RI_NULL);
}

// arguments is how many argv entries follow the option and belong to it.
struct Option {
    const char* name;
    int arguments;
};

// Any argument not listed, even one starting with "-", ends option parsing. Adding an option needs
// an entry here and a branch in parsePreviewOptions.
const Option OPTIONS[] = {
    {"-", 0},         {"-h", 0},         {"-help", 0},      {"-debug", 0},    {"-frames", 2},
    {"-res", 2},      {"-pos", 2},       {"-crop", 4},      {"-sync", 1},     {"-v", 0},
    {"-stat", 0},     {"-stats", 0},     {"-nowait", 0},    {"-1buffer", 0},  {"-dumprgb", 0},
    {"-dumprgba", 0}, {"-dumprgbaz", 0}, {"-offscreen", 0}, {"-unlit", 0},    {"-fc", 1},
    {"-rd", 1},       {"-lines", 0},     {"-sketch", 0},
};

// Linear, exact and case-sensitive match on the whole argument.
const Option* findOption(const char* arg) {
    for (const Option& o : OPTIONS) {
        if (std::strcmp(o.name, arg) == 0) {
            return &o;
        }
    }
    return nullptr;
}

// atoi and atof report no errors, so non-numeric text becomes 0: "-res abc 10" calls RiFormat(0,
// 10, 1.0).
RtInt toInt(const char* s) {
    return RtInt(std::atoi(s));
}
RtFloat toFloat(const char* s) {
    return RtFloat(std::atof(s));
}

}  // namespace

void resetPreviewSettings() {
    previewSettings = PreviewSettings{};
}

int parsePreviewOptions(int argc, const char* const* argv, PreviewStop* stop) {
    *stop = PreviewStop::NONE;
    // argv[0] is the program name.
    int i = 1;
    while (i < argc) {
        const Option* o = findOption(argv[i]);
        if (o == nullptr) {
            return i;
        }
        // Arguments past the end are a usage error, never read.
        if (i + o->arguments >= argc) {
            *stop = PreviewStop::USAGE_ERROR;
            // With argv {"prevu", "-res", "640"}, argc 3: i 1 plus 2 arguments gives 3 >= 3, so 1
            // is returned and prevuMain names argv[1] in its message.
            return i;
        }
        const std::string name = o->name;
        // a[0] is the option's first argument.
        const char* const* a = argv + i + 1;
        if (name == "-" || name == "-h" || name == "-help") {
            *stop = PreviewStop::HELP;
            return i;
        } else if (name == "-debug") {
            // The runtime option that exists: the same as lumtrace's "-debug".
            verbosity("debug");
        } else if (name == "-frames") {
            frontend::firstFrame = toInt(a[0]);
            frontend::lastFrame = toInt(a[1]);
        } else if (name == "-res") {
            RiFormat(toInt(a[0]), toInt(a[1]), 1.0f);
        } else if (name == "-pos") {
            // The display origin, and the window's place, which comes from "windowlocation".
            frontend::ribSetWindowOrigin(toInt(a[0]), toInt(a[1]));
            RtInt location[2] = {toInt(a[0]), toInt(a[1])};
            option("window", "windowlocation", location);
        } else if (name == "-crop") {
            RiCropWindow(toFloat(a[0]), toFloat(a[1]), toFloat(a[2]), toFloat(a[3]));
        } else if (name == "-sync") {
            previewSettings.framesPerSecond = toInt(a[0]);
        } else if (name == "-v") {
            verbosity("verbose");
        } else if (name == "-stat" || name == "-stats") {
            verbosity("stats");
        } else if (name == "-nowait") {
            previewSettings.waitAtExit = false;
        } else if (name == "-1buffer") {
            windowOption("doublebuffer", 0);
        } else if (name == "-dumprgb") {
            windowOption("dumpimage", 1);
        } else if (name == "-dumprgba") {
            windowOption("dumpimage", 3);
        } else if (name == "-dumprgbaz") {
            windowOption("dumpimage", 7);
        } else if (name == "-offscreen") {
            windowOption("offscreen", 1);
        } else if (name == "-unlit") {
            RtFloat ambient = 0.1f, distant = 0.9f;
            RiLightSource(ribIntern("ambientlight"), ribIntern("intensity"), &ambient, RI_NULL);
            RiLightSource(ribIntern("distantlight"), ribIntern("intensity"), &distant, RI_NULL);
            // Besides the two light sources, the flag is kept for the previewer.
            previewSettings.unlit = true;
        } else if (name == "-fc") {
            previewSettings.frameCommand = a[0];
        } else if (name == "-rd") {
            RiRelativeDetail(toFloat(a[0]));
        } else if (name == "-lines") {
            RiGeometricRepresentation(ribIntern("lines"));
            // A grey background of 0.1 for wireframe lines; "-sketch" uses 1.0.
            background(0.1f);
        } else if (name == "-sketch") {
            RiGeometricRepresentation(ribIntern("sketch"));
            background(1.0f);
        }
        // Skips the option and its arguments: "-crop" at index 2 moves i to 7.
        i += 1 + o->arguments;
    }
    return argc;
}

void writePreviewUsage(std::FILE* out) {

    static const char* const ROWS[][2] = {
        {"-res x y", "Specify image resolution"},
        {"-pos x y", "Specify image position on the display"},
        {"-crop x1 x2 y1 y2", "Set the crop window (screen space units)"},
        {"-frames f1 f2", "Specify frame interval"},
        {"-sync n", "Synchronize frame times to <n> per second"},
        {"-nowait", "Do not wait for ESC key when finished"},
        {"-stats", "print statistics"},
        {"-1buffer", "render to front buffer"},
        {"-dumprgba[z]", "write out rgba (or rgba and z) files"},
        {"-lines", "draw wireframe image"},
        {"-unlit", "ignore lights, render like defaultsurface"},
        {"-v", "Verbose mode"},
        {"-rd det", "Multiply level of detail by <det>"},
        {"-fc command", "Execute shell command at every FrameEnd"},
    };
    std::fprintf(out, "prevu - Polygon preview for RIB files\n"
                      "Pavonis 2.4.0.8 (Adheres to the RenderMan Standard)\n");
    frontend::writeLegalNotice(out);
    std::fprintf(out, "Usage: prevu [options] file1 ... fileN\n   options:\n");
    for (const auto& row : ROWS) {
        // %-19s pads the option column to 19 characters so the descriptions line up.
        std::fprintf(out, "\t    %-19s%s\n", row[0], row[1]);
    }
    std::fprintf(out, "\n");
    std::fflush(out);
}

int prevuMain(int argc, const char* const* argv) {
    // The renderer factory is set and the random generator seeded before RiBegin.
    frontend::setRendererFactory(makeGLPreviewRenderer);
    raytrace::seedRandom(5234);
    RiBegin(RI_NULL);
    RiBasis(RiBezierBasis, RI_BEZIERSTEP, RiBezierBasis, RI_BEZIERSTEP);
    // Without HOME the rc file is skipped; otherwise it is parsed before the options, so
    // command-line options are applied after its settings.
    if (const char* home = std::getenv("HOME")) {
        const std::string rc = std::string(home) + "/.lumtracerc";
        frontend::parseRibFile(rc.c_str(), frontend::ribArchivePath(), frontend::ribVerbosity(),
                               false);
    }
    PreviewStop stop;
    const int first = parsePreviewOptions(argc, argv, &stop);
    // Help and usage errors both clear waitAtExit and end the Ri session, exiting with 0 and 1
    // respectively.
    if (stop == PreviewStop::HELP) {
        writePreviewUsage(stdout);
        previewSettings.waitAtExit = false;
        RiEnd();
        return 0;
    }
    if (stop == PreviewStop::USAGE_ERROR) {
        std::fprintf(stderr, "prevu: option \"%s\" needs more arguments\n", argv[first]);
        writePreviewUsage(stderr);
        previewSettings.waitAtExit = false;
        RiEnd();
        return 1;
    }
    // With no file arguments, a single parse with a null path is made.
    if (first >= argc) {
        frontend::parseRibFile(nullptr, frontend::ribArchivePath(), frontend::ribVerbosity(),
                               false);
    } else {
        for (int i = first; i < argc; ++i) {
            frontend::parseRibFile(argv[i], frontend::ribArchivePath(), frontend::ribVerbosity(),
                                   true);
        }
    }
    // Closes the Ri session opened by RiBegin after all files have been parsed.
    RiEnd();
    return 0;
}

}  // namespace pavo::prevu
