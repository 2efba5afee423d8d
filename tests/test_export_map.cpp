// Gathering the edited map for export, and the export entry: which ranges
// and props are exported, how textures are named, swapped and loaded, how
// positions travel from game units to the written files, and what is
// reported.

#include "export/export_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "base/log.h"
#include "edit/json.h"
#include "fixtures/world_writer.h"
#include "formats/world.h"
#include "platform/gpu.h"
#include "scene/map_scene.h"
#include "test_export_support.h"

using namespace export_test;
using namespace fixtures;

namespace {

// A map opened from a world file written by the fixture writer: the scene
// built with world models, its lists derived, marked open and ready as a
// successful open leaves it.
OpenMap open_from(const WorldFileSpec& spec) {
    const std::vector<uint8_t> bytes = write_world(spec);
    World world;
    std::string error;
    EXPECT_TRUE(read_world(bytes.data(), bytes.size(), world, &error)) << error;
    OpenMap map;
    map.scene = build_map_scene(world, true, false);
    map.lists = derive_map_lists(map.scene);
    map.scene.ready = true;
    map.open = true;
    map.asset_path = "worlds/test.dat";
    return map;
}

int material_of(const OpenMap& map, const std::string& texture) {
    for (size_t i = 0; i < map.scene.materials.size(); ++i)
        if (map.scene.materials[i].texture_name == texture) return static_cast<int>(i);
    ADD_FAILURE() << "no material " << texture;
    return -1;
}

// Pictures by exact name; every name asked for is recorded.
struct FakeTextures {
    std::map<std::string, Image> pictures;
    std::vector<std::string> asked;
    ExportTextureLoader loader() {
        return [this](const std::string& name, Image& out) {
            asked.push_back(name);
            auto it = pictures.find(name);
            if (it == pictures.end()) return false;
            out = it->second;
            return true;
        };
    }
};

std::vector<std::string> mesh_names(const ExportModel& model) {
    std::vector<std::string> names;
    for (const ExportMesh& m : model.meshes) names.push_back(m.name);
    return names;
}

const ExportMesh* mesh_named(const ExportModel& model, const std::string& name) {
    for (const ExportMesh& m : model.meshes)
        if (m.name == name) return &m;
    return nullptr;
}

// A quad in the XZ plane at height y.
std::vector<Tri> floor_quad(float x, float y, float z, float size) {
    return quad({x, y, z}, {size, 0, 0}, {0, 0, size});
}

// Wall (two triangles plus a collinear one), sky, a blank texture left as it
// is, a blank texture that a swap replaces, and a door in a world model.
WorldFileSpec mixed_world() {
    WorldFileSpec spec;
    RenderNode node;
    std::vector<Tri> wall = floor_quad(0, 0, 0, 64);
    wall.push_back(Tri{{{0, 0, 0}, {10, 10, 10}, {20, 20, 20}}});  // a line, not a face
    add_section(node, "Tex\\Wall.dtx", 4, wall);
    add_section(node, "Tex\\Sky\\Clouds.dtx", 4, floor_quad(0, 500, 0, 64));
    add_section(node, "Tex\\Clear.dtx", 4, floor_quad(100, 0, 0, 64));
    add_section(node, "Tex\\Glass.dtx", 4, floor_quad(200, 0, 0, 64));
    spec.world.render_nodes.push_back(node);
    WorldModel door;
    door.name = "Door01";
    RenderNode door_node;
    add_section(door_node, "Tex\\Door.dtx", 4, floor_quad(300, 0, 0, 32));
    door.render_nodes.push_back(door_node);
    spec.world.world_models.push_back(door);
    return spec;
}

ModelMesh model_mesh(const std::string& name, int32_t texture, std::vector<float> positions, std::vector<float> uvs,
                     std::vector<uint32_t> indices) {
    ModelMesh m;
    m.name = name;
    m.texture = texture;
    m.positions = std::move(positions);
    m.uvs = std::move(uvs);
    m.indices = std::move(indices);
    return m;
}

bool log_has(int level, const std::string& text) {
    for (size_t i = 0; i < log_count(); ++i)
        if (log_entry(i).level == level && log_entry(i).text == text) return true;
    return false;
}

}  // namespace

