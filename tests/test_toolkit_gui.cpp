// The toolkit in real GUI frames: the command palette (ranking, keys,
// running), the toasts (timing, hover pause, stacking, limits), the keyed
// animations, the widgets' interactions and both icon sets. Input goes
// through Dear ImGui's event functions; no window or GPU is needed.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "imgui_test_frame.h"
#include "toolkit/kiln.h"
#include "ui/theme.h"

namespace {

std::vector<uint64_t> g_ran;
void record_run(uint64_t user_data) { g_ran.push_back(user_data); }

struct Kiln : ::testing::Test {
    std::unique_ptr<TestGui> gui;
    void SetUp() override {
        gui = std::make_unique<TestGui>();
        load_fonts();
        update_theme(1.0f, 0);
        anim_reset();
        reset_toasts();
        palette_clear();
        palette_close();
        toolkit_icon_cache_clear();
        g_ran.clear();
    }
    void TearDown() override {
        remove_interface_hooks();
        palette_close();
        palette_clear();
        reset_toasts();
        anim_reset();
        unload_fonts();
        gui.reset();
    }
    // Frames drawing what the shell draws of the toolkit.
    void shell_frames(int n, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < n; ++i)
            gui->frame(
                [] {
                    palette_frame();
                    draw_toasts();
                },
                dt);
    }
    void press(ImGuiKey k, bool ctrl = false, bool shift = false) {
        if (ctrl) TestGui::key(ImGuiMod_Ctrl, true);
        if (shift) TestGui::key(ImGuiMod_Shift, true);
        TestGui::key(k, true);
        shell_frames(1);
        TestGui::key(k, false);
        if (ctrl) TestGui::key(ImGuiMod_Ctrl, false);
        if (shift) TestGui::key(ImGuiMod_Shift, false);
        shell_frames(1);
    }
};

const char* const kLabels[] = {
    "Open a map edit (.kst)...   (Ctrl+O)",
    "Browse maps",
    "Save the map edit   (Ctrl+S)",
    "Export the map as glTF...",
    "Keyboard shortcuts",
    "Perhaps later",
};

void add_commands() {
    for (int i = 0; i < int(std::size(kLabels)); ++i) palette_add(kLabels[i], record_run, uint64_t(100 + i));
}

// --- ranking -------------------------------------------------------------------

TEST(PaletteRanking, ScoresByTable) {
    struct Case {
        const char* label;
        const char* query;
        int score;
    } cases[] = {
        {"Browse maps", "map", 1000},        // after a space
        {"Browse maps", "brow", 1000},       // at the start
        {"Browse maps", "BROWSE", 1000},     // case does not matter
        {"Browse maps", "aps", 600},         // inside a word
        {"Open a map edit (.kst)...   (Ctrl+O)", "om", 13},  // fuzzy: O at start 6, m after space 6, +1
        {"Browse maps", "", 1},
        {"Browse maps", "xyz", 0},
        {"Browse maps", "spam", 0},          // the letters, but not in order
    };
    for (const Case& c : cases) EXPECT_EQ(palette_score(c.label, c.query), c.score) << c.label << " / " << c.query;
    EXPECT_EQ(fuzzy_score("Open a map edit (.kst)...   (Ctrl+O)", "om"), 13);
    EXPECT_EQ(fuzzy_score("anything", ""), 1);
    EXPECT_EQ(fuzzy_score("ab", "abc"), 0);
    // Consecutive matches lose the run penalty: "ab" in "ab": (9 − 3) + 4 + 1.
    EXPECT_EQ(fuzzy_score("ab", "ab"), 11);
    // After '-', '.', '/', ':' or '_' a match counts as a word start.
    EXPECT_EQ(fuzzy_score("x_y", "y"), 7);
    EXPECT_EQ(fuzzy_score("xzy", "y"), 2);
}

