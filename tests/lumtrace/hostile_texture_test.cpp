// Small hostile texture files and pictures, read the three ways a user can: lumtrace's texture
// lookups, MakeTexture in lumtrace and MakeTexture in prevu. Each must cost little memory
// whatever it declares, be reported once in words that say what is wrong, and leave the
// sanitizers quiet (their reports end the program with a failing status).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/hostile_tiff.h"
#include "support/pictures.h"
#include "support/run_program.h"

namespace {

using pavo::testsupport::blobTiles;
using pavo::testsupport::oneStripTiff;
using pavo::testsupport::ProgramResult;
using pavo::testsupport::RawTiff;
using pavo::testsupport::rawTiffBytes;
using pavo::testsupport::readFile;
using pavo::testsupport::runProgram;
using pavo::testsupport::ScratchDir;

#if defined(PAVO_LUMTRACE_PATH) && defined(PAVO_PEAKMEM_PATH)

// A 4 x 4 picture of a sphere painted with the texture.
std::string textureScene(const std::string& texture, int textureKb = 0) {
    std::string rib = "Format 4 4 1\nDisplay \"out.tif\" \"file\" \"rgb\"\n";
    if (textureKb > 0) {
        rib += "Option \"limits\" \"texturememory\" [" + std::to_string(textureKb) + "]\n";
    }
    return rib +
           "Projection \"perspective\" \"fov\" [40]\nTranslate 0 0 5\nWorldBegin\n"
           "LightSource \"distantlight\" 1\nSurface \"paintedplastic\" \"texturename\" [\"" +
           texture + "\"]\nSphere 1 -1 1 360\nWorldEnd\n";
}

std::string makeTextureScene(const std::string& picture) {
    return "MakeTexture \"" + picture + "\" \"made.tex\" \"periodic\" \"periodic\" \"box\" 1 1\n";
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(HostileTextures, CostLittleAndAreReportedOnceForWhatTheyAre) {
    ScratchDir dir;
    const std::vector<uint8_t> bigBlob =
        pavo::testsupport::deflatedZeroTile(dir.file("b.tif"), 4096, 4);
    const std::vector<uint8_t> smallBlob =
        pavo::testsupport::deflatedZeroTile(dir.file("s.tif"), 1024, 4);
    ASSERT_FALSE(bigBlob.empty());
    ASSERT_FALSE(smallBlob.empty());
    // Tiles of 4096 x 4096 RGBA (64 MiB each) over 32768 x 32768 texels, all 64 of them the
    // same small deflated blob: decoded, each tile is as large as it declares.
    pavo::testsupport::writeBytes(dir.file("shared.tex"),
                                  rawTiffBytes(blobTiles(32768, 4096, bigBlob, true)));
    pavo::testsupport::writeBytes(dir.file("fits.tex"),
                                  rawTiffBytes(blobTiles(32768, 1024, smallBlob, true)));
    // 150 bytes declaring 10240 x 10240 texels of 20 samples; 30000 x 30000 RGBA from a few
    // deflated bytes.
    pavo::testsupport::writeBytes(dir.file("strip20.tif"),
                                  rawTiffBytes(oneStripTiff(10240, 20, 1, 16)));
    pavo::testsupport::writeBytes(dir.file("rgba30k.tif"),
                                  rawTiffBytes(oneStripTiff(30000, 4, 8, 28)));
    // Tiles beyond count: libtiff refuses the file for its own reason.
    RawTiff overflow = oneStripTiff(1 << 30, 4, 8, 10);
    overflow.tileSide = 16;
    pavo::testsupport::writeBytes(dir.file("overflow.tex"), rawTiffBytes(overflow));
    // A texture file cut in half: its directories are at its end.
    ASSERT_TRUE(pavo::testsupport::writeConstantPicture(dir.file("good.tif"), 64, 64, {0.5f}));
    {
        dir.write("make.rib", makeTextureScene("good.tif"));
        const ProgramResult made = runProgram(PAVO_LUMTRACE_PATH, dir.path(), {"make.rib"});
        ASSERT_EQ(made.status, 0) << made.err;
        std::vector<uint8_t> bytes = pavo::testsupport::readBytes(dir.file("made.tex"));
        ASSERT_GT(bytes.size(), 100u);
        const std::vector<uint8_t> whole = bytes;
        bytes.resize(bytes.size() / 2);
        pavo::testsupport::writeBytes(dir.file("half.tex"), bytes);
        // Cut where its first directory starts.
        const size_t first = whole[4] | whole[5] << 8 | whole[6] << 16 | size_t(whole[7]) << 24;
        ASSERT_LT(first, whole.size());
        pavo::testsupport::writeBytes(dir.file("headless.tex"),
                                      std::vector<uint8_t>(whole.begin(), whole.begin() + first));
    }
    ASSERT_TRUE(pavo::testsupport::writeConstantPicture(dir.file("wide.tif"), 10241, 2, {1.0f}));

    enum Way { LOOKUP, MAKE, PREVU_MAKE };
    const struct {
        const char* name;
        Way way;
        std::string file;
        int textureKb;
        std::string message;  // what the one report says (empty: no report)
    } CASES[] = {
        {"tiles larger than the texture memory", LOOKUP, "shared.tex", 0,
         "\"./shared.tex\": level 0: a level with unusable tiles"},
        {"the same with 500 KB of texture memory", LOOKUP, "shared.tex", 500,
         "\"./shared.tex\": level 0: a level with unusable tiles"},
        {"tiles that fit the texture memory", LOOKUP, "fits.tex", 0, ""},
        {"strip far shorter than its picture", LOOKUP, "strip20.tif", 0,
         "\"./strip20.tif\": TIFF image of 10240 x 10240 x 20 samples is larger than its data "
         "could hold"},
        {"strip far shorter than its picture, made", MAKE, "strip20.tif", 0,
         "\"strip20.tif\": TIFF image of 10240 x 10240 x 20 samples is larger than its data "
         "could hold"},
        {"a few deflated bytes for 30000 x 30000", MAKE, "rgba30k.tif", 0,
         "\"rgba30k.tif\": TIFF image of 30000 x 30000 x 4 samples is larger than its data could "
         "hold"},
        {"tile count beyond the integers", LOOKUP, "overflow.tex", 0,
         "\"./overflow.tex\": TIFFNumberOfTiles: Integer overflow in TIFFNumberOfTiles"},
        // libtiff's own reasons, whatever their words.
        {"texture file cut in half", LOOKUP, "half.tex", 0, ": the level cannot be read: TIFF"},
        {"texture file cut before its first directory", LOOKUP, "headless.tex", 0,
         "\"./headless.tex\": TIFF"},
        {"picture wider than a texture can be", LOOKUP, "wide.tif", 0,
         "\"./wide.tif\": a 10241 x 2 picture is larger than 10240 texels a side"},
#if defined(PAVO_PREVU_PATH)
        {"a few deflated bytes for 30000 x 30000, made by prevu", PREVU_MAKE, "rgba30k.tif", 0,
         "\"rgba30k.tif\": TIFF image of 30000 x 30000 x 4 samples is larger than its data could "
         "hold"},
#endif
    };
    // Freed buffers are given back at once, so that the peak is what the program holds.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    const bool asan = asanOptions != nullptr;
    const std::string asanBefore = asan ? asanOptions : "";
    setenv("ASAN_OPTIONS", (asanBefore + ":quarantine_size_mb=0").c_str(), 1);
    // The result, and the program's peak memory in kilobytes.
    auto run = [&](Way way, const std::string& scene, long& peakKb) {
        dir.write("scene.rib", scene);
        const char* program = PAVO_LUMTRACE_PATH;
#if defined(PAVO_PREVU_PATH)
        if (way == PREVU_MAKE) {
            program = PAVO_PREVU_PATH;
        }
#endif
        (void)way;
        const ProgramResult r =
            runProgram(PAVO_PEAKMEM_PATH, dir.path(), {"peak.txt", program, "scene.rib"});
        peakKb = std::atol(readFile(dir.file("peak.txt")).c_str());
        return r;
    };
    // What the programs cost with a well-formed texture and picture.
    long lookupBase = 0, makeBase = 0, prevuBase = 0;
    EXPECT_EQ(run(LOOKUP, textureScene("good.tif"), lookupBase).status, 0);
    EXPECT_EQ(run(MAKE, makeTextureScene("good.tif"), makeBase).status, 0);
    EXPECT_EQ(run(PREVU_MAKE, makeTextureScene("good.tif"), prevuBase).status, 0);
    for (const auto& c : CASES) {
        long peakKb = 0;
        const ProgramResult r = run(
            c.way, c.way == LOOKUP ? textureScene(c.file, c.textureKb) : makeTextureScene(c.file),
            peakKb);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(countOf(r.err, "Sanitizer"), 0) << c.name;
        EXPECT_EQ(countOf(r.err, "ERROR"), c.message.empty() ? 0 : 1) << c.name << "\n" << r.err;
        if (!c.message.empty()) {
            EXPECT_EQ(countOf(r.err, c.message), 1) << c.name << "\n" << r.err;
        }
        EXPECT_EQ(countOf(r.err, "not found"), 0) << c.name << "\n" << r.err;
        // A refused file costs a few megabytes at most; tiles that are read, the texture memory.
        const long base = c.way == LOOKUP ? lookupBase : c.way == MAKE ? makeBase : prevuBase;
        const long allowedKb = 8 * 1024 + (c.message.empty() ? 10 * 1024 + 8 * 1024 : 0);
        EXPECT_LT(peakKb - base, allowedKb) << c.name << ": " << peakKb << " KB";
    }
    if (asan) {
        setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
}

#endif

}  // namespace
