// Picture codec: PNG colour types, JPEG and BMP against ImageMagick, size
// limits, PNG encoding read back by ImageMagick, broken and cut-off files, and
// the program's logo.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/dtx_writer.h"
#include "formats/image_codec.h"
#include "test_dtx_support.h"

using namespace texture_test;

namespace {

bool decode(const std::vector<uint8_t>& file, Image& out) {
    std::vector<uint8_t> copy(file);
    copy.shrink_to_fit();
    return decode_image(copy.data(), copy.size(), out);
}

// 16-bit RGBA source pixels with low bytes that matter.
std::vector<uint8_t> source16(int w, int h) {
    std::vector<uint8_t> rgba = runs_and_noise_rgba(w, h * 2);
    for (size_t i = 0; i < rgba.size(); i += 8) {
        rgba[i + 6] = uint8_t(rgba[i + 6] | 0x80);  // keep some alpha
    }
    return rgba;
}

bool has_chunk(const std::vector<uint8_t>& png, const char* type) {
    for (size_t i = 0; i + 4 <= png.size(); ++i)
        if (std::memcmp(&png[i], type, 4) == 0) return true;
    return false;
}

}  // namespace

// PNG files of every colour type ImageMagick writes decode to the 8-bit RGBA
// ImageMagick reads from them. For 16-bit files the decoder keeps the high
// byte where ImageMagick rounds, so a channel may differ by one there.
TEST(ImageCodec, PngColourTypesMatchImageMagick) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    const int w = 19, h = 11;
    write_file(dir.file("in16.rgba"), source16(w, h));
    const struct {
        const char* name;
        std::vector<std::string> args;
        int depth, colour_type, interlace;
        int tolerance;
    } cases[] = {
        {"grey 8", {"-alpha", "off", "-colorspace", "Gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8"}, 8, 0, 0, 0},
        {"grey 4", {"-alpha", "off", "-colorspace", "Gray", "-define", "png:color-type=0", "-define", "png:bit-depth=4"}, 4, 0, 0, 0},
        {"grey alpha 8", {"-colorspace", "Gray", "-define", "png:color-type=4", "-define", "png:bit-depth=8"}, 8, 4, 0, 0},
        {"grey alpha 16", {"-colorspace", "Gray", "-define", "png:color-type=4", "-define", "png:bit-depth=16"}, 16, 4, 0, 1},
        {"rgb 8", {"-alpha", "off", "-define", "png:color-type=2", "-define", "png:bit-depth=8"}, 8, 2, 0, 0},
        {"rgba 8", {"-define", "png:color-type=6", "-define", "png:bit-depth=8"}, 8, 6, 0, 0},
        {"rgb 16", {"-alpha", "off", "-define", "png:color-type=2", "-define", "png:bit-depth=16"}, 16, 2, 0, 1},
        {"rgba 16", {"-define", "png:color-type=6", "-define", "png:bit-depth=16"}, 16, 6, 0, 1},
        {"palette", {"-alpha", "off", "-colors", "12", "-define", "png:color-type=3"}, 4, 3, 0, 0},
        {"palette with transparency", {"-channel", "A", "-threshold", "50%", "+channel", "-colors", "12", "PNG8:"}, 8, 3, 0, 0},
        {"rgba 8 interlaced", {"-interlace", "PNG", "-define", "png:color-type=6", "-define", "png:bit-depth=8"}, 8, 6, 1, 0},
        {"palette interlaced", {"-alpha", "off", "-colors", "12", "-interlace", "PNG", "-define", "png:color-type=3"}, 4, 3, 1, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = dir.file(std::to_string(n) + ".png");
        const std::string raw = dir.file(std::to_string(n++) + ".rgba");
        std::vector<std::string> args = {"-size", "19x11", "-depth", "16", "rgba:" + dir.file("in16.rgba")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A trailing "PNG8:" names ImageMagick's 8-bit palette writer for the output.
        if (args.back() == "PNG8:") {
            args.back() += png;
        } else {
            args.push_back(png);
        }
        ASSERT_TRUE(run_convert(args));
        ASSERT_TRUE(run_convert({png, "-depth", "8", "rgba:" + raw}));
        const std::vector<uint8_t> file = read_file(png);
        ASSERT_GT(file.size(), 29u);
        EXPECT_EQ(file[24], c.depth);
        EXPECT_EQ(file[25], c.colour_type);
        EXPECT_EQ(file[28], c.interlace);
        if (std::string(c.name) == "palette with transparency") {
            EXPECT_TRUE(has_chunk(file, "tRNS"));
        }
        Image out;
        ASSERT_TRUE(decode(file, out));
        EXPECT_EQ(out.width, w);
        EXPECT_EQ(out.height, h);
        EXPECT_LE(max_channel_difference(out, read_file(raw)), c.tolerance);
    }
}

// BMP decodes exactly; JPEG decoders differ in their inverse transform and
// chroma upsampling, so only closeness is asked there.
TEST(ImageCodec, BmpAndJpegFromImageMagick) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    const Image smooth = fixtures::make_test_image(40, 24, 3);
    write_file(dir.file("in.rgba"), smooth.pixels);
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* file;
        int max_difference;
        double mean_difference;
    } cases[] = {
        {"bmp 24", {"-alpha", "off", "-type", "TrueColor"}, "a.bmp", 0, 0},
        {"bmp 32", {"-type", "TrueColorAlpha"}, "b.bmp", 0, 0},
        {"jpeg", {"-alpha", "off", "-quality", "92"}, "c.jpg", 40, 2.5},
        {"progressive jpeg", {"-alpha", "off", "-quality", "92", "-interlace", "JPEG"}, "d.jpg", 40, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-size", "40x24", "-depth", "8", "rgba:" + dir.file("in.rgba")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(dir.file(c.file));
        ASSERT_TRUE(run_convert(args));
        ASSERT_TRUE(run_convert({dir.file(c.file), "-depth", "8", "rgba:" + dir.file("ref.rgba")}));
        const std::vector<uint8_t> expected = read_file(dir.file("ref.rgba"));
        Image out;
        ASSERT_TRUE(decode(read_file(dir.file(c.file)), out));
        ASSERT_EQ(out.pixels.size(), expected.size());
        EXPECT_LE(max_channel_difference(out, expected), c.max_difference);
        double sum = 0;
        for (size_t i = 0; i < expected.size(); ++i) sum += std::abs(int(out.pixels[i]) - int(expected[i]));
        EXPECT_LE(sum / double(expected.size()), c.mean_difference);
    }
}

