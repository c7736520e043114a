/*
 * Loads and samples textures for the shading machine. findTexture keeps one Texture per name in a
 * process-wide table and opens it on first use; open reads the TIFF and goes one of two ways. A
 * tiled texture file is read level by level, tile by tile, through a shared hash-addressed tile
 * cache held within a byte budget; a plain picture is resampled to a power-of-two square and
 * averaged down into a pyramid built on demand. filter picks one level, or two to blend, from the
 * lookup's footprint and takes bilinear samples. All shared state, memory counters included, sits
 * in one TextureState.
 */
#include "shading/texture.h"

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

#include "frontend/errors.h"
#include "frontend/options.h"
#include "frontend/renderer.h"
#include "frontend/rib/reader.h"
#include "image/samples.h"
#include "image/tiff_io.h"
#include "shading/services.h"
#include "shading/string_ids.h"

namespace pavo::shading {

namespace {

// Bits of the verbosity option; debugOn tests the debug bit.
constexpr int VERBOSITY_DEBUG = 4;
constexpr int VERBOSITY_STATISTICS = 8;
// Bytes of cache memory one slot stands for; the tile buffers never hold less than one.
constexpr int64_t SLOT_BYTES = 12288;
// A tile buffer is never smaller than this.
constexpr size_t MIN_TILE_BUFFER = 4096;
// Largest tile a texture file may ask for, in bytes, whatever the texture memory; larger tiles
// (and tiles larger than the texture memory) are refused at open.
constexpr int64_t MAX_TILE_BYTES = int64_t(1) << 26;
// Directories a texture file may have (a level list of 2^32 texels a side has 33).
constexpr int MAX_FILE_LEVELS = 40;

// Sample scales of the integer formats.
constexpr float SCALE_8 = 0.003921569f;
constexpr float SCALE_16 = 1.525902e-05f;
constexpr float SCALE_32 = 2.3283064e-10f;  // 2^-32

// Default-constructed options stand in when no renderer exists, so texture code can run outside a
// world.
const frontend::RenderOptions& currentOptions() {
    static const frontend::RenderOptions defaults;
    return frontend::currentRenderer != nullptr ? frontend::currentRenderer->options : defaults;
}

bool debugOn() {
    return (currentOptions().verbosity & VERBOSITY_DEBUG) != 0;
}

// Everything process-wide of the textures, in one place so that it is torn down in order.
struct TextureState {
    // Names to Texture records; every texture is inserted at scope level 0.
    frontend::NamedHashTable table;
    Texture* head = nullptr;  // newest first
    TextureMemory memory;
    // Made on the first tile read and emptied only by resetTexturesForTests; lastSlot points into
    // it, so it is never resized while tiles are held.
    std::vector<TileSlot> slots;
    // Slot of the last tile returned, checked first by tile(); cleared whenever that slot's buffer
    // is freed or refilled.
    TileSlot* lastSlot = nullptr;
    int64_t tileBudget = 0;          // bytes the tile buffers may hold, fixed with the slots
    int64_t tileBytes = 0;           // bytes they hold
    size_t evictNext = 0;            // the slot whose buffer goes next when the budget is short
    Texture* lastTexture = nullptr;  // of the last findTexture, which shaders mostly repeat
    // Starts at 1 because a slot levelId of 0 means the slot holds no tile.
    uint64_t nextLevelId = 1;

    TextureState() { table.init(127); }
    ~TextureState() { table.clear(); }
};

TextureState& state() {
    // Function-local static: built on first use and destroyed at exit, which clears the table.
    static TextureState s;
    return s;
}

// Process-wide counterpart of Texture::addBytes: total grows only on allocation, now moves both
// ways and peak keeps the highest now. Example: +100, -40, +10 gives total 110, now 70, peak 100.
void countBytes(int64_t bytes) {
    TextureMemory& m = state().memory;
    if (bytes > 0) {
        m.total += bytes;
    }
    m.now += bytes;
    m.peak = std::max(m.peak, m.now);
}

// A sample scaled to [0, 1] for the integer formats; floats as they are.
inline float sampleValue(const uint8_t* p, int bits, bool isFloat) {
    const float v = image::rawSample(p, bits, isFloat);
    // Widths other than 8 and 16 take the 32-bit path: floats unscaled, integers scaled by
    // SCALE_32.
    switch (bits) {
        case 8:
            return v * SCALE_8;
        case 16:
            return v * SCALE_16;
        default:
            return isFloat ? v : v * SCALE_32;
    }
}

// Wraps one coordinate into [0, 1]; false for the black mode outside the square.
inline bool wrapCoordinate(float& s, WrapMode mode) {
    // Values inside [0, 1], 1 included, are left alone. Clamp pins to the nearer edge, black
    // refuses the lookup, and every other mode keeps the fractional part: -0.25 becomes 0.75 and
    // 1.5 becomes 0.5.
    if (s > 1.0f || s < 0.0f) {
        switch (mode) {
            case WRAP_CLAMP:
                s = s > 1.0f ? 1.0f : 0.0f;
                break;
            case WRAP_BLACK:
                return false;
            default:
                s = s - std::floor(s);
                break;
        }
    }
    return true;
}

// A blend weight in [0, 1]; NaN counts as 0.
inline float unitWeight(float r) {
    return r > 0.0f ? (r < 1.0f ? r : 1.0f) : 0.0f;
}

// a + f (b - a): exact when a and b are equal, so a constant texture reads back unchanged.
inline float lerp(float a, float b, float f) {
    return a + f * (b - a);
}

}  // namespace

// ---- Words and hashes -----------------------------------------------------------------------

WrapMode wrapModeOf(const std::string& word) {
    // Exact, case-sensitive match; any other word, the empty one included, is periodic.
    if (word == "clamp") {
        return WRAP_CLAMP;
    }
    if (word == "black") {
        return WRAP_BLACK;
    }
    return WRAP_PERIODIC;
}

void parseWrapDescription(const char* description, WrapMode& sWrap, WrapMode& tWrap) {
    // Set before the null check, so both outputs are defined even when there is no description.
    sWrap = tWrap = WRAP_PERIODIC;
    if (description == nullptr) {
        return;
    }
    // Two words separated by white space, of any length; a missing word is periodic.
    std::string words[2];
    const char* p = description;
    // Each pass skips leading white space, then takes the run up to the next; words after the
    // second are ignored. Example: "clamp  black" gives clamp for s and black for t, and "black"
    // alone gives periodic for t.
    for (std::string& word : words) {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        }
        const char* start = p;
        while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        }
        word.assign(start, p);
    }
    sWrap = wrapModeOf(words[0]);
    tWrap = wrapModeOf(words[1]);
}

