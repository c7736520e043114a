/*
 * Tests the raytracer's image output: finishing one pixel (exposure, gamma, dither, quantize and
 * clamp), depth files, text dumps, TIFF files read back through libtiff, and memory displays. Most
 * tests build settings with smallDisplay, open a DisplayOutput, hand it full-width rows of eight
 * floats per pixel by frame row index, close it, then inspect the file bytes, the TIFF tags or the
 * memory. Files go in the test temp directory under a name holding the process id and are removed
 * at the end. Dither draws come from global sources (fixedUniform, countingUniform or
 * randomUniform) that each test sets before use, and ReportRecorder collects the reports raised by
 * failing opens.
 */
#include "raytrace/output.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "diag_util.h"
#include "geometry/random.h"
#include "raytrace/sampling.h"

namespace pavo::raytrace {
namespace {

using testing::ReportRecorder;

// The process id keeps test processes that run at the same time from writing over each other's
// files.
std::string tempPath(const std::string& name) {
    return std::string(::testing::TempDir()) + "pavo_out_" + std::to_string(::getpid()) + "_" +
           name;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    // A file that cannot be opened yields no bytes, so a missing file shows up as size 0 in the
    // checks.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each call of fixedUniform returns this value, so a case sets its dither draw exactly before
// calling finishPixel.
float fixedDraw = 0.5f;
float fixedUniform() {
    return fixedDraw;
}

// A full-resolution row of 8-float pixels, every pixel the same.
std::vector<float> uniformRow(int width, float r, float g, float b, float opacity,
                              float depth = 2.0f) {
    // The size_t cast keeps width * 8 from being computed in int.
    std::vector<float> row(size_t(width) * 8);
    for (int x = 0; x < width; ++x) {
        float* p = &row[size_t(x) * 8];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        // Slots 3 to 5 are the per-channel opacities finishPixel reads (the dither test passes
        // &row[x * 8 + 3]); slot 6 gets the opacity as well, and slot 7 the depth the depth files
        // store.
        p[3] = p[4] = p[5] = opacity;
        p[6] = opacity;
        p[7] = depth;
    }
    return row;
}

// The colour is scaled to 0..255 by the default settings: 0.5 becomes 127.5. The case comments
// show the dither offset running from minus the amplitude at draw 0 to just under plus the
// amplitude as the draw nears 1, so 127.5 with amplitude 0.5 falls to 127.0 or rises to about
// 127.999; either way the whole part is 127.
TEST(FinishPixel, QuantizeDitherAndClamp) {
    const struct {
        const char* name;
        float in, draw, dither, expectFloor;
    } CASES[] = {
        {"half without dither", 0.5f, 0.0f, 0.0f, 127},
        {"half dithered down", 0.5f, 0.0f, 0.5f, 127},  // 127.5 - 0.5
        {"half dithered up", 0.5f, 0.999f, 0.5f, 127},  // just below 128
        {"white clamps", 2.0f, 0.5f, 0.5f, 255},
        {"negative clamps", -1.0f, 0.5f, 0.5f, 0},
        {"nan becomes minimum", std::nanf(""), 0.5f, 0.0f, 0},
    };
    for (const auto& c : CASES) {
        QuantizeSettings q;
        q.ditherAmplitude = c.dither;
        fixedDraw = c.draw;
        float colour[3] = {c.in, c.in, c.in};
        float opacity[3] = {1, 1, 1};
        float alpha = 0;
        // Full opacity must give an alpha whose whole part is 255 in every case, whatever the
        // colour or dither.
        finishPixel(q, fixedUniform, colour, opacity, alpha);
        EXPECT_EQ(std::floor(colour[0]), c.expectFloor) << c.name;
        EXPECT_LE(colour[0], 255.0f) << c.name;
        EXPECT_EQ(std::floor(alpha), 255.0f) << c.name;
    }
    // Zero opacity must give alpha 0; this call passes no generator at all.
    QuantizeSettings q;
    float colour[3] = {0.5f, 0.5f, 0.5f};
    float clear[3] = {0, 0, 0};
    float alpha = 1;
    finishPixel(q, nullptr, colour, clear, alpha);
    EXPECT_EQ(std::floor(alpha), 0.0f);
}

// Gain multiplies before gamma takes the root: 0.125 * 2 = 0.25, and 0.25 to the power 1/2 = 0.5;
// 2 * 2 = 4 gives 2, still under max 10; -1 becomes 0. With one = 1 the results are not scaled
// further.
TEST(FinishPixel, ExposureGainThenGamma) {
    QuantizeSettings q;
    q.exposureSet = true;
    q.gain = 2;
    q.gamma = 2;
    q.one = 1;
    q.max = 10;
    q.ditherAmplitude = 0;
    float colour[3] = {0.125f, -1.0f, 2.0f};
    float opacity[3] = {1, 1, 1};
    float alpha;
    finishPixel(q, nullptr, colour, opacity, alpha);
    EXPECT_FLOAT_EQ(colour[0], 0.5f);
    EXPECT_FLOAT_EQ(colour[1], 0.0f);
    EXPECT_FLOAT_EQ(colour[2], 2.0f);
}

TEST(ZFile, HeaderBytesAndRows) {
    const std::string path = tempPath("two.z");
    float screen[16], camera[16];
    for (int i = 0; i < 16; ++i) {
        screen[i] = float(i);
        camera[i] = float(-i);
    }
    FILE* f = openZFile(path.c_str(), 2, 1, screen, camera);
    ASSERT_NE(f, nullptr);
    // 1e38 stands for a far depth and must come back bit for bit.
    const float depths[2] = {1.5f, 1e38f};
    writeZFileRow(f, 2, depths);
    closeZFile(f);
    // Closing a null file is accepted as a no-op.
    closeZFile(nullptr);
    auto bytes = fileBytes(path);
    // 136 header bytes are followed by one row of two 4-byte depths.
    ASSERT_EQ(bytes.size(), 136u + 8u);
    const uint8_t start[8] = {0xAB, 0x67, 0x08, 0x2F, 0x02, 0x00, 0x01, 0x00};
    EXPECT_EQ(std::memcmp(bytes.data(), start, 8), 0);
    float value;
    // The screen matrix starts at byte 8, so element 5 is at 8 + 20 and holds 5.
    std::memcpy(&value, &bytes[8 + 4 * 5], 4);
    EXPECT_EQ(value, 5.0f);
    // The camera matrix follows the 64 bytes of the first, at 8 + 64 = 72; element 3 holds -3.
    std::memcpy(&value, &bytes[72 + 4 * 3], 4);
    EXPECT_EQ(value, -3.0f);
    // Row data starts after both matrices, at 72 + 64 = 136.
    std::memcpy(&value, &bytes[136], 4);
    EXPECT_EQ(value, 1.5f);
    std::memcpy(&value, &bytes[140], 4);
    EXPECT_EQ(value, 1e38f);
    std::remove(path.c_str());
}

// The crop bounds are inclusive, so 0..w-1 and 0..h-1 cover the whole frame; dither is off so the
// samples are exact.
DisplaySettings smallDisplay(const std::string& name, int type, int mode, int w, int h) {
    DisplaySettings s;
    s.name = name;
    s.type = type;
    s.mode = mode;
    s.fullWidth = w;
    s.fullHeight = h;
    s.cropX0 = 0;
    s.cropX1 = w - 1;
    s.cropY0 = 0;
    s.cropY1 = h - 1;
    s.quantize.ditherAmplitude = 0;
    return s;
}

// The writer's data may still be buffered and the position is at the end, hence the flush and
// rewind before reading.
std::string readAll(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, n);
    }
    return text;
}

TEST(TextDisplays, FloatdumpHeaderAndValues) {
    const struct {
        int mode;
        const char* header;
    } HEADERS[] = {{MODE_RGB | MODE_ALPHA, "640 480 rgba\n"},
                   {MODE_RGB, "640 480 rgb\n"},
                   {MODE_RGB | MODE_ALPHA | MODE_Z, "640 480 rgbaz\n"},
                   {MODE_Z, "640 480 z\n"}};
    for (const auto& h : HEADERS) {
        FILE* f = std::tmpfile();
        writeFloatdumpHeader(f, 640, 480, h.mode);
        EXPECT_EQ(readAll(f), h.header);
        std::fclose(f);
    }
    FILE* f = std::tmpfile();
    // one = 1 and max = 1 keep the printed values as given: 0.25, 0.5 and 1e-05 come out in short
    // form, each pixel as r g b a with a trailing space, and the row ends with a newline.
    DisplaySettings s = smallDisplay("", DISPLAY_FLOATDUMP, MODE_RGB | MODE_ALPHA, 2, 1);
    s.text = f;
    s.quantize.one = 1;
    s.quantize.max = 1;
    DisplayOutput out;
    ASSERT_EQ(out.open(s), DisplayOutput::OpenResult::OPENED);
    auto row = uniformRow(2, 0.25f, 0.5f, 1e-5f, 1.0f);
    out.writeRow(row.data(), 0);
    out.close();
    EXPECT_EQ(readAll(f), "2 1 rgba\n0.25 0.5 1e-05 1 0.25 0.5 1e-05 1 \n");
    std::fclose(f);
}

TEST(TextDisplays, AsciiRamp) {
    FILE* f = std::tmpfile();
    DisplaySettings s = smallDisplay("", DISPLAY_ASCII, MODE_RGB, 4, 2);
    s.text = f;
    DisplayOutput out;
    ASSERT_EQ(out.open(s), DisplayOutput::OpenResult::OPENED);
    // Pixels 0 and 3 stay black, pixel 1 is white and pixel 2 dark grey; the expected text maps
    // them to space, '#', '.' and space.
    std::vector<float> row = uniformRow(4, 0, 0, 0, 1);
    for (int c = 0; c < 3; ++c) {
        row[8 + c] = 1.0f;     // pixel 1 white
        row[16 + c] = 0.125f;  // pixel 2 dark grey
    }
    out.writeRow(row.data(), 0);
    // A null row prints as a line of spaces the width of the image.
    out.writeRow(nullptr, 1);
    // 0.125 grey: floor(8 * 0.125^0.75) = 1.
    EXPECT_EQ(readAll(f), " #. \n    \n");
    std::fclose(f);
}

uint32_t tagU32(TIFF* t, ttag_t tag) {
    uint32_t v = 0;
    // A missing tag fails the expectation, naming the tag number, and the helper returns 0.
    EXPECT_TRUE(TIFFGetField(t, tag, &v)) << tag;
    return v;
}
uint16_t tagU16(TIFF* t, ttag_t tag) {
    uint16_t v = 0;
    EXPECT_TRUE(TIFFGetField(t, tag, &v)) << tag;
    return v;
}
std::string tagText(TIFF* t, ttag_t tag) {
    char* v = nullptr;
    // "<absent>" lets a missing text tag compare unequal to any expected text instead of reading a
    // null pointer.
    if (!TIFFGetField(t, tag, &v) || !v) {
        return "<absent>";
    }
    return v;
}

TEST(TiffDisplay, TagsReadBackWithLzwAndCrop) {
    // HOSTNAME is set so the host computer tag has a known value; it is unset again at the end.
    const std::string path = tempPath("tags.tif");
    ::setenv("HOSTNAME", "testhost", 1);
    // The crop keeps columns 2..5 and rows 1..3 of the 8 x 6 frame, so the file is 4 x 3 with its
    // position tags at 2 and 1.
    DisplaySettings s = smallDisplay(path, DISPLAY_TIFF, MODE_RGB | MODE_ALPHA, 8, 6);
    s.cropX0 = 2;
    s.cropX1 = 5;
    s.cropY0 = 1;
    s.cropY1 = 3;
    s.xSamples = 2;
    s.ySamples = 3;
    s.rowsPerStrip = 16;
    s.xResolution = 300;
    s.yResolution = 150;
    s.resolutionUnit = "cm";
    DisplayOutput out;
    ASSERT_EQ(out.open(s), DisplayOutput::OpenResult::OPENED);
    EXPECT_EQ(out.bitsPerSample(), 8);
    EXPECT_EQ(out.channelsPerPixel(), 4);
    auto row = uniformRow(8, 1.0f, 0.5f, 0.0f, 1.0f);
    // All six frame rows are written; only rows 1 to 3 fall in the crop and reach the file.
    for (int y = 0; y < 6; ++y) {
        out.writeRow(row.data(), y);
    }
    out.close();

    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tagU32(t, TIFFTAG_IMAGEWIDTH), 4u);
    EXPECT_EQ(tagU32(t, TIFFTAG_IMAGELENGTH), 3u);
    EXPECT_EQ(tagU16(t, TIFFTAG_ORIENTATION), 1);
    EXPECT_EQ(tagU16(t, TIFFTAG_SAMPLESPERPIXEL), 4);
    EXPECT_EQ(tagU16(t, TIFFTAG_BITSPERSAMPLE), 8);
    EXPECT_EQ(tagU16(t, TIFFTAG_PLANARCONFIG), 1);
    // By the TIFF constants: compression 5 is LZW, predictor 2 horizontal differencing,
    // photometric 2 RGB, an extra sample of 1 associated alpha, resolution unit 3 centimetres.
    EXPECT_EQ(tagU16(t, TIFFTAG_COMPRESSION), 5);
    EXPECT_EQ(tagU16(t, TIFFTAG_PREDICTOR), 2);
    EXPECT_EQ(tagU32(t, TIFFTAG_ROWSPERSTRIP), 16u);
    EXPECT_EQ(tagU16(t, TIFFTAG_PHOTOMETRIC), 2);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra));
    ASSERT_EQ(extraCount, 1);
    EXPECT_EQ(extra[0], 1);
    float xres = 0, yres = 0, xpos = -1, ypos = -1;
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
    EXPECT_EQ(xres, 300.0f);
    EXPECT_EQ(yres, 150.0f);
    EXPECT_EQ(tagU16(t, TIFFTAG_RESOLUTIONUNIT), 3);
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_XPOSITION, &xpos));
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_YPOSITION, &ypos));
    EXPECT_EQ(xpos, 2.0f);
    EXPECT_EQ(ypos, 1.0f);
    EXPECT_EQ(tagText(t, TIFFTAG_HOSTCOMPUTER), "testhost");
    EXPECT_EQ(tagText(t, TIFFTAG_IMAGEDESCRIPTION), "PAVO2.4.0h, res8x6, samp2x3");
    EXPECT_NE(tagText(t, TIFFTAG_SOFTWARE).find("2.4.0h"), std::string::npos);
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(t)));
    // 4 pixels x 4 channels x 1 byte.
    ASSERT_EQ(line.size(), 16u);
    for (uint32_t y = 0; y < 3; ++y) {
        EXPECT_GE(TIFFReadScanline(t, line.data(), y, 0), 0);
    }
    // After the three rows are read, line holds the last one: 1.0 gives 255, 0.5 gives the whole
    // part of 127.5, 0 gives 0, opacity 1 gives alpha 255.
    EXPECT_EQ(line[0], 255);
    EXPECT_EQ(line[1], 127);
    EXPECT_EQ(line[2], 0);
    EXPECT_EQ(line[3], 255);
    TIFFClose(t);
    ::unsetenv("HOSTNAME");
    std::remove(path.c_str());
}

