// The application's edit flows: opening and saving map-edit files, the
// save-first prompt, the recent files, "New edit of this map", and the
// batch steps --place and --drop.
//
// These tie the edit document (edit_document.h, map_edit_file.h) to the
// running App: its library, open map, selection, camera and settings. Each
// reports to the user through report() with the texts of map_edit_file.h.
// In a batch run no dialog is shown: choose_file answers empty and the
// save-first prompt lets the caller go on.
//
// GUI thread only.
#pragma once

#include <string>

#include "app/app_state.h"
#include "app/command_line.h"
#include "app/operations.h"

// The operations' view of the app (apply context with both loaders, the
// selection, the fly camera, the stage, what picking sees, the prop library's
// entries once it is ready). Valid until the app's lists change.
EditOps app_edit_ops(App& app);
// apply_edits over the app's open map and document.
void app_apply_edits(App& app);

// Opens a .kst file: reads it, finds its map in the library (by path, then by
// file name), asks to save unsaved changes, opens the map, adopts the read
// document, applies it and reports "Opened ...". False (with the reason
// reported) when any step fails.
bool open_map_edit(App& app, const std::string& path);
// The same for a recovery copy: the edits come back unsaved, with no file
// path, and the copy stays the open map's recovery copy.
bool open_recovered_edit(App& app, const std::string& path);
// Opens a listed recovery copy's map with its edits as unsaved edits (no
// file path, so the user chooses where to save). The copy stays until they
// are saved or discarded. False (reported) when it cannot be opened: an
// unreadable copy or one whose map is not in the library.
bool recovery_restore(App& app, const RecoveryCopy& copy);

// Saves the document to its file, asking for a name when it has none or
// `ask` is set (never in a batch run). False when nothing was written.
bool save_map_edit(App& app, bool ask);

// The save-first prompt: true means the caller may go on. Asks only with
// unsaved changes, an open map and an interactive run; Yes saves first.
bool confirm_discard(App& app);

// A path from the recent files: a .kst opens as a map edit, otherwise the
// library entry with exactly that path opens as a map; else a warning.
void open_recent(App& app, const std::string& path);

// "New edit of this map (start over)".
void new_edit_command(App& app);

// "Open a map edit (.kst)...": the open dialog, then open_map_edit.
bool open_map_edit_dialog(App& app);

// Batch --place: one prop per value, the camera moved sideways by
// (i - (n - 1) / 2) * 900 units for the i-th of n. False when a placement
// left a selection that is not a prop.
bool place_props_batch(App& app, const std::vector<std::string>& models);

// Batch --drop: the first prop library entry whose search key holds the
// name, dropped at the stage point (u, v). Prints "drop: nothing matches %s"
// or "drop: %s (%s) -> %zu edits" on standard error. False when nothing
// matched or the document did not change.
bool drop_prop_batch(App& app, const DropRequest& drop);
