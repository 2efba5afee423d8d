// Skin rules: each attempt in its order, the folder preference among textures
// of one name, the similarity threshold on both sides, the prefix rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/skin_rules.h"
#include "library/asset_library.h"

namespace {

// A library of DTX entries (loose, never read) with the given paths.
AssetLibrary texture_library(const std::vector<std::string>& paths) {
    AssetLibrary lib;
    for (const std::string& p : paths) {
        AssetRef e;
        e.path = p;
        e.ext = "DTX";
        e.loose = true;
        e.category = kCategoryTextures;
        lib.entries.push_back(e);
    }
    rebuild_indexes(lib);
    return lib;
}

// The chosen paths per slot ("" for none).
std::vector<std::string> chosen(const AssetLibrary& lib, const std::string& model, const std::vector<SkinPiece>& pieces) {
    std::vector<std::string> out;
    for (int32_t i : choose_model_textures(lib, model, pieces)) out.push_back(i < 0 ? "" : lib.entries[size_t(i)].path);
    return out;
}

}  // namespace

TEST(SkinRules, RatcliffObershelpMatchesAgreeWithPythonDifflib) {
    // Reference counts: sum of difflib.SequenceMatcher(None, a, b, autojunk=False) matching blocks.
    struct Case {
        const char *a, *b;
        size_t matches;
    } cases[] = {{"wikimedia", "wikimania", 7},      {"abcd", "bcda", 3},
                 {"gestaltpatternmatching", "gestaltpractice", 11},
                 {"ak47gold", "ak47goldbl", 8},      {"bxaybxa", "axbyxab", 4},
                 {"mp5navy", "m4a1navyseal", 5},     {"abcabcabc", "cabbac", 4},
                 {"", "abc", 0},                     {"abc", "xyz", 0}};
    for (const Case& c : cases) EXPECT_EQ(ratcliff_obershelp_matches(c.a, c.b), c.matches) << c.a << " / " << c.b;
}

TEST(SkinRules, NameKeyAndTextureFolder) {
    EXPECT_EQ(skin_name_key("PV-AK47_M-Motion_Gold"), "pvak47gold");
    EXPECT_EQ(skin_name_key("--__"), "");
    EXPECT_EQ(model_texture_folder("Models/Weapons/AK47.LTB"), "modeltextures/weapons");
    EXPECT_EQ(model_texture_folder("/models/x.ltb"), "modeltextures");
    EXPECT_EQ(model_texture_folder("props/oldmodels/a/x.ltb"), "props/oldmodels/a");  // not after a '/'
    EXPECT_EQ(model_texture_folder("game/models/models/x.ltb"), "game/modeltextures/models");
    EXPECT_EQ(model_texture_folder("x.ltb"), "");
}

TEST(SkinRules, UnusedSlotsAreEmptyAndCountFollowsTheLargestSlot) {
    AssetLibrary lib = texture_library({"modeltextures/props/crate.dtx", "modeltextures/props/crate_01.dtx",
                                        "modeltextures/props/crate_02.dtx"});
    std::vector<std::string> got = chosen(lib, "models/props/crate.ltb", {{"a", 0}, {"b", 2}});
    EXPECT_EQ(got, (std::vector<std::string>{"modeltextures/props/crate.dtx", "", "modeltextures/props/crate_02.dtx"}));
    // No pieces: one slot, tried with the stem.
    EXPECT_EQ(chosen(lib, "models/props/crate.ltb", {}), (std::vector<std::string>{"modeltextures/props/crate.dtx"}));
    // Slots above 15 count as 15.
    EXPECT_EQ(choose_model_textures(lib, "models/props/crate.ltb", {{"a", 40}}).size(), 16u);
}

