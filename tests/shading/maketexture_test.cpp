// Making texture files: the levels, tiles and tags of MakeTexture's output, resampling and box
// reduction, the cube-face cross, the byte copies, and what a failure leaves behind.

#include "shading/maketexture.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/errors.h"
#include "frontend/rib/reader.h"
#include "image/tiff_io.h"
#include "support/error_recorder.h"
#include "support/pictures.h"
#include "support/recording_renderer.h"

namespace pavo::shading {
namespace {

using testsupport::ErrorRecorder;
using testsupport::ScratchDir;
using testsupport::writeConstantPicture;
using testsupport::writePicture;

// The width, height and tile size of one TIFF directory. The defaulted == and the operator<< below
// let whole vectors of levels be compared and printed by EXPECT_EQ.
struct Level {
    uint32_t width, height, tileWidth, tileHeight;
    bool operator==(const Level&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Level& l) {
    return o << l.width << "x" << l.height << " tiles " << l.tileWidth << "x" << l.tileHeight;
}

// Reads every directory in file order. If the file cannot be opened it returns an empty vector,
// which fails any comparison with an expected list. Fields start at zero, so a missing tag shows
// as 0.
std::vector<Level> levelsOf(const std::string& path) {
    std::vector<Level> out;
    image::quietTiff();
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) {
        return out;
    }
    do {
        Level l{};
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height);
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &l.tileWidth);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &l.tileHeight);
        out.push_back(l);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return out;
}

uint16_t tag16(TIFF* t, uint32_t tag) {
    // The value starts at 0xFFFF, so a tag that is not read shows as 0xFFFF rather than as a real
    // value.
    uint16_t v = 0xFFFF;
    TIFFGetField(t, tag, &v);
    return v;
}

// Every sample of one directory, as the file holds them (tiles put back together).
std::vector<uint8_t> levelBytes(const std::string& path, int directory, image::TiffInfo& info) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    std::vector<uint8_t> out;
    // Any failure (no file, no such directory, unreadable info) gives an empty vector, and the
    // file is closed if it was opened.
    if (t == nullptr || !TIFFSetDirectory(t, tdir_t(directory)) ||
        !image::readTiffDirectoryInfo(t, info)) {
        if (t) {
            TIFFClose(t);
        }
        return out;
    }
    // Bytes per texel is samples per pixel times bytes per sample. For example, one 32-bit float
    // channel gives 4.
    const size_t texel = size_t(info.samplesPerPixel) * (info.bitsPerSample / 8);
    out.assign(size_t(info.width) * info.height * texel, 0);
    std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
    // Each tile is read whole, then only the rows and columns inside the level are copied. For an
    // 8 x 4 level in a 16 x 16 tile, that is 4 rows of 8 texels.
    for (int ty = 0; ty < info.height; ty += info.tileHeight) {
        for (int tx = 0; tx < info.width; tx += info.tileWidth) {
            TIFFReadTile(t, tile.data(), tx, ty, 0, 0);
            for (int r = 0; r < info.tileHeight && ty + r < info.height; ++r) {
                const int cols = std::min(info.tileWidth, info.width - tx);
                std::memcpy(&out[(size_t(ty + r) * info.width + tx) * texel],
                            &tile[size_t(r) * info.tileWidth * texel], size_t(cols) * texel);
            }
        }
    }
    TIFFClose(t);
    return out;
}

bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Counts the directory entries, so the failure tests can see that no temporary or partial file was
// left behind.
size_t filesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) {
        ++n;
    }
    return n;
}

