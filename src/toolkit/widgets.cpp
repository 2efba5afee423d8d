// The toolkit's widgets, drawn with the window's draw list.
#include "toolkit/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "toolkit/anim.h"
#include "toolkit/icons.h"
#include "toolkit/kiln_style.h"

namespace {

// The interface scale, read from kiln_style() on every call; every length in these widgets is a
// number of units multiplied by it, so 28 * S() is 28 pixels at scale 1 and 56 at scale 2.
float S() { return kiln_style().s; }
// Rounds to whole pixels so that rectangle edges and text origins fall on pixel boundaries.
float rnd(float v) { return std::round(v); }
ImVec2 rnd(ImVec2 v) { return ImVec2(std::round(v.x), std::round(v.y)); }

constexpr ImU32 kBoxFill = 0xff0c0a0a;   // #0A0A0C
constexpr ImU32 kHair = 0x14ffffff;
constexpr ImU32 kHairStrong = 0x1affffff;
constexpr ImU32 kBright = 0xffefecec;    // #ECECEF
constexpr ImU32 kSecond = 0xffb4a9a9;    // #A9A9B4
constexpr ImU32 kMutedC = 0xff968a8a;    // #8A8A96

// Hands out eight static 128-byte buffers in turn. A returned pointer stays valid until eight more
// calls reuse its slot, so up to eight results can be held at once, for example several
// kiln_format results passed to one call. The buffers and the counter are shared static state with
// no locking.
char* rotating_buffer() {
    static char buffers[8][128];
    static int next = 0;
    char* b = buffers[next];
    // Wraps after the eighth buffer: slots 0 to 7 are used, then slot 0 again.
    next = (next + 1) % 8;
    return b;
}

// A rectangle outline drawn kone_px() thick, in kHair unless another colour is given.
void hair_outline(ImDrawList* dl, ImVec2 a, ImVec2 b, float rounding, ImU32 colour = kHair) {
    dl->AddRect(a, b, colour, rounding, 0, kone_px());
}

// Rounds the text's origin to whole pixels before drawing. A null end means the text runs to its
// terminating zero.
void draw_text(ImDrawList* dl, ImFont* font, float pixel, ImVec2 pos, ImU32 colour, const char* text,
               const char* end = nullptr) {
    dl->AddText(font, pixel, rnd(pos), colour, text, end);
}

}  // namespace

// Formats into the next rotating buffer. vsnprintf stops at 127 characters and always writes the
// terminating zero, so longer output is cut off rather than overrunning the buffer.
const char* kiln_format(const char* format, ...) {
    char* b = rotating_buffer();
    va_list args;
    va_start(args, format);
    std::vsnprintf(b, 128, format, args);
    va_end(args);
    return b;
}

// SetTooltipV begins and ends the tooltip window itself. The padding pushed just before it is
// therefore what that window is created with, and it can be popped as soon as the call returns.
void kiln_tooltip(const char* format, ...) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, kiln_style().window_padding);
    va_list args;
    va_start(args, format);
    ImGui::SetTooltipV(format, args);
    va_end(args);
    ImGui::PopStyleVar();
}

