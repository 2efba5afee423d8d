// The inspector panel: what is open and, for a map, the selection with its
// transform, the Add panel, the list of edits and the map-edit document;
// a second tab holds the view options. Every change goes through the edit
// operations and undo (app/operations.h, edit/undo.h) or the app's flows.
//
// [SECTION] Colours and small helpers
// [SECTION] Thumbnails
// [SECTION] Title block, model and texture facts
// [SECTION] Map overview
// [SECTION] Selection: piece (with its texture list), object, prop, marker
// [SECTION] Add
// [SECTION] Edits
// [SECTION] Map edit
// [SECTION] View tab
// [SECTION] draw_inspector
#include "ui/inspector.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app.h"
#include "app/settings_flows.h"
#include "app/asset_export.h"
#include "app/original_view.h"
#include "app/edit_flows.h"
#include "app/user_assets.h"
#include "base/log.h"
#include "catalog/browse.h"
#include "app/operations.h"
#include "app/stage_tools.h"
#include "edit/undo.h"
#include "scene/map_scene.h"
#include "toolkit/gizmo.h"
#include "scene/camera_path.h"
#include "toolkit/icons.h"
#include "toolkit/widgets.h"
#include "ui/commands.h"
#include "ui/panels.h"
#include "ui/stage_input.h"
#include "ui/texture_picker.h"
#include "ui/theme.h"

// ---------------------------------------------------------------------------
// [SECTION] Small helpers
// ---------------------------------------------------------------------------
namespace {

// The map sections need the scene loaded as well as the map open.
bool map_ready(const App& app) { return app.map.open && app.map.scene.ready; }

// Cleared at the start of draw_inspector, filled by note and read through inspector_controls.
std::vector<InspectorControl> g_controls;  // this frame's named controls

// Notes the last item as the control `label` (a literal).
void note(const char* label, bool enabled = true) {
    // The rectangle of the item drawn last, in screen coordinates, so note must follow right after
    // the item it names.
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    g_controls.push_back({label, {a.x, a.y, b.x, b.y}, enabled});
}

void header(const char* title, const char* right = nullptr) {
    // Every header is also recorded as a control under its title.
    section_header(title, right);
    note(title);
}


// The width, unscaled, of one of `n` buttons side by side in the available width.
float share(int n) {
    // For example: an available width of 300, a gap of 8 and n = 3 give (300 - 16) / 3 = 94.7,
    // which is 75.7 at a scale of 1.25. The width never drops below 1 before the scale is divided
    // out.
    float avail = ImGui::GetContentRegionAvail().x;
    float gap = ImGui::GetStyle().ItemSpacing.x;
    return std::max((avail - gap * float(n - 1)) / float(n), 1.0f) / ui_scale();
}

// A row of `n` equal buttons; returns the index clicked or -1.
struct RowButton {
    const char* id;
    const char* label;
    bool enabled = true;
    int style = button_plain;
};
// Every button is drawn and noted each frame with its enabled flag; if more than one reports a
// click, the highest index wins.
int button_row(const RowButton* buttons, int n) {
    float w = share(n);
    int clicked = -1;
    for (int i = 0; i < n; ++i) {
        if (i) ImGui::SameLine();
        if (button(buttons[i].id, buttons[i].label, ImVec2(w, 28), buttons[i].enabled, buttons[i].style)) clicked = i;
        note(buttons[i].label, buttons[i].enabled);
    }
    return clicked;
}

// The name of a reference for display: an embedded asset's name, else the
// path's file name.
std::string reference_name(const App& app, const std::string& ref) {
    if (const EmbeddedAsset* a = find_asset(app.edit.document, ref)) return a->name;
    return file_name(ref);
}
// The same without the extension (an embedded asset keeps its name).
std::string reference_stem(const App& app, const std::string& ref) {
    if (const EmbeddedAsset* a = find_asset(app.edit.document, ref)) return a->name;
    return file_stem(ref);
}

// A text field showing `value` in the 256-byte buffer. `records`: the frame
// it becomes active records one undo step (before any change). Returns true
// when the text changed; the new text is then in `buf`, for the caller's
// edit operation.
bool text_field(App& app, const char* label, const char* id, char* buf, const std::string& value, bool records) {
    // The buffer is refilled from `value` on every frame, so typing lasts only if the caller
    // applies it through its edit operation. `buf` must hold at least 256 bytes.
    std::snprintf(buf, 256, "%s", value.c_str());
    ImGui::AlignTextToFramePadding();
    text_sized(label, kSecondary, 12.5f);
    ImGui::SameLine(px(86));
    ImGui::SetNextItemWidth(-1);
    bool changed = ImGui::InputText(id, buf, 256);
    note(label);
    // Recording on activation, before the first change, makes one typing session a single undo
    // step.
    if (records && ImGui::IsItemActivated()) record_undo(app.edit);
    return changed;
}

// A combo of the six marker labels; `current` is an index into kMarkerKinds.
bool marker_combo(const char* label, const char* id, int& current) {
    ImGui::AlignTextToFramePadding();
    text_sized(label, kSecondary, 12.5f);
    ImGui::SameLine(px(86));
    ImGui::SetNextItemWidth(-1);
    bool chosen = false;
    // `current` must be a valid index into kMarkerKinds; callers pass a clamped value or one from
    // marker_kind_index.
    bool open = ImGui::BeginCombo(id, kMarkerKinds[current].label);
    note(label);
    if (open) {
        for (int i = 0; i < int(std::size(kMarkerKinds)); ++i) {
            if (ImGui::Selectable(kMarkerKinds[i].label, i == current)) {
                current = i;
                chosen = true;
            }
        }
        ImGui::EndCombo();
    }
    return chosen;
}

// The index of a marker's kind among the six; an unknown kind is "point".
int marker_kind_index(const std::string& kind) {
    for (int i = 0; i < int(std::size(kMarkerKinds)); ++i)
        if (kind == kMarkerKinds[i].kind) return i;
    return 4;
}

// The last swap whose `from` names the texture (compared as asset paths).
// The normalised names of the swaps are kept between frames and checked
// against the swaps' raw names, so a long swap list is not normalised again
// on every frame.
const TextureSwap* swap_of(const App& app, const std::string& texture) {
    struct Cache {
        std::vector<std::string> raw;                  // each swap's `from`, as last seen
        std::unordered_map<std::string, size_t> last;  // normalised `from` -> last swap index
    };
    // A function-local static shared by every call. It is rebuilt whenever the list of swaps
    // differs from the one last seen.
    static Cache cache;
    const std::vector<TextureSwap>& swaps = app.edit.document.edits.textures;
    if (swaps.empty()) return nullptr;
    // Each frame compares only the raw `from` strings. A change in count or in any name rebuilds
    // both parts of the cache.
    bool same = cache.raw.size() == swaps.size();
    for (size_t i = 0; same && i < swaps.size(); ++i) same = cache.raw[i] == swaps[i].from;
    if (!same) {
        cache.raw.clear();
        cache.last.clear();
        for (size_t i = 0; i < swaps.size(); ++i) {
            cache.raw.push_back(swaps[i].from);
            // Later swaps overwrite earlier ones with the same normalised name. Two swaps whose
            // `from` names normalise alike, at indices 0 and 1, leave index 1 in the map.
            cache.last[normalise_texture_name(swaps[i].from)] = i;
        }
    }
    auto it = cache.last.find(normalise_texture_name(texture));
    // The pointer points into the document's swap list, so it must not be kept past a change to
    // that list.
    return it == cache.last.end() ? nullptr : &swaps[it->second];
}

// Three numbers with two spaces between them.
// Values that print as zero are written without a minus sign.
void vec_row(const char* label, ImU32 colour, const char* fmt, const float v[3]) {
    char f[64];
    // With "%.1f" this builds "%.1f  %.1f  %.1f" for the three values.
    std::snprintf(f, sizeof f, "%s  %s  %s", fmt, fmt, fmt);
    double d[3];
    for (int i = 0; i < 3; ++i) {
        char one[64];
        std::snprintf(one, sizeof one, fmt, double(v[i]));
        // Each value is printed alone first. -0.04 with "%.1f" prints "-0.0", which strtod reads
        // as zero, so 0.0 is passed and "0.0" is shown.
        d[i] = std::strtod(one, nullptr) == 0 ? 0.0 : double(v[i]);
    }
    label_value_row(label, colour, f, d[0], d[1], d[2]);
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Thumbnails
// ---------------------------------------------------------------------------
bool texture_thumbnail_button(App& app, const char* id, const std::string& name, float side, const char* tooltip) {
    // The side and the top-left corner are rounded to whole pixels, so the checkerboard, the image
    // and the border all land on pixel edges.
    const float S = std::round(px(side));
    ImVec2 p = ImGui::GetCursorScreenPos();
    p = ImVec2(std::round(p.x), std::round(p.y));
    ImGui::SetCursorScreenPos(p);
    bool clicked = ImGui::InvisibleButton(id, ImVec2(S, S));
    bool hovered = ImGui::IsItemHovered();
    if (hovered && tooltip && *tooltip) kiln_tooltip("%s", tooltip);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float rounding = px(6);
    // 6 x 6 checkerboard.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // Cell edges are rounded fractions of S, so the 36 cells tile the square without gaps
            // even when S is not a multiple of 6.
            ImVec2 a(std::round(p.x + S * x / 6), std::round(p.y + S * y / 6));
            ImVec2 b(std::round(p.x + S * (x + 1) / 6), std::round(p.y + S * (y + 1) / 6));
            dl->AddRectFilled(a, b, ((x + y) & 1) ? 0xff221e1e : 0xff302a2a);
        }
    // An empty name shows the placeholder without asking the thumbnail cache.
    const Thumbnail* t = name.empty() ? nullptr : get_thumbnail(app.thumbnails, kThumbnailTexture, name);
    if (t && !t->failed && t->texture.id && t->width > 0 && t->height > 0) {
        // The picture is fitted inside the square by its longer side. A 128 x 32 texture in a
        // 64-pixel square gives k = 0.5 and a 64 x 16 image, placed 24 pixels down.
        float k = std::min(S / float(t->width), S / float(t->height));
        float w = std::round(float(t->width) * k), h = std::round(float(t->height) * k);
        ImVec2 a(std::round(p.x + (S - w) * 0.5f), std::round(p.y + (S - h) * 0.5f));
        dl->AddImage(ImTextureRef(ImTextureID(gpu_native_texture(t->texture))), a, ImVec2(a.x + w, a.y + h));
    } else {
        // The placeholder icon is dimmer (kHint) for a failed thumbnail or no name, and kMuted
        // while the thumbnail is still to come.
        draw_icon(dl, icon_texture, ImVec2(p.x + S * 0.5f, p.y + S * 0.5f), S * 0.3f,
                  (t && t->failed) || name.empty() ? kHint : kMuted);
    }
    // The border is drawn after the content so it sits on top. It is thicker and in the accent
    // colour while hovered.
    if (hovered)
        dl->AddRect(p, ImVec2(p.x + S, p.y + S), kiln_style().accent, rounding, 0, std::max(px(2), 2.0f));
    else
        dl->AddRect(p, ImVec2(p.x + S, p.y + S), 0x1affffff, rounding, 0, std::max(px(1), 1.0f));
    return clicked;
}

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Title block, model and texture facts
// ---------------------------------------------------------------------------
void chip(const char* text) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImVec2 sz = badge_size(text);
    badge(p, text, kMuted, false);
    ImGui::Dummy(sz);
}

