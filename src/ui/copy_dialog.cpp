// The copy dialog "Game files": pick the CrossFire folder and the copy's
// folder, see what the copy takes, run it with progress, and switch the
// program to the copy. Also the update after a game patch (update mode).
//
// [SECTION] Rules
// [SECTION] Opening and adopting
// [SECTION] Pages
// [SECTION] Frame
#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "app/library_flow.h"
#include "app/view_requests.h"
#include "app/browse_flows.h"
#include "app/edit_flows.h"
#include "base/log.h"
#include "library/install.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "scene/map_open.h"
#include "toolkit/kiln.h"
#include "ui/dialogs.h"
#include "ui/dialogs_draw.h"
#include "ui/file_chooser.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace fs = std::filesystem;

namespace {
// Null unless set_game_folder_picker installed a test picker. pick_folder checks it first, so a
// test never reaches a real chooser.
GameFolderPicker g_picker = nullptr;

// Asks for a folder and hands it to `then`: the test picker, else the
// system's folder chooser, else (none installed) the in-program chooser,
// which answers over the next frames.
void pick_folder(FileChosen then) {
    // A test picker answers at once. An empty string means nothing was picked, and `then` is not
    // called.
    if (g_picker) {
        const std::string folder = g_picker();
        if (!folder.empty()) then(folder);
        return;
    }
    // Only a non-empty return is handed on here. When the in-program chooser is used, this returns
    // empty and `then` is called later from that chooser.
    const std::string folder = pick_game_folder(then);
    if (!folder.empty()) then(folder);
}

// is_own_storage looks at the disk (the default storage folder is tried
// for writing), so its answer is kept per source text.
bool own_storage_cached(const std::string& source) {
    // One cached entry is shared by every caller. Asking with a new source replaces it, so
    // switching back and forth between two folders queries the disk on each switch. These are
    // function statics, so this is for the GUI thread only.
    static std::string last;
    static bool last_answer = false, known = false;
    if (!known || last != source) {
        last = source;
        last_answer = is_own_storage(source);
        known = true;
    }
    return last_answer;
}

// Above this size, a valid setup page adds an amber note on how much storage grows.
constexpr uint64_t kLargeCopy = 1073741824ull;  // 1 GiB
}  // namespace

void set_game_folder_picker(GameFolderPicker picker) { g_picker = picker; }

// ---------------------------------------------------------------------------
// [SECTION] Rules
// ---------------------------------------------------------------------------
bool copy_source_valid(const CopyDialogState& copy) {
    // An empty source has no estimate of its own (an older one may still be
    // there), so it is never valid.
    if (copy.source.empty()) return false;
    // Both flags are atomics set by the estimate job. Requiring running to be false as well
    // rejects an estimate that is under way, even when an earlier one left done set.
    if (!copy.estimate.done.load() || copy.estimate.running.load()) return false;
    // The own-storage check comes last, so with short-circuiting the disk is consulted only once
    // the estimate itself is usable.
    return !copy.estimate.server_dll.empty() && !copy.estimate.plan.empty() && !own_storage_cached(copy.source);
}

// Integer division drops the fraction: 5,000,000,000 bytes needs 5,100,000,000, and anything under
// 50 bytes gets no margin at all.
uint64_t copy_bytes_needed(uint64_t to_copy_bytes) { return to_copy_bytes + to_copy_bytes / 50; }

uint64_t copy_free_bytes(const std::string& destination) {
    uint64_t available = 0, total = 0;
    // A failed query reads as 0 free bytes. The setup page's strict comparison then finds no room,
    // even for a copy of 0 bytes.
    if (!drive_space(destination, available, total)) return 0;
    return available;
}

std::string copy_destination_for(const std::string& chosen_folder) {
    // Example: choosing /mnt/games gives /mnt/games/Kestrome Data/game.
    return utf8_text(utf8_path(chosen_folder) / "Kestrome Data" / "game");
}

bool copy_dialog_busy(const App& app) {
    const CopyDialogState& c = app.ui.dialogs.copy;
    // Reads only the estimate's running flag, so a finished or never-started estimate does not
    // hold up a screenshot.
    return c.open && c.estimate.running.load();
}

// ---------------------------------------------------------------------------
// [SECTION] Opening and adopting
// ---------------------------------------------------------------------------


