// Map scene CPU side: building, lightmaps, pieces, derived lists, names.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "fixtures/world_writer.h"
#include "formats/world.h"
#include "scene/map_scene.h"

using namespace fixtures;

namespace {

// Builds through the file format, as the program does.
World via_file(const WorldFileSpec& spec) {
    const std::vector<uint8_t> bytes = write_world(spec);
    World w;
    std::string error;
    EXPECT_TRUE(read_world(bytes.data(), bytes.size(), w, &error)) << error;
    return w;
}

World one_node(const RenderNode& node) {
    WorldFileSpec spec;
    spec.world.render_nodes = {node};
    return via_file(spec);
}

void check_invariants(const MapScene& s) {
    uint32_t next = 0;
    for (const DrawRange& r : s.ranges) {
        EXPECT_EQ(r.first_vertex, next);
        EXPECT_EQ(r.vertex_count % 3, 0u);
        EXPECT_GT(r.vertex_count, 0u);
        EXPECT_TRUE(r.lightmap == -1 || (r.lightmap >= 0 && static_cast<size_t>(r.lightmap) < s.lightmaps.size()));
        EXPECT_GE(r.material, 0);
        EXPECT_LT(static_cast<size_t>(r.material), s.materials.size());
        next += r.vertex_count;
    }
    EXPECT_EQ(next, s.vertices.size());
    EXPECT_EQ(s.triangle_count * 3, s.vertices.size());
}

std::vector<uint8_t> rgb_fill(size_t pixels, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < pixels; ++i) v.insert(v.end(), {r, g, b});
    return v;
}

}  // namespace

// As the case names show, a header byte with the top bit set starts a run whose count is the low
// seven bits plus one: 0x83 yields the four pixels of "run of four" and 0x84 yields five. A clear
// top bit starts that many literal colours. Each pixel comes out as RGBA with alpha 255. Any count
// that differs from width times height, any truncated colour, empty data, zero size or oversized
// dimensions makes the decode return an empty vector.
TEST(Lightmap, RunLengthDecoding) {
    struct Case {
        const char* what;
        uint32_t w, h;
        std::vector<uint8_t> data;
        std::vector<uint8_t> pixels;  // empty: the decode fails
    };
    // An empty expected vector means the decode must fail. Each case is compared against the
    // decoder's whole output, so a partial picture on failure would also break the test.
    const Case cases[] = {
        {"one run pixel", 1, 1, {0x80, 1, 2, 3}, {1, 2, 3, 255}},
        {"one literal pixel", 1, 1, {0x00, 4, 5, 6}, {4, 5, 6, 255}},
        {"run of four", 2, 2, {0x83, 7, 8, 9}, {7, 8, 9, 255, 7, 8, 9, 255, 7, 8, 9, 255, 7, 8, 9, 255}},
        {"literals then a run", 2, 2, {0x01, 1, 1, 1, 2, 2, 2, 0x81, 3, 3, 3},
         {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 3, 3, 3, 255}},
        {"five pixels for a 2 x 2 map", 2, 2, {0x84, 1, 2, 3}, {}},
        {"three pixels for a 2 x 2 map", 2, 2, {0x82, 1, 2, 3}, {}},
        {"run colour cut short", 1, 1, {0x80, 1, 2}, {}},
        {"literal cut short", 2, 1, {0x01, 1, 2, 3, 4, 5}, {}},
        {"empty data", 1, 1, {}, {}},
        {"zero width", 0, 1, {0x80, 1, 2, 3}, {}},
        {"huge size from little data", 0x7FFFFFFF, 0x7FFFFFFF, {0xFF, 1, 2, 3}, {}},
        {"width beyond 31 bits", 0x80000000u, 1, {0xFF, 1, 2, 3}, {}},
    };
    // Each case starts from a fresh section, so no size or data carries over from the previous
    // case.
    for (const Case& c : cases) {
        RenderSection s;
        s.lightmap_width = c.w;
        s.lightmap_height = c.h;
        s.lightmap_data = c.data;
        EXPECT_EQ(decode_lightmap(s), c.pixels) << c.what;
    }
    // The fixture's encoder and the decoder agree on a mixed picture.
    std::vector<uint8_t> rgb;
    // Pixels 0 to 99 all hold 7 and pixels 170 to 299 all hold 200, giving the encoder two long
    // runs. Pixels 100 to 169 each differ from their neighbour, which forces literals between the
    // runs. The 300 pixels match the 20 x 15 size passed to set_lightmap.
    for (int i = 0; i < 300; ++i) {
        const uint8_t v = static_cast<uint8_t>(i < 100 ? 7 : i < 170 ? i : 200);
        rgb.insert(rgb.end(), {v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2)});
    }
    RenderSection s;
    set_lightmap(s, 20, 15, rgb);
    const std::vector<uint8_t> px = decode_lightmap(s);
    // The output has four bytes per pixel against three in the input, so pixel i is at i * 4 here
    // and at i * 3 in rgb.
    ASSERT_EQ(px.size(), 300u * 4);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(px[i * 4], rgb[i * 3]);
        EXPECT_EQ(px[i * 4 + 2], rgb[i * 3 + 2]);
        EXPECT_EQ(px[i * 4 + 3], 255);
    }
}

