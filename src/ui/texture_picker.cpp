// The texture picker's modal "Choose a texture": the preview column and the
// grid of the prop library's textures. The openers, the list rule and
// applying a choice are in app/picker_requests.cpp.
//
// [SECTION] Helpers
// [SECTION] Preview column
// [SECTION] Grid column
// [SECTION] Modal
#include "ui/texture_picker.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "app/app.h"
#include "app/user_assets.h"
#include "library/asset_library.h"
#include "scene/texture_loading.h"
#include "toolkit/kiln.h"
#include "ui/theme.h"

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------
constexpr ImU32 kCheckA = 0xff302a2a;
constexpr ImU32 kCheckB = 0xff221e1e;
constexpr const char* kTitle = "Choose a texture";

ImTextureRef texture_ref(GpuTexture t) { return ImTextureRef(ImTextureID(gpu_native_texture(t))); }

// The picture of width x height fitted inside the square at `corner` with
// its aspect kept, centred, rounded to whole pixels.
void fitted(ImVec2 corner, float side, int width, int height, ImVec2& a, ImVec2& b) {
    // Scales the longer side to `side`. For example, side 100 with a 200 by 100 picture gives k
    // 0.5, a 100 by 50 picture, and a top-left corner offset by (0, 25).
    float k = side / float(std::max(width, height));
    float w = std::round(float(width) * k), h = std::round(float(height) * k);
    a = ImVec2(std::round(corner.x + (side - w) * 0.5f), std::round(corner.y + (side - h) * 0.5f));
    b = ImVec2(a.x + w, a.y + h);
}

// Each edge is rounded from the same formula, so neighbouring squares meet with no gap or overlap.
void checkerboard(ImDrawList* dl, ImVec2 a, float side, int cells) {
    const float c = side / float(cells);
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x)
            dl->AddRectFilled(ImVec2(std::round(a.x + float(x) * c), std::round(a.y + float(y) * c)),
                              ImVec2(std::round(a.x + float(x + 1) * c), std::round(a.y + float(y + 1) * c)),
                              ((x + y) & 1) ? kCheckB : kCheckA);
}

std::string file_part(const std::string& path) { return file_name(path); }

// Needs the "asset:" prefix plus at least one character. The rest is an id looked up among the
// edit document's embedded assets.
bool is_asset_ref(const std::string& path) { return path.size() > 6 && path.compare(0, 6, "asset:") == 0; }

// A linear search over the embedded assets. It returns null for a path that is not an asset
// reference, or whose id matches none of them.
const EmbeddedAsset* embedded(const App& app, const std::string& path) {
    if (!is_asset_ref(path)) return nullptr;
    const std::string id = path.substr(6);
    for (const EmbeddedAsset& a : app.edit.document.assets)
        if (a.id == id) return &a;
    return nullptr;
}

// The name shown for a texture reference: an embedded asset's name, else the
// path's file name.
std::string display_of(const App& app, const std::string& path) {
    if (const EmbeddedAsset* a = embedded(app, path)) return a->name;
    return file_part(path);
}

// Paths are compared in normalised form, so two spellings of the same file count as equal.
bool same_path(const std::string& a, const std::string& b) { return normalise_path(a) == normalise_path(b); }


// ---------------------------------------------------------------------------
// [SECTION] Preview column
// ---------------------------------------------------------------------------
void update_preview(App& app) {
    // Reloads only when looked_at differs from the path last tried. A failed load is remembered
    // too (preview_tried), so a texture that does not load is not retried every frame. The
    // previous GPU texture is destroyed first, and an empty looked_at (own skin) leaves no
    // preview.
    PickerState& p = app.ui.picker;
    if (p.preview_tried && p.preview_path == p.looked_at) return;
    if (p.preview.id) gpu_destroy_texture(p.preview);
    p.preview = GpuTexture{};
    p.preview_width = p.preview_height = 0;
    p.preview_path = p.looked_at;
    p.preview_tried = true;
    if (p.looked_at.empty()) return;
    Image picture;
    if (!load_named_texture(app.assets, app.edit.document.assets, p.looked_at, picture) || picture.width <= 0) return;
    GpuTextureDesc desc;
    desc.width = picture.width;
    desc.height = picture.height;
    desc.rgba = picture.pixels.data();
    p.preview = gpu_make_texture(desc);
    if (!p.preview.id) p.preview = gpu_make_texture(desc);  // a second attempt, as a lost resource may recover
    p.preview_width = picture.width;
    p.preview_height = picture.height;
}