void title_block(App& app) {
    std::string path;
    std::string name;
    // View state 1 with a map open shows the map. States 2 and up show the viewer's file, named by
    // its stem. Anything else falls through to the empty-state text.
    if (app.view_state == 1 && app.map.open) {
        path = app.map.asset_path;
        name = app.map.display_name;
    } else if (app.view_state >= 2) {
        path = viewer_file_path(app);
        name = file_stem(path);
    }
    if (path.empty()) {
        text_bold("No map open", kText, 17);
        wrapped_text("Open a map from Maps (or a .kst with Ctrl+O). Drag to look, WASD to fly, click to select.", kMuted,
                     12.5f);
        return;
    }
    // The catalog is searched only once the library has loaded. Before that, the chips are left
    // out and the name stays as it is.
    const AssetRef* entry = app.library == LibraryState::loaded ? find(app.assets, path) : nullptr;
    if (entry) {
        std::string label = catalog_row_label(*entry);
        if (!label.empty()) name = label;
    }
    text_bold(name.c_str(), kText, 17);
    float avail = ImGui::GetContentRegionAvail().x;
    text_sized(shorten(path.c_str(), avail, font_px(11)), kMuted, 11);
    if (ImGui::IsItemHovered()) kiln_tooltip("%s", path.c_str());
    if (entry) {
        // A chip with "loose file" or the name of the source the asset comes from, followed by its
        // size when one is known.
        std::string where = entry->loose ? std::string("loose file") : file_name(entry->source.str());
        chip(where.c_str());
        if (entry->size > 0) {
            ImGui::SameLine(0, px(6));
            chip(format_size(entry->size).c_str());
        }
    }
}

void model_facts(App& app) {
    const LoadedModel& m = app.viewer.model.model;
    header("Model");
    size_t vertices = 0, triangles = 0;
    for (const ModelMesh& mesh : m.meshes) {
        // Positions hold three floats per vertex and indices three per triangle, so both counts
        // are divided by three.
        vertices += mesh.positions.size() / 3;
        triangles += mesh.indices.size() / 3;
    }
    label_value_row("Pieces", kText, "%d", int(m.meshes.size()));
    label_value_row("Vertices", kText, "%s", format_count((long long)vertices));
    label_value_row("Triangles", kText, "%s", format_count((long long)triangles));
    int found = app.viewer.model.textures_found, total = app.viewer.model.textures_total;
    // Green only when every skin was found, amber otherwise.
    label_value_row("Skins", found == total ? kGreen : kAmber, "%d of %d found", found, total);
    RowButton ex[1] = {{"##exportModel", "Export model...", m.ok}};
    if (button_row(ex, 1) == 0) export_model_with_dialog(app);
    wrapped_text("Open a map, then click this model in the browser to place it as a prop.", kMuted, 12.5f);
}

void texture_facts(App& app) {
    TextureView& tv = app.viewer.texture;
    header("Texture");
    label_value_row("Size", kText, "%d x %d", tv.width, tv.height);
    // A zoom of zero or less means fit to the view.
    if (tv.zoom <= 0)
        label_value_row("Zoom", kText, "fit");
    else
        label_value_row("Zoom", kText, "%d%%", int(std::lround(tv.zoom * 100)));
    RowButton b[3] = {{"##fit", "Fit"}, {"##z100", "100%"}, {"##z200", "200%"}};
    int c = button_row(b, 3);
    // The clicked index is the zoom: 0 fit, 1 for 100% and 2 for 200%.
    if (c >= 0) tv.zoom = float(c);
    ImGui::Checkbox("Show the alpha channel", &tv.alpha_view);
    note("Show the alpha channel");
    RowButton png[1] = {{"##savePng", "Save as PNG...", tv.width > 0}};
    if (button_row(png, 1) == 0) export_texture_with_dialog(app);
    note("Show the alpha channel");
    wrapped_text("Open a map, then click a texture in the browser to swap it onto a surface.", kMuted, 12.5f);
}

// ---------------------------------------------------------------------------
// [SECTION] Map overview
// ---------------------------------------------------------------------------
void map_overview(App& app) {
    const MapScene& sc = app.map.scene;
    label_value_row("Triangles", kText, "%s", format_count((long long)sc.triangle_count));
    label_value_row("Pieces", kText, "%s", format_count((long long)app.map.lists.pieces.size()));
    size_t total = sc.materials.size();
    // The count turns green once the loaded textures reach the number of materials.
    bool done = sc.loaded_count >= total;
    label_value_row("Textures", done ? kGreen : kAmber, "%zu / %zu", size_t(sc.loaded_count), total);
    label_value_row("Objects", kText, "%zu placed", app.map.objects.size());
    // The bar shows while textures remain to be taken up. The division is guarded, so an empty
    // material list gives zero.
    if (sc.next < total) progress_bar(total ? float(double(sc.next) / double(total)) : 0.0f, share(1), 4);
    // Go to a spawn is enabled only when the map has placed objects.
    RowButton b[2] = {{"##frame", "Frame"}, {"##spawn", "Go to a spawn", !app.map.objects.empty()}};
    int c = button_row(b, 2);
    if (c == 0) run_command(app, cmd_frame);
    if (c == 1) run_command(app, cmd_next_spawn);
}

