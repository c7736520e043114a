// Test helper: TIFF files written byte by byte, so that they can say what no writer would: a
// size their data cannot have, strips or tiles that share their bytes or lie past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pavo::testsupport {

// One directory, little-endian: ImageWidth, ImageLength, BitsPerSample, Compression,
// PhotometricInterpretation, SamplesPerPixel, PlanarConfiguration 1, then RowsPerStrip with
// the strip arrays, or the tile size with the tile arrays.
struct RawTiff {
    uint32_t width = 1, height = 1;
    uint16_t samples = 1, bits = 8;
    uint16_t compression = 1;
    uint32_t tileSide = 0;      // 0: strips
    uint32_t rowsPerStrip = 0;  // 0: the whole height
    // One pair per strip or tile; offsets count from the start of `data`.
    std::vector<uint32_t> offsets, counts;
    std::vector<uint8_t> data;
};
std::vector<uint8_t> rawTiffBytes(const RawTiff& tiff);

// A side x side picture in one strip of `bytes` zeros, its byte count saying it holds them all.
RawTiff oneStripTiff(uint32_t side, uint16_t samples, uint16_t compression, size_t bytes);
// A side x side RGBA picture in deflated tiles of tileSide, each of them `blob`: one copy that
// all the tiles share, or a copy each.
RawTiff blobTiles(uint32_t side, uint32_t tileSide, const std::vector<uint8_t>& blob, bool shared);

// The compressed bytes of one tile of zeros, side x side texels of `samples` 8-bit samples,
// as libtiff deflates it (written to `scratch` on the way).
std::vector<uint8_t> deflatedZeroTile(const std::string& scratch, uint32_t side, uint16_t samples);

}  // namespace pavo::testsupport
