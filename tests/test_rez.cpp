// Archive directory reader: layouts, header checks, enciphered blocks and damaged input.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "fixtures/rez_writer.h"
#include "library/rez.h"
#include "test_process.h"

using fixtures::rez_dir;
using fixtures::rez_file;
using fixtures::RezNode;
using lodesdk::RezIndexEntry;

namespace {

// Runs rez_index_bytes over the whole vector and returns whatever entries it produced; the success
// flag is stored only when ok is given. The default decoder is an empty ArchiveDecoder, so
// enciphered blocks get no deciphering.
std::vector<RezIndexEntry> index_of(const std::vector<uint8_t>& bytes, bool* ok = nullptr,
                                    const lodesdk::ArchiveDecoder& decoder = {}) {
    std::vector<RezIndexEntry> out;
    bool r = lodesdk::rez_index_bytes(bytes.data(), bytes.size(), decoder, out);
    if (ok) *ok = r;
    return out;
}

// Keeps the entries' order, so comparisons check the listing order as well as the names.
std::vector<std::string> names(const std::vector<RezIndexEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
}

// Three levels deep (root, WORLDS, SUB), with a record between two directories and a file with an
// empty type code. TD_CANYON's 300 bytes give a size that does not fit in one byte.
RezNode sample_tree() {
    return rez_dir("", {
        rez_file("README", "TXT", "hello"),
        rez_dir("WORLDS", {rez_file("TD_CANYON", "DAT", std::string(300, 'w')),
                           rez_dir("SUB", {rez_file("deep.dtx", "DTX", "d")})}),
        rez_file("NOTYPE", "", "x"),
        rez_dir("TEX", {rez_file("WALL01", "DTX", "wall")}),
    });
}

const lodesdk::ArchiveDecoder kNoDecoder;

// Key for fixtures::test_cipher; the wrong-key cases use {1, 2, 3} instead.
std::vector<uint8_t> key_a = {0x13, 0x57, 0x9B, 0xDF, 0x21};

}  // namespace

