// The welcome card, drawn over the stage while nothing is open: the
// program's name, the next thing to do (copy the game files, watch the game
// folder being read, reopen a recent file or browse) and what the program
// can do.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/edit_flows.h"
#include "library/install.h"
#include "toolkit/kiln.h"
#include "ui/commands.h"
#include "ui/dialogs.h"
#include "ui/dialogs_draw.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace {

// The number of entries per category, counted once per installed library.
struct CategoryCounts {
    // The cache key: the counts are recomputed whenever the library address, its entry count or
    // its root differs from these.
    const AssetLibrary* library = nullptr;
    std::size_t entries = 0;
    std::string root;
    // One slot for each category 0 to 9.
    long long count[10] = {};
};

const long long* category_counts(const AssetLibrary& lib) {
    static CategoryCounts cache;
    // Any change in the key triggers a full recount of every entry.
    if (cache.library != &lib || cache.entries != lib.entries.size() || cache.root != lib.root) {
        cache.library = &lib;
        cache.entries = lib.entries.size();
        cache.root = lib.root;
        // The counts are zeroed before the recount, so nothing from the previous library remains.
        std::fill(std::begin(cache.count), std::end(cache.count), 0);
        for (const AssetRef& e : lib.entries)
            if (e.category >= 0 && e.category < 10) ++cache.count[e.category];
    }
    // This returns the static cache's array, which stays valid between calls.
    return cache.count;
}

int category_icon(int category) {
    switch (category) {
    // Only categories 0, 4 and 6 have their own icons; these are the ones the Browse list shows.
    // Every other category gets the file icon.
    case 0: return icon_map;
    case 4: return icon_box;
    case 6: return icon_texture;
    default: return icon_file;
    }
}

// An accent bar 3 wide from 2 to 17 below the line's top, the title 10 to
// its right in text colour at 14.5.
void column_title(const char* title, bool bar = true) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float x = p.x;
    if (bar) {
        dl->AddRectFilled(ImVec2(std::round(p.x), std::round(p.y + px(2))),
                          ImVec2(std::round(p.x + px(3)), std::round(p.y + px(17))), kiln_style().accent, px(1));
        x += px(3) + px(10);
    }
    float F = font_px(14.5f);
    dl->AddText(font_regular(), F, ImVec2(std::round(x), std::round(p.y + px(1))), kText, title);
    // The Dummy reserves 3 by 19: the line's height, but only the bar's width. The title text
    // itself takes no layout width.
    ImGui::Dummy(ImVec2(px(3), px(19)));
}

void hint_line(const char* text, float width) {
    // The text is shortened with the same font_px(11) size that text_sized draws it at, so the
    // measured width matches what is drawn.
    text_sized(shorten(text, width, font_px(11)), kHint, 11);
}

