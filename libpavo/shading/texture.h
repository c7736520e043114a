#pragma once

// Textures: files opened by name for the rest of a world, filtered lookups over their
// mip-map levels, environment lookups on a 4 x 3 cross of cube faces, the tile cache shared
// by all textures, and the texture statistics printed at world end.
//
// Two kinds of file are read. A texture file (made by MakeTexture) is a tiled TIFF whose
// directories are the levels, finest first; its tiles are read on demand into the cache. Any
// other TIFF picture is loaded whole and stretched to a square power-of-two pyramid whose
// coarser levels are built on demand.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frontend/named_hash.h"

struct tiff;

namespace pavo::shading {

// Wrap mode per direction, as the image description of a texture file names it.
enum WrapMode : uint8_t { WRAP_PERIODIC = 0, WRAP_CLAMP = 1, WRAP_BLACK = 2 };

// The wrap mode of a word: "periodic", "clamp", "black"; anything else reads as periodic.
WrapMode wrapModeOf(const std::string& word);
// The two wrap modes of an image description "<s word> <t word>" (null: periodic both).
void parseWrapDescription(const char* description, WrapMode& sWrap, WrapMode& tWrap);

// Jenkins' lookup2 hash of a byte string with an initial value.
uint32_t lookup2Hash(const uint8_t* bytes, size_t length, uint32_t initial);

// Pyramid levels a picture can have: the finest is 2^13 = 8192 texels square.
constexpr int PYRAMID_LEVELS = 14;
// Largest picture side that the pyramid holds (a larger one would need a 16384 level).
constexpr int MAX_PICTURE_SIDE = 10240;
// Channels one lookup may ask for.
constexpr int MAX_LOOKUP_CHANNELS = 16;

// The optional arguments of one texture call.
struct TextureArgs {
    float swidth = 1, twidth = 1;
    float sblur = 0, tblur = 0;
    int channelCount = 1;
    float fill = 0;  // value of a missing texture or of a channel the file lacks
    int pass = 0;    // differencing pass of the run that made the call (0 main)
};

class Texture;

// One directory (mip-map level) of a texture file. `id` names the level in the tile cache
// for the life of the program, so that a slot filled for a texture that has since been
// deleted is never taken for a later one.
struct TextureLevel {
    uint64_t id = 0;
    uint32_t width = 0, height = 0;
    uint32_t tileWidth = 0, tileHeight = 0;
    int directory = 0;       // 0 for the finest
    uint32_t tileBase = 0;   // tiles of all finer levels
    uint32_t tileCount = 0;  // (height / tileHeight) x (width / tileWidth)
};

// An opened texture, keyed by the name the shader gave (one per name per world).
class Texture : public frontend::NamedEntry {
  public:
    explicit Texture(const char* name);
    ~Texture() override;

    // Opens the file on the texture search path; false after a report.
    bool open();
    // The filtered value of `count` channels from firstChannel over the quadrilateral of
    // four (s, t) corners. With `store` the footprint is kept for the offset passes.
    void filter(float* out, const float corners[8], int firstChannel, int count, float fill,
                bool store);

    // Levels of a texture file, coarsest first (empty for a picture).
    std::vector<TextureLevel> levels;
    // Picture pyramid: level k holds (2^k + 1)^2 texels (a copy of row and column 0 at the
    // far edges); null until built.
    std::unique_ptr<uint8_t[]> pyramid[PYRAMID_LEVELS];
    int16_t finestLevel = 0;
    int16_t finestSize = 1;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 8;
    uint16_t bytesPerTexel = 0;
    int16_t sampleFormat = 1;  // 3: IEEE float
    int tiled = 0;
    WrapMode sWrap = WRAP_PERIODIC, tWrap = WRAP_PERIODIC;
    int64_t bytesTotal = 0, bytesPeak = 0, bytesNow = 0;
    int64_t probes = 0, misses = 0, collisions = 0;
    const char* path = nullptr;  // interned, as found on the search path
    uint32_t fileKey = 0;
    tiff* tileFile = nullptr;  // kept open for tile reads, switched between directories
    int tileFileDirectory = -1;
    float lastSWidth = 0, lastTWidth = 0;
    Texture* nextTexture = nullptr;  // the global list, newest first
    Texture* prevTexture = nullptr;
    int valid = 0;
    bool tileFailureReported = false;

    // The tile holding texel (x, y) of a level, read through the cache; null (after one
    // report per texture) when it cannot be read.
    const uint8_t* tile(const TextureLevel& level, uint32_t x, uint32_t y);

  private:
    bool readTextureFile();
    bool loadPicture();
    bool buildLevel(int k);
    void sampleFileLevel(const TextureLevel& level, float s, float t, int firstChannel, int count,
                         float fill, float* out);
    void samplePyramid(int n, float s, float t, int firstChannel, int count, float fill,
                       float* out);
    void addBytes(int64_t bytes);
    void freePyramid();
    void reportTileFailure(const char* what);
};

// The texture of a name, opened on first use in this world; null for a null or empty name
// and when the open failed (the failed record stays, so later calls return null silently).
Texture* findTexture(const char* name);

// Filtered lookup of `count` channels over four (s, t) corners into out; a missing texture
// gives args.fill everywhere.
void textureLookup(const char* name, const float corners[8], int firstChannel, int count,
                   float* out, const TextureArgs& args);

// Environment lookup in a direction into `components` (1 or 3) outputs: all of them in the
// failure cases, args.channelCount of them (at most `components`) otherwise.
void environmentLookup(const char* name, int firstChannel, int components, const float direction[3],
                       float* out, const TextureArgs& args);

// Prints the texture statistics on `out` when statistics is set and a texture exists, then
// deletes every texture (the world is over).
void printTextureStats(std::FILE* out, bool statistics);

// One slot of the tile cache. A slot is matched by the id of the level whose tile it holds.
struct TileSlot {
    std::unique_ptr<uint8_t[]> buffer;
    uint64_t levelId = 0;
    uint32_t x = 0, y = 0;  // upper left texel of the tile in its level
    size_t bufferBytes = 0;
};

// Slots of the tile cache for a texture memory limit in bytes (12288 bytes a slot, at least 1).
int tileCacheSlots(int64_t textureMemory);
// Bytes the tile buffers may hold together for a texture memory limit in bytes: the limit, but
// never less than one slot's worth. A tile larger than that is refused.
int64_t tileCacheBudget(int64_t textureMemory);

// Process-wide texture memory counters, in bytes.
struct TextureMemory {
    int64_t total = 0, peak = 0, now = 0;
};
TextureMemory textureMemoryCounters();
// Slots of the tile cache (0 before the first tile request).
int tileCacheSize();
// Bytes held in the tile cache's buffers.
int64_t tileCacheBytes();
// Number of open textures.
int textureCount();
// Drops every texture and the tile cache and clears the counters: for tests.
void resetTexturesForTests();

}  // namespace pavo::shading
