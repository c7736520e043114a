// Ray server throughput: "bt" requests for a 160 x 120 fan of rays over the ray tracer's
// benchmark scene (a 55 x 55 grid of matte spheres and quads on a floor under two shadowing
// point lights), answered by lumtrace through a pipe, against the same requests answered in
// this process from a file. Both subtract the time of a run without requests (scene reading
// and hierarchy building), so rays_per_s is the serving rate alone.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "frontend/command_line.h"

namespace {

constexpr int GRID = 55, RAYS_X = 160, RAYS_Y = 120;

std::string scenePath() {
    static const std::string path = [] {
        const std::string p = "/tmp/pavo_rayserver_bench_" + std::to_string(getpid()) + ".rib";
        std::ofstream out(p);
        out << "Format 640 480 1\nProjection \"perspective\" \"fov\" 45\n"
            << "Translate 0 0 30\nRotate -30 1 0 0\nWorldBegin\n"
            << "Attribute \"light\" \"shadows\" \"on\"\n"
            << "LightSource \"pointlight\" 1 \"from\" [-20 30 -20] \"intensity\" 900\n"
            << "LightSource \"pointlight\" 2 \"from\" [25 20 -10] \"intensity\" 900\n"
            << "Surface \"matte\"\n"
            << "Polygon \"P\" [-40 -1 -40 40 -1 -40 40 -1 40 -40 -1 40]\n";
        const float spacing = 40.0f / GRID;
        for (int i = 0; i < GRID; ++i) {
            for (int j = 0; j < GRID; ++j) {
                const float h = spacing * 0.4f;
                out << "TransformBegin\nTranslate " << -20 + (i + 0.5f) * spacing << " 0 "
                    << -20 + (j + 0.5f) * spacing << "\nColor [" << 0.3f + 0.7f * i / GRID
                    << " 0.5 " << 0.3f + 0.7f * j / GRID << "]\n";
                if ((i + j) % 2) {
                    out << "Sphere " << h << " " << -h << " " << h << " 360\n";
                } else {
                    out << "Polygon \"P\" [" << -h << " 0 0 " << h << " 0 0 " << h << " " << 2 * h
                        << " 0 " << -h << " " << 2 * h << " 0]\n";
                }
                out << "TransformEnd\n";
            }
        }
        out << "WorldEnd\n";
        return p;
    }();
    return path;
}

// "bt" requests from above the grid towards every point of a RAYS_X x RAYS_Y lattice on it.
std::string requests() {
    std::string out;
    const float origin[3] = {0, 20, -35};
    for (int y = 0; y < RAYS_Y; ++y) {
        for (int x = 0; x < RAYS_X; ++x) {
            const float target[3] = {-20 + 40.0f * (x + 0.5f) / RAYS_X, 0,
                                     -20 + 40.0f * (y + 0.5f) / RAYS_Y};
            float body[12] = {origin[0],
                              origin[1],
                              origin[2],
                              target[0] - origin[0],
                              target[1] - origin[1],
                              target[2] - origin[2],
                              0,
                              0.5f,
                              0,
                              0,
                              0,
                              0};
            out += "bt";
            out.append(reinterpret_cast<const char*>(body), sizeof body);  // little-endian host
        }
    }
    return out;
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// lumtrace -rayserver through pipes: a writer thread sends the requests, this thread reads
// every reply. Returns the seconds to the end of the replies.
double throughPipe(const std::string& input, size_t replyBytes) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        for (int fd : {in[0], in[1], out[0], out[1]}) {
            close(fd);
        }
        const std::string scene = scenePath();
        execl(PAVO_LUMTRACE_PATH, "lumtrace", "-rayserver", scene.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    std::thread writer([&] {
        size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = write(in[1], input.data() + done, input.size() - done);
            if (n <= 0) {
                break;
            }
            done += size_t(n);
        }
        close(in[1]);
    });
    std::string replies;
    char buffer[65536];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        replies.append(buffer, size_t(n));
    }
    const double t = seconds(start);
    writer.join();
    close(out[0]);
    int status;
    waitpid(pid, &status, 0);
    if (replies.size() != replyBytes) {
        return 0;
    }
    return t;
}

// The same server in this process: standard input from a file of the requests, standard
// output to /dev/null.
double inProcess(const std::string& input) {
    const std::string path = "/tmp/pavo_rayserver_requests_" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary) << input;
    const int savedIn = dup(0), savedOut = dup(1);
    const int file = open(path.c_str(), O_RDONLY);
    const int devnull = open("/dev/null", O_WRONLY);
    std::fflush(stdout);
    dup2(file, 0);
    dup2(devnull, 1);
    clearerr(stdin);
    const std::string scene = scenePath();
    const char* argv[] = {"lumtrace", "-rayserver", scene.c_str()};
    const auto start = std::chrono::steady_clock::now();
    pavo::frontend::lumtraceMain(3, argv);
    const double t = seconds(start);
    std::fflush(stdout);
    dup2(savedIn, 0);
    dup2(savedOut, 1);
    clearerr(stdin);
    for (int fd : {savedIn, savedOut, file, devnull}) {
        close(fd);
    }
    unlink(path.c_str());
    return t;
}

void report(benchmark::State& state, double with, double without) {
    const double rays = double(RAYS_X) * RAYS_Y;
    state.counters["rays"] = rays;
    state.counters["rays_per_s"] = with > without ? rays / (with - without) : 0;
    state.counters["setup_s"] = without;
}

void BM_RayServerPipe(benchmark::State& state) {
    const std::string input = requests();
    double with = 0, without = 0;
    for (auto _ : state) {
        without += throughPipe("", 0);
        with += throughPipe(input, size_t(RAYS_X) * RAYS_Y * 16);
    }
    report(state, with / double(state.iterations()), without / double(state.iterations()));
}
BENCHMARK(BM_RayServerPipe)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RayServerInProcess(benchmark::State& state) {
    const std::string input = requests();
    double with = 0, without = 0;
    for (auto _ : state) {
        without += inProcess("");
        with += inProcess(input);
    }
    report(state, with / double(state.iterations()), without / double(state.iterations()));
}
BENCHMARK(BM_RayServerInProcess)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
