// The browser panel: the catalog's trees and search, the prop library view
// with its filters, and dragging props and textures onto the stage.
//
// [SECTION] Helpers
// [SECTION] Header and empty states
// [SECTION] Catalog rows and trees
// [SECTION] Prop library view
// [SECTION] Drag and drop
// [SECTION] Panel
#include "ui/browser.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "app/browse_flows.h"
#include "app/settings_flows.h"
#include "catalog/browse.h"
#include "formats/ascii.h"
#include "library/archive_report.h"
#include "library/asset_library.h"
#include "toolkit/kiln.h"
#include "ui/commands.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------
constexpr ImU32 kHoverFill = IM_COL32(255, 255, 255, 14);
constexpr ImU32 kTileFill = IM_COL32(0x0A, 0x0A, 0x0C, 0xFF);

// Maps a catalog category to its icon; any other value falls back to icon_file.
int category_icon(int category) {
    switch (category) {
    case kCategoryMaps: return icon_map;
    case kCategoryWeapons: return icon_target;
    case kCategoryCharacters: return icon_spawn;
    case kCategoryGear: return icon_tag;
    case kCategoryProps: return icon_box;
    case kCategoryEffects: return icon_wand;
    case kCategoryTextures: return icon_texture;
    case kCategorySounds: return icon_sound;
    case kCategoryGameData: return icon_database;
    case kCategoryShaders: return icon_cpu;
    default: return icon_file;
    }
}

// Textures and objects have their own icons; every other kind gets the model icon.
int prop_kind_icon(int kind) {
    return kind == kPropTexture ? icon_texture : kind == kPropObject ? icon_object : icon_model;
}

// Sizes here are in the unscaled font units used throughout this file; font_px turns them into
// pixels.
ImVec2 measure(ImFont* font, float size, const char* text) { return kiln_text_size(font, font_px(size), text); }

void draw_text(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, ImU32 colour, const char* text) {
    dl->AddText(font, font_px(size), ImVec2(std::round(pos.x), std::round(pos.y)), colour, text);
}

// Wrapped text in the regular font at `size`, `wrap_width` wide from the
// cursor.
void wrapped_text_within(const char* text, ImU32 colour, float size, float wrap_width) {
    // Passes the wrap edge as the cursor's x plus the width, so the width is measured from where
    // the text starts rather than from the window's left.
    wrapped_text(text, colour, size, ImGui::GetCursorPosX() + wrap_width);
}

// The mouse in back-buffer pixels (the stage rectangle's units).
ImVec2 mouse_in_back_buffer() {
    const ImGuiIO& io = ImGui::GetIO();
    // A zero or negative framebuffer scale is treated as 1. With a scale of 2, a mouse at (100,
    // 50) becomes (200, 100).
    float sx = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    float sy = io.DisplayFramebufferScale.y > 0 ? io.DisplayFramebufferScale.y : 1.0f;
    return ImVec2(io.MousePos.x * sx, io.MousePos.y * sy);
}

// A picture of (w, h) fitted into the square (p, side) with its aspect kept.
void fitted(ImVec2 p, float side, int w, int h, ImVec2& a, ImVec2& b) {
    // Scales by the smaller of side / w and side / h, with w and h taken as at least 1 to avoid
    // dividing by zero. A 256 × 128 picture in a 46 square gives 46 × 23, centred with an offset
    // of 11.5 that is rounded.
    float scale = std::min(side / float(std::max(w, 1)), side / float(std::max(h, 1)));
    float fw = std::round(float(w) * scale), fh = std::round(float(h) * scale);
    a = ImVec2(std::round(p.x + (side - fw) * 0.5f), std::round(p.y + (side - fh) * 0.5f));
    b = ImVec2(a.x + fw, a.y + fh);
}

ImTextureRef texture_ref(GpuTexture t) { return ImTextureRef(ImTextureID(gpu_native_texture(t))); }

