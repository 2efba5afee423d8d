/*
 * Unit tests of the edit document model, run on plain EditState, EditSet and MapEdit values with
 * no files, window or GPU. They cover resetting for a newly opened map and starting a new edit,
 * the save status word, and per-piece and per-object edits with the point at which they count as
 * unchanged and are dropped. They also cover counting edits, embedded asset ids and lookups, and
 * marker and prop defaults. opened_map gives the clean state right after the Port map is opened,
 * so the later tests start from a known document.
 */
#include <gtest/gtest.h>

#include "edit/edit_document.h"

namespace {

// Six map bounds passed to reset_for_map; only element 3 (300) is checked afterwards, to show they
// are stored as passed.
const float kBounds[6] = {-100, -10, -50, 300, 90, 250};

EditState opened_map() {
    EditState s;
    reset_for_map(s, "worlds/dm_port.dat", "Port", 1200, 40, kBounds);
    return s;
}

// An asset with only its id set; the id alone is what new_asset_id and find_asset look at.
EmbeddedAsset asset(const char* id) {
    EmbeddedAsset a;
    a.id = id;
    return a;
}

}  // namespace

// Everything that could survive from an earlier document is filled first: file path, dirty flag, a
// marker, an asset, undo and redo. The checks then show reset_for_map clears each one and builds
// the title as the map name plus " (edited)".
TEST(EditDocument, FreshDocumentAfterMapOpens) {
    EditState s;
    s.file_path = "old.kst";
    s.dirty = true;
    s.document.edits.markers.push_back(Marker{});
    s.document.assets.push_back(asset("a1"));
    s.undo.emplace_back();
    s.redo.emplace_back();
    reset_for_map(s, "worlds/dm_port.dat", "Port", 1200, 40, kBounds);

    EXPECT_EQ(s.document.title, "Port (edited)");
    EXPECT_EQ(s.document.map.path, "worlds/dm_port.dat");
    EXPECT_EQ(s.document.map.triangles, 1200u);
    EXPECT_EQ(s.document.map.pieces, 40u);
    EXPECT_EQ(s.document.map.bounds[3], 300.0f);
    EXPECT_TRUE(s.document.author.empty());
    EXPECT_EQ(edit_count(s.document.edits), 0u);
    EXPECT_TRUE(s.document.assets.empty());
    EXPECT_STREQ(status_word(s), "not saved yet");
    EXPECT_FALSE(s.dirty);
    EXPECT_TRUE(s.undo.empty());
    EXPECT_TRUE(s.redo.empty());
}

// Unlike reset_for_map, new_edit keeps the title, author, description and map facts, and clears
// the edits, assets, file path, dirty flag and undo history.
TEST(EditDocument, NewEditKeepsMetaAndDropsEditsAndAssets) {
    EditState s = opened_map();
    s.document.title = "Mine";
    s.document.author = "me";
    s.document.description = "desc";
    s.document.edits.props.push_back(Prop{});
    s.document.assets.push_back(asset("a1"));
    s.file_path = "x.kst";
    s.dirty = true;
    s.undo.emplace_back();
    new_edit(s);
    EXPECT_EQ(s.document.title, "Mine");
    EXPECT_EQ(s.document.author, "me");
    EXPECT_EQ(s.document.description, "desc");
    EXPECT_EQ(s.document.map.path, "worlds/dm_port.dat");
    EXPECT_EQ(edit_count(s.document.edits), 0u);
    EXPECT_TRUE(s.document.assets.empty());
    EXPECT_TRUE(s.file_path.empty());
    EXPECT_FALSE(s.dirty);
    EXPECT_TRUE(s.undo.empty());
    // The message names the map (Port), not the kept title (Mine).
    EXPECT_EQ(new_edit_message(s), "New edit of Port");
}

// The file path decides first: without one the word is "not saved yet" whatever dirty says; with
// one, dirty gives "edited" and clean gives "saved".
TEST(EditDocument, StatusWord) {
    EditState s = opened_map();
    EXPECT_STREQ(status_word(s), "not saved yet");
    s.dirty = true;
    EXPECT_STREQ(status_word(s), "not saved yet");
    s.file_path = "a.kst";
    EXPECT_STREQ(status_word(s), "edited");
    s.dirty = false;
    EXPECT_STREQ(status_word(s), "saved");
}