// ---------------------------------------------------------------------------
// [SECTION] Selection: piece (with its texture list), object, prop, marker
// ---------------------------------------------------------------------------

// The materials a piece's triangles use, in order of first use; kept for
// the piece last asked about.
const std::vector<int32_t>& piece_materials(const App& app, int piece) {
    // The cache is keyed by the vertex array's address, the triangle count and the piece. A
    // rebuilt scene changes the first two, so the list is made again.
    struct Cache {
        const void* vertices = nullptr;
        uint64_t triangles = 0;
        int piece = -1;
        std::vector<int32_t> list;
    };
    static Cache cache;
    const MapScene& sc = app.map.scene;
    if (cache.vertices == sc.vertices.data() && cache.triangles == sc.triangle_count && cache.piece == piece)
        return cache.list;
    cache.vertices = sc.vertices.data();
    cache.triangles = sc.triangle_count;
    cache.piece = piece;
    cache.list.clear();
    const MapSceneLists& l = app.map.lists;
    // A piece outside the lists gives an empty list, which is cached like any other.
    if (piece < 0 || size_t(piece) >= l.piece_triangles.size()) return cache.list;
    std::vector<char> seen(sc.materials.size(), 0);
    for (uint32_t t : l.piece_triangles[size_t(piece)]) {
        // Triangles with no range, ranges out of bounds and materials out of bounds are skipped.
        // `seen` keeps each material once, at its first use.
        if (t >= l.range_of_triangle.size()) continue;
        int32_t r = l.range_of_triangle[t];
        if (r < 0 || size_t(r) >= sc.ranges.size()) continue;
        int32_t m = sc.ranges[size_t(r)].material;
        if (m < 0 || size_t(m) >= seen.size() || seen[size_t(m)]) continue;
        seen[size_t(m)] = 1;
        cache.list.push_back(m);
    }
    return cache.list;
}

void texture_list(App& app, int piece) {
    header("Textures on this piece");
    const std::vector<int32_t>& mats = piece_materials(app, piece);
    if (mats.empty()) {
        text_sized("Untextured.", kMuted, 12.5f);
        return;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    // One row: the 64-pixel thumbnail, a spacing, the 28-pixel button row, a spacing and 4 pixels.
    // Each row ends by moving the cursor to exactly y0 + row_h, so the clipper can skip rows it
    // doesn't draw.
    const float row_h = std::round(px(64)) + style.ItemSpacing.y + px(28) + style.ItemSpacing.y + px(4);
    ImGuiListClipper clipper;
    clipper.Begin(int(mats.size()), row_h);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            int32_t m = mats[size_t(i)];
            const std::string& tex = app.map.scene.materials[size_t(m)].texture_name;
            // When the texture is swapped, the thumbnail shows the replacement instead, and the
            // name is shown muted.
            const TextureSwap* sw = swap_of(app, tex);
            std::string replacement = sw ? sw->to : std::string();
            // The material index works as the ID because the list holds each material once.
            ImGui::PushID(m);
            float y0 = ImGui::GetCursorPosY();
            bool thumb = texture_thumbnail_button(app, "##thumb", sw ? replacement : tex, 64,
                                                  "Click to see it, and to choose another texture");
            note("Texture thumbnail");
            if (thumb) open_texture_picker_for_swap(app, tex);
            ImGui::SameLine();
            ImGui::BeginGroup();
            std::string fname = file_name(tex);
            float avail = ImGui::GetContentRegionAvail().x;
            text_sized(shorten(fname.c_str(), avail, font_px(12.5f)), sw ? kMuted : kText, 12.5f);
            if (ImGui::IsItemHovered()) kiln_tooltip("%s", tex.c_str());
            if (sw) {
                std::string shown = "shows " + reference_name(app, replacement);
                text_sized(shorten(shown.c_str(), avail, font_px(12.5f)), kiln_style().accent, 12.5f);
            } else {
                text_sized("original", kHint, 11);
            }
            ImGui::EndGroup();
            // The buttons go just below the thumbnail, whatever height the text group beside it
            // took.
            ImGui::SetCursorPosY(y0 + std::round(px(64)) + style.ItemSpacing.y);
            RowButton b[3] = {{"##change", "Change..."}, {"##png", "PNG..."}, {"##orig", "Original", sw != nullptr}};
            int c = button_row(b, 3);
            if (c == 0) open_texture_picker_for_swap(app, tex);
            if (c == 1) add_user_picture(app, tex);
            if (c == 2) {
                EditOps ops = app_edit_ops(app);
                // Setting an empty replacement is how the Original button, enabled only while a
                // swap exists, takes the swap away.
                set_texture_swap(ops, tex, "");
            }
            ImGui::SetCursorPosY(y0 + row_h);
            ImGui::PopID();
        }
    }
    wrapped_text("A swap changes the texture everywhere the map uses it. Drag a texture from the prop library onto a "
                 "surface to swap it too.",
                 kHint, 11);
}

void gizmo_tools(App& app) {
    uint32_t op = gizmo_operation_of_mode(app.ui.shell.gizmo_mode);
    int32_t space = app.ui.inspector.gizmo_space;
    bool snap = app.ui.inspector.snap;
    // The tooltips name the keys that really switch the modes: the commands'
    // own shortcuts (All and Box have none).
    GizmoToolbarKeys keys;
    // The first three modes read their keys from the commands cmd_gizmo_move, cmd_gizmo_move + 1
    // and cmd_gizmo_move + 2, in that order.
    for (int i = 0; i < 3; ++i) keys.mode[i] = command_shortcut(cmd_gizmo_move + i);
    gizmo_set_toolbar_keys(keys);
    if (gizmo_toolbar("##gizmoTools", op, space, snap, false)) {
        app.ui.inspector.gizmo_space = space;
        app.ui.inspector.snap = snap;
        int mode = gizmo_mode_of_operation(op);
        // A negative gizmo mode counts as mode 0 when checking whether the mode changed.
        int was = app.ui.shell.gizmo_mode < 0 ? 0 : app.ui.shell.gizmo_mode;
        if (mode != was) {
            // Modes 0 to 2 switch through their commands. Any higher mode is stored straight into
            // the shell state.
            if (mode <= 2)
                run_command(app, cmd_gizmo_move + mode);
            else
                app.ui.shell.gizmo_mode = mode;  // move, turn and scale / bounding box: no command of their own
        }
    }
}

void transform_readout(const Mat4& m) {
    float pos[3], rot[3], scale[3];
    // The readout shows the matrix split into position, rotation and scale; the values are zeroed
    // as vec_row does before they are shown.
    decompose_matrix(m.m, pos, rot, scale);
    vec_row("Position", kText, "%.1f", pos);
    vec_row("Rotation", kText, "%.1f", rot);
    vec_row("Scale", kText, "%.3f", scale);
}