// The cases show that each side is rounded up to a power of two of at least 16, levels halve until
// the shorter side reaches 2, and each tile side is the level side clamped to between 16 and 64.
// For example, 100 x 60 gives 128 x 64 down to 4 x 2.
TEST(MakeTexture, LevelsAndTilesFollowThePictureSize) {
    const struct {
        const char* name;
        int width, height;
        std::vector<Level> levels;
    } CASES[] = {
        {"100x60",
         100,
         60,
         {{128, 64, 64, 64},
          {64, 32, 64, 32},
          {32, 16, 32, 16},
          {16, 8, 16, 16},
          {8, 4, 16, 16},
          {4, 2, 16, 16}}},
        {"256 square",
         256,
         256,
         {{256, 256, 64, 64},
          {128, 128, 64, 64},
          {64, 64, 64, 64},
          {32, 32, 32, 32},
          {16, 16, 16, 16},
          {8, 8, 16, 16},
          {4, 4, 16, 16},
          {2, 2, 16, 16}}},
        {"smaller than the least level",
         3,
         5,
         {{16, 16, 16, 16}, {8, 8, 16, 16}, {4, 4, 16, 16}, {2, 2, 16, 16}}},
    };
    ScratchDir dir;
    for (const auto& c : CASES) {
        ErrorRecorder errors;
        const std::string picture = dir.file("p.tif"), texture = dir.file("t.tex");
        ASSERT_TRUE(writeConstantPicture(picture, c.width, c.height, {0.5f, 0.25f, 1.0f}));
        // The two wrap words are passed in order and must come back as the description "clamp
        // periodic" in every directory.
        makeTextureFile(picture.c_str(), texture.c_str(), "clamp", "periodic");
        EXPECT_EQ(errors.count(), 0u) << c.name << errors.summary();
        EXPECT_EQ(levelsOf(texture), c.levels) << c.name;

        TIFF* t = TIFFOpen(texture.c_str(), "r");
        ASSERT_NE(t, nullptr) << c.name;
        do {
            char* description = nullptr;
            ASSERT_TRUE(TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &description)) << c.name;
            EXPECT_STREQ(description, "clamp periodic") << c.name;
            EXPECT_EQ(tag16(t, TIFFTAG_ORIENTATION), 1) << c.name;
            EXPECT_EQ(tag16(t, TIFFTAG_PLANARCONFIG), 1) << c.name;
            EXPECT_EQ(tag16(t, TIFFTAG_COMPRESSION), COMPRESSION_LZW) << c.name;
            EXPECT_EQ(tag16(t, TIFFTAG_PREDICTOR), PREDICTOR_HORIZONTAL) << c.name;
            EXPECT_EQ(tag16(t, TIFFTAG_BITSPERSAMPLE), 8) << c.name;
            uint16_t format = 0;
            // An 8-bit texture is written without a SAMPLEFORMAT tag at all.
            EXPECT_FALSE(TIFFGetField(t, TIFFTAG_SAMPLEFORMAT, &format)) << c.name;
        } while (TIFFReadDirectory(t));
        TIFFClose(t);
    }
}

TEST(MakeTexture, PhotometricAndExtraSamplesByChannelCount) {
    const struct {
        int channels;
        uint16_t photometric;
        bool extra;
    } CASES[] = {{1, PHOTOMETRIC_MINISBLACK, false},
                 {2, PHOTOMETRIC_RGB, false},
                 {3, PHOTOMETRIC_RGB, false},
                 {4, PHOTOMETRIC_RGB, true}};
    ScratchDir dir;
    for (const auto& c : CASES) {
        const std::string picture = dir.file("p.tif"), texture = dir.file("t.tex");
        ASSERT_TRUE(writeConstantPicture(picture, 16, 16, std::vector<float>(c.channels, 0.5f)));
        makeTextureFile(picture.c_str(), texture.c_str(), "periodic", "periodic");
        TIFF* t = TIFFOpen(texture.c_str(), "r");
        ASSERT_NE(t, nullptr);
        // The channel count is kept. The cases require two channels to be marked RGB as well as
        // three and four, and only four channels to carry one extra sample, which must be
        // associated alpha.
        EXPECT_EQ(tag16(t, TIFFTAG_SAMPLESPERPIXEL), c.channels);
        EXPECT_EQ(tag16(t, TIFFTAG_PHOTOMETRIC), c.photometric) << c.channels;
        uint16_t count = 0;
        uint16_t* values = nullptr;
        const bool hasExtra = TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &values) && count > 0;
        EXPECT_EQ(hasExtra, c.extra) << c.channels;
        if (c.extra && hasExtra) {
            EXPECT_EQ(count, 1);
            EXPECT_EQ(values[0], EXTRASAMPLE_ASSOCALPHA);
        }
        TIFFClose(t);
    }
}