// The cases expect names carrying sky, helper or volume to be skipped regardless of case.
// "mySkyLight" shows the match is not tied to the start of the name, while "SK" is too short to
// count.
TEST(MapScene, WorldModelsByName) {
    struct Case {
        const char* name;
        bool drawn;
    };
    const Case cases[] = {{"sky_box", false}, {"Helper01", false}, {"Volume_Water", false},
                          {"SK", true},       {"Door01", true},    {"mySkyLight", false}};
    for (const Case& c : cases) {
        WorldFileSpec spec;
        WorldModel m{c.name, {}};
        add_section(m.render_nodes.emplace_back(), "TEX/M.DTX", 0, quad({0, 0, 0}, {8, 0, 0}, {0, 8, 0}));
        spec.world.world_models = {m};
        const World w = via_file(spec);
        // The second argument includes world models and the third leaves lightmaps off. The spec
        // has no render nodes of its own, so every triangle comes from the world model.
        const MapScene with = build_map_scene(w, true, false);
        EXPECT_EQ(with.triangle_count, c.drawn ? 2u : 0u) << c.name;
        if (c.drawn) {
            ASSERT_EQ(with.ranges.size(), 1u);
            // The only range is tagged with world model 1, the single world model in the file.
            EXPECT_EQ(with.ranges[0].world_model, 1);
        }
        // With world models excluded the map has no geometry at all, whatever the name.
        EXPECT_EQ(build_map_scene(w, false, false).triangle_count, 0u) << c.name;
    }
}

// Eight sections go in, but only four materials come out. PICTURE.TGA, NOEXTENSION and the empty
// name have no .dtx extension and are dropped. a.dtx folds into A.DTX regardless of case.
// Materials keep the order in which they first appear.
TEST(MapScene, TextureNamesAndMaterials) {
    RenderNode node;
    add_section(node, "Tex/Sky/Clouds.dtx", 0, quad({0, 0, 0}, {8, 0, 0}, {0, 0, 8}));
    add_section(node, "TEX\\SKYLINE.DTX", 0, quad({20, 0, 0}, {8, 0, 0}, {0, 0, 8}));
    add_section(node, "TEX/PICTURE.TGA", 0, quad({40, 0, 0}, {8, 0, 0}, {0, 0, 8}));
    add_section(node, "TEX/NOEXTENSION", 0, quad({60, 0, 0}, {8, 0, 0}, {0, 0, 8}));
    add_section(node, "", 0, quad({80, 0, 0}, {8, 0, 0}, {0, 0, 8}));
    add_section(node, "A.DTX", 0, quad({100, 0, 0}, {8, 0, 0}, {0, 0, 8}));
    add_section(node, "a.dtx", 0, quad({120, 0, 0}, {8, 0, 0}, {0, 0, 8}));
    add_section(node, "SKY\\X.DTX", 0, quad({140, 0, 0}, {8, 0, 0}, {0, 0, 8}));  // no leading folder separator
    const MapScene s = build_map_scene(one_node(node), true, false);
    check_invariants(s);

    ASSERT_EQ(s.materials.size(), 4u);
    EXPECT_EQ(s.materials[0].texture_name, "Tex/Sky/Clouds.dtx");
    EXPECT_EQ(s.materials[1].texture_name, "TEX\\SKYLINE.DTX");
    EXPECT_EQ(s.materials[2].texture_name, "A.DTX");
    EXPECT_EQ(s.materials[3].texture_name, "SKY\\X.DTX");
    ASSERT_EQ(s.ranges.size(), 4u);
    // The sky flag needs a Sky folder between separators. "SKYLINE.DTX" has no such folder, and
    // "SKY\X.DTX" is not marked because its Sky folder has no separator before it.
    EXPECT_EQ(s.ranges[0].sky, 1);
    EXPECT_EQ(s.ranges[1].sky, 0);
    EXPECT_EQ(s.ranges[2].material, 2);
    EXPECT_EQ(s.ranges[2].vertex_count, 12u);  // A.DTX and a.dtx together
    EXPECT_EQ(s.ranges[3].sky, 0);
    // The count is 2 (clouds) + 2 (skyline) + 4 (A and a) + 2 (SKY\X) = 10. The three dropped
    // sections add nothing.
    EXPECT_EQ(s.triangle_count, 10u);
    // The sky is left out of the bounds when there is other geometry.
    EXPECT_EQ(s.bounds_min.x, 20.0f);
    EXPECT_EQ(s.bounds_max.x, 148.0f);
}

