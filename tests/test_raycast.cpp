// The ray tree and what is asked through it, on the demo maps: the tree
// answers exactly as picking's plain walk over every triangle (also after
// edits), sightlines name what blocks them, measurements, and what a spawn
// can see.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>

#include "base/log.h"
#include "demo_folder_env.h"
#include "edit/edit_document.h"
#include "library/asset_library.h"
#include "platform/gpu.h"
#include "scene/analysis.h"
#include "scene/apply_edits.h"
#include "scene/map_open.h"
#include "scene/raycast.h"

namespace {

std::vector<uint8_t> demo_map_bytes(const char* path) {
    static AssetLibrary* library = [] {
        auto* lib = new AssetLibrary;
        load_library_blocking(std::string(KESTROME_BINARY_DIR) + "/demo", *lib);
        return lib;
    }();
    std::vector<uint8_t> bytes;
    const AssetRef* ref = find(*library, path);
    if (ref) read(*ref, bytes);
    return bytes;
}

// A demo map opened as the program opens it, with its edit document and a
// tree over it.
struct MapFixture : ::testing::Test {
    OpenMap map;
    EditState edit;
    EditContext ctx;
    RayTree tree;

    void open(const char* path) {
        ASSERT_TRUE(gpu_init_null());
        std::vector<uint8_t> bytes = demo_map_bytes(path);
        ASSERT_FALSE(bytes.empty()) << path;
        ASSERT_TRUE(open_map(map, bytes.data(), bytes.size(), path));
        ctx.map = &map;
        ctx.edit = &edit;
        tree = build_ray_tree(vertex_positions(map.scene.vertices), map.scene.ranges, map.lists.range_of_triangle);
    }
    void TearDown() override { close_open_map(map); }

    MapView view(bool with_tree) {
        MapView v;
        v.scene = &map.scene;
        v.edited_vertices = &shown_vertices(map.scene, map.lists);
        v.piece_of_triangle = &map.lists.piece_of_triangle;
        v.pieces = &map.lists.pieces;
        v.objects = &map.objects;
        v.edits = &edit.document.edits;
        if (with_tree) v.rays = &tree;
        return v;
    }
    Vec3 centre(int piece) const {
        const Piece& p = map.lists.pieces[size_t(piece)];
        return (p.min + p.max) * 0.5f;
    }
    PieceEdit& edit_piece(int piece) {
        return piece_edit_for(edit.document.edits, piece, uint32_t(map.lists.pieces[size_t(piece)].triangle_count),
                              centre(piece));
    }
    void apply() {
        apply_edits(ctx);
        ASSERT_TRUE(refit_ray_tree(tree, shown_vertices(map.scene, map.lists)));
    }
    std::string sight(Vec3 a, Vec3 b) {
        MapView v = view(true);
        return sightline_text(v, sightline(tree, v, hittable_ranges(v), true, a, b));
    }

    // Picking's plain walk and the tree agree on every ray: the same
    // triangle, the same distance to the last bit.
    void expect_tree_matches_picking(uint32_t seed, int count) {
        std::mt19937 rng(seed);
        const MapScene& s = map.scene;
        std::uniform_real_distribution<float> ux(s.bounds_min.x, s.bounds_max.x), uy(s.bounds_min.y, s.bounds_max.y),
            uz(s.bounds_min.z, s.bounds_max.z), ud(-1, 1);
        MapView plain = view(false), fast = view(true);
        int hits = 0;
        for (int i = 0; i < count; ++i) {
            Vec3 d{ud(rng), ud(rng), ud(rng)};
            // Every eighth ray runs along an axis, where boxes and triangles
            // meet it edge-on.
            if (i % 8 == 0) d = Vec3{float(i % 3 == 0), float(i % 3 == 1), float(i % 3 == 2)} * (i % 16 ? 1.f : -1.f);
            if (length(d) < 1e-3f) continue;
            Ray ray{{ux(rng), uy(rng), uz(rng)}, normalised(d)};
            if (i % 8 == 0) ray.origin = {std::round(ray.origin.x / 16) * 16, std::round(ray.origin.y / 16) * 16,
                                          std::round(ray.origin.z / 16) * 16};
            float best_plain = 1e30f, best_fast = 1e30f;
            int32_t a = pick_map_triangle(plain, ray, best_plain);
            int32_t b = pick_map_triangle(fast, ray, best_fast);
            ASSERT_EQ(a, b) << "ray " << i;
            ASSERT_EQ(best_plain, best_fast) << "ray " << i;
            hits += a >= 0;
        }
        EXPECT_GT(hits, count / 5);  // the rays do meet the map
    }
};

}  // namespace

