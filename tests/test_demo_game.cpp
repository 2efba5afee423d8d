// The demo game folder: the generator's output read back through the
// program's own library, catalog, readers and map scene builder, as the
// program and the integration tests will read it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "formats/dtx.h"
#include "formats/ltb.h"
#include "formats/world.h"
#include "library/library_list.h"
#include "library/loader.h"
#include "scene/map_scene.h"
#include "demo_folder_env.h"
#include "test_process.h"

namespace fs = std::filesystem;

namespace {

// Builds a path under the system temp folder from the process id and the given name, so test
// processes running side by side never share a folder. Anything left there from an earlier run is
// removed first, so the generator always starts from an empty or missing folder.
fs::path temp_folder(const std::string& name) {
    fs::path p = fs::temp_directory_path() / ("kst_demo_" + std::to_string(test_process::process_id()) + "_" + name);
    fs::remove_all(p);
    return p;
}

// Runs the generator with the folder as its only argument. Only exit status zero counts as
// success.
bool run_generator(const fs::path& folder) {
    return test_process::run_program({KESTROME_MAKE_DEMO, folder.string()}) == 0;
}

// Reads the whole file into memory. A file that cannot be opened gives an empty vector, which then
// compares unequal to any real file's bytes.
std::vector<uint8_t> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Generates one demo folder and loads it into one library for the whole suite. Every TEST_F here
// shares that library, so the tests only read from it.
class DemoGame : public testing::Test {
protected:
    static fs::path root;
    static AssetLibrary* library;

    // The order matters: the folder path is chosen, the generator fills it, and only then is the
    // library loaded from it.
    static void SetUpTestSuite() {
        root = temp_folder("game");
        ASSERT_TRUE(run_generator(root));
        library = new AssetLibrary;
        // Loads to completion before returning. When loading fails, the library's summary is
        // printed as the reason.
        load_library_blocking(root.string(), *library);
        ASSERT_TRUE(library->loaded) << library->summary;
    }
    // Runs once after the last test of the suite and deletes both the library and the generated
    // folder.
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
        fs::remove_all(root);
    }

    // A missing path adds a non-fatal failure and returns one shared default entry, so callers
    // carry on. Their later checks against that default entry fail as well, each naming the path.
    static const AssetRef& entry(const std::string& path) {
        const AssetRef* e = find(*library, path);
        if (!e) ADD_FAILURE() << "not in the library: " << path;
        static AssetRef none;
        return e ? *e : none;
    }
    // Reads an entry's unpacked bytes through the library. A failed read adds a failure and
    // returns whatever the buffer holds, often nothing.
    static std::vector<uint8_t> bytes_of(const std::string& path) {
        std::vector<uint8_t> out;
        EXPECT_TRUE(read(entry(path), out)) << path;
        return out;
    }
    // The bytes as stored in the archive, before any unpacking.
    static std::vector<uint8_t> stored_bytes(const AssetRef& e) {
        // Loose files are returned whole. Archived entries are cut from their archive as bytes
        // offset to offset+size. A slice running past the archive's end gives an empty result; for
        // example, offset 100 with size 50 in a 120-byte archive gives nothing.
        std::vector<uint8_t> all = file_bytes(e.source.str());
        if (e.loose) return all;
        if (size_t(e.offset) + e.size > all.size()) return {};
        return {all.begin() + e.offset, all.begin() + e.offset + e.size};
    }
};

// Out-of-class definitions for the suite's shared state.
fs::path DemoGame::root;
AssetLibrary* DemoGame::library = nullptr;

// The generator must be deterministic. Two separate folders must hold the same file names and the
// same bytes in every file.
TEST(DemoGameOutput, TwoRunsWriteTheSameBytes) {
    fs::path a = temp_folder("run_a"), b = temp_folder("run_b");
    ASSERT_TRUE(run_generator(a));
    ASSERT_TRUE(run_generator(b));
    std::set<std::string> names_a, names_b;
    for (const auto& f : fs::directory_iterator(a)) names_a.insert(f.path().filename().string());
    for (const auto& f : fs::directory_iterator(b)) names_b.insert(f.path().filename().string());
    EXPECT_EQ(names_a, names_b);
    EXPECT_EQ(names_a, (std::set<std::string>{"Game.rez", "Maps.rez", "Models.rez", "Preview.png", "RB001.REZ",
                                              "Splash.tga", "Textures.rez", "server.dll"}));
    for (const std::string& n : names_a) EXPECT_TRUE(file_bytes(a / n) == file_bytes(b / n)) << n;
    // Running again over an existing folder gives the same bytes too.
    ASSERT_TRUE(run_generator(a));
    for (const std::string& n : names_a) EXPECT_TRUE(file_bytes(a / n) == file_bytes(b / n)) << n;
    fs::remove_all(a);
    fs::remove_all(b);
}

