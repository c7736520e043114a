/*
 * Turns TIFF pictures into texture files for the Ri texture-making procedures at the end. For a
 * plain texture, readPicture loads the whole picture, resample stretches it to power-of-two sides
 * of at least MIN_LEVEL, and writeLevels writes one tiled directory per level, halving the same
 * buffer in place with reduceLevel between directories. Cube faces are checked against the first
 * face read and pasted into one zeroed cross buffer that is written in a single call. Each output
 * goes through an image::ReplacingFile whose commit runs only after all data is written, and
 * failures are reported through reportError rather than returned.
 */
#include "shading/maketexture.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/errors.h"
#include "frontend/ri_support.h"
#include "image/replacing_file.h"
#include "image/samples.h"
#include "image/tiff_io.h"

namespace pavo::shading {

namespace {

using frontend::reportError;

// Per-depth factors that resample multiplies raw samples by; storeSample multiplies by the
// matching largest sample to go back, and float samples use 1.
constexpr float SCALE_8 = 0.003921569f;
constexpr float SCALE_16 = 1.5259022e-05f;
constexpr float SCALE_32 = 2.3283064e-10f;  // 2^-32
// Tile sides start at FIRST_TILE and shrink with the level, but never below MIN_TILE, so a tile
// can be larger than a small level.
constexpr uint32_t FIRST_TILE = 64;
constexpr uint32_t MIN_TILE = 16;
// Smallest side of a texture's first level; makeTextureFile doubles from here, so a 10-pixel side
// becomes 16.
constexpr uint32_t MIN_LEVEL = 16;

// Falls back to a fixed text when the TIFF reader left no message.
const char* lastTiffMessage() {
    return image::tiffMessage ? image::tiffMessage : "TIFF file not found";
}

// A picture read whole: interleaved samples, rows top to bottom.
struct Picture {
    std::unique_ptr<uint8_t[]> data;
    image::TiffInfo info;
    // Bytes of one interleaved pixel, e.g. 4 channels of 16 bits give 8.
    size_t texelBytes() const { return size_t(info.samplesPerPixel) * (info.bitsPerSample / 8); }
    bool isFloat() const { return info.sampleFormat == SAMPLEFORMAT_IEEEFP; }
};

// Reads a picture; false after the caller's report is due (tiffMessage says why).
bool readPicture(const char* name, Picture& p) {
    // A null or empty name sets the message itself, since the TIFF reader is never called for it.
    if (name == nullptr || *name == '\0') {
        image::tiffMessage = "TIFF file not found";
        return false;
    }
    p.data.reset(image::readTiffImage(name, p.info));
    // Float pictures must have 32-bit samples because storeSample and reduceLevel copy floats as 4
    // bytes.
    if (p.data && p.isFloat() && p.info.bitsPerSample != 32) {
        image::tiffMessage = "Bad TIFF bitspersample";
        p.data.reset();
    }
    return p.data != nullptr;
}

// Any depth other than 8 or 16 is treated as 32 bits, float or integer.
float scaleOf(const Picture& p) {
    switch (p.info.bitsPerSample) {
        case 8:
            return SCALE_8;
        case 16:
            return SCALE_16;
        default:
            return p.isFloat() ? 1.0f : SCALE_32;
    }
}

// A blended value in [0, 1] back to the sample type: floor of v times the largest sample.
void storeSample(uint8_t* at, float v, int bits, bool isFloat) {
    // Float samples keep the blended value unscaled.
    if (isFloat) {
        std::memcpy(at, &v, 4);
        return;
    }
    // For 32 bits the top is one past the largest value, matching the 32-bit scale; the clamp
    // below keeps v = 1 from wrapping to 0.
    const double top = bits == 8 ? 255.0 : (bits == 16 ? 65535.0 : 4294967296.0);
    double q = std::floor(double(v) * top);
    // Negative and NaN results both fail q > 0 and store 0. Example: v = 0.5 with 8 bits gives
    // floor(127.5) = 127.
    q = q > 0 ? std::min(q, bits == 32 ? 4294967295.0 : top) : 0.0;
    if (bits == 8) {
        *at = uint8_t(q);
    } else if (bits == 16) {
        const uint16_t s = uint16_t(q);
        std::memcpy(at, &s, 2);
    } else {
        const uint32_t s = uint32_t(q);
        std::memcpy(at, &s, 4);
    }
}

// Source index and weight of output i of n over a source of m samples, corners aligned.
inline void cornerAligned(uint32_t i, uint32_t n, uint32_t m, uint32_t& i0, uint32_t& i1,
                          float& f) {
    // Maps output 0 to source 0 and output n - 1 to source m - 1. Example: n = 4, m = 3, i = 1
    // gives pos 0.667, so i0 = 0, i1 = 1, f = 0.667; i = 3 gives pos 2, i0 = i1 = 2, f = 0. A
    // single output reads source 0.
    const double pos = n > 1 ? double(i) * double(m - 1) / double(n - 1) : 0.0;
    // Both clamps keep the last output from reading past the source when pos equals m - 1.
    i0 = std::min(uint32_t(pos), m - 1);
    i1 = std::min(i0 + 1, m - 1);
    f = float(pos - double(i0));
}

// Stretches the picture to W x H: rows first into floats, then columns back to samples.
bool resample(Picture& p, uint32_t W, uint32_t H) {
    const uint32_t width = uint32_t(p.info.width), height = uint32_t(p.info.height);
    const int channels = p.info.samplesPerPixel, bits = p.info.bitsPerSample;
    const bool isFloat = p.isFloat();
    const size_t texel = p.texelBytes(), sampleBytes = size_t(bits / 8);
    const float scale = scaleOf(p);
    const size_t outBytes = image::imageBytes(W, H, channels, bits);
    const size_t rowFloats = size_t(W) * channels;
    // A zero size from imageBytes is taken as a texture too large to allocate; the second check
    // covers the float buffer of W x height rows.
    if (outBytes == 0 || image::imageBytes(W, height, channels, 32) == 0) {
        return false;
    }
    std::unique_ptr<float[]> rows(new (std::nothrow) float[rowFloats * height]);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[outBytes]);
    if (!rows || !out) {
        return false;
    }
    // First pass: each source row is stretched to W pixels and scaled into floats, keeping the
    // source height.
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = p.data.get() + size_t(y) * width * texel;
        float* dst = rows.get() + size_t(y) * rowFloats;
        for (uint32_t x = 0; x < W; ++x) {
            uint32_t x0, x1;
            float f;
            cornerAligned(x, W, width, x0, x1, f);
            PAVO_CHECK(x1 < width);
            for (int c = 0; c < channels; ++c) {
                const float a = image::rawSample(src + x0 * texel + c * sampleBytes, bits, isFloat);
                const float b = image::rawSample(src + x1 * texel + c * sampleBytes, bits, isFloat);
                dst[size_t(x) * channels + c] = (a + f * (b - a)) * scale;
            }
        }
    }
    // Second pass: blends pairs of float rows down the columns and stores the result in the
    // picture's own sample type.
    for (uint32_t y = 0; y < H; ++y) {
        uint32_t y0, y1;
        float f;
        cornerAligned(y, H, height, y0, y1, f);
        PAVO_CHECK(y1 < height);
        const float* r0 = rows.get() + size_t(y0) * rowFloats;
        const float* r1 = rows.get() + size_t(y1) * rowFloats;
        uint8_t* dst = out.get() + size_t(y) * W * texel;
        for (size_t i = 0; i < rowFloats; ++i) {
            storeSample(dst + i * sampleBytes, r0[i] + f * (r1[i] - r0[i]), bits, isFloat);
        }
    }
    // The new buffer replaces the old one only after both passes succeed; on a false return the
    // picture is unchanged.
    p.data = std::move(out);
    p.info.width = int(W);
    p.info.height = int(H);
    return true;
}