void open_column(App& app, float c) {
    DialogsState& d = app.ui.dialogs;
    const Settings& s = app.settings;
    const bool loaded = app.library == LibraryState::loaded;
    column_title("Open");
    dialog_space(4);
    // While the loader is busy, progress replaces the copy buttons.
    if (app.loader && app.loader->busy.load()) {
        text_sized("Reading your CrossFire folder...", kSecondary, 12.5f);
        const int total = app.loader->archives_total.load();
        // With no total known yet the fraction is −1, which makes progress_bar show a moving
        // block. For example, 3 of 12 archives gives 0.25.
        const float fraction = total > 0 ? float(app.loader->archives_done.load()) / float(total) : -1.0f;
        // c is already scaled, and progress_bar multiplies its width by s, so c is divided by
        // ui_scale first.
        progress_bar(fraction, c / ui_scale(), 6);
        dialog_space(3);
        std::string progress = progress_text(*app.loader);
        hint_line(progress.c_str(), c);
    } else {
        // The primary style marks this as the next step until a library is loaded; after that it
        // is a plain button.
        if (dialog_button("##welcomeFolder", s.setup_done ? "Copy from another CrossFire folder..." : "Copy the game files...",
                          c, 38, true, loaded ? button_plain : button_primary))
            run_command(app, cmd_copy_game_files);
        dialog_space(2);
        if (loaded) {
            hint_line(app.assets.root.c_str(), c);
        } else {
            // guess_install runs once and its result is kept in the dialogs state. An empty result
            // is kept too, so the search is not repeated every frame.
            if (!d.guess_known) {
                d.guess_known = true;
                d.guess = guess_install();
            }
            if (!d.guess.empty()) {
                if (dialog_button("##welcomeGuess", "Copy from the install found on this PC", c, 30, true, button_quiet))
                    open_copy_dialog(app, d.guess, false);
                hint_line(d.guess.c_str(), c);
            } else {
                text_sized("Pick the folder that holds crossfire.exe and server.dll.", kHint, 11);
            }
        }
    }
    dialog_space(14);
    // Recent files and Browse appear only once a library is loaded.
    if (!loaded) return;
    if (s.recent.empty()) {
        column_title("Browse", false);
        if (dialog_button("##welcomeKst", "Open a map edit (.kst)...", c, 28, true, button_quiet))
            run_command(app, cmd_open_map_edit);
        const long long* counts = category_counts(app.assets);
        // Only categories 0, 4 and 6 are offered, each skipped when it has no entries.
        for (int category : {0, 4, 6}) {
            if (counts[category] <= 0) continue;
            char label[64];
            // A label longer than 63 characters is cut short by snprintf.
            std::snprintf(label, sizeof label, "%s  %s", category_name(category), format_count(counts[category]));
            // PushID(category) gives each row's shared "##browse" id a distinct identity.
            ImGui::PushID(category);
            // The size is unscaled here too, because button multiplies by s inside.
            bool clicked = button("##browse", label, ImVec2(c / ui_scale(), 28), true, button_quiet, category_icon(category));
            note_last_dialog_item(category == 0 ? "##browse0" : category == 4 ? "##browse4" : "##browse6");
            ImGui::PopID();
            if (clicked) browser_show_category(app, category);
        }
        return;
    }
    column_title("Recent");
    dialog_space(2);
    // At most six recent files are listed.
    const int rows = int(std::min<std::size_t>(s.recent.size(), 6));
    std::string chosen;
    for (int i = 0; i < rows; ++i) {
        const std::string& path = s.recent[std::size_t(i)];
        ImGui::PushID(i);
        ImVec2 p = ImGui::GetCursorScreenPos();
        // The click is only remembered here; open_recent runs after the loop, once every row has
        // been drawn.
        if (ImGui::InvisibleButton("##recent", ImVec2(c, px(34)))) chosen = path;
        note_dialog_item(kiln_format("##recent%d", i), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (ImGui::IsItemHovered())
            dl->AddRectFilled(p, ImVec2(p.x + c, p.y + px(34)), IM_COL32(0xFF, 0xFF, 0xFF, 14), px(6));
        draw_icon(dl, icon_file, ImVec2(p.x + px(12), p.y + px(17)), px(13), kMuted);
        // The name is the text after the last '/' or '\'; a path with neither is shown whole.
        std::size_t slash = path.find_last_of("/\\");
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        dl->AddText(font_regular(), font_px(12.5f), ImVec2(p.x + px(28), p.y + px(3)), kText,
                    shorten(name.c_str(), c - px(32), font_px(12.5f)));
        // The full path is shortened in the monospace font at 11, below the name.
        dl->AddText(font_mono(), font_px(11), ImVec2(p.x + px(28), p.y + px(18)), kHint,
                    shorten_mono(path.c_str(), c - px(32), 11));
        ImGui::PopID();
    }
    if (!chosen.empty()) open_recent(app, chosen);
}

constexpr const char* kCanDo[] = {
    "Walk any map in 3D with its textures, lighting, spawns and cameras",
    "Move, turn, scale or hide pieces of the map and its spawns",
    "Place the game's props, or your own OBJ models",
    "Swap textures, with the game's or your own PNGs",
    "Add team spawns, camera spots and notes",
    "Save a small .kst to share; export glTF or OBJ for Blender",
};

void can_do_column(App& app, float right_edge) {
    column_title("What you can do");
    dialog_space(4);
    const float x0 = ImGui::GetCursorScreenPos().x;
    for (const char* line : kCanDo) {
        ImVec2 p = ImGui::GetCursorScreenPos();
        draw_icon(ImGui::GetWindowDrawList(), icon_check, ImVec2(p.x + px(8), p.y + px(9)), px(13), kGreen);
        ImGui::SetCursorScreenPos(ImVec2(p.x + px(24), p.y));
        // right_edge is a screen x, and PushTextWrapPos takes window coordinates, so the window's
        // x is subtracted.
        wrapped_text(line, kSecondary, 12.5f, right_edge - ImGui::GetWindowPos().x);
        // The cursor returns to the column's left edge after the indented, wrapped line.
        ImGui::SetCursorScreenPos(ImVec2(x0, ImGui::GetCursorScreenPos().y));
        dialog_space(3);
    }
    dialog_space(8);
    // The width is taken from the label, so this button is only as wide as its text.
    if (dialog_button("##welcomeKeys", "Keyboard shortcuts", button_width("Keyboard shortcuts"), 28, true,
                      button_quiet))
        run_command(app, cmd_shortcuts);
}

}  // namespace