TEST(SkinRules, TableSkinsFollowTheRankOfTheUsedSlots) {
    AssetLibrary lib = texture_library({"tex/skin_a.dtx", "tex/skin_b.dtx", "modeltextures/weapons/m4.dtx"});
    lib.tables.entries["m4"].skins = {"tex\\SKIN_A.DTX", "tex/skin_b.dtx"};
    // The table wins over the stem for slot 0; the team suffix is dropped for the lookup.
    std::vector<std::string> got = chosen(lib, "models/weapons/M4_GR.ltb", {{"body", 0}, {"scope", 3}});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "tex/skin_a.dtx");
    EXPECT_EQ(got[3], "tex/skin_b.dtx");
    // A skin that names no texture falls through to the naming rules.
    lib.tables.entries["m4"].skins = {"tex/missing.dtx"};
    EXPECT_EQ(chosen(lib, "models/weapons/m4.ltb", {{"body", 0}})[0], "modeltextures/weapons/m4.dtx");
}

TEST(SkinRules, SameNamePrefersTheModelsTextureFolderThenModelTextures) {
    const std::string a = "other/ak47.dtx", b = "modeltextures/props/ak47.dtx", c = "modeltextures/weapons/ak47.dtx";
    struct Case {
        std::vector<std::string> library;
        std::string expected;
    } cases[] = {{{a, b, c}, c}, {{a, b}, b}, {{a}, a}};
    for (const Case& k : cases) {
        AssetLibrary lib = texture_library(k.library);
        EXPECT_EQ(chosen(lib, "models/weapons/AK47.ltb", {{"gun", 0}})[0], k.expected);
    }
}

TEST(SkinRules, FirstPersonHandsTryPrefixAndTeam) {
    const std::string model = "models/playerview/PV-AK_WOMAN_GR.ltb";
    const std::vector<SkinPiece> pieces = {{"fview-hand", 0}, {"gun", 1}};
    AssetLibrary both = texture_library({"modeltextures/playerview/fview_hand_gr.dtx",
                                         "modeltextures/playerview/fview_hand_woman_gr.dtx"});
    EXPECT_EQ(chosen(both, model, pieces)[0], "modeltextures/playerview/fview_hand_woman_gr.dtx");
    AssetLibrary plain = texture_library({"modeltextures/playerview/fview_hand_gr.dtx"});
    EXPECT_EQ(chosen(plain, model, pieces)[0], "modeltextures/playerview/fview_hand_gr.dtx");
    // Without a team token the team is BL.
    AssetLibrary bl = texture_library({"t/fview_arm_bl.dtx"});
    EXPECT_EQ(chosen(bl, "models/playerview/PV-M4.ltb", {{"fview-arm", 0}})[0], "t/fview_arm_bl.dtx");
}

TEST(SkinRules, ArmModelsTryHandAndArmCandidates) {
    AssetLibrary lib = texture_library({"t/fview_hand_sas.dtx", "t/arm_woman_gr.dtx", "t/hand_bl.dtx"});
    // Slot 0 without "arm" in its names is a hand; the stem loses its ARM_ prefix.
    EXPECT_EQ(chosen(lib, "models/character/armmodel/ARM_SAS.ltb", {{"piece01", 0}})[0], "t/fview_hand_sas.dtx");
    // A slot whose names mention an arm: ARM_ + prefix + team.
    std::vector<std::string> got =
        chosen(lib, "models/character/armmodel/ARM_SAS_WOMAN_GR.ltb", {{"x", 0}, {"left_arm", 1}});
    EXPECT_EQ(got[1], "t/arm_woman_gr.dtx");
}

TEST(SkinRules, BodySlotsTryFaceAndHairFirst) {
    AssetLibrary lib = texture_library({"modeltextures/character/ch_body_m_01.dtx", "modeltextures/character/ch_face_m.dtx",
                                        "modeltextures/character/ch_hair_m.dtx", "modeltextures/character/ch_body_m.dtx"});
    std::vector<std::string> got = chosen(lib, "models/character/CH_BODY_M.ltb", {{"body", 0}, {"head", 1}, {"hair", 2}});
    EXPECT_EQ(got, (std::vector<std::string>{"modeltextures/character/ch_body_m.dtx",
                                             "modeltextures/character/ch_face_m.dtx",
                                             "modeltextures/character/ch_hair_m.dtx"}));
    // Numbered variants when the stem has no _BODY: "_01" before "01".
    AssetLibrary numbered = texture_library({"mt/box01.dtx", "mt/box_01.dtx"});
    EXPECT_EQ(chosen(numbered, "models/box.ltb", {{"a", 0}, {"b", 1}})[1], "mt/box_01.dtx");
}

