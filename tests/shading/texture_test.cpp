// Texture lookups: wrap words, pictures and their pyramid, texture files through the tile
// cache, level choice, channels and fill, hostile files, environment lookups and the end of a
// world.

#include "shading/texture.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "frontend/errors.h"
#include "frontend/renderer.h"
#include "image/tiff_io.h"
#include "shading/maketexture.h"
#include "support/error_recorder.h"
#include "support/pictures.h"
#include "support/recording_renderer.h"

namespace pavo::shading {
namespace {

using testsupport::ErrorRecorder;
using testsupport::ScratchDir;
using testsupport::writeConstantPicture;
using testsupport::writePicture;

// Quiet NaN and infinity feed the non-finite coordinate, width and direction cases below.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Every test starts and ends with no texture and no cache.
class TextureTest : public ::testing::Test {
  protected:
    void SetUp() override { resetTexturesForTests(); }
    void TearDown() override { resetTexturesForTests(); }

    // A texture file made from a picture of the given texels.
    std::string makeTexture(const std::string& name, int width, int height, int channels,
                            const testsupport::TexelFunction& texel, const char* sWrap = "periodic",
                            const char* tWrap = "periodic", int bits = 8) {
        // Writes the picture as a TIFF of the given bit depth, then converts it into a texture
        // file with the two wrap words. EXPECT_TRUE is used rather than ASSERT_TRUE because ASSERT
        // macros can only return from a void function; a failed write then shows up as a failing
        // lookup in the caller.
        const std::string picture = dir.file(name + ".tif"), texture = dir.file(name + ".tex");
        EXPECT_TRUE(writePicture(picture, width, height, channels, bits, texel));
        makeTextureFile(picture.c_str(), texture.c_str(), sWrap, tWrap);
        return texture;
    }

    // A lookup over the square of side `width` centred at (s, t).
    std::vector<float> lookup(const std::string& name, float s, float t, int first, int count,
                              float width = 0, float fill = 0, int pass = 0) {
        // h is the half side of the square. Width 0 collapses all four corners onto (s, t), a
        // point lookup; width 0.5 at (0.5, 0.5) spans 0.25 to 0.75 on both axes.
        const float h = width / 2;
        // Corners are (s, t) pairs in the order low-low, high-low, low-high, high-high, the same
        // order the texture op tests push as eight coordinates.
        const float corners[8] = {s - h, t - h, s + h, t - h, s - h, t + h, s + h, t + h};
        TextureArgs args;
        args.fill = fill;
        args.pass = pass;
        // Every output starts at -99, so a slot the lookup never writes stands out against any
        // fill or texel value.
        std::vector<float> out(size_t(count), -99.0f);
        // first may be negative or beyond the file's channels; such positions take args.fill, as
        // ChannelSelectionWithFill traces case by case.
        textureLookup(name.c_str(), corners, first, count, out.data(), args);
        return out;
    }

