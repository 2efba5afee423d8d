// Model loading on the null GPU backend: a game model dressed by the skin
// rules or by a given skin, a user's OBJ, a map piece, the kept map, and
// every error text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalog/prop_library.h"
#include "edit/edit_document.h"
#include "fixtures/ltb_writer.h"
#include "scene/model_loading.h"
#include "test_props_support.h"

using namespace props_test;

namespace {

// The crate has two box pieces: the body (y 0 to 20, texture slot 0) and the lid (y 20 to 24, slot
// 1), both under one root node. The loading test expects the skin rules to dress slot 0 with
// crate.dtx and slot 1 with crate_01.dtx, and the model bounds to run from y 0 to 24.
fixtures::LtbFixture crate_model() {
    fixtures::LtbFixture f;
    fixtures::LtbFixturePiece body;
    body.name = "body";
    body.texture_slot = 0;
    body.mesh = fixtures::ltb_box_mesh({-10, 0, -10}, {10, 20, 10});
    // The lid starts as a copy of the body, so any field not set below is the same on both pieces.
    fixtures::LtbFixturePiece lid = body;
    lid.name = "lid";
    lid.texture_slot = 1;
    lid.mesh = fixtures::ltb_box_mesh({-10, 20, -10}, {10, 24, 10});
    f.pieces = {body, lid};
    f.nodes = fixtures::ltb_nodes_from_parents({-1}, {"root"});
    return f;
}

// Map: a crate (12 triangles, mostly "wood", its top face "clip"), a
// clip-only box, at known places.
fixtures::WorldFileSpec map_spec() {
    fixtures::WorldFileSpec spec;
    RenderNode node;
    std::vector<fixtures::Tri> crate = box_tris({100, 0, 200}, {140, 40, 260});
    // Of the box's 12 triangles, the first 10 go to "wood" and the last 2 to "clip". The piece
    // test expects 30 indices, which is those 10 wood triangles times 3.
    std::vector<fixtures::Tri> sides(crate.begin(), crate.begin() + 10), top(crate.begin() + 10, crate.end());
    fixtures::add_section(node, "textures/props/wood.dtx", 4, sides);
    fixtures::add_section(node, "textures/tools/clip.dtx", 4, top);
    // This clip-only box is centred at (-490, 10, -490). The error table uses that centre to reach
    // a piece with nothing drawable.
    fixtures::add_section(node, "textures/tools/clip.dtx", 4, box_tris({-500, 0, -500}, {-480, 20, -480}));
    spec.world.render_nodes = {node};
    return spec;
}

// Builds one loose folder per test with good, broken and missing files. Each file is written
// before the library is indexed, so the index sees all of them.
struct ModelFolder {
    TempFolder folder{"model_loading"};
    AssetLibrary lib;
    MapEdit doc;
    KeptPieceMap kept;
    ModelSources sources;

    ModelFolder() {
        write_file(folder.path / "models/props/crate.ltb", fixtures::write_ltb(crate_model()).bytes);
        // Ten bytes of 7 are too few to decode; the error table expects "no geometry decoded (too
        // small)".
        write_file(folder.path / "models/props/broken.ltb", std::vector<uint8_t>(10, 7));
        write_file(folder.path / "models/props/gone.ltb", fixtures::write_ltb(crate_model()).bytes);
        write_file(folder.path / "modeltextures/props/crate.dtx", solid_dtx(200, 0, 0));
        write_file(folder.path / "modeltextures/props/crate_01.dtx", solid_dtx(0, 200, 0));
        write_file(folder.path / "textures/skins/gold.dtx", solid_dtx(200, 200, 0));
        write_file(folder.path / "textures/props/wood.dtx", solid_dtx(90, 60, 30, 8));
        write_file(folder.path / "worlds/yard.dat", fixtures::write_world(map_spec()));
        write_file(folder.path / "worlds/junk.dat", std::vector<uint8_t>(64, 1));
        lib = loose_library(folder.path);
        // The file is removed only after loose_library has indexed it, so the name is still found
        // but reading it fails with "could not read".
        fs::remove(folder.path / "models/props/gone.ltb");  // indexed, then removed

        EmbeddedAsset obj;
        obj.id = "a1";
        obj.kind = "mesh";
        obj.name = "ramp.obj";
        obj.ext = "obj";
        // With scale 100 and z negated, "v 1 2 -3" becomes (100, 200, 300), which gives the bounds
        // the OBJ test checks. The second asset has a vertex but no face line.
        const std::string text = "v 0 0 0\nv 1 0 0\nv 1 2 -3\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n";
        obj.data.assign(text.begin(), text.end());
        doc.assets.push_back(obj);
        EmbeddedAsset bad = obj;
        bad.id = "a2";
        bad.data = {'v', ' ', '1', '\n'};
        doc.assets.push_back(bad);

        // These pointers refer to this object's own members, so a copy of ModelFolder would still
        // point at the original's library, assets and kept map.
        sources.library = &lib;
        sources.assets = &doc.assets;
        sources.kept_map = &kept;
    }
};

// Each test here gets the null GPU backend, so batches and buffers are made. ModelLoadingNoGpu
// does not use this fixture and runs without a backend.
class ModelLoading : public testing::Test {
protected:
    void SetUp() override { gpu_init_null(); }
    void TearDown() override { gpu_shutdown(); }
};

// Packs the first three bytes as 0xRRGGBB, so solid_dtx(200, 0, 0) gives 0xC80000. An image with
// fewer than 4 bytes gives 0.
uint32_t first_pixel(const Image& image) {
    return image.pixels.size() < 4 ? 0u
                                   : uint32_t(image.pixels[0]) << 16 | uint32_t(image.pixels[1]) << 8 | image.pixels[2];
}

}  // namespace