TEST(PaletteRanking, SortsStablyAndLeavesOutNonMatches) {
    PaletteCommand cmds[] = {{"Save maps", nullptr, 0}, {"Browse maps", nullptr, 0}, {"Heaps", nullptr, 0},
                             {"Quit", nullptr, 0}, {"Map list", nullptr, 0}};
    PaletteMatch out[5];
    int n = palette_rank(cmds, 5, "ap", out);
    // "Save maps", "Browse maps", "Heaps" hold "ap" inside a word (600);
    // "Map list" has it inside "Map" too; "Quit" has no "a".
    ASSERT_EQ(n, 4);
    EXPECT_EQ(out[0].command, 0);
    EXPECT_EQ(out[1].command, 1);
    EXPECT_EQ(out[2].command, 2);
    EXPECT_EQ(out[3].command, 4);
    n = palette_rank(cmds, 5, "map", out);
    ASSERT_EQ(n, 3);
    // All three at 1000 keep list order.
    EXPECT_EQ(out[0].command, 0);
    EXPECT_EQ(out[1].command, 1);
    EXPECT_EQ(out[2].command, 4);
    n = palette_rank(cmds, 5, "", out);
    ASSERT_EQ(n, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].command, i);
        EXPECT_EQ(out[i].score, 1);
    }
    // A better score moves ahead of list order: "Heaps" only fuzzily holds "hs".
    PaletteCommand two[] = {{"Heaps", nullptr, 0}, {"hs tool", nullptr, 0}};
    n = palette_rank(two, 2, "hs", out);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(out[0].command, 1);
    EXPECT_EQ(out[0].score, 1000);
}

TEST(PaletteRanking, FullListRefusesMore) {
    palette_clear();
    static const char* label = "x";
    for (int i = 0; i < palette_capacity; ++i) ASSERT_TRUE(palette_add(label, nullptr, 0));
    EXPECT_FALSE(palette_add(label, nullptr, 0));
    EXPECT_EQ(palette_command_count(), palette_capacity);
    palette_clear();
    EXPECT_EQ(palette_command_count(), 0);
}

// --- palette in frames ------------------------------------------------------------

TEST_F(Kiln, CtrlKOpensTypingFiltersEnterRunsTheTopEntry) {
    add_commands();
    shell_frames(2);
    EXPECT_FALSE(palette_is_open());
    press(ImGuiKey_K, true);
    ASSERT_TRUE(palette_is_open());
    EXPECT_EQ(palette_match_count(), int(std::size(kLabels)));  // empty query lists everything
    shell_frames(2);  // the search field takes the keyboard
    TestGui::type("maps");
    shell_frames(2);
    EXPECT_STREQ(palette_query(), "maps");
    ASSERT_GE(palette_match_count(), 2);
    // "Browse maps" (1000) before the label that holds the letters only
    // fuzzily ("m", "a", "p" ... ".kst").
    EXPECT_EQ(palette_match(0).command, 1);
    EXPECT_EQ(palette_match(0).score, 1000);
    press(ImGuiKey_Enter);
    ASSERT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_ran[0], 101u);
    EXPECT_FALSE(palette_is_open());
    // The pop-up is gone too: a later opening starts clean.
    press(ImGuiKey_K, true);
    EXPECT_TRUE(palette_is_open());
    EXPECT_STREQ(palette_query(), "");
}

TEST_F(Kiln, UpAndDownWrapAndEnterRunsTheSelection) {
    add_commands();
    press(ImGuiKey_K, true);
    shell_frames(2);
    int n = palette_match_count();
    ASSERT_EQ(n, int(std::size(kLabels)));
    press(ImGuiKey_UpArrow);
    EXPECT_EQ(palette_selected(), n - 1);  // up on the first row selects the last
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(palette_selected(), 0);      // down on the last selects the first
    press(ImGuiKey_DownArrow);
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(palette_selected(), 2);
    press(ImGuiKey_Enter);
    ASSERT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_ran[0], 102u);
}

TEST_F(Kiln, CtrlKAgainOrEscapeClosesWithoutRunning) {
    add_commands();
    press(ImGuiKey_K, true);
    ASSERT_TRUE(palette_is_open());
    press(ImGuiKey_K, true);
    EXPECT_FALSE(palette_is_open());
    press(ImGuiKey_K, true, true);  // Ctrl+Shift+K does nothing
    EXPECT_FALSE(palette_is_open());
    press(ImGuiKey_K, true);
    shell_frames(2);
    press(ImGuiKey_Escape);
    EXPECT_FALSE(palette_is_open());
    EXPECT_TRUE(g_ran.empty());
}