// Font and colour are pushed, then popped in reverse order. TextUnformatted shows a '%' in the
// text as it is rather than treating it as a format.
void text_sized(const char* text, ImU32 colour, float size) {
    ImGui::PushFont(kiln_regular(), kfont_px(size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The same as text_sized, but with the bold font.
void text_bold(const char* text, ImU32 colour, float size) {
    ImGui::PushFont(kiln_bold(), kfont_px(size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// Formats into a rotating buffer, so the string lives past this call. Like kiln_format, it cuts
// off output longer than 127 characters, then draws it through text_sized at 13.5.
void text_coloured(ImU32 colour, const char* format, ...) {
    char* b = rotating_buffer();
    va_list args;
    va_start(args, format);
    std::vsnprintf(b, 128, format, args);
    va_end(args);
    text_sized(b, colour, 13.5f);
}

// Draws straight onto the window's draw list at the cursor and then reserves the space with one
// Dummy, so the layout advances by a single item of height 4s + F + 3s.
void section_header(const char* title, const char* note) {
    float s = S();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 start = ImGui::GetCursorScreenPos();
    // A gap of 4s above, the header's line, a gap of 3s below: one item.
    float x = rnd(start.x), y = rnd(start.y + 4 * s);
    // F is the title's pixel size. The accent bar spans 0.18 F to 0.92 F below y, roughly the body
    // of the glyphs: with F = 20 it runs from y + 3.6 to y + 14.8.
    float F = kfont_px(14.5f);
    // The bar is 2.5s wide but never thinner than 2 pixels, so it stays visible at small scales.
    dl->AddRectFilled(rnd(ImVec2(x, y + 0.18f * F)), rnd(ImVec2(x + std::max(2.5f * s, 2.0f), y + 0.92f * F)),
                      kiln_style().accent, 1.5f * s);
    draw_text(dl, kiln_bold(), F, ImVec2(x + 9 * s, y), 0xffefecec, title ? title : "");
    // The note's right edge is placed at x + avail, the right edge of the content region.
    float avail = ImGui::GetContentRegionAvail().x;
    if (note && *note) {
        float np = kfont_px(11);
        ImVec2 ns = kiln_text_size(kiln_regular(), np, note);
        // Centres the smaller note against the title line with (F - ns.y) / 2, then moves it down
        // by s.
        draw_text(dl, kiln_regular(), np, ImVec2(x + avail - ns.x, y + (F - ns.y) * 0.5f + s), 0xff968a8a, note);
    }
    ImGui::Dummy(ImVec2(std::max(avail, 1.0f), 4 * s + F + 3 * s));
}

// Draws the box and the magnifier first, then puts an InputTextWithHint over it with transparent
// frame colours and no border, so the input's own frame does not cover the drawn box. A clear
// button is added on the right while there is text. The cursor is then reset and one Dummy
// reserves the box as a single item.
bool search_field(const char* id, char* buffer, size_t capacity, const char* hint, float width) {
    float s = S();
    ImVec2 p = rnd(ImGui::GetCursorScreenPos());
    float W = width > 0 ? width : ImGui::GetContentRegionAvail().x;
    float H = rnd(28 * s);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + W, p.y + H), kBoxFill, 6 * s);
    hair_outline(dl, p, ImVec2(p.x + W, p.y + H), 6 * s);
    // Once there is text, the magnifier is tinted with the accent.
    bool has_text = buffer && buffer[0];
    draw_icon(dl, icon_search, ImVec2(p.x + 15 * s, p.y + 14 * s), 13 * s, has_text ? kiln_style().accent : 0xff675c5c);

    ImGui::PushID(id);
    bool changed = false;
    float text_px = ImGui::GetFontSize();
    // Leaves 26s on the left for the icon and a 4s margin on the right, plus 22s more for the
    // clear button when there is text. With W = 200 and s = 1 and text present, the input is 200 -
    // 30 - 22 = 148 wide.
    float input_w = W - 30 * s - (has_text ? 22 * s : 0);
    ImGui::SetCursorScreenPos(ImVec2(p.x + 26 * s, p.y));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    // The vertical frame padding centres the text line inside the box: with H = 28 and a 14-pixel
    // font it is 7. It is clamped to 0 when the font is taller than the box.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2 * s, std::max(0.0f, (H - text_px) * 0.5f)));
    ImGui::SetNextItemWidth(std::max(input_w, 1.0f));
    // With a null buffer or a capacity of 0 no input is created and changed stays false.
    if (buffer && capacity > 0)
        changed = ImGui::InputTextWithHint("##in", hint ? hint : "", buffer, capacity);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);

    // The buffer is checked again after the input, so the first character typed shows the clear
    // button in the same frame.
    if (buffer && buffer[0]) {
        float side = 22 * s;
        ImVec2 bmin(p.x + W - side - 3 * s, p.y + (H - side) * 0.5f);
        ImGui::SetCursorScreenPos(bmin);
        bool clicked = ImGui::InvisibleButton("##clr", ImVec2(side, side));
        bool hov = ImGui::IsItemHovered();
        // The hover fade a scales the button's fill alpha (up to 14) and blends the cross from the
        // secondary to the bright colour.
        float a = hover_amount(ImGui::GetItemID(), hov, 16);
        if (a > 0.01f)
            dl->AddRectFilled(bmin, ImVec2(bmin.x + side, bmin.y + side), IM_COL32(255, 255, 255, int(14 * a)), 6 * s);
        draw_icon(dl, icon_cross, ImVec2(bmin.x + side * 0.5f, bmin.y + side * 0.5f), 0.56f * side,
                  blend(0xffb4a9a9, 0xffefecec, a));
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) kiln_tooltip("Clear");
        // Clearing writes only the first byte; the rest of the buffer is left as it was. The
        // change is still reported as true.
        if (clicked) {
            buffer[0] = 0;
            changed = true;
        }
    }
    ImGui::PopID();
    // Returns the cursor to the box's corner and reserves W × H, so the layout advances past the
    // box exactly once, whatever the inner items moved.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(ImVec2(W, H));
    return changed;
}

bool segmented_control(const char* id, int* index, const char* const* labels, int count, float width) {
    // With no segments, a null index or null labels, nothing is drawn, no space is reserved and
    // false is returned.
    if (count <= 0 || !index || !labels) return false;
    float s = S();
    ImVec2 p = rnd(ImGui::GetCursorScreenPos());
    float fp = kfont_px(12.5f);
    ImFont* bold = kiln_bold();
    float W = width;
    // The automatic width is the sum of each bold label's width plus 22s. The segments are still
    // equal at W / count each: labels 30 and 50 pixels wide at s = 1 give W = 52 + 72 = 124 and
    // two segments of 62.
    if (W <= 0) {
        W = 0;
        for (int i = 0; i < count; ++i) W += kiln_text_size(bold, fp, labels[i] ? labels[i] : "").x + 22 * s;
    }
    float H = 28 * s;
    float A = W / float(count);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + W, p.y + H), kBoxFill, 6 * s);
    hair_outline(dl, p, ImVec2(p.x + W, p.y + H), 6 * s, kHairStrong);

    ImGui::PushID(id);
    // The pill's animation key is derived from an ID inside this control's ID scope, so each
    // control slides its own pill.
    ImGuiID key = ImGui::GetID("##pill") ^ 0x7Fu;
    // The index is clamped for drawing only; *index itself changes only when a segment is clicked.
    int current = std::clamp(*index, 0, count - 1);
    // P is the pill's position in segment units, taken from ease_value keyed on this control, so
    // while it slides the pill can sit between two segments. The pill is inset 2s on each side and
    // runs from 2s to 26s in the 28s-high box, with a radius of 5s.
    float P = ease_value(key, float(current), 22);
    dl->AddRectFilled(rnd(ImVec2(p.x + P * A + 2 * s, p.y + 2 * s)), rnd(ImVec2(p.x + P * A + A - 2 * s, p.y + 26 * s)),
                      0xff2b2525, 6 * s - s);
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        ImGui::PushID(i);
        ImVec2 smin(p.x + A * float(i), p.y);
        ImGui::SetCursorScreenPos(smin);
        bool clicked = ImGui::InvisibleButton("##seg", ImVec2(std::max(A, 1.0f), H));
        bool hov = ImGui::IsItemHovered();
        // Clicking the segment that is already selected does not count as a change.
        if (clicked && i != *index) {
            *index = i;
            changed = true;
        }
        const char* label = labels[i] ? labels[i] : "";
        ImVec2 ts = kiln_text_size(bold, fp, label);
        // The colour is read from *index after this frame's click, so the new choice turns bright
        // at once while the pill is still sliding towards it.
        ImU32 col = i == *index ? 0xffefecec : (hov ? 0xffb4a9a9 : 0xff968a8a);
        draw_text(dl, bold, fp, ImVec2(smin.x + (A - ts.x) * 0.5f, smin.y + (H - ts.y) * 0.5f), col, label);
        ImGui::PopID();
    }
    ImGui::PopID();
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(ImVec2(W, H));
    return changed;
}

