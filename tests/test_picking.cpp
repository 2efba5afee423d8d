// Picking: markers and objects by screen distance, map triangles and props
// by ray, and what is never picked.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/picking.h"
#include "scene/raycast.h"

namespace {

const StageRect kStage{0, 0, 800, 600};

// A quad of two triangles across x, y in [-s, s] at depth z, facing the camera
// with either winding.
void add_quad(MapScene& scene, float z, float s, bool sky, bool reversed = false, bool world_model = false) {
    Material m;
    scene.materials.push_back(m);
    DrawRange r;
    r.material = int32_t(scene.materials.size() - 1);
    r.first_vertex = uint32_t(scene.vertices.size());
    r.vertex_count = 6;
    r.sky = sky;
    r.world_model = world_model;
    scene.ranges.push_back(r);
    Vec3 c[6] = {{-s, -s, z}, {s, -s, z}, {s, s, z}, {-s, -s, z}, {s, s, z}, {-s, s, z}};
    if (reversed) std::swap(c[1], c[2]), std::swap(c[4], c[5]);
    for (Vec3 p : c) {
        SceneVertex v;
        v.position = p;
        scene.vertices.push_back(v);
    }
}

struct PickFixture {
    MapScene scene;
    std::vector<int32_t> piece_of_triangle;
    std::vector<MapObject> objects;
    EditSet edits;
    FlyCamera camera;
    PropSource props;

    MapView view() {
        scene.ready = true;
        MapView v;
        v.scene = &scene;
        v.edited_vertices = &scene.vertices;
        v.piece_of_triangle = &piece_of_triangle;
        v.objects = &objects;
        v.edits = &edits;
        v.props = props;
        return v;
    }
};

// A prop: one triangle around the model origin, placed 50 ahead, scaled by 2.
const uint32_t kPropIndices[3] = {0, 1, 2};
const Vec3 kPropVertices[3] = {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}};
const PickMesh kPropMesh{reinterpret_cast<const uint8_t*>(kPropVertices), sizeof(Vec3), 3, kPropIndices, 3};
bool prop_lookup(const void*, size_t index, PropView& out) {
    if (index == 0) return false;  // prop 0's model is not loaded
    out.matrix = Mat4{};
    out.matrix.m[0] = out.matrix.m[5] = out.matrix.m[10] = 2;
    out.matrix.m[14] = 50;
    out.meshes = &kPropMesh;
    out.mesh_count = 1;
    return true;
}

}  // namespace

TEST(Picking, RayTriangleBothSidesAndMinimumDistance) {
    Vec3 p0{-1, -1, 5}, p1{1, -1, 5}, p2{0, 1, 5};
    EXPECT_FLOAT_EQ(ray_hits_triangle({0, 0, 0}, {0, 0, 1}, p0, p1, p2), 5);
    EXPECT_FLOAT_EQ(ray_hits_triangle({0, 0, 0}, {0, 0, 1}, p0, p2, p1), 5);   // other winding
    EXPECT_FLOAT_EQ(ray_hits_triangle({0, 0, 10}, {0, 0, -1}, p0, p1, p2), 5);  // from behind
    EXPECT_EQ(ray_hits_triangle({0, 0, 4.6f}, {0, 0, 1}, p0, p1, p2), -1);     // 0.4 away
    EXPECT_EQ(ray_hits_triangle({0, 0, 0}, {0, 0, -1}, p0, p1, p2), -1);       // behind the ray
    EXPECT_EQ(ray_hits_triangle({5, 0, 0}, {0, 0, 1}, p0, p1, p2), -1);        // beside
    EXPECT_EQ(ray_hits_triangle({0, 0, 0}, {1, 0, 0}, p0, p1, p2), -1);        // parallel
}

TEST(Picking, RayAndProjectionAgree) {
    FlyCamera c;
    c.position = {10, 20, 30};
    c.yaw = 0.7f;
    c.pitch = -0.3f;
    StageRect stage{100, 40, 900, 640};
    for (float sx : {150.0f, 500.0f, 880.0f})
        for (float sy : {60.0f, 340.0f, 600.0f}) {
            Ray r = ray_from_screen(c, stage, sx, sy);
            EXPECT_NEAR(length(r.direction), 1, 1e-5f);
            float x = 0, y = 0;
            ASSERT_TRUE(project_to_screen(c, stage, r.origin + r.direction * 500, x, y));
            EXPECT_NEAR(x, sx, 0.05f);
            EXPECT_NEAR(y, sy, 0.05f);
        }
    Ray centre = ray_from_screen(c, stage, 500, 340);
    Vec3 f = fly_forward(c);
    EXPECT_NEAR(dot(centre.direction, f), 1, 1e-5f);
    float x, y;
    EXPECT_FALSE(project_to_screen(c, stage, c.position - f * 10, x, y));  // behind
}