// Run with no folder argument, the generator must exit with a non-zero status.
TEST(DemoGameOutput, RefusesAMissingFolderArgument) {
    EXPECT_NE(test_process::run_program({KESTROME_MAKE_DEMO}), 0);
}

TEST_F(DemoGame, EveryPartIsIndexedInItsCategoryAndGroup) {
    EXPECT_FALSE(library->server_dll.empty());
    EXPECT_EQ(library->archive_count, 5);
    // An empty table_name means the entry must carry no table name at all.
    struct Case {
        const char* path;
        int category;
        const char* group;
        const char* table_name;
    };
    const Case cases[] = {
        {"worlds/td_courtyard.dat", kCategoryMaps, "Team deathmatch", ""},
        {"worlds/tm_warehouse.dat", kCategoryMaps, "Team match", ""},
        {"worlds/td_twofloors.dat", kCategoryMaps, "Team deathmatch", ""},
        {"maptex/courtyard/brick_wall01.dtx", kCategoryTextures, "Maps/Courtyard", ""},
        {"maptex/sky/sky_gradient01.dtx", kCategoryTextures, "Maps/Sky", ""},
        {"maptex/mapobject/crate/crate_wood01.dtx", kCategoryTextures, "Maps/MapObject", ""},
        {"modeltextures/weapons/qv-ak47.dtx", kCategoryTextures, "Weapons/World models", ""},
        {"modeltextures/playerview/fview_hand_bl.dtx", kCategoryTextures, "Weapons/First person", ""},
        {"modeltextures/character/swat/swat_face.dtx", kCategoryTextures, "Characters/Swat", ""},
        {"modeltextures/props/crate01.dtx", kCategoryTextures, "Models/Props", ""},
        {"models/props/crate01.ltb", kCategoryProps, "Props", ""},
        {"models/props/barrel01.ltb", kCategoryProps, "Props", ""},
        {"models/weapons/qv-ak47.ltb", kCategoryWeapons, "World models/AK47", "AK-47"},
        {"models/weapons/qv-m4a1.ltb", kCategoryWeapons, "World models/M4A1", "M4A1 Desert"},
        {"models/playerview/pv-ak47.ltb", kCategoryWeapons, "First person/AK47", "AK-47"},
        {"models/character/swat/swat_body.ltb", kCategoryCharacters, "Mercenaries/Swat", "SWAT"},
        {"sounds/ambient/wind01.wav", kCategorySounds, "Sounds/Ambient", ""},
        {"Preview.png", kCategoryTextures, "Other", ""},
        {"Splash.tga", kCategoryTextures, "Other", ""},
    };
    // Each case is looked up through entry(), so a missing path is reported and then also fails
    // all three field checks.
    for (const Case& c : cases) {
        const AssetRef& e = entry(c.path);
        EXPECT_EQ(e.category, c.category) << c.path;
        EXPECT_EQ(e.group, c.group) << c.path;
        EXPECT_EQ(e.table_name, c.table_name) << c.path;
    }
    // Preview.png sits in the folder itself rather than inside an archive.
    EXPECT_TRUE(entry("Preview.png").loose);
    // A small archived .dat is game data, not a map; the tables carry no extension.
    EXPECT_EQ(find(*library, "data/attributes.dat"), nullptr);
    // Only the three worlds listed above count as maps.
    EXPECT_EQ(library->catalog.categories[kCategoryMaps].count, 3);
    // The map run.sh opens is found by its file name.
    EXPECT_GE(find_by_file_name(*library, "td_courtyard.dat"), 0);
}

