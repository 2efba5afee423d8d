// The theme: text helpers by tables, accents and the style they build,
// font choice and sizes at every scale, the shared widgets.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "test_process.h"
#include "base/log.h"
#include "imgui_test_frame.h"
#include "toolkit/kiln.h"
#include "ui/theme.h"

namespace fs = std::filesystem;

namespace {

// The cases pin where units change and how many decimals show. Below 1024 the byte count is
// printed whole. From 1024 up it is divided by 1024 per unit, with two decimals under 10 and one
// decimal from 10 up. For example, 1536 / 1024 = 1.5 gives "1.50 KB", and 10240 gives "10.0 KB".
// The last case shows that values past 1024 TB stay in TB rather than moving on to another unit.
TEST(ThemeText, FormatSizeShort) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {10 * 1024, "10.0 KB"},
        {100 * 1024, "100.0 KB"},
        {150ull * 1048576, "150.0 MB"},
        {5ull << 30, "5.00 GB"},
        {3ull << 40, "3.00 TB"},
        {2048ull << 40, "2048.0 TB"},  // TB is the last unit
    };
    // The byte count is streamed after a failed comparison so the message names the input that
    // produced the wrong text.
    for (const Case& c : cases) EXPECT_STREQ(format_size_short(c.bytes), c.text) << c.bytes;
    // Eight results can be used at once.
    const char* r[8];
    // All eight pointers are taken before any is read. The check passes only if the eight results
    // live in separate storage, because each value differs and a shared buffer would leave every
    // pointer showing the last one.
    for (int i = 0; i < 8; ++i) r[i] = format_size_short(uint64_t(i));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(std::string(r[i]), std::to_string(i) + " B");
}

// Commas go in every three digits counted from the right, and a minus sign stays in front of the
// first group. The largest long long checks that the widest value, with its six commas, still fits
// the result.
TEST(ThemeText, FormatCount) {
    struct Case {
        long long n;
        const char* text;
    } cases[] = {
        {0, "0"},           {7, "7"},
        {999, "999"},       {1000, "1,000"},
        {1234567, "1,234,567"}, {100000, "100,000"},
        {-1234, "-1,234"},
        {9223372036854775807ll, "9,223,372,036,854,775,807"},
    };
    for (const Case& c : cases) EXPECT_STREQ(format_count(c.n), c.text) << c.n;
}

// Every byte is 10 units wide.
float ten_per_byte(const char*, int n, void*) { return float(n) * 10; }

// With ten_per_byte a width W holds W / 10 bytes, and "..." costs 3 of them. At 230 there are 23
// bytes: 20 of text split as 10 at the head ("TD_Courtya") and 10 at the tail ("al_002.dat"). At
// 120 the 9 bytes of text split 5 and 4, so the tail side is the one cut shorter. At 80 only 5
// bytes of text would remain, below the minimum of 6, so the result is "..." alone.
TEST(ThemeText, ShortenKeepsTheBeginningAndTheExtension) {
    // This name is 39 bytes, so the width of 390 equals its measured width exactly and must count
    // as fitting.
    const char* name = "TD_Courtyard_Night_Version_Final_02.dat";  // 39 bytes
    const char* forty = "TD_Courtyard_Night_Version_Final_002.dat";
    ASSERT_EQ(std::strlen(forty), 40u);
    struct Case {
        const char* text;
        float width;
        const char* want;
    } cases[] = {
        {name, 390, name},                           // fits exactly
        {forty, 400, forty},
        {forty, 230, "TD_Courtya...al_002.dat"},     // 20 characters of text around "..."
        {forty, 120, "TD_Co....dat"},               // the longer side loses first
        {forty, 90, "TD_...dat"},                    // down to 6 characters of text
        {forty, 80, "..."},                          // not even that
        {"abcdefg", 60, "..."},                      // 7 characters cannot lose enough
        {"abcdef", 50, "..."},                       // 6 or fewer: just "..."
        {"", 0, ""},
    };
    // The measuring function is passed with a null user pointer, and the width is streamed so a
    // failure names the case.
    for (const Case& c : cases) EXPECT_STREQ(shorten_with(c.text, c.width, ten_per_byte, nullptr), c.want) << c.width;
    // A text longer than the result buffer: its head and tail, never a cut-off form.
    std::string huge = "head" + std::string(2000, 'x') + ".dat";
    // The text is 2008 bytes. A width of 130 leaves 10 bytes of text, split 5 and 5: "headx" and
    // "x.dat". The tail therefore comes from the real end of the input even when the input is
    // longer than the result buffer.
    EXPECT_STREQ(shorten_with(huge.c_str(), 130, ten_per_byte, nullptr), "headx...x.dat");
    // A cut never splits a UTF-8 character: "é" is two bytes.
    const char* accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // 8 × é
    const char* s = shorten_with(accents, 150, ten_per_byte, nullptr);
    EXPECT_STREQ(s, "\xC3\xA9\xC3\xA9\xC3\xA9...\xC3\xA9\xC3\xA9\xC3\xA9");
}

