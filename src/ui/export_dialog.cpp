/*
 * Draws the modal that comes before the save dialog of a glTF or OBJ export, asking how the map's
 * baked lighting goes with it and, for baked pictures, at what texel density. The record in
 * app.ui.export_dialog is both the request to show the dialog and the place its choices live, so
 * they are kept between openings. On Choose file, the choice is stored through
 * remember_export_lighting and the save dialog follows once the popup has ended; Cancel or Escape
 * only closes it.
 */
#include "ui/export_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app_state.h"
#include "app/map_exports.h"
#include "app/view_requests.h"
#include "util/file_stem.h"
#include "base/settings.h"
#include "library/asset_library.h"
#include "platform/dialogs.h"
#include "toolkit/widgets.h"
#include "ui/dialogs.h"
#include "ui/dialogs_draw.h"
#include "ui/theme.h"

namespace {

// Indexed by the lighting value itself: 0 is none, 1 is glTF lightmaps, 2 is baked. Any other
// value falls through to the none text.
const char* lighting_hint(int lighting) {
    switch (lighting) {
    case 1:
        return "Each lit surface gets a second set of texture coordinates into lightmap pages, stored as the "
               "material's occlusion texture (read by three.js, Godot and other engines).";
    case 2:
        return "Lit surfaces get pictures of their texture times the lighting, as the stage draws them, for "
               "tools that read one set of texture coordinates (Blender, OBJ). The log says how large the "
               "pages came out.";
    default: return "Textures only, without the map's baked lighting.";
    }
}

}  // namespace

void draw_export_dialog(App& app) {
    ExportDialogState& d = app.ui.export_dialog;
    if (!d.open) return;
    const char* title = d.glb ? "Export the map as glTF" : "Export the map as OBJ";
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (!begin_dialog_popup(title, 460, true, false)) return;
    const float W = ImGui::GetContentRegionAvail().x;
    text_bold(title, kText, 17);
    dialog_space(4);

    section_header("Lighting");
    // GLB: none / glTF lightmaps / baked; OBJ: none / baked.
    static const char* const glb_labels[3] = {"none", "glTF lightmaps", "baked into textures"};
    static const char* const obj_labels[2] = {"none", "baked into textures"};
    if (d.glb) {
        dialog_segments("##exportLighting", &d.lighting, glb_labels, 3, W);
    } else {
        // OBJ has no lightmap option, so its two segments stand for lighting 0 and 2. A value of 2
        // shows as the second segment and 0 or 1 as the first, and a pick writes 0 or 2 back.
        int index = d.lighting == 2 ? 1 : 0;
        if (dialog_segments("##exportLighting", &index, obj_labels, 2, W)) d.lighting = index == 1 ? 2 : 0;
    }
    dialog_space(2);
    wrapped_text(lighting_hint(d.lighting), kSecondary, 12.5f);
    if (d.lighting == 2) {
        dialog_space(4);
        section_header("Texel density");
        dialog_segments("##exportDensity", &d.density, kExportDensityLabels, kExportDensityCount, W);
    }
    dialog_space(8);

    const DialogChoice c = dialog_go_cancel("##exportChoose", "Choose file...", "##exportCancel", W);
    const bool go = c.go, cancel = c.cancel;
    if (go || cancel) {
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    end_dialog_popup();
    if (go && !cancel) {
        // The stored index is clamped into the density table, so an index past its end takes the
        // last entry.
        const int density = std::clamp(d.density, 0, kExportDensityCount - 1);
        remember_export_lighting(app, d.lighting, kExportDensities[density]);
        // Called after end_dialog_popup, so the save dialog opens with no modal still begun. A
        // frame with both Enter and Escape pressed closes the dialog without exporting.
        export_with_file_dialog(app, d.glb);
    }
}