TEST_F(Kiln, NothingMatchesThenEnterDoesNothing) {
    add_commands();
    palette_open();
    shell_frames(3);
    TestGui::type("zzzz");
    shell_frames(2);
    EXPECT_EQ(palette_match_count(), 0);
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(palette_selected(), 0);
    press(ImGuiKey_Enter);
    EXPECT_TRUE(g_ran.empty());
    EXPECT_TRUE(palette_is_open());
}

TEST_F(Kiln, ClickOnARowRunsIt) {
    add_commands();
    palette_open();
    shell_frames(12);  // faded in
    ImGuiWindow* results = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(w->Name, "##results")) results = w;
    ASSERT_NE(results, nullptr);
    // The fourth row: rows are a line plus item spacing apart.
    float row = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    ImVec2 p(results->Pos.x + 100, results->Pos.y + results->WindowPadding.y + row * 3.5f);
    TestGui::mouse_to(p.x, p.y);
    shell_frames(1);
    TestGui::mouse_button(0, true);
    shell_frames(1);
    TestGui::mouse_button(0, false);
    shell_frames(1);
    ASSERT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_ran[0], 103u);
    EXPECT_FALSE(palette_is_open());
}

TEST_F(Kiln, AddingWhileOpenFiltersAtOnce) {
    add_commands();
    palette_open();
    shell_frames(3);
    TestGui::type("later");
    shell_frames(2);
    EXPECT_EQ(palette_match_count(), 1);
    static const char* extra = "Later, maybe";
    palette_add(extra, record_run, 7);
    EXPECT_EQ(palette_match_count(), 2);
}

// --- toasts --------------------------------------------------------------------

ImGuiWindow* toast_window(int id) {
    char name[32];
    std::snprintf(name, sizeof name, "##notify_%d", id);
    return ImGui::FindWindowByName(name);
}

TEST_F(Kiln, ReportShowsAToastThatPausesWhileHoveredAndLeaves) {
    install_interface_hooks();
    report(log_info, "Only the log");
    EXPECT_EQ(toast_queue().count, 0);
    report(log_warning, "Missing texture");
    ASSERT_EQ(toast_queue().count, 1);
    const Toast& t = toast_queue().toasts[0];
    EXPECT_EQ(t.type, int(ToastType::warning));
    EXPECT_EQ(t.duration_ms, 4200.0f);
    EXPECT_STREQ(t.text, "Missing texture");

    TestGui::mouse_to(10, 10);
    shell_frames(10, 0.05f);  // 0.5 s: faded in and settled
    ImGuiWindow* w = toast_window(t.id);
    ASSERT_NE(w, nullptr);
    // Bottom-right corner at the work area's corner inset by 20m.
    float m = ImGui::GetFontSize() / 13.0f;
    EXPECT_NEAR(w->Pos.x + w->Size.x, 1600 - 20 * m, 1.0f);
    EXPECT_NEAR(w->Pos.y + w->Size.y, 940 - 20 * m, 1.0f);
    EXPECT_GE(w->Size.x, 260 * m - 0.5f);
    EXPECT_LE(w->Size.x, 400 * m + 0.5f);

    // The mouse over the toast stops its countdown, however long it stays.
    TestGui::mouse_to(w->Pos.x + w->Size.x * 0.4f, w->Pos.y + w->Size.y * 0.5f);
    shell_frames(2, 0.05f);
    float paused_at = toast_queue().toasts[0].elapsed_ms;
    shell_frames(100, 0.1f);  // 10 s
    ASSERT_EQ(toast_queue().count, 1);
    EXPECT_TRUE(toast_queue().toasts[0].hovered);
    EXPECT_FLOAT_EQ(toast_queue().toasts[0].elapsed_ms, paused_at);

    // Away from it, the countdown resumes where it stopped.
    TestGui::mouse_to(10, 10);
    shell_frames(1, 0.05f);
    shell_frames(10, 0.1f);
    ASSERT_EQ(toast_queue().count, 1);
    EXPECT_NEAR(toast_queue().toasts[0].elapsed_ms, paused_at + 1000, 1);
    // Gone once its time and the exit fade have passed.
    shell_frames(int((4200 - paused_at) / 100) + 6, 0.1f);
    EXPECT_EQ(toast_queue().count, 0);
}

