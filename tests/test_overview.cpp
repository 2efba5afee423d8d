// Overview pictures, the pure parts: floors from upward-facing area, their
// bands, the world-to-pixel transform against the render's projection, and
// which items are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "scene/map_objects.h"
#include "platform/system.h"
#include "scene/overview.h"

namespace {

// A scene of horizontal quads (two triangles each), facing up or down.
struct Quads {
    MapScene scene;
    std::vector<MapObject> objects;
    EditSet edits;

    void quad(float x0, float z0, float x1, float z1, float y, bool up = true, bool sky = false) {
        Material m;
        scene.materials.push_back(m);
        DrawRange r;
        r.material = int32_t(scene.materials.size() - 1);
        r.first_vertex = uint32_t(scene.vertices.size());
        r.vertex_count = 6;
        r.sky = sky;
        scene.ranges.push_back(r);
        // (a, b, c) with (b - a) x (c - a) pointing up: the winding of the maps.
        Vec3 a{x0, y, z0}, b{x0, y, z1}, c{x1, y, z1}, d{x1, y, z0};
        Vec3 tri[6] = {a, b, c, a, c, d};
        if (!up) std::swap(tri[1], tri[2]), std::swap(tri[4], tri[5]);
        for (Vec3 p : tri) {
            SceneVertex v;
            v.position = p;
            scene.vertices.push_back(v);
            scene.bounds_min = {std::min(scene.bounds_min.x, p.x), std::min(scene.bounds_min.y, p.y),
                                std::min(scene.bounds_min.z, p.z)};
            scene.bounds_max = {std::max(scene.bounds_max.x, p.x), std::max(scene.bounds_max.y, p.y),
                                std::max(scene.bounds_max.z, p.z)};
        }
    }
    MapView view() {
        scene.ready = true;
        MapView v;
        v.scene = &scene;
        v.edited_vertices = &scene.vertices;
        v.objects = &objects;
        v.edits = &edits;
        return v;
    }
};

}  // namespace

TEST(Overview, FloorsAreLevelsWithEnoughUpwardArea) {
    Quads q;
    q.quad(-500, -500, 500, 500, 0);      // ground: 1 000 000
    q.quad(-500, 0, 500, 500, 300);       // upper floor: 500 000
    q.quad(-500, 0, 500, 500, 284, false);  // its underside faces down: no floor
    q.quad(-500, 490, 500, 500, 600);     // a wall top, 10 000: under 5%
    for (int k = 1; k < 10; ++k)          // stair steps, 3 000 each
        q.quad(-500, float(-30 * k), -400, float(-30 * k + 30), float(30 * k));
    q.quad(-5000, -5000, 5000, 5000, -900, true, true);  // the sky's floor: never counted
    std::vector<FloorLevel> floors = find_floors(q.view());
    ASSERT_EQ(floors.size(), 2u);
    EXPECT_NEAR(floors[0].height, 0, 1);
    EXPECT_NEAR(floors[1].height, 300, 1);
    // Bands: the ground from the map's bottom up to 64 below the next floor,
    // the upper floor from 32 below it to 256 above it.
    EXPECT_FLOAT_EQ(floors[0].band_min, q.scene.bounds_min.y);
    EXPECT_NEAR(floors[0].band_max, 300 - kNextFloorGap, 1);
    EXPECT_NEAR(floors[1].band_min, 300 - kFloorBelow, 1);
    EXPECT_NEAR(floors[1].band_max, 300 + kCeilingAbove, 1);
    HeightSlice whole = default_overview_slice(q.view(), floors);
    EXPECT_TRUE(whole.on);
    EXPECT_NEAR(whole.max_y, 300 + kCeilingAbove, 1);

    // Two levels closer than 128: one floor (the larger).
    Quads near;
    near.quad(-500, -500, 500, 500, 0);
    near.quad(-500, 0, 500, 500, 100);
    floors = find_floors(near.view());
    ASSERT_EQ(floors.size(), 1u);
    EXPECT_NEAR(floors[0].height, 0, 1);

    // Nothing level (or nothing at all): no floor, no default cut.
    Quads none;
    EXPECT_TRUE(find_floors(none.view()).empty());
    EXPECT_FALSE(default_overview_slice(none.view(), {}).on);
}

