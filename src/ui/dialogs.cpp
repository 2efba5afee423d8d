// The dialogs and windows: the per-frame entry, the entry points the
// commands use, the keyboard shortcuts and about windows, and the pieces the
// copy dialog, the storage dialog and the welcome card share.
//
// [SECTION] Shared pieces
// [SECTION] Entry points
// [SECTION] Keyboard shortcuts window
// [SECTION] About window
#include "ui/dialogs.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "app/app.h"
#include "platform/folders.h"
#include "platform/files.h"

#include "toolkit/kiln.h"
#include "ui/dialogs_draw.h"
#include "ui/file_chooser.h"
#include "ui/texture_picker.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// [SECTION] Shared pieces
// ---------------------------------------------------------------------------
namespace {
struct ItemRect {
    ImVec2 min, max;
    bool enabled = true;
    int frame = -1;
};
std::map<std::string, ItemRect>& item_rects() {
    static std::map<std::string, ItemRect> rects;
    return rects;
}
}  // namespace

void note_dialog_item(const char* id, ImVec2 min, ImVec2 max, bool enabled) {
    item_rects()[id] = ItemRect{min, max, enabled, ImGui::GetFrameCount()};
}

void note_last_dialog_item(const char* id, bool enabled) {
    note_dialog_item(id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
}

bool dialog_item_enabled(const char* id) {
    auto it = item_rects().find(id);
    return it != item_rects().end() && it->second.frame == ImGui::GetFrameCount() && it->second.enabled;
}

bool dialog_item_rect(const char* id, ImVec2& min, ImVec2& max) {
    auto it = item_rects().find(id);
    if (it == item_rects().end() || it->second.frame != ImGui::GetFrameCount()) return false;
    min = it->second.min;
    max = it->second.max;
    return true;
}

bool dialog_button(const char* id, const char* label, float width, float height, bool enabled, int style) {
    float s = ui_scale();
    bool clicked = button(id, label, ImVec2(width / s, height), enabled, style);
    note_last_dialog_item(id, enabled);
    return clicked;
}

void dialog_space(float v) {
    float sp = ImGui::GetStyle().ItemSpacing.y;
    ImGui::Dummy(ImVec2(0, std::max(0.0f, px(v) - sp)));
}

const char* shorten_mono(const char* text, float width, float size) {
    struct Measure {
        float pixels;
    } m{font_px(size)};
    return shorten_with(
        text, width,
        [](const char* t, int n, void* user) {
            return kiln_text_size(font_mono(), static_cast<Measure*>(user)->pixels, t, t + n).x;
        },
        &m);
}

bool begin_dialog_popup(const char* title, float width, bool centre_every_frame, bool title_bar) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), centre_every_frame ? ImGuiCond_Always : ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(px(width), 0));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse;
    if (centre_every_frame) flags |= ImGuiWindowFlags_NoMove;
    if (!title_bar) flags |= ImGuiWindowFlags_NoTitleBar;
    ImGui::SetNextWindowSizeConstraints(ImVec2(px(width), 0), ImVec2(px(width), FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(22), px(20)));
    bool shown = ImGui::BeginPopupModal(title, nullptr, flags);
    ImGui::PopStyleVar();
    if (shown) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(8), px(4)));
    return shown;
}

void end_dialog_popup() {
    ImGui::PopStyleVar();
    ImGui::EndPopup();
}

bool path_field(const char* id, const std::string& path, const char* button_label) {
    ImVec2 top = ImGui::GetCursorScreenPos();
    top = ImVec2(std::round(top.x), std::round(top.y));
    float row = ImGui::GetContentRegionAvail().x;
    float box_w = std::max(row - px(118), px(40));
    ImVec2 box_max(top.x + box_w, top.y + px(30));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    inset_box(top, box_max, px(6), dl);
    const char* shown = shorten_mono(path.c_str(), box_w - px(20), 11);
    dl->AddText(font_mono(), font_px(11), ImVec2(top.x + px(10), top.y + px(8)), path.empty() ? kHint : kText,
                shown);
    ImGui::SetCursorScreenPos(ImVec2(box_max.x + px(8), top.y));
    bool clicked = button(id, button_label, ImVec2(110, 30));
    note_last_dialog_item(id);
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + px(38)));
    ImGui::Dummy(ImVec2(0, 0));
    return clicked;
}

void open_folder(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::create_directories(utf8_path(path), ec);
    show_folder(path);
}

// ---------------------------------------------------------------------------
// [SECTION] Entry points
// ---------------------------------------------------------------------------
void draw_logo(App& app, float height) {
    if (!gpu_valid(app.logo.texture) || app.logo.width <= 0) return;
    float h = px(height);
    float lh = app.logo.height < 2 ? 1.0f : float(app.logo.height);
    ImGui::Image(ImTextureRef(ImTextureID(gpu_native_texture(app.logo.texture))),
                 ImVec2(std::round(h * float(app.logo.width) / lh), h));
}