    // A fixture member, so a new ScratchDir is built for each test; every picture and texture path
    // is named through dir.file.
    ScratchDir dir;
};

TEST(WrapWords, DescriptionsGiveModes) {
    const std::string longFirst = std::string(200, 'c') + " black";
    const struct {
        const char* name;
        const char* description;
        WrapMode s, t;
    } CASES[] = {
        {"clamp black", "clamp black", WRAP_CLAMP, WRAP_BLACK},
        {"black periodic", "black periodic", WRAP_BLACK, WRAP_PERIODIC},
        {"extra blanks", "  clamp \t clamp  ", WRAP_CLAMP, WRAP_CLAMP},
        {"one word", "black", WRAP_BLACK, WRAP_PERIODIC},
        {"empty", "", WRAP_PERIODIC, WRAP_PERIODIC},
        {"no description", nullptr, WRAP_PERIODIC, WRAP_PERIODIC},
        {"unknown word", "nonperiodic clamp", WRAP_PERIODIC, WRAP_CLAMP},
        {"case matters", "Clamp BLACK", WRAP_PERIODIC, WRAP_PERIODIC},
        {"long first word", longFirst.c_str(), WRAP_PERIODIC, WRAP_BLACK},
        {"word that starts like one", "clampblack black", WRAP_PERIODIC, WRAP_BLACK},
    };
    // One word sets s and leaves t periodic. An unknown, wrongly cased, 200-character or merely
    // prefixed word gives periodic for its own axis without disturbing the other, so "nonperiodic
    // clamp" still clamps t.
    for (const auto& c : CASES) {
        // Both start as black, which the parser must overwrite. The empty and null cases show that
        // missing words reset to periodic rather than keeping the caller's value.
        WrapMode s = WRAP_BLACK, t = WRAP_BLACK;
        parseWrapDescription(c.description, s, t);
        EXPECT_EQ(s, c.s) << c.name;
        EXPECT_EQ(t, c.t) << c.name;
    }
}

TEST(Lookup2Hash, EveryTailLengthCountsAndTheInitialValueMatters) {
    const std::string text = "/textures/a-fairly-long-path/name.tex";
    std::vector<uint32_t> seen;
    // Hashes every prefix, from the empty one up to the whole path, so every possible leftover
    // after whole blocks is exercised.
    for (size_t n = 0; n <= text.size(); ++n) {
        const uint32_t h = lookup2Hash(reinterpret_cast<const uint8_t*>(text.data()), n, 0);
        // Hashing the same bytes twice must agree: the hash depends only on its input.
        EXPECT_EQ(h, lookup2Hash(reinterpret_cast<const uint8_t*>(text.data()), n, 0));
        // Each prefix must differ from every shorter one, so no tail byte is ignored.
        for (uint32_t other : seen) {
            EXPECT_NE(h, other) << n;
        }
        seen.push_back(h);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // The third argument is the initial value; changing it from 0 to 1 must change the hash of the
    // same bytes.
    EXPECT_NE(lookup2Hash(bytes, text.size(), 0), lookup2Hash(bytes, text.size(), 1));
}

TEST(TileCache, SlotsFollowTheTextureMemory) {
    const struct {
        int64_t bytes;
        int slots;
    } CASES[] = {{10485760, 853}, {500 * 1024, 41}, {12288, 1}, {0, 1}};
    // Slots are the memory divided by a 12288-byte slot, rounded down, with at least one. For
    // example, 10485760 / 12288 = 853.3 gives 853, and 512000 / 12288 = 41.7 gives 41. Both 12288
    // and 0 give 1.
    for (const auto& c : CASES) {
        EXPECT_EQ(tileCacheSlots(c.bytes), c.slots) << c.bytes;
    }
}

TEST(TileCache, BuffersHoldAtMostTheTextureMemoryButOneSlotsWorth) {
    const struct {
        int64_t memory, budget;
    } CASES[] = {
        {10485760, 10485760}, {500 * 1024, 500 * 1024}, {12288, 12288}, {1024, 12288}, {0, 12288}};
    // The budget is the memory itself, but never less than one 12288-byte slot; 1024 and 0 both
    // give 12288.
    for (const auto& c : CASES) {
        EXPECT_EQ(tileCacheBudget(c.memory), c.budget) << c.memory;
        // Tiles of the slot size always fit all slots.
        EXPECT_LE(int64_t(tileCacheSlots(c.memory)) * 12288, c.budget) << c.memory;
    }
}

TEST_F(TextureTest, CacheIsSizedByTheTextureMemoryOption) {
    const std::string tex = makeTexture("c", 16, 16, 1, [](int, int, int) { return 0.5f; });
    // Zero after the texture file is made: the cache only comes into being at the first lookup.
    EXPECT_EQ(tileCacheSize(), 0);
    lookup(tex, 0.5f, 0.5f, 0, 1);
    EXPECT_EQ(tileCacheSize(), 853);  // no renderer: the default 10 MB

    // The reset drops the cache, so the next lookup sizes it anew under the option set below.
    resetTexturesForTests();
    // The session provides a renderer whose texturememory option, given in kilobytes, sizes the
    // cache: 500 is 512000 bytes, which is 41 slots.
    testsupport::RecordingSession session;
    RtInt kilobytes = 500;
    RiOption("limits", "texturememory", &kilobytes, RI_NULL);
    lookup(tex, 0.5f, 0.5f, 0, 1);
    EXPECT_EQ(tileCacheSize(), 41);
}

TEST_F(TextureTest, ConstantTextureFilesReadBackTheirValue) {
    // The 8-bit picture is stretched to 32 x 16 on the way; the others are not.
    const struct {
        const char* name;
        int bits, width, height;
        float value, expect;
    } CASES[] = {
        {"8 bits", 8, 20, 12, 200 / 255.0f, 200 / 255.0f},
        {"16 bits", 16, 32, 16, 0.25f, 16384 / 65535.0f},
        {"floats", 32, 20, 12, 7.5f, 7.5f},
    };
    // For 16 bits, 0.25 x 65535 = 16383.75 is stored as 16384; the 8-bit and float values come
    // back as written. The picture is constant, so every width, from a point to five textures
    // wide, and every s, including the wrapped 1.7, gives the same value.
    for (const auto& c : CASES) {
        const std::string tex = makeTexture(
            c.name, c.width, c.height, 1, [&](int, int, int) { return c.value; }, "periodic",
            "periodic", c.bits);
        for (float width : {0.0f, 0.01f, 0.2f, 1.0f, 5.0f}) {
            for (float s : {0.0f, 0.3f, 0.99f, 1.7f}) {
                EXPECT_NEAR(lookup(tex, s, 0.4f, 0, 1, width)[0], c.expect, 1e-6)
                    << c.name << " s " << s << " width " << width;
            }
        }
    }
}

TEST_F(TextureTest, WrapModesOfTheFile) {
    // s runs over the texture from 0 to 1; t is constant.
    auto ramp = [](int x, int, int) { return float(x) / 15.0f; };
    // clampBlack clamps s at the edges and sends t outside the texture to black; the other file
    // wraps both axes.
    const std::string clampBlack = makeTexture("cb", 16, 16, 1, ramp, "clamp", "black");
    const std::string periodic = makeTexture("pp", 16, 16, 1, ramp);
    const float fill = 0.25f;
    const struct {
        const char* name;
        const std::string& tex;
        float s, t, sameAsS;  // sameAsS < -1: the fill value
    } CASES[] = {
        {"clamp above", clampBlack, 1.5f, 0.5f, 1.0f},
        {"clamp below", clampBlack, -3.0f, 0.5f, 0.0f},
        {"black above", clampBlack, 0.5f, 1.5f, -9},
        {"black below", clampBlack, 0.5f, -0.1f, -9},
        {"periodic above", periodic, 1.25f, 0.5f, 0.25f},
        {"periodic below", periodic, -0.75f, 3.5f, 0.25f},
    };
    // Each case is compared with an in-range lookup. Clamped s = 1.5 reads as s = 1 and -3 as 0.
    // Periodic 1.25 and -0.75 both read as 0.25; t = 3.5 does not matter on a ramp in x. A t
    // outside [0, 1] under black gives the fill.
    for (const auto& c : CASES) {
        const float got = lookup(c.tex, c.s, c.t, 0, 1, 0, fill)[0];
        const float want = c.sameAsS < -1 ? fill : lookup(c.tex, c.sameAsS, 0.5f, 0, 1)[0];
        EXPECT_FLOAT_EQ(got, want) << c.name;
    }
    // At s = 1 the clamp edge reads the last column, x = 15, whose ramp value is 15 / 15 = 1.
    EXPECT_NEAR(lookup(clampBlack, 1.0f, 0.5f, 0, 1)[0], 1.0f, 1e-6);
    // Black gives the fill in every channel asked for.
    EXPECT_EQ(lookup(clampBlack, 0.5f, 2.0f, 0, 3, 0, fill), std::vector<float>(3, fill));
}

TEST_F(TextureTest, ChannelSelectionWithFill) {
    const std::string tex = makeTexture("rgb", 16, 16, 3, [](int, int, int c) {
        return float(c + 1) * 0.2f;  // 51, 102, 153
    });
    const struct {
        int first, count;
        std::vector<float> expect;
    } CASES[] = {
        {0, 3, {51 / 255.0f, 102 / 255.0f, 153 / 255.0f}},
        {1, 3, {102 / 255.0f, 153 / 255.0f, 0.5f}},
        {2, 1, {153 / 255.0f}},
        {3, 2, {0.5f, 0.5f}},
        {-1, 3, {0.5f, 51 / 255.0f, 102 / 255.0f}},
        {-4, 2, {0.5f, 0.5f}},
    };
    // first = 1 with count 3 reads channels 1 and 2, then one past the file's three channels,
    // which takes the 0.5 fill. first = -1 puts the fill ahead of channels 0 and 1. first = -4
    // with count 2 covers -4 and -3, both fill.
    for (const auto& c : CASES) {
        const std::vector<float> got = lookup(tex, 0.3f, 0.6f, c.first, c.count, 0, 0.5f);
        ASSERT_EQ(got.size(), c.expect.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], c.expect[i], 1e-6) << c.first << " " << i;
        }
    }
}

TEST_F(TextureTest, CoordinatesThatAreNotFiniteGiveTheNoCoordinateValue) {
    const std::string file = makeTexture("f", 16, 16, 1, [](int, int, int) { return 1.0f; });
    const std::string picture = dir.file("plain.tif");
    ASSERT_TRUE(writeConstantPicture(picture, 16, 16, {1.0f}));
    // A NaN or infinity in s, t or both takes the no-coordinate path. Two channels are asked of a
    // one-channel file, so the expected value fills both positions.
    const float CASES[][2] = {{NaN, 0.5f}, {0.5f, NaN}, {INF, 0.5f}, {0.5f, -INF}, {INF, INF}};
    for (const auto& c : CASES) {
        // A texture file gives the fill value, a picture 0.
        EXPECT_EQ(lookup(file, c[0], c[1], 0, 2, 0, 0.75f), std::vector<float>(2, 0.75f));
        EXPECT_EQ(lookup(picture, c[0], c[1], 0, 2, 0, 0.75f), std::vector<float>(2, 0.0f));
    }
    // An infinite width puts the corners at infinity: the same case.
    EXPECT_EQ(lookup(file, 0.5f, 0.5f, 0, 1, INF, 0.75f)[0], 0.75f);
    // A huge but finite width is only a wide footprint.
    EXPECT_NEAR(lookup(file, 0.5f, 0.5f, 0, 1, 1e30f)[0], 1.0f, 1e-6);
}

TEST_F(TextureTest, TheFootprintChoosesTheLevel) {
    // A one-texel checker of 0 and 1: the finest level shows it, every coarser level is grey.
    const std::string tex =
        makeTexture("checker", 64, 64, 1, [](int x, int y, int) { return float((x + y) % 2); });
    const float s = 10.0f / 63.0f, t = 20.0f / 63.0f;  // texel (10, 20): 0
    const float s1 = 11.0f / 63.0f;                    // texel (11, 20): 1
    // Width 0.001 is well under one texel of the 64-texel level (1/64 is about 0.0156), so the
    // finest level answers and the two neighbours read 0 and 1.
    EXPECT_NEAR(lookup(tex, s, t, 0, 1, 0.001f)[0], 0.0f, 1e-5);
    EXPECT_NEAR(lookup(tex, s1, t, 0, 1, 0.001f)[0], 1.0f, 1e-5);
    // Several texels wide: a coarser level, where the checker has become its mean.
    for (float width : {0.1f, 0.5f, 1.0f}) {
        // Widths from 6.4 texels up reach levels where every texel averages the checker; 0.5 held
        // in 8 bits reads back as 127/255.
        EXPECT_NEAR(lookup(tex, s, t, 0, 1, width)[0], 127 / 255.0f, 1e-6) << width;
    }
    // Between the two: a blend of the finest level and the next.
    const float mid = lookup(tex, s, t, 0, 1, 1.5f / 64)[0];
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 127 / 255.0f);
}

