/*
 * Runs the prevu program for the tests and reads back what it wrote. freshDir gives each case an
 * empty folder under a per-process tree that is removed when the process exits. runPrevu starts
 * prevu there with HOME set to that folder under a time limit, and maps a timeout to status −1.
 * readTiff loads tags and 8-bit scanlines through libtiff, and readDepthFile parses a fixed
 * 136-byte header followed by one float per pixel.
 */
#include "prevu/prevu_run_util.h"

#include "support/xvfb.h"

#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace pavo::prevutest {

fs::path freshDir(const std::string& name) {
    // Test cases run as processes of their own, side by side: each process has its folder,
    // removed when it ends.
    struct ProcessDir {
        // The process id keeps test processes running side by side out of each other's folders.
        fs::path path = fs::current_path() / "prevu_cases" / std::to_string(getpid());
        ~ProcessDir() {
            std::error_code ignored;
            // The error code keeps the destructor from throwing at exit if removal fails.
            fs::remove_all(path, ignored);
        }
    };
    // A function-local static is created on the first call and destroyed at normal program exit,
    // which removes the whole per-process tree.
    static const ProcessDir own;
    fs::path dir = own.path / name;
    // Clearing first means a name reused within one process still starts empty.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

RunResult runPrevu(const fs::path& dir, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, double seconds) {
    std::vector<std::string> argv = {PAVO_PREVU_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> changes = {"HOME=" + dir.string(), "DISPLAY", "HOSTNAME", "host"};
    // The caller's pairs are appended as KEY=value after the fixed entries.
    for (const auto& [key, value] : env) {
        changes.push_back(key + "=" + value);
    }
    const testsupport::ProgramRun run = testsupport::runProgram(argv, changes, seconds, dir);
    RunResult r;
    // A run ended by the watchdog reports −1, the same value RunResult holds by default.
    r.status = run.timedOut ? -1 : run.status;
    r.out = run.out;
    r.err = run.err;
    return r;
}

int TiffPicture::covered() const {
    int n = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only 4-sample pictures have an alpha channel; any other picture counts as covering
            // nothing.
            n += samples == 4 && at(x, y)[3] != 0;
        }
    }
    return n;
}

bool readTiff(const fs::path& path, TiffPicture& p) {
    // Silences libtiff's warnings, such as those about tags it does not know.
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) {
        return false;
    }
    uint32_t w = 0, h = 0, rows = 0;
    uint16_t samples = 0, bits = 0, compression = 0, photometric = 0, unit = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rows);
    TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &p.xResolution);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &p.yResolution);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0) {
        p.extraSamples = extraCount;
        p.extraSampleKind = extra[0];
    }
    // hasPosition records whether the file has an XPosition tag at all, which tells a cropped
    // picture from a full frame.
    p.hasPosition = TIFFGetField(t, TIFFTAG_XPOSITION, &p.xPosition) != 0;
    TIFFGetField(t, TIFFTAG_YPOSITION, &p.yPosition);
    char* text = nullptr;
    if (TIFFGetField(t, TIFFTAG_SOFTWARE, &text))
        p.software = text;
    if (TIFFGetField(t, TIFFTAG_DATETIME, &text))
        p.dateTime = text;
    if (TIFFGetField(t, TIFFTAG_HOSTCOMPUTER, &text))
        p.hostComputer = text;
    p.width = int(w);
    p.height = int(h);
    p.samples = samples;
    p.bits = bits;
    p.compression = compression;
    p.photometric = photometric;
    p.rowsPerStrip = int(rows);
    p.resolutionUnit = unit;
    // For example, 200 pixels × 4 samples × 1 byte gives 800 bytes per row.
    const size_t rowBytes = size_t(w) * samples * (bits / 8);
    p.pixels.assign(rowBytes * h, 0);
    // Only 8-bit samples are read; other depths return false, with the pixels left zeroed.
    bool ok = bits == 8;
    for (uint32_t y = 0; ok && y < h; ++y) {
        ok = TIFFReadScanline(t, p.pixels.data() + rowBytes * y, y, 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

bool readDepthFile(const fs::path& path, DepthFile& out) {
    const std::string bytes = readText(path);
    // The header is 4 bytes of magic, two 16-bit sizes and two 16-float matrices: 4 + 2 + 2 + 64 +
    // 64 = 136 bytes.
    if (bytes.size() < 136) {
        return false;
    }
    auto u16 = [&](size_t at) {
        return int((unsigned char)bytes[at]) | int((unsigned char)bytes[at + 1]) << 8;
    };
    std::memcpy(&out.magic, bytes.data(), 4);
    out.width = u16(4);
    out.height = u16(6);
    std::memcpy(out.worldToScreen, bytes.data() + 8, 64);
    std::memcpy(out.worldToCamera, bytes.data() + 72, 64);
    const size_t n = size_t(out.width) * size_t(out.height);
    // The file must hold exactly one float per pixel after the header; for example, 64 × 32 gives
    // 136 + 8192 = 8328 bytes.
    if (bytes.size() != 136 + 4 * n) {
        return false;
    }
    out.depths.resize(n);
    std::memcpy(out.depths.data(), bytes.data() + 136, 4 * n);
    return true;
}

}  // namespace pavo::prevutest
