// The operations that change the edit document: placing props and markers,
// dropping a browser entry onto the view, texture swaps, hiding, deleting,
// duplicating and resetting the selection, and the gizmo's results.
//
// Every operation records one undo step before it changes the set (gizmo
// results leave that to the gesture, see undo.h) and then brings the map up
// to date through apply_edits or refresh_piece. Each does nothing unless the
// context's map is open and ready, and nothing for a selection that no longer
// exists.
//
// What the caller provides: an EditOps naming the apply context (map, edit
// state, prop model cache, loaders), the selection, the fly camera, the stage
// rectangle, what picking sees of the map (MapView, overlay switches) and the
// prop library's entries (for names). GUI thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/prop_library.h"
#include "scene/apply_edits.h"
#include "scene/camera.h"
#include "scene/map_view.h"
#include "scene/picking.h"
#include "scene/view_math.h"

struct EditOps {
    EditContext ctx;                    // its selection pointers name `selection`
    Selection* selection = nullptr;
    const FlyCamera* camera = nullptr;
    StageRect stage;
    MapView view;                       // what picking sees (may be empty: nothing is hit)
    OverlayOptions overlay;
    const std::vector<PropEntry>* prop_entries = nullptr;  // prop library, for names; may be null
};

// Points ctx.selection_kind / selection_index at ops.selection.
void bind_selection(EditOps& ops);

// Where new things go: the map or a prop under the middle of the stage, else
// 400 units in front of the camera.
Vec3 placement_point(const EditOps& ops);

// Adds a prop with `model` at `position` (or the placement point), turned to
// the camera's heading and standing on the point by its lowest y. The name is
// `name`, else the prop library entry whose key equals the model, else the
// embedded asset's file name cut at its first ".", else "Map object" for a
// "piece:" model, else the model's file name cut at its first ".". A model
// that does not load is reported (error) and nothing is added. Selects the
// new prop; "Placed <name>" goes to the status line and the log. Returns
// true when a prop was added.
bool place_prop(EditOps& ops, const std::string& model, const std::string& name,
                std::optional<Vec3> position = std::nullopt);

// Adds a marker of `kind` ("<kind> <n>") at the placement point facing the
// camera's heading, and selects it.
bool add_marker(EditOps& ops, const std::string& kind);

// A browser entry dropped on the view.
struct DropEntry {
    bool texture = false;
    std::string name;  // display name
    std::string path;  // asset path or model reference
};
// Drops `entry` at stage point (a, b): a texture re-skins the nearest prop or
// swaps the texture of the nearest map surface; anything else is placed as a
// prop where the ray meets the map (600 units along the ray when it meets
// nothing). Nothing happens outside the stage.
void drop_entry(EditOps& ops, const DropEntry& entry, float a, float b);

// Replaces (or with an empty replacement removes) the swap of one texture,
// compared as normalised asset paths, and applies the document.
void set_texture_swap(EditOps& ops, const std::string& texture, const std::string& replacement);

// Hides or shows the selected piece or map object.
void set_hidden(EditOps& ops, bool hidden);
void delete_selected(EditOps& ops);
void duplicate_selected(EditOps& ops);
void reset_selected(EditOps& ops);

// Gizmo results. The caller records the gesture's undo step.
void set_piece_matrix(EditOps& ops, int32_t piece, const Mat4& matrix);
void set_object_position(EditOps& ops, size_t object, Vec3 position);

// Gizmo results for props and markers (the caller records the gesture's undo
// step): the prop's whole matrix, the marker's position. Mark the document
// changed.
void set_prop_matrix(EditOps& ops, size_t prop, const Mat4& matrix);
void set_marker_position(EditOps& ops, size_t marker, Vec3 position);

// The inspector's fields of a prop or marker. These change no geometry and
// need only the edit state, not a ready map; each does nothing for an index
// that no longer exists.
// Typed text is a gesture: the caller records one undo step when the field
// becomes active; these set the value and mark the document changed.
void set_prop_name(EditOps& ops, size_t prop, const std::string& name);
void set_marker_name(EditOps& ops, size_t marker, const std::string& name);
void set_marker_note(EditOps& ops, size_t marker, const std::string& note);
// The facing slider is a gesture too (the caller records its step).
void set_marker_yaw(EditOps& ops, size_t marker, float yaw);
// Records one undo step and sets the marker's kind (a MarkerKind kind).
void set_marker_kind(EditOps& ops, size_t marker, const std::string& kind);
// Records one undo step, lets the prop wear its own skin again and applies
// the document.
void clear_prop_skin(EditOps& ops, size_t prop);

// The map-edit document's own texts, outside the undo history (an undo step
// holds only the edit set): they mark the document changed.
enum class DocumentText { title, author, description };
void set_document_text(EditState& edit, DocumentText field, const std::string& text);

// The piece's triangle count and box centre, for piece_edit_for.
bool piece_facts(const OpenMap& map, int32_t piece, uint32_t& tris, Vec3& centre);

// The derived name of a placed model (step 4 of place_prop with no name).
std::string derived_prop_name(const EditOps& ops, const std::string& model);
