// Theme, fonts and scale; the small text helpers and shared widgets.
#include "ui/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

#if defined(KESTROME_HAVE_FREETYPE)
#include <imgui_freetype.h>
#endif
#if defined(KESTROME_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

#include "base/log.h"
#include "toolkit/icons.h"
#include "toolkit/notify.h"

namespace {

using fs_path = std::filesystem::path;

// One accent: its display name, the main colour, and the light and dark variants that apply_accent
// copies into kiln_style.
struct Accent {
    const char* name;
    ImU32 colour, light, dark;
};

// Packs a 0xRRGGBB value into an opaque ImU32; for rgb(0x7FC3DE) the red byte is 0x7F, green 0xC3,
// blue 0xDE, and alpha is always 0xFF.
constexpr ImU32 rgb(unsigned v) { return IM_COL32((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, 0xFF); }

// Indexed only through clamp_accent, so every accent getter stays inside this table.
const Accent kAccents[accent_count] = {
    {"Emberline", rgb(0xF0436E), rgb(0xFF7A98), rgb(0x7A1231)},
    {"Steel", rgb(0x7FC3DE), rgb(0xB0DEF0), rgb(0x2C5668)},
    {"Gold", rgb(0xE8B650), rgb(0xF5D28C), rgb(0x68501E)},
    {"Violet", rgb(0xB49CFF), rgb(0xD2C4FF), rgb(0x4A3E80)},
    {"Green", rgb(0x5FCF8F), rgb(0x9EE8BE), rgb(0x225C3C)},
    {"Bone", rgb(0xD4D6DE), rgb(0xEEF0F6), rgb(0x525460)},
};

// Index of the accent now applied; apply_accent writes it, current_accent reads it.
int g_accent = 0;
// A value of -1 means no theme has been applied yet, so the next update_theme applies one whatever
// the scale; unload_fonts resets both to -1.
float g_last_scale = -1;
int g_last_accent = -1;
// Paths actually loaded by load_fonts; an empty path means that face fell back to the built-in
// font or to the regular font.
FontChoice g_fonts;
// Makes load_fonts run once until unload_fonts clears it.
bool g_fonts_loaded = false;

// Candidates in order of preference; first_windows_font returns the first that exists, and
// windows_font_candidates reports three per list.
const char* const kWinRegular[] = {"C:\\Windows\\Fonts\\SegUIVar.ttf", "C:\\Windows\\Fonts\\segoeui.ttf",
                                   "C:\\Windows\\Fonts\\arial.ttf"};
const char* const kWinBold[] = {"C:\\Windows\\Fonts\\seguisb.ttf", "C:\\Windows\\Fonts\\segoeuib.ttf",
                                "C:\\Windows\\Fonts\\arialbd.ttf"};
const char* const kWinMono[] = {"C:\\Windows\\Fonts\\CascadiaMono.ttf", "C:\\Windows\\Fonts\\consola.ttf",
                                "C:\\Windows\\Fonts\\cour.ttf"};

ImVec4 col(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }
ImU32 white(int alpha) { return IM_COL32(255, 255, 255, alpha); }

// Hands out eight static buffers in turn, so a returned string stays intact until eight more
// calls. Several results can then appear in one expression, such as the arguments of one printf.
char* rotating128() {
    static char buffers[8][128];
    static int next = 0;
    char* b = buffers[next];
    next = (next + 1) % 8;
    return b;
}

// Same as rotating128 with four 512-byte buffers; shorten_with needs the longer room.
char* rotating512() {
    static char buffers[4][512];
    static int next = 0;
    char* b = buffers[next];
    next = (next + 1) % 4;
    return b;
}

#if defined(KESTROME_HAVE_FONTCONFIG)
// Accepts a path only if its last four characters, lowered, are .ttf, .otf or .ttc and it names an
// existing regular file; "X.TTF" passes the extension test, and a path of four characters or fewer
// fails. The error_code form turns a file-system error into false instead of an exception.
bool font_file_usable(const std::string& path) {
    if (path.empty()) return false;
    std::string ext = path.size() > 4 ? path.substr(path.size() - 4) : "";
    for (char& c : ext) c = char(std::tolower((unsigned char)c));
    if (ext != ".ttf" && ext != ".otf" && ext != ".ttc") return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The file fontconfig matches for `pattern_text`; with `family` set, only a
// match of that family counts.
std::string fc_match(const char* pattern_text, const char* family) {
    // Stays empty on every failure (unparsable pattern, no match, wrong family, unusable file),
    // which load_fonts reads as "try the next pattern".
    std::string result;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
    if (!pat) return result;
    // Config and default substitutions fill in the pattern before matching, as fontconfig expects.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    if (match) {
        FcChar8* file = nullptr;
        FcChar8* fam = nullptr;
        bool family_ok = true;
        // FcFontMatch returns the closest font even when the named family is absent, so without
        // this case-insensitive family test a request for a named family could return some other
        // face.
        if (family) {
            family_ok = FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch && fam &&
                        strcasecmp(reinterpret_cast<const char*>(fam), family) == 0;
        }
        if (family_ok && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            std::string path = reinterpret_cast<const char*>(file);
            if (font_file_usable(path)) result = path;
        }
        // Both patterns are destroyed on every path once created, including the wrong-family case.
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return result;
}
#endif

// An empty path returns nullptr without touching the atlas. NoLoadError makes a missing or bad
// file return nullptr, which load_fonts treats as "fall back".
ImFont* add_font(const std::string& path, float size) {
    if (path.empty()) return nullptr;
    ImFontConfig cfg;
    cfg.Flags |= ImFontFlags_NoLoadError;
    return ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), size, &cfg);
}

// UTF-8 continuation bytes have the form 10xxxxxx; 0xA9 & 0xC0 is 0x80, so 0xA9 is one, while 0x41
// and 0xC3 are not.
bool utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// --- colours -----------------------------------------------------------------

ImU32 log_level_colour(int level) {
    // Level 1 is green, 2 amber and 3 rose; every other value, including 0 and negatives, is grey.
    switch (level) {
        case 1: return kGreen;
        case 2: return kAmber;
        case 3: return kRose;
        default: return kGrey;
    }
}

// --- scale -------------------------------------------------------------------

float px(float v) { return v * kiln_style().s; }
// Multiplies by the stored scale: at scale 1.5, px(10) is 15.
float ui_scale() { return kiln_style().s; }
// Out-of-range scales are clamped rather than refused: set_ui_scale(8) stores 4 and
// set_ui_scale(0.1f) stores 0.5.
void set_ui_scale(float s) { kiln_style().s = std::clamp(s, 0.5f, 4.0f); }

// Returns true only when it re-applied the theme. It skips when the scale is within 0.001 of the
// last one and the accent is unchanged. The scale is stored before apply_style, which reads it.
// apply_style rebuilds every colour from the accent held in kiln_style, and apply_accent then
// replaces that accent and re-applies the colours.
bool update_theme(float s, int accent) {
    accent = clamp_accent(accent);
    if (g_last_scale >= 0 && std::fabs(s - g_last_scale) <= 0.001f && accent == g_last_accent) return false;
    g_last_scale = s;
    g_last_accent = accent;
    set_ui_scale(s);
    g_accent = accent;
    apply_style();
    apply_accent(accent);
    return true;
}

// --- fonts -------------------------------------------------------------------

FontCandidates windows_font_candidates() {
    return FontCandidates{kWinRegular, kWinBold, kWinMono, 3, 3, 3};
}

// Null entries are skipped, and an error from the file system counts as "missing" instead of
// throwing. Returns an empty string when nothing exists.
std::string first_existing_file(const char* const* paths, int count) {
    for (int i = 0; i < count; ++i) {
        std::error_code ec;
        if (paths[i] && std::filesystem::is_regular_file(paths[i], ec)) return paths[i];
    }
    return std::string();
}

// The Windows candidates in order; on other systems each is also looked for
// in a Windows font folder copied into a Wine prefix (WINEPREFIX, else
// ~/.wine), under its own name and in lower case.
std::string first_windows_font(const char* const* paths, int count) {
    std::vector<std::string> list;
    std::vector<fs_path> dirs;
#if !defined(_WIN32)
    // WINEPREFIX wins over HOME, so at most one extra folder is searched; on Windows the list is
    // just the given paths.
    const char* prefix = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    if (prefix && *prefix)
        dirs.push_back(fs_path(prefix) / "drive_c" / "windows" / "Fonts");
    else if (home && *home)
        dirs.push_back(fs_path(home) / ".wine" / "drive_c" / "windows" / "Fonts");
#endif
    for (int i = 0; i < count; ++i) {
        list.push_back(paths[i]);
        std::string name = paths[i];
        // Keeps the part after the last backslash, or the whole string when there is none (npos +
        // 1 wraps to 0); "C:\\Windows\\Fonts\\SegUIVar.ttf" gives "SegUIVar.ttf", and the
        // lower-case form is added only when it differs.
        name = name.substr(name.find_last_of('\\') + 1);
        std::string lower = name;
        for (char& c : lower) c = char(std::tolower((unsigned char)c));
        for (const fs_path& d : dirs) {
            list.push_back((d / name).string());
            if (lower != name) list.push_back((d / lower).string());
        }
    }
    // Pointers are taken only after the list is complete, since growing the vector can move the
    // strings and leave earlier c_str pointers dangling.
    std::vector<const char*> ptrs;
    for (const std::string& p : list) ptrs.push_back(p.c_str());
    return first_existing_file(ptrs.data(), int(ptrs.size()));
}

const FontChoice& chosen_fonts() { return g_fonts; }

// Needs an ImGui context and marks itself loaded before any work, so a failed load is not retried
// every frame. Windows files come first; fontconfig fills only the faces still empty, trying a
// named family before a generic one.
void load_fonts() {
    if (g_fonts_loaded || !ImGui::GetCurrentContext()) return;
    g_fonts_loaded = true;
    ImGuiIO& io = ImGui::GetIO();
#if defined(KESTROME_HAVE_FREETYPE)
    io.Fonts->SetFontLoader(ImGuiFreeType::GetFontLoader());
#endif
    std::string regular = first_windows_font(kWinRegular, 3);
    std::string bold = first_windows_font(kWinBold, 3);
    std::string mono = first_windows_font(kWinMono, 3);
#if defined(KESTROME_HAVE_FONTCONFIG)
    if (regular.empty() || bold.empty() || mono.empty()) {
        if (FcInit()) {
            if (regular.empty()) regular = fc_match("Inter:weight=80", "Inter");
            if (regular.empty()) regular = fc_match("sans-serif:weight=80", nullptr);
            if (bold.empty()) bold = fc_match("Inter:weight=180", "Inter");
            if (bold.empty()) bold = fc_match("sans-serif:weight=200", nullptr);
            if (mono.empty()) mono = fc_match("JetBrains Mono:weight=80", "JetBrains Mono");
            if (mono.empty()) mono = fc_match("monospace:weight=80", nullptr);
            // Nothing else asks fontconfig; its configuration is let go.
            FcFini();
        }
    }
#endif
    // Regular and bold are added at 16 px and mono at 15 px. If regular fails, ImGui's built-in
    // font is used and flagged in g_fonts. Bold and mono fall back to the regular font with their
    // paths cleared, which log_fonts_chosen prints as "(regular)".
    KilnStyle& ks = kiln_style();
    ks.regular = add_font(regular, 16.0f);
    if (!ks.regular) {
        regular.clear();
        ks.regular = io.Fonts->AddFontDefault();
        g_fonts.builtin = true;
    }
    ks.bold = add_font(bold, 16.0f);
    if (!ks.bold) bold.clear();
    ks.mono = add_font(mono, 15.0f);
    if (!ks.mono) mono.clear();
    if (!ks.bold) ks.bold = ks.regular;
    if (!ks.mono) ks.mono = ks.regular;
    io.FontDefault = ks.regular;
    g_fonts.regular = regular;
    g_fonts.bold = bold;
    g_fonts.mono = mono;
}

void log_fonts_chosen() {
    const FontChoice& f = g_fonts;
    log_message(log_info, "Fonts: regular %s, bold %s, monospace %s",
                f.regular.empty() ? "(built-in)" : f.regular.c_str(), f.bold.empty() ? "(regular)" : f.bold.c_str(),
                f.mono.empty() ? "(regular)" : f.mono.c_str());
}

// Drops the font pointers and resets the once-only and last-theme markers, so the next load_fonts
// loads again and the next update_theme re-applies. The atlas itself is not touched here.
void unload_fonts() {
    KilnStyle& ks = kiln_style();
    ks.regular = ks.bold = ks.mono = nullptr;
    g_fonts = FontChoice();
    g_fonts_loaded = false;
    g_last_scale = -1;
    g_last_accent = -1;
}

ImFont* font_regular() { return kiln_regular(); }
ImFont* font_bold() { return kiln_bold(); }
ImFont* font_mono() { return kiln_mono(); }
float font_px(float n) { return kfont_px(n); }
void push_font(ImFont* font, float n) { ImGui::PushFont(font, kfont_px(n)); }

// --- style and accents -----------------------------------------------------------

int clamp_accent(int index) { return std::clamp(index, 0, accent_count - 1); }
const char* accent_name(int index) { return kAccents[clamp_accent(index)].name; }
ImU32 accent_colour(int index) { return kAccents[clamp_accent(index)].colour; }
ImU32 accent_light_colour(int index) { return kAccents[clamp_accent(index)].light; }
ImU32 accent_dark_colour(int index) { return kAccents[clamp_accent(index)].dark; }
int current_accent() { return g_accent; }

namespace {

// Writes into the given style and takes its accent colours from kiln_style, so apply_accent must
// store the accent before the colours are correct. Popups are 98% opaque, and resize grips, tabs
// and child backgrounds are fully transparent.
void apply_colours(ImGuiStyle& st) {
    const KilnStyle& ks = kiln_style();
    ImVec4* c = st.Colors;
    c[ImGuiCol_Text] = col(kText);
    c[ImGuiCol_TextDisabled] = col(kTextDisabled);
    c[ImGuiCol_WindowBg] = col(kWindowBg);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = col(IM_COL32(0x14, 0x17, 0x1D, 0xFF));
    c[ImGuiCol_PopupBg].w = 0.98f;
    c[ImGuiCol_Border] = col(white(26));
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = col(kFrameBg);
    c[ImGuiCol_FrameBgHovered] = col(blend(kFrameBg, ks.accent_dark, 0.30f));
    c[ImGuiCol_FrameBgActive] = col(blend(kFrameBg, ks.accent_dark, 0.48f));
    c[ImGuiCol_TitleBg] = col(kWindowBg);
    c[ImGuiCol_TitleBgCollapsed] = col(kWindowBg);
    c[ImGuiCol_MenuBarBg] = col(kWindowBg);
    c[ImGuiCol_TitleBgActive] = col(rgb(0x151518));
    c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ScrollbarGrab] = col(white(26));
    c[ImGuiCol_ScrollbarGrabHovered] = col(white(46));
    c[ImGuiCol_ScrollbarGrabActive] = col(ks.accent_dark);
    c[ImGuiCol_CheckMark] = col(ks.accent_light);
    c[ImGuiCol_SliderGrab] = col(ks.accent);
    c[ImGuiCol_SliderGrabActive] = col(ks.accent_light);
    c[ImGuiCol_Button] = col(kButton);
    c[ImGuiCol_ButtonHovered] = col(kButtonHovered);
    c[ImGuiCol_ButtonActive] = col(ks.accent_dark);
    c[ImGuiCol_Header] = col(ks.accent_soft);
    c[ImGuiCol_HeaderHovered] = col(white(14));
    c[ImGuiCol_HeaderActive] = col(with_alpha(ks.accent, 0.26f));
    c[ImGuiCol_Separator] = col(white(14));
    c[ImGuiCol_SeparatorHovered] = col(ks.accent_dark);
    c[ImGuiCol_SeparatorActive] = col(ks.accent);
    c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ResizeGripHovered] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ResizeGripActive] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_TabHovered] = col(white(14));
    c[ImGuiCol_Tab] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_TabDimmed] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_TabSelected] = col(kButton);
    c[ImGuiCol_TabDimmedSelected] = col(kButton);
    c[ImGuiCol_PlotLines] = col(ks.accent);
    c[ImGuiCol_PlotLinesHovered] = col(ks.accent_light);
    c[ImGuiCol_PlotHistogram] = col(ks.accent_dark);
    c[ImGuiCol_PlotHistogramHovered] = col(ks.accent);
    c[ImGuiCol_TableHeaderBg] = col(white(12));
    c[ImGuiCol_TableBorderStrong] = col(white(26));
    c[ImGuiCol_TableBorderLight] = col(white(14));
    c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_TableRowBgAlt] = col(white(6));
    c[ImGuiCol_TextSelectedBg] = col(with_alpha(ks.accent, 0.32f));
    c[ImGuiCol_DragDropTarget] = col(ks.accent);
    c[ImGuiCol_NavCursor] = col(ks.accent_dark);
    c[ImGuiCol_ModalWindowDimBg] = col(IM_COL32(0x06, 0x07, 0x0A, 190));
}

}  // namespace

