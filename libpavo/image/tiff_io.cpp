/*
 * Reads and writes TIFF pictures through libtiff, on descriptors opened here with close-on-exec. A
 * writer sets up a directory with openTiffForWrite, then fills it from the caller's interleaved
 * rows by scanlines or through zero-padded tiles in writeTiles. A reader opens the file, checks
 * its directory with readTiffDirectoryInfo, and readTiffImage decodes it into one newly allocated
 * interleaved buffer. Before that, imageBytes and dataCouldHold have bounded the buffer's size.
 * Each failure leaves its text in tiffMessage. libtiff's own errors go through quietTiff's handler
 * into a buffer, which openTiffFile clears before opening and reads back when the open fails.
 */
#include "image/tiff_io.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

namespace pavo::image {

// Points at a literal or at one of the static buffers below, each holding only its latest text, so
// the next failure replaces it.
const char* tiffMessage = nullptr;

namespace {

// libtiff reports through process-wide handlers that print; keep its text instead so that
// every failure reaches the user once, through our own error path. The first report since
// the last clearing is kept: later ones are mostly its consequences.
char libtiffText[512];

void keepTiffText(const char* module, const char* fmt, va_list args) {
    // Only the first report since clearTiffReason is kept; later ones return here untouched.
    if (libtiffText[0] != '\0') {
        return;
    }
    int n = 0;
    if (module) {
        n = std::snprintf(libtiffText, sizeof libtiffText, "%s: ", module);
    }
    // snprintf returns the length it wanted, so an overlong module name can give n at or past the
    // buffer end, and the message is then skipped.
    if (n >= 0 && size_t(n) < sizeof libtiffText) {
        std::vsnprintf(libtiffText + n, sizeof libtiffText - size_t(n), fmt, args);
    }
}

// Text of the last refusal of a file by libtiff, without the file name it may start with.
char refusalText[600];
// Text of the last picture refused for a size its data cannot have.
char declaredText[160];

const char* libtiffRefusal(const char* path) {
    const char* text = libtiffText;
    const size_t n = std::strlen(path);
    // The "path: " prefix is stripped: for path "a.tif" and text "a.tif: Not a TIFF", "Not a TIFF"
    // remains.
    if (std::strncmp(text, path, n) == 0 && std::strncmp(text + n, ": ", 2) == 0) {
        text += n + 2;
    }
    // Copied out so the message outlives the next clearTiffReason, which empties libtiffText.
    std::snprintf(refusalText, sizeof refusalText, "%s",
                  *text != '\0' ? text : "Not a readable TIFF file");
    return refusalText;
}

// Most bytes that one stored byte can decode to: a run of 128 from two bytes of PackBits, at
// most 4096 bytes from each LZW code of 9 bits or more, deflate's 1032 to 1 (rounded up);
// other schemes (JPEG, which makes up what a short stream lacks, among them) get 2^15.
uint64_t largestExpansion(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            // Two stored bytes can give a run of 128, so at most 64 per byte.
            return 64;
        case COMPRESSION_LZW:
            return 4096;
        case COMPRESSION_DEFLATE:
        case COMPRESSION_ADOBE_DEFLATE:
            // Deflate's 1032 to 1, rounded up.
            return 1040;
        default:
            return uint64_t(1) << 15;
    }
}

// Whether the strips or tiles of the current directory can decode to `decoded` bytes: the
// file's whole size, and the bytes the strips or tiles hold inside it (summed one by one, so
// overlapping ones count again), each times the largest expansion of the compression. The
// first bounds the allocation; the second refuses most files whose strips hold too little.
// Tried before anything of that size is allocated.
bool dataCouldHold(TIFF* t, uint64_t decoded) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    const uint64_t expansion = largestExpansion(compression);
    // Ceiling division: 10000 decoded bytes under LZW's 4096 need 2 + 1 = 3 stored bytes.
    const uint64_t needed = decoded / expansion + (decoded % expansion != 0);
    const uint64_t fileSize = TIFFGetSizeProc(t)(TIFFClientdata(t));
    if (needed > fileSize) {
        return false;
    }
    const uint32_t count = TIFFIsTiled(t) ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    uint64_t stored = 0;
    // Stops as soon as enough stored bytes are found, so a huge strip count is not always walked
    // to its end.
    for (uint32_t i = 0; i < count && stored < needed; ++i) {
        int error = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(t, i, &error);
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(t, i, &error);
        // Both calls share one error flag, so a failure of either refuses the file.
        if (error != 0) {
            return false;
        }
        // Offsets at or past the end add nothing, and counts are clipped to the file: with a size
        // of 1000, offset 900 and 500 bytes add 100.
        if (offset < fileSize) {
            stored += std::min(bytes, fileSize - offset);
        }
    }
    return stored >= needed;
}

}  // namespace

