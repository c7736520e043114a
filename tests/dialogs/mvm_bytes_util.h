// Byte builders for crafted ".mvm" files and the packed DIBs of their previews.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pavo::dialogs::mvmbytes {

using Bytes = std::string;

Bytes le32(int32_t v);
Bytes le16(int v);
Bytes chunk(int32_t type, const Bytes& body);
// The start text with its version field and the comment chunk.
Bytes start(const char* version = "       1", const Bytes& comment = "made by a test");
// A summary body whose last two bytes bring the CRC register to 0 (or not, when spoiled).
Bytes summaryBody(const Bytes& first, const Bytes& second, bool spoilCrc = false);
Bytes settingsBody(const Bytes& text);

// A BITMAPINFOHEADER (40 bytes) with the given fields; sizeImage and the others are 0.
Bytes dibHeader(int32_t width, int32_t height, int bits, uint32_t compression = 0,
                uint32_t colours = 0, uint32_t headerSize = 40);
// A packed DIB: header, colour table (RGB triples, stored as blue, green, red, 0) and the pixel
// rows as given (each already padded to its stride).
Bytes dib(int32_t width, int32_t height, int bits, const std::vector<uint32_t>& table,
          const Bytes& rows);
// A ".mvm" file with a preview chunk holding the given body.
Bytes modelWithPreview(const Bytes& previewBody);

}  // namespace pavo::dialogs::mvmbytes