TEST_F(TextureTest, OffsetPassesUseTheWidthsOfTheLastMainLookup) {
    const std::string tex =
        makeTexture("checker", 64, 64, 1, [](int x, int y, int) { return float((x + y) % 2); });
    // findTexture opens the texture without any lookup, so its stored widths can be checked at
    // their starting value of zero.
    Texture* t = findTexture(tex.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->lastSWidth, 0.0f);
    const float s = 10.0f / 63.0f, tt = 20.0f / 63.0f;
    // Before any main lookup an offset pass filters with zero widths: the finest level.
    EXPECT_NEAR(lookup(tex, s, tt, 0, 1, 0.5f, 0, 1)[0], 0.0f, 1e-5);
    // A main lookup (pass 0) stores its widths, here 0.5 on each axis, in lastSWidth and
    // lastTWidth.
    const float wide = lookup(tex, s, tt, 0, 1, 0.5f)[0];
    EXPECT_FLOAT_EQ(t->lastSWidth, 0.5f);
    EXPECT_FLOAT_EQ(t->lastTWidth, 0.5f);
    // A point lookup in an offset pass filters as widely, and keeps the stored widths.
    EXPECT_EQ(lookup(tex, s, tt, 0, 1, 0.0f, 0, 2)[0], wide);
    EXPECT_FLOAT_EQ(t->lastSWidth, 0.5f);
}