// Twelve bytes at a time are added little-endian into a, b and c and mixed; the 0 to 11 left over
// are folded in with the length before a last mix. Bytes are assembled explicitly, so the value
// does not depend on host byte order.
uint32_t lookup2Hash(const uint8_t* k, size_t length, uint32_t initial) {
    auto mix = [](uint32_t& a, uint32_t& b, uint32_t& c) {
        a -= b;
        a -= c;
        a ^= (c >> 13);
        b -= c;
        b -= a;
        b ^= (a << 8);
        c -= a;
        c -= b;
        c ^= (b >> 13);
        a -= b;
        a -= c;
        a ^= (c >> 12);
        b -= c;
        b -= a;
        b ^= (a << 16);
        c -= a;
        c -= b;
        c ^= (b >> 5);
        a -= b;
        a -= c;
        a ^= (c >> 3);
        b -= c;
        b -= a;
        b ^= (a << 10);
        c -= a;
        c -= b;
        c ^= (b >> 15);
    };
    auto word = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    // a and b start from a fixed constant; only c carries the seed.
    uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = initial;
    size_t len = length;
    while (len >= 12) {
        a += word(k);
        b += word(k + 4);
        c += word(k + 8);
        mix(a, b, c);
        k += 12;
        len -= 12;
    }
    // The full length goes in, not the remainder. Example: 14 bytes add 14 to c after one block,
    // then the 2 left go into a as k[0] + (k[1] << 8).
    c += uint32_t(length);
    // The low byte of c holds the length; the last bytes fill the rest.
    switch (len) {
        case 11:
            c += uint32_t(k[10]) << 24;
            [[fallthrough]];
        case 10:
            c += uint32_t(k[9]) << 16;
            [[fallthrough]];
        case 9:
            c += uint32_t(k[8]) << 8;
            [[fallthrough]];
        case 8:
            b += uint32_t(k[7]) << 24;
            [[fallthrough]];
        case 7:
            b += uint32_t(k[6]) << 16;
            [[fallthrough]];
        case 6:
            b += uint32_t(k[5]) << 8;
            [[fallthrough]];
        case 5:
            b += k[4];
            [[fallthrough]];
        case 4:
            a += uint32_t(k[3]) << 24;
            [[fallthrough]];
        case 3:
            a += uint32_t(k[2]) << 16;
            [[fallthrough]];
        case 2:
            a += uint32_t(k[1]) << 8;
            [[fallthrough]];
        case 1:
            a += k[0];
            break;
        default:
            break;
    }
    mix(a, b, c);
    return c;
}

// One slot per SLOT_BYTES of texture memory, between 1 and INT32_MAX. Example: 12,288,000 bytes
// gives 1000 slots; zero or a negative size gives 1.
int tileCacheSlots(int64_t textureMemory) {
    const int64_t n = textureMemory / SLOT_BYTES;
    return int(std::clamp<int64_t>(n, 1, INT32_MAX));
}

// Never below one slot's bytes, which is at least MIN_TILE_BUFFER, so even a zero texture memory
// leaves room for one smallest buffer.
int64_t tileCacheBudget(int64_t textureMemory) {
    return std::max(textureMemory, SLOT_BYTES);
}

// ---- Texture records ------------------------------------------------------------------------

Texture::Texture(const char* textureName) : NamedEntry(textureName) {
    // The new record goes to the head of the doubly linked list that the statistics and
    // textureCount walk; the destructor unlinks it.
    TextureState& s = state();
    nextTexture = s.head;
    if (s.head != nullptr) {
        s.head->prevTexture = this;
    }
    s.head = this;
}

Texture::~Texture() {
    // Releases from the memory counters what this record added: pyramid levels and the level list,
    // then closes the tile handle.
    freePyramid();
    countBytes(-int64_t(levels.size() * sizeof(TextureLevel)));
    if (tileFile != nullptr) {
        TIFFClose(tileFile);
        tileFile = nullptr;
    }
    TextureState& s = state();
    // Clears findTexture's shortcut so it cannot hand back a deleted record.
    if (s.lastTexture == this) {
        s.lastTexture = nullptr;
    }
    // A record with no previous entry is the head, so the head moves on to the next.
    if (prevTexture != nullptr) {
        prevTexture->nextTexture = nextTexture;
    } else if (s.head == this) {
        s.head = nextTexture;
    }
    if (nextTexture != nullptr) {
        nextTexture->prevTexture = prevTexture;
    }
}

// Every change also goes to the process-wide counters; a negative amount records a release and
// leaves the totals as they are.
void Texture::addBytes(int64_t bytes) {
    if (bytes > 0) {
        bytesTotal += bytes;
    }
    bytesNow += bytes;
    bytesPeak = std::max(bytesPeak, bytesNow);
    countBytes(bytes);
}

void Texture::freePyramid() {
    // Level k is 2^k + 1 texels a side, the extra row and column repeating the first, so this
    // releases what loadPicture and buildLevel added. Example: k 3 with 4-byte texels releases 9 *
    // 9 * 4 = 324 bytes.
    for (int k = 0; k < PYRAMID_LEVELS; ++k) {
        if (pyramid[k]) {
            const int64_t side = (int64_t(1) << k) + 1;
            addBytes(-side * side * bytesPerTexel);
            pyramid[k].reset();
        }
    }
}

bool Texture::open() {
    std::string found;
    if (!frontend::findOnSearchPath(name, currentOptions().texturePath, &found)) {
        frontend::reportError(RIE_NOFILE, RIE_ERROR, "Could not find texture file \"%s\"", name);
        return false;
    }
    path = internText(found.c_str());
    // fileKey seeds the slot hash in tile(), so files with the same tile layout land on different
    // slots.
    fileKey = lookup2Hash(reinterpret_cast<const uint8_t*>(path), std::strlen(path), 0);
    if (debugOn()) {
        const std::string line = std::string("Using texture file ") + path + "\n";
        shadingServices().writeOutput(line.c_str());
    }
    image::TiffInfo info;
    if (!image::readTiffInfo(path, info)) {
        frontend::reportError(RIE_BADFILE, RIE_ERROR, "\"%s\": %s", path,
                              image::tiffMessage ? image::tiffMessage : "");
        return false;
    }
    // Channels are capped to 16 bits; the texel size below must fit 16 bits too or the file is
    // refused. Example: 4 channels of 32 bits make 16 bytes.
    channels = uint16_t(std::min(info.samplesPerPixel, 0xFFFF));
    bitsPerSample = uint16_t(info.bitsPerSample);
    sampleFormat = int16_t(info.sampleFormat);
    // Of the float formats only 32-bit is sampled; integer widths pass on and are scaled in
    // sampleValue.
    if (sampleFormat == SAMPLEFORMAT_IEEEFP && bitsPerSample != 32) {
        frontend::reportError(RIE_BADFILE, RIE_ERROR, "\"%s\": %d-bit float samples are not read",
                              path, int(bitsPerSample));
        return false;
    }
    const int64_t texelBytes = int64_t(channels) * (bitsPerSample / 8);
    if (texelBytes > 0xFFFF) {
        frontend::reportError(RIE_BADFILE, RIE_ERROR, "\"%s\": %d channels are too many", path,
                              int(channels));
        return false;
    }
    bytesPerTexel = uint16_t(texelBytes);
    // A file with tiles is read as a texture file of levels, anything else whole as a picture.
    // valid is set only on success, so on failure the record stays in the table and findTexture
    // gives null for this name.
    const bool ok = info.tileWidth > 0 || info.tileHeight > 0 ? readTextureFile() : loadPicture();
    if (ok) {
        valid = 1;
    }
    return ok;
}

