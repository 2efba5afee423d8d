// Draw decisions of the stage renderer, seen through the null GPU backend:
// pass assignment, skip rules, stage set-up for textures and lightmaps, the
// draw limit, overlays and the selection box.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gpu.h"
#include "scene/renderer.h"

namespace {

// Each test starts on the null GPU backend with an 800x600 back buffer and four white 1x1
// textures. A test adds ranges with add_range, calls upload once, draws, and then reads the
// recorded draws back through drawn_firsts and draw_of.
struct RendererTest : ::testing::Test {
    MapScene scene;
    std::vector<Piece> pieces;
    std::vector<MapObject> objects;
    EditSet edits;
    // tex_opaque and tex_alpha hold the same pixel and both have mipmaps, so only the material
    // flags set in add_range tell them apart. The lightmap is made without mipmaps.
    GpuTexture tex_opaque, tex_alpha, lightmap, swap_tex;

    void SetUp() override {
        // The null device has to exist before create_rgba_texture is called. TearDown's
        // gpu_shutdown ends it after each test.
        gpu_init_null();
        gpu_set_back_buffer(800, 600);
        uint8_t px[4] = {255, 255, 255, 255};
        tex_opaque = create_rgba_texture(1, 1, px, true);
        tex_alpha = create_rgba_texture(1, 1, px, true);
        lightmap = create_rgba_texture(1, 1, px, false);
        swap_tex = create_rgba_texture(1, 1, px, true);
    }
    void TearDown() override { gpu_shutdown(); }

    // Adds a material and a range of `tris` triangles using it.
    int add_range(uint32_t tris, GpuTexture t, bool alpha = false, bool blank = false, int lm = -1,
                  bool sky = false, bool world_model = false) {
        // Every call pushes its own material, so range index and material index stay equal. The
        // test relies on this when it indexes swap_overrides by a range index.
        Material m;
        m.texture = t;
        m.has_alpha = alpha;
        m.blank = blank;
        scene.materials.push_back(m);
        DrawRange r;
        r.material = int32_t(scene.materials.size() - 1);
        r.lightmap = lm;
        // Ranges are laid end to end in the vertex array: three one-triangle ranges start at 0, 3
        // and 6. drawn_firsts and draw_of identify a range by this start.
        r.first_vertex = uint32_t(scene.vertices.size());
        r.vertex_count = tris * 3;
        r.sky = sky;
        r.world_model = world_model;
        scene.ranges.push_back(r);
        // The vertices keep their default values. Only the counts and offsets matter to these
        // checks.
        scene.vertices.resize(scene.vertices.size() + tris * 3);
        return int(scene.ranges.size() - 1);
    }
    // Call upload after the last add_range. The buffer size comes from the vertex count and
    // swap_overrides is sized to the materials. The single lightmap texture is index 0, which is
    // what lm = 0 refers to.
    void upload() {
        GpuBufferDesc d;
        d.size = scene.vertices.size() * sizeof(SceneVertex);
        scene.vertex_buffer = gpu_make_buffer(d);
        scene.lightmap_textures = {lightmap};
        scene.swap_overrides.resize(scene.materials.size());
        scene.ready = true;
    }
    // The view holds pointers to the fixture's members, so later changes to scene, pieces, objects
    // or edits are seen by draws made through it.
    MapView view() {
        MapView v;
        v.scene = &scene;
        v.pieces = &pieces;
        v.objects = &objects;
        v.edits = &edits;
        return v;
    }
    // The ranges drawn, by first vertex, in draw order.
    std::vector<uint32_t> drawn_firsts() {
        std::vector<uint32_t> out;
        // Only scene-format draws are kept, so overlay draws never appear in these lists.
        for (const GpuNullDraw& d : gpu_null_draws())
            if (d.format == GpuVertexFormat::scene) out.push_back(d.first);
        return out;
    }
    // Returns the first scene draw that starts at the range's first vertex, or nullptr when the
    // range was skipped. For a split range it finds only the first chunk.
    const GpuNullDraw* draw_of(int range) {
        for (const GpuNullDraw& d : gpu_null_draws())
            if (d.format == GpuVertexFormat::scene && d.first == scene.ranges[size_t(range)].first_vertex) return &d;
        return nullptr;
    }
};

}  // namespace

