// The five standard pixel filters. Offsets x, y are in pixels from the pixel centre.
#include "frontend/ri.h"

#include <cmath>

extern "C" {

RtFloat RiGaussianFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth) {
    // No cut-off: the caller limits the reach to the widths.
    const float u = x / (xwidth * 0.5f);
    const float v = y / (ywidth * 0.5f);
    return std::exp(-2.0f * (u * u + v * v));
}

RtFloat RiBoxFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth) {
    return (std::fabs(x) < xwidth * 0.5f && std::fabs(y) < ywidth * 0.5f) ? 1.0f : 0.0f;
}

RtFloat RiTriangleFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth) {
    // A pyramid over the filter rectangle, not the product of two tents.
    const float wx = 1.0f - std::fabs(x) / (xwidth * 0.5f);
    const float wy = 1.0f - std::fabs(y) / (ywidth * 0.5f);
    const float w = wx < wy ? wx : wy;
    return w < 0.0f ? 0.0f : w;
}

RtFloat RiCatmullRomFilter(RtFloat x, RtFloat y, RtFloat /*xwidth*/, RtFloat /*ywidth*/) {
    // Radial; the widths do not scale it.
    const float r2 = x * x + y * y;
    if (r2 > 4.0f) {
        return 0.0f;
    }
    const float r = std::sqrt(r2);
    if (r >= 1.0f) {
        return r2 * (5.0f - r) - 8.0f * r + 4.0f;
    }
    return r2 * (3.0f * r - 5.0f) + 2.0f;
}

RtFloat RiSincFilter(RtFloat x, RtFloat y, RtFloat /*xwidth*/, RtFloat /*ywidth*/) {
    const float r = std::sqrt(x * x + y * y);
    if (r > 2.0f) {
        return 0.0f;
    }
    if (r < 0.0001f) {
        return 1.0f;
    }
    // Windowed by the central lobe of sinc(r/2): cut off bare at r = 2, the side lobes made
    // the footprint sums near zero or negative, and normalised weights ran wild on edges.
    const float pir = 3.1415927f * r;
    const float half = 0.5f * pir;
    return (std::sin(pir) / pir) * (std::sin(half) / half);
}

}  // extern "C"
