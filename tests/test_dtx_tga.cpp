// TGA pictures and the picture dispatch: orientation, run-length packets,
// size limits, broken files, every truncated prefix, and files written by
// ImageMagick.
#include <gtest/gtest.h>

#include "fixtures/dtx_writer.h"
#include "formats/dtx.h"
#include "formats/image_codec.h"
#include "test_dtx_support.h"

using namespace texture_test;

namespace {

// Offsets: 0 is the ID length, 1 the colour-map type (left 0), 2 the image type, 12 to 15 the
// width and height as 16-bit values low byte first, 16 the bits per pixel and 17 the descriptor. A
// width or height above 65535 would be cut to 16 bits.
std::vector<uint8_t> tga_header(int type, int width, int height, int bits, int descriptor, int id_length = 0) {
    std::vector<uint8_t> h(18, 0);
    h[0] = uint8_t(id_length);
    h[2] = uint8_t(type);
    h[12] = uint8_t(width);
    h[13] = uint8_t(width >> 8);
    h[14] = uint8_t(height);
    h[15] = uint8_t(height >> 8);
    h[16] = uint8_t(bits);
    h[17] = uint8_t(descriptor);
    return h;
}

// Takes a by value and appends each int as one byte, so headers can be extended inline.
std::vector<uint8_t> cat(std::vector<uint8_t> a, std::initializer_list<int> b) {
    for (int x : b) a.push_back(uint8_t(x));
    return a;
}

// Same exactly sized copy as in the DTX tests, so reads past the end land outside the allocation.
bool decode(const std::vector<uint8_t>& file, Image& out, std::string* error = nullptr) {
    std::vector<uint8_t> copy(file);
    copy.shrink_to_fit();
    return decode_tga(copy.data(), copy.size(), out, error);
}

}  // namespace

// Type 2 is uncompressed true colour; descriptor 0 means bottom-up, so the first stored row
// becomes y = 1. Bytes B, G, R turn into R, G, B, and alpha is 255.
TEST(Tga, BottomUp24BitStartsAtTheLowerLeft) {
    // Stored pixels (B, G, R): 1 2 3 / 4 5 6 / 7 8 9 / 10 11 12, bottom row first.
    const std::vector<uint8_t> file = cat(tga_header(2, 2, 2, 24, 0), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    Image out;
    ASSERT_TRUE(decode(file, out));
    ASSERT_EQ(out.width, 2);
    ASSERT_EQ(out.height, 2);
    EXPECT_EQ(pixel(out, 0, 1), (std::vector<int>{3, 2, 1, 255}));
    EXPECT_EQ(pixel(out, 1, 1), (std::vector<int>{6, 5, 4, 255}));
    EXPECT_EQ(pixel(out, 0, 0), (std::vector<int>{9, 8, 7, 255}));
    EXPECT_EQ(pixel(out, 1, 0), (std::vector<int>{12, 11, 10, 255}));
}

TEST(Tga, TopDown32BitKeepsAlphaAndSkipsTheId) {
    // ID length 3 makes the decoder skip the three 0xEE bytes; descriptor 0x28 sets the top-down
    // bit 0x20.
    std::vector<uint8_t> file = tga_header(2, 2, 1, 32, 0x28, 3);
    file = cat(file, {0xEE, 0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 7, 8});
    Image out;
    ASSERT_TRUE(decode(file, out));
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
}

TEST(Tga, RunLengthPackets) {
    // 3 x 2 top-down: a repeat packet of 4, then a raw packet of 2.
    const std::vector<uint8_t> file =
        cat(tga_header(10, 3, 2, 24, 0x20), {0x83, 10, 20, 30, 0x01, 1, 2, 3, 4, 5, 6});
    Image out;
    ASSERT_TRUE(decode(file, out));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pixel(out, i % 3, i / 3), (std::vector<int>{30, 20, 10, 255}));
    EXPECT_EQ(pixel(out, 1, 1), (std::vector<int>{3, 2, 1, 255}));
    EXPECT_EQ(pixel(out, 2, 1), (std::vector<int>{6, 5, 4, 255}));

    // The last packet claims more pixels than remain: it is cut off there.
    const std::vector<uint8_t> overrun = cat(tga_header(10, 2, 2, 32, 0x20), {0xFF, 1, 2, 3, 4});
    ASSERT_TRUE(decode(overrun, out));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pixel(out, i % 2, i / 2), (std::vector<int>{3, 2, 1, 4}));
    // 0x02 is a raw packet of 3 pixels for a 1 x 2 picture, so the third pixel's bytes are never
    // used and pixel (0, 1) is the second one.
    const std::vector<uint8_t> raw_overrun =
        cat(tga_header(10, 1, 2, 24, 0x20), {0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3});
    ASSERT_TRUE(decode(raw_overrun, out));
    EXPECT_EQ(pixel(out, 0, 1), (std::vector<int>{2, 2, 2, 255}));
}