// ---------------------------------------------------------------------------
// [SECTION] Header and empty states
// ---------------------------------------------------------------------------
void draw_header(App& app) {
    // Draws the title band in the window's top 40 units straight onto the draw list, independent
    // of the cursor, then sets the cursor below it for the panel's content.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 wp = ImGui::GetWindowPos();
    const float W = ImGui::GetWindowWidth();
    const float H = px(40);
    const bool props = app.browser_category == kCategoryProps;
    draw_icon(dl, category_icon(app.browser_category), ImVec2(wp.x + px(22), wp.y + H * 0.5f), px(16),
              kiln_style().accent);
    const char* title = props ? "Prop library" : category_name(app.browser_category);
    ImVec2 ts = measure(kiln_bold(), 17, title);
    float x = wp.x + px(38);
    draw_text(dl, kiln_bold(), 17, ImVec2(x, wp.y + (H - ts.y) * 0.5f), kTextBright, title);
    // A count is shown only once the library is loaded: for props only when the prop library is
    // ready, and for other categories only when the index is in range.
    if (app.library == LibraryState::loaded) {
        const char* count = nullptr;
        if (props) {
            if (app.props.ready) count = format_count((long long)app.props.entries.size());
        } else if (app.browser_category >= 0 && app.browser_category < kCategoryCount) {
            count = format_count(app.assets.catalog.categories[app.browser_category].count);
        }
        if (count) {
            ImVec2 cs = measure(kiln_regular(), 12.5f, count);
            draw_text(dl, kiln_regular(), 12.5f, ImVec2(x + ts.x + px(8), wp.y + (H - cs.y) * 0.5f + px(1)), kMuted,
                      count);
        }
    }
    // Close button.
    const float side = px(24);
    // The close button sits 10 units from the right edge, centred in the band.
    ImGui::SetCursorScreenPos(ImVec2(wp.x + W - px(10) - side, wp.y + (H - side) * 0.5f));
    bool clicked = ImGui::InvisibleButton("##closeBrowser", ImVec2(side, side));
    bool hovered = ImGui::IsItemHovered();
    float h = hover_amount(ImGui::GetItemID(), hovered, 16);
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    if (h > 0.01f) dl->AddRectFilled(a, b, with_alpha(kHoverFill, h), px(6));
    draw_icon(dl, icon_cross, ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f), px(12), blend(kMuted, kText, h));
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) kiln_tooltip("Close  (Ctrl+1)");
    // Closing is requested after the button is drawn; the rest of this frame still draws the
    // panel.
    if (clicked) close_panel(app, LayoutPanel::browser);
    dl->AddLine(ImVec2(wp.x, wp.y + H), ImVec2(wp.x + W, wp.y + H), IM_COL32(255, 255, 255, 14), 1.0f);
    // The content starts at the window padding, 10 units below the band's divider.
    ImGui::SetCursorScreenPos(ImVec2(wp.x + ImGui::GetStyle().WindowPadding.x, wp.y + H + px(10)));
}

}  // namespace

// With less than 64 units of height left, shows only the title as wrapped muted text. Otherwise
// pushes down 30% of the remaining height (at least 12), then centres the icon, the title in bold
// and any text under it.
void empty_state(int icon, const char* title, const char* text) {
    const float left = ImGui::GetContentRegionAvail().y;
    const float W = ImGui::GetContentRegionAvail().x;
    if (left < px(64)) {
        wrapped_text_within(title, kMuted, 12.5f, W);
        return;
    }
    ImGui::Dummy(ImVec2(1, std::max(0.3f * left, px(12))));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    draw_icon(dl, icon, ImVec2(p.x + W * 0.5f, p.y + px(17)), px(34), kHint);
    // ItemSpacing.y is subtracted so that the space taken is exactly the icon's 34 plus a 10 gap.
    ImGui::Dummy(ImVec2(1, px(34) + px(10) - ImGui::GetStyle().ItemSpacing.y));
    ImVec2 ts = measure(kiln_bold(), 14.5f, title);
    p = ImGui::GetCursorScreenPos();
    draw_text(dl, kiln_bold(), 14.5f, ImVec2(p.x + (W - ts.x) * 0.5f, p.y), kSecondary, title);
    ImGui::Dummy(ImVec2(1, ts.y));
    if (text && text[0]) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px(3) - ImGui::GetStyle().ItemSpacing.y);
        // The text wraps at 320 units, or at W - 24 when the panel is narrower.
        float ww = std::min(px(320), W - px(24));
        // Centre the block: its width is the wrapped text's widest line.
        push_font(font_regular(), 11);
        // Measures the widest wrapped line in the font and size the text is drawn with below, so
        // the block can be centred on it.
        float used = ImGui::CalcTextSize(text, nullptr, false, ww).x;
        ImGui::PopFont();
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - used) * 0.5f);
        // One extra pixel of wrap width keeps the measured lines from wrapping again through
        // rounding.
        wrapped_text_within(text, kHint, 11, used + 1);
    }
}