// piece_matrix only reads: with no edit for piece 7 it returns a translation to the given centre
// (x in element 12, z in 14) and adds no entry.
TEST(EditDocument, PieceEditStartsUnchangedAndMatrixFallsBackToCentre) {
    EditSet e;
    const Vec3 centre{10, 20, 30};
    Mat4 m = piece_matrix(e, 7, centre);
    EXPECT_EQ(m.m[12], 10.0f);
    EXPECT_EQ(m.m[14], 30.0f);
    EXPECT_TRUE(e.pieces.empty());

    // The first call creates the entry, recording the triangle count and centre and starting from
    // that translation, so it counts as unchanged.
    PieceEdit& p = piece_edit_for(e, 7, 36, centre);
    EXPECT_EQ(p.tris, 36u);
    EXPECT_EQ(p.centre.y, 20.0f);
    EXPECT_FALSE(p.hidden);
    EXPECT_TRUE(is_unchanged(p));
    // Element 13 holds the y translation; from now on piece_matrix returns the stored matrix
    // whatever centre is passed.
    p.matrix.m[13] = 99;
    // A second call returns the existing edit, not a fresh one, and ignores
    // the facts passed (the edit keeps what it recorded).
    PieceEdit& again = piece_edit_for(e, 7, 99, Vec3{0, 0, 0});
    EXPECT_EQ(&again, &p);
    EXPECT_EQ(again.tris, 36u);
    EXPECT_EQ(piece_matrix(e, 7, Vec3{}).m[13], 99.0f);
}

// Each case nudges one element away from the translation to the centre. Elements 12, 14 and 15
// take 0.005 or -0.009 as unchanged but not 0.02. Elements 0, 4, 9 and 11 take 0.00005 but not
// 0.0002. A NaN never counts as unchanged.
TEST(EditDocument, IsUnchangedTolerances) {
    struct Case {
        int element;
        float offset;
        bool unchanged;
    } cases[] = {
        {12, 0.005f, true},     {12, 0.02f, false},    {14, -0.009f, true},
        {15, 0.005f, true},     {15, 0.02f, false},    {0, 0.00005f, true},
        {0, 0.0002f, false},    {9, -0.00005f, true},  {4, 0.0002f, false},
        {11, 0.00005f, true},   {11, 0.0002f, false},  {1, NAN, false},
    };
    const Vec3 centre{512, -64, 2048};  // large centres keep float rounding honest
    for (const Case& c : cases) {
        PieceEdit p;
        p.centre = centre;
        p.matrix = translation(centre);
        p.matrix.m[c.element] += c.offset;
        EXPECT_EQ(is_unchanged(p), c.unchanged) << "element " << c.element << " offset " << c.offset;
    }
    // Hidden counts as a change even when the matrix is exactly the translation to the piece's own
    // centre.
    PieceEdit hidden;
    hidden.matrix = translation(hidden.centre);
    hidden.hidden = true;
    EXPECT_FALSE(is_unchanged(hidden));
}

// Hiding keeps the entry; showing it again with the matrix untouched makes it unchanged, so
// drop_if_unchanged_piece erases it and returns true.
TEST(EditDocument, HideAndShowUnmovedPieceLeavesNoEdit) {
    EditSet e;
    piece_edit_for(e, 3, 12, Vec3{1, 2, 3}).hidden = true;
    EXPECT_FALSE(drop_if_unchanged_piece(e, 3));
    ASSERT_EQ(e.pieces.size(), 1u);
    piece_edit_for(e, 3, 12, Vec3{1, 2, 3}).hidden = false;
    EXPECT_TRUE(drop_if_unchanged_piece(e, 3));
    EXPECT_TRUE(e.pieces.empty());
}

// object_edit_for seeds both from and to with the object's position; live_object_edit finds the
// edit only for matching facts, and null facts give null.
TEST(EditDocument, ObjectEditLifecycle) {
    EditSet e;
    const ObjectFacts door{5, "Door01", Vec3{100, 0, 50}};
    ObjectEdit& o = object_edit_for(e, door);
    EXPECT_EQ(o.name, "Door01");
    EXPECT_EQ(o.from.x, 100.0f);
    EXPECT_EQ(o.to.z, 50.0f);
    EXPECT_NE(live_object_edit(e, &door), nullptr);
    EXPECT_EQ(live_object_edit(e, nullptr), nullptr);

    // Moved and moved back exactly: dropped. Back to 0.001 away: kept.
    o.to.x = 200;
    EXPECT_FALSE(drop_if_unchanged_object(e, door));
    e.objects[5].to.x = 100;
    EXPECT_TRUE(drop_if_unchanged_object(e, door));
    EXPECT_TRUE(e.objects.empty());
    // The comparison is exact: 100.001 against 100 keeps the edit, and so does hiding with the
    // position back in place.
    object_edit_for(e, door).to.x = 100.001f;
    EXPECT_FALSE(drop_if_unchanged_object(e, door));
    e.objects[5].to.x = 100;
    e.objects[5].hidden = true;
    EXPECT_FALSE(drop_if_unchanged_object(e, door));

    // The object at that index has since been renamed: the edit is not live,
    // and asking for an edit remakes it from the object as it is now.
    const ObjectFacts renamed{5, "Window", Vec3{7, 8, 9}};
    EXPECT_EQ(live_object_edit(e, &renamed), nullptr);
    ObjectEdit& remade = object_edit_for(e, renamed);
    EXPECT_EQ(remade.name, "Window");
    EXPECT_FALSE(remade.hidden);
    EXPECT_EQ(remade.from.x, 7.0f);
    EXPECT_EQ(remade.to.y, 8.0f);
    // Remaking replaces the stale entry under index 5 instead of adding a second one.
    EXPECT_EQ(e.objects.size(), 1u);
}

