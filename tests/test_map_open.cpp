// Opening a map on the null GPU backend: upload, clearing, texture streaming,
// named texture loading, the open flow and the pieces file.
#include <gtest/gtest.h>


#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_process.h"
#include "base/log.h"
#include "fixtures/dtx_writer.h"
#include "fixtures/rez_writer.h"
#include "fixtures/world_writer.h"
#include "formats/image_codec.h"
#include "scene/texture_stream.h"
#include "platform/gpu.h"
#include "scene/map_open.h"
#include "app/app.h"
#include "app/map_open_flow.h"
#include "scene/map_scene_gpu.h"
#include "scene/texture_loading.h"
#include "texture_library_fixture.h"

using namespace fixtures;

namespace {

// Each test starts on the null backend with an empty log, so status-line and log checks see only
// what that test produced; TearDown shuts the device down even when a test installed a different
// backend.
struct NullGpu : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(gpu_init_null());
        clear_log();
    }
    void TearDown() override { gpu_shutdown(); }
};

// True if the scene still holds any valid GPU object: the vertex buffer, a material texture, a
// lightmap texture or a swap-override texture. It walks every list, so one leaked handle anywhere
// is enough to fail a "cleared" check.
bool live_anything(const MapScene& s) {
    if (gpu_valid(s.vertex_buffer)) return true;
    for (const Material& m : s.materials)
        if (gpu_valid(m.texture)) return true;
    for (GpuTexture t : s.lightmap_textures)
        if (gpu_valid(t)) return true;
    for (const SwapOverride& o : s.swap_overrides)
        if (gpu_valid(o.texture)) return true;
    return false;
}

// A device that refuses every buffer (out of video memory).
GpuBackendOps refusing_backend() {
    // Buffers always fail while textures succeed, so an upload gets past texture creation and
    // fails exactly at the vertex buffer, which the upload reports as running out of video memory.
    GpuBackendOps ops;
    ops.kind = GpuBackendKind::null;
    ops.make_buffer = [](const GpuBufferDesc&, uint64_t&) { return false; };
    // A nonzero native handle is written so that the texture counts as created.
    ops.make_texture = [](const GpuTextureDesc&, uint64_t& native) {
        native = 1;
        return true;
    };
    ops.destroy_texture = [](uint64_t) {};
    return ops;
}

}  // namespace

TEST_F(NullGpu, UploadCopiesVerticesAndLightmaps) {
    const std::vector<uint8_t> bytes = write_world(make_small_map());
    MapScene scene;
    scene.options.wireframe = true;  // view options survive an upload
    ASSERT_TRUE(upload_map_scene(scene, bytes.data(), bytes.size())) << scene.status;
    EXPECT_TRUE(scene.ready);
    EXPECT_TRUE(scene.options.wireframe);
    EXPECT_EQ(scene.status, "4 triangles, 2 textures, 1 lightmaps");

    // The null backend keeps a copy of each buffer's bytes, so a byte-for-byte compare proves that
    // the whole vertex array reached the device unchanged.
    const std::vector<uint8_t>* gpu_bytes = gpu_null_buffer_bytes(scene.vertex_buffer);
    ASSERT_NE(gpu_bytes, nullptr);
    ASSERT_EQ(gpu_bytes->size(), scene.vertices.size() * sizeof(SceneVertex));
    EXPECT_EQ(std::memcmp(gpu_bytes->data(), scene.vertices.data(), gpu_bytes->size()), 0);

    ASSERT_EQ(scene.lightmap_textures.size(), 1u);
    EXPECT_TRUE(gpu_valid(scene.lightmap_textures[0]));
    // The pixels stay after the upload (the exports read them).
    EXPECT_EQ(scene.lightmaps[0].pixels.size(), 2u * 2u * 4u);
    EXPECT_EQ(scene.lightmaps[0].width, 2);
    // Searches the null backend's call log for a 2x2 texture made without mipmaps, which is the
    // lightmap. Streamed material textures, by contrast, are made with mipmaps.
    bool made_plain = false;
    for (const std::string& call : gpu_null_calls()) made_plain |= call.find("2x2") != std::string::npos &&
                                                                   call.find("mipmaps") == std::string::npos;
    EXPECT_TRUE(made_plain);

    // Upload only places the materials and their swap slots. Streaming has not started yet, so
    // nothing is attempted or loaded and the stream cursor is still at slot 0.
    ASSERT_EQ(scene.swap_overrides.size(), scene.materials.size());
    for (const Material& m : scene.materials) {
        EXPECT_FALSE(m.attempted || m.loaded || gpu_valid(m.texture));
        EXPECT_TRUE(m.status.empty());
    }
    EXPECT_EQ(scene.next, 0u);

    // A second upload releases the first one's objects.
    const MapScene first = scene;
    ASSERT_TRUE(upload_map_scene(scene, bytes.data(), bytes.size()));
    EXPECT_FALSE(gpu_valid(first.vertex_buffer));
    EXPECT_FALSE(gpu_valid(first.lightmap_textures[0]));

    // After clearing, the bounds go back to min 1e30 and max -1e30, with min above max. The view
    // options are the only thing that survives.
    clear_map_scene(scene);
    EXPECT_FALSE(live_anything(first) || live_anything(scene));
    EXPECT_FALSE(gpu_valid(first.vertex_buffer));
    EXPECT_FALSE(scene.ready);
    EXPECT_TRUE(scene.vertices.empty() && scene.materials.empty() && scene.lightmaps.empty());
    EXPECT_EQ(scene.bounds_min.x, 1e30f);
    EXPECT_EQ(scene.bounds_max.x, -1e30f);
    EXPECT_TRUE(scene.options.wireframe);
}