// Accent indices outside the table clamp to its ends: 9 is treated as index 5 and -4 as index 0.
// apply_accent stores the clamped index, so 42 becomes 5. The soft accent alpha is 0.15 × 255 =
// 38.25, truncated to 38.
TEST(ThemeColours, AccentsClampAndBlend) {
    EXPECT_STREQ(accent_name(0), "Emberline");
    EXPECT_STREQ(accent_name(5), "Bone");
    EXPECT_STREQ(accent_name(9), "Bone");       // a stored 9 shows "Bone"
    EXPECT_STREQ(accent_name(-4), "Emberline");
    EXPECT_EQ(accent_colour(1), IM_COL32(0x7F, 0xC3, 0xDE, 0xFF));
    EXPECT_EQ(accent_light_colour(2), IM_COL32(0xF5, 0xD2, 0x8C, 0xFF));
    EXPECT_EQ(accent_dark_colour(3), IM_COL32(0x4A, 0x3E, 0x80, 0xFF));
    apply_accent(42);
    EXPECT_EQ(current_accent(), 5);
    EXPECT_EQ(kiln_style().accent, IM_COL32(0xD4, 0xD6, 0xDE, 0xFF));
    EXPECT_EQ(kiln_style().accent_soft, IM_COL32(0xD4, 0xD6, 0xDE, 38));  // 15 % of 255
    // The accent is process-wide state read by current_accent and kiln_style, so it is set back to
    // index 0 before the test ends.
    apply_accent(0);

    struct Blend {
        ImU32 a, b;
        float f;
        ImU32 want;
    } blends[] = {
        {IM_COL32(0, 0, 0, 0), IM_COL32(200, 100, 50, 255), 0.5f, IM_COL32(100, 50, 25, 128)},
        {IM_COL32(10, 10, 10, 255), IM_COL32(20, 20, 20, 255), 2.0f, IM_COL32(20, 20, 20, 255)},  // f clamped
        {IM_COL32(10, 10, 10, 255), IM_COL32(20, 20, 20, 255), -1.0f, IM_COL32(10, 10, 10, 255)},
    };
    // Blending covers alpha as well as colour. Halfway from 0 to 255 is 127.5, which becomes 128,
    // and from 0 to 200 it is 100. Factors outside 0..1 are clamped, so 2 yields b and -1 yields
    // a.
    for (const Blend& b : blends) EXPECT_EQ(blend(b.a, b.b, b.f), b.want);
    // with_alpha multiplies the colour's existing alpha: 200 × 0.5 = 100. A factor of 3 leaves
    // 200, so the factor is capped at 1 rather than the product at 255.
    EXPECT_EQ(with_alpha(IM_COL32(1, 2, 3, 200), 0.5f), IM_COL32(1, 2, 3, 100));
    EXPECT_EQ(with_alpha(IM_COL32(1, 2, 3, 200), 3.0f), IM_COL32(1, 2, 3, 200));
    EXPECT_EQ(log_level_colour(log_warning), kAmber);
    EXPECT_EQ(log_level_colour(log_info), kGrey);
}

