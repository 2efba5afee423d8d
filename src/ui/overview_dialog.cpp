#include "ui/overview_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/overview_steps.h"
#include "app/view_requests.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/dialogs.h"
#include "toolkit/widgets.h"
#include "ui/dialogs.h"
#include "ui/dialogs_draw.h"
#include "ui/theme.h"
#include "util/file_stem.h"

namespace {

constexpr int kSizeCount = kOverviewSizeCount;
const int* const kSizes = kOverviewSizes;
const char* const kSizeLabels[kSizeCount] = {"1024", "2048", "4096", "8192", "16384"};

}  // namespace

void export_overview_with_file_dialog(App& app) {
    const std::string stem =
        file_stem(app.edit.file_path.empty() ? app.map.asset_path : app.edit.file_path, LeadingDot::name);
    auto run = [&app](const std::string& path) {
        if (!app.map.open) return;
        const Settings& s = app.settings;
        OverviewExportSettings o;
        o.size = std::clamp(s.overview_size, 256, 16384);
        o.style = s.overview_style == 1 ? OverviewStyle::plan : OverviewStyle::textured;
        o.floors = s.overview_floors;
        o.layers = unsigned(std::clamp(s.overview_layers, 0, 15));
        o.slice = app.slice;  // the stage's height slice, when one is on
        OverviewExportOutcome r = export_overview(app, path, o);
        if (!r.ok) {
            report(log_error, "Overview not written: " + r.message);
            return;
        }
        if (r.empty_slice) report(log_warning, "Nothing of the map lies in the height slice; the overview shows what remains");
        else report(log_success, r.message);
    };
    std::string path = choose_file(true, FileFilter{{"PNG picture (*.png)", "*.png"}}, "png", "Export overview image",
                                   stem + "-overview.png", run);
    if (!path.empty()) run(path);
}

void draw_overview_dialog(App& app) {
    OverviewDialogState& d = app.ui.overview_dialog;
    if (!d.open) return;
    const char* title = "Export overview image";
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (!begin_dialog_popup(title, 460, true, false)) return;
    const float W = ImGui::GetContentRegionAvail().x;
    text_bold(title, kText, 17);
    dialog_space(2);
    wrapped_text("The map seen from above, with a JSON file beside it that places world points on the picture.",
                 kSecondary, 12.5f);
    dialog_space(4);

    section_header("Size (longer side, pixels)");
    ImVec2 at = ImGui::GetCursorScreenPos();
    int size = overview_size_index(d.size);
    if (segmented_control("##overviewSize", &size, kSizeLabels, kSizeCount, W)) d.size = kSizes[size];
    note_dialog_item("##overviewSize", at, ImVec2(at.x + W, ImGui::GetItemRectMax().y));
    dialog_space(4);
    section_header("Style");
    static const char* const styles[2] = {"textured", "plan"};
    at = ImGui::GetCursorScreenPos();
    segmented_control("##overviewStyle", &d.style, styles, 2, W);
    note_dialog_item("##overviewStyle", at, ImVec2(at.x + W, ImGui::GetItemRectMax().y));
    dialog_space(4);
    section_header("Floors and layers");
    toggle_switch("##overviewFloors", "One picture per floor", &d.floors,
                  "Find the map's floors and write <name>-1.png, <name>-2.png, ...");
    static const char* const layer_labels[4] = {"Spawns", "Cameras", "Markers and their names", "Scale bar and +Z arrow"};
    static const char* const layer_ids[4] = {"##overviewSpawns", "##overviewCameras", "##overviewMarkers",
                                             "##overviewScale"};
    for (int i = 0; i < 4; ++i) toggle_switch(layer_ids[i], layer_labels[i], &d.layers[i]);
    if (app.slice.on) {
        dialog_space(2);
        wrapped_text(kiln_format("The height slice (%.0f to %.0f) is on: the picture shows only that band.",
                                 app.slice.min_y, app.slice.max_y),
                     kAmber, 12.5f);
    }
    dialog_space(8);

    const float half = (W - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
    bool go = dialog_button("##overviewChoose", "Choose file...", half, 32, true, button_primary) ||
              ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
    ImGui::SameLine();
    const bool cancel = dialog_button("##overviewCancel", "Cancel", half, 32, true, button_plain) ||
                        ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    if (go || cancel) {
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    end_dialog_popup();
    if (go && !cancel) {
        Settings& s = app.settings;
        int layers = 0;
        for (int i = 0; i < 4; ++i) layers |= d.layers[i] ? 1 << i : 0;
        if (s.overview_size != d.size || s.overview_style != d.style || s.overview_floors != d.floors ||
            s.overview_layers != layers) {
            s.overview_size = d.size;
            s.overview_style = d.style;
            s.overview_floors = d.floors;
            s.overview_layers = layers;
            save_settings(s);
        }
        export_overview_with_file_dialog(app);
    }
}