void piece_selection(App& app, int piece) {
    // The index has been checked by selection_valid before this is called.
    const Piece& p = app.map.lists.pieces[size_t(piece)];
    char name[32];
    std::snprintf(name, sizeof name, "Piece %d", piece);
    header("Map piece", name);
    label_value_row("Triangles", kText, "%s", format_count(p.triangle_count));
    label_value_row("Size", kText, "%.0f x %.0f x %.0f", double(p.max.x - p.min.x), double(p.max.y - p.min.y),
                    double(p.max.z - p.min.z));
    gizmo_tools(app);
    const EditSet& edits = app.edit.document.edits;
    // The piece's matrix comes from its edits, with the centre of its bounding box as the pivot.
    transform_readout(piece_matrix(edits, piece, box_centre(p.min, p.max)));
    auto it = edits.pieces.find(piece);
    bool has_edit = it != edits.pieces.end();
    // A piece with no edit is never hidden, and its Reset is disabled.
    bool hidden = has_edit && it->second.hidden;
    RowButton b[2] = {{"##hide", hidden ? "Show" : "Hide"}, {"##reset", "Reset", has_edit}};
    int c = button_row(b, 2);
    if (c >= 0) {
        EditOps ops = app_edit_ops(app);
        if (c == 0) set_hidden(ops, !hidden);
        if (c == 1) reset_selected(ops);
    }
    RowButton ex[1] = {{"##exportPiece", "Export model..."}};
    if (button_row(ex, 1) == 0) export_piece_with_dialog(app, piece);
    // Pieces over 20000 triangles get the warning.
    if (p.triangle_count > 20000)
        wrapped_text("A large piece: on this map much of the level is welded together and moves as one.", kAmber, 11);
    texture_list(app, piece);
}

void object_selection(App& app, int index) {
    const MapObject& o = app.map.objects[size_t(index)];
    header("Placed object", o.name.c_str());
    const EditSet& edits = app.edit.document.edits;
    // Now is the position with the document's edits applied; Shipped is the position the object
    // has in the map as loaded.
    Vec3 now = object_position_at(app.map, edits, size_t(index));
    float n[3] = {now.x, now.y, now.z}, s[3] = {o.position.x, o.position.y, o.position.z};
    vec_row("Now", kText, "%.1f", n);
    vec_row("Shipped", kMuted, "%.1f", s);
    ImGui::Checkbox("Snap to 8 units", &app.ui.inspector.snap);
    note("Snap to 8 units");
    note("Snap to 8 units");
    ObjectFacts facts;
    // Reset is enabled only when the object's facts can be read and a live edit exists for it.
    bool has_edit = object_facts(app.map, size_t(index), facts) && live_object_edit(edits, &facts) != nullptr;
    bool hidden = object_hidden(app.map, edits, size_t(index));
    RowButton b[2] = {{"##hide", hidden ? "Show" : "Hide"}, {"##reset", "Reset", has_edit}};
    int c = button_row(b, 2);
    if (c >= 0) {
        EditOps ops = app_edit_ops(app);
        if (c == 0) set_hidden(ops, !hidden);
        if (c == 1) reset_selected(ops);
    }
    wrapped_text("Placed objects only have a position in the world file, so only move handles are offered.", kHint, 11);
}

void prop_selection(App& app, int index) {
    InspectorState& st = app.ui.inspector;
    const Prop& prop = app.edit.document.edits.props[size_t(index)];
    header("Prop", prop.name.c_str());
    // The field records an undo step when it becomes active; any change goes through
    // set_prop_name.
    if (text_field(app, "Name", "##propName", st.name_buf, prop.name, true)) {
        EditOps ops = app_edit_ops(app);
        set_prop_name(ops, size_t(index), st.name_buf);
    }
    // Indices may have moved if the field's activation changed nothing; re-read.
    const Prop& p = app.edit.document.edits.props[size_t(index)];
    // A model starting with "piece:" names a map piece. The text between the prefix and the first
    // '#' is the map path, so "piece:maps/a.dat#12" gives "maps/a.dat".
    if (p.model.rfind("piece:", 0) == 0) {
        std::string rest = p.model.substr(6);
        std::string map_path = rest.substr(0, rest.find('#'));
        std::string from = map_display_name(map_path) + " (map object)";
        label_value_row("From", kMuted, "%s", from.c_str());
    } else {
        label_value_row("Model", kMuted, "%s", reference_name(app, p.model).c_str());
    }
    gizmo_tools(app);
    transform_readout(p.matrix);
    RowButton b[2] = {{"##dup", "Duplicate"}, {"##del", "Delete", true, button_danger}};
    int c = button_row(b, 2);
    if (c >= 0) {
        EditOps ops = app_edit_ops(app);
        if (c == 0) duplicate_selected(ops);
        if (c == 1) delete_selected(ops);
        // Nothing more is drawn for this prop this frame.
        return;  // the list may have changed under `p`
    }
    header("Skin");
    // The skin is copied so the rest of this function does not read it through `p` after the
    // picker or a clear may have changed it.
    std::string skin = p.skin;
    bool thumb = texture_thumbnail_button(app, "##skin", skin, 64, "Click to choose a texture for it to wear");
    note("Skin thumbnail");
    if (thumb) open_texture_picker_for_skin(app, index);
    ImGui::SameLine();
    ImGui::BeginGroup();
    float avail = ImGui::GetContentRegionAvail().x;
    if (!skin.empty()) {
        std::string wears = "wears " + reference_name(app, skin);
        text_sized(shorten(wears.c_str(), avail, font_px(12.5f)), kiln_style().accent, 12.5f);
    } else {
        text_sized("its own skin", kMuted, 12.5f);
    }
    // Change and Own skin share the group's width. Own skin is enabled only while a skin is set.
    float bw = std::max((avail - ImGui::GetStyle().ItemSpacing.x) * 0.5f, 1.0f) / ui_scale();
    bool change = button("##change", "Change...", ImVec2(bw, 28));
    note("Change...");
    ImGui::SameLine();
    bool own = button("##own", "Own skin", ImVec2(bw, 28), !skin.empty());
    note("Own skin", !skin.empty());
    ImGui::EndGroup();
    if (change) open_texture_picker_for_skin(app, index);
    if (own) {
        EditOps ops = app_edit_ops(app);
        clear_prop_skin(ops, size_t(index));
    }
    bool upright = button("##upright", "Upright, size 1", ImVec2(share(1), 28));
    note("Upright, size 1");
    // Upright, size 1 resets the selected prop through the same reset operation as the Reset
    // buttons.
    if (upright) {
        EditOps ops = app_edit_ops(app);
        reset_selected(ops);
    }
}

void marker_selection(App& app, int index) {
    InspectorState& st = app.ui.inspector;
    const Marker& m = app.edit.document.edits.markers[size_t(index)];
    header("Marker", m.name.c_str());
    int kind = marker_kind_index(m.kind);
    // The kind is set only when the chosen entry differs from the marker's kind. Choosing the same
    // entry again records nothing.
    if (marker_combo("Kind", "##markerKind", kind) && m.kind != kMarkerKinds[kind].kind) {
        EditOps ops = app_edit_ops(app);
        set_marker_kind(ops, size_t(index), kMarkerKinds[kind].kind);
    }
    // Each field reads the marker afresh from the list rather than through `m`, since an edit
    // earlier in the same frame may have changed the list.
    if (text_field(app, "Name", "##markerName", st.name_buf, app.edit.document.edits.markers[size_t(index)].name,
                   true)) {
        EditOps ops = app_edit_ops(app);
        set_marker_name(ops, size_t(index), st.name_buf);
    }
    if (text_field(app, "Note", "##markerNote", st.note_buf, app.edit.document.edits.markers[size_t(index)].note,
                   true)) {
        EditOps ops = app_edit_ops(app);
        set_marker_note(ops, size_t(index), st.note_buf);
    }
    const Marker& mk = app.edit.document.edits.markers[size_t(index)];
    ImGui::AlignTextToFramePadding();
    text_sized("Facing", kSecondary, 12.5f);
    ImGui::SameLine(px(86));
    ImGui::SetNextItemWidth(-1);
    // The slider works on a copy, and the marker is set only when the value really moved.
    float yaw = mk.yaw;
    bool slid = ImGui::SliderFloat("##facing", &yaw, -180.0f, 180.0f, "%.0f deg");
    note("Facing");
    if (slid && yaw != mk.yaw) {
        record_gesture_undo(app.edit);  // one step per drag
        EditOps ops = app_edit_ops(app);
        set_marker_yaw(ops, size_t(index), yaw);
    }
    const Marker& mr = app.edit.document.edits.markers[size_t(index)];
    float pos[3] = {mr.pos.x, mr.pos.y, mr.pos.z};
    vec_row("Position", kText, "%.1f", pos);
    RowButton b[2] = {{"##dup", "Duplicate"}, {"##del", "Delete", true, button_danger}};
    int c = button_row(b, 2);
    if (c >= 0) {
        EditOps ops = app_edit_ops(app);
        if (c == 0) duplicate_selected(ops);
        if (c == 1) delete_selected(ops);
    }
}

}  // namespace