TEST_F(ModelLoading, GameModelWearsTheSkinRulesTexturesAndGetsDrawBatches) {
    ModelFolder f;
    LoadedModel m;
    ASSERT_TRUE(load_model("Models\\Props\\CRATE.LTB", "", m, f.sources)) << m.error;
    EXPECT_EQ(m.name, "Models\\Props\\CRATE.LTB");
    EXPECT_TRUE(m.error.empty());
    ASSERT_EQ(m.meshes.size(), 2u);
    EXPECT_EQ(m.meshes[0].name, "body");
    EXPECT_EQ(m.meshes[1].name, "lid");
    ASSERT_EQ(m.textures.size(), 2u);
    // The mesh's texture index selects the entry; red means the loader picked crate.dtx for slot
    // 0.
    EXPECT_EQ(first_pixel(m.textures[size_t(m.meshes[0].texture)]), 0xC80000u);  // crate.dtx
    EXPECT_EQ(first_pixel(m.textures[size_t(m.meshes[1].texture)]), 0x00C800u);  // crate_01.dtx
    EXPECT_FLOAT_EQ(m.bounds_min.y, 0);
    EXPECT_FLOAT_EQ(m.bounds_max.y, 24);

    ASSERT_EQ(m.batches.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const ModelDrawBatch& b = m.batches[i];
        // A box has 24 vertices (4 per face) and 12 triangles. The buffer sizes imply 32 bytes per
        // vertex (position, normal and uv, 8 floats) and 4 bytes per index (36 indices).
        EXPECT_EQ(b.vertex_count, 24u);
        EXPECT_EQ(b.triangle_count, 12u);
        EXPECT_EQ(gpu_buffer_size(b.vertex_buffer), 24u * 32u);
        EXPECT_EQ(gpu_buffer_size(b.index_buffer), 36u * 4u);
        EXPECT_TRUE(gpu_valid(b.texture));
    }
    // Each batch keeps the bounds of its own mesh: the lid's run from y 20 to 24.
    EXPECT_FLOAT_EQ(m.batches[1].bounds_min.y, 20);
    EXPECT_FLOAT_EQ(m.batches[1].bounds_max.y, 24);
    // The vertex buffer holds position, normal, uv of each mesh vertex.
    const std::vector<uint8_t>* bytes = gpu_null_buffer_bytes(m.batches[0].vertex_buffer);
    ASSERT_NE(bytes, nullptr);
    ModelVertex v0;
    // The null backend keeps the uploaded bytes, so the first vertex can be read back and compared
    // with the mesh arrays.
    std::memcpy(&v0, bytes->data(), sizeof v0);
    EXPECT_FLOAT_EQ(v0.position[0], m.meshes[0].positions[0]);
    EXPECT_FLOAT_EQ(v0.normal[2], m.meshes[0].normals[2]);
    EXPECT_FLOAT_EQ(v0.uv[1], m.meshes[0].uvs[1]);
    const std::vector<uint8_t>* idx = gpu_null_buffer_bytes(m.batches[0].index_buffer);
    ASSERT_NE(idx, nullptr);
    EXPECT_EQ(std::memcmp(idx->data(), m.meshes[0].indices.data(), idx->size()), 0);

    // The GPU resources go with the model.
    GpuBuffer vb = m.batches[0].vertex_buffer;
    GpuTexture tex = m.batches[0].texture;
    // The buffer is still valid after the move, so moving hands the resources over without
    // releasing them. clear_model on the new owner then releases both the buffer and the texture.
    LoadedModel moved = std::move(m);
    EXPECT_TRUE(gpu_valid(vb));
    clear_model(moved);
    EXPECT_FALSE(gpu_valid(vb));
    EXPECT_FALSE(gpu_valid(tex));
}

