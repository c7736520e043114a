#pragma once

// Colour space conversions of the shading language. Colours are three floats (c0, c1, c2);
// every conversion may be done in place (in and out the same array).

namespace pavo::shading {

void xyzToRgb(const float in[3], float out[3]);
void yiqToRgb(const float in[3], float out[3]);
void rgbToYiq(const float in[3], float out[3]);
void hsvToRgb(const float in[3], float out[3]);
void rgbToHsv(const float in[3], float out[3]);
void hslToRgb(const float in[3], float out[3]);
void rgbToHsl(const float in[3], float out[3]);

// Converts in place from RGB to the named space ("rgb", "RGB", "hsv", "hsl", "YIQ"; names are
// case-sensitive). Any other name leaves the colour and returns false.
bool colorFromRgb(const char* space, float c[3]);
// Converts in place from the named space ("rgb", "RGB", "hsv", "hsl", "YIQ", "xyz", "XYZ") to
// RGB. Any other name leaves the colour (taken as RGB) and returns false.
bool colorToRgb(const char* space, float c[3]);

}  // namespace pavo::shading