void draw_preview_column(App& app, float width, std::optional<std::string>& apply) {
    PickerState& p = app.ui.picker;
    update_preview(app);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The column width less 16, never below 32.
    const float side = std::max(width - px(16), px(32));
    const ImVec2 a = ImGui::GetCursorScreenPos();
    checkerboard(dl, a, side, 12);
    if (p.preview.id && p.preview_width > 0) {
        ImVec2 i0, i1;
        fitted(a, side, p.preview_width, p.preview_height, i0, i1);
        dl->AddImage(texture_ref(p.preview), i0, i1);
    } else {
        draw_icon(dl, icon_texture, ImVec2(a.x + side * 0.5f, a.y + side * 0.5f), side * 0.3f, kHint);
    }
    dl->AddRect(a, ImVec2(a.x + side, a.y + side), kBorder, px(6));
    ImGui::Dummy(ImVec2(side, side));

    // worn is what the target wears now. It is compared with looked_at to mark the current choice
    // and disable Use.
    const std::string worn = picker_worn_now(app);
    const std::string name = p.looked_at.empty() ? std::string("Its own skin") : display_of(app, p.looked_at);
    push_font(kiln_bold(), 14.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, kText);
    ImGui::TextUnformatted(shorten(name.c_str(), width, 14.5f));
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (p.preview_width > 0) wrapped_text(kiln_format("%d x %d", p.preview_width, p.preview_height), kMuted, 12.5f);
    if (!p.looked_at.empty() && !is_asset_ref(p.looked_at)) wrapped_text(normalise_path(p.looked_at).c_str(), kHint, 11);
    ImGui::Dummy(ImVec2(1, px(4)));

    if (p.mode == PickerMode::prop_skin) {
        const auto& props = app.edit.document.edits.props;
        const int32_t target = picker_target_prop(app);
        // With no target prop, the label shows "Prop: " followed by nothing.
        const std::string prop_name = target >= 0 ? props[size_t(target)].name : "";
        wrapped_text(("Prop: " + prop_name).c_str(), kSecondary, 12.5f);
    } else {
        wrapped_text(("Replacing " + file_part(p.target_texture) + ", everywhere this map uses it").c_str(), kSecondary, 12.5f);
    }
    const bool wearing = same_path(p.looked_at, worn);
    if (wearing)
        wrapped_text("This is what it wears now.", kGreen, 12.5f);
    else
        wrapped_text(("Now: " + (worn.empty() ? std::string("its own skin") : display_of(app, worn))).c_str(), kMuted, 12.5f);
    ImGui::Dummy(ImVec2(1, px(6)));

    const float unscaled_w = width / ui_scale();
    // Use is off when the looked-at texture is already worn. It is also off for a map texture with
    // nothing looked at, since a map texture has no own skin.
    bool use_enabled = !wearing && !(p.mode == PickerMode::map_texture && p.looked_at.empty());
    const bool use = button("##pickUse", "Use this texture", ImVec2(unscaled_w, 34), use_enabled, button_primary);
    const ImVec2 u0 = ImGui::GetItemRectMin(), u1 = ImGui::GetItemRectMax();
    // Keeps the Use button's screen rectangle in the picker state.
    p.use_box[0] = u0.x, p.use_box[1] = u0.y, p.use_box[2] = u1.x, p.use_box[3] = u1.y;
    if (use) apply = p.looked_at;
    const float half = (unscaled_w - ImGui::GetStyle().ItemSpacing.x / ui_scale()) * 0.5f;
    const bool has_current = !p.current.empty();
    // Own skin applies an empty path, and Original applies the map's own texture path. Both need
    // p.current to be set.
    if (p.mode == PickerMode::prop_skin) {
        if (button("##pickOwn", "Own skin", ImVec2(half, 0), has_current)) apply = std::string();
    } else {
        if (button("##pickOriginal", "Original", ImVec2(half, 0), has_current)) apply = p.target_texture;
    }
    ImGui::SameLine();
    // Offered only for map textures. The target is copied before close_texture_picker runs, and
    // the early return skips Cancel for this frame.
    if (button("##pickPng", "Your PNG...", ImVec2(half, 0), p.mode == PickerMode::map_texture)) {
        const std::string target = p.target_texture;
        close_texture_picker(app);
        ImGui::CloseCurrentPopup();
        add_user_picture(app, target);
        return;
    }
    if (button("##pickCancel", "Cancel", ImVec2(unscaled_w, 0))) {
        close_texture_picker(app);
        ImGui::CloseCurrentPopup();
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Grid column
// ---------------------------------------------------------------------------
void rebuild_list(App& app) {
    PickerState& p = app.ui.picker;
    std::string search;
    // Only ASCII capitals are lowered. The search text is compared in lower case.
    for (const char* c = p.search; *c; ++c) search += (*c >= 'A' && *c <= 'Z') ? char(*c - 'A' + 'a') : *c;
    const int map_index = app.map.open ? map_index_of(app.props, app.map.asset_path) : -1;
    char tail[64];
    // The list is rebuilt only when the search, scope, map index or entry count changes. For
    // example, "wall" with scope 0 on map 3 of 1200 entries gives "wall|0|3|1200".
    std::snprintf(tail, sizeof tail, "|%d|%d|%zu", p.scope, map_index, app.props.entries.size());
    std::string key = search + tail;
    if (key == p.list_key) return;
    p.list_key = key;
    p.list = picker_filter(app.props.entries, search, p.scope, map_index, picker_worn_now(app));
}

void draw_cell(App& app, int32_t entry_index, const std::string& worn, std::optional<std::string>& apply) {
    PickerState& p = app.ui.picker;
    const PropEntry& e = app.props.entries[size_t(entry_index)];
    ImGui::PushID(entry_index);
    const float side = px(100), label_h = px(18);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // Records where the frame's first cell lies. draw_grid_column resets the count before the
    // grid.
    if (p.cells_laid_out++ == 0) p.first_cell[0] = a.x, p.first_cell[1] = a.y;
    ImGui::InvisibleButton("##cell", ImVec2(side, side + label_h));
    const bool hovered = ImGui::IsItemHovered();
    // A click only looks at the texture. A double-click also applies it, and its first click has
    // already set looked_at.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) p.looked_at = e.key;
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) apply = e.key;
    const bool looked = same_path(e.key, p.looked_at);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 accent = kiln_style().accent;
    dl->AddRectFilled(a, ImVec2(a.x + side, a.y + side), kFrameBg, px(6));
    checkerboard(dl, ImVec2(a.x + px(4), a.y + px(4)), side - px(8), 6);
    const Thumbnail* t = get_thumbnail(app.thumbnails, kThumbnailTexture, e.key);
    if (t && !t->failed && t->texture.id) {
        ImVec2 i0, i1;
        fitted(ImVec2(a.x + px(4), a.y + px(4)), side - px(8), t->width, t->height, i0, i1);
        dl->AddImage(texture_ref(t->texture), i0, i1);
    } else {
        draw_icon(dl, icon_texture, ImVec2(a.x + side * 0.5f, a.y + side * 0.5f), side * 0.3f,
                  t && t->failed ? kHint : kMuted);
    }
    // The hover tint is skipped on the looked-at cell, whose thicker accent border already marks
    // it.
    if (hovered && !looked) dl->AddRectFilled(a, ImVec2(a.x + side, a.y + side), IM_COL32(255, 255, 255, 18), px(6));
    dl->AddRect(a, ImVec2(a.x + side, a.y + side), looked ? accent : hovered ? kiln_style().accent_soft : kBorder,
                px(6), 0, looked ? px(2) : 1.0f);
    // The "now" badge marks what the target wears now.
    if (same_path(e.key, worn)) badge(ImVec2(a.x + px(4), a.y + px(4)), "now", accent, true);
    push_font(font_regular(), 11);
    const char* label = shorten(e.name.c_str(), side, 11);
    const float lw = ImGui::CalcTextSize(label).x;
    dl->AddText(ImVec2(std::round(a.x + (side - lw) * 0.5f), std::round(a.y + side + px(3))), looked ? kWhite : kMuted,
                label);
    ImGui::PopFont();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
        kiln_tooltip("%s\n%s\n\nClick to look at it, double-click to use it.", e.name.c_str(),
                          normalise_path(e.key).c_str());
    ImGui::PopID();
}

void draw_grid_column(App& app, std::optional<std::string>& apply) {
    PickerState& p = app.ui.picker;
    const float W = ImGui::GetContentRegionAvail().x;
    const float combo_w = px(150);
    search_field("##pickSearch", p.search, sizeof p.search, "Search textures (wall, metal, wood...)",
                 W - combo_w - ImGui::GetStyle().ItemSpacing.x);
    ImGui::SameLine();
    const char* const scopes[] = {"This map", "Every texture"};
    // Keeps scopes[p.scope] in range whatever value the state holds.
    p.scope = std::clamp(p.scope, 0, 1);
    ImGui::SetNextItemWidth(combo_w);
    if (ImGui::BeginCombo("##pickScope", scopes[p.scope])) {
        for (int i = 0; i < 2; ++i)
            if (ImGui::Selectable(scopes[i], i == p.scope)) p.scope = i;
        ImGui::EndCombo();
    }
    // Until the prop library is ready there is no list to filter, so only the progress of its
    // build is shown.
    if (!app.props.ready) {
        wrapped_text(kiln_format("The prop library is still being built (%d of %d maps): the textures appear when it is "
                                 "done.",
                                 app.props.done_maps.load(), app.props.total_maps.load()),
                     kMuted, 12.5f);
        return;
    }
    rebuild_list(app);
    wrapped_text(kiln_format("%s textures%s", format_count((long long)p.list.size()), p.scope == 0 ? " on this map" : ""),
                 kMuted, 12.5f);

    const std::string worn = picker_worn_now(app);
    p.cells_laid_out = 0;
    if (ImGui::BeginChild("##pickGrid", ImVec2(0, 0))) {
        const float s = ui_scale();
        const int columns = picker_grid_columns(ImGui::GetContentRegionAvail().x, s);
        const int rows = picker_grid_rows(int(p.list.size()), columns);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(10), px(10)));
        ImGuiListClipper clipper;
        // Each row is a 100 cell, an 18 label and 10 of spacing, so only the rows in view are laid
        // out.
        clipper.Begin(rows, px(118) + px(10));
        while (clipper.Step()) {
            for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                for (int c = 0; c < columns; ++c) {
                    const size_t i = size_t(r) * size_t(columns) + size_t(c);
                    // Stops a partly filled last row. For example, 25 textures in 4 columns leave
                    // one cell on the seventh row.
                    if (i >= p.list.size()) break;
                    if (c > 0) ImGui::SameLine();
                    draw_cell(app, p.list[i], worn, apply);
                }
            }
        }
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Modal
// ---------------------------------------------------------------------------
void draw_texture_picker(App& app) {
    PickerState& p = app.ui.picker;
    // A pending request opens the modal, or drops when the map was closed or the target prop is
    // gone.
    if (p.open_request) {
        // A request whose prop is gone (or changed) by now drops.
        const bool bad_prop = p.mode == PickerMode::prop_skin && picker_target_prop(app) < 0;
        if (!app.map.open || bad_prop)
            close_texture_picker(app);
        else if (!ImGui::IsPopupOpen(kTitle))
            ImGui::OpenPopup(kTitle);
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The modal is 40 smaller than the display, capped at 1040 by 720, and centred every frame.
    const ImVec2 size(std::min(display.x - 40.0f, 1040.0f), std::min(display.y - 40.0f, 720.0f));
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;
    bool shown = false;
    if (ImGui::BeginPopupModal(kTitle, nullptr, flags)) {
        shown = true;
        std::optional<std::string> apply;  // set when a choice was made
        // When the request was cleared elsewhere, the modal closes without drawing.
        if (!p.open_request) {
            ImGui::CloseCurrentPopup();
        } else if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
            close_texture_picker(app);
            ImGui::CloseCurrentPopup();
        } else {
            const float left_w = px(320);
            if (ImGui::BeginChild("##pickLeft", ImVec2(left_w, 0))) draw_preview_column(app, left_w, apply);
            ImGui::EndChild();
            ImGui::SameLine(0, px(14));
            // Checked again because the preview column may have closed the picker this frame (Your
            // PNG, Cancel). The grid is then not drawn.
            if (p.open_request) {
                if (ImGui::BeginChild("##pickRight", ImVec2(0, 0))) draw_grid_column(app, apply);
                ImGui::EndChild();
            }
        }
        // A choice applies only while the request is still open. A Cancel earlier in the same
        // frame stops it.
        if (apply && p.open_request) {
            picker_apply(app, *apply);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // On the frame the modal stops showing, the preview texture is freed. Clearing preview_tried
    // makes the next opening load it again.
    if (!shown && p.shown && p.preview.id) {
        // No longer shown: the preview goes (the closers cleared the request).
        gpu_destroy_texture(p.preview);
        p.preview = GpuTexture{};
        p.preview_tried = false;
    }
    p.shown = shown;
}