TEST(GatherExport, RangesSkippedByKindViewOptionAndBlankness) {
    OpenMap map = open_from(mixed_world());
    map.scene.materials[static_cast<size_t>(material_of(map, "Tex\\Clear.dtx"))].blank = true;
    map.scene.materials[static_cast<size_t>(material_of(map, "Tex\\Glass.dtx"))].blank = true;
    EditSet edits;
    // Spelled differently from the material: compared as library paths.
    edits.textures.push_back({"/tex/GLASS.DTX", "asset:a1"});

    FakeTextures tex;
    tex.pictures["Tex\\Wall.dtx"] = make_picture(4, 4, 1);
    tex.pictures["Tex\\Door.dtx"] = make_picture(2, 2, 2);
    tex.pictures["asset:a1"] = make_picture(3, 3, 3, true);

    struct Case {
        bool world_models;
        std::vector<std::string> meshes;
    };
    for (const Case& c : {Case{true, {"Wall", "Glass", "Door"}}, Case{false, {"Wall", "Glass"}}}) {
        SCOPED_TRACE(c.world_models);
        map.scene.options.world_models = c.world_models;
        tex.asked.clear();
        const ExportModel model = gather_export_model(map, edits, tex.loader(), {});
        EXPECT_EQ(mesh_names(model), c.meshes);
        // Neither the sky nor the unswapped blank texture was even loaded.
        for (const std::string& name : tex.asked) {
            EXPECT_NE(name, "Tex\\Sky\\Clouds.dtx");
            EXPECT_NE(name, "Tex\\Clear.dtx");
        }
        ASSERT_EQ(model.textures.size(), c.meshes.size());

        // The collinear triangle is left out; corners are not shared.
        const ExportMesh* wall = mesh_named(model, "Wall");
        ASSERT_NE(wall, nullptr);
        EXPECT_EQ(wall->indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(wall->positions.size(), 18u);
        EXPECT_EQ(wall->uvs.size(), 12u);

        // The swapped blank texture carries the swap's picture, alpha and all,
        // under the map texture's own name.
        const ExportMesh* glass = mesh_named(model, "Glass");
        ASSERT_NE(glass, nullptr);
        const ExportTexture& t = model.textures[static_cast<size_t>(glass->texture)];
        EXPECT_EQ(t.name, "Glass");
        EXPECT_EQ(t.image.pixels, tex.pictures["asset:a1"].pixels);
        EXPECT_TRUE(t.alpha_masked);
        EXPECT_FALSE(model.textures[static_cast<size_t>(wall->texture)].alpha_masked);
    }
}

TEST(GatherExport, SameFileNameInTwoFoldersGivesTwoTexturesAndOneMeshEach) {
    WorldFileSpec spec;
    RenderNode a, b;
    add_section(a, "tex/castle/stone.v2.dtx", 4, floor_quad(0, 0, 0, 10));
    add_section(b, "tex/harbour/STONE.dtx", 4, floor_quad(50, 0, 0, 10));
    add_section(b, "tex/castle/stone.v2.dtx", 4, floor_quad(100, 0, 0, 10));  // a second range, same texture
    spec.world.render_nodes = {a, b};
    const OpenMap map = open_from(spec);
    ASSERT_EQ(map.scene.ranges.size(), 3u);

    FakeTextures tex;
    tex.pictures["tex/castle/stone.v2.dtx"] = make_picture(2, 2, 5);
    tex.pictures["tex/harbour/STONE.dtx"] = make_picture(2, 2, 6);
    const ExportModel model = gather_export_model(map, {}, tex.loader(), {});

    ASSERT_EQ(model.textures.size(), 2u);
    EXPECT_EQ(model.textures[0].name, "stone");  // cut at the first '.'
    EXPECT_EQ(model.textures[1].name, "STONE");
    EXPECT_NE(model.textures[0].image.pixels, model.textures[1].image.pixels);
    // Each texture once: loaded once, one mesh holding both ranges.
    EXPECT_EQ(tex.asked.size(), 2u);
    ASSERT_EQ(model.meshes.size(), 2u);
    EXPECT_EQ(model.meshes[0].texture, 0);
    EXPECT_EQ(model.meshes[0].indices.size(), 12u);
    EXPECT_EQ(model.meshes[1].texture, 1);
    EXPECT_EQ(model.meshes[1].indices.size(), 6u);
}

TEST(GatherExport, TexturesFollowSwapsInOrderAndMissingOnesStayGrey) {
    WorldFileSpec spec;
    RenderNode node;
    add_section(node, "tex/a.dtx", 4, floor_quad(0, 0, 0, 10));
    add_section(node, "tex/missing.dtx", 4, floor_quad(20, 0, 0, 10));
    spec.world.render_nodes = {node};
    OpenMap map = open_from(spec);
    // A range without a material.
    DrawRange loose = map.scene.ranges[0];
    loose.material = -1;
    map.scene.ranges.push_back(loose);

    EditSet edits;
    edits.textures.push_back({"tex\\A.dtx", "tex/b.dtx"});
    edits.textures.push_back({"TEX/B.DTX", "tex/c.dtx"});  // applies to the result of the first
    edits.textures.push_back({"tex/a.dtx", "tex/d.dtx"});  // no longer matches: the path is tex/c.dtx now
    FakeTextures tex;
    tex.pictures["tex/c.dtx"] = make_picture(2, 2, 7);
    tex.pictures["tex/d.dtx"] = make_picture(2, 2, 8);

    const ExportModel model = gather_export_model(map, edits, tex.loader(), {});
    ASSERT_EQ(model.textures.size(), 3u);
    EXPECT_EQ(model.textures[0].name, "a");
    EXPECT_EQ(model.textures[0].image.pixels, tex.pictures["tex/c.dtx"].pixels);
    EXPECT_EQ(model.textures[1].name, "missing");
    EXPECT_EQ(model.textures[1].image.width, 0);
    EXPECT_EQ(model.textures[2].name, "untextured");
    EXPECT_EQ(model.textures[2].image.width, 0);
    EXPECT_EQ(tex.asked, (std::vector<std::string>{"tex/c.dtx", "tex/missing.dtx"}));
    EXPECT_EQ(mesh_names(model), (std::vector<std::string>{"a", "missing", "untextured"}));
}

TEST(GatherExport, GeometryComesFromTheEditedVertices) {
    WorldFileSpec spec;
    RenderNode node;
    add_section(node, "tex/a.dtx", 4, floor_quad(0, 0, 0, 10));
    add_section(node, "tex/b.dtx", 4, floor_quad(100, 0, 0, 10));
    spec.world.render_nodes = {node};
    OpenMap map = open_from(spec);
    std::vector<SceneVertex>& edited = vertices_to_edit(map.scene, map.lists);
    ASSERT_EQ(edited.size(), 12u);
    // The first piece moved up by 50; the second hidden (collapsed to its centre).
    for (size_t v = 0; v < 6; ++v) edited[v].position.y += 50;
    for (size_t v = 6; v < 12; ++v) edited[v].position = {105, 0, 5};

    const ExportModel model = gather_export_model(map, {}, FakeTextures().loader(), {});
    ASSERT_EQ(mesh_names(model), (std::vector<std::string>{"a"}));  // the hidden piece's mesh is removed
    EXPECT_EQ(model.textures.size(), 2u);                            // its texture stays
    for (size_t i = 1; i < model.meshes[0].positions.size(); i += 3) EXPECT_EQ(model.meshes[0].positions[i], 50.0f);
    for (size_t i = 0; i < model.meshes[0].uvs.size(); ++i)
        EXPECT_EQ(model.meshes[0].uvs[i], i % 2 ? map.scene.vertices[i / 2].v : map.scene.vertices[i / 2].u);
}

TEST(GatherExport, PropsAreMovedByTheirMatrices) {
    WorldFileSpec spec;
    RenderNode node;
    add_section(node, "tex/a.dtx", 4, floor_quad(0, 0, 0, 10));
    spec.world.render_nodes = {node};
    const OpenMap map = open_from(spec);

    LoadedModel chair;
    chair.ok = true;
    chair.textures.push_back(make_picture(2, 2, 9, true));
    chair.meshes.push_back(model_mesh("seat", 0, {1, 2, 3, 4, 5, 6, 7, 8, 10}, {0, 0, 1, 0, 0, 1}, {0, 1, 2}));
    chair.meshes.push_back(model_mesh("legs", -1, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 2, 1}));
    LoadedModel broken;  // failed to load
    broken.error = "props/ghost.ltb is not in this CrossFire folder";

    EditSet edits;
    Prop p;
    p.name = "chair";
    p.model = "props/chair.ltb";
    // A quarter turn about Y (x' = z, z' = -x), scale 2, then a move by (100, 50, 200).
    p.matrix.m[0] = 0, p.matrix.m[2] = -2;
    p.matrix.m[5] = 2;
    p.matrix.m[8] = 2, p.matrix.m[10] = 0;
    p.matrix.m[12] = 100, p.matrix.m[13] = 50, p.matrix.m[14] = 200;
    edits.props.push_back(p);
    Prop q = p;
    q.name = "ghost";
    q.model = "props/ghost.ltb";
    edits.props.push_back(q);

    std::vector<std::string> looked_up;
    ExportPropLookup lookup = [&](const Prop& prop) -> const LoadedModel* {
        looked_up.push_back(prop.model + "|" + prop.skin);
        return prop.model == "props/chair.ltb" ? &chair : &broken;
    };
    const ExportModel model = gather_export_model(map, edits, FakeTextures().loader(), lookup);

    EXPECT_EQ(looked_up, (std::vector<std::string>{"props/chair.ltb|", "props/ghost.ltb|"}));
    EXPECT_EQ(mesh_names(model), (std::vector<std::string>{"a", "chair_seat", "chair_legs"}));
    ASSERT_EQ(model.textures.size(), 3u);
    EXPECT_EQ(model.textures[1].name, "chair_0");
    EXPECT_EQ(model.textures[1].image.pixels, chair.textures[0].pixels);
    EXPECT_FALSE(model.textures[1].alpha_masked);  // prop textures are never masked
    EXPECT_EQ(model.textures[2].name, "chair_1");
    EXPECT_EQ(model.textures[2].image.width, 0);

    const ExportMesh& seat = model.meshes[1];
    EXPECT_EQ(seat.texture, 1);
    const std::vector<float> expected = {
        100 + 2 * 3, 50 + 2 * 2, 200 - 2 * 1,  // (1, 2, 3)
        100 + 2 * 6, 50 + 2 * 5, 200 - 2 * 4,  // (4, 5, 6)
        100 + 2 * 10, 50 + 2 * 8, 200 - 2 * 7, // (7, 8, 10)
    };
    EXPECT_EQ(seat.positions, expected);
    EXPECT_EQ(seat.uvs, chair.meshes[0].uvs);
    EXPECT_EQ(seat.indices, chair.meshes[0].indices);
    EXPECT_EQ(model.meshes[2].texture, 2);
    EXPECT_EQ(model.meshes[2].indices, (std::vector<uint32_t>{0, 2, 1}));
}