TEST_F(NullGpu, UploadFailures) {
    // Three hundred bytes of 'A' are not a world at all, so the failure comes from the geometry
    // reader itself.
    std::vector<uint8_t> garbage(300, 0x41);
    WorldFileSpec only_tga;
    // This world has one section, textured TEX/A.TGA. It parses, but the upload reports that it
    // has no drawable geometry.
    add_section(only_tga.world.render_nodes.emplace_back(), "TEX/A.TGA", 0, quad({0, 0, 0}, {8, 0, 0}, {0, 8, 0}));
    const std::vector<uint8_t> no_geometry = write_world(only_tga);
    const std::vector<uint8_t> good = write_world(make_small_map());

    MapScene scene;
    EXPECT_FALSE(upload_map_scene(scene, garbage.data(), garbage.size()));
    EXPECT_EQ(scene.status, "map geometry: not a version-85 LithTech world");
    EXPECT_FALSE(scene.ready);

    EXPECT_FALSE(upload_map_scene(scene, no_geometry.data(), no_geometry.size()));
    EXPECT_EQ(scene.status, "map has no drawable geometry");

    // The upload leaves nothing half made: the vertices and lightmap textures are empty and the
    // scene is not ready.
    gpu_install_backend(refusing_backend());
    EXPECT_FALSE(upload_map_scene(scene, good.data(), good.size()));
    EXPECT_EQ(scene.status, "out of video memory");
    EXPECT_FALSE(scene.ready);
    EXPECT_TRUE(scene.vertices.empty());
    EXPECT_TRUE(scene.lightmap_textures.empty());
}

// --- texture streaming ------------------------------------------------------

using texture_fixture::TextureLibrary;
using texture_fixture::scene_with_materials;
using texture_fixture::solid;

