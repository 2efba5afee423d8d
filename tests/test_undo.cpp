/*
 * Checks the edit history kept in EditState. record_undo is called before each change, and undo
 * and redo then move between snapshots and set dirty. A new change after an undo drops the redo
 * steps, and only the last kUndoLimit steps are kept. Gesture calls fold a whole drag into one
 * step, or into none if the drag ended where it began. The embedded assets and the title stay
 * outside the snapshots, and opening a map or starting a new edit clears both stacks.
 */
#include <gtest/gtest.h>

#include "edit/undo.h"

namespace {

// Starts as just after a map opens: both stacks are empty and dirty is false, which the first test
// checks.
EditState opened_map() {
    EditState s;
    const float bounds[6] = {0, 0, 0, 10, 10, 10};
    reset_for_map(s, "worlds/a.dat", "A", 10, 2, bounds);
    return s;
}

// The step is recorded before the marker is pushed, so it holds the state without this marker and
// one undo removes exactly it.
void add_marker(EditState& s, const char* name) {
    record_undo(s);
    Marker m;
    m.name = name;
    s.document.edits.markers.push_back(m);
}

}  // namespace

TEST(Undo, UndoRedoRoundTripAndDirty) {
    EditState s = opened_map();
    EXPECT_FALSE(can_undo(s));
    EXPECT_FALSE(undo(s));
    EXPECT_FALSE(redo(s));
    EXPECT_FALSE(s.dirty);

    add_marker(s, "one");
    add_marker(s, "two");
    EXPECT_TRUE(s.dirty);
    // Dirty is cleared by hand so that the next check sees undo setting it, not what add_marker
    // left.
    s.dirty = false;
    ASSERT_TRUE(undo(s));
    EXPECT_TRUE(s.dirty);
    ASSERT_EQ(s.document.edits.markers.size(), 1u);
    EXPECT_EQ(s.document.edits.markers[0].name, "one");
    ASSERT_TRUE(undo(s));
    EXPECT_TRUE(s.document.edits.markers.empty());
    EXPECT_FALSE(undo(s));
    s.dirty = false;
    ASSERT_TRUE(redo(s));
    EXPECT_TRUE(s.dirty);
    ASSERT_TRUE(redo(s));
    EXPECT_EQ(s.document.edits.markers.size(), 2u);
    EXPECT_FALSE(redo(s));
    // Redo moves steps back onto the undo stack, so after redoing both it holds two again.
    EXPECT_EQ(s.undo.size(), 2u);
}

TEST(Undo, NewChangeAfterUndoDropsRedo) {
    EditState s = opened_map();
    add_marker(s, "one");
    add_marker(s, "two");
    undo(s);
    EXPECT_TRUE(can_redo(s));
    // Recording after an undo empties the redo stack, which leaves the markers as "one" then
    // "three".
    add_marker(s, "three");
    EXPECT_FALSE(can_redo(s));
    EXPECT_FALSE(redo(s));
    ASSERT_EQ(s.document.edits.markers.size(), 2u);
    EXPECT_EQ(s.document.edits.markers[1].name, "three");
}

TEST(Undo, KeepsOnlyTheLast300Steps) {
    EditState s = opened_map();
    // 301 changes against a limit of 300 push out the oldest step, the one taken before marker
    // "0". Only 300 undos work after that, and redoing all of them brings back all 301 markers.
    for (int i = 0; i < 301; ++i) add_marker(s, std::to_string(i).c_str());
    EXPECT_EQ(s.undo.size(), kUndoLimit);
    int undone = 0;
    while (undo(s)) ++undone;
    EXPECT_EQ(undone, 300);
    // The first change (marker "0") can no longer be undone.
    ASSERT_EQ(s.document.edits.markers.size(), 1u);
    EXPECT_EQ(s.document.edits.markers[0].name, "0");
    int redone = 0;
    while (redo(s)) ++redone;
    EXPECT_EQ(redone, 300);
    EXPECT_EQ(s.document.edits.markers.size(), 301u);
    EXPECT_EQ(s.undo.size(), kUndoLimit);
}