// The whole row, track and label together, is one invisible button, so clicking the label also
// flips the switch.
bool toggle_switch(const char* id, const char* label, bool* value, const char* tooltip) {
    float s = S();
    ImVec2 p = rnd(ImGui::GetCursorScreenPos());
    float fp = kfont_px(12.5f);
    ImFont* font = kiln_regular();
    ImVec2 ls = kiln_text_size(font, fp, label ? label : "");
    // The row is at least 10s + 32s + the label's width wide, or the available width when that is
    // larger.
    float w = std::max(10 * s + 32 * s + ls.x, ImGui::GetContentRegionAvail().x);
    // The height is the taller of the label and the 17s track, plus 6s.
    float h = std::max(ls.y, 17 * s) + 6 * s;
    ImGui::PushID(id);
    bool clicked = ImGui::InvisibleButton("##toggle", ImVec2(std::max(w, 1.0f), h));
    // The key is read inside the id's scope. Both animations below are keyed from it, so each
    // switch keeps its own fades.
    ImGuiID key = ImGui::GetItemID();
    bool hov = ImGui::IsItemHovered();
    ImGui::PopID();
    // With a null value a click still returns true, but there is nothing to flip.
    if (clicked && value) *value = !*value;
    bool on = value && *value;
    float v = hover_amount(key, on, 20);
    float hv = hover_amount(key ^ 0x51u, hov, 16);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float cy = p.y + h * 0.5f;
    ImVec2 t0(p.x, rnd(cy - 8.5f * s)), t1(p.x + 32 * s, rnd(cy - 8.5f * s) + 17 * s);
    // The track colour is blended twice: first from the box fill towards a lighter fill by half
    // the hover fade, then towards the accent by the on fade v.
    dl->AddRectFilled(t0, t1, blend(blend(0xff0c0a0a, 0xff2b2525, 0.5f * hv), kiln_style().accent, v), 8.5f * s);
    // The outline is drawn only while the switch is more off than on.
    if (v < 0.5f) hair_outline(dl, t0, t1, 8.5f * s, kHairStrong);
    // The knob's centre moves 15s, from 8.5s to 23.5s, as v goes from 0 to 1. With a 6s radius it
    // stays inside the 32s track.
    dl->AddCircleFilled(ImVec2(p.x + 8.5f * s + 15 * s * v, (t0.y + t1.y) * 0.5f), 6 * s,
                        v > 0.5f ? 0xffffffff : 0xffb4a9a9);
    draw_text(dl, font, fp, ImVec2(p.x + 42 * s, cy - ls.y * 0.5f), on ? 0xffefecec : 0xffb4a9a9, label ? label : "");
    // IsItemHovered refers to the invisible button, the last item this widget submitted.
    if (tooltip && *tooltip && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) kiln_tooltip("%s", tooltip);
    return clicked;
}