TEST_F(NullGpu, StreamingOutcomes) {
    TextureLibrary lib;
    Image cut_out = solid(4, 4, 200, 10, 10, 255);
    // Pixels are four bytes each, so byte 3 is the first pixel's alpha. Zeroing it makes one
    // transparent pixel, which is enough to set has_alpha.
    cut_out.pixels[3] = 0;  // one transparent pixel
    lib.add("tex/cut.dtx", write_dtx(cut_out));
    lib.add("tex/white.dtx", write_dtx(solid(8, 8, 255, 255, 255, 255)));
    lib.add("tex/clear.dtx", write_dtx(solid(4, 4, 10, 20, 30, 0)));
    lib.add("tex/dxt.dtx", write_dtx(solid(16, 8, 30, 60, 90, 255), {kDtxDxt5}));
    lib.add("tex/broken.dtx", make_dtx(64, 64, kDtxBgra32, std::vector<uint8_t>(100)));
    // The index entry points at a file that does not exist, so lookup succeeds and the read fails
    // ("read failed" rather than "not in index").
    lib.add_entry("tex/gone.dtx", lib.dir.file("no-such-file"));
    lib.add("tex/flat.dtx", make_dtx(8, 0, kDtxDxt1, {}));
    lib.add("tex/narrow.dtx", make_dtx(0, 8, kDtxBgra32, {}));
    lib.done();

    // The names differ from the library's in case and slash direction, yet they load.
    // tex/missing.dtx was never added and ends up "not in index".
    MapScene scene = scene_with_materials(
        {"TEX/CUT.DTX", "tex\\white.dtx", "tex/clear.dtx", "tex/dxt.dtx", "tex/broken.dtx", "tex/gone.dtx",
         "tex/missing.dtx", "tex/flat.dtx", "tex/narrow.dtx"});
    // With the everything budget, one call settles every material, and the call returns false
    // because no work is left.
    EXPECT_FALSE(stream_textures(scene, lib.library, kStreamEverything));
    EXPECT_TRUE(textures_settled(scene));

    struct Expect {
        const char* status;
        bool loaded, texture, has_alpha, blank;
    };
    // One row per material, in the order of the names above.
    const Expect expect[] = {
        {"ok", true, true, true, false},               // cut-out pixel
        {"ok", true, false, false, true},              // all white: blank
        {"ok", true, false, false, true},              // all transparent: blank
        {"ok", true, true, false, false},              // block compressed
        {"decode failed", false, false, false, false}, // pixel data cut short
        {"read failed", false, false, false, false},   // source gone
        {"not in index", false, false, false, false},
        {"ok", true, false, false, true},              // 8 wide, 0 high: no pixels, blank
        {"decode failed", false, false, false, false}, // 0 wide: no picture
    };
    for (size_t i = 0; i < scene.materials.size(); ++i) {
        const Material& m = scene.materials[i];
        SCOPED_TRACE(m.texture_name);
        EXPECT_TRUE(m.attempted);
        EXPECT_EQ(m.status, expect[i].status);
        EXPECT_EQ(m.loaded, expect[i].loaded);
        EXPECT_EQ(gpu_valid(m.texture), expect[i].texture);
        EXPECT_EQ(m.has_alpha, expect[i].has_alpha);
        EXPECT_EQ(m.blank, expect[i].blank);
    }
    // Five rows end "ok": cut, white, clear, dxt and flat. Blank ones count as loaded even though
    // they get no GPU texture.
    EXPECT_EQ(scene.loaded_count, 5u);
    // A label joins the library's entry name with the file that backs it. A name that is not in
    // the index gets no label.
    EXPECT_EQ(scene.materials[0].label, "tex/cut.dtx @ " + lib.dir.file("0.bin"));
    EXPECT_EQ(scene.materials[5].label, "tex/gone.dtx @ " + lib.dir.file("no-such-file"));
    // Only cut and dxt produced GPU textures, and both were made with mipmaps.
    EXPECT_TRUE(scene.materials[6].label.empty());
    int mip_textures = 0;
    for (const std::string& call : gpu_null_calls())
        mip_textures += call.rfind("make_texture", 0) == 0 && call.find("mipmaps") != std::string::npos;
    EXPECT_EQ(mip_textures, 2);

    // clear_map_scene releases the streamed textures.
    const GpuTexture streamed = scene.materials[0].texture;
    clear_map_scene(scene);
    EXPECT_FALSE(gpu_valid(streamed));
}

TEST_F(NullGpu, StreamingNearlyWhiteThreshold) {
    // 1000 pixels: 995 white is blank, 994 is not.
    for (int white : {995, 994}) {
        Image img = solid(1000, 1, 100, 100, 100, 255);
        // Sets the three colour bytes of each of the first `white` pixels to 244 and leaves alpha
        // at 255. 244 still counts as white, and the other pixels stay at grey 100.
        for (int i = 0; i < white; ++i) std::memset(&img.pixels[size_t(i) * 4], 244, 3);
        // has_alpha starts true and must come out false, so the function assigns the flag rather
        // than only ever raising it.
        bool blank = false, has_alpha = true;
        analyse_texture_pixels(img, blank, has_alpha);
        // The limit sits at 99.5%: 995 of 1000 near-white pixels is blank, 994 is not.
        EXPECT_EQ(blank, white == 995) << white;
        EXPECT_FALSE(has_alpha);
    }
}

