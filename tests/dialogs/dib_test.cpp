// Packed DIBs of ".mvm" previews: each pixel format decodes to the colours it stores, in the
// right row order, and a header that promises more than its block holds is refused before any
// pixel is read.
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <vector>

#include "dialogs/mvm_bytes_util.h"
#include "dib.h"

using namespace pavo::dialogs;
using namespace pavo::dialogs::mvmbytes;

namespace {

// The bytes as a block of at least the 44 bytes a DIB block needs.
std::vector<uint8_t> block(Bytes b) {
    // Pads with zero bytes up to 44, the smallest block allocate accepts (43 is refused below), so
    // truncated cases still reach attach and fail on their header; longer input passes unchanged.
    if (b.size() < 44)
        b.resize(44, '\0');
    return std::vector<uint8_t>(b.begin(), b.end());
}

// Drops the alpha byte so the result compares with the 24-bit colour constants whatever alpha the
// decoded image carries.
QRgb pixel(const CDib& d, int x, int y) {
    return d.image().pixel(x, y) & 0xFFFFFF;
}

constexpr uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, WHITE = 0xFFFFFF;

// Worked example, 4-bit: rows are stored bottom-up, so the first stored byte 0x23 is the bottom
// row, indices 2 and 3, blue and white, and the second byte 0x01 gives red and green on top. In
// the 1-bit case the first row 0x80 sets only the left bit: green, red. The fields case stores
// masks that put red in the low byte, so 00 00 FF 00, read little-endian as 0x00FF0000, is blue.
TEST(Dib, EachPixelFormatDecodes) {
    // Two pixels wide, two rows; rows stored bottom-up unless the height is negative. The top
    // row must read red, green and the bottom row blue, white (green, red with one bit).
    const struct {
        const char* name;
        Bytes bytes;
        // These defaults fit every case but 1-bit, whose two-entry table cannot hold blue and
        // white.
        uint32_t bottomLeft = BLUE;
        uint32_t bottomRight = WHITE;
    } cases[] = {
        {"1-bit",
         dib(2, 2, 1, {RED, GREEN}, Bytes("\x80\x00\x00\x00", 4) + Bytes("\x40\x00\x00\x00", 4)),
         GREEN, RED},
        {"4-bit", dib(2, 2, 4, {RED, GREEN, BLUE, WHITE},
                      Bytes("\x23\x00\x00\x00", 4) + Bytes("\x01\x00\x00\x00", 4))},
        {"8-bit", dib(2, 2, 8, {RED, GREEN, BLUE, WHITE},
                      Bytes("\x02\x03\x00\x00", 4) + Bytes("\x00\x01\x00\x00", 4))},
        {"8-bit top-down", dib(2, -2, 8, {RED, GREEN, BLUE, WHITE},
                               Bytes("\x00\x01\x00\x00", 4) + Bytes("\x02\x03\x00\x00", 4))},
        {"16-bit", dib(2, 2, 16, {}, le16(0x001F) + le16(0x7FFF) + le16(0x7C00) + le16(0x03E0))},
        {"24-bit", dib(2, 2, 24, {},
                       Bytes("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8) +
                           Bytes("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8))},
        {"32-bit", dib(2, 2, 32, {},
                       Bytes("\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 8) +
                           Bytes("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8))},
        {"32-bit fields", dibHeader(2, 2, 32, 3) + le32(0xFF) + le32(0xFF00) + le32(0xFF0000) +
                              Bytes("\x00\x00\xFF\x00\xFF\xFF\xFF\x00", 8) +
                              Bytes("\xFF\x00\x00\x00\x00\xFF\x00\x00", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDib d;
        // A throw or a wrong size ends the test here, before any pixel of an unattached image is
        // read.
        ASSERT_NO_THROW(d.attach(block(c.bytes)));
        ASSERT_EQ(d.width(), 2);
        ASSERT_EQ(d.height(), 2);
        EXPECT_EQ(pixel(d, 0, 0), RED);
        EXPECT_EQ(pixel(d, 1, 0), GREEN);
        EXPECT_EQ(pixel(d, 0, 1), c.bottomLeft);
        EXPECT_EQ(pixel(d, 1, 1), c.bottomRight);
    }
}

// Four 8-bit pixels over a two-colour table: indices 2 and 255 lie past colourCount and must
// decode as black; the 40 extra zero bytes keep the block large enough.
TEST(Dib, IndexBeyondTheTableIsBlack) {
    CDib d;
    d.attach(block(dib(4, 1, 8, {RED, GREEN}, Bytes("\x00\x01\x02\xFF", 4) + Bytes(40, '\0'))));
    EXPECT_EQ(d.colourCount(), 2);
    EXPECT_EQ(pixel(d, 1, 0), GREEN);
    EXPECT_EQ(pixel(d, 2, 0), 0u);
    EXPECT_EQ(pixel(d, 3, 0), 0u);
}

// Every header here claims more than its block holds, or a layout the decoder does not take, and
// each must fail with kBadSize. Examples: 4000 x 4000 at 24 bits needs 48 million pixel bytes
// against 100; a 1-bit image indexes two colours, not three; INT32_MIN has no positive counterpart
// to turn into a row count; offset 12 of the info header is the plane count, set to 2 here.
TEST(Dib, LyingHeadersAreRefused) {
    const Bytes row8(4, '\0');
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"pixels beyond the block", dib(4000, 4000, 24, {}, Bytes(100, '\0'))},
        {"stride x height one byte short", dib(3, 2, 24, {}, Bytes(15, '\0'))},
        {"colour table beyond the block", dibHeader(2, 1, 8, 0, 200) + Bytes(16, '\0')},
        {"more colours than the bits can index", dib(2, 1, 1, {RED, GREEN, BLUE}, row8)},
        {"header size beyond the block", Bytes(le32(5000)) + dib(1, 1, 8, {RED}, row8).substr(4)},
        {"header size too small", Bytes(le32(12)) + dib(1, 1, 8, {RED}, row8).substr(4)},
        {"zero width", dib(0, 1, 8, {RED}, row8)},
        {"zero height", dib(1, 0, 8, {RED}, row8)},
        {"most negative height", dib(1, INT32_MIN, 8, {RED}, row8)},
        {"side beyond the limit", dib(CDib::kMaxSide + 1, 1, 1, {RED, GREEN}, Bytes(2000, '\0'))},
        {"bit count 7", dib(1, 1, 7, {}, row8 + Bytes(40, '\0'))},
        {"run-length compression", dibHeader(1, 1, 8, 1, 1) + Bytes(8, '\0')},
        {"fields masks cut off", dibHeader(1, 1, 32, 3).substr(0, 40) + Bytes(4, '\0')},
        {"two planes", Bytes(dib(1, 1, 8, {RED}, row8)).replace(12, 2, le16(2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDib d;
        try {
            d.attach(block(c.bytes));
            ADD_FAILURE() << "accepted";
        } catch (const CDibException& e) {
            EXPECT_EQ(e.code(), CDibException::kBadSize);
        }
        // A refused attach must leave the object empty, not half filled.
        EXPECT_FALSE(d.hasData());
    }
}

// allocate refuses 43 bytes. A read asking 10 bytes past the file's end fails with kReadFailure
// and leaves no data; the same object then reads the exact size and decodes, so a failed read does
// not spoil it.
TEST(Dib, ReadFailuresAndSmallBlocks) {
    CDib d;
    try {
        d.allocate(43);
        ADD_FAILURE() << "accepted 43 bytes";
    } catch (const CDibException& e) {
        EXPECT_EQ(e.code(), CDibException::kBadSize);
    }
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const Bytes good = dib(2, 1, 8, {RED, GREEN}, Bytes("\x00\x01\x00\x00", 4));
    std::fwrite(good.data(), 1, good.size(), f);
    std::rewind(f);
    try {
        d.read(f, good.size() + 10);  // the file ends first
        ADD_FAILURE() << "short read accepted";
    } catch (const CDibException& e) {
        EXPECT_EQ(e.code(), CDibException::kReadFailure);
    }
    EXPECT_FALSE(d.hasData());
    std::rewind(f);
    d.read(f, good.size());
    EXPECT_EQ(pixel(d, 1, 0), GREEN);
    std::fclose(f);
}

}  // namespace
