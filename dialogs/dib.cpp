/*
 * Decodes a packed device-independent bitmap held in one byte block into a 32-bit QImage and
 * paints it. allocate, read and attach form one path. read fills a freshly allocated block from a
 * file and hands it to attach. attach checks the header, masks, colour table and pixel rows
 * against the block's size before decoding any pixel. The block and the image are stored only
 * after decoding succeeds, so any throw leaves the object empty, and paint draws from the decoded
 * image alone.
 */
#include "dib.h"

#include <QPainter>
#include <QPalette>
#include <QRect>

#include <algorithm>
#include <bit>
#include <new>

namespace pavo::dialogs {
namespace {

// Little-endian reads and writes, matching the byte order of the bitmap header's fields, whatever
// the host's byte order is.
uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t top = 0;  // largest value of the field
    explicit Channel(uint32_t m) : mask(m) {
        if (m) {
            // Moves the field down to bit 0: mask 0x7C00 gives shift 10 and top 31.
            shift = std::countr_zero(m);
            top = m >> shift;
        }
    }
    int value(uint32_t pixel) const {
        // Scaled through 64 bits, so a full 32-bit field times 255 cannot overflow. With top 31, a
        // field value of 16 gives 16*255/31 = 131. A zero mask always reads as 0.
        return top ? int(uint64_t((pixel & mask) >> shift) * 255 / top) : 0;
    }
};

[[noreturn]] void badSize() {
    throw CDibException(CDibException::kBadSize);
}

}  // namespace

void CDib::allocate(size_t n) {
    release();
    if (n < 44)
        badSize();
    try {
        // bad_alloc is turned into the library's own out-of-memory code.
        block_.assign(n, 0);
    } catch (const std::bad_alloc&) {
        throw CDibException(CDibException::kOutOfMemory);
    }
}

void CDib::read(std::FILE* file, size_t n) {
    allocate(n);
    // A null file or a short read releases the block and reports a read failure.
    if (!file || std::fread(block_.data(), 1, n, file) != n) {
        release();
        throw CDibException(CDibException::kReadFailure);
    }
    // The block moves into attach, which can still throw kBadSize and then leaves the object
    // empty.
    attach(std::move(block_));
}