namespace {

// Draws the label on the left and the formatted value on the right straight onto the draw list,
// and reserves that line with a Dummy. Below it comes a full-width SliderScalar with an empty
// format and NoInput, so only the drawn value is shown and Ctrl+click text entry is off.
template <typename T>
bool slider_row_impl(const char* label, T* value, T min, T max, const char* format, const char* tooltip,
                     ImGuiDataType type) {
    float s = S();
    ImVec2 p = rnd(ImGui::GetCursorScreenPos());
    float fp = kfont_px(12.5f), mp = kfont_px(11);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    draw_text(dl, kiln_regular(), fp, p, 0xffb4a9a9, label ? label : "");
    char text[48];
    // Floats are printed through double and ints through int. A null format falls back to "%.2f"
    // or "%d", and the text is cut at 47 characters.
    if (type == ImGuiDataType_Float)
        std::snprintf(text, sizeof text, format ? format : "%.2f", double(*value));
    else
        std::snprintf(text, sizeof text, format ? format : "%d", int(*value));
    float avail = ImGui::GetContentRegionAvail().x;
    ImVec2 vs = kiln_text_size(kiln_mono(), mp, text);
    draw_text(dl, kiln_mono(), mp, ImVec2(p.x + avail - vs.x, p.y + s), 0xffefecec, text);
    // The height of one line of regular text at fp, measured on "A". The Dummy subtracts
    // ItemSpacing.y so that the gap between the label line and the slider is 4s rather than 4s
    // plus the item spacing.
    float line = kiln_regular()->CalcTextSizeA(fp, 1e30f, 0, "A").y;
    ImGui::Dummy(ImVec2(std::max(avail, 1.0f), line + 4 * s - ImGui::GetStyle().ItemSpacing.y));
    // The slider's ID scope comes from the label, or from "slider" when the label is null.
    ImGui::PushID(label ? label : "slider");
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2 * s, 2 * s));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0xff0c0a0a);
    // -FLT_MIN stretches the slider to the right edge of the content region.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // ImGui takes the bounds by address, so the by-value copies of min and max are passed.
    bool changed = ImGui::SliderScalar("##v", type, value, &min, &max, "", ImGuiSliderFlags_NoInput);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopID();
    // IsItemHovered here refers to the slider.
    if (tooltip && *tooltip && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) kiln_tooltip("%s", tooltip);
    return changed;
}

}  // namespace

