// Notifications: the toast queue, its update and drawing.
#include "toolkit/notify.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "toolkit/anim.h"
#include "toolkit/kiln_style.h"

namespace {

// The single queue that every function here works on, created on first use; toasts sit oldest
// first in a fixed array of 64.
ToastQueue& queue() {
    static ToastQueue q;
    return q;
}

// Animation keys of a toast: its fade tween and its stack spring live in
// separate tables, so both use the same key.
AnimKey toast_key(int32_t id) { return AnimKey(0x70A57000u) ^ (ImU32(id) * 2654435761u); }

// Shifts every later toast down one place, so the array stays oldest first with no gap; callers
// forget the removed toast's animation key themselves.
void remove_at(ToastQueue& q, int index) {
    for (int i = index; i + 1 < q.count; ++i) q.toasts[i] = q.toasts[i + 1];
    --q.count;
}

float ease_out_quad(float p) { return apply_curve(Curve::ease_out_quad, p); }

// Draws the type's symbol in the z × z square whose top-left corner is `min`, with r = 0.44z and a
// pen of max(0.12z, 1.2): for z = 16.25 (a 13 px font) that is r ≈ 7.15 and a pen of 1.95.
void draw_toast_icon(ImDrawList* dl, ToastType type, ImVec2 min, float z, ImU32 c) {
    float cx = min.x + z * 0.5f, cy = min.y + z * 0.5f;
    float r = 0.44f * z;
    float w = std::max(0.12f * z, 1.2f);
    switch (type) {
        case ToastType::success: {
            dl->AddCircle(ImVec2(cx, cy), r, c, 0, w);
            ImVec2 pts[3] = {ImVec2(cx - 0.45f * r, cy + 0.02f * r), ImVec2(cx - 0.12f * r, cy + 0.35f * r),
                             ImVec2(cx + 0.48f * r, cy - 0.32f * r)};
            dl->AddPolyline(pts, 3, c, ImDrawFlags_None, w);
            break;
        }
        case ToastType::warning: {
            dl->AddTriangle(ImVec2(cx, cy - r), ImVec2(cx + 1.05f * r, cy + 0.85f * r),
                            ImVec2(cx - 1.05f * r, cy + 0.85f * r), c, w);
            dl->AddLine(ImVec2(cx, cy - 0.35f * r), ImVec2(cx, cy + 0.25f * r), c, w);
            dl->AddCircleFilled(ImVec2(cx, cy + 0.55f * r), 0.7f * w, c);
            break;
        }
        default: {
            dl->AddCircle(ImVec2(cx, cy), r, c, 0, w);
            dl->AddLine(ImVec2(cx - 0.38f * r, cy - 0.38f * r), ImVec2(cx + 0.38f * r, cy + 0.38f * r), c, w);
            dl->AddLine(ImVec2(cx + 0.38f * r, cy - 0.38f * r), ImVec2(cx - 0.38f * r, cy + 0.38f * r), c, w);
            break;
        }
    }
}

}  // namespace

// Error and any other value fall to the red default, as the icon does.
unsigned int toast_colour(ToastType type) {
    switch (type) {
        case ToastType::success: return IM_COL32(0x34, 0xA8, 0x53, 0xFF);
        case ToastType::warning: return IM_COL32(0xFB, 0xBC, 0x04, 0xFF);
        default: return IM_COL32(0xEA, 0x43, 0x35, 0xFF);
    }
}

bool toast_is_live(const Toast& t) { return !t.dismissed && t.elapsed_ms < t.duration_ms; }

const ToastQueue& toast_queue() { return queue(); }

int set_max_visible_toasts(int n) {
    queue().max_visible = std::clamp(n, 1, toast_queue_capacity);
    return queue().max_visible;
}

// Only marks the toast; draw_toasts fades it out over 0.26 s and removes it once the fade reaches
// 0.
bool dismiss_toast(int32_t id) {
    ToastQueue& q = queue();
    for (int i = 0; i < q.count; ++i)
        if (q.toasts[i].id == id) {
            q.toasts[i].dismissed = true;
            return true;
        }
    return false;
}

// Each toast's animation is forgotten before the queue is rebuilt, since the ids are lost
// afterwards; the fresh queue starts again at id 1, max_visible 8 and no frame drawn.
void reset_toasts() {
    ToastQueue& q = queue();
    for (int i = 0; i < q.count; ++i) anim_forget(toast_key(q.toasts[i].id));
    q = ToastQueue();
}