// ---------------------------------------------------------------------------
// [SECTION] Pages
// ---------------------------------------------------------------------------
namespace {

// Clearing open first matters: draw_copy_dialog reopens the popup on every frame while open is
// set, so closing the popup alone would bring it straight back.
void close_dialog(CopyDialogState& c) {
    c.open = false;
    ImGui::CloseCurrentPopup();
}

void status_line(const CopyDialogState& c) {
    const CopyEstimate& e = c.estimate;
    // The checks run in this order so the most basic problem wins: no folder, then the program's
    // own copy (shown even while the estimate runs), then an unfinished estimate, then an invalid
    // result.
    if (c.source.empty()) {
        wrapped_text("Pick the folder that holds crossfire.exe and server.dll.", kAmber, 12.5f);
    } else if (own_storage_cached(c.source)) {
        wrapped_text("That is Kestrome's own copy, not your CrossFire install: pick the folder CrossFire is "
                     "installed in.",
                     kRose, 12.5f);
    } else if (!e.done.load() || e.running.load()) {
        // Shows the byte total as the estimate grows it, read atomically each frame without
        // waiting for the job.
        text_coloured(kMuted, "Looking through it...  %s so far", format_size(e.total_bytes.load()).c_str());
    } else if (!copy_source_valid(c)) {
        wrapped_text("Not a CrossFire folder: server.dll or the game archives are not there.", kRose, 12.5f);
    } else if (e.to_copy_bytes.load() > 0) {
        text_coloured(kGreen, "%zu files, %s  (%s to copy)", e.plan.size(), format_size(e.total_bytes.load()).c_str(),
                      format_size(e.to_copy_bytes.load()).c_str());
    } else {
        text_coloured(kGreen, "%zu files, %s: the copy is already up to date.", e.plan.size(),
                      format_size(e.total_bytes.load()).c_str());
    }
}


void setup_page(App& app, float W) {
    CopyDialogState& c = app.ui.dialogs.copy;
    const Settings& s = app.settings;

    section_header("CrossFire folder");
    // path_field only reports the button click. The box cannot be typed in, so the source changes
    // only through the picker and set_copy_source.
    if (path_field("##setBrowse", c.source, "Browse...")) {
        pick_folder([&app](const std::string& folder) { set_copy_source(app, folder); });
    }
    status_line(c);

    dialog_space(6);
    section_header("Copy to");
    // In update mode the Change button still draws, but a click is ignored, so the destination
    // stays as it is.
    if (path_field("##setDst", c.destination, "Change...") && !c.update) {
        // The picked folder is not used as is: copy_destination_for appends the data subfolders
        // before set_copy_destination sees it.
        pick_folder([&app](const std::string& folder) { set_copy_destination(app, copy_destination_for(folder)); });
    }
    const bool valid = copy_source_valid(c);
    const uint64_t to_copy = c.estimate.to_copy_bytes.load();
    const uint64_t free_bytes = copy_free_bytes(c.destination);
    // The comparison is strict and includes the 2 % margin: 1,000 MB to copy needs 1,020 MB, so
    // exactly 1,020 MB free is not enough.
    const bool room = copy_bytes_needed(to_copy) < free_bytes;
    text_coloured(kMuted, "Free on that drive: %s", format_size(free_bytes).c_str());
    if (!room) {
        ImGui::SameLine(0, 0);
        text_coloured(kRose, "  (not enough)");
    }
    // The size note shows only for a valid source, so a leftover estimate of a rejected folder
    // raises no warning.
    if (valid && to_copy > kLargeCopy) {
        dialog_space(4);
        const std::string text = "This copy is large: Kestrome's storage grows by about " + format_size(to_copy) + ".";
        wrapped_text(text.c_str(), kAmber, 12.5f);
    }
    if (!c.error.empty()) wrapped_text(c.error.c_str(), kRose, 12.5f);

    dialog_space(10);
    // The two buttons share the row with a px(8) gap, and floor keeps them at whole pixels. For
    // example, W of 596 at scale 1 gives 294 each.
    const float half = std::floor((W - px(8)) * 0.5f);
    if (dialog_button("##setLater", s.setup_done ? "Cancel" : "Not now", half, 34, true, button_plain)) {
        close_dialog(c);
        return;
    }
    ImGui::SameLine(0, px(8));
    // With nothing to copy, the copy button is replaced by Use it, which adopts the existing copy
    // without checking free space.
    if (valid && to_copy == 0) {
        if (dialog_button("##setUse", "Use it", half, 34, true, button_primary)) {
            adopt_copy(app, false);  // nothing was copied: the copy there is used as it is
            close_dialog(c);
            return;
        }
    } else if (dialog_button("##setGo", c.update ? "Copy the changes" : "Copy and continue", half, 34, valid && room,
                             button_primary)) {
        // The copy button is disabled unless the source is valid and the drive has room, so this
        // runs only when both hold.
        start_game_files_copy(app);
    }
    if (!s.setup_done && !c.update) {
        dialog_space(4);
        text_sized("Until it is copied, Kestrome has nothing to show.", kHint, 11);
    }
}

void copying_page(App& app, float W) {
    CopyDialogState& c = app.ui.dialogs.copy;
    CopyJob& job = c.job;
    section_header("Copying...");
    const uint64_t done = job.bytes_done.load();
    uint64_t total = job.bytes_total.load();
    // Guards the division: a total of 0 becomes 1. Example: 512 MiB done of 2 GiB gives 0.25,
    // shown as 25%.
    if (total < 2) total = 1;
    const double fraction = double(done) / double(total);
    progress_bar(float(fraction), W / ui_scale(), 10);
    dialog_space(4);
    // The file number is files_done + 1, the file in progress: with 3 of 10 done it shows file 4
    // of 10.
    text_coloured(kSecondary, "%s of %s  (%.0f%%)   file %d of %d", format_size(done).c_str(),
                  format_size(total).c_str(), fraction * 100.0, int(job.files_done.load()) + 1,
                  int(job.files_total.load()));
    std::string current = copy_current(job);
    mono_text(shorten_mono(current.c_str(), W, 11), kMuted, 11);
    wrapped_text("You can leave this running. If it stops, start Kestrome again: finished files are kept.", kHint, 11);
    dialog_space(10);
    // Cancel only raises the job's flag. The button greys out once the flag is set, and the page
    // stays until the job stops running.
    if (dialog_button("##setCancel", "Cancel", W, 32, !job.cancel.load(), button_plain)) job.cancel = true;

    // Checked every frame. Once the job stops, whether it finished or was cancelled,
    // finish_game_files_copy takes over.
    if (!job.running.load()) finish_game_files_copy(app);
}

void done_page(App& app, float W) {
    CopyDialogState& c = app.ui.dialogs.copy;
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    draw_icon(dl, icon_check, ImVec2(p.x + px(12), p.y + px(12)), px(22), kGreen);
    float F = font_px(14.5f);
    // The title is centred vertically on the icon's middle, 12 px down, and rounded to whole
    // pixels so the text stays sharp.
    dl->AddText(font_bold(), F, ImVec2(std::round(p.x + px(32)), std::round(p.y + px(12) - F * 0.5f)), kText, "Done");
    // The icon and title went straight into the draw list, which does not move the cursor, so this
    // reserves their 26 px row.
    ImGui::Dummy(ImVec2(W, px(26)));
    const std::string text = "Kestrome now reads its own copy, in " + app.settings.data +
                             ". File > Storage shows it, and Update copies what a game patch changes.";
    wrapped_text(text.c_str(), kSecondary, 12.5f);
    dialog_space(10);
    if (dialog_button("##setDone", "Done", W, 34, true, button_primary)) close_dialog(c);
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Frame
// ---------------------------------------------------------------------------
void draw_copy_dialog(App& app) {
    CopyDialogState& c = app.ui.dialogs.copy;
    const char* id = "Game files";
    if (!c.open) return;
    // The popup is reopened on any frame where the state says open and ImGui does not, so the
    // state record decides whether the dialog shows.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    // A false result returns without end_dialog_popup, which may only follow a true begin.
    if (!begin_dialog_popup(id, 640, true, false)) return;
    const float W = ImGui::GetContentRegionAvail().x;
    // Update mode takes precedence for the title, then whether setup was done before.
    const char* title = c.update                ? "Update the game files copy"
                        : app.settings.setup_done ? "Copy from another CrossFire folder"
                                                  : "Welcome to Kestrome";
    text_bold(title, kText, 17);
    wrapped_text(c.update ? "Copies what a game patch changed into Kestrome's copy. Your CrossFire install is only read."
                          : "Kestrome copies the game files it reads (archives, server.dll, maps, models and textures) "
                            "into its own storage, and from then on reads only that copy. Your CrossFire install is "
                            "never touched or changed, and a running or patching game is never in the way.",
                 kSecondary, 12.5f);
    dialog_space(8);
    // Page 0 is setup, 1 is copying, and any other value is the done page.
    switch (c.page) {
    case 0: setup_page(app, W); break;
    case 1: copying_page(app, W); break;
    default: done_page(app, W); break;
    }
    // The in-program folder chooser opens over this dialog.
    draw_file_chooser();
    end_dialog_popup();
}
