// Index cache: round trip, naming, and every kind of bad file.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/rez_writer.h"
#include "library/index_cache.h"
#include "test_process.h"

namespace fs = std::filesystem;

namespace {

// Three archive entries share one SharedText, so a round trip can check that shared sources stay
// shared, and one loose entry covers the path that has no archive.
AssetLibrary sample() {
    AssetLibrary lib;
    lib.archive_count = 2;
    SharedText archive("/games/cf/rez/a.rez");
    for (int i = 0; i < 3; ++i) {
        AssetRef e;
        e.path = "/tex/t" + std::to_string(i) + ".dtx";
        e.ext = "DTX";
        e.source = archive;
        // Offsets 0, 1000 and 2000 and sizes 77 to 79 differ per entry, so a swapped or shifted
        // field shows up in the comparison.
        e.offset = 1000u * i;
        e.size = 77u + i;
        e.category = kCategoryTextures;
        lib.entries.push_back(e);
    }
    AssetRef loose;
    loose.path = "worlds/td_a.dat";
    loose.ext = "DAT";
    loose.source = "/games/cf/worlds/td_a.dat";
    loose.loose = true;
    loose.category = kCategoryMaps;
    lib.entries.push_back(loose);
    return lib;
}

// Writes v little-endian into the four bytes from `at`; the caller must keep at + 4 within b.
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(IndexCache, RoundTripThroughAFile) {
    // The process id in the folder name keeps test processes running at once from sharing a cache
    // folder.
    fs::path dir = fs::temp_directory_path() / ("kst_cache_" + std::to_string(test_process::process_id()));
    fs::create_directories(dir);
    // The folder is lower-cased before hashing, so both spellings map to one cache file named
    // after the hash of "c:\\games\\cf".
    std::string file = cache_path(dir.string(), "C:\\Games\\CF");
    EXPECT_EQ(file, cache_path(dir.string(), "c:\\games\\cf"));  // same folder, any case
    EXPECT_NE(file, cache_path(dir.string(), "c:\\games\\cf2"));
    EXPECT_EQ(fs::path(file).filename().string(), "index-" + std::to_string(fnv1a64("c:\\games\\cf")) + ".bin");
    // These pin fnv1a64 to the standard 64-bit FNV-1a values, so cache file names do not change
    // with the hash code.
    EXPECT_EQ(fnv1a64(""), 14695981039346656037ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);

    AssetLibrary lib = sample();
    ASSERT_TRUE(save_cache(file, "sig", lib));
    // save_cache must leave only the finished file, with no ".tmp" file beside it.
    for (const auto& e : fs::directory_iterator(dir))  // no temporary file left beside it
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    AssetLibrary back;
    ASSERT_TRUE(load_cache(file, "sig", back));
    ASSERT_EQ(back.entries.size(), 4u);
    EXPECT_EQ(back.archive_count, 2);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back.entries[i].path, lib.entries[i].path);
        EXPECT_EQ(back.entries[i].ext, lib.entries[i].ext);
        EXPECT_EQ(back.entries[i].source, lib.entries[i].source);
        EXPECT_EQ(back.entries[i].offset, lib.entries[i].offset);
        EXPECT_EQ(back.entries[i].size, lib.entries[i].size);
        EXPECT_EQ(back.entries[i].loose, lib.entries[i].loose);
        EXPECT_EQ(back.entries[i].category, lib.entries[i].category);
    }
    // Loading rebuilds one shared string per archive path rather than a copy per entry.
    EXPECT_TRUE(back.entries[0].source.same_object(back.entries[2].source));  // one archive path, shared

    // A stale signature, a missing file, a folder that cannot be written.
    EXPECT_FALSE(load_cache(file, "sig2", back));
    // A refused load also clears the entries it was given.
    EXPECT_TRUE(back.entries.empty());
    // "si" is a prefix of "sig", so the signature must match whole.
    EXPECT_FALSE(load_cache(file, "si", back));
    EXPECT_FALSE(load_cache((dir / "none.bin").string(), "sig", back));
    // save_cache does not create missing folders; it reports failure instead.
    EXPECT_FALSE(save_cache((dir / "no" / "such" / "x.bin").string(), "sig", lib));
    fs::remove_all(dir);
}