int notify(ToastType type, int duration_ms, const char* format, ...) {
    ToastQueue& q = queue();
    Toast t;
    t.id = q.next_id;
    // Counts on through the negative ids; after −1 it starts again at 1, so
    // 0 is never handed out (unsigned, so the step past the largest id is
    // well defined).
    uint32_t next = uint32_t(q.next_id) + 1u;
    q.next_id = next == 0 ? 1 : int32_t(next);
    t.type = int(type);
    t.duration_ms = duration_ms > 0 ? float(duration_ms) : 3000.0f;
    va_list args;
    va_start(args, format);
    // Text longer than 255 bytes is cut and always NUL-terminated; a null format gives an empty
    // text.
    std::vsnprintf(t.text, sizeof t.text, format ? format : "", args);
    va_end(args);

    // Dismisses the oldest live toasts until fewer than max_visible remain, so with the new one at
    // most max_visible are live: with max_visible 8 and 8 live, the oldest is dismissed and 7 stay
    // beside the new one.
    int live = 0;
    for (int i = 0; i < q.count; ++i) live += toast_is_live(q.toasts[i]) ? 1 : 0;
    for (int i = 0; i < q.count && live >= q.max_visible; ++i)
        if (toast_is_live(q.toasts[i])) {
            q.toasts[i].dismissed = true;
            --live;
        }
    // Dismissed toasts still hold a slot while they fade, so the queue can fill; the oldest is
    // then dropped at once, with no fade, and its animation forgotten.
    if (q.count == toast_queue_capacity) {
        anim_forget(toast_key(q.toasts[0].id));
        remove_at(q, 0);
    }
    q.toasts[q.count++] = t;
    return t.id;
}

