// Image codec: PNG, JPEG and BMP decoding through stb_image, PNG encoding
// through libpng (libspng when libpng is not available).
//
// [SECTION] Decoding
// [SECTION] PNG encoding
#include "formats/image_codec.h"
#include "formats/picture_checks.h"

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

bool decode_image(const uint8_t* bytes, size_t size, Image& out) {
    out = Image{};
    if (!bytes || size == 0 || size > size_t(INT_MAX)) return false;
    const int len = int(size);
    if (!picture_structure_is_sound(bytes, size)) return false;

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
