// Textured surfaces rendered by the ray tracer: a probe shader whose colour is
// texture(name, s, t), and the standard paintedplastic, on a square whose (s, t) run across
// the picture. Pixel values follow from the texture's texels: exact where the footprint lies
// on one colour.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/errors.h"
#include "frontend/rib/reader.h"
#include "frontend/ri.h"
#include "shading/loader.h"
#include "shading/maketexture.h"
#include "shading/optable.h"
#include "support/error_recorder.h"
#include "support/pictures.h"

namespace pavo::raytrace {
namespace {

using testsupport::ErrorRecorder;
using testsupport::ScratchDir;

// surface texprobe(string name = "") { Ci = color texture(name, s, t); Oi = 1; }
const char* const TEXPROBE = R"(version PAVO 2.4.0h
surface texprobe
param	string	name		""
local	string	$_str_0 	""
initcode 0
	return
code
	pushf	t 
	pushf	s 
	pushif	0 
	pushs	name 
	pushif	2 
	pushif	2 
	ctexture
	popc	Ci 
	return_area
	pushif	1 
	cset	Oi 
	return
)";

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Renders a w x w frame (orthographic, one sample through a one-pixel box, no dither) into
// memory; `world` is RIB between WorldBegin and WorldEnd.
Picture render(int w, const std::string& world) {
    static const bool loaded = [] {
        shading::registerOps();
        return shading::loadShaderFromText("texprobe", TEXPROBE, "texprobe.shadex") != nullptr;
    }();
    EXPECT_TRUE(loaded);
    Picture p;
    p.width = p.height = w;
    p.rgba.assign(size_t(w) * w * 4, 0xAB);
    RiBegin(RI_NULL);
    RiFormat(w, w, 1);
    RiPixelSamples(1, 1);
    RiPixelFilter(RiBoxFilter, 1, 1);
    RiQuantize(RI_RGBA, 255, 0, 255, 0);
    void* address = p.rgba.data();
    RiDisplay("memory", "memory", RI_RGBA, "framebufferaddr", &address, RI_NULL);
    RtString silent = "silent";
    RiOption("runtime", "verbosity", &silent, RI_NULL);
    frontend::parseRibBytes("WorldBegin\n" + world + "WorldEnd\n", "scene.rib");
    RiEnd();
    return p;
}

// The square filling the screen: s runs left to right, t top to bottom.
const char* const SQUARE =
    "Polygon \"P\" [-1 -1 1  1 -1 1  1 1 1  -1 1 1] \"st\" [0 1  1 1  1 0  0 0]\n";

struct Rgb {
    int r, g, b;
};

void expectPixel(const Picture& p, int x, int y, Rgb c) {
    const uint8_t* px = p.at(x, y);
    EXPECT_EQ(px[0], c.r) << x << "," << y;
    EXPECT_EQ(px[1], c.g) << x << "," << y;
    EXPECT_EQ(px[2], c.b) << x << "," << y;
    EXPECT_EQ(px[3], 255) << x << "," << y;
}

// A texture file of a 32 x 32 picture in four quadrants: A upper left and lower right.
std::string makeQuadrants(const ScratchDir& dir, Rgb a, Rgb b) {
    const std::string picture = dir.file("quads.tif"), texture = dir.file("quads.tex");
    EXPECT_TRUE(testsupport::writePicture(picture, 32, 32, 3, 8, [&](int x, int y, int c) {
        const Rgb& q = (x < 16) == (y < 16) ? a : b;
        return float(c == 0 ? q.r : (c == 1 ? q.g : q.b)) / 255.0f;
    }));
    shading::makeTextureFile(picture.c_str(), texture.c_str(), "clamp", "clamp");
    return texture;
}

// Pixels whose whole footprint lies inside one quadrant: the texel coordinate s x 31 of
// the pixel centre at most 15 or at least 16, in both directions.
void expectQuadrants(const Picture& p, Rgb a, Rgb b) {
    int checked = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const float s = (float(x) + 0.5f) / float(p.width) * 31;
            const float t = (float(y) + 0.5f) / float(p.height) * 31;
            const bool sPure = s <= 14.9f || s >= 16.1f, tPure = t <= 14.9f || t >= 16.1f;
            if (sPure && tPure) {
                expectPixel(p, x, y, (s < 16) == (t < 16) ? a : b);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, p.width * p.height / 2);
}

TEST(TextureRender, ConstantTextureGivesItsColourExactly) {
    ScratchDir dir;
    ErrorRecorder errors;
    const std::string picture = dir.file("c.tif"), texture = dir.file("c.tex");
    // 24 x 20 texels: stretched to 32 x 32 on the way.
    ASSERT_TRUE(testsupport::writeConstantPicture(picture, 24, 20,
                                                  {200 / 255.0f, 100 / 255.0f, 50 / 255.0f}));
    shading::makeTextureFile(picture.c_str(), texture.c_str(), "periodic", "periodic");
    const Picture p = render(16, "Surface \"texprobe\" \"name\" \"" + texture + "\"\n" + SQUARE);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            expectPixel(p, x, y, {200, 100, 50});
        }
    }
}

TEST(TextureRender, QuadrantsShowTheirColoursAtKnownPixels) {
    ScratchDir dir;
    ErrorRecorder errors;
    const Rgb a{51, 102, 153}, b{255, 204, 0};
    const std::string texture = makeQuadrants(dir, a, b);
    const Picture p = render(64, "Surface \"texprobe\" \"name\" \"" + texture + "\"\n" + SQUARE);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    expectQuadrants(p, a, b);
}

TEST(TextureRender, PaintedPlasticShowsTheMap) {
    ScratchDir dir;
    ErrorRecorder errors;
    const Rgb a{51, 102, 153}, b{255, 204, 0};
    const std::string texture = makeQuadrants(dir, a, b);
    // Lit by an ambient light of 1 alone, the surface colour is the texture's.
    const Picture p = render(64,
                             "LightSource \"ambientlight\" 1 \"intensity\" [1]\n"
                             "Surface \"paintedplastic\" \"texturename\" \"" +
                                 texture + "\" \"Kd\" [0] \"Ks\" [0]\n" + SQUARE);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    expectQuadrants(p, a, b);
}

TEST(TextureRender, DamagedTextureGivesTheFillAndOneReport) {
    ScratchDir dir;
    const std::string picture = dir.file("d.tif"), texture = dir.file("d.tex");
    ASSERT_TRUE(testsupport::writeConstantPicture(picture, 64, 64, {1.0f, 1.0f, 1.0f}));
    shading::makeTextureFile(picture.c_str(), texture.c_str(), "periodic", "periodic");
    ASSERT_TRUE(testsupport::damageFirstTile(texture));
    ErrorRecorder errors;
    const Picture p = render(64, "Surface \"texprobe\" \"name\" \"" + texture + "\"\n" + SQUARE);
    ASSERT_EQ(errors.count(), 1u) << errors.summary();
    EXPECT_EQ(errors.errors()[0].code, RIE_SYSTEM);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            expectPixel(p, x, y, {0, 0, 0});
        }
    }
}

}  // namespace
}  // namespace pavo::raytrace