TEST(Picking, PointsWithinFourteenPixelsMarkersFirst) {
    PickFixture fx;
    add_quad(fx.scene, 500, 1000, false);
    fx.piece_of_triangle = {0, 0};
    fx.edits.markers.push_back(Marker{"spawn", "", "", {0, 0, 200}, 0});
    float mx = 0, my = 0;
    ASSERT_TRUE(project_to_screen(fx.camera, kStage, {0, 0, 200}, mx, my));
    Selection sel;
    OverlayOptions overlay;
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, mx + 13, my);
    EXPECT_EQ(sel.kind, selection_marker);
    EXPECT_EQ(sel.index, 0);
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, mx + 14, my);
    EXPECT_EQ(sel.kind, selection_piece);  // 196 is not below 196: the wall behind

    // An object at the same point: the marker wins the tie.
    MapObject o;
    o.name = "GameStartPoint";
    o.position = {0, 0, 200};
    fx.objects.push_back(o);
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, mx + 3, my);
    EXPECT_EQ(sel.kind, selection_marker);
    overlay.markers = false;
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, mx + 3, my);
    EXPECT_EQ(sel.kind, selection_object);
    EXPECT_EQ(sel.index, 0);
    // Hidden objects are still picked while their group is shown; not when it is off.
    fx.edits.objects[0] = ObjectEdit{"GameStartPoint", {0, 0, 200}, {0, 0, 200}, true};
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, mx + 3, my);
    EXPECT_EQ(sel.kind, selection_object);
    overlay.spawns_cameras = false;
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, mx + 3, my);
    EXPECT_EQ(sel.kind, selection_piece);
    // "Other objects" governs the rest (off by default).
    fx.objects[0].name = "Light";
    overlay.spawns_cameras = true;
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, mx + 3, my);
    EXPECT_EQ(sel.kind, selection_piece);
    overlay.other_objects = true;
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, mx + 3, my);
    EXPECT_EQ(sel.kind, selection_object);
}

TEST(Picking, GeometrySkyBlankDoorsAndProps) {
    PickFixture fx;
    add_quad(fx.scene, 100, 50, false, true);  // wall, wound away from the camera
    add_quad(fx.scene, 20, 50, true);          // sky in front of it
    add_quad(fx.scene, 60, 50, false);         // a blank material in front
    fx.scene.materials[2].blank = true;
    fx.piece_of_triangle = {3, 3, -1, -1, 4, 4};
    Selection sel;
    OverlayOptions overlay;
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, 400, 300);
    EXPECT_EQ(sel.kind, selection_piece);
    EXPECT_EQ(sel.index, 3);  // through sky and blank, the back of the wall

    fx.scene.swap_overrides.resize(3);
    fx.scene.swap_overrides[2].texture.id = 77;  // a swap makes the blank material count
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, 400, 300);
    EXPECT_EQ(sel.index, 4);
    fx.scene.ranges[2].world_model = 1;
    fx.scene.options.world_models = false;
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, 400, 300);
    EXPECT_EQ(sel.index, 3);

    // A prop at 50 in front of the wall wins; with "Props" off the wall is picked.
    fx.props = PropSource{2, nullptr, prop_lookup};
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, 400, 300);
    EXPECT_EQ(sel.kind, selection_prop);
    EXPECT_EQ(sel.index, 1);
    float best = 1e30f;
    Ray ray = ray_from_screen(fx.camera, kStage, 400, 300);
    EXPECT_EQ(pick_prop(fx.view(), overlay, ray, best), 1);
    EXPECT_NEAR(best, 50, 1e-3f);  // model distance divided by the scale
    Vec3 hit;
    ASSERT_TRUE(surface_point_at(fx.view(), overlay, fx.camera, kStage, 400, 300, hit));
    EXPECT_NEAR(hit.z, 50, 1e-3f);
    overlay.props = false;
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, 400, 300);
    EXPECT_EQ(sel.kind, selection_piece);
    EXPECT_EQ(sel.index, 3);

    // Nothing under the point: nothing selected.
    pick_at(sel, fx.view(), overlay, fx.camera, kStage, 2, 2);
    EXPECT_EQ(sel.kind, selection_none);
    EXPECT_EQ(sel.index, -1);
    EXPECT_FALSE(surface_point_at(fx.view(), overlay, fx.camera, kStage, 2, 2, hit));
}

TEST(Picking, SkyIsNeverPicked) {
    PickFixture fx;
    add_quad(fx.scene, 100, 500, true);
    fx.piece_of_triangle = {-1, -1};
    Selection sel{selection_piece, 2};
    pick_at(sel, fx.view(), OverlayOptions{}, fx.camera, kStage, 400, 300);
    EXPECT_EQ(sel.kind, selection_none);
    // No ready scene: the selection is left alone.
    sel = {selection_piece, 2};
    MapView v = fx.view();
    fx.scene.ready = false;
    pick_at(sel, v, OverlayOptions{}, fx.camera, kStage, 400, 300);
    EXPECT_EQ(sel.index, 2);
    set_selection(sel, selection_marker, -3);
    EXPECT_EQ(sel.kind, selection_none);
}