// A 2 x 2 picture is stretched to the 16 x 16 least level. Column 0 maps to the first source
// column and column 15 to the last, so texel x is about 255 x / 15. For example, x = 5 gives 85.
TEST(MakeTexture, ResamplingIsCornerAlignedAndMonotone) {
    ScratchDir dir;
    const std::string picture = dir.file("ramp.tif"), texture = dir.file("ramp.tex");
    // Two columns, 0 and 1: the stretched row runs from 0 to 255 with the ends kept.
    ASSERT_TRUE(writePicture(picture, 2, 2, 1, 8, [](int x, int, int) { return float(x); }));
    makeTextureFile(picture.c_str(), texture.c_str(), "periodic", "periodic");
    image::TiffInfo info;
    const std::vector<uint8_t> level = levelBytes(texture, 0, info);
    ASSERT_EQ(info.width, 16);
    ASSERT_EQ(info.height, 16);
    for (int y = 0; y < 16; ++y) {
        const uint8_t* row = &level[size_t(y) * 16];
        EXPECT_EQ(row[0], 0) << y;
        EXPECT_EQ(row[15], 255) << y;
        for (int x = 1; x < 16; ++x) {
            EXPECT_GE(row[x], row[x - 1]);
            // A tolerance of 1 allows for rounding to 8 bits.
            EXPECT_NEAR(row[x], 255.0 * x / 15.0, 1.0) << x;
        }
    }
}

TEST(MakeTexture, CoarserLevelsAreBoxMeans) {
    ScratchDir dir;
    const std::string picture = dir.file("q.tif"), texture = dir.file("q.tex");
    // Four quadrants of 0, 40, 80 and 120 (out of 255), each made of a fine checker with
    // values v - 4 and v + 4: level 1 gives v everywhere inside a quadrant.
    auto texel = [](int x, int y, int) {
        const int v = 40 * ((x >= 16) + 2 * (y >= 16)) + 4;
        return float(v + ((x + y) % 2 ? 4 : -4)) / 255.0f;
    };
    ASSERT_TRUE(writePicture(picture, 32, 32, 1, 8, texel));
    makeTextureFile(picture.c_str(), texture.c_str(), "periodic", "periodic");
    image::TiffInfo info;
    const std::vector<uint8_t> level1 = levelBytes(texture, 1, info);
    ASSERT_EQ(info.width, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Each 2 x 2 block in level 1 holds two of v - 4 and two of v + 4, so an exact box
            // mean gives v.
            EXPECT_EQ(level1[size_t(y) * 16 + x], 40 * ((x >= 8) + 2 * (y >= 8)) + 4)
                << x << "," << y;
        }
    }
    const std::vector<uint8_t> level4 = levelBytes(texture, 4, info);
    ASSERT_EQ(info.width, 2);
    // Level 4 is 2 x 2 and each texel covers one whole quadrant, so the values are 4, 44, 84 and
    // 124 in row order.
    EXPECT_EQ(level4, (std::vector<uint8_t>{4, 44, 84, 124}));
}

TEST(MakeTexture, FloatPicturesMakeFloatTextures) {
    ScratchDir dir;
    const std::string picture = dir.file("f.tif"), texture = dir.file("f.tex");
    ASSERT_TRUE(
        writePicture(picture, 16, 16, 1, 32, [](int x, int, int) { return x < 8 ? -1.5f : 2.5f; }));
    makeTextureFile(picture.c_str(), texture.c_str(), "black", "black");
    image::TiffInfo info;
    const std::vector<uint8_t> level0 = levelBytes(texture, 0, info);
    // A 32-bit float picture must give a float texture, not one converted to 8 bits.
    EXPECT_EQ(info.sampleFormat, SAMPLEFORMAT_IEEEFP);
    EXPECT_EQ(info.bitsPerSample, 32);
    float v[2];
    std::memcpy(&v[0], &level0[0], 4);
    // Texel 15 of row 0 starts at byte 15 × 4. Its value of 2.5, like -1.5 at texel 0, lies
    // outside 0 to 1, so float values are not clamped.
    std::memcpy(&v[1], &level0[15 * 4], 4);
    EXPECT_EQ(v[0], -1.5f);
    EXPECT_EQ(v[1], 2.5f);
    // The last level (2 x 2) holds the means of the two halves.
    const std::vector<uint8_t> last = levelBytes(texture, 3, info);
    ASSERT_EQ(info.width, 2);
    std::memcpy(v, last.data(), 8);
    EXPECT_EQ(v[0], -1.5f);
    EXPECT_EQ(v[1], 2.5f);
}