void quietTiff() {
    // A function-local static runs its initializer once; the handlers are process-wide, and
    // warnings are dropped by the null handler.
    static const bool done = [] {
        TIFFSetErrorHandler(keepTiffText);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)done;
}

int createOutputFile(const char* path, bool exclusive) {
    // Exclusive creation fails when the path exists; otherwise an existing file is truncated.
    int flags = O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
    return ::open(path, flags | O_CLOEXEC, 0666);
}

size_t imageBytes(int64_t width, int64_t height, int64_t samples, int64_t bits) {
    if (width <= 0 || height <= 0 || samples <= 0 || bits <= 0) {
        return 0;
    }
    // Rows and the whole image are capped at 2^34 bytes. width * samples is checked before the
    // multiplication by bytes per sample, so that product stays in range. Samples under 8 bits
    // give 0 bytes and return 0. For example, 1000 x 1000 x 3 samples of 16 bits give 6000-byte
    // rows and 6,000,000 bytes in all.
    const int64_t limit = int64_t(1) << 34;
    int64_t rowBytes = width * samples;
    if (rowBytes > limit) {
        return 0;
    }
    rowBytes *= bits / 8;
    if (rowBytes <= 0 || rowBytes > limit || height > limit / rowBytes) {
        return 0;
    }
    return size_t(rowBytes * height);
}

// ---- Writing --------------------------------------------------------------------------------

tiff* openTiffForWrite(const char* path, int width, int height, int samplesPerPixel,
                       int bitsPerSample, int sampleFormat, int compression, int tileWidth,
                       int tileHeight, bool exclusive) {
    quietTiff();
    TIFF* t = nullptr;
    int fd = createOutputFile(path, exclusive);
    if (fd >= 0) {
        // After success the TIFF handle holds the descriptor and TIFFClose closes it; after
        // failure it is closed here.
        t = TIFFFdOpen(fd, path, "w");
        if (!t) {
            ::close(fd);
        }
    }
    if (!t) {
        tiffMessage = "Could not open TIFF file for writing";
        return nullptr;
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samplesPerPixel));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bitsPerSample));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(compression));
    if (tileWidth > 0) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(tileWidth));
        // A tile height of 0 or less gives square tiles.
        TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(tileHeight > 0 ? tileHeight : tileWidth));
    } else {
        // Strips of 8 rows, which setTiffOutputTags can change later.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(8));
    }
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 samplesPerPixel < 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    if (samplesPerPixel == 4) {
        uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Float samples are marked as such, or readers would take the bits for integers.
    if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    }
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0f);
    return t;
}

int writeTiffImage(const char* path, const void* data, int width, int height, int samplesPerPixel,
                   int bitsPerSample, int sampleFormat, int compression, int tileWidth,
                   int tileHeight) {
    const size_t pixelBytes = size_t(samplesPerPixel) * size_t(bitsPerSample / 8);
    // A zero from imageBytes covers non-positive sizes, samples under 8 bits and rows or images
    // over 2^34 bytes.
    if (imageBytes(width, height, samplesPerPixel, bitsPerSample) == 0 || !data) {
        tiffMessage = "Could not open TIFF file for writing";
        return -1;
    }
    TIFF* t = openTiffForWrite(path, width, height, samplesPerPixel, bitsPerSample, sampleFormat,
                               compression, tileWidth, tileHeight);
    if (!t) {
        return -1;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t rowBytes = pixelBytes * size_t(width);
    int result = 0;
    if (tileWidth > 0) {
        const int th = tileHeight > 0 ? tileHeight : tileWidth;
        if (!writeTiles(t, bytes, uint32_t(width), uint32_t(height), pixelBytes,
                        uint32_t(tileWidth), uint32_t(th))) {
            result = -1;
        }
    } else {
        // TIFFWriteScanline takes a non-const buffer, so each row of the caller's const data is
        // copied into this scratch row first.
        std::vector<uint8_t> row(rowBytes);
        for (int y = 0; y < height; ++y) {
            std::memcpy(row.data(), bytes + size_t(y) * rowBytes, rowBytes);
            if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0) {
                result = -1;
                break;
            }
        }
    }
    TIFFClose(t);
    if (result != 0) {
        tiffMessage = "Could not open TIFF file for writing";
    }
    return result;
}