// Halves a level in place: each texel the mean of a 2 x 2 block.
void reduceLevel(uint8_t* image, uint32_t w, uint32_t h, int channels, int bits, bool isFloat) {
    // Callers pass power-of-two sides, so w and h are even and no row or column is dropped.
    const uint32_t w2 = w / 2, h2 = h / 2;
    const size_t sampleBytes = size_t(bits / 8), texel = size_t(channels) * sampleBytes;
    for (uint32_t y = 0; y < h2; ++y) {
        for (uint32_t x = 0; x < w2; ++x) {
            const size_t q[4] = {(size_t(2 * y) * w + 2 * x) * texel,
                                 (size_t(2 * y) * w + 2 * x + 1) * texel,
                                 (size_t(2 * y + 1) * w + 2 * x) * texel,
                                 (size_t(2 * y + 1) * w + 2 * x + 1) * texel};
            // The destination never lies after any source still to be read.
            uint8_t* d = image + (size_t(y) * w2 + x) * texel;
            for (int c = 0; c < channels; ++c) {
                const size_t at = size_t(c) * sampleBytes;
                if (isFloat) {
                    float sum = 0;
                    for (size_t k : q) {
                        float v;
                        std::memcpy(&v, image + k + at, 4);
                        sum += v;
                    }
                    const float mean = sum * 0.25f;
                    std::memcpy(d + at, &mean, 4);
                    continue;
                }
                uint64_t sum = 0;
                for (size_t k : q) {
                    if (bits == 8) {
                        sum += image[k + at];
                    } else if (bits == 16) {
                        uint16_t v;
                        std::memcpy(&v, image + k + at, 2);
                        sum += v;
                    } else {
                        uint32_t v;
                        std::memcpy(&v, image + k + at, 4);
                        sum += v;
                    }
                }
                // Integer means are truncated: 8-bit samples 1, 2, 2, 2 sum to 7 and give 1. The
                // 64-bit sum holds four 32-bit samples without overflow.
                const uint64_t mean = uint64_t(double(sum) * 0.25);
                if (bits == 8) {
                    d[at] = uint8_t(mean);
                } else if (bits == 16) {
                    const uint16_t v = uint16_t(mean);
                    std::memcpy(d + at, &v, 2);
                } else {
                    const uint32_t v = uint32_t(mean);
                    std::memcpy(d + at, &v, 4);
                }
            }
        }
    }
}