// The index must lie inside the list that belongs to its kind. A negative index, or any kind
// outside the four, is no valid selection.
bool selection_valid(const App& app) {
    const Selection& s = app.selection;
    if (s.index < 0) return false;
    size_t i = size_t(s.index);
    const EditSet& e = app.edit.document.edits;
    switch (s.kind) {
    case selection_piece: return i < app.map.lists.pieces.size();
    case selection_object: return i < app.map.objects.size();
    case selection_prop: return i < e.props.size();
    case selection_marker: return i < e.markers.size();
    default: return false;
    }
}

namespace {

void selection_section(App& app) {
    // The IDs are pushed per kind and index, so widgets of one selection never share ImGui state,
    // such as an active text field, with another.
    ImGui::PushID("##selection");
    ImGui::PushID(app.selection.kind);
    ImGui::PushID(app.selection.index);
    if (!selection_valid(app)) {
        header("Selection");
        wrapped_text("Click a surface, prop, spawn or marker in the view. Drag to look around; WASD to fly.", kMuted, 12.5f);
    } else {
        switch (app.selection.kind) {
        case selection_piece: piece_selection(app, app.selection.index); break;
        case selection_object: object_selection(app, app.selection.index); break;
        case selection_prop: prop_selection(app, app.selection.index); break;
        case selection_marker: marker_selection(app, app.selection.index); break;
        default: break;
        }
    }
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
}

// ---------------------------------------------------------------------------
// [SECTION] Add
// ---------------------------------------------------------------------------
void add_section(App& app) {
    const BrowserState& br = app.ui.browser;
    header("Add");
    bool prop = !br.picked_prop.empty(), texture = !br.picked_texture.empty();
    if (prop) text_sized(kiln_format("Picked prop: %s", br.picked_prop_name.c_str()), kiln_style().accent, 12.5f);
    if (texture)
        text_sized(kiln_format("Picked texture: %s", file_stem(br.picked_texture).c_str()), kiln_style().accent, 12.5f);
    if (!prop && !texture)
        wrapped_text("Pick a prop or texture in the browser (Props, Textures) to place or swap it.", kMuted, 12.5f);
    // Place picked prop is enabled only while the browser has a picked prop.
    RowButton b[2] = {{"##place", "Place picked prop", prop}, {"##obj", "Your OBJ..."}};
    int c = button_row(b, 2);
    if (c == 0) {
        EditOps ops = app_edit_ops(app);
        std::string model = br.picked_prop, name = br.picked_prop_name;
        place_prop(ops, model, name);
    }
    if (c == 1) add_user_model(app);
    InspectorState& st = app.ui.inspector;
    // Clamped before it is used as an index into kMarkerKinds.
    st.marker_kind = std::clamp(st.marker_kind, 0, int(std::size(kMarkerKinds)) - 1);
    marker_combo("Marker", "##addMarkerKind", st.marker_kind);
    bool add = button("##addMarker", "Add marker", ImVec2(share(1), 28));
    note("Add marker");
    if (add) {
        EditOps ops = app_edit_ops(app);
        add_marker(ops, kMarkerKinds[st.marker_kind].kind);
    }
    wrapped_text("New things go where the middle of the view meets the map.", kHint, 11);
}

// ---------------------------------------------------------------------------
// [SECTION] Edits
// ---------------------------------------------------------------------------

// One row of the list: what it is and its key (piece number, object list
// position, prop, marker or swap index).
struct EditRow {
    // Kinds 1 to 4 are compared with selection.kind and passed to set_selection as they are. Kinds
    // 6, 7 and 8 are kept measurements, kept sightlines and the camera path.
    int kind;  // 1 piece, 2 object, 3 prop, 4 marker, 5 swap
    int key;
};

// The position of each world object index in the open map's object list,
// kept while the list stays the same.
int object_position_of(const App& app, int world_index) {
    // The cache is keyed by the object list's address and size, and rebuilt when either changes.
    struct Cache {
        const void* data = nullptr;
        size_t size = 0;
        std::vector<int> position;
    };
    static Cache cache;
    const std::vector<MapObject>& objs = app.map.objects;
    if (cache.data != objs.data() || cache.size != objs.size()) {
        cache.data = objs.data();
        cache.size = objs.size();
        uint32_t top = 0;
        // The table runs to the largest world index. Indices no object has hold -1, and an empty
        // list gives an empty table.
        for (const MapObject& o : objs) top = std::max(top, o.index);
        cache.position.assign(objs.empty() ? 0 : size_t(top) + 1, -1);
        // When two objects share a world index, the later one's position is the one kept.
        for (size_t i = 0; i < objs.size(); ++i) cache.position[objs[i].index] = int(i);
    }
    // A world index outside the table has no object, so -1.
    if (world_index < 0 || size_t(world_index) >= cache.position.size()) return -1;
    return cache.position[size_t(world_index)];
}

void edits_section(App& app) {
    const EditSet& e = app.edit.document.edits;
    size_t count = edit_count(e);
    // With no edits at all, the section is not shown.
    if (count == 0) return;
    header("Edits", kiln_format("%zu", count));
    // The rows by segment: piece edits, live object edits, props, markers,
    // swaps. Only the object edits are gathered (few, and each needs its
    // object looked up); the other rows are found from their position, so
    // the work per frame follows the rows shown, not the length of the list.
    static std::vector<int> objects;
    // A static vector, cleared and refilled each frame, so its storage is reused between frames.
    objects.clear();
    for (const auto& [index, edit] : e.objects) {
        int pos = object_position_of(app, index);
        // An object edit is listed only when an object with its world index exists and has the
        // same name as the edit.
        if (pos >= 0 && app.map.objects[size_t(pos)].name == edit.name) objects.push_back(pos);
    }
    // Swaps, kept lines and the camera path are listed but not selectable
    // here (the kept lines and the path are handled in the View tab).
    const size_t seg[8] = {e.pieces.size(),    objects.size(),        e.props.size(),
                           e.markers.size(),   e.textures.size(),     e.measures.size(),
                           e.sightlines.size(), e.path.empty() ? 0u : 1u};
    // The camera path counts as one row when it has any keyframes.
    size_t total = 0;
    for (size_t n : seg) total += n;
    auto piece_it = e.pieces.begin();
    size_t piece_at = 0;  // the position of piece_it
    // It maps a flat row number to a kind and an index by subtracting segment sizes. With segments
    // {3, 1, 2, ...}, row 4 becomes prop 0. Pieces are walked with an iterator kept between calls,
    // so the next row takes one step; going back starts again from the first piece.
    auto row_at = [&](size_t r) {
        int kind = 1;
        while (kind <= 8 && r >= seg[kind - 1]) r -= seg[kind - 1], ++kind;
        if (kind == 1) {
            if (r < piece_at) piece_it = e.pieces.begin(), piece_at = 0;
            piece_it = std::next(piece_it, long(r - piece_at));
            piece_at = r;
            // The piece row's key is the piece number, the map key, not its position in the map.
            return EditRow{1, piece_it->first};
        }
        // For objects the key is the object's position in the open map's list.
        if (kind == 2) return EditRow{2, objects[r]};
        return EditRow{kind, int(r)};
    };

    ImGui::PushFont(font_regular(), font_px(12.5f));
    // The rows are tightened to 2 pixels of vertical spacing; both pushes are popped after the
    // list.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, px(2)));
    ImGuiListClipper clipper;
    // No row height is given, so the clipper measures the first row.
    clipper.Begin(int(total));
    char label[512];
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const EditRow row = row_at(size_t(r));
            ImGui::PushID(row.kind);
            ImGui::PushID(row.key);
            bool selected = app.selection.kind == row.kind && app.selection.index == row.key;
            switch (row.kind) {
            case 1: {
                const PieceEdit& pe = e.pieces.at(row.key);
                std::snprintf(label, sizeof label, "Piece %d%s", row.key, pe.hidden ? "  (hidden)" : "");
                break;
            }
            case 2: {
                const MapObject& o = app.map.objects[size_t(row.key)];
                // Object edits are keyed by the world index, o.index, not by list position.
                const ObjectEdit& oe = e.objects.at(int(o.index));
                std::snprintf(label, sizeof label, "%s%s", o.name.c_str(), oe.hidden ? "  (hidden)" : "  (moved)");
                break;
            }
            case 3: std::snprintf(label, sizeof label, "Prop: %s", e.props[size_t(row.key)].name.c_str()); break;
            case 4: std::snprintf(label, sizeof label, "Marker: %s", e.markers[size_t(row.key)].name.c_str()); break;
            case 5: {
                const TextureSwap& sw = e.textures[size_t(row.key)];
                std::snprintf(label, sizeof label, "Texture %s -> %s", file_stem(sw.from).c_str(),
                              reference_stem(app, sw.to).c_str());
                break;
            }
            case 6:
            case 7: {
                const KeptLine& l = (row.kind == 6 ? e.measures : e.sightlines)[size_t(row.key)];
                // The distance is in map units; kMetresPerUnit converts it for the part in
                // brackets.
                const double d = measure(l.from, l.to).distance;
                std::snprintf(label, sizeof label, "%s %d: %.1f units (%.1f m)",
                              row.kind == 6 ? "Measurement" : "Sightline", row.key + 1, d, d * kMetresPerUnit);
                break;
            }
            default:
                std::snprintf(label, sizeof label, "Camera path: %zu keyframe%s", e.path.size(),
                              e.path.size() == 1 ? "" : "s");
                break;
            }
            // Rows of kind 5 and up are plain muted text, so clicking them selects nothing.
            if (row.kind >= 5) {
                ImGui::PushStyleColor(ImGuiCol_Text, kMuted);
                ImGui::TextUnformatted(label);
                ImGui::PopStyleColor();
            } else if (ImGui::Selectable(label, selected)) {
                set_selection(app.selection, row.kind, row.key);
            }
            // Every row is recorded under the same label, "Edit row".
            note("Edit row");
            ImGui::PopID();
            ImGui::PopID();
        }
    }
    ImGui::PopStyleVar();
    ImGui::PopFont();
}