bool writeTiles(tiff* t, const uint8_t* data, uint32_t width, uint32_t height, size_t texelBytes,
                uint32_t tileWidth, uint32_t tileHeight) {
    // One tile buffer is reused. It is zeroed for every tile, so edge tiles are padded with zeros:
    // a width of 100 with 64-wide tiles copies 36 columns into the second tile.
    std::vector<uint8_t> tile(size_t(tileWidth) * tileHeight * texelBytes);
    for (uint32_t ty = 0; ty < height; ty += tileHeight) {
        for (uint32_t tx = 0; tx < width; tx += tileWidth) {
            std::fill(tile.begin(), tile.end(), 0);
            const uint32_t cols = std::min(tileWidth, width - tx);
            const uint32_t rows = std::min(tileHeight, height - ty);
            for (uint32_t r = 0; r < rows; ++r) {
                // Row r of the tile starts at r * tileWidth texels, whatever cols is; the source
                // row starts at pixel (tx, ty + r) of the picture.
                std::memcpy(&tile[size_t(r) * tileWidth * texelBytes],
                            data + (size_t(ty + r) * width + tx) * texelBytes,
                            size_t(cols) * texelBytes);
            }
            if (TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) < 0) {
                return false;
            }
        }
    }
    return true;
}

void setTiffOutputTags(tiff* t, const TiffOutputTags& tags) {
    if (!t) {
        return;
    }
    // At least one row per strip, even when the tag asks for 0 or less.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(std::max(tags.rowsPerStrip, 1)));
    // An xResolution of 0 keeps the 72-per-inch defaults from openTiffForWrite. Any unit other
    // than "inch" or "cm", or none, is written as no unit.
    if (tags.xResolution != 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, tags.xResolution);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, tags.yResolution);
        uint16_t unit = RESUNIT_NONE;
        if (tags.resolutionUnit && std::strcmp(tags.resolutionUnit, "inch") == 0) {
            unit = RESUNIT_INCH;
        } else if (tags.resolutionUnit && std::strcmp(tags.resolutionUnit, "cm") == 0) {
            unit = RESUNIT_CENTIMETER;
        }
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, unit);
    }
    if (tags.positioned) {
        TIFFSetField(t, TIFFTAG_XPOSITION, tags.xPosition);
        TIFFSetField(t, TIFFTAG_YPOSITION, tags.yPosition);
    }
    const char* host = std::getenv("HOSTNAME");
    if (!host) {
        host = std::getenv("host");
    }
    if (host) {
        char buffer[300];
        // The name is copied into a 300-byte buffer, so a longer value is cut short.
        std::snprintf(buffer, sizeof buffer, "%s", host);
        TIFFSetField(t, TIFFTAG_HOSTCOMPUTER, buffer);
    }
    if (tags.description) {
        TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, tags.description);
    }
    if (tags.software) {
        TIFFSetField(t, TIFFTAG_SOFTWARE, tags.software);
    }
    if (tags.dateTime) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[80];
        // TIFF's DateTime layout, YYYY:MM:DD HH:MM:SS, in local time.
        std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        TIFFSetField(t, TIFFTAG_DATETIME, text);
    }
}

// ---- Reading --------------------------------------------------------------------------------

bool readTiffDirectoryInfo(tiff* t, TiffInfo& info) {
    uint32_t w = 0, h = 0;
    // These defaults stay when a tag is absent. A width or height left at 0 is refused below.
    uint16_t spp = 1, bps = 1, fmt = 1, compression = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &fmt);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    info.width = int(std::min<uint32_t>(w, INT32_MAX));
    info.height = int(std::min<uint32_t>(h, INT32_MAX));
    info.samplesPerPixel = spp;
    info.bitsPerSample = bps;
    info.sampleFormat = fmt;
    // Both SGI log compressions are reported as float samples, whatever the sample-format tag
    // holds.
    if (compression == COMPRESSION_SGILOG || compression == COMPRESSION_SGILOG24) {
        info.sampleFormat = SAMPLEFORMAT_IEEEFP;
    }
    float x = 0, y = 0;
    info.xPosition = TIFFGetField(t, TIFFTAG_XPOSITION, &x) ? x : 0;
    info.yPosition = TIFFGetField(t, TIFFTAG_YPOSITION, &y) ? y : 0;
    info.tileWidth = info.tileHeight = 0;
    if (TIFFIsTiled(t)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
        info.tileWidth = int(std::min<uint32_t>(tw, INT32_MAX));
        info.tileHeight = int(std::min<uint32_t>(th, INT32_MAX));
    }
    // The checks come after info is filled, so a refused file still reports the values it
    // declared.
    if (bps != 8 && bps != 16 && bps != 32) {
        tiffMessage = "Bad TIFF bitspersample";
        return false;
    }
    if (planar != PLANARCONFIG_CONTIG || info.width <= 0 || info.height <= 0 || spp == 0) {
        tiffMessage = "Unsupported TIFF layout";
        return false;
    }
    return true;
}

void clearTiffReason() {
    libtiffText[0] = '\0';
}

const char* tiffReason() {
    return libtiffText;
}