TEST_F(RendererTest, PassesAndSkipRules) {
    int alpha = add_range(1, tex_alpha, true);
    int opaque = add_range(1, tex_opaque, false, false, 0);
    // Both blank ranges have no texture and the blank flag set. Only swapped_blank gets an
    // override below. streaming has no texture but is not blank.
    int blank = add_range(1, {}, false, true);
    int swapped_blank = add_range(1, {}, false, true);
    int sky = add_range(1, tex_opaque, false, false, -1, true);
    int door = add_range(1, tex_opaque, false, false, -1, false, true);
    int streaming = add_range(1, {});
    upload();
    // Set after upload because upload resizes swap_overrides. The expected order below draws this
    // range in the alpha pass.
    scene.swap_overrides[size_t(swapped_blank)] = SwapOverride{swap_tex, true};

    draw_map(view(), GpuDrawState{});
    auto first = [&](int r) { return scene.ranges[size_t(r)].first_vertex; };
    // Pass 0: opaque ranges in order; pass 1: the alpha ones, alpha-tested.
    EXPECT_EQ(drawn_firsts(), (std::vector<uint32_t>{first(opaque), first(sky), first(door), first(streaming),
                                                     first(alpha), first(swapped_blank)}));
    EXPECT_FALSE(draw_of(opaque)->state.alpha_test);
    EXPECT_TRUE(draw_of(alpha)->state.alpha_test);
    EXPECT_EQ(draw_of(alpha)->state.alpha_ref, 128);
    EXPECT_EQ(draw_of(swapped_blank)->state.stage[0].texture.id, swap_tex.id);
    EXPECT_EQ(draw_of(streaming)->state.stage[0].texture.id, 0u);  // grey until it arrives
    EXPECT_EQ(draw_of(streaming)->state.texture_factor, kUntexturedFactor);
    EXPECT_EQ(draw_of(blank), nullptr);

    gpu_null_clear_calls();
    // These options stay off for the rest of this test, which is why sky and door are missing from
    // the textures-off list as well.
    scene.options.sky_box = false;
    scene.options.world_models = false;
    draw_map(view(), GpuDrawState{});
    EXPECT_EQ(draw_of(sky), nullptr);
    EXPECT_EQ(draw_of(door), nullptr);
    EXPECT_NE(draw_of(opaque), nullptr);

    // Textures off: everything in pass 0, no textures, no alpha test.
    gpu_null_clear_calls();
    // With textures off, the remaining ranges come out in plain range order: alpha, opaque,
    // swapped_blank, streaming. blank is still skipped.
    scene.options.textures = false;
    draw_map(view(), GpuDrawState{});
    for (const GpuNullDraw& d : gpu_null_draws()) {
        EXPECT_FALSE(d.state.alpha_test);
        EXPECT_EQ(d.state.stage[0].texture.id, 0u);
    }
    EXPECT_EQ(drawn_firsts(),
              (std::vector<uint32_t>{first(alpha), first(opaque), first(swapped_blank), first(streaming)}));

    // Not ready or no buffer: nothing.
    gpu_null_clear_calls();
    // The vertex buffer still exists here, but without ready nothing is drawn.
    scene.ready = false;
    draw_map(view(), GpuDrawState{});
    EXPECT_TRUE(gpu_null_draws().empty());
}