TEST_F(MapFixture, TreeAnswersAsPickingOnBothMapsAndAfterEdits) {
    for (const char* path : {"Worlds/TD_Courtyard.DAT", "Worlds/TM_Warehouse.DAT"}) {
        SCOPED_TRACE(path);
        close_open_map(map);
        edit = EditState{};
        open(path);
        expect_tree_matches_picking(1, 20000);
        // A two-thread build has another shape and the same answers.
        tree = build_ray_tree(vertex_positions(map.scene.vertices), map.scene.ranges, map.lists.range_of_triangle, 2);
        expect_tree_matches_picking(2, 20000);

        // Moved, turned, scaled and hidden pieces; doors off.
        edit_piece(0).matrix = translation(centre(0) + Vec3{0, 40, 0});
        PieceEdit& turned = edit_piece(2);
        float c = std::cos(0.7f), s = std::sin(0.7f);
        turned.matrix = translation(centre(2) + Vec3{100, 0, -50});
        turned.matrix.m[0] = 2 * c, turned.matrix.m[2] = -2 * s, turned.matrix.m[8] = 2 * s, turned.matrix.m[10] = 2 * c;
        edit_piece(1).hidden = true;
        apply();
        expect_tree_matches_picking(3, 20000);
        map.scene.options.world_models = false;
        expect_tree_matches_picking(4, 5000);
        map.scene.options.world_models = true;
    }
}

TEST_F(MapFixture, SightlinesNameWhatBlocksThem) {
    open("Worlds/TD_Courtyard.DAT");
    // Pieces 6 and 7 are crates side by side (x 150..214 and 230..294, z -330..-266, 64 high).
    const Vec3 a{100, 32, -298}, b{320, 32, -298};
    EXPECT_EQ(sight(a, b), "blocked by piece 6 at 150.0,32.0,-298.0");
    EXPECT_EQ(sight(b, a), "blocked by piece 7 at 294.0,32.0,-298.0");
    EXPECT_EQ(sight({0, 50, 0}, {0, 50, 400}), "clear");  // open ground
    EXPECT_EQ(sight(a, {149, 32, -298}), "clear");         // ends short of the crate

    // Along the crates' top edge: the same answer as picking's walk, from
    // trees of both shapes, every time.
    const Vec3 ga{100, 64, -330}, gb{320, 64, -330};
    MapView plain = view(false);
    float best = 220;
    Vec3 d = normalised(gb - ga);
    int32_t expected = pick_map_triangle(plain, Ray{ga, d}, best);
    for (int threads : {1, 2}) {
        tree = build_ray_tree(vertex_positions(map.scene.vertices), map.scene.ranges, map.lists.range_of_triangle,
                              threads);
        MapView v = view(true);
        RayHit hit = sightline(tree, v, hittable_ranges(v), true, ga, gb);
        EXPECT_EQ(hit.triangle, expected);
        if (expected >= 0) {
            EXPECT_EQ(hit.distance, best);
        }
    }

    // A hidden crate does not block; a moved one blocks where it now stands.
    edit_piece(6).hidden = true;
    apply();
    EXPECT_EQ(sight(a, b), "blocked by piece 7 at 230.0,32.0,-298.0");
    edit_piece(6).hidden = false;
    edit_piece(6).matrix = translation(centre(6) + Vec3{0, 0, 400});
    apply();
    EXPECT_EQ(sight(a, b), "blocked by piece 7 at 230.0,32.0,-298.0");
    EXPECT_EQ(sight({100, 32, 102}, {320, 32, 102}), "blocked by piece 6 at 150.0,32.0,102.0");
}