// ---------------------------------------------------------------------------
// [SECTION] Map edit
// ---------------------------------------------------------------------------
void map_edit_section(App& app) {
    InspectorState& st = app.ui.inspector;
    // The status word from the edit state is shown at the right of the header.
    header("Map edit", status_word(app.edit));
    if (!app.edit.file_path.empty()) {
        float avail = ImGui::GetContentRegionAvail().x;
        text_sized(shorten(app.edit.file_path.c_str(), avail, font_px(11)), kMuted, 11);
        if (ImGui::IsItemHovered()) kiln_tooltip("%s", app.edit.file_path.c_str());
    }
    const MapEdit& doc = app.edit.document;
    // These fields pass records as false, so text_field records no undo step itself; changes go to
    // set_document_text.
    if (text_field(app, "Title", "##title", st.title_buf, doc.title, false))
        set_document_text(app.edit, DocumentText::title, st.title_buf);
    if (text_field(app, "Author", "##author", st.author_buf, doc.author, false))
        set_document_text(app.edit, DocumentText::author, st.author_buf);
    if (text_field(app, "Description", "##description", st.description_buf, doc.description, false))
        set_document_text(app.edit, DocumentText::description, st.description_buf);
    // Save .kst is drawn as the primary button while there are unsaved edits.
    RowButton save[2] = {{"##save", "Save .kst", true, app.edit.dirty ? button_primary : button_plain},
                         {"##saveAs", "Save as..."}};
    int c = button_row(save, 2);
    if (c == 0) save_map_edit(app, false);
    if (c == 1) save_map_edit(app, true);
    RowButton exp[2] = {{"##glb", "Export GLB..."}, {"##obj", "Export OBJ..."}};
    c = button_row(exp, 2);
    if (c == 0) run_command(app, cmd_export_glb);
    if (c == 1) run_command(app, cmd_export_obj);
    RowButton ur[2] = {{"##undo", "Undo", can_undo(app.edit)}, {"##redo", "Redo", can_redo(app.edit)}};
    c = button_row(ur, 2);
    if (c == 0) run_command(app, cmd_undo);
    if (c == 1) run_command(app, cmd_redo);
    wrapped_text("A .kst holds only your edits (and your own PNGs and OBJs). Whoever opens it needs their own CrossFire "
                 "install; the game's files are never changed or shared. Export writes the edited map in metres, Y up, "
                 "for Blender.",
                 kHint, 11);
}

// ---------------------------------------------------------------------------
// [SECTION] View tab
// ---------------------------------------------------------------------------
// The camera path: its keyframes in flight order (select one to add after it,
// delete or move it, or set its seconds to the next), the current view as a
// new keyframe, play and stop, loop. While drawn, the stage shows the path.
void path_section(App& app) {
    PathPlayer& player = app.path_player;
    // Set while the section is drawn; run_frames clears it before each GUI frame.
    player.section_open = true;
    std::vector<PathKey>& path = app.edit.document.edits.path;
    char right[48];
    std::snprintf(right, sizeof right, "%d keyframe%s, %.1f s", int(path.size()), path.size() == 1 ? "" : "s",
                  path_seconds(path));
    header("Path", path.empty() ? nullptr : right);
    // A selection past the end, left by a shorter path, moves to the last keyframe, or to -1 when
    // the path is empty.
    if (player.selected >= int(path.size())) player.selected = int(path.size()) - 1;
    if (path.empty()) {
        wrapped_text("No keyframes: Play flies through the camera spots, then the spawns.", kSecondary, 12.5f);
    } else {
        const float row_h = ImGui::GetTextLineHeightWithSpacing();
        // The list is as tall as its rows, up to six, and scrolls beyond that.
        const float list_h = row_h * float(std::min<std::size_t>(path.size(), 6)) + px(6);
        ImGui::BeginChild("##pathKeys", ImVec2(-1, list_h), ImGuiChildFlags_None);
        for (std::size_t i = 0; i < path.size(); ++i) {
            const PathKey& k = path[i];
            char label[96];
            // The "##key" suffix with the index keeps IDs apart for keyframes whose text is the
            // same.
            std::snprintf(label, sizeof label, "%2d   %.0f, %.0f, %.0f   %.1f s##key%zu", int(i + 1), k.pos.x, k.pos.y,
                          k.pos.z, k.seconds, i);
            if (ImGui::Selectable(label, int(i) == player.selected)) player.selected = int(i);
        }
        ImGui::EndChild();
        note("Path keyframes");
    }
    const int sel = player.selected;
    const bool has_sel = sel >= 0 && sel < int(path.size());
    const RowButton edit_buttons[] = {
        {"##pathAdd", "Add view"},
        {"##pathDelete", "Delete", has_sel},
        {"##pathUp", "Up", has_sel && sel > 0},
        {"##pathDown", "Down", has_sel && sel + 1 < int(path.size())},
    };
    switch (button_row(edit_buttons, 4)) {
        // The edit buttons act on the selected keyframe. Up is disabled on the first keyframe and
        // Down on the last.
        case 0: path_add_view(app.edit, app.fly, player); break;
        case 1: path_delete(app.edit, sel, player); break;
        case 2: path_move(app.edit, sel, -1, player); break;
        case 3: path_move(app.edit, sel, +1, player); break;
        default: break;
    }
    if (has_sel) {
        ImGui::AlignTextToFramePadding();
        text_sized("Seconds to next", kSecondary, 12.5f);
        ImGui::SameLine(px(120));
        ImGui::SetNextItemWidth(-1);
        float seconds = path[std::size_t(sel)].seconds;
        // AlwaysClamp keeps even typed values between kPathMinSeconds and kPathMaxSeconds.
        bool changed = ImGui::DragFloat("##pathSeconds", &seconds, 0.05f, kPathMinSeconds, kPathMaxSeconds, "%.2f s",
                                        ImGuiSliderFlags_AlwaysClamp);
        note("Seconds to next");
        if (changed) path_set_seconds(app.edit, sel, seconds, PathStep::drag);
        // Each change during the drag is applied as a drag step; end_gesture runs when the drag
        // ends and closes that gesture.
        if (ImGui::IsItemDeactivated()) end_gesture(app.edit);
    }
    const RowButton play[] = {{"##pathPlay", player.playing ? "Stop" : "Play", true,
                               player.playing ? button_plain : button_primary}};
    if (button_row(play, 1) == 0) path_toggle_play(app);
    ImGui::Checkbox("Loop", &player.loop);
    note("Loop");
}