TEST_F(Kiln, CloseButtonDismissesAndTheToastFadesOut) {
    int id = notify(ToastType::error, 5000, "Could not save %s", "x.kst");
    TestGui::mouse_to(10, 10);
    shell_frames(10, 0.05f);
    ImGuiWindow* w = toast_window(id);
    ASSERT_NE(w, nullptr);
    float m = ImGui::GetFontSize() / 13.0f;
    ImVec2 close(w->Pos.x + w->Size.x - 5 * m - 7 * m, w->Pos.y + 5 * m + 7 * m);
    TestGui::mouse_to(close.x, close.y);
    shell_frames(1);
    TestGui::mouse_button(0, true);
    shell_frames(1);
    TestGui::mouse_button(0, false);
    shell_frames(1);
    ASSERT_EQ(toast_queue().count, 1);
    EXPECT_TRUE(toast_queue().toasts[0].dismissed);
    EXPECT_FALSE(toast_is_live(toast_queue().toasts[0]));
    shell_frames(4, 0.05f);  // 0.2 s of the 0.26 s fade: still there
    EXPECT_EQ(toast_queue().count, 1);
    shell_frames(3, 0.05f);
    EXPECT_EQ(toast_queue().count, 0);
}

TEST_F(Kiln, LimitsOfTheQueue) {
    set_max_visible_toasts(4);
    int first = notify(ToastType::success, 2600, "one");
    for (int i = 0; i < 3; ++i) notify(ToastType::success, 2600, "more");
    TestGui::mouse_to(10, 10);
    shell_frames(4, 0.05f);
    notify(ToastType::success, 2600, "fifth");
    // The oldest live toast makes room and fades out; the queue briefly holds five.
    ASSERT_EQ(toast_queue().count, 5);
    EXPECT_EQ(toast_queue().toasts[0].id, first);
    EXPECT_TRUE(toast_queue().toasts[0].dismissed);
    shell_frames(4, 0.05f);
    EXPECT_EQ(toast_queue().count, 5);
    shell_frames(3, 0.05f);
    EXPECT_EQ(toast_queue().count, 4);

    // Newer toasts lie lower: each toast's top is above the next one's.
    shell_frames(20, 0.05f);
    for (int i = 0; i + 1 < toast_queue().count; ++i) {
        ImGuiWindow* older = toast_window(toast_queue().toasts[i].id);
        ImGuiWindow* newer = toast_window(toast_queue().toasts[i + 1].id);
        ASSERT_TRUE(older && newer);
        EXPECT_LT(older->Pos.y + older->Size.y, newer->Pos.y + 0.5f);
    }

    // A duration of 0 or less stays 3000 ms; text is cut to 255 bytes.
    reset_toasts();
    std::string longtext(400, 'a');
    notify(ToastType::warning, 0, "%s", longtext.c_str());
    notify(ToastType::warning, -5, "x");
    EXPECT_EQ(toast_queue().toasts[0].duration_ms, 3000.0f);
    EXPECT_EQ(toast_queue().toasts[1].duration_ms, 3000.0f);
    EXPECT_EQ(std::strlen(toast_queue().toasts[0].text), 255u);

    // 64 queued: the 65th removes the oldest at once.
    reset_toasts();
    set_max_visible_toasts(64);
    int oldest = notify(ToastType::success, 2600, "0");
    for (int i = 1; i < 64; ++i) notify(ToastType::success, 2600, "%d", i);
    ASSERT_EQ(toast_queue().count, 64);
    notify(ToastType::success, 2600, "64");
    EXPECT_EQ(toast_queue().count, 64);
    EXPECT_EQ(toast_queue().toasts[0].id, oldest + 1);
    EXPECT_EQ(set_max_visible_toasts(0), 1);
    EXPECT_EQ(set_max_visible_toasts(99), 64);
}

TEST_F(Kiln, DrawingTwiceInAFrameCountsOnce) {
    notify(ToastType::success, 2600, "once");
    gui->frame([] { draw_toasts(); }, 0.1f);
    float e = toast_queue().toasts[0].elapsed_ms;
    gui->frame(
        [] {
            draw_toasts();
            draw_toasts();
        },
        0.1f);
    EXPECT_NEAR(toast_queue().toasts[0].elapsed_ms, e + 100, 0.01);
}

