// The program's look: fonts, the GUI style, the six accents, the interface
// scale, the fixed colours, the small text and colour functions and the
// shared widgets every panel uses. GUI thread only (the text functions need a
// GUI context only where they measure text).
#pragma once

#include "util/printf_format.h"
#include <imgui.h>

#include <cstdint>
#include <string>

#include "app/format_size.h"   // format_size(bytes)
#include "toolkit/anim.h"      // hover_amount, with_alpha, blend
#include "toolkit/kiln_style.h"

// --- fixed colours (ImU32, 0xAABBGGRR) -----------------------------------
constexpr ImU32 kText = IM_COL32(0xEC, 0xEC, 0xEF, 0xFF);
constexpr ImU32 kTextBright = IM_COL32(0xEC, 0xEC, 0xEF, 0xFF);
constexpr ImU32 kTextDisabled = IM_COL32(0x5C, 0x5C, 0x67, 0xFF);
constexpr ImU32 kHint = IM_COL32(0x5C, 0x5C, 0x67, 0xFF);
constexpr ImU32 kSecondary = IM_COL32(0xA9, 0xA9, 0xB4, 0xFF);
constexpr ImU32 kMuted = IM_COL32(0x8A, 0x8A, 0x96, 0xFF);
constexpr ImU32 kWindowBg = IM_COL32(0x0F, 0x0F, 0x12, 0xFF);
constexpr ImU32 kDeckBg = IM_COL32(0x0F, 0x0F, 0x12, 0xFF);  // deck, rail, status line
constexpr ImU32 kFrameBg = IM_COL32(0x0A, 0x0A, 0x0C, 0xFF);
constexpr ImU32 kPopupBg = IM_COL32(0x14, 0x17, 0x1D, 0xFA);  // 98 %
constexpr ImU32 kBorder = IM_COL32(0xFF, 0xFF, 0xFF, 26);
constexpr ImU32 kButton = IM_COL32(0x1C, 0x1C, 0x21, 0xFF);
constexpr ImU32 kButtonHovered = IM_COL32(0x25, 0x25, 0x2B, 0xFF);
constexpr ImU32 kGreen = IM_COL32(0x5F, 0xCF, 0x8F, 0xFF);  // success
constexpr ImU32 kAmber = IM_COL32(0xE8, 0xB6, 0x50, 0xFF);  // warning
constexpr ImU32 kRose = IM_COL32(0xFF, 0x7A, 0x98, 0xFF);   // error
constexpr ImU32 kGrey = IM_COL32(0xA9, 0xA9, 0xB4, 0xFF);   // info
constexpr ImU32 kWhite = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);

// The colour of a log level (0 info grey, 1 success green, 2 warning amber,
// 3 error rose).
ImU32 log_level_colour(int level);

// --- scale ---------------------------------------------------------------
// v × s.
float px(float v);
float ui_scale();
// Stores s clamped to 0.5 ... 4.0 (does not rebuild the style).
void set_ui_scale(float s);
// The shell's per-frame check: rebuilds the style (apply_style and
// apply_accent) when s moved by more than 0.001 or the accent changed since
// the last call. True when it rebuilt.
bool update_theme(float s, int accent);

// --- fonts ---------------------------------------------------------------
struct FontChoice {
    std::string regular, bold, mono;  // the files loaded ("" for none)
    bool builtin = false;             // the GUI library's own font is the regular one
};
// Once, before the first frame: the regular, bold and monospace fonts (the
// Windows files first, then fontconfig's sans-serif and monospace preferring
// Inter and JetBrains Mono, then the built-in font). Needs a GUI context. A
// second call does nothing.
void load_fonts();
// Logs the files load_fonts chose ("Fonts: regular ..., bold ...,
// monospace ..."), once the run's first entry has been made.
void log_fonts_chosen();
const FontChoice& chosen_fonts();
// Forgets the loaded fonts and the applied style, before the GUI context that
// holds them is destroyed (tests that make several contexts); load_fonts and
// update_theme then work again in the next context.
void unload_fonts();
// The candidate lists, in order (for tests and the log).
struct FontCandidates {
    const char* const* regular;
    const char* const* bold;
    const char* const* mono;
    int regular_count, bold_count, mono_count;
};
FontCandidates windows_font_candidates();
// The first file of `paths` that exists, or "".
std::string first_existing_file(const char* const* paths, int count);
// The first of the Windows candidates `paths` that exists, each also looked
// for (on other systems) in a Windows font folder copied into the Wine
// prefix (WINEPREFIX, else ~/.wine: drive_c/windows/Fonts), under its own
// name and in lower case.
std::string first_windows_font(const char* const* paths, int count);

