#include "ui/picture_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/capture_steps.h"
#include "base/log.h"
#include "platform/dialogs.h"
#include "scene/offscreen_render.h"
#include "toolkit/widgets.h"
#include "ui/dialogs.h"
#include "ui/dialogs_draw.h"
#include "ui/theme.h"
#include "library/asset_library.h"
#include "util/file_stem.h"

namespace {

constexpr const char* kTitle = "Save picture of the view";
const char* const kSizeLabels[5] = {"Stage", "1920 x 1080", "3840 x 2160", "7680 x 4320", "Own size"};
const char* const kSampleLabels[3] = {"1", "4", "16"};
const int kSampleCounts[3] = {1, 4, 16};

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

// The save dialog for a finished picture, then the file.
void save_picture(App& app, Image& picture) {
    const std::string stem = file_stem(app.edit.file_path.empty() ? app.map.asset_path : app.edit.file_path);
    auto write = [&app](const std::string& path, const Image& image) {
        std::string error;
        if (write_picture_file(path, image, error))
            log_message(log_success, "Saved picture %s (%d x %d)", file_name(path).c_str(), image.width, image.height);
        else
            log_message(log_error, "The picture was not saved: %s", error.c_str());
    };
    auto kept = std::make_shared<Image>(std::move(picture));
    std::string path = choose_file(true, FileFilter{{"PNG picture (*.png)", "*.png"}}, "png", kTitle, stem + ".png",
                                   [write, kept](const std::string& chosen) { write(chosen, *kept); });
    if (!path.empty()) write(path, *kept);
}

}  // namespace

void draw_picture_dialog(App& app) {
    PictureDialogState& d = app.ui.picture_dialog;
    if (!d.open) return;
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
            const float half = (W - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
            ImGui::SetNextItemWidth(half);
            ImGui::InputInt("##pictureWidth", &d.own_width, 16, 256);
            ImGui::SameLine();
            ImGui::SetNextItemWidth(half);
            ImGui::InputInt("##pictureHeight", &d.own_height, 16, 256);
            d.own_width = std::clamp(d.own_width, 1, kMaxOffscreenSide);
            d.own_height = std::clamp(d.own_height, 1, kMaxOffscreenSide);
        }
        int w = 0, h = 0;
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
        if (c.go && !cancel) {
            // Start drawing: bands of about a million pixels, one a frame.
            d.drawing = true;
            d.width = w, d.height = h;
            d.sample_count = kSampleCounts[std::clamp(d.samples, 0, 2)];
            d.camera = app.fly;
            d.next_row = 0;
            d.band_rows = std::clamp(int(1048576 / (int64_t(w) * d.sample_count)), 1, h);
            d.error.clear();
            d.picture = Image{};
            d.picture.resize(w, h);
        }
    } else {
        // One band this frame, then the bar.
        Image band;
        const int rows = std::min(d.band_rows, d.height - d.next_row);
        if (!render_map_picture_rows(app, d.camera, d.width, d.height, d.sample_count, d.next_row, rows, band,
                                     d.error)) {
            d.drawing = false;
            d.picture = Image{};
        } else {
            const std::size_t stride = std::size_t(d.width) * 4;
            std::copy(band.pixels.begin(), band.pixels.end(), d.picture.pixels.begin() + std::ptrdiff_t(stride * std::size_t(d.next_row)));
            d.next_row += rows;
            finished = d.next_row >= d.height;
        }
        char line[96];
        std::snprintf(line, sizeof line, "Drawing %d x %d pixels: %d%%", d.width, d.height,
                      int(100.0 * d.next_row / std::max(d.height, 1)));
        wrapped_text(line, kSecondary, 12.5f);
        dialog_space(2);
        progress_bar(float(d.next_row) / float(std::max(d.height, 1)), W, 8);
        dialog_space(8);
        cancel = dialog_button("##pictureStop", "Cancel", W, 32, true, button_plain) ||
                 ImGui::IsKeyPressed(ImGuiKey_Escape, false);
        if (cancel) {
            d.drawing = false;
            d.picture = Image{};
        }
    }
    if (finished || cancel) {
        d.open = false;
        d.drawing = false;
        ImGui::CloseCurrentPopup();
    }
    end_dialog_popup();
    if (finished && !cancel) {
        Image picture = std::move(d.picture);
        d.picture = Image{};
        save_picture(app, picture);
    }
}