// ---- Texture files --------------------------------------------------------------------------

namespace {

// Bytes the tile cache may hold: fixed when the cache is made, else what it would get now.
int64_t tileBudget() {
    // Also used by checkDirectory at open, which may run before any tile read has made the cache.
    const TextureState& st = state();
    return st.slots.empty() ? tileCacheBudget(currentOptions().textureMemory) : st.tileBudget;
}

// Frees a slot's tile buffer.
void emptySlot(TileSlot& slot) {
    TextureState& st = state();
    // lastSlot is dropped first so tile() cannot return a freed buffer; levelId 0 then marks the
    // slot empty.
    if (st.lastSlot == &slot) {
        st.lastSlot = nullptr;
    }
    countBytes(-int64_t(slot.bufferBytes));
    st.tileBytes -= int64_t(slot.bufferBytes);
    slot.buffer.reset();
    slot.bufferBytes = 0;
    slot.levelId = 0;
}

// Frees the buffers of other slots, in turn, until `bytes` more fit in the budget; false when
// they cannot.
bool makeRoom(const TileSlot& keep, size_t bytes) {
    TextureState& st = state();
    const size_t n = st.slots.size();
    // At most one full turn of the slots, starting where the last call stopped, so buffers go
    // round-robin; keep is skipped even on its turn. Example: budget 12288 with two other
    // 4096-byte buffers held and 8192 needed: freeing the first brings the total to 12288 and the
    // loop stops.
    for (size_t k = 0; k < n && st.tileBytes + int64_t(bytes) > st.tileBudget; ++k) {
        TileSlot& slot = st.slots[st.evictNext];
        st.evictNext = (st.evictNext + 1) % n;
        if (&slot != &keep && slot.buffer) {
            emptySlot(slot);
        }
    }
    return st.tileBytes + int64_t(bytes) <= st.tileBudget;
}

// The facts of the directory a handle is on, checked against the texture's first directory.
// Null on success, else what is wrong.
const char* checkDirectory(tiff* t, const Texture& tex, TextureLevel& level) {
    image::TiffInfo d;
    if (!image::readTiffDirectoryInfo(t, d)) {
        return image::tiffMessage ? image::tiffMessage : "unreadable directory";
    }
    // Every level must match the first level's sample layout, because bytesPerTexel and sample
    // decoding are fixed at open.
    if (d.samplesPerPixel != tex.channels || d.bitsPerSample != tex.bitsPerSample ||
        d.sampleFormat != tex.sampleFormat) {
        return "a level whose samples differ from the first level's";
    }
    if (d.tileWidth <= 0 || d.tileHeight <= 0) {
        return "a level without tiles of a usable size";
    }
    // A tile must fit both the hard cap and the cache budget after rounding up to MIN_TILE_BUFFER,
    // and libtiff's tile size must equal width times height times texel bytes, so one TIFFReadTile
    // fills exactly tileBytes. Example: 64 x 64 tiles of 4-byte texels are 16384 bytes, refused
    // when the texture memory is below that.
    const int64_t tileBytes = int64_t(d.tileWidth) * d.tileHeight * tex.bytesPerTexel;
    const int64_t bufferBytes = std::max(tileBytes, int64_t(MIN_TILE_BUFFER));
    if (tileBytes > MAX_TILE_BYTES || bufferBytes > tileBudget() ||
        TIFFTileSize(t) != tmsize_t(tileBytes)) {
        return "a level with unusable tiles";
    }
    level.width = uint32_t(d.width);
    level.height = uint32_t(d.height);
    level.tileWidth = uint32_t(d.tileWidth);
    level.tileHeight = uint32_t(d.tileHeight);
    return nullptr;
}

}  // namespace

bool Texture::readTextureFile() {
    tiled = 1;
    TIFF* t = image::openTiffFile(path);
    if (t == nullptr) {
        frontend::reportError(RIE_BADFILE, RIE_ERROR, "\"%s\": %s", path, image::tiffMessage);
        return false;
    }
    char* description = nullptr;
    // The description carries the two wrap words; with none, both stay periodic.
    TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &description);
    parseWrapDescription(description, sWrap, tWrap);
    const bool debug = debugOn();
    std::string sizes;
    std::vector<TextureLevel> finestFirst;
    uint64_t tileBase = 0;
    // Walks the directories finest first. Each level gets a fresh process-wide id (the cache key),
    // its directory number for TIFFSetDirectory, and tileBase, the count of whole tiles in the
    // levels before it, so tiles of one file number differently across levels.
    for (int directory = 0;; ++directory) {
        TextureLevel level;
        const char* problem =
            directory >= MAX_FILE_LEVELS ? "too many levels" : checkDirectory(t, *this, level);
        if (problem != nullptr) {
            TIFFClose(t);
            frontend::reportError(RIE_BADFILE, RIE_ERROR, "\"%s\": level %d: %s", path, directory,
                                  problem);
            return false;
        }
        level.id = state().nextLevelId++;
        level.directory = directory;
        level.tileBase = uint32_t(tileBase);
        // Whole tiles only, by integer division. Example: 256 x 128 with 64 x 64 tiles gives 2 * 4
        // = 8.
        level.tileCount = uint32_t(uint64_t(level.height / level.tileHeight) *
                                   uint64_t(level.width / level.tileWidth));
        tileBase += level.tileCount;
        finestFirst.push_back(level);
        if (debug) {
            char text[48];
            std::snprintf(text, sizeof text, "\t%u x %u ", level.width, level.height);
            sizes += text;
        }
        // TIFFLastDirectory normally ends the walk; MAX_FILE_LEVELS bounds it for a file with a
        // long directory chain.
        if (TIFFLastDirectory(t)) {
            break;
        }
        // A next level that cannot be read leaves the handle on no directory at all.
        image::clearTiffReason();
        if (!TIFFReadDirectory(t)) {
            TIFFClose(t);
            const std::string reason = image::tiffReason();
            frontend::reportError(RIE_BADFILE, RIE_ERROR, "\"%s\": level %d: %s%s%s", path,
                                  directory + 1, "the level cannot be read",
                                  reason.empty() ? "" : ": ", reason.c_str());
            return false;
        }
    }
    // levels is kept coarsest first, the reverse of the file; filter walks from index 0 toward
    // finer levels.
    levels.assign(finestFirst.rbegin(), finestFirst.rend());
    countBytes(int64_t(levels.size() * sizeof(TextureLevel)));
    if (debug) {
        sizes += "\n";
        shadingServices().writeOutput(sizes.c_str());
    }
    // The handle stays open for the tile reads, which switch directories on it.
    tileFile = t;
    // The walk left the handle on the last directory it read, the coarsest level.
    tileFileDirectory = finestFirst.back().directory;
    return true;
}

