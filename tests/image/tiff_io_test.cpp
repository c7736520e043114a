/*
 * Tests the TIFF reading and writing in image/tiff_io. Pictures written with writeTiffImage, or
 * with openTiffForWrite and libtiff scanlines, are read back through readTiffInfo and
 * readTiffImage and compared byte for byte. Hostile, truncated or missing files must come back as
 * false or null, with the reason left in the global tiffMessage. Tests that check that message set
 * it to null before the read, so a message left by an earlier call cannot pass. readTiffImage
 * returns a new[] buffer that the caller frees with delete[] or a unique_ptr<uint8_t[]>.
 */
#include "image/tiff_io.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/hostile_tiff.h"
#include "support/pictures.h"

namespace pavo::image {
namespace {

// Files of these tests live in one scratch directory, removed at exit.
std::string tempPath(const std::string& name) {
    // A function-local static, so the directory is made on the first call and every test in the
    // run shares it.
    static const testsupport::ScratchDir dir;
    return dir.file(name);
}

TEST(TiffFiles, RoundTripStripsAndTiles) {
    // A tile of 0 means strips. The 37 x 20 picture is not a multiple of the 16-pixel tile, so its
    // edge tiles reach past the picture and must be cut off on reading.
    const struct {
        const char* name;
        int w, h, spp, bits, tile;
    } CASES[] = {{"strips8", 5, 3, 3, 8, 0},
                 {"strips16", 4, 4, 1, 16, 0},
                 {"tiles", 37, 20, 4, 8, 16},
                 {"floattiles", 17, 17, 1, 32, 16}};
    for (const auto& c : CASES) {
        const std::string path = tempPath(std::string(c.name) + ".tif");
        // For example, tiles: 37 * 20 * 4 * 1 = 2960 bytes; floattiles: 17 * 17 * 1 * 4 = 1156
        // bytes.
        const size_t bytes = size_t(c.w) * c.h * c.spp * (c.bits / 8);
        std::vector<uint8_t> image(bytes);
        for (size_t i = 0; i < bytes; ++i) {
            // The pattern wraps modulo 256, so neighbouring bytes differ. In the float case the
            // bytes form arbitrary floats, and memcmp checks their bits, not their values.
            image[i] = uint8_t(i * 7 + 3);
        }
        // The sample format is 3 for 32-bit samples and 1 otherwise, which is the value checked in
        // info.sampleFormat below.
        ASSERT_EQ(writeTiffImage(path.c_str(), image.data(), c.w, c.h, c.spp, c.bits,
                                 c.bits == 32 ? 3 : 1, 5, c.tile, c.tile),
                  0)
            << c.name;
        TiffInfo info;
        ASSERT_TRUE(readTiffInfo(path.c_str(), info)) << c.name;
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        EXPECT_EQ(info.samplesPerPixel, c.spp);
        EXPECT_EQ(info.bitsPerSample, c.bits);
        // Strip files must report a tile width of 0.
        EXPECT_EQ(info.tileWidth, c.tile);
        EXPECT_EQ(info.sampleFormat, c.bits == 32 ? 3 : 1);
        // The info just filled by readTiffInfo is passed again; the image read fills the same
        // fields.
        uint8_t* back = readTiffImage(path.c_str(), info);
        ASSERT_NE(back, nullptr) << c.name;
        EXPECT_EQ(std::memcmp(back, image.data(), bytes), 0) << c.name;
        delete[] back;
        std::remove(path.c_str());
    }
}

TEST(TiffFiles, MissingAndMalformedFilesFailCleanly) {
    TiffInfo info;
    tiffMessage = nullptr;
    EXPECT_FALSE(readTiffInfo("/nonexistent/none.tif", info));
    ASSERT_NE(tiffMessage, nullptr);
    EXPECT_STREQ(tiffMessage, "TIFF file not found");
    // Here info still holds whatever the failed readTiffInfo left in it.
    EXPECT_EQ(readTiffImage("/nonexistent/none.tif", info), nullptr);

    // Garbage, a bare header, and a valid file cut short.
    const std::string good = tempPath("good.tif");
    std::vector<uint8_t> image(64 * 64 * 3, 90);
    ASSERT_EQ(writeTiffImage(good.c_str(), image.data(), 64, 64, 3, 8, 1, 1, 0, 0), 0);
    auto goodBytes = testsupport::readBytes(good);
    // The three contents are: text with no TIFF header; a little-endian header ("II", 42) whose
    // first directory offset, 8, points at the end of the file; and the first half of a valid 64 x
    // 64 RGB file.
    const std::vector<std::vector<uint8_t>> BAD = {
        {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'},
        {'I', 'I', 42, 0, 8, 0, 0, 0},
        std::vector<uint8_t>(goodBytes.begin(), goodBytes.begin() + goodBytes.size() / 2),
    };
    const std::string bad = tempPath("bad.tif");
    for (const auto& content : BAD) {
        {
            std::ofstream out(bad, std::ios::binary);
            out.write(reinterpret_cast<const char*>(content.data()),
                      std::streamsize(content.size()));
        }
        uint8_t* data = readTiffImage(bad.c_str(), info);
        delete[] data;  // may or may not read; must not crash
    }
    std::remove(bad.c_str());
    std::remove(good.c_str());
}

// Each declared size must be refused by comparing it with what the file's data could hold. For
// example, 10240 * 10240 * 20 = 2,097,152,000 bytes cannot come from 16 stored bytes. Only the
// file whose 64 tiles (2048 / 256 = 8 per side) each carry their own deflated copy of the zero
// tile is read.
TEST(TiffFiles, PicturesLargerThanTheirDataAreRefusedBeforeTheyAreAllocated) {
    const std::vector<uint8_t> blob = testsupport::deflatedZeroTile(tempPath("blob.tif"), 256, 4);
    ASSERT_FALSE(blob.empty());
    using testsupport::blobTiles;
    using testsupport::oneStripTiff;
    // The strip is moved to offset 5000, past the end of the file, while 300 * 300 = 90,000 bytes
    // are still declared.
    testsupport::RawTiff pastTheEnd = oneStripTiff(300, 1, COMPRESSION_LZW, 100);
    pastTheEnd.offsets = {5000};
    pastTheEnd.counts = {400};
    const struct {
        const char* name;
        testsupport::RawTiff file;
        const char* refusal;  // null: read
    } CASES[] = {
        {"16 stored bytes for 10240 x 10240 x 20", oneStripTiff(10240, 20, COMPRESSION_NONE, 16),
         "TIFF image of 10240 x 10240 x 20 samples is larger than its data could hold"},
        {"28 deflated bytes for 30000 x 30000 x 4", oneStripTiff(30000, 4, 8, 28),
         "TIFF image of 30000 x 30000 x 4 samples is larger than its data could hold"},
        {"a strip that lies past the end", pastTheEnd,
         "TIFF image of 300 x 300 x 1 samples is larger than its data could hold"},
        {"64 tiles sharing one deflated blob", blobTiles(2048, 256, blob, true),
         "TIFF image of 2048 x 2048 x 4 samples is larger than its data could hold"},
        {"64 tiles each deflated alone", blobTiles(2048, 256, blob, false), nullptr},
    };
    const std::string path = tempPath("declared.tif");
    for (const auto& c : CASES) {
        testsupport::writeBytes(path, testsupport::rawTiffBytes(c.file));
        TiffInfo info;
        tiffMessage = nullptr;
        std::unique_ptr<uint8_t[]> data(readTiffImage(path.c_str(), info));
        if (c.refusal != nullptr) {
            EXPECT_EQ(data, nullptr) << c.name;
            EXPECT_STREQ(tiffMessage, c.refusal) << c.name;
            continue;
        }
        // tiffMessage may be null after a successful read, so it is printed only when set.
        ASSERT_NE(data, nullptr) << c.name << ": " << (tiffMessage ? tiffMessage : "");
        const size_t bytes = size_t(info.width) * info.height * 4;
        // The deflated tile holds zeros, so every one of the 2048 * 2048 * 4 = 16,777,216 bytes
        // must be 0.
        EXPECT_EQ(std::count(data.get(), data.get() + bytes, 0), std::ptrdiff_t(bytes)) << c.name;
    }
    std::remove(path.c_str());
}

// The size check must still accept pictures compressed as far as their codec can go. A constant
// 2048 x 2048 picture is 4 MiB from a small strip; PackBits gets a smaller side and no compression
// the smallest.
TEST(TiffFiles, PicturesThatCompressAsWellAsTheirCodecAllowsAreRead) {
    // One strip each: a constant picture deflates about as far as deflate ever goes.
    const struct {
        const char* name;
        uint16_t compression;
        int side;
    } CASES[] = {{"deflate", COMPRESSION_ADOBE_DEFLATE, 2048},
                 {"LZW", COMPRESSION_LZW, 2048},
                 {"PackBits", COMPRESSION_PACKBITS, 512},
                 {"none", COMPRESSION_NONE, 64}};
    const std::string path = tempPath("constant.tif");
    for (const auto& c : CASES) {
        std::vector<uint8_t> image(size_t(c.side) * c.side, 7);
        TIFF* t = openTiffForWrite(path.c_str(), c.side, c.side, 1, 8, 1, c.compression, 0, 0);
        ASSERT_NE(t, nullptr) << c.name;
        // Rows per strip equal to the side puts the whole picture in one strip.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(c.side));
        for (int y = 0; y < c.side; ++y) {
            ASSERT_GE(TIFFWriteScanline(t, &image[size_t(y) * c.side], uint32_t(y), 0), 0);
        }
        // closeTiff must run before reading, so that the strip and the directory are in the file.
        closeTiff(t);
        TiffInfo info;
        std::unique_ptr<uint8_t[]> data(readTiffImage(path.c_str(), info));
        ASSERT_NE(data, nullptr) << c.name << ": " << (tiffMessage ? tiffMessage : "");
        EXPECT_TRUE(std::equal(image.begin(), image.end(), data.get())) << c.name;
    }
    std::remove(path.c_str());
}

TEST(TiffFiles, AFileLibtiffRefusesIsReportedForItsReason) {
    // Tiles beyond count; and a file cut before its directory.
    testsupport::RawTiff overflow;
    // With 2^30 pixels per side and 16-pixel tiles, there are 2^26 * 2^26 = 2^52 tiles. That
    // overflows libtiff's tile count, and libtiff's own message must be passed on as it stands.
    overflow.width = overflow.height = 1u << 30;
    overflow.tileSide = 16;
    overflow.offsets = {0};
    overflow.counts = {10};
    overflow.data.assign(10, 0);
    const std::string path = tempPath("refused.tif");
    testsupport::writeBytes(path, testsupport::rawTiffBytes(overflow));
    TiffInfo info;
    EXPECT_FALSE(readTiffInfo(path.c_str(), info));
    EXPECT_STREQ(tiffMessage, "TIFFNumberOfTiles: Integer overflow in TIFFNumberOfTiles");

    std::vector<uint8_t> image(64 * 64, 90);
    ASSERT_EQ(writeTiffImage(path.c_str(), image.data(), 64, 64, 1, 8, 1, 1, 0, 0), 0);
    std::vector<uint8_t> bytes = testsupport::readBytes(path);
    // Bytes 4 to 7 of a little-endian TIFF hold the offset of the first directory. Cutting the
    // file there keeps the header and the pixel data but loses the directory.
    const size_t directory = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | size_t(bytes[7]) << 24;
    ASSERT_LT(directory, bytes.size());
    bytes.resize(directory);
    testsupport::writeBytes(path, bytes);
    EXPECT_EQ(readTiffImage(path.c_str(), info), nullptr);
    ASSERT_NE(tiffMessage, nullptr);
    EXPECT_STRNE(tiffMessage, "TIFF file not found");
    // libtiff's words, without the file name it starts them with.
    EXPECT_EQ(std::string(tiffMessage).find(path), std::string::npos) << tiffMessage;
    // The message must still be libtiff's reason, which mentions the directory.
    EXPECT_NE(std::string(tiffMessage).find("directory"), std::string::npos) << tiffMessage;
    std::remove(path.c_str());
}

TEST(TiffFiles, OutputTagsOfADumpedPicture) {
    const std::string path = tempPath("dump.tif");
    ::setenv("HOSTNAME", "dumphost", 1);
    TIFF* t = openTiffForWrite(path.c_str(), 2, 2, 4, 8, 1, COMPRESSION_LZW, 0, 0);
    ASSERT_NE(t, nullptr);
    TiffOutputTags tags;
    tags.rowsPerStrip = 2;
    tags.xResolution = 0;  // keep the 72 dpi inch default
    tags.software = "dumper 1";
    // dateTime asks for a DateTime tag, whose format is checked after reading.
    tags.dateTime = true;
    setTiffOutputTags(t, tags);
    const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // TIFFWriteScanline takes a non-const buffer, hence the const_cast. Each 8-byte row is two
    // RGBA pixels.
    ASSERT_GE(TIFFWriteScanline(t, const_cast<uint8_t*>(row), 0, 0), 0);
    ASSERT_GE(TIFFWriteScanline(t, const_cast<uint8_t*>(row), 1, 0), 0);
    closeTiff(t);
    ::unsetenv("HOSTNAME");

    t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint32_t rows = 0;
    uint16_t unit = 0;
    float xres = 0;
    char* text = nullptr;
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rows));
    EXPECT_EQ(rows, 2u);
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit));
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres));
    EXPECT_EQ(xres, 72.0f);
    // Tags left unset in TiffOutputTags must be absent from the file, not written as empty values.
    EXPECT_FALSE(TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text));
    EXPECT_FALSE(TIFFGetField(t, TIFFTAG_XPOSITION, &xres));
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_HOSTCOMPUTER, &text));
    EXPECT_STREQ(text, "dumphost");
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_SOFTWARE, &text));
    EXPECT_STREQ(text, "dumper 1");
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_DATETIME, &text));
    int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
    // TIFF's DateTime is "YYYY:MM:DD HH:MM:SS", 19 characters, so all six fields must parse and
    // the length must match.
    EXPECT_EQ(
        std::sscanf(text, "%4d:%2d:%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second),
        6);
    EXPECT_EQ(std::strlen(text), 19u);
    EXPECT_GE(year, 2000);
    EXPECT_TRUE(month >= 1 && month <= 12);
    TIFFClose(t);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace pavo::image
