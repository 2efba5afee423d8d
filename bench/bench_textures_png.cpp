// PNG encoding of a 1024 x 1024 RGBA texture: encode_png next to the encoder
// library called directly with the same settings, plus the alternatives the
// settings were chosen from (libspng and libpng at other zlib levels). Each
// reports the output size; "vs_library" is library time / encode_png time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "fixtures/dtx_writer.h"
#include "formats/dtx.h"
#include "formats/image_codec.h"

#if defined(KESTROME_HAVE_SPNG)
#include <spng.h>
#endif
#if defined(KESTROME_HAVE_LIBPNG)
#include <png.h>
#endif

namespace {

// What an export sees: a game-like texture that went through block compression.
const Image& texture() {
    // Built once on first call and shared by every benchmark, so all of them encode the same
    // pixels and the DXT5 write and decode stay outside every timed loop.
    static const Image image = [] {
        const Image source = fixtures::make_test_image(1024, 1024, 11);
        Image out;
        // A round trip through DXT5 gives the pixels the block artefacts of a real compressed
        // texture, which is the input the file's comment describes.
        const std::vector<uint8_t> dtx = fixtures::write_dtx(source, {kDtxDxt5, false});
        decode_dtx(dtx.data(), dtx.size(), out);
        return out;
    }();
    return image;
}

#if defined(KESTROME_HAVE_SPNG)
// Encodes into libspng's own buffer at the given zlib level and filter mask, then frees that
// buffer and returns only its length, so callers get the output size and the encode time but never
// the bytes.
size_t spng_encode(const Image& image, int level, int filters) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, filters);
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(image.width);
    ihdr.height = uint32_t(image.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t len = 0;
    int err = 0;
    void* png = spng_get_png_buffer(ctx, &len, &err);
    std::free(png);
    spng_ctx_free(ctx);
    return len;
}
#endif

#if defined(KESTROME_HAVE_LIBPNG)
// libpng's write callback: the io pointer is the vector that libpng_encode passes to
// png_set_write_fn, and each chunk libpng emits is appended to its end.
void append(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// The output is a vector in memory, so a flush has nothing to do.
void no_flush(png_structp) {}

size_t libpng_encode(const Image& image, int level) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by a longjmp back to this point; both structs are destroyed and 0 is
    // returned, so a failed encode shows up as a png_kb of 0.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &out, append, no_flush);
    png_set_compression_level(png, level);
    // This lets libpng choose among all five filters for each row, the same set as spng's mask
    // 248, so the two libraries are compared on equal terms.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, uint32_t(image.width), uint32_t(image.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // Rows go in one at a time from the packed RGBA buffer, where row y starts at y × width × 4
    // bytes; for example, row 2 of a 1024-wide image starts at byte 8192.
    for (int32_t y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + size_t(y) * image.width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.size();
}
#endif

// Calls fn `runs` times and keeps the shortest wall time. DoNotOptimize holds on to each result so
// the call cannot be dropped.
double best_seconds(int runs, size_t (*fn)()) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fn());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The library encode_png uses, called directly with its settings.
size_t library_same_settings() {
#if defined(KESTROME_HAVE_LIBPNG)
    // Level 1 with every filter is used as encode_png's settings. When both libraries are built,
    // libpng is the one chosen.
    return libpng_encode(texture(), 1);
#else
    return spng_encode(texture(), 1, SPNG_FILTER_CHOICE_ALL);
#endif
}

// The library is timed first, as the best of 3 runs. The loop then keeps encode_png's best time,
// so with a library time of 30 ms and a best of 20 ms, vs_library is 1.5. png_kb is taken from the
// last iteration.
void BM_EncodePng1024(benchmark::State& state) {
    const Image& image = texture();
    const double library = best_seconds(3, library_same_settings);
    double best = 1e9;
    size_t size = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size = encode_png(image).size();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["png_kb"] = double(size) / 1024.0;
    state.counters["library_ms"] = library * 1e3;
    state.counters["vs_library"] = library / best;
}

#if defined(KESTROME_HAVE_SPNG)
void BM_Spng1024(benchmark::State& state) {
    size_t size = 0;
    // After its first call, texture() returns the cached image, so only the encode is timed.
    for (auto _ : state) size = spng_encode(texture(), int(state.range(0)), int(state.range(1)));
    state.counters["png_kb"] = double(size) / 1024.0;
}
#endif
#if defined(KESTROME_HAVE_LIBPNG)
void BM_Libpng1024(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) size = libpng_encode(texture(), int(state.range(0)));
    state.counters["png_kb"] = double(size) / 1024.0;
}
#endif

}  // namespace

BENCHMARK(BM_EncodePng1024)->Unit(benchmark::kMillisecond);
#if defined(KESTROME_HAVE_SPNG)
// Arguments: zlib level, filter choice (248 = all five filters, 8 = none).
BENCHMARK(BM_Spng1024)->Args({1, 248})->Args({3, 248})->Args({6, 248})->Args({3, 8})->Unit(benchmark::kMillisecond);
#endif
#if defined(KESTROME_HAVE_LIBPNG)
// Only the zlib level varies here, because libpng_encode always uses all filters; there is no
// unfiltered case like spng's mask 8.
BENCHMARK(BM_Libpng1024)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK_MAIN();
