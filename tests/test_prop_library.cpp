// Prop library: the text rules and classification, piece keys, what one map
// yields, the merge by shape, the cache file, the workers (start, stop,
// restart) on a fixture game folder read by the library loader, and the
// --list-catalog file.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "catalog/prop_library.h"
#include "fixtures/ltb_writer.h"
#include "library/loader.h"
#include "test_props_support.h"

using namespace props_test;
using fixtures::rez_dir;
using fixtures::rez_file;

namespace {

// Reads the file in binary mode so every byte comes back as written; the cache checks compare
// exact text, and the carriage-return case needs the CR bytes to stay visible.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary mode writes "\r\n" and "\n" exactly as given, and trunc drops the previous case's longer
// contents, so each case reads back only its own text.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Returns at once when the library is already ready, for example after a start that read the
// cache. Otherwise it polls up to 5000 times with 2 ms sleeps, about ten seconds plus the time the
// polls take. Each poll_prop_library call moves the build on, and the loop stops on the first
// true, so false means the build did not finish in that time.
bool wait_ready(PropLibrary& props, const AssetLibrary& lib) {
    if (props.ready) return true;
    for (int i = 0; i < 5000; ++i) {
        if (poll_prop_library(props, lib)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Takes the first entry of the given kind whose key equals `text` after normalise_path on both
// sides, or whose texture equals `text` exactly, so model paths can be written in any spelling
// that normalises the same. Returns nullptr when no entry matches.
const PropEntry* find_entry(const PropLibrary& props, uint8_t kind, const std::string& text) {
    for (const PropEntry& e : props.entries)
        if (e.kind == kind && (normalise_path(e.key) == normalise_path(text) || e.texture == text)) return &e;
    return nullptr;
}

// Turns an entry's map indices into file names and sorts them, so the result does not depend on
// the order the indices were stored in. `at` throws on an index past props.maps rather than
// reading past it.
std::vector<std::string> map_names(const PropLibrary& props, const PropEntry& e) {
    std::vector<std::string> out;
    for (uint16_t i : e.maps) out.push_back(file_name(props.maps.at(i)));
    std::sort(out.begin(), out.end());
    return out;
}

// One line per entry in a form that compares whole libraries.
std::string dump(const std::vector<PropEntry>& entries) {
    // Writes every field that takes part in the comparison, including the map indices and the
    // search key, so two libraries dump the same only when they are equal field by field; the
    // result also serves as an assertion message.
    std::ostringstream out;
    for (const PropEntry& e : entries) {
        out << int(e.kind) << ' ' << int(e.group) << ' ' << e.name << ' ' << e.key << ' ' << e.texture << ' '
            << e.triangles << ' ' << e.occurrences << ' ' << e.size.x << ',' << e.size.y << ',' << e.size.z << " [";
        for (uint16_t m : e.maps) out << m << ' ';
        out << "] " << e.search_key << '\n';
    }
    return out.str();
}

// The yard and the depot both use this one texture, which lets the merge join the barrel pieces of
// the two maps into one entry.
const char* const kBarrelTexture = "Textures/MapObject/Barrel/TD_Barrel01_Red.dtx";

// Each box_tris box gives 12 triangles. The 4-triangle brick strip is below the 6-triangle minimum
// that CandidatesByTriangleCountAndSize checks, so only the 20-triangle strip becomes a wall, and
// the clip brush has only an invisible texture. The yard therefore gives two object entries: the
// barrel, seen twice, and the wall.
RenderNode yard_node() {
    RenderNode node;
    // The same barrel twice, one wall of bricks, a tiny piece, a clip brush.
    fixtures::add_section(node, kBarrelTexture, 4, box_tris({0, 0, 0}, {40, 60, 40}));
    fixtures::add_section(node, kBarrelTexture, 4, box_tris({500, 0, 0}, {540, 60, 40}));
    fixtures::add_section(node, "textures/wall/brick01.dtx", 4, strip_tris({0, 0, 1000}, 20, 50, 300));
    fixtures::add_section(node, "textures/wall/brick01.dtx", 4, strip_tris({0, 0, 2000}, 4, 50, 30));
    fixtures::add_section(node, "textures/tools/clip.dtx", 4, box_tris({0, 0, 3000}, {100, 100, 100 + 3000}));
    return node;
}

// Worked sizes: the depot barrel is 42 x 61 x 41 and the yard barrel 40 x 60 x 40. Divided by 8
// and floored, both give 5, 7, 5, so they merge. The panel is 600 x 100 x 600, so its largest side
// is 600 and its smallest 100, the size row the classification test expects to give Other.
RenderNode depot_node() {
    RenderNode node;
    // The barrel again (a few units larger: same multiples of 8) and a crate of no keyword.
    fixtures::add_section(node, kBarrelTexture, 4, box_tris({-300, 0, 0}, {-258, 61, 41}));
    fixtures::add_section(node, "textures/misc/zq_panel.dtx", 4, box_tris({0, 0, 500}, {600, 100, 1100}));
    return node;
}

// When `object_name` is given, the world also gets a "Prop" object carrying that name. The yard
// passes the barrel model's path, which is how the barrel model comes to list td_yard.dat among
// its maps.
std::vector<uint8_t> world_bytes(const RenderNode& node, const std::string& object_name = "") {
    fixtures::WorldFileSpec spec;
    spec.world.render_nodes = {node};
    if (!object_name.empty()) spec.objects.push_back({"Prop", object_name, {1, 2, 3}, true});
    return fixtures::write_world(spec);
}

// Every model in the fixture archive gets these same bytes (a 10-unit box with one root node), so
// the models differ only by their paths.
std::vector<uint8_t> model_bytes() {
    fixtures::LtbFixture f;
    fixtures::LtbFixturePiece p;
    p.mesh = fixtures::ltb_box_mesh({0, 0, 0}, {10, 10, 10});
    f.pieces = {p};
    f.nodes = fixtures::ltb_nodes_from_parents({-1}, {"root"});
    return fixtures::write_ltb(f).bytes;
}

// A game folder: one archive of models and textures, loose maps, read by
// the library loader with an index cache in `data`.
struct Game {
    // Naming the folder after the running test keeps tests from sharing files, which matters
    // because the index cache and the prop cache are both written under it.
    TempFolder base{std::string("props_") + testing::UnitTest::GetInstance()->current_test_info()->name()};
    fs::path root = base.path / "CrossFire";
    fs::path data = base.path / "data";

    // The archive holds prop models, one motion model, a QV- weapon and a plain weapon, map
    // textures, interface art and a weapon texture, so each inclusion and exclusion rule of the
    // build has something to act on. Two maps parse; the third does not.
    Game() {
        fs::create_directories(root / "rez");
        fs::create_directories(data);
        const std::vector<uint8_t> dtx = solid_dtx(1, 2, 3);
        fixtures::write_rez_file(
            (root / "rez" / "props.rez").string(),
            rez_dir("", {rez_dir("MODELS", {rez_dir("PROPS", {rez_file("BARREL_RED", "LTB", model_bytes()),
                                                              rez_file("TREE_MOTION", "LTB", model_bytes()),
                                                              rez_file("DESK_OFFICE", "LTB", model_bytes())}),
                                            rez_dir("WEAPONS", {rez_file("QV-AK47", "LTB", model_bytes()),
                                                                rez_file("AK47", "LTB", model_bytes())})}),
                         rez_dir("Textures", {rez_dir("MapObject", {rez_dir("Barrel", {rez_file("TD_Barrel01_Red", "DTX", dtx)})}),
                                              rez_dir("wall", {rez_file("brick01", "DTX", dtx)}),
                                              rez_dir("misc", {rez_file("zq_panel", "DTX", dtx)})}),
                         rez_dir("ui", {rez_dir("hud", {rez_file("crosshair", "DTX", dtx)})}),
                         rez_dir("modeltextures", {rez_dir("weapons", {rez_file("ak47", "DTX", dtx)})})}));
        write_file(root / "worlds" / "td_yard.dat", world_bytes(yard_node(), "Models\\Props\\Barrel_Red.ltb"));
        write_file(root / "worlds" / "tm_depot.dat", world_bytes(depot_node()));
        // The 300 bytes of 0xEE do not parse as a world, but the model path copied in at byte 100
        // is still found by the raw-byte scan, which links the desk model to broken.dat.
        std::vector<uint8_t> junk(300, 0xEE);
        const std::string ref = "models/props/desk_office.LTB";
        std::copy(ref.begin(), ref.end(), junk.begin() + 100);
        write_file(root / "worlds" / "broken.dat", junk);
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return from the function, which
    // only works in functions that return void. The cache folder is `data`, so a second load can
    // take its index from the cache instead of from the files.
    AssetLibrary load() const {
        LoaderConfig config;
        config.cache_folder = data.string();
        LibraryLoader loader(config);
        AssetLibrary lib;
        start(loader, root.string());
        for (int i = 0; i < 5000 && !poll(loader, lib); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(lib.loaded);
        return lib;
    }

    // Replaces every map's bytes with others of the same size, keeping the
    // file times, so that nothing but the contents changed.
    void damage_maps() const {
        // The new bytes are written first and the old time put back afterwards, because writing
        // the file moves its time. Sizes and times therefore both match, and anything keyed on
        // them still counts the maps as unchanged.
        for (const char* name : {"td_yard.dat", "tm_depot.dat", "broken.dat"}) {
            fs::path p = root / "worlds" / name;
            auto when = fs::last_write_time(p);
            std::vector<uint8_t> bytes(fs::file_size(p), 0x11);
            fixtures::write_bytes(p.string(), bytes);
            fs::last_write_time(p, when);
        }
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Text rules and classification
// ---------------------------------------------------------------------------
TEST(PropText, TitleNameAndKeywords) {
    // Separators become spaces, digits inside a name are dropped, and only the first letter is
    // capitalised, so "Wall_Brick-02a" gives "Wall brick a". A name made only of digits keeps them
    // ("01 02"), and leading underscores disappear ("__x" gives "X").
    EXPECT_EQ(title_name("Wall_Brick-02a"), "Wall brick a");
    EXPECT_EQ(title_name("01_02"), "01 02");
    EXPECT_EQ(title_name("__x"), "X");
    EXPECT_EQ(title_name(""), "");
    EXPECT_EQ(prop_keywords("Textures/MapObject/Barrel/TD_Barrel01_Red.dtx"), "barrel red");
    // Folder words are excluded from the stem's words; stop words and single letters dropped.
    EXPECT_EQ(prop_keywords("textures/wall/brick_wall_new_x.dtx"), "brick");
    // "mapobject" directly before the file name consumes nothing.
    EXPECT_EQ(prop_keywords("textures/mapobject/old_lamp.dtx"), "old lamp");
    EXPECT_EQ(prop_keywords("lamp.dtx"), "lamp");
    // The two-letter map prefix and the number are dropped from the barrel ("Barrel red"), while
    // "td_01" with no other word keeps its prefix as "Td".
    EXPECT_EQ(piece_name("textures/a/td_01.dtx"), "Td");
    EXPECT_EQ(piece_name(kBarrelTexture), "Barrel red");
    // Lower-cased runs of letters; digits, hyphens and underscores only split them, so
    // "Hi-5there__X" gives three tokens.
    EXPECT_EQ(letter_tokens("Hi-5there__X"), (std::vector<std::string>{"hi", "there", "x"}));
}

// Each pair shows a boundary: "black" and "blocker" count but "blackwall" does not, a "sky" folder
// or a "SkyDome" name counts but "skyline" does not, and "AlphaMask" counts but "metal_alpha" does
// not.
TEST(PropText, InvisibleTextures) {
    struct Case {
        const char* name;
        bool invisible;
    } cases[] = {{"tex/AlphaMask.dtx", true},  {"tex/black.dtx", true},       {"tex/blackwall.dtx", false},
                 {"tex/x_blocker.dtx", true},  {"tex/Clip.dtx", true},        {"tex/invisible_1.dtx", true},
                 {"tex/TRIGGER.dtx", true},    {"maps/sky/clouds.dtx", true}, {"TexFX/SkyDome.dtx", true},
                 {"tex/skyline.dtx", false},   {"tex/metal_alpha.dtx", false}};
    for (const Case& c : cases) EXPECT_EQ(is_invisible_texture(c.name), c.invisible) << c.name;
}

// The size rows apply only to PropRule::map_object. 1300 by 1300 is a building, as is 600 by 20
// (large and thin), 600 by 100 is Other, and 250 by 1 is a small object. A model 1300 by 1300 with
// no keyword stays Other.
TEST(PropText, ClassificationRowsAndSizeRule) {
    struct Case {
        const char* text;
        float largest, smallest;
        PropRule rule;
        int group;
    } cases[] = {
        {"tank", 0, 0, PropRule::model, kGroupVehicles},            // a vehicle, never a machine
        {"pipe tank", 0, 0, PropRule::model, kGroupVehicles},       // the earlier row wins over the earlier token
        {"old helicopter", 0, 0, PropRule::model, kGroupVehicles},  // prefix
        {"palmtrees", 0, 0, PropRule::model, kGroupVegetation},
        {"wooden crates", 0, 0, PropRule::texture, kGroupCrates},
        {"boxy", 0, 0, PropRule::texture, kGroupOther},  // "box" is a whole word only
        {"stair_rail", 0, 0, PropRule::model, kGroupBarriers},
        {"missilebox", 0, 0, PropRule::model, kGroupCrates},
        {"wall lamp", 0, 0, PropRule::model, kGroupLights},
        {"zzz", 1300, 1300, PropRule::map_object, kGroupBuildings},
        {"zzz", 600, 20, PropRule::map_object, kGroupBuildings},
        {"zzz", 600, 100, PropRule::map_object, kGroupOther},
        {"zzz", 250, 1, PropRule::map_object, kGroupSmallObjects},
        {"zzz", 1300, 1300, PropRule::model, kGroupOther},
    };
    // classify_prop takes the largest size before the rule and the smallest after it, an order
    // that differs from the fields of Case.
    for (const Case& c : cases)
        EXPECT_EQ(int(classify_prop(c.text, c.largest, c.rule, c.smallest)), c.group) << c.text;
    // Group 12 and kind 2 are the values that appear in the cache line for a texture with no group
    // keyword ("I\t2\t12\t...").
    EXPECT_STREQ(prop_group_name(0), "Vegetation");
    EXPECT_STREQ(prop_group_name(12), "Other");
    EXPECT_STREQ(prop_kind_name(2), "texture");
}

// The centre is rounded to whole units: 20.4 gives 20, -30.6 gives -31, and 0.2 gives 0. The cases
// below check that a path may contain '#', that the count must be a number, that all three
// coordinates must be present, that an empty path is rejected, and that the prefix must be lower
// case.
TEST(PropText, PieceKeys) {
    EXPECT_EQ(piece_key("Worlds/TD_Yard.dat", 12, Vec3{20.4f, -30.6f, 0.2f}), "piece:Worlds/TD_Yard.dat#12@20,-31,0");
    struct Case {
        const char* text;
        bool ok;
        const char* path;
        uint32_t triangles;
    } cases[] = {{"piece:a/b#c.dat#7@1.5,2,3", true, "a/b#c.dat", 7},
                 {"piece:m.dat#7@1,2,3", true, "m.dat", 7},
                 {"piece:m.dat#7@1,2", false, "", 0},
                 {"piece:#7@1,2,3", false, "", 0},
                 {"piece:m.dat", false, "", 0},
                 {"piece", false, "", 0},
                 {"piece:m.dat#x@1,2,3", false, "", 0},
                 {"PIECE:m.dat#7@1,2,3", false, "", 0}};
    for (const Case& c : cases) {
        PieceKey key;
        ASSERT_EQ(parse_piece_key(c.text, key), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(key.map_path, c.path);
        EXPECT_EQ(key.triangles, c.triangles);
    }
    PieceKey key;
    // Coordinates accept decimals, signs and exponents, so "3e1" parses as 30.
    ASSERT_TRUE(parse_piece_key("piece:m.dat#7@1.5,-2,3e1", key));
    EXPECT_FLOAT_EQ(key.centre.x, 1.5f);
    EXPECT_FLOAT_EQ(key.centre.y, -2.0f);
    EXPECT_FLOAT_EQ(key.centre.z, 30.0f);
}

// Names are read backwards from ".ltb" in any letter case. The walk stops at a control byte or a
// space, so " zz.ltb" gives "zz.ltb", while "x.ltb", with only one byte of name, is dropped.
TEST(PropText, ModelReferencesInRawBytes) {
    auto scan = [](const std::string& s) {
        return scan_model_refs(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(scan("....\x01models\\props\\a_b-c.LTB\x02 zz.ltb x.ltb"),
              (std::vector<std::string>{"models\\props\\a_b-c.LTB", "zz.ltb"}));
    // A ".ltb" before byte 4 is not looked at; at least two bytes of name.
    EXPECT_TRUE(scan("a.ltb....").empty());
    EXPECT_TRUE(scan("1234 x.ltb").empty());
    // Dots are part of a name; the walk stops at the file start.
    EXPECT_EQ(scan("ab.c.ltb"), (std::vector<std::string>{"ab.c.ltb"}));
    // The walk takes at most 200 bytes.
    std::string longname(250, 'q');
    std::vector<std::string> got = scan(longname + ".ltb");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string(200, 'q') + ".ltb");
    // A reference that ends at the last byte is found; seven bytes or fewer are not scanned.
    EXPECT_EQ(scan("zzzz/k.ltb"), (std::vector<std::string>{"zzzz/k.ltb"}));
    EXPECT_TRUE(scan("ab.ltb").empty());
}

// ---------------------------------------------------------------------------
// One map
// ---------------------------------------------------------------------------
TEST(PropMap, CandidatesByTriangleCountAndSize) {
    // The bounds are inclusive at both ends: 6 to 6000 triangles and 8 to 8000 units on the
    // largest side. Each case still lists its texture in r.textures, so textures are gathered
    // whether or not a piece becomes a candidate.
    struct Case {
        const char* what;
        std::vector<fixtures::Tri> tris;
        bool candidate;
    } cases[] = {
        {"5 triangles", strip_tris({0, 0, 0}, 5, 10, 10), false},
        {"6 triangles", strip_tris({0, 0, 0}, 6, 10, 10), true},
        {"6000 triangles", strip_tris({0, 0, 0}, 6000, 1, 10), true},
        {"6001 triangles", strip_tris({0, 0, 0}, 6001, 1, 10), false},
        {"largest 7.5", box_tris({0, 0, 0}, {7.5f, 4, 4}), false},
        {"largest 8", box_tris({0, 0, 0}, {8, 4, 4}), true},
        {"largest 8000", box_tris({0, 0, 0}, {8000, 4, 4}), true},
        {"largest 8001", box_tris({0, 0, 0}, {8001, 4, 4}), false},
    };
    for (const Case& c : cases) {
        RenderNode node;
        fixtures::add_section(node, "tex/metal.dtx", 4, c.tris);
        // The 3 is the map index the result records in each entry's maps list.
        MapPropResult r = build_map_props(world_bytes(node), "worlds/m.dat", 3);
        EXPECT_EQ(r.objects.size(), c.candidate ? 1u : 0u) << c.what;
        EXPECT_EQ(r.textures, (std::vector<std::string>{"tex/metal.dtx"})) << c.what;
    }
}

// Worked case: the box spans 100..140, 0..20 and 0..40, so its centre is 120, 10, 20 and its size
// 40 x 20 x 40, and its 12 triangles are split 6 and 6. The texture added first, planks, wins the
// tie, while the keywords of both textures together pick the group. Clip and sky are left out of
// r.textures as well as out of the objects.
TEST(PropMap, DominantTextureDescriptionAndKey) {
    RenderNode node;
    std::vector<fixtures::Tri> box = box_tris({100, 0, 0}, {140, 20, 40});
    // Ten and ten triangles would tie; here six and six: the lower material index wins.
    fixtures::add_section(node, "tex/planks.dtx", 4, std::vector<fixtures::Tri>(box.begin(), box.begin() + 6));
    fixtures::add_section(node, "tex/lamp_glow.dtx", 4, std::vector<fixtures::Tri>(box.begin() + 6, box.end()));
    // A piece of only invisible textures gives nothing.
    fixtures::add_section(node, "tex/clip.dtx", 4, box_tris({0, 0, 900}, {50, 50, 950}));
    fixtures::add_section(node, "textures/sky/dome.dtx", 4, box_tris({0, 0, 2000}, {50, 50, 2050}));
    MapPropResult r = build_map_props(world_bytes(node), "Worlds/M.dat", 7);
    ASSERT_EQ(r.objects.size(), 1u);
    const PropEntry& e = r.objects[0];
    EXPECT_EQ(e.kind, kPropObject);
    EXPECT_EQ(e.texture, "tex/planks.dtx");
    EXPECT_EQ(e.name, "Planks");
    EXPECT_EQ(e.key, "piece:Worlds/M.dat#12@120,10,20");
    EXPECT_EQ(e.triangles, 12u);
    EXPECT_EQ(e.occurrences, 1u);
    EXPECT_FLOAT_EQ(e.size.x, 40);
    EXPECT_FLOAT_EQ(e.size.y, 20);
    EXPECT_EQ(e.maps, (std::vector<uint16_t>{7}));
    // "planks lamp glow": the lamp makes it a light.
    EXPECT_EQ(e.group, kGroupLights);
    EXPECT_EQ(r.textures, (std::vector<std::string>{"tex/planks.dtx", "tex/lamp_glow.dtx"}));
}

// Bytes that are not a world still yield references found by the raw-byte scan. An empty input
// gives no references and its own error text.
TEST(PropMap, BrokenBytesGiveOnlyModelReferences) {
    std::string text = "garbage!models/x.ltb and more";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    MapPropResult r = build_map_props(bytes, "worlds/bad.dat", 0);
    EXPECT_TRUE(r.objects.empty());
    EXPECT_TRUE(r.textures.empty());
    EXPECT_EQ(r.model_refs, (std::vector<std::string>{"models/x.ltb"}));
    EXPECT_EQ(r.error, "map geometry: not a version-85 LithTech world");
    const MapPropResult empty = build_map_props({}, "worlds/empty.dat", 0);
    EXPECT_TRUE(empty.model_refs.empty());
    EXPECT_EQ(empty.error, "the map file is empty");
}

// ---------------------------------------------------------------------------
// The whole library
// ---------------------------------------------------------------------------
TEST(PropLibraryBuild, FixtureGameGivesEntriesKindsGroupsAndMaps) {
    // worker_override fixes the count at two workers. Just after the start the build is running
    // and not ready, and it has counted all three maps. After it finishes, the workers are gone
    // and the per-map scratch (map_assets, results) is cleared.
    Game g;
    AssetLibrary lib = g.load();
    PropLibrary props;
    props.worker_override = 2;
    start_prop_library(props, lib, g.data.string());
    EXPECT_TRUE(props.running);
    EXPECT_FALSE(props.ready);
    EXPECT_EQ(props.status, "Reading the maps for props...");
    EXPECT_EQ(props.total_maps.load(), 3);
    ASSERT_TRUE(wait_ready(props, lib));
    EXPECT_FALSE(props.running);
    EXPECT_TRUE(props.workers.empty());
    EXPECT_EQ(props.done_maps.load(), 3);
    EXPECT_TRUE(props.map_assets.empty());
    EXPECT_TRUE(props.results.empty());
    EXPECT_EQ(props.status, std::to_string(props.entries.size()) + " props and textures");
    EXPECT_FALSE(poll_prop_library(props, lib));  // reports completion once

    // Models: props and QV- weapons; no motion files, no plain weapons.
    const PropEntry* barrel_model = find_entry(props, kPropModel, "MODELS/PROPS/BARREL_RED.LTB");
    ASSERT_NE(barrel_model, nullptr) << dump(props.entries);
    EXPECT_EQ(barrel_model->name, "Barrel red");
    EXPECT_EQ(barrel_model->group, kGroupCrates);
    EXPECT_EQ(map_names(props, *barrel_model), (std::vector<std::string>{"td_yard.dat"}));  // named in the map's bytes
    const PropEntry* desk = find_entry(props, kPropModel, "MODELS/PROPS/DESK_OFFICE.LTB");
    ASSERT_NE(desk, nullptr);
    EXPECT_EQ(desk->group, kGroupFurniture);
    EXPECT_EQ(map_names(props, *desk), (std::vector<std::string>{"broken.dat"}));  // a map that does not parse
    // The map that does not parse is named with its reason; the others built.
    EXPECT_EQ(props.skipped, (std::vector<std::string>{"broken.dat: map geometry: not a version-85 LithTech world"}));
    const PropEntry* qv = find_entry(props, kPropModel, "MODELS/WEAPONS/QV-AK47.LTB");
    ASSERT_NE(qv, nullptr);
    EXPECT_EQ(qv->group, kGroupWeapons);
    EXPECT_EQ(find_entry(props, kPropModel, "MODELS/PROPS/TREE_MOTION.LTB"), nullptr);
    EXPECT_EQ(find_entry(props, kPropModel, "MODELS/WEAPONS/AK47.LTB"), nullptr);

    // Textures: not interface art; weapon textures are weapons & gear.
    const PropEntry* barrel_tex = find_entry(props, kPropTexture, "Textures/MapObject/Barrel/TD_Barrel01_Red.DTX");
    ASSERT_NE(barrel_tex, nullptr) << dump(props.entries);
    EXPECT_EQ(barrel_tex->name, "TD_Barrel01_Red");
    EXPECT_EQ(barrel_tex->group, kGroupCrates);
    EXPECT_EQ(map_names(props, *barrel_tex), (std::vector<std::string>{"td_yard.dat", "tm_depot.dat"}));
    EXPECT_EQ(find_entry(props, kPropTexture, "ui/hud/crosshair.DTX"), nullptr);
    const PropEntry* gun_tex = find_entry(props, kPropTexture, "modeltextures/weapons/ak47.DTX");
    ASSERT_NE(gun_tex, nullptr);
    EXPECT_EQ(gun_tex->group, kGroupWeapons);

    // Map objects: the barrel of both maps is one entry (three pieces, two
    // maps); the first map met names it.
    int objects = 0;
    for (const PropEntry& e : props.entries) objects += e.kind == kPropObject;
    EXPECT_EQ(objects, 3) << dump(props.entries);
    const PropEntry* barrel = find_entry(props, kPropObject, kBarrelTexture);
    ASSERT_NE(barrel, nullptr);
    EXPECT_EQ(barrel->occurrences, 3u);
    EXPECT_EQ(map_names(props, *barrel), (std::vector<std::string>{"td_yard.dat", "tm_depot.dat"}));
    EXPECT_EQ(barrel->name, "Barrel red");
    EXPECT_EQ(barrel->group, kGroupCrates);
    EXPECT_EQ(barrel->triangles, 12u);
    const std::string first_map = props.maps[barrel->maps[0]];
    EXPECT_EQ(barrel->key.rfind("piece:" + first_map + "#12@", 0), 0u) << barrel->key;
    const PropEntry* wall = find_entry(props, kPropObject, "textures/wall/brick01.dtx");
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->group, kGroupBuildings);
    EXPECT_FLOAT_EQ(wall->size.x, 500);
    const PropEntry* panel = find_entry(props, kPropObject, "textures/misc/zq_panel.dtx");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->group, kGroupOther);  // largest 600, smallest 100

    // Sorted by kind, then name, then triangles descending; search keys set.
    for (size_t i = 1; i < props.entries.size(); ++i) {
        const PropEntry &a = props.entries[i - 1], &b = props.entries[i];
        EXPECT_TRUE(a.kind < b.kind || (a.kind == b.kind && a.name <= b.name)) << a.name << " / " << b.name;
    }
    // The search key is the lower-cased name, key and texture joined by spaces.
    EXPECT_EQ(barrel->search_key.rfind("barrel red piece:worlds/", 0), 0u) << barrel->search_key;
    EXPECT_NE(barrel->search_key.find(" textures/mapobject/barrel/td_barrel01_red.dtx"), std::string::npos);
    // Map lookup ignores case and separator, and returns -1 for a map the library does not hold.
    EXPECT_EQ(map_index_of(props, "WORLDS\\TD_YARD.DAT"), map_index_of(props, "worlds/td_yard.dat"));
    EXPECT_GE(map_index_of(props, "worlds/td_yard.dat"), 0);
    EXPECT_EQ(map_index_of(props, "worlds/none.dat"), -1);
}

// The first library lives in its own block, so it is destroyed before the second is made.
TEST(PropLibraryBuild, SecondStartReadsTheCacheNotTheMaps) {
    Game g;
    std::string first;
    std::string cache_path;
    {
        AssetLibrary lib = g.load();
        PropLibrary props;
        start_prop_library(props, lib, g.data.string());
        ASSERT_TRUE(wait_ready(props, lib));
        first = dump(props.entries);
        cache_path = props.cache_path;
    }
    EXPECT_EQ(fs::path(cache_path).parent_path(), g.data);
    EXPECT_EQ(fs::path(cache_path).filename().string().rfind("props-", 0), 0u);
    for (const auto& e : fs::directory_iterator(g.data))  // no temporary file left beside it
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    // The maps now hold nothing usable, with the same sizes and times: the
    // library (from its index cache) and the prop cache still match them.
    g.damage_maps();
    AssetLibrary lib = g.load();
    PropLibrary props;
    start_prop_library(props, lib, g.data.string());
    // Ready straight after the start, without any poll: a matching cache is read during start
    // itself, so no workers or scratch exist.
    EXPECT_TRUE(props.ready);
    EXPECT_FALSE(props.running);
    EXPECT_TRUE(props.workers.empty());
    EXPECT_TRUE(props.map_assets.empty());
    EXPECT_EQ(dump(props.entries), first);
    EXPECT_EQ(props.status, std::to_string(props.entries.size()) + " props and textures");

    // Without the cache the damaged maps are read again and give no objects.
    fs::remove(cache_path);
    // The same object is reused; with the cache gone, all three damaged maps are parsed again,
    // fail, and give only models and textures.
    start_prop_library(props, lib, g.data.string());
    ASSERT_TRUE(wait_ready(props, lib));
    for (const PropEntry& e : props.entries) EXPECT_NE(e.kind, kPropObject) << e.name;
    EXPECT_EQ(props.done_maps.load(), 3);
}

// With no maps the first poll already reports completion. The cache holds the header and one
// texture line: kind 2, group 12, an empty texture field, zeros, and an empty maps field, twelve
// fields in all, with no M lines.
TEST(PropLibraryBuild, NoMapsStillFinishesAndWritesACache) {
    TempFolder folder("props_nomaps");
    write_file(folder.path / "game/textures/wood.dtx", solid_dtx(1, 1, 1));
    AssetLibrary lib = loose_library(folder.path / "game");
    PropLibrary props;
    start_prop_library(props, lib, (folder.path / "data").string());
    EXPECT_TRUE(props.running);
    EXPECT_TRUE(poll_prop_library(props, lib));  // 0 of 0 done on the first poll
    ASSERT_EQ(props.entries.size(), 1u);
    EXPECT_EQ(props.entries[0].name, "wood");
    EXPECT_EQ(read_text(props.cache_path), "Kestrome props\t" + props.cache_key +
                                               "\nI\t2\t12\twood\ttextures/wood.dtx\t\t0\t0\t0\t0\t0\t\n");
}

// Each of the 40 maps has a 32-unit crate and a strip of 200 + i triangles using one of five pipe
// textures, so every strip has a different triangle count.
TEST(PropLibraryBuild, StopMidBuildThenRestartGivesTheFullLibrary) {
    TempFolder folder("props_stop");
    const fs::path game = folder.path / "game";
    for (int i = 0; i < 40; ++i) {
        RenderNode node;
        fixtures::add_section(node, "tex/crate.dtx", 4, box_tris({0, 0, 0}, {32, 32, 32}));
        fixtures::add_section(node, "tex/pipe" + std::to_string(i % 5) + ".dtx", 4,
                              strip_tris({0, 0, 500}, 200 + i, 4, 40));
        write_file(game / "worlds" / ("m" + std::to_string(100 + i) + ".dat"), world_bytes(node));
    }
    AssetLibrary lib = loose_library(game);
    const std::string data = (folder.path / "data").string();

    // The reference build gets an empty data folder and is compared with the restarted build
    // below.
    std::string clean;
    {
        PropLibrary props;
        start_prop_library(props, lib, "");
        ASSERT_TRUE(wait_ready(props, lib));
        clean = dump(props.entries);
    }
    PropLibrary props;
    props.worker_override = 3;
    // Stopping right after starting leaves no more than 40 maps done, no ready flag and no cache
    // file, and a poll afterwards reports nothing. Three rounds check that the same object can be
    // started again after a stop.
    for (int round = 0; round < 3; ++round) {
        start_prop_library(props, lib, data);
        stop_prop_library(props);
        EXPECT_FALSE(props.running);
        EXPECT_TRUE(props.workers.empty());
        EXPECT_LE(props.done_maps.load(), 40);
        EXPECT_FALSE(poll_prop_library(props, lib));
        EXPECT_FALSE(props.ready);
        EXPECT_FALSE(fs::exists(props.cache_path));  // nothing is written for a stopped build
    }
    // A start while a build runs stops it first.
    start_prop_library(props, lib, data);
    start_prop_library(props, lib, data);
    ASSERT_TRUE(wait_ready(props, lib));
    EXPECT_EQ(props.done_maps.load(), 40);
    EXPECT_EQ(dump(props.entries), clean);
    const PropEntry* crate = find_entry(props, kPropObject, "tex/crate.dtx");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->occurrences, 40u);
    EXPECT_EQ(crate->maps.size(), 40u);
    EXPECT_EQ(crate->maps.front(), 0);
    // Five pipe shapes over one texture each... and each length differs: 40 strips.
    int pipes = 0;
    for (const PropEntry& e : props.entries) pipes += e.kind == kPropObject && e.texture != "tex/crate.dtx";
    EXPECT_EQ(pipes, 40);
    // Destroying a running library stops its workers.
    PropLibrary running;
    start_prop_library(running, lib, "");
}

// Worked merge: 40 x 60 x 40 and 47 x 63 x 47 both floor to 5, 7, 5 eighths and join, while 48
// floors to 6 and stays apart. Texture spellings that differ only in case and separator join too.
// The entry keeps the texture and key of the first piece met: a.dat, with centre 20, 30, 20.
TEST(PropLibraryBuild, MergeCollapsesShapesByTextureTrianglesAndEighthUnits) {
    TempFolder folder("props_merge");
    const fs::path game = folder.path / "game";
    auto map_with = [&](const std::string& name, std::vector<std::pair<Vec3, Vec3>> boxes, const std::string& tex) {
        RenderNode node;
        for (const auto& [lo, hi] : boxes) fixtures::add_section(node, tex, 4, box_tris(lo, hi));
        write_file(game / "worlds" / name, world_bytes(node));
    };
    // a.dat: two barrels of 40 x 60 x 40 (one map, twice) and one of 48 x 60 x 40 (another multiple of 8).
    map_with("a.dat", {{{0, 0, 0}, {40, 60, 40}}, {{100, 0, 0}, {140, 60, 40}}, {{200, 0, 0}, {248, 60, 40}}},
             "tex/Barrel.dtx");
    // b.dat: a barrel of 47 x 63 x 47 (same multiples as 40 x 60 x 40) under another spelling of the texture.
    map_with("b.dat", {{{0, 0, 0}, {47, 63, 47}}}, "TEX\\barrel.DTX");
    AssetLibrary lib = loose_library(game);
    PropLibrary props;
    start_prop_library(props, lib, "");
    ASSERT_TRUE(wait_ready(props, lib));
    ASSERT_EQ(props.entries.size(), 2u) << dump(props.entries);
    const PropEntry* big = nullptr;
    const PropEntry* small = nullptr;
    // 47.5 lies between the small entry's 40 and the big one's 48, so the two are told apart by
    // width.
    for (const PropEntry& e : props.entries) (e.size.x > 47.5f ? big : small) = &e;
    ASSERT_TRUE(big && small);
    EXPECT_EQ(small->occurrences, 3u);
    EXPECT_EQ(small->maps, (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(small->key, "piece:worlds/a.dat#12@20,30,20");
    EXPECT_EQ(small->texture, "tex/Barrel.dtx");
    EXPECT_EQ(big->occurrences, 1u);
}

// ---------------------------------------------------------------------------
// Cache file
// ---------------------------------------------------------------------------
TEST(PropCache, WrittenLinesAndRejectedFiles) {
    // The key is "4-", the count passed first, "-" and a hash over the map paths, so it changes
    // when the count or the map order changes.
    TempFolder folder("props_cache");
    const std::string path = folder.file("props-1.tsv");
    const std::vector<std::string> maps = {"worlds/a.dat", "worlds/b.dat"};
    const std::string key = prop_cache_key(7, maps);
    EXPECT_EQ(key.rfind("4-7-", 0), 0u);
    EXPECT_NE(prop_cache_key(7, {"worlds/b.dat", "worlds/a.dat"}), key);
    // The hash runs over the paths' bytes with no separator, from its own basis.
    EXPECT_EQ(prop_cache_key(7, {"worlds/a.datw", "orlds/b.dat"}), key);
    // A fixed expected value, which pins the hash function itself and not only its input.
    EXPECT_EQ(prop_cache_key(0, {"a"}), "4-0-4953267810257967366");

    // Sizes are written with six significant digits: 40.5 stays 40.5, 1234567 becomes 1.23457e+06,
    // and 0.000012 becomes 1.2e-05. Maps go out as comma-separated indices.
    PropEntry e;
    e.kind = kPropObject;
    e.group = kGroupCrates;
    e.name = "Barrel";
    e.key = "piece:worlds/a.dat#12@1,2,3";
    e.texture = "tex/Barrel.dtx";
    e.triangles = 12;
    e.occurrences = 3;
    e.size = Vec3{40.5f, 1234567.0f, 0.000012f};
    e.maps = {0, 1};
    PropEntry t;
    t.kind = kPropTexture;
    t.name = "wood";
    t.key = "tex/wood.dtx";
    ASSERT_TRUE(write_prop_cache(path, key, maps, {e, t}));
    const std::string text = read_text(path);
    EXPECT_EQ(text, "Kestrome props\t" + key + "\nM\tworlds/a.dat\nM\tworlds/b.dat\n" +
                        "I\t1\t3\tBarrel\tpiece:worlds/a.dat#12@1,2,3\ttex/Barrel.dtx\t12\t3\t40.5\t1.23457e+06\t1.2e-05\t0,1\n"
                        "I\t2\t12\twood\ttex/wood.dtx\t\t0\t0\t0\t0\t0\t\n");

    // Reading restores the map indices and rebuilds the search key in lower case, though the file
    // never holds it.
    std::vector<PropEntry> got;
    ASSERT_TRUE(read_prop_cache(path, key, maps, got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].maps, (std::vector<uint16_t>{0, 1}));
    EXPECT_FLOAT_EQ(got[0].size.x, 40.5f);
    EXPECT_EQ(got[0].search_key, "barrel piece:worlds/a.dat#12@1,2,3 tex/barrel.dtx");
    EXPECT_TRUE(got[1].maps.empty());

    const std::string i_line = "I\t2\t12\twood\ttex/wood.dtx\t\t0\t0\t0\t0\t0\t\n";
    const std::string head = "Kestrome props\t" + key + "\n";
    const std::string m_lines = "M\tworlds/a.dat\nM\tworlds/b.dat\n";
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    } cases[] = {
        {"as written", head + m_lines + i_line, true},
        {"no entries", head + m_lines, true},
        {"another entry count", "Kestrome props\t" + prop_cache_key(8, maps) + "\n" + m_lines + i_line, false},
        {"maps in another order", head + "M\tworlds/b.dat\nM\tworlds/a.dat\n" + i_line, false},
        {"a map missing", head + "M\tworlds/a.dat\n" + i_line, false},
        {"a map too many", head + m_lines + "M\tworlds/c.dat\n" + i_line, false},
        {"11 fields", head + m_lines + "I\t2\t12\twood\ttex/wood.dtx\t\t0\t0\t0\t0\t0\n", false},
        {"13 fields", head + m_lines + "I\t2\t12\twood\ttex/wood.dtx\t\t0\t0\t0\t0\t0\t\t\n", false},
        {"unknown line", head + m_lines + "X\tfoo\n", false},
        {"empty line", head + m_lines + "\n" + i_line, false},
        {"bad number", head + m_lines + "I\t2\t12\twood\ttex/wood.dtx\t\tz\t0\t0\t0\t0\t\n", false},
        {"kind past 8 bits", head + m_lines + "I\t256\t12\twood\ttex/wood.dtx\t\t0\t0\t0\t0\t0\t\n", false},
        {"map index past 16 bits", head + m_lines + "I\t2\t12\twood\ttex/wood.dtx\t\t0\t0\t0\t0\t0\t65536\n", false},
        {"map index past the maps", head + m_lines + "I\t2\t12\twood\ttex/wood.dtx\t\t0\t0\t0\t0\t0\t1,2\n", false},
        {"bad size", head + m_lines + "I\t2\t12\twood\ttex/wood.dtx\t\t0\t0\t1.5x\t0\t0\t\n", false},
        {"carriage returns", "Kestrome props\t" + key + "\r\n" + m_lines + i_line, false},
        {"empty file", "", false},
    };
    for (const Case& c : cases) {
        write_text(path, c.text);
        // `entries` starts with one element so a failed read can be seen to leave it unchanged.
        std::vector<PropEntry> entries = {e};
        EXPECT_EQ(read_prop_cache(path, key, maps, entries), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(entries.size(), 1u) << c.what;  // left as it was
        }
    }
    // A missing file is rejected like a bad one.
    EXPECT_FALSE(read_prop_cache(folder.file("none.tsv"), key, maps, got));
    // An unwritable place fails without a trace.
    write_text(folder.file("plain"), "x");
    // The parent is an ordinary file, so creating the cache fails and the call returns false.
    EXPECT_FALSE(write_prop_cache(folder.file("plain/x.tsv"), key, maps, {}));
}

TEST(PropCache, ForeignCacheIsRebuilt) {
    Game g;
    AssetLibrary lib = g.load();
    PropLibrary props;
    start_prop_library(props, lib, g.data.string());
    ASSERT_TRUE(wait_ready(props, lib));
    std::string text = read_text(props.cache_path);
    // Another entry count in the first line: a build starts instead.
    size_t dash = text.find('-');
    // Replaces the count between the first two dashes of the key, so the header no longer matches
    // and the next start must rebuild.
    text.replace(dash + 1, text.find('-', dash + 1) - dash - 1, "99999");
    write_text(props.cache_path, text);
    start_prop_library(props, lib, g.data.string());
    EXPECT_TRUE(props.running);
    ASSERT_TRUE(wait_ready(props, lib));
    // ... and writes a good cache again.
    start_prop_library(props, lib, g.data.string());
    EXPECT_TRUE(props.ready);
}

// ---------------------------------------------------------------------------
// --list-catalog
// ---------------------------------------------------------------------------
TEST(PropCatalogList, LinesOfTheBatchListing) {
    // Listing lines give the kind name, group name, name, key, texture, triangles, occurrences,
    // sizes as whole numbers joined by spaces (40.4, 60.5 and 0.2 give 40 60 0), and map names cut
    // at their first dot, with either separator.
    TempFolder folder("props_list");
    PropLibrary props;
    props.maps = {"worlds/TD_Yard.v2.dat", "Worlds\\tm_depot.dat"};
    PropEntry e;
    e.kind = kPropObject;
    e.group = kGroupCrates;
    e.name = "Barrel red";
    e.key = "piece:worlds/TD_Yard.v2.dat#12@20,30,20";
    e.texture = "tex/barrel.dtx";
    e.triangles = 12;
    e.occurrences = 2;
    e.size = Vec3{40.4f, 60.5f, 0.2f};
    e.maps = {0, 1};
    PropEntry m;
    m.kind = kPropModel;
    m.group = kGroupOther;
    m.name = "Desk";
    m.key = "models/desk.ltb";
    props.entries = {m, e};
    const std::string path = folder.file("catalog.txt");
    ASSERT_TRUE(write_prop_catalog_list(props, path));
    // A text file in the platform's text mode (CR LF line ends on Windows).
    std::ifstream in{std::filesystem::path(path)};
    const std::string listed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(listed, "model\tOther\tDesk\tmodels/desk.ltb\t\t0\t0\t0 0 0\t\n"
                               "object\tCrates & containers\tBarrel red\tpiece:worlds/TD_Yard.v2.dat#12@20,30,20\t"
                               "tex/barrel.dtx\t12\t2\t40 60 0\tTD_Yard,tm_depot\n");
    // The folder does not exist, and the listing is not created, so the call returns false.
    EXPECT_FALSE(write_prop_catalog_list(props, folder.file("missing/dir/catalog.txt")));
}

TEST(PropLibraryBuild, WorkerCount) {
    // Zero, meaning no count is known, gives two workers; any other count is used as given up to a
    // cap of eight.
    EXPECT_EQ(prop_worker_count(0), 2);
    EXPECT_EQ(prop_worker_count(1), 1);
    EXPECT_EQ(prop_worker_count(2), 2);
    EXPECT_EQ(prop_worker_count(4), 4);
    EXPECT_EQ(prop_worker_count(8), 8);
    EXPECT_EQ(prop_worker_count(64), 8);
}