TEST_F(ModelLoading, AGivenSkinDressesEveryMesh) {
    ModelFolder f;
    LoadedModel m;
    // With a given skin, the skin rules are not used: one texture is made, and every mesh points
    // at index 0.
    ASSERT_TRUE(load_model("models/props/crate.ltb", "textures/skins/gold.dtx", m, f.sources)) << m.error;
    EXPECT_EQ(m.skin, "textures/skins/gold.dtx");
    ASSERT_EQ(m.textures.size(), 1u);
    EXPECT_EQ(first_pixel(m.textures[0]), 0xC8C800u);
    for (const ModelMesh& mesh : m.meshes) EXPECT_EQ(mesh.texture, 0);
    // A skin that is not there: the meshes stay, the texture is an empty entry and nothing is bound.
    ASSERT_TRUE(load_model("models/props/crate.ltb", "textures/skins/none.dtx", m, f.sources));
    ASSERT_EQ(m.textures.size(), 1u);
    EXPECT_EQ(m.textures[0].width, 0);
    EXPECT_FALSE(gpu_valid(m.batches[0].texture));
}

TEST_F(ModelLoading, EmbeddedObjModel) {
    ModelFolder f;
    LoadedModel m;
    ASSERT_TRUE(load_model("asset:a1", "textures/skins/gold.dtx", m, f.sources)) << m.error;
    ASSERT_EQ(m.meshes.size(), 1u);
    const ModelMesh& mesh = m.meshes[0];
    // Metres to game units, z negated, winding reversed by the reader; normals straight up.
    ASSERT_EQ(mesh.positions.size(), 9u);
    EXPECT_FLOAT_EQ(m.bounds_max.x, 100);
    EXPECT_FLOAT_EQ(m.bounds_max.y, 200);
    EXPECT_FLOAT_EQ(m.bounds_max.z, 300);
    for (size_t i = 0; i < mesh.normals.size(); i += 3) {
        EXPECT_EQ(mesh.normals[i], 0.0f);
        EXPECT_EQ(mesh.normals[i + 1], 1.0f);
    }
    EXPECT_EQ(mesh.uvs.size(), 6u);
    EXPECT_EQ(mesh.indices.size(), 3u);
    EXPECT_EQ(mesh.texture, 0);
    EXPECT_EQ(first_pixel(m.textures[0]), 0xC8C800u);
    ASSERT_EQ(m.batches.size(), 1u);
    EXPECT_TRUE(gpu_valid(m.batches[0].texture));
    // Without a skin: no texture.
    ASSERT_TRUE(load_model("asset:a1", "", m, f.sources));
    EXPECT_EQ(m.meshes[0].texture, -1);
    EXPECT_FALSE(gpu_valid(m.batches[0].texture));
}

