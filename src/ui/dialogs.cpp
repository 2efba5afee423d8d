// The dialogs and windows: the per-frame entry, the entry points the
// commands use, the keyboard shortcuts and about windows. The pieces the
// dialogs share are in dialogs_draw.cpp.
//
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

// ---------------------------------------------------------------------------
// [SECTION] Entry points
// ---------------------------------------------------------------------------
void draw_dialogs(App& app) {
    // The start-up request (no game folder, or --first-run) opens the copy
    // dialog on its first frame.
    if (app.open_copy_dialog) {
        // Cleared before opening, so the start-up request runs only once.
        app.open_copy_dialog = false;
        open_copy_dialog(app, app.copy_dialog_source, false);
    }
    draw_copy_dialog(app);
    draw_texture_picker(app);
    draw_storage_dialog(app);
    draw_shortcuts_window(app.ui.dialogs);
    draw_about_window(app, app.ui.dialogs);
    draw_file_chooser();
}

// Reflects the last run of draw_shortcuts_window, since that is where the flag is set.
bool shortcuts_window_shown(const App& app) { return app.ui.dialogs.shortcuts_shown; }

// ---------------------------------------------------------------------------
// [SECTION] Keyboard shortcuts window
// ---------------------------------------------------------------------------
namespace {
// One line of the shortcuts window: the key text drawn as a key cap, and what it does.
struct ShortcutRow {
    const char* keys;
    const char* action;
};
// rows points into one of the static tables below, and count is its length. Because count is taken
// with std::size, adding a row needs no count change.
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
constexpr ShortcutRow kTools[] = {
    {"N", "Measure: click two points"}, {"L", "Sightline: two points or markers"},
    {"V", "What can be seen from a spot"}, {"Esc", "Clear the tool's line, then leave it"},
};
// Sections are drawn in this order, each under its title.
constexpr ShortcutSection kSections[] = {
    {"General", kGeneral, int(std::size(kGeneral))},
    {"Maps", kMaps, int(std::size(kMaps))},
    {"Editing", kEditing, int(std::size(kEditing))},
    {"Measuring", kTools, int(std::size(kTools))},
};

// SameLine takes an offset from the window's content start, not from the last item. Every action
// therefore begins in the same column, whatever the key cap's width.
void text_at_cursor_x(float x_from_left, const char* text, ImU32 colour, float size) {
    ImGui::SameLine(ImGui::GetCursorStartPos().x + x_from_left);
    text_sized(text, colour, size);
}
}  // namespace

void draw_shortcuts_window(DialogsState& d) {
    const char* title = "Keyboard shortcuts";
    // A one-shot request, cleared on the frame it opens the popup.
    if (d.shortcuts_requested) {
        d.shortcuts_requested = false;
        ImGui::OpenPopup(title);
    }
    // Set before begin, so callers see this frame's popup state. It is cleared below when the
    // popup fails to begin or is closed.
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
            // px(140) fixes the action column, scaled with the interface.
            text_at_cursor_x(px(140), section.rows[i].action, kSecondary, 12.5f);
            ImGui::PopID();
        }
    }
    dialog_space(8);
    bool close = button("##closeKeys", "Close");
    // Noted so interface tests can find and click the Close button.
    note_last_dialog_item("##closeKeys");
    // Escape closes the window only while it or a child has focus. A held key does not repeat.
    if (close || (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(ImGuiKey_Escape, false))) {
        ImGui::CloseCurrentPopup();
        d.shortcuts_shown = false;
    }
    end_dialog_popup();
}

// ---------------------------------------------------------------------------
// [SECTION] About window
// ---------------------------------------------------------------------------
void draw_about_window(const App& app, DialogsState& d) {
    const char* title = "About Kestrome";
    if (d.about_requested) {
        d.about_requested = false;
        ImGui::OpenPopup(title);
    }
    // Same pattern as the shortcuts window: the flag follows ImGui's popup state and is cleared
    // when the popup fails to begin or is closed.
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
    // The backend named follows the build platform.
    wrapped_text("Built with KilnGUI and Direct3D 9.", kMuted, 12.5f);
#else
    wrapped_text("Built with KilnGUI and OpenGL 3.3.", kMuted, 12.5f);
#endif
    dialog_space(8);
    bool close = button("##closeAbout", "Close");
    note_last_dialog_item("##closeAbout");
    // Escape closes the window only while it or a child has focus, the same as the shortcuts
    // window.
    if (close || (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(ImGuiKey_Escape, false))) {
        ImGui::CloseCurrentPopup();
        d.about_shown = false;
    }
    end_dialog_popup();
}
