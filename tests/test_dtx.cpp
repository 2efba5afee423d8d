// DTX textures: header checks, the 32-bit and block formats, edge blocks,
// broken files, every truncated prefix, the fixture writer, and blocks made
// by ImageMagick's DDS encoder.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "fixtures/dtx_writer.h"
#include "formats/dtx.h"
#include "test_dtx_support.h"

using namespace texture_test;

namespace {

// Passes error through to decode_dtx unchanged; it defaults to null so most cases give only the
// file and the image, and the null path gets exercised too.
bool decode(const std::vector<uint8_t>& file, Image& out, std::string* error = nullptr) {
    // Exactly sized copy, so that an overread past the end is caught by the sanitizer.
    std::vector<uint8_t> copy(file);
    copy.shrink_to_fit();
    return decode_dtx(copy.data(), copy.size(), out, error);
}

// Narrows each int to one byte, so hex literals such as 0xF8 can be written as plain ints and
// values above 255 wrap.
std::vector<uint8_t> block(std::initializer_list<int> bytes) {
    std::vector<uint8_t> v;
    for (int b : bytes) v.push_back(uint8_t(b));
    return v;
}

}  // namespace

// 32-bit pixels are stored B, G, R, A: the first and third byte of each pixel swap and alpha
// stays, so 1, 2, 3, 4 comes out as 3, 2, 1, 4.
TEST(Dtx, Bgra32PixelsSwapToRgba) {
    const std::vector<uint8_t> data = block({1, 2, 3, 4, 10, 20, 30, 40});
    Image out;
    ASSERT_TRUE(decode(fixtures::make_dtx(2, 1, kDtxBgra32, data), out));
    ASSERT_EQ(out.width, 2);
    ASSERT_EQ(out.height, 1);
    EXPECT_EQ(out.pixels, block({3, 2, 1, 4, 30, 20, 10, 40}));
}

// Per the test's name, the true option puts more images after the largest one; the decoder must
// still return the 13 x 7 source exactly, since 32-bit data loses nothing.
TEST(Dtx, WriterRoundTripIgnoresMipmapsAfterTheLargestImage) {
    const Image image = fixtures::make_test_image(13, 7);
    Image out;
    ASSERT_TRUE(decode(fixtures::write_dtx(image, {kDtxBgra32, true}), out));
    EXPECT_EQ(out.width, 13);
    EXPECT_EQ(out.height, 7);
    EXPECT_EQ(out.pixels, image.pixels);
}

// One 4 x 4 block per case; pixels 0 to 3 and 15 are checked.
struct BlockCase {
    const char* name;
    // One of kDtxDxt1, kDtxDxt3 or kDtxDxt5, written into the header by make_dtx.
    uint8_t format;
    // Eight bytes for DXT1; sixteen for DXT3 and DXT5, alpha half first and then the same colour
    // half as DXT1.
    std::vector<uint8_t> data;
    std::vector<std::vector<int>> expect;  // pixels 0, 1, 2, 3, 15
};

