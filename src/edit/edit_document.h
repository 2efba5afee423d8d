// The edit document: everything the user changed on the one open map.
//
// A MapEdit never holds game data, only references into the game library
// (asset paths) and the user's own files (embedded assets), so the same
// document can be laid over the same map on any installation. EditState wraps
// the document with the file it belongs to, the dirty flag and the undo
// history (undo.h).
//
// Everything here is pure: the functions that need facts about the open map
// (a piece's triangle count and centre, an object's index, name and position)
// take them as arguments, so the scene layer decides what "the open map" is.
// All of it runs on the GUI thread without locks.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/math_types.h"

// The identity of the map a document was made on.
struct MapInfo {
    std::string path;        // world file's asset path, as the map was opened
    std::string name;        // display name
    uint32_t triangles = 0;  // scene triangle count (low 32 bits)
    uint32_t pieces = 0;     // number of pieces in the scene
    float bounds[6] = {0, 0, 0, 0, 0, 0};  // min x, y, z, then max x, y, z
};

// A changed piece of map geometry. Each vertex v of the piece becomes
// matrix * (v - centre). tris and centre recognise the piece on another
// installation. The unchanged form is hidden false, matrix = translation by
// centre.
struct PieceEdit {
    bool hidden = false;
    Mat4 matrix;  // identity by default; see piece_edit_for for the unchanged form
    uint32_t tris = 0;
    Vec3 centre;
};

// A changed map object (keyed by the object's index in the world file). It
// counts only while the map's object with that index still has this name.
struct ObjectEdit {
    std::string name;
    Vec3 from;  // position in the world file
    Vec3 to;    // position the user gave it
    bool hidden = false;
};

// A point the user adds.
struct Marker {
    std::string kind = "spawn";
    std::string name;
    std::string note;
    Vec3 pos;
    float yaw = 0;  // degrees about the vertical axis
};

// A model the user places: a game model path, "asset:" + id of an embedded
// OBJ, or a "piece:" reference. skin empty lets the skin rules choose.
struct Prop {
    std::string name;
    std::string model;
    std::string skin;
    Mat4 matrix;  // model space to map space, identity by default
};

// Replaces a texture everywhere the map uses it.
struct TextureSwap {
    std::string from;  // texture name as the map's materials hold it
    std::string to;    // game texture path or "asset:" + id
};

// A keyframe of the camera path: where the camera stands and looks, and how
// long the flight to the next keyframe takes (unused on the last one).
struct PathKey {
    Vec3 pos;
    float yaw = 0;        // degrees about the vertical axis, 0 along +Z, positive towards +X
    float pitch = 0;      // degrees, positive up, within [-89, 89]
    float seconds = 3;    // to the next keyframe, within [kPathMinSeconds, kPathMaxSeconds]
};
inline constexpr float kPathMinSeconds = 0.1f;
inline constexpr float kPathMaxSeconds = 600.0f;

// A measurement or a sightline the user kept: its two end points (a
// sightline's ends already raised to the eye).
struct KeptLine {
    Vec3 from;
    Vec3 to;
};

// A user file carried inside the document, referred to as "asset:" + id.
struct EmbeddedAsset {
    std::string id;    // "a1", "a2", ...
    std::string kind;  // "texture" (PNG) or "mesh" (OBJ)
    std::string name;  // user's file name, for display
    std::string ext;   // "png" or "obj"
    std::vector<uint8_t> data;
};

// The changes: the only part of the document undo records. Piece and object
// edits iterate in ascending key order (the order they are written in);
// markers, props and swaps in creation order.
struct EditSet {
    std::map<int32_t, PieceEdit> pieces;
    std::map<int32_t, ObjectEdit> objects;
    std::vector<Marker> markers;
    std::vector<Prop> props;
    std::vector<TextureSwap> textures;
    std::vector<PathKey> path;  // the camera path, in flight order
    std::vector<KeptLine> measures;    // kept measurements, in creation order
    std::vector<KeptLine> sightlines;  // kept sightlines, in creation order
};

struct MapEdit {
    MapInfo map;
    std::string title;
    std::string author;
    std::string description;
    EditSet edits;
    std::vector<EmbeddedAsset> assets;  // in insertion order
    // Positions (1-based, in the file) of camera path keyframes the reader
    // left out as malformed; applying the edits lists them under Issues.
    // Not written back.
    std::vector<int> path_dropped;
    // The same for kept measurements and sightlines.
    std::vector<int> measures_dropped;
    std::vector<int> sightlines_dropped;
};

// The open document and its state. Exactly one exists, owned by the app.
struct EditState {
    MapEdit document;
    std::string file_path;  // .kst last opened or saved; empty if never saved
    bool dirty = false;
    std::deque<EditSet> undo;  // most recent at the back, at most 300
    std::deque<EditSet> redo;
    bool gesture = false;  // a continuous gesture has recorded its step
};