TEST_F(TextureTest, RepeatedTileIsAProbeNotAMiss) {
    const std::string tex = makeTexture("c", 16, 16, 1, [](int, int, int) { return 0.5f; });
    // The first lookup loads the 16 x 16 texture's tile, counting exactly one miss and at least
    // one probe.
    lookup(tex, 0.5f, 0.5f, 0, 1);
    Texture* t = findTexture(tex.c_str());
    ASSERT_NE(t, nullptr);
    const int64_t probes = t->probes, misses = t->misses;
    EXPECT_GT(probes, 0);
    EXPECT_EQ(misses, 1);
    // The same point again: probes grow and misses stay, so the tile is found in its slot rather
    // than read again.
    lookup(tex, 0.5f, 0.5f, 0, 1);
    EXPECT_GT(t->probes, probes);
    EXPECT_EQ(t->misses, misses);
}

TEST_F(TextureTest, EvictionKeepsValuesRight) {
    // 1024 x 1024 texels in 64 x 64 tiles: 256 tiles on the finest level, far more than the
    // 41 slots of a 500 KB cache.
    auto texel = [](int x, int y, int c) {
        // Values depend on tile position and channel, so a tile answered from the wrong slot gives
        // a wrong value.
        return float((x / 64 * 7 + y / 64 * 3 + c) % 16) / 15.0f;
    };
    const std::string tex = makeTexture("big", 1024, 1024, 2, texel);
    testsupport::RecordingSession session;
    RtInt kilobytes = 500;
    RiOption("limits", "texturememory", &kilobytes, RI_NULL);
    // The second pass revisits tiles that the first pass evicted, so a tile read again after
    // eviction must give the same values.
    for (int pass = 0; pass < 2; ++pass) {
        for (int ty = 0; ty < 16; ++ty) {
            for (int tx = 0; tx < 16; ++tx) {
                // Texel 30 of each tile lies away from its edges. Width 1e-5 keeps the lookup on
                // the finest level and on that one tile.
                const int x = tx * 64 + 30, y = ty * 64 + 30;
                const std::vector<float> got =
                    lookup(tex, float(x) / 1023.0f, float(y) / 1023.0f, 0, 2, 1e-5f);
                for (int c = 0; c < 2; ++c) {
                    // The file has 8 bits, so the expected value is the texel rounded to 255
                    // steps.
                    const float want = std::round(texel(x, y, c) * 255.0f) / 255.0f;
                    ASSERT_NEAR(got[size_t(c)], want, 1e-6) << tx << "," << ty;
                }
            }
        }
    }
    Texture* t = findTexture(tex.c_str());
    ASSERT_NE(t, nullptr);
    // With 256 tiles over 41 slots, tiles must share slots, and each of the 256 tiles misses at
    // least once.
    EXPECT_GT(t->collisions, 0);
    EXPECT_GE(t->misses, 256);
}

TEST_F(TextureTest, TileBuffersNeverHoldMoreThanTheTextureMemory) {
    // 16-bit RGBA tiles of 64 x 64 are 32 KB each: the 41 slots of 500 KB of texture memory
    // have room for 15 of them.
    auto texel = [](int x, int y, int c) {
        return float((x / 64 * 5 + y / 64 * 3 + c) % 16) / 15.0f;
    };
    // 16 bits x 4 channels x 64 x 64 = 32768 bytes a tile; 512 / 64 = 8 tiles a side, 64 in all.
    const std::string tex = makeTexture("wide", 512, 512, 4, texel, "periodic", "periodic", 16);
    testsupport::RecordingSession session;
    RtInt kilobytes = 500;
    RiOption("limits", "texturememory", &kilobytes, RI_NULL);
    for (int pass = 0; pass < 2; ++pass) {
        for (int ty = 0; ty < 8; ++ty) {
            for (int tx = 0; tx < 8; ++tx) {
                const int x = tx * 64 + 30, y = ty * 64 + 30;
                const std::vector<float> got =
                    lookup(tex, float(x) / 511.0f, float(y) / 511.0f, 0, 4, 1e-5f);
                // After every lookup the tile buffers stay within 500 KB, even though 41 slots
                // could name far more than 15 tiles of this size.
                EXPECT_LE(tileCacheBytes(), 500 * 1024);
                for (int c = 0; c < 4; ++c) {
                    // The file has 16 bits, so expected values round to 65535 steps.
                    const float want = std::round(texel(x, y, c) * 65535.0f) / 65535.0f;
                    ASSERT_NEAR(got[size_t(c)], want, 1e-6) << tx << "," << ty;
                }
            }
        }
    }
    // The slot count stays 41; it is the bytes held, not the slot count, that limit these tiles.
    EXPECT_EQ(tileCacheSize(), 41);
    // More than ten tiles' worth stays resident, so keeping within the bytes does not empty the
    // cache.
    EXPECT_GT(tileCacheBytes(), 10 * 32768);
    // A lookup between four tiles blends the four of them, though fetching one may drop
    // another from the cache.
    for (int k = 1; k < 8; ++k) {
        // st = (64k - 0.5) / 511 lies half a texel below the tile border at 64k, between texels
        // 64k-1 and 64k on both axes. The blend therefore takes one texel from each of four tiles.
        const float st = (float(k * 64) - 0.5f) / 511.0f;
        float sum = 0;
        for (int q = 0; q < 4; ++q) {
            // q % 2 and q / 2 step through the four texels, 64k-1 or 64k in x and in y; the
            // expectation is their mean in 16-bit units.
            sum += std::round(texel(k * 64 - 1 + q % 2, k * 64 - 1 + q / 2, 0) * 65535.0f);
        }
        EXPECT_NEAR(lookup(tex, st, st, 0, 1, 1e-5f)[0], sum / 4 / 65535.0f, 2e-5) << k;
        EXPECT_LE(tileCacheBytes(), 500 * 1024);
    }
}

