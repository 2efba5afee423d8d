/*
 * Tests the map edit file format and the editing flow around it. The writer turns a MapEdit into
 * JSON with a fixed layout that lists every key. The reader tolerates bad parts: it defaults,
 * rounds or drops malformed members and records where path and line entries were dropped. It
 * rejects only broken JSON, a wrong format tag, a newer version or a damaged embedded asset.
 * full_document builds a document that uses every field, and the read_ok and read_error helpers
 * wrap read_map_edit for the round-trip, error and leniency tests. Later tests cover saving
 * through a temporary file, matching the installed map, adopting an opened edit into EditState,
 * and the message texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "edit/base64.h"
#include "edit/map_edit_file.h"
#include "edit/undo.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Builds a matrix whose upper-left 3x3 block is not the identity and whose elements 12-14 hold the
// translation, the same slots translation() fills (see DefaultsRoundingAndDropping). Its entries
// have no short decimal form, so the text round trip must keep floats exact.
Mat4 turned(float tx, float ty, float tz) {
    Mat4 m;
    m.m[0] = 0.70710677f;
    m.m[2] = -0.70710677f;
    m.m[8] = 0.70710677f;
    m.m[10] = 0.70710677f;
    m.m[5] = 1.5f;
    m.m[12] = tx;
    m.m[13] = ty;
    m.m[14] = tz;
    return m;
}

// A document with every kind of edit and two embedded files.
MapEdit full_document() {
    // Values sit near the edges of what the format has to carry: a triangle count above the signed
    // 32-bit range, negative and fractional bounds, quotes, control characters and non-ASCII UTF-8
    // bytes that the writer must escape.
    MapEdit d;
    d.map.path = "worlds/release/dm_port.dat";
    d.map.name = "Port";
    d.map.triangles = 4000000000u;
    d.map.pieces = 312;
    const float bounds[6] = {-4096.5f, -0.1f, -2048, 4096.25f, 1024, 2048.75f};
    for (int i = 0; i < 6; ++i) d.map.bounds[i] = bounds[i];
    d.title = "Port (edited) \"night\"";
    d.author = "J\xc3\xb6rg";
    d.description = "line one\nline two\ttabbed \\ slash / \x01";

    PieceEdit moved;
    moved.tris = 36;
    moved.centre = {10.5f, -3, 0.1f};
    moved.matrix = turned(100.25f, 2, -7);
    // Piece ids are map keys, so -5 and 2000000000 check that negative and near-maximum int ids
    // survive the round trip.
    d.edits.pieces[4] = moved;
    PieceEdit hidden;
    hidden.hidden = true;
    hidden.tris = 2;
    hidden.centre = {1, 2, 3};
    hidden.matrix = translation(hidden.centre);
    d.edits.pieces[-5] = hidden;  // stays in the file; applying leaves it out
    d.edits.pieces[2000000000] = moved;

    // The fields are name, from, to and hidden, matching the "name", "from", "to" and "hidden"
    // keys the reader accepts for objects.
    d.edits.objects[3] = ObjectEdit{"GameStartPoint0", {1, 2, 3}, {1, 2.5f, 3}, false};
    d.edits.objects[17] = ObjectEdit{"Light \xe2\x98\x85", {0, 0, 0}, {0, 0, 0}, true};

    Marker m1;
    m1.kind = "spawn_bl";
    m1.name = "spawn_bl 1";
    m1.pos = {64, 0, -128.125f};
    m1.yaw = -90.5f;
    Marker m2;
    m2.kind = "note";
    m2.name = "note 1";
    // m2 gets a note, so its "note" key is written, while m1 has none; m1 also carries a non-zero
    // yaw.
    m2.note = "watch the \"stairs\"";
    m2.pos = {0.3f, 0.2f, 0.1f};
    d.edits.markers = {m1, m2};

    Prop p1;
    p1.name = "Barrel";
    p1.model = "models/props/barrel.ltb";
    p1.matrix = turned(5, 6, 7);
    Prop p2;
    p2.name = "Crate";
    // Model and skin may refer to an embedded asset by "asset:" plus its id, so these values point
    // at a1 and a2 below.
    p2.model = "asset:a1";
    p2.skin = "asset:a2";
    Prop p3;
    p3.name = "Map object";
    p3.model = "piece:worlds/release/dm_port.dat#12@1,2,3";
    p3.skin = "tex/metal.dtx";
    d.edits.props = {p1, p2, p3};

    d.edits.textures = {{"Tex\\Wall01.dtx", "asset:a2"}, {"tex/floor.dtx", "textures/other/floor2.dtx"}};

    d.edits.path = {PathKey{{10, 120.5f, -30}, 45.25f, -10, 2.5f}, PathKey{{-400, 90, 7}, -170, 30, 0.1f},
                    PathKey{{0, 0, 0}, 0, 0, 600}};
    d.edits.measures = {KeptLine{{0, 0, 0}, {300, 400, 0}}, KeptLine{{-12.25f, 8, 1e-3f}, {4096, -0.5f, 7}}};
    d.edits.sightlines = {KeptLine{{100, 142, -298}, {320, 142, -298}}};

    EmbeddedAsset obj;
    obj.id = "a1";
    obj.kind = "mesh";
    obj.name = "Crate.Big.obj";
    obj.ext = "obj";
    const std::string obj_text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    obj.data.assign(obj_text.begin(), obj_text.end());
    EmbeddedAsset png;
    png.id = "a2";
    png.kind = "texture";
    png.name = "wall.png";
    png.ext = "png";
    // 1000 bytes covering every byte value give a base64 payload long enough to exercise padding
    // and any line handling.
    for (int i = 0; i < 1000; ++i) png.data.push_back(static_cast<uint8_t>(i * 31));
    d.assets = {obj, png};
    return d;
}

// EXPECT rather than ASSERT, so a read that wrongly succeeds still returns the (probably empty)
// error string and the caller's comparison reports it.
std::string read_error(const std::string& text) {
    MapEdit d;
    std::string error;
    EXPECT_FALSE(read_map_edit(text, d, error)) << text;
    return error;
}

// Returns whatever read_map_edit left in d even on failure, so later checks still run against it.
MapEdit read_ok(const std::string& text) {
    MapEdit d;
    std::string error;
    EXPECT_TRUE(read_map_edit(text, d, error)) << error << "\n" << text;
    return d;
}

// A minimal valid file (no "version": it defaults) with top-level members
// spliced in.
std::string file_with(const std::string& members) {
    // The members string follows a comma, so it must not be empty: an empty string would leave a
    // trailing comma, which the reader rejects.
    return "{\"format\": \"Kestrome map edit\", " + members + "}";
}


std::string slurp(const fs::path& p) {
    // Binary mode keeps the newlines unchanged, so the bytes on disk can be compared exactly with
    // write_map_edit's output.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(MapEditFile, RoundTripOfEveryKindOfEdit) {
    const MapEdit doc = full_document();
    const std::string text = write_map_edit(doc, kMapEditApp);
    const MapEdit back = read_ok(text);
    // back == doc needs float equality, so the writer must print enough digits to restore each
    // float bit for bit.
    EXPECT_TRUE(back == doc);
    // The hidden piece with id -5 is still read back, even though applying the edits leaves it
    // out.
    EXPECT_EQ(back.edits.pieces.size(), 3u);
    EXPECT_EQ(back.assets[1].data, doc.assets[1].data);
    // Writing what was read gives the same text again.
    EXPECT_EQ(write_map_edit(back, kMapEditApp), text);
}

TEST(MapEditFile, EmptyDocumentWritesEveryKeyAndReadsBack) {
    MapEdit doc;
    doc.map.path = "maps/a.dat";
    doc.title = "A (edited)";
    const std::string text = write_map_edit(doc, kMapEditApp);
    // Even an empty document writes every key: lists as [], all six bounds, and empty strings. The
    // indent is two spaces, "version" is 1, "app" comes from kMapEditApp, and the text ends with a
    // newline.
    const char* expected =
        "{\n"
        "  \"format\": \"Kestrome map edit\",\n"
        "  \"version\": 1,\n"
        "  \"app\": \"Kestrome 1.0\",\n"
        "  \"map\": {\n"
        "    \"path\": \"maps/a.dat\",\n"
        "    \"name\": \"\",\n"
        "    \"triangles\": 0,\n"
        "    \"pieces\": 0,\n"
        "    \"bounds\": [0, 0, 0, 0, 0, 0]\n"
        "  },\n"
        "  \"meta\": {\n"
        "    \"title\": \"A (edited)\",\n"
        "    \"author\": \"\",\n"
        "    \"description\": \"\"\n"
        "  },\n"
        "  \"pieces\": [],\n"
        "  \"objects\": [],\n"
        "  \"markers\": [],\n"
        "  \"props\": [],\n"
        "  \"textures\": [],\n"
        "  \"path\": [],\n"
        "  \"measures\": [],\n"
        "  \"sightlines\": [],\n"
        "  \"assets\": []\n"
        "}\n";
    EXPECT_EQ(text, expected);
    // A default MapEdit with only a path and title must compare equal after a read, so the
    // reader's defaults match the struct's defaults.
    EXPECT_TRUE(read_ok(text) == doc);
}

TEST(MapEditFile, ElementLayoutNumbersAndOptionalKeys) {
    MapEdit doc;
    PieceEdit p;
    p.tris = 12;
    p.centre = {12, 40.5f, -3};
    p.matrix = translation(p.centre);
    p.matrix.m[0] = 0.1f;
    doc.edits.pieces[7] = p;
    Marker plain;  // empty note: no "note" key
    plain.kind = "point";
    plain.name = "point 1";
    plain.yaw = 0.1f;
    Marker noted = plain;
    noted.note = "n";
    doc.edits.markers = {plain, noted};
    Prop bare;  // empty skin: no "skin" key
    bare.name = "B";
    bare.model = "m.ltb";
    doc.edits.props = {bare};
    doc.assets.push_back(EmbeddedAsset{"a1", "texture", "x.png", "png", {'f', 'o', 'o', 'b'}});
    const std::string text = write_map_edit(doc, kMapEditApp);

    // Piece keys come in the order id, tris, centre, hidden, matrix. Whole floats print without a
    // decimal point (12, -3), and the float 0.1 prints as its exact double value,
    // 0.10000000149011612, so it reads back unchanged. Each of the 16 matrix elements gets a line
    // of its own.
    const char* piece =
        "  \"pieces\": [\n"
        "    {\n"
        "      \"id\": 7,\n"
        "      \"tris\": 12,\n"
        "      \"centre\": [12, 40.5, -3],\n"
        "      \"hidden\": false,\n"
        "      \"matrix\": [\n"
        "        0.10000000149011612,\n"
        "        0,\n";
    EXPECT_NE(text.find(piece), std::string::npos) << text;
    // Translation() leaves element 14 at the centre's z (-3) and the last element at 1, so this
    // checks that the matrix list ends in that order.
    EXPECT_NE(text.find("        -3,\n        1\n      ]\n    }\n  ],\n"), std::string::npos);
    const char* markers =
        "  \"markers\": [\n"
        "    {\n"
        "      \"kind\": \"point\",\n"
        "      \"name\": \"point 1\",\n"
        "      \"pos\": [0, 0, 0],\n"
        "      \"yaw\": 0.10000000149011612\n"
        "    },\n"
        "    {\n"
        "      \"kind\": \"point\",\n"
        "      \"name\": \"point 1\",\n"
        "      \"pos\": [0, 0, 0],\n"
        "      \"yaw\": 0.10000000149011612,\n"
        "      \"note\": \"n\"\n"
        "    }\n"
        "  ],\n";
    // "note" appears only for the marker whose note is not empty, and it comes after "yaw".
    EXPECT_NE(text.find(markers), std::string::npos) << text;
    // With an empty skin, "matrix" follows "model" directly and no "skin" key is written.
    EXPECT_NE(text.find("      \"name\": \"B\",\n      \"model\": \"m.ltb\",\n      \"matrix\": [\n"), std::string::npos);
    // The asset bytes f, o, o, b are stored as base64 in "data", with "=" padding.
    EXPECT_NE(text.find("      \"ext\": \"png\",\n      \"data\": \"Zm9vYg==\"\n"), std::string::npos);
    EXPECT_TRUE(read_ok(text) == doc);
}

// Error texts include byte offsets for JSON faults. A UTF-8 byte order mark is rejected at byte 0,
// and the format tag must match exactly, including case. The version is rounded half to even, so
// 1.5 and 2.5 both read as format 2. An asset fails when its base64 is invalid or its id is
// missing, and the message names the asset by "name".
TEST(MapEditFile, ReaderErrors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "not valid JSON: unexpected end at byte 0"},
        {"\xEF\xBB\xBF{\"format\": \"Kestrome map edit\"}", "not valid JSON: unexpected character at byte 0"},
        {"{\"format\": \"Kestrome map edit\",}", "not valid JSON: expected a key at byte 31"},
        {"{}", "not a Kestrome map edit (.kst)"},
        {"[]", "not a Kestrome map edit (.kst)"},
        {"{\"format\": 1}", "not a Kestrome map edit (.kst)"},
        {"{\"format\": \"kestrome map edit\"}", "not a Kestrome map edit (.kst)"},
        {file_with("\"version\": 1.5"), "made by a newer Kestrome (format 2); update Kestrome to open it"},
        {file_with("\"version\": 2.5"), "made by a newer Kestrome (format 2); update Kestrome to open it"},
        {file_with("\"version\": 3"), "made by a newer Kestrome (format 3); update Kestrome to open it"},
        {file_with("\"assets\": [{\"id\": \"a1\", \"name\": \"bad.png\", \"data\": \"Zm9v*\"}]"),
         "an embedded asset is damaged (bad.png)"},
        {file_with("\"assets\": [{\"name\": \"noid.png\", \"data\": \"Zm9v\"}]"),
         "an embedded asset is damaged (noid.png)"},
    };
    for (const auto& [text, error] : cases) {
        EXPECT_EQ(read_error(text), error) << text;
    }
    // Duplicate "version" keys: the first one counts.
    EXPECT_EQ(read_error("{\"format\": \"Kestrome map edit\", \"version\": 2, \"version\": 1}"),
              "made by a newer Kestrome (format 2); update Kestrome to open it");
}

TEST(MapEditFile, VersionsThatStillOpen) {
    // Only a rounded numeric version above 1 is refused. Values that round to 1 or less, a string,
    // null, or a missing key all open.
    for (const char* v : {"1", "1.4", "0.5", "0", "-3", "\"7\"", "null", "1.49999"}) {
        const std::string text = "{\"format\": \"Kestrome map edit\", \"version\": " + std::string(v) + "}";
        read_ok(text);
    }
    read_ok("{\"format\": \"Kestrome map edit\"}");
}

TEST(MapEditFile, DefaultsRoundingAndDropping) {
    // This one file packs many malformed members, and each group of checks below traces one rule.
    // Unknown top-level keys such as "unknown" are ignored.
    const MapEdit d = read_ok(file_with(
        "\"map\": {\"triangles\": 36.9, \"pieces\": -4, \"bounds\": [1, 2, 3, 4, 5]},"
        "\"pieces\": ["
        "  {\"id\": 5, \"tris\": 10, \"centre\": [1, 2, 3], \"hidden\": false},"
        "  {\"id\": 5, \"tris\": 20.7, \"centre\": [4, 5, 6], \"hidden\": 1},"
        "  {\"tris\": 99},"
        "  {\"id\": -1, \"tris\": 98},"
        "  {\"id\": 2.5, \"hidden\": true, \"matrix\": [1, 2, 3]},"
        "  {\"id\": 3.5, \"centre\": [7, \"x\", 9], \"matrix\": [1,0,0,0, 0,1,0,0, 0,0,1,0, 9,\"y\",9,1]},"
        "  {\"id\": 1e12}"
        "],"
        "\"objects\": ["
        "  {\"index\": 8, \"name\": \"A\", \"from\": [1, 1, 1], \"to\": [2, 2, 2]},"
        "  {\"index\": 8, \"name\": \"B\", \"hidden\": true},"
        "  {\"name\": \"no index\"},"
        "  {\"index\": -0.4, \"name\": \"zero\", \"to\": [1, 2]}"
        "],"
        "\"markers\": [{\"name\": \"m\", \"yaw\": \"north\"}, {}, {\"kind\": \"camera\", \"yaw\": 45.5}],"
        "\"props\": ["
        "  {\"name\": \"no model\"},"
        "  {\"name\": \"p\", \"model\": \"a.ltb\", \"matrix\": [1, 2]},"
        "  {\"model\": \"\"}"
        "],"
        "\"textures\": [{\"from\": \"a.dtx\", \"to\": \"\"}, {\"from\": \"a.dtx\"}, {\"to\": \"b\"},"
        "  {\"from\": \"a.dtx\", \"to\": \"b.dtx\"}],"
        "\"assets\": ["
        "  {\"id\": \"a1\", \"kind\": \"texture\", \"name\": \"w.png\", \"ext\": \"png\","
        "   \"data\": \"Zm9v\\nYmFy\\r\\nZm8=\"},"
        "  {\"id\": \"a2\", \"name\": \"empty.obj\"}"
        "],"
        "\"unknown\": {\"anything\": [1, 2, 3]}"));

    // Counts are truncated, not rounded: 36.9 becomes 36 and 20.7 becomes 20. A bounds list needs
    // exactly six numbers or it is ignored.
    EXPECT_EQ(d.map.triangles, 36u);
    EXPECT_EQ(d.map.pieces, 0u);  // negative counts read as 0
    EXPECT_EQ(d.map.bounds[0], 0.0f);  // five bounds are ignored

    // Of the seven piece elements, three survive. Duplicate id 5 keeps the later one. A missing
    // id, id -1 and id 1e12 are dropped. 2.5 and 3.5 become ids 2 and 4.
    ASSERT_EQ(d.edits.pieces.size(), 3u);
    // A later element with the same id replaces the earlier one as a whole, so centre, tris and
    // hidden all come from the second element.
    const PieceEdit& five = d.edits.pieces.at(5);  // the second element with id 5
    EXPECT_EQ(five.tris, 20u);
    EXPECT_FALSE(five.hidden);  // "hidden": 1 is no boolean
    EXPECT_EQ(five.centre.x, 4.0f);
    // Without a "matrix" key, the matrix is the translation to the piece's centre (4, 5, 6), which
    // is_unchanged treats as no move.
    EXPECT_TRUE(is_unchanged(five));  // no matrix: the unchanged form
    EXPECT_EQ(five.matrix.m[12], 4.0f);
    EXPECT_EQ(five.matrix.m[14], 6.0f);
    const PieceEdit& two = d.edits.pieces.at(2);  // 2.5 rounds to even
    EXPECT_TRUE(two.hidden);
    // A matrix list of the wrong length is ignored. With no centre given, the fallback translation
    // moves by zero.
    EXPECT_EQ(two.matrix.m[12], 0.0f);  // bad matrix, no centre: translation by 0
    const PieceEdit& four = d.edits.pieces.at(4);  // 3.5 rounds to 4
    // For three- and sixteen-element lists, a non-number element reads as 0 while the others are
    // kept: centre [7, "x", 9] gives y = 0, and the bad element 13 of the matrix gives 0.
    EXPECT_EQ(four.centre.y, 0.0f);
    EXPECT_EQ(four.centre.z, 9.0f);
    EXPECT_EQ(four.matrix.m[13], 0.0f);
    EXPECT_EQ(four.matrix.m[14], 9.0f);
    EXPECT_EQ(d.edits.pieces.count(-1), 0u);

    // Duplicate index 8 keeps "B" in full, so its missing "to" is zero rather than inherited from
    // "A". An object without an index is dropped, and -0.4 rounds to index 0.
    ASSERT_EQ(d.edits.objects.size(), 2u);
    EXPECT_EQ(d.edits.objects.at(8).name, "B");
    EXPECT_TRUE(d.edits.objects.at(8).hidden);
    EXPECT_EQ(d.edits.objects.at(8).to.x, 0.0f);
    EXPECT_EQ(d.edits.objects.at(0).name, "zero");
    EXPECT_EQ(d.edits.objects.at(0).to.x, 0.0f);  // a 2-element "to" is ignored

    // Markers are never dropped here: a missing kind defaults to "point", and a non-number yaw
    // reads as 0.
    ASSERT_EQ(d.edits.markers.size(), 3u);
    EXPECT_EQ(d.edits.markers[0].kind, "point");
    EXPECT_EQ(d.edits.markers[0].yaw, 0.0f);
    EXPECT_EQ(d.edits.markers[1].kind, "point");
    EXPECT_EQ(d.edits.markers[2].kind, "camera");
    EXPECT_EQ(d.edits.markers[2].yaw, 45.5f);

    // A prop with no model, or with an empty model, is dropped. A wrong-length matrix falls back
    // to the identity.
    ASSERT_EQ(d.edits.props.size(), 1u);
    EXPECT_EQ(d.edits.props[0].matrix.m[0], 1.0f);  // identity when the matrix is unusable
    EXPECT_EQ(d.edits.props[0].matrix.m[1], 0.0f);

    // A texture swap needs both "from" and a non-empty "to", so only the last of the four
    // survives.
    ASSERT_EQ(d.edits.textures.size(), 1u);
    EXPECT_EQ(d.edits.textures[0].to, "b.dtx");

    ASSERT_EQ(d.assets.size(), 2u);
    const std::string decoded(d.assets[0].data.begin(), d.assets[0].data.end());
    // Newlines and CR/LF inside the base64 text are skipped, giving the 8 bytes "foobarfo". An
    // asset without "data" reads as empty, not as damaged.
    EXPECT_EQ(decoded, "foobarfo");
    EXPECT_TRUE(d.assets[1].data.empty());  // no data: an empty file
}

TEST(MapEditFile, CameraPathKeyframesOldFilesAndMalformedOnes) {
    // A file from before camera paths: no "path" key, an empty path.
    MapEdit old = read_ok(file_with("\"version\": 1, \"markers\": []"));
    EXPECT_TRUE(old.edits.path.empty());
    EXPECT_TRUE(old.path_dropped.empty());

    // Good keyframes kept in order (seconds defaulting to 3, pitch held to
    // +-89); malformed ones dropped and their places remembered.
    MapEdit d = read_ok(file_with(
        "\"path\": ["
        "{\"pos\": [1, 2, 3], \"yaw\": 10, \"pitch\": -5, \"seconds\": 2},"  // 1 good
        "{\"pos\": [1, 2], \"yaw\": 0, \"pitch\": 0},"                         // 2 short position
        "{\"pos\": [4, 5, 6], \"yaw\": \"east\", \"pitch\": 0},"              // 3 yaw not a number
        "{\"pos\": [7, 8, 9], \"yaw\": 0, \"pitch\": 120},"                    // 4 good, pitch held
        "{\"pos\": [1, 1, 1], \"yaw\": 0, \"pitch\": 0, \"seconds\": 0},"     // 5 seconds too short
        "{\"pos\": [1, 1, 1], \"yaw\": 0, \"pitch\": 0, \"seconds\": 1e9},"   // 6 seconds too long
        "{\"pos\": [1e39, 1, 1], \"yaw\": 0, \"pitch\": 0},"                    // 7 beyond a float
        "{\"yaw\": 0, \"pitch\": 0},"                                             // 8 no position
        "7]"));                                                                      // 9 not an object
    ASSERT_EQ(d.edits.path.size(), 2u);
    EXPECT_TRUE((d.edits.path[0] == PathKey{{1, 2, 3}, 10, -5, 2}));
    EXPECT_TRUE((d.edits.path[1] == PathKey{{7, 8, 9}, 0, 89, 3}));
    // path_dropped holds 1-based positions in the file's list, counting non-objects too, so the
    // caller can report which entries were left out. Seconds default to 3 and must fall within a
    // range that excludes 0 and 1e9. Pitch is clamped to ±89, and coordinates beyond float range
    // are rejected.
    EXPECT_EQ(d.path_dropped, (std::vector<int>{2, 3, 5, 6, 7, 8, 9}));
    // What was dropped is not written back.
    EXPECT_EQ(read_ok(write_map_edit(d, kMapEditApp)).edits.path, d.edits.path);
}

TEST(MapEditFile, KeptMeasuresAndSightlinesOldFilesAndMalformedOnes) {
    // A file from before kept measurements: no keys, none kept, nothing dropped.
    MapEdit old = read_ok(file_with("\"version\": 1, \"path\": []"));
    EXPECT_TRUE(old.edits.measures.empty());
    EXPECT_TRUE(old.edits.sightlines.empty());
    // Missing "measures" and "sightlines" keys read as empty lists, with no dropped positions.
    EXPECT_TRUE(old.measures_dropped.empty() && old.sightlines_dropped.empty());
    // ... and written back, the keys appear as empty lists.
    const std::string text = write_map_edit(old, kMapEditApp);
    EXPECT_NE(text.find("\"measures\": []"), std::string::npos);
    EXPECT_NE(text.find("\"sightlines\": []"), std::string::npos);

    // Good entries kept in order; malformed ones dropped with their places.
    const char* entries =
        "["
        "{\"from\": [1, 2, 3], \"to\": [4, 5, 6]},"      // 1 good
        "{\"from\": [1, 2], \"to\": [4, 5, 6]},"         // 2 short point
        "{\"from\": [1, 2, 3]},"                           // 3 no second point
        "{\"from\": [1e39, 2, 3], \"to\": [4, 5, 6]},"   // 4 beyond a float
        "{\"from\": [1, \"x\", 3], \"to\": [4, 5, 6]}," // 5 not a number
        "\"7\","                                           // 6 not an object
        "{\"from\": [-1, -2, -3], \"to\": [0.5, 0, 0]}" // 7 good
        "]";
    // The same seven entries are used for both lists, so both must follow the same rules and
    // record the same positions: a line needs two complete three-number points within float range.
    MapEdit d = read_ok(file_with(std::string("\"measures\": ") + entries + ", \"sightlines\": " + entries));
    const std::vector<KeptLine> good = {KeptLine{{1, 2, 3}, {4, 5, 6}}, KeptLine{{-1, -2, -3}, {0.5f, 0, 0}}};
    EXPECT_EQ(d.edits.measures, good);
    EXPECT_EQ(d.edits.sightlines, good);
    EXPECT_EQ(d.measures_dropped, (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(d.sightlines_dropped, (std::vector<int>{2, 3, 4, 5, 6}));
    // What was dropped is not written back.
    const MapEdit back = read_ok(write_map_edit(d, kMapEditApp));
    EXPECT_EQ(back.edits.measures, good);
    // Dropped positions belong to a read and are not written, so a re-read starts with none.
    EXPECT_TRUE(back.measures_dropped.empty());
}

TEST(MapEditFile, LoadAndWriteFiles) {
    TempDir dir;
    const std::string path = (dir.path / "dm_port.kst").string();
    std::string message;
    const MapEdit doc = full_document();
    ASSERT_TRUE(write_map_edit_file(path, doc, message)) << message;
    // The file on disk holds exactly the output of write_map_edit with kMapEditApp.
    EXPECT_EQ(slurp(path), write_map_edit(doc, kMapEditApp));

    MapEdit back;
    ASSERT_TRUE(load_map_edit_file(path, back, message)) << message;
    EXPECT_TRUE(back == doc);

    // Saving again replaces the file and leaves no temporary file behind.
    MapEdit smaller;
    ASSERT_TRUE(write_map_edit_file(path, smaller, message));
    EXPECT_EQ(slurp(path), write_map_edit(smaller, kMapEditApp));
    // The second save goes to a temporary file and is then renamed over the target, so exactly one
    // entry remains in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

    EXPECT_FALSE(load_map_edit_file((dir.path / "missing.kst").string(), back, message));
    // Both a missing file and a folder give "Could not read" plus the full path.
    EXPECT_EQ(message, "Could not read " + (dir.path / "missing.kst").string());
    EXPECT_FALSE(load_map_edit_file(dir.path.string(), back, message));
    EXPECT_EQ(message, "Could not read " + dir.path.string());

    const fs::path junk = dir.path / "junk.kst";
    std::ofstream(junk, std::ios::binary) << "{\"format\": \"something else\"}";
    EXPECT_FALSE(load_map_edit_file(junk.string(), back, message));
    // Format errors from a file are prefixed with the file name only, not the full path.
    EXPECT_EQ(message, "junk.kst: not a Kestrome map edit (.kst)");
}

TEST(MapEditFile, FailedSaveKeepsThePreviousFile) {
    TempDir dir;
    const fs::path target = dir.path / "keep.kst";
    std::string message;
    const MapEdit doc = full_document();
    ASSERT_TRUE(write_map_edit_file(target.string(), doc, message));
    const std::string before = slurp(target);

    // The rename cannot replace the target (it is a folder): the folder stays
    // and the temporary file is cleaned up.
    const fs::path folder = dir.path / "folder.kst";
    // A folder with something inside cannot be replaced by a rename, so the save fails after the
    // temporary file has been written.
    fs::create_directories(folder / "inside");
    EXPECT_FALSE(write_map_edit_file(folder.string(), doc, message));
    // The message starts with "Write failed: " and the target path, followed by a parenthesised
    // reason whose wording is not checked.
    EXPECT_EQ(message.rfind("Write failed: " + folder.string() + " (", 0), 0u) << message;
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_EQ(slurp(target), before);
    // Nothing but the saved file and the folder: no temporary file left.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder.kst", "keep.kst"}));

    const std::string nowhere = (dir.path / "no" / "such" / "x.kst").string();
    EXPECT_FALSE(write_map_edit_file(nowhere, doc, message));
    // When the parent folder does not exist, the temporary file cannot be created, and the message
    // starts with "Cannot write".
    EXPECT_EQ(message.rfind("Cannot write " + nowhere + " (", 0), 0u) << message;
}

TEST(MapEditFile, FindingTheInstalledMap) {
    const std::vector<std::string> worlds = {
        "Worlds/Other/DM_PORT.DAT",   // same file name, other folder
        "worlds\\release\\dm_port.dat",  // same path once normalised
        "worlds/release/dm_port2.dat",
    };
    // Matching ignores case, treats backslashes as slashes and drops a leading "/./". A full-path
    // match (entry 1) beats entry 0, which matches only by file name.
    EXPECT_EQ(find_map_entry("/./Worlds/Release/DM_Port.dat", worlds), 1);
    // With no full-path match, the first entry with the same file name wins, so entry 0 is chosen
    // over entry 1.
    EXPECT_EQ(find_map_entry("maps/elsewhere/dm_port.dat", worlds), 0);
    EXPECT_EQ(find_map_entry("dm_port2.DAT", worlds), 2);
    EXPECT_EQ(find_map_entry("worlds/release/dm_port3.dat", worlds), -1);
    EXPECT_EQ(find_map_entry("", worlds), -1);
    // The message takes the .kst file name from a path with backslashes, and the map path
    // unchanged.
    EXPECT_EQ(map_missing_message("C:\\edits\\mine.kst", "worlds/x.dat"),
              "mine.kst: its map (worlds/x.dat) is not in this CrossFire folder");
}

TEST(MapEditFile, AdoptingAnOpenedEditKeepsTheInstalledMap) {
    EditState state;
    const float bounds[6] = {0, 0, 0, 100, 100, 100};
    reset_for_map(state, "worlds/other/dm_port.dat", "Port", 5000, 80, bounds);
    state.undo.emplace_back();
    state.dirty = true;

    MapEdit read = full_document();
    // The opened document's map path and triangle count are replaced by the installed map's.
    // Title, edits and assets are taken from the file. The undo history and the dirty flag are
    // cleared.
    const bool differs = adopt_opened_edit(state, MapEdit(read), "/home/u/port.kst");
    // The file records 4000000000 triangles against the installed 5000, so the call reports a
    // difference.
    EXPECT_TRUE(differs);
    EXPECT_EQ(state.document.map.path, "worlds/other/dm_port.dat");
    EXPECT_EQ(state.document.map.triangles, 5000u);
    EXPECT_EQ(state.document.title, read.title);
    EXPECT_TRUE(state.document.edits == read.edits);
    EXPECT_EQ(state.document.assets.size(), 2u);
    EXPECT_EQ(state.file_path, "/home/u/port.kst");
    EXPECT_FALSE(state.dirty);
    EXPECT_TRUE(state.undo.empty() && state.redo.empty());

    // Same triangle count: no warning.
    read.map.triangles = 5000;
    // The map path and piece count still differ here, yet the call returns false, so only the
    // triangle count decides the return value.
    EXPECT_FALSE(adopt_opened_edit(state, std::move(read), "/home/u/port.kst"));
}

TEST(MapEditFile, FlowTexts) {
    EXPECT_EQ(suggested_save_name("maps/dm_port.dat"), "dm_port.kst");
    // The name is cut at the first dot of the file name, so a.b.c.dat gives "a", and a backslash
    // counts as a folder separator.
    EXPECT_EQ(suggested_save_name("worlds\\a.b.c.dat"), "a.kst");
    EXPECT_EQ(suggested_save_name("noext"), "noext.kst");
    EXPECT_EQ(opened_message("/x/port.kst", 7, 0), "Opened port.kst: 7 edits");
    // A non-zero left-out count adds the clause that points to Issues, and an opened path is shown
    // by its file name only.
    EXPECT_EQ(opened_message("port.kst", 7, 2), "Opened port.kst: 7 edits, 2 left out (see Issues)");
    EXPECT_EQ(saved_message("/x/y/port.kst", full_document()), "Saved port.kst (16 edits, 2 embedded files)");
    for (const char* yes : {"a.kst", "/x/A.KST", "b.Kst"}) EXPECT_TRUE(is_map_edit_path(yes)) << yes;
    // The check is a case-insensitive ".kst" ending on a name that has something before the dot.
    for (const char* no : {"kst", "worlds/a.dat", "a.kst.bak", ""}) EXPECT_FALSE(is_map_edit_path(no)) << no;

    EditState state;
    const float bounds[6] = {};
    reset_for_map(state, "worlds/dm_port.dat", "Port", 1, 1, bounds);
    // A prompt is needed only when the state is dirty, the second argument is false and the third
    // is true.
    EXPECT_FALSE(needs_save_prompt(state, false, true));
    state.dirty = true;
    EXPECT_TRUE(needs_save_prompt(state, false, true));
    EXPECT_FALSE(needs_save_prompt(state, true, true));
    EXPECT_FALSE(needs_save_prompt(state, false, false));
    // Before the first save, the prompt names the map by its display name. After mark_saved, it
    // uses the saved file's name.
    EXPECT_EQ(save_prompt_text(state), "Save your edits to Port first?");
    mark_saved(state, "C:\\edits\\mine.kst");
    EXPECT_FALSE(state.dirty);
    EXPECT_STREQ(status_word(state), "saved");
    EXPECT_EQ(save_prompt_text(state), "Save your edits to mine.kst first?");
}