// pieces is the count that group_pieces must produce. The spawn counts are per team suffix, and
// cameras is counted over all objects.
struct MapExpectation {
    const char* path;
    bool lzma;
    size_t pieces;
    int spawns_bl, spawns_gr, cameras;
    float upper_spawn_y = 0;  // spawns stand at 0 or at this height
};

// Only the warehouse is expected to be stored packed. Only td_twofloors has spawns on an upper
// floor, at height 256. The other maps keep the default of 0, so their spawns must all stand at 0.
const MapExpectation kMaps[] = {
    {"worlds/td_courtyard.dat", false, 14, 3, 3, 2},
    {"worlds/tm_warehouse.dat", true, 16, 2, 2, 1},
    {"worlds/td_twofloors.dat", false, 8, 3, 3, 2, 256},
};

// Matches case-insensitively and treats both slash kinds alike. For example,
// "maptex/sky/sky_gradient01.dtx" becomes "MAPTEX\SKY\SKY_GRADIENT01.DTX", which contains "\SKY\".
// A name that starts with "sky/" has no leading separator and does not match.
bool is_sky_name(const std::string& name) {
    std::string up;
    for (char c : name) up.push_back(c == '/' ? '\\' : char(std::toupper(static_cast<unsigned char>(c))));
    return up.find("\\SKY\\") != std::string::npos;
}

TEST_F(DemoGame, MapsReadIntoLitScenesWithPiecesSkyAndObjects) {
    for (const MapExpectation& m : kMaps) {
        SCOPED_TRACE(m.path);
        const AssetRef& e = entry(m.path);
        std::vector<uint8_t> stored = stored_bytes(e);
        ASSERT_FALSE(stored.empty());
        // The first stored byte is 0x5D exactly for the maps whose expectation sets lzma.
        EXPECT_EQ(stored[0] == 0x5D, m.lzma);
        // Each stored map must be at least 64 KiB.
        EXPECT_GE(stored.size(), 65536u);

        std::vector<uint8_t> bytes = bytes_of(m.path);
        World world;
        std::string error;
        ASSERT_TRUE(read_world(bytes.data(), bytes.size(), world, &error)) << error;
        MapScene scene = build_map_scene(world, true, true);

        // Every lightmap section decodes (none dropped): one lightmap per
        // shader-2 section of the drawn geometry.
        size_t lightmap_sections = 0;
        // Adds one for each section with shader 2 and non-empty lightmap data, because the bool
        // converts to 0 or 1.
        auto count = [&](const std::vector<RenderNode>& nodes) {
            for (const RenderNode& n : nodes)
                for (const RenderSection& s : n.sections) lightmap_sections += s.shader == 2 && !s.lightmap_data.empty();
        };
        count(world.render_nodes);
        // World models with "Sky" in their name are not counted, since their geometry does not
        // appear in the scene.
        for (const WorldModel& wm : world.world_models)
            if (wm.name.find("Sky") == std::string::npos) count(wm.render_nodes);
        EXPECT_EQ(scene.lightmaps.size(), lightmap_sections);
        ASSERT_GE(scene.lightmaps.size(), 3u);

        // Every textured triangle that is meant to be lit found its lightmap;
        // only the sky, the clip brushes and the lamps are unlit.
        bool sky = false, lit = false, world_model = false;
        // Every draw range's sky flag must agree with its texture's path. Any range without a
        // lightmap must be sky, a Blocker texture or a Lamp texture.
        for (const DrawRange& r : scene.ranges) {
            const std::string& tex = scene.materials[r.material].texture_name;
            sky |= r.sky != 0;
            lit |= r.lightmap >= 0;
            world_model |= r.world_model != 0;
            EXPECT_EQ(r.sky != 0, is_sky_name(tex)) << tex;
            if (r.lightmap < 0) {
                EXPECT_TRUE(r.sky || tex.find("Blocker") != std::string::npos || tex.find("Lamp") != std::string::npos)
                    << tex;
            }
        }
        EXPECT_TRUE(sky);
        EXPECT_TRUE(lit);
        EXPECT_TRUE(world_model);
        // The sky world model is left out; the door is drawn.
        bool sky_model = false;
        // A sky world model exists in the courtyard only. This checks it is present there and
        // absent from the other two maps.
        for (const WorldModel& wm : world.world_models) sky_model |= wm.name.find("Sky") != std::string::npos;
        EXPECT_EQ(sky_model, std::string(m.path).find("courtyard") != std::string::npos);

        // Bounds without the sky box: the map itself.
        EXPECT_LT(scene.bounds_max.x - scene.bounds_min.x, 2000.0f);

        // The number of groups that group_pieces forms must match the expected count for each map.
        PieceGrouping grouping = group_pieces(scene);
        EXPECT_EQ(grouping.pieces.size(), m.pieces);

        // Objects are read straight from the raw file bytes, not from the parsed World.
        std::vector<MapObject> objects = scan_world_objects(bytes.data(), bytes.size());
        int bl = 0, gr = 0, cameras = 0;
        for (const MapObject& o : objects) {
            std::string up;
            // Names are upper-cased, so matching is case-insensitive. A name containing both "_BL"
            // and "_GR" would count once for each team.
            for (char c : o.name) up.push_back(char(std::toupper(static_cast<unsigned char>(c))));
            EXPECT_EQ(up.find("WORLDMODEL"), std::string::npos);
            if (up.find("GAMESTARTPOINT") != std::string::npos) {
                bl += up.find("_BL") != std::string::npos;
                gr += up.find("_GR") != std::string::npos;
                // Each spawn must stand at 0 or at the map's upper height.
                EXPECT_TRUE(o.position.y == 0.0f || o.position.y == m.upper_spawn_y) << o.name;
            }
            // Any object whose name contains CAMERA counts, spawn points included.
            cameras += up.find("CAMERA") != std::string::npos;
        }
        EXPECT_EQ(bl, m.spawns_bl);
        EXPECT_EQ(gr, m.spawns_gr);
        EXPECT_EQ(cameras, m.cameras);
    }
}