// "Height slice": a two-handled range over the map's height range. A range
// that covers the whole map is no slice; "Reset" returns to that.
void height_slice_rows(App& app) {
    const MapScene& scene = app.map.scene;
    // Written as a negated comparison, so NaN bounds also leave the section out.
    if (!(scene.bounds_min.y <= scene.bounds_max.y)) return;  // no geometry yet
    // The range is rounded outwards to whole units.
    const float low = std::floor(scene.bounds_min.y), high = std::ceil(scene.bounds_max.y);
    HeightSlice& slice = app.slice;
    // With the slice off, both handles sit at the ends of the map's range.
    float a = slice.on ? slice.min_y : low, b = slice.on ? slice.max_y : high;
    header("Height slice");
    ImGui::SetNextItemWidth(-px(64));
    // At least one unit per pixel dragged, or a 400th of the range. A 2000-unit range moves 5
    // units per pixel.
    float speed = std::max(1.0f, (high - low) / 400.0f);
    if (ImGui::DragFloatRange2("##heightSlice", &a, &b, speed, low, high, "from %.0f", "to %.0f",
                               ImGuiSliderFlags_AlwaysClamp)) {
        // The slice turns on only when it is narrower than the whole range. Dragging both handles
        // back to the ends turns it off again.
        slice.on = a > low || b < high;
        slice.min_y = a;
        slice.max_y = b;
    }
    note("Height slice");
    if (ImGui::IsItemHovered()) kiln_tooltip("Only what lies between these heights is drawn and can be picked");
    ImGui::SameLine(0, px(6));
    ImGui::BeginDisabled(!slice.on);
    // Reset, enabled only while the slice is on, puts back the default HeightSlice.
    if (ImGui::Button("Reset##heightSlice", ImVec2(-1, 0))) slice = HeightSlice{};
    ImGui::EndDisabled();
}

// The measuring tools, the eye heights of sightlines, and the kept
// measurements and sightlines (select one to see its label on the stage).
void measure_section(App& app) {
    StageTools& t = app.tools;
    EditSet& edits = app.edit.document.edits;
    header("Measure and sightlines");
    const RowButton tools[3] = {
        {"##toolMeasure", "Measure", true, t.tool == StageTool::measure ? button_primary : button_plain},
        {"##toolSightline", "Sightline", true, t.tool == StageTool::sightline ? button_primary : button_plain},
        {"##toolViewshed", "In sight", true, t.tool == StageTool::viewshed ? button_primary : button_plain},
    };
    switch (button_row(tools, 3)) {
        case 0: run_command(app, cmd_measure_tool); break;
        case 1: run_command(app, cmd_sightline_tool); break;
        case 2: run_command(app, cmd_viewshed_tool); break;
        default: break;
    }
    if (ImGui::IsItemHovered()) kiln_tooltip("What can be seen from here  (V)");
    for (int crouching = 0; crouching < 2; ++crouching) {
        ImGui::PushID(crouching);
        ImGui::AlignTextToFramePadding();
        text_sized(crouching ? "Crouching eye" : "Standing eye", kSecondary, 12.5f);
        ImGui::SameLine(px(120));
        ImGui::SetNextItemWidth(-1);
        float h = crouching ? app.settings.crouch_height : app.settings.eye_height;
        // While dragging, the height is set with false as its last argument; once the drag ends
        // after an edit, it is set again with true.
        if (ImGui::DragFloat("##eye", &h, 1.0f, 1.0f, 1000.0f, "%.0f units", ImGuiSliderFlags_AlwaysClamp))
            set_eye_height(app, crouching != 0, h, false);
        note(crouching ? "Crouching eye" : "Standing eye");
        if (ImGui::IsItemDeactivatedAfterEdit()) set_eye_height(app, crouching != 0, h, true);
        ImGui::PopID();
    }
    bool crouch = t.crouch;
    // The checkbox works on a copy; toggle_crouch flips the real setting.
    if (ImGui::Checkbox("Crouch (sightlines and what is in sight)", &crouch)) toggle_crouch(app);
    note("Crouch");

    const float row_h = ImGui::GetTextLineHeightWithSpacing();
    // Each list is up to five rows tall. Clicking the selected row again deselects it, setting -1.
    auto list = [&](const char* id, std::size_t count, int& selected, auto&& row_text) {
        const float list_h = row_h * float(std::min<std::size_t>(count, 5)) + px(6);
        ImGui::BeginChild(id, ImVec2(-1, list_h), ImGuiChildFlags_None);
        for (std::size_t i = 0; i < count; ++i) {
            // The "##" plus index suffix keeps rows with the same text apart.
            std::string label = row_text(i) + "##" + std::to_string(i);
            if (ImGui::Selectable(label.c_str(), int(i) == selected)) selected = int(i) == selected ? -1 : int(i);
        }
        ImGui::EndChild();
    };
    char right[32];
    std::snprintf(right, sizeof right, "%zu", edits.measures.size());
    section_header("Kept measurements", edits.measures.empty() ? nullptr : right);
    if (edits.measures.empty()) {
        wrapped_text("None: measure two points, then Keep.", kHint, 11.5f);
    } else {
        list("##keptMeasures", edits.measures.size(), t.selected_measure, [&](std::size_t i) {
            const Measurement m = measure(edits.measures[i].from, edits.measures[i].to);
            char text[96];
            std::snprintf(text, sizeof text, "%2zu   %.1f units (%.1f m), height %.1f", i + 1, m.distance,
                          m.distance * kMetresPerUnit, m.height);
            return std::string(text);
        });
        note("Kept measurements");
        const RowButton del[1] = {{"##deleteMeasure", "Delete measurement", t.selected_measure >= 0}};
        // Delete is enabled only while a measurement is selected.
        if (button_row(del, 1) == 0) delete_kept_measure(app, t.selected_measure);
    }
    std::snprintf(right, sizeof right, "%zu", edits.sightlines.size());
    section_header("Kept sightlines", edits.sightlines.empty() ? nullptr : right);
    if (edits.sightlines.empty()) {
        wrapped_text("None: draw a sightline, then Keep.", kHint, 11.5f);
    } else {
        list("##keptSightlines", edits.sightlines.size(), t.selected_sightline, [&](std::size_t i) {
            char text[48];
            std::snprintf(text, sizeof text, "%2zu   ", i + 1);
            // A sightline with no answer yet, beyond the end of kept_answers, shows "...".
            return std::string(text) + (i < t.kept_answers.size() ? t.kept_answers[i].text : std::string("..."));
        });
        note("Kept sightlines");
        const RowButton del[1] = {{"##deleteSightline", "Delete sightline", t.selected_sightline >= 0}};
        if (button_row(del, 1) == 0) delete_kept_sightline(app, t.selected_sightline);
    }
}

