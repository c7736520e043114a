// prevu: frames per second off screen for a scene of 100,000 polygons and 1,000 quadrics, and
// the time from RIB to the first finished frame against lumtrace's time to read the same RIB,
// both measured in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "frontend/command_line.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/rib/reader.h"
#include "prevu/gl_preview_renderer.h"

namespace {

constexpr int MESHES = 100;            // of 1,000 quads each: 100,000 polygons
constexpr int QUADS_PER_SIDE = 25;     // 25 x 40 quads per mesh
constexpr int QUADS_OTHER_SIDE = 40;
constexpr int QUADRICS = 1000;

std::string tempPath(const char* suffix) {
    return "/tmp/prevu_bench_" + std::to_string(::getpid()) + suffix;
}

// The world's requests as RIB text (without frame or world brackets).
const std::string& worldText() {
    static const std::string text = [] {
        std::mt19937 rng(4711);
        std::uniform_real_distribution<float> place(-8.0f, 8.0f);
        std::uniform_real_distribution<float> unit(0.2f, 1.0f);
        std::string s = "LightSource \"distantlight\" 1 \"from\" [1 2 -3] \"to\" [0 0 0]\n";
        char buf[256];
        const int cols = QUADS_PER_SIDE + 1;
        for (int m = 0; m < MESHES; ++m) {
            std::snprintf(buf, sizeof buf, "AttributeBegin\nColor [%g %g %g]\nTranslate %g %g %g\n",
                          unit(rng), unit(rng), unit(rng), place(rng), place(rng),
                          20 + place(rng));
            s += buf;
            s += "PointsPolygons [";
            for (int q = 0; q < QUADS_PER_SIDE * QUADS_OTHER_SIDE; ++q) s += "4 ";
            s += "] [";
            for (int r = 0; r < QUADS_OTHER_SIDE; ++r) {
                for (int c = 0; c < QUADS_PER_SIDE; ++c) {
                    const int a = r * cols + c;
                    std::snprintf(buf, sizeof buf, "%d %d %d %d ", a, a + 1, a + cols + 1,
                                  a + cols);
                    s += buf;
                }
            }
            s += "] \"P\" [";
            for (int r = 0; r <= QUADS_OTHER_SIDE; ++r) {
                for (int c = 0; c < cols; ++c) {
                    std::snprintf(buf, sizeof buf, "%g %g %g ", c * 0.1, r * 0.1,
                                  0.05 * ((r + c) % 3));
                    s += buf;
                }
            }
            s += "]\nAttributeEnd\n";
        }
        for (int q = 0; q < QUADRICS; ++q) {
            std::snprintf(buf, sizeof buf,
                          "AttributeBegin\nTranslate %g %g %g\nSphere %g -1 1 360\nAttributeEnd\n",
                          place(rng), place(rng), 20 + place(rng), 0.1 + 0.3 * unit(rng));
            s += buf;
        }
        return s;
    }();
    return text;
}

// A scene file of one frame numbered 1 holding the world, drawn off screen and dumped to a
// throw-away picture.
std::string writeScene(const char* suffix, const std::string& world) {
    const std::string p = tempPath(suffix);
    std::FILE* f = std::fopen(p.c_str(), "w");
    const std::string head = "Display \"" + tempPath(".tif") +
                             "\" \"file\" \"rgba\"\nFormat 320 240 1\n"
                             "Projection \"perspective\" \"fov\" [60]\n"
                             "FrameBegin 1\nWorldBegin\n";
    std::fputs(head.c_str(), f);
    std::fputs(world.c_str(), f);
    std::fputs("WorldEnd\nFrameEnd\n", f);
    std::fclose(f);
    return p;
}

const std::string& sceneFile() {
    static const std::string path = writeScene(".rib", worldText());
    return path;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void dumpOffscreen() {
    RtInt dump = 1;
    RiOption(const_cast<char*>("window"), "dumpimage", &dump, RI_NULL);
}

// lumtrace's reading: the ray tracer builds the world, but frame 1 lies outside the frame range
// it renders, so no picture is made.
double lumtraceRead(const std::string& file) {
    pavo::frontend::setRendererFactory(nullptr);
    pavo::frontend::firstFrame = 0;
    pavo::frontend::lastFrame = 0;
    const auto start = std::chrono::steady_clock::now();
    RiBegin(RI_NULL);
    pavo::frontend::parseRibFile(file.c_str(), nullptr, 0, true);
    RiEnd();
    const double t = seconds(start);
    pavo::frontend::resetRunSettings();
    return t;
}

// prevu from RIB to its first finished (dumped) frame.
double prevuFirstFrame(const std::string& file) {
    pavo::prevu::previewSettings.waitAtExit = false;
    pavo::frontend::setRendererFactory(pavo::prevu::makeGLPreviewRenderer);
    const auto start = std::chrono::steady_clock::now();
    RiBegin(RI_NULL);
    dumpOffscreen();
    pavo::frontend::parseRibFile(file.c_str(), nullptr, 0, true);
    RiEnd();
    const double t = seconds(start);
    pavo::frontend::setRendererFactory(nullptr);
    return t;
}

// An empty world: what starting GL (the off-screen context, the first draw) costs alone.
const std::string& emptySceneFile() {
    static const std::string path = writeScene("_empty.rib", "");
    return path;
}

void BM_RibToFirstFrame(benchmark::State& state) {
    const std::string& file = sceneFile();
    double lumtrace = 0, prevu = 0, startup = 0;
    for (auto _ : state) {
        lumtrace += lumtraceRead(file);
        prevu += prevuFirstFrame(file);
        startup += prevuFirstFrame(emptySceneFile());
    }
    const double n = double(state.iterations());
    state.counters["lumtrace_read_ms"] = 1000 * lumtrace / n;
    state.counters["prevu_first_frame_ms"] = 1000 * prevu / n;
    state.counters["gl_startup_ms"] = 1000 * startup / n;
    state.counters["ratio"] = prevu / lumtrace;
    state.counters["ratio_after_startup"] = (prevu - startup) / lumtrace;
}

// Frames drawn again and again from the parsed RIB held in memory (reading included, as in a
// real animation), off screen and dumped at 320 x 240.
void BM_FramesOffscreen(benchmark::State& state) {
    std::string frame = "FrameBegin 1\nWorldBegin\n" + worldText() + "WorldEnd\nFrameEnd\n";
    pavo::prevu::previewSettings.waitAtExit = false;
    pavo::frontend::setRendererFactory(pavo::prevu::makeGLPreviewRenderer);
    RiBegin(RI_NULL);
    dumpOffscreen();
    const std::string display = tempPath(".tif");
    RiDisplay(const_cast<char*>(display.c_str()), const_cast<char*>("file"),
              const_cast<char*>("rgba"), RI_NULL);
    RiFormat(320, 240, 1);
    RtFloat fov = 60;
    RiProjection(const_cast<char*>("perspective"), "fov", &fov, RI_NULL);
    for (auto _ : state) {
        pavo::frontend::parseRibBytes(frame, "frame.rib");
    }
    RiEnd();
    pavo::frontend::setRendererFactory(nullptr);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()),
                                               benchmark::Counter::kIsRate);
    state.counters["polygons"] = double(MESHES * QUADS_PER_SIDE * QUADS_OTHER_SIDE);
}

}  // namespace

// The scene and picture files go when the program ends.
struct TempFiles {
    ~TempFiles() {
        ::unlink(tempPath(".rib").c_str());
        ::unlink(tempPath(".tif").c_str());
        ::unlink(tempPath("_empty.rib").c_str());
    }
} const tempFiles;

BENCHMARK(BM_RibToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FramesOffscreen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

