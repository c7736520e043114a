/*
 * Supplies the files that picture tests read and write. ScratchDir makes a unique temporary
 * directory and removes it with everything in it when it goes. writePicture samples a texel
 * function into an interleaved buffer and hands that buffer to the project's TIFF writer.
 * damageFirstTile reads a tiled file, overwrites its first tile's compressed bytes with 0xFF and
 * writes the file back.
 */
#include "support/pictures.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "image/tiff_io.h"

namespace pavo::testsupport {

ScratchDir::ScratchDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/pavo_test_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // template.
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    // On failure path_ stays empty, and the destructor then removes nothing.
    if (::mkdtemp(name.data()) != nullptr) {
        path_ = name.data();
    }
}

ScratchDir::~ScratchDir() {
    if (!path_.empty()) {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
}

bool writePicture(const std::string& path, int width, int height, int channels, int bits,
                  const TexelFunction& texel) {
    // 8 bits give 1 byte per sample, 16 give 2 and 32 give 4.
    const size_t sampleBytes = size_t(bits / 8);
    std::vector<uint8_t> data(size_t(width) * height * channels * sampleBytes);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const float v = texel(x, y, c);
                // Samples are interleaved. For width 4 with 3 channels at 8 bits, sample 2 of
                // texel (1, 2) is at ((2x4+1)x3+2) = 29.
                uint8_t* at = &data[((size_t(y) * width + x) * channels + c) * sampleBytes];
                if (bits == 8) {
                    *at = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
                } else if (bits == 16) {
                    const uint16_t s = uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
                    std::memcpy(at, &s, 2);
                } else {
                    // Float samples are stored as given, without clamping.
                    std::memcpy(at, &v, 4);
                }
            }
        }
    }
    // The writer reports success as 0; the picture is LZW-compressed and float only at 32 bits.
    return image::writeTiffImage(path.c_str(), data.data(), width, height, channels, bits,
                                 bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT,
                                 COMPRESSION_LZW, 0, 0) == 0;
}

bool writeConstantPicture(const std::string& path, int width, int height,
                          const std::vector<float>& colour, int bits) {
    // There is one channel per colour component, so a 4-element colour writes RGBA.
    return writePicture(path, width, height, int(colour.size()), bits,
                        [&](int, int, int c) { return colour[size_t(c)]; });
}

bool damageFirstTile(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) {
        return false;
    }
    uint64_t* offsets = nullptr;
    uint64_t* sizes = nullptr;
    uint64_t offset = 0, size = 0;
    // Only a tiled file with both tile arrays yields a tile; otherwise size stays 0 and the
    // function returns false.
    if (TIFFIsTiled(t) && TIFFGetField(t, TIFFTAG_TILEOFFSETS, &offsets) &&
        TIFFGetField(t, TIFFTAG_TILEBYTECOUNTS, &sizes)) {
        offset = offsets[0];
        size = sizes[0];
    }
    TIFFClose(t);
    std::vector<uint8_t> bytes = readBytes(path);
    // A tile that reaches past the end of the file is refused rather than written beyond the read
    // bytes.
    if (size == 0 || offset + size > bytes.size()) {
        return false;
    }
    std::fill(bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + size),
              0xFF);
    writeBytes(path, bytes);
    return true;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The whole file is read; a file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace pavo::testsupport