void view_tab(App& app) {
    if (app.view_state == 1 && app.map.open) {
        ViewOptions& o = app.map.scene.options;
        header("Map");
        ImGui::Checkbox("Textures", &o.textures);
        note("Textures");
        ImGui::Checkbox("Baked lighting", &o.baked_lighting);
        note("Baked lighting");
        ImGui::Checkbox("Brighter lighting (x2)", &o.overbright);
        note("Brighter lighting (x2)");
        if (ImGui::IsItemHovered()) kiln_tooltip("LithTech's overbright mode; off is how CrossFire looks");
        ImGui::Checkbox("Doors, glass and movers", &o.world_models);
        note("Doors, glass and movers");
        ImGui::Checkbox("Sky box", &o.sky_box);
        note("Sky box");
        ImGui::Checkbox("Wireframe", &o.wireframe);
        note("Wireframe");
        height_slice_rows(app);
        measure_section(app);
        header("Edits");
        // The original map, shown while its key is held (app/original_view.h).
        // The cap and its text centred on one row.
        const float row_y = ImGui::GetCursorPosY();
        const ImVec2 cap = key_cap_size(kOriginalMapKey);
        const float text_h = font_px(12.5f);
        const float row_h = std::max(cap.y, text_h);
        ImGui::SetCursorPosY(row_y + std::round((row_h - cap.y) * 0.5f));
        key_cap(kOriginalMapKey);
        note("Original map key");
        ImGui::SameLine(0, px(8));
        ImGui::SetCursorPosY(row_y + std::round((row_h - text_h) * 0.5f));
        const bool original = app.map.showing_original;
        text_sized(original ? "Showing the map without your edits" : "Hold to see the map without your edits",
                   original ? kGreen : kSecondary, 12.5f);
        bool shown = app.ui.shell.gizmo_shown;
        // The checkbox works on a copy, which is written back only when it is clicked.
        if (ImGui::Checkbox("Transform gizmo", &shown)) app.ui.shell.gizmo_shown = shown;
        note("Transform gizmo");
        ImGui::Checkbox("Snap (8 units, 15 degrees)", &app.ui.inspector.snap);
        note("Snap (8 units, 15 degrees)");
        ImGui::Checkbox("Props", &app.overlay.props);
        note("Props");
        ImGui::Checkbox("Markers", &app.overlay.markers);
        note("Markers");
        ImGui::Checkbox("Spawns and cameras", &app.overlay.spawns_cameras);
        note("Spawns and cameras");
        ImGui::Checkbox("Other objects", &app.overlay.other_objects);
        note("Other objects");
        ImGui::AlignTextToFramePadding();
        text_sized("Fly speed", kSecondary, 12.5f);
        ImGui::SameLine(px(86));
        ImGui::SetNextItemWidth(-1);
        // The fly speed can be set between 50 and 6000.
        ImGui::SliderFloat("##flySpeed", &app.fly.speed, 50.0f, 6000.0f, "%.0f");
        path_section(app);
    } else if (app.view_state == 2) {
        ModelViewer& v = app.viewer.model;
        header("Model");
        ImGui::Checkbox("Textured", &v.textured);
        note("Textured");
        ImGui::Checkbox("Lit", &v.lit);
        note("Lit");
        ImGui::Checkbox("Wireframe", &v.wireframe);
        note("Wireframe");
        ImGui::Checkbox("Turntable", &app.orbit.turntable);
        note("Turntable");
    }
    header("Interface");
    ImGui::AlignTextToFramePadding();
    text_sized("Accent", kSecondary, 12.5f);
    ImGui::SameLine(px(86));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int accent = app.settings.layout.accent;
    for (int i = 0; i < accent_count; ++i) {
        if (i) ImGui::SameLine(0, px(6));
        ImGui::PushID(i);
        ImVec2 p = ImGui::GetCursorScreenPos();
        float d = px(26);
        // One round swatch per accent. A click sets that accent, and a ring marks the current one
        // after clamp_accent.
        if (ImGui::InvisibleButton("##swatch", ImVec2(d, d))) set_accent(app, i);
        bool hov = ImGui::IsItemHovered();
        if (hov) kiln_tooltip("%s", accent_name(i));
        ImVec2 c(p.x + d * 0.5f, p.y + d * 0.5f);
        dl->AddCircleFilled(c, d * 0.5f - px(4), accent_colour(i), 24);
        if (i == clamp_accent(accent))
            dl->AddCircle(c, d * 0.5f - px(1), kText, 24, std::max(px(1.5f), 1.0f));
        else if (hov)
            dl->AddCircle(c, d * 0.5f - px(1), 0x40ffffff, 24, std::max(px(1), 1.0f));
        ImGui::PopID();
    }
    ImGui::AlignTextToFramePadding();
    text_sized("Interface size", kSecondary, 12.5f);
    ImGui::SameLine(px(120));
    ImGui::SetNextItemWidth(-1);
    // A scale that matches none of the listed sizes leaves the combo with an empty label.
    int current = interface_size_index(app.settings.layout.ui_scale);
    if (ImGui::BeginCombo("##uiSize", current >= 0 ? interface_size_label(current) : "")) {
        for (int i = 0; i < kInterfaceSizeCount; ++i)
            if (ImGui::Selectable(interface_size_label(i), i == current))
                set_interface_size(app, interface_size_scale(i));
        ImGui::EndCombo();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] draw_inspector
// ---------------------------------------------------------------------------
const std::vector<InspectorControl>& inspector_controls() { return g_controls; }

void draw_inspector(App& app, const LayoutRect& region) {
    // Cleared on every frame, so a frame with nothing drawn leaves no controls.
    g_controls.clear();
    // An empty or inverted region draws nothing.
    if (region.right <= region.left || region.bottom <= region.top) return;
    ImGui::SetNextWindowPos(ImVec2(region.left, region.top));
    ImGui::SetNextWindowSize(ImVec2(region.right - region.left, region.bottom - region.top));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kWindowBg);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(12), px(8)));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
                             ImGuiWindowFlags_NoFocusOnAppearing;
    ImGui::Begin("##inspector", nullptr, flags);
    // The padding is popped right after Begin, so it applies to this window only.
    ImGui::PopStyleVar();

    // Tabs, with the Issues count on the first, and the close button.
    int tab = std::clamp(app.settings.layout.inspect_tab, 0, 1);
    Tab tabs[2];
    // The first tab is called Edit while a map is open in the map view, and Properties otherwise.
    tabs[0].label = app.view_state == 1 && app.map.open ? "Edit" : "Properties";
    tabs[0].icon = icon_edit;
    // The first tab's badge counts the current issues, in amber.
    tabs[0].badge_count = int(issues().size());
    tabs[0].badge_colour = kAmber;
    tabs[1].label = "View";
    tabs[1].icon = icon_view;
    ImVec2 top = ImGui::GetCursorScreenPos();
    float strip_h = px(32);
    tab = tab_strip("##inspectTabs", tabs, 2, tab, strip_h);
    // The tab chosen in the strip is stored back through set_panel_tab.
    set_panel_tab(app, LayoutPanel::inspector, tab);
    ImVec2 after = ImGui::GetCursorScreenPos();
    float side = px(26);
    // The close button goes at the strip's right end, centred in its height.
    ImGui::SetCursorScreenPos(ImVec2(top.x + ImGui::GetContentRegionAvail().x - side, top.y + (strip_h - side) * 0.5f));
    bool close = ImGui::InvisibleButton("##inspectClose", ImVec2(side, side));
    note("Close");
    bool hov = ImGui::IsItemHovered();
    ImVec2 cp = ImGui::GetItemRectMin();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hov) {
        dl->AddRectFilled(cp, ImVec2(cp.x + side, cp.y + side), 0x24ffffff, px(6));
        kiln_tooltip("Close  (Ctrl+2)");
    }
    draw_icon(dl, icon_cross, ImVec2(cp.x + side * 0.5f, cp.y + side * 0.5f), px(14), hov ? kText : kMuted);
    if (close) run_command(app, cmd_toggle_inspector);
    // The cursor goes back below the strip, where the body starts.
    ImGui::SetCursorScreenPos(after);

    // The body.
    ImGui::BeginChild("##inspectBody", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NoSavedSettings);
    if (tab == 0) {
        title_block(app);
        note("Title block");
        // The map sections need view state 1 with a ready scene. State 2 shows the model's facts,
        // 3 the texture's, and any other state only the title block.
        if (app.view_state == 1 && map_ready(app)) {
            map_overview(app);
            selection_section(app);
            add_section(app);
            edits_section(app);
            map_edit_section(app);
        } else if (app.view_state == 2) {
            model_facts(app);
        } else if (app.view_state == 3) {
            texture_facts(app);
        }
    } else {
        view_tab(app);
    }
    ImGui::Dummy(ImVec2(0, px(8)));
    ImGui::EndChild();
    ImGui::End();
    ImGui::PopStyleColor();
}