// Brightness (sum of R, G, B) of the lightmap under a triangle's centre.
int lightmap_brightness(const MapScene& scene, const DrawRange& r, uint32_t first) {
    // Averages the three vertices' lightmap coordinates to get the triangle's centre, scales them
    // by the lightmap size and clamps them into range. For example, u = 1.0 on a width of 16 gives
    // 16, which is clamped to column 15. Pixels are four bytes each, so the returned sum lies
    // between 0 and 765.
    const Lightmap& lm = scene.lightmaps[r.lightmap];
    float u = 0, v = 0;
    for (int k = 0; k < 3; ++k) u += scene.vertices[first + k].lu / 3, v += scene.vertices[first + k].lv / 3;
    int x = std::clamp(int(u * lm.width), 0, lm.width - 1), y = std::clamp(int(v * lm.height), 0, lm.height - 1);
    const uint8_t* p = &lm.pixels[(size_t(y) * lm.width + x) * 4];
    return p[0] + p[1] + p[2];
}

TEST_F(DemoGame, CourtyardFloorIsBrighterNearTheLampThanInTheCorner) {
    std::vector<uint8_t> bytes = bytes_of("worlds/td_courtyard.dat");
    World world;
    ASSERT_TRUE(read_world(bytes.data(), bytes.size(), world, nullptr));
    MapScene scene = build_map_scene(world, true, true);
    // Two points on the floor plane, y = 0: one at the lamp and one at a far corner.
    const Vec3 lamp{0, 0, 720}, corner{768, 0, 768};
    float best_lamp = 1e30f, best_corner = 1e30f;
    int near_lamp = -1, near_corner = -1;
    for (const DrawRange& r : scene.ranges) {
        if (r.lightmap < 0) continue;
        // Treats each range as a list of triangles, stepping three vertices at a time.
        for (uint32_t t = r.first_vertex; t < r.first_vertex + r.vertex_count; t += 3) {
            const SceneVertex* v = &scene.vertices[t];
            // Only triangles lying wholly at y = 0, the floor, are compared.
            if (v[0].position.y != 0 || v[1].position.y != 0 || v[2].position.y != 0) continue;
            Vec3 c = (v[0].position + v[1].position + v[2].position) * (1.0f / 3);
            // Squared distances are enough to rank the triangles. Each point keeps the brightness
            // of the triangle whose centre is nearest to it.
            float dl = dot(c - lamp, c - lamp), dc = dot(c - corner, c - corner);
            if (dl < best_lamp) best_lamp = dl, near_lamp = lightmap_brightness(scene, r, t);
            if (dc < best_corner) best_corner = dc, near_corner = lightmap_brightness(scene, r, t);
        }
    }
    ASSERT_GE(near_lamp, 0);
    ASSERT_GE(near_corner, 0);
    // The floor near the lamp must be brighter by more than 60 of the possible 765.
    EXPECT_GT(near_lamp, near_corner + 60);
}