// Starts from a fresh dark style each time and assigns it whole, so any earlier change to the live
// style is lost. The font size is round(13.5 × scale) with a floor of 1: scale 1 gives 14 and
// scale 0.5 gives round(6.75), which is 7. Both base-size fields get the same value, and each
// metric is multiplied by the scale.
void apply_style() {
    if (!ImGui::GetCurrentContext()) return;
    float s = kiln_style().s;
    ImGuiStyle st;
    ImGui::StyleColorsDark(&st);
    float font = std::max(std::round(13.5f * s), 1.0f);
    st.FontSizeBase = font;
    st._NextFrameFontSizeBase = font;
    st.DisabledAlpha = 0.42f;
    st.WindowPadding = ImVec2(12 * s, 12 * s);
    // The scaled padding is kept in kiln_style for code that reads it from there.
    kiln_style().window_padding = st.WindowPadding;
    st.WindowRounding = 0;
    st.WindowBorderSize = 0;
    st.ChildRounding = 6 * s;
    st.ChildBorderSize = 0;
    st.PopupRounding = 9 * s;
    st.PopupBorderSize = 1;
    st.FramePadding = ImVec2(9 * s, 5 * s);
    st.FrameRounding = 6 * s;
    st.FrameBorderSize = 1;
    st.ItemSpacing = ImVec2(8 * s, 7 * s);
    st.ItemInnerSpacing = ImVec2(6 * s, 5 * s);
    st.CellPadding = ImVec2(7 * s, 4 * s);
    st.IndentSpacing = 15 * s;
    st.ScrollbarSize = 11 * s;
    st.ScrollbarRounding = 4 * s;
    st.GrabMinSize = 10 * s;
    st.GrabRounding = 4 * s;
    st.TabRounding = 6 * s;
    apply_colours(st);
    ImGui::GetStyle() = st;
}