TEST(ThemeFonts, FirstExistingCandidateWins) {
    // Each candidate file holds one byte, since only its existence is tested. The list is searched
    // in order and the first existing path is returned, or an empty string when none exists.
    fs::path dir = test_process::make_temp_folder("/tmp/kestrome-fonts-XXXXXX");
    // No Segoe UI Variable, but Segoe UI and Arial: Segoe UI.
    std::string var = (dir / "SegUIVar.ttf").string(), segoe = (dir / "segoeui.ttf").string(),
                arial = (dir / "arial.ttf").string();
    std::ofstream(segoe) << "x";
    std::ofstream(arial) << "x";
    const char* list[] = {var.c_str(), segoe.c_str(), arial.c_str()};
    EXPECT_EQ(first_existing_file(list, 3), segoe);
    fs::remove(segoe);
    EXPECT_EQ(first_existing_file(list, 3), arial);
    fs::remove(arial);
    EXPECT_EQ(first_existing_file(list, 3), "");
#ifndef _WIN32
    // Elsewhere than on Windows, a Windows font folder copied into a Wine
    // prefix counts as the Windows files, in the candidates' order (names
    // also in lower case).
    fs::path fonts = dir / "prefix" / "drive_c" / "windows" / "Fonts";
    fs::create_directories(fonts);
    std::ofstream(fonts / "segoeui.ttf") << "x";
    std::ofstream(fonts / "arial.ttf") << "x";
    // The environment is shared by the whole test process, so the previous WINEPREFIX, or its
    // absence, is saved here and put back before the temporary folder is removed.
    const char* old_prefix = std::getenv("WINEPREFIX");
    std::string saved = old_prefix ? old_prefix : "";
    test_process::set_env("WINEPREFIX", (dir / "prefix").string());
    FontCandidates win = windows_font_candidates();
    EXPECT_EQ(first_windows_font(win.regular, win.regular_count), (fonts / "segoeui.ttf").string());
    // Creating the lower-case form of the first candidate's file name makes it win over
    // segoeui.ttf. This shows that candidate order, not what is in the folder, decides the choice.
    std::ofstream(fonts / "seguivar.ttf") << "x";
    EXPECT_EQ(first_windows_font(win.regular, win.regular_count), (fonts / "seguivar.ttf").string());
    // No mono file was created in the prefix, so the mono search finds nothing.
    EXPECT_EQ(first_windows_font(win.mono, win.mono_count), "");
    if (old_prefix)
        test_process::set_env("WINEPREFIX", saved);
    else
        test_process::unset_env("WINEPREFIX");
#endif
    fs::remove_all(dir);
    // The Windows lists, in their order.
    FontCandidates c = windows_font_candidates();
    ASSERT_EQ(c.regular_count, 3);
    EXPECT_STREQ(c.regular[0], "C:\\Windows\\Fonts\\SegUIVar.ttf");
    EXPECT_STREQ(c.regular[1], "C:\\Windows\\Fonts\\segoeui.ttf");
    EXPECT_STREQ(c.bold[0], "C:\\Windows\\Fonts\\seguisb.ttf");
    EXPECT_STREQ(c.mono[2], "C:\\Windows\\Fonts\\cour.ttf");
}

// Each test gets a fresh GUI context, an empty log, loaded fonts, scale 1 with accent 0, and reset
// animations. TearDown undoes these steps in the reverse order of SetUp.
struct Theme : ::testing::Test {
    std::unique_ptr<TestGui> gui;
    void SetUp() override {
        gui = std::make_unique<TestGui>();
        clear_log();
        load_fonts();
        update_theme(1.0f, 0);
        anim_reset();
    }
    void TearDown() override {
        anim_reset();
        unload_fonts();
        gui.reset();
    }
};