void draw_dialogs(App& app) {
    // The start-up request (no game folder, or --first-run) opens the copy
    // dialog on its first frame.
    if (app.open_copy_dialog) {
        app.open_copy_dialog = false;
        open_copy_dialog(app, app.copy_dialog_source, false);
    }
    draw_copy_dialog(app);
    draw_texture_picker(app);
    draw_storage_dialog(app);
    draw_shortcuts_window(app);
    draw_about_window(app);
    draw_file_chooser();
}

void open_storage_dialog(App& app) {
    app.ui.dialogs.storage.open = true;
    app.ui.dialogs.storage.measured = false;
}

void show_shortcuts_window(App& app) { app.ui.dialogs.shortcuts_requested = true; }
void show_about_window(App& app) { app.ui.dialogs.about_requested = true; }
bool shortcuts_window_shown(const App& app) { return app.ui.dialogs.shortcuts_shown; }

// ---------------------------------------------------------------------------
// [SECTION] Keyboard shortcuts window
// ---------------------------------------------------------------------------
namespace {
struct ShortcutRow {
    const char* keys;
    const char* action;
};
struct ShortcutSection {
    const char* title;
    const ShortcutRow* rows;
    int count;
};
constexpr ShortcutRow kGeneral[] = {
    {"Ctrl K", "Search every command"}, {"Ctrl O", "Open a map edit (.kst)"}, {"Ctrl S", "Save the map edit"},
    {"Ctrl E", "Export glTF"},          {"Ctrl 1 / 2", "Browser / inspector"}, {"F11", "Stage only"},
    {"F1", "This list"},
};
constexpr ShortcutRow kMaps[] = {
    {"Drag", "Look around"}, {"W A S D", "Fly"},          {"Q / E", "Down / up"},
    {"Shift", "Faster"},     {"Wheel", "Fly speed"},      {"G", "Next spawn point"},
    {"F", "Frame the selection"},
};
constexpr ShortcutRow kEditing[] = {
    {"Click", "Select"},          {"1 / 2 / 3", "Move / turn / scale"}, {"H", "Hide or show"},
    {"Delete", "Delete (props, markers)"}, {"Ctrl D", "Duplicate"}, {"Ctrl Z / Y", "Undo / redo"},
    {"Esc", "Select nothing"},   {"Hold O", "The original map (no edits)"},
};
constexpr ShortcutSection kSections[] = {
    {"General", kGeneral, int(std::size(kGeneral))},
    {"Maps", kMaps, int(std::size(kMaps))},
    {"Editing", kEditing, int(std::size(kEditing))},
};

void text_at_cursor_x(float x_from_left, const char* text, ImU32 colour, float size) {
    ImGui::SameLine(ImGui::GetCursorStartPos().x + x_from_left);
    text_sized(text, colour, size);
}
}  // namespace

void draw_shortcuts_window(App& app) {
    DialogsState& d = app.ui.dialogs;
    const char* title = "Keyboard shortcuts";
    if (d.shortcuts_requested) {
        d.shortcuts_requested = false;
        ImGui::OpenPopup(title);
    }
    d.shortcuts_shown = ImGui::IsPopupOpen(title);
    if (!begin_dialog_popup(title, 560, false)) {
        d.shortcuts_shown = false;
        return;
    }
    for (const ShortcutSection& section : kSections) {
        section_header(section.title);
        for (int i = 0; i < section.count; ++i) {
            ImGui::PushID(i);
            key_cap(section.rows[i].keys);
            text_at_cursor_x(px(140), section.rows[i].action, kSecondary, 12.5f);
            ImGui::PopID();
        }
    }
    dialog_space(8);
    bool close = button("##closeKeys", "Close");
    note_last_dialog_item("##closeKeys");
    if (close || (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(ImGuiKey_Escape, false))) {
        ImGui::CloseCurrentPopup();
        d.shortcuts_shown = false;
    }
    end_dialog_popup();
}

// ---------------------------------------------------------------------------
// [SECTION] About window
// ---------------------------------------------------------------------------
void draw_about_window(App& app) {
    DialogsState& d = app.ui.dialogs;
    const char* title = "About Kestrome";
    if (d.about_requested) {
        d.about_requested = false;
        ImGui::OpenPopup(title);
    }
    d.about_shown = ImGui::IsPopupOpen(title);
    if (!begin_dialog_popup(title, 460, false)) {
        d.about_shown = false;
        return;
    }
    draw_logo(app, 30);
    text_bold("Kestrome", kText, 17);
    wrapped_text("CrossFire map viewer, editor and exporter by Brackenfold, the people behind Emberline.", kSecondary,
                 12.5f);
    dialog_space(6);
    wrapped_text("It only reads your game files. Your edits are saved in .kst files of your own, never in the game.",
                 kMuted, 12.5f);
#if defined(_WIN32)
    wrapped_text("Built with KilnGUI and Direct3D 9.", kMuted, 12.5f);
#else
    wrapped_text("Built with KilnGUI and OpenGL 3.3.", kMuted, 12.5f);
#endif
    dialog_space(8);
    bool close = button("##closeAbout", "Close");
    note_last_dialog_item("##closeAbout");
    if (close || (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(ImGuiKey_Escape, false))) {
        ImGui::CloseCurrentPopup();
        d.about_shown = false;
    }
    end_dialog_popup();
}
