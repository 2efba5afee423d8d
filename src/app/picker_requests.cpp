// The texture picker's openers, its list rule and applying a choice: the
// parts of the picker that need no GUI (the batch steps call them too). The
// modal itself is drawn by ui/texture_picker.cpp.
#include <algorithm>
#include <cmath>

#include "app/app_state.h"
#include "app/edit_flows.h"
#include "app/operations.h"
#include "edit/undo.h"
#include "formats/ascii.h"
#include "library/asset_library.h"
#include "app/picker_requests.h"

namespace {

// Clearing list_key makes the list rebuild on the next frame.
void reset_search(PickerState& p) {
    p.search[0] = 0;
    p.list_key.clear();
    p.open_request = true;
}

// Lower-cases ASCII letters only; other bytes, such as UTF-8 sequences, pass unchanged.
std::string lower(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

void open_picker_for_prop(App& app, int prop_index) {
    PickerState& p = app.ui.picker;
    p.mode = PickerMode::prop_skin;
    p.target_prop = prop_index;
    p.target_texture.clear();
    const auto& props = app.edit.document.edits.props;
    const bool valid = prop_index >= 0 && size_t(prop_index) < props.size();
    // An invalid index leaves target -1, an empty record and an empty current skin.
    if (!valid) p.target_prop = -1;
    // The record copy lets picker_target_prop find the prop again after props before it are
    // deleted or undone.
    p.target_record = valid ? props[size_t(prop_index)] : Prop{};
    p.current = valid ? props[size_t(prop_index)].skin : std::string();
    p.looked_at = p.current;
    reset_search(p);
}

void open_picker_for_texture(App& app, const std::string& texture, const std::string& replacement) {
    PickerState& p = app.ui.picker;
    p.mode = PickerMode::map_texture;
    p.target_prop = -1;
    p.target_record = Prop{};
    p.target_texture = texture;
    p.current = replacement;
    p.looked_at = replacement.empty() ? texture : replacement;
    reset_search(p);
}

void open_texture_picker_for_skin(App& app, int prop_index) { open_picker_for_prop(app, prop_index); }

void open_texture_picker_for_swap(App& app, const std::string& texture) {
    open_picker_for_texture(app, texture, current_swap_of(app, texture));
}

std::string current_swap_of(const App& app, const std::string& texture) {
    const std::string key = normalise_path(texture);
    const auto& swaps = app.edit.document.edits.textures;
    // Walking from the back makes the last matching swap win; both sides are compared as
    // normalised paths.
    for (auto it = swaps.rbegin(); it != swaps.rend(); ++it)
        if (normalise_path(it->from) == key) return it->to;
    return {};
}

std::string piece_first_texture(const App& app, int32_t piece) {
    if (!app.map.open) return {};
    const MapSceneLists& lists = app.map.lists;
    if (piece < 0 || size_t(piece) >= lists.piece_triangles.size()) return {};
    // Triangles whose range or material index is out of bounds are skipped, so the first triangle
    // with a valid material decides.
    for (uint32_t tri : lists.piece_triangles[size_t(piece)]) {
        if (tri >= lists.range_of_triangle.size()) continue;
        int32_t range = lists.range_of_triangle[tri];
        if (range < 0 || size_t(range) >= app.map.scene.ranges.size()) continue;
        int32_t material = app.map.scene.ranges[size_t(range)].material;
        if (material < 0 || size_t(material) >= app.map.scene.materials.size()) continue;
        return app.map.scene.materials[size_t(material)].texture_name;
    }
    return {};
}

bool open_texture_picker_batch(App& app) {
    if (!app.map.open || app.selection.kind != selection_piece) return false;
    const std::string name = piece_first_texture(app, app.selection.index);
    if (name.empty()) return false;
    open_picker_for_texture(app, name, current_swap_of(app, name));
    return true;
}

int32_t picker_target_prop(const App& app) {
    const PickerState& p = app.ui.picker;
    if (p.mode != PickerMode::prop_skin || p.target_prop < 0) return -1;
    const auto& props = app.edit.document.edits.props;
    // The remembered index is tried first; otherwise the first equal record anywhere is taken.
    if (size_t(p.target_prop) < props.size() && props[size_t(p.target_prop)] == p.target_record) return p.target_prop;
    for (size_t i = 0; i < props.size(); ++i)
        if (props[i] == p.target_record) return int32_t(i);
    return -1;
}

std::string picker_worn_now(const App& app) {
    const PickerState& p = app.ui.picker;
    if (p.mode == PickerMode::prop_skin) return p.current;
    return p.current.empty() ? p.target_texture : p.current;
}

std::vector<int32_t> picker_filter(const std::vector<PropEntry>& entries, const std::string& search, int scope,
                                   int map_index, const std::string& worn_now) {
    std::vector<std::string> words;
    std::string word;
    // The appended space flushes the last word, and runs of spaces give no empty words: "Brick
    // Red" yields "brick" and "red".
    for (char c : lower(search) + " ") {
        if (c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    std::vector<int32_t> out;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PropEntry& e = entries[i];
        if (e.kind != kPropTexture) continue;
        // Only scope 0 tests the map; any other scope skips the test.
        if (scope == 0) {
            if (map_index < 0) continue;
            if (std::find(e.maps.begin(), e.maps.end(), uint16_t(map_index)) == e.maps.end()) continue;
        }
        bool all = true;
        // An entry stays only when every word is a substring of its search_key; with no words
        // every texture entry stays.
        for (const std::string& w : words)
            if (e.search_key.find(w) == std::string::npos) {
                all = false;
                break;
            }
        if (all) out.push_back(int32_t(i));
    }
    if (!worn_now.empty()) {
        const std::string worn = normalise_path(worn_now);
        // stable_partition keeps the list order within both the moved and the remaining entries.
        std::stable_partition(out.begin(), out.end(),
                              [&](int32_t i) { return normalise_path(entries[size_t(i)].key) == worn; });
    }
    return out;
}

void close_texture_picker(App& app) {
    PickerState& p = app.ui.picker;
    p.open_request = false;
    // The GPU texture is freed only when it has an id; the path and tried flag are reset so the
    // next opening loads its preview again.
    if (p.preview.id) gpu_destroy_texture(p.preview);
    p.preview = GpuTexture{};
    p.preview_width = p.preview_height = 0;
    p.preview_path.clear();
    p.preview_tried = false;
}

void picker_apply(App& app, const std::string& path) {
    PickerState& p = app.ui.picker;
    // With no map open nothing is applied, but the picker still closes.
    if (app.map.open) {
        if (p.mode == PickerMode::prop_skin) {
            auto& props = app.edit.document.edits.props;
            const int32_t target = picker_target_prop(app);
            // When the prop is gone or changed, nothing is applied and no undo step is recorded.
            if (target >= 0) {
                record_undo(app.edit);
                props[size_t(target)].skin = path;
                app_apply_edits(app);
            }
        } else {
            EditOps ops = app_edit_ops(app);
            // Choosing the texture's own name passes an empty replacement to set_texture_swap.
            const bool own = normalise_path(path) == normalise_path(p.target_texture);
            set_texture_swap(ops, p.target_texture, own ? std::string() : path);
        }
    }
    close_texture_picker(app);
}

int picker_grid_columns(float width, float s) {
    // Width 560 at scale 1 gives floor(570 / 110) = 5 columns.
    return std::max(1, int(std::floor((width + 10.0f * s) / (110.0f * s))));
}