ImFont* font_regular();
ImFont* font_bold();
ImFont* font_mono();
// max(round(n × s), 1).
float font_px(float n);
// Pushes `font` at size n (× s); pop with ImGui::PopFont().
void push_font(ImFont* font, float n);

// --- style and accents ---------------------------------------------------
constexpr int accent_count = 6;
// Rebuilds the GUI style for the current s and accent.
void apply_style();
// Sets the four accent colours (index clamped to 0 ... 5) and rebuilds the
// style's colours.
void apply_accent(int index);
int current_accent();
const char* accent_name(int index);
ImU32 accent_colour(int index);
ImU32 accent_light_colour(int index);
ImU32 accent_dark_colour(int index);
int clamp_accent(int index);

// --- text ----------------------------------------------------------------
// Units B, KB, MB, GB, TB; bytes "%.0f", below 10 "%.2f", from 10 "%.1f".
// One of 8 rotating 128-byte buffers.
const char* format_size_short(uint64_t bytes);
// Digits with "," between groups of three (1234567 → "1,234,567"); a minus
// sign first for negative n. Same rotating buffers.
const char* format_count(long long n);
// The text when it fits `width` at `font_size` (pixels, regular font);
// otherwise "head...tail" as long as fits, down to 6 characters; else "...".
// One of 4 rotating 512-byte buffers.
const char* shorten(const char* text, float width, float font_size);
// The same with a measuring function (pure; for tests): width_of(text, n)
// gives the width of the first n bytes.
const char* shorten_with(const char* text, float width, float (*width_of)(const char* text, int n, void* user),
                         void* user);

// --- shared widgets ------------------------------------------------------
enum ButtonStyle : int {
    button_plain = 0,
    button_primary = 1,
    button_quiet = 2,
    button_danger = 3,
};
// An invisible button drawn in the theme; size.x ≤ 0: from the label (bold
// 12.5) + 26 (+ 20 with an icon); size.y ≤ 0: 28. Sizes are unscaled (× s
// inside). `icon` is a program icon number (0 for none). True when clicked.
bool button(const char* id, const char* label, ImVec2 size = ImVec2(0, 0), bool enabled = true,
            int style = button_plain, int icon = 0);
// The width button() takes for a label (scaled pixels).
float button_width(const char* label, int icon = 0);
// A rounded track with a fill (fraction ≥ 0) or a moving block (fraction <
// 0). width and height unscaled; colour 0: the accent. Reserves the item.
void progress_bar(float fraction, float width, float height, ImU32 colour = 0);
// A label at the left and a printf-formatted value at the right, in
// monospace, as one row of the available width.
void label_value_row(const char* label, ImU32 colour, const char* format, ...)
    KESTROME_PRINTF(3, 4)
    ;
// A key in a small box (monospace 11).
void key_cap(const char* keys);
// The size key_cap draws (scaled pixels).
ImVec2 key_cap_size(const char* keys);
// Text in monospace at `size` in `colour`.
void mono_text(const char* text, ImU32 colour, float size);
// Text in the regular font at `size` in `colour`, wrapped at `wrap_x`
// (window coordinates, as ImGui::PushTextWrapPos takes it; 0: the window's
// right edge).
void wrapped_text(const char* text, ImU32 colour, float size, float wrap_x = 0.0f);

// --- hooks ---------------------------------------------------------------
// Installs report()'s notification hook (toasts) and the log clock
// (ImGui::GetTime). remove_interface_hooks undoes both.
void install_interface_hooks();
void remove_interface_hooks();
