// The browser's search and filters without the GUI: the catalog search over
// paths, groups and map display names, the prop library filter with its
// whole-word-first ranking and group counts, and the row texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/browse.h"
#include "library/catalog.h"
#include "catalog/prop_library.h"
#include "formats/ascii.h"
#include "library/asset_library.h"

namespace {

// Non-loose entries get a fixed archive path as their source; the EXPECT flags any path that
// classify refuses.
AssetRef ref(const std::string& path, const std::string& ext, bool loose = false) {
    AssetRef e;
    e.path = path;
    e.ext = ext;
    e.loose = loose;
    e.source = loose ? path : std::string("/game/Maps.rez");
    EXPECT_TRUE(classify(e)) << path;
    return e;
}

// Four maps and three textures, the last texture loose; rebuild_indexes must run before any
// search.
AssetLibrary fixture_library() {
    AssetLibrary lib;
    lib.entries = {
        ref("Worlds/TDEM_Black_Widow.dat", "DAT"),
        ref("Worlds/TD_Courtyard.dat", "DAT"),
        ref("Worlds/TD_Harbor.dat", "DAT"),
        ref("Worlds/TM_Sandstorm.dat", "DAT"),
        ref("MapTex/Floor/Floor_Tile01.dtx", "DTX"),
        ref("MapTex/Wall/Brick_Red.dtx", "DTX"),
        ref("MapTex/Floor/floor_wood.dtx", "DTX", true),
    };
    rebuild_indexes(lib);
    lib.loaded = true;
    return lib;
}

// Turns search result indices back into paths so failures print readable names.
std::vector<std::string> paths(const AssetLibrary& lib, const std::vector<int>& indices) {
    std::vector<std::string> out;
    for (int i : indices) out.push_back(lib.entries[size_t(i)].path);
    return out;
}

}  // namespace

TEST(BrowserSearch, MatchesPathsGroupsAndMapNamesInLibraryOrder) {
    AssetLibrary lib = fixture_library();
    // The group of a map (its game mode) as the catalog names it.
    const std::string td_group = lib.entries[1].group;
    ASSERT_FALSE(td_group.empty());
    ASSERT_EQ(td_group, lib.entries[2].group);
    ASSERT_NE(td_group, lib.entries[3].group);
    // The group name does not occur in the path even upper-cased, so a match on it can only come
    // from the group.
    ASSERT_EQ(std::string::npos, ascii::upper(lib.entries[1].path).find(ascii::upper(td_group)));

    struct Case {
        int category;
        std::string search;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Display name only: the file holds "Black_Widow", not "black widow".
        {kCategoryMaps, "black widow", {"Worlds/TDEM_Black_Widow.dat"}},
        {kCategoryMaps, "COURTYARD", {"Worlds/TD_Courtyard.dat"}},
        {kCategoryMaps, "courtYARD", {"Worlds/TD_Courtyard.dat"}},
        // A group-only match lists the whole group.
        {kCategoryMaps, td_group, {"Worlds/TD_Courtyard.dat", "Worlds/TD_Harbor.dat"}},
        {kCategoryTextures, "floor", {"MapTex/Floor/Floor_Tile01.dtx", "MapTex/Floor/floor_wood.dtx"}},
        // The display name rule is for Maps only.
        {kCategoryTextures, "brick red", {}},
        {kCategoryTextures, "brick_red", {"MapTex/Wall/Brick_Red.dtx"}},
        {kCategoryMaps, "floor", {}},
        {kCategoryMaps, "nothing like it", {}},
    };
    for (const Case& c : cases) {
        // A fresh cache each case keeps one case's result from carrying into the next.
        CatalogSearchCache cache;
        EXPECT_EQ(c.expected, paths(lib, catalog_search(lib, c.category, c.search, cache))) << c.search;
    }
    // An empty text lists the whole category, once each.
    CatalogSearchCache cache;
    size_t textures = 0;
    // Each bool adds 0 or 1 to the texture count.
    for (const AssetRef& e : lib.entries) textures += e.category == kCategoryTextures;
    EXPECT_EQ(textures, catalog_search(lib, kCategoryTextures, "", cache).size());
}

TEST(BrowserSearch, CacheRecomputesOnlyWhenItsKeyChanges) {
    AssetLibrary lib = fixture_library();
    CatalogSearchCache cache;
    EXPECT_EQ(2u, catalog_search(lib, kCategoryTextures, "floor", cache).size());
    // Same text in another case: the cache stands (a planted list survives).
    cache.matches = {6};
    EXPECT_EQ(std::vector<int>{6}, catalog_search(lib, kCategoryTextures, "FLOOR", cache));
    // A rescan with more entries recomputes.
    lib.entries.push_back(ref("MapTex/Floor/Floor_Stone.dtx", "DTX"));
    rebuild_indexes(lib);
    EXPECT_EQ(3u, catalog_search(lib, kCategoryTextures, "FLOOR", cache).size());
    // Another category recomputes.
    EXPECT_TRUE(catalog_search(lib, kCategoryMaps, "FLOOR", cache).empty());
}

