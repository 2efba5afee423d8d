// Laying the edit document over an open map: piece tolerances, hidden pieces
// and their refresh, texture swaps by normalised names, object checks, the
// prop model cache, the Issues order, and which vertex ranges are uploaded
// (recorded by the null gpu backend).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "scene/apply_edits.h"
#include "edit/undo.h"
#include "platform/gpu.h"
#include "scene/model_loading.h"

namespace {

// Three pieces, each one or two triangles, far apart:
//   piece 0: triangles 0, 2 around (0, 0, 0)
//   piece 1: triangle 1 around (100, 0, 0)
//   piece 2: triangle 3 around (200, 0, 0)
// plus a sky triangle 4 (piece -1). Two materials.
struct Fixture : ::testing::Test {
    OpenMap map;
    EditState edit;
    PropModelCache cache;
    int32_t sel_kind = 0, sel_index = -1;
    int loads = 0;
    EditContext ctx;

    void SetUp() override {
        gpu_init_null();
        clear_issues();
        auto tri = [&](float cx, float y) {
            for (int k = 0; k < 3; ++k) {
                SceneVertex v;
                v.position = {cx + (k == 1 ? 10.f : -10.f) + (k == 2 ? 20.f : 0.f), y + (k == 2 ? 10.f : 0.f), 0};
                v.colour = 0xFF000000u | uint32_t(k);
                v.u = float(k);
                map.scene.vertices.push_back(v);
            }
        };
        tri(0, 0);
        tri(100, 0);
        tri(0, 5);
        tri(200, 0);
        tri(500, 500);
        map.scene.triangle_count = 5;
        map.scene.materials.resize(2);
        map.scene.materials[0].texture_name = "tex/WALL01.DTX";
        map.scene.materials[1].texture_name = "/Tex/Floor.dtx";
        map.lists.piece_of_triangle = {0, 1, 0, 2, -1};
        map.lists.piece_triangles = {{0, 2}, {1}, {3}};
        map.lists.pieces.resize(3);
        for (size_t t = 0; t < 4; ++t) {
            Piece& p = map.lists.pieces[size_t(map.lists.piece_of_triangle[t])];
            p.triangle_count++;
            for (size_t k = 3 * t; k < 3 * t + 3; ++k) {
                Vec3 q = map.scene.vertices[k].position;
                p.min = {std::min(p.min.x, q.x), std::min(p.min.y, q.y), std::min(p.min.z, q.z)};
                p.max = {std::max(p.max.x, q.x), std::max(p.max.y, q.y), std::max(p.max.z, q.z)};
            }
        }
        map.lists.edited_vertices = map.scene.vertices;
        GpuBufferDesc desc;
        desc.data = map.scene.vertices.data();
        desc.size = map.scene.vertices.size() * sizeof(SceneVertex);
        map.scene.vertex_buffer = gpu_make_buffer(desc);
        map.scene.swap_overrides.resize(2);
        map.scene.ready = true;
        map.open = true;
        map.objects = {{"Door", "Door", {1, 2, 3}, 4}, {"Light1", "Light", {5, 6, 7}, 9}};

        ctx.map = &map;
        ctx.edit = &edit;
        ctx.cache = &cache;
        ctx.selection_kind = &sel_kind;
        ctx.selection_index = &sel_index;
        ctx.load_texture = [](const std::string& name, Image& out) {
            if (name == "bad") return false;
            out.width = out.height = 2;
            out.pixels.assign(16, 255);
            if (name == "cutout") out.pixels[3] = 0;
            return true;
        };
        ctx.load_model = [this](PropModel& m) {
            ++loads;
            if (m.model == "missing.ltb") {
                m.reason = "missing.ltb is not in this CrossFire folder";
                return;
            }
            m.loaded = true;
            m.bounds_min = {-1, -2, -1};
            m.bounds_max = {1, 2, 1};
        };
    }
    void TearDown() override { gpu_shutdown(); }

