#pragma once

// RC4 stream cipher over a buffer, as the scrambled compiled-shader form uses it. The same
// call enciphers and deciphers. This is obfuscation, not protection.

#include <cstddef>

namespace pavo::shading {

// Enciphers or deciphers buf in place under the key text (hexadecimal digits, two per key
// byte; an odd-length text gets a trailing "0"; at most 255 characters are used; a character
// that is no hex digit counts as 0). Every call starts a fresh keystream. Returns len; with
// len <= 0 or an empty key text the buffer is unchanged.
int rc4Crypt(unsigned char* buf, int len, const char* keyText);

}  // namespace pavo::shading