TEST(Picking, HeightSliceCutsWhatItHides) {
    // A near wall and a far one on the same ray, which rises as it goes: the
    // hit on the near wall is lower than the hit on the far one.
    PickFixture fx;
    add_quad(fx.scene, 100, 200, false);
    add_quad(fx.scene, 300, 600, false);
    fx.piece_of_triangle = {0, 0, 1, 1};
    float sx = 0, sy = 0;
    ASSERT_TRUE(project_to_screen(fx.camera, kStage, {0, 20, 100}, sx, sy));
    Ray ray = ray_from_screen(fx.camera, kStage, sx, sy);
    const float near_y = ray.origin.y + ray.direction.y * (100 - ray.origin.z) / ray.direction.z;
    const float far_y = ray.origin.y + ray.direction.y * (300 - ray.origin.z) / ray.direction.z;
    ASSERT_LT(near_y + 10, far_y);

    struct Case {
        HeightSlice slice;
        int32_t kind, index;
    };
    const Case cases[] = {
        {{}, selection_piece, 0},                                    // no slice
        {{true, near_y - 1, near_y + 1}, selection_piece, 0},        // the near hit kept
        {{true, near_y + 1, far_y + 1}, selection_piece, 1},         // the near hit cut: the far wall
        {{true, far_y + 1, far_y + 100}, selection_none, -1},        // both cut
    };
    // The same with the map's ray tree in the view, as the program has it
    // once the background build is done.
    std::vector<int32_t> range_of_triangle(fx.scene.vertices.size() / 3, -1);
    for (std::size_t r = 0; r < fx.scene.ranges.size(); ++r) {
        const DrawRange& range = fx.scene.ranges[r];
        for (uint32_t t = range.first_vertex / 3; t < (range.first_vertex + range.vertex_count) / 3; ++t)
            if (t < range_of_triangle.size()) range_of_triangle[t] = int32_t(r);
    }
    const RayTree tree = build_ray_tree(vertex_positions(fx.scene.vertices), fx.scene.ranges, range_of_triangle);
    for (const RayTree* rays : {static_cast<const RayTree*>(nullptr), &tree}) {
        for (const Case& c : cases) {
            fx.scene.ready = true;
            MapView v = fx.view();
            v.slice = c.slice;
            v.rays = rays;
            Selection sel{selection_piece, 9};
            pick_at(sel, v, OverlayOptions{}, fx.camera, kStage, sx, sy);
            EXPECT_EQ(sel.kind, c.kind) << c.slice.min_y << ".." << c.slice.max_y << (rays ? " (tree)" : "");
            EXPECT_EQ(sel.index, c.index) << c.slice.min_y << ".." << c.slice.max_y << (rays ? " (tree)" : "");
        }
    }

    // A marker outside the band is not picked; the wall behind it is.
    fx.edits.markers.push_back(Marker{"spawn", "", "", {0, 20, 50}, 0});
    ASSERT_TRUE(project_to_screen(fx.camera, kStage, {0, 20, 50}, sx, sy));
    MapView v = fx.view();
    Selection sel;
    pick_at(sel, v, OverlayOptions{}, fx.camera, kStage, sx, sy);
    EXPECT_EQ(sel.kind, selection_marker);
    v.slice = HeightSlice{true, 30, 1000};  // the marker (y 20) cut, the wall hit (y 40) kept
    pick_at(sel, v, OverlayOptions{}, fx.camera, kStage, sx, sy);
    EXPECT_EQ(sel.kind, selection_piece);
}

// The box test before a prop's triangles only saves time: with the model's
// bounds (exactly around its corners) every ray finds what it finds without
// them, through picking and through the ray service, which share the test.
TEST(Picking, PropBoundsNeverTurnAwayAHit) {
    struct Bounded {
        static bool lookup(const void* context, size_t index, PropView& out) {
            if (!prop_lookup(context, index, out)) return false;
            out.bounds_min = {-10, -10, 0};
            out.bounds_max = {10, 10, 0};
            return true;
        }
    };
    PickFixture plain, boxed;
    plain.props = PropSource{2, nullptr, prop_lookup};
    boxed.props = PropSource{2, nullptr, Bounded::lookup};
    OverlayOptions overlay;
    RayTree no_tree;
    int hits = 0;
    // Rays from around the prop at its corners, edges and inside, and
    // beside it; the prop in the world spans x -20..20, y -20..20 at z 50.
    for (float x = -24; x <= 24; x += 2)
        for (float y = -24; y <= 24; y += 2)
            for (Vec3 from : {Vec3{0, 0, 0}, Vec3{30, -10, 10}, Vec3{-5, 40, 120}}) {
                Vec3 to{x, y, 50};
                Ray ray{from, normalised(to - from)};
                float a = 1e30f, b = 1e30f;
                int32_t pa = pick_prop(plain.view(), overlay, ray, a);
                int32_t pb = pick_prop(boxed.view(), overlay, ray, b);
                ASSERT_EQ(pa, pb) << x << "," << y;
                ASSERT_EQ(a, b);
                RayHit hit = cast_ray(no_tree, boxed.view(), {}, true, ray);
                ASSERT_EQ(hit.kind == RayHitKind::prop ? hit.prop : -1, pa);
                if (pa >= 0) {
                    EXPECT_EQ(hit.distance, a);
                }
                hits += pa >= 0;
            }
    EXPECT_GT(hits, 100);
}