TEST_F(RendererTest, StageOperationsForTexturesAndLightmaps) {
    int lit = add_range(1, tex_opaque, false, false, 0);
    int unlit = add_range(1, tex_opaque);
    int grey = add_range(1, {});
    upload();
    // s0 and a0 are stage 0's colour and alpha ops, and arg1 is stage 0's first colour argument.
    // s1 is the lightmap stage's op.
    struct Case {
        bool textures, baked, overbright;
        int range;
        GpuOp s0;
        GpuArg arg1;
        GpuOp s1;
        GpuOp a0;
    };
    // Reading the rows: a lit range selects the texture and modulates the lightmap in stage 1,
    // doubled with overbright. An unlit range modulates the texture with diffuse in stage 0 alone.
    // Textures off, or a range with no texture (grey), uses the factor instead of the texture and
    // disables the alpha op.
    const Case cases[] = {
        {true, true, false, lit, GpuOp::select_arg1, GpuArg::texture, GpuOp::modulate, GpuOp::select_arg1},
        {true, true, true, lit, GpuOp::select_arg1, GpuArg::texture, GpuOp::modulate2x, GpuOp::select_arg1},
        {true, true, true, unlit, GpuOp::modulate, GpuArg::texture, GpuOp::disable, GpuOp::select_arg1},
        {true, false, false, lit, GpuOp::select_arg1, GpuArg::texture, GpuOp::disable, GpuOp::select_arg1},
        {true, false, false, unlit, GpuOp::select_arg1, GpuArg::texture, GpuOp::disable, GpuOp::select_arg1},
        {false, true, false, unlit, GpuOp::modulate, GpuArg::factor, GpuOp::disable, GpuOp::disable},
        {false, true, false, lit, GpuOp::select_arg1, GpuArg::factor, GpuOp::modulate, GpuOp::disable},
        {false, false, false, unlit, GpuOp::select_arg1, GpuArg::factor, GpuOp::disable, GpuOp::disable},
        {true, true, false, grey, GpuOp::modulate, GpuArg::factor, GpuOp::disable, GpuOp::disable},
    };
    // Options change from case to case. The draw log is cleared each time so that draw_of sees
    // only this case's draws.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.textures << c.baked << c.overbright << " range " << c.range);
        scene.options.textures = c.textures;
        scene.options.baked_lighting = c.baked;
        scene.options.overbright = c.overbright;
        gpu_null_clear_calls();
        draw_map(view(), GpuDrawState{});
        const GpuNullDraw* d = draw_of(c.range);
        ASSERT_NE(d, nullptr);
        const GpuStage& s0 = d->state.stage[0];
        const GpuStage& s1 = d->state.stage[1];
        EXPECT_EQ(s0.colour_op, c.s0);
        EXPECT_EQ(s0.colour_arg1, c.arg1);
        EXPECT_EQ(s0.colour_arg2, GpuArg::diffuse);
        EXPECT_EQ(s0.alpha_op, c.a0);
        // texture_factor equals kUntexturedFactor exactly in the cases where stage 0 takes the
        // factor.
        EXPECT_EQ(d->state.texture_factor == kUntexturedFactor, c.arg1 == GpuArg::factor);
        EXPECT_EQ(s1.colour_op, c.s1);
        // The lightmap is bound to stage 1 only when stage 1 is in use.
        EXPECT_EQ(s1.texture.id, c.s1 == GpuOp::disable ? 0u : lightmap.id);
        // In every case stage 1 clamps and reads the second coordinate set, stage 0 does not
        // clamp, and lighting is off.
        EXPECT_TRUE(s1.clamp);
        EXPECT_FALSE(s0.clamp);
        EXPECT_EQ(s1.coord_set, 1);
        EXPECT_FALSE(d->state.lighting);
    }
    // Options go back to their defaults, so wireframe is the only change checked here.
    scene.options = ViewOptions{};
    scene.options.wireframe = true;
    gpu_null_clear_calls();
    draw_map(view(), GpuDrawState{});
    EXPECT_TRUE(draw_of(lit)->state.wireframe);
}