// Writes every level of the (power-of-two) picture to an open TIFF handle.
bool writeLevels(TIFF* t, Picture& p, const std::string& description) {
    uint32_t w = uint32_t(p.info.width), h = uint32_t(p.info.height);
    const int channels = p.info.samplesPerPixel, bits = p.info.bitsPerSample;
    const bool isFloat = p.isFloat();
    const size_t texel = p.texelBytes();
    uint32_t tileWidth = FIRST_TILE, tileHeight = FIRST_TILE;
    // Writes levels until a side would drop below 2: a 16 x 16 picture yields 16, 8, 4 and 2, and
    // the final halving to 1 x 1 is never written.
    while (w >= 2 && h >= 2) {
        // The tile size carries over from the last level: 64 for large levels, then the level
        // side, then stays at 16 for levels of 8 and below.
        tileWidth = std::max(std::min(tileWidth, w), MIN_TILE);
        tileHeight = std::max(std::min(tileHeight, h), MIN_TILE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tileWidth);
        TIFFSetField(t, TIFFTAG_TILELENGTH, tileHeight);
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, tileWidth * tileHeight);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
        if (channels == 4) {
            const uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        // Float samples say so, or they would read back as integers.
        if (isFloat) {
            TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        }
        // Beyond the level's texels a tile holds zeros.
        if (!image::writeTiles(t, p.data.get(), w, h, texel, tileWidth, tileHeight)) {
            return false;
        }
        if (!TIFFWriteDirectory(t)) {
            return false;
        }
        // Halving happens after the directory is written, because the buffer is overwritten with
        // the next level.
        reduceLevel(p.data.get(), w, h, channels, bits, isFloat);
        w /= 2;
        h /= 2;
    }
    return true;
}

