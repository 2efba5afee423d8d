/*
 * Draws the modal overview export dialog, which is either a choice form or, while an export run
 * exists, a progress view. The choice form edits the dialog state in place. "Choose file..."
 * closes the popup, stores the choice and sets choose_file, and the file dialog is then started
 * only after end_dialog_popup. While a run exists, each frame first draws its progress and then
 * advances it by one step through step_overview_export, which may end the run and clear d.open.
 */
#include "ui/overview_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/overview_steps.h"
#include "app/view_requests.h"
#include "toolkit/widgets.h"
#include "ui/dialogs.h"
#include "ui/dialogs_draw.h"
#include "ui/theme.h"

namespace {

constexpr const char* kTitle = "Export overview image";
// One label per entry of kOverviewSizes, in the same order, so the segment index picked here is
// also an index into that table.
const char* const kSizeLabels[kOverviewSizeCount] = {"1024", "2048", "4096", "8192", "16384"};

// The choice: size, style, floors, layers; "Choose file..." remembers it and
// shows the save dialog.
void draw_choice(App& app, OverviewDialogState& d, float W) {
    wrapped_text("The map seen from above, with a JSON file beside it that places world points on the picture.",
                 kSecondary, 12.5f);
    dialog_space(4);
    section_header("Size (longer side, pixels)");
    // d.size holds pixels but the segment control works on an index: overview_size_index turns the
    // stored size into one, and only a change writes a size back from kOverviewSizes.
    int size = overview_size_index(d.size);
    if (dialog_segments("##overviewSize", &size, kSizeLabels, kOverviewSizeCount, W)) d.size = kOverviewSizes[size];
    dialog_space(4);
    section_header("Style");
    static const char* const styles[2] = {"textured", "plan"};
    // d.style is stored as this index: 0 for textured, 1 for plan.
    dialog_segments("##overviewStyle", &d.style, styles, 2, W);
    dialog_space(4);
    section_header("Floors and layers");
    toggle_switch("##overviewFloors", "One picture per floor", &d.floors,
                  "Find the map's floors and write <name>-1.png, <name>-2.png, ...");
    static const char* const layer_labels[4] = {"Spawns", "Cameras", "Markers and their names", "Scale bar and +Z arrow"};
    static const char* const layer_ids[4] = {"##overviewSpawns", "##overviewCameras", "##overviewMarkers",
                                             "##overviewScale"};
    // The order of these toggles fixes the bit each layer gets in the mask built below.
    for (int i = 0; i < 4; ++i) toggle_switch(layer_ids[i], layer_labels[i], &d.layers[i]);
    // The note only appears while the slice is on, and it shows the band's bounds rounded to whole
    // units.
    if (app.slice.on) {
        dialog_space(2);
        wrapped_text(kiln_format("The height slice (%.0f to %.0f) is on: the picture shows only that band.",
                                 app.slice.min_y, app.slice.max_y),
                     kAmber, 12.5f);
    }
    dialog_space(8);
    const DialogChoice c = dialog_go_cancel("##overviewChoose", "Choose file...", "##overviewCancel", W);
    // Nothing was clicked this frame, so the dialog stays open with the edits kept in d.
    if (!c.go && !c.cancel) return;
    // Both Go and Cancel close the dialog; only Go goes on to build the mask and ask for a file.
    d.open = false;
    ImGui::CloseCurrentPopup();
    if (c.cancel) return;
    unsigned layers = 0;
    // Layer i sets bit i. Spawns give 1, cameras 2, markers 4 and the scale bar 8, so spawns with
    // markers give 5.
    for (int i = 0; i < 4; ++i) layers |= d.layers[i] ? 1u << i : 0u;
    // After the popup is ended: the save dialog may open the in-program
    // chooser, which is a popup of its own.
    d.choose_file = true;
    // The four layer flags are passed as the one mask built above.
    remember_overview_choice(app, d.size, d.style, d.floors, layers);
}

// The run: one band a frame under the progress bar, and Cancel.
void draw_progress(App& app, const OverviewExportRun& run, float W) {
    // Floored at 1 so a run with no rows yet divides by 1 and shows 0 % instead of dividing by
    // zero.
    const int total = std::max(run.rows_total(), 1);
    // Clamped so a done count past the total still shows a full bar and 100 %.
    const float fraction = std::clamp(float(run.rows_done()) / float(total), 0.0f, 1.0f);
    // The percentage is truncated, so 99.9 % shows as 99.
    wrapped_text(kiln_format("%s: %d%%", run.status().c_str(), int(100.0f * fraction)), kSecondary, 12.5f);
    dialog_space(2);
    progress_bar(fraction, W, 8);
    dialog_space(8);
    // Once a cancel is under way, the button is disabled and relabelled and Escape is ignored, so
    // this view asks for the cancel only once.
    const bool enabled = !run.cancelling();
    if (dialog_button("##overviewStop", enabled ? "Cancel" : "Cancelling...", W, 32, enabled, button_plain) ||
        (enabled && ImGui::IsKeyPressed(ImGuiKey_Escape, false)))
        cancel_overview_export(app);
}

}  // namespace

void draw_overview_dialog(App& app) {
    OverviewDialogState& d = app.ui.overview_dialog;
    if (!d.open) return;
    // The popup is reopened every frame while d.open is set, so the dialog state decides whether
    // it shows.
    if (!ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
    // On a frame where the popup is not begun, nothing below runs, end_dialog_popup included.
    if (!begin_dialog_popup(kTitle, 460, true, false)) return;
    const float W = ImGui::GetContentRegionAvail().x;
    text_bold(kTitle, kText, 17);
    dialog_space(2);
    // While a run exists the choice form is not drawn.
    if (d.run) {
        draw_progress(app, *d.run, W);
        step_overview_export(app);  // one band; may end the run and close the dialog
        // step_overview_export may clear d.open when the run ends, so the popup is closed in the
        // same frame.
        if (!d.open) ImGui::CloseCurrentPopup();
    } else {
        draw_choice(app, d, W);
    }
    end_dialog_popup();
    // The flag is cleared before the call so one click asks for the file dialog once.
    if (d.choose_file) {
        d.choose_file = false;
        export_overview_with_file_dialog(app);
    }
}