void draw_welcome_card(App& app) {
    const ImGuiIO& io = ImGui::GetIO();
    // The stage is in framebuffer pixels and is divided by the framebuffer scale to get GUI
    // coordinates; a scale of 0 or less counts as 1. For example, a stage 2560 wide at scale 2 is
    // 1280.
    const float sx = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    const float sy = io.DisplayFramebufferScale.y > 0 ? io.DisplayFramebufferScale.y : 1.0f;
    const ImVec2 r0(app.stage.left / sx, app.stage.top / sy), r1(app.stage.right / sx, app.stage.bottom / sy);
    const float rw = r1.x - r0.x, rh = r1.y - r0.y;
    // The card is at most 760 by 520, with at least 24 on every side. For example, a 600-wide
    // stage at s 1 gives W 552.
    const float W = std::min(rw - px(48), px(760)), H = std::min(rh - px(48), px(520));
    // On a stage too small for a 200 by 160 card, nothing is drawn and no window is begun.
    if (W < px(200) || H < px(160)) return;
    // The card is centred across, and placed 42% of the way down the spare height. For example, rh
    // 700 and H 520 give 180 × 0.42 = 75.6, rounded to 76.
    const float left = std::round(r0.x + (rw - W) * 0.5f), top = std::round(r0.y + (rh - H) * 0.42f);

    ImGui::SetNextWindowPos(ImVec2(left, top));
    ImGui::SetNextWindowSize(ImVec2(W, H));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoFocusOnAppearing;
    const bool shown = ImGui::Begin("##welcome", nullptr, flags);
    // Both style vars are popped right after Begin, since they only matter while the window
    // begins.
    ImGui::PopStyleVar(2);
    if (!shown) {
        ImGui::End();
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(8), px(4)));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The clip is lifted to the full screen while the card is drawn, so nothing card draws beyond
    // the window's bounds is cut off.
    dl->PushClipRectFullScreen();
    card(ImVec2(left, top), ImVec2(left + W, top + H), px(9), IM_COL32(0x0A, 0x0A, 0x0C, 246), true, dl);
    dl->PopClipRect();

    // Header: the logo, "Kestrome" and the line below it.
    float x = left + px(30);
    const float y = top + px(30);
    float logo_h = 0;
    if (gpu_valid(app.logo.texture) && app.logo.width > 0) {
        logo_h = px(34);
        // A logo height below 2 counts as 1, which keeps the division from being by zero. The
        // width follows the aspect ratio: a 256 by 128 logo at 34 high is 68 wide.
        const float lh = app.logo.height < 2 ? 1.0f : float(app.logo.height);
        const float lw = std::round(logo_h * float(app.logo.width) / lh);
        dl->AddImage(ImTextureRef(ImTextureID(gpu_native_texture(app.logo.texture))), ImVec2(x, y),
                     ImVec2(x + lw, y + logo_h));
        x += lw + px(14);
    }
    const float name_px = font_px(30), line_px = font_px(13.5f);
    dl->AddText(font_bold(), name_px, ImVec2(x, y), kText, "Kestrome");
    const float name_h = kiln_text_size(font_bold(), name_px, "Kestrome").y;
    dl->AddText(font_regular(), line_px, ImVec2(x, std::round(y + name_h)), kMuted,
                "CrossFire map editor by Brackenfold");
    // The header is as tall as the taller of the logo and the name plus one subtitle line.
    const float header_h = std::max(logo_h, name_h + kiln_text_size(font_regular(), line_px, "C").y);

    // The two columns.
    const float c = std::floor((W - px(90)) * 0.5f);
    const float cols_top = std::round(y + header_h + px(22));
    ImGui::SetCursorScreenPos(ImVec2(left + px(30), cols_top));
    ImGui::BeginGroup();
    open_column(app, c);
    ImGui::EndGroup();
    // The right column starts at the left margin, plus one column, plus the gap.
    const float right_x = left + px(60) + c;
    ImGui::SetCursorScreenPos(ImVec2(right_x, cols_top));
    ImGui::BeginGroup();
    // The right column wraps its text at its own right edge, one column width past right_x.
    can_do_column(app, right_x + c);
    ImGui::EndGroup();

    // Footer.
    const char* footer = "The game is never changed: a .kst holds only your edits, and opens on anyone's own install.";
    const float fp = font_px(11);
    const ImVec2 fs = kiln_text_size(font_regular(), fp, footer);
    // The footer is centred across and sits 22 pixels above the card's bottom.
    dl->AddText(font_regular(), fp, ImVec2(std::round(left + (W - fs.x) * 0.5f), std::round(top + H - px(22))), kHint,
                footer);
    // This pops the ItemSpacing pushed after Begin, before End.
    ImGui::PopStyleVar();
    ImGui::End();
}
