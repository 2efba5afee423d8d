// Undo and redo as whole snapshots of the document's EditSet.
//
// Before an operation changes the edits it calls record_undo, which copies the
// set as it stands onto the undo history (at most kUndoLimit kept). undo and
// redo swap the current set with the last snapshot. There are no
// per-operation inverse actions. Snapshots hold only the EditSet: the map
// record, title, author, description, embedded assets, file path, dirty flag
// and selection are never part of one, so undoing the swap that brought in a
// user picture leaves the picture embedded.
//
// The caller owns the EditState; everything runs on the GUI thread.
#pragma once

#include <cstddef>

#include "edit/edit_document.h"

inline constexpr size_t kUndoLimit = 300;

// Called once by an operation immediately before it changes the EditSet:
// appends a copy of the current set to the undo history (dropping the oldest
// beyond kUndoLimit), empties the redo history and sets dirty.
void record_undo(EditState& state);

// Continuous gestures (a gizmo or slider drag): call on every frame of the
// gesture that actually changes a value. Only the first such frame records a
// step (and sets the gesture flag); a drag that changes nothing records
// nothing. Returns true when it recorded.
bool record_gesture_undo(EditState& state);
// A gesture that recorded its step and ended where it began (a gizmo drag
// given up with Escape): when the last step equals the current set it goes,
// so Undo never steps through a change that did not happen. True when it
// went.
bool drop_unchanged_gesture_step(EditState& state);
// Call on every frame in which the gizmo is not in use and the left mouse
// button is up: the next change starts a new gesture.
void end_gesture(EditState& state);

// Undo: with an empty history returns false and changes nothing. Otherwise the
// current set goes to the redo history, the last snapshot becomes current,
// dirty is set and true is returned. The caller then applies the document to
// the map and shows "Undone" on the status line.
bool undo(EditState& state);
// The mirror image ("Redone"); the current set goes back onto the undo history.
bool redo(EditState& state);

// Empties both histories (a map opened, a new edit, a map-edit file opened).
void clear_history(EditState& state);

inline bool can_undo(const EditState& state) { return !state.undo.empty(); }
inline bool can_redo(const EditState& state) { return !state.redo.empty(); }