namespace {

// Fills the panel with one of three states: the loader's progress while the library is loading, a
// hint when it failed on unreadable archives, and otherwise a prompt to choose the folder.
void draw_library_missing(App& app) {
    ImGui::BeginChild("##browserEmpty", ImVec2(0, 0));
    const float W = ImGui::GetContentRegionAvail().x;
    if (app.library == LibraryState::loading && app.loader) {
        LibraryLoader& loader = *app.loader;
        text_bold("Reading your CrossFire folder", kTextBright, 14.5f);
        // The counters are read with load(). With no total yet, -1 is passed to progress_bar in
        // place of a fraction.
        int done = loader.archives_done.load(), total = loader.archives_total.load();
        progress_bar(total > 0 ? float(done) / float(total) : -1.0f, W / ui_scale(), 6);
        std::string progress = progress_text(loader);
        if (!progress.empty()) wrapped_text_within(progress.c_str(), kMuted, 11, W);
        if (total > 0) text_sized(kiln_format("%d of %d archives", done, total), kHint, 11);
    } else if (app.library == LibraryState::failed && !app.assets.unreadable_archives.empty()) {
        // The folder was read, but what it holds is in archives this build cannot read.
        const std::string hint = unreadable_archives_hint(app.assets);
        // The hint is kept in the browser state as well as shown.
        app.ui.browser.empty_text = hint;
        empty_state(icon_folder_open, "Nothing could be read here", hint.c_str());
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px(10));
        // Centres the 200-wide button in the child.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - px(200)) * 0.5f);
        if (button("##chooseFolder", "Choose folder...", ImVec2(200, 0), true, button_primary))
            run_command(app, cmd_copy_game_files);
    } else {
        empty_state(icon_folder_open, "No CrossFire folder yet",
                    "Choose the folder CrossFire is installed in. Kestrome only reads it: your edits are kept in "
                    ".kst files of your own.");
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px(10));
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - px(200)) * 0.5f);
        if (button("##chooseFolder", "Choose folder...", ImVec2(200, 0), true, button_primary))
            run_command(app, cmd_copy_game_files);
    }
    ImGui::EndChild();
}

// ---------------------------------------------------------------------------
// [SECTION] Catalog rows and trees
// ---------------------------------------------------------------------------
bool asset_row(App& app, int index, float indent) {
    // One row is a full-width invisible button whose height depends on the category. It is
    // highlighted when it is the open entry or, in map mode, the picked prop or texture.
    const AssetRef& e = app.assets.entries[size_t(index)];
    const BrowserState& b = app.ui.browser;
    const bool highlighted = index == b.open_entry ||
                             (map_mode(app) && (e.path == b.picked_prop || e.path == b.picked_texture));
    const float h = px(catalog_row_height(e.category));
    ImGui::PushID(index);
    ImVec2 p = ImGui::GetCursorScreenPos();
    const float W = ImGui::GetContentRegionAvail().x;
    bool clicked = ImGui::InvisibleButton("##row", ImVec2(std::max(W, 1.0f), h));
    bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 accent = kiln_style().accent;
    if (highlighted) {
        dl->AddRectFilled(p, ImVec2(p.x + W, p.y + h), kiln_style().accent_soft, px(6));
        dl->AddRectFilled(ImVec2(p.x, p.y + px(5)), ImVec2(p.x + px(2), p.y + h - px(5)), accent);
    } else if (hovered) {
        dl->AddRectFilled(p, ImVec2(p.x + W, p.y + h), kHoverFill, px(6));
    }
    float text_x;
    // Texture rows show a 4 × 4 checker behind a fitted thumbnail. Without a thumbnail they show
    // the category icon, in the hint colour when loading the thumbnail failed.
    if (e.category == kCategoryTextures) {
        const float side = h - px(6);
        ImVec2 s0(std::round(p.x + indent + px(6)), std::round(p.y + px(3)));
        ImVec2 s1(s0.x + side, s0.y + side);
        const float cell = side / 4.0f;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                dl->AddRectFilled(ImVec2(s0.x + cell * float(c), s0.y + cell * float(r)),
                                  ImVec2(s0.x + cell * float(c + 1), s0.y + cell * float(r + 1)),
                                  ((r + c) & 1) ? IM_COL32(0x1E, 0x1E, 0x22, 0xFF) : IM_COL32(0x2A, 0x2A, 0x30, 0xFF));
        const Thumbnail* t = get_thumbnail(app.thumbnails, kThumbnailTexture, e.path);
        if (t && !t->failed && t->texture.id) {
            ImVec2 a, bb;
            fitted(s0, side, t->width, t->height, a, bb);
            dl->AddImage(texture_ref(t->texture), a, bb);
        } else {
            draw_icon(dl, category_icon(e.category), ImVec2(s0.x + side * 0.5f, s0.y + side * 0.5f), px(13),
                      t && t->failed ? kHint : kMuted);
        }
        dl->AddRect(s0, s1, highlighted ? accent : kHoverFill, px(6));
        text_x = s1.x + px(10);
    } else {
        draw_icon(dl, category_icon(e.category), ImVec2(p.x + indent + px(13), p.y + h * 0.5f), px(13),
                  highlighted ? accent : kHint);
        text_x = p.x + indent + px(26);
    }
    // The tag is right-aligned first; the label is then shortened to the space left, and never to
    // less than 40.
    float right = p.x + W - px(6);
    std::string tag = catalog_row_tag(e);
    if (!tag.empty()) {
        ImVec2 ts = measure(kiln_regular(), 11, tag.c_str());
        draw_text(dl, kiln_regular(), 11, ImVec2(right - ts.x, p.y + (h - ts.y) * 0.5f), kHint, tag.c_str());
        right -= ts.x + px(8);
    }
    std::string label = catalog_row_label(e);
    const char* shown = shorten(label.c_str(), std::max(right - text_x, px(40)), 12.5f);
    ImVec2 ls = measure(kiln_regular(), 12.5f, shown);
    draw_text(dl, kiln_regular(), 12.5f, ImVec2(text_x, p.y + (h - ls.y) * 0.5f), highlighted ? kTextBright : kSecondary,
              shown);
    // The tooltip text is built only while the row is hovered.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) {
        std::string tip = catalog_row_tooltip(e);
        kiln_tooltip("%s", tip.c_str());
    }
    ImGui::PopID();
    return clicked;
}

