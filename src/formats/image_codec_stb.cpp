// Image codec: PNG, JPEG and BMP decoding through stb_image, PNG encoding
// through libpng (libspng when libpng is not available).
//
// [SECTION] Decoding
// [SECTION] PNG encoding
#include "formats/image_codec.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// stb_image is compiled into this file with its functions kept static, so it
// never clashes with the copy the GUI links for Dear ImGui.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#if defined(KESTROME_HAVE_LIBPNG)
#include <png.h>
#elif defined(KESTROME_HAVE_SPNG)
#include <spng.h>
#else
#error "a PNG encoder (libspng or libpng) is required"
#endif

// ---------------------------------------------------------------------------
// [SECTION] Decoding
// ---------------------------------------------------------------------------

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

bool decode_image(const uint8_t* bytes, size_t size, Image& out) {
    out = Image{};
    if (!bytes || size == 0 || size > size_t(INT_MAX)) return false;
    const int len = int(size);
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0 && !png_is_complete(bytes, size)) return false;
    if (!jpeg_huffman_tables_fit(bytes, size) || !jpeg_structure_is_safe(bytes, size)) return false;

    // Check the sides before anything is allocated for the pixels.
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(bytes, len, &w, &h, &comp)) return false;
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide) return false;

    stbi_uc* pixels = stbi_load_from_memory(bytes, len, &w, &h, &comp, 4);
    if (!pixels) return false;
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide) {
        stbi_image_free(pixels);
        return false;
    }
    out.width = w;
    out.height = h;
    out.pixels.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    stbi_image_free(pixels);
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] PNG encoding
// ---------------------------------------------------------------------------
//
// Exports write hundreds of 512 x 512 to 1024 x 1024 textures, so the encoder
// favours speed: zlib level 1 with the default strategy, and every row
// filtered by the encoder's adaptive choice among all five filters (which
// costs little and shrinks real textures a lot). Level 1 took about 60 % of
// the time of level 3 and 25 % of level 6 for about 10 % and 27 % larger files;
// libpng came out faster than libspng for the same output bytes. See
// bench/bench_textures_png.cpp.
constexpr int kPngZlibLevel = 1;

#if defined(KESTROME_HAVE_LIBPNG)

namespace {
void png_append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void png_no_flush(png_structp) {}
}  // namespace

std::vector<uint8_t> encode_png(const Image& image) {
    std::vector<uint8_t> result;
    if (image.width <= 0 || image.height <= 0) return result;
    const size_t stride = size_t(image.width) * 4;
    if (image.pixels.size() != stride * size_t(image.height)) return result;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return result;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &result, png_append, png_no_flush);
    png_set_compression_level(png, kPngZlibLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, uint32_t(image.width), uint32_t(image.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int32_t y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + size_t(y) * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return result;
}

#else

std::vector<uint8_t> encode_png(const Image& image) {
    std::vector<uint8_t> result;
    if (image.width <= 0 || image.height <= 0) return result;
    const size_t bytes = size_t(image.width) * size_t(image.height) * 4;
    if (image.pixels.size() != bytes) return result;

    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) return result;
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, kPngZlibLevel);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_ALL);
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(image.width);
    ihdr.height = uint32_t(image.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int err = spng_set_ihdr(ctx, &ihdr);
    if (!err) err = spng_encode_image(ctx, image.pixels.data(), bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (!err) {
        size_t len = 0;
        void* png = spng_get_png_buffer(ctx, &len, &err);
        if (png && !err) {
            const uint8_t* p = static_cast<const uint8_t*>(png);
            result.assign(p, p + len);
        }
        std::free(png);
    }
    spng_ctx_free(ctx);
    return result;
}

#endif