// Index byte 0xE4 is binary 11 10 01 00, so pixels 0 to 3 take indices 0 to 3; the top bits of
// 0x40 give pixel 15 index 1. With c0 > c1, index 2 is (2 c0 + c1) / 3, truncated: red (2 * 255 +
// 0) / 3 = 170 and blue 255 / 3 = 85. With c0 <= c1, index 2 is the mean, so red and white give
// 255, 127, 127, and index 3 is transparent black. With c0 == c1, indices 0 to 2 are all red.
TEST(Dtx, BlockPalettesAndAlpha) {
    // Colours: 0xF800 red, 0x001F blue, 0xFFFF white.
    // DXT1 indices 0, 1, 2, 3 for pixels 0..3 and 1 for pixel 15: 0x400000E4.
    const std::vector<BlockCase> cases = {
        {"dxt1 c0 > c1 uses four colours", kDtxDxt1, block({0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0x40}),
         {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}, {0, 0, 255, 255}}},
        {"dxt1 c0 < c1 uses three colours and transparent black", kDtxDxt1,
         block({0x00, 0xF8, 0xFF, 0xFF, 0xE4, 0, 0, 0x40}),
         {{255, 0, 0, 255}, {255, 255, 255, 255}, {255, 127, 127, 255}, {0, 0, 0, 0}, {255, 255, 255, 255}}},
        {"dxt1 c0 == c1 uses three colours", kDtxDxt1, block({0x00, 0xF8, 0x00, 0xF8, 0xE4, 0, 0, 0x40}),
         {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 0}, {255, 0, 0, 255}}},
        // Alpha nibbles: pixel 0 = 0, 1 = 15, 2 = 1, 3 = 2, 15 = 9.
        {"dxt3 c0 < c1 still uses four colours", kDtxDxt3,
         block({0xF0, 0x21, 0, 0, 0, 0, 0, 0x90, 0x00, 0xF8, 0xFF, 0xFF, 0xE4, 0, 0, 0x40}),
         {{255, 0, 0, 0}, {255, 255, 255, 255}, {255, 85, 85, 17}, {255, 170, 170, 34}, {255, 255, 255, 153}}},
        // a0 = 200 > a1 = 10; alpha indices 0, 1, 2, 7 and 1 for pixel 15.
        {"dxt5 a0 > a1 uses eight alpha values", kDtxDxt5,
         block({200, 10, 0x88, 0x0E, 0, 0, 0, 0x20, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0x40}),
         {{255, 0, 0, 200}, {0, 0, 255, 10}, {170, 0, 85, 172}, {85, 0, 170, 37}, {0, 0, 255, 10}}},
        // a0 = 10 < a1 = 200; alpha indices 0, 6, 7, 2 and 1 for pixel 15.
        {"dxt5 a0 < a1 uses six alpha values, 0 and 255", kDtxDxt5,
         block({10, 200, 0xF0, 0x05, 0, 0, 0, 0x20, 0x00, 0xF8, 0xFF, 0xFF, 0xE4, 0, 0, 0x40}),
         {{255, 0, 0, 10}, {255, 255, 255, 0}, {255, 85, 85, 255}, {255, 170, 170, 48}, {255, 255, 255, 200}}},
        // a0 == a1 = 100; alpha indices 0, 6, 7, 2.
        {"dxt5 a0 == a1 uses six alpha values", kDtxDxt5,
         block({100, 100, 0xF0, 0x05, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0}),
         {{255, 0, 0, 100}, {0, 0, 255, 0}, {170, 0, 85, 255}, {85, 0, 170, 100}, {255, 0, 0, 100}}},
    };
    // DXT3 alpha nibbles are multiplied by 17 (1 to 17, 9 to 153). DXT5 eight-value mode: index 2
    // is (6 * 200 + 10) / 7 = 172 and index 7 is (200 + 6 * 10) / 7 = 37. Six-value mode: index 2
    // is (4 * 10 + 200) / 5 = 48, index 6 is 0 and index 7 is 255. DXT3 and DXT5 always take the
    // four-colour palette, so red and white give 255, 85, 85 at index 2 even though c0 < c1.
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image out;
        ASSERT_TRUE(decode(fixtures::make_dtx(4, 4, c.format, c.data), out));
        EXPECT_EQ(pixel(out, 0, 0), c.expect[0]);
        EXPECT_EQ(pixel(out, 1, 0), c.expect[1]);
        EXPECT_EQ(pixel(out, 2, 0), c.expect[2]);
        EXPECT_EQ(pixel(out, 3, 0), c.expect[3]);
        // Pixel 15 is the last one in row-major order: column 3 of row 3.
        EXPECT_EQ(pixel(out, 3, 3), c.expect[4]);
    }
}

