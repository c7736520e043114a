/*
 * Turns finished scanlines of rendered pixels into display output: TIFF files, a caller's memory
 * buffer, depth files, floatdump or ASCII text, and RGB rows for a framebuffer.
 * DisplayOutput::open fixes bit depth, channel count and mode from the settings and opens the file
 * its type needs. writeRow then quantizes and dithers each pixel of a row into four floats and
 * packs or prints them for the type, and close releases files and flushes text. A depth file is a
 * little-endian header holding the size and two 4x4 matrices, followed by rows of little-endian
 * floats.
 */
#include "raytrace/output.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "frontend/errors.h"
#include "geometry/random.h"
#include "image/tiff_io.h"
#include "raytrace/sampling.h"

#include "geometry/simd4.h"

namespace pavo::raytrace {

// ---- Depth file -----------------------------------------------------------------------------

namespace {

// Little-endian whatever the host's byte order, e.g. 0x01020304 is written as 04 03 02 01.
void putLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The float's bit pattern is copied out with memcpy and written in the same little-endian order.
void putFloatLE(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putLE32(p, bits);
}

}  // namespace

FILE* openZFile(const char* path, int width, int height, const float worldToScreen[16],
                const float worldToCamera[16], bool exclusive) {
    // Width and height are stored in two bytes each below, so larger sides fail with errno EFBIG
    // before any file is made.
    if (width < 0 || height < 0 || width > ZFILE_MAX_SIDE || height > ZFILE_MAX_SIDE) {
        errno = EFBIG;
        return nullptr;
    }
    int fd = image::createOutputFile(path, exclusive);
    if (fd < 0) {
        return nullptr;
    }
    FILE* f = fdopen(fd, "wb");
    // fdopen did not take the descriptor, so it is closed here.
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    uint8_t header[ZFILE_HEADER_BYTES];
    putLE32(header, ZFILE_MAGIC);
    header[4] = uint8_t(width);
    header[5] = uint8_t(width >> 8);
    header[6] = uint8_t(height);
    header[7] = uint8_t(height >> 8);
    // A missing matrix is written as the identity: i % 5 == 0 holds for 0, 5, 10 and 15, the
    // diagonal of a 4x4.
    for (int i = 0; i < 16; ++i) {
        putFloatLE(header + 8 + 4 * i, worldToScreen ? worldToScreen[i] : (i % 5 == 0));
        putFloatLE(header + 72 + 4 * i, worldToCamera ? worldToCamera[i] : (i % 5 == 0));
    }
    std::fwrite(header, 1, sizeof header, f);
    return f;
}

// Nothing is written for a null file or an empty row, and each depth goes out as four
// little-endian bytes.
void writeZFileRow(FILE* file, int n, const float* values) {
    if (!file || n <= 0) {
        return;
    }
    std::vector<uint8_t> bytes(size_t(n) * 4);
    for (int i = 0; i < n; ++i) {
        putFloatLE(&bytes[size_t(i) * 4], values[i]);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
}

void closeZFile(FILE* file) {
    if (file) {
        std::fclose(file);
    }
}

// ---- Pixel finishing ------------------------------------------------------------------------

int bitsForQuantizeMax(float max) {
    // More than 255 needs 16-bit samples, e.g. a max of 4095 gives 16 and 255 gives 8.
    return max > 255 ? 16 : 8;
}

void finishPixel(const QuantizeSettings& q, float (*uniform)(), float colour[3],
                 const float opacity[3], float& alpha) {
    float noise[3];
    // Three draws, one per colour channel, are taken only when dithering is on and a generator was
    // given; otherwise the pixel is finished without noise.
    const bool dither = drawsDither(q) && uniform;
    if (dither) {
        for (float& n : noise) {
            n = uniform();
        }
    }
    finishPixelWithNoise(q, dither ? noise : nullptr, colour, opacity, alpha);
}

// ---- Displays -------------------------------------------------------------------------------

void writeFloatdumpHeader(FILE* out, int width, int height, int mode) {
    // Writes e.g. 640 480 rgba and a newline: the size, then one letter group for each channel the
    // mode has.
    std::fprintf(out, "%d %d ", width, height);
    if (mode & MODE_RGB) {
        std::fputs("rgb", out);
    }
    if (mode & MODE_ALPHA) {
        std::fputs("a", out);
    }
    if (mode & MODE_Z) {
        std::fputs("z", out);
    }
    std::fputs("\n", out);
}

DisplayOutput::OpenResult DisplayOutput::open(const DisplaySettings& settings) {
    // Closing first lets open be called again on the same output.
    close();
    s_ = settings;
    if (!s_.text) {
        s_.text = stdout;
    }
    // An inverted crop end is raised to one below its start, e.g. 10..3 becomes 10..9.
    s_.cropX1 = std::max(s_.cropX1, s_.cropX0 - 1);
    s_.cropY1 = std::max(s_.cropY1, s_.cropY0 - 1);
    bits_ = bitsForQuantizeMax(s_.quantize.max);
    channels_ = (s_.mode & MODE_ALPHA) ? 4 : 3;
    // Unquantized pictures go to TIFF as 32-bit floats; the memory display keeps its integer
    // layout, since the caller's buffer was sized for it.
    if (s_.type == DISPLAY_TIFF && s_.quantize.one == 0) {
        bits_ = 32;
    }

    switch (s_.type) {
        case DISPLAY_TIFF:
            // With a safety file, a file that already exists (EEXIST) skips the frame instead of
            // failing it.
            if (!openTiffOutput()) {
                return s_.safetyFile && errno == EEXIST ? OpenResult::SKIPPED : OpenResult::FAILED;
            }
            break;
        case DISPLAY_FRAMEBUFFER:
            // The window itself is the frame road's (framebuffer.h); rows only pass through.
            channels_ = 3;
            s_.mode = MODE_RGB;
            break;
        case DISPLAY_ZFILE:
            // A depth file holds one 32-bit float per pixel, whatever mode the display asked for.
            bits_ = 32;
            channels_ = 1;
            s_.mode = MODE_Z;
            // The check is made here as well, so that the error names the file and the size
            // instead of reporting a failed open from openZFile's EFBIG.
            if (outputWidth() > ZFILE_MAX_SIDE || outputHeight() > ZFILE_MAX_SIDE) {
                frontend::reportError(RIE_LIMIT, RIE_ERROR,
                                      "depth file \"%s\": a %d x %d image does not fit its "
                                      "header (at most %d a side)",
                                      s_.name.c_str(), outputWidth(), outputHeight(),
                                      ZFILE_MAX_SIDE);
                return OpenResult::FAILED;
            }
            zfile_ = openZFile(s_.name.c_str(), outputWidth(), outputHeight(), s_.worldToScreen,
                               s_.worldToCamera, s_.safetyFile);
            if (!zfile_) {
                if (s_.safetyFile && errno == EEXIST) {
                    frontend::reportError(RIE_BADFILE, RIE_INFO,
                                          "file \"%s\" exists; frame skipped", s_.name.c_str());
                    return OpenResult::SKIPPED;
                }
                frontend::reportError(RIE_BADFILE, RIE_SEVERE, "Could not open file \"%s\"",
                                      s_.name.c_str());
                return OpenResult::FAILED;
            }
            break;
        case DISPLAY_FLOATDUMP:
            // The floatdump header goes out at open so that rows can follow it directly.
            writeFloatdumpHeader(s_.text, outputWidth(), outputHeight(), s_.mode);
            break;
        case DISPLAY_MEMORY:
            // Rows are copied to this address, so it must be given before anything is written.
            if (!s_.memory) {
                frontend::reportError(
                    RIE_MISSINGDATA, RIE_SEVERE,
                    "\"memory\" output device requested with Display, but no address was "
                    "given with \"framebufferaddr\"");
                return OpenResult::FAILED;
            }
            break;
        default:
            break;
    }
    // Only a successful open sets open_, and writeRow does nothing until it is set.
    open_ = true;
    return OpenResult::OPENED;
}

bool DisplayOutput::openTiffOutput() {
    // Cleared so that open's EEXIST test sees only what this attempt left.
    errno = 0;
    tiff_ = image::openTiffForWrite(s_.name.c_str(), outputWidth(), outputHeight(), channels_,
                                    bits_, bits_ == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT,
                                    s_.compress ? COMPRESSION_LZW : COMPRESSION_NONE, 0, 0,
                                    s_.safetyFile);
    if (!tiff_) {
        // reportError may change errno, so it is saved and restored for the caller's test.
        const int err = errno;
        if (s_.safetyFile && err == EEXIST) {
            frontend::reportError(RIE_BADFILE, RIE_INFO, "file \"%s\" exists; frame skipped",
                                  s_.name.c_str());
        } else {
            frontend::reportError(RIE_BADFILE, RIE_SEVERE, "Could not open file \"%s\"",
                                  s_.name.c_str());
        }
        errno = err;
        return false;
    }
    int rows = s_.rowsPerStrip;
    if (rows < 1) {
        // Default strip height: width 640 gives (65536 / 640) / 4 = 25 rows, width 100 gives 163,
        // and width 4000 gives 4, which is raised to 8.
        rows = std::clamp((65536 / std::max(outputWidth(), 1)) / 4, 8, 256);
    }
    // A crop that is not the whole frame marks the image as positioned at the crop's top-left
    // corner.
    const bool cropped = s_.cropX0 != 0 || s_.cropY0 != 0 || s_.cropX1 != s_.fullWidth - 1 ||
                         s_.cropY1 != s_.fullHeight - 1;
    char description[200];
    std::snprintf(description, sizeof description, "PAVO%s, res%dx%d, samp%dx%d", PAVO_RELEASE,
                  s_.fullWidth, s_.fullHeight, s_.xSamples, s_.ySamples);
    char software[100];
    std::snprintf(software, sizeof software, "Pavonis lumtrace %s", PAVO_RELEASE);
    image::TiffOutputTags tags;
    tags.rowsPerStrip = rows;
    tags.xResolution = s_.xResolution;
    tags.yResolution = s_.yResolution;
    tags.resolutionUnit = s_.resolutionUnit;
    tags.positioned = cropped;
    tags.xPosition = float(s_.cropX0);
    tags.yPosition = float(s_.cropY0);
    tags.description = description;
    tags.software = software;
    image::setTiffOutputTags(tiff_, tags);
    TIFF* t = tiff_;
    // Horizontal differencing only helps (and only belongs) with LZW and integer samples.
    if (s_.compress && bits_ != 32) {
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    return true;
}

void DisplayOutput::packSamples(const float* finished, uint8_t* out) const {
    // `finished`: 4 floats per pixel (colour, alpha) of the output width.
    const int width = outputWidth();
    if (bits_ == 8 && channels_ == 4 && (s_.mode & MODE_RGB) && (s_.mode & MODE_ALPHA)) {
        // The usual 8-bit RGBA row: the loop below with its per-value tests decided.
        int i = 0;
#if PAVO_SSE
        // Sixteen values at a time: the maximum with zero first (NaN and values up to zero
        // give zero), then at most 255, then truncated: the same bytes as the loop below.
        const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
        // The lanes are saturated to 16 bits and then to unsigned 8 bits in load order, so values
        // already in 0..255 pass through unchanged.
        for (; i + 16 <= width * 4; i += 16) {
            __m128i v[4];
            for (int k = 0; k < 4; ++k) {
                const __m128 f = _mm_loadu_ps(finished + i + 4 * k);
                v[k] = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, zero), top));
            }
            const __m128i low = _mm_packs_epi32(v[0], v[1]), high = _mm_packs_epi32(v[2], v[3]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
        }
#endif
        // The scalar tail handles the last width * 4 mod 16 values, or all of them without SSE.
        for (; i < width * 4; ++i) {
            const float f = finished[i];
            out[i] = uint8_t(f >= 255.0f ? 255 : (f > 0 ? int(f) : 0));
        }
        return;
    }
    // Other layouts: the pixel's RGB and then its alpha, as the mode selects, fill up to channels_
    // samples. 32-bit samples are the floats' bytes in host order, and 16-bit ones are host-order
    // shorts.
    const int maxValue = bits_ == 16 ? 65535 : 255;
    for (int i = 0; i < width; ++i) {
        const float* p = finished + size_t(i) * 4;
        float values[4];
        int n = 0;
        if (s_.mode & MODE_RGB) {
            values[n++] = p[0];
            values[n++] = p[1];
            values[n++] = p[2];
        }
        if (s_.mode & MODE_ALPHA) {
            values[n++] = p[3];
        }
        for (int k = 0; k < n && k < channels_; ++k) {
            const size_t index = size_t(i) * channels_ + k;
            if (bits_ == 32) {
                std::memcpy(out + index * 4, &values[k], 4);
                continue;
            }
            // The sample range bounds what a quantize range may ask for. Truncation is the
            // floor here: it only meets values from 0 up, and maxValue is a whole number
            // (x >= maxValue exactly when floor(x) >= maxValue); NaN gives 0 either way.
            const float f = values[k];
            const int v = f >= float(maxValue) ? maxValue : (f > 0 ? int(f) : 0);
            if (bits_ == 16) {
                const uint16_t s = uint16_t(v);
                std::memcpy(out + index * 2, &s, 2);
            } else {
                out[index] = uint8_t(v);
            }
        }
    }
}

namespace {

#if PAVO_SSE
// quantizeClamp in four lanes: the minimum unless above it (NaN too),
// then the maximum from it up.
inline geometry::Float4 clampLanes(geometry::Float4 v, geometry::Float4 lo, geometry::Float4 hi) {
    return geometry::select(v > lo, geometry::select(v >= hi, hi, v), lo);
}
#endif

// finishPixelWithNoise for a row of stored pixels without exposure and with quantization
// (q.one != 0): the three colour channels side by side, each lane with the scalar code's
// operations in its order. `noise` has three draws a pixel and one spare entry, or is null.
void finishPlainRow(const QuantizeSettings& q, const float* pixels, int count, const float* noise,
                    float* finished) {
#if PAVO_SSE
    using geometry::Float4;
    using geometry::splat4;
    const Float4 one = splat4(q.one), lo = splat4(q.min), hi = splat4(q.max);
    const Float4 amplitude = splat4(q.ditherAmplitude);
    const Float4 two = splat4(2.0f), unit = splat4(1.0f);
    for (int i = 0; i < count; ++i) {
        const float* p = pixels + size_t(i) * ScanlineRow::FLOATS_PER_PIXEL;
        // Lane 3 loads the first opacity value and is replaced by the quantized alpha below. For
        // example, colour 0.5, one 255, draw 0.75 and amplitude 0.5 give 127.5 + 0.5 x 0.5 =
        // 127.75 before clamping.
        Float4 c = geometry::load4(p) * one;
        if (noise) {
            // Reads four draws: the fourth is the next pixel's first draw, or the spare entry for
            // the last pixel, and only feeds the discarded lane.
            const Float4 n = geometry::load4(noise + size_t(i) * 3);
            c = c + (two * n - unit) * amplitude;
        }
        c = clampLanes(c, lo, hi);
        geometry::store4(finished + size_t(i) * 4, c);
        finished[size_t(i) * 4 + 3] = quantizedAlpha(q, p + 3);
    }
#else
    for (int i = 0; i < count; ++i) {
        const float* p = pixels + size_t(i) * ScanlineRow::FLOATS_PER_PIXEL;
        float colour[3] = {p[0], p[1], p[2]};
        float alpha;
        finishPixelWithNoise(q, noise ? noise + size_t(i) * 3 : nullptr, colour, p + 3, alpha);
        float* f = finished + size_t(i) * 4;
        f[0] = colour[0];
        f[1] = colour[1];
        f[2] = colour[2];
        f[3] = alpha;
    }
#endif
}

}  // namespace

int DisplayOutput::writeRow(const float* pixels, int y, bool force) {
    // Returns 0 when nothing is open; a row outside the crop is passed over and returns y unless
    // forced.
    if (!open_) {
        return 0;
    }
    if (!force && (y < s_.cropY0 || y > s_.cropY1)) {
        return y;
    }
    const int width = outputWidth();
    // Every entry is written below.
    finished_.resize(static_cast<size_t>(width) * 4);
    depth_.resize(static_cast<size_t>(width));
    float* const finished = finished_.data();
    float* const depth = depth_.data();
    const QuantizeSettings& q = s_.quantize;
    // Without an imager (a shader, which may draw too) the row's dither draws follow one
    // another pixel by pixel, channel by channel: they are made in one run first.
    const float* noise = nullptr;
    if (!imager && drawsDither(q) && s_.uniform) {
        // One spare entry: the last pixel's draws are read four at a time.
        noise_.resize(static_cast<size_t>(width) * 3 + 1);
        const size_t draws = static_cast<size_t>(width) * 3;
        // The library's own generator fills the whole run in one call, and any other generator is
        // called once per draw.
        if (s_.uniform == &randomUniform) {
            randomUniforms(noise_.data(), draws);
        } else {
            for (size_t k = 0; k < draws; ++k) {
                noise_[k] = s_.uniform();
            }
        }
        // The spare entry is set so that the four-wide read for the last pixel sees a defined
        // value.
        noise_[draws] = 0;
        noise = noise_.data();
    }
    // The stored pixels of the row's columns inside the full width go the plain way.
    int plain0 = width, plain1 = width;
    // Plain columns are those whose source column cropX0 + i lies in 0..fullWidth-1. With cropX0 =
    // -2, fullWidth 10 and width 15, columns 2..11 (source 0..9) go here, while columns 0, 1 and
    // 12..14 go to finishOne.
    if (!imager && !q.exposureSet && q.one != 0 && pixels) {
        plain0 = std::clamp(-s_.cropX0, 0, width);
        plain1 = std::clamp(s_.fullWidth - s_.cropX0, plain0, width);
        finishPlainRow(q, pixels + size_t(s_.cropX0 + plain0) * ScanlineRow::FLOATS_PER_PIXEL,
                       plain1 - plain0, noise ? noise + size_t(plain0) * 3 : nullptr,
                       finished + size_t(plain0) * 4);
        for (int i = plain0; i < plain1; ++i) {
            // The depth is the pixel's eighth float.
            depth[size_t(i)] = pixels[size_t(s_.cropX0 + i) * ScanlineRow::FLOATS_PER_PIXEL + 7];
        }
    }
    auto finishOne = [&](int i) {
        const int px = s_.cropX0 + i;
        float colour[3] = {0, 0, 0}, opacity[3] = {0, 0, 0};
        float alpha = 0, z = 0;
        // Columns outside the source row, or a null row, finish from black with zero opacity,
        // alpha and depth.
        if (pixels && px >= 0 && px < s_.fullWidth) {
            const float* p = pixels + size_t(px) * ScanlineRow::FLOATS_PER_PIXEL;
            std::copy(p, p + 3, colour);
            std::copy(p + 3, p + 6, opacity);
            alpha = p[6];
            z = p[7];
        }
        if (imager) {
            // The imager is called at the centre of output column i and frame row y, and the pixel
            // then draws its own noise through finishPixel.
            imager(float(i) + 0.5f, float(y) + 0.5f, colour, opacity, alpha);
            finishPixel(q, s_.uniform, colour, opacity, alpha);
        } else {
            finishPixelWithNoise(q, noise ? noise + size_t(i) * 3 : nullptr, colour, opacity,
                                 alpha);
        }
        float* f = &finished[size_t(i) * 4];
        f[0] = colour[0];
        f[1] = colour[1];
        f[2] = colour[2];
        f[3] = alpha;
        depth[size_t(i)] = z;
    };
    // In column order: with an imager, which may draw, the plain columns are none.
    for (int i = 0; i < plain0; ++i) {
        finishOne(i);
    }
    for (int i = plain1; i < width; ++i) {
        finishOne(i);
    }

    // Rows forced from outside the crop are still packed but are neither written nor copied, and
    // they give 0.
    const int outRow = y - s_.cropY0;
    const bool inside = outRow >= 0 && outRow < outputHeight();
    int result = 1;
    switch (s_.type) {
        case DISPLAY_TIFF:
        case DISPLAY_MEMORY: {
            // For example, 8-bit RGBA at width 640 is 1 x 4 x 640 = 2560 bytes, and memory output
            // places row outRow at outRow x rowBytes.
            const size_t rowBytes = size_t(bits_ / 8) * size_t(channels_) * size_t(width);
            packed_.assign(rowBytes, 0);
            uint8_t* const buffer = packed_.data();
            packSamples(finished, buffer);
            if (!inside) {
                result = 0;
            } else if (s_.type == DISPLAY_TIFF) {
                // TIFFWriteScanline returns -1 on failure, which gives 0 here.
                result = tiff_ && TIFFWriteScanline(tiff_, buffer, uint32_t(outRow), 0) >= 0;
            } else {
                std::memcpy(static_cast<uint8_t*>(s_.memory) + size_t(outRow) * rowBytes, buffer,
                            rowBytes);
            }
            break;
        }
        case DISPLAY_ZFILE:
            // Depth rows are appended in the order of the calls, without using outRow.
            writeZFileRow(zfile_, width, depth);
            break;
        case DISPLAY_FLOATDUMP:
            // Each pixel's channels are printed as %g text, and a newline ends the row.
            for (int i = 0; i < width; ++i) {
                const float* f = &finished[size_t(i) * 4];
                if (s_.mode & MODE_RGB) {
                    std::fprintf(s_.text, "%g %g %g ", double(f[0]), double(f[1]), double(f[2]));
                }
                if (s_.mode & MODE_ALPHA) {
                    std::fprintf(s_.text, "%g ", double(f[3]));
                }
            }
            std::fputs("\n", s_.text);
            break;
        case DISPLAY_ASCII: {
            static const char RAMP[] = " .,-+=*#";
            const float one = s_.quantize.one != 0 ? s_.quantize.one : 1.0f;
            std::string line(size_t(width), ' ');
            for (int i = 0; i < width; ++i) {
                const float* f = &finished[size_t(i) * 4];
                // Luminance uses the 0.299/0.587/0.114 weights and is divided by the quantize one.
                // For example, 0.5 gives floor(8 x 0.5^0.75) = floor(4.76) = 4, the '+' of the
                // ramp; 1 or more gives 7, '#'; and NaN or values of zero or below give the blank.
                const float lum = (0.299f * f[0] + 0.587f * f[1] + 0.114f * f[2]) / one;
                // Clamp before converting: an overexposed pixel may be infinite.
                const float level = lum > 0 ? std::floor(8 * std::pow(lum, 0.75f)) : 0.0f;
                const int index = int(std::min(level, 7.0f));
                line[size_t(i)] = RAMP[index];
            }
            line += '\n';
            std::fputs(line.c_str(), s_.text);
            // Flushed after each row so that the text appears while rendering goes on.
            std::fflush(s_.text);
            break;
        }
        default:
            break;
    }
    // A row callback's return value replaces the result.
    if (s_.callback) {
        return s_.callback(y);
    }
    return result;
}

bool DisplayOutput::writeBytesRow(const uint8_t* samples, int outRow) {
    // Only 8-bit TIFF output with the row inside the output takes pre-packed bytes, and channels_
    // x width bytes are read from samples.
    if (!open_ || !tiff_ || bits_ != 8 || outRow < 0 || outRow >= outputHeight()) {
        return false;
    }
    // libtiff may change the buffer it is given (predictor), so it gets a copy.
    std::vector<uint8_t> row(samples, samples + size_t(channels_) * size_t(outputWidth()));
    return TIFFWriteScanline(tiff_, row.data(), uint32_t(outRow), 0) >= 0;
}

void DisplayOutput::close() {
    // TIFFClose finishes and writes the file; after close, writeRow does nothing until open
    // succeeds again.
    if (tiff_) {
        TIFFClose(tiff_);
        tiff_ = nullptr;
    }
    closeZFile(zfile_);
    zfile_ = nullptr;
    // Text streams are flushed, not closed, since they may be stdout.
    if (open_ && s_.text && (s_.type == DISPLAY_FLOATDUMP || s_.type == DISPLAY_ASCII)) {
        std::fflush(s_.text);
    }
    open_ = false;
}

}  // namespace pavo::raytrace