// A file of one tile of side x side texels, one 8-bit channel of the value 100.
void writeOneTileFile(const std::string& path, uint32_t side) {
    // Every one of the side x side one-byte texels holds 100.
    const std::vector<uint8_t> tile(size_t(side) * side, 100);
    // The tile size passed equals the image side, so the file is one tile; the writer returns 0 on
    // success.
    ASSERT_EQ(image::writeTiffImage(path.c_str(), tile.data(), int(side), int(side), 1, 8, 1,
                                    COMPRESSION_LZW, int(side), int(side)),
              0);
}

TEST_F(TextureTest, TilesLargerThanTheTextureMemoryAreRefused) {
    // 500 KB is 512000 bytes: a tile of 704 x 704 bytes fits, one of 720 x 720 does not.
    const std::string fits = dir.file("fits.tex"), tooLarge = dir.file("large.tex");
    // 704 x 704 = 495616 bytes is under 512000; 720 x 720 = 518400 is over.
    writeOneTileFile(fits, 704);
    writeOneTileFile(tooLarge, 720);
    testsupport::RecordingSession session;
    RtInt kilobytes = 500;
    RiOption("limits", "texturememory", &kilobytes, RI_NULL);
    ErrorRecorder errors;
    EXPECT_NEAR(lookup(fits, 0.5f, 0.5f, 0, 1)[0], 100 / 255.0f, 1e-6);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    // The refused tile gives the 0.25 fill and a BADFILE report naming level 0 of that file.
    EXPECT_EQ(lookup(tooLarge, 0.5f, 0.5f, 0, 1, 0, 0.25f)[0], 0.25f);
    ASSERT_GE(errors.count(), 1u);
    EXPECT_EQ(errors.errors()[0].code, RIE_BADFILE);
    EXPECT_EQ(errors.errors()[0].message,
              "\"" + tooLarge + "\": level 0: a level with unusable tiles");
    // The one that fits still reads, alone in the cache.
    EXPECT_NEAR(lookup(fits, 0.2f, 0.7f, 0, 1)[0], 100 / 255.0f, 1e-6);
    // Afterwards only the fitting tile's 495616 bytes are held.
    EXPECT_EQ(tileCacheBytes(), 704 * 704);
}

TEST_F(TextureTest, PicturesBecomeSquarePyramids) {
    const struct {
        int width, height, level, size;
    } CASES[] = {{100, 60, 7, 128}, {80, 80, 6, 64}, {1, 1, 0, 1}, {64, 2, 6, 64}};
    // In these cases the finest size is the power of two nearest the longer side: 100 goes up to
    // 128, 80 down to 64, 64 x 2 to 64 and 1 x 1 to 1. finestLevel is its base-2 logarithm.
    // Pictures are untiled and wrap periodically.
    for (const auto& c : CASES) {
        // Every case reuses p.tif, so the reset makes it open afresh rather than be found from the
        // previous case.
        resetTexturesForTests();
        const std::string path = dir.file("p.tif");
        ASSERT_TRUE(writeConstantPicture(path, c.width, c.height, {0.5f}));
        Texture* t = findTexture(path.c_str());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->tiled, 0);
        EXPECT_EQ(t->finestLevel, c.level) << c.width << "x" << c.height;
        EXPECT_EQ(t->finestSize, c.size) << c.width << "x" << c.height;
        EXPECT_EQ(t->sWrap, WRAP_PERIODIC);
        EXPECT_EQ(t->tWrap, WRAP_PERIODIC);
    }
}

TEST_F(TextureTest, PictureLevelsAreBuiltOnDemand) {
    const std::string path = dir.file("checker.tif");
    ASSERT_TRUE(
        writePicture(path, 64, 64, 1, 8, [](int x, int y, int) { return float((x + y) % 2); }));
    const float s = 10.0f / 63.0f, t = 20.0f / 63.0f;
    // A near-point lookup reads the picture's finest level and counts no miss.
    EXPECT_NEAR(lookup(path, s, t, 0, 1, 0.0001f)[0], 0.0f, 1e-5);
    Texture* tex = findTexture(path.c_str());
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->misses, 0);
    const int64_t before = tex->bytesNow;
    // A half-width lookup needs a coarser level, which is built only now, so misses and bytesNow
    // both grow.
    EXPECT_NEAR(lookup(path, s, t, 0, 1, 0.5f)[0], 127 / 255.0f, 1e-6);
    EXPECT_GT(tex->misses, 0);
    EXPECT_GT(tex->bytesNow, before);
}

