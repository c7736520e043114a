/*
 * Builds byte strings for crafted model files and their bitmap previews. le32 and le16 write
 * values little-endian. chunk() prefixes a body with its type and its byte count. start() writes
 * the magic text, the version field, the word 1, the comment length and the comment. summaryBody()
 * lays out two texts, each with its group of numbers, and appends two bytes chosen so the CRC
 * register ends at 0. The dib helpers assemble bitmap headers, colour tables and pixel rows for
 * preview bodies.
 */
#include "dialogs/mvm_bytes_util.h"

#include "model_file.h"

namespace pavo::dialogs::mvmbytes {

Bytes le32(int32_t v) {
    // Converting to unsigned first keeps the right shifts well defined for negative values such as
    // -5.
    uint32_t u = static_cast<uint32_t>(v);
    return Bytes{char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF),
                 char((u >> 24) & 0xFF)};
}

Bytes le16(int v) {
    return Bytes{char(v & 0xFF), char((v >> 8) & 0xFF)};
}

Bytes chunk(int32_t type, const Bytes& body) {
    // The length written is the body's size, so a mismatch between claim and contents must be
    // built by hand, as the tests do.
    return le32(type) + le32(int32_t(body.size())) + body;
}

Bytes start(const char* version, const Bytes& comment) {
    return Bytes("Morav Model File Format ") + version + le32(1) + le32(int32_t(comment.size())) +
           comment;
}

Bytes summaryBody(const Bytes& first, const Bytes& second, bool spoilCrc) {
    Bytes b = le32(int32_t(first.size())) + first;
    for (int i = 1; i <= 8; ++i) b += le32(i);
    b += le32(77);
    b += le32(int32_t(second.size())) + second;
    for (int i = 11; i <= 18; ++i) b += le32(i);
    b += le32(88) + le32(-5);
    // The CRC register starts at 1, not 0, and covers every byte of the body built so far.
    uint16_t r = 1;
    for (char c : b) r = crc16Update(r, uint8_t(c));
    // Two more updates must give 0: the first byte fixes the low byte the second one needs.
    const uint16_t shifted = uint16_t(crc16Update(r, 0));
    const uint8_t high = uint8_t(shifted >> 8);
    const uint16_t t = uint16_t(crc16Update(uint16_t(high) << 8, 0));  // table entry of high
    const uint8_t b1 = uint8_t((shifted & 0xFF) ^ (t >> 8));
    const uint16_t r1 = crc16Update(r, b1);
    const uint8_t b2 = uint8_t(crc16Update(r1, 0) & 0xFF);
    b += char(b1);
    // Flipping the lowest bit of the second byte leaves the register non-zero, which the reader
    // reports as a bad value.
    b += char(spoilCrc ? b2 ^ 1 : b2);
    return b;
}

Bytes settingsBody(const Bytes& text) {
    return le32(9) + Bytes(16, 'x') + le32(int32_t(text.size())) + text;
}

Bytes dibHeader(int32_t width, int32_t height, int bits, uint32_t compression, uint32_t colours,
                uint32_t headerSize) {
    // The fields in order: header size, width, height, 1 plane, bits per pixel, compression, an
    // image size of 0, two resolution words, colours used and an important-colours count of 0.
    Bytes h = le32(int32_t(headerSize)) + le32(width) + le32(height) + le16(1) + le16(bits) +
              le32(int32_t(compression)) + le32(0) + le32(2835) + le32(2835) +
              le32(int32_t(colours)) + le32(0);
    // A header size above 40 is padded with zero bytes, so larger header layouts can be imitated.
    if (headerSize > 40)
        h += Bytes(headerSize - 40, '\0');
    return h;
}

Bytes dib(int32_t width, int32_t height, int bits, const std::vector<uint32_t>& table,
          const Bytes& rows) {
    Bytes b = dibHeader(width, height, bits, 0, uint32_t(table.size()));
    for (uint32_t rgb : table)
        b += Bytes{char(rgb & 0xFF), char((rgb >> 8) & 0xFF), char((rgb >> 16) & 0xFF), '\0'};
    return b + rows;
}

Bytes modelWithPreview(const Bytes& previewBody) {
    // The preview comes before the first layer chunk, so the reader reaches it.
    return start() + chunk(kSummaryChunk, summaryBody("Hull", "Deck")) +
           chunk(kPreviewChunk, previewBody) + chunk(kFirstLayerChunk, "LLLL");
}

}  // namespace pavo::dialogs::mvmbytes