// Counts every texture in the library. Each must decode, and the DTX files must between them use
// four pixel formats.
TEST_F(DemoGame, EveryTextureDecodesAndAllFourFormatsAreUsed) {
    std::set<int> formats;
    int textures = 0;
    bool cut_out = false, blank = false;
    for (const AssetRef& e : library->entries) {
        if (e.category != kCategoryTextures) continue;
        ++textures;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(read(e, bytes)) << e.path;
        Image img;
        // DTX files go through their own decoder. Any other picture is decoded according to its
        // extension.
        bool ok = e.ext == "DTX" ? decode_dtx(bytes.data(), bytes.size(), img)
                                 : decode_picture(bytes.data(), bytes.size(), e.ext, img);
        ASSERT_TRUE(ok) << e.path;
        EXPECT_GT(img.width, 0) << e.path;
        // The format and pixel statistics below are gathered for DTX files only.
        if (e.ext != "DTX") continue;
        // The header byte at offset 26 is what gets compared against the four kDtx format
        // constants.
        formats.insert(bytes[26]);
        // Clear means alpha below 128 and opaque means alpha 255. White means all three colour
        // channels are above 240.
        size_t clear = 0, opaque = 0, white = 0, n = size_t(img.width) * img.height;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = &img.pixels[i * 4];
            clear += p[3] < 128, opaque += p[3] == 255;
            white += p[0] > 240 && p[1] > 240 && p[2] > 240;
        }
        // A cut-out needs more than an eighth of its pixels clear and more than an eighth opaque.
        // On a 64x64 texture that is more than 512 of each out of 4096.
        cut_out |= clear > n / 8 && opaque > n / 8;
        // A blank texture is one where every pixel is white.
        blank |= white == n;
    }
    // The 25 textures include Preview.png and Splash.tga.
    EXPECT_EQ(textures, 25);
    EXPECT_EQ(formats, (std::set<int>{kDtxBgra32, kDtxDxt1, kDtxDxt3, kDtxDxt5}));
    EXPECT_TRUE(cut_out);
    EXPECT_TRUE(blank);
    // Every texture the maps name is in the library.
    for (const char* map : {"worlds/td_courtyard.dat", "worlds/tm_warehouse.dat"}) {
        std::vector<uint8_t> bytes = bytes_of(map);
        World world;
        ASSERT_TRUE(read_world(bytes.data(), bytes.size(), world, nullptr));
        MapScene scene = build_map_scene(world, true, false);
        for (const Material& m : scene.materials) EXPECT_NE(find_texture(*library, m.texture_name), nullptr) << m.texture_name;
    }
}

// Every LTB must read without error and without skipped meshes, and must have its expected number
// of pieces.
TEST_F(DemoGame, EveryModelReadsWithAllItsPieces) {
    const std::map<std::string, size_t> pieces = {
        {"models/props/crate01.ltb", 1},      {"models/props/barrel01.ltb", 1},
        {"models/weapons/qv-ak47.ltb", 2},    {"models/weapons/qv-m4a1.ltb", 2},
        {"models/playerview/pv-ak47.ltb", 3}, {"models/character/swat/swat_body.ltb", 2},
    };
    int models = 0;
    for (const AssetRef& e : library->entries) {
        if (e.ext != "LTB") continue;
        ++models;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(read(e, bytes));
        lodesdk::LtbModel m = lodesdk::read_ltb(bytes.data(), bytes.size());
        EXPECT_EQ(m.error, "") << e.path;
        EXPECT_EQ(m.skipped_meshes, 0) << e.path;
        // An LTB that is not listed in the table fails here. The count check after the loop also
        // rules out extra models.
        auto it = pieces.find(normalise_path(e.path));
        ASSERT_NE(it, pieces.end()) << e.path;
        EXPECT_EQ(m.pieces.size(), it->second) << e.path;
    }
    // There are exactly six models, one for each listed path.
    EXPECT_EQ(models, int(pieces.size()));
    // The character is skinned to its skeleton.
    std::vector<uint8_t> bytes = bytes_of("models/character/swat/swat_body.ltb");
    // The character's stored bytes start with 0x5D, the same first byte the map test expects for
    // its packed map.
    EXPECT_EQ(stored_bytes(entry("models/character/swat/swat_body.ltb"))[0], 0x5D);
    lodesdk::LtbModel swat = lodesdk::read_ltb(bytes.data(), bytes.size());
    // The skeleton has four nodes, and node 3 hangs under node 2. The second piece is skinned, and
    // its first vertex is bound to node 3.
    ASSERT_EQ(swat.nodes.size(), 4u);
    EXPECT_EQ(swat.nodes[3].parent, 2);
    ASSERT_EQ(swat.pieces.size(), 2u);
    EXPECT_TRUE(swat.pieces[1].skinned);
    EXPECT_EQ(swat.pieces[1].vertices[0].nodes[0], 3);
}

