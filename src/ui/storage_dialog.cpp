// The storage dialog "Storage": what the program's folders hold on disk,
// with buttons to open them, to update the copy and to count again.
#include <imgui.h>

#include <cmath>
#include <string>

#include "app/app.h"
#include "app/library_flow.h"
#include "library/asset_library.h"
#include "library/install.h"
#include "platform/folders.h"
#include "toolkit/kiln.h"
#include "ui/dialogs.h"
#include "ui/dialogs_draw.h"
#include "ui/panels.h"
#include "ui/theme.h"

// Gives the bytes the program's own folder holds without the game files copy. When the copy lies
// inside the data folder, its bytes were counted in own_total too, so they are taken off. For
// example, 5 GB own with a 4 GB copy at data/copy gives 1 GB, and gives 5 GB when the copy is
// elsewhere. An empty copy path, or own_total below copy_total, returns own_total as is, so the
// subtraction cannot wrap.
uint64_t storage_own_bytes(const std::string& data, const std::string& data_folder_path, uint64_t own_total,
                           uint64_t copy_total) {
    if (data.empty() || own_total < copy_total) return own_total;
    std::string d = normalise_path(data), o = normalise_path(data_folder_path);
    while (!o.empty() && o.back() == '/') o.pop_back();
    // Inside means the copy's folder is the data folder or lies below it
    // (a sibling whose name merely starts the same is not inside).
    bool inside = !o.empty() && d.compare(0, o.size(), o) == 0 && (d.size() == o.size() || d[o.size()] == '/');
    return inside ? own_total - copy_total : own_total;
}

void draw_storage_dialog(App& app) {
    StorageDialogState& st = app.ui.dialogs.storage;
    const char* id = "Storage";
    // While st.open, the popup is opened again each frame. When begin_dialog_popup reports it
    // closed, st.open follows.
    if (st.open && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    if (!begin_dialog_popup(id, 600, false)) {
        st.open = false;
        return;
    }
    const Settings& s = app.settings;
    const std::string& D = s.data;
    const std::string O = data_folder();
    const float W = ImGui::GetContentRegionAvail().x;

    // Counting runs in the background: the totals are atomics read as they grow, and the header
    // says "adding up..." while either count is running.
    measure_storage(app);
    const bool counting = st.copy_size.running.load() || st.own_size.running.load();
    const uint64_t copy_total = st.copy_size.total.load();
    const uint64_t own = storage_own_bytes(D, O, st.own_size.total.load(), copy_total);

    section_header("Used by Kestrome", counting ? "adding up..." : nullptr);
    label_value_row("Game files copy", kText, "%s", format_size(copy_total).c_str());
    label_value_row("Index, prop library, settings", kText, "%s", format_size(own).c_str());
    label_value_row("Free on that drive", kMuted, "%s of %s", format_size(st.free_bytes).c_str(),
                    format_size(st.drive_bytes).c_str());

    dialog_space(6);
    section_header("Game files copy");
    if (!s.setup_done) wrapped_text("Not copied yet.", kAmber, 12.5f);
    if (path_field("##stOpenData", D, "Open folder") && !D.empty()) open_folder(D);
    if (!s.source.empty())
        wrapped_text(("Copied from " + s.source + " (only ever read)").c_str(), kHint, 12.5f);
    if (!s.library_root.empty() && s.library_root != D)
        wrapped_text(("This session reads " + s.library_root + " directly (--root).").c_str(), kAmber, 12.5f);

    dialog_space(6);
    section_header("Index and prop library");
    if (path_field("##stOpenCache", O, "Open folder")) open_folder(O);

    dialog_space(10);
    const float third = std::floor((W - px(16)) / 3.0f);
    bool close = false;
    if (dialog_button("##stUpdate", s.setup_done ? "Update the copy..." : "Copy the game files...", third, 32, true,
                      button_primary)) {
        close = true;
        // With no recorded source, the copy dialog starts from guess_install.
        std::string source = !s.source.empty() ? s.source : guess_install();
        open_copy_dialog(app, source, s.setup_done);
    }
    ImGui::SameLine(0, px(8));
    // Disabled while counting. Clearing st.measured is what asks measure_storage for a new count.
    if (dialog_button("##stAgain", "Add up again", third, 32, !counting, button_plain)) st.measured = false;
    ImGui::SameLine(0, px(8));
    if (dialog_button("##stClose", "Close", third, 32, true, button_plain)) close = true;
    // Escape closes only while this dialog, or a child of it, has focus.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(ImGuiKey_Escape, false))
        close = true;
    // Both st.open and the popup are closed, or the next frame would open the popup again.
    if (close) {
        st.open = false;
        ImGui::CloseCurrentPopup();
    }
    end_dialog_popup();
}
