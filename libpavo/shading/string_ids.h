#pragma once

// Interned strings as the shading machine stores them: a 32-bit id per interned text, so a
// string in a parameter block, a local or on the string stack takes 4 bytes. Id 0 is the
// empty string, so zero-filled storage holds valid strings.

#include <cstdint>

namespace pavo::shading {

using StringId = uint32_t;

// Interns the text and returns its id.
StringId stringId(const char* text);
// Id of an already interned pointer (interning it first when it is new).
StringId internedId(const char* interned);
// The interned text of an id; "" for an unknown id.
const char* stringText(StringId id);
// The interned copy of a text (the same pointer for equal texts).
const char* internText(const char* text);

}  // namespace pavo::shading