// Opens a TIFF on the temporary file for writing; null when that fails.
TIFF* openTemporaryTiff(image::ReplacingFile& file, const char* name) {
    if (!file.ok()) {
        return nullptr;
    }
    // The descriptor moves to the TIFF handle, so it is closed here only when the handle could not
    // be made.
    image::quietTiff();
    const int fd = file.takeDescriptor();
    TIFF* t = TIFFFdOpen(fd, name, "w");
    if (t == nullptr) {
        ::close(fd);
    }
    return t;
}

}  // namespace

void makeTextureFile(const char* picture, const char* texture, const char* sWrap,
                     const char* tWrap) {
    Picture p;
    if (!readPicture(picture, p)) {
        reportError(RIE_BADFILE, RIE_ERROR, "\"%s\": %s", picture ? picture : "",
                    lastTiffMessage());
        return;
    }
    // Rounds each side up to a power of two of at least MIN_LEVEL: 100 x 40 becomes 128 x 64; an
    // exact 64 x 64 is kept and not resampled.
    uint32_t W = MIN_LEVEL, H = MIN_LEVEL;
    while (W < uint32_t(p.info.width)) {
        W *= 2;
    }
    while (H < uint32_t(p.info.height)) {
        H *= 2;
    }
    // resample is called only when a side changed; its failure is reported as a lack of memory.
    if ((W != uint32_t(p.info.width) || H != uint32_t(p.info.height)) && !resample(p, W, H)) {
        reportError(RIE_NOMEM, RIE_ERROR, "\"%s\": a %u x %u texture is too large", picture, W, H);
        return;
    }
    const std::string target = texture ? texture : "";
    image::ReplacingFile file(target);
    // An empty name never reaches the opener and is reported like an open failure.
    TIFF* t = target.empty() ? nullptr : openTemporaryTiff(file, target.c_str());
    if (t == nullptr) {
        reportError(RIE_BADFILE, RIE_ERROR, "Could not open \"%s\" for writing", target.c_str());
        return;
    }
    // The wrap modes go into each directory's description as two words; missing ones read
    // "periodic", e.g. "clamp periodic".
    const std::string description =
        std::string(sWrap ? sWrap : "periodic") + " " + (tWrap ? tWrap : "periodic");
    const bool written = writeLevels(t, p, description);
    // The handle is closed before commit on both paths, so the written data is flushed before the
    // file takes the target name.
    TIFFClose(t);
    if (!written || !file.commit()) {
        reportError(RIE_SYSTEM, RIE_ERROR, "Could not write texture file \"%s\"", target.c_str());
    }
}

