/*
 * Keeps undo and redo as two stacks of whole EditSet copies inside EditState: each change pushes a
 * snapshot first, a drag pushes one only on its first changing frame, and undo and redo move sets
 * between the stacks and the document.
 */
#include "edit/undo.h"

#include <utility>

void record_undo(EditState& state) {
    state.undo.push_back(state.document.edits);
    while (state.undo.size() > kUndoLimit) state.undo.pop_front();
    // A new change makes the redo snapshots unreachable, so they go.
    state.redo.clear();
    state.dirty = true;
}

bool record_gesture_undo(EditState& state) {
    if (state.gesture) return false;
    record_undo(state);
    state.gesture = true;
    return true;
}

bool drop_unchanged_gesture_step(EditState& state) {
    if (state.undo.empty() || !(state.undo.back() == state.document.edits)) return false;
    state.undo.pop_back();
    return true;
}

void end_gesture(EditState& state) { state.gesture = false; }

bool undo(EditState& state) {
    if (state.undo.empty()) return false;
    // Moving avoids copying the set; the moved-from set is overwritten on the next line.
    state.redo.push_back(std::move(state.document.edits));
    state.document.edits = std::move(state.undo.back());
    state.undo.pop_back();
    state.dirty = true;
    return true;
}

bool redo(EditState& state) {
    if (state.redo.empty()) return false;
    state.undo.push_back(std::move(state.document.edits));
    state.document.edits = std::move(state.redo.back());
    state.redo.pop_back();
    state.dirty = true;
    return true;
}

void clear_history(EditState& state) {
    state.undo.clear();
    state.redo.clear();
    state.gesture = false;
}
