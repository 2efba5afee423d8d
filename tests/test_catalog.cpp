// Catalog: classification, groups of every category, table names, trees.
#include <gtest/gtest.h>

#include "library/catalog.h"
#include "library/asset_library.h"

namespace {

// Builds an unclassified entry; size defaults to 0 and loose to false, so callers name only what a
// case needs.
AssetRef ref(const std::string& path, const std::string& ext, uint32_t size = 0, bool loose = false) {
    AssetRef e;
    e.path = path;
    e.ext = ext;
    e.size = size;
    e.loose = loose;
    return e;
}

// Classifies and groups; "rejected" when the catalog refuses the file.
std::string place(AssetRef e) {
    // classify fills in the entry's category and returns false to refuse it; group_of then works
    // out the group from the classified entry.
    if (!classify(e)) return "rejected";
    return std::string(category_name(e.category)) + ": " + group_of(e);
}

}  // namespace

TEST(Catalog, ClassifiesAndGroups) {
    // The two canyon rows differ only in size: a packed map of 65536 bytes is kept and one of
    // 65535 is refused, while a loose copy of size 0 is kept; a .txt file is refused outright.
    const std::pair<AssetRef, const char*> cases[] = {
        {ref("/worlds/TD_canyon.dat", "DAT", 65536), "Maps: Team deathmatch"},
        {ref("/worlds/TD_canyon.dat", "DAT", 65535), "rejected"},
        {ref("worlds/TD_canyon.dat", "DAT", 0, true), "Maps: Team deathmatch"},
        {ref("/worlds/x.dat", "DAT", 0), "Maps: Other"},
        {ref("/w/TMDM_A.dat", "DAT", 0), "Maps: Team deathmatch"},
        {ref("/w/gm_house.dat", "DAT", 0), "Maps: Ghost mode"},
        {ref("/w/BLOCK_RUSH1.dat", "DAT", 0), "Maps: Rush"},
        {ref("/w/city_tm2.dat", "DAT", 0), "Maps: Team match"},
        {ref("/w/x_camera.dat", "DAT", 0), "Maps: Cutscenes"},
        {ref("/w/opening_1.dat", "DAT", 0), "Maps: Cutscenes"},
        {ref("/models/playerview/PV-AK47_GOLD.ltb", "LTB"), "Weapons: First person/AK47"},
        {ref("/models/weapons/M_16A4_x.ltb", "LTB"), "Weapons: World models/M_16A4"},
        {ref("/models/weapons/M_16A4.ltb", "LTB"), "Weapons: World models/M_16A4"},
        {ref("/models/weapons/qv_deagle-b.ltb", "LTB"), "Weapons: World models/DEAGLE"},
        {ref("/models/weapons/_x.ltb", "LTB"), "Weapons: World models/_X"},
        {ref("/models/character/gr/FOX_BODY_gr.ltb", "LTB"), "Characters: Mercenaries/Fox"},
        {ref("/models/character/armmodel/hand.ltb", "LTB"), "Characters: First-person arms"},
        {ref("/models/character/M-MOTION_a.ltb", "LTB"), "Characters: Animation sets"},
        {ref("/models/character/zombie/ai_boss1.ltb", "LTB"), "Characters: AI and bosses/Zombie"},
        {ref("/models/character/GR_MEN/x.ltb", "LTB"), "Characters: Other/Gr Men"},
        {ref("/models/character/x.ltb", "LTB"), "Characters: Other"},
        {ref("/models/socketitem/basic/sniper/hat.ltb", "LTB"), "Gear: Mercenary sets/Sniper"},
        {ref("/models/socketitem/Hats/cap.ltb", "LTB"), "Gear: Hats"},
        {ref("/models/pvitem/gloves/g.ltb", "LTB"), "Gear: First-person items/Gloves"},
        {ref("/x/acc_sd/s.ltb", "LTB"), "Gear: First-person items/Sleeve decals"},
        {ref("/models/props/barrel.ltb", "LTB"), "Props: Props"},
        {ref("/barrel.ltb", "LTB"), "Props: Other"},
        {ref("/FX/muzzle/flash/a.ltb", "LTB"), "Effects: Muzzle"},
        {ref("/fxm.ltb", "LTB"), "Effects: Effects"},
        {ref("/ui/itemicon/rifle/ak.dtx", "DTX"), "Textures: Item icons/Small/Rifle"},
        {ref("/ui/mark/customkillmark/gold/a.dtx", "DTX"), "Textures: Kill marks/Gold"},
        {ref("/ui/mark/a.dtx", "DTX"), "Textures: Kill marks"},
        {ref("/clanmark/Red_Team/a.dtx", "DTX"), "Textures: Clan marks/Red Team"},
        {ref("/modeltextures/playerview/a.dtx", "DTX"), "Textures: Weapons/First person"},
        {ref("/modeltextures/character/fox/a.dtx", "DTX"), "Textures: Characters/Fox"},
        {ref("/modeltextures/pvitem/glove/a.dtx", "DTX"), "Textures: Gear/Glove"},
        {ref("/maps/dust/WALL_TEX/a.dtx", "DTX"), "Textures: Maps/Dust"},
        {ref("/tex/ui/a.dtx", "DTX"), "Textures: Interface"},
        {ref("/modeltextures/props/a.dtx", "DTX"), "Textures: Models/Props"},
        {ref("/WEAPON_SKINS/a.dtx", "DTX"), "Textures: Other/Weapon Skins"},
        {ref("a.png", "PNG", 0, true), "Textures: Other"},
        {ref("/sound/Weapons/AK/fire/x/a.wav", "WAV"), "Sounds: Sound/Weapons/Ak"},
        {ref("/a.enc", "ENC"), "Game data: Other"},
        {ref("/shaders/x.fxo", "FXO"), "Shaders: Shaders"},
        {ref("/a.txt", "TXT"), "rejected"},
    };
    // place takes its entry by value, so classifying inside it cannot affect the table or later
    // cases.
    for (const auto& [e, want] : cases) EXPECT_EQ(place(e), want) << e.path;
}