// The soft variant is the main colour at 15% alpha. Without an ImGui context only kiln_style
// changes, and apply_style picks the colours up later.
void apply_accent(int index) {
    int i = clamp_accent(index);
    g_accent = i;
    KilnStyle& ks = kiln_style();
    ks.accent = kAccents[i].colour;
    ks.accent_light = kAccents[i].light;
    ks.accent_dark = kAccents[i].dark;
    ks.accent_soft = with_alpha(kAccents[i].colour, 0.15f);
    if (ImGui::GetCurrentContext()) apply_colours(ImGui::GetStyle());
}

// --- text --------------------------------------------------------------------

const char* format_size_short(uint64_t bytes) {
    // Divides by 1024 until below 1024 or at TB, so anything larger stays in TB. Bytes print as a
    // whole number, values under 10 with two decimals and the rest with one: 512 gives "512 B",
    // 1536 gives "1.50 KB" and 20480 gives "20.0 KB". The result lives in a rotating buffer.
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = double(bytes);
    int u = 0;
    while (v >= 1024.0 && u < 4) {
        v /= 1024.0;
        ++u;
    }
    char* b = rotating128();
    if (u == 0)
        std::snprintf(b, 128, "%.0f %s", v, units[u]);
    else if (v < 10)
        std::snprintf(b, 128, "%.2f %s", v, units[u]);
    else
        std::snprintf(b, 128, "%.1f %s", v, units[u]);
    return b;
}

