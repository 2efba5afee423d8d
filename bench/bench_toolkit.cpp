// The toolkit's share of a frame, in CPU time: an empty GUI frame against a
// frame with the command palette open over 41 commands (filtered), three
// toasts and a gallery of every widget and icon; and the first frame at a
// new interface scale (every glyph baked again) against a frame at an
// unchanged scale. No window or GPU: the frames are built to their draw
// lists, which is the toolkit's work.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <memory>

#include "../tests/imgui_test_frame.h"
#include "toolkit/kiln.h"
#include "ui/theme.h"

namespace {

// This palette action does nothing, so a command run in the benchmark has no effect beyond the
// toolkit.
void noop(uint64_t) {}

// These are the texts of the 41 palette commands, filled in by Setup. The gallery's icon buttons
// also take their labels from here at index n % 41, so icon 161 is labelled by entry 38 and icon
// 220 by entry 15.
char g_labels[41][64];

// The widget state lives in the struct across frames, so the segment, toggle, tab and search text
// carry over from one frame to the next as they would in the app. draw lays everything out in a
// fixed 420 × 940 window.
struct Gallery {
    int segment = 1;
    bool toggle = true;
    int tab = 0;
    char search[64] = "crate";
    float slider = 0.5f;
    float values[32];
    Gallery() {
        // The sparkline's data is (i × 37) % 11, which always falls in 0..10: i = 1 gives 4, i = 2
        // gives 8 and i = 3 gives 1.
        for (int i = 0; i < 32; ++i) values[i] = float((i * 37) % 11);
    }
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 940));
        // A fixed position, a fixed size and NoSavedSettings give every frame the same layout with
        // no settings file.
        ImGui::Begin("gallery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        section_header("Gallery", "every widget");
        search_field("find", search, sizeof search, "Search", 0);
        static const char* const labels[] = {"All", "Maps", "Models", "Textures"};
        segmented_control("seg", &segment, labels, 4, 0);
        toggle_switch("tog", "Show the grid", &toggle, "tip");
        slider_row("Speed", &slider, 0, 1, "%.2f", nullptr);
        // The tabs are rebuilt every frame. tab_strip returns the selected index, which is stored
        // back into `tab` so that a selection lasts. The third tab carries an amber badge showing
        // 12.
        Tab tabs[4];
        tabs[0].label = "View", tabs[0].icon = icon_view;
        tabs[1].label = "Edit", tabs[1].icon = icon_edit;
        tabs[2].label = "Issues", tabs[2].icon = icon_warning, tabs[2].badge_count = 12, tabs[2].badge_colour = kAmber;
        tabs[3].label = "Console", tabs[3].icon = icon_console;
        tab = tab_strip("tabs", tabs, 4, tab);
        badge(ImGui::GetCursorScreenPos(), "NEW", kGreen, true);
        ImGui::Dummy(ImVec2(10, 22));
        ImVec2 c = ImGui::GetCursorScreenPos();
        card(c, ImVec2(c.x + 380, c.y + 60));
        inset_box(ImVec2(c.x + 10, c.y + 10), ImVec2(c.x + 200, c.y + 50));
        ImGui::Dummy(ImVec2(380, 60));
        sparkline(values, 32, 380, 30);
        button("b1", "Open", ImVec2(0, 0), true, button_plain, icon_folder_open);
        ImGui::SameLine();
        button("b2", "Done", ImVec2(0, 0), true, button_primary, icon_check);
        ImGui::SameLine();
        button("b3", "Later", ImVec2(0, 0), true, button_quiet);
        ImGui::SameLine();
        button("b4", "Delete", ImVec2(0, 0), true, button_danger, icon_trash);
        progress_bar(0.4f, 380, 6);
        progress_bar(-1, 380, 6);
        for (int i = 0; i < 4; ++i) label_value_row("Pieces", kText, "%s", format_count(1234567 + i));
        key_cap("Ctrl+K");
        mono_text("mono text", kText, 12);
        text_coloured(kSecondary, "%s", format_size_short(123456789));
        text_sized(shorten("TD_Courtyard_Night_Version_Final_002.dat", 150, 13), kText, 12.5f);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        ImVec2 p = ImGui::GetCursorScreenPos();
        // This draws icons 1 to 92 in a grid of 18 columns spaced 22 px apart: icon n goes to
        // column (n - 1) % 18 and row (n - 1) / 18, so icon 19 starts row 1 and icon 92 sits in
        // column 1 of row 5, giving the six rows reserved next.
        for (int n = 1; n <= 92; ++n)
            draw_icon(dl, n, ImVec2(p.x + 10 + float((n - 1) % 18) * 22, p.y + 10 + float((n - 1) / 18) * 22), 16, kText);
        // The Dummy reserves the six 22 px rows the grid covers, so the buttons that follow start
        // below it.
        ImGui::Dummy(ImVec2(400, 6 * 22));
        for (int n : {161, 162, 163, 164, 167, 205, 220, 221}) {
            toolkit_icon_button(g_labels[n % 41], n, nullptr, n == 161);
            ImGui::SameLine();
        }
        ImGui::NewLine();
        ImGui::End();
    }
};