TEST_F(NullGpu, StreamingFiveHundredTextures) {
    TextureLibrary lib;
    const std::vector<uint8_t> dtx = write_dtx(make_test_image(4, 4));
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) {
        names.push_back("tex/t" + std::to_string(i) + ".dtx");
        lib.add(names.back(), dtx);
    }
    lib.done();

    MapScene scene = scene_with_materials(names);
    int calls = 0;
    uint64_t before = 0;
    // A zero budget still advances at least one slot per call, so the loop ends. The call cap
    // turns a stalled cursor into a failure instead of a hang.
    while (stream_textures(scene, lib.library, 0.0)) {
        ++calls;
        EXPECT_GT(scene.next, before);  // at least one slot per call
        before = scene.next;
        ASSERT_LT(calls, 1000);
    }
    // More than one call shows that the zero budget really did split the work.
    EXPECT_GT(calls, 1);
    EXPECT_TRUE(textures_settled(scene));
    EXPECT_EQ(scene.loaded_count, 500u);

    // A fresh scene with the everything budget finishes in one call, and the cursor ends at 500.
    MapScene all = scene_with_materials(names);
    EXPECT_FALSE(stream_textures(all, lib.library, kStreamEverything));
    EXPECT_EQ(all.next, 500u);
    for (const Material& m : all.materials) EXPECT_TRUE(m.attempted && m.loaded && gpu_valid(m.texture));
    clear_map_scene(scene);
    clear_map_scene(all);
}

// --- named textures -----------------------------------------------------------

TEST(NamedTexture, EmbeddedAndLibraryPictures) {
    // This test has no GPU fixture: load_named_texture only decodes into an Image.
    TextureLibrary lib;
    const Image picture = make_test_image(6, 5);
    lib.add("tex/pic.tga", write_tga(picture));
    lib.add("tex/game.dtx", write_dtx(picture));
    lib.add("tex/empty.dtx", {});
    lib.add("tex/zero.dtx", make_dtx(0, 4, kDtxBgra32, {}));
    lib.done();
    // a1 holds a valid PNG of the picture, while a2 holds three bytes that cannot decode.
    std::vector<EmbeddedAsset> assets(2);
    assets[0].id = "a1";
    assets[0].ext = "png";
    assets[0].data = encode_png(picture);
    assets[1].id = "a2";
    assets[1].ext = "png";
    assets[1].data = {1, 2, 3};

    struct Case {
        const char* name;
        bool ok;
    };
    // "asset:" picks an embedded asset by id, so an unknown or empty id fails. Other names go to
    // the library, where an empty file, a zero-width picture or a missing entry fail.
    const Case cases[] = {
        {"asset:a1", true},  {"asset:a2", false},    {"asset:a3", false},     {"asset:", false},
        {"tex/pic.tga", true}, {"TEX\\GAME.DTX", true}, {"tex/empty.dtx", false}, {"tex/zero.dtx", false},
        {"tex/none.dtx", false},
    };
    for (const Case& c : cases) {
        Image out;
        EXPECT_EQ(load_named_texture(lib.library, assets, c.name, out), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out.width, 6);
            EXPECT_EQ(out.pixels, picture.pixels) << c.name;
        } else {
            // A failed load leaves the output image at width 0.
            EXPECT_EQ(out.width, 0) << c.name;
        }
    }
}

// --- the open flow --------------------------------------------------------------

