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
#include "raytrace/sampling.h"

namespace pavo::raytrace {

const char* tiffMessage = nullptr;

namespace {

// libtiff reports through process-wide handlers that print; keep its last text instead so
// that every failure reaches the user once, through our own error path.
char libtiffText[512];

void keepTiffText(const char* module, const char* fmt, va_list args) {
    int n = 0;
    if (module) {
        n = std::snprintf(libtiffText, sizeof libtiffText, "%s: ", module);
    }
    if (n >= 0 && size_t(n) < sizeof libtiffText) {
        std::vsnprintf(libtiffText + n, sizeof libtiffText - size_t(n), fmt, args);
    }
}

void quietTiff() {
    static const bool done = [] {
        TIFFSetErrorHandler(keepTiffText);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)done;
}

// Creates `path` for writing; with `exclusive` an existing file makes it fail with EEXIST.
int createFile(const char* path, bool exclusive) {
    int flags = O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
    return ::open(path, flags | O_CLOEXEC, 0666);
}

// Bytes of width x height x samples x bits/8, or 0 when it does not fit a sane buffer.
size_t imageBytes(int64_t width, int64_t height, int64_t samples, int64_t bits) {
    if (width <= 0 || height <= 0 || samples <= 0 || bits <= 0) {
        return 0;
    }
    const int64_t limit = int64_t(1) << 34;
    int64_t rowBytes = width * samples;
    if (rowBytes > limit) {
        return 0;
    }
    rowBytes *= bits / 8;
    if (rowBytes > limit || height > limit / rowBytes) {
        return 0;
    }
    return size_t(rowBytes * height);
}

}  // namespace

// ---- TIFF -----------------------------------------------------------------------------------

tiff* openTiffForWrite(const char* path, int width, int height, int samplesPerPixel,
                       int bitsPerSample, int sampleFormat, int compression, int tileWidth,
                       int tileHeight, bool exclusive) {
    quietTiff();
    TIFF* t = nullptr;
    int fd = createFile(path, exclusive);
    if (fd >= 0) {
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
        TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(tileHeight > 0 ? tileHeight : tileWidth));
    } else {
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
        // Parts of edge tiles beyond the image are zero.
        std::vector<uint8_t> tile(size_t(tileWidth) * size_t(th) * pixelBytes);
        for (int ty = 0; ty < height && result == 0; ty += th) {
            for (int tx = 0; tx < width; tx += tileWidth) {
                std::fill(tile.begin(), tile.end(), 0);
                const int cols = std::min(tileWidth, width - tx);
                const int rows = std::min(th, height - ty);
                for (int r = 0; r < rows; ++r) {
                    std::memcpy(&tile[size_t(r) * tileWidth * pixelBytes],
                                bytes + size_t(ty + r) * rowBytes + size_t(tx) * pixelBytes,
                                size_t(cols) * pixelBytes);
                }
                if (TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) < 0) {
                    result = -1;
                    break;
                }
            }
        }
    } else {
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

namespace {

bool fillInfo(TIFF* t, TiffInfo& info) {
    uint32_t w = 0, h = 0;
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

}  // namespace

tiff* openTiffForRead(const char* path, TiffInfo& info) {
    quietTiff();
    TIFF* t = TIFFOpen(path, "r");
    if (!t) {
        tiffMessage = "TIFF file not found";
        return nullptr;
    }
    if (!fillInfo(t, info)) {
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
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[total]);
    if (!image) {
        tiffMessage = "TIFF image too large";
        TIFFClose(t);
        return nullptr;
    }
    std::memset(image.get(), 0, total);
    bool ok = true;
    if (info.tileWidth > 0 && info.tileHeight > 0) {
        const tmsize_t tileBytes = TIFFTileSize(t);
        const size_t expected =
            imageBytes(info.tileWidth, info.tileHeight, info.samplesPerPixel, info.bitsPerSample);
        if (tileBytes <= 0 || size_t(tileBytes) < expected || expected == 0) {
            ok = false;
        } else {
            std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
            for (int ty = 0; ok && ty < info.height; ty += info.tileHeight) {
                for (int tx = 0; tx < info.width; tx += info.tileWidth) {
                    if (TIFFReadTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) < 0) {
                        ok = false;
                        break;
                    }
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
    } else {
        const tmsize_t lineBytes = TIFFScanlineSize(t);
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
    return image.release();
}

// ---- Depth file -----------------------------------------------------------------------------

namespace {

void putLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void putFloatLE(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putLE32(p, bits);
}

}  // namespace

FILE* openZFile(const char* path, int width, int height, const float worldToScreen[16],
                const float worldToCamera[16], bool exclusive) {
    if (width < 0 || height < 0 || width > ZFILE_MAX_SIDE || height > ZFILE_MAX_SIDE) {
        errno = EFBIG;
        return nullptr;
    }
    int fd = createFile(path, exclusive);
    if (fd < 0) {
        return nullptr;
    }
    FILE* f = fdopen(fd, "wb");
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
    for (int i = 0; i < 16; ++i) {
        putFloatLE(header + 8 + 4 * i, worldToScreen ? worldToScreen[i] : (i % 5 == 0));
        putFloatLE(header + 72 + 4 * i, worldToCamera ? worldToCamera[i] : (i % 5 == 0));
    }
    std::fwrite(header, 1, sizeof header, f);
    return f;
}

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
    return max > 255 ? 16 : 8;
}

void finishPixel(const QuantizeSettings& q, float (*uniform)(), float colour[3],
                 const float opacity[3], float& alpha) {
    if (q.exposureSet) {
        const float invGamma = q.gamma > 0 ? 1.0f / q.gamma : 1.0f;
        for (int c = 0; c < 3; ++c) {
            const float v = colour[c] * q.gain;
            colour[c] = v > 0 ? std::pow(v, invGamma) : 0.0f;
        }
    }
    // A quantize "one" of 0 asks for no quantization: the values stay as computed.
    if (q.one == 0) {
        alpha = (opacity[0] + opacity[1] + opacity[2]) * 0.33333334f;
        return;
    }
    auto clampValue = [&](float v) {
        if (!(v > q.min)) {  // also catches NaN
            return q.min;
        }
        return v >= q.max ? q.max : v;
    };
    for (int c = 0; c < 3; ++c) {
        colour[c] *= q.one;
        if (q.ditherAmplitude != 0 && uniform) {
            colour[c] += (2 * uniform() - 1) * q.ditherAmplitude;
        }
        colour[c] = clampValue(colour[c]);
    }
    alpha = clampValue((opacity[0] + opacity[1] + opacity[2]) * q.one * 0.33333334f + 0.1f);
}

// ---- Displays -------------------------------------------------------------------------------

void writeFloatdumpHeader(FILE* out, int width, int height, int mode) {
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
    close();
    s_ = settings;
    if (!s_.text) {
        s_.text = stdout;
    }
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
            if (!openTiffOutput()) {
                return s_.safetyFile && errno == EEXIST ? OpenResult::SKIPPED : OpenResult::FAILED;
            }
            break;
        case DISPLAY_FRAMEBUFFER: {
            channels_ = 3;
            s_.mode = MODE_RGB;
            static bool told = false;
            if (!told) {
                told = true;
                frontend::reportError(
                    RIE_INCAPABLE, RIE_WARNING,
                    "the \"framebuffer\" display is not available; no image is shown");
            }
            break;
        }
        case DISPLAY_ZFILE:
            bits_ = 32;
            channels_ = 1;
            s_.mode = MODE_Z;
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
            writeFloatdumpHeader(s_.text, outputWidth(), outputHeight(), s_.mode);
            break;
        case DISPLAY_MEMORY:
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
    open_ = true;
    return OpenResult::OPENED;
}

bool DisplayOutput::openTiffOutput() {
    errno = 0;
    tiff_ = openTiffForWrite(s_.name.c_str(), outputWidth(), outputHeight(), channels_, bits_,
                             bits_ == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT,
                             s_.compress ? COMPRESSION_LZW : COMPRESSION_NONE, 0, 0, s_.safetyFile);
    if (!tiff_) {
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
    TIFF* t = tiff_;
    int rows = s_.rowsPerStrip;
    if (rows < 1) {
        rows = std::clamp((65536 / std::max(outputWidth(), 1)) / 4, 8, 256);
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(rows));
    if (s_.xResolution != 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, s_.xResolution);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, s_.yResolution);
        uint16_t unit = RESUNIT_NONE;
        if (s_.resolutionUnit && std::strcmp(s_.resolutionUnit, "inch") == 0) {
            unit = RESUNIT_INCH;
        } else if (s_.resolutionUnit && std::strcmp(s_.resolutionUnit, "cm") == 0) {
            unit = RESUNIT_CENTIMETER;
        }
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, unit);
    }
    const bool cropped = s_.cropX0 != 0 || s_.cropY0 != 0 || s_.cropX1 != s_.fullWidth - 1 ||
                         s_.cropY1 != s_.fullHeight - 1;
    if (cropped) {
        TIFFSetField(t, TIFFTAG_XPOSITION, float(s_.cropX0));
        TIFFSetField(t, TIFFTAG_YPOSITION, float(s_.cropY0));
    }
    const char* host = std::getenv("HOSTNAME");
    if (!host) {
        host = std::getenv("host");
    }
    if (host) {
        char buffer[300];
        std::snprintf(buffer, sizeof buffer, "%s", host);
        TIFFSetField(t, TIFFTAG_HOSTCOMPUTER, buffer);
    }
    char description[200];
    std::snprintf(description, sizeof description, "PAVO%s, res%dx%d, samp%dx%d", PAVO_RELEASE,
                  s_.fullWidth, s_.fullHeight, s_.xSamples, s_.ySamples);
    TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description);
    char software[100];
    std::snprintf(software, sizeof software, "Pavonis lumtrace %s", PAVO_RELEASE);
    TIFFSetField(t, TIFFTAG_SOFTWARE, software);
    // Horizontal differencing only helps (and only belongs) with LZW and integer samples.
    if (s_.compress && bits_ != 32) {
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    return true;
}

void DisplayOutput::packSamples(const float* finished, uint8_t* out) const {
    // `finished`: 4 floats per pixel (colour, alpha) of the output width.
    const int width = outputWidth();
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
            // The sample range bounds what a quantize range may ask for.
            const float f = std::floor(values[k]);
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

int DisplayOutput::writeRow(const float* pixels, int y, bool force) {
    if (!open_) {
        return 0;
    }
    if (!force && (y < s_.cropY0 || y > s_.cropY1)) {
        return y;
    }
    const int width = outputWidth();
    std::vector<float> finished(static_cast<size_t>(width) * 4);
    std::vector<float> depth(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) {
        const int px = s_.cropX0 + i;
        float colour[3] = {0, 0, 0}, opacity[3] = {0, 0, 0};
        float alpha = 0, z = 0;
        if (pixels && px >= 0 && px < s_.fullWidth) {
            const float* p = pixels + size_t(px) * ScanlineRow::FLOATS_PER_PIXEL;
            std::copy(p, p + 3, colour);
            std::copy(p + 3, p + 6, opacity);
            alpha = p[6];
            z = p[7];
        }
        if (imager) {
            imager(float(i) + 0.5f, float(y) + 0.5f, colour, opacity, alpha);
        }
        finishPixel(s_.quantize, s_.uniform, colour, opacity, alpha);
        float* f = &finished[size_t(i) * 4];
        std::copy(colour, colour + 3, f);
        f[3] = alpha;
        depth[size_t(i)] = z;
    }

    const int outRow = y - s_.cropY0;
    const bool inside = outRow >= 0 && outRow < outputHeight();
    int result = 1;
    switch (s_.type) {
        case DISPLAY_TIFF:
        case DISPLAY_MEMORY: {
            const size_t rowBytes = size_t(bits_ / 8) * size_t(channels_) * size_t(width);
            std::vector<uint8_t> buffer(rowBytes, 0);
            packSamples(finished.data(), buffer.data());
            if (!inside) {
                result = 0;
            } else if (s_.type == DISPLAY_TIFF) {
                result = tiff_ && TIFFWriteScanline(tiff_, buffer.data(), uint32_t(outRow), 0) >= 0;
            } else {
                std::memcpy(static_cast<uint8_t*>(s_.memory) + size_t(outRow) * rowBytes,
                            buffer.data(), rowBytes);
            }
            break;
        }
        case DISPLAY_ZFILE:
            writeZFileRow(zfile_, width, depth.data());
            break;
        case DISPLAY_FLOATDUMP:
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
                const float lum = (0.299f * f[0] + 0.587f * f[1] + 0.114f * f[2]) / one;
                // Clamp before converting: an overexposed pixel may be infinite.
                const float level = lum > 0 ? std::floor(8 * std::pow(lum, 0.75f)) : 0.0f;
                const int index = int(std::min(level, 7.0f));
                line[size_t(i)] = RAMP[index];
            }
            line += '\n';
            std::fputs(line.c_str(), s_.text);
            std::fflush(s_.text);
            break;
        }
        default:
            break;
    }
    if (s_.callback) {
        return s_.callback(y);
    }
    return result;
}

void DisplayOutput::close() {
    if (tiff_) {
        TIFFClose(tiff_);
        tiff_ = nullptr;
    }
    closeZFile(zfile_);
    zfile_ = nullptr;
    if (open_ && s_.text && (s_.type == DISPLAY_FLOATDUMP || s_.type == DISPLAY_ASCII)) {
        std::fflush(s_.text);
    }
    open_ = false;
}

}  // namespace pavo::raytrace
