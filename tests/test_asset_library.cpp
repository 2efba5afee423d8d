// Asset library: path helpers, lookups, reading (with LZMA-alone unpacking) and indexes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "fixtures/lzma_writer.h"
#include "fixtures/rez_writer.h"
#include "library/asset_library.h"
#include "test_process.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {


AssetRef dtx(const std::string& path) {
    AssetRef e;
    e.path = path;
    e.ext = "DTX";
    e.category = kCategoryTextures;
    return e;
}

std::vector<uint8_t> sample_bytes(size_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(3);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i % 251 < 200 ? 'a' + i % 7 : rng());
    return v;
}

std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(AssetLibrary, PathHelpers) {
    const std::pair<const char*, const char*> cases[] = {
        {"/Worlds/Map.DAT", "worlds/map.dat"}, {"worlds\\map.dat", "worlds/map.dat"}, {"../x", "x"},
        {"./A\\B.DTX", "a/b.dtx"},             {"///", ""},                           {"", ""},
        {"a/./B", "a/./b"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(normalise_path(in), out) << in;
    EXPECT_EQ(file_name("a/b\\c.dtx"), "c.dtx");
    EXPECT_EQ(file_name("a\\b/c"), "c");
    EXPECT_EQ(file_name("plain"), "plain");
    EXPECT_EQ(file_name("dir/"), "");
}

// Paths written into shared blocks: each reads back as written (NUL-ended),
// outlives the arena and the other paths of its block, and carries the hash
// of its lookup key, equal for paths that differ only in case, separators or
// leading "/" and ".".
TEST(AssetLibrary, EntryPathsInSharedBlocks) {
    std::vector<EntryPath> kept;
    {
        PathArena arena(32);  // small blocks: the paths below span several
        for (int i = 0; i < 20; ++i) kept.push_back(arena.add("/Dir\\sub/file" + std::to_string(i), ".DTX"));
        kept.push_back(arena.add(std::string(100, 'x')));  // longer than a block
        kept.push_back(arena.add(""));
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(kept[size_t(i)], "/Dir\\sub/file" + std::to_string(i) + ".DTX");
        EXPECT_EQ(std::strlen(kept[size_t(i)].c_str()), kept[size_t(i)].size());
    }
    EXPECT_EQ(kept[20], std::string(100, 'x'));
    EXPECT_TRUE(kept[21].empty());
    EXPECT_EQ(kept[21].key_hash(), EntryPath().key_hash());

    // Copies share, moves hand over, assignment replaces; dropping the rest
    // of a block leaves the copy readable.
    EntryPath copy = kept[3];
    EntryPath moved = std::move(kept[4]);
    EXPECT_TRUE(kept[4].empty());
    EXPECT_EQ(kept[4].key_hash(), EntryPath().key_hash());
    kept.clear();
    EXPECT_EQ(copy, "/Dir\\sub/file3.DTX");
    EXPECT_EQ(moved, "/Dir\\sub/file4.DTX");
    copy = moved;
    EXPECT_EQ(copy, moved);
    copy = "other";
    EXPECT_EQ(copy.str(), "other");
    EXPECT_EQ(moved.key_hash(), path_key_hash("./dir/SUB/FILE4.dtx"));
    EXPECT_EQ(EntryPath("\\A\\b").key_hash(), EntryPath("a/B").key_hash());
    EXPECT_NE(EntryPath("a/b").key_hash(), EntryPath("a/c").key_hash());
    EXPECT_EQ(copy + ".x", "other.x");
}

TEST(AssetLibrary, FindAndTextureLookup) {
    AssetLibrary lib;
    lib.entries.push_back(dtx("/a/wall01.dtx"));           // 0
    lib.entries.push_back(dtx("/b/wall01.dtx"));           // 1
    lib.entries.push_back(dtx("/textures/tex/floor.dtx")); // 2
    lib.entries.push_back(dtx("/other/floor.dtx"));        // 3
    AssetRef png;
    png.path = "ui/logo.png";
    png.ext = "PNG";
    png.loose = true;
    png.category = kCategoryTextures;
    lib.entries.push_back(png);                            // 4
    AssetRef map;
    map.path = "/WORLDS/TD_A.DAT";
    map.ext = "DAT";
    map.category = kCategoryMaps;
    lib.entries.push_back(map);                            // 5
    lib.entries.push_back(dtx("/A/WALL01.DTX"));           // 6: same path as 0, later
    rebuild_indexes(lib);

    EXPECT_EQ(find_index(lib, "worlds\\td_a.dat"), 5);
    EXPECT_EQ(find_index(lib, "./Worlds/TD_A.dat"), 5);
    EXPECT_EQ(find(lib, "worlds/none.dat"), nullptr);
    EXPECT_EQ(find_index(lib, "a/wall01.dtx"), 0);  // first entry with a path wins

    const std::pair<const char*, int> textures[] = {
        {"b/WALL01.dtx", 1},     // 1: exact DTX path
        {"ui\\logo.png", 4},     // 2: exact picture path
        {"worlds/td_a.dat", -1}, // 2: exact path, but not a picture; no DTX named td_a.dat
        {"Wall01.dtx", 0},       // 3: both end with the key, earlier wins
        {"tex/floor.dtx", 2},    // 3: suffix match beats entry order
        {"zz/floor.dtx", 2},     // 3: no suffix match: first of that name
        {"nothing.dtx", -1},
    };
    for (auto [name, want] : textures) EXPECT_EQ(find_texture_index(lib, name), want) << name;

    auto list = [](std::span<const uint32_t> s) { return std::vector<uint32_t>(s.begin(), s.end()); };
    EXPECT_EQ(list(textures_named(lib, "wall01.dtx")), (std::vector<uint32_t>{0, 1, 6}));
    EXPECT_EQ(list(textures_in_folder(lib, "textures/tex")), (std::vector<uint32_t>{2}));
    EXPECT_EQ(list(textures_in_folder(lib, "a")), (std::vector<uint32_t>{0, 6}));  // "/A/" folds to "a"
    EXPECT_TRUE(textures_in_folder(lib, "").empty());
    EXPECT_TRUE(textures_named(lib, "none.dtx").empty());
    EXPECT_EQ(lib.texture_index.size(), 4u);
}

// The lookups keep no keys of their own: many entries, paths that differ
// only in case, separators or leading "./", and keys that share long
// prefixes must each still find the first entry of their key.
TEST(AssetLibrary, LookupsOverManyEntries) {
    AssetLibrary lib;
    for (int i = 0; i < 3000; ++i) {
        const std::string folder = "textures/maps/desert" + std::to_string(i % 37);
        lib.entries.push_back(dtx(folder + "/wall_" + std::to_string(i) + ".dtx"));
    }
    lib.entries.push_back(dtx(".\\TEXTURES\\Maps\\Desert5\\WALL_5.DTX"));  // 3000: same key as 5
    lib.entries.push_back(dtx("elsewhere/wall_5.dtx"));                         // 3001: same name as 5
    rebuild_indexes(lib);
    for (int i = 0; i < 3000; i += 7) {
        const std::string path = "Textures/Maps/Desert" + std::to_string(i % 37) + "/Wall_" + std::to_string(i) + ".DTX";
        EXPECT_EQ(find_index(lib, path), i) << path;
        EXPECT_EQ(find_texture_index(lib, "/" + path), i) << path;
    }
    EXPECT_EQ(find_index(lib, "textures/maps/desert5/wall_5.dtx"), 5);
    EXPECT_EQ(find_index(lib, "textures/maps/desert5/wall_5.dt"), -1);
    EXPECT_EQ(find_index(lib, "textures/maps/desert5"), -1);
    std::span<const uint32_t> named = textures_named(lib, "wall_5.dtx");
    EXPECT_EQ(std::vector<uint32_t>(named.begin(), named.end()), (std::vector<uint32_t>{5, 3000, 3001}));
    EXPECT_EQ(textures_in_folder(lib, "textures/maps/desert0").size(), 82u);  // 3000 / 37, rounded up
    EXPECT_EQ(lib.path_index.size(), 3001u);
    EXPECT_EQ(lib.texture_folder_index.size(), 38u);
}

TEST(AssetLibrary, ReadsArchiveAndLooseEntries) {
    TempDir dir;
    std::vector<uint8_t> packed = fixtures::lzma_alone_compress(sample_bytes(5000));
    auto tree = fixtures::rez_dir("", {fixtures::rez_file("PLAIN", "DAT", "plain bytes"),
                                       fixtures::rez_file("PACKED", "DAT", packed),
                                       fixtures::rez_file("SHORT", "DAT", std::string("]abcdefghijkl"))});
    std::vector<uint8_t> archive = fixtures::write_rez(tree);
    ASSERT_TRUE(fixtures::write_bytes(dir.file("a.rez"), archive));
    auto at = [&](const std::string& text) {
        std::vector<uint8_t> needle(text.begin(), text.end());
        auto it = std::search(archive.begin(), archive.end(), needle.begin(), needle.end());
        return static_cast<uint32_t>(it - archive.begin());
    };
    AssetRef e;
    e.source = dir.file("a.rez");
    std::vector<uint8_t> out;

    e.offset = at("plain bytes");
    e.size = 11;
    ASSERT_TRUE(read(e, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "plain bytes");

    e.offset = at(std::string(packed.begin(), packed.begin() + 13));
    e.size = static_cast<uint32_t>(packed.size());
    ASSERT_TRUE(read(e, out));
    EXPECT_EQ(out, sample_bytes(5000));

    e.offset = at("]abcdefghijkl");  // starts with "]" but only 13 bytes: unchanged
    e.size = 13;
    ASSERT_TRUE(read(e, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "]abcdefghijkl");

    e.offset = static_cast<uint32_t>(archive.size() - 4);  // runs past the end of the archive
    e.size = 100;
    EXPECT_FALSE(read(e, out));
    EXPECT_TRUE(out.empty());

    AssetRef loose;
    loose.loose = true;
    loose.source = dir.file("loose.png");
    ASSERT_TRUE(fixtures::write_bytes(loose.source, {1, 2, 3}));
    ASSERT_TRUE(read(loose, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(fixtures::write_bytes(loose.source, {}));
    ASSERT_TRUE(read(loose, out));
    EXPECT_TRUE(out.empty());
    loose.source = dir.file("gone.png");
    EXPECT_FALSE(read(loose, out));
}

TEST(AssetLibrary, UnpacksStreamsFromXz) {
    // xz --format=lzma writes the legacy layout with the size unknown and an
    // end marker; it has no option to store the size. The stored-size variant
    // is the same stream with the real size written into its header.
    TempDir dir;
    std::vector<uint8_t> plain = sample_bytes(200000);
    ASSERT_TRUE(fixtures::write_bytes(dir.file("plain.bin"), plain));
    ASSERT_EQ(test_process::run("xz", {"--format=lzma", "-6", "-k", "-f", dir.file("plain.bin")}, false).exit_code, 0);
    std::vector<uint8_t> unknown = slurp(dir.file("plain.bin.lzma"));
    ASSERT_GT(unknown.size(), 13u);
    ASSERT_EQ(unknown[0], 0x5D);
    for (int i = 5; i < 13; ++i) ASSERT_EQ(unknown[i], 0xFF);  // size unknown

    std::vector<uint8_t> data = unknown;
    ASSERT_TRUE(unpack_lzma_alone(data));
    EXPECT_EQ(data, plain);

    std::vector<uint8_t> sized = unknown;
    for (int i = 0; i < 8; ++i) sized[5 + i] = static_cast<uint8_t>(uint64_t(plain.size()) >> (8 * i));
    data = sized;
    ASSERT_TRUE(unpack_lzma_alone(data));
    EXPECT_EQ(data, plain);

    // Our own writer's streams, both forms, and an empty input.
    for (bool store : {false, true}) {
        data = fixtures::lzma_alone_compress(plain, 1, store);
        ASSERT_TRUE(unpack_lzma_alone(data));
        EXPECT_EQ(data, plain);
    }

    // Decoder errors keep the bytes as read: a cut stream, a corrupted one, a
    // stored size larger than the stream holds.
    struct Case { const char* fault; std::vector<uint8_t> bytes; };
    std::vector<uint8_t> cut(unknown.begin(), unknown.begin() + static_cast<long>(unknown.size() / 2));
    std::vector<uint8_t> corrupt = unknown;
    for (size_t i = 20; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;
    std::vector<uint8_t> too_big = fixtures::lzma_alone_compress(plain, 1, false);
    too_big.resize(too_big.size() - 6);  // drop the end marker's last bytes
    for (int i = 0; i < 8; ++i) too_big[5 + i] = static_cast<uint8_t>(uint64_t(plain.size() * 2) >> (8 * i));
    const Case cases[] = {{"cut", cut}, {"corrupt", corrupt}, {"size larger than the stream", too_big},
                          {"bad properties", {0x5D, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}}};
    for (const Case& c : cases) {
        data = c.bytes;
        EXPECT_FALSE(unpack_lzma_alone(data)) << c.fault;
        EXPECT_EQ(data, c.bytes) << c.fault;
    }

    // The unpacked size is limited (a small stream can expand without end):
    // a stream that produces exactly the limit unpacks, one byte more keeps
    // the bytes as read, whether its size is stored or not.
    for (const std::vector<uint8_t>& stream : {unknown, sized}) {
        data = stream;
        EXPECT_TRUE(unpack_lzma_alone(data, plain.size()));
        EXPECT_EQ(data, plain);
        data = stream;
        EXPECT_FALSE(unpack_lzma_alone(data, plain.size() - 1));
        EXPECT_EQ(data, stream);
    }
}