const char* format_count(long long n) {
    char digits[32];
    // The magnitude is negated in unsigned arithmetic, so the most negative long long still yields
    // its digits.
    unsigned long long m = n < 0 ? 0ull - (unsigned long long)n : (unsigned long long)n;
    int len = std::snprintf(digits, sizeof digits, "%llu", m);
    char* b = rotating128();
    int o = 0;
    if (n < 0) b[o++] = '-';
    // A comma goes before each digit whose count of remaining digits is a multiple of three: with
    // 1234567 (7 digits) commas come before the second and fifth digits, giving "1,234,567", and
    // -1000 gives "-1,000". Stopping at 126 leaves room for the terminator.
    for (int i = 0; i < len && o < 126; ++i) {
        if (i > 0 && (len - i) % 3 == 0) b[o++] = ',';
        b[o++] = digits[i];
    }
    b[o] = 0;
    return b;
}

// Returns a copy of the text when it fits and is under 512 bytes. Otherwise, and only when it has
// more than six characters, it tries "head...tail" forms, shrinking the longer side first. For 10
// characters it tries 5+5, 5+4, 4+4, 4+3 and 3+3, returns the first that fits, and falls back to
// "...". width_of decides what fits.
const char* shorten_with(const char* text, float width, float (*width_of)(const char*, int, void*), void* user) {
    char* b = rotating512();
    if (!text) text = "";
    int len = int(std::strlen(text));
    if (len < 512 && width_of(text, len, user) <= width) {
        std::memcpy(b, text, size_t(len) + 1);
        return b;
    }
    // Character starts (UTF-8), so a cut never splits a character.
    std::vector<int> starts;
    for (int i = 0; i < len; ++i)
        if (!utf8_continuation((unsigned char)text[i])) starts.push_back(i);
    int count = int(starts.size());
    if (count > 6) {
        int head = count / 2, tail = count / 2;
        while (head + tail >= 6) {
            int head_bytes = starts[head];
            int tail_from = starts[count - tail];
            // Forms longer than the buffer are passed over, never cut.
            if (head_bytes + 3 + (len - tail_from) < 512) {
                std::snprintf(b, 512, "%.*s...%s", head_bytes, text, text + tail_from);
                if (width_of(b, int(std::strlen(b)), user) <= width) return b;
            }
            if (head > tail)
                --head;
            else
                --tail;
        }
    }
    std::snprintf(b, 512, "...");
    return b;
}

