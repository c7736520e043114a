// Test helper: a scratch directory removed with its contents at the end of a test, and TIFF
// pictures written into it from a function of the texel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pavo::testsupport {

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of a file in the directory.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Sample c of texel (x, y) as a value in [0, 1] (float pictures: any value).
using TexelFunction = std::function<float(int x, int y, int c)>;

// Writes a picture in strips (LZW) with 8, 16 or 32-bit samples (32: floats); integer samples
// are round(value x largest sample). Returns false when it cannot be written.
bool writePicture(const std::string& path, int width, int height, int channels, int bits,
                  const TexelFunction& texel);
// A picture of one colour.
bool writeConstantPicture(const std::string& path, int width, int height,
                          const std::vector<float>& colour, int bits = 8);

// Overwrites the compressed bytes of the first tile of a tiled file's first directory with
// bytes no LZW stream can hold. False when the file has no such tile.
bool damageFirstTile(const std::string& path);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace pavo::testsupport
