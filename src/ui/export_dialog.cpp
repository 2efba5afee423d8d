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
    ImVec2 at = ImGui::GetCursorScreenPos();
    if (d.glb) {
        segmented_control("##exportLighting", &d.lighting, glb_labels, 3, W);
    } else {
        int index = d.lighting == 2 ? 1 : 0;
        if (segmented_control("##exportLighting", &index, obj_labels, 2, W)) d.lighting = index == 1 ? 2 : 0;
    }
    note_dialog_item("##exportLighting", at, ImVec2(at.x + W, ImGui::GetItemRectMax().y));
    dialog_space(2);
    wrapped_text(lighting_hint(d.lighting), kSecondary, 12.5f);
    if (d.lighting == 2) {
        dialog_space(4);
        section_header("Texel density");
        at = ImGui::GetCursorScreenPos();
        segmented_control("##exportDensity", &d.density, kExportDensityLabels, kExportDensityCount, W);
        note_dialog_item("##exportDensity", at, ImVec2(at.x + W, ImGui::GetItemRectMax().y));
    }
    dialog_space(8);

    const float half = (W - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
    bool go = dialog_button("##exportChoose", "Choose file...", half, 32, true, button_primary) ||
              ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
    ImGui::SameLine();
    const bool cancel = dialog_button("##exportCancel", "Cancel", half, 32, true, button_plain) ||
                        ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    if (go || cancel) {
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    end_dialog_popup();
    if (go && !cancel) {
        const int density = std::clamp(d.density, 0, kExportDensityCount - 1);
        remember_export_lighting(app, d.lighting, kExportDensities[density]);
        export_with_file_dialog(app, d.glb);
    }
}