namespace {
// Carries the font and size through the void* of shorten_with.
struct MeasureFont {
    ImFont* font;
    float size;
};
// Without a font it estimates half the size per byte, so 10 bytes at size 14 measure 70. The huge
// wrap width keeps the text on one line.
float measure(const char* text, int n, void* user) {
    auto* m = static_cast<MeasureFont*>(user);
    if (!m->font) return float(n) * m->size * 0.5f;
    return m->font->CalcTextSizeA(m->size, 1e30f, 0.0f, text, text + n).x;
}
}  // namespace

const char* shorten(const char* text, float width, float font_size) {
    // The regular font is used only inside a GUI context; otherwise measure's estimate applies.
    MeasureFont m{ImGui::GetCurrentContext() ? kiln_regular() : nullptr, font_size};
    return shorten_with(text, width, measure, &m);
}

// --- shared widgets --------------------------------------------------------------

float button_width(const char* label, int icon) {
    // Returns scaled pixels: the bold label width at 12.5, plus 26 × scale of padding and 20 ×
    // scale more for an icon.
    float s = kiln_style().s;
    float w = kiln_text_size(kiln_bold(), kfont_px(12.5f), label ? label : "").x;
    return 26 * s + w + (icon ? 20 * s : 0);
}

bool button(const char* id, const char* label, ImVec2 size, bool enabled, int style, int icon) {
    float s = kiln_style().s;
    const KilnStyle& ks = kiln_style();
    // Given sizes are unscaled and multiplied by the scale; a zero or negative width is taken from
    // button_width, and a zero or negative height becomes 28 × scale.
    ImVec2 sz(size.x > 0 ? size.x * s : button_width(label, icon), size.y > 0 ? size.y * s : 28 * s);
    ImVec2 p = ImGui::GetCursorScreenPos();
    // Rounding puts the drawn rectangle and text on whole pixels.
    p = ImVec2(std::round(p.x), std::round(p.y));
    ImGui::PushID(id);
    if (!enabled) ImGui::BeginDisabled();
    // Wrapping the hit area in BeginDisabled keeps a disabled button from being clicked, and hover
    // and hold are also forced false when disabled.
    bool clicked = ImGui::InvisibleButton("##b", sz);
    if (!enabled) ImGui::EndDisabled();
    // This ID is what hover_amount is given to key this button's hover value.
    ImGuiID key = ImGui::GetItemID();
    bool hov = enabled && ImGui::IsItemHovered();
    bool held = enabled && ImGui::IsItemActive();
    ImGui::PopID();
    float h = hover_amount(key, hov, 16);
    ImU32 fill, border = 0, text;
    switch (style) {
        case button_plain:
            fill = blend(kButton, kButtonHovered, h);
            border = white(26);
            text = kText;
            break;
        case button_primary:
            fill = blend(ks.accent, ks.accent_light, h);
            text = kWhite;
            break;
        case button_quiet:
            fill = with_alpha(kButtonHovered, std::clamp(0.9f * h, 0.0f, 1.0f));
            border = h > 0.02f ? white(14) : 0;
            text = hov ? kText : kSecondary;
            break;
        case button_danger:
            fill = blend(IM_COL32(0xFF, 0x7A, 0x98, 40), IM_COL32(0xFF, 0x7A, 0x98, 86), h);
            border = IM_COL32(0xFF, 0x7A, 0x98, 127);
            text = kRose;
            break;
        default:
            fill = kButton;
            border = white(26);
            text = kText;
            break;
    }
    // While held, the fill moves 18% toward the frame background's RGB, keeping the fill's own
    // alpha.
    if (held) fill = blend(fill, (fill & IM_COL32_A_MASK) | (kFrameBg & ~IM_COL32_A_MASK), 0.18f);
    if (!enabled) {
        fill = with_alpha(fill, 0.4f);
        border = with_alpha(border, 0.4f);
        text = kTextDisabled;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 q(p.x + sz.x, p.y + sz.y);
    float r = 6 * s;
    dl->AddRectFilled(p, q, fill, r);
    // Drawn only when the border has alpha; primary buttons leave it 0, and quiet ones show a
    // border only once hovered.
    if ((border >> IM_COL32_A_SHIFT) & 0xFF) dl->AddRect(p, q, border, r, 0, 1.0f);
    float fp = kfont_px(12.5f);
    ImVec2 ts = kiln_text_size(kiln_bold(), fp, label ? label : "");
    float icon_w = icon ? 16 * s : 0;
    float gap = icon && label && *label ? 7 * s : 0;
    float total = icon_w + gap + ts.x;
    // Icon, gap and label are centred as one group; the gap exists only when both an icon and a
    // non-empty label are present.
    float x = std::round(p.x + (sz.x - total) * 0.5f);
    float cy = p.y + sz.y * 0.5f;
    if (icon) draw_icon(dl, icon, ImVec2(x + icon_w * 0.5f, cy), 16 * s, text);
    if (label && *label) dl->AddText(kiln_bold(), fp, ImVec2(x + icon_w + gap, std::round(cy - ts.y * 0.5f)), text, label);
    return clicked && enabled;
}

// A fraction of 0 or more fills that share of the width, capped at 1 and skipped below one pixel.
// A negative fraction draws a block of 32% of the width swinging with sin(2t): for width 200 the
// block is 64 wide and its left edge moves between 0 and 136. Sizes are unscaled; the Dummy
// reserves at least 1×1.
void progress_bar(float fraction, float width, float height, ImU32 colour) {
    float s = kiln_style().s;
    float w = width * s, h = height * s;
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(std::max(w, 1.0f), std::max(h, 1.0f)));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 c = colour ? colour : kiln_style().accent;
    ImVec2 q(p.x + w, p.y + h);
    dl->AddRectFilled(p, q, kFrameBg, h * 0.5f);
    if (fraction >= 0) {
        float fw = w * std::min(fraction, 1.0f);
        if (fw > 1) dl->AddRectFilled(p, ImVec2(p.x + fw, q.y), c, h * 0.5f);
    } else {
        float block = 0.32f * w;
        float t = float(ImGui::GetTime());
        float left = (std::sin(2 * t) * 0.5f + 0.5f) * (w - block);
        dl->PushClipRect(p, q, true);
        dl->AddRectFilled(ImVec2(p.x + left, p.y), ImVec2(p.x + left + block, q.y), with_alpha(c, 0.85f), h * 0.5f);
        dl->PopClipRect();
    }
}