TEST(IndexCache, BadFilesFailCleanly) {
    const std::vector<uint8_t> good = encode_cache("sig", sample());
    AssetLibrary lib;
    ASSERT_TRUE(parse_cache(good.data(), good.size(), "sig", lib));
    // Every truncation fails, each in its own buffer.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> prefix(good.begin(), good.begin() + n);
        // One dummy entry goes in before each parse, so a failure can be seen to clear the list
        // rather than leave it alone.
        lib.entries.assign(1, AssetRef{});
        EXPECT_FALSE(parse_cache(prefix.data(), prefix.size(), "sig", lib)) << n;
        EXPECT_TRUE(lib.entries.empty());
    }
    // Bytes after the entries are ignored.
    std::vector<uint8_t> longer = good;
    // One byte past the last entry does not make the parse fail.
    longer.push_back(1);
    EXPECT_TRUE(parse_cache(longer.data(), longer.size(), "sig", lib));

    // With the three-byte "sig" and no archives report, the offsets are: 8-byte magic, length at
    // 8, text at 12 to 14, archive count at 8 + 4 + 3 = 15, entry count at 19, first path length
    // at 23.
    const size_t sig_len = 8, archives = 15, count = 19, first_path = 23;
    // ok is the parse result each damaged file should give. 16777217 is one past 16 MiB. 4000000
    // is under the 5000000 limit but needs more bytes than the file has.
    struct Case { const char* fault; std::function<void(std::vector<uint8_t>&)> damage; bool ok; };
    const Case cases[] = {
        {"bad magic", [](auto& b) { b[7] = '6'; }, false},
        {"signature length over 16 MiB", [&](auto& b) { set32(b, sig_len, 16777217); }, false},
        {"signature length past the end", [&](auto& b) { set32(b, sig_len, 0xFFFFFFFF); }, false},
        {"entry count over the limit", [&](auto& b) { set32(b, count, 5000001); }, false},
        {"entry count larger than the file", [&](auto& b) { set32(b, count, 4000000); }, false},
        {"path length over 16 MiB", [&](auto& b) { set32(b, first_path, 16777217); }, false},
        {"path length past the end", [&](auto& b) { set32(b, first_path, 0xFFFFFFF0); }, false},
        {"fewer entries than stored", [&](auto& b) { set32(b, count, 3); }, true},
        {"archive count is free", [&](auto& b) { set32(b, archives, 7); }, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        c.damage(b);
        EXPECT_EQ(parse_cache(b.data(), b.size(), "sig", lib), c.ok) << c.fault;
        if (!c.ok) {
            EXPECT_TRUE(lib.entries.empty()) << c.fault;
        }
    }

    // Category bytes above 9 load as 9; loose is any non-zero byte.
    AssetLibrary one;
    AssetRef e;
    e.path = "p";
    e.category = 200;
    one.entries.push_back(e);
    std::vector<uint8_t> b = encode_cache("s", one);
    // The loose byte is the second-to-last byte of this one-entry file; 2 checks that any non-zero
    // value reads as true.
    b[b.size() - 2] = 2;  // loose byte
    ASSERT_TRUE(parse_cache(b.data(), b.size(), "s", lib));
    EXPECT_EQ(lib.entries[0].category, 9);
    EXPECT_TRUE(lib.entries[0].loose);
}

// The archives' report rides ahead of the entries and comes back whole; a
// cache without it says so, and the entries are the same either way.
TEST(IndexCache, KeepsTheArchivesReport) {
    AssetLibrary lib = sample();
    lib.archive_report = true;
    lib.deciphered_archives = 3;
    lib.unreadable_archives = {"/games/cf/rez/RB001.REZ", "/games/cf/rez/z.rez"};
    // archive_report is set here, so the file carries the report ahead of the entries.
    const std::vector<uint8_t> bytes = encode_cache("sig", lib);
    AssetLibrary back;
    ASSERT_TRUE(parse_cache(bytes.data(), bytes.size(), "sig", back));
    EXPECT_TRUE(back.archive_report);
    EXPECT_EQ(back.deciphered_archives, 3);
    EXPECT_EQ(back.unreadable_archives, lib.unreadable_archives);
    ASSERT_EQ(back.entries.size(), lib.entries.size());  // the report is not an entry
    for (size_t i = 0; i < lib.entries.size(); ++i) EXPECT_EQ(back.entries[i].path, lib.entries[i].path);
    // A prefix that stops inside the report fails like one that stops inside an entry.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
        EXPECT_FALSE(parse_cache(prefix.data(), prefix.size(), "sig", back)) << n;
    }

    lib.archive_report = false;
    const std::vector<uint8_t> without = encode_cache("sig", lib);
    // A file with no report is shorter.
    EXPECT_LT(without.size(), bytes.size());
    AssetLibrary old;
    old.archive_report = true;
    old.unreadable_archives = {"stale"};
    // A stale report in the target is cleared, not left over, when the file has none.
    ASSERT_TRUE(parse_cache(without.data(), without.size(), "sig", old));
    EXPECT_FALSE(old.archive_report);
    EXPECT_TRUE(old.unreadable_archives.empty());
    EXPECT_EQ(old.entries.size(), lib.entries.size());
}
