/*
 * Decodes the BMP embedded in the library's read-only data into a top-to-bottom array of 0xRRGGBB
 * pixels, builds the version text from the running program's version entries, and scans a raw
 * command line for a no-splash switch. decodeBmp checks every size and offset against the buffer
 * before it reads pixels. On any failure it returns an empty picture, which callers detect by its
 * zero width.
 */
#include "splash/picture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/verinfo/version_info.h"

// The picture file, embedded at build time.
asm(".section .rodata.pavo_splash,\"a\"\n"
    ".balign 16\n"
    "pavoSplashBmpStart:\n"
    ".incbin \"" PAVO_SPLASH_BMP
    "\"\n"
    "pavoSplashBmpEnd:\n"
    ".previous\n");
// The asm labels bind these arrays to the start and end markers, so their difference is the size
// of the embedded file.
extern "C" const unsigned char pavoSplashBmpStart[] __asm__("pavoSplashBmpStart");
extern "C" const unsigned char pavoSplashBmpEnd[] __asm__("pavoSplashBmpEnd");

namespace pavo::splash {

namespace {

// BMP fields are stored little-endian.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace

Picture decodeBmp(const unsigned char* data, size_t size) {
    Picture none;
    if (size < 54 || data[0] != 'B' || data[1] != 'M')
        return none;
    // Fixed BMP offsets: pixel data start at 10, info header size at 14, width and height at 18
    // and 22, bits per pixel at 28, compression at 30, colours used at 46.
    uint32_t pixelOffset = le32(data + 10);
    uint32_t headerSize = le32(data + 14);
    int32_t width = int32_t(le32(data + 18));
    int32_t height = int32_t(le32(data + 22));
    uint16_t bits = le16(data + 28);
    uint32_t compression = le32(data + 30);
    uint32_t used = le32(data + 46);
    // A negative height marks rows stored top-down; otherwise the first stored row is the bottom
    // one.
    bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (compression != 0 || width <= 0 || height <= 0 || width > 8192 || height > 8192 ||
        headerSize < 40 || headerSize > size - 14)
        return none;
    uint32_t colours = used;
    if (colours == 0)
        colours = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return none;
    // An 8-bit file that claims 300 colours is refused, because no index could reach past 255.
    if (bits != 24 && (colours == 0 || colours > (1u << bits)))
        return none;
    size_t tableAt = 14 + headerSize;
    if (tableAt + size_t(colours) * 4 > size)
        return none;
    // Rows are padded to whole 32-bit words: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32
    // bytes, 30 used plus 2 padding.
    size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    // The check subtracts from size instead of adding to pixelOffset, so the sum cannot wrap
    // around.
    if (pixelOffset > size || stride * size_t(height) > size - pixelOffset)
        return none;
    Picture pic;
    pic.width = width;
    pic.height = height;
    pic.rgb.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const unsigned char* row =
            data + pixelOffset + stride * size_t(topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint32_t c;
            if (bits == 24) {
                const unsigned char* p = row + size_t(x) * 3;
                c = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            } else {
                unsigned index;
                // In 4-bit data the high nibble is the left pixel, so an even x shifts by 4; in
                // 1-bit data the top bit is the leftmost pixel.
                if (bits == 8)
                    index = row[x];
                else if (bits == 4)
                    index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
                else
                    index = (row[x / 8] >> (7 - x % 8)) & 1;
                // A single index past the colour table rejects the whole picture.
                if (index >= colours)
                    return none;
                const unsigned char* e = data + tableAt + size_t(index) * 4;  // blue, green, red
                c = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
            }
            pic.rgb[size_t(y) * size_t(width) + size_t(x)] = c;
        }
    }
    return pic;
}

Picture builtInPicture() {
    return decodeBmp(pavoSplashBmpStart, size_t(pavoSplashBmpEnd - pavoSplashBmpStart));
}

// versionLine(3, 1, "3.1.7") gives "Version 3.1, 3.1.7"; an empty file version leaves just
// "Version 3.1".
std::string versionLine(int major, int minor, std::string_view fileVersion) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Version %d.%d", major, minor);
    std::string line = buf;
    if (!fileVersion.empty()) {
        line += ", ";
        line += fileVersion.substr(0, 99);
    }
    return line;
}

// The build-time numbers stay unless ProductVersion parses as two integers: "4.2.0" gives 4 and 2,
// while "4" keeps the defaults.
std::string ownVersionLine() {
    int major = PAVO_VERSION_MAJOR, minor = PAVO_VERSION_MINOR;
    if (auto product = platform::ownVersionEntry("ProductVersion")) {
        int a = 0, b = 0;
        if (std::sscanf(product->c_str(), "%d.%d", &a, &b) == 2) {
            major = a;
            minor = b;
        }
    }
    return versionLine(major, minor, platform::ownVersionEntry("FileVersion").value_or(""));
}

// Zero bytes become blanks, so a blank inside one argument also splits tokens. Empty tokens from
// repeated blanks fail the size check, and "-nosplashx" is not matched.
bool commandLineAsksNoSplash(std::string_view cmdline) {
    std::string joined(cmdline);
    for (char& c : joined)
        if (c == '\0')
            c = ' ';
    size_t pos = 0;
    while (pos < joined.size()) {
        size_t end = joined.find(' ', pos);
        if (end == std::string::npos)
            end = joined.size();
        std::string_view token(joined.data() + pos, end - pos);
        if (token.size() == 9 && (token[0] == '/' || token[0] == '-') &&
            strncasecmp(token.data() + 1, "nosplash", 8) == 0)
            return true;
        pos = end + 1;
    }
    return false;
}

}  // namespace pavo::splash
