/*
 * Draws the modal dialog that saves a picture of the current view, in one of two modes chosen by
 * d.drawing. While not drawing, it offers a size and a sample count and starts the drawing through
 * start_view_picture. While drawing, each frame draws one band through draw_view_picture_band and
 * shows progress as d.next_row out of d.height. Finishing or cancelling closes the dialog.
 * save_view_picture is called after end_dialog_popup, and only when the drawing finished without a
 * cancel.
 */
#include "ui/picture_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/capture_steps.h"
#include "scene/offscreen_render.h"
#include "toolkit/widgets.h"
#include "ui/dialogs.h"
#include "ui/dialogs_draw.h"
#include "ui/theme.h"

namespace {

constexpr const char* kTitle = "Save picture of the view";
// Indexed by d.size: 0 is the stage's size, 1 to 3 are fixed sizes, and 4 is the size typed in
// below.
const char* const kSizeLabels[5] = {"Stage", "1920 x 1080", "3840 x 2160", "7680 x 4320", "Own size"};
const char* const kSampleLabels[3] = {"1", "4", "16"};
// Matches kSampleLabels by index, and d.samples picks one.
const int kSampleCounts[3] = {1, 4, 16};

// Resolves d.size to pixels, with any value outside 1 to 4 falling back to the stage's size. Both
// sides are then clamped to 1..kMaxOffscreenSide, so an own width of 0 becomes 1.
void chosen_size(const App& app, const PictureDialogState& d, int& w, int& h) {
    switch (d.size) {
    case 1: w = 1920, h = 1080; break;
    case 2: w = 3840, h = 2160; break;
    case 3: w = 7680, h = 4320; break;
    case 4: w = d.own_width, h = d.own_height; break;
    default: stage_picture_size(app, w, h); break;
    }
    w = std::clamp(w, 1, kMaxOffscreenSide);
    h = std::clamp(h, 1, kMaxOffscreenSide);
}

}  // namespace

void draw_picture_dialog(App& app) {
    PictureDialogState& d = app.ui.picture_dialog;
    if (!d.open) return;
    // With no open, ready map there is nothing to draw, so the whole state is reset to its
    // defaults and the popup is not opened.
    if (!app.map.open || !app.map.scene.ready) {
        d = PictureDialogState{};
        return;
    }
    if (!ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
    if (!begin_dialog_popup(kTitle, 460, true, false)) return;
    const float W = ImGui::GetContentRegionAvail().x;
    text_bold(kTitle, kText, 17);
    dialog_space(4);

    bool finished = false, cancel = false;
    if (!d.drawing) {
        section_header("Size");
        dialog_segments("##pictureSize", &d.size, kSizeLabels, 5, W);
        if (d.size == 4) {
            // The two fields share the row, less one item spacing between them.
            const float half = (W - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
            ImGui::SetNextItemWidth(half);
            // The field steps by 16, or by 256 with Ctrl held, as ImGui::InputInt does.
            ImGui::InputInt("##pictureWidth", &d.own_width, 16, 256);
            ImGui::SameLine();
            ImGui::SetNextItemWidth(half);
            ImGui::InputInt("##pictureHeight", &d.own_height, 16, 256);
            // Typed values are clamped at once, so the stored own size stays in range between
            // frames.
            d.own_width = std::clamp(d.own_width, 1, kMaxOffscreenSide);
            d.own_height = std::clamp(d.own_height, 1, kMaxOffscreenSide);
        }
        int w = 0, h = 0;
        // The size is resolved every frame so the line shown and the size passed to
        // start_view_picture are the same numbers.
        chosen_size(app, d, w, h);
        char line[96];
        std::snprintf(line, sizeof line, "%d x %d pixels, from the current view, without the interface.", w, h);
        wrapped_text(line, kSecondary, 12.5f);
        dialog_space(4);
        section_header("Samples per pixel");
        dialog_segments("##pictureSamples", &d.samples, kSampleLabels, 3, W);
        wrapped_text("More samples smooth edges and fine detail; 16 takes about sixteen times as long.", kSecondary,
                     12.5f);
        if (!d.error.empty()) {
            dialog_space(2);
            wrapped_text(d.error.c_str(), kRose, 12.5f);
        }
        dialog_space(8);
        const DialogChoice c = dialog_go_cancel("##pictureSave", "Save...", "##pictureCancel", W);
        cancel = c.cancel;
        // The samples index is clamped to 0..2 before the lookup, so any stored value still picks
        // 1, 4 or 16; a stored 5 gives 16.
        if (c.go && !cancel) start_view_picture(app, w, h, kSampleCounts[std::clamp(d.samples, 0, 2)]);
    } else {
        // One band this frame, then the bar.
        finished = draw_view_picture_band(app);
        char line[96];
        std::snprintf(line, sizeof line, "Drawing %d x %d pixels: %d%%", d.width, d.height,
                      int(100.0 * d.next_row / std::max(d.height, 1)));
        wrapped_text(line, kSecondary, 12.5f);
        dialog_space(2);
        progress_bar(float(d.next_row) / float(std::max(d.height, 1)), W, 8);
        dialog_space(8);
        // Escape counts as Cancel while drawing.
        cancel = dialog_button("##pictureStop", "Cancel", W, 32, true, button_plain) ||
                 ImGui::IsKeyPressed(ImGuiKey_Escape, false);
        if (cancel) cancel_view_picture(app);
    }
    // Finishing and cancelling both end the dialog by clearing both open and drawing.
    if (finished || cancel) {
        d.open = false;
        d.drawing = false;
        ImGui::CloseCurrentPopup();
    }
    end_dialog_popup();
    // Saving happens after the popup has ended, and only for a drawing that finished without also
    // being cancelled in the same frame.
    if (finished && !cancel) save_view_picture(app);
}