TEST(TiffDisplay, UncompressedFullFrameHasNoPredictorNorPosition) {
    const std::string path = tempPath("plain.tif");
    // Both host variables are cleared so no host tag is written; HOSTNAME is put back at the end
    // if it was set before.
    const char* savedHost = std::getenv("HOSTNAME");
    std::string keep = savedHost ? savedHost : "";
    ::unsetenv("HOSTNAME");
    ::unsetenv("host");
    DisplaySettings s = smallDisplay(path, DISPLAY_TIFF, MODE_RGB, 3, 2);
    s.compress = false;
    s.resolutionUnit = nullptr;
    s.rowsPerStrip = 0;
    DisplayOutput out;
    ASSERT_EQ(out.open(s), DisplayOutput::OpenResult::OPENED);
    auto row = uniformRow(3, 0.2f, 0.4f, 0.6f, 1.0f);
    out.writeRow(row.data(), 0);
    out.writeRow(row.data(), 1);
    out.close();
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint16_t v16;
    float f;
    char* text;
    // Compression 1 means none; with no compression there is no predictor, with no crop offset no
    // position, and with RGB alone no extra sample.
    EXPECT_EQ(tagU16(t, TIFFTAG_COMPRESSION), 1);
    EXPECT_FALSE(TIFFGetField(t, TIFFTAG_PREDICTOR, &v16));
    EXPECT_FALSE(TIFFGetField(t, TIFFTAG_XPOSITION, &f));
    EXPECT_FALSE(TIFFGetField(t, TIFFTAG_HOSTCOMPUTER, &text));
    EXPECT_FALSE(TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &v16, &text));
    EXPECT_EQ(tagU16(t, TIFFTAG_SAMPLESPERPIXEL), 3);
    // A null unit is written as unit 1, no absolute unit.
    EXPECT_EQ(tagU16(t, TIFFTAG_RESOLUTIONUNIT), 1);
    EXPECT_EQ(tagU32(t, TIFFTAG_ROWSPERSTRIP), 256u);  // (65536 / 3) / 4 clamped
    // 3 pixels x 3 channels; 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153.
    std::vector<uint8_t> line(9);
    ASSERT_GE(TIFFReadScanline(t, line.data(), 1, 0), 0);
    EXPECT_EQ(line[0], 51);
    EXPECT_EQ(line[1], 102);
    EXPECT_EQ(line[2], 153);
    TIFFClose(t);
    if (savedHost) {
        ::setenv("HOSTNAME", keep.c_str(), 1);
    }
    std::remove(path.c_str());
}

