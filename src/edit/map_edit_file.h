// The map-edit file (".kst"): a MapEdit as one JSON text, with the user's own
// files embedded as base64.
//
// The writer and the reader are pure text <-> document functions. Around them
// sit the pieces of the open and save flows that need no window, no dialog and
// no open map: loading a file into a scratch document, finding the installed
// map it names, adopting the read document, writing a file safely, and the
// exact texts the flows report. The flows themselves (dialogs, the save-first
// prompt, opening the map, applying edits) live with the application and call
// these.
//
// File layout: UTF-8 JSON, indent 2, one final line feed. Top-level keys in
// order: "format" ("Kestrome map edit"), "version" (1), "app", "map", "meta",
// "pieces", "objects", "markers", "props", "textures", "path", "assets"; every key is
// always written, empty lists as []. See docs/edit-files.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "edit/edit_document.h"

inline constexpr const char* kMapEditFormat = "Kestrome map edit";
inline constexpr int kMapEditVersion = 1;
inline constexpr const char* kMapEditApp = "Kestrome 1.0";

// --- writer and reader --------------------------------------------------------

// The whole file text for a document. `app` names the writing program
// ("Kestrome 1.0").
std::string write_map_edit(const MapEdit& doc, std::string_view app);

// Reads a file's text into `out` (replaced from an empty document). Returns
// false with a short English `error` on failure:
//   "not valid JSON: <parser message>", "not a Kestrome map edit (.kst)",
//   "made by a newer Kestrome (format N); update Kestrome to open it",
//   "an embedded asset is damaged (<name>)", and, for a text holding far more
//   JSON values than any map edit could (memory guard, see the .cpp),
//   "too many values to be a map edit".
// Missing or mistyped keys take defaults; edits without a usable key, props
// without a model and swaps without both names are dropped; malformed camera
// path keyframes, kept measurements and kept sightlines are dropped and their
// positions kept in `path_dropped`, `measures_dropped` and `sightlines_dropped`. The caller passes
// a scratch document; `out` is unspecified after a failure.
bool read_map_edit(std::string_view text, MapEdit& out, std::string& error);

// --- opening ------------------------------------------------------------------

// Steps 1-2 of opening: reads the whole file and then the document. On
// failure returns false and sets `message` to what the caller reports at
// error level: "Could not read <path>" or "<file name>: <reader error>".
bool load_map_edit_file(const std::string& path, MapEdit& out, std::string& message);

// Which installed world file a map edit belongs to. `world_paths` are the
// asset paths of the catalog's world files (extension DAT) in catalog order.
// The first whose normalised path equals the normalised `map_path` wins;
// failing that, the first whose file name equals map_path's, ignoring ASCII
// case. Returns the index into world_paths, or -1.
int find_map_entry(std::string_view map_path, const std::vector<std::string>& world_paths);
// "<file name>: its map (<map path>) is not in this CrossFire folder".
std::string map_missing_message(std::string_view kst_path, std::string_view map_path);

// Steps 7-8 of opening, once the map has opened (reset_for_map has run):
// replaces the document with the one read but keeps the installed map's
// record, sets the file path, clears dirty and empties both histories.
// Returns true when the triangle count the file recorded differs from the
// installed map's (the caller logs kMapDiffersMessage at warning level). The
// caller then applies the document and reports opened_message().
bool adopt_opened_edit(EditState& state, MapEdit&& read, const std::string& path);
inline constexpr const char* kMapDiffersMessage =
    "The installed map differs from the one this edit was made on";
// "Opened <file name>: N edits", plus ", M left out (see Issues)" when the
// Issues list holds M > 0 lines (report it at warning level then, else at
// success level).
std::string opened_message(std::string_view path, size_t edits, size_t issues);

// True when a recent-files path names a map edit (extension ".kst", any case).
bool is_map_edit_path(std::string_view path);

// --- saving -------------------------------------------------------------------

// The name the save dialog suggests: the map path's file name cut at its
// first "." followed by ".kst" (maps/dm_port.dat -> dm_port.kst).
std::string suggested_save_name(std::string_view map_path);

// Writes the document to `path` without ever leaving a half-written file
// there: the text goes to a temporary file in the same folder, which is then
// renamed over the target. On failure returns false, removes the temporary
// file, leaves any previous file untouched and sets `message` to
// "Cannot write <path> (<reason>)" (the file could not be created) or
// "Write failed: <path> (<reason>)" (writing, flushing, closing or replacing failed).
bool write_map_edit_file(const std::string& path, const MapEdit& doc, std::string& message);
// The same for a file text already written by write_map_edit (the recovery
// copies serialise on the GUI thread and write on a background job). Safe to
// call from any thread; touches nothing but the two files.
bool write_map_edit_text(const std::string& path, std::string_view text, std::string& message);

// After a successful write: the file path becomes `path` and dirty is cleared.
void mark_saved(EditState& state, const std::string& path);
// "Saved <file name> (N edits, M embedded files)".
std::string saved_message(std::string_view path, const MapEdit& doc);

// --- the save-first prompt ------------------------------------------------------

// Whether confirm_discard has to ask at all (unsaved changes, an interactive
// run and an open map).
bool needs_save_prompt(const EditState& state, bool batch_run, bool map_open);
// "Save your edits to <file name or map name> first?"
std::string save_prompt_text(const EditState& state);

// --- small path helpers ---------------------------------------------------------

// The part after the last '/' or '\'.
std::string_view file_name_of(std::string_view path);