// 2 × kMaxTrianglesPerDraw + 5 triangles are drawn in vertex-counted chunks. The expected
// 900000-vertex chunks equal 300000 triangles each, leaving 5 triangles, or 15 vertices, for the
// third draw.
TEST_F(RendererTest, LargeRangesAreSplitAt300000Triangles) {
    add_range(kMaxTrianglesPerDraw * 2 + 5, tex_opaque);
    upload();
    draw_map(view(), GpuDrawState{});
    const auto& d = gpu_null_draws();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].first, 0u);
    EXPECT_EQ(d[0].count, 900000u);
    EXPECT_EQ(d[1].first, 900000u);
    EXPECT_EQ(d[2].count, 15u);
}

TEST_F(RendererTest, OverlayPointsLinesAndSelectionBox) {
    add_range(1, tex_opaque);
    upload();
    Piece p;
    p.min = {0, 0, 0};
    p.max = {10, 20, 30};
    pieces.push_back(p);
    auto obj = [](const char* name, uint32_t index) {
        MapObject o;
        o.name = name;
        o.index = index;
        o.position = {float(index), 0, 0};
        return o;
    };
    // Seven points are expected: one each for five of the six objects, plus the two markers. The
    // edit on index 3 keeps SpawnHidden out. The fourth and sixth colours are the same because the
    // BL spawn and the spawn_bl marker share a colour.
    objects = {obj("GameStartPoint", 0), obj("Camera0", 1), obj("Light", 2), obj("SpawnHidden", 3),
               obj("GameStartPoint_BL0", 4), obj("gamestartpoint_gr", 5)};
    edits.objects[3] = ObjectEdit{"SpawnHidden", {3, 0, 0}, {3, 0, 0}, true};
    // Each marker adds a two-vertex line from its position. The yaw-90 marker's far end is checked
    // below.
    edits.markers.push_back(Marker{"spawn_bl", "", "", {0, 0, 0}, 90});
    edits.markers.push_back(Marker{"mystery", "", "", {0, 0, 0}, 0});

    StageFrame f;
    f.mode = StageMode::map;
    f.map = view();
    f.overlay.other_objects = true;
    // Selecting piece 0 adds its box as 24 line vertices after the four marker-line vertices.
    f.selection = {selection_piece, 0};
    draw_map_overlays(f, GpuDrawState{});
    const GpuNullDraw* points = nullptr;
    const GpuNullDraw* lines = nullptr;
    for (const GpuNullDraw& d : gpu_null_draws()) {
        if (d.primitive == GpuPrimitive::points) points = &d;
        if (d.primitive == GpuPrimitive::lines) lines = &d;
    }
    ASSERT_NE(points, nullptr);
    ASSERT_NE(lines, nullptr);
    auto colours = [](const GpuNullDraw& d) {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < d.count; ++i) {
            LineVertex v;
            std::memcpy(&v, d.memory.data() + i * sizeof v, sizeof v);
            out.push_back(v.colour);
        }
        return out;
    };
    // Map spawns in their team's colour, the same as the team markers'.
    EXPECT_EQ(colours(*points), (std::vector<uint32_t>{kSpawnColour, kCameraColour, kOtherObjectColour,
                                                       0xFF4F8BFF, 0xFFFF6A5F, 0xFF4F8BFF, 0xFFE070E0}));
    EXPECT_EQ(points->state.point_size, 10);
    EXPECT_TRUE(points->state.z_test);
    EXPECT_EQ(points->state.stage[0].colour_op, GpuOp::select_arg2);
    EXPECT_FALSE(lines->state.z_test);
    ASSERT_EQ(lines->count, 4u + 24u);  // two marker lines, then the box
    LineVertex tip;
    // Vertex 1 is the far end of the first marker's line.
    std::memcpy(&tip, lines->memory.data() + sizeof(LineVertex), sizeof tip);
    EXPECT_NEAR(tip.position.x, 60, 1e-3f);  // yaw 90 degrees points along +X
    EXPECT_NEAR(tip.position.z, 0, 1e-3f);
    LineVertex corner;
    // Vertex 4 is the first corner of the selection box, drawn in the selection colour.
    std::memcpy(&corner, lines->memory.data() + 4 * sizeof(LineVertex), sizeof corner);
    EXPECT_EQ(corner.colour, kSelectionColour);
    EXPECT_FLOAT_EQ(corner.position.x, 0);  // corner 0 of the box back at the piece's place
    EXPECT_FLOAT_EQ(corner.position.z, 0);

    // Groups switched off: no points of theirs; no markers and no selection, no lines.
    gpu_null_clear_calls();
    // With spawns and cameras off, markers off, no selection and the other overlay options at
    // their defaults, no draw of any kind is recorded.
    f.overlay = OverlayOptions{};
    f.overlay.spawns_cameras = false;
    f.overlay.markers = false;
    f.selection = Selection{};
    draw_map_overlays(f, GpuDrawState{});
    EXPECT_TRUE(gpu_null_draws().empty());
}