void open_from_row(App& app, int index) {
    // Map mode is read before opening, since open_asset may change it. The row is recorded as open
    // only when opening succeeds and either the app was not in map mode or the entry is a DAT
    // file.
    bool was_map_mode = map_mode(app);
    bool opened = open_asset(app, index);
    if (opened && (!was_map_mode || app.assets.entries[size_t(index)].ext == "DAT")) app.ui.browser.open_entry = index;
}

// A list of asset rows through a clipper.
void asset_rows(App& app, const std::vector<int>& entries, float indent) {
    // The clipper steps every row by the first entry's row height plus the item spacing.
    if (entries.empty()) return;
    const int category = app.assets.entries[size_t(entries[0])].category;
    ImGuiListClipper clipper;
    clipper.Begin(int(entries.size()), px(catalog_row_height(category)) + ImGui::GetStyle().ItemSpacing.y);
    // The click is remembered and the asset opened only after the clipper ends, so opening never
    // happens partway through drawing the list.
    int clicked = -1;
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
            if (asset_row(app, entries[size_t(i)], indent)) clicked = entries[size_t(i)];
    clipper.End();
    if (clicked >= 0) open_from_row(app, clicked);
}

bool folder_row(App& app, const CatalogNode& node, const std::string& key, int depth, bool open) {
    // The ID comes from the full folder key, so folders with the same name under different parents
    // stay apart.
    ImGui::PushID(key.c_str());
    ImVec2 p = ImGui::GetCursorScreenPos();
    const float W = ImGui::GetContentRegionAvail().x;
    const float h = px(26);
    bool clicked = ImGui::InvisibleButton("##folder", ImVec2(std::max(W, 1.0f), h));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) dl->AddRectFilled(p, ImVec2(p.x + W, p.y + h), kHoverFill, px(6));
    // Each level of depth indents the chevron and folder icon by 14 units.
    float x = p.x + px(14) * float(depth);
    float cy = p.y + h * 0.5f;
    draw_icon(dl, open ? icon_chevron_down : icon_chevron_right, ImVec2(x + px(9), cy), px(10), kMuted);
    draw_icon(dl, open ? icon_folder_open : icon_folder, ImVec2(x + px(26), cy), px(14),
              open ? kiln_style().accent : kMuted);
    const char* count = format_count(node.count);
    ImVec2 cs = measure(kiln_regular(), 11, count);
    float right = p.x + W - px(6);
    draw_text(dl, kiln_regular(), 11, ImVec2(right - cs.x, cy - cs.y * 0.5f), kHint, count);
    float tx = x + px(40);
    // The name is shortened to fit left of the count with an 8-unit gap, and never to less than
    // 40.
    const char* name = shorten(node.name.c_str(), std::max(right - cs.x - px(8) - tx, px(40)), 12.5f);
    ImVec2 ns = measure(kiln_regular(), 12.5f, name);
    draw_text(dl, kiln_regular(), 12.5f, ImVec2(tx, cy - ns.y * 0.5f), kTextBright, name);
    ImGui::PopID();
    return clicked;
}