TEST(Catalog, PrettyKeepsMixedCase) {
    // Underscores become spaces and each word starts upper-case; all-capital words are lowered
    // after their first letter, mixed-case words keep their inner capitals, and each hyphenated
    // part is capitalised.
    EXPECT_EQ(catalog_pretty("WEAPON_SKINS"), "Weapon Skins");
    EXPECT_EQ(catalog_pretty("weapon-skins x"), "Weapon-Skins X");
    EXPECT_EQ(catalog_pretty("MixedCase_Name"), "MixedCase Name");
    EXPECT_EQ(catalog_pretty(""), "");
}

TEST(Catalog, TreesSortCollapseAndName) {
    AssetLibrary lib;
    // Entries are appended in call order, so the indexes checked below follow these calls: 0 and 1
    // props, 2 to 5 textures, 6 and 7 weapons.
    auto add = [&](const std::string& path, const std::string& ext) {
        AssetRef e = ref(path, ext, 70000);
        ASSERT_TRUE(classify(e));
        lib.entries.push_back(e);
    };
    // Props: group "One" holds entries itself, so nothing collapses.
    add("/models/One/x/b.ltb", "LTB");
    // Added after b.ltb, so the expected order {1, 0} shows that entries are sorted by name, not
    // by insertion.
    add("/models/One/x/a.ltb", "LTB");
    // Textures: "Other" last, case-insensitive merging keeps the first spelling.
    add("/zeta/a.dtx", "DTX");                // Other/Zeta
    add("/ui/namecard/Cards/b.dtx", "DTX");   // Name cards/Cards
    add("/ui/namecard/CARDS/a.dtx", "DTX");   // Name cards/Cards (pretty) merges
    add("/clanmark/a.dtx", "DTX");            // Clan marks
    // Weapons with a table name.
    add("/models/weapons/ak47_gr.ltb", "LTB");
    add("/models/weapons/m4.ltb", "LTB");
    // The ak47 row has a display name; the m4 row has only a texture list, and its entry's
    // table_name stays empty.
    lib.tables.entries["ak47"] = TableEntry{"AK-47", {}};
    lib.tables.entries["m4"] = TableEntry{"", {"x.dtx"}};
    // The catalog trees and the entries' group and table_name fields checked below are filled in
    // by this call.
    rebuild_indexes(lib);

    const CatalogNode& props = lib.catalog.categories[kCategoryProps].root;
    EXPECT_EQ(lib.catalog.categories[kCategoryProps].count, 2);
    // The props root keeps an empty name because its single child "One" holds entries itself.
    EXPECT_EQ(props.name, "");
    ASSERT_EQ(props.children.size(), 1u);
    EXPECT_EQ(props.children[0].name, "One");
    // Entries sorted by file name.
    EXPECT_EQ(props.children[0].entries, (std::vector<int>{1, 0}));

    const CatalogNode& tex = lib.catalog.categories[kCategoryTextures].root;
    // Three top groups, with "Other" last; entry 2 under Other/Zeta is the fourth entry in the
    // count of 4.
    ASSERT_EQ(tex.children.size(), 3u);
    EXPECT_EQ(tex.children[0].name, "Clan marks");
    EXPECT_EQ(tex.children[1].name, "Name cards");
    EXPECT_EQ(tex.children[2].name, "Other");
    ASSERT_EQ(tex.children[1].children.size(), 1u);
    EXPECT_EQ(tex.children[1].children[0].name, "Cards");
    // Both spellings merge into one "Cards" node named after the first spelling; a.dtx (entry 4)
    // sorts before b.dtx (entry 3).
    EXPECT_EQ(tex.children[1].children[0].entries, (std::vector<int>{4, 3}));
    EXPECT_EQ(tex.count, 4);

    EXPECT_EQ(lib.entries[6].table_name, "AK-47");  // "_gr" dropped for the lookup
    EXPECT_EQ(lib.entries[7].table_name, "");
    EXPECT_EQ(lib.entries[6].group, "World models/AK47");
}