TEST(TiffDisplay, SixteenBitSamplesClampToTheirRange) {
    const std::string path = tempPath("deep.tif");
    DisplaySettings s = smallDisplay(path, DISPLAY_TIFF, MODE_RGB, 2, 1);
    // An output range wider than a byte makes the file 16 bits a sample. 80 * 1000 = 80000 is
    // clamped to 65535 and -1 * 1000 to 0, the limits of the sample type rather than min and max;
    // 0.5 * 1000 gives 500.
    s.quantize.one = 1000;
    s.quantize.min = -50;
    s.quantize.max = 100000;
    DisplayOutput out;
    ASSERT_EQ(out.open(s), DisplayOutput::OpenResult::OPENED);
    EXPECT_EQ(out.bitsPerSample(), 16);
    auto row = uniformRow(2, 80.0f, -1.0f, 0.5f, 1.0f);
    out.writeRow(row.data(), 0);
    out.close();
    image::TiffInfo info;
    // The buffer readTiffImage returns is released here with delete[].
    uint8_t* data = image::readTiffImage(path.c_str(), info);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(info.bitsPerSample, 16);
    uint16_t px[3];
    std::memcpy(px, data, 6);
    EXPECT_EQ(px[0], 65535);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 500);
    delete[] data;
    std::remove(path.c_str());
}

