// Map-edit files made to hurt the reader: deep nesting, huge strings, numbers
// out of range, bytes that are not UTF-8, walls of tiny values, truncation.
// Each must give a clear error or a sound document, never a crash, and the
// memory the reader takes stays within a small multiple of the text.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "edit/map_edit_file.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTROME_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROME_ASAN 1
#endif
#endif

namespace {

// Peak resident memory of this process so far, in bytes.
long long peak_rss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// The allocator under AddressSanitizer keeps freed blocks in quarantine, so
// resident memory says little about the reader there.
bool memory_is_measurable() {
#ifdef KESTROME_ASAN
    return false;
#else
    return peak_rss() > 0;
#endif
}

const std::string kHead = "{\"format\": \"Kestrome map edit\", \"version\": 1, ";

bool read(const std::string& text, MapEdit& doc, std::string& error) { return read_map_edit(text, doc, error); }

}  // namespace

TEST(MapEditHostile, DeepNesting) {
    MapEdit doc;
    std::string error;
    // An unknown member nested so that its innermost value sits at depth 200:
    // allowed, and ignored.
    std::string ok = kHead + "\"x\": " + std::string(199, '[') + "0" + std::string(199, ']') + "}";
    EXPECT_TRUE(read(ok, doc, error)) << error;
    // One level more, and 201 levels straight from the top: refused.
    for (const std::string& bad :
         {kHead + "\"x\": " + std::string(200, '[') + "0" + std::string(200, ']') + "}",
          std::string(201, '[') + "0" + std::string(201, ']')}) {
        EXPECT_FALSE(read(bad, doc, error));
        EXPECT_EQ(error.rfind("not valid JSON: nesting too deep at byte ", 0), 0u) << error;
    }
    // Very deep nesting far past the limit stops at the limit, without
    // recursing further.
    const std::string abyss = std::string(100000, '[');
    EXPECT_FALSE(read(abyss, doc, error));
    EXPECT_EQ(error, "not valid JSON: nesting too deep at byte 201");
}

TEST(MapEditHostile, NumbersOutOfRange) {
    MapEdit doc;
    std::string error;
    EXPECT_FALSE(read(kHead + "\"markers\": [{\"yaw\": 1e999}]}", doc, error));
    EXPECT_EQ(error.rfind("not valid JSON: bad number at byte ", 0), 0u) << error;

    // In double range but not in float or integer range: a sound document.
    const std::string text = kHead +
                             "\"map\": {\"triangles\": 1e300, \"pieces\": 4294967296, \"bounds\": [1e300, -1e300, 0, 0, 0, 0]},"
                             "\"pieces\": [{\"id\": 1e300, \"tris\": 1}, {\"id\": -2147483649}, {\"id\": 2147483647.4}],"
                             "\"objects\": [{\"index\": -1e300, \"name\": \"x\"}],"
                             "\"markers\": [{\"yaw\": -1e300, \"pos\": [1e300, 1e-300, 5]}]}";
    ASSERT_TRUE(read(text, doc, error)) << error;
    EXPECT_EQ(doc.map.triangles, 0u);
    EXPECT_EQ(doc.map.pieces, 0u);
    EXPECT_TRUE(std::isinf(doc.map.bounds[0]) && doc.map.bounds[0] > 0);
    EXPECT_TRUE(std::isinf(doc.map.bounds[1]) && doc.map.bounds[1] < 0);
    ASSERT_EQ(doc.edits.pieces.size(), 1u);  // only the id that fits an int32
    EXPECT_EQ(doc.edits.pieces.begin()->first, 2147483647);
    EXPECT_TRUE(doc.edits.objects.empty());
    ASSERT_EQ(doc.edits.markers.size(), 1u);
    EXPECT_TRUE(std::isinf(doc.edits.markers[0].yaw));
    EXPECT_EQ(doc.edits.markers[0].pos.y, 0.0f);

    // Infinities are written as null and read back as 0: the file stays valid.
    MapEdit again;
    ASSERT_TRUE(read(write_map_edit(doc, kMapEditApp), again, error)) << error;
    EXPECT_EQ(again.edits.markers[0].yaw, 0.0f);
    EXPECT_EQ(again.map.bounds[0], 0.0f);
}