bool slider_row(const char* label, float* value, float min, float max, const char* format, const char* tooltip) {
    // A null value draws nothing and returns false.
    if (!value) return false;
    return slider_row_impl<float>(label, value, min, max, format, tooltip, ImGuiDataType_Float);
}

bool slider_row(const char* label, int* value, int min, int max, const char* format, const char* tooltip) {
    // A null value draws nothing and returns false.
    if (!value) return false;
    return slider_row_impl<int>(label, value, min, max, format, tooltip, ImGuiDataType_S32);
}

// The bold text's size plus 7s of padding on each side and 2.5s above and below. badge() places
// its text at the same insets.
ImVec2 badge_size(const char* text) {
    float s = S();
    ImVec2 ts = kiln_text_size(kiln_bold(), kfont_px(11), text ? text : "");
    return ImVec2(ts.x + 14 * s, ts.y + 5 * s);
}

void badge(ImVec2 position, const char* text, ImU32 colour, bool solid) {
    float s = S();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 bs = badge_size(text);
    ImVec2 a = rnd(position), b = rnd(ImVec2(position.x + bs.x, position.y + bs.y));
    // A radius of half the height gives fully round ends.
    float r = (b.y - a.y) * 0.5f;
    if (solid) {
        dl->AddRectFilled(a, b, colour, r);
    } else {
        // The outlined form takes a faint fill and a stronger outline from the same colour, with
        // the text in that colour; the solid form uses white text.
        dl->AddRectFilled(a, b, with_alpha(colour, 0.16f), r);
        dl->AddRect(a, b, with_alpha(colour, 0.44f), r, 0, kone_px());
    }
    draw_text(dl, kiln_bold(), kfont_px(11), ImVec2(a.x + 7 * s, a.y + 2.5f * s), solid ? 0xffffffff : colour,
              text ? text : "");
}