TEST(MakeTexture, TilesAreZeroBeyondTheirLevel) {
    ScratchDir dir;
    const std::string picture = dir.file("p.tif"), texture = dir.file("t.tex");
    ASSERT_TRUE(writeConstantPicture(picture, 100, 60, {1.0f}));
    makeTextureFile(picture.c_str(), texture.c_str(), "periodic", "periodic");
    TIFF* t = TIFFOpen(texture.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // 128 x 64 halved four times gives 8 x 4, which fits in a 16 x 16 tile.
    ASSERT_TRUE(TIFFSetDirectory(t, 4));  // 8 x 4 in a 16 x 16 tile
    // The buffer starts filled with 7, so any byte the read does not overwrite would show up as a
    // mismatch.
    std::vector<uint8_t> tile(size_t(TIFFTileSize(t)), 7);
    ASSERT_EQ(tile.size(), 256u);
    ASSERT_GE(TIFFReadTile(t, tile.data(), 0, 0, 0, 0), 0);
    TIFFClose(t);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // A constant 1.0 becomes 255 inside the 8 x 4 level, and every byte of the tile
            // outside it must be 0.
            EXPECT_EQ(tile[size_t(y) * 16 + x], x < 8 && y < 4 ? 255 : 0) << x << "," << y;
        }
    }
}

TEST(MakeTexture, FailuresAreReportedAndLeaveNoFile) {
    ScratchDir dir;
    const std::string picture = dir.file("p.tif");
    ASSERT_TRUE(writeConstantPicture(picture, 16, 16, {0.5f}));
    const struct {
        const char* name;
        std::string from, to;
        int code;
        std::string message;
    } CASES[] = {
        // The picture is named; a file that exists is refused for libtiff's own reason.
        {"missing picture", dir.file("none.tif"), dir.file("a.tex"), RIE_BADFILE,
         "\"" + dir.file("none.tif") + "\": TIFF file not found"},
        {"picture that is no TIFF", dir.file("junk.tif"), dir.file("b.tex"), RIE_BADFILE,
         "\"" + dir.file("junk.tif") + "\": Not a TIFF"},
        {"folder that does not exist", picture, dir.file("no/such/c.tex"), RIE_BADFILE,
         "Could not open \"" + dir.file("no/such/c.tex") + "\" for writing"},
    };
    // Eight ASCII bytes that do not begin a TIFF, so libtiff refuses the file for its own reason.
    testsupport::writeBytes(dir.file("junk.tif"), {'n', 'o', 't', ' ', 'T', 'I', 'F', 'F'});
    for (const auto& c : CASES) {
        ErrorRecorder errors;
        // Recorded before the call, so any extra entry afterwards (a partial or temporary file)
        // fails the count check.
        const size_t before = filesIn(dir.path());
        makeTextureFile(c.from.c_str(), c.to.c_str(), "periodic", "periodic");
        // Each failure gives exactly one error, with severity RIE_ERROR and code RIE_BADFILE.
        ASSERT_EQ(errors.count(), 1u) << c.name << errors.summary();
        EXPECT_EQ(errors.errors()[0].code, c.code) << c.name;
        EXPECT_EQ(errors.errors()[0].severity, RIE_ERROR) << c.name;
        // The start of libtiff's reason is enough (its details name the bytes it found).
        EXPECT_EQ(errors.errors()[0].message.substr(0, c.message.size()), c.message) << c.name;
        EXPECT_FALSE(exists(c.to)) << c.name;
        EXPECT_EQ(filesIn(dir.path()), before) << c.name;
    }
    // A texture that exists keeps its bytes when a new one cannot be made.
    const std::string kept = dir.file("kept.tex");
    testsupport::writeBytes(kept, {1, 2, 3});
    ErrorRecorder errors;
    makeTextureFile(dir.file("none.tif").c_str(), kept.c_str(), "periodic", "periodic");
    // Even though the source is missing, the existing target keeps its three bytes.
    EXPECT_EQ(testsupport::readBytes(kept), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(MakeTexture, LongWrapWordsAreWrittenWhole) {
    ScratchDir dir;
    const std::string picture = dir.file("p.tif"), texture = dir.file("t.tex");
    ASSERT_TRUE(writeConstantPicture(picture, 16, 16, {0.5f}));
    const std::string word(300, 'w');
    // A 300-character wrap word must appear whole, followed by " clamp", in the description.
    makeTextureFile(picture.c_str(), texture.c_str(), word.c_str(), "clamp");
    TIFF* t = TIFFOpen(texture.c_str(), "r");
    ASSERT_NE(t, nullptr);
    char* description = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &description));
    EXPECT_EQ(std::string(description), word + " clamp");
    TIFFClose(t);
}