void Texture::reportTileFailure(const char* what) {
    // Only the first tile failure of a texture is reported; later ones return null quietly and
    // callers fill.
    if (!tileFailureReported) {
        tileFailureReported = true;
        frontend::reportError(RIE_SYSTEM, RIE_ERROR, "%s", what);
    }
}

const uint8_t* Texture::tile(const TextureLevel& level, uint32_t x, uint32_t y) {
    TextureState& st = state();
    ++probes;
    // Tile origins round x and y down to multiples of the tile size; the lastSlot check then
    // answers repeated reads of one tile without hashing.
    const uint32_t ox = x - x % level.tileWidth;
    const uint32_t oy = y - y % level.tileHeight;
    if (st.lastSlot != nullptr && st.lastSlot->levelId == level.id && st.lastSlot->x == ox &&
        st.lastSlot->y == oy) {
        return st.lastSlot->buffer.get();
    }
    // The cache is sized from the texture memory option at the first tile read of any texture;
    // later changes to the option do not resize it.
    if (st.slots.empty()) {
        const int n = tileCacheSlots(currentOptions().textureMemory);
        if (debugOn()) {
            const std::string line =
                "Creating texture cache with " + std::to_string(n) + " tiles\n";
            shadingServices().writeOutput(line.c_str());
        }
        st.slots.resize(size_t(n));
        st.tileBudget = tileCacheBudget(currentOptions().textureMemory);
        st.tileBytes = 0;
        st.evictNext = 0;
        // The slot array's own size is counted as texture memory as well.
        countBytes(int64_t(n) * int64_t(sizeof(TileSlot)));
    }
    const uint32_t n = uint32_t(st.slots.size());
    const uint32_t row = oy / level.tileHeight, column = ox / level.tileWidth;
    // The tile's number within the file, plus 1, xor fileKey, modulo the slot count. Example: 1000
    // slots, fileKey 5, tileBase 0, row 1 and column 2 of a level 4 tiles wide: (5 ^ 7) % 1000 =
    // 2.
    uint32_t h =
        (fileKey ^ (row * (level.width / level.tileWidth) + column + level.tileBase + 1)) % n;
    // When the first slot belongs to another level, up to four more are tried, each from the last
    // by xor with a shifted fileKey, stopping at a slot without a buffer or one of this level; the
    // last slot tried is used either way.
    if (st.slots[h].levelId != level.id) {
        for (int k = 4; k >= 1 && st.slots[h].buffer; --k) {
            h = (h ^ ((fileKey >> k) + 13)) % n;
            if (st.slots[h].levelId == level.id) {
                break;
            }
        }
    }
    TileSlot& slot = st.slots[h];
    if (slot.levelId == level.id && slot.x == ox && slot.y == oy) {
        st.lastSlot = &slot;
        return slot.buffer.get();
    }

    // Refill the slot.
    auto levelFailure = [&](const char* problem) {
        const std::string what = std::string("\"") + path + "\": level " +
                                 std::to_string(level.directory) + ": " + problem;
        reportTileFailure(what.c_str());
    };
    const size_t tileBytes = size_t(bytesPerTexel) * level.tileWidth * level.tileHeight;
    const size_t needed = std::max(tileBytes, MIN_TILE_BUFFER);
    // A slot holding another tile counts as a collision, printed to stderr only under debug.
    if (slot.levelId != 0) {
        if (debugOn()) {
            std::fprintf(stderr, "Texture cache collision at %u! %s, offset %u %u hash %u\n", h,
                         path, slot.x, slot.y, fileKey);
        }
        ++collisions;
    }
    // Marked empty before any step that can fail, so a failed refill never leaves a stale tile
    // tagged with an id.
    slot.levelId = 0;
    if (st.lastSlot == &slot) {
        st.lastSlot = nullptr;
    }
    // A buffer smaller than this level needs is freed and replaced; a larger one is reused as is.
    if (slot.buffer && slot.bufferBytes < needed) {
        emptySlot(slot);
    }
    if (!slot.buffer) {
        // The buffers together never hold more than the texture memory.
        if (!makeRoom(slot, needed)) {
            levelFailure("a level with unusable tiles");
            return nullptr;
        }
        slot.buffer.reset(new (std::nothrow) uint8_t[needed]);
        if (!slot.buffer) {
            reportTileFailure("out of memory for a texture tile");
            return nullptr;
        }
        slot.bufferBytes = needed;
        st.tileBytes += int64_t(needed);
        countBytes(int64_t(needed));
    }
    // The handle is reopened on demand after a failed directory switch closed it;
    // tileFileDirectory -1 means there is no handle.
    if (tileFile == nullptr) {
        tileFile = image::openTiffFile(path);
        tileFileDirectory = 0;
        if (tileFile == nullptr) {
            tileFileDirectory = -1;
            const std::string what =
                std::string("\"") + path + "\" could not be opened for texture input";
            reportTileFailure(what.c_str());
            return nullptr;
        }
    }
    // Switching directories rechecks the level against what readTextureFile recorded, because
    // buffer sizes, tile counts and slot hashes rest on those sizes; any difference closes the
    // handle and fails this tile.
    if (tileFileDirectory != level.directory) {
        TextureLevel seen;
        const char* problem = nullptr;
        if (!TIFFSetDirectory(tileFile, tdir_t(level.directory))) {
            problem = "the level cannot be read";
        } else {
            problem = checkDirectory(tileFile, *this, seen);
            if (problem == nullptr &&
                (seen.width != level.width || seen.height != level.height ||
                 seen.tileWidth != level.tileWidth || seen.tileHeight != level.tileHeight)) {
                problem = "the level changed since the file was opened";
            }
        }
        if (problem != nullptr) {
            TIFFClose(tileFile);
            tileFile = nullptr;
            tileFileDirectory = -1;
            levelFailure(problem);
            return nullptr;
        }
        tileFileDirectory = level.directory;
    }
    // A negative return is a read error; a short read has the rest of the tile zeroed so no bytes
    // of the previous tile remain.
    const tmsize_t got = TIFFReadTile(tileFile, slot.buffer.get(), ox, oy, 0, 0);
    if (got < 0) {
        const std::string what = std::string("\"") + path + "\": a tile of level " +
                                 std::to_string(level.directory) + " cannot be read";
        reportTileFailure(what.c_str());
        return nullptr;
    }
    if (size_t(got) < tileBytes) {
        std::memset(slot.buffer.get() + got, 0, tileBytes - size_t(got));
    }
    // Tagged only after a full read; lastSlot then short-cuts the next request for this tile.
    slot.levelId = level.id;
    slot.x = ox;
    slot.y = oy;
    ++misses;
    st.lastSlot = &slot;
    return slot.buffer.get();
}

