#pragma once
// One sample of an interleaved picture as a float: 8 and 16-bit samples and 32-bit unsigned
// integers by value, 32-bit IEEE floats as they are.

#include <cstdint>
#include <cstring>

namespace pavo::image {

inline float rawSample(const uint8_t* at, int bits, bool isFloat) {
    switch (bits) {
        case 8:
            return float(*at);
        case 16: {
            uint16_t v;
            std::memcpy(&v, at, 2);
            return float(v);
        }
        default: {
            if (isFloat) {
                float f;
                std::memcpy(&f, at, 4);
                return f;
            }
            uint32_t v;
            std::memcpy(&v, at, 4);
            return float(v);
        }
    }
}

}  // namespace pavo::image