// A broken file can put corners anywhere: near the float limit (the
// centres' box is then infinitely wide), infinite, or not a number. The
// build must still finish, and the sound triangles must still be hit.
TEST(RayTreeBuild, CornersFarOutOrNotANumberStillBuild) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = 3e38f;
    std::vector<Vec3> positions;
    // 40 sound triangles in a row along x, facing +y.
    for (int i = 0; i < 40; ++i) {
        float x = float(i) * 20;
        positions.insert(positions.end(), {{x, 0, 0}, {x + 10, 0, 0}, {x, 0, 10}});
    }
    Vec3 odd[] = {{big, 0, 0}, {-big, 0, 0}, {inf, 1, 1}, {-inf, 1, 1}, {nan, 0, 0}, {0, nan, nan}};
    for (const Vec3& v : odd) positions.insert(positions.end(), {v, v + Vec3{1, 0, 0}, v + Vec3{0, 0, 1}});
    std::vector<DrawRange> ranges(1);
    ranges[0].vertex_count = uint32_t(positions.size());
    std::vector<int32_t> range_of_triangle(positions.size() / 3, 0);
    for (int threads : {1, 2}) {
        RayTree tree = build_ray_tree(positions, ranges, range_of_triangle, threads);
        EXPECT_EQ(tree.triangle_total, positions.size() / 3);
        std::vector<SceneVertex> vertices(positions.size());
        std::vector<uint8_t> hittable(1, 1);
        for (std::size_t i = 0; i < positions.size(); ++i) vertices[i].position = positions[i];
        for (int i : {0, 17, 39}) {
            Ray ray{{float(i) * 20 + 2, -50, 2}, {0, 1, 0}};
            float best = std::numeric_limits<float>::max();
            EXPECT_EQ(cast_map_triangle(tree, vertices, hittable, ray, best), i) << "threads " << threads;
            EXPECT_NEAR(best, 50, 1e-3);
        }
    }
}

// Where a tree could part from the plain walk: rays along shared edges and
// through shared corners (equally near triangles: the lowest number wins),
// a triangle given twice, rays starting on a surface or grazing along it,
// very long rays from far out, triangles with no area, a hit exactly at the
// limit, and rays that are not finite. Every answer is the walk's: the same
// triangle, the same distance to the last bit.
TEST(RayTreeBuild, EdgesCornersTiesAndOddRaysAnswerAsTheWalk) {
    std::vector<Vec3> positions;
    // A 12 x 12 grid of unit-16 quads (two triangles each) on y = 0, and the
    // same grid's first row again (exact duplicates, higher numbers).
    for (int z = 0; z < 12; ++z)
        for (int x = 0; x < 12; ++x) {
            Vec3 a{float(x) * 16, 0, float(z) * 16}, b = a + Vec3{16, 0, 0}, c = a + Vec3{0, 0, 16},
                 d = a + Vec3{16, 0, 16};
            positions.insert(positions.end(), {a, b, c, b, d, c});
        }
    for (int k = 0; k < 12 * 6; ++k) positions.push_back(positions[std::size_t(k)]);
    // A wall on x = 96 (both faces count) and triangles without area.
    positions.insert(positions.end(), {{96, 0, 0}, {96, 64, 0}, {96, 0, 64}, {96, 64, 0}, {96, 64, 64}, {96, 0, 64}});
    positions.insert(positions.end(), {{10, 5, 10}, {10, 5, 10}, {10, 5, 10}, {0, 8, 0}, {50, 8, 50}, {100, 8, 100}});
    // Long slivers across the whole grid, and a far, large triangle.
    positions.insert(positions.end(), {{0, 3, 1}, {192, 3, 1}, {0, 3, 1.001f}, {-1e6f, 40, -1e6f}, {1e6f, 40, -1e6f},
                                       {0, 40, 1e6f}});
    std::vector<DrawRange> ranges(1);
    ranges[0].vertex_count = uint32_t(positions.size());
    std::vector<int32_t> range_of_triangle(positions.size() / 3, 0);
    std::vector<SceneVertex> vertices(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) vertices[i].position = positions[i];
    const std::vector<uint8_t> hittable(1, 1);

    auto walk = [&](const Ray& ray, float& best) {
        int32_t answer = -1;
        for (std::size_t t = 0; t < positions.size() / 3; ++t) {
            float d = ray_hits_triangle(ray.origin, ray.direction, positions[t * 3], positions[t * 3 + 1],
                                        positions[t * 3 + 2]);
            if (d > 0 && d < best) {
                best = d;
                answer = int32_t(t);
            }
        }
        return answer;
    };
    std::vector<Ray> rays;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int z = 0; z <= 12; ++z)
        for (int x = 0; x <= 12; ++x) {
            Vec3 corner{float(x) * 16, 0, float(z) * 16};
            Vec3 edge = corner + Vec3{8, 0, 0}, diagonal = corner + Vec3{8, 0, 8};
            for (Vec3 target : {corner, edge, diagonal}) {
                Vec3 from = target + Vec3{unit(rng) * 50, 30 + unit(rng) * 20, unit(rng) * 50};
                rays.push_back({from, normalised(target - from)});
                rays.push_back({target + Vec3{0, 100, 0}, {0, -1, 0}});       // straight down onto it
                rays.push_back({target - Vec3{0, 1e6f, 0}, {0, 1, 0}});       // from far below, through the grid
            }
            // Along the grid's lines, in its plane, and starting on it.
            rays.push_back({corner - Vec3{1, 0, 0}, {1, 0, 0}});
            rays.push_back({corner - Vec3{0, 0, 1}, {0, 0, 1}});
            rays.push_back({corner + Vec3{3, 0, 3}, {0, 1, 0}});
            rays.push_back({corner + Vec3{3, 0, 3}, {0, -1, 0}});
        }
    for (int i = 0; i < 2000; ++i) {
        Vec3 d{unit(rng), unit(rng), unit(rng)};
        if (length(d) < 1e-3f) continue;
        rays.push_back({{unit(rng) * 300 + 96, unit(rng) * 60, unit(rng) * 300 + 96}, normalised(d)});
    }
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Ray odd[] = {{{nan, 10, 10}, {0, -1, 0}}, {{10, 10, 10}, {0, nan, 0}}, {{inf, 10, 10}, {-1, 0, 0}},
                       {{10, 10, 10}, {0, 0, 0}}, {{10, -inf, 10}, {0, 1, 0}}};
    for (int threads : {1, 2}) {
        RayTree tree = build_ray_tree(positions, ranges, range_of_triangle, threads);
        int hits = 0;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            for (float limit : {1e30f, 40.0f}) {
                float best_walk = limit, best_tree = limit;
                int32_t a = walk(rays[i], best_walk);
                int32_t b = cast_map_triangle(tree, vertices, hittable, rays[i], best_tree);
                ASSERT_EQ(a, b) << "ray " << i << " threads " << threads;
                ASSERT_EQ(best_walk, best_tree) << "ray " << i;
                hits += a >= 0;
                // Only hits nearer than the limit count: one exactly at it does not.
                if (a >= 0) {
                    float again = best_walk;
                    EXPECT_EQ(cast_map_triangle(tree, vertices, hittable, rays[i], again), -1) << "ray " << i;
                }
            }
        }
        EXPECT_GT(hits, int(rays.size()) / 2);  // the rays do meet the grid
        // Straight down onto the first row, which is there twice: the first copy.
        float best = 1e30f;
        EXPECT_EQ(cast_map_triangle(tree, vertices, hittable, Ray{{4, 30, 4}, {0, -1, 0}}, best), 0);
        EXPECT_EQ(best, 30);
        MapView view;
        view.edited_vertices = &vertices;
        EXPECT_TRUE(ray_blocked(tree, view, hittable, false, rays[0], 1e30f));
        for (const Ray& ray : odd) {
            float best = 1e30f;
            EXPECT_EQ(cast_map_triangle(tree, vertices, hittable, ray, best), -1);
            EXPECT_FALSE(ray_blocked(tree, view, hittable, false, ray, 100));
        }
    }
}

