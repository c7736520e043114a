/*
 * Tests rc4Crypt, which enciphers a buffer in place with a key given as hex text and returns the
 * length it was passed, and shaderKey, which picks that key. The cases check published answers,
 * that a second call restores the data, that an odd-length key text gets a zero digit appended,
 * that zero or negative lengths and an empty key leave the buffer alone, and that each call
 * restarts the keystream.
 */
#include "shading/rc4.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shading/shader_key.h"

namespace pavo::shading {
namespace {

// Upper-case hex with the high nibble first, matching the cipher strings; for example 0xBB becomes
// "BB".
std::string hex(const std::vector<unsigned char>& v) {
    static const char* D = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : v) {
        s += D[c >> 4];
        s += D[c & 15];
    }
    return s;
}

TEST(Rc4, PublishedKnownAnswers) {
    const struct {
        const char* key;  // hex text
        const char* plain;
        const char* cipher;
    } CASES[] = {
        {"4B6579", "Plaintext", "BBF316E8D940AF0AD3"},                       // key "Key"
        {"57696B69", "pedia", "1021BF0420"},                                 // key "Wiki"
        {"536563726574", "Attack at dawn", "459448701A190F4FA514250A38D4"},  // key "Secret"
    };
    for (const auto& c : CASES) {
        // Copies the plain text without its terminator, so the lengths match the cipher strings.
        std::vector<unsigned char> buf(c.plain, c.plain + std::string(c.plain).size());
        EXPECT_EQ(rc4Crypt(buf.data(), int(buf.size()), c.key), int(buf.size()));
        EXPECT_EQ(hex(buf), c.cipher) << c.key;
    }
}

TEST(Rc4, TwiceRestores) {
    std::vector<unsigned char> buf(1000);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = (unsigned char)(i * 7);
    auto copy = buf;
    // Each call XORs the same keystream, so the second call undoes the first.
    rc4Crypt(buf.data(), int(buf.size()), "7C3A");
    EXPECT_NE(buf, copy);
    rc4Crypt(buf.data(), int(buf.size()), "7C3A");
    EXPECT_EQ(buf, copy);
}

TEST(Rc4, OddKeyTextGetsATrailingZero) {
    std::vector<unsigned char> a(64, 0), b(64, 0);
    // "7C3" and "7C30" give equal output, so a missing last digit is read as zero.
    rc4Crypt(a.data(), 64, "7C3");
    rc4Crypt(b.data(), 64, "7C30");
    EXPECT_EQ(a, b);
}

TEST(Rc4, ZeroLengthOrEmptyKeyChangesNothing) {
    std::vector<unsigned char> buf(16, 0x55), copy = buf;
    EXPECT_EQ(rc4Crypt(buf.data(), 0, "7C3A"), 0);
    EXPECT_EQ(rc4Crypt(buf.data(), -3, "7C3A"), -3);
    EXPECT_EQ(rc4Crypt(buf.data(), 16, ""), 16);
    EXPECT_EQ(buf, copy);
}

TEST(Rc4, EveryCallStartsAFreshKeystream) {
    std::vector<unsigned char> a(32, 0), b(32, 0);
    rc4Crypt(a.data(), 32, "7C3A");
    rc4Crypt(b.data(), 32, "7C3A");
    EXPECT_EQ(a, b);
}

TEST(ShaderKey, DefaultAndEnvironment) {
    // With the variable unset or empty, shaderKey returns its built-in default; a non-empty value
    // is returned as is. The final unset leaves later tests on the default.
    unsetenv("PAVO_SHADER_KEY");
    EXPECT_STREQ(shaderKey(), "7C3A");
    setenv("PAVO_SHADER_KEY", "A1B2", 1);
    EXPECT_STREQ(shaderKey(), "A1B2");
    setenv("PAVO_SHADER_KEY", "", 1);
    EXPECT_STREQ(shaderKey(), "7C3A");
    unsetenv("PAVO_SHADER_KEY");
}

}  // namespace
}  // namespace pavo::shading