void Texture::sampleFileLevel(const TextureLevel& level, float s, float t, int firstChannel,
                              int count, float fill, float* out) {
    // A non-finite coordinate, or a black-mode one outside [0, 1], gives fill in every output.
    if (!std::isfinite(s) || !std::isfinite(t) || !wrapCoordinate(s, sWrap) ||
        !wrapCoordinate(t, tWrap)) {
        std::fill(out, out + count, fill);
        return;
    }
    PAVO_ASSERT(s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f);
    // Coordinates span texel 0 to width - 1, so s 0 and 1 land on the edge texels, and x1, y1
    // clamp at the edge rather than wrap. Example: width 256, s 0.5 gives x 127.5, x0 127, x1 128,
    // fx 0.5.
    const float x = s * float(level.width - 1), y = t * float(level.height - 1);
    const uint32_t x0 = std::min(uint32_t(x), level.width - 1);
    const uint32_t y0 = std::min(uint32_t(y), level.height - 1);
    const uint32_t x1 = std::min(x0 + 1, level.width - 1);
    const uint32_t y1 = std::min(y0 + 1, level.height - 1);
    const float fx = x - float(x0), fy = y - float(y0);
    const uint32_t xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    // Each texel's samples are taken as soon as its tile is at hand: fetching the next tile
    // may reuse or free the buffer of this one.
    const int sampleBytes = bitsPerSample / 8;
    const bool isFloat = sampleFormat == SAMPLEFORMAT_IEEEFP;
    // Outputs [begin, end) name channels of the texture; the others are `fill`.
    const int begin = int(std::clamp<int64_t>(-int64_t(firstChannel), 0, count));
    const int end = int(std::clamp<int64_t>(int64_t(channels) - firstChannel, begin, count));
    float value[4][MAX_LOOKUP_CHANNELS];
    // Mostly all four texels share a tile: one request stands for four (four probes).
    const bool oneTile = x0 / level.tileWidth == x1 / level.tileWidth &&
                         y0 / level.tileHeight == y1 / level.tileHeight;
    const uint8_t* shared = oneTile ? tile(level, x0, y0) : nullptr;
    if (oneTile) {
        probes += 3;
    }
    for (int k = 0; k < 4; ++k) {
        const uint8_t* buffer = oneTile ? shared : tile(level, xs[k], ys[k]);
        if (buffer == nullptr) {
            std::fill(out, out + count, fill);
            return;
        }
        const size_t index =
            size_t(xs[k] % level.tileWidth) + size_t(ys[k] % level.tileHeight) * level.tileWidth;
        const uint8_t* texel = buffer + index * bytesPerTexel;
        for (int i = begin; i < end; ++i) {
            value[k][i] =
                sampleValue(texel + size_t(firstChannel + i) * sampleBytes, bitsPerSample, isFloat);
        }
    }
    std::fill(out, out + begin, fill);
    for (int i = begin; i < end; ++i) {
        // Blended along x on the upper and lower rows, then along y.
        out[i] = lerp(lerp(value[0][i], value[1][i], fx), lerp(value[2][i], value[3][i], fx), fy);
    }
    std::fill(out + end, out + count, fill);
}

// ---- Pictures -------------------------------------------------------------------------------