// With no tabs, selected is returned unchanged and nothing is drawn. Tabs are laid out left to
// right, each sized to its content. Drawing follows the incoming selected, so a click shows in the
// returned value and the highlight moves once the caller passes that value back in.
int tab_strip(const char* id, const Tab* tabs, int count, int selected, float height) {
    if (count <= 0 || !tabs) return selected;
    float s = S();
    float H = height > 0 ? height : 32 * s;
    // Clamped so the highlight and the return value always name an existing tab.
    selected = std::clamp(selected, 0, count - 1);
    ImVec2 p = rnd(ImGui::GetCursorScreenPos());
    float avail = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* bold = kiln_bold();
    float fp = kfont_px(12.5f);
    ImGui::PushID(id);
    ImGuiID strip = ImGui::GetID("##strip");
    float x = p.x;
    float sel_left = 0, sel_width = 0;
    int result = selected;
    for (int i = 0; i < count; ++i) {
        const Tab& t = tabs[i];
        const char* label = t.label ? t.label : "";
        ImVec2 ls = kiln_text_size(bold, fp, label);
        char count_text[16] = {};
        // The count is capped for display: 1500 is shown as "999".
        if (t.badge_count > 0) std::snprintf(count_text, sizeof count_text, "%d", std::min(t.badge_count, 999));
        // The tab's width is the label, plus 21s with an icon, plus a 7s gap and the badge when
        // the count is above 0, plus 20s of padding (10s on each side).
        float tw = ls.x + (t.icon ? 21 * s : 0) + (t.badge_count > 0 ? 7 * s + badge_size(count_text).x : 0) + 20 * s;
        ImGui::PushID(i);
        ImGui::SetCursorScreenPos(ImVec2(x, p.y));
        if (ImGui::InvisibleButton("##tab", ImVec2(std::max(tw, 1.0f), H))) result = i;
        bool hov = ImGui::IsItemHovered();
        ImGui::PopID();
        // The hover fade is keyed by the tab's label under this strip rather than by its position,
        // and it runs only for tabs that are not selected.
        float a = hover_amount(anim_key(strip, label), hov && i != selected, 16);
        if (a > 0.01f)
            dl->AddRectFilled(ImVec2(x + 3 * s, p.y + 3 * s), ImVec2(x + tw - 3 * s, p.y + H - 3 * s),
                              IM_COL32(255, 255, 255, int(14 * a)), 6 * s);
        bool is_sel = i == selected;
        ImU32 tc = is_sel ? 0xffefecec : blend(0xff968a8a, 0xffb4a9a9, a);
        float mid = p.y + H * 0.5f;
        if (t.icon) draw_icon(dl, t.icon, ImVec2(x + 17 * s, mid), 14 * s, is_sel ? kiln_style().accent_light : tc);
        float lx = x + 10 * s + (t.icon ? 21 * s : 0);
        draw_text(dl, bold, fp, ImVec2(lx, mid - ls.y * 0.5f), tc, label);
        if (t.badge_count > 0) {
            ImVec2 bs = badge_size(count_text);
            badge(ImVec2(lx + ls.x + 7 * s, mid - bs.y * 0.5f), count_text, t.badge_colour, false);
        }
        // Keeps the selected tab's offset from the strip's left and its width for the sliding bar.
        if (i == selected) {
            sel_left = x - p.x;
            sel_width = tw;
        }
        x += tw;
    }
    float one = kone_px();
    float bar = std::max(2 * s, 2.0f);
    // A one-pixel line across the available width, just above the bar's bottom edge.
    float line_y = rnd(p.y + H - bar + s);
    dl->AddRectFilled(ImVec2(p.x, line_y), ImVec2(p.x + avail, line_y + one), 0x0effffff);
    // The bar's left edge and width ease separately, so it both slides and resizes when the
    // selection moves. It is drawn inset 8s from each side of the tab.
    float L = ease_value(strip, sel_left, 24);
    float Wd = ease_value(strip ^ 0x33u, sel_width, 24);
    dl->AddRectFilled(rnd(ImVec2(p.x + L + 8 * s, p.y + H - bar)), rnd(ImVec2(p.x + L + Wd - 8 * s, p.y + H)),
                      kiln_style().accent, s);
    ImGui::PopID();
    ImGui::SetCursorScreenPos(p);
    // The strip reserves the full available width, whatever the tabs' total width.
    ImGui::Dummy(ImVec2(std::max(avail, 1.0f), H));
    return result;
}

