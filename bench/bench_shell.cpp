// One whole interface frame on the demo map (deck with its menus, title and
// search box, rail, status line, gutters, the panels' regions; palette
// closed), against an empty GUI frame in the same run. CPU only: real Dear
// ImGui frames without a window, the null GPU backend, draw data built but
// not rendered. The figure is the difference (interface alone).
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/app.h"
#include "bench_gui.h"
#include "base/log.h"
#include "platform/gpu.h"
#include "ui/shell.h"
#include "ui/theme.h"

namespace fs = std::filesystem;

namespace {

// The demo map open in an interactive app, a few issues and a dirty edit so
// that every part of the deck and the status line is drawn.
App* demo_app() {
    static App* app = [] {
        App* a = new App;
        gpu_init_null();
        char tmpl[] = "/tmp/kestrome-bench-shell-XXXXXX";
        setenv("LOCALAPPDATA", mkdtemp(tmpl), 1);
        CommandLineOptions o;
        o.root = (fs::path(KESTROME_EXE).parent_path() / "demo").string();
        o.open = "TD_Courtyard.dat";
        app_init(*a, o);
        choose_root(*a);
        if (app_begin(*a) >= 0) return a;
        for (int i = 0; i < 4000 && !a->map.open; ++i) {
            app_frame_hooks(*a);
            if (!a->map.open) usleep(2000);
        }
        a->settings.layout.tray_open = true;
        a->edit.dirty = true;
        add_issue("Piece 3: no longer matches the installed map, left out");
        set_status_line("Courtyard: 120 textures, 4,096 pieces");
        return a;
    }();
    return app;
}

// One GUI context for the whole run: the theme loads its fonts once.
void gui() {
    static const bool made = [] {
        create_bench_gui();
        load_fonts();
        return true;
    }();
    (void)made;
}

void BM_EmptyFrame(benchmark::State& state) {
    gui();
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::Render();
        settle_bench_gui_textures();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_ShellFrame(benchmark::State& state) {
    App* app = demo_app();
    if (!app->map.open) {
        state.SkipWithError("the demo map did not open (build the demo_game target)");
        return;
    }
    gui();
    for (int i = 0; i < 3; ++i) {  // fonts baked, style built
        ImGui::NewFrame();
        draw_shell(*app, 1.0f);
        ImGui::Render();
        settle_bench_gui_textures();
    }
    for (auto _ : state) {
        ImGui::NewFrame();
        draw_shell(*app, 1.0f);
        ImGui::Render();
        settle_bench_gui_textures();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    state.counters["draw_lists"] = double(ImGui::GetDrawData()->CmdListsCount);
}
BENCHMARK(BM_ShellFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