    Vec3 centre(int piece) const {
        const Piece& p = map.lists.pieces[size_t(piece)];
        return box_centre(p.min, p.max);
    }
    PieceEdit& moved(int piece, Vec3 by) {
        PieceEdit& e = piece_edit_for(edit.document.edits, piece, uint32_t(map.lists.pieces[size_t(piece)].triangle_count),
                                      centre(piece));
        e.matrix = translation(centre(piece) + by);
        return e;
    }
    // The gpu buffer's copy of vertex v.
    Vec3 uploaded(size_t v) const {
        const std::vector<uint8_t>* bytes = gpu_null_buffer_bytes(map.scene.vertex_buffer);
        SceneVertex sv;
        std::memcpy(&sv, bytes->data() + v * sizeof(SceneVertex), sizeof sv);
        return sv.position;
    }
    std::vector<std::string> updates() const {
        std::vector<std::string> out;
        for (const std::string& c : gpu_null_calls())
            if (c.rfind("update_buffer", 0) == 0) out.push_back(c);
        return out;
    }
};

bool same(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST_F(Fixture, PieceCentreToleranceAndNumbers) {
    struct Case {
        int32_t number;
        float off;  // centre error on x
        bool fits;
    } cases[] = {{1, 0.9f, true}, {1, 1.0f, false}, {1, -0.99f, true}, {-1, 0, false}, {3, 0, false}};
    for (const Case& c : cases) {
        clear_issues();
        edit.document.edits = {};
        PieceEdit e;
        int32_t real = c.number >= 0 && c.number < 3 ? c.number : 1;
        e.tris = uint32_t(map.lists.pieces[size_t(real)].triangle_count);
        e.centre = centre(real);
        e.centre.x += c.off;
        e.matrix = translation(e.centre + Vec3{0, 50, 0});
        edit.document.edits.pieces[c.number] = e;
        apply_edits(ctx);
        SCOPED_TRACE(testing::Message() << "piece " << c.number << " off " << c.off);
        if (c.fits) {
            EXPECT_TRUE(issues().empty());
            EXPECT_FLOAT_EQ(shown_vertices(map.scene, map.lists)[3].position.y, 50.0f);
            EXPECT_FLOAT_EQ(uploaded(3).y, 50.0f);
        } else {
            ASSERT_EQ(issues().size(), 1u);
            EXPECT_EQ(issues()[0], "Piece " + std::to_string(c.number) + ": no longer matches the installed map, left out");
            EXPECT_TRUE(same(shown_vertices(map.scene, map.lists)[3].position, map.scene.vertices[3].position));
        }
        EXPECT_EQ(edit.document.edits.pieces.size(), 1u);  // never dropped from the document
    }
    // A changed triangle count does not fit either.
    clear_issues();
    edit.document.edits = {};
    moved(2, {0, 1, 0}).tris = 7;
    apply_edits(ctx);
    ASSERT_EQ(issues().size(), 1u);
    EXPECT_EQ(issues()[0], "Piece 2: no longer matches the installed map, left out");
}

TEST_F(Fixture, HiddenPieceCollapsesAndRefreshRestoresExactly) {
    PieceEdit& e = moved(0, {0, 0, 0});
    e.hidden = true;
    apply_edits(ctx);
    for (uint32_t t : map.lists.piece_triangles[0])
        for (size_t v = 3 * t; v < 3 * t + 3; ++v) {
            EXPECT_TRUE(same(shown_vertices(map.scene, map.lists)[v].position, e.centre));
            EXPECT_TRUE(same(uploaded(v), e.centre));
        }
    // Other pieces and everything but positions untouched.
    EXPECT_TRUE(same(shown_vertices(map.scene, map.lists)[3].position, map.scene.vertices[3].position));
    EXPECT_EQ(shown_vertices(map.scene, map.lists)[1].colour, map.scene.vertices[1].colour);
    EXPECT_EQ(shown_vertices(map.scene, map.lists)[1].u, map.scene.vertices[1].u);

    edit.document.edits.pieces[0].hidden = false;  // matrix is the translation by the centre
    gpu_null_clear_calls();
    refresh_piece(ctx, 0);
    for (size_t v = 0; v < map.scene.vertices.size(); ++v) {
        EXPECT_TRUE(same(shown_vertices(map.scene, map.lists)[v].position, map.scene.vertices[v].position)) << v;
        EXPECT_TRUE(same(uploaded(v), map.scene.vertices[v].position)) << v;
    }
    // Piece 0 owns triangles 0 and 2: vertices 0..8, one range update of 9 vertices.
    ASSERT_EQ(updates().size(), 1u);
    char want[64];
    std::snprintf(want, sizeof want, " 0 %zu", 9 * sizeof(SceneVertex));
    EXPECT_NE(updates()[0].find(want), std::string::npos) << updates()[0];
}

// A map opens without an edited copy of its vertices: the first piece edit
// makes it (the built vertices stay as built), a refresh makes it too, and
// once no piece edit applies the copy goes and the buffer holds the built
// vertices again.
TEST_F(Fixture, TheEditedCopyExistsOnlyWhilePiecesAreMoved) {
    map.lists.edited_vertices.clear();
    map.lists.edited_vertices.shrink_to_fit();
    const std::vector<SceneVertex> built = map.scene.vertices;
    moved(2, {0, 0, 30});
    apply_edits(ctx);
    ASSERT_EQ(map.lists.edited_vertices.size(), built.size());
    EXPECT_FLOAT_EQ(map.lists.edited_vertices[9].position.z, 30.0f);
    EXPECT_FLOAT_EQ(uploaded(9).z, 30.0f);
    EXPECT_EQ(0, std::memcmp(map.scene.vertices.data(), built.data(), built.size() * sizeof(SceneVertex)));

    edit.document.edits.pieces.clear();
    apply_edits(ctx);
    EXPECT_TRUE(map.lists.edited_vertices.empty());
    EXPECT_EQ(&shown_vertices(map.scene, map.lists), &map.scene.vertices);
    EXPECT_FLOAT_EQ(uploaded(9).z, 0.0f);

    moved(1, {0, 10, 0});
    refresh_piece(ctx, 1);
    ASSERT_EQ(map.lists.edited_vertices.size(), built.size());
    EXPECT_FLOAT_EQ(map.lists.edited_vertices[3].position.y, 10.0f);
    EXPECT_FLOAT_EQ(map.lists.edited_vertices[9].position.z, 0.0f);
    EXPECT_EQ(0, std::memcmp(map.scene.vertices.data(), built.data(), built.size() * sizeof(SceneVertex)));
}

TEST_F(Fixture, RefreshUploadsOnlyThePieceRange) {
    moved(2, {0, 0, 30});
    gpu_null_clear_calls();
    refresh_piece(ctx, 2);
    ASSERT_EQ(updates().size(), 1u);
    char want[64];
    std::snprintf(want, sizeof want, " %zu %zu", 9 * sizeof(SceneVertex), 3 * sizeof(SceneVertex));
    EXPECT_NE(updates()[0].find(want), std::string::npos) << updates()[0];
    EXPECT_FLOAT_EQ(uploaded(9).z, 30.0f);
    EXPECT_FLOAT_EQ(uploaded(3).z, 0.0f);
    // Refresh leaves the Issues list alone; bad numbers do nothing.
    add_issue("kept");
    gpu_null_clear_calls();
    refresh_piece(ctx, -1);
    refresh_piece(ctx, 3);
    EXPECT_TRUE(updates().empty());
    EXPECT_EQ(issues().size(), 1u);
    // The full apply uploads the whole list once.
    apply_edits(ctx);
    ASSERT_EQ(updates().size(), 1u);
    char whole[64];
    std::snprintf(whole, sizeof whole, " 0 %zu", map.scene.vertices.size() * sizeof(SceneVertex));
    EXPECT_NE(updates()[0].find(whole), std::string::npos) << updates()[0];
}

TEST_F(Fixture, TextureSwapsByNormalisedNames) {
    edit.document.edits.textures = {{"Tex\\Wall01.dtx", "cutout"}, {"tex/floor.DTX", "ok"}};
    apply_edits(ctx);
    EXPECT_TRUE(issues().empty());
    ASSERT_EQ(map.scene.swap_overrides.size(), 2u);
    EXPECT_NE(map.scene.swap_overrides[0].texture.id, 0u);
    EXPECT_TRUE(map.scene.swap_overrides[0].has_alpha);
    EXPECT_NE(map.scene.swap_overrides[1].texture.id, 0u);
    EXPECT_FALSE(map.scene.swap_overrides[1].has_alpha);
    GpuTexture first = map.scene.swap_overrides[0].texture;

    // Applying again releases the old overrides; a bad picture leaves the
    // material alone; an unused texture is named.
    edit.document.edits.textures = {{"tex/wall01.dtx", "bad"}, {"maps\\Other.dtx", "bad"}, {"x/none.dtx", "ok"}};
    apply_edits(ctx);
    EXPECT_FALSE(gpu_valid(first));
    EXPECT_EQ(map.scene.swap_overrides[0].texture.id, 0u);
    std::vector<std::string> want = {
        "Texture swap wall01.dtx -> bad: the picture could not be read",
        "Texture swap Other.dtx -> bad: the picture could not be read",
        "Texture swap Other.dtx: this map does not use that texture",
        "Texture swap none.dtx: this map does not use that texture",
    };
    EXPECT_EQ(issues(), want);
}

TEST_F(Fixture, IssuesInOrderAndApplyingTwiceIsStable) {
    moved(1, {0, 4, 0});
    edit.document.edits.pieces[7] = PieceEdit{};
    edit.document.edits.pieces[-3] = PieceEdit{};
    edit.document.edits.objects[9] = {"Renamed", {5, 6, 7}, {5, 6, 8}, false};
    edit.document.edits.objects[4] = {"Door", {1, 2, 3}, {1, 2, 9}, true};
    edit.document.edits.objects[2] = {"Gone", {}, {}, false};
    edit.document.edits.textures = {{"nope.dtx", "ok"}};
    edit.document.edits.props = {{"Crate", "crate.ltb", "", {}}, {"Ghost", "missing.ltb", "", {}}};
    apply_edits(ctx);
    std::vector<std::string> want = {
        "Piece -3: no longer matches the installed map, left out",
        "Piece 7: no longer matches the installed map, left out",
        "Object Gone: not in the installed map any more, left out",
        "Object Renamed: not in the installed map any more, left out",
        "Texture swap nope.dtx: this map does not use that texture",
        "Prop: missing.ltb is not in this CrossFire folder",
        "Prop Ghost: missing.ltb is not in this CrossFire folder",
    };
    EXPECT_EQ(issues(), want);
    std::vector<SceneVertex> first = shown_vertices(map.scene, map.lists);
    apply_edits(ctx);
    want.erase(want.begin() + 5);  // "Prop: ..." only on the first load
    EXPECT_EQ(issues(), want);
    ASSERT_EQ(first.size(), shown_vertices(map.scene, map.lists).size());
    for (size_t v = 0; v < first.size(); ++v) EXPECT_TRUE(same(first[v].position, shown_vertices(map.scene, map.lists)[v].position));
    EXPECT_EQ(loads, 2);  // each pair loaded once, the failure cached too
    // The object lookups follow live edits only.
    EXPECT_TRUE(object_hidden(map, edit.document.edits, 0));
    EXPECT_FLOAT_EQ(object_position_at(map, edit.document.edits, 0).z, 9.0f);
    EXPECT_FALSE(object_hidden(map, edit.document.edits, 1));
    EXPECT_FLOAT_EQ(object_position_at(map, edit.document.edits, 1).z, 7.0f);  // renamed: not live
    EXPECT_FALSE(object_hidden(map, edit.document.edits, 5));
}

TEST_F(Fixture, PropCacheIsKeyedByModelAndSkinAndPruned) {
    edit.document.edits.props = {{"A", "crate.ltb", "", {}}, {"B", "crate.ltb", "red.dtx", {}}, {"C", "crate.ltb", "", {}}};
    apply_edits(ctx);
    EXPECT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(loads, 2);
    const PropModel* m = prop_model(ctx, "crate.ltb", "red.dtx");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->skin, "red.dtx");
    EXPECT_EQ(loads, 2);
    // Undo of a placement: the selected prop goes away, the apply prunes its
    // model and clears the selection.
    record_undo(edit);
    edit.document.edits.props.push_back({"D", "barrel.ltb", "", {}});
    apply_edits(ctx);
    sel_kind = 3;
    sel_index = 3;
    EXPECT_EQ(cache.entries.size(), 3u);
    ASSERT_TRUE(undo(edit));
    apply_edits(ctx);
    EXPECT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(sel_kind, 0);
    EXPECT_EQ(sel_index, -1);
    // A marker selection past the end is cleared too; one inside stays.
    edit.document.edits.markers.resize(1);
    sel_kind = 4;
    sel_index = 0;
    apply_edits(ctx);
    EXPECT_EQ(sel_kind, 4);
    sel_index = 1;
    apply_edits(ctx);
    EXPECT_EQ(sel_kind, 0);
}

TEST_F(Fixture, NothingWithoutAReadyMap) {
    map.scene.ready = false;
    add_issue("stays");
    edit.document.edits.pieces[9] = PieceEdit{};
    apply_edits(ctx);
    EXPECT_EQ(issues().size(), 1u);
}

}  // namespace

