// Test helpers for prevu: run the program with a watchdog, write scenes, read what it wrote.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pavo::prevutest {

struct RunResult {
    int status = -1;  // exit status, or -1 when the watchdog had to end the run
    std::string out, err;
};

// A fresh empty folder under the test's working directory.
std::filesystem::path freshDir(const std::string& name);

void writeText(const std::filesystem::path& path, const std::string& text);
std::string readText(const std::filesystem::path& path);

// Runs prevu in `dir` with HOME=dir, no DISPLAY (unless `env` sets one) and the arguments;
// standard input from /dev/null. A run still going after `seconds` is killed.
RunResult runPrevu(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {}, double seconds = 60);

// A TIFF picture read back through libtiff, with the tags the tests look at.
struct TiffPicture {
    int width = 0, height = 0, samples = 0, bits = 0;
    int compression = 0, photometric = 0, extraSamples = 0, extraSampleKind = 0;
    int rowsPerStrip = 0, resolutionUnit = 0;
    float xResolution = 0, yResolution = 0;
    bool hasPosition = false;
    float xPosition = 0, yPosition = 0;
    std::string software, dateTime, hostComputer;
    std::vector<unsigned char> pixels;  // samples per pixel, rows top to bottom

    const unsigned char* at(int x, int y) const {
        return &pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(samples)];
    }
    // Pixels whose alpha is not 0.
    int covered() const;
};
bool readTiff(const std::filesystem::path& path, TiffPicture& out);

// A depth file: header fields and the depths, rows top to bottom.
struct DepthFile {
    unsigned magic = 0;
    int width = 0, height = 0;
    float worldToScreen[16] = {}, worldToCamera[16] = {};
    std::vector<float> depths;
    float at(int x, int y) const { return depths[size_t(y) * size_t(width) + size_t(x)]; }
};
bool readDepthFile(const std::filesystem::path& path, DepthFile& out);

}  // namespace pavo::prevutest