TEST(Measure, ExactFiguresInUnitsAndMetres) {
    struct Case {
        Vec3 a, b;
        const char* text;
    } cases[] = {
        {{0, 0, 0}, {300, 400, 0}, "distance 500.0 units (5.0 m), horizontal 300.0 units, height 400.0 units"},
        {{10, 200, 10}, {10, 50, 10}, "distance 150.0 units (1.5 m), horizontal 0.0 units, height -150.0 units"},
        {{-100, 0, -100}, {200, 0, 300}, "distance 500.0 units (5.0 m), horizontal 500.0 units, height 0.0 units"},
        {{0, 0.01f, 0}, {0, 0, 0.04f}, "distance 0.0 units (0.0 m), horizontal 0.0 units, height 0.0 units"},
        {{1, 2, 3}, {1, 2, 3}, "distance 0.0 units (0.0 m), horizontal 0.0 units, height 0.0 units"},
    };
    for (const Case& c : cases) EXPECT_EQ(measurement_text(measure(c.a, c.b)), c.text);
    Measurement m = measure({0, 0, 0}, {3, 12, 4});
    EXPECT_DOUBLE_EQ(m.distance, 13);
    EXPECT_DOUBLE_EQ(m.horizontal, 5);
    EXPECT_DOUBLE_EQ(m.height, 12);
}