TEST_F(NullGpu, OpenFlowSetsUpTheMap) {
    // Leftovers from a previous map are seeded here so that the open can be seen to reset them.
    const std::vector<uint8_t> bytes = write_world(make_small_map());
    App app;
    OpenMap& map = app.map;
    EditState& edit = app.edit;
    Settings& settings = app.settings;
    edit.document.edits.markers.push_back(Marker{});
    edit.undo.push_back(EditSet{});
    edit.file_path = "old.kst";
    settings.recent = {"worlds/other.dat"};
    // What belonged to the map before goes, whichever caller opens the next.
    app.selection = Selection{selection_prop, 0};
    app.selected_piece = 3;
    app.prop_models.entries.push_back(PropModel{});

    // The display name comes from the world; the asset path is kept exactly as it was passed,
    // backslashes included.
    ASSERT_TRUE(open_map_bytes(app, bytes, "Worlds\\TM_Small_Test.dat"));
    EXPECT_TRUE(map.open);
    EXPECT_TRUE(app.map.open);
    EXPECT_EQ(app.view_state, 1);
    EXPECT_EQ(app.selection.kind, selection_none);
    EXPECT_EQ(app.selected_piece, -1);
    EXPECT_TRUE(app.prop_models.entries.empty());
    EXPECT_EQ(map.display_name, "Small Test");
    EXPECT_EQ(map.edited_title, "Small Test (edited)");
    EXPECT_EQ(map.asset_path, "Worlds\\TM_Small_Test.dat");
    ASSERT_EQ(map.objects.size(), 2u);
    // No second copy of the vertices until an edit moves a piece.
    EXPECT_TRUE(map.lists.edited_vertices.empty());
    // shown_vertices hands back the scene's own array while there are no edited vertices.
    EXPECT_EQ(&shown_vertices(map.scene, map.lists), &map.scene.vertices);
    // range_of_triangle holds one entry per scene triangle.
    EXPECT_EQ(map.lists.range_of_triangle.size(), map.scene.triangle_count);
    EXPECT_EQ(map.lists.pieces.size(), 2u);

    EXPECT_EQ(edit.document.title, "Small Test (edited)");
    EXPECT_EQ(edit.document.map.path, "Worlds\\TM_Small_Test.dat");
    EXPECT_TRUE(edit.document.edits.markers.empty());
    EXPECT_TRUE(edit.undo.empty() && edit.redo.empty() && edit.file_path.empty());
    // The opened path goes to the front of the recent list, and the earlier entry moves to second.
    ASSERT_EQ(settings.recent.size(), 2u);
    EXPECT_EQ(settings.recent[0], "Worlds\\TM_Small_Test.dat");

    // The same line goes to the status bar and to the log at info level; it adds the display name
    // and piece count to the upload status.
    const std::string line = "Small Test: 4 triangles, 2 textures, 1 lightmaps, 2 pieces";
    EXPECT_EQ(status_line(), line);
    ASSERT_GT(log_count(), 0u);
    EXPECT_EQ(log_entry(log_count() - 1).text, line);
    EXPECT_EQ(log_entry(log_count() - 1).level, log_info);

    // A failing open closes the previous map and reports the file name.
    const GpuBuffer old_buffer = map.scene.vertex_buffer;
    // The first 40 bytes of the world are a truncated file that the geometry reader refuses.
    std::vector<uint8_t> broken(bytes.begin(), bytes.begin() + 40);
    app.selection = Selection{selection_piece, 1};
    // A failed open still tears down the previous map first: its buffer is released, its lists are
    // emptied, the view goes back to 0 and the selection is cleared.
    EXPECT_FALSE(open_map_bytes(app, broken, "worlds/sub/broken.dat"));
    EXPECT_FALSE(map.open);
    EXPECT_FALSE(app.map.open);
    EXPECT_EQ(app.view_state, 0);
    EXPECT_EQ(app.selection.kind, selection_none);
    EXPECT_FALSE(gpu_valid(old_buffer));
    EXPECT_TRUE(map.lists.pieces.empty() && map.objects.empty());
    EXPECT_EQ(log_entry(log_count() - 1).level, log_error);
    // The error names only the file's last path part, followed by the upload's status.
    EXPECT_EQ(log_entry(log_count() - 1).text.rfind("broken.dat: map geometry: ", 0), 0u)
        << log_entry(log_count() - 1).text;
    // A failed open is not added to the recent list.
    EXPECT_EQ(settings.recent[0], "Worlds\\TM_Small_Test.dat");
}

TEST_F(NullGpu, PiecesFile) {
    const std::vector<uint8_t> bytes = write_world(make_small_map());
    OpenMap map;
    // The scene's open only builds the map: no status line, no log.
    const size_t logged = log_count();
    // The scene-level open builds the map without touching the status line or the log;
    // open_map_bytes adds those.
    ASSERT_TRUE(open_map(map, bytes.data(), bytes.size(), "worlds/dm_yard.dat"));
    EXPECT_EQ(log_count(), logged);
    TempDir dir;
    ASSERT_TRUE(write_piece_list(map, dir.file("p.txt")));
    std::ifstream in(dir.file("p.txt"));
    std::stringstream text;
    text << in.rdbuf();
    // Centres are printed with three decimals and sizes with one; the textures follow the pieces,
    // and the objects follow the textures.
    EXPECT_EQ(text.str(),
              "map Yard  triangles 4  pieces 2  objects 2\n"
              "piece 0 tris 2 centre 32.000 0.000 32.000 size 64.0 0.0 64.0 tex 0\n"
              "piece 1 tris 2 centre 216.000 16.000 0.000 size 32.0 32.0 0.0 tex 1\n"
              "texture 0 TEX/FLOOR.DTX\n"
              "texture 1 Tex/Wall.dtx\n"
              "object 1 Lamp -4.000 5.500 6.000\n"
              "object 0 Start1 1.000 2.000 3.000\n");
    // The writer does not create missing folders, so it returns false here.
    EXPECT_FALSE(write_piece_list(map, dir.file("no/such/folder/p.txt")));
    // Releases what open_map created.
    close_open_map(map);
}