// Each side may be 1 to 16384 pixels.
TEST(Tga, SideLimits) {
    const struct {
        int width, height;
        bool ok;
    } cases[] = {{16384, 1, true}, {1, 16384, true}, {16385, 1, false}, {1, 16385, false}, {0, 1, false}, {1, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint8_t> file = tga_header(2, c.width, c.height, 24, 0);
        // Pads with exactly width x height x 3 data bytes (value 7), so only the sides can make a
        // case fail.
        file.resize(file.size() + size_t(c.width) * c.height * 3, 7);
        Image out;
        std::string error;
        EXPECT_EQ(decode(file, out, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(out.width, c.width);
            EXPECT_EQ(out.height, c.height);
        } else {
            EXPECT_EQ(error, "TGA picture size out of range");
        }
    }
}

TEST(Tga, BrokenFilesNamedByTheirFault) {
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    } cases[] = {
        {"17-byte header", std::vector<uint8_t>(17, 0), "TGA file too short for its header"},
        {"colour map present", [] { auto h = tga_header(2, 1, 1, 24, 0); h[1] = 1; return cat(h, {1, 2, 3}); }(),
         "colour-mapped TGA pictures are not supported"},
        {"grey image type 3", cat(tga_header(3, 1, 1, 24, 0), {1, 2, 3}), "unsupported TGA image type"},
        {"colour-mapped run-length type 9", cat(tga_header(9, 1, 1, 24, 0), {1, 2, 3}), "unsupported TGA image type"},
        {"16 bits per pixel", cat(tga_header(2, 1, 1, 16, 0), {1, 2}), "unsupported TGA pixel depth"},
        {"ID runs past the end", tga_header(2, 1, 1, 24, 0, 5), "TGA pixel data is truncated"},
        {"uncompressed one byte short", cat(tga_header(2, 2, 1, 24, 0), {1, 2, 3, 4, 5}), "TGA pixel data is truncated"},
        {"run-length ends before the last pixel", cat(tga_header(10, 2, 1, 24, 0), {0x80, 1, 2, 3}),
         "TGA run-length data is truncated"},
        {"repeat packet without its pixel", cat(tga_header(10, 1, 1, 32, 0), {0x80, 1, 2, 3}),
         "TGA run-length data is truncated"},
        {"raw packet short of its pixels", cat(tga_header(10, 2, 1, 24, 0), {0x01, 1, 2, 3, 4, 5}),
         "TGA run-length data is truncated"},
        {"huge run-length picture with no data", cat(tga_header(10, 16384, 16384, 32, 0), {0xFF, 1, 2, 3, 4}),
         "TGA run-length data is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image out;
        // The output is filled first, so width 0 afterwards shows that a failure resets it.
        out.resize(1, 1);
        std::string error;
        EXPECT_FALSE(decode(c.file, out, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(out.width, 0);
    }
}

TEST(Tga, EveryTruncatedPrefixFails) {
    const Image image = [] {
        Image i;
        i.resize(11, 5);
        i.pixels = runs_and_noise_rgba(11, 5);
        return i;
    }();
    for (int bits : {24, 32})
        for (bool rle : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (rle ? " rle" : " raw"));
            const std::vector<uint8_t> file = fixtures::write_tga(image, bits, rle, false);
            for (size_t n = 0; n < file.size(); ++n) {
                std::vector<uint8_t> prefix(file.begin(), file.begin() + std::ptrdiff_t(n));
                prefix.shrink_to_fit();
                Image out;
                // Calls decode_tga directly with no error pointer, so every prefix, the empty one
                // included, fails on that path too.
                ASSERT_FALSE(decode_tga(prefix.data(), prefix.size(), out)) << "prefix of " << n << " bytes";
            }
            Image out;
            ASSERT_TRUE(decode(file, out));
            // 24-bit files carry no alpha and the source has alpha values below 255, so only the
            // 32-bit files can round-trip exactly.
            if (bits == 32) {
                EXPECT_EQ(out.pixels, image.pixels);
            }
        }
}

// TGA files written by ImageMagick, 24 and 32 bits, uncompressed and
// run-length, bottom-up (its default) and top-down (-orient TopLeft), decode
// to the pixels ImageMagick reads from them. ImageMagick keeps the stored row
// order in memory and only notes the orientation, so its reading is taken
// with -auto-orient, which puts the rows the way the file says they go.
TEST(Tga, MatchesImageMagick) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    const int w = 29, h = 13;
    write_file(dir.file("in.rgba"), runs_and_noise_rgba(w, h));
    int n = 0;
    for (bool alpha : {false, true})
        for (bool rle : {false, true})
            for (bool top_down : {false, true}) {
                const std::string name = std::string(alpha ? "32" : "24") + (rle ? " rle" : " raw") +
                                         (top_down ? " top-down" : " bottom-up");
                SCOPED_TRACE(name);
                const std::string tga = dir.file(std::to_string(n) + ".tga");
                // n goes up once for each of the eight combinations, giving every case its own
                // pair of files.
                const std::string raw = dir.file(std::to_string(n++) + ".rgba");
                std::vector<std::string> args = {"-size", "29x13", "-depth", "8", "rgba:" + dir.file("in.rgba")};
                // With alpha off, ImageMagick writes 24 bits per pixel, as the byte-16 check below
                // confirms.
                if (!alpha) args.insert(args.end(), {"-alpha", "off"});
                if (top_down) args.insert(args.end(), {"-orient", "TopLeft"});
                if (rle) args.insert(args.end(), {"-compress", "RLE"});
                args.push_back(tga);
                ASSERT_TRUE(run_convert(args));
                ASSERT_TRUE(run_convert({tga, "-auto-orient", "-depth", "8", "rgba:" + raw}));

                const std::vector<uint8_t> file = read_file(tga);
                ASSERT_GE(file.size(), 18u);
                // The checks on bytes 2, 16 and 17 confirm that ImageMagick wrote the type, depth
                // and row order that this case asked for.
                EXPECT_EQ(file[2], rle ? 10 : 2);
                EXPECT_EQ(file[16], alpha ? 32 : 24);
                EXPECT_EQ((file[17] & 0x20) != 0, top_down);
                Image out;
                ASSERT_TRUE(decode(file, out));
                EXPECT_EQ(max_channel_difference(out, read_file(raw)), 0);
            }
}

TEST(Picture, DispatchByExtension) {
    Image image;
    image.resize(3, 2);
    image.pixels = runs_and_noise_rgba(3, 2);
    const std::vector<uint8_t> tga = fixtures::write_tga(image, 32, true, false);
    const std::vector<uint8_t> png = encode_png(image);
    ASSERT_FALSE(png.empty());
    const struct {
        const char* name;
        const std::vector<uint8_t>* bytes;
        const char* extension;
        bool ok;
    } cases[] = {
        {"TGA goes to the TGA reader", &tga, "TGA", true},
        {"PNG goes to the picture codec", &png, "PNG", true},
        {"any other name goes to the picture codec", &png, "JPG", true},
        {"lower-case tga is not the TGA reader", &tga, "tga", false},
        {"a PNG named TGA is read as TGA", &png, "TGA", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image out;
        EXPECT_EQ(decode_picture(c.bytes->data(), c.bytes->size(), c.extension, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out.pixels, image.pixels);
        }
    }
    Image out;
    std::string error;
    // A size of 0 is turned away as an empty file before the extension is looked at.
    EXPECT_FALSE(decode_picture(tga.data(), 0, "TGA", out, &error));
    EXPECT_EQ(error, "picture file is empty");
}