// Draws each child folder as a row, recursing into the open ones, then this node's own entries
// indented by 16 + 14 × depth.
void draw_tree(App& app, const CatalogNode& node, const std::string& path, int depth) {
    BrowserState& b = app.ui.browser;
    for (const CatalogNode& child : node.children) {
        // The key is the parent's path plus the child's name. The root path is the category
        // number, so category 3 with folders A then B gives "3/A/B".
        std::string key = path + "/" + child.name;
        auto it = b.folder_open.find(key);
        if (it == b.folder_open.end())
            it = b.folder_open.emplace(key, depth == 0 && node.children.size() == 1).first;
        // A click flips the stored state, which takes effect on this same frame's recursion.
        if (folder_row(app, child, key, depth, it->second)) it->second = !it->second;
        if (it->second) draw_tree(app, child, key, depth + 1);
    }
    asset_rows(app, node.entries, px(16) + px(14) * float(depth));
}

// A search field across the width, then a body child. Non-empty search text shows a flat list of
// matches; otherwise the category's tree is shown, or an empty message when the category holds
// nothing.
void draw_catalog(App& app) {
    BrowserState& b = app.ui.browser;
    const int category = app.browser_category;
    const float W = ImGui::GetContentRegionAvail().x;
    char hint[96];
    std::snprintf(hint, sizeof hint, "Search %s...", category_name(category));
    search_field("##browserSearch", b.search, sizeof b.search, hint, W);
    ImGui::BeginChild("##browserBody", ImVec2(0, 0));
    if (b.search[0]) {
        // Matches come through catalog_search with the browser's own cache.
        const std::vector<int>& matches = catalog_search(app.assets, category, b.search, b.search_cache);
        text_sized(kiln_format("%s found", format_count((long long)matches.size())), kMuted, 12.5f);
        if (matches.empty())
            empty_state(icon_search, "No matches", "Try part of a file name, a weapon (AK47) or a mercenary.");
        else
            asset_rows(app, matches, 0);
    } else if (category >= 0 && category < kCategoryCount && app.assets.catalog.categories[category].count > 0) {
        draw_tree(app, app.assets.catalog.categories[category].root, std::to_string(category), 0);
    } else {
        // With archives left unread, say so: their files may be what is missing here.
        const std::string hint = unreadable_archives_hint(app.assets);
        b.empty_text = hint.empty() ? "This CrossFire folder has nothing in this category." : hint;
        empty_state(category_icon(category), "Nothing here", b.empty_text.c_str());
    }
    ImGui::EndChild();
}

// ---------------------------------------------------------------------------
// [SECTION] Prop library view
// ---------------------------------------------------------------------------
void thumbnail_tile(App& app, const PropEntry& e, ImVec2 corner, float side, bool highlighted, ImDrawList* dl) {
    // A square tile with the thumbnail fitted inside, or the kind's icon until a thumbnail exists.
    // With a thumbnail, a 13-unit kind badge sits 2 units in from the bottom-right corner.
    ImVec2 c1(corner.x + side, corner.y + side);
    dl->AddRectFilled(corner, c1, kTileFill, px(6));
    const Thumbnail* t =
        get_thumbnail(app.thumbnails, e.kind == kPropTexture ? kThumbnailTexture : kThumbnailModel, e.key);
    const ImU32 accent = kiln_style().accent;
    if (t && !t->failed && t->texture.id) {
        ImVec2 a, b;
        fitted(corner, side, t->width, t->height, a, b);
        dl->AddImageRounded(texture_ref(t->texture), a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, px(6));
        ImVec2 b1(c1.x - px(2), c1.y - px(2)), b0(b1.x - px(13), b1.y - px(13));
        dl->AddRectFilled(b0, b1, IM_COL32(0x0A, 0x0A, 0x0C, 200), px(3));
        draw_icon(dl, prop_kind_icon(e.kind), ImVec2((b0.x + b1.x) * 0.5f, (b0.y + b1.y) * 0.5f), px(9), kSecondary);
    } else {
        draw_icon(dl, prop_kind_icon(e.kind), ImVec2(corner.x + side * 0.5f, corner.y + side * 0.5f), px(16),
                  t && t->failed ? kHint : highlighted ? accent : kMuted);
    }
    dl->AddRect(corner, c1, highlighted ? accent : kHoverFill, px(6));
}