TEST(SkinRules, PieceNamesThenTrimmedStemThenEarlierSlot) {
    // The piece's own name comes after the stem candidates.
    AssetLibrary names = texture_library({"x/barrel_lid.dtx"});
    EXPECT_EQ(chosen(names, "models/props/drum.ltb", {{"barrel_lid", 0}})[0], "x/barrel_lid.dtx");
    // The stem cut back at '_' (a final _M removed first), stopping below 4 characters.
    AssetLibrary trimmed = texture_library({"x/guard_desert.dtx", "x/gua.dtx"});
    EXPECT_EQ(chosen(trimmed, "models/character/guard_desert_heavy_m.ltb", {{"p", 0}})[0], "x/guard_desert.dtx");
    EXPECT_EQ(chosen(trimmed, "models/gua_x.ltb", {{"p", 0}})[0], "");
    // First person, slot 3 and up: the trimmed stem's numbered variants, then an earlier slot's texture.
    AssetLibrary fp = texture_library({"modeltextures/playerview/pv-m4.dtx", "modeltextures/playerview/pv-m4_02.dtx",
                                       "zz/scope.dtx"});
    std::vector<std::string> got =
        chosen(fp, "models/playerview/PV-M4_GOLD.ltb", {{"gun", 0}, {"mag", 2}, {"sight", 3}, {"qq", 4}});
    EXPECT_EQ(got[3], "modeltextures/playerview/pv-m4_02.dtx");
    AssetLibrary fp2 = texture_library({"zz/scope.dtx"});
    got = chosen(fp2, "models/playerview/PV-Q.ltb", {{"gun", 0}, {"scope", 2}, {"qqqqqqqq", 3}});
    EXPECT_EQ(got[2], "zz/scope.dtx");
    EXPECT_EQ(got[3], "zz/scope.dtx");
}

TEST(SkinRules, SimilarityThresholdIsInclusiveAtSeventyTwoHundredths) {
    // Keys: the model stem (72 or 71 letters 'a') against a texture stem that
    // holds it after a run of 'b's, so only the similarity step can match.
    struct Case {
        size_t a_count, b_count;
        bool accepted;
    } cases[] = {
        {72, 56, true},   // 2 * 72 / 200 = 0.72
        {71, 58, false},  // 2 * 71 / 200 = 0.71
        {9, 7, true},     // 18 / 25 = 0.72
        {9, 8, false},    // 18 / 26
    };
    for (const Case& c : cases) {
        const std::string stem(c.a_count, 'a');
        const std::string tex = std::string(c.b_count, 'b') + std::string(c.a_count, 'a');
        AssetLibrary lib = texture_library({"modeltextures/props/" + tex + ".dtx"});
        EXPECT_EQ(chosen(lib, "models/props/" + stem + ".ltb", {{"obj01", 0}})[0],
                  c.accepted ? "modeltextures/props/" + tex + ".dtx" : "")
            << c.a_count << " / " << c.b_count;
    }
}

TEST(SkinRules, SimilarityUsesPieceNamesAndTheParentFolder) {
    // The best of every (asset, key) pair wins; shape names such as "Box01" are not keys.
    AssetLibrary lib = texture_library({"modeltextures/props/zzzzzz.dtx", "modeltextures/props/lampshade_red.dtx",
                                        "modeltextures/props/street/qqqqq.dtx"});
    EXPECT_EQ(chosen(lib, "models/props/street/pole.ltb", {{"lampshade_rd", 0}})[0],
              "modeltextures/props/lampshade_red.dtx");
    EXPECT_EQ(chosen(lib, "models/props/street/pole.ltb", {{"box_lampshade_rd", 0}})[0], "");
    // The parent "modeltextures" itself is not searched.
    AssetLibrary top = texture_library({"modeltextures/lampshade_red.dtx"});
    EXPECT_EQ(chosen(top, "models/props/pole.ltb", {{"lampshade_rd", 0}})[0], "");
}