TEST(Overview, TransformAndProjectionPlaceAPointOnTheSamePixel) {
    struct Case {
        Vec3 mn, mx;
        int size;
    };
    const Case cases[] = {
        {{-800, 0, -800}, {800, 300, 800}, 2048},   // square
        {{-640, 0, -384}, {640, 500, 384}, 1000},   // wide
        {{100, -50, -3000}, {400, 50, 1000}, 777},  // tall and off-centre
    };
    for (const Case& c : cases) {
        OverviewTransform t = overview_transform(c.mn, c.mx, c.size);
        EXPECT_EQ(std::max(t.width, t.height), c.size);
        EXPECT_DOUBLE_EQ(t.b, 0);
        EXPECT_DOUBLE_EQ(t.d, 0);
        EXPECT_GT(t.a, 0);  // +X to the right
        EXPECT_LT(t.e, 0);  // +Z up the picture
        const Mat4 p = overview_projection(t, c.mn.y, c.mx.y);
        for (float fx : {0.0f, 0.3f, 1.0f})
            for (float fz : {0.0f, 0.7f, 1.0f}) {
                const Vec3 w{c.mn.x + (c.mx.x - c.mn.x) * fx, c.mn.y + 10, c.mn.z + (c.mx.z - c.mn.z) * fz};
                const float cx = p.m[0] * w.x + p.m[4] * w.y + p.m[8] * w.z + p.m[12];
                const float cy = p.m[1] * w.x + p.m[5] * w.y + p.m[9] * w.z + p.m[13];
                const float cz = p.m[2] * w.x + p.m[6] * w.y + p.m[10] * w.z + p.m[14];
                // Clip to pixel: x -1..1 over the width, y +1 at the top row.
                const double px = (double(cx) + 1) * 0.5 * t.width - 0.5;
                const double py = (1 - double(cy)) * 0.5 * t.height - 0.5;
                double tx = 0, ty = 0;
                t.pixel(w.x, w.z, tx, ty);
                EXPECT_NEAR(px, tx, 0.01);
                EXPECT_NEAR(py, ty, 0.01);
                EXPECT_GE(tx, 0);  // the map lies inside the picture, margin included
                EXPECT_LT(tx, t.width - 1);
                EXPECT_GE(ty, 0);
                EXPECT_LT(ty, t.height - 1);
                EXPECT_GT(cz, 0.0f);  // within the depth range
                EXPECT_LT(cz, 1.0f);
            }
    }
}