// A fixed 54-unit row. Holding the button and dragging more than 6 pixels starts a drag by setting
// b.dragged to this entry.
bool prop_row(App& app, int index) {
    BrowserState& b = app.ui.browser;
    const PropEntry& e = app.props.entries[size_t(index)];
    ImGui::PushID(index);
    ImVec2 p = ImGui::GetCursorScreenPos();
    const float W = ImGui::GetContentRegionAvail().x;
    const float h = px(54);
    bool clicked = ImGui::InvisibleButton("##prop", ImVec2(std::max(W, 1.0f), h));
    bool hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 6.0f)) b.dragged = index;
    const bool picked = map_mode(app) && (e.key == b.picked_prop || e.key == b.picked_texture);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The dragged row keeps the picked highlight while it is being dragged.
    if (picked || b.dragged == index)
        dl->AddRectFilled(p, ImVec2(p.x + W, p.y + h), kiln_style().accent_soft, px(6));
    else if (hovered)
        dl->AddRectFilled(p, ImVec2(p.x + W, p.y + h), kHoverFill, px(6));
    // The 46 tile at a 4 inset fills the 54 row: 4 + 46 + 4.
    thumbnail_tile(app, e, ImVec2(std::round(p.x + px(4)), std::round(p.y + px(4))), px(46), picked, dl);
    const char* group = prop_group_name(e.group);
    ImVec2 gs = measure(kiln_regular(), 11, group);
    float right = p.x + W - px(6);
    draw_text(dl, kiln_regular(), 11, ImVec2(right - gs.x, p.y + px(9)), kHint, group);
    const float tx = p.x + px(60);
    const char* name = shorten(e.name.c_str(), std::max(right - gs.x - px(8) - tx, px(40)), 12.5f);
    draw_text(dl, kiln_regular(), 12.5f, ImVec2(tx, p.y + px(8)), picked ? kTextBright : kSecondary, name);
    std::string detail = prop_detail_line(app.props, e);
    draw_text(dl, kiln_regular(), 11, ImVec2(tx, p.y + px(29)), kHint,
              shorten(detail.c_str(), std::max(right - tx, px(40)), 11));
    // No tooltip is shown while any prop is being dragged.
    if (b.dragged < 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) {
        std::string tip = prop_tooltip(app.props, e, map_mode(app));
        kiln_tooltip("%s", tip.c_str());
    }
    ImGui::PopID();
    // Releasing a drag that started on this row is not reported as a click, so a drop never also
    // activates the prop.
    return clicked && b.dragged != index;
}