TEST(SkinRules, PrefixRuleTakesTheSmallestStem) {
    AssetLibrary lib = texture_library({"modeltextures/props/crate_wood_large_b.dtx",
                                        "modeltextures/props/crate_wood_large_a.dtx", "modeltextures/props/cart.dtx"});
    EXPECT_EQ(chosen(lib, "models/props/crate_m.ltb", {{"obj", 0}})[0], "modeltextures/props/crate_wood_large_a.dtx");
    // Nothing starts with the stem and nothing is similar: none.
    EXPECT_EQ(chosen(lib, "models/props/table.ltb", {{"obj", 0}})[0], "");
}

TEST(SkinRules, EachRuleDecidesBeforeTheNextOne) {
    // One row per rule, in their order. Each library also holds a texture a
    // later rule would take, so a row fails when its rule is skipped or
    // tried out of order.
    struct Row {
        SkinRule rule;
        std::vector<std::string> library;
        std::string model;
        std::vector<SkinPiece> pieces;
        size_t slot;
        std::string expected;
    } rows[] = {
        {SkinRule::table_skin, {"tex/skin_a.dtx", "modeltextures/weapons/m4.dtx"}, "models/weapons/m4.ltb",
         {{"body", 0}}, 0, "tex/skin_a.dtx"},
        {SkinRule::unused_slot, {"modeltextures/props/crate.dtx", "modeltextures/props/crate_01.dtx"},
         "models/props/crate.ltb", {{"a", 0}, {"b", 2}}, 1, ""},
        {SkinRule::hands_and_arms, {"t/fview_hand_sas.dtx", "t/arm_sas.dtx"}, "models/character/armmodel/ARM_SAS.ltb",
         {{"piece01", 0}}, 0, "t/fview_hand_sas.dtx"},
        {SkinRule::stem_or_piece_name, {"x/barrel_lid.dtx", "x/drum.dtx"}, "models/props/drum_big.ltb",
         {{"barrel_lid", 0}}, 0, "x/barrel_lid.dtx"},
        {SkinRule::stem_cut_back, {"x/guard_desert.dtx", "modeltextures/character/guard_desert_heavy_mm.dtx"},
         "models/character/guard_desert_heavy_m.ltb", {{"p", 0}}, 0, "x/guard_desert.dtx"},
        {SkinRule::earlier_slot, {"zz/scope.dtx", "modeltextures/playerview/pv-q_z.dtx"}, "models/playerview/PV-Q.ltb",
         {{"gun", 0}, {"scope", 2}, {"qqqqqqqq", 3}}, 3, "zz/scope.dtx"},
        {SkinRule::similar_name, {"modeltextures/props/lampshade_red.dtx", "modeltextures/props/pole_z_long_name.dtx"},
         "models/props/pole.ltb", {{"lampshade_rd", 0}}, 0, "modeltextures/props/lampshade_red.dtx"},
        {SkinRule::stem_prefix, {"modeltextures/props/crate_wood_large_a.dtx"}, "models/props/crate_m.ltb",
         {{"obj", 0}}, 0, "modeltextures/props/crate_wood_large_a.dtx"},
        {SkinRule::stem_prefix, {"modeltextures/props/crate_wood_large_a.dtx"}, "models/props/table.ltb",
         {{"obj", 0}}, 0, ""},
    };
    for (const Row& row : rows) {
        AssetLibrary lib = texture_library(row.library);
        if (row.rule == SkinRule::table_skin) lib.tables.entries["m4"].skins = {"tex/skin_a.dtx"};
        std::vector<SkinRule> decided;
        ModelTextures got = choose_model_textures(lib, row.model, row.pieces, &decided);
        ASSERT_GT(got.size(), row.slot) << row.model;
        ASSERT_EQ(decided.size(), got.size()) << row.model;
        EXPECT_EQ(got[row.slot] < 0 ? "" : lib.entries[size_t(got[row.slot])].path, row.expected) << row.model;
        EXPECT_EQ(int(decided[row.slot]), int(row.rule)) << row.model;
    }
}
