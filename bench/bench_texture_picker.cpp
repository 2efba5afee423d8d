// The texture picker's grid over 5,000 textures: one frame after a filter
// keystroke (the list is rebuilt) and one unchanged frame, each against an
// empty GUI frame measured in the same run (CPU time, the null gpu backend).
// The counters report how many grid cells were laid out and how many
// thumbnails were requested: only the visible rows may ask for one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "../tests/imgui_test_frame.h"
#include "app/app.h"
#include "platform/gpu.h"
#include "ui/texture_picker.h"
#include "ui/theme.h"

namespace {

constexpr int kTextures = 5000;

struct Setup {
    std::unique_ptr<TestGui> gui;
    std::unique_ptr<App> app;
    Setup() {
        gpu_init_null();
        gui = std::make_unique<TestGui>(1600, 940);
        load_fonts();
        update_theme(1.0f, 0);
        app = std::make_unique<App>();
        app->map.open = true;
        app->props.ready = true;
        const char* words[] = {"wall", "metal", "wood", "floor", "brick", "roof", "glass", "rust"};
        for (int i = 0; i < kTextures; ++i) {
            PropEntry e;
            e.kind = kPropTexture;
            char key[96];
            std::snprintf(key, sizeof key, "textures/set%02d/%s_%s_%04d.dtx", i % 40, words[i % 8], words[(i / 8) % 8], i);
            e.key = key;
            e.name = key + 15;
            e.search_key = e.name + " " + e.key;
            e.maps = {0};
            app->props.entries.push_back(std::move(e));
        }
        open_picker_for_texture(*app, "textures/set00/wall_wall_0000.dtx", "");
        app->ui.picker.scope = 1;
    }
    ~Setup() {
        close_texture_picker(*app);
        app.reset();
        unload_fonts();
        gui.reset();
        gpu_shutdown();
    }
    void frame(bool picker) {
        gui->frame([&] {
            if (picker) draw_texture_picker(*app);
        });
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_EmptyFrame(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) s.frame(false);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_PickerUnchangedFrame(benchmark::State& state) {
    Setup& s = setup();
    s.app->ui.picker.search[0] = 0;
    s.app->thumbnails.requests.clear();
    s.frame(true);
    for (auto _ : state) s.frame(true);
    state.counters["cells_laid_out"] = s.app->ui.picker.cells_laid_out;
    state.counters["listed"] = double(s.app->ui.picker.list.size());
    state.counters["thumbnails_requested"] = double(s.app->thumbnails.requests.size());
}
BENCHMARK(BM_PickerUnchangedFrame)->Unit(benchmark::kMicrosecond);

void BM_PickerFilterKeystroke(benchmark::State& state) {
    Setup& s = setup();
    const char* texts[] = {"w", "wa", "wal", "wall", "wall m", "wall me"};
    int i = 0;
    for (auto _ : state) {
        std::snprintf(s.app->ui.picker.search, sizeof s.app->ui.picker.search, "%s", texts[i++ % 6]);
        s.frame(true);
    }
    state.counters["listed"] = double(s.app->ui.picker.list.size());
}
BENCHMARK(BM_PickerFilterKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