TEST(MapEditHostile, BytesThatAreNotUtf8SurviveARoundTrip) {
    MapEdit doc;
    doc.title = std::string("bad \xff\xfe utf8 \xc3", 13);
    doc.author = std::string("zero\0byte", 9);
    doc.edits.markers.push_back(Marker{"\x80kind", "\xed\xa0\x80", "\x7f\x01\x1f", {}, 0});
    doc.edits.textures.push_back({"tex/\xe9t\xe9.dtx", "asset:a1"});
    doc.assets.push_back(EmbeddedAsset{"a1", "texture", "\xff.png", "png", {0, 255}});
    const std::string text = write_map_edit(doc, kMapEditApp);
    MapEdit back;
    std::string error;
    ASSERT_TRUE(read(text, back, error)) << error;
    EXPECT_TRUE(back == doc);

    // Raw invalid bytes placed straight into the file are kept as they are.
    ASSERT_TRUE(read(kHead + "\"meta\": {\"title\": \"\xc0\xaf\xff\"}}", back, error)) << error;
    EXPECT_EQ(back.title, "\xc0\xaf\xff");
}

TEST(MapEditHostile, HugeEmbeddedFile) {
    const size_t coded = 100u << 20;  // 100 MB of base64
    std::string text = kHead + "\"assets\": [{\"id\": \"a1\", \"name\": \"big.png\", \"data\": \"";
    text.reserve(text.size() + coded + 8);
    for (size_t i = 0; i < coded; ++i) text += "Kst0"[i & 3];
    text += "\"}]}";

    const long long before = peak_rss();
    {
        MapEdit doc;
        std::string error;
        ASSERT_TRUE(read(text, doc, error)) << error;
        ASSERT_EQ(doc.assets.size(), 1u);
        EXPECT_EQ(doc.assets[0].data.size(), coded / 4 * 3);
        EXPECT_EQ(doc.assets[0].data[0], 0x2A);  // "Kst0" -> 2A DB 74
        EXPECT_EQ(doc.assets[0].data[2], 0x74);
    }
    if (memory_is_measurable()) {
        const long long grown = peak_rss() - before;
        EXPECT_LT(grown, static_cast<long long>(text.size()) * 4) << "reader peak " << grown;
    }

    // The same file with one bad character at the very end fails cleanly.
    text[text.size() - 5] = '*';
    MapEdit doc;
    std::string error;
    EXPECT_FALSE(read(text, doc, error));
    EXPECT_EQ(error, "an embedded asset is damaged (big.png)");
}

TEST(MapEditHostile, WallOfTinyValuesIsRefusedBeforeParsing) {
    // Two bytes of text per value would take some fifty bytes of tree per
    // byte of text; the reader refuses it instead.
    std::string text = kHead + "\"x\": [0";
    while (text.size() < (8u << 20)) text += ",0";
    text += "]}";
    const long long before = peak_rss();
    MapEdit doc;
    std::string error;
    EXPECT_FALSE(read(text, doc, error));
    EXPECT_EQ(error, "too many values to be a map edit");
    if (memory_is_measurable()) {
        EXPECT_LT(peak_rss() - before, 16ll << 20);
    }

    // Commas and colons inside strings are not values.
    std::string quoted = kHead + "\"meta\": {\"title\": \"" + std::string(8u << 20, ',') + "\"}}";
    EXPECT_TRUE(read(quoted, doc, error)) << error;
    EXPECT_EQ(doc.title.size(), 8u << 20);
}

TEST(MapEditHostile, LargeRealDocumentStillReads) {
    // A big but honest document: 30,000 piece edits, 5,000 markers.
    MapEdit doc;
    for (int i = 0; i < 30000; ++i) {
        PieceEdit p;
        p.tris = 2;
        p.centre = {float(i), 0, 0};
        p.matrix = translation(p.centre);
        p.matrix.m[13] = 8;
        doc.edits.pieces[i] = p;
    }
    for (int i = 0; i < 5000; ++i) doc.edits.markers.push_back(Marker{"point", "p", "", {}, 0});
    MapEdit back;
    std::string error;
    ASSERT_TRUE(read(write_map_edit(doc, kMapEditApp), back, error)) << error;
    EXPECT_TRUE(back == doc);
}

TEST(MapEditHostile, EveryTruncatedPrefixFailsCleanly) {
    MapEdit doc;
    doc.title = "T";
    PieceEdit p;
    p.tris = 3;
    doc.edits.pieces[1] = p;
    doc.edits.markers.push_back(Marker{});
    doc.edits.props.push_back(Prop{"n", "m.ltb", "s", {}});
    doc.edits.textures.push_back({"a", "b"});
    doc.assets.push_back(EmbeddedAsset{"a1", "mesh", "m.obj", "obj", {1, 2, 3, 4}});
    const std::string text = write_map_edit(doc, kMapEditApp);
    // The last byte is the final line feed, so only shorter prefixes fail.
    for (size_t n = 0; n + 1 < text.size(); ++n) {
        const std::string prefix(text.data(), n);  // its own buffer
        MapEdit out;
        std::string error;
        EXPECT_FALSE(read_map_edit(prefix, out, error)) << n;
        EXPECT_EQ(error.rfind("not valid JSON: ", 0), 0u) << n << ": " << error;
    }
}