TEST(ImageCodec, SideLimit) {
    const struct {
        int width, height;
        bool ok;
    } cases[] = {{16384, 1, true}, {1, 16384, true}, {16385, 1, false}, {1, 16385, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Image image;
        image.resize(c.width, c.height);
        image.pixels[0] = 200;
        const std::vector<uint8_t> png = encode_png(image);
        ASSERT_FALSE(png.empty());
        Image out;
        out.resize(1, 1);
        EXPECT_EQ(decode(png, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out.pixels, image.pixels);
        } else {
            EXPECT_EQ(out.width, 0);
            EXPECT_TRUE(out.pixels.empty());
        }
    }
}

TEST(ImageCodec, EncodePngRoundTripsAndRefusesEmptyImages) {
    Image one;
    one.resize(1, 1);
    one.pixels = {12, 34, 56, 78};
    Image out;
    ASSERT_TRUE(decode(encode_png(one), out));
    EXPECT_EQ(out.width, 1);
    EXPECT_EQ(out.pixels, one.pixels);

    Image empty;
    EXPECT_TRUE(encode_png(empty).empty());
    Image no_height;
    no_height.width = 5;
    EXPECT_TRUE(encode_png(no_height).empty());
    Image wrong_size;
    wrong_size.resize(4, 4);
    wrong_size.pixels.pop_back();
    EXPECT_TRUE(encode_png(wrong_size).empty());
}

// encode_png output, read by ImageMagick, gives back the very same pixels.
TEST(ImageCodec, EncodedPngReadsBackInImageMagick) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    const Image image = fixtures::make_test_image(67, 45, 9);
    const std::vector<uint8_t> png = encode_png(image);
    ASSERT_GT(png.size(), 29u);
    EXPECT_EQ(png[24], 8);  // 8-bit
    EXPECT_EQ(png[25], 6);  // RGBA
    write_file(dir.file("out.png"), png);
    ASSERT_TRUE(run_convert({dir.file("out.png"), "-depth", "8", "rgba:" + dir.file("out.rgba")}));
    EXPECT_EQ(read_file(dir.file("out.rgba")), image.pixels);
}