// The lookup the skin rules make for a name: DTX files of that name,
// preferring the one in the model's texture folder.
const AssetRef* named_texture(const AssetLibrary& lib, const std::string& name, const std::string& folder) {
    // Lower-cases the name plus ".dtx" into the key, so "QV-AK47" becomes "qv-ak47.dtx". The first
    // candidate whose directory equals the folder exactly is returned. Otherwise the first
    // candidate is used, and no candidates gives null.
    std::string key;
    for (char c : name + ".dtx") key.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    std::span<const uint32_t> named = textures_named(lib, key);
    if (named.empty()) return nullptr;
    for (uint32_t i : named) {
        const std::string p = normalise_path(lib.entries[i].path);
        if (p.substr(0, p.rfind('/')) == folder) return &lib.entries[i];
    }
    return &lib.entries[named.front()];
}

TEST_F(DemoGame, ModelSkinsAreFoundByTheNamesTheSkinRulesTry) {
    // Names from the model's stem, in the model's texture folder
    // (models/... -> modeltextures/...): slot 0 the stem, slot 1 stem + "_01".
    struct Named {
        const char* name;
        const char* folder;
    };
    const Named named[] = {
        {"QV-AK47", "modeltextures/weapons"},      {"QV-AK47_01", "modeltextures/weapons"},
        {"Crate01", "modeltextures/props"},        {"Barrel01", "modeltextures/props"},
        {"Swat_BODY", "modeltextures/character/swat"},  // slot 0: the stem
        {"Swat_FACE", "modeltextures/character/swat"},  // slot 1: _BODY becomes _FACE
        {"FVIEW_HAND_BL", "modeltextures/playerview"},  // first-person hands, default team BL
    };
    // Each name must resolve to a texture inside its expected folder. Falling back to a texture in
    // another folder counts as a failure.
    for (const Named& n : named) {
        const AssetRef* t = named_texture(*library, n.name, n.folder);
        ASSERT_NE(t, nullptr) << n.name;
        const std::string p = normalise_path(t->path);
        EXPECT_EQ(p.substr(0, p.rfind('/')), n.folder) << n.name;
    }
    // Table skins: the first-person AK-47 and the M4A1 wear what the weapon table names.
    const TableEntry* pv = library->tables.find_entry("models/playerview/pv-ak47.ltb");
    ASSERT_NE(pv, nullptr);
    ASSERT_EQ(pv->skins.size(), 2u);
    const TableEntry* m4 = library->tables.find_entry("Models\\Weapons\\QV-M4A1.LTB");
    ASSERT_NE(m4, nullptr);
    ASSERT_EQ(m4->skins.size(), 1u);
    // Every skin the table names must be a texture in the library.
    for (const std::string& skin : {pv->skins[0], pv->skins[1], m4->skins[0]})
        EXPECT_NE(find_texture(*library, skin), nullptr) << skin;
    // The world AK-47 has a name in the table but no skins: its naming rules decide.
    const TableEntry* qv = library->tables.find_entry("models/weapons/qv-ak47.ltb");
    ASSERT_NE(qv, nullptr);
    EXPECT_EQ(qv->name, "AK-47");
    EXPECT_TRUE(qv->skins.empty());
}

}  // namespace