// Quantize "one" 0 means no quantization: TIFF gets the computed values as 32-bit floats
// (no multiply, dither or clamp; alpha the average opacity), even with LZW, and no predictor.
TEST(TiffDisplay, ZeroQuantizeWritesFloatSamples) {
    const std::string path = tempPath("float.tif");
    DisplaySettings s = smallDisplay(path, DISPLAY_TIFF, MODE_RGB | MODE_ALPHA, 2, 1);
    s.quantize.one = 0;
    s.quantize.min = 0;
    s.quantize.max = 0;
    s.quantize.ditherAmplitude = 0.5f;
    s.compress = true;
    DisplayOutput out;
    ASSERT_EQ(out.open(s), DisplayOutput::OpenResult::OPENED);
    EXPECT_EQ(out.bitsPerSample(), 32);
    auto row = uniformRow(2, 0.25f, 3.5f, -0.125f, 0.5f);
    out.writeRow(row.data(), 0);
    out.close();
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tagU16(t, TIFFTAG_SAMPLEFORMAT), SAMPLEFORMAT_IEEEFP);
    uint16_t predictor = 0;
    // The defaulted read gives PREDICTOR_NONE when the tag is absent, so this holds whether no
    // predictor is written or none is stored.
    TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &predictor);
    EXPECT_EQ(predictor, PREDICTOR_NONE);
    TIFFClose(t);
    image::TiffInfo info;
    uint8_t* data = image::readTiffImage(path.c_str(), info);
    ASSERT_NE(data, nullptr);
    // Two pixels of four floats each, both equal to the same input.
    float px[8];
    std::memcpy(px, data, sizeof px);
    const float expected[4] = {0.25f, 3.5f, -0.125f, 0.5f};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(px[k], expected[k % 4]) << k;
    }
    delete[] data;
    std::remove(path.c_str());
}

