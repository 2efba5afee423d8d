/*
 * Encodes bytes as padded Base64 text and decodes such text back, both driven by the one alphabet
 * string. Encoding indexes the alphabet with 6-bit slices of each three-byte group. Decoding looks
 * each character up in a 256-entry table built from the alphabet at compile time and gathers the
 * bits into bytes.
 */
#include "edit/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0-63 for alphabet characters, -1 for skipped layout characters, -2 otherwise.
struct DecodeTable {
    int8_t v[256];
    constexpr DecodeTable() : v() {
        for (int i = 0; i < 256; ++i) v[i] = -2;
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
        v[static_cast<unsigned char>('\n')] = -1;
        v[static_cast<unsigned char>('\r')] = -1;
        v[static_cast<unsigned char>(' ')] = -1;
        v[static_cast<unsigned char>('=')] = -1;
    }
};
constexpr DecodeTable kDecode;

}  // namespace

std::string base64_encode(const uint8_t* data, size_t size) {
    std::string out;
    // Each started group of three bytes gives four characters, e.g. size 4 gives (6 / 3) * 4 = 8.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    // Compares the remaining count rather than i + 3 against size, so the test cannot wrap for
    // sizes near the top of size_t.
    for (; size - i >= 3; i += 3) {
        // Packs three bytes into 24 bits, first byte highest; the four outputs take 6-bit slices
        // from the top down.
        const uint32_t n = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    const size_t rest = size - i;
    // A one-byte tail gives two characters and "=="; a two-byte tail gives three characters and
    // "=". The missing low byte bits are zero.
    if (rest > 0) {
        uint32_t n = uint32_t(data[i]) << 16;
        if (rest == 2) n |= uint32_t(data[i + 1]) << 8;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

bool base64_decode(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : text) {
        const int v = kDecode.v[c];
        if (v == -1) continue;
        // Only -2 entries get here; out is cleared and its storage released, so nothing partial is
        // returned.
        if (v < 0) {
            out.clear();
            out.shrink_to_fit();
            return false;
        }
        // Pending bits never exceed 13 (up to 7 left over plus 6 new), so keeping 24 bits loses
        // nothing still needed.
        bits = (bits << 6 | uint32_t(v)) & 0xFFFFFF;
        count += 6;
        // The first character brings count to 6, with no output. The second brings it to 12, so
        // one byte comes from bits >> 4 and count drops to 4; four characters give three bytes.
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return true;
}