void draw_group_combo(App& app, const PropFilterCache& result, float width) {
    BrowserState& b = app.ui.browser;
    // A group_filter below 0 means every kind. Otherwise the preview shows the group's name and
    // its count from the filter result.
    std::string preview = b.group_filter < 0
                              ? std::string("Every kind")
                              : std::string(kiln_format("%s  (%d)", prop_group_name(b.group_filter),
                                                        result.group_counts[std::clamp(b.group_filter, 0, 12)]));
    ImGui::SetNextItemWidth(width);
    bool open = ImGui::BeginCombo("##propCat", preview.c_str(), ImGuiComboFlags_HeightLarge);
    // The tooltip is shown only while the combo is closed.
    if (!open && ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
        kiln_tooltip("The kind of thing: sorted from file and texture names, so a few land in Other");
    if (!open) return;
    if (ImGui::Selectable("Every kind", b.group_filter < 0)) b.group_filter = -1;
    for (int g = 0; g < kPropGroupCount; ++g) {
        ImGui::PushID(g);
        if (ImGui::Selectable(kiln_format("%s  (%d)", prop_group_name(g), result.group_counts[g]), b.group_filter == g))
            b.group_filter = g;
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void draw_map_combo(App& app, float width) {
    BrowserState& b = app.ui.browser;
    const PropLibrary& props = app.props;
    // map_filter -1 means every map, -2 the open map, and 0 or more an index into props.maps.
    std::string preview = b.map_filter == -1   ? std::string("Every map")
                          : b.map_filter == -2 ? std::string("The open map")
                                               : prop_map_label(props, b.map_filter);
    ImGui::SetNextItemWidth(width);
    bool open = ImGui::BeginCombo("##propMap", preview.c_str(), ImGuiComboFlags_HeightLarge);
    if (!open && ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
        kiln_tooltip("Only what this map is built from, or uses");
    if (!open) return;
    // On the frame the popup opens, the map search is cleared and keyboard focus goes to the
    // filter field.
    if (ImGui::IsWindowAppearing()) {
        b.map_search[0] = 0;
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##mapFilter", "Find a map...", b.map_search, sizeof b.map_search);
    // The "Every map" and "The open map" choices are hidden while searching.
    if (!b.map_search[0]) {
        if (ImGui::Selectable("Every map", b.map_filter == -1)) b.map_filter = -1;
        if (ImGui::Selectable("The open map", b.map_filter == -2)) b.map_filter = -2;
        ImGui::Separator();
    }
    // Matching is a case-insensitive substring test on each map's label.
    const std::string wanted = ascii::lower(b.map_search);
    for (size_t m = 0; m < props.maps.size(); ++m) {
        std::string label = prop_map_label(props, int(m));
        if (!wanted.empty() && ascii::lower(label).find(wanted) == std::string::npos) continue;
        ImGui::PushID(int(m));
        if (ImGui::Selectable(label.c_str(), b.map_filter == int(m))) b.map_filter = int(m);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void drag_overlay(App& app);

}  // namespace

// Until the prop library is ready, shows its progress and returns. Otherwise draws the filter bar,
// then the clipped list of matching props, then the drag overlay.
void draw_prop_view(App& app, float x, float width) {
    BrowserState& b = app.ui.browser;
    if (!app.props.ready) {
        text_bold("Building the prop library", kTextBright, 14.5f);
        int done = app.props.done_maps.load(), total = app.props.total_maps.load();
        progress_bar(total > 0 ? float(done) / float(total) : -1.0f, std::max(width / ui_scale() - 28, 1.0f), 6);
        wrapped_text_within("CrossFire builds most props into the maps themselves, so every map is read once to find them. "
                            "This happens once; the result is kept for the next start.",
                            kMuted, 11, width - px(20));
        if (total > 0) text_sized(kiln_format("%d of %d maps", done, total), kHint, 11);
        return;
    }
    const float W = width - px(20);
    PropFilterInput in;
    in.search = b.prop_search;
    in.kind_filter = b.kind_filter;
    in.group_filter = b.group_filter;
    in.map_filter = b.map_filter;
    in.map_mode = map_mode(app);
    in.open_map_path = app.map.asset_path;
    // The filter bar.
    search_field("##propSearch", b.prop_search, sizeof b.prop_search, "Search props, objects and textures...", W);
    static const char* const kinds[3] = {"All", "Meshes", "Textures"};
    segmented_control("##propKind", &b.kind_filter, kinds, 3, W);
    // The search and kind widgets may have changed these values this frame, so they are copied in
    // again before filtering.
    in.kind_filter = b.kind_filter;
    in.search = b.prop_search;
    // The first filter call uses this frame's search and kind to give the counts shown in the
    // group combo. The second, after the combos, also applies their new group and map choices for
    // the list.
    const PropFilterCache& counts = prop_filter(app.props, in, b.prop_cache);
    const float half = (W - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
    draw_group_combo(app, counts, half);
    ImGui::SameLine();
    draw_map_combo(app, half);
    in.group_filter = b.group_filter;
    in.map_filter = b.map_filter;
    const PropFilterCache& result = prop_filter(app.props, in, b.prop_cache);
    text_sized(kiln_format("%s found%s", format_count((long long)result.matches.size()),
                           map_mode(app) ? "  -  drag onto the map" : ""),
               kMuted, 12.5f);
    ImGui::BeginChild("##propBody", ImVec2(0, 0));
    int clicked = -1;
    // An empty library alongside unreadable archives gets the archives hint rather than the
    // "Nothing matches" message.
    if (result.matches.empty() && app.props.entries.empty() && !app.assets.unreadable_archives.empty()) {
        // Not a filter that matches nothing: no map could be read to find props in.
        b.empty_text = unreadable_archives_hint(app.assets);
        empty_state(icon_search, "Nothing here", b.empty_text.c_str());
    } else if (result.matches.empty()) {
        empty_state(icon_search, "Nothing matches", "Try fewer words, every kind, or every map.");
    } else {
        const std::vector<int> matches = result.matches;  // rows may change the filters
        ImGuiListClipper clipper;
        clipper.Begin(int(matches.size()), px(54) + ImGui::GetStyle().ItemSpacing.y);
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                if (prop_row(app, matches[size_t(i)])) clicked = matches[size_t(i)];
        clipper.End();
    }
    ImGui::EndChild();
    // The prop is activated after the child ends, outside the list's drawing.
    if (clicked >= 0) activate_prop(app, clicked);
    drag_overlay(app);
}

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Drag and drop
// ---------------------------------------------------------------------------
void drag_overlay(App& app) {
    BrowserState& b = app.ui.browser;
    // Runs every frame but does nothing without a drag. A library that is no longer ready, or an
    // index out of range, ends the drag.
    if (b.dragged < 0) return;
    if (!app.props.ready || size_t(b.dragged) >= app.props.entries.size()) {
        b.dragged = -1;
        return;
    }
    const PropEntry& e = app.props.entries[size_t(b.dragged)];
    const ImVec2 mouse = mouse_in_back_buffer();
    const bool ready = map_mode(app);
    const StageRect& s = app.stage;
    // The mouse and the stage rectangle are both in back-buffer pixels; the right and bottom edges
    // are exclusive.
    const bool inside = mouse.x >= s.left && mouse.x < s.right && mouse.y >= s.top && mouse.y < s.bottom;
    const bool possible = ready && inside;
    // While the button is held and Escape was not pressed this frame, a card follows the mouse on
    // the foreground list with a hint for what a drop would do.
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && !ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        const char* hint = !ready    ? "Open a map to drop this into it"
                           : !inside ? "Drag it onto the map"
                           : e.kind == kPropTexture ? "Let go on a surface to swap its texture"
                                                    : "Let go to place it here";
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        ImVec2 m = ImGui::GetIO().MousePos;
        ImVec2 p(std::round(m.x + px(16)), std::round(m.y + px(12)));
        float tw = std::max(measure(kiln_regular(), 12.5f, e.name.c_str()).x, measure(kiln_regular(), 11, hint).x);
        // The card is the 64 tile plus 22 units of margin plus the wider of the two texts, and 64
        // + 12 high.
        ImVec2 q(p.x + px(64 + 22) + tw, p.y + px(64 + 12));
        dl->AddRectFilled(p, q, IM_COL32(0x0A, 0x0A, 0x0C, 246), px(9));
        dl->AddRect(p, q, IM_COL32(255, 255, 255, 26), px(9));
        thumbnail_tile(app, e, ImVec2(p.x + px(6), p.y + px(6)), px(64), true, dl);
        draw_text(dl, kiln_regular(), 12.5f, ImVec2(p.x + px(84), p.y + px(14)), kTextBright, e.name.c_str());
        draw_text(dl, kiln_regular(), 11, ImVec2(p.x + px(84), p.y + px(36)), possible ? kiln_style().accent : kMuted,
                  hint);
        return;
    }
    // On release over the stage in map mode the prop is dropped at the mouse. Any other ending,
    // including Escape while still held, just clears the drag.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && possible) drop_prop_entry(app, b.dragged, mouse.x, mouse.y);
    b.dragged = -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Panel
// ---------------------------------------------------------------------------
void draw_browser(App& app, const LayoutRect& region) {
    // An empty or inverted region draws nothing and begins no window.
    if (region.right <= region.left || region.bottom <= region.top) return;
    ImGui::SetNextWindowPos(ImVec2(region.left, region.top));
    ImGui::SetNextWindowSize(ImVec2(region.right - region.left, region.bottom - region.top));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kWindowBg);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(10), px(10)));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    // The window is pinned to the region each frame without decoration, moving, saved settings or
    // wheel scrolling; its bodies scroll as children.
    if (ImGui::Begin("##browser", nullptr, flags)) {
        draw_header(app);
        if (app.library != LibraryState::loaded)
            draw_library_missing(app);
        else if (app.browser_category == kCategoryProps)
            draw_prop_view(app, ImGui::GetCursorScreenPos().x, ImGui::GetWindowWidth());
        else
            draw_catalog(app);
    }
    // End is called whatever Begin returned, and the style pushes are popped only after it,
    // because they must last through Begin.
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}