bool Texture::loadPicture() {
    tiled = 0;
    image::TiffInfo info;
    if (!image::readTiffInfo(path, info)) {
        frontend::reportError(RIE_BADFILE, RIE_ERROR, "\"%s\": %s", path,
                              image::tiffMessage ? image::tiffMessage : "");
        return false;
    }
    // Reported as a refused file, so that the name which follows every refused texture is not
    // printed again (the repeat rule drops it).
    if (info.width > MAX_PICTURE_SIDE || info.height > MAX_PICTURE_SIDE) {
        frontend::reportError(RIE_BADFILE, RIE_ERROR,
                              "\"%s\": a %d x %d picture is larger than %d texels a side; make "
                              "a texture file of it with MakeTexture",
                              path, info.width, info.height, MAX_PICTURE_SIDE);
        return false;
    }
    // The decoded picture must have the layout open recorded; it is indexed below as rows of width
    // texels.
    std::unique_ptr<uint8_t[]> picture(image::readTiffImage(path, info));
    if (!picture || info.samplesPerPixel != channels || info.bitsPerSample != bitsPerSample) {
        frontend::reportError(RIE_BADFILE, RIE_ERROR, "\"%s\": %s", path,
                              image::tiffMessage ? image::tiffMessage : "Bad TIFF image data");
        return false;
    }
    const int width = info.width, height = info.height;
    int level = 0, size = 1;
    // size becomes the smallest power of two with 5/4 of it at least both sides, so sides up to a
    // quarter above a power of two are scaled down rather than up. Example: 300 x 200 stops at 256
    // (320 >= 300), level 8; 330 x 200 goes on to 512, level 9.
    while (size * 5 / 4 < width || size * 5 / 4 < height) {
        size *= 2;
        ++level;
    }
    PAVO_CHECK(level < PYRAMID_LEVELS);
    finestLevel = int16_t(level);
    finestSize = int16_t(size);
    // One extra row and column per level, so the bilinear fetch of x0 + 1 and y0 + 1 stays inside.
    const size_t stride = size_t(size) + 1;
    const size_t bytes = stride * stride * bytesPerTexel;
    std::unique_ptr<uint8_t[]> finest(new (std::nothrow) uint8_t[bytes]);
    if (!finest) {
        frontend::reportError(RIE_NOMEM, RIE_ERROR, "\"%s\": no memory for a %d x %d texture", path,
                              size, size);
        return false;
    }
    const int sampleBytes = bitsPerSample / 8;
    const bool isFloat = sampleFormat == SAMPLEFORMAT_IEEEFP;
    const size_t rowBytes = size_t(width) * bytesPerTexel;
    auto sampleAt = [&](int x, int y, int ch) {
        return image::rawSample(picture.get() + size_t(y) * rowBytes + size_t(x) * bytesPerTexel +
                                    size_t(ch) * sampleBytes,
                                bitsPerSample, isFloat);
    };
    // Output texel i maps to picture row height * i / size, blending the two nearest rows and
    // columns, the last row and column repeated at the edge. Example: height 200, size 256, i 100
    // gives y 78.125: rows 78 and 79 with fy 0.125.
    for (int i = 0; i < size; ++i) {
        const float y = float(height) * float(i) / float(size);
        const int y0 = int(std::floor(y));
        const int y1 = std::min(y0 + 1, height - 1);
        const float fy = y - float(y0);
        PAVO_CHECK(y0 >= 0 && y0 < height);
        for (int j = 0; j < size; ++j) {
            const float x = float(width) * float(j) / float(size);
            const int x0 = int(std::floor(x));
            const int x1 = std::min(x0 + 1, width - 1);
            const float fx = x - float(x0);
            PAVO_CHECK(x0 >= 0 && x0 < width);
            uint8_t* dst = finest.get() + (size_t(i) * stride + size_t(j)) * bytesPerTexel;
            for (int ch = 0; ch < channels; ++ch) {
                const float top =
                    float((1 - fx) * sampleAt(x0, y0, ch) + fx * sampleAt(x1, y0, ch));
                const float bottom =
                    float((1 - fx) * sampleAt(x0, y1, ch) + fx * sampleAt(x1, y1, ch));
                uint8_t* d = dst + size_t(ch) * sampleBytes;
                if (isFloat) {
                    const float v = top * (1 - fy) + bottom * fy;
                    std::memcpy(d, &v, 4);
                    continue;
                }
                // Each row term is truncated before the two are added.
                const uint64_t v = uint64_t(top * (1 - fy)) + uint64_t(bottom * fy);
                // Sums are capped at the largest code of the sample width.
                if (bitsPerSample == 8) {
                    *d = uint8_t(std::min<uint64_t>(v, 255));
                } else if (bitsPerSample == 16) {
                    const uint16_t w = uint16_t(std::min<uint64_t>(v, 65535));
                    std::memcpy(d, &w, 2);
                } else {
                    const uint32_t w = uint32_t(std::min<uint64_t>(v, 0xFFFFFFFFu));
                    std::memcpy(d, &w, 4);
                }
            }
        }
    }
    // The far column and row repeat the first, so a blend never steps outside the level.
    for (size_t i = 0; i < size_t(size); ++i) {
        std::memcpy(finest.get() + (i * stride + size_t(size)) * bytesPerTexel,
                    finest.get() + i * stride * bytesPerTexel, bytesPerTexel);
    }
    std::memcpy(finest.get() + size_t(size) * stride * bytesPerTexel, finest.get(),
                stride * bytesPerTexel);
    pyramid[level] = std::move(finest);
    addBytes(int64_t(bytes));
    // Pictures always wrap periodically, whatever their description, matching the repeated far row
    // and column.
    sWrap = tWrap = WRAP_PERIODIC;
    return true;
}

bool Texture::buildLevel(int k) {
    // Finds the nearest finer level already built; with none, the picture is read again to rebuild
    // the finest. Each coarser level down to k is then made from the one above by 2 x 2 averaging.
    int from = k;
    while (from <= finestLevel && !pyramid[from]) {
        ++from;
    }
    if (from > finestLevel) {
        if (!loadPicture()) {
            return false;
        }
        from = finestLevel;
    }
    const int sampleBytes = bitsPerSample / 8;
    const bool isFloat = sampleFormat == SAMPLEFORMAT_IEEEFP;
    // Level m is 2^m texels a side; texel (x, y) averages texels 2x and 2x + 1 of rows 2y and 2y +
    // 1 of level m + 1, whose stride is 2 * 2^m + 1.
    for (int m = from - 1; m >= k; --m) {
        const size_t size = size_t(1) << m;
        const size_t stride = size + 1, fineStride = 2 * size + 1;
        const size_t bytes = stride * stride * bytesPerTexel;
        std::unique_ptr<uint8_t[]> level(new (std::nothrow) uint8_t[bytes]);
        if (!level) {
            frontend::reportError(RIE_NOMEM, RIE_ERROR, "\"%s\": no memory for a texture level",
                                  path);
            return false;
        }
        const uint8_t* fine = pyramid[m + 1].get();
        for (size_t y = 0; y < size; ++y) {
            for (size_t x = 0; x < size; ++x) {
                const uint8_t* p[4] = {
                    fine + ((2 * y) * fineStride + 2 * x) * bytesPerTexel,
                    fine + ((2 * y) * fineStride + 2 * x + 1) * bytesPerTexel,
                    fine + ((2 * y + 1) * fineStride + 2 * x) * bytesPerTexel,
                    fine + ((2 * y + 1) * fineStride + 2 * x + 1) * bytesPerTexel,
                };
                uint8_t* d = level.get() + (y * stride + x) * bytesPerTexel;
                for (int ch = 0; ch < channels; ++ch) {
                    const size_t at = size_t(ch) * sampleBytes;
                    if (isFloat) {
                        float v[4];
                        for (int q = 0; q < 4; ++q) {
                            std::memcpy(&v[q], p[q] + at, 4);
                        }
                        const float mean = (v[0] + v[1] + v[2] + v[3]) * 0.25f;
                        std::memcpy(d + at, &mean, 4);
                    } else if (bitsPerSample == 8) {
                        // Integer means truncate: 1 + 1 + 1 + 2 = 5 gives 1.
                        d[at] = uint8_t((p[0][at] + p[1][at] + p[2][at] + p[3][at]) >> 2);
                    } else if (bitsPerSample == 16) {
                        // Four 16-bit samples fit a 32-bit sum.
                        uint32_t sum = 0;
                        for (int q = 0; q < 4; ++q) {
                            uint16_t v;
                            std::memcpy(&v, p[q] + at, 2);
                            sum += v;
                        }
                        const uint16_t mean = uint16_t(sum >> 2);
                        std::memcpy(d + at, &mean, 2);
                    } else {
                        // Four 32-bit samples need a 64-bit sum.
                        uint64_t sum = 0;
                        for (int q = 0; q < 4; ++q) {
                            uint32_t v;
                            std::memcpy(&v, p[q] + at, 4);
                            sum += v;
                        }
                        const uint32_t mean = uint32_t(sum >> 2);
                        std::memcpy(d + at, &mean, 4);
                    }
                }
            }
        }
        // Repeated far column and row, as in loadPicture.
        for (size_t y = 0; y < size; ++y) {
            std::memcpy(level.get() + (y * stride + size) * bytesPerTexel,
                        level.get() + y * stride * bytesPerTexel, bytesPerTexel);
        }
        std::memcpy(level.get() + size * stride * bytesPerTexel, level.get(),
                    stride * bytesPerTexel);
        pyramid[m] = std::move(level);
        addBytes(int64_t(bytes));
    }
    return true;
}