// ---- Cube faces -----------------------------------------------------------------------------

struct CubeFaces {
    // The scratch directory holds the six face files for as long as the object lives.
    ScratchDir dir;
    std::string names[6];
    // Face k (+x, -x, +y, -y, +z, -z) has the colour (k + 1) x 30 in every channel.
    explicit CubeFaces(int width = 4, int height = 3, int bits = 8) {
        const char* SUFFIX[6] = {"px", "nx", "py", "ny", "pz", "nz"};
        for (int k = 0; k < 6; ++k) {
            names[k] = dir.file(std::string(SUFFIX[k]) + ".tif");
            // EXPECT rather than ASSERT, because a constructor cannot return early the way ASSERT
            // does.
            EXPECT_TRUE(writeConstantPicture(
                names[k], width, height, std::vector<float>(3, float(k + 1) * 30 / 255.0f), bits));
        }
    }
    // Refreshes the pointers from names on each call, so they point at the current strings. The
    // array is valid only while this object lives.
    const char* const* faces() {
        for (int k = 0; k < 6; ++k) {
            pointers[k] = names[k].c_str();
        }
        return pointers;
    }
    const char* pointers[6];
};

TEST(MakeCubeFace, FacesLieInTheCross) {
    CubeFaces cube;
    const std::string out = cube.dir.file("env.tif");
    ErrorRecorder errors;
    // Six 4 x 3 faces make a cross four faces wide and three tall, so 16 x 9, written in strips.
    makeCubeFaceFile(cube.faces(), out.c_str(), 90);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    image::TiffInfo info;
    std::unique_ptr<uint8_t[]> image(image::readTiffImage(out.c_str(), info));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(info.width, 16);
    ASSERT_EQ(info.height, 9);
    EXPECT_EQ(info.tileWidth, 0);  // strips
    // Face index at (column, row) in face units; -1 where no face lies.
    const int LAYOUT[3][4] = {{-1, 2, -1, -1}, {1, 4, 0, 5}, {-1, 3, -1, -1}};
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Texel (x, y) lies in face cell (x / 4, y / 3). For example, x = 9, y = 4 gives cell
            // (2, 1), which is face 0 (+x) with value 30. Empty cells must be 0.
            const int face = LAYOUT[y / 3][x / 4];
            const int want = face < 0 ? 0 : (face + 1) * 30;
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(image[(size_t(y) * 16 + x) * 3 + c], want) << x << "," << y;
            }
        }
    }
}