TEST(EditDocument, EditCountSkipsAssetsAndKeysIterateAscending) {
    MapEdit d;
    piece_edit_for(d.edits, 9, 1, Vec3{});
    piece_edit_for(d.edits, -2, 1, Vec3{});
    piece_edit_for(d.edits, 4, 1, Vec3{});
    object_edit_for(d.edits, ObjectFacts{2, "a", Vec3{}});
    d.edits.markers.emplace_back();
    d.edits.props.emplace_back();
    d.edits.textures.push_back({"a", "b"});
    d.assets.push_back(asset("a1"));
    // Seven: three pieces, one object, one marker, one prop and one texture swap; the embedded
    // asset is not counted.
    EXPECT_EQ(edit_count(d.edits), 7u);
    // Kept lines count one each; the camera path counts once, whatever its
    // number of keyframes.
    d.edits.measures.emplace_back();
    d.edits.sightlines.resize(2);
    d.edits.path.resize(3);
    // 7 + 1 measure + 2 sightlines + 1 for the path = 11.
    EXPECT_EQ(edit_count(d.edits), 11u);
    std::vector<int32_t> keys;
    // Keys come out ascending (-2, 4, 9), not in insertion order (9, -2, 4).
    for (const auto& [k, v] : d.edits.pieces) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<int32_t>{-2, 4, 9}));
}

// The expected ids fit counting up from the asset count plus one to the first free id: {a1, a3}
// tries a3, taken, so a4; {a2, a5} tries a3, free.
TEST(EditDocument, NewAssetId) {
    struct Case {
        std::vector<const char*> ids;
        const char* expected;
    } cases[] = {
        {{}, "a1"},
        {{"a1", "a3"}, "a4"},
        {{"a2", "a5"}, "a3"},
        {{"a1", "a2"}, "a3"},
        {{"a3", "a2", "a1"}, "a4"},
        {{"x", "a2"}, "a3"},
    };
    for (const Case& c : cases) {
        MapEdit d;
        for (const char* id : c.ids) d.assets.push_back(asset(id));
        EXPECT_EQ(new_asset_id(d), c.expected);
    }
}

// References take the form "asset:<id>". The prefix is case-sensitive and ids match exactly, so a1
// matches neither a12 nor A1. The first of two duplicate ids is returned, and a bare id or a
// prefix without its colon finds nothing.
TEST(EditDocument, FindAsset) {
    MapEdit d;
    d.assets.push_back(asset("a1"));
    d.assets.push_back(asset("a12"));
    d.assets.push_back(asset("a1"));  // a duplicate id: the first wins
    EXPECT_EQ(find_asset(d, "asset:a1"), &d.assets[0]);
    EXPECT_EQ(find_asset(d, "asset:a12"), &d.assets[1]);
    EXPECT_EQ(find_asset(d, "asset:a2"), nullptr);
    EXPECT_EQ(find_asset(d, "Asset:a1"), nullptr);
    EXPECT_EQ(find_asset(d, "asset:"), nullptr);
    EXPECT_EQ(find_asset(d, "asset"), nullptr);
    EXPECT_EQ(find_asset(d, "a1"), nullptr);
    EXPECT_EQ(find_asset(d, "asset:A1"), nullptr);
    // An asset with an empty id is found by the bare prefix.
    d.assets.push_back(asset(""));
    EXPECT_EQ(find_asset(d, "asset:"), &d.assets[3]);
}

// A default marker is a spawn with yaw 0, and a default prop matrix is the identity; known kinds
// get display labels and unknown kinds are shown as they are.
TEST(EditDocument, MarkerDefaultsAndLabels) {
    Marker m;
    EXPECT_EQ(m.kind, "spawn");
    EXPECT_EQ(m.yaw, 0.0f);
    EXPECT_EQ(marker_kind_label("spawn_bl"), "BL spawn");
    EXPECT_EQ(marker_kind_label("camera"), "Camera spot");
    EXPECT_EQ(marker_kind_label("custom"), "custom");
    Prop p;
    EXPECT_EQ(p.matrix.m[0], 1.0f);
    EXPECT_EQ(p.matrix.m[15], 1.0f);
    EXPECT_EQ(p.matrix.m[12], 0.0f);
}
