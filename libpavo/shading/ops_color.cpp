/*
 * Converts colours held as three floats between RGB and the HSV, HSL, YIQ and XYZ spaces, and
 * registers the shading machine handlers that apply these conversions to the colour on top of the
 * float stack. Conversions by name go through colorFromRgb and colorToRgb, which match the name
 * against fixed strings and convert in place. A two-space transform passes through RGB. rgbToHsv
 * and rgbToHsl share hueOf, and hslToRgb reuses hsvToRgb. Each conversion reads its inputs into
 * locals first, so in and out may be the same array.
 */
#include "shading/ops_color.h"

#include <cmath>
#include <cstring>

#include "frontend/errors.h"
#include "shading/optable.h"
#include "shading/string_ids.h"
#include "shading/vm.h"

namespace pavo::shading {

void xyzToRgb(const float in[3], float out[3]) {
    // The components are read before any write, so an in-place call (in == out) does not mix old
    // and new values.
    const float c0 = in[0], c1 = in[1], c2 = in[2];
    out[0] = 0.67f * c0 + 0.33f * c1;
    out[1] = 0.21f * c0 + 0.71f * c1 + 0.08f * c2;
    out[2] = 0.14f * c0 + 0.08f * c1 + 0.79f * c2;
}

void yiqToRgb(const float in[3], float out[3]) {
    const float c0 = in[0], c1 = in[1], c2 = in[2];
    out[0] = c0 + 0.9557f * c1 + 0.6199f * c2;
    out[1] = c0 - 0.2716f * c1 - 0.6469f * c2;
    out[2] = c0 - 1.1082f * c1 + 1.7051f * c2;
}

void rgbToYiq(const float in[3], float out[3]) {
    const float c0 = in[0], c1 = in[1], c2 = in[2];
    out[0] = 0.299f * c0 + 0.587f * c1 + 0.114f * c2;
    out[1] = 0.596f * c0 - 0.275f * c1 - 0.321f * c2;
    out[2] = 0.212f * c0 - 0.523f * c1 + 0.311f * c2;
}

void hsvToRgb(const float in[3], float out[3]) {
    const float h = in[0], s = in[1], v = in[2];
    // A near-zero saturation gives grey, where the hue has no effect.
    if (s < 0.0001f) {
        out[0] = out[1] = out[2] = v;
        return;
    }
    // The hue's fraction is scaled to six sectors. For example, h=1.25, s=1, v=1 gives f6=1.5,
    // i=1, f=0.5, p=0 and q=t=0.5, so case 1 yields (0.5, 1, 0).
    float f6 = (h - std::floor(h)) * 6.0f;
    // A hue just below a whole number rounds up to 6, and a NaN or infinite hue has no sector
    // at all: both are taken as hue 0 so the sector index stays in 0..5.
    if (!(f6 >= 0.0f && f6 < 6.0f)) {
        f6 = 0.0f;
    }
    const int i = static_cast<int>(f6);
    const float f = f6 - static_cast<float>(i);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    float r, g, b;
    switch (i) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        // After the clamp above, only sector 5 reaches this case.
        default:
            r = v, g = p, b = q;
            break;
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

namespace {

// Hue of an RGB colour in [0, 1), and the colour's max and min.
float hueOf(float r, float g, float b, float& mx, float& mn) {
    mx = std::fmax(r, std::fmax(g, b));
    mn = std::fmin(r, std::fmin(g, b));
    // The saturation here only detects grey or black. It is 0 when mx<=0 or mx==mn, and a NaN also
    // fails the test, so the hue becomes 0.
    const float s = mx > 0.0f ? (mx - mn) / mx : 0.0f;
    if (!(s > 0.0f)) {
        return 0.0f;
    }
    const float d = mx - mn;
    float h;
    // Since mx>=r always holds, this test means red is the maximum. Ties prefer red, then green.
    // For example, (0, 1, 0.5) has d=1 and takes the green branch, giving h=2.5, then 2.5/6≈0.417.
    if (mx <= r) {
        h = (g - b) / d;
    } else if (mx == g) {
        h = (b - r) / d + 2.0f;
    } else {
        h = (r - g) / d + 4.0f;
    }
    h *= 0.16666667f;
    // A negative hue from the red branch, when b>g, is wrapped into [0, 1).
    if (h < 0.0f) {
        h += 1.0f;
    }
    return h;
}

}  // namespace

void rgbToHsv(const float in[3], float out[3]) {
    float mx, mn;
    const float h = hueOf(in[0], in[1], in[2], mx, mn);
    const float s = mx > 0.0f ? (mx - mn) / mx : 0.0f;
    out[0] = h;
    out[1] = s;
    out[2] = mx;
}

void rgbToHsl(const float in[3], float out[3]) {
    float mx, mn;
    const float h = hueOf(in[0], in[1], in[2], mx, mn);
    const float l = (mx + mn) / 2.0f;
    // For example, mx=1 and mn=0.5 give l=0.75 and div=0.5, so s=1.
    const float div = l > 0.5f ? 2.0f - mx - mn : mx + mn;
    const float s = div != 0.0f ? (mx - mn) / div : 0.0f;
    out[0] = h;
    out[1] = s;
    out[2] = l;
}

void hslToRgb(const float in[3], float out[3]) {
    const float h = in[0], s = in[1], l = in[2];
    // m is the largest RGB component and 2l-m the smallest. For example, l=0.75 and s=1 give m=1,
    // a minimum of 0.5 and an HSV triple of (h, 0.5, 1).
    const float m = l > 0.5f ? s + l - s * l : l * (1.0f + s);
    // Black, and the guard keeps the division below from dividing by zero.
    if (m <= 0.0f) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const float hsv[3] = {h, (m - (2.0f * l - m)) / m, m};
    hsvToRgb(hsv, out);
}

bool colorFromRgb(const char* space, float c[3]) {
    if (space == nullptr) {
        return false;
    }
    // RGB names leave the colour unchanged and still succeed. XYZ is accepted only by colorToRgb.
    if (std::strcmp(space, "rgb") == 0 || std::strcmp(space, "RGB") == 0) {
        return true;
    }
    if (std::strcmp(space, "hsv") == 0) {
        rgbToHsv(c, c);
    } else if (std::strcmp(space, "hsl") == 0) {
        rgbToHsl(c, c);
    } else if (std::strcmp(space, "YIQ") == 0) {
        rgbToYiq(c, c);
    } else {
        return false;
    }
    return true;
}

bool colorToRgb(const char* space, float c[3]) {
    if (space == nullptr) {
        return false;
    }
    if (std::strcmp(space, "rgb") == 0 || std::strcmp(space, "RGB") == 0) {
        return true;
    }
    if (std::strcmp(space, "hsv") == 0) {
        hsvToRgb(c, c);
    } else if (std::strcmp(space, "xyz") == 0 || std::strcmp(space, "XYZ") == 0) {
        xyzToRgb(c, c);
    } else if (std::strcmp(space, "hsl") == 0) {
        hslToRgb(c, c);
    } else if (std::strcmp(space, "YIQ") == 0) {
        yiqToRgb(c, c);
    } else {
        return false;
    }
    return true;
}

}  // namespace pavo::shading

// ---- Handlers ----------------------------------------------------------------------------------

namespace pavo::shading {

namespace {

void reportUnknownSpace(StringId name) {
    frontend::reportError(RIE_LIMIT, RIE_ERROR, "unknown color space in shader: %s",
                          stringText(name));
}

// Binding the conversion as a template argument gives a plain handler per space. It converts the
// top three floats in place without popping them.
template <void (*CONVERT)(const float*, float*)>
void convertTop(VmContext& c) {
    float* col = topFloats(c, 3);
    CONVERT(col, col);
}

// ctransform(space, colour): the colour, taken as RGB, into the space.
void ctransformOne(VmContext& c) {
    // The space name sits above the colour. The colour stays on the stack and is overwritten.
    const StringId space = popString(c);
    float* col = topFloats(c, 3);
    if (!colorFromRgb(stringText(space), col)) {
        reportUnknownSpace(space);
    }
}

// ctransform(from, to, colour): from the first space to RGB, then to the second.
void ctransformTwo(VmContext& c) {
    // The source space is on top and the target below it. An unknown source leaves the colour
    // taken as RGB, which is still converted to the target.
    const StringId from = popString(c);
    const StringId to = popString(c);
    float* col = topFloats(c, 3);
    if (!colorToRgb(stringText(from), col)) {
        reportUnknownSpace(from);
    }
    if (!colorFromRgb(stringText(to), col)) {
        reportUnknownSpace(to);
    }
}

}  // namespace

void registerColorOps() {
    setOpHandler(Op::XYZ_TO_RGB, convertTop<xyzToRgb>);
    setOpHandler(Op::HSV_TO_RGB, convertTop<hsvToRgb>);
    setOpHandler(Op::YIQ_TO_RGB, convertTop<yiqToRgb>);
    setOpHandler(Op::CTRANSFORMS, ctransformOne);
    setOpHandler(Op::CTRANSFORMSS, ctransformTwo);
}

}  // namespace pavo::shading
