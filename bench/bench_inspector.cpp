// The inspector's frame with a selected piece of 200 materials and an Edits
// list of 10 or 1,000 entries, against an empty GUI frame in the same run.
// CPU only: real Dear ImGui frames without a window, the null GPU backend,
// draw data built but not rendered. The texture list and the Edits list are
// clipped, so the frame should cost about the same for both list sizes.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdio>
#include <string>

#include "app/app.h"
#include "bench_gui.h"
#include "platform/gpu.h"
#include "scene/map_scene.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace {

// One GUI context for the whole run: the theme loads its fonts once.
void gui() {
    static const bool made = [] {
        gpu_init_null();
        create_bench_gui();
        load_fonts();
        update_theme(1.0f, 0);
        return true;
    }();
    (void)made;
}

// A map of one piece whose 600 triangles use 200 materials (three each, all
// sharing a corner so they group into one piece), the piece selected, and
// `edits` entries spread over piece edits, props, markers and swaps.
App* make_app(int edits) {
    App* app = new App;
    MapScene& sc = app->map.scene;
    for (int m = 0; m < 200; ++m) {
        Material mat;
        char name[64];
        std::snprintf(name, sizeof name, "Textures\\Bench\\wall_%03d.dtx", m);
        mat.texture_name = name;
        mat.attempted = mat.loaded = true;
        sc.materials.push_back(mat);
        DrawRange r;
        r.material = m;
        r.first_vertex = uint32_t(sc.vertices.size());
        r.vertex_count = 9;
        for (int t = 0; t < 3; ++t) {
            float a = float(m * 3 + t);
            SceneVertex v0, v1, v2;
            v0.position = {0, 0, 0};
            v1.position = {100 + a, 0, a};
            v2.position = {a, 100 + a, 50};
            sc.vertices.push_back(v0);
            sc.vertices.push_back(v1);
            sc.vertices.push_back(v2);
        }
        sc.ranges.push_back(r);
    }
    sc.triangle_count = sc.vertices.size() / 3;
    sc.loaded_count = sc.next = sc.materials.size();
    sc.bounds_min = {0, 0, 0};
    sc.bounds_max = {800, 800, 800};
    sc.ready = true;
    app->map.lists = derive_map_lists(sc);
    app->map.open = true;
    app->map.asset_path = "worlds/bench_map.dat";
    app->map.display_name = "Bench Map";
    app->view_state = 1;
    float bounds[6] = {0, 0, 0, 800, 800, 800};
    reset_for_map(app->edit, app->map.asset_path, app->map.display_name, uint32_t(sc.triangle_count),
                  uint32_t(app->map.lists.pieces.size()), bounds);
    set_selection(app->selection, selection_piece, 0);
    EditSet& e = app->edit.document.edits;
    for (int i = 0; i < edits; ++i) {
        switch (i % 4) {
        case 0: {
            PieceEdit pe;
            pe.hidden = true;
            e.pieces[1000 + i] = pe;
            break;
        }
        case 1: {
            Prop p;
            p.name = "Crate " + std::to_string(i);
            p.model = "models/props/crate01.ltb";
            e.props.push_back(p);
            break;
        }
        case 2: {
            Marker m;
            m.kind = "spawn_bl";
            m.name = "spawn_bl " + std::to_string(i);
            e.markers.push_back(m);
            break;
        }
        default: {
            TextureSwap s;
            s.from = "Textures\\Bench\\wall_" + std::to_string(i % 200) + ".dtx";
            s.to = "textures/other/tile_" + std::to_string(i) + ".dtx";
            e.textures.push_back(s);
            break;
        }
        }
    }
    return app;
}

const LayoutRect kRegion{1240, 46, 1600, 916};

void BM_EmptyFrame(benchmark::State& state) {
    gui();
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::Render();
        settle_bench_gui_textures();
    }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_InspectorFrame(benchmark::State& state) {
    gui();
    static App* apps[2] = {nullptr, nullptr};
    int which = state.range(0) >= 1000 ? 1 : 0;
    if (!apps[which]) apps[which] = make_app(int(state.range(0)));
    App& app = *apps[which];
    for (int i = 0; i < 3; ++i) {  // fonts baked, layout settled
        ImGui::NewFrame();
        draw_inspector(app, kRegion);
        ImGui::Render();
        settle_bench_gui_textures();
    }
    for (auto _ : state) {
        ImGui::NewFrame();
        draw_inspector(app, kRegion);
        ImGui::Render();
        settle_bench_gui_textures();
    }
    state.counters["edits"] = double(edit_count(app.edit.document.edits));
    state.counters["materials"] = double(app.map.scene.materials.size());
}
BENCHMARK(BM_InspectorFrame)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