TEST(ExportEntry, ExtensionPicksTheWriter) {
    struct Case {
        const char* path;
        bool glb;
    };
    const Case cases[] = {
        {"out/map.glb", true},  {"C:\\maps\\MAP.GLB", true}, {"map.Glb", true},    {"map.gltf", false},
        {"map.obj", false},     {"map.glb.obj", false},      {"out/.glb", false},   {"glb", false},
    };
    for (const Case& c : cases) EXPECT_EQ(export_is_glb(c.path), c.glb) << c.path;
}

TEST(ExportEntry, WritesBothFormatsInMetresAndReports) {
    gpu_init_null();
    WorldFileSpec spec;
    RenderNode node;
    add_section(node, "tex/wall.dtx", 4, {Tri{{{100, 50, 200}, {300, 50, 200}, {100, 250, 200}}}});
    spec.world.render_nodes = {node};
    OpenMap map = open_from(spec);

    TempDir dir;
    FakeTextures tex;
    tex.pictures["tex/wall.dtx"] = make_picture(4, 4, 3);
    int stream_calls = 0;
    ExportServices services;
    services.load_texture = tex.loader();
    services.stream_textures = [&](double budget) {
        EXPECT_EQ(budget, 1e9);
        return ++stream_calls < 3;  // slots left after the first two calls
    };

    clear_log();
    const std::string glb = dir.file("MAP.GLB");
    ASSERT_TRUE(export_map(map, {}, services, glb));
    EXPECT_EQ(stream_calls, 3);
    EXPECT_TRUE(log_has(log_success, "Exported MAP.GLB: 1 triangles, 1 materials"));
    Glb file;
    ASSERT_TRUE(file.load(glb)) << file.problem;
    const std::vector<float> pos = file.accessor<float>(0);
    ASSERT_EQ(pos.size(), 9u);
    EXPECT_FLOAT_EQ(pos[0], 1.0f);
    EXPECT_FLOAT_EQ(pos[1], 0.5f);
    EXPECT_FLOAT_EQ(pos[2], -2.0f);
    EXPECT_EQ(file.json.member("images").items.size(), 1u);

    const std::string obj = dir.file("map.gltf");  // anything but .glb is OBJ
    ASSERT_TRUE(export_map(map, {}, services, obj));
    EXPECT_TRUE(log_has(log_success, "Exported map.gltf: 1 triangles, 1 materials"));
    const std::string text = read_text(obj);
    EXPECT_NE(text.find("v 1.00000 0.50000 -2.00000"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(dir.file("map.mtl")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("map_textures/0_wall.png")));
    gpu_shutdown();
}

TEST(ExportEntry, RefusalsAndFailuresAreReported) {
    WorldFileSpec spec;
    RenderNode node;
    add_section(node, "tex/wall.dtx", 4, floor_quad(0, 0, 0, 10));
    spec.world.render_nodes = {node};
    OpenMap map = open_from(spec);
    TempDir dir;
    int stream_calls = 0;
    FakeTextures tex;
    ExportServices services;
    services.load_texture = tex.loader();
    services.stream_textures = [&](double) { return ++stream_calls, false; };

    // No map, or a map whose scene is not ready: a warning, nothing written.
    for (bool ready : {false, true}) {
        clear_log();
        map.open = ready;
        map.scene.ready = !ready;
        EXPECT_FALSE(export_map(map, {}, services, dir.file("a.glb")));
        EXPECT_TRUE(log_has(log_warning, "Open a map first."));
    }
    map.open = map.scene.ready = true;

    // An empty path does nothing at all.
    clear_log();
    EXPECT_FALSE(export_map(map, {}, services, ""));
    EXPECT_EQ(log_count(), 0u);
    EXPECT_EQ(stream_calls, 0);
    EXPECT_TRUE(dir.list().empty());

    // A folder that does not exist, and a directory where the file should be.
    std::filesystem::create_directories(dir.path / "taken.glb");
    std::filesystem::create_directories(dir.path / "taken.obj");
    for (const std::string name : {"missing/m.glb", "missing/m.obj", "taken.glb", "taken.obj"}) {
        SCOPED_TRACE(name);
        clear_log();
        EXPECT_FALSE(export_map(map, {}, services, dir.file(name)));
        ASSERT_EQ(log_count(), 1u);
        EXPECT_EQ(log_entry(0).level, log_error);
        EXPECT_EQ(log_entry(0).text.rfind("Export failed: ", 0), 0u) << log_entry(0).text;
        EXPECT_GT(log_entry(0).text.size(), std::string("Export failed: ").size());
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "taken.glb"));
}