tiff* openTiffFile(const char* path) {
    quietTiff();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        tiffMessage = "TIFF file not found";
        return nullptr;
    }
    // Cleared just before the open, so a refusal reads only this open's report.
    clearTiffReason();
    TIFF* t = TIFFFdOpen(fd, path, "r");
    if (!t) {
        ::close(fd);
        tiffMessage = libtiffRefusal(path);
    }
    return t;
}

tiff* openTiffForRead(const char* path, TiffInfo& info) {
    TIFF* t = openTiffFile(path);
    if (!t) {
        return nullptr;
    }
    if (!readTiffDirectoryInfo(t, info)) {
        TIFFClose(t);
        return nullptr;
    }
    return t;
}

bool readTiffInfo(const char* path, TiffInfo& info) {
    TIFF* t = openTiffForRead(path, info);
    if (!t) {
        return false;
    }
    TIFFClose(t);
    return true;
}

void closeTiff(tiff* handle) {
    if (handle) {
        TIFFClose(handle);
    }
}

uint8_t* readTiffImage(const char* path, TiffInfo& info) {
    TIFF* t = openTiffForRead(path, info);
    if (!t) {
        return nullptr;
    }
    const size_t total =
        imageBytes(info.width, info.height, info.samplesPerPixel, info.bitsPerSample);
    const size_t pixelBytes = size_t(info.samplesPerPixel) * size_t(info.bitsPerSample / 8);
    const size_t rowBytes = pixelBytes * size_t(info.width);
    if (total == 0) {
        tiffMessage = "TIFF image too large";
        TIFFClose(t);
        return nullptr;
    }
    // Everything decoded: the whole rows, or every tile in full.
    const bool tiled = info.tileWidth > 0 && info.tileHeight > 0;
    const tmsize_t tileBytes = tiled ? TIFFTileSize(t) : 0;
    uint64_t decoded = total;
    if (tiled && tileBytes > 0) {
        // Counts whole tiles: width 100 and height 100 with 64 x 64 tiles make 2 x 2 tiles, each
        // of tileBytes.
        decoded = uint64_t(tileBytes) * ((uint64_t(info.width) - 1) / info.tileWidth + 1) *
                  ((uint64_t(info.height) - 1) / info.tileHeight + 1);
    }
    if (!dataCouldHold(t, decoded)) {
        std::snprintf(declaredText, sizeof declaredText,
                      "TIFF image of %d x %d x %d samples is larger than its data could hold",
                      info.width, info.height, info.samplesPerPixel);
        tiffMessage = declaredText;
        TIFFClose(t);
        return nullptr;
    }
    // Not cleared: every byte is decoded into, and the pages are only taken as that happens.
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[total]);
    if (!image) {
        tiffMessage = "TIFF image too large";
        TIFFClose(t);
        return nullptr;
    }
    bool ok = true;
    if (tiled) {
        const size_t expected =
            imageBytes(info.tileWidth, info.tileHeight, info.samplesPerPixel, info.bitsPerSample);
        // libtiff's tile size must cover at least the interleaved bytes the copy below reads from
        // each tile.
        if (tileBytes <= 0 || size_t(tileBytes) < expected || expected == 0) {
            ok = false;
        } else {
            std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
            // ok is tested here because the break inside leaves only the inner loop.
            for (int ty = 0; ok && ty < info.height; ty += info.tileHeight) {
                for (int tx = 0; tx < info.width; tx += info.tileWidth) {
                    if (TIFFReadTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) < 0) {
                        ok = false;
                        break;
                    }
                    // Edge tiles are clipped to the picture; their padding is not copied.
                    const int cols = std::min(info.tileWidth, info.width - tx);
                    const int rows = std::min(info.tileHeight, info.height - ty);
                    for (int r = 0; r < rows; ++r) {
                        std::memcpy(
                            image.get() + size_t(ty + r) * rowBytes + size_t(tx) * pixelBytes,
                            &tile[size_t(r) * size_t(info.tileWidth) * pixelBytes],
                            size_t(cols) * pixelBytes);
                    }
                }
            }
        }
    } else if (info.tileWidth > 0 || info.tileHeight > 0) {
        ok = false;  // a tile side of 0
    } else {
        const tmsize_t lineBytes = TIFFScanlineSize(t);
        // A scanline size other than the interleaved row means the stored layout differs from what
        // the buffer expects, so the read is refused.
        if (lineBytes <= 0 || size_t(lineBytes) != rowBytes) {
            ok = false;
        } else {
            for (int y = 0; y < info.height; ++y) {
                if (TIFFReadScanline(t, image.get() + size_t(y) * rowBytes, uint32_t(y), 0) < 0) {
                    ok = false;
                    break;
                }
            }
        }
    }
    TIFFClose(t);
    if (!ok) {
        tiffMessage = "Bad TIFF image data";
        return nullptr;
    }
    // The caller owns the buffer, made by new[], so it is freed with delete[].
    return image.release();
}

}  // namespace pavo::image