TEST(Displays, SafetyFileKeepsExistingFilesOfEveryFileDisplay) {
    // Each file display is checked with a 7-byte file already at its path.
    for (int type : {int(DISPLAY_TIFF), int(DISPLAY_ZFILE)}) {
        const std::string path = tempPath("safe" + std::to_string(type));
        {
            std::ofstream old(path);
            old << "keep me";
        }
        ReportRecorder rec;
        DisplaySettings s = smallDisplay(path, type, MODE_RGB, 2, 2);
        s.safetyFile = true;
        DisplayOutput out;
        // With safetyFile set an existing file is left whole, the open reports SKIPPED rather than
        // failure, and no severe bad-file report is made.
        EXPECT_EQ(out.open(s), DisplayOutput::OpenResult::SKIPPED) << type;
        EXPECT_FALSE(out.isOpen());
        EXPECT_EQ(fileBytes(path).size(), 7u) << type;
        EXPECT_FALSE(rec.has(RIE_BADFILE, RIE_SEVERE));

        s.safetyFile = false;
        // The same DisplayOutput is opened again after a skip or close; without safetyFile the old
        // file is overwritten.
        EXPECT_EQ(out.open(s), DisplayOutput::OpenResult::OPENED) << type;
        out.close();
        EXPECT_NE(fileBytes(path).size(), 7u) << type;
        std::remove(path.c_str());

        s.safetyFile = true;  // a new file is fine
        EXPECT_EQ(out.open(s), DisplayOutput::OpenResult::OPENED) << type;
        out.close();
        std::remove(path.c_str());
    }
}

TEST(Displays, UnwritableFileIsSevere) {
    ReportRecorder rec;
    // The directory does not exist, so the open must fail with exactly one severe bad-file report
    // naming the path.
    DisplaySettings s = smallDisplay("/nonexistent-dir/x.tif", DISPLAY_TIFF, MODE_RGB, 2, 2);
    DisplayOutput out;
    EXPECT_EQ(out.open(s), DisplayOutput::OpenResult::FAILED);
    ASSERT_EQ(rec.reports().size(), 1u);
    EXPECT_EQ(rec.reports()[0].code, RIE_BADFILE);
    EXPECT_EQ(rec.reports()[0].severity, RIE_SEVERE);
    EXPECT_EQ(rec.reports()[0].message, "Could not open file \"/nonexistent-dir/x.tif\"");
}