void CDib::attach(std::vector<uint8_t> block) {
    // Releasing first means a failed attach never leaves the previous picture behind.
    release();
    const size_t n = block.size();
    if (n < 44)
        badSize();
    uint8_t* h = block.data();
    const uint32_t headerSize = u32(h);
    // Width and height are signed 32-bit fields, widened to 64 bits so that negation and the
    // checks below cannot overflow.
    const int64_t width = int32_t(u32(h + 4));
    const int64_t rawHeight = int32_t(u32(h + 8));
    const int planes = u16(h + 12);
    const int bits = u16(h + 14);
    const uint32_t compression = u32(h + 16);
    const uint32_t clrUsed = u32(h + 32);
    if (headerSize < 40 || headerSize > n || planes != 1)
        badSize();
    // A negative height marks rows stored with the top row first.
    const int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide ||
        width * height > kMaxPixels)
        badSize();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        badSize();
    if (!(compression == kBiRgb || (compression == kBiBitfields && (bits == 16 || bits == 32))))
        badSize();

    // Bit-field masks follow a 40-byte header; larger headers hold them.
    uint64_t tableAt = headerSize;
    uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    if (bits == 16)
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (compression == kBiBitfields) {
        // Masks sit at offset 40 either way: after a 40-byte header, or inside a larger one.
        if (headerSize == 40)
            tableAt += 12;
        if (40 + 12 > n)
            badSize();
        for (int i = 0; i < 3; ++i) masks[i] = u32(h + 40 + 4 * i);
    }
    // The palette size is the header's count if set, else 2^bits for up to 8 bits, else no table.
    // For example, 4 bits without a count means 16 entries, or 64 bytes.
    uint64_t colours = clrUsed ? clrUsed : (bits <= 8 ? 1u << bits : 0u);
    if (bits <= 8 && colours > (1u << bits))
        badSize();
    const uint64_t bitsAt = tableAt + 4 * colours;
    if (bitsAt > n)
        badSize();
    // Rows are padded to whole 32-bit words: width 3 at 24 bits gives (72+31)/32*4 = 12 bytes.
    const uint64_t stride = (uint64_t(width) * uint64_t(bits) + 31) / 32 * 4;
    // Compared against n minus bitsAt, which the previous check keeps non-negative, so nothing
    // wraps.
    if (stride * uint64_t(height) > n - bitsAt)
        badSize();
    if (u32(h + 20) == 0)
        put32(h + 20, uint32_t(width * height));
    if (clrUsed == 0)
        put32(h + 32, uint32_t(colours));

    QImage image;
    try {
        image = QImage(int(width), int(height), QImage::Format_RGB32);
    } catch (const std::bad_alloc&) {
        throw CDibException(CDibException::kOutOfMemory);
    }
    if (image.isNull())
        throw CDibException(CDibException::kOutOfMemory);
    const uint8_t* table = h + tableAt;
    auto tableColour = [&](uint32_t index) -> QRgb {
        // An index past the table, which is possible when the header's count is small, paints
        // black instead of reading beyond the table.
        if (index >= colours)
            return qRgb(0, 0, 0);
        const uint8_t* e = table + 4 * index;
        return qRgb(e[2], e[1], e[0]);
    };
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    const bool topDown = rawHeight < 0;
    for (int64_t y = 0; y < height; ++y) {
        // Bottom-up rows are read from the end of the pixel data, so the image's first line is
        // always the top.
        const uint8_t* row = h + bitsAt + stride * uint64_t(topDown ? y : height - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (int64_t x = 0; x < width; ++x) {
            switch (bits) {
                case 1:
                    // Most significant bit first: x = 10 reads byte 1 at shift 5.
                    out[x] = tableColour((row[x >> 3] >> (7 - (x & 7))) & 1);
                    break;
                case 4:
                    // The high nibble holds the even pixel.
                    out[x] = tableColour((row[x >> 1] >> (x & 1 ? 0 : 4)) & 0xF);
                    break;
                case 8:
                    out[x] = tableColour(row[x]);
                    break;
                case 16: {
                    const uint32_t p = u16(row + 2 * x);
                    out[x] = qRgb(red.value(p), green.value(p), blue.value(p));
                    break;
                }
                case 24:
                    // Stored in blue, green, red order.
                    out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                    break;
                default: {
                    const uint32_t p = u32(row + 4 * x);
                    out[x] = qRgb(red.value(p), green.value(p), blue.value(p));
                    break;
                }
            }
        }
    }
    // Committed only after every row is decoded.
    block_ = std::move(block);
    image_ = std::move(image);
    colours_ = int(colours);
}

void CDib::release() {
    block_.clear();
    // shrink_to_fit hands back the block's memory, which clear alone would keep.
    block_.shrink_to_fit();
    image_ = QImage();
    colours_ = 0;
}

void CDib::paint(QPainter& painter, const QRect& source, const QRect& destination, bool fit) const {
    if (!hasData())
        return;
    QRect src = source;
    QRect dst = destination;
    // Each direction is handled separately. A source width of 200 into a destination of 120 crops
    // 40 pixels off the source's left and keeps 120. A source of 200 into a destination of 300
    // moves the destination's left by 50 and narrows it to 200.
    if (fit) {
        if (src.width() > dst.width()) {
            src.setLeft(src.left() + (src.width() - dst.width()) / 2);
            src.setWidth(dst.width());
        } else {
            dst.setLeft(dst.left() + (dst.width() - src.width()) / 2);
            dst.setWidth(src.width());
        }
        if (src.height() > dst.height()) {
            src.setTop(src.top() + (src.height() - dst.height()) / 2);
            src.setHeight(dst.height());
        } else {
            dst.setTop(dst.top() + (dst.height() - src.height()) / 2);
            dst.setHeight(src.height());
        }
    }
    // The destination is filled with the palette's base colour first; without fit, drawImage
    // scales the source to the destination.
    painter.fillRect(dst, QPalette().color(QPalette::Base));
    painter.drawImage(dst, image_, src);
}

}  // namespace pavo::dialogs
