// Laying the edit document over the open map.
//
// apply_edits is the full pass (after opening a .kst, undo, redo, a new edit,
// a texture swap, deleting or re-skinning a prop): it rewrites the shown
// vertices from the as-built ones, checks every object edit, rebuilds the
// texture swap overrides, loads the props' models through the prop model
// cache, and lists every edit the installed map can no longer honour in the
// Issues list. refresh_piece redoes one piece for interactive work (a drag,
// a hide toggle, a reset) and uploads only that piece's vertex range.
//
// An edit that does not fit is never removed from the document; it is only
// left out of what is shown, so saving keeps it.
//
// What the caller provides: an EditContext naming the open map, the edit
// state, the prop model cache, the selection fields and two loaders (a
// picture by name for texture swaps, a model by (model, skin) for props).
// Everything runs on the GUI thread (it uploads through the gpu module).
// Ownership: the scene owns its vertex buffer and swap overrides; the cache
// owns the loaded models (released when an entry is pruned or the cache is
// cleared).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "edit/edit_document.h"
#include "formats/image.h"
#include "formats/math_types.h"
#include "scene/map_view.h"
#include "scene/open_map.h"

#include "scene/model_loading.h"

// One loaded prop model, keyed by the exact (model, skin) pair of a Prop.
// A failed load is cached like a successful one (loaded false, reason set).
struct PropModel {
    std::string model;
    std::string skin;
    std::shared_ptr<LoadedModel> meshes;  // the drawable model; null when nothing loaded
    Vec3 bounds_min;                      // model space
    Vec3 bounds_max;
    bool loaded = false;
    std::string reason;  // why loading failed; empty when loaded
    // What the stage draws and picks, made once when the model loads; the
    // pointers in `picks` name data inside `meshes`, which this entry keeps.
    std::vector<ModelBatchDraw> draws;
    std::vector<PickMesh> picks;
};

// Fills `entry.draws` and `entry.picks` from its loaded model.
void describe_prop_model(PropModel& entry);

// Entries in the order they were first asked for.
struct PropModelCache {
    std::vector<PropModel> entries;
};

// Fills `out.meshes`, `out.bounds_*`, `out.loaded` and `out.reason` for
// (model, skin); model and skin are already set.
using PropModelLoader = std::function<void(PropModel& out)>;
// Reads the picture a swap's `to` names ("asset:" id or a game texture).
// True when a picture with a width above 0 came out.
// A PropModelLoader over the one model loader: load_model(model, skin) with
// `sources` (copied; the records they point at must outlive the loader), its
// bounds and error copied into the entry.
PropModelLoader prop_model_loader(const ModelSources& sources);

using NamedTextureLoader = std::function<bool(const std::string& name, Image& out)>;

// Everything applying touches. map and edit are required; the rest may be
// null/empty (no cache: props are not loaded; no selection: nothing to clear;
// no texture loader: every swap's picture fails to read).
struct EditContext {
    OpenMap* map = nullptr;
    EditState* edit = nullptr;
    PropModelCache* cache = nullptr;
    int32_t* selection_kind = nullptr;   // 0 none, 1 piece, 2 object, 3 prop, 4 marker
    int32_t* selection_index = nullptr;  // -1 with kind 0
    NamedTextureLoader load_texture;
    PropModelLoader load_model;
};

// True when the context has an open map whose scene is ready.
bool edit_map_ready(const EditContext& ctx);

// Moves one position by a piece edit: hidden collapses it onto the edit's
// centre; otherwise matrix * (position - centre).
Vec3 transform_by_piece_edit(const PieceEdit& edit, Vec3 position);

// Whether an edit fits the installed piece list: 0 <= number < piece count,
// the triangle count equals tris, and the centre lies less than 1 unit (on
// each axis) from the piece's box centre.
bool piece_edit_fits(const std::vector<Piece>& pieces, int32_t number, const PieceEdit& edit);

// The full apply, in order: clear the Issues list; pieces (with the whole
// vertex buffer uploaded once); objects; texture swaps; props; then a prop or
// marker selection past the end of its list is cleared. Does nothing when no
// map is open or its scene is not ready. Issue texts:
//   "Piece N: no longer matches the installed map, left out"
//   "Object NAME: not in the installed map any more, left out"
//   "Texture swap FILE -> TO: the picture could not be read"
//   "Texture swap FILE: this map does not use that texture"
//   "Prop: REASON" (first load only, from prop_model), "Prop NAME: REASON"
void apply_edits(EditContext& ctx);

// Re-transforms one piece from the as-built vertices (by its edit, if any)
// and uploads only the vertex range between its lowest and highest vertex.
// Does nothing for a number outside the piece list. Leaves the Issues list
// as it is.
void refresh_piece(EditContext& ctx, int32_t piece);

// Finds or loads a prop model. A new load that fails adds the issue
// "Prop: " + reason. Failed loads stay cached. Returns null only when the
// context has no cache. The pointer is valid until the cache next changes.
const PropModel* prop_model(EditContext& ctx, const std::string& model, const std::string& skin);

// Keeps, in order, the cache entries whose (model, skin) some prop uses;
// releases the rest.
void prune_prop_models(PropModelCache& cache, const std::vector<Prop>& props);
void clear_prop_models(PropModelCache& cache);

// Releases every swap override texture and empties the list.
void release_swap_overrides(MapScene& scene);

// Object edits as they take effect: whether the object at `position` of the
// open map's object list is hidden, and where it stands (the live edit's
// `to`, else the world file's position). A position outside the list is not
// hidden and stands at 0, 0, 0.
bool object_hidden(const OpenMap& map, const EditSet& edits, size_t position);
Vec3 object_position_at(const OpenMap& map, const EditSet& edits, size_t position);
// The facts edit_document.h needs about one object (name and position view
// into `map`), or false for a position outside the list.
bool object_facts(const OpenMap& map, size_t position, ObjectFacts& out);

// Normalised like an asset path: '\' -> '/', ASCII lower case, leading '/'
// and '.' removed. Texture swaps compare names this way.
std::string normalise_texture_name(const std::string& name);
