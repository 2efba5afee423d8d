// The pieces the dialogs share (declared in dialogs_draw.h and dialogs.h):
// the buttons, spacing, popups, path fields and the logo, and the record of
// the dialog items drawn this frame that tests look up by id.
#include "ui/dialogs_draw.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "app/app.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/gpu.h"
#include "toolkit/kiln.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// [SECTION] Shared pieces
// ---------------------------------------------------------------------------
namespace {
// What was noted for one id: its screen rectangle, whether it was drawn enabled, and the ImGui
// frame count when it was noted. The default of -1 matches no frame.
struct ItemRect {
    ImVec2 min, max;
    bool enabled = true;
    int frame = -1;
};
std::map<std::string, ItemRect>& item_rects() {
    // A function-local static, built on first use and kept for the run. An id's entry is
    // overwritten each time it is noted and is never removed.
    static std::map<std::string, ItemRect> rects;
    return rects;
}
}  // namespace

void note_dialog_item(const char* id, ImVec2 min, ImVec2 max, bool enabled) {
    item_rects()[id] = ItemRect{min, max, enabled, ImGui::GetFrameCount()};
}

void note_last_dialog_item(const char* id, bool enabled) {
    note_dialog_item(id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
}

bool dialog_item_enabled(const char* id) {
    auto it = item_rects().find(id);
    // Entries from earlier frames count as not drawn, so a button hidden this frame reads as
    // absent.
    return it != item_rects().end() && it->second.frame == ImGui::GetFrameCount() && it->second.enabled;
}

bool dialog_item_rect(const char* id, ImVec2& min, ImVec2& max) {
    auto it = item_rects().find(id);
    if (it == item_rects().end() || it->second.frame != ImGui::GetFrameCount()) return false;
    min = it->second.min;
    max = it->second.max;
    return true;
}

bool dialog_button(const char* id, const char* label, float width, float height, bool enabled, int style) {
    float s = ui_scale();
    // The width arrives scaled and is divided back for button, which takes it unscaled: at scale
    // 1.5, a width of 300 becomes 200.
    bool clicked = button(id, label, ImVec2(width / s, height), enabled, style);
    note_last_dialog_item(id, enabled);
    return clicked;
}

bool dialog_segments(const char* id, int* index, const char* const* labels, int count, float width) {
    // The start point is taken before drawing, so the noted rectangle spans the whole control:
    // from its left edge across width, down to the bottom of the last item.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool changed = segmented_control(id, index, labels, count, width);
    note_dialog_item(id, at, ImVec2(at.x + width, ImGui::GetItemRectMax().y));
    return changed;
}

DialogChoice dialog_go_cancel(const char* go_id, const char* go_label, const char* cancel_id, float width) {
    DialogChoice c;
    // The item spacing between the two buttons is taken out first: a width of 416 with spacing 8
    // gives 204 each.
    const float half = (width - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
    // Enter counts wherever focus is, without key repeat. If Enter and Escape are both pressed on
    // one frame, go and cancel both come back true.
    c.go = dialog_button(go_id, go_label, half, 32, true, button_primary) ||
           ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
    ImGui::SameLine();
    c.cancel = dialog_button(cancel_id, "Cancel", half, 32, true, button_plain) ||
               ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    return c;
}

void dialog_space(float v) {
    float sp = ImGui::GetStyle().ItemSpacing.y;
    // The item spacing that follows the dummy is subtracted, so the whole gap is px(v). At scale 1
    // with spacing 4, a v of 10 gives a 6 px dummy; values below the spacing clamp to an empty
    // dummy.
    ImGui::Dummy(ImVec2(0, std::max(0.0f, px(v) - sp)));
}

const char* shorten_mono(const char* text, float width, float size) {
    // The pixel size travels through the user pointer because the measuring lambda has no
    // captures, which lets it be passed as a plain callback.
    struct Measure {
        float pixels;
    } m{font_px(size)};
    return shorten_with(
        text, width,
        [](const char* t, int n, void* user) {
            return kiln_text_size(font_mono(), static_cast<Measure*>(user)->pixels, t, t + n).x;
        },
        &m);
}

bool begin_dialog_popup(const char* title, float width, bool centre_every_frame, bool title_bar) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // ImGuiCond_Always re-centres on every frame; Appearing centres only when the popup opens,
    // leaving it movable afterwards. The 0.5 pivot puts the window's centre on the viewport's
    // centre.
    ImGui::SetNextWindowPos(vp->GetCenter(), centre_every_frame ? ImGuiCond_Always : ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(px(width), 0));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse;
    if (centre_every_frame) flags |= ImGuiWindowFlags_NoMove;
    if (!title_bar) flags |= ImGuiWindowFlags_NoTitleBar;
    // Minimum and maximum width are the same, so auto-resize can only change the height.
    ImGui::SetNextWindowSizeConstraints(ImVec2(px(width), 0), ImVec2(px(width), FLT_MAX));
    // Window padding is read when the popup begins, so it is popped right after. Item spacing
    // stays pushed until end_dialog_popup.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(22), px(20)));
    bool shown = ImGui::BeginPopupModal(title, nullptr, flags);
    ImGui::PopStyleVar();
    // Pushed only on success, which is why end_dialog_popup must follow only a true result: it
    // pops this.
    if (shown) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(8), px(4)));
    return shown;
}

void end_dialog_popup() {
    ImGui::PopStyleVar();
    ImGui::EndPopup();
}

bool path_field(const char* id, const std::string& path, const char* button_label) {
    ImVec2 top = ImGui::GetCursorScreenPos();
    // Rounded so the box and its text fall on whole pixels.
    top = ImVec2(std::round(top.x), std::round(top.y));
    float row = ImGui::GetContentRegionAvail().x;
    // Leaves 118 for the 8 px gap and the 110-wide button, and never goes below 40. For example, a
    // 520 row gives a 402 box at scale 1.
    float box_w = std::max(row - px(118), px(40));
    ImVec2 box_max(top.x + box_w, top.y + px(30));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    inset_box(top, box_max, px(6), dl);
    // Leaves 10 px of inset on each side of the text.
    const char* shown = shorten_mono(path.c_str(), box_w - px(20), 11);
    dl->AddText(font_mono(), font_px(11), ImVec2(top.x + px(10), top.y + px(8)), path.empty() ? kHint : kText,
                shown);
    ImGui::SetCursorScreenPos(ImVec2(box_max.x + px(8), top.y));
    bool clicked = button(id, button_label, ImVec2(110, 30));
    note_last_dialog_item(id);
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + px(38)));
    // An empty item after moving the cursor, so the window's content extends to the bottom of the
    // row.
    ImGui::Dummy(ImVec2(0, 0));
    return clicked;
}

void open_folder(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    // The error_code form reports failure instead of throwing, and an existing folder is no
    // failure.
    fs::create_directories(utf8_path(path), ec);
    show_folder(path);
}

void draw_logo(const App& app, float height) {
    if (!gpu_valid(app.logo.texture) || app.logo.width <= 0) return;
    float h = px(height);
    // A height under 2 is taken as 1, which keeps the division away from zero. For example, a
    // 512×128 logo at height 30 is drawn 120 wide.
    float lh = app.logo.height < 2 ? 1.0f : float(app.logo.height);
    ImGui::Image(ImTextureRef(ImTextureID(gpu_native_texture(app.logo.texture))),
                 ImVec2(std::round(h * float(app.logo.width) / lh), h));
}