void makeCubeFaceFile(const char* const faces[6], const char* texture, float fov) {
    // A wider field of view is only warned about; the faces are still assembled.
    if (fov > 90.01f) {
        reportError(RIE_LIMIT, RIE_WARNING,
                    "this implementation handles environment\nmaps correctly only for fov=90");
    }
    // Read order and place (column, row) in the cross, in face units.
    struct Place {
        int face, column, row;
    };
    // Entries name an index into faces (0 to 5 for +x to -z). +y sits above the middle row; -x,
    // +z, +x and -z form the middle row; -y sits below. +y is read first and every other face is
    // compared to it.
    static const Place PLACES[6] = {{2, 1, 0}, {1, 0, 1}, {4, 1, 1},
                                    {0, 2, 1}, {5, 3, 1}, {3, 1, 2}};
    Picture pictures[6];
    for (const Place& place : PLACES) {
        const char* name = faces[place.face];
        Picture& p = pictures[place.face];
        if (!readPicture(name, p)) {
            reportError(RIE_BADFILE, RIE_ERROR, "\"%s\": %s", name ? name : "", lastTiffMessage());
            return;
        }
        // Size, channel count, depth and sample format must all match the first face; any mismatch
        // stops before anything is written.
        const image::TiffInfo& first = pictures[PLACES[0].face].info;
        if (p.info.width != first.width || p.info.height != first.height ||
            p.info.samplesPerPixel != first.samplesPerPixel ||
            p.info.bitsPerSample != first.bitsPerSample ||
            p.info.sampleFormat != first.sampleFormat) {
            reportError(RIE_BADFILE, RIE_ERROR, "all cube faces must be same size");
            return;
        }
    }
    const image::TiffInfo& f = pictures[PLACES[0].face].info;
    const size_t texel = pictures[PLACES[0].face].texelBytes();
    const size_t bytes = image::imageBytes(int64_t(f.width) * 4, int64_t(f.height) * 3,
                                           f.samplesPerPixel, f.bitsPerSample);
    // A zero size from imageBytes skips allocation, so it is reported like a failed allocation.
    std::unique_ptr<uint8_t[]> cross(bytes ? new (std::nothrow) uint8_t[bytes] : nullptr);
    // The cross sides must fit int because writeTiffImage takes int widths.
    if (!cross || int64_t(f.width) * 4 > INT32_MAX || int64_t(f.height) * 3 > INT32_MAX) {
        reportError(RIE_NOMEM, RIE_ERROR, "\"%s\": the environment picture is too large",
                    texture ? texture : "");
        return;
    }
    // Six of the twelve cells hold no face and stay zero.
    std::memset(cross.get(), 0, bytes);
    // Example: a 256-pixel face with 4-byte texels has faceRow 1024 and crossRow 4096; row y of +x
    // (column 2, row 1) lands at (256 + y) x 4096 + 2048.
    const size_t faceRow = size_t(f.width) * texel, crossRow = faceRow * 4;
    for (const Place& place : PLACES) {
        const uint8_t* src = pictures[place.face].data.get();
        for (int y = 0; y < f.height; ++y) {
            std::memcpy(cross.get() + (size_t(place.row) * f.height + y) * crossRow +
                            size_t(place.column) * faceRow,
                        src + size_t(y) * faceRow, faceRow);
        }
    }
    const std::string target = texture ? texture : "";
    image::ReplacingFile file(target);
    if (target.empty() || !file.ok()) {
        reportError(RIE_BADFILE, RIE_ERROR, "Could not open \"%s\" for writing", target.c_str());
        return;
    }
    ::close(file.takeDescriptor());
    // The writer opens the temporary file by path, so the descriptor was closed first; commit runs
    // only after a zero return.
    if (image::writeTiffImage(file.temporaryPath().c_str(), cross.get(), f.width * 4, f.height * 3,
                              f.samplesPerPixel, f.bitsPerSample, f.sampleFormat, COMPRESSION_LZW,
                              0, 0) != 0 ||
        !file.commit()) {
        reportError(RIE_SYSTEM, RIE_ERROR, "Could not write texture file \"%s\"", target.c_str());
    }
}

void copyTextureFile(const char* picture, const char* texture) {
    const char* from = picture ? picture : "";
    const char* to = texture ? texture : "";
    auto warn = [&](int code, int err) {
        reportError(code, RIE_WARNING, "Could not copy \"%s\" to \"%s\": %s", from, to,
                    std::strerror(err));
    };
    // The source is opened first so a missing picture is reported before a temporary file is made.
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        warn(RIE_NOFILE, errno);
        return;
    }
    image::ReplacingFile file(to);
    if (*to == '\0' || !file.ok()) {
        // An empty target has no errno of its own, so ENOENT is reported.
        const int err = *to == '\0' ? ENOENT : errno;
        ::close(in);
        warn(RIE_SYSTEM, err);
        return;
    }
    // Copies in 64 KiB chunks until read returns 0.
    std::vector<char> buffer(1 << 16);
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        // An interrupted read or write is retried rather than treated as an error.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(file.descriptor(), buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            // A write that accepts no bytes is reported as EIO so the loop cannot spin.
            if (w <= 0) {
                err = w < 0 ? errno : EIO;
                break;
            }
            done += w;
        }
        if (err != 0) {
            break;
        }
    }
    ::close(in);
    // commit runs only when every byte was copied; its failure is reported with errno.
    if (err == 0 && !file.commit()) {
        err = errno;
    }
    if (err != 0) {
        warn(RIE_SYSTEM, err);
    }
}

}  // namespace pavo::shading

// ---- The Ri procedures ----------------------------------------------------------------------

using pavo::frontend::startedRenderer;
using pavo::frontend::VarargList;