TEST(Renderer, BoxLinesAndTextures) {
    std::vector<LineVertex> lines;
    Mat4 m = translation({100, 0, 0});
    m.m[0] = 2;  // x scaled by 2 before the move
    // x is scaled by 2 and then moved by 100: corner 0 at x = -1 lands at 98 and corner 1 at x = 1
    // lands at 102. The 24 vertices are twelve edges as pairs, and the colour passes through to
    // each vertex.
    add_box_lines({-1, -1, -1}, {1, 1, 1}, m, 7, lines);
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_FLOAT_EQ(lines[0].position.x, 98);   // corner 0
    EXPECT_FLOAT_EQ(lines[1].position.x, 102);  // corner 1 (max x)
    EXPECT_FLOAT_EQ(lines[23].position.y, 1);   // corner 7
    EXPECT_EQ(lines[5].colour, 7u);

    gpu_init_null();
    uint8_t px[8] = {};
    // A zero-width texture gets id 0. The last logged call records the 2x1 request with mipmaps,
    // because its last argument is true.
    EXPECT_EQ(create_rgba_texture(0, 1, px, false).id, 0u);
    EXPECT_NE(create_rgba_texture(2, 1, px, true).id, 0u);
    EXPECT_EQ(gpu_null_calls().back(), "make_texture 1 2x1 mipmaps");
    gpu_shutdown();
}

TEST(Renderer, StageViewportMatricesAndViewer) {
    gpu_init_null();
    gpu_set_back_buffer(800, 600);
    FlyCamera fly;
    StageFrame f;
    f.fly = &fly;
    // The stage is given as corners. Its 0.5-pixel width becomes a 1-pixel viewport, so the aspect
    // is 1/450.
    f.stage = {700, 50, 700.5f, 500};  // narrower than a pixel
    Mat4 v, p;
    // With the default mode, stage_matrices fails. In map mode it succeeds.
    EXPECT_FALSE(stage_matrices(f, v, p));
    f.mode = StageMode::map;
    ASSERT_TRUE(stage_matrices(f, v, p));
    EXPECT_NEAR(p.m[0], p.m[5] / (1.0f / 450.0f), 1e-2f);  // aspect 1 / 450
    draw_stage(f);
    EXPECT_EQ(gpu_null_calls().front(), "viewport 700 50 1 450");
    // draw_stage sets the stage viewport first and restores the full back buffer at the end.
    EXPECT_EQ(gpu_null_calls().back(), "viewport 0 0 800 600");

    // Viewer: lit, textured model batches through draw_model_batch; "Textured" off selects the colour.
    GpuBufferDesc d;
    d.size = 96;
    ModelBatchDraw batch{gpu_make_buffer(d), gpu_make_buffer(d), GpuIndexType::u32, 3, 1, {}};
    ModelBatchDraw empty{};
    // The default-constructed second batch records no draw, which is why only one draw is
    // expected.
    ModelBatchDraw both[2] = {batch, empty};
    OrbitCamera orbit;
    f.mode = StageMode::viewer;
    f.orbit = &orbit;
    f.stage = {0, 0, 800, 600};
    f.viewer.batches = both;
    f.viewer.batch_count = 2;
    f.viewer.textured = false;
    gpu_null_clear_calls();
    draw_stage(f);
    ASSERT_EQ(gpu_null_draws().size(), 1u);
    const GpuNullDraw& m = gpu_null_draws()[0];
    EXPECT_TRUE(m.indexed);
    EXPECT_EQ(m.count, 3u);
    EXPECT_TRUE(m.state.lighting);
    EXPECT_TRUE(m.state.alpha_test);
    EXPECT_EQ(m.state.ambient, kModelAmbient);
    EXPECT_TRUE(m.state.lights[0].enabled && m.state.lights[1].enabled);
    EXPECT_FLOAT_EQ(m.state.lights[0].direction.y, -0.7f);
    // With textured off, stage 0 selects its second argument rather than the texture.
    EXPECT_EQ(m.state.stage[0].colour_op, GpuOp::select_arg2);
    gpu_shutdown();
}