// Depth first here means a directory's records are taken in order and a sub-directory is listed in
// full before the records after it. So all of WORLDS, including SUB, comes between README and
// NOTYPE. Names are "/"-joined paths without the type code, which is reported in ext.
TEST(Rez, ListsNestedFilesDepthFirstWithRanges) {
    std::vector<uint8_t> bytes = fixtures::write_rez(sample_tree());
    bool ok = false;
    auto list = index_of(bytes, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(names(list), (std::vector<std::string>{"/README", "/WORLDS/TD_CANYON", "/WORLDS/SUB/deep.dtx",
                                                     "/NOTYPE", "/TEX/WALL01"}));
    EXPECT_EQ(list[0].ext, "TXT");
    EXPECT_EQ(list[1].ext, "DAT");
    EXPECT_EQ(list[3].ext, "");  // type code bytes all 0
    EXPECT_EQ(list[1].size, 300u);
    // The ranges point at the files' bytes.
    EXPECT_EQ(std::string(bytes.begin() + list[4].offset, bytes.begin() + list[4].offset + list[4].size), "wall");
    EXPECT_EQ(std::string(bytes.begin() + list[0].offset, bytes.begin() + list[0].offset + list[0].size), "hello");
}

TEST(Rez, ReadsFromDiskLikeFromMemory) {
    // The folder name carries the process id so that test processes running at the same time do
    // not share a path.
    auto dir = std::filesystem::temp_directory_path() / ("kst_rez_" + std::to_string(test_process::process_id()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "a.rez").string();
    ASSERT_TRUE(fixtures::write_rez_file(path, sample_tree()));
    std::vector<RezIndexEntry> list;
    ASSERT_TRUE(lodesdk::rez_index(path, kNoDecoder, list));
    // The file read must list the same names, in the same order, as the in-memory read of the same
    // tree.
    EXPECT_EQ(names(list), names(index_of(fixtures::write_rez(sample_tree()))));
    EXPECT_FALSE(lodesdk::rez_index((dir / "missing.rez").string(), kNoDecoder, list));
    std::filesystem::remove_all(dir);
}

// Every case applies the writer's tail and hex options to all three records, including the
// directory. The expected listing never changes, so the reader's result must not depend on these
// variations.
TEST(Rez, NameTailsAndHexTexts) {
    struct Case { int tail; bool hex; };
    const Case cases[] = {{0, true}, {1, false}, {1, true}, {2, false}, {3, false}, {4, false}, {4, true}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tail " << c.tail << " hex " << c.hex);
        RezNode a = rez_file("A.DTX", "DTX", "aaaa");
        RezNode sub = rez_dir("D", {rez_file("B", "LTB", "bb")});
        RezNode last = rez_file("C", "DAT", "c");
        for (RezNode* n : {&a, &sub, &last}) {
            n->tail = c.tail;
            n->hex = c.hex;
        }
        // The records after the directory D check that a varied record does not shift where the
        // next one is read.
        auto list = index_of(fixtures::write_rez(rez_dir("", {a, sub, last})));
        EXPECT_EQ(names(list), (std::vector<std::string>{"/A.DTX", "/D/B", "/C"}));
    }
}

TEST(Rez, HeaderChecks) {
    std::vector<uint8_t> good = fixtures::write_rez(sample_tree());
    // mark is the index of the first 0x1A byte. set32 writes the root block position at mark + 5
    // and its size at mark + 9, as 32-bit little-endian values.
    size_t mark = 0;
    while (good[mark] != 0x1A) ++mark;
    auto set32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    struct Case { const char* fault; std::function<void(std::vector<uint8_t>&)> damage; };
    // The header needs at least 256 bytes, with the 0x1A marker and the eight bytes of fields
    // after it inside them. In the third case the marker is moved to 250, so the fields occupy 255
    // to 262 and run past byte 256. In the last case the position 0xFFFFFFF0 plus the size 0x20
    // wraps to 0x10 in 32 bits, which must be rejected rather than read from the start of the
    // file.
    const Case cases[] = {
        {"255 bytes", [](std::vector<uint8_t>& b) { b.assign(255, 0x1A); }},
        {"no 0x1A in the first 256 bytes", [&](std::vector<uint8_t>& b) { b[mark] = ' '; }},
        {"fields after 0x1A past 256 bytes",
         [&](std::vector<uint8_t>& b) { b[mark] = ' '; for (size_t i = 0; i < 250; ++i) if (b[i] == 0x1A) b[i] = 0; b[250] = 0x1A; }},
        {"root position 0", [&](std::vector<uint8_t>& b) { set32(b, mark + 5, 0); }},
        {"root size 0", [&](std::vector<uint8_t>& b) { set32(b, mark + 9, 0); }},
        {"root past the end", [&](std::vector<uint8_t>& b) { set32(b, mark + 9, static_cast<uint32_t>(b.size())); }},
        {"root position wraps", [&](std::vector<uint8_t>& b) { set32(b, mark + 5, 0xFFFFFFF0u); set32(b, mark + 9, 0x20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        std::vector<uint8_t> b = good;
        c.damage(b);
        bool ok = true;
        auto list = index_of(b, &ok);
        // A rejected header also leaves the output empty, not partly filled.
        EXPECT_FALSE(ok);
        EXPECT_TRUE(list.empty());
    }
}

TEST(Rez, EncipheredBlocksNeedTheDecoder) {
    // Wraps test_cipher with the key captured by copy. The reader calls it with the block bytes,
    // their length and a position.
    auto cipher = [](const std::vector<uint8_t>& key) {
        return [key](uint8_t* b, size_t n, uint64_t pos) { fixtures::test_cipher(key, b, n, pos); };
    };
    RezNode tree = sample_tree();
    // Enciphers both the root and WORLDS, so a right-key read has to decipher two separate blocks.
    tree.enciphered = true;
    tree.children[1].enciphered = true;  // WORLDS
    std::vector<uint8_t> bytes = fixtures::write_rez(tree, cipher(key_a));

    bool ok = false;
    EXPECT_TRUE(index_of(bytes, &ok).empty());
    EXPECT_TRUE(ok);  // a valid header with an unreadable root still counts as read

    // With the right key, the listing equals that of the same tree stored plain.
    auto list = index_of(bytes, &ok, cipher(key_a));
    EXPECT_EQ(names(list), names(index_of(fixtures::write_rez(sample_tree()))));

    // A decoder with the wrong key leaves the raw block, which lists nothing.
    EXPECT_TRUE(index_of(bytes, &ok, cipher({1, 2, 3})).empty());

    // Plain blocks are never passed to the decoder.
    int calls = 0;
    // The counting decoder shows that the reader asks the decoder only for blocks marked
    // enciphered.
    index_of(fixtures::write_rez(sample_tree()), &ok, [&](uint8_t*, size_t, uint64_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(Rez, SaysWhatBecameOfTheRootBlock) {
    using lodesdk::RezRootState;
    // The explicit ArchiveDecoder return type lets the result be stored directly in Case::decoder.
    auto cipher = [](const std::vector<uint8_t>& key) -> lodesdk::ArchiveDecoder {
        return [key](uint8_t* b, size_t n, uint64_t pos) { fixtures::test_cipher(key, b, n, pos); };
    };
    RezNode root_enciphered = sample_tree();
    root_enciphered.enciphered = true;
    RezNode sub_enciphered = sample_tree();
    // Here the root is stored plain, so it reports plain even without a decoder, and WORLDS is the
    // only enciphered block.
    sub_enciphered.children[1].enciphered = true;  // only WORLDS: the root reads as stored
    const std::vector<uint8_t> plain = fixtures::write_rez(sample_tree());
    const std::vector<uint8_t> enc = fixtures::write_rez(root_enciphered, cipher(key_a));
    const std::vector<uint8_t> sub = fixtures::write_rez(sub_enciphered, cipher(key_a));
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
        lodesdk::ArchiveDecoder decoder;
        RezRootState root;
        bool lists;
    };
    const Case cases[] = {
        {"plain, no decoder", &plain, {}, RezRootState::plain, true},
        {"plain, decoder never asked", &plain, cipher(key_a), RezRootState::plain, true},
        {"enciphered root, no decoder", &enc, {}, RezRootState::no_decoder, false},
        {"enciphered root, right key", &enc, cipher(key_a), RezRootState::deciphered, true},
        {"enciphered root, wrong key", &enc, cipher({1, 2, 3}), RezRootState::undecodable, false},
        {"only a sub-directory enciphered", &sub, {}, RezRootState::plain, true},
    };
    for (const Case& c : cases) {
        std::vector<RezIndexEntry> out;
        lodesdk::RezIndexInfo info;
        // Starting from a value that no plain case expects means those cases pass only if the call
        // actually writes info.root.
        info.root = RezRootState::undecodable;  // overwritten on success
        // Every case, including those that list nothing, must still return true because the header
        // is valid.
        ASSERT_TRUE(lodesdk::rez_index_bytes(c.bytes->data(), c.bytes->size(), c.decoder, out, &info)) << c.what;
        EXPECT_EQ(info.root, c.root) << c.what;
        EXPECT_EQ(!out.empty(), c.lists) << c.what;
        // rez_root_unreadable must be true exactly for the states that list nothing, here
        // no_decoder and undecodable.
        EXPECT_EQ(lodesdk::rez_root_unreadable(info.root), !c.lists) << c.what;
    }
}

TEST(Rez, DamagedRecordsEndTheirBlockOnly) {
    // Name lengths 0 and 128, and a type above 1, end the block they are in;
    // records before them and other blocks are kept.
    auto damaged = [](uint32_t field_value, size_t field_offset) {
        // KEEP comes before the damaged record and AFTER comes after it. The expected result keeps
        // KEEP and drops AFTER.
        RezNode tree = rez_dir("", {rez_file("KEEP", "DTX", "k"), rez_file("BAD", "DTX", "b"),
                                    rez_file("AFTER", "DTX", "a")});
        std::vector<uint8_t> b = fixtures::write_rez(tree);
        // Find the BAD record: its name is preceded by the name length at +28.
        size_t at = 0;
        // The search starts at 256 to skip the header. The test relies on file records having
        // their type at +0, the name length at +28 and the name at +32, so the record starts 32
        // bytes before "BAD".
        for (size_t i = 256; i + 3 < b.size(); ++i)
            if (b[i] == 'B' && b[i + 1] == 'A' && b[i + 2] == 'D') at = i - 32;
        for (int i = 0; i < 4; ++i) b[at + field_offset + i] = static_cast<uint8_t>(field_value >> (8 * i));
        return b;
    };
    // The first three cases set the name length to 0, 128 and 0xFFFFFFFF; the last sets the record
    // type to 2.
    for (auto [value, offset] : {std::pair<uint32_t, size_t>{0, 28}, {128, 28}, {0xFFFFFFFF, 28}, {2, 0}}) {
        SCOPED_TRACE(testing::Message() << "value " << value << " at " << offset);
        EXPECT_EQ(names(index_of(damaged(value, offset))), std::vector<std::string>{"/KEEP"});
    }
    // A name of 127 bytes is still fine.
    auto list = index_of(fixtures::write_rez(rez_dir("", {rez_file(std::string(127, 'n'), "DTX", "x")})));
    ASSERT_EQ(list.size(), 1u);
    // A 127-byte stored name plus the leading "/" gives 128.
    EXPECT_EQ(list[0].name.size(), 128u);
}

TEST(Rez, DepthLimitAndLoops) {
    // Thirteen nested directories below the root, each with one file.
    RezNode deepest = rez_dir("L13", {rez_file("F13", "DTX", "x")});
    // Built from the inside out: each level holds its own file first, then the next deeper
    // directory.
    for (int d = 12; d >= 1; --d)
        deepest = rez_dir("L" + std::to_string(d), {rez_file("F" + std::to_string(d), "DTX", "x"), deepest});
    auto list = index_of(fixtures::write_rez(rez_dir("", {deepest})));
    ASSERT_EQ(list.size(), 12u);  // directories at depth 1..12 list their file; depth 13 is skipped
    // The last entry is F12, so the listing stops before L13's file.
    EXPECT_EQ(list.back().name.substr(list.back().name.size() - 4), "/F12");

    // Directory records pointing back at their own block (many of them) do not loop or blow up.
    RezNode tree = rez_dir("", {rez_file("A", "DTX", "a")});
    for (int i = 0; i < 8; ++i) tree.children.push_back(rez_dir("S" + std::to_string(i), {rez_file("X", "DTX", "x")}));
    std::vector<uint8_t> b = fixtures::write_rez(tree);
    size_t mark = 0;
    while (b[mark] != 0x1A) ++mark;
    // Reads the root block's position and size back from the header, in little-endian order.
    uint32_t root_pos = b[mark + 5] | b[mark + 6] << 8 | b[mark + 7] << 16 | uint32_t(b[mark + 8]) << 24;
    uint32_t root_size = b[mark + 9] | b[mark + 10] << 8 | b[mark + 11] << 16 | uint32_t(b[mark + 12]) << 24;
    // The test relies on directory records having type 1 at +0, the block position at +4, the
    // block size at +8, the name length at +16 and the name at +20. "S0" to "S7" have length 2.
    for (size_t i = root_pos; i + 20 <= root_pos + root_size; ++i) {
        if (b[i] == 1 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 0 && b[i + 16] == 2 && b[i + 20] == 'S') {
            // Points every S directory at the root block itself. Only "/A" is expected, so a block
            // that is already being read is not listed again through these records.
            for (int k = 0; k < 4; ++k) b[i + 4 + k] = static_cast<uint8_t>(root_pos >> (8 * k));
            for (int k = 0; k < 4; ++k) b[i + 8 + k] = static_cast<uint8_t>(root_size >> (8 * k));
        }
    }
    EXPECT_EQ(names(index_of(b)), std::vector<std::string>{"/A"});

    // A sub-directory whose block lies past the end of the file is skipped; the rest is listed.
    std::vector<uint8_t> c = fixtures::write_rez(sample_tree());
    // Only TEX matches (name length 3 and "TEX"). Its block position becomes 0xF0F0F0F0, far past
    // the end, and only its file is expected to be missing.
    for (size_t i = 256; i + 23 <= c.size(); ++i)
        if (c[i] == 1 && c[i + 16] == 3 && c[i + 20] == 'T' && c[i + 21] == 'E' && c[i + 22] == 'X')
            for (int k = 0; k < 4; ++k) c[i + 4 + k] = 0xF0;
    EXPECT_EQ(names(index_of(c)),
              (std::vector<std::string>{"/README", "/WORLDS/TD_CANYON", "/WORLDS/SUB/deep.dtx", "/NOTYPE"}));
}

TEST(Rez, TruncatedAndScrambledInputStaysInBounds) {
    RezNode tree = sample_tree();
    tree.children[1].enciphered = true;
    auto decoder = [](uint8_t* b, size_t n, uint64_t pos) { fixtures::test_cipher(key_a, b, n, pos); };
    const std::vector<uint8_t> good = fixtures::write_rez(tree, decoder);
    // The prefix lengths run from 0 to size - 1, so each one is shorter than the full archive and
    // each read is expected to fail with an empty listing.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> prefix(good.begin(), good.begin() + n);  // own buffer: overreads are caught
        bool ok = true;
        auto list = index_of(prefix, &ok, decoder);
        // The root block is last in the file: every prefix cuts it.
        EXPECT_FALSE(ok) << n;
        EXPECT_TRUE(list.empty());
    }
    // A fixed seed makes the damaged inputs the same on every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> b = good;
        int flips = 1 + static_cast<int>(rng() % 8);
        // Bytes in the first 256 are left alone, so the header usually passes and the directory
        // walk is exercised. The result is not checked; only that each call returns is.
        for (int i = 0; i < flips; ++i) b[256 + rng() % (b.size() - 256)] = static_cast<uint8_t>(rng());
        index_of(b, nullptr, decoder);
    }
}