TEST(Dtx, EdgeBlocksDropPixelsOutsideTheImage) {
    // 5 x 3 needs 2 x 1 blocks. Block 0 is flat red. Block 1 has blue (index 0)
    // in its first column and green (index 1) everywhere else; the green part
    // lies outside the image and must not appear anywhere.
    const std::vector<uint8_t> red = block({0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
    // Two bits per pixel in row-major order, so pixel k sits in column k % 4: column 0 keeps index
    // 0 (blue) and the other columns get index 1 (green).
    uint32_t indices = 0;
    for (int k = 0; k < 16; ++k)
        if (k % 4 != 0) indices |= 1u << (2 * k);
    // c0 is 0x001F blue and c1 is 0x07E0 green, each stored low byte first; the mode does not
    // matter here, because indices 0 and 1 are the two end colours in every mode.
    std::vector<uint8_t> edge = block({0x1F, 0x00, 0xE0, 0x07, 0, 0, 0, 0});
    // Stores the 32-bit index word low byte first in bytes 4 to 7, where the index bytes go in the
    // red block above.
    for (int i = 0; i < 4; ++i) edge[4 + i] = uint8_t(indices >> (8 * i));
    // Blocks run left to right, so block 1 covers x 4 to 7: only its column 0 (x = 4) falls inside
    // a width of 5, and its row 3 falls outside a height of 3.
    std::vector<uint8_t> data = red;
    data.insert(data.end(), edge.begin(), edge.end());

    Image out;
    ASSERT_TRUE(decode(fixtures::make_dtx(5, 3, kDtxDxt1, data), out));
    ASSERT_EQ(out.width, 5);
    ASSERT_EQ(out.height, 3);
    // 60 bytes: the output holds exactly 5 x 3 pixels, with no padding out to whole blocks.
    ASSERT_EQ(out.pixels.size(), 5u * 3u * 4u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(pixel(out, x, y), (x < 4 ? std::vector<int>{255, 0, 0, 255} : std::vector<int>{0, 0, 255, 255}))
                << x << "," << y;
}

TEST(Dtx, ZeroSideGivesNoPictureButAShortFileFails) {
    Image out;
    std::vector<uint8_t> file = fixtures::make_dtx(0, 7, kDtxBgra32, {});
    // A 0 x 7 picture has no pixel bytes, yet cutting one byte below fails with the pixel-data
    // message rather than the header one. So the decoder needs all 164 bytes even when there is
    // nothing to draw.
    ASSERT_EQ(file.size(), 164u);
    EXPECT_TRUE(decode(file, out));
    // Both sides come back as 0, even though the stored height is 7.
    EXPECT_EQ(out.width, 0);
    EXPECT_EQ(out.height, 0);

    EXPECT_TRUE(decode(fixtures::make_dtx(9, 0, kDtxDxt5, {}), out));
    EXPECT_EQ(out.width, 0);
    EXPECT_TRUE(out.pixels.empty());

    file.pop_back();
    std::string error;
    EXPECT_FALSE(decode(file, out, &error));
    EXPECT_EQ(error, "DTX pixel data is truncated");
}

TEST(Dtx, BrokenFilesNamedByTheirFault) {
    // Takes the file by value, so each case changes its own copy of good.
    auto with = [](std::vector<uint8_t> f, size_t at, uint8_t v) {
        f[at] = v;
        return f;
    };
    const std::vector<uint8_t> good = fixtures::write_dtx(fixtures::make_test_image(8, 8), {kDtxDxt5, false});
    // One byte short of the 36 bytes that the last case shows are enough to pass the header check.
    std::vector<uint8_t> short_header(good.begin(), good.begin() + 35);
    // 8 x 8 DXT5 needs four 16-byte blocks (64 bytes), but this gives 32, which is the DXT1 size.
    std::vector<uint8_t> dxt1_data_as_dxt5 = fixtures::make_dtx(8, 8, kDtxDxt5, std::vector<uint8_t>(4 * 8));
    // 3 x 3 x 4 = 36 bytes are needed and 35 are given.
    std::vector<uint8_t> bgra_one_short = fixtures::make_dtx(3, 3, kDtxBgra32, std::vector<uint8_t>(3 * 3 * 4 - 1));
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    } cases[] = {
        {"header cut at 35 bytes", short_header, "DTX file too short for its header"},
        {"resource type 1", with(good, 0, 1), "not a DTX texture (resource type is not 0)"},
        {"version -4", with(good, 4, 0xFC), "unsupported DTX version"},
        {"version 5", with(good, 7, 0x00), "unsupported DTX version"},
        {"format 0", with(good, 26, 0), "unsupported DTX pixel format"},
        {"format 7", with(good, 26, 7), "unsupported DTX pixel format"},
        {"dxt5 with dxt1-sized data", dxt1_data_as_dxt5, "DTX pixel data is truncated"},
        {"32-bit data one byte short", bgra_one_short, "DTX pixel data is truncated"},
        {"header only, 36 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 36), "DTX pixel data is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image out;
        // The output is filled before each failing decode, so the checks below show that a failure
        // empties it.
        out.resize(2, 2);
        std::string error;
        EXPECT_FALSE(decode(c.file, out, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(out.width, 0);
        EXPECT_TRUE(out.pixels.empty());
    }
}

TEST(Dtx, EveryTruncatedPrefixFails) {
    const Image image = fixtures::make_test_image(9, 6);
    for (uint8_t format : {kDtxBgra32, kDtxDxt1, kDtxDxt3, kDtxDxt5}) {
        SCOPED_TRACE(int(format));
        const std::vector<uint8_t> file = fixtures::write_dtx(image, {format, false});
        // Runs n from 0 up to size - 1: every strict prefix, including the empty one.
        for (size_t n = 0; n < file.size(); ++n) {
            std::vector<uint8_t> prefix(file.begin(), file.begin() + std::ptrdiff_t(n));
            prefix.shrink_to_fit();
            Image out;
            // Calls decode_dtx directly with no error pointer, so every failure path also runs
            // without one.
            ASSERT_FALSE(decode_dtx(prefix.data(), prefix.size(), out)) << "prefix of " << n << " bytes";
        }
        // The whole file decodes, so each failure above comes from truncation alone; 9 x 6 is not
        // a multiple of 4, so edge blocks are part of the file.
        Image out;
        EXPECT_TRUE(decode(file, out));
        EXPECT_EQ(out.width, 9);
    }
}

TEST(Dtx, BlockWriterStaysCloseToItsSource) {
    // Flat 5:6:5-exact colours survive every block format exactly; a busy
    // picture stays within a block encoder's usual error.
    Image flat;
    flat.resize(8, 8);
    // Steps by 4 over RGBA bytes; red 255 and blue 0 are exact in 5 bits, and green 130 comes from
    // 6 bits.
    for (size_t i = 0; i < flat.pixels.size(); i += 4) {
        flat.pixels[i] = 255;
        flat.pixels[i + 1] = 130;  // 6-bit green 32 widens to 130
        flat.pixels[i + 2] = 0;
        flat.pixels[i + 3] = 255;
    }
    const Image busy = fixtures::make_test_image(32, 24, 7);
    for (uint8_t format : {kDtxDxt1, kDtxDxt3, kDtxDxt5}) {
        SCOPED_TRACE(int(format));
        Image out;
        ASSERT_TRUE(decode(fixtures::write_dtx(flat, {format, true}), out));
        EXPECT_EQ(out.pixels, flat.pixels);

        ASSERT_TRUE(decode(fixtures::write_dtx(busy, {format, false}), out));
        double colour_error = 0;
        int alpha_worst = 0;
        for (size_t i = 0; i < out.pixels.size(); i += 4) {
            // DXT1 stores a pixel with alpha below 128 as transparent black, so its colour is left
            // out of the sum and checked to be 0 below.
            const bool cut_out = format == kDtxDxt1 && busy.pixels[i + 3] < 128;
            for (int c = 0; c < 3 && !cut_out; ++c)
                colour_error += std::abs(int(out.pixels[i + c]) - int(busy.pixels[i + c]));
            // DXT1 has only opaque and transparent pixels, so the expected alpha is thresholded at
            // 128; the other formats are held to the source alpha.
            const int expect_alpha = format == kDtxDxt1 ? (busy.pixels[i + 3] < 128 ? 0 : 255) : busy.pixels[i + 3];
            alpha_worst = std::max(alpha_worst, std::abs(int(out.pixels[i + 3]) - expect_alpha));
            if (format == kDtxDxt1 && busy.pixels[i + 3] < 128) {
                EXPECT_EQ(out.pixels[i], 0);
            }
        }
        // Mean absolute error per colour channel; the divisor counts every pixel, cut-out ones
        // included. For 32 x 24 there are 2304 channels, so the sum must stay below 27648.
        EXPECT_LT(colour_error / (busy.pixels.size() / 4 * 3), 12.0);
        // DXT3 keeps 4-bit alpha in steps of 17, so rounding to the nearest step misses by at most
        // 8; DXT5 interpolates between two end values and is allowed 10.
        EXPECT_LE(alpha_worst, format == kDtxDxt3 ? 8 : 10);
    }
}

namespace {

// A DDS file (128-byte header with a FourCC) around block data.
std::vector<uint8_t> make_dds(uint32_t width, uint32_t height, const char* fourcc, const std::vector<uint8_t>& blocks) {
    std::vector<uint8_t> f(128, 0);
    // Writes a 32-bit value low byte first at offset at.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(f.data(), "DDS ", 4);
    // 124 is the size of the DDS header that follows the four-byte magic.
    put(4, 124);
    put(8, 0x1007 | 0x80000);  // caps, height, width, pixel format, linear size
    put(12, height);
    put(16, width);
    // The linear size field holds the whole block payload, since only the top image is written.
    put(20, uint32_t(blocks.size()));
    put(76, 32);
    put(80, 4);  // the pixel format is a FourCC
    std::memcpy(f.data() + 84, fourcc, 4);
    // 0x1000 is the DDS capability bit for a texture.
    put(108, 0x1000);
    // Block data starts right at byte 128, with no mipmaps after it.
    f.insert(f.end(), blocks.begin(), blocks.end());
    return f;
}

}  // namespace

// Block data and ImageMagick's own decode of the same DDS file must agree.
// ImageMagick writes DXT1 and DXT5 itself; asked for DXT3 it writes DXT5, so
// DXT3 blocks come from our encoder and only the decoding is compared.
TEST(Dtx, MatchesImageMagickOnDdsBlocks) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    const int w = 37, h = 23;  // not multiples of 4: edge blocks included
    const std::vector<uint8_t> source = runs_and_noise_rgba(w, h);
    write_file(dir.file("in.rgba"), source);
    const struct {
        const char* fourcc;
        uint8_t format;
        size_t block;
        bool written_by_imagemagick;
    } kinds[] = {{"DXT1", kDtxDxt1, 8, true}, {"DXT3", kDtxDxt3, 16, false}, {"DXT5", kDtxDxt5, 16, true}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.fourcc);
        const std::string dds = dir.file(std::string(k.fourcc) + ".dds");
        const std::string raw = dir.file(std::string(k.fourcc) + ".rgba");
        if (k.written_by_imagemagick) {
            std::string compression = k.fourcc;
            // ImageMagick's dds:compression define is given in lower case, such as dxt1.
            for (char& c : compression) c = char(std::tolower(c));
            // dds:mipmaps=0 keeps the file to the header and the top image, which the size check
            // below relies on.
            ASSERT_TRUE(run_convert({"-size", "37x23", "-depth", "8", "rgba:" + dir.file("in.rgba"), "-define",
                                     "dds:compression=" + compression, "-define", "dds:mipmaps=0", dds}));
        } else {
            Image image;
            image.resize(w, h);
            image.pixels = source;
            write_file(dds, make_dds(w, h, k.fourcc, fixtures::encode_dxt_blocks(image, k.format)));
        }
        // ImageMagick's own decode of the same blocks, as raw RGBA bytes.
        ASSERT_TRUE(run_convert({dds, "-depth", "8", "rgba:" + raw}));
        const std::vector<uint8_t> dds_bytes = read_file(dds);
        // Blocks round each side up: 37 x 23 gives 10 x 6 = 60 blocks, which is 480 bytes for DXT1
        // and 960 for DXT3 and DXT5.
        const size_t need = size_t((w + 3) / 4) * ((h + 3) / 4) * k.block;
        ASSERT_EQ(dds_bytes.size(), 128 + need);
        // Confirms the FourCC at offset 84, so that blocks of one format are never decoded as
        // another.
        ASSERT_EQ(std::string(dds_bytes.begin() + 84, dds_bytes.begin() + 88), k.fourcc);
        const std::vector<uint8_t> blocks(dds_bytes.begin() + 128, dds_bytes.end());

        Image out;
        // Moves the same block bytes into a DTX file, so both decoders read identical blocks.
        ASSERT_TRUE(decode(fixtures::make_dtx(uint16_t(w), uint16_t(h), k.format, blocks), out));
        const std::vector<uint8_t> expected = read_file(raw);
        // ImageMagick 6.9 truncates its interpolated palette entries as we do,
        // so the pixels match exactly.
        EXPECT_EQ(max_channel_difference(out, expected), 0);
    }
}
