/*
 * Checks the Z85 coding, which turns 4 bytes into 5 characters, and the invoke keys written in its
 * alphabet.
 */
#include <gtest/gtest.h>

#include <set>

#include "framework/core/ipc_script.hpp"
#include "framework/core/z85.hpp"

namespace {

TEST(Z85, EncodesTheReferenceVector) {
    // The test vector of the Z85 reference.
    const std::uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(fw::z85_encode(bytes), "HelloWorld");
    auto decoded = fw::z85_decode("HelloWorld");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)));
}

TEST(Z85, EncodesWordBoundariesAndRejectsBadInput) {
    const std::uint8_t zeros[4] = {0, 0, 0, 0};
    // The largest 32-bit word encodes as "%nSc0", so "%nSc1" below is the first group that no
    // longer fits.
    const std::uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(fw::z85_encode(zeros), "00000");
    EXPECT_EQ(fw::z85_encode(ones), "%nSc0");
    const std::uint8_t three[3] = {1, 2, 3};
    // Input must come in whole groups: 4 bytes for encoding and 5 characters for decoding, so
    // "1234" fails too.
    EXPECT_FALSE(fw::z85_encode(three));
    EXPECT_FALSE(fw::z85_decode("Hello Worl"));  // blank outside the alphabet
    EXPECT_FALSE(fw::z85_decode("%nSc1"));       // above 2^32 - 1
    EXPECT_FALSE(fw::z85_decode("1234"));
}

TEST(InvokeKey, IsTwentyAlphabetCharactersAndFreshEachTime) {
    std::set<std::string> keys;
    for (int i = 0; i < 32; ++i) {
        std::string key = fw::generate_invoke_key();
        ASSERT_EQ(key.size(), 20u);
        for (char c : key) EXPECT_NE(fw::kZ85Alphabet.find(c), std::string_view::npos) << key;
        auto bytes = fw::z85_decode(key);
        ASSERT_TRUE(bytes);
        // 16 bytes make four groups of five characters, hence the 20 above.
        EXPECT_EQ(bytes->size(), 16u);
        keys.insert(key);
    }
    // A repeated key would leave the set smaller than the number of rounds.
    EXPECT_EQ(keys.size(), 32u);
}

}  // namespace