TEST(MakeCubeFace, WideFieldOfViewWarnsAndStillWrites) {
    CubeFaces cube;
    const std::string out = cube.dir.file("env.tif");
    ErrorRecorder errors;
    // A field of view other than 90 gives exactly one RIE_LIMIT warning, and the file is still
    // written.
    makeCubeFaceFile(cube.faces(), out.c_str(), 95);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.errors()[0].code, RIE_LIMIT);
    EXPECT_EQ(errors.errors()[0].severity, RIE_WARNING);
    EXPECT_EQ(errors.errors()[0].message,
              "this implementation handles environment\nmaps correctly only for fov=90");
    EXPECT_TRUE(exists(out));
}

TEST(MakeCubeFace, FloatFacesStayFloats) {
    CubeFaces cube(4, 3, 32);
    const std::string out = cube.dir.file("env.tif");
    makeCubeFaceFile(cube.faces(), out.c_str(), 90);
    image::TiffInfo info;
    std::unique_ptr<uint8_t[]> image(image::readTiffImage(out.c_str(), info));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(info.sampleFormat, SAMPLEFORMAT_IEEEFP);
    float v;
    // With three 4-byte floats per texel the stride is 12 bytes. Texel (8, 4) lies in cell (2, 1),
    // which is the +x face, so its value is 30 / 255.
    std::memcpy(&v, &image[(size_t(4) * 16 + 8) * 12], 4);  // +x face
    EXPECT_EQ(v, 30 / 255.0f);
}

TEST(MakeCubeFace, AnUnfitOrMissingFaceWritesNothing) {
    const struct {
        const char* name;
        int width, height, channels, bits;
        bool missing;
        const char* message;  // null: the missing face's own report
    } CASES[] = {
        {"other size", 5, 3, 3, 8, false, "all cube faces must be same size"},
        {"other channel count", 4, 3, 1, 8, false, "all cube faces must be same size"},
        {"other bit depth", 4, 3, 3, 16, false, "all cube faces must be same size"},
        {"missing", 4, 3, 3, 8, true, nullptr},
    };
    for (const auto& c : CASES) {
        CubeFaces cube;
        // Face 3 (-y) is the one replaced with a mismatched picture, or deleted for the missing
        // case.
        const std::string odd = cube.names[3];
        if (c.missing) {
            std::filesystem::remove(odd);
        } else {
            ASSERT_TRUE(writeConstantPicture(odd, c.width, c.height,
                                             std::vector<float>(c.channels, 0.5f), c.bits));
        }
        const std::string out = cube.dir.file("env.tif");
        ErrorRecorder errors;
        makeCubeFaceFile(cube.faces(), out.c_str(), 90);
        ASSERT_EQ(errors.count(), 1u) << c.name << errors.summary();
        EXPECT_EQ(errors.errors()[0].code, RIE_BADFILE) << c.name;
        // A differing size, channel count or bit depth all give the same message. A missing face
        // is reported by its own path instead.
        const std::string want = c.message ? c.message : "\"" + odd + "\": TIFF file not found";
        EXPECT_EQ(errors.errors()[0].message, want) << c.name;
        // On any of these failures no output file is written.
        EXPECT_FALSE(exists(out)) << c.name;
    }
}

// ---- Copies ---------------------------------------------------------------------------------

TEST(CopyTextureFile, CopiesBytesUnderLiteralNames) {
    ScratchDir dir;
    std::vector<uint8_t> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The bytes follow a pattern that repeats every 256, so a truncated or shifted copy would
        // not match. The file is larger than a small fixed buffer.
        bytes[i] = uint8_t(i * 131 + 7);
    }
    // Names a shell would read differently are only names here.
    const std::string from = dir.file("shadow map; $(x) 'a'.tif");
    const std::string to = dir.file("copy `y` & b.tex");
    testsupport::writeBytes(from, bytes);
    // The target is filled first with two bytes, so the test also checks that it is overwritten
    // completely, not appended to.
    testsupport::writeBytes(to, {9, 9});
    ErrorRecorder errors;
    copyTextureFile(from.c_str(), to.c_str());
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_EQ(testsupport::readBytes(to), bytes);
    // Only source and copy remain, so the copy left no temporary file beside them.
    EXPECT_EQ(filesIn(dir.path()), 2u);
}

