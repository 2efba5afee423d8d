/*
 * Implements the edit document's record equality, lifecycle resets and the lookup, create and drop
 * helpers for piece and object edits, plus asset, count and status helpers. A piece edit is
 * created at translation by its centre, so is_unchanged compares against that same rest form and
 * drop_if_unchanged_piece can erase it again. Object edits are keyed by index but count only while
 * the stored name matches, which object_edit_for and live_object_edit both check. Both lifecycle
 * functions clear undo, redo and gesture together, so no history outlives the document it was
 * recorded on.
 */
#include "edit/edit_document.h"

#include <cmath>
#include <cstring>

namespace {

// Exact float comparison; a NaN component never compares equal, even to itself.
bool same_vec(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool same_matrix(const Mat4& a, const Mat4& b) {
    for (int i = 0; i < 16; ++i)
        if (a.m[i] != b.m[i]) return false;
    return true;
}

}  // namespace

// bounds is a plain array, so its six floats are compared one by one.
bool operator==(const MapInfo& a, const MapInfo& b) {
    if (a.path != b.path || a.name != b.name || a.triangles != b.triangles || a.pieces != b.pieces)
        return false;
    for (int i = 0; i < 6; ++i)
        if (a.bounds[i] != b.bounds[i]) return false;
    return true;
}

bool operator==(const PieceEdit& a, const PieceEdit& b) {
    return a.hidden == b.hidden && same_matrix(a.matrix, b.matrix) && a.tris == b.tris &&
           same_vec(a.centre, b.centre);
}

bool operator==(const ObjectEdit& a, const ObjectEdit& b) {
    return a.name == b.name && same_vec(a.from, b.from) && same_vec(a.to, b.to) &&
           a.hidden == b.hidden;
}

bool operator==(const Marker& a, const Marker& b) {
    return a.kind == b.kind && a.name == b.name && a.note == b.note && same_vec(a.pos, b.pos) &&
           a.yaw == b.yaw;
}

bool operator==(const Prop& a, const Prop& b) {
    return a.name == b.name && a.model == b.model && a.skin == b.skin &&
           same_matrix(a.matrix, b.matrix);
}

bool operator==(const TextureSwap& a, const TextureSwap& b) {
    return a.from == b.from && a.to == b.to;
}

bool operator==(const EmbeddedAsset& a, const EmbeddedAsset& b) {
    return a.id == b.id && a.kind == b.kind && a.name == b.name && a.ext == b.ext &&
           a.data == b.data;
}

bool operator==(const PathKey& a, const PathKey& b) {
    return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.pos.z == b.pos.z && a.yaw == b.yaw &&
           a.pitch == b.pitch && a.seconds == b.seconds;
}

// std::map and std::vector equality use the element operators above in order, so the same markers
// in another order make the sets differ.
bool operator==(const EditSet& a, const EditSet& b) {
    return a.pieces == b.pieces && a.objects == b.objects && a.markers == b.markers &&
           a.props == b.props && a.textures == b.textures && a.path == b.path &&
           a.measures == b.measures && a.sightlines == b.sightlines;
}

bool operator==(const KeptLine& a, const KeptLine& b) {
    return a.from.x == b.from.x && a.from.y == b.from.y && a.from.z == b.from.z && a.to.x == b.to.x &&
           a.to.y == b.to.y && a.to.z == b.to.z;
}

// The path_dropped, measures_dropped and sightlines_dropped lists take no part in equality.
bool operator==(const MapEdit& a, const MapEdit& b) {
    return a.map == b.map && a.title == b.title && a.author == b.author &&
           a.description == b.description && a.edits == b.edits && a.assets == b.assets;
}

// Linear scan of kMarkerKinds. For an unknown kind, the returned view refers to the caller's own
// text.
std::string_view marker_kind_label(std::string_view kind) {
    for (const MarkerKind& k : kMarkerKinds)
        if (kind == k.kind) return k.label;
    return kind;
}

// Starts from a default Mat4 and writes the offset into elements 12, 13 and 14, the elements
// is_unchanged treats with the looser tolerance.
Mat4 translation(Vec3 t) {
    Mat4 m;
    m.m[12] = t.x;
    m.m[13] = t.y;
    m.m[14] = t.z;
    return m;
}

Vec3 box_centre(Vec3 min, Vec3 max) {
    return {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
}

// A null bounds pointer leaves the six bounds at zero.
void reset_for_map(EditState& state, const std::string& map_path, const std::string& display_name,
                   uint32_t triangles, uint32_t pieces, const float bounds[6]) {
    MapEdit fresh;
    fresh.map.path = map_path;
    fresh.map.name = display_name;
    fresh.map.triangles = triangles;
    fresh.map.pieces = pieces;
    if (bounds) std::memcpy(fresh.map.bounds, bounds, sizeof fresh.map.bounds);
    fresh.title = display_name + " (edited)";
    // Move-assigning the whole record also drops author, description, edits and assets of the
    // previous document.
    state.document = std::move(fresh);
    state.file_path.clear();
    state.dirty = false;
    state.undo.clear();
    state.redo.clear();
    state.gesture = false;
}

// Unlike reset_for_map, map, title, author and description survive; only the edits, assets, file
// link and histories go.
void new_edit(EditState& state) {
    state.document.edits = EditSet{};
    state.document.assets.clear();
    state.file_path.clear();
    state.dirty = false;
    state.undo.clear();
    state.redo.clear();
    state.gesture = false;
}

std::string new_edit_message(const EditState& state) {
    return "New edit of " + state.document.map.name;
}

// An existing edit is returned as is, so its recorded tris and centre are kept even when the
// arguments differ.
PieceEdit& piece_edit_for(EditSet& edits, int32_t piece, uint32_t piece_tris, Vec3 piece_centre) {
    auto it = edits.pieces.find(piece);
    if (it != edits.pieces.end()) return it->second;
    PieceEdit e;
    e.tris = piece_tris;
    e.centre = piece_centre;
    e.matrix = translation(piece_centre);
    // emplace returns the iterator to the new node; std::map nodes do not move, so the reference
    // survives other insertions.
    return edits.pieces.emplace(piece, e).first->second;
}

Mat4 piece_matrix(const EditSet& edits, int32_t piece, Vec3 piece_centre) {
    auto it = edits.pieces.find(piece);
    if (it != edits.pieces.end()) return it->second.matrix;
    return translation(piece_centre);
}

// Elements 12 to 15 get the looser tolerance. An m12 off by 0.005 still counts as unchanged, while
// an m0 off by 0.001 is a change.
bool is_unchanged(const PieceEdit& edit) {
    if (edit.hidden) return false;
    const Mat4 rest = translation(edit.centre);
    for (int i = 0; i < 16; ++i) {
        const float tolerance = i < 12 ? 0.0001f : 0.01f;
        // Written so that a NaN element counts as a change.
        if (!(std::fabs(edit.matrix.m[i] - rest.m[i]) <= tolerance)) return false;
    }
    return true;
}

// A piece with no entry reports false and leaves the set as it was.
bool drop_if_unchanged_piece(EditSet& edits, int32_t piece) {
    auto it = edits.pieces.find(piece);
    if (it == edits.pieces.end() || !is_unchanged(it->second)) return false;
    edits.pieces.erase(it);
    return true;
}

// When the stored name differs, the whole record is overwritten, so its earlier to and hidden
// values are lost; operator[] reuses or inserts the slot.
ObjectEdit& object_edit_for(EditSet& edits, const ObjectFacts& object) {
    auto it = edits.objects.find(object.index);
    if (it != edits.objects.end() && it->second.name == object.name) return it->second;
    ObjectEdit fresh;
    fresh.name = std::string(object.name);
    fresh.from = object.pos;
    fresh.to = object.pos;
    ObjectEdit& e = edits.objects[object.index];
    e = std::move(fresh);
    return e;
}

const ObjectEdit* live_object_edit(const EditSet& edits, const ObjectFacts* object) {
    if (!object) return nullptr;
    auto it = edits.objects.find(object->index);
    if (it == edits.objects.end() || it->second.name != object->name) return nullptr;
    return &it->second;
}

// from and to are compared exactly, so a position that only approximately returns to its start
// keeps the edit.
bool drop_if_unchanged_object(EditSet& edits, const ObjectFacts& object) {
    auto it = edits.objects.find(object.index);
    if (it == edits.objects.end()) return false;
    const ObjectEdit& e = it->second;
    if (e.hidden || !same_vec(e.from, e.to)) return false;
    edits.objects.erase(it);
    return true;
}

// For example, two piece edits, one marker and a five-keyframe path count as 2 + 1 + 1 = 4.
size_t edit_count(const EditSet& edits) {
    return edits.pieces.size() + edits.objects.size() + edits.markers.size() + edits.props.size() +
           edits.textures.size() + edits.measures.size() + edits.sightlines.size() + (edits.path.empty() ? 0 : 1);
}

// Linear scan after the prefix check; ids are compared byte for byte and the first match is
// returned.
const EmbeddedAsset* find_asset(const MapEdit& doc, std::string_view reference) {
    constexpr std::string_view prefix = "asset:";
    if (reference.size() <= 5 || reference.substr(0, prefix.size()) != prefix) return nullptr;
    const std::string_view id = reference.substr(prefix.size());
    for (const EmbeddedAsset& a : doc.assets)
        if (a.id == id) return &a;
    return nullptr;
}

// With ids a1 and a3, counting starts at n = 3; a3 is taken, so a4 is returned. Among the numbers
// size+1 to 2*size+1 at least one is free, so the loop ends.
std::string new_asset_id(const MapEdit& doc) {
    for (size_t n = doc.assets.size() + 1;; ++n) {
        std::string id = "a" + std::to_string(n);
        bool taken = false;
        for (const EmbeddedAsset& a : doc.assets)
            if (a.id == id) {
                taken = true;
                break;
            }
        if (!taken) return id;
    }
}

// The file path is checked first, so a never-saved document reads "not saved yet" even while
// dirty.
const char* status_word(const EditState& state) {
    if (state.file_path.empty()) return "not saved yet";
    return state.dirty ? "edited" : "saved";
}