std::vector<int> calledRows;
// Records which frame rows reach the callback; 7 is what writeRow must return after calling it.
int recordRow(int row) {
    calledRows.push_back(row);
    return 7;
}

TEST(Displays, MemoryRowsAtCropOffsetWithCallback) {
    // The crop is 2 x 2 pixels at 4 bytes each, 16 bytes, plus 4 guard bytes to catch writes past
    // the image.
    uint8_t memory[4 * 2 * 2 + 4] = {};
    memory[16] = 0xEE;  // guard byte after the image
    DisplaySettings s = smallDisplay("", DISPLAY_MEMORY, MODE_RGB | MODE_ALPHA, 4, 4);
    s.cropX0 = 1;
    s.cropX1 = 2;
    s.cropY0 = 2;
    s.cropY1 = 3;
    s.memory = memory;
    s.callback = recordRow;
    calledRows.clear();
    DisplayOutput out;
    ASSERT_EQ(out.open(s), DisplayOutput::OpenResult::OPENED);
    EXPECT_EQ(out.channelsPerPixel(), 4);
    auto row = uniformRow(4, 1.0f, 0.0f, 1.0f, 1.0f);
    // Frame row 1 lies above crop rows 2..3, so nothing is written and 1 comes back.
    EXPECT_EQ(out.writeRow(row.data(), 1), 1);  // outside the crop rows: ignored
    // Frame row 3 is the second crop row, so it lands at (3 - 2) * 2 pixels * 4 bytes = byte 8,
    // and the callback gets frame row 3.
    EXPECT_EQ(out.writeRow(row.data(), 3), 7);
    const uint8_t expected[8] = {255, 0, 255, 255, 255, 0, 255, 255};
    EXPECT_EQ(std::memcmp(memory + 8, expected, 8), 0);
    EXPECT_EQ(memory[0], 0);
    EXPECT_EQ(memory[16], 0xEE);
    EXPECT_EQ(calledRows, std::vector<int>{3});
}

// Quantized samples keep the whole part of the scaled value, within the sample range.
TEST(Displays, MemorySamplesTakeTheWholePartOfTheQuantizedValue) {
    const struct {
        float min, max, value;
        uint8_t want;
    } CASES[] = {
        {0, 255, 0.0f, 0},          {0, 255, 0.9f / 255, 0},     {0, 255, 1.5f / 255, 1},
        {0, 255, 127.5f / 255, 127}, {0, 255, 254.99f / 255, 254}, {0, 255, 1.0f, 255},
        {0, 255, 3.0f, 255},        {-10, 255, -0.02f, 0},       {-10, 200, 0.9f, 200},
        {0, 255, std::nanf(""), 0},
    };
    // RGB and RGBA (which packs its rows by a loop of its own).
    for (const int mode : {int(MODE_RGB), MODE_RGB | MODE_ALPHA}) {
        for (const auto& c : CASES) {
            uint8_t memory[4] = {0xEE, 0xEE, 0xEE, 0xEE};
            DisplaySettings s = smallDisplay("", DISPLAY_MEMORY, mode, 1, 1);
            s.quantize.min = c.min;
            s.quantize.max = c.max;
            s.memory = memory;
            DisplayOutput out;
            ASSERT_EQ(out.open(s), DisplayOutput::OpenResult::OPENED);
            auto row = uniformRow(1, c.value, c.value, c.value, 1.0f);
            out.writeRow(row.data(), 0);
            EXPECT_EQ(memory[0], c.want)
                << c.value << " in [" << c.min << ", " << c.max << "], mode " << mode;
            EXPECT_EQ(memory[2], c.want) << c.value << ", mode " << mode;
            // In RGB mode the fourth byte must stay 0xEE, proving three bytes a pixel; in RGBA it
            // holds alpha, opacity 1 held to max, so 255 or 200.
            EXPECT_EQ(memory[3], mode == MODE_RGB ? 0xEE : c.max) << c.value << ", mode " << mode;
        }
    }
}

float countingDraw = 0;
float countingUniform() {
    // Steps 0.1, 0.2 and so on, then wraps to 0.05, a sequence unlike the generator's, so draws
    // taken in another order change the result.
    countingDraw = countingDraw >= 0.9f ? 0.05f : countingDraw + 0.1f;
    return countingDraw;
}