TEST_F(Theme, FontsAreChosenLoggedAndSharpAtEveryScale) {
    const FontChoice& f = chosen_fonts();
    // Loading fonts writes nothing to the log by itself; only log_fonts_chosen adds the single
    // line checked below.
    EXPECT_EQ(log_count(), 0u);  // logged once the run's first entry exists
    log_fonts_chosen();
    ASSERT_EQ(log_count(), 1u);
    EXPECT_NE(log_entry(0).text.find("Fonts: regular "), std::string::npos) << log_entry(0).text;
    // Built-in fonts have no file on disk, so the path checks apply only to fonts that were found
    // as files.
    if (!f.builtin) {
        EXPECT_TRUE(fs::is_regular_file(f.regular)) << f.regular;
        EXPECT_NE(log_entry(0).text.find(f.regular), std::string::npos);
    }
#if defined(KESTROME_HAVE_FONTCONFIG)
    // Inter and JetBrains Mono are preferred where installed.
    if (fs::exists("/usr/share/fonts/opentype/inter/Inter-Regular.otf")) {
        EXPECT_NE(f.regular.find("Inter"), std::string::npos) << f.regular;
        EXPECT_NE(f.bold.find("Inter"), std::string::npos) << f.bold;
        EXPECT_NE(f.bold, f.regular);
    }
    if (fs::exists("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf")) {
        EXPECT_NE(f.mono.find("JetBrainsMono"), std::string::npos) << f.mono;
    }
#endif
    EXPECT_NE(font_regular(), nullptr);
    EXPECT_NE(font_bold(), nullptr);
    EXPECT_NE(font_mono(), nullptr);
    EXPECT_EQ(ImGui::GetIO().FontDefault, font_regular());
    // Text is rasterised at the size it is drawn: the baked size follows s.
    for (float s : {0.6f, 1.0f, 1.3f, 2.25f, 3.0f}) {
        update_theme(s, 0);
        float size = 0, baked = 0, twelve = 0;
        gui->frame([&] {});
        gui->frame([&] {
            size = ImGui::GetFontSize();
            baked = ImGui::GetFontBaked()->Size;
            push_font(font_bold(), 12.5f);
            twelve = ImGui::GetFontBaked()->Size;
            ImGui::PopFont();
        });
        EXPECT_EQ(size, std::max(std::round(13.5f * s), 1.0f)) << s;
        EXPECT_EQ(baked, size) << s;
        EXPECT_EQ(twelve, std::max(std::round(12.5f * s), 1.0f)) << s;
    }
}

TEST_F(Theme, StyleFollowsScaleAndAccent) {
    update_theme(1.5f, 2);
    const ImGuiStyle& st = ImGui::GetStyle();
    // The stored base size is 20.25 rounded to a whole pixel.
    EXPECT_EQ(st.FontSizeBase, 20.0f);  // 13.5 × 1.5 = 20.25
    // 18, 7.5, 13.5 and 16.5 are 12, 5, 9 and 11 times 1.5, while the border sizes stay 0 and 1
    // whatever the scale.
    EXPECT_FLOAT_EQ(st.WindowPadding.x, 18);
    EXPECT_FLOAT_EQ(st.FramePadding.y, 7.5f);
    EXPECT_FLOAT_EQ(st.PopupRounding, 13.5f);
    EXPECT_FLOAT_EQ(st.ScrollbarSize, 16.5f);
    EXPECT_EQ(st.WindowBorderSize, 0);
    EXPECT_EQ(st.PopupBorderSize, 1);
    EXPECT_FLOAT_EQ(st.DisabledAlpha, 0.42f);
    EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_SliderGrab), accent_colour(2));
    EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_WindowBg), kWindowBg);
    EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_FrameBgHovered), blend(kFrameBg, accent_dark_colour(2), 0.30f));
    EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_Header), with_alpha(accent_colour(2), 0.15f));
    EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_ModalWindowDimBg), IM_COL32(6, 7, 10, 190));
    // Unchanged scale and accent: nothing is rebuilt; a move of more than 0.001 is.
    EXPECT_FALSE(update_theme(1.5005f, 2));
    EXPECT_TRUE(update_theme(1.502f, 2));
    EXPECT_TRUE(update_theme(1.502f, 9));
    EXPECT_EQ(current_accent(), 5);
    EXPECT_FLOAT_EQ(px(10), 15.02f);
}