TEST_F(ModelLoading, MapPieceKeepsItsVisibleTrianglesAroundTheKeyPoint) {
    ModelFolder f;
    // The key is the map path, an object number and a centre. (120, 20, 230) is the midpoint of
    // the crate box (100..140, 0..40, 200..260).
    const std::string key = piece_key("worlds/yard.dat", 12, Vec3{120, 20, 230});
    EXPECT_EQ(key, "piece:worlds/yard.dat#12@120,20,230");
    LoadedModel m;
    ASSERT_TRUE(load_model(key, "", m, f.sources)) << m.error;
    // The clip top is left out: one mesh of the ten "wood" triangles.
    ASSERT_EQ(m.meshes.size(), 1u);
    EXPECT_EQ(m.meshes[0].name, "wood");
    EXPECT_EQ(m.meshes[0].indices.size(), 30u);
    // The bounds are measured from the key point: x from 100..140 minus 120 gives -20..20, y from
    // 0 minus 20 gives -20, and z from 260 minus 230 gives 30.
    EXPECT_FLOAT_EQ(m.bounds_min.x, -20);
    EXPECT_FLOAT_EQ(m.bounds_max.x, 20);
    EXPECT_FLOAT_EQ(m.bounds_min.y, -20);
    EXPECT_FLOAT_EQ(m.bounds_max.z, 30);
    // The width of 8 comes from the last argument written for wood.dtx.
    EXPECT_EQ(m.textures.at(size_t(m.meshes[0].texture)).width, 8);
    EXPECT_EQ(m.batches.size(), 1u);
    EXPECT_EQ(f.kept.map_path, "worlds/yard.dat");

    // The kept map serves the next name without reading the file again; a
    // centre off by less than 2 units still resolves.
    fs::remove(f.folder.path / "worlds/yard.dat");
    LoadedModel again;
    EXPECT_TRUE(load_model("piece:worlds/yard.dat#12@121.9,18.1,231.5", "", again, f.sources)) << again.error;
}

// The table covers, in order: a malformed key (no path, or only two coordinates), a wrong object
// number, a centre off by 2, the clip-only box, a missing map, an unreadable map, an unknown or
// faceless asset, and missing, broken or vanished game models.
TEST_F(ModelLoading, ErrorTexts) {
    ModelFolder f;
    struct Case {
        std::string name;
        std::string error;
    } cases[] = {
        {"piece:abc", "not a map object: piece:abc"},
        {"piece:#12@0,0,0", "not a map object: piece:#12@0,0,0"},
        {"piece:worlds/yard.dat#12@120,20", "not a map object: piece:worlds/yard.dat#12@120,20"},
        {"piece:worlds/yard.dat#11@120,20,230", "that object is no longer in yard.dat (the map changed)"},
        {"piece:worlds/yard.dat#12@122,20,230", "that object is no longer in yard.dat (the map changed)"},
        {"piece:worlds/yard.dat#12@-490,10,-490", "that object has nothing drawable"},
        {"piece:worlds/none.dat#12@0,0,0", "piece:worlds/none.dat#12@0,0,0 is not in this CrossFire folder"},
        {"piece:worlds/junk.dat#12@0,0,0", "could not read piece:worlds/junk.dat#12@0,0,0"},
        {"asset:a9", "asset:a9 is not in this CrossFire folder"},
        {"asset:a2", "asset:a2: no faces in this OBJ"},
        {"models/props/nothing.ltb", "models/props/nothing.ltb is not in this CrossFire folder"},
        {"models/props/broken.ltb", "models/props/broken.ltb: no geometry decoded (too small)"},
        {"models/props/gone.ltb", "could not read models/props/gone.ltb"},
    };
    // A fresh model for each case shows that a failed load leaves ok false, the exact text, and no
    // meshes or batches.
    for (const Case& c : cases) {
        LoadedModel m;
        EXPECT_FALSE(load_model(c.name, "", m, f.sources)) << c.name;
        EXPECT_FALSE(m.ok);
        EXPECT_EQ(m.error, c.error);
        EXPECT_TRUE(m.meshes.empty());
        EXPECT_TRUE(m.batches.empty());
    }
    // Without a library nothing is found.
    LoadedModel m;
    // A default ModelSources has no library, so even an existing model is reported as not in the
    // folder.
    EXPECT_FALSE(load_model("models/props/crate.ltb", "", m, ModelSources{}));
    EXPECT_EQ(m.error, "models/props/crate.ltb is not in this CrossFire folder");
}

// No backend is set up, so load_model still fills meshes and reports success, but makes no
// batches.
TEST(ModelLoadingNoGpu, MeshesLoadWithoutABackend) {
    // Exporters read meshes and textures only: no backend, no batches, still ok.
    ModelFolder f;
    LoadedModel m;
    ASSERT_TRUE(load_model("models/props/crate.ltb", "", m, f.sources)) << m.error;
    EXPECT_EQ(m.meshes.size(), 2u);
    EXPECT_TRUE(m.batches.empty());
}