// Each frame first advances and prunes every toast, then places one window per toast from the
// anchor upwards, stacking with the heights measured in earlier frames.
void draw_toasts() {
    if (!ImGui::GetCurrentContext()) return;
    ToastQueue& q = queue();
    int frame = ImGui::GetFrameCount();
    if (q.last_frame == frame) return;
    q.last_frame = frame;
    if (q.count == 0) return;

    const ImGuiStyle& style = ImGui::GetStyle();
    float dt_ms = ImGui::GetIO().DeltaTime * 1000.0f;
    float font_size = ImGui::GetFontSize();
    // m scales every measure of the card with the font: 1 at a 13 px font.
    float m = font_size / 13.0f;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The anchor is the bottom-right corner of the work area inset by 20m; each window's
    // bottom-right corner is pinned to it.
    ImVec2 anchor(vp->WorkPos.x + vp->WorkSize.x - 20 * m, vp->WorkPos.y + vp->WorkSize.y - 20 * m);

    // Update, oldest first.
    const float start = 0;
    for (int i = 0; i < q.count;) {
        Toast& t = q.toasts[i];
        // While the mouse is over a live toast its countdown stops; `hovered` comes from the
        // previous frame's drawing.
        if (!t.hovered || t.dismissed) t.elapsed_ms += dt_ms;
        bool live = toast_is_live(t);
        float f = tween_value(toast_key(t.id), live ? 1.0f : 0.0f, live ? 0.18f : 0.26f, Curve::ease_out_cubic,
                              &start);
        // Removal waits until the fade-out has reached 0; i stays put because remove_at moved the
        // next toast into it.
        if (!live && f <= 0) {
            anim_forget(toast_key(t.id));
            remove_at(q, i);
            continue;
        }
        ++i;
    }

    // Draw, newest first.
    float H = 0;
    for (int i = q.count - 1; i >= 0; --i) {
        Toast& t = q.toasts[i];
        bool live = toast_is_live(t);
        AnimKey key = toast_key(t.id);
        float f = tween_value(key, live ? 1.0f : 0.0f, live ? 0.18f : 0.26f, Curve::ease_out_cubic, &start);
        // H sums the slots of the newer toasts already drawn, so each card springs to sit above
        // them; a slot is 6m plus the height, scaled by ease_out_quad(f) so a fading toast gives
        // up its place gradually. At m = 1 with no height measured yet, h = 2 × (13 +
        // ItemSpacing.y), 34 for a spacing of 4, giving a 40 px slot.
        float I = spring_value(key, H, 380, 34, 1, 0.001f);
        float h = t.height > 0 ? t.height : 2 * (font_size + style.ItemSpacing.y);
        H += ease_out_quad(f) * (6 * m + h);
        // The card slides in from up to 28m to the right as f rises, and back out as it falls.
        float x_off = (1 - f) * 28 * m;

        ImGui::SetNextWindowPos(ImVec2(anchor.x + x_off, anchor.y - I), ImGuiCond_Always, ImVec2(1, 1));
        ImGui::SetNextWindowBgAlpha(0.94f);
        ImGui::SetNextWindowSizeConstraints(ImVec2(260 * m, 0), ImVec2(400 * m, FLT_MAX));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6 * m);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
        // The left padding leaves room for the 4m accent bar and the icon at 13m, whose side is
        // 1.25 × the font size; at m = 1 and a 13 px font it is 38.25 px.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14 * m + 1.25f * font_size + 8 * m, 9 * m));
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, f * style.Alpha);
        char name[32];
        std::snprintf(name, sizeof name, "##notify_%d", t.id);
        ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                 ImGuiWindowFlags_NoNav;
        if (ImGui::Begin(name, nullptr, flags)) {
            // Above the panels, which take focus (and the front) when they
            // appear or are clicked; a toast never takes focus itself.
            ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
            ImDrawList* dl = ImGui::GetWindowDrawList();
            ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
            float left = pos.x, top = pos.y, width = size.x, height = size.y;
            ImU32 base = toast_colour(ToastType(t.type));
            // The type colour with its alpha replaced by round(f × 255), so the bar and icon fade
            // with the card.
            ImU32 c = (base & ~IM_COL32_A_MASK) | (ImU32(std::lround(std::clamp(f, 0.0f, 1.0f) * 255)) << IM_COL32_A_SHIFT);
            t.height = height;
            t.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);

            dl->AddRectFilled(ImVec2(left, top), ImVec2(left + 4 * m, top + height), c, 6 * m,
                              ImDrawFlags_RoundCornersLeft);
            draw_toast_icon(dl, ToastType(t.type), ImVec2(left + 13 * m, top + 8 * m), 1.25f * font_size, c);

            // Close button.
            ImVec2 cursor = ImGui::GetCursorScreenPos();
            float side = 14 * m;
            ImVec2 bmin(left + width - 5 * m - side, top + 5 * m);
            ImGui::SetCursorScreenPos(bmin);
            ImGui::PushID(t.id);
            if (ImGui::InvisibleButton("##close", ImVec2(side, side))) t.dismissed = true;
            bool hov = ImGui::IsItemHovered();
            ImGui::PopID();
            if (hov) dl->AddRectFilled(bmin, ImVec2(bmin.x + side, bmin.y + side), ImGui::GetColorU32(ImGuiCol_ButtonHovered), 3 * m);
            ImU32 xc = ImGui::GetColorU32(hov ? ImGuiCol_Text : ImGuiCol_TextDisabled);
            float in = 3.5f * m;
            dl->AddLine(ImVec2(bmin.x + in, bmin.y + in), ImVec2(bmin.x + side - in, bmin.y + side - in), xc, 1.5f * m);
            dl->AddLine(ImVec2(bmin.x + side - in, bmin.y + in), ImVec2(bmin.x + in, bmin.y + side - in), xc, 1.5f * m);
            ImGui::SetCursorScreenPos(cursor);

            // The text, wrapped so the toast stays within 400m: the side
            // paddings are equal and wider than the close button's 28m
            // column, so the text never runs under it.
            float pad = 14 * m + 1.25f * font_size + 8 * m;
            float text_w = kiln_text_size(ImGui::GetFont(), font_size, t.text).x;
            // Short text keeps its own width; longer text wraps at 400m minus both paddings, 323.5
            // px at m = 1 and a 13 px font.
            float wrap = std::clamp(text_w, 1.0f, std::max(400 * m - 2 * pad, 1.0f));
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
            ImGui::TextUnformatted(t.text);
            ImGui::PopTextWrapPos();

            // The countdown bar shrinks from the right: at 1500 of 3000 ms, frac = 0.5 and the
            // line spans half the width between its insets.
            if (!t.dismissed && t.duration_ms > 0) {
                float x0 = left + 7 * m;
                float frac = std::clamp(1 - t.elapsed_ms / t.duration_ms, 0.0f, 1.0f);
                float x1 = x0 + (left + width - 6 * m - x0) * frac;
                float y = top + height - 1.5f * m;
                float a = (t.hovered ? 0.8f : 0.45f) * f;
                dl->AddLine(ImVec2(x0, y), ImVec2(x1, y), with_alpha(base, a), 2 * m);
            }
        }
        ImGui::End();
        ImGui::PopStyleVar(4);
    }
}