TEST_F(TextureTest, OversizedPictureIsRefused) {
    const std::string path = dir.file("wide.tif");
    // One texel wider than MAX_PICTURE_SIDE, two rows high.
    ASSERT_TRUE(writeConstantPicture(path, MAX_PICTURE_SIDE + 1, 2, {1.0f}));
    ErrorRecorder errors;
    EXPECT_EQ(lookup(path, 0.5f, 0.5f, 0, 1, 0, 0.125f)[0], 0.125f);
    // The reason, then the name that follows every refused texture: both refused-file reports,
    // so that the repeat rule prints the reason alone.
    ASSERT_EQ(errors.count(), 2u) << errors.summary();
    EXPECT_EQ(errors.errors()[0].code, RIE_BADFILE);
    EXPECT_NE(errors.errors()[0].message.find("larger than 10240 texels a side"),
              std::string::npos);
    EXPECT_EQ(errors.errors()[1].code, RIE_BADFILE);
    // Refused once; later lookups are silent.
    const size_t reports = errors.count();
    // A second lookup of the refused picture adds no report.
    lookup(path, 0.5f, 0.5f, 0, 1);
    EXPECT_EQ(errors.count(), reports);
}

TEST_F(TextureTest, MissingTexturesGiveTheFillOncePerWorld) {
    ErrorRecorder errors;
    const std::string missing = dir.file("none.tex");
    // The missing file gives the 0.5 fill in all three channels, with a NOFILE report and then a
    // BADFILE report carrying the bare path.
    EXPECT_EQ(lookup(missing, 0.5f, 0.5f, 0, 3, 0, 0.5f), std::vector<float>(3, 0.5f));
    ASSERT_EQ(errors.count(), 2u);
    EXPECT_EQ(errors.errors()[0].code, RIE_NOFILE);
    EXPECT_EQ(errors.errors()[0].message, "Could not find texture file \"" + missing + "\"");
    EXPECT_EQ(errors.errors()[1].code, RIE_BADFILE);
    EXPECT_EQ(errors.errors()[1].message, missing);
    // A second lookup in the same world stays silent.
    lookup(missing, 0.1f, 0.1f, 0, 1);
    EXPECT_EQ(errors.count(), 2u);
    // The next world opens it again, and reports again.
    printTextureStats(nullptr, false);
    lookup(missing, 0.1f, 0.1f, 0, 1);
    EXPECT_EQ(errors.count(), 4u);
    // Null and empty names are no texture, without a report.
    EXPECT_EQ(findTexture(nullptr), nullptr);
    EXPECT_EQ(findTexture(""), nullptr);
    EXPECT_EQ(errors.count(), 4u);
}

TEST_F(TextureTest, ATextureOfAnEarlierWorldIsNeverReadFromTheCache) {
    const std::string tex = makeTexture("w", 16, 16, 1, [](int, int, int) { return 0.2f; });
    // 0.2 is stored as 51 of 255.
    EXPECT_NEAR(lookup(tex, 0.5f, 0.5f, 0, 1)[0], 51 / 255.0f, 1e-6);
    printTextureStats(nullptr, false);  // end of the world: the texture is deleted
    EXPECT_EQ(textureCount(), 0);
    // Same name and path, new contents: the slots of the old texture must not answer.
    makeTexture("w", 16, 16, 1, [](int, int, int) { return 0.6f; });
    EXPECT_NEAR(lookup(tex, 0.5f, 0.5f, 0, 1)[0], 153 / 255.0f, 1e-6);
}

TEST_F(TextureTest, ADamagedTileGivesTheFillAndOneReport) {
    const std::string tex = makeTexture("d", 64, 64, 1, [](int, int, int) { return 1.0f; });
    ASSERT_TRUE(testsupport::damageFirstTile(tex));  // the finest level's only tile
    ErrorRecorder errors;
    // Five lookups at s from 0.3 to 0.7 all fall in the damaged tile. Each gives the 0.125 fill,
    // but only one RIE_SYSTEM report naming the file is made.
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(lookup(tex, 0.3f + 0.1f * k, 0.5f, 0, 3, 0, 0.125f),
                  std::vector<float>(3, 0.125f));
    }
    ASSERT_EQ(errors.count(), 1u) << errors.summary();
    EXPECT_EQ(errors.errors()[0].code, RIE_SYSTEM);
    EXPECT_NE(errors.errors()[0].message.find(tex), std::string::npos);
    // The coarser levels are intact.
    EXPECT_NEAR(lookup(tex, 0.5f, 0.5f, 0, 1, 0.5f)[0], 1.0f, 1e-6);
}