// A row's dither draws come pixel by pixel, channel by channel, from the generator given,
// whether they are made all at once (no imager) or around each imager call; the generator
// is left where the draws one at a time leave it.
TEST(Displays, DitheredRowsDrawPixelByPixelChannelByChannel) {
    constexpr int W = 7;
    std::vector<float> row(size_t(W) * 8);
    // Values spread from -0.2 to just over 1, covering both clamps and the range between.
    for (int i = 0; i < W * 8; ++i) {
        row[size_t(i)] = float((i * 37) % 101) / 80.0f - 0.2f;
    }
    // Index 8 is pixel 1's red, 17 pixel 2's green, and 20 pixel 2's second opacity.
    row[8] = std::nanf("");  // colour and opacity channels out of range and not a number
    row[17] = 5.0f;
    row[20] = std::nanf("");
    const struct {
        const char* name;
        float (*uniform)();
        void (*restart)();
    } SOURCES[] = {
        {"generator", randomUniform, [] { seedRandom(4321); }},
        {"other source", countingUniform, [] { countingDraw = 0; }},
    };
    for (const auto& source : SOURCES) {
        // Expected: finishPixel one pixel after another with the same source.
        source.restart();
        QuantizeSettings q;
        q.ditherAmplitude = 0.75f;
        q.min = 10;
        q.max = 200;
        uint8_t want[W * 4];
        for (int x = 0; x < W; ++x) {
            float colour[3] = {row[size_t(x) * 8], row[size_t(x) * 8 + 1], row[size_t(x) * 8 + 2]};
            const float* opacity = &row[size_t(x) * 8 + 3];
            float alpha;
            finishPixel(q, source.uniform, colour, opacity, alpha);
            const float v[4] = {colour[0], colour[1], colour[2], alpha};
            for (int k = 0; k < 4; ++k) {
                // The same byte rule as the memory samples: 255 and above gives 255, a positive
                // value keeps its whole part, anything else, NaN included, gives 0.
                want[x * 4 + k] = uint8_t(v[k] >= 255.0f ? 255 : (v[k] > 0 ? int(v[k]) : 0));
            }
        }
        // One draw past the expected row; the display's run must leave the source at this same
        // next value.
        const float nextWanted = source.uniform();
        for (const bool withImager : {false, true}) {
            source.restart();
            uint8_t memory[W * 4] = {};
            DisplaySettings s = smallDisplay("", DISPLAY_MEMORY, MODE_RGB | MODE_ALPHA, W, 1);
            s.quantize = q;
            s.uniform = source.uniform;
            s.memory = memory;
            DisplayOutput out;
            ASSERT_EQ(out.open(s), DisplayOutput::OpenResult::OPENED);
            if (withImager) {
                // An imager that changes nothing, so the bytes must match, while the draws are
                // taken around each imager call.
                out.imager = [](float, float, float*, float*, float&) {};
            }
            out.writeRow(row.data(), 0);
            EXPECT_EQ(std::memcmp(memory, want, sizeof want), 0)
                << source.name << (withImager ? ", imager" : "");
            EXPECT_EQ(source.uniform(), nextWanted)
                << source.name << (withImager ? ", imager" : "");
        }
    }
}

// The same rule in a wide row, whose values are packed many at a time: every position of a
// block and of the tail after the last block sees each case.
TEST(Displays, WideRgbaRowsPackEveryValueByTheSameRule) {
    const struct {
        float value;
        uint8_t want;
    } CASES[] = {
        {0.0f, 0},           {-0.0f, 0},           {0.9f / 255, 0}, {1.5f / 255, 1},
        {127.5f / 255, 127}, {254.99f / 255, 254}, {1.0f, 255},     {3.0f, 255},
        {-0.02f, 0},         {std::nanf(""), 0},   {INFINITY, 255}, {-INFINITY, 0},
        {200.7f / 255, 200},
    };
    // 13 cases.
    constexpr int N = int(sizeof CASES / sizeof CASES[0]);
    constexpr int W = 9;  // 36 samples: two blocks of sixteen and a tail of four
    // The rotation by shift puts each case at each residue of (x * 3 + k) modulo 13, so every
    // sample position sees every case over the loop.
    for (int shift = 0; shift < N; ++shift) {
        // Filled with 1.0 so every opacity is 1 and every alpha byte 255.
        std::vector<float> row(size_t(W) * 8, 1.0f);
        uint8_t want[W * 4];
        for (int x = 0; x < W; ++x) {
            for (int k = 0; k < 3; ++k) {
                const auto& c = CASES[(x * 3 + k + shift) % N];
                row[size_t(x) * 8 + size_t(k)] = c.value;
                want[x * 4 + k] = c.want;
            }
            want[x * 4 + 3] = 255;  // opacity 1
        }
        uint8_t memory[W * 4];
        // 0xEE marks bytes that a write skipped.
        std::memset(memory, 0xEE, sizeof memory);
        DisplaySettings s = smallDisplay("", DISPLAY_MEMORY, MODE_RGB | MODE_ALPHA, W, 1);
        s.memory = memory;
        DisplayOutput out;
        ASSERT_EQ(out.open(s), DisplayOutput::OpenResult::OPENED);
        out.writeRow(row.data(), 0);
        for (int i = 0; i < W * 4; ++i) {
            EXPECT_EQ(memory[i], want[i]) << "sample " << i << ", shift " << shift;
        }
    }
}