TEST(Overview, ItemsFollowLayersSliceTeamsAndEdits) {
    Quads q;
    q.quad(-500, -500, 500, 500, 0);
    auto object = [](const char* name, uint32_t index, Vec3 at) {
        MapObject o;
        o.name = name;
        o.index = index;
        o.position = at;
        return o;
    };
    q.objects = {object("GameStartPoint_BL0", 0, {10, 0, 20}), object("GameStartPoint_gr1", 1, {30, 0, 40}),
                 object("GameStartPoint", 2, {0, 500, 0}), object("Camera0", 3, {5, 100, 5}),
                 object("Light0", 4, {0, 0, 0}), object("GameStartPoint_BL9", 5, {0, 0, 0})};
    q.edits.objects[5] = ObjectEdit{"GameStartPoint_BL9", {0, 0, 0}, {0, 0, 0}, true};  // hidden
    q.edits.objects[0] = ObjectEdit{"GameStartPoint_BL0", {10, 0, 20}, {60, 0, 70}, false};  // moved
    q.edits.markers.push_back(Marker{"spawn_gr", "Window", "", {1, 2, 3}, 0});
    q.edits.markers.push_back(Marker{"note", "", "", {4, 5, 6}, 0});
    const OverviewTransform t = overview_transform({-500, 0, -500}, {500, 0, 500}, 1000);

    std::vector<OverviewItem> all = overview_items(q.view(), HeightSlice{}, overview_all_layers, t);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].name, "GameStartPoint_BL0");
    EXPECT_EQ(all[0].team, "BL");
    EXPECT_EQ(all[0].world.x, 60);  // where the edit moved it
    double px = 0, py = 0;
    t.pixel(60, 70, px, py);
    EXPECT_DOUBLE_EQ(all[0].px, px);
    EXPECT_DOUBLE_EQ(all[0].py, py);
    EXPECT_EQ(all[0].colour, kSpawnBlColour);
    EXPECT_EQ(all[1].team, "GR");
    EXPECT_EQ(all[1].colour, kSpawnGrColour);
    EXPECT_EQ(all[2].team, "");
    EXPECT_EQ(all[2].colour, kSpawnColour);
    EXPECT_EQ(all[3].kind, "camera");
    EXPECT_EQ(all[4].kind, "marker");
    EXPECT_EQ(all[4].name, "Window");
    EXPECT_EQ(all[4].team, "GR");
    EXPECT_TRUE(all[4].label);
    EXPECT_EQ(all[5].name, "Note");  // an unnamed marker is called by its kind

    EXPECT_EQ(overview_items(q.view(), HeightSlice{}, overview_spawns, t).size(), 3u);
    EXPECT_EQ(overview_items(q.view(), HeightSlice{}, overview_cameras | overview_markers, t).size(), 3u);
    EXPECT_TRUE(overview_items(q.view(), HeightSlice{}, overview_scale, t).empty());
    // A slice keeps what stands inside it: the spawns at 0 and the markers.
    EXPECT_EQ(overview_items(q.view(), HeightSlice{true, -10, 50}, overview_all_layers, t).size(), 4u);
}

namespace {

std::string a_label_font() {
    for (const std::string& path : label_font_files())
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            return path;
        }
    return {};
}

}  // namespace

// The +Z arrow and its label, top right, stay whole inside the picture with
// room to the edges at every size from 256 to 16384 (the longer side; the
// pictures here are wide and low, which gives the same sizes of arrow and
// text as a square one), and the label stands under the arrow.
TEST(Overview, ArrowAndItsLabelFitAtEverySize) {
    const std::string font = a_label_font();
    if (font.empty()) GTEST_SKIP() << "no label font on this system";
    for (int size : {256, 512, 700, 1024, 2048, 4096, 8192, 16384}) {
        SCOPED_TRACE(size);
        Image img;
        img.resize(size, std::max(200, size / 12));
        std::fill(img.pixels.begin(), img.pixels.end(), uint8_t(0));
        OverviewTransform t = overview_transform({0, 0, 0}, {float(size), 0, float(img.height)}, size);
        bool labels = false;
        draw_overview_items(img, t, {}, overview_scale, font, labels);
        ASSERT_TRUE(labels);
        // What is drawn in the right half: the arrow and its label.
        int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1, text_rows = 0;
        std::vector<int> bright_in_row(std::size_t(img.height), 0);
        for (int y = 0; y < img.height; ++y)
            for (int x = img.width / 2; x < img.width; ++x) {
                const uint8_t* p = &img.pixels[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4];
                if (p[3] == 0) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                bright_in_row[std::size_t(y)] += p[0] > 200;
            }
        ASSERT_GE(x1, 0);
        const int room = 4;
        EXPECT_GE(y0, room);
        EXPECT_LE(x1, img.width - 1 - room);
        // The arrow's light rows from its tip down, a gap, then the label's
        // light glyphs.
        int tip = y0;
        while (tip <= y1 && bright_in_row[std::size_t(tip)] == 0) ++tip;
        int gap = -1;
        for (int y = tip; y <= y1 && gap < 0; ++y)
            if (bright_in_row[std::size_t(y)] == 0) gap = y;
        EXPECT_GE(gap - tip, 12);  // the arrow
        ASSERT_GT(gap, 0);
        for (int y = gap; y <= y1; ++y) text_rows += bright_in_row[std::size_t(y)] > 0;
        EXPECT_GE(text_rows, 6);
    }
}
