/*
 * Checks the base64 encoder and decoder: fixed vectors in both directions, round trips of all byte
 * values at lengths that leave each of the three remainders mod 3, a decoder that skips line
 * breaks, spaces and '=' wherever they stand, and rejection of any other character. Several tests
 * pre-fill the output vector so that the checks also show the decoder replaces its contents on
 * success and leaves it empty on failure, never appending.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/base64.h"

namespace {

// Byte vector of the string's characters, for comparing against decoder output.
std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(Base64, KnownVectorsBothWays) {
    // The RFC 4648 test vectors.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(base64_encode(bytes(plain)), coded);
        // Pre-filled so the equality check shows decoding replaces the contents instead of
        // appending.
        std::vector<uint8_t> out{1, 2, 3};
        ASSERT_TRUE(base64_decode(coded, out)) << coded;
        EXPECT_EQ(out, bytes(plain)) << coded;
    }
    // FB FF BF is 111110 111111 111110 111111, i.e. indices 62, 63, 62, 63, the last two
    // characters of the alphabet.
    EXPECT_EQ(base64_encode(std::vector<uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64, EveryByteValueRoundTrips) {
    // 254, 255, 256 and 257 leave remainders 2, 0, 1 and 2 mod 3, so every padding case is
    // covered.
    for (size_t len : {254u, 255u, 256u, 257u}) {
        std::vector<uint8_t> data(len);
        // Because 7 is odd, i * 7 + 3 mod 256 takes each of the 256 byte values once over any 256
        // consecutive i.
        for (size_t i = 0; i < len; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
        std::vector<uint8_t> back;
        ASSERT_TRUE(base64_decode(base64_encode(data), back));
        EXPECT_EQ(back, data);
    }
}

TEST(Base64, ReaderSkipsLayoutAndPaddingAnywhere) {
    std::vector<uint8_t> data(200);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(255 - i);
    const std::string plain = base64_encode(data);
    // Mail-style lines of 76 characters ending in CR LF, a stray space and '='
    // in the middle, padding missing at the end.
    std::string wrapped;
    for (size_t i = 0; i < plain.size(); i += 76) wrapped += plain.substr(i, 76) + "\r\n";
    // Position 10 lies inside the first line, away from the line ends.
    wrapped.insert(10, " =");
    std::vector<uint8_t> back;
    ASSERT_TRUE(base64_decode(wrapped, back));
    EXPECT_EQ(back, data);

    ASSERT_TRUE(base64_decode("Zm8", back));  // unpadded
    EXPECT_EQ(back, bytes("fo"));
    ASSERT_TRUE(base64_decode("Z", back));  // 6 leftover bits are dropped
    EXPECT_TRUE(back.empty());
    ASSERT_TRUE(base64_decode("\n\n==", back));
    EXPECT_TRUE(back.empty());
}

TEST(Base64, DamagedCharactersFail) {
    using namespace std::literals;
    // Tab, '-', '_', byte 0x80 and an embedded NUL (kept by the sv literal) must all be rejected,
    // although CR, LF and space are skipped.
    for (std::string_view bad : {"Zm9v*"sv, "Zm9v\t"sv, "Zm-v"sv, "Zm_v"sv, "Zm9\x80"sv, "Zm\0v"sv}) {
        std::vector<uint8_t> out{9};
        EXPECT_FALSE(base64_decode(bad, out)) << bad;
        EXPECT_TRUE(out.empty());
    }
}