void Texture::samplePyramid(int n, float s, float t, int firstChannel, int count, float fill,
                            float* out) {
    // Capped at the finest level the picture was scaled to.
    n = std::min<int>(n, finestLevel);
    // Here a refused coordinate gives 0 in every output, not fill.
    if (!std::isfinite(s) || !std::isfinite(t) || !wrapCoordinate(s, sWrap) ||
        !wrapCoordinate(t, tWrap)) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    const size_t size = size_t(1) << n, stride = size + 1;
    // Example: n 3 and s 1 give x 7 and x0 7 with fx 0; texel x0 + 1 = 8 is the repeated column,
    // inside the stride of 9.
    const float x = s * float(size - 1), y = t * float(size - 1);
    ++probes;
    // A level not yet built counts as a miss and is built now; a failed build gives fill.
    if (!pyramid[n]) {
        ++misses;
        if (!buildLevel(n)) {
            std::fill(out, out + count, fill);
            return;
        }
    }
    const size_t x0 = std::min(size_t(x), size - 1), y0 = std::min(size_t(y), size - 1);
    const float fx = x - float(x0), fy = y - float(y0);
    const uint8_t* base = pyramid[n].get();
    const uint8_t* texel[4] = {
        base + (y0 * stride + x0) * bytesPerTexel,
        base + (y0 * stride + x0 + 1) * bytesPerTexel,
        base + ((y0 + 1) * stride + x0) * bytesPerTexel,
        base + ((y0 + 1) * stride + x0 + 1) * bytesPerTexel,
    };
    const int sampleBytes = bitsPerSample / 8;
    const bool isFloat = sampleFormat == SAMPLEFORMAT_IEEEFP;
    for (int i = 0; i < count; ++i) {
        const int ch = firstChannel + i;
        // Channels outside the texture read fill.
        if (ch < 0 || ch >= channels) {
            out[i] = fill;
            continue;
        }
        const size_t at = size_t(ch) * sampleBytes;
        const float a = sampleValue(texel[0] + at, bitsPerSample, isFloat);
        const float b = sampleValue(texel[1] + at, bitsPerSample, isFloat);
        const float c = sampleValue(texel[2] + at, bitsPerSample, isFloat);
        const float d = sampleValue(texel[3] + at, bitsPerSample, isFloat);
        out[i] = lerp(lerp(a, b, fx), lerp(c, d, fx), fy);
    }
}

// ---- Filtering ------------------------------------------------------------------------------

void Texture::filter(float* out, const float corners[8], int firstChannel, int count, float fill,
                     bool store) {
    PAVO_CHECK(count >= 0 && count <= MAX_LOOKUP_CHANNELS);
    // The footprint is the bounding box of the four (s, t) corners; its centre is sampled and its
    // width and height choose the level.
    float smin = corners[0], smax = corners[0], tmin = corners[1], tmax = corners[1];
    for (int k = 1; k < 4; ++k) {
        smin = std::min(smin, corners[2 * k]);
        smax = std::max(smax, corners[2 * k]);
        tmin = std::min(tmin, corners[2 * k + 1]);
        tmax = std::max(tmax, corners[2 * k + 1]);
    }
    const float s = (smin + smax) * 0.5f, t = (tmin + tmax) * 0.5f;
    float ds = smax - smin, dt = tmax - tmin;
    // A corner that is not finite makes the whole lookup the "no coordinate" case.
    for (int k = 0; k < 4; ++k) {
        if (!std::isfinite(corners[2 * k]) || !std::isfinite(corners[2 * k + 1])) {
            std::fill(out, out + count, tiled ? fill : 0.0f);
            return;
        }
    }
    // Only a storing lookup keeps its widths; others reuse the widths last stored on this texture,
    // so later passes filter as the stored one did.
    if (store) {
        lastSWidth = ds;
        lastTWidth = dt;
    } else {
        ds = lastSWidth;
        dt = lastTWidth;
    }
    float coarser[MAX_LOOKUP_CHANNELS];
    if (tiled) {
        PAVO_CHECK(!levels.empty());
        // Moves from the coarsest level toward finer ones while the footprint covers less than one
        // texel both ways, stopping at the finest. Example: levels 64, 128, 256 wide and ds = dt =
        // 1/100: 0.64 moves on, 1.28 stops at 128.
        size_t i = 0;
        while (i + 1 < levels.size() && float(levels[i].width) * ds < 1.0f &&
               float(levels[i].height) * dt < 1.0f) {
            ++i;
        }
        const TextureLevel& level = levels[i];
        sampleFileLevel(level, s, t, firstChannel, count, fill, out);
        if (i > 0) {
            // r is 1 (this level only) while the mean footprint in texels is at most 1 and falls
            // to 0 at 2. Example: 128 wide and high with ds = dt = 1/100: mean 1.28, r 0.72, so
            // 72% from 128 and 28% from 64.
            const float r =
                unitWeight(2.0f - (float(level.height) * dt + float(level.width) * ds) * 0.5f);
            if (r < 1.0f) {
                sampleFileLevel(levels[i - 1], s, t, firstChannel, count, fill, coarser);
                for (int c = 0; c < count; ++c) {
                    out[c] = lerp(coarser[c], out[c], r);
                }
            }
        }
        return;
    }
    // Pictures use the geometric mean of the widths: the largest n up to finestLevel with 2^n * w
    // at most 1, or 0, blended with level n + 1 (read into coarser) by r = 2^(n+1) * w - 1.
    // Example: finestLevel 8 and w 1/100 give n 6 and r 0.28: 28% level 6, 72% level 7.
    const float w = std::sqrt(ds * dt);
    int n = finestLevel;
    while (n > 0 && std::ldexp(1.0f, n) * w > 1.0f) {
        --n;
    }
    samplePyramid(n, s, t, firstChannel, count, fill, out);
    if (n < finestLevel) {
        const float r = unitWeight(std::ldexp(1.0f, n + 1) * w - 1.0f);
        samplePyramid(n + 1, s, t, firstChannel, count, fill, coarser);
        for (int c = 0; c < count; ++c) {
            out[c] = lerp(coarser[c], out[c], r);
        }
    }
}

