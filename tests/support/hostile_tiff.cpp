/*
 * Builds TIFF files byte by byte so tests can hand the reader layouts that a normal writer would
 * not produce. rawTiffBytes lays out a little-endian header, one directory sorted by tag, the
 * offset and count arrays when they are needed, and then the raw data. oneStripTiff and blobTiles
 * fill in a RawTiff that describes such a file. deflatedZeroTile gets real deflated bytes to put
 * in it by writing a picture with the project's own writer and cutting the tile out.
 */
#include "support/hostile_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstddef>

#include "image/tiff_io.h"
#include "support/pictures.h"

namespace pavo::testsupport {

namespace {

// The low byte comes first: put16 of 0x1234 writes 0x34 and then 0x12.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

}  // namespace

std::vector<uint8_t> rawTiffBytes(const RawTiff& t) {
    const bool tiled = t.tileSide != 0;
    const uint32_t n = uint32_t(t.offsets.size());
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;  // value: the number itself, or for arrays 0 (set below)
    };
    std::vector<Entry> entries = {
        {256, TIFF_LONG, 1, t.width},
        {257, TIFF_LONG, 1, t.height},
        {258, TIFF_SHORT, 1, t.bits},
        {259, TIFF_SHORT, 1, t.compression},
        {262, TIFF_SHORT, 1, t.samples == 1 ? 1u : 2u},
        {277, TIFF_SHORT, 1, t.samples},
        {284, TIFF_SHORT, 1, 1},
    };
    // These are the TIFF tags TileOffsets and TileByteCounts, or StripOffsets and StripByteCounts.
    const uint16_t offsetTag = tiled ? 324 : 273, countTag = tiled ? 325 : 279;
    if (tiled) {
        entries.push_back({322, TIFF_LONG, 1, t.tileSide});
        entries.push_back({323, TIFF_LONG, 1, t.tileSide});
    } else {
        entries.push_back({278, TIFF_LONG, 1, t.rowsPerStrip ? t.rowsPerStrip : t.height});
    }
    entries.push_back({offsetTag, TIFF_LONG, n, 0});
    entries.push_back({countTag, TIFF_LONG, n, 0});
    // TIFF requires directory entries in ascending tag order, and the tile and array entries were
    // appended after the fixed ones.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // Header, directory, the two arrays when they do not fit in their entries, the data.
    const uint32_t directoryEnd = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
    // A single LONG fits in its entry's value field, so the arrays are written out only for more
    // than one element. With 4 tiles they take 32 bytes and the data starts at 146+32 = 178.
    const uint32_t arrays = n > 1 ? 8 * n : 0;
    const uint32_t dataStart = directoryEnd + arrays;
    for (Entry& e : entries) {
        if (e.tag == offsetTag) {
            // For several strips or tiles the entry points at the offsets array at directoryEnd,
            // and the counts array follows 4n bytes later. For one, the entry holds the absolute
            // data offset and the count itself.
            e.value = n > 1 ? directoryEnd : dataStart + (n ? t.offsets[0] : 0);
        } else if (e.tag == countTag) {
            e.value = n > 1 ? directoryEnd + 4 * n : (n ? t.counts[0] : 0);
        }
    }
    std::vector<uint8_t> b = {'I', 'I', 42, 0};
    put32(b, 8);
    put16(b, uint32_t(entries.size()));
    for (const Entry& e : entries) {
        put16(b, e.tag);
        put16(b, e.type);
        put32(b, e.count);
        // A SHORT value sits in the first two bytes of the 4-byte value field, followed by zero
        // padding.
        if (e.type == TIFF_SHORT) {
            put16(b, e.value);
            put16(b, 0);
        } else {
            put32(b, e.value);
        }
    }
    // A next-directory offset of 0 ends the file after this one directory.
    put32(b, 0);
    if (n > 1) {
        for (uint32_t o : t.offsets) {
            // RawTiff offsets count from the start of data, so dataStart turns them into file
            // offsets.
            put32(b, dataStart + o);
        }
        for (uint32_t c : t.counts) {
            put32(b, c);
        }
    }
    b.insert(b.end(), t.data.begin(), t.data.end());
    return b;
}

RawTiff oneStripTiff(uint32_t side, uint16_t samples, uint16_t compression, size_t bytes) {
    RawTiff t;
    t.width = t.height = side;
    t.samples = samples;
    t.compression = compression;
    t.offsets = {0};
    t.counts = {uint32_t(bytes)};
    // The byte count is whatever the caller gives, whether or not side x side x samples needs that
    // many bytes.
    t.data.assign(bytes, 0);
    return t;
}

RawTiff blobTiles(uint32_t side, uint32_t tileSide, const std::vector<uint8_t>& blob, bool shared) {
    RawTiff t;
    t.width = t.height = side;
    t.samples = 4;
    t.compression = COMPRESSION_ADOBE_DEFLATE;
    t.tileSide = tileSide;
    // Integer division drops partial tiles: side 64 with tileSide 16 gives 4 x 4 = 16 tiles, and
    // side 70 gives the same 16.
    const uint32_t tiles = (side / tileSide) * (side / tileSide);
    for (uint32_t k = 0; k < tiles; ++k) {
        // When shared, every offset is 0 and data holds one copy of the blob; otherwise tile k
        // starts at k x blob size.
        t.offsets.push_back(shared ? 0 : k * uint32_t(blob.size()));
        t.counts.push_back(uint32_t(blob.size()));
        if (!shared || k == 0) {
            t.data.insert(t.data.end(), blob.begin(), blob.end());
        }
    }
    return t;
}

std::vector<uint8_t> deflatedZeroTile(const std::string& scratch, uint32_t side, uint16_t samples) {
    std::vector<uint8_t> blob;
    const std::vector<uint8_t> tile(size_t(side) * side * samples, 0);
    if (image::writeTiffImage(scratch.c_str(), tile.data(), int(side), int(side), samples, 8, 1,
                              COMPRESSION_ADOBE_DEFLATE, int(side), int(side)) != 0) {
        return blob;
    }
    TIFF* t = TIFFOpen(scratch.c_str(), "r");
    if (t == nullptr) {
        return blob;
    }
    const uint64_t offset = TIFFGetStrileOffset(t, 0), count = TIFFGetStrileByteCount(t, 0);
    TIFFClose(t);
    const std::vector<uint8_t> bytes = readBytes(scratch);
    // The test is written as count <= size - offset so that offset + count cannot overflow; a
    // strile outside the file leaves the blob empty.
    if (offset <= bytes.size() && count <= bytes.size() - offset) {
        blob.assign(bytes.begin() + std::ptrdiff_t(offset),
                    bytes.begin() + std::ptrdiff_t(offset + count));
    }
    return blob;
}

}  // namespace pavo::testsupport
