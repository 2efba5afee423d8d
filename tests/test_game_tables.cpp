// Game tables: parsing, merging by model key, decoding, reading RB001.REZ.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/rez_writer.h"
#include "fixtures/table_writer.h"
#include "library/game_tables.h"
#include "test_process.h"

namespace fs = std::filesystem;

TEST(GameTables, ModelKeys) {
    const std::pair<const char*, const char*> cases[] = {
        {"models\\weapons\\AK47.LTB", "ak47"}, {"/models/weapons/ak47.ltb", "ak47"}, {"ak47", "ak47"},
        {"a/b.name.ltb", "b.name"},            {"a/long.ltbx", "long.ltbx"},          {"x.", "x"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(model_key(in), out) << in;
}

TEST(GameTables, ParsesNestedLists) {
    const char* text =
        "// header (not a node\n"
        ")\n"                                          // unbalanced: depth stays 0
        "(Weapon \"ignored at depth 1\"\n"
        "  (WeaponName \"AK \\\"Gold\\\"\") // comment ( here\n"
        "  (ModelFileName \"models\\weapons\\AK47.LTB\")\n"
        "  (Deep (Deeper \"ignored\"))\n"
        ")\n"
        "(\tCharacter\r\n (SkinFileName \"a\") (SkinFileName \"b\"))";
    std::vector<TableRecord> r = parse_tables(text);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, "Weapon");
    ASSERT_EQ(r[0].fields.size(), 2u);
    EXPECT_EQ(r[0].fields[0], (std::pair<std::string, std::string>{"WeaponName", "AK \"Gold\""}));
    EXPECT_EQ(r[0].fields[1].second, "models\\weapons\\AK47.LTB");
    // The kind is still found after a tab, and the CR before the line feed counts as whitespace.
    EXPECT_EQ(r[1].kind, "Character");
    EXPECT_EQ(r[1].fields.size(), 2u);  // repeated fields are all kept

    // Broken text never reads past its end.
    for (const char* bad : {"(", "(W (F \"unterminated", "\"", "//", "(W (F \"\\", ")))((("}) parse_tables(bad);
}

// Records merge by the model key of ModelFileName. The first record for a key keeps its name and
// skins, so the later Weapon whose FOX.ltb has the same key as the Character gets no entry of its
// own. Mode records add nothing.
TEST(GameTables, MergesFirstNameAndSkins) {
    GameTables t;
    merge_records(parse_tables(fixtures::table_text({
                      {"Character", {{"WeaponName", "Fox"}, {"ModelFileName", "m\\FOX.LTB"}, {"SkinFileName", "fox.dtx"}}},
                      {"Weapon",
                       {{"WeaponName", "AK-47"},
                        {"ModelFileName", "models\\weapons\\AK47.LTB"},
                        {"SkinFileName2", "two.dtx"},
                        {"SkinFileName", "one.dtx"},
                        {"SkinFileName3", "three.dtx"},
                        {"PViewModelFileName", "models\\playerview\\PV-AK47.LTB"},
                        {"PViewSkinFileName1", "pv.dtx"}}},
                      {"Weapon", {{"WeaponName", "Other"}, {"ModelFileName", "FOX.ltb"}, {"SkinFileName", "x.dtx"}}},
                      {"Mode", {{"WeaponName", "no"}, {"ModelFileName", "mode.ltb"}}},
                  })),
                  t);
    const TableEntry* ak = t.find_entry("/models/weapons/ak47.ltb");
    ASSERT_NE(ak, nullptr);
    EXPECT_EQ(ak->name, "AK-47");
    // Skins are ordered by slot: plain SkinFileName is slot one, then SkinFileName2 and
    // SkinFileName3, whatever order the fields came in.
    EXPECT_EQ(ak->skins, (std::vector<std::string>{"one.dtx", "two.dtx", "three.dtx"}));
    // The player-view model becomes a separate entry, with skins taken from the PViewSkinFileName
    // fields.
    const TableEntry* pv = t.find_entry("PV-AK47.LTB");
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(pv->skins, std::vector<std::string>{"pv.dtx"});
    const TableEntry* fox = t.find_entry("fox");
    ASSERT_NE(fox, nullptr);
    EXPECT_EQ(fox->name, "Fox");  // the earlier record keeps its name and skins
    EXPECT_EQ(fox->skins, std::vector<std::string>{"fox.dtx"});
    EXPECT_EQ(t.find_entry("mode.ltb"), nullptr);
}

TEST(GameTables, DecodeAndReadFromArchive) {
    // A leading UTF-8 byte order mark is dropped, leaving the list text.
    EXPECT_EQ(decode_table({0xEF, 0xBB, 0xBF, '(', 'W', ')'}), "(W)");
    EXPECT_EQ(decode_table({0x13, 0x00, 0x9A, '('}), "");  // not text: scrambled
    // Empty input gives empty text, the same as data that is not text.
    EXPECT_EQ(decode_table({}), "");

    // The process id in the name keeps test processes that run side by side out of each other's
    // directories.
    fs::path dir = fs::temp_directory_path() / ("kst_tables_" + std::to_string(test_process::process_id()));
    fs::create_directories(dir / "sub");
    std::string weapons = fixtures::table_text({{"Weapon", {{"WeaponName", "M4"}, {"ModelFileName", "m4.ltb"}}}});
    std::string characters =
        fixtures::table_text({{"Character", {{"WeaponName", "Fox"}, {"ModelFileName", "fox.ltb"}}}});
    // The archive sits in a subdirectory and has a lower-case name, so matching on RB001.REZ must
    // ignore case and not depend on where the file lies.
    ASSERT_TRUE(fixtures::write_rez_file((dir / "sub" / "rb001.rez").string(), fixtures::rb001_tree(weapons, characters)));
    // Same tables in an archive with another name: not read.
    ASSERT_TRUE(fixtures::write_rez_file(
        (dir / "rb002.rez").string(),
        fixtures::rb001_tree(fixtures::table_text({{"Weapon", {{"WeaponName", "X"}, {"ModelFileName", "x.ltb"}}}}), "")));
    GameTables t;
    // A path that does not exist is skipped without stopping the reads that follow it.
    read_game_tables({(dir / "rb002.rez").string(), (dir / "missing" / "RB001.REZ").string(),
                      (dir / "sub" / "rb001.rez").string()},
                     {}, t);
    // One entry comes from each table in the rb001 archive, and none from rb002.
    EXPECT_EQ(t.entries.size(), 2u);
    ASSERT_NE(t.find_entry("m4"), nullptr);
    EXPECT_EQ(t.find_entry("m4")->name, "M4");
    EXPECT_EQ(t.find_entry("fox")->name, "Fox");
    EXPECT_EQ(t.find_entry("x"), nullptr);

    // An enciphered RB001.REZ gives nothing without its decoder, and the tables with it.
    std::vector<uint8_t> key = {9, 8, 7};
    // The same callable enciphers on write and deciphers on read, so the two sides stay in step.
    auto cipher = [&](uint8_t* b, size_t n, uint64_t p) { fixtures::test_cipher(key, b, n, p); };
    fixtures::RezNode tree = fixtures::rb001_tree(weapons, characters);
    // Both the root and its first child are marked, so reading them needs the decoder.
    tree.enciphered = true;
    tree.children[0].enciphered = true;
    ASSERT_TRUE(fixtures::write_rez_file((dir / "RB001.REZ").string(), tree, cipher));
    GameTables none, some;
    // With no decoder the enciphered data gives no entries, and the call does not fail.
    read_game_tables({(dir / "RB001.REZ").string()}, {}, none);
    EXPECT_TRUE(none.entries.empty());
    // The same tables now read through the decoder give both entries.
    read_game_tables({(dir / "RB001.REZ").string()}, cipher, some);
    EXPECT_EQ(some.entries.size(), 2u);
    // The directory is removed only when every ASSERT above has passed.
    fs::remove_all(dir);
}