TEST(MapScene, VerticesCarryColourAndCoordinates) {
    RenderNode node;
    add_section(node, "T.DTX", 0, {Tri{{{0, 0, 0}, {10, 0, 0}, {0, 0, 10}}}}, {{0.5f, 0.25f}, {1, 0}, {0, 1}});
    // The stored colour has a zero top byte. The test below expects it to come out as 0xFF123456,
    // so the builder forces full alpha.
    node.vertices[0].colour = 0x00123456;
    // A degenerate triangle is dropped.
    add_section(node, "T.DTX", 0, {Tri{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}});
    // Lightmaps are requested but no section uses shader 2, so the range stays unlit and lu keeps
    // 0.
    const MapScene s = build_map_scene(one_node(node), true, true);
    ASSERT_EQ(s.vertices.size(), 3u);
    EXPECT_EQ(s.vertices[0].colour, 0xFF123456u);
    EXPECT_EQ(s.vertices[0].u, 0.5f);
    EXPECT_EQ(s.vertices[0].v, 0.25f);
    EXPECT_EQ(s.vertices[1].position.x, 10.0f);
    EXPECT_EQ(s.vertices[0].lu, 0.0f);
    EXPECT_EQ(s.ranges[0].lightmap, -1);
}

// Ranges are ordered by material in first-seen order, so B.DTX comes before A.DTX. Within a
// material, unlit vertices come before lit ones. The broken lightmap's data describes five pixels
// for a 2 x 2 map, so that lightmap is not decoded. The B.DTX triangle over it at y 100 then joins
// the wall in the unlit range.
TEST(MapScene, LightmapLookupAndRangeOrder) {
    RenderNode node;
    // Lit quad on the floor, lightmap coordinates 0..1 across it.
    const size_t lm = add_section(node, "", 2, quad({0, 0, 0}, {64, 0, 0}, {0, 0, 64}),
                                  {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
    set_lightmap(node.sections[lm], 2, 2, rgb_fill(4, 90, 90, 90));
    // B.DTX: a quad over the lit one, and a wall triangle that finds no lightmap.
    add_section(node, "B.DTX", 4,
                {Tri{{{0, 0, 0}, {32, 0, 0}, {32, 0, 32}}}, Tri{{{0, 0, 0}, {0, 32, 0}, {0, 0, 32}}}});
    // A.DTX: lit by position but shader 0, so no lightmap.
    add_section(node, "A.DTX", 0, {Tri{{{0, 0, 0}, {32, 0, 32}, {0, 0, 32}}}});
    // A lit section whose lightmap does not decode to its size is dropped.
    const size_t bad = add_section(node, "", 2, quad({0, 100, 0}, {64, 0, 0}, {0, 0, 64}));
    node.sections[bad].lightmap_width = 2;
    node.sections[bad].lightmap_height = 2;
    node.sections[bad].lightmap_data = {0x84, 1, 2, 3};
    add_section(node, "B.DTX", 4, {Tri{{{0, 100, 0}, {32, 100, 0}, {32, 100, 32}}}});

    const MapScene s = build_map_scene(one_node(node), true, true);
    check_invariants(s);
    ASSERT_EQ(s.lightmaps.size(), 1u);
    EXPECT_EQ(s.lightmaps[0].width, 2);
    // The 2 x 2 lightmap decodes to 2 * 2 * 4 = 16 RGBA bytes, and its red channel keeps the 90
    // from rgb_fill.
    EXPECT_EQ(s.lightmaps[0].pixels.size(), 16u);
    EXPECT_EQ(s.lightmaps[0].pixels[0], 90);

    ASSERT_EQ(s.ranges.size(), 3u);
    EXPECT_EQ(s.ranges[0].material, 0);  // B.DTX, unlit first
    EXPECT_EQ(s.ranges[0].lightmap, -1);
    EXPECT_EQ(s.ranges[0].vertex_count, 6u);  // the wall and the triangle over the dropped lightmap
    EXPECT_EQ(s.ranges[1].material, 0);
    EXPECT_EQ(s.ranges[1].lightmap, 0);
    EXPECT_EQ(s.ranges[1].vertex_count, 3u);
    EXPECT_EQ(s.ranges[2].material, 1);
    EXPECT_EQ(s.ranges[2].lightmap, -1);

    // Lightmap coordinates interpolated from the lit quad: (32, 0, 32) is its middle.
    const SceneVertex* lit = &s.vertices[s.ranges[1].first_vertex];
    EXPECT_NEAR(lit[0].lu, 0.0f, 1e-5);
    EXPECT_NEAR(lit[1].lu, 0.5f, 1e-5);
    EXPECT_NEAR(lit[1].lv, 0.0f, 1e-5);
    EXPECT_NEAR(lit[2].lu, 0.5f, 1e-5);
    EXPECT_NEAR(lit[2].lv, 0.5f, 1e-5);

    // Without lightmaps nothing is decoded and nothing is lit.
    const MapScene plain = build_map_scene(one_node(node), true, false);
    EXPECT_TRUE(plain.lightmaps.empty());
    for (const DrawRange& r : plain.ranges) EXPECT_EQ(r.lightmap, -1);
}

// Per the cases, a triangle finds the lightmap only if it lies on the lit quad's plane within a
// small height tolerance and inside the quad itself. One unit above passes and two units fail.
// Reversed winding still passes, a tilted plane fails, and a triangle on the same plane but
// outside the quad fails.
TEST(MapScene, LightmapLookupNeedsPlaneAndCell) {
    struct Case {
        const char* what;
        Tri textured;
        bool lit;
    };
    const Case cases[] = {
        {"on the plane", Tri{{{10, 0, 10}, {20, 0, 10}, {20, 0, 20}}}, true},
        {"1 unit above", Tri{{{10, 1, 10}, {20, 1, 10}, {20, 1, 20}}}, true},
        {"2 units above", Tri{{{10, 2, 10}, {20, 2, 10}, {20, 2, 20}}}, false},
        {"facing the other way", Tri{{{10, 0, 10}, {20, 0, 20}, {20, 0, 10}}}, true},
        {"tilted 45 degrees", Tri{{{10, 0, 10}, {20, 10, 10}, {20, 10, 20}}}, false},
        {"beside the lit quad", Tri{{{70, 0, 10}, {80, 0, 10}, {80, 0, 20}}}, false},
        {"next grid cell", Tri{{{600, 0, 10}, {610, 0, 10}, {610, 0, 20}}}, false},
    };
    for (const Case& c : cases) {
        RenderNode node;
        const size_t lm = add_section(node, "", 2, quad({0, 0, 0}, {64, 0, 0}, {0, 0, 64}));
        // A 1 x 1 lightmap needs exactly one RGB triple to decode.
        set_lightmap(node.sections[lm], 1, 1, {1, 2, 3});
        add_section(node, "T.DTX", 4, {c.textured});
        const MapScene s = build_map_scene(one_node(node), true, true);
        // The lit quad has an empty texture name and draws nothing, so the only range is the T.DTX
        // triangle.
        ASSERT_EQ(s.ranges.size(), 1u) << c.what;
        EXPECT_EQ(s.ranges[0].lightmap, c.lit ? 0 : -1) << c.what;
    }
}

// The textured triangle lies on the lit quad, yet it sits in a different render node. The lightmap
// is still decoded, but the range gets -1.
TEST(MapScene, LightmapsNeverCrossRenderNodes) {
    RenderNode lit, textured;
    const size_t lm = add_section(lit, "", 2, quad({0, 0, 0}, {64, 0, 0}, {0, 0, 64}));
    set_lightmap(lit.sections[lm], 1, 1, {1, 2, 3});
    add_section(textured, "T.DTX", 4, {Tri{{{10, 0, 10}, {20, 0, 10}, {20, 0, 20}}}});
    WorldFileSpec spec;
    spec.world.render_nodes = {lit, textured};
    const MapScene s = build_map_scene(via_file(spec), true, true);
    EXPECT_EQ(s.lightmaps.size(), 1u);
    ASSERT_EQ(s.ranges.size(), 1u);
    EXPECT_EQ(s.ranges[0].lightmap, -1);
}

TEST(MapScene, EmptyAndSkyOnlyMaps) {
    // A world with no geometry leaves the bounds at their starting values of 1e30 and -1e30.
    const MapScene empty = build_map_scene(World{}, true, true);
    EXPECT_TRUE(empty.vertices.empty());
    EXPECT_EQ(empty.bounds_min.x, 1e30f);
    EXPECT_EQ(empty.bounds_max.z, -1e30f);
    EXPECT_TRUE(group_pieces(empty).pieces.empty());

    RenderNode node;
    add_section(node, "TEX/SKY/A.DTX", 0, quad({-100, 50, -100}, {200, 0, 0}, {0, 0, 200}));
    // When sky is all there is, the sky counts toward the bounds after all.
    const MapScene sky = build_map_scene(one_node(node), true, true);
    EXPECT_EQ(sky.triangle_count, 2u);
    EXPECT_EQ(sky.bounds_min.x, -100.0f);
    EXPECT_EQ(sky.bounds_max.z, 100.0f);
    EXPECT_EQ(sky.bounds_min.y, 50.0f);
    const MapSceneLists lists = derive_map_lists(sky);
    EXPECT_TRUE(lists.pieces.empty());
    // Sky triangles belong to no piece and are marked -1, but they still map to their draw range.
    EXPECT_EQ(lists.piece_of_triangle, (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(lists.range_of_triangle, (std::vector<int32_t>{0, 0}));
}

// Per the cases, corners 0.1 units apart in either direction join into one piece, while corners
// 0.4 or more apart do not.
TEST(Pieces, CornersJoinWithinAQuarterUnit) {
    struct Case {
        float offset;
        size_t pieces;
    };
    const Case cases[] = {{0.0f, 1}, {0.1f, 1}, {0.4f, 2}, {-0.1f, 1}, {1.0f, 2}};
    for (const Case& c : cases) {
        RenderNode node;
        add_section(node, "T.DTX", 0,
                    {Tri{{{0, 0, 0}, {10, 0, 0}, {0, 0, 10}}}, Tri{{{10 + c.offset, 0, 0}, {20, 0, 0}, {20, 0, 10}}}});
        const PieceGrouping g = group_pieces(build_map_scene(one_node(node), true, false));
        EXPECT_EQ(g.pieces.size(), c.pieces) << c.offset;
    }
}

TEST(Pieces, NumberingUnionAndLists) {
    // Triangles in scene order: 0 and 2 are apart until 3 joins them; 1 and 4
    // touch; 5 is alone. Pieces: {0, 2, 3} -> 0, {1, 4} -> 1, {5} -> 2.
    RenderNode node;
    add_section(node, "T.DTX", 0,
                {
                    Tri{{{0, 0, 0}, {10, 0, 0}, {0, 0, 10}}},        // 0
                    Tri{{{100, 0, 0}, {110, 0, 0}, {100, 0, 10}}},   // 1
                    Tri{{{30, 0, 0}, {40, 0, 0}, {30, 0, 10}}},      // 2
                    Tri{{{10, 0, 0}, {30, 0, 0}, {20, 0, 5}}},       // 3
                    Tri{{{110, 0, 0}, {120, 0, 0}, {110, 0, 10}}},   // 4
                    Tri{{{200, 0, 0}, {210, 5, 0}, {200, 0, 10}}},   // 5
                });
    const MapScene s = build_map_scene(one_node(node), true, false);
    const MapSceneLists lists = derive_map_lists(s);
    EXPECT_EQ(lists.piece_of_triangle, (std::vector<int32_t>{0, 1, 0, 0, 1, 2}));
    ASSERT_EQ(lists.pieces.size(), 3u);
    EXPECT_EQ(lists.pieces[0].triangle_count, 3);
    EXPECT_EQ(lists.pieces[0].min.x, 0.0f);
    EXPECT_EQ(lists.pieces[0].max.x, 40.0f);
    EXPECT_EQ(lists.pieces[0].max.z, 10.0f);
    // Triangle 5 reaches y 5 through its corner at (210, 5, 0). The other pieces are flat at y 0.
    EXPECT_EQ(lists.pieces[2].max.y, 5.0f);
    EXPECT_EQ(lists.piece_triangles[0], (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(lists.piece_triangles[1], (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(lists.piece_triangles[2], (std::vector<uint32_t>{5}));
    EXPECT_TRUE(lists.edited_vertices.empty());  // made by the first edit, not here
}

TEST(Pieces, SkyTrianglesStayOutAndRangesMapBack) {
    RenderNode node;
    add_section(node, "B.DTX", 0, quad({0, 0, 0}, {8, 0, 0}, {0, 0, 8}));
    // Sky touching the floor's corner still takes no part.
    add_section(node, "TEX/SKY/S.DTX", 0, quad({8, 0, 8}, {8, 0, 0}, {0, 0, 8}));
    add_section(node, "A.DTX", 0, quad({16, 0, 16}, {8, 0, 0}, {0, 0, 8}));
    WorldFileSpec spec;
    spec.world.render_nodes = {node};
    WorldModel door{"Door", {}};
    // The door quad stands in the y and z plane from the origin, so it shares the floor's (0, 0,
    // 0) corner.
    add_section(door.render_nodes.emplace_back(), "B.DTX", 0, quad({0, 0, 0}, {0, 8, 0}, {0, 0, 8}));
    spec.world.world_models = {door};
    const MapScene s = build_map_scene(via_file(spec), true, false);
    check_invariants(s);
    const MapSceneLists lists = derive_map_lists(s);
    // Ranges: B (0..1), sky (2..3), A (4..5), door B (6..7).
    EXPECT_EQ(lists.range_of_triangle, (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 3, 3}));
    // The door shares the floor's corner, so they are one piece; A is apart
    // from the floor once the sky is left out.
    EXPECT_EQ(lists.piece_of_triangle, (std::vector<int32_t>{0, 0, -1, -1, 1, 1, 0, 0}));
}

TEST(MapScene, BuildsIndependentlyOnManyThreads) {
    // The same scene is built once as a reference and then four more times at the same time from
    // one shared World.
    const WorldFileSpec spec = make_grid_world(20000, 12, true);
    const World w = via_file(spec);
    const MapScene reference = build_map_scene(w, true, true);
    check_invariants(reference);
    EXPECT_GT(reference.lightmaps.size(), 0u);
    size_t lit = 0;
    for (const DrawRange& r : reference.ranges)
        if (r.lightmap >= 0) lit += r.vertex_count;
    // Every textured triangle of the grid lies over a lit quad.
    EXPECT_EQ(lit, reference.vertices.size() - 6);  // all but the door
    std::vector<MapScene> results(4);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of results and reads the shared World, which is
    // const.
    for (auto& r : results) threads.emplace_back([&w, &r] { r = build_map_scene(w, true, true); });
    for (auto& t : threads) t.join();
    for (const MapScene& r : results) {
        ASSERT_EQ(r.vertices.size(), reference.vertices.size());
        // The built vertices must match the reference byte for byte, not just in count.
        EXPECT_EQ(0, std::memcmp(r.vertices.data(), reference.vertices.data(), r.vertices.size() * sizeof(SceneVertex)));
        EXPECT_EQ(r.ranges.size(), reference.ranges.size());
    }
    // Each grid node is one piece of its own (plus the door).
    EXPECT_EQ(group_pieces(reference).pieces.size(), 13u);
}

// The cases expect the folder to be dropped with either separator, along with ".dat" or
// ".world.dat". One leading underscore-separated tag is removed, and underscores become spaces
// with each word capitalised. "esc_tm_double" keeps its second tag as "Tm". A single-word name
// like "plain" keeps its word. A name that is only an extension, like ".hidden", gives an empty
// string.
TEST(MapScene, DisplayNames) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"maps/TM_Black_Widow.dat", "Black Widow"},
        {"C:\\Game\\Maps\\tdem_sub_base.world.dat", "Sub Base"},
        {"worlds/tmdm_port.dat", "Port"},
        {"dm_Ghost_Ship", "Ghost Ship"},
        {"esc_tm_double.dat", "Tm Double"},
        {"maps/cfs_1st_floor.dat", "1st Floor"},
        {"plain.dat", "Plain"},
        {"a/b/.hidden", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(map_display_name(c.path), c.name) << c.path;
}
