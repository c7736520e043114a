/*
 * Runs RC4 in place over a buffer. The hex key text becomes up to 128 key bytes, the key schedule
 * permutes a 256-entry state, and each buffer byte is XORed with the next keystream byte, so the
 * same call enciphers and deciphers.
 */
#include "shading/rc4.h"

#include <cstdint>
#include <cstring>

namespace pavo::shading {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

}  // namespace

int rc4Crypt(unsigned char* buf, int len, const char* keyText) {
    if (len <= 0 || !buf || !keyText || !keyText[0])
        return len;
    char text[257];
    // At most 255 characters are taken. An odd count gets a '0' appended, so 255 characters become
    // 256 and then 128 key bytes, which fits both text and key.
    size_t n = strnlen(keyText, 255);
    std::memcpy(text, keyText, n);
    if (n & 1)
        text[n++] = '0';
    uint8_t key[128];
    size_t keyLength = n / 2;
    for (size_t i = 0; i < keyLength; ++i)
        key[i] = uint8_t(hexValue(text[2 * i]) * 16 + hexValue(text[2 * i + 1]));

    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        // keyLength is at least 1 here: a non-empty key text gives n of 1 or more, and padding
        // makes that at least 2.
        j = uint8_t(j + s[i] + key[i % keyLength]);
        uint8_t t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
    uint8_t i = 0;
    j = 0;
    for (int k = 0; k < len; ++k) {
        i = uint8_t(i + 1);
        j = uint8_t(j + s[i]);
        uint8_t t = s[i];
        s[i] = s[j];
        s[j] = t;
        buf[k] ^= s[uint8_t(s[i] + s[j])];
    }
    return len;
}

}  // namespace pavo::shading