TEST_F(TextureTest, AFileRemovedAfterItsFirstLookupStillReads) {
    const std::string tex =
        makeTexture("gone", 256, 256, 1, [](int x, int, int) { return x < 128 ? 0.0f : 1.0f; });
    // s = 0.1 lands in the left half, where texels are 0; this first lookup opens the file before
    // it is removed.
    EXPECT_EQ(lookup(tex, 0.1f, 0.5f, 0, 1)[0], 0.0f);
    std::filesystem::remove(tex);
    ErrorRecorder errors;
    // Other tiles and other levels come from the handle that stays open.
    EXPECT_NEAR(lookup(tex, 0.9f, 0.5f, 0, 1)[0], 1.0f, 1e-6);
    // Width 0.2 around s = 0.25 spans 0.15 to 0.35, all in the left half, so the coarser level
    // still averages to 0.
    EXPECT_NEAR(lookup(tex, 0.25f, 0.5f, 0, 1, 0.2f)[0], 0.0f, 1e-6);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

// Writes a tiled file by hand: one directory per entry of (width, channels).
void writeTiledFile(const std::string& path, const std::vector<std::pair<int, int>>& dirs) {
    // Mode "w" creates the file. Each entry writes one square directory of width x width texels in
    // 16 x 16 tiles.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (const auto& [width, channels] : dirs) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(width));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(16));
        TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(16));
        // Every tile holds 200, so a well-formed file reads 200/255 anywhere.
        std::vector<uint8_t> tile(size_t(16 * 16 * channels), 200);
        // Tiles are written in steps of 16 across each axis; the widths used here are multiples of
        // 16.
        for (int y = 0; y < width; y += 16) {
            for (int x = 0; x < width; x += 16) {
                TIFFWriteTile(t, tile.data(), uint32_t(x), uint32_t(y), 0, 0);
            }
        }
        // TIFFWriteDirectory finishes this directory and starts the next, so each entry becomes
        // one level.
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// Sets the value of a short or long tag of a directory (0 the first) in a little-endian file.
void patchDirectoryTag(const std::string& path, int directory, uint16_t tag, uint32_t value) {
    std::vector<uint8_t> b = testsupport::readBytes(path);
    ASSERT_GE(b.size(), 8u);
    // Only little-endian files ('I') are handled; the offset of the first directory sits at byte
    // 4.
    ASSERT_EQ(b[0], 'I');
    auto u32 = [&](size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
    };
    uint32_t ifd = u32(4);
    for (int d = 0; d < directory; ++d) {
        ASSERT_LT(ifd + 2u, b.size());
        // A directory is a 2-byte entry count, then 12-byte entries, then the 4-byte offset of the
        // next directory; this follows that offset once per directory skipped.
        ifd = u32(ifd + 2 + 12 * size_t(b[ifd] | b[ifd + 1] << 8));
        ASSERT_NE(ifd, 0u);
    }
    const uint16_t count = uint16_t(b[ifd] | b[ifd + 1] << 8);
    for (uint32_t i = 0; i < count; ++i) {
        // Each entry holds tag (2 bytes), type (2), count (4) and value (4, at e + 8).
        uint8_t* e = &b[ifd + 2 + 12 * i];
        if ((e[0] | e[1] << 8) == tag) {
            // The value field is zeroed first, so a two-byte write leaves no old upper bytes
            // behind.
            std::memset(e + 8, 0, 4);
            // Copies two bytes of value for a SHORT entry and four otherwise, then writes the
            // whole file back.
            std::memcpy(e + 8, &value, (e[2] | e[3] << 8) == TIFF_SHORT ? 2 : 4);
            testsupport::writeBytes(path, b);
            return;
        }
    }
    FAIL() << "tag " << tag << " not found";
}

TEST_F(TextureTest, HostileTextureFilesAreRefusedWithAReport) {
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> dirs;
        uint16_t patchTag;
        uint32_t patchValue;
        int patchDirectory = 0;
    } CASES[] = {
        {"level with other channels", {{32, 3}, {16, 1}}, 0, 0},
        {"zero tile width", {{32, 1}, {16, 1}}, TIFFTAG_TILEWIDTH, 0},
        {"zero tile length", {{32, 1}, {16, 1}}, TIFFTAG_TILELENGTH, 0},
        {"huge tiles", {{32, 1}}, TIFFTAG_TILEWIDTH, 0x40000000},
        // Found by fuzzing: the failed read of the next level left the handle on no
        // directory, and the first tile read through it crashed inside the TIFF library.
        {"unreadable second level", {{32, 1}, {16, 1}}, TIFFTAG_BITSPERSAMPLE, 0, 1},
    };
    // Each case writes a fresh hostile.tex after a reset and patches one tag when patchTag is
    // nonzero. A point lookup and a wide lookup must both give the 0.375 fill with at least one
    // report, and no texture may remain under that path.
    for (const auto& c : CASES) {
        resetTexturesForTests();
        const std::string path = dir.file("hostile.tex");
        writeTiledFile(path, c.dirs);
        if (c.patchTag != 0) {
            patchDirectoryTag(path, c.patchDirectory, c.patchTag, c.patchValue);
        }
        ErrorRecorder errors;
        EXPECT_EQ(lookup(path, 0.5f, 0.5f, 0, 1, 0, 0.375f)[0], 0.375f) << c.name;
        EXPECT_EQ(lookup(path, 0.2f, 0.7f, 0, 1, 0.3f, 0.375f)[0], 0.375f) << c.name;
        EXPECT_GE(errors.count(), 1u) << c.name;
        EXPECT_EQ(findTexture(path.c_str()), nullptr) << c.name;
    }
    // The well-formed file reads.
    resetTexturesForTests();
    const std::string good = dir.file("good.tex");
    writeTiledFile(good, {{32, 1}, {16, 1}});
    EXPECT_NEAR(lookup(good, 0.5f, 0.5f, 0, 1)[0], 200 / 255.0f, 1e-6);
}

// ---- Environments ---------------------------------------------------------------------------