TEST(Renderer, SpawnTeamFromTheName) {
    struct Case {
        const char* name;
        SpawnTeam team;
    };
    // A team needs the part after the last underscore to be BL or GR in either case, optionally
    // followed only by digits. That is why "BLUE", "GRx1", "_B" and names without an underscore
    // give none, and "Start_BL_GR3" gives gr.
    const Case cases[] = {
        {"GameStartPoint_BL0", SpawnTeam::bl}, {"gamestartpoint_gr12", SpawnTeam::gr},
        {"Spawn_Bl", SpawnTeam::bl},           {"Start_GR", SpawnTeam::gr},
        {"GameStartPoint_BLUE", SpawnTeam::none}, {"GameStartPoint_GRx1", SpawnTeam::none},
        {"GameStartPointBL0", SpawnTeam::none},   {"GameStartPoint", SpawnTeam::none},
        {"_BL", SpawnTeam::bl},                   {"Start_BL_GR3", SpawnTeam::gr},
        {"_B", SpawnTeam::none},                  {"", SpawnTeam::none},
    };
    for (const Case& c : cases) EXPECT_EQ(spawn_team(c.name), c.team) << c.name;
    // Spawn colours are tied to the colours of the matching markers.
    EXPECT_EQ(spawn_colour(SpawnTeam::bl), marker_colour("spawn_bl"));
    EXPECT_EQ(spawn_colour(SpawnTeam::gr), marker_colour("spawn_gr"));
    EXPECT_EQ(spawn_colour(SpawnTeam::none), marker_colour("spawn"));
}

TEST_F(RendererTest, HeightSliceReachesEveryMapDraw) {
    add_range(1, tex_opaque);
    add_range(1, tex_alpha, true);
    upload();
    objects = {};
    edits.markers.push_back(Marker{"spawn_gr", "", "", {0, 0, 0}, 0});
    StageFrame f;
    f.mode = StageMode::map;
    f.map = view();
    // The slice has to reach both the range draws from draw_map and the marker's point and line
    // from draw_map_overlays.
    f.map.slice = HeightSlice{true, -40, 200};
    draw_map(f.map, GpuDrawState{});
    draw_map_overlays(f, GpuDrawState{});
    ASSERT_GE(gpu_null_draws().size(), 4u);  // two ranges, the marker's point and its line
    for (const GpuNullDraw& d : gpu_null_draws()) {
        EXPECT_TRUE(d.state.height_clip);
        EXPECT_EQ(d.state.clip_min_y, -40);
        EXPECT_EQ(d.state.clip_max_y, 200);
    }
    gpu_null_clear_calls();
    // A default HeightSlice turns the clip off on every draw.
    f.map.slice = HeightSlice{};
    draw_map(f.map, GpuDrawState{});
    for (const GpuNullDraw& d : gpu_null_draws()) EXPECT_FALSE(d.state.height_clip);
}