// The value is formatted into a rotating buffer, so it is cut at 127 characters. The label sits at
// the left and the value is right-aligned in mono, but never starts left of 70 × scale. It is
// clipped from 66 × scale to the right edge, so a long value is cut, not laid over the label.
void label_value_row(const char* label, ImU32 colour, const char* format, ...) {
    float s = kiln_style().s;
    char* value = rotating128();
    va_list args;
    va_start(args, format);
    std::vsnprintf(value, 128, format ? format : "", args);
    va_end(args);
    ImVec2 p = ImGui::GetCursorScreenPos();
    p = ImVec2(std::round(p.x), std::round(p.y));
    float avail = ImGui::GetContentRegionAvail().x;
    float fp = kfont_px(12.5f);
    float row_h = 12.5f * s + 5 * s;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(kiln_regular(), fp, ImVec2(p.x, p.y + 2 * s), kSecondary, label ? label : "");
    ImVec2 vs = kiln_text_size(kiln_mono(), fp, value);
    float x = std::max(p.x + avail - vs.x, p.x + 70 * s);
    ImVec4 clip(p.x + 66 * s, p.y, p.x + avail, p.y + row_h);
    dl->AddText(kiln_mono(), fp, ImVec2(std::round(x), p.y + 2 * s), colour, value, nullptr, 0.0f, &clip);
    ImGui::Dummy(ImVec2(std::max(avail, 1.0f), row_h));
}