TEST(Displays, MemoryWithoutAddressIsSevere) {
    ReportRecorder rec;
    DisplayOutput out;
    // A memory display with no memory address must fail with one severe missing-data report.
    EXPECT_EQ(out.open(smallDisplay("", DISPLAY_MEMORY, MODE_RGB, 2, 2)),
              DisplayOutput::OpenResult::FAILED);
    ASSERT_EQ(rec.reports().size(), 1u);
    EXPECT_EQ(rec.reports()[0].code, RIE_MISSINGDATA);
    EXPECT_EQ(rec.reports()[0].severity, RIE_SEVERE);
    EXPECT_EQ(rec.reports()[0].message,
              "\"memory\" output device requested with Display, but no address was given with "
              "\"framebufferaddr\"");
}

TEST(Displays, FramebufferWritesNothingAndSaysSoOnce) {
    ReportRecorder rec;
    for (int i = 0; i < 2; ++i) {
        DisplayOutput out;
        // A framebuffer display opens and takes rows but nothing is checked of their contents,
        // only the count of reports.
        EXPECT_EQ(out.open(smallDisplay("", DISPLAY_FRAMEBUFFER, MODE_RGB, 2, 2)),
                  DisplayOutput::OpenResult::OPENED);
        auto row = uniformRow(2, 1, 1, 1, 1);
        out.writeRow(row.data(), 0);
    }
    EXPECT_LE(rec.reports().size(), 1u);  // once per process, maybe already said
}

TEST(Displays, ZFileRowsHoldDepths) {
    const std::string path = tempPath("depth.z");
    // A depth display writes 32-bit samples.
    DisplaySettings s = smallDisplay(path, DISPLAY_ZFILE, MODE_Z, 3, 2);
    DisplayOutput out;
    ASSERT_EQ(out.open(s), DisplayOutput::OpenResult::OPENED);
    EXPECT_EQ(out.bitsPerSample(), 32);
    auto row = uniformRow(3, 0, 0, 0, 1, 4.5f);
    out.writeRow(row.data(), 0);
    // A null row writes depths of zero.
    out.writeRow(nullptr, 1);
    out.close();
    auto bytes = fileBytes(path);
    // 136 header bytes and 2 rows x 3 pixels x 4 bytes = 24.
    ASSERT_EQ(bytes.size(), 136u + 24u);
    float v;
    // Byte 136 + 8 is row 0, pixel 2, which holds the 4.5 of the row.
    std::memcpy(&v, &bytes[136 + 8], 4);
    EXPECT_EQ(v, 4.5f);
    // Byte 136 + 12 is row 1, pixel 0, from the null row.
    std::memcpy(&v, &bytes[136 + 12], 4);
    EXPECT_EQ(v, 0.0f);
    std::remove(path.c_str());
}

// The header holds 16-bit sides: a wider image is refused rather than written with a wrong size.
TEST(Displays, ZFileTooLargeForItsHeaderIsRefused) {
    const std::string path = tempPath("wide.z");
    ReportRecorder rec;
    DisplayOutput out;
    // 65536 is one more than 65535, so the open fails with a limit error and creates no file.
    EXPECT_EQ(out.open(smallDisplay(path, DISPLAY_ZFILE, MODE_Z, 65536, 1)),
              DisplayOutput::OpenResult::FAILED);
    ASSERT_EQ(rec.reports().size(), 1u);
    EXPECT_EQ(rec.reports()[0].code, RIE_LIMIT);
    EXPECT_EQ(rec.reports()[0].severity, RIE_ERROR);
    EXPECT_EQ(rec.reports()[0].message,
              "depth file \"" + path +
                  "\": a 65536 x 1 image does not fit its header (at most 65535 a side)");
    EXPECT_FALSE(std::ifstream(path).good());
    // errno is cleared so that only openZFile can set EFBIG.
    errno = 0;
    // Called directly with a height of 70000, openZFile returns null, sets EFBIG and also leaves
    // no file.
    EXPECT_EQ(openZFile(path.c_str(), 1, 70000, nullptr, nullptr), nullptr);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
}  // namespace pavo::raytrace
