// For tests whose WorldEnd renders a frame they do not look at.
#pragma once

#include <cstdint>

namespace pavo::testsupport {

// Makes the current renderer's frames 8 x 8 and silent, rendered into this memory: they cost
// little and write nothing to the working directory. Apply after RiBegin, before WorldBegin.
class TinyFrame {
  public:
    void apply();

  private:
    uint8_t image_[8 * 8 * 4] = {};
};

}  // namespace pavo::testsupport