// Equality of records, field by field (floats compared exactly). Used by the
// file round trip and by tests.
bool operator==(const MapInfo& a, const MapInfo& b);
bool operator==(const PieceEdit& a, const PieceEdit& b);
bool operator==(const ObjectEdit& a, const ObjectEdit& b);
bool operator==(const Marker& a, const Marker& b);
bool operator==(const Prop& a, const Prop& b);
bool operator==(const TextureSwap& a, const TextureSwap& b);
bool operator==(const PathKey& a, const PathKey& b);
bool operator==(const KeptLine& a, const KeptLine& b);
bool operator==(const EmbeddedAsset& a, const EmbeddedAsset& b);
bool operator==(const EditSet& a, const EditSet& b);
bool operator==(const MapEdit& a, const MapEdit& b);

// Marker kinds as stored, with the label menus show.
struct MarkerKind {
    const char* kind;
    const char* label;
};
inline constexpr MarkerKind kMarkerKinds[] = {
    {"spawn_bl", "BL spawn"}, {"spawn_gr", "GR spawn"}, {"spawn", "Spawn (either team)"},
    {"camera", "Camera spot"}, {"point", "Point"},       {"note", "Note"},
};
// The label of a kind, or the kind text itself when it is not one of the six.
std::string_view marker_kind_label(std::string_view kind);

// --- matrices ---------------------------------------------------------------

Mat4 translation(Vec3 t);
// (min + max) / 2 per axis: how a piece's centre is taken from its bounds.
Vec3 box_centre(Vec3 min, Vec3 max);

// --- document lifecycle -----------------------------------------------------

// A map has opened: the document becomes a fresh one for it (title = name +
// " (edited)", author and description empty, no edits, no assets), the file
// path is emptied, dirty cleared and both histories emptied.
void reset_for_map(EditState& state, const std::string& map_path, const std::string& display_name,
                   uint32_t triangles, uint32_t pieces, const float bounds[6]);

// The document part of "New edit of this map": empties the edits and the
// assets, the file path, dirty and both histories; map, title, author and
// description stay. The caller has checked that a map is open and that
// confirm_discard agreed, and afterwards applies the empty document to the map
// and reports new_edit_message().
void new_edit(EditState& state);
std::string new_edit_message(const EditState& state);  // "New edit of " + name

// --- pieces -----------------------------------------------------------------

// The piece's edit, created in its unchanged form when there is none (tris
// and centre from the arguments, hidden false, matrix = translation by
// centre). The caller has checked the piece number against the open map and
// passes that piece's triangle count and box_centre of its bounds. The
// reference stays valid until the piece's entry is erased.
PieceEdit& piece_edit_for(EditSet& edits, int32_t piece, uint32_t piece_tris, Vec3 piece_centre);

// The edit's matrix, or the translation by the piece's current centre when the
// piece has no edit.
Mat4 piece_matrix(const EditSet& edits, int32_t piece, Vec3 piece_centre);

// True when the edit is not hidden and every matrix element is within 0.0001
// (m0..m11) or 0.01 (m12..m15) of the translation by the edit's own centre.
bool is_unchanged(const PieceEdit& edit);

// Removes the piece's edit when is_unchanged holds for it. Returns true when
// it was removed.
bool drop_if_unchanged_piece(EditSet& edits, int32_t piece);

// --- objects ----------------------------------------------------------------

// What the document needs to know about one object of the open map's object
// list: its index in the world file, its current name and its position.
struct ObjectFacts {
    int32_t index = -1;
    std::string_view name;
    Vec3 pos;
};

// The object's edit, (re)made when there is none or its name differs from the
// object's current name: name, from = to = position, hidden false.
ObjectEdit& object_edit_for(EditSet& edits, const ObjectFacts& object);

// The edit for the object only when it exists and still names it; nullptr
// otherwise, and for a null object (a position outside the list).
const ObjectEdit* live_object_edit(const EditSet& edits, const ObjectFacts* object);

// Removes the object's edit when it is not hidden and to equals from exactly.
// Returns true when it was removed.
bool drop_if_unchanged_object(EditSet& edits, const ObjectFacts& object);

// --- counts, assets, status -------------------------------------------------

// Piece edits + object edits + markers + props + swaps + kept measurements +
// kept sightlines, and the camera path as one edit when it has keyframes
// (assets not counted).
size_t edit_count(const EditSet& edits);

// The embedded asset a reference names: text longer than 5 bytes beginning
// "asset:", the rest compared byte for byte with each id; first match wins.
const EmbeddedAsset* find_asset(const MapEdit& doc, std::string_view reference);

// The first "a"n, counting from n = asset count + 1, that no asset has as id.
std::string new_asset_id(const MapEdit& doc);

// "not saved yet" (no file path), "edited" (dirty) or "saved".
const char* status_word(const EditState& state);
