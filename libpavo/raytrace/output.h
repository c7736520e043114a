#pragma once
// Output of finished scanline rows: exposure, quantization with dither and clamping, and the
// display types (TIFF file, depth file, "floatdump" and "ascii" text, caller memory, the
// scanline callback), and the depth file shared with prevu. The TIFF routines are in
// image/tiff_io.h.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image/tiff_io.h"

namespace pavo::raytrace {

// Display types as RiDisplay stores them.
enum DisplayType : int {
    DISPLAY_NONE = 0,
    DISPLAY_TIFF = 2,
    DISPLAY_FRAMEBUFFER = 4,
    DISPLAY_ZFILE = 8,
    DISPLAY_FLOATDUMP = 32,
    DISPLAY_ASCII = 64,
    DISPLAY_MEMORY = 65,
};
// Bits of the display mode.
enum DisplayMode : int {
    MODE_RGB = 1,
    MODE_ALPHA = 2,
    MODE_Z = 4,
};

constexpr const char* PAVO_RELEASE = "2.4.0h";
constexpr uint32_t ZFILE_MAGIC = 0x2f0867ab;
constexpr int ZFILE_HEADER_BYTES = 136;

// ---- Depth file -----------------------------------------------------------------------------

// Creates a depth file and writes its 136-byte header (magic, 16-bit width and height, the
// world-to-screen and world-to-camera matrices, little-endian). Null on failure; a side
// past ZFILE_MAX_SIDE (which the header cannot hold) fails with errno EFBIG.
constexpr int ZFILE_MAX_SIDE = 65535;
FILE* openZFile(const char* path, int width, int height, const float worldToScreen[16],
                const float worldToCamera[16], bool exclusive = false);
void writeZFileRow(FILE* file, int n, const float* values);
void closeZFile(FILE* file);

// ---- Pixel finishing ------------------------------------------------------------------------

struct QuantizeSettings {
    bool exposureSet = false;
    float gain = 1, gamma = 1;
    float one = 255, min = 0, max = 255, ditherAmplitude = 0.5f;
};

// Exposure, scale by `one`, dither and clamp of one pixel's colour; alpha from its opacity.
// `uniform` draws the dither noise (one draw per channel when the amplitude is non-zero).
void finishPixel(const QuantizeSettings& q, float (*uniform)(), float colour[3],
                 const float opacity[3], float& alpha);

// True when finishing a pixel draws dither noise (three draws, one per channel).
inline bool drawsDither(const QuantizeSettings& q) {
    return q.one != 0 && q.ditherAmplitude != 0;
}

// A quantized value held to [q.min, q.max]; NaN gives the minimum.
inline float quantizeClamp(const QuantizeSettings& q, float v) {
    if (!(v > q.min)) {
        return q.min;
    }
    return v >= q.max ? q.max : v;
}

// The quantized alpha of a pixel's opacity (q.one != 0).
inline float quantizedAlpha(const QuantizeSettings& q, const float opacity[3]) {
    return quantizeClamp(q, (opacity[0] + opacity[1] + opacity[2]) * q.one * 0.33333334f + 0.1f);
}

// finishPixel with the pixel's three draws already made (`noise`, in channel order), or none
// (null) when there is no dither.
inline void finishPixelWithNoise(const QuantizeSettings& q, const float* noise, float colour[3],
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
    for (int c = 0; c < 3; ++c) {
        colour[c] *= q.one;
        if (noise) {
            colour[c] += (2 * noise[c] - 1) * q.ditherAmplitude;
        }
        colour[c] = quantizeClamp(q, colour[c]);
    }
    alpha = quantizedAlpha(q, opacity);
}

// Bits per output sample for a quantize maximum (16 above 255, else 8).
int bitsForQuantizeMax(float max);

// ---- Displays -------------------------------------------------------------------------------

using ScanlineCallback = int (*)(int row);
// Imager hook: column counted from the first crop column (+ 0.5), row y + 0.5.
using ImagerHook =
    std::function<void(float x, float y, float colour[3], float opacity[3], float& alpha)>;

struct DisplaySettings {
    std::string name = "ri.tif";
    int type = DISPLAY_TIFF;
    int mode = MODE_RGB | MODE_ALPHA;
    int fullWidth = 640, fullHeight = 480;
    // Output (crop) rectangle, inclusive pixel bounds.
    int cropX0 = 0, cropX1 = 639, cropY0 = 0, cropY1 = 479;
    int xSamples = 1, ySamples = 1;
    QuantizeSettings quantize;
    bool compress = true;  // LZW
    float xResolution = 72, yResolution = 72;
    const char* resolutionUnit = nullptr;
    int rowsPerStrip = 8;
    void* memory = nullptr;  // "framebufferaddr"
    ScanlineCallback callback = nullptr;
    const float* worldToScreen = nullptr;  // 16 floats, for the depth file
    const float* worldToCamera = nullptr;
    bool safetyFile = false;  // never overwrite an existing file output
    FILE* text = nullptr;     // stream of the text displays; standard output when null
    float (*uniform)() = nullptr;
};

// The open output of one frame.
class DisplayOutput {
  public:
    enum class OpenResult { OPENED, SKIPPED, FAILED };

    DisplayOutput() = default;
    DisplayOutput(const DisplayOutput&) = delete;
    DisplayOutput& operator=(const DisplayOutput&) = delete;
    ~DisplayOutput() { close(); }

    // Opens the display. SKIPPED: the safety flag found an existing file (reported as info);
    // FAILED: reported through the error path.
    OpenResult open(const DisplaySettings& settings);
    // Finishes and writes row y (fullWidth pixels of 8 floats, or null for an empty row);
    // rows outside the crop rows are ignored unless forced. Returns the callback's result
    // when a callback is set, else 1 (written) or 0 (ignored or failed).
    int writeRow(const float* pixels, int y, bool force = false);
    // Writes output row `outRow` of already finished 8-bit samples (channelsPerPixel() bytes a
    // pixel) to the TIFF file; false when there is none or the row does not fit.
    bool writeBytesRow(const uint8_t* samples, int outRow);
    void close();

    int bitsPerSample() const { return bits_; }
    int channelsPerPixel() const { return channels_; }
    int outputWidth() const { return s_.cropX1 - s_.cropX0 + 1; }
    int outputHeight() const { return s_.cropY1 - s_.cropY0 + 1; }
    bool isOpen() const { return open_; }

    ImagerHook imager;

  private:
    bool openTiffOutput();
    void packSamples(const float* finished, uint8_t* out) const;

    DisplaySettings s_;
    // Row buffers kept from row to row: finished pixels (colour, alpha), depths, the row's
    // dither draws and its packed samples.
    std::vector<float> finished_, depth_, noise_;
    std::vector<uint8_t> packed_;
    bool open_ = false;
    int bits_ = 8, channels_ = 3;
    tiff* tiff_ = nullptr;
    FILE* zfile_ = nullptr;
};

// Writes the "floatdump" header line for a width, height and display mode.
void writeFloatdumpHeader(FILE* out, int width, int height, int mode);

}  // namespace pavo::raytrace