// Draws the shadow, if any, beneath the card, then the fill, a strong hair outline and a faint top
// highlight.
void card(ImVec2 min, ImVec2 max, float rounding, ImU32 fill, bool shadow, ImDrawList* dl) {
    float s = S();
    if (!dl) dl = ImGui::GetWindowDrawList();
    if (rounding < 0) rounding = 9 * s;
    if (shadow)
        for (int n = 6; n >= 1; --n) {
            float g = float(n) / 6.0f * 18 * s;
            float t = 1 - float(n) / 6.0f;
            // alpha = 130 × min(t² × 0.55, 1) with t = 1 - n / 6. n = 6 gives 0 and is skipped, n
            // = 3 gives about 18 and n = 1 about 50. The layers overlap, so the shadow darkens
            // towards the card.
            int alpha = int(std::lround(130 * std::min(t * t * 0.55f, 1.0f)));
            if (alpha <= 0) continue;
            dl->AddRectFilled(ImVec2(min.x - g, min.y - 0.6f * g), ImVec2(max.x + g, max.y + g), IM_COL32(0, 0, 0, alpha),
                              g + rounding);
        }
    dl->AddRectFilled(min, max, fill, rounding);
    dl->AddRect(min, max, kHairStrong, rounding, 0, kone_px());
    // The highlight is set half a pixel below the top edge and inset 0.8 × rounding from each
    // side, which keeps it off the rounded corners.
    float y = min.y + 0.5f * kone_px();
    dl->AddLine(ImVec2(min.x + 0.8f * rounding, y), ImVec2(max.x - 0.8f * rounding, y), 0x22ffffff, kone_px());
}

void inset_box(ImVec2 min, ImVec2 max, float rounding, ImDrawList* dl) {
    if (!dl) dl = ImGui::GetWindowDrawList();
    // A negative rounding means the default of 6s.
    if (rounding < 0) rounding = 6 * S();
    dl->AddRectFilled(min, max, kBoxFill, rounding);
    dl->AddRect(min, max, kHair, rounding, 0, kone_px());
}

// Reserves width × height with a Dummy before any check, so the space is taken even when nothing
// is drawn: null values or fewer than two points.
void sparkline(const float* values, int count, float width, float height, ImU32 colour) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)));
    if (!values || count < 2) return;
    float lo = values[0], hi = values[0];
    for (int i = 1; i < count; ++i) lo = std::min(lo, values[i]), hi = std::max(hi, values[i]);
    // A flat series (range at most 1e-5) uses a range of 1, so every point lies on the bottom
    // edge.
    float range = hi - lo > 1e-5f ? hi - lo : 1.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Drawn in chunks so a long series needs no allocation of its own.
    ImVec2 pts[64];
    int n = 0;
    float thick = std::max(1.2f * S(), 1.0f);
    ImU32 c = colour ? colour : kiln_style().accent;
    for (int j = 0; j < count; ++j) {
        // x spreads the points evenly from p.x to p.x + width: three values over 100 fall at 0, 50
        // and 100. y places lo at the bottom and hi at the top.
        pts[n++] = ImVec2(p.x + float(j) * width / float(count - 1), p.y + height - (values[j] - lo) / range * height);
        // Flushes when the buffer is full or at the last value. The last point carries over as the
        // first of the next chunk so the pieces join: 100 values draw points 0 to 63, then 63 to
        // 99.
        if (n == 64 || j == count - 1) {
            dl->AddPolyline(pts, n, c, ImDrawFlags_None, thick);
            pts[0] = pts[n - 1];
            n = 1;
        }
    }
}