extern "C" {

// Filter, widths and the parameter list are ignored; nothing happens until a renderer has started.
RtVoid RiMakeTextureV(const char* picturename, const char* texturename, RtToken swrap,
                      RtToken twrap, RtFilterFunc, RtFloat, RtFloat, RtInt, RtToken[],
                      RtPointer[]) {
    if (startedRenderer() == nullptr) {
        return;
    }
    pavo::shading::makeTextureFile(picturename, texturename, swrap, twrap);
}

// The variadic arguments are collected into a VarargList before va_end and forwarded to the V
// form.
RtVoid RiMakeTexture(const char* picturename, const char* texturename, RtToken swrap, RtToken twrap,
                     RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth, ...) {
    va_list args;
    va_start(args, twidth);
    VarargList list(args);
    va_end(args);
    RiMakeTextureV(picturename, texturename, swrap, twrap, filterfunc, swidth, twidth, list.count(),
                   list.tokens(), list.values());
}

RtVoid RiMakeBumpV(const char*, const char*, RtToken, RtToken, RtFilterFunc, RtFloat, RtFloat,
                   RtInt, RtToken[], RtPointer[]) {
    // Only the renderer check runs; no file is written.
    startedRenderer();
}

RtVoid RiMakeBump(const char* picturename, const char* texturename, RtToken swrap, RtToken twrap,
                  RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth, ...) {
    va_list args;
    va_start(args, twidth);
    VarargList list(args);
    va_end(args);
    RiMakeBumpV(picturename, texturename, swrap, twrap, filterfunc, swidth, twidth, list.count(),
                list.tokens(), list.values());
}

// The lat-long picture is copied unchanged.
RtVoid RiMakeLatLongEnvironmentV(const char* picturename, const char* texturename, RtFilterFunc,
                                 RtFloat, RtFloat, RtInt, RtToken[], RtPointer[]) {
    if (startedRenderer() == nullptr) {
        return;
    }
    pavo::shading::copyTextureFile(picturename, texturename);
}

RtVoid RiMakeLatLongEnvironment(const char* picturename, const char* texturename,
                                RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth, ...) {
    va_list args;
    va_start(args, twidth);
    VarargList list(args);
    va_end(args);
    RiMakeLatLongEnvironmentV(picturename, texturename, filterfunc, swidth, twidth, list.count(),
                              list.tokens(), list.values());
}

RtVoid RiMakeCubeFaceEnvironmentV(const char* px, const char* nx, const char* py, const char* ny,
                                  const char* pz, const char* nz, const char* texturename,
                                  RtFloat fov, RtFilterFunc, RtFloat, RtFloat, RtInt, RtToken[],
                                  RtPointer[]) {
    if (startedRenderer() == nullptr) {
        return;
    }
    // Packs the six names in +x, -x, +y, -y, +z, -z order, the order PLACES indexes into.
    const char* const faces[6] = {px, nx, py, ny, pz, nz};
    pavo::shading::makeCubeFaceFile(faces, texturename, fov);
}

RtVoid RiMakeCubeFaceEnvironment(const char* px, const char* nx, const char* py, const char* ny,
                                 const char* pz, const char* nz, const char* texturename,
                                 RtFloat fov, RtFilterFunc filterfunc, RtFloat swidth,
                                 RtFloat twidth, ...) {
    va_list args;
    va_start(args, twidth);
    VarargList list(args);
    va_end(args);
    RiMakeCubeFaceEnvironmentV(px, nx, py, ny, pz, nz, texturename, fov, filterfunc, swidth, twidth,
                               list.count(), list.tokens(), list.values());
}

// The shadow picture is copied unchanged, like the lat-long environment.
RtVoid RiMakeShadowV(const char* picturename, const char* texturename, RtInt, RtToken[],
                     RtPointer[]) {
    if (startedRenderer() == nullptr) {
        return;
    }
    pavo::shading::copyTextureFile(picturename, texturename);
}

RtVoid RiMakeShadow(const char* picturename, const char* texturename, ...) {
    va_list args;
    va_start(args, texturename);
    VarargList list(args);
    va_end(args);
    RiMakeShadowV(picturename, texturename, list.count(), list.tokens(), list.values());
}

}  // extern "C"
