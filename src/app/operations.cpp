// [SECTION] Helpers
// [SECTION] Placing
// [SECTION] Dropping and texture swaps
// [SECTION] Selection operations
// [SECTION] Gizmo results
// [SECTION] Props and markers: gizmo results and the inspector's fields
#include "app/operations.h"

#include <cmath>

#include "base/log.h"
#include "edit/map_edit_file.h"
#include "edit/undo.h"

// ---------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------
void bind_selection(EditOps& ops) {
    // The context keeps pointers into *ops.selection, or null pointers when there is none, so this
    // has to run again whenever ops.selection is pointed at another Selection.
    ops.ctx.selection_kind = ops.selection ? &ops.selection->kind : nullptr;
    ops.ctx.selection_index = ops.selection ? &ops.selection->index : nullptr;
}

namespace {

// Most edit entry points check this first; the prop and marker field setters below only need an
// edit state, through prop_at and marker_at.
bool ready(const EditOps& ops) { return edit_map_ready(ops.ctx); }
EditSet& edits_of(EditOps& ops) { return ops.ctx.edit->document.edits; }

// Does nothing when ops carries no selection.
void select(EditOps& ops, int32_t kind, int32_t index) {
    if (ops.selection) set_selection(*ops.selection, kind, index);
}
void clear_selection(EditOps& ops) {
    if (ops.selection) *ops.selection = Selection{};
}

// Everything before the first dot: "crate.v2.obj" gives "crate", and a name with no dot comes back
// whole.
std::string cut_at_first_dot(std::string_view name) {
    size_t dot = name.find('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace

// False for a negative or out-of-range piece; otherwise the triangle count and box centre that
// piece_edit_for needs to create the piece's edit record.
bool piece_facts(const OpenMap& map, int32_t piece, uint32_t& tris, Vec3& centre) {
    if (piece < 0 || size_t(piece) >= map.lists.pieces.size()) return false;
    const Piece& p = map.lists.pieces[size_t(piece)];
    tris = uint32_t(p.triangle_count);
    centre = box_centre(p.min, p.max);
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Placing
// ---------------------------------------------------------------------------
Vec3 placement_point(const EditOps& ops) {
    // Casts from the middle of the stage; with no scene or no surface hit there, the point is 400
    // units ahead of the camera, and a default camera stands in when ops has none.
    FlyCamera camera = ops.camera ? *ops.camera : FlyCamera{};
    const StageRect& s = ops.stage;
    Vec3 hit;
    if (ops.view.scene && surface_point_at(ops.view, ops.overlay, camera, s, (s.left + s.right) * 0.5f,
                                           (s.top + s.bottom) * 0.5f, hit))
        return hit;
    return camera.position + fly_forward(camera) * 400.0f;
}

// Tries in turn: the prop library entry's name, the embedded asset's name cut at its first dot,
// "Map object" for a "piece:" key, and last the model's file name cut at its first dot.
std::string derived_prop_name(const EditOps& ops, const std::string& model) {
    if (ops.prop_entries)
        for (const PropEntry& e : *ops.prop_entries)
            if (e.key == model) {
                if (!e.name.empty()) return e.name;
                // The first entry with this key ends the search even when its name is empty, so
                // the later sources are used instead.
                break;
            }
    if (const EmbeddedAsset* asset = ops.ctx.edit ? find_asset(ops.ctx.edit->document, model) : nullptr)
        return cut_at_first_dot(asset->name);
    if (model.rfind("piece:", 0) == 0) return "Map object";
    return cut_at_first_dot(file_name_of(model));
}

// The model is loaded before record_undo, so a model that fails to load reports its reason and
// leaves no undo step behind.
bool place_prop(EditOps& ops, const std::string& model, const std::string& name, std::optional<Vec3> position) {
    if (!ready(ops)) return false;
    Vec3 at = position ? *position : placement_point(ops);
    const PropModel* loaded = prop_model(ops.ctx, model, "");
    if (!loaded || !loaded->loaded) {
        report(log_error, loaded ? loaded->reason : "models cannot be loaded here");
        return false;
    }
    Vec3 lowest = loaded->bounds_min;
    record_undo(*ops.ctx.edit);
    Prop prop;
    prop.name = name.empty() ? derived_prop_name(ops, model) : name;
    prop.model = model;
    float yaw = ops.camera ? ops.camera->yaw : 0.0f;
    // Rotation about the vertical axis by the camera's yaw, with the translation in m[12..14]; yaw
    // 0 leaves the identity rotation.
    float c = std::cos(yaw), s = std::sin(yaw);
    prop.matrix = Mat4{};
    float* m = prop.matrix.m;
    m[0] = c;
    m[2] = -s;
    m[5] = 1;
    m[8] = s;
    m[10] = c;
    m[15] = 1;
    m[12] = at.x;
    // Lifts the model so its lowest point rests on the placement point: bounds_min.y of -5 and a
    // hit at y 100 put the origin at 105.
    m[13] = at.y - lowest.y;
    m[14] = at.z;
    edits_of(ops).props.push_back(prop);
    // The new prop is the last one, so its index is size - 1.
    select(ops, selection_prop, int32_t(edits_of(ops).props.size() - 1));
    set_status_line("Placed " + prop.name);
    log_message(log_info, "Placed %s", prop.name.c_str());
    return true;
}

bool add_marker(EditOps& ops, const std::string& kind) {
    if (!ready(ops)) return false;
    Vec3 at = placement_point(ops);
    record_undo(*ops.ctx.edit);
    EditSet& edits = edits_of(ops);
    // The name counts markers of the same kind: with two "spawn" markers already, the new one is
    // "spawn 3".
    size_t same = 0;
    for (const Marker& m : edits.markers)
        if (m.kind == kind) ++same;
    Marker marker;
    marker.kind = kind;
    marker.name = kind + " " + std::to_string(same + 1);
    marker.pos = at;
    // The camera's yaw is in radians; markers store degrees.
    marker.yaw = (ops.camera ? ops.camera->yaw : 0.0f) * 180.0f / 3.1415927f;
    edits.markers.push_back(marker);
    select(ops, selection_marker, int32_t(edits.markers.size() - 1));
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Dropping and texture swaps
// ---------------------------------------------------------------------------
void set_texture_swap(EditOps& ops, const std::string& texture, const std::string& replacement) {
    if (!ready(ops)) return;
    record_undo(*ops.ctx.edit);
    std::vector<TextureSwap>& swaps = edits_of(ops).textures;
    std::string key = normalise_texture_name(texture);
    // Names are compared after normalise_texture_name, so any earlier swap of the same texture
    // goes however it was spelled. An empty replacement only removes the swap.
    std::erase_if(swaps, [&](const TextureSwap& s) { return normalise_texture_name(s.from) == key; });
    if (!replacement.empty()) swaps.push_back({texture, replacement});
    apply_edits(ops.ctx);
}

void drop_entry(EditOps& ops, const DropEntry& entry, float a, float b) {
    if (!ready(ops)) return;
    const StageRect& s = ops.stage;
    // Drops outside the stage are ignored; the right and bottom edges are exclusive.
    if (!(a >= s.left && a < s.right && b >= s.top && b < s.bottom)) return;
    FlyCamera camera = ops.camera ? *ops.camera : FlyCamera{};
    Ray ray = ray_from_screen(camera, s, a, b);
    if (entry.texture) {
        float best = 1e30f;
        // best leaves the triangle pick holding its distance and is handed on to the prop pick.
        int32_t triangle = pick_map_triangle(ops.view, ray, best);
        int32_t prop = pick_prop(ops.view, ops.overlay, ray, best);
        EditSet& edits = edits_of(ops);
        // A prop that was picked gets the texture as its skin, ahead of any map surface.
        if (prop >= 0 && size_t(prop) < edits.props.size()) {
            record_undo(*ops.ctx.edit);
            edits.props[size_t(prop)].skin = entry.path;
            apply_edits(ops.ctx);
            select(ops, selection_prop, prop);
            std::string text = edits.props[size_t(prop)].name + " now wears " + entry.name;
            set_status_line(text);
            log_message(log_info, "%s", text.c_str());
            return;
        }
        const MapScene& scene = ops.ctx.map->scene;
        const MapSceneLists& lists = ops.ctx.map->lists;
        // Triangle to draw range to material to texture name, each index checked; the swap then
        // holds for every surface using that texture.
        if (triangle >= 0 && size_t(triangle) < lists.range_of_triangle.size()) {
            int32_t range = lists.range_of_triangle[size_t(triangle)];
            if (range >= 0 && size_t(range) < scene.ranges.size()) {
                int32_t material = scene.ranges[size_t(range)].material;
                if (material >= 0 && size_t(material) < scene.materials.size()) {
                    std::string name = scene.materials[size_t(material)].texture_name;
                    set_texture_swap(ops, name, entry.path);
                    int32_t piece = size_t(triangle) < lists.piece_of_triangle.size()
                                        ? lists.piece_of_triangle[size_t(triangle)]
                                        : -1;
                    if (piece >= 0) select(ops, selection_piece, piece);
                    std::string text = "Swapped " + std::string(file_name_of(name)) + " for " + entry.name +
                                       " (everywhere this map uses it)";
                    set_status_line(text);
                    log_message(log_info, "%s", text.c_str());
                    return;
                }
            }
        }
        // Reached when nothing was picked or any index on the way was out of range.
        report(log_warning, "Drop a texture onto a textured surface of the map.");
        return;
    }
    Vec3 at;
    // A model dropped on empty space goes 600 units along the drop ray.
    if (!(ops.view.scene && surface_point_at(ops.view, ops.overlay, camera, s, a, b, at)))
        at = ray.origin + ray.direction * 600.0f;
    place_prop(ops, entry.path, entry.name, at);
}

// ---------------------------------------------------------------------------
// [SECTION] Selection operations
// ---------------------------------------------------------------------------
void set_hidden(EditOps& ops, bool hidden) {
    // Only pieces and objects can be hidden; any other selection kind does nothing.
    if (!ready(ops) || !ops.selection) return;
    const Selection sel = *ops.selection;
    EditState& state = *ops.ctx.edit;
    if (sel.kind == selection_piece) {
        uint32_t tris = 0;
        Vec3 centre;
        if (!piece_facts(*ops.ctx.map, sel.index, tris, centre)) return;
        record_undo(state);
        piece_edit_for(state.document.edits, sel.index, tris, centre).hidden = hidden;
        // The record is removed again when hiding was its only change, so unhiding an otherwise
        // untouched piece leaves no edit behind.
        drop_if_unchanged_piece(state.document.edits, sel.index);
        refresh_piece(ops.ctx, sel.index);
    } else if (sel.kind == selection_object) {
        ObjectFacts facts;
        if (sel.index < 0 || !object_facts(*ops.ctx.map, size_t(sel.index), facts)) return;
        record_undo(state);
        object_edit_for(state.document.edits, facts).hidden = hidden;
        drop_if_unchanged_object(state.document.edits, facts);
    }
}

void delete_selected(EditOps& ops) {
    if (!ready(ops) || !ops.selection) return;
    const Selection sel = *ops.selection;
    EditSet& edits = edits_of(ops);
    // The selection is cleared after an erase because the indices of the later props and markers
    // move down by one.
    if (sel.kind == selection_prop) {
        if (sel.index < 0 || size_t(sel.index) >= edits.props.size()) return;
        record_undo(*ops.ctx.edit);
        edits.props.erase(edits.props.begin() + sel.index);
        clear_selection(ops);
        // Props are drawn from the edit set, so the scene is rebuilt; markers are erased without
        // apply_edits.
        apply_edits(ops.ctx);
    } else if (sel.kind == selection_marker) {
        if (sel.index < 0 || size_t(sel.index) >= edits.markers.size()) return;
        record_undo(*ops.ctx.edit);
        edits.markers.erase(edits.markers.begin() + sel.index);
        clear_selection(ops);
    } else if (sel.kind == selection_piece || sel.kind == selection_object) {
        // Map pieces and objects cannot be erased, so deleting them hides them.
        set_hidden(ops, true);
    }
}

void duplicate_selected(EditOps& ops) {
    if (!ready(ops) || !ops.selection) return;
    const Selection sel = *ops.selection;
    EditSet& edits = edits_of(ops);
    if (sel.kind == selection_prop && sel.index >= 0 && size_t(sel.index) < edits.props.size()) {
        record_undo(*ops.ctx.edit);
        Prop copy = edits.props[size_t(sel.index)];
        // The copy sits 64 units along x from its source and becomes the selection.
        copy.matrix.m[12] += 64;
        edits.props.push_back(copy);
        select(ops, selection_prop, int32_t(edits.props.size() - 1));
    } else if (sel.kind == selection_marker && sel.index >= 0 && size_t(sel.index) < edits.markers.size()) {
        record_undo(*ops.ctx.edit);
        Marker copy = edits.markers[size_t(sel.index)];
        copy.pos.x += 64;
        edits.markers.push_back(copy);
        select(ops, selection_marker, int32_t(edits.markers.size() - 1));
    }
}

void reset_selected(EditOps& ops) {
    if (!ready(ops) || !ops.selection) return;
    const Selection sel = *ops.selection;
    EditSet& edits = edits_of(ops);
    switch (sel.kind) {
    case selection_piece:
        if (sel.index < 0 || size_t(sel.index) >= ops.ctx.map->lists.pieces.size()) return;
        record_undo(*ops.ctx.edit);
        // A piece or object goes back to the map's own state by erasing its edit record, keyed by
        // its index.
        edits.pieces.erase(sel.index);
        refresh_piece(ops.ctx, sel.index);
        break;
    case selection_object: {
        ObjectFacts facts;
        if (sel.index < 0 || !object_facts(*ops.ctx.map, size_t(sel.index), facts)) return;
        record_undo(*ops.ctx.edit);
        edits.objects.erase(facts.index);
        break;
    }
    case selection_prop: {
        if (sel.index < 0 || size_t(sel.index) >= edits.props.size()) return;
        record_undo(*ops.ctx.edit);
        float* m = edits.props[size_t(sel.index)].matrix.m;
        // Rotation and scale go back to identity; m[12..14] are left alone, so the prop keeps its
        // position.
        for (int i : {0, 5, 10, 15}) m[i] = 1;
        for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 11}) m[i] = 0;
        break;
    }
    case selection_marker:
        if (sel.index < 0 || size_t(sel.index) >= edits.markers.size()) return;
        record_undo(*ops.ctx.edit);
        edits.markers[size_t(sel.index)].yaw = 0;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Gizmo results
// ---------------------------------------------------------------------------
void set_piece_matrix(EditOps& ops, int32_t piece, const Mat4& matrix) {
    // Gizmo results record no undo step. The edit record is created on demand and dropped again
    // when the matrix leaves the piece unchanged.
    if (!ready(ops)) return;
    uint32_t tris = 0;
    Vec3 centre;
    if (!piece_facts(*ops.ctx.map, piece, tris, centre)) return;
    EditSet& edits = edits_of(ops);
    piece_edit_for(edits, piece, tris, centre).matrix = matrix;
    drop_if_unchanged_piece(edits, piece);
    refresh_piece(ops.ctx, piece);
}

void set_object_position(EditOps& ops, size_t object, Vec3 position) {
    if (!ready(ops)) return;
    ObjectFacts facts;
    if (!object_facts(*ops.ctx.map, object, facts)) return;
    EditSet& edits = edits_of(ops);
    object_edit_for(edits, facts).to = position;
    // A move back to the object's original position leaves no record behind.
    drop_if_unchanged_object(edits, facts);
}

// ---------------------------------------------------------------------------
// [SECTION] Props and markers: gizmo results and the inspector's fields
// ---------------------------------------------------------------------------
namespace {
// Null when there is no edit state or the index is past the end.
Prop* prop_at(EditOps& ops, size_t prop) {
    if (!ops.ctx.edit || prop >= edits_of(ops).props.size()) return nullptr;
    return &edits_of(ops).props[prop];
}
Marker* marker_at(EditOps& ops, size_t marker) {
    if (!ops.ctx.edit || marker >= edits_of(ops).markers.size()) return nullptr;
    return &edits_of(ops).markers[marker];
}
}  // namespace

// Marks the document dirty without an undo step and without apply_edits.
void set_prop_matrix(EditOps& ops, size_t prop, const Mat4& matrix) {
    if (!ready(ops)) return;
    if (Prop* p = prop_at(ops, prop)) {
        p->matrix = matrix;
        ops.ctx.edit->dirty = true;
    }
}

void set_marker_position(EditOps& ops, size_t marker, Vec3 position) {
    if (!ready(ops)) return;
    if (Marker* m = marker_at(ops, marker)) {
        m->pos = position;
        ops.ctx.edit->dirty = true;
    }
}

// The inspector's text and angle setters check only for an edit state, record no undo step and
// mark the document dirty.
void set_prop_name(EditOps& ops, size_t prop, const std::string& name) {
    if (Prop* p = prop_at(ops, prop)) {
        p->name = name;
        ops.ctx.edit->dirty = true;
    }
}

void set_marker_name(EditOps& ops, size_t marker, const std::string& name) {
    if (Marker* m = marker_at(ops, marker)) {
        m->name = name;
        ops.ctx.edit->dirty = true;
    }
}

void set_marker_note(EditOps& ops, size_t marker, const std::string& note) {
    if (Marker* m = marker_at(ops, marker)) {
        m->note = note;
        ops.ctx.edit->dirty = true;
    }
}

void set_marker_yaw(EditOps& ops, size_t marker, float yaw) {
    if (Marker* m = marker_at(ops, marker)) {
        m->yaw = yaw;
        ops.ctx.edit->dirty = true;
    }
}

// Unlike the name, note and yaw setters, a change of kind records an undo step first.
void set_marker_kind(EditOps& ops, size_t marker, const std::string& kind) {
    if (!marker_at(ops, marker)) return;
    record_undo(*ops.ctx.edit);
    marker_at(ops, marker)->kind = kind;
}

void clear_prop_skin(EditOps& ops, size_t prop) {
    if (!prop_at(ops, prop)) return;
    record_undo(*ops.ctx.edit);
    prop_at(ops, prop)->skin.clear();
    // The scene is rebuilt so the prop shows again without the skin.
    apply_edits(ops.ctx);
}

// Marks the document dirty even when the text is unchanged, and records no undo step.
void set_document_text(EditState& edit, DocumentText field, const std::string& text) {
    switch (field) {
    case DocumentText::title: edit.document.title = text; break;
    case DocumentText::author: edit.document.author = text; break;
    case DocumentText::description: edit.document.description = text; break;
    }
    edit.dirty = true;
}