// The same draw lambda runs every frame and records where each widget starts, so the mouse can
// later be moved onto it. The auto-sized button is 26 + 20 units plus the bold label width at 13
// px, since 12.5 rounds to 13.
TEST_F(Theme, SharedWidgets) {
    bool clicked = false, disabled = false;
    ImVec2 at, at2, cap_at;
    float w_auto = 0;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 400));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        at = ImGui::GetCursorScreenPos();
        clicked |= button("b", "Open", ImVec2(0, 0), true, button_plain, icon_folder_open);
        w_auto = ImGui::GetItemRectSize().x;
        at2 = ImGui::GetCursorScreenPos();
        disabled |= button("d", "Nope", ImVec2(120, 30), false, button_danger);
        cap_at = ImGui::GetCursorScreenPos();
        key_cap("Ctrl+K");
        label_value_row("A rather long label here", kText, "%s", "a value that is long as well");
        progress_bar(2.0f, 100, 6);
        ImGui::End();
    };
    gui->frame(draw);
    EXPECT_FLOAT_EQ(w_auto, button_width("Open", icon_folder_open));
    EXPECT_FLOAT_EQ(w_auto, 26 + 20 + kiln_text_size(kiln_bold(), 13, "Open").x);  // 12.5 → 13 px
    // Moving, pressing and releasing happen in three separate frames. A button reports a click
    // only when a release follows a press over it.
    TestGui::mouse_to(at.x + 5, at.y + 5);
    gui->frame(draw);
    TestGui::mouse_button(0, true);
    gui->frame(draw);
    TestGui::mouse_button(0, false);
    gui->frame(draw);
    EXPECT_TRUE(clicked);
    TestGui::mouse_to(at2.x + 5, at2.y + 5);
    gui->frame(draw);
    TestGui::mouse_button(0, true);
    gui->frame(draw);
    TestGui::mouse_button(0, false);
    gui->frame(draw);
    // The second button is drawn with its enabled flag false, so pressing and releasing over it
    // never reports a click.
    EXPECT_FALSE(disabled);
    ImVec2 cap = key_cap_size("Ctrl+K");
    // A key cap is its text width in the mono font at 11 px plus 10 units.
    EXPECT_FLOAT_EQ(cap.x, kiln_text_size(kiln_mono(), 11, "Ctrl+K").x + 10);
}

// At 13 px, one unit over the full width returns the text unchanged. At half the width the result
// must fit, keep the "TD_" head and the ".dat" tail, and contain "...".
TEST_F(Theme, ShortenMeasuresTheRegularFont) {
    const char* forty = "TD_Courtyard_Night_Version_Final_002.dat";
    float full = kiln_text_size(font_regular(), 13, forty).x;
    EXPECT_STREQ(shorten(forty, full + 1, 13), forty);
    std::string s = shorten(forty, full * 0.5f, 13);
    EXPECT_LE(kiln_text_size(font_regular(), 13, s.c_str()).x, full * 0.5f);
    EXPECT_EQ(s.rfind("TD_", 0), 0u);
    EXPECT_NE(s.find("..."), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 4), ".dat");
}

}  // namespace