TEST_F(MapFixture, SpawnSeesTheOpenAndNotBehindTheLargeCrate) {
    open("Worlds/TD_Courtyard.DAT");
    // GameStartPoint_BL0 at (-200, 0, -600); the large crate (piece 9,
    // 96 high) stands just north of it.
    const Vec3 eye{-200, kStandingEyeHeight, -600};
    Viewshed shed = viewshed_grid(map.scene, eye, 256, 256);
    MapView v = view(true);
    uint64_t rays = compute_viewshed(shed, tree, v, hittable_ranges(v), true, 2);
    EXPECT_GT(rays, uint64_t(256 * 256));
    auto state_at = [&](float x, float z) {
        int c = int((x - shed.min_x) / shed.step_x), r = int((z - shed.min_z) / shed.step_z);
        return shed.state[size_t(r) * size_t(shed.columns) + size_t(c)];
    };
    EXPECT_EQ(state_at(-200, -300), viewshed_hidden);  // behind the crate
    EXPECT_EQ(state_at(-200, -560), viewshed_seen);    // at the spawn's feet
    EXPECT_EQ(state_at(100, -400), viewshed_seen);     // open ground
    EXPECT_EQ(state_at(300, 0), viewshed_seen);
    EXPECT_EQ(state_at(260, -200), viewshed_hidden);   // in the crates' shadow
    // The same grid on one thread, and with the crate hidden the shadow goes.
    Viewshed one = viewshed_grid(map.scene, eye, 256, 256);
    compute_viewshed(one, tree, v, hittable_ranges(v), true, 1);
    EXPECT_EQ(one.state, shed.state);
    edit_piece(9).hidden = true;
    apply();
    shed = viewshed_grid(map.scene, eye, 256, 256);
    compute_viewshed(shed, tree, view(true), hittable_ranges(view(true)), true, 2);
    EXPECT_EQ(state_at(-200, -300), viewshed_seen);
}

// Any picture with a world-to-pixel transform takes the shading: a picture
// from straight above, one pixel per 8 units, as an overview is drawn.
TEST_F(MapFixture, ViewshedShadesAPictureFromAbove) {
    open("Worlds/TD_Courtyard.DAT");
    const Vec3 eye{-200, kStandingEyeHeight, -600};
    Viewshed shed = viewshed_grid(map.scene, eye, 200, 200);
    MapView v = view(true);
    compute_viewshed(shed, tree, v, hittable_ranges(v), true, 1);
    Image picture;
    picture.resize(200, 200);
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = 128;
    struct Plan {
        static bool project(const void*, Vec3 w, float& x, float& y) {
            x = (w.x + 800) / 8;
            y = (w.z + 800) / 8;
            return true;
        }
    };
    PictureTransform transform;
    transform.project = &Plan::project;
    transform.orthographic = true;
    transform.clip_right = 150;  // the right quarter shows something else
    uint64_t clipped = shade_viewshed(picture, shed, transform, tree, v, hittable_ranges(v), true);
    EXPECT_GT(clipped, 0u);
    auto pixel = [&](float x, float z) {
        float px, py;
        Plan::project(nullptr, {x, 0, z}, px, py);
        return &picture.pixels[(size_t(py) * 200 + size_t(px)) * 4];
    };
    const uint8_t* open_ground = pixel(100, -400);
    EXPECT_GT(open_ground[1], 150);  // green over the floor in sight
    EXPECT_LT(open_ground[0], 100);
    const uint8_t* shadow = pixel(-200, -300);
    EXPECT_LT(shadow[0], 100);  // darkened behind the crate
    EXPECT_LT(shadow[1], 100);
    const uint8_t* outside = pixel(500, -400);  // beyond the clip: untouched
    EXPECT_EQ(outside[0], 128);
    EXPECT_EQ(outside[1], 128);

    // A clip far beyond any int, or none at all, is the picture's edge; a
    // transform that answers with no number draws nothing.
    Image wide = picture, endless = picture;
    transform.clip_right = 1e20f;
    uint64_t cells = shade_viewshed(wide, shed, transform, tree, v, hittable_ranges(v), true);
    EXPECT_GT(cells, clipped);
    transform.clip_right = std::numeric_limits<float>::infinity();
    transform.clip_bottom = std::numeric_limits<float>::infinity();
    EXPECT_EQ(shade_viewshed(endless, shed, transform, tree, v, hittable_ranges(v), true), cells);
    EXPECT_EQ(wide.pixels, endless.pixels);
    struct Broken {
        static bool project(const void*, Vec3 w, float& x, float& y) {
            x = w.x > 0 ? std::numeric_limits<float>::quiet_NaN() : (w.x + 800) / 8;
            y = w.z > 0 ? std::numeric_limits<float>::infinity() : (w.z + 800) / 8;
            return true;
        }
    };
    transform.project = &Broken::project;
    Image broken = picture;
    uint64_t some = shade_viewshed(broken, shed, transform, tree, v, hittable_ranges(v), true);
    EXPECT_GT(some, 0u);  // the cells west and north of the origin
    EXPECT_LT(some, cells);
}