TEST(BrowserRows, TagsLabelsAndTooltips) {
    struct Case {
        AssetRef entry;
        std::string tag;
    };
    AssetRef map = ref("Worlds/TDEM_Black_Widow.dat", "DAT");
    AssetRef loose = ref("MapTex/Floor/floor_wood.dtx", "DTX", true);
    const Case cases[] = {
        {map, "TDEM_Black_Widow"},
        {ref("Models/Character/Hero_Woman_BL.ltb", "LTB"), "female BL "},
        {ref("Models/Character/Hero_GR_Mask.ltb", "LTB"), "GR "},
        {ref("Models/Character/BL.ltb", "LTB"), ""},  // stem too short
        {ref("Models/Character/Woman.ltb", "LTB"), ""},
        {loose, "loose "},
    };
    // Tags come from the stem: "female" and a team code for Hero_Woman_BL, nothing for stems as
    // short as BL or Woman, and "loose" for loose files.
    for (const Case& c : cases) EXPECT_EQ(c.tag, catalog_row_tag(c.entry)) << c.entry.path;

    // For stem TDEM_Black_Widow the label is "Black Widow", while the loose texture keeps its stem
    // as it stands.
    EXPECT_EQ("Black Widow", catalog_row_label(map));
    EXPECT_EQ("floor_wood", catalog_row_label(loose));
    AssetRef named = ref("Models/Weapons/AK47.ltb", "LTB");
    // A table name takes the place of the stem in the label and heads the tooltip, above the path
    // and the archive file name.
    named.table_name = "AK-47 Knife";
    EXPECT_EQ("AK-47 Knife", catalog_row_label(named));
    EXPECT_EQ("AK-47 Knife\nModels/Weapons/AK47.ltb\nin Maps.rez", catalog_row_tooltip(named));
    EXPECT_EQ("MapTex/Floor/floor_wood.dtx\nloose file", catalog_row_tooltip(loose));
    EXPECT_EQ(40.0f, catalog_row_height(kCategoryTextures));
    EXPECT_EQ(24.0f, catalog_row_height(kCategoryMaps));
}

// ---------------------------------------------------------------------------
// Prop library filter
// ---------------------------------------------------------------------------
namespace {

// search_key is the name, key and texture joined by spaces and lower-cased, matching the
// lower-cased search words.
PropEntry prop(uint8_t kind, uint8_t group, const std::string& name, const std::string& key,
               std::vector<uint16_t> maps, const std::string& texture = "") {
    PropEntry e;
    e.kind = kind;
    e.group = group;
    e.name = name;
    e.key = key;
    e.texture = texture;
    e.maps = std::move(maps);
    e.search_key = ascii::lower(name + " " + key + " " + texture);
    return e;
}

// 0 Barrels stacked (crates, prefix match for "barrel"), 1 Barrel red (whole
// word), 2 Crate (crates, texture), 3 Oak tree (vegetation), 4 Crate lid
// object, 5 wall texture.
void fill(PropLibrary& props) {
    // Map indices 0 and 1, which the entries' maps lists refer to.
    props.maps = {"Worlds/TD_Courtyard.dat", "Worlds/TD_Harbor.dat"};
    props.entries = {
        prop(kPropModel, kGroupCrates, "Barrels stacked", "models/props/barrels_stack.ltb", {0}),
        prop(kPropModel, kGroupCrates, "Barrel red", "models/props/barrel_red.ltb", {1}),
        prop(kPropTexture, kGroupCrates, "Crate", "maptex/props/crate.dtx", {0, 1}),
        prop(kPropModel, kGroupVegetation, "Oak tree", "models/props/oak.ltb", {}),
        prop(kPropObject, kGroupCrates, "Crate lid", "piece:worlds/td_courtyard.dat#12@1,2,3", {0},
             "maptex/props/crate.dtx"),
        prop(kPropTexture, kGroupBuildings, "Wall", "maptex/wall/brick.dtx", {1}),
    };
    props.ready = true;
}

// Copies the first 13 group counts into a vector so whole tallies compare in one check.
std::vector<int> counts(const PropFilterCache& c) { return std::vector<int>(c.group_counts, c.group_counts + 13); }

}  // namespace