TEST(Catalog, CollapsesSingleChains) {
    AssetLibrary lib;
    for (const char* p : {"/snd/one/two/three/a.wav", "/snd/one/two/three/b.wav"}) {
        AssetRef e = ref(p, "WAV");
        ASSERT_TRUE(classify(e));
        lib.entries.push_back(e);
    }
    // Sounds take three folders: group "Snd/One/Two"
    rebuild_indexes(lib);
    const CatalogNode& root = lib.catalog.categories[kCategorySounds].root;
    // A root with one child and no entries takes on the chain's names, leaving "Two" as the node
    // that holds both entries.
    EXPECT_EQ(root.name, "Snd/One");
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].name, "Two");
    EXPECT_EQ(root.children[0].entries.size(), 2u);
    EXPECT_EQ(root.count, 2);
    EXPECT_STREQ(category_name(8), "Game data");
    // An index past the last category gives an empty name rather than a failure.
    EXPECT_STREQ(category_name(10), "");
}

// The catalog works a group out once per run of entries in one folder; an
// entry whose name changes its group (a kill-mark word, a name starting with
// "map", a folder of dots only) must still get the group its own path gives.
TEST(Catalog, GroupsPerFolderRunMatchEachEntrysOwnGroup) {
    AssetLibrary lib;
    const std::pair<const char*, const char*> files[] = {
        {"/tex/a.dtx", "DTX"},          {"/tex/KillMark_a.dtx", "DTX"}, {"/tex/b.dtx", "DTX"},
        {"/tex/MAPx.dtx", "DTX"},       {"/tex/kill_mark.dtx", "DTX"},  {"/tex/c.dtx", "DTX"},
        {"\\tex\\d.dtx", "DTX"},        {"/TEX/e.dtx", "DTX"},          {"/./a.dtx", "DTX"},
        {"/./map.dtx", "DTX"},          {"/./fxa.dtx", "DTX"},          {"/map.dtx", "DTX"},
        {"/x.dtx", "DTX"},              {"/ui/mark/a.dtx", "DTX"},      {"/ui/mark/killmark_b.dtx", "DTX"},
        {"/models/weapons/ak.ltb", "LTB"}, {"/models/weapons/m4.ltb", "LTB"},
        {"/models/character/fox_body.ltb", "LTB"}, {"/models/character/ai_x.ltb", "LTB"},
        {"/models/props/a.ltb", "LTB"}, {"/tex/f.dtx", "DTX"},          {"/models/props/b.ltb", "LTB"},
        {"/w/TD_a.dat", "DAT"},         {"/w/GM_b.dat", "DAT"},         {"/sound/x/a.wav", "WAV"},
        {"/./s.wav", "WAV"},            {"/.fx/a.ltb", "LTB"},          {"/./fx.ltb", "LTB"},
    };
    // All entries go into one library in listing order, so runs from the same folder sit next to
    // each other, broken by names that change the group.
    for (const auto& [path, ext] : files) {
        AssetRef e = ref(path, ext, 70000);
        ASSERT_TRUE(classify(e)) << path;
        lib.entries.push_back(e);
    }
    rebuild_indexes(lib);
    // Each stored group must equal what group_of gives for that entry alone, whatever entries come
    // before it.
    for (const AssetRef& e : lib.entries) EXPECT_EQ(e.group.str(), group_of(e)) << e.path.str();
    // Spot checks that the table above exercises the name rules at all.
    EXPECT_EQ(lib.entries[1].group, "Kill marks");
    EXPECT_EQ(lib.entries[3].group, "Maps");
    // Entry 5 follows kill_mark.dtx in the same folder and must get the folder's group again, not
    // the previous entry's group.
    EXPECT_EQ(lib.entries[5].group, "Other/Tex");
}

// Entries within a node are sorted by their lower-case names, bytes compared
// unsigned (so UTF-8 names come after ASCII ones), then in entry order.
TEST(Catalog, EntriesSortByLowerNameThenEntryOrder) {
    AssetLibrary lib;
    // The last three share their first eight bytes and differ after them.
    for (const char* path : {"/zz/b.dtx", "/zz/\xC3\xA9.dtx", "/zz/B.dtx", "/zz/a.dtx", "/zz/ab.dtx", "/zz/A.dtx",
                             "/zz/longname_b.dtx", "/zz/LONGNAME_a.dtx", "/zz/longname.dtx"}) {
        AssetRef e = ref(path, "DTX");
        ASSERT_TRUE(classify(e));
        lib.entries.push_back(e);
    }
    rebuild_indexes(lib);
    const CatalogNode& tex = lib.catalog.categories[kCategoryTextures].root;
    ASSERT_EQ(tex.children.size(), 1u);
    // Trace: a (3) and A (5) tie on the lower-case name and keep entry order, then come ab (4), b
    // (0) and B (2); longname.dtx (8) precedes longname_a (7) because '.' is below '_'; entry 1,
    // whose first byte compared unsigned is above 0x7F, comes last.
    EXPECT_EQ(tex.children[0].entries, (std::vector<int>{3, 5, 4, 0, 2, 8, 7, 6, 1}));
}
