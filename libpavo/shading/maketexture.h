#pragma once

// Making texture files: MakeTexture turns a TIFF picture into a tiled, mip-mapped texture
// file; MakeCubeFaceEnvironment assembles six face pictures into one picture in the 4 x 3
// cross that environment lookups read; MakeLatLongEnvironment and MakeShadow copy the picture
// unchanged. Filter functions, widths and parameter lists are accepted and not used:
// resampling is bilinear and level reduction a 2 x 2 box. Every file is written under a
// temporary name and renamed when complete. The Ri procedures of the family call these.

#include "frontend/ri.h"

namespace pavo::shading {

// Writes the texture file; reports and writes nothing when the picture cannot be read or
// the file cannot be made.
void makeTextureFile(const char* picture, const char* texture, const char* sWrap,
                     const char* tWrap);

// Faces in the order +x, -x, +y, -y, +z, -z.
void makeCubeFaceFile(const char* const faces[6], const char* texture, float fov);

// Copies the picture byte for byte to the texture name; a failure is a warning.
void copyTextureFile(const char* picture, const char* texture);

}  // namespace pavo::shading