TEST(ImageCodec, EveryTruncatedPngFails) {
    const Image image = fixtures::make_test_image(9, 7);
    std::vector<std::vector<uint8_t>> files = {encode_png(image)};
    if (have_convert()) {
        TempDir dir;
        write_file(dir.file("in.rgba"), image.pixels);
        ASSERT_TRUE(run_convert({"-size", "9x7", "-depth", "8", "rgba:" + dir.file("in.rgba"), "-colors", "6",
                                 "-interlace", "PNG", "-define", "png:color-type=3", dir.file("p.png")}));
        files.push_back(read_file(dir.file("p.png")));
    }
    for (const std::vector<uint8_t>& file : files) {
        for (size_t n = 0; n < file.size(); ++n) {
            std::vector<uint8_t> prefix(file.begin(), file.begin() + std::ptrdiff_t(n));
            prefix.shrink_to_fit();
            Image out;
            ASSERT_FALSE(decode_image(prefix.data(), prefix.size(), out)) << "prefix of " << n << " bytes";
            EXPECT_EQ(out.width, 0);
        }
        Image out;
        EXPECT_TRUE(decode(file, out));
    }
}

// BMP and JPEG prefixes must never crash or read past the end; whether a
// cut-off file still yields a picture is the decoder's business.
TEST(ImageCodec, TruncatedBmpAndJpegAreHandledSafely) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    const Image image = fixtures::make_test_image(21, 13);
    write_file(dir.file("in.rgba"), image.pixels);
    for (const char* name : {"a.bmp", "b.jpg"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(run_convert({"-size", "21x13", "-depth", "8", "rgba:" + dir.file("in.rgba"), dir.file(name)}));
        const std::vector<uint8_t> file = read_file(dir.file(name));
        for (size_t n = 0; n < file.size(); ++n) {
            std::vector<uint8_t> prefix(file.begin(), file.begin() + std::ptrdiff_t(n));
            prefix.shrink_to_fit();
            Image out;
            if (decode_image(prefix.data(), prefix.size(), out)) {
                EXPECT_EQ(out.pixels.size(), 21u * 13u * 4u);
            } else {
                EXPECT_EQ(out.width, 0);
            }
        }
    }
}

TEST(ImageCodec, RejectsWhatIsNotAPicture) {
    // A JPEG whose Huffman table claims 16 x 255 codes: more symbols than a
    // table holds, which the decoder would write past the table's end.
    std::vector<uint8_t> huge_huffman = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00};
    huge_huffman.insert(huge_huffman.end(), 16, 0xFF);
    huge_huffman.resize(huge_huffman.size() + 300, 0x01);
    const std::vector<std::vector<uint8_t>> cases = {
        huge_huffman,
        {},
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
        std::vector<uint8_t>(100, 0x41),
        fixtures::write_tga(fixtures::make_test_image(4, 4)),
    };
    for (const auto& bytes : cases) {
        Image out;
        EXPECT_FALSE(decode(bytes, out));
        EXPECT_EQ(out.width, 0);
    }
}

TEST(ImageCodec, LogoDecodes) {
    const std::vector<uint8_t> logo = read_file(std::string(KESTROME_SOURCE_DIR) + "/assets/logo.png");
    Image out;
    ASSERT_TRUE(decode(logo, out));
    EXPECT_EQ(out.width, 256);
    EXPECT_EQ(out.height, 256);
    EXPECT_EQ(out.pixels[3], 0);                                  // transparent corner
    EXPECT_EQ(out.pixels[(128 * 256 + 128) * 4 + 3], 255);        // opaque middle
}