TEST(CopyTextureFile, AFailedCopyWarnsAndLeavesNoFile) {
    ScratchDir dir;
    const std::string source = dir.file("s.tif");
    testsupport::writeBytes(source, {1, 2, 3});
    const struct {
        const char* name;
        std::string from, to;
        int code;
    } CASES[] = {
        {"missing source", dir.file("none.tif"), dir.file("a.tex"), RIE_NOFILE},
        {"no such folder", source, dir.file("none/b.tex"), RIE_SYSTEM},
    };
    for (const auto& c : CASES) {
        ErrorRecorder errors;
        // Each failed copy gives exactly one warning whose message contains the source path, and
        // no target file appears.
        copyTextureFile(c.from.c_str(), c.to.c_str());
        ASSERT_EQ(errors.count(), 1u) << c.name;
        EXPECT_EQ(errors.errors()[0].code, c.code) << c.name;
        EXPECT_EQ(errors.errors()[0].severity, RIE_WARNING) << c.name;
        EXPECT_NE(errors.errors()[0].message.find(c.from), std::string::npos) << c.name;
        EXPECT_FALSE(exists(c.to)) << c.name;
    }
    // Only the source file s.tif is left in the directory.
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

// ---- Through the C API and RIB --------------------------------------------------------------

TEST(MakeTextureRequests, RiProceduresAndRibReachTheFiles) {
    ScratchDir dir;
    CubeFaces cube;
    const std::string picture = dir.file("p.tif");
    ASSERT_TRUE(writeConstantPicture(picture, 20, 10, {0.5f, 0.5f, 0.5f}));
    ErrorRecorder errors;
    testsupport::RecordingSession session;
    const std::string tex = dir.file("c.tex"), shadow = dir.file("c.shd"),
                      latlong = dir.file("c.env"), bump = dir.file("c.bmp"),
                      cubeOut = dir.file("cube.tif");
    // A 20 x 10 picture starts at 32 x 16, which is why four levels are expected below.
    RiMakeTexture(picture.c_str(), tex.c_str(), "clamp", "black", RiGaussianFilter, 2, 2, RI_NULL);
    RiMakeShadow(picture.c_str(), shadow.c_str(), RI_NULL);
    RiMakeLatLongEnvironment(picture.c_str(), latlong.c_str(), RiBoxFilter, 1, 1, RI_NULL);
    RiMakeBump(picture.c_str(), bump.c_str(), "periodic", "periodic", RiBoxFilter, 1, 1, RI_NULL);
    const char* const* f = cube.faces();
    RiMakeCubeFaceEnvironment(f[0], f[1], f[2], f[3], f[4], f[5], cubeOut.c_str(), 90, RiBoxFilter,
                              1, 1, RI_NULL);
    const std::string rib = "MakeTexture \"" + picture + "\" \"" + dir.file("r.tex") +
                            "\" \"periodic\" \"clamp\" \"gaussian\" 2 2\n"
                            "MakeShadow \"" +
                            picture + "\" \"" + dir.file("r.shd") +
                            "\"\n"
                            "MakeBump \"" +
                            picture + "\" \"" + dir.file("r.bmp") +
                            "\" \"periodic\" \"periodic\" \"box\" 1 1\n";
    frontend::parseRibBytes(rib, "texture.rib");
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_EQ(levelsOf(tex).size(), 4u);  // 32 x 16 down to 4 x 2
    EXPECT_EQ(levelsOf(dir.file("r.tex")).size(), 4u);
    // Shadow and lat-long files come out as exact byte copies of the picture, whether made through
    // the C API or through RIB.
    EXPECT_EQ(testsupport::readBytes(shadow), testsupport::readBytes(picture));
    EXPECT_EQ(testsupport::readBytes(latlong), testsupport::readBytes(picture));
    EXPECT_EQ(testsupport::readBytes(dir.file("r.shd")), testsupport::readBytes(picture));
    // MakeBump, called through either route, writes no file and reports no error.
    EXPECT_FALSE(exists(bump));
    EXPECT_FALSE(exists(dir.file("r.bmp")));
    EXPECT_TRUE(exists(cubeOut));
}

}  // namespace
}  // namespace pavo::shading
