// The UTF-16LE blob of a secret value and its limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/lib/secret_codec.hpp"

namespace {

using zorva::SecretBlob;

// Bytes as lowercase hex pairs parted by blanks, so that expected blobs can be written as readable
// text; an empty blob gives an empty string.
std::string hex(const SecretBlob& blob) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : blob) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Takes ints to spare the callers a cast per byte; values must lie between 0 and 255, as the cast
// drops higher bits.
SecretBlob bytes(std::initializer_list<int> list) {
    SecretBlob blob;
    for (int b : list) blob.push_back(static_cast<std::uint8_t>(b));
    return blob;
}

std::string repeat(std::string_view text, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += text;
    return s;
}

// Characters above U+FFFF become a surrogate pair. For U+1F600, subtracting 0x10000 leaves 0xF600;
// its upper ten bits 0x3D give D83D and its lower ten bits 0x200 give DE00, stored low byte first
// as 3d d8 00 de. A NUL inside the text is data and must not end it.
TEST(SecretCodec, EncodesAsUtf16LittleEndianAndDecodesBack) {
    struct Case {
        std::string text;
        std::string blob;  // hex
    };
    const Case cases[] = {
        {"", ""},
        {"A", "41 00"},
        {std::string("a\0b", 3), "61 00 00 00 62 00"},
        {"é", "e9 00"},
        {"ậ", "ad 1e"},
        {"\xEF\xBF\xBF", "ff ff"},                  // U+FFFF, the last BMP unit
        {"\xF0\x90\x80\x80", "00 d8 00 dc"},        // U+10000
        {"😀", "3d d8 00 de"},                       // U+1F600
        {"\xF4\x8F\xBF\xBF", "ff db ff df"},        // U+10FFFF
        {"x😀y", "78 00 3d d8 00 de 79 00"},
    };
    for (const Case& c : cases) {
        auto blob = zorva::encode_secret_blob(c.text);
        ASSERT_TRUE(blob) << c.text << ": " << blob.error().message;
        EXPECT_EQ(hex(*blob), c.blob) << c.text;
        auto text = zorva::decode_secret_blob(*blob);
        ASSERT_TRUE(text) << c.text << ": " << text.error().message;
        EXPECT_EQ(*text, c.text);
    }
}

// The limit is 2560 bytes of UTF-16, or 1280 units of 2 bytes, and does not depend on the UTF-8
// length. An astral character takes 2 units, so 639 of them and two letters make 1278 + 2 = 1280
// and just fit.
TEST(SecretCodec, AllowsAtMost1280UnitsWithAstralCharactersCountingTwice) {
    struct Case {
        const char* name;
        std::string text;
        bool fits;
        // Size of the blob when the text fits, otherwise the size that the error message has to
        // report.
        std::size_t bytes;  // as UTF-16
    };
    const Case cases[] = {
        {"1280 ASCII", repeat("a", 1280), true, 2560},
        {"1281 ASCII", repeat("a", 1281), false, 2562},
        {"1280 three-byte characters (3840 bytes of UTF-8)", repeat("ệ", 1280), true, 2560},
        {"640 astral", repeat("😀", 640), true, 2560},
        {"640 astral and one more unit", repeat("😀", 640) + "a", false, 2562},
        {"639 astral and two units", repeat("😀", 639) + "ab", true, 2560},
        {"far over", repeat("😀", 5000), false, 20000},
    };
    for (const Case& c : cases) {
        auto blob = zorva::encode_secret_blob(c.text);
        if (c.fits) {
            ASSERT_TRUE(blob) << c.name;
            EXPECT_EQ(blob->size(), c.bytes) << c.name;
        } else {
            ASSERT_FALSE(blob) << c.name;
            const std::string& m = blob.error().message;
            EXPECT_NE(m.find("too long"), std::string::npos) << m;
            EXPECT_NE(m.find("UTF-16"), std::string::npos) << m;
            EXPECT_NE(m.find("2,560 bytes"), std::string::npos) << m;
            // The actual size is written without a thousands separator, unlike the limit above.
            EXPECT_NE(m.find(std::to_string(c.bytes)), std::string::npos) << m;
        }
    }
}

// Malformed text must be refused as a whole, not stored with replacement characters, since the
// secret read back would then differ from the one given.
TEST(SecretCodec, RefusesMalformedUtf8) {
    const std::string cases[] = {
        "\x80",              // a lone continuation byte
        "a\xC3",             // cut short
        "\xE1\x80",          // cut short
        "\xC0\x80",          // overlong NUL
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // a surrogate written as UTF-8
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xFF",
        "ok\xC3(",
    };
    for (const auto& text : cases) {
        auto blob = zorva::encode_secret_blob(text);
        // Prints the bytes as hex because the text is not valid UTF-8.
        ASSERT_FALSE(blob) << hex(SecretBlob(text.begin(), text.end()));
        EXPECT_NE(blob.error().message.find("bad encoding"), std::string::npos) << blob.error().message;
    }
}

// A blob needs an even size, and each high surrogate must be followed directly by a low one. In
// the case of two high surrogates the second does form a valid pair, but the first is left alone,
// so the blob is still refused.
TEST(SecretCodec, RefusesBlobsThatAreNotUtf16) {
    struct Case {
        const char* name;
        SecretBlob blob;
    };
    const Case cases[] = {
        {"one byte", bytes({0x41})},
        {"odd size", bytes({0x41, 0x00, 0x42})},
        {"high surrogate at the end", bytes({0x41, 0x00, 0x3d, 0xd8})},
        {"high surrogate before a BMP unit", bytes({0x3d, 0xd8, 0x41, 0x00})},
        {"two high surrogates", bytes({0x3d, 0xd8, 0x3d, 0xd8, 0x00, 0xde})},
        {"low surrogate alone", bytes({0x00, 0xde})},
        {"pair in the wrong order", bytes({0x00, 0xde, 0x3d, 0xd8})},
    };
    for (const Case& c : cases) {
        auto text = zorva::decode_secret_blob(c.blob);
        ASSERT_FALSE(text) << c.name;
        EXPECT_NE(text.error().message.find("bad encoding"), std::string::npos) << c.name;
    }
}

}  // namespace