namespace {

// Hand-made 8 x 8 grey JPEGs: one code of one bit in each Huffman table, so a
// block is DC difference 0 then end-of-block, and every pixel is 128.
std::vector<uint8_t> jpeg_segment(uint8_t marker, std::vector<uint8_t> body) {
    body.insert(body.begin(), {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
    return body;
}

std::vector<uint8_t> one_code_table(uint8_t class_and_id, uint8_t symbol) {
    std::vector<uint8_t> body = {class_and_id, 1};
    body.resize(17, 0);
    body.push_back(symbol);
    return jpeg_segment(0xC4, body);
}

struct JpegParts {
    uint8_t frame = 0xC0;
    std::vector<std::vector<uint8_t>> segments;  // after the frame header
};

std::vector<uint8_t> assemble_jpeg(const JpegParts& parts) {
    std::vector<uint8_t> out = {0xFF, 0xD8};
    std::vector<uint8_t> quant = {0x00};
    quant.resize(65, 1);
    for (const auto& s : {jpeg_segment(0xDB, quant), jpeg_segment(parts.frame, {8, 0, 8, 0, 8, 1, 1, 0x11, 0})})
        out.insert(out.end(), s.begin(), s.end());
    for (const auto& s : parts.segments) out.insert(out.end(), s.begin(), s.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

std::vector<uint8_t> scan(uint8_t tables, uint8_t start, uint8_t end, uint8_t data) {
    std::vector<uint8_t> s = jpeg_segment(0xDA, {1, 1, tables, start, end, 0});
    s.push_back(data);
    return s;
}

}  // namespace

// A scan that decodes with a Huffman table no earlier segment defined, or a DC
// table with symbols too wide for a difference, is refused before the decoder
// reads past its tables. The same file with its tables in place decodes, and
// a progressive scan may name a table of the kind it does not use.
TEST(ImageCodec, JpegScansNeedTheirHuffmanTables) {
    const auto dc0 = one_code_table(0x00, 0), ac0 = one_code_table(0x10, 0);
    const JpegParts good{0xC0, {dc0, ac0, scan(0x00, 0, 63, 0x3F)}};
    const JpegParts progressive{
        0xC2, {dc0, scan(0x00, 0, 0, 0x7F), ac0, scan(0x10, 1, 63, 0x7F)}};  // the AC scan names DC table 1
    for (const JpegParts& parts : {good, progressive}) {
        Image out;
        ASSERT_TRUE(decode(assemble_jpeg(parts), out));
        ASSERT_EQ(out.width, 8);
        ASSERT_EQ(out.height, 8);
        for (size_t i = 0; i < out.pixels.size(); i += 4) {
            EXPECT_NEAR(out.pixels[i], 128, 1);
            EXPECT_EQ(out.pixels[i + 3], 255);
        }
    }

    const std::vector<std::pair<const char*, JpegParts>> refused = {
        {"DC table 1 never defined", {0xC0, {dc0, ac0, scan(0x10, 0, 63, 0x3F)}}},
        {"AC table 2 never defined", {0xC0, {dc0, ac0, scan(0x02, 0, 63, 0x3F)}}},
        {"no tables at all", {0xC0, {scan(0x00, 0, 63, 0x3F)}}},
        {"AC table defined after the scan", {0xC0, {dc0, scan(0x00, 0, 63, 0x3F), ac0}}},
        {"first DC scan without its table", {0xC2, {ac0, scan(0x00, 0, 0, 0x7F)}}},
        {"AC scan without its table", {0xC2, {dc0, scan(0x00, 0, 0, 0x7F), scan(0x00, 1, 63, 0x7F)}}},
        {"DC symbol wider than 15 bits", {0xC0, {one_code_table(0x00, 200), ac0, scan(0x00, 0, 63, 0x3F)}}},
    };
    for (const auto& [name, parts] : refused) {
        SCOPED_TRACE(name);
        Image out;
        EXPECT_FALSE(decode(assemble_jpeg(parts), out));
        EXPECT_EQ(out.width, 0);
    }
}