TEST(Undo, DragIsOneStep) {
    EditState s = opened_map();
    const Vec3 centre{5, 5, 5};
    // Ten frames of one gizmo drag on piece 0, each moving it.
    for (int frame = 0; frame < 10; ++frame) {
        // Called on every frame of the drag, but only the first call records a step until
        // end_gesture; ten frames give one step.
        record_gesture_undo(s);
        // The first call creates the piece entry. Undoing removes it, and piece_matrix then falls
        // back to the centre, so m[12] is 5. The last frame wrote 5 + 10 * 8 = 85.
        PieceEdit& p = piece_edit_for(s.document.edits, 0, 4, centre);
        p.matrix.m[12] = centre.x + float(frame + 1) * 8;
    }
    end_gesture(s);
    EXPECT_EQ(s.undo.size(), 1u);
    ASSERT_TRUE(undo(s));
    EXPECT_TRUE(s.document.edits.pieces.empty());
    EXPECT_EQ(piece_matrix(s.document.edits, 0, centre).m[12], 5.0f);

    // After end_gesture the next drag is its own step.
    redo(s);
    record_gesture_undo(s);
    s.document.edits.pieces[0].matrix.m[13] = 40;
    record_gesture_undo(s);
    s.document.edits.pieces[0].matrix.m[13] = 48;
    end_gesture(s);
    // After end_gesture this call starts a new step and returns true: the first drag, the second
    // drag and this one make three.
    EXPECT_TRUE(record_gesture_undo(s));
    EXPECT_EQ(s.undo.size(), 3u);
}

// A drag given up where it began leaves no step; one that moved keeps its own.
TEST(Undo, GestureEndingWhereItBeganLeavesNoStep) {
    EditState s = opened_map();
    add_marker(s, "a");
    const size_t before = s.undo.size();
    ASSERT_TRUE(record_gesture_undo(s));
    s.document.edits.markers[0].pos.x = 64;
    s.document.edits.markers[0].pos.x = 0;  // dragged back
    // The document matches the step's snapshot again, since x is back to 0, so the step is removed
    // and true is returned.
    EXPECT_TRUE(drop_unchanged_gesture_step(s));
    EXPECT_EQ(s.undo.size(), before);

    // Without end_gesture the next record_gesture_undo would not open a new step.
    end_gesture(s);
    ASSERT_TRUE(record_gesture_undo(s));
    s.document.edits.markers[0].pos.x = 64;
    EXPECT_FALSE(drop_unchanged_gesture_step(s));
    EXPECT_EQ(s.undo.size(), before + 1);
}

TEST(Undo, SnapshotsLeaveAssetsAndMetaAlone) {
    EditState s = opened_map();
    // A swap with a user picture: the asset is embedded before the step is
    // recorded, as the user-picture flow does.
    EmbeddedAsset png;
    png.id = new_asset_id(s.document);
    png.kind = "texture";
    png.ext = "png";
    png.name = "wall.png";
    png.data = {0x89, 'P', 'N', 'G'};
    s.document.assets.push_back(png);
    // The asset is pushed before the snapshot. Undo rolls back only the edits, so the asset stays,
    // the typed title stays, and the next asset id is still "a2".
    record_undo(s);
    s.document.edits.textures.push_back({"tex/wall01.dtx", "asset:" + png.id});
    s.document.title = "typed title";

    ASSERT_TRUE(undo(s));
    EXPECT_TRUE(s.document.edits.textures.empty());
    ASSERT_EQ(s.document.assets.size(), 1u);
    EXPECT_EQ(s.document.assets[0], png);
    EXPECT_EQ(s.document.title, "typed title");
    EXPECT_EQ(new_asset_id(s.document), "a2");
    ASSERT_TRUE(redo(s));
    ASSERT_EQ(s.document.edits.textures.size(), 1u);
    EXPECT_NE(find_asset(s.document, s.document.edits.textures[0].to), nullptr);
}

TEST(Undo, HistoryClearedByMapOpenAndNewEdit) {
    EditState s = opened_map();
    add_marker(s, "a");
    undo(s);
    add_marker(s, "b");
    add_marker(s, "c");
    undo(s);
    ASSERT_TRUE(can_undo(s) && can_redo(s));
    // new_edit clears both stacks, and reset_for_map does too, even with all-zero bounds.
    new_edit(s);
    EXPECT_FALSE(can_undo(s) || can_redo(s));
    add_marker(s, "d");
    const float bounds[6] = {};
    reset_for_map(s, "worlds/b.dat", "B", 1, 1, bounds);
    EXPECT_FALSE(can_undo(s) || can_redo(s));
}