// ---- Lookups --------------------------------------------------------------------------------

Texture* findTexture(const char* name) {
    // A null or empty name is no texture, with no report.
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    TextureState& s = state();
    Texture* last = s.lastTexture;
    // Pointer equality catches a repeated interned name; strcmp catches the rest.
    if (last != nullptr && (name == last->name || std::strcmp(name, last->name) == 0)) {
        return last->valid ? last : nullptr;
    }
    // A name found is never opened again, valid or not, so a texture that failed to open is
    // reported once and then gives null quietly.
    if (auto* e = static_cast<Texture*>(s.table.find(name))) {
        s.lastTexture = e;
        return e->valid ? e : nullptr;
    }
    // Every texture lives at scope 0 and goes at the end of the world.
    auto* tex = new Texture(internText(name));
    // Forcing level 0 puts every texture in the scope printTextureStats removes.
    s.table.currentScopeLevel = 0;
    s.table.insert(tex, true);
    s.lastTexture = tex;
    // open has already reported why; this report names the texture.
    if (!tex->open()) {
        frontend::reportError(RIE_BADFILE, RIE_ERROR, "%s", name);
        return nullptr;
    }
    return tex;
}

void textureLookup(const char* name, const float corners[8], int firstChannel, int count,
                   float* out, const TextureArgs& args) {
    Texture* tex = findTexture(name);
    if (tex == nullptr) {
        std::fill(out, out + count, args.fill);
        return;
    }
    tex->filter(out, corners, firstChannel, count, args.fill, args.pass == 0);
}

void environmentLookup(const char* name, int firstChannel, int components, const float direction[3],
                       float* out, const TextureArgs& args) {
    Texture* tex = findTexture(name);
    if (tex == nullptr) {
        std::fill(out, out + components, args.fill);
        return;
    }
    const float x = direction[0], y = direction[1], z = direction[2];
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    float s, t;
    // A non-finite component has no largest axis (NaN compares false).
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        std::fill(out, out + components, 0.0f);
        return;
    }
    // The axis of largest magnitude picks a cube face in a cross 4 columns wide and 3 rows high: x
    // faces at s 0 to 1/4 and 1/2 to 3/4, y faces and +z in the column from 1/4 to 1/2 (+y top
    // row, -y bottom, +z middle), -z from 3/4 to 1. Example: (1, 0, 0) gives s 0.625, t 0.5.
    if (ax > ay && ax > az) {
        if (x < 0) {
            s = 0.125f * (z / ax + 1.0f);
        } else {
            s = 0.5f + 0.125f * (1.0f - z / ax);
        }
        t = 0.333333f + 0.166665f * (1.0f - y / ax);
    } else if (ay > ax && ay > az) {
        s = 0.25f + 0.125f * (x / ay + 1.0f);
        if (y < 0) {
            t = 0.6666667f + 0.166665f * (1.0f - z / ay);
        } else {
            t = 0.166665f * (z / ay + 1.0f);
        }
    } else if (az > ax && az > ay) {
        if (z < 0) {
            s = 0.75f + 0.125f * (1.0f - x / az);
            t = 0.3333333f + 0.166665f * (1.0f - y / az);
        } else {
            s = 0.25f + 0.125f * (x / az + 1.0f);
            t = 0.333333f + 0.166665f * (1.0f - y / az);
        }
    } else {
        // A tie for the largest magnitude, such as (1, 1, 0) or the zero vector, picks no face and
        // gives zeros.
        std::fill(out, out + components, 0.0f);
        return;
    }
    // Four equal corners make a footprint of zero width, so filter takes the finest level.
    const float corners[8] = {s, t, s, t, s, t, s, t};
    // Never more channels than the caller has room for.
    tex->filter(out, corners, firstChannel, std::clamp(args.channelCount, 0, components), args.fill,
                true);
}

// ---- Statistics and the end of a world ------------------------------------------------------

void printTextureStats(std::FILE* out, bool statistics) {
    TextureState& s = state();
    // Printing needs statistics asked for, a stream and at least one texture; the scope removal
    // below runs in every case.
    if (statistics && s.head != nullptr && out != nullptr) {
        std::fprintf(out, "Texture stats:\n");
        int number = 0;
        long long probes = 0, misses = 0, collisions = 0;
        for (Texture* t = s.head; t != nullptr; t = t->nextTexture) {
            ++number;
            std::fprintf(out, "  %d:%s:\t%lld probes, %lld missed, %lld collisions\n", number,
                         t->path ? t->path : t->name, (long long)t->probes, (long long)t->misses,
                         (long long)t->collisions);
            // Totals add the per-texture counters; the memory lines use the process-wide counters
            // in KiB, rounded down.
            probes += t->probes;
            misses += t->misses;
            collisions += t->collisions;
        }
        std::fprintf(out,
                     "  %d textures:\t%lld probes, %lld missed, %lld collisions\n  Texture "
                     "memory: %lldk peak, %lldk now\n",
                     number, probes, misses, collisions, (long long)(s.memory.peak / 1024),
                     (long long)(s.memory.now / 1024));
        std::fflush(out);
    }
    s.table.removeScope(0);
    s.table.currentScopeLevel = 0;
}

TextureMemory textureMemoryCounters() {
    return state().memory;
}

int tileCacheSize() {
    return int(state().slots.size());
}

int64_t tileCacheBytes() {
    return state().tileBytes;
}

// Counts by walking the list from head.
int textureCount() {
    int n = 0;
    for (Texture* t = state().head; t != nullptr; t = t->nextTexture) {
        ++n;
    }
    return n;
}

// Drops the scope-0 textures, the tile cache and the memory counters; the next tile read makes a
// fresh cache from the texture memory option then in force.
void resetTexturesForTests() {
    TextureState& s = state();
    s.table.removeScope(0);
    s.table.currentScopeLevel = 0;
    s.lastSlot = nullptr;
    s.slots.clear();
    s.slots.shrink_to_fit();
    s.tileBudget = s.tileBytes = 0;
    s.evictNext = 0;
    s.memory = TextureMemory{};
}

}  // namespace pavo::shading