// --- animated values ---------------------------------------------------------------

TEST(Anim, HoverStepWithAGivenFrameTime) {
    struct Case {
        float value;
        bool hovered;
        float speed, dt, want;
    } cases[] = {
        {0, true, 16, 1.0f / 60, 16.0f / 60},
        {1, false, 16, 1.0f / 60, 1 - 16.0f / 60},
        {0.5f, true, 16, 0.5f, 1},       // min(dt × speed, 1) reaches the target
        {0.9995f, true, 16, 0, 1},       // above 0.999 snaps to 1
        {0.0009f, false, 16, 0, 0},      // below 0.001 snaps to 0
        {0.3f, false, 0, 0.1f, 0.3f},    // speed 0 stands still
    };
    for (const Case& c : cases) EXPECT_NEAR(hover_step(c.value, c.hovered, c.speed, c.dt), c.want, 1e-6);
}

TEST_F(Kiln, TweensSpringsAndEasedValues) {
    float v = 0;
    gui->frame([&] { v = tween_value(42, 0, 0.2f, Curve::linear); }, 0.05f);
    EXPECT_EQ(v, 0);
    std::vector<float> seen;
    for (int i = 0; i < 2; ++i) gui->frame([&] { seen.push_back(tween_value(42, 1, 0.2f, Curve::linear)); }, 0.05f);
    EXPECT_NEAR(seen[0], 0.25f, 1e-5);
    EXPECT_NEAR(seen[1], 0.5f, 1e-5);
    // A second request in the same frame gets the same value.
    gui->frame(
        [&] {
            float a = tween_value(42, 1, 0.2f, Curve::linear);
            float b = tween_value(42, 1, 0.2f, Curve::linear);
            EXPECT_EQ(a, b);
            EXPECT_NEAR(a, 0.75f, 1e-5);
        },
        0.05f);
    // Turning back at 0.75 of a 0..1 run: the way back takes 0.75 of the time.
    seen.clear();
    for (int i = 0; i < 4; ++i) gui->frame([&] { seen.push_back(tween_value(42, 0, 0.2f, Curve::linear)); }, 0.05f);
    EXPECT_NEAR(seen[0], 0.5f, 1e-5);
    EXPECT_NEAR(seen[1], 0.25f, 1e-5);
    EXPECT_EQ(seen[2], 0.0f);
    EXPECT_EQ(seen[3], 0.0f);
    // Curves.
    EXPECT_NEAR(apply_curve(Curve::ease_out_quad, 0.5f), 0.75f, 1e-6);
    EXPECT_NEAR(apply_curve(Curve::ease_out_cubic, 0.5f), 0.875f, 1e-6);
    EXPECT_EQ(apply_curve(Curve::ease_out_cubic, 2), 1.0f);

    // A spring starts at its target, follows a new one and comes to rest on it.
    gui->frame([&] { v = spring_value(7, 10, 380, 34, 1, 0.001f); }, 1.0f / 60);
    EXPECT_EQ(v, 10);
    for (int i = 0; i < 120; ++i) gui->frame([&] { v = spring_value(7, 0, 380, 34, 1, 0.001f); }, 1.0f / 60);
    EXPECT_EQ(v, 0);

    // ease_value moves by min(speed × dt, 1) of the distance and snaps within 0.01.
    gui->frame([&] { v = ease_value(9, 0, 10); }, 0.05f);
    EXPECT_EQ(v, 0);
    gui->frame([&] { v = ease_value(9, 1, 10); }, 0.05f);
    EXPECT_NEAR(v, 0.5f, 1e-6);
    gui->frame([&] { v = ease_value(9, 1, 10); }, 0.2f);
    EXPECT_EQ(v, 1.0f);
    anim_forget(9);
    gui->frame([&] { v = ease_value(9, 3, 10); }, 0.05f);
    EXPECT_EQ(v, 3.0f);
}

// --- widgets --------------------------------------------------------------------