// A loaded prop model carries what the stage draws and picks: one draw per
// batch with its buffers, one pick mesh per mesh pointing into the model's
// own positions and indices, which the cache entry keeps alive.
TEST_F(Fixture, LoadedPropDescribesItsDrawsAndPickMeshes) {
    ctx.load_model = [](PropModel& m) {
        if (m.model == "missing.ltb") {
            m.reason = "missing.ltb is not in this CrossFire folder";
            return;
        }
        auto model = std::make_shared<LoadedModel>();
        ModelMesh mesh;
        mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        mesh.indices = {0, 1, 2, 2, 1, 3};
        model->meshes.push_back(mesh);
        ModelDrawBatch batch;
        batch.vertex_count = 4;
        batch.triangle_count = 2;
        model->batches.push_back(batch);
        m.loaded = true;
        m.meshes = std::move(model);
    };
    const PropModel* m = prop_model(ctx, "box.ltb", "");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->draws.size(), 1u);
    EXPECT_EQ(m->draws[0].triangle_count, 2u);
    EXPECT_EQ(m->draws[0].vertex_count, 4u);
    ASSERT_EQ(m->picks.size(), 1u);
    EXPECT_EQ(m->picks[0].vertex_count, 4u);
    EXPECT_EQ(m->picks[0].index_count, 6u);
    EXPECT_EQ(m->picks[0].stride, 3 * sizeof(float));
    EXPECT_EQ(static_cast<const void*>(m->picks[0].vertices), m->meshes->meshes[0].positions.data());

    // A failed load describes nothing.
    const PropModel* bad = prop_model(ctx, "missing.ltb", "");
    ASSERT_NE(bad, nullptr);
    EXPECT_TRUE(bad->draws.empty());
    EXPECT_TRUE(bad->picks.empty());
}
