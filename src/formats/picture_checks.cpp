// Structure checks of PNG and JPEG files (see picture_checks.h).
#include "formats/picture_checks.h"

#include <cstring>

namespace {

bool read_u32be(const uint8_t* p, size_t left, uint32_t& v) {
    if (left < 4) return false;
    v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    return true;
}

// A PNG must be whole: every chunk fits in the bytes given and an IEND chunk
// ends it. stb_image alone accepts some cut-off files and fills the missing
// rows with garbage, which would reach the user as a half-broken texture.
bool png_is_complete(const uint8_t* bytes, size_t size) {
    size_t pos = 8;
    while (pos < size) {
        uint32_t length = 0;
        if (!read_u32be(bytes + pos, size - pos, length)) return false;
        if (size - pos < 12 || length > size - pos - 12) return false;
        const bool iend = std::memcmp(bytes + pos + 4, "IEND", 4) == 0;
        pos += 12 + size_t(length);
        if (iend) return true;
    }
    return false;
}

// stb_image trusts the code counts of a JPEG Huffman table: counts adding up
// to more than 256 make it write past the table's 256 symbol slots. Every
// table it reads starts at bytes FF C4 somewhere in the file (entropy-coded
// data never holds FF C4), so each such place is checked the way the decoder
// would read it, and the file is refused when one table is too big.
bool jpeg_huffman_tables_fit(const uint8_t* bytes, size_t size) {
    size_t pos = 0;
    while (pos < size && bytes[pos] == 0xFF) ++pos;  // fill bytes before the start marker
    if (pos == 0 || pos >= size || bytes[pos] != 0xD8) return true;  // not a JPEG
    auto at = [&](size_t i) -> uint32_t { return i < size ? bytes[i] : 0; };  // the decoder reads 0 past the end
    for (size_t i = pos; size - i >= 4; ++i) {
        if (bytes[i] != 0xFF || bytes[i + 1] != 0xC4) continue;
        long left = long((size_t(bytes[i + 2]) << 8) | bytes[i + 3]) - 2;
        size_t q = i + 4;
        while (left > 0 && q < size) {
            uint32_t n = 0;
            for (size_t k = 1; k <= 16; ++k) n += at(q + k);
            if (n > 256) return false;
            left -= long(17 + n);
            q += 17 + n;
        }
    }
    return true;
}

// Walks a JPEG's markers in the order stb_image reads them and refuses the
// structures it mis-reads:
// - a scan that decodes with a Huffman table no earlier DHT defined: the
//   decoder then searches an uninitialised table past its code limits;
// - a DC table holding a symbol above 15: the decoder reads that many extra
//   bits through 16-entry lookup tables.
// A file the decoder would refuse anyway may be refused here too; a file that
// ends early is left to the decoder (nothing after the end can be a scan).
bool jpeg_structure_is_safe(const uint8_t* bytes, size_t size) {
    size_t pos = 0;
    while (pos < size && bytes[pos] == 0xFF) ++pos;
    if (pos == 0 || pos >= size || bytes[pos] != 0xD8) return true;  // not a JPEG
    ++pos;
    bool dc_defined[4] = {}, ac_defined[4] = {};
    bool in_frame = false, progressive = false, skip_padding = false;
    for (;;) {
        // Before the frame header the decoder steps over padding between segments.
        if (skip_padding)
            while (pos < size && bytes[pos] != 0xFF) ++pos;
        if (pos >= size) return true;
        if (bytes[pos] != 0xFF) return false;
        while (pos < size && bytes[pos] == 0xFF) ++pos;
        if (pos >= size) return true;
        const uint8_t marker = bytes[pos++];
        if (marker == 0xD9) return true;  // end of image
        if (size - pos < 2) return true;
        const size_t length = (size_t(bytes[pos]) << 8) | bytes[pos + 1];
        if (length < 2) return false;
        const size_t body = pos + 2;
        const bool whole = length <= size - pos;
        const size_t next = pos + length;

        if (marker == 0xC4) {  // Huffman tables
            long left = long(length) - 2;
            size_t q = body;
            while (left > 0) {
                if (size - q < 17) return true;
                const unsigned table_class = bytes[q] >> 4, id = bytes[q] & 15;
                if (table_class > 1 || id > 3) return false;
                size_t n = 0;
                for (size_t k = 1; k <= 16; ++k) n += bytes[q + k];
                if (n > 256) return false;
                if (n > size - q - 17) return true;
                if (table_class == 0)
                    for (size_t k = 0; k < n; ++k)
                        if (bytes[q + 17 + k] > 15) return false;
                (table_class == 0 ? dc_defined : ac_defined)[id] = true;
                left -= long(17 + n);
                q += 17 + n;
            }
            if (left != 0) return false;
        } else if (marker >= 0xC0 && marker <= 0xC2) {  // frame header
            if (in_frame) return false;
            in_frame = true;
            progressive = marker == 0xC2;
        } else if (marker == 0xDA) {  // start of scan
            if (!in_frame) return false;
            if (!whole) return true;
            const size_t count = bytes[body];
            if (count < 1 || count > 4 || length != 6 + 2 * count) return false;
            const uint8_t spectral_start = bytes[body + 1 + 2 * count];
            const uint8_t approx_high = bytes[body + 3 + 2 * count] >> 4;
            const bool uses_dc = !progressive || (spectral_start == 0 && approx_high == 0);
            const bool uses_ac = !progressive || spectral_start != 0;
            for (size_t c = 0; c < count; ++c) {
                const unsigned tables = bytes[body + 2 + 2 * c];
                const unsigned dc = tables >> 4, ac = tables & 15;
                if (dc > 3 || ac > 3) return false;
                if ((uses_dc && !dc_defined[dc]) || (uses_ac && !ac_defined[ac])) return false;
            }
            // Entropy-coded data runs to the next marker other than a
            // stuffed zero or a restart marker.
            pos = next;
            for (;;) {
                while (pos < size && bytes[pos] != 0xFF) ++pos;
                size_t q = pos;
                while (q < size && bytes[q] == 0xFF) ++q;
                if (q >= size) return true;
                if (bytes[q] != 0x00 && (bytes[q] < 0xD0 || bytes[q] > 0xD7)) break;
                pos = q + 1;
            }
            continue;
        } else if (marker == 0xDC) {  // number of lines
            if (!in_frame) return false;
        } else if (marker != 0xDB && marker != 0xDD && marker != 0xFE && (marker < 0xE0 || marker > 0xEF)) {
            return false;  // the decoder knows no other marker
        }
        skip_padding = !in_frame;
        if (!whole) return true;
        pos = next;
    }
}

}  // namespace

bool picture_structure_is_sound(const uint8_t* bytes, size_t size) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0 && !png_is_complete(bytes, size)) return false;
    return jpeg_huffman_tables_fit(bytes, size) && jpeg_structure_is_safe(bytes, size);
}