// Padding is 10 × scale wide and 4 × scale tall; key_cap insets its text by half of that on each
// side.
ImVec2 key_cap_size(const char* keys) {
    float s = kiln_style().s;
    ImVec2 ts = kiln_text_size(kiln_mono(), kfont_px(11), keys ? keys : "");
    return ImVec2(ts.x + 10 * s, ts.y + 4 * s);
}

void key_cap(const char* keys) {
    float s = kiln_style().s;
    ImVec2 p = ImGui::GetCursorScreenPos();
    p = ImVec2(std::round(p.x), std::round(p.y));
    ImVec2 sz = key_cap_size(keys);
    ImGui::Dummy(sz);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 q(p.x + sz.x, p.y + sz.y);
    dl->AddRectFilled(p, q, kButton, 3.5f * s);
    dl->AddRect(p, q, white(26), 3.5f * s, 0, 1.0f);
    dl->AddText(kiln_mono(), kfont_px(11), ImVec2(p.x + 5 * s, p.y + 2 * s), kSecondary, keys ? keys : "");
}

void wrapped_text(const char* text, ImU32 colour, float size, float wrap_x) {
    push_font(font_regular(), size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(wrap_x);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void mono_text(const char* text, ImU32 colour, float size) {
    ImGui::PushFont(kiln_mono(), kfont_px(size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// --- hooks -------------------------------------------------------------------

namespace {
void toast_hook(int level, const std::string& text, int duration_ms) {
    // Error and above become error toasts, exactly warning a warning toast, and every other level
    // a success toast. Passing the text as "%s" keeps any % in it from being read as a format.
    ToastType type = level >= log_error ? ToastType::error : level == log_warning ? ToastType::warning : ToastType::success;
    notify(type, duration_ms, "%s", text.c_str());
}
// Returns 0 before an ImGui context exists, so the log clock can be called at any time.
double gui_time() { return ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0; }
}  // namespace

void install_interface_hooks() {
    set_notify_hook(toast_hook);
    set_log_clock(gui_time);
}

// Clears both hooks set by install_interface_hooks.
void remove_interface_hooks() {
    set_notify_hook(nullptr);
    set_log_clock(nullptr);
}