// The constructor creates the test GUI before it loads fonts, sets the theme at scale 1.0 and
// registers the 41 commands. The destructor closes and clears the palette, then resets toasts and
// animations and unloads the fonts, so each benchmark starts from the same state.
struct Setup {
    std::unique_ptr<TestGui> gui;
    Gallery gallery;
    Setup() {
        gui = std::make_unique<TestGui>();
        load_fonts();
        update_theme(1.0f, 0);
        set_max_visible_toasts(4);
        palette_clear();
        for (int i = 0; i < 41; ++i) {
            std::snprintf(g_labels[i], sizeof g_labels[i], "Command number %d: open a map or model   (Ctrl+%c)", i,
                          'A' + i % 26);
            palette_add(g_labels[i], noop, uint64_t(i));
        }
        // With the mouse far outside every window, no widget is hovered, so hover effects cannot
        // change from one frame to the next.
        TestGui::mouse_to(-1000, -1000);
    }
    ~Setup() {
        palette_close();
        palette_clear();
        reset_toasts();
        anim_reset();
        unload_fonts();
    }
};

void BM_EmptyFrame(benchmark::State& state) {
    Setup s;
    // Three frames before the timed loop so that only settled frames are timed.
    for (int i = 0; i < 3; ++i) s.gui->frame(nullptr);
    for (auto _ : state) s.gui->frame(nullptr);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_ToolkitFrame(benchmark::State& state) {
    Setup s;
    palette_open();
    palette_set_query("map");
    notify(ToastType::success, 1 << 30, "Saved TD_Courtyard.kst");
    notify(ToastType::warning, 1 << 30, "The installed map differs from the one this edit was made on");
    notify(ToastType::error, 1 << 30, "Could not write the glTF file: the disk is full");
    auto body = [&] {
        s.gallery.draw();
        palette_frame();
        draw_toasts();
    };
    for (int i = 0; i < 30; ++i) s.gui->frame(body);  // settled: faded in, glyphs baked
    palette_set_query("map");
    for (auto _ : state) s.gui->frame(body);
    // These counters read the palette and toast queue as they stand after the last timed frame.
    state.counters["matches"] = palette_match_count();
    state.counters["toasts"] = toast_queue().count;
}
BENCHMARK(BM_ToolkitFrame)->Unit(benchmark::kMicrosecond);

// The same gallery at an unchanged scale, and at a scale just set (the
// style rebuilt and every glyph baked again at the new sizes).
void BM_FrameAtUnchangedScale(benchmark::State& state) {
    Setup s;
    auto body = [&] { s.gallery.draw(); };
    for (int i = 0; i < 5; ++i) s.gui->frame(body);
    for (auto _ : state) s.gui->frame(body);
}
BENCHMARK(BM_FrameAtUnchangedScale)->Unit(benchmark::kMicrosecond);

void BM_FirstFrameAtNewScale(benchmark::State& state) {
    Setup s;
    auto body = [&] { s.gallery.draw(); };
    for (int i = 0; i < 5; ++i) s.gui->frame(body);
    int i = 0;
    for (auto _ : state) {
        // The scale alternates between 1.15 and 1.0, starting with 1.15 at i = 0, so each timed
        // frame comes right after a scale change.
        float scale = (i++ % 2) ? 1.0f : 1.15f;
        update_theme(scale, 0);
        // Discarding the baked glyphs makes each frame bake them again, so an iteration never
        // reuses bakes from the same scale two iterations earlier.
        ImFontAtlasBuildDiscardBakes(ImGui::GetIO().Fonts, 0);
        s.gui->frame(body);
    }
}
BENCHMARK(BM_FirstFrameAtNewScale)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