TEST_F(TextureTest, EnvironmentLooksUpTheFaceOfTheLargestAxis) {
    // The six faces in +x, -x, +y, -y, +z, -z order.
    const char* SUFFIX[6] = {"px", "nx", "py", "ny", "pz", "nz"};
    std::string names[6];
    const char* faces[6];
    for (int k = 0; k < 6; ++k) {
        names[k] = dir.file(std::string(SUFFIX[k]) + ".tif");
        // Face k is constant, with red (k + 1) x 30 / 255, green 0.5 and blue 1, so red alone
        // tells which face answered.
        ASSERT_TRUE(
            writeConstantPicture(names[k], 16, 16, {float(k + 1) * 30 / 255.0f, 0.5f, 1.0f}));
        faces[k] = names[k].c_str();
    }
    const std::string env = dir.file("cube.env");
    makeCubeFaceFile(faces, env.c_str(), 90);
    const struct {
        float d[3];
        int face;
    } CASES[] = {
        {{2, 0.3f, -0.4f}, 0}, {{-2, 0.3f, 0.4f}, 1}, {{0.3f, 5, -1}, 2},
        {{0.1f, -5, 1}, 3},    {{-0.6f, 0.2f, 1}, 4}, {{0.6f, -0.2f, -1}, 5},
    };
    TextureArgs args;
    args.channelCount = 3;
    // The cross (64 x 48) is stretched to a 64 x 64 square whose integer blends may lose one
    // step.
    const float step = 1.01f / 255;
    // The face is the axis of the largest absolute component, with its sign. For example, (2, 0.3,
    // -0.4) gives +x, face 0, and (-0.6, 0.2, 1) gives +z, face 4.
    for (const auto& c : CASES) {
        float out[3] = {-1, -1, -1};
        environmentLookup(env.c_str(), 0, 3, c.d, out, args);
        EXPECT_NEAR(out[0], float(c.face + 1) * 30 / 255.0f, step) << c.face;
        // Green 0.5 reads back as 128/255, within one step.
        EXPECT_NEAR(out[1], 128 / 255.0f, step);
        EXPECT_NEAR(out[2], 1.0f, step);
    }
    Texture* t = findTexture(env.c_str());
    ASSERT_NE(t, nullptr);
    // Environment lookups leave the stored width at zero.
    EXPECT_EQ(t->lastSWidth, 0.0f);
}

TEST_F(TextureTest, EnvironmentWithoutALargestAxisOrTexture) {
    const std::string picture = dir.file("e.tif");
    ASSERT_TRUE(writeConstantPicture(picture, 16, 16, {1.0f, 1.0f, 1.0f}));
    const struct {
        const char* name;
        float d[3];
    } ZERO[] = {
        {"tie of two", {1, 1, 0}}, {"zero", {0, 0, 0}},       {"three equal", {-2, 2, 2}},
        {"NaN", {NaN, 0, 1}},      {"infinite", {INF, 0, 0}}, {"all NaN", {NaN, NaN, NaN}},
    };
    // For one and for three components, a direction whose largest absolute component is tied, zero
    // or not finite gives 0 in each asked-for component. Slots past the count keep their -1.
    for (int components : {1, 3}) {
        TextureArgs args;
        args.channelCount = components;
        args.fill = 0.5f;
        for (const auto& c : ZERO) {
            float out[3] = {-1, -1, -1};
            environmentLookup(picture.c_str(), 0, components, c.d, out, args);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(out[i], i < components ? 0.0f : -1.0f) << c.name << " " << i;
            }
        }
        ErrorRecorder errors;
        float out[3] = {-1, -1, -1};
        const float d[3] = {0, 0, 1};
        // A missing environment gives the 0.5 fill in each asked-for component instead of 0.
        environmentLookup(dir.file("none.env").c_str(), 0, components, d, out, args);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(out[i], i < components ? 0.5f : -1.0f) << i;
        }
    }
}

// ---- Statistics -----------------------------------------------------------------------------

std::string printed(bool statistics) {
    // Prints into a temporary file, rewinds and reads it back whole, so the test can compare exact
    // text.
    std::FILE* f = std::tmpfile();
    printTextureStats(f, statistics);
    std::rewind(f);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, f)) {
        text += buffer;
    }
    std::fclose(f);
    return text;
}

TEST_F(TextureTest, StatisticsListTheWorldsTexturesNewestFirst) {
    const std::string a = makeTexture("a", 16, 16, 1, [](int, int, int) { return 0.5f; });
    const std::string b = makeTexture("b", 16, 16, 1, [](int, int, int) { return 0.5f; });
    // a is looked up once and b twice, and b was opened after a.
    lookup(a, 0.5f, 0.5f, 0, 1);
    lookup(b, 0.5f, 0.5f, 0, 1);
    lookup(b, 0.2f, 0.5f, 0, 1);
    Texture* ta = findTexture(a.c_str());
    Texture* tb = findTexture(b.c_str());
    ASSERT_TRUE(ta && tb);
    char line[1024];
    std::string want = "Texture stats:\n";
    // b, the newer texture, is listed first as 1, and a follows as 2.
    std::snprintf(line, sizeof line, "  1:%s:\t%lld probes, %lld missed, %lld collisions\n",
                  tb->path, (long long)tb->probes, (long long)tb->misses,
                  (long long)tb->collisions);
    want += line;
    std::snprintf(line, sizeof line, "  2:%s:\t%lld probes, %lld missed, %lld collisions\n",
                  ta->path, (long long)ta->probes, (long long)ta->misses,
                  (long long)ta->collisions);
    want += line;
    // The totals line sums the probes, misses and collisions of both textures; memory peak and
    // current use are printed in whole kilobytes, rounded down.
    const TextureMemory m = textureMemoryCounters();
    std::snprintf(line, sizeof line,
                  "  2 textures:\t%lld probes, %lld missed, %lld collisions\n  Texture memory: "
                  "%lldk peak, %lldk now\n",
                  (long long)(ta->probes + tb->probes), (long long)(ta->misses + tb->misses),
                  (long long)(ta->collisions + tb->collisions), (long long)(m.peak / 1024),
                  (long long)(m.now / 1024));
    want += line;
    EXPECT_EQ(printed(true), want);
    // Printing ended the world, so no textures remain.
    EXPECT_EQ(textureCount(), 0);
    // Nothing to say for a world without textures, or without the statistics bit.
    EXPECT_EQ(printed(true), "");
    lookup(a, 0.5f, 0.5f, 0, 1);
    // With statistics off, nothing is printed, yet the world still ends and a is gone.
    EXPECT_EQ(printed(false), "");
    EXPECT_EQ(textureCount(), 0);
}

}  // namespace
}  // namespace pavo::shading