// prop_word_match gives 0 when a search word starts no word of the key, and 2 or 1 to rank
// matches: 2 for "barrel red" and "red barrels", 1 for "barrels stacked".
TEST(PropFilter, WordsMustStartAWordAndWholeWordsComeFirst) {
    struct Case {
        std::string key, search;
        int match;
    };
    const Case cases[] = {
        {"barrel red", "barrel", 2},
        {"barrels stacked", "barrel", 1},
        {"barrels stacked", "arrel", 0},
        {"my_barrel", "barrel", 2},          // after '_': a word start
        {"red barrel", "red barrel", 2},
        {"red barrels", "red barrel", 2},    // "red" is whole
        {"red barrels", "reds", 0},
        {"barrel9", "barrel", 2},            // a digit ends the word
        {"x", "", 2},                        // no words
        {"x", "   ", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, prop_word_match(c.key, search_words(c.search))) << c.key << " / " << c.search;
    // Search words are lower-cased and split on runs of spaces.
    EXPECT_EQ((std::vector<std::string>{"red", "barrel"}), search_words("  Red   BARREL "));
}

TEST(PropFilter, RanksFiltersAndCounts) {
    PropLibrary props;
    fill(props);
    struct Case {
        PropFilterInput in;
        std::vector<int> matches;
    };
    // Kind 0 means all, 1 meshes, 2 textures; a map of -1 means none, -2 the open map, used only
    // with map_mode.
    auto input = [](std::string search, int kind, int group, int map, bool map_mode = false,
                    std::string open = "") {
        PropFilterInput in;
        in.search = std::move(search);
        in.kind_filter = kind;
        in.group_filter = group;
        in.map_filter = map;
        in.map_mode = map_mode;
        in.open_map_path = std::move(open);
        return in;
    };
    const Case cases[] = {
        {input("", 0, -1, -1), {0, 1, 2, 3, 4, 5}},
        {input("barrel", 0, -1, -1), {1, 0}},  // "Barrel red" before "barrels"
        {input("arrel", 0, -1, -1), {}},
        {input("crate", 0, -1, -1), {2, 4}},
        {input("crate", 1, -1, -1), {4}},       // meshes: models and objects
        {input("crate", 2, -1, -1), {2}},       // textures
        {input("", 0, kGroupCrates, -1), {0, 1, 2, 4}},
        {input("", 0, -1, 1), {1, 2, 5}},
        {input("", 0, -1, -2), {}},             // the open map with no map open
        {input("", 0, -1, -2, true, "worlds/td_harbor.dat"), {1, 2, 5}},
        {input("", 0, -1, -2, true, "Worlds/Elsewhere.dat"), {}},  // not in the list
        {input("props crate", 0, -1, -1), {2, 4}},
    };
    for (const Case& c : cases) {
        PropFilterCache cache;
        EXPECT_EQ(c.matches, prop_filter(props, c.in, cache).matches) << c.in.search << " " << c.in.kind_filter
                                                                      << " " << c.in.group_filter << " "
                                                                      << c.in.map_filter;
    }

    // Group counts ignore the group filter, but follow kind, map and search.
    PropFilterCache cache;
    PropFilterInput in = input("", 0, -1, -1);
    std::vector<int> all = counts(prop_filter(props, in, cache));
    // Crates holds entries 0, 1, 2 and 4.
    EXPECT_EQ(4, all[kGroupCrates]);
    EXPECT_EQ(1, all[kGroupVegetation]);
    in.group_filter = kGroupVegetation;
    // Filtering to vegetation leaves the counts unchanged but narrows matches to the oak, entry 3.
    EXPECT_EQ(all, counts(prop_filter(props, in, cache)));
    EXPECT_EQ(std::vector<int>{3}, cache.matches);
    in.kind_filter = 2;
    // With kind 2, only textures 2 (crates) and 5 (buildings) are counted: 1 + 1 = 2.
    EXPECT_EQ(2, prop_filter(props, in, cache).group_counts[kGroupCrates] +
                     cache.group_counts[kGroupBuildings]);
    EXPECT_EQ(0, cache.group_counts[kGroupVegetation]);
    in.kind_filter = 0;
    in.map_filter = 0;
    // On map 0 the crates are entries 0, 2 and 4, so the count is 3.
    EXPECT_EQ(3, prop_filter(props, in, cache).group_counts[kGroupCrates]);
    in.map_filter = -1;
    in.search = "oak";
    EXPECT_EQ(0, prop_filter(props, in, cache).group_counts[kGroupCrates]);
    EXPECT_EQ(1, cache.group_counts[kGroupVegetation]);
}

TEST(PropFilter, CacheKeyHoldsSearchFiltersAndEntryCount) {
    PropLibrary props;
    fill(props);
    PropFilterCache cache;
    PropFilterInput in;
    in.search = "Barrel";
    prop_filter(props, in, cache);
    // The key is the lower-cased search, kind, group and map filters, then the entry count.
    EXPECT_EQ("barrel|0|-1|-1|6", cache.key);
    cache.matches = {99};  // an unchanged key keeps the result
    in.search = "BARREL";
    EXPECT_EQ(std::vector<int>{99}, prop_filter(props, in, cache).matches);
    props.entries.push_back(prop(kPropModel, kGroupOther, "Barrel blue", "models/props/barrel_blue.ltb", {}));
    // The entry count in the key forces a recompute: 1 and 6 are whole-word hits in index order,
    // then the prefix hit 0.
    EXPECT_EQ((std::vector<int>{1, 6, 0}), prop_filter(props, in, cache).matches);
    // "The open map" enters the key as the map it stands for.
    in.map_filter = -2;
    in.map_mode = true;
    in.open_map_path = "Worlds/TD_Harbor.dat";
    prop_filter(props, in, cache);
    // With map_mode on, -2 is stored in the key as 1, Harbor's index.
    EXPECT_EQ("barrel|0|-1|1|7", cache.key);
}

TEST(PropRows, DetailLinesAndTooltips) {
    PropLibrary props;
    fill(props);
    PropEntry object = props.entries[4];
    // Sizes are shown in metres with one decimal: 120 gives 1.2, 46 gives 0.5, 80 gives 0.8.
    object.size = {120, 46, 80};
    object.triangles = 12;
    object.occurrences = 3;
    EXPECT_EQ("1.2x0.5x0.8 m  12 tris  Courtyard  x3", prop_detail_line(props, object));
    // At 1 occurrence the "x3"-style suffix is dropped.
    object.occurrences = 1;
    EXPECT_EQ("1.2x0.5x0.8 m  12 tris  Courtyard", prop_detail_line(props, object));
    EXPECT_EQ("texture  2 maps", prop_detail_line(props, props.entries[2]));
    PropEntry lonely = props.entries[5];
    lonely.maps.clear();
    lonely.key = "MapTex\\Wall\\Brick.DTX";
    // With no maps the key is shown lower-cased with forward slashes.
    EXPECT_EQ("texture  maptex/wall/brick.dtx", prop_detail_line(props, lonely));
    // An empty map list still leaves the trailing separator.
    EXPECT_EQ("model  oak.ltb  ", prop_detail_line(props, props.entries[3]));
    EXPECT_EQ("model  barrel_red.ltb  Harbor", prop_detail_line(props, props.entries[1]));
    EXPECT_EQ("Harbor  (TD_Harbor)", prop_map_label(props, 1));

    EXPECT_EQ("Crate lid\nmade of maptex/props/crate.dtx\n\nOn 1 map:\n  Courtyard"
              "\n\nClick to open its map with it selected.",
              prop_tooltip(props, props.entries[4], false));
    EXPECT_EQ("Crate\nmaptex/props/crate.dtx\n\nOn 2 maps:\n  Courtyard\n  Harbor"
              "\n\nDrag it onto a surface to swap that texture, or click to pick it.",
              prop_tooltip(props, props.entries[2], true));
    EXPECT_EQ("Oak tree\nmodels/props/oak.ltb\n\nDrag it onto the map to place it, or click to pick it.",
              prop_tooltip(props, props.entries[3], true));
    EXPECT_EQ("Oak tree\nmodels/props/oak.ltb\n\nClick to look at it.", prop_tooltip(props, props.entries[3], false));

    // Fifteen maps: twelve names, then an ellipsis line.
    props.maps.clear();
    PropEntry many = props.entries[3];
    many.maps.clear();
    // Fifteen maps named TD_MapA to TD_MapO, all referenced by one entry.
    for (int i = 0; i < 15; ++i) {
        props.maps.push_back("Worlds/TD_Map" + std::string(1, char('A' + i)) + ".dat");
        many.maps.push_back(uint16_t(i));
    }
    std::string tip = prop_tooltip(props, many, false);
    EXPECT_NE(std::string::npos, tip.find("On 15 maps:\n  Mapa\n"));
    EXPECT_NE(std::string::npos, tip.find("\n  Mapl\n  ...\n\nClick to look at it."));
    // Only twelve names, Mapa to Mapl, are listed; the thirteenth, Mapm, is left to the ellipsis.
    EXPECT_EQ(std::string::npos, tip.find("Mapm"));
}
