// RIB reading speed: a generated scene of 100k polygons read as ASCII, binary and gzip text.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "frontend/ri.h"
#include "frontend/rib/reader.h"

namespace {

constexpr int POLYGONS = 100000;

struct Scene {
    std::string ascii;
    std::string binary;
    std::string gzipPath;
    ~Scene() {
        if (!gzipPath.empty()) {
            ::unlink(gzipPath.c_str());
        }
    }
};

// Appends the float's bit pattern most significant byte first, whatever the host's byte order;
// 1.0f, whose bits are 0x3F800000, becomes the bytes 3F 80 00 00.
void putFloat(std::string& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((u >> shift) & 0xFF));
    }
}

// Writes one prefix byte, 0220 plus the length, then the characters with no terminator; "Cs"
// becomes 0222, 'C', 's'.
void putString(std::string& out, const char* s) {
    size_t n = std::strlen(s);
    out.push_back(static_cast<char>(0220 + n));  // short strings only
    out.append(s, n);
}

// The same scene in both encodings: every polygon has four positions and a colour per vertex.
const Scene& scene() {
    // Built once, on the first call, and shared by all three benchmarks, so generation never falls
    // inside a timed loop.
    static Scene s = [] {
        Scene sc;
        // A fixed seed gives the same polygons on every run, so timings from different runs read
        // the same bytes.
        std::mt19937 rng(12345);
        std::uniform_real_distribution<float> coord(-100.0f, 100.0f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        sc.ascii = "##RenderMan RIB\nversion 3.03\nWorldBegin\n";
        // Binary: requests defined once and then sent as one code byte each.
        const char* names[] = {"WorldBegin", "Polygon", "WorldEnd"};
        // Each definition is 0314, the index that later names the request, and the request's name
        // as a string: WorldBegin is 0, Polygon 1 and WorldEnd 2.
        for (int i = 0; i < 3; ++i) {
            sc.binary.push_back(static_cast<char>(0314));
            sc.binary.push_back(static_cast<char>(i));
            putString(sc.binary, names[i]);
        }
        // Index 0, WorldBegin, opens the world before the polygons, matching the text's opening
        // lines.
        sc.binary.push_back(static_cast<char>(0246));
        sc.binary.push_back(0);
        char buf[64];
        // Both encodings are filled from the same v and c, but the text rounds positions to six
        // significant digits and colours to four, while the binary carries the exact floats.
        for (int p = 0; p < POLYGONS; ++p) {
            float v[12], c[12];
            for (float& x : v) {
                x = coord(rng);
            }
            for (float& x : c) {
                x = unit(rng);
            }
            sc.ascii += "Polygon \"P\" [";
            for (int i = 0; i < 12; ++i) {
                std::snprintf(buf, sizeof buf, i ? " %.6g" : "%.6g", static_cast<double>(v[i]));
                sc.ascii += buf;
            }
            sc.ascii += "] \"Cs\" [";
            for (int i = 0; i < 12; ++i) {
                std::snprintf(buf, sizeof buf, i ? " %.4g" : "%.4g", static_cast<double>(c[i]));
                sc.ascii += buf;
            }
            sc.ascii += "]\n";

            // Index 1, Polygon; each parameter is a name string, then 0310 with a count byte of
            // 12, then twelve four-byte floats.
            sc.binary.push_back(static_cast<char>(0246));
            sc.binary.push_back(1);
            putString(sc.binary, "P");
            sc.binary.push_back(static_cast<char>(0310));
            sc.binary.push_back(12);
            for (float x : v) {
                putFloat(sc.binary, x);
            }
            putString(sc.binary, "Cs");
            sc.binary.push_back(static_cast<char>(0310));
            sc.binary.push_back(12);
            for (float x : c) {
                putFloat(sc.binary, x);
            }
        }
        sc.ascii += "WorldEnd\n";
        // Index 2, WorldEnd, closes the binary stream as the text's last line does.
        sc.binary.push_back(static_cast<char>(0246));
        sc.binary.push_back(2);

        // mkstemp replaces the Xs with a unique name and opens the file; the gzip copy is of the
        // text encoding only.
        char path[] = "/tmp/pavo_rib_bench_XXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0) {
            // gzdopen takes the descriptor over, so gzclose closes it as well; gzipPath is set
            // only when the file was made, which is what the destructor checks.
            gzFile gz = gzdopen(fd, "wb");
            gzwrite(gz, sc.ascii.data(), static_cast<unsigned>(sc.ascii.size()));
            gzclose(gz);
            sc.gzipPath = path;
        }
        return sc;
    }();
    return s;
}

// The reader alone is measured: reports (no renderer may be current) are ignored.
void quiet() {
    // Without this, every report raised while reading would reach the error handler and its cost
    // would be timed with the reader's.
    RiErrorHandler(RiErrorIgnore);
}

void BM_ReadAscii(benchmark::State& state) {
    const Scene& s = scene();
    quiet();
    for (auto _ : state) {
        pavo::frontend::parseRibBytes(s.ascii, "bench.rib");
    }
    // Bytes per iteration are the encoded size, so bytes/s compares the formats by input volume
    // while polygons/s compares them by work.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.ascii.size()));
    // kIsRate divides the total count by the elapsed time the library measured, giving polygons
    // per second over all iterations.
    state.counters["polygons/s"] =
        benchmark::Counter(static_cast<double>(POLYGONS) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_ReadBinary(benchmark::State& state) {
    const Scene& s = scene();
    quiet();
    for (auto _ : state) {
        pavo::frontend::parseRibBytes(s.binary, "bench.ribb");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.binary.size()));
    state.counters["polygons/s"] =
        benchmark::Counter(static_cast<double>(POLYGONS) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// Bytes counted are those of the uncompressed text.
void BM_ReadGzip(benchmark::State& state) {
    const Scene& s = scene();
    quiet();
    for (auto _ : state) {
        // The same text as BM_ReadAscii, read from the file through decompression, so the gap
        // between the two is the cost of the file and of gzip.
        pavo::frontend::parseRibFile(s.gzipPath.c_str(), nullptr, 0, true);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.ascii.size()));
    state.counters["polygons/s"] =
        benchmark::Counter(static_cast<double>(POLYGONS) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

}  // namespace

// No fixed iteration count, so the library picks how many runs each reader gets.
BENCHMARK(BM_ReadAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGzip)->Unit(benchmark::kMillisecond);
