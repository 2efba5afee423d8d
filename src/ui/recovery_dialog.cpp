/*
 * Lists the recovery copies in app.recovery, and each one can be restored, kept for later or
 * discarded. At most one action is applied a frame, checked in the order keep, discard, restore.
 * Restoring closes the dialog because one map is open at a time. The dialog also closes on Escape,
 * on "Keep all for later", or once the list is empty.
 */
#include "ui/recovery_dialog.h"

#include <imgui.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "app/app.h"
#include "app/edit_flows.h"
#include "app/recovery.h"
#include "edit/map_edit_file.h"
#include "platform/system.h"
#include "toolkit/widgets.h"
#include "ui/dialogs.h"
#include "ui/dialogs_draw.h"
#include "ui/theme.h"

namespace {

// Formats a write time as local "year-month-day hour:minute". A time of zero or less, or one
// local_time cannot convert, gives "unknown time".
std::string time_text(int64_t written) {
    if (written <= 0) return "unknown time";
    std::tm local{};
    if (!local_time(written, local)) return "unknown time";
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

}  // namespace

void draw_recovery_dialog(App& app) {
    RecoveryWriter& r = app.recovery;
    if (!r.dialog_open) return;
    const char* title = "Recovered edits";
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (!begin_dialog_popup(title, 560, true, false)) return;
    const float W = ImGui::GetContentRegionAvail().x;
    text_bold("Recovered edits", kText, 17);
    wrapped_text("Kestrome stopped while these maps had unsaved edits. Restore opens the map with them as unsaved "
                 "edits, so you still choose where to save them.",
                 kSecondary, 12.5f);
    dialog_space(6);

    // Enter restores when exactly one copy can be restored; Escape keeps
    // them all for the next start.
    int restorable = 0, only = -1;
    // Counts the copies that can be restored, meaning readable with their map found. only ends as
    // the last such index, which is the single one when the count is 1.
    for (size_t i = 0; i < r.found.size(); ++i)
        if (r.found[i].readable && r.found[i].map_found) ++restorable, only = int(i);
    int restore = -1, discard = -1, keep = -1;
    if (restorable == 1 && (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false)))
        restore = only;
    bool close = ImGui::IsKeyPressed(ImGuiKey_Escape, false);

    // Each row's three buttons share the width, less two item spacings.
    const float third = (W - 2 * ImGui::GetStyle().ItemSpacing.x) / 3.0f;
    for (size_t i = 0; i < r.found.size(); ++i) {
        const RecoveryCopy& c = r.found[i];
        // Each copy's widgets are scoped by its path, and the button ids below add the copy's
        // index as well.
        ImGui::PushID(c.path.c_str());
        // Falls back to the map file's name when the copy carries no map name.
        const std::string name = c.map_name.empty() ? std::string(file_name_of(c.map_path)) : c.map_name;
        section_header(name.c_str());
        char line[160];
        // %zu matches the size_t count, and a single edit drops the plural s.
        std::snprintf(line, sizeof line, "%zu edit%s, written %s", c.edit_count, c.edit_count == 1 ? "" : "s",
                      time_text(c.written).c_str());
        wrapped_text(line, kMuted, 12.5f);
        if (!c.reason.empty()) wrapped_text(("Cannot restore: " + c.reason).c_str(), kAmber, 12.5f);
        const std::string n = std::to_string(i);
        // Restore is enabled by the same readable-and-found test used for the Enter count above.
        if (dialog_button(("##recRestore" + n).c_str(), "Restore", third, 32, c.readable && c.map_found, button_primary))
            restore = int(i);
        ImGui::SameLine();
        if (dialog_button(("##recKeep" + n).c_str(), "Keep for later", third, 32, true, button_plain)) keep = int(i);
        ImGui::SameLine();
        if (dialog_button(("##recDiscard" + n).c_str(), "Discard", third, 32, true, button_plain)) discard = int(i);
        ImGui::PopID();
        dialog_space(6);
    }
    ImGui::Separator();
    dialog_space(4);
    if (dialog_button("##recKeepAll", "Keep all for later", W, 32, true, button_plain)) close = true;

    // Only one of the three actions runs, so the index it erases is the only one used this frame.
    if (keep >= 0) {
        r.found.erase(r.found.begin() + keep);
    } else if (discard >= 0) {
        recovery_discard(r.found[size_t(discard)]);
        r.found.erase(r.found.begin() + discard);
    } else if (restore >= 0) {
        // The copy is taken before the erase, so restoring works on it after the vector shrinks.
        RecoveryCopy chosen = r.found[size_t(restore)];
        r.found.erase(r.found.begin() + restore);
        close = true;  // one map is open at a time; the others stay for the next start
        recovery_restore(app, chosen);
    }
    // Acting on the last copy in any way empties the list, and that closes the dialog.
    if (r.found.empty()) close = true;
    if (close) {
        r.dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    end_dialog_popup();
}