struct Gallery {
    int segment = 0;
    bool toggle = false;
    int tab = 0;
    char search[64] = "abc";
    float slider = 0.5f;
    bool seg_changed = false, toggled = false, search_changed = false, clicked = false, disabled_clicked = false;
    ImVec2 seg_pos, toggle_pos, tab_pos, search_pos, button_pos, disabled_pos;
    float search_width = 300;

    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 900));
        ImGui::Begin("gallery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        section_header("Section", "a note");
        search_pos = ImGui::GetCursorScreenPos();
        search_changed |= search_field("find", search, sizeof search, "Search", search_width);
        static const char* const labels[] = {"One", "Two", "Three"};
        seg_pos = ImGui::GetCursorScreenPos();
        seg_changed |= segmented_control("seg", &segment, labels, 3, 300);
        toggle_pos = ImGui::GetCursorScreenPos();
        toggled |= toggle_switch("tog", "Show the grid", &toggle, "tip");
        slider_row("Speed", &slider, 0, 1, "%.2f", "tip");
        Tab tabs[3];
        tabs[0].label = "View";
        tabs[0].icon = icon_view;
        tabs[1].label = "Edit";
        tabs[1].icon = icon_edit;
        tabs[2].label = "Issues";
        tabs[2].badge_count = 3;
        tab_pos = ImGui::GetCursorScreenPos();
        tab = tab_strip("tabs", tabs, 3, tab);
        badge(ImGui::GetCursorScreenPos(), "12", kAmber, true);
        ImGui::Dummy(ImVec2(10, 20));
        ImVec2 c = ImGui::GetCursorScreenPos();
        card(c, ImVec2(c.x + 200, c.y + 60));
        inset_box(c, ImVec2(c.x + 100, c.y + 30));
        ImGui::Dummy(ImVec2(200, 60));
        float values[] = {1, 3, 2, 5, 4};
        sparkline(values, 5, 120, 30);
        button_pos = ImGui::GetCursorScreenPos();
        clicked |= button("ok", "Done", ImVec2(0, 0), true, button_primary, icon_check);
        disabled_pos = ImGui::GetCursorScreenPos();
        disabled_clicked |= button("no", "Later", ImVec2(0, 0), false, button_plain);
        progress_bar(0.4f, 200, 6);
        progress_bar(-1, 200, 6);
        label_value_row("Pieces", kText, "%s", format_count(12345));
        key_cap("Ctrl+K");
        mono_text("mono", kText, 12);
        text_coloured(kSecondary, "%d files", 3);
        icon_item(icon_folder, 16, kText);
        toolkit_icon_button("move", ticon_move, "Move", true);
        ImGui::End();
    }
};

TEST_F(Kiln, WidgetsAnswerClicks) {
    Gallery g;
    auto frame = [&] { gui->frame([&] { g.draw(); }); };
    auto click = [&](ImVec2 at) {
        TestGui::click(at.x, at.y, [&] { frame(); });
    };
    frame();
    frame();
    float s = ui_scale();
    // The third segment of a 300-wide control.
    click(ImVec2(g.seg_pos.x + 250, g.seg_pos.y + 14 * s));
    EXPECT_TRUE(g.seg_changed);
    EXPECT_EQ(g.segment, 2);
    g.seg_changed = false;
    click(ImVec2(g.seg_pos.x + 250, g.seg_pos.y + 14 * s));
    EXPECT_FALSE(g.seg_changed);  // the current segment again: no change
    click(ImVec2(g.toggle_pos.x + 10, g.toggle_pos.y + 8));
    EXPECT_TRUE(g.toggled);
    EXPECT_TRUE(g.toggle);
    // The second tab starts after the first tab's width.
    float first = kiln_text_size(kiln_bold(), kfont_px(12.5f), "View").x + 21 * s + 20 * s;
    click(ImVec2(g.tab_pos.x + first + 10, g.tab_pos.y + 16 * s));
    EXPECT_EQ(g.tab, 1);
    // The search field's clear button at its right end.
    click(ImVec2(g.search_pos.x + g.search_width - 3 * s - 11 * s, g.search_pos.y + 14 * s));
    EXPECT_TRUE(g.search_changed);
    EXPECT_STREQ(g.search, "");
    click(ImVec2(g.button_pos.x + 10, g.button_pos.y + 10));
    EXPECT_TRUE(g.clicked);
    click(ImVec2(g.disabled_pos.x + 10, g.disabled_pos.y + 10));
    EXPECT_FALSE(g.disabled_clicked);
}

TEST_F(Kiln, WidgetsAtEveryScale) {
    Gallery g;
    for (float s : {0.6f, 1.0f, 1.5f, 3.0f}) {
        update_theme(s, 3);
        gui->frame([&] { g.draw(); });
        float size = 0;
        gui->frame([&] {
            size = ImGui::GetFontSize();
            g.draw();
        });
        EXPECT_EQ(size, std::max(std::round(13.5f * s), 1.0f));
    }
}

// --- icons ----------------------------------------------------------------------

TEST_F(Kiln, EveryProgramIconDrawsAndUnknownNumbersDrawNothing) {
    gui->frame([] {
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        for (int n = 1; n <= 92; ++n) {
            int before = dl->VtxBuffer.Size;
            draw_icon(dl, n, ImVec2(100, 100), 16, IM_COL32_WHITE);
            EXPECT_GT(dl->VtxBuffer.Size, before) << "icon " << n;
        }
        for (int n : {0, -1, 93, 1000}) {
            int before = dl->VtxBuffer.Size;
            draw_icon(dl, n, ImVec2(100, 100), 16, IM_COL32_WHITE);
            EXPECT_EQ(dl->VtxBuffer.Size, before) << "icon " << n;
        }
        int before = dl->VtxBuffer.Size;
        draw_icon(dl, icon_folder, ImVec2(100, 100), 0, IM_COL32_WHITE);
        draw_icon(nullptr, icon_folder, ImVec2(100, 100), 16, IM_COL32_WHITE);
        EXPECT_EQ(dl->VtxBuffer.Size, before);
    });
}

TEST_F(Kiln, ToolkitIconsAreTessellatedOnceAndReplayedInAnyColour) {
    gui->frame([] {
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        for (int n : {161, 162, 163, 164, 167, 205, 220, 221}) {
            ASSERT_TRUE(toolkit_icon_defined(n));
            int before = dl->VtxBuffer.Size;
            draw_toolkit_icon(dl, n, ImVec2(50, 50), 20, IM_COL32_WHITE);
            EXPECT_GT(dl->VtxBuffer.Size, before) << n;
        }
        EXPECT_EQ(toolkit_icon_cache_size(), 8);
        // The same icon at the same size in another colour and place: from the cache, same shape.
        int a0 = dl->VtxBuffer.Size;
        draw_toolkit_icon(dl, 163, ImVec2(80.3f, 40.7f), 20, IM_COL32(255, 0, 0, 255));
        int a1 = dl->VtxBuffer.Size;
        draw_toolkit_icon(dl, 163, ImVec2(10, 10), 20, IM_COL32(0, 255, 0, 128));
        int a2 = dl->VtxBuffer.Size;
        EXPECT_EQ(a1 - a0, a2 - a1);
        EXPECT_EQ(toolkit_icon_cache_size(), 8);
        EXPECT_EQ(dl->VtxBuffer[a1].col & 0x00FFFFFFu, IM_COL32(0, 255, 0, 0));
        // The centre lands on the middle of a pixel (the box is symmetric).
        ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
        for (int i = a1; i < a2; ++i) {
            lo = ImMin(lo, dl->VtxBuffer[i].pos);
            hi = ImMax(hi, dl->VtxBuffer[i].pos);
        }
        EXPECT_NEAR((lo.x + hi.x) * 0.5f, 10.5f, 0.01f);
        EXPECT_NEAR((lo.y + hi.y) * 0.5f, 10.5f, 0.01f);
        // Another size is another entry.
        draw_toolkit_icon(dl, 162, ImVec2(10, 10), 32, IM_COL32_WHITE);
        EXPECT_EQ(toolkit_icon_cache_size(), 9);
        // Numbers without a drawing, and outside 0 ... 255, draw nothing.
        for (int n : {100, 255, 256, -1}) {
            EXPECT_FALSE(toolkit_icon_defined(n));
            int before = dl->VtxBuffer.Size;
            draw_toolkit_icon(dl, n, ImVec2(10, 10), 20, IM_COL32_WHITE);
            EXPECT_EQ(dl->VtxBuffer.Size, before) << n;
        }
    });
}

}  // namespace
