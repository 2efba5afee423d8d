// World file reader and object scan, on files from the world writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "fixtures/world_writer.h"
#include "formats/world.h"

using namespace fixtures;

namespace {

// A small but complete map: two top-level nodes (one with a lightmap
// section), a sky, a helper and a door model, and a few objects.
WorldFileSpec sample_spec() {
    // Two nodes, three world models and three objects: enough for every field the reader has. Node
    // a's first section has no texture but a 2 by 2 lightmap with twelve bytes, and two other
    // names. Texture names in mixed case check that the reader keeps names exactly as written.
    WorldFileSpec spec;
    RenderNode a;
    // add_section returns the new section's index, which set_lightmap and the name fields then
    // use. Each quad gives two triangles, so node a has four; the node0_triangles case in
    // BrokenFilesGiveTheirMessage relies on this.
    size_t lm = add_section(a, "", 2, quad({0, 0, 0}, {64, 0, 0}, {0, 0, 64}));
    set_lightmap(a.sections[lm], 2, 2, {10, 20, 30, 10, 20, 30, 10, 20, 30, 40, 50, 60});
    a.sections[lm].second_name = "second";
    a.sections[lm].third_name = "third";
    add_section(a, "Tex/Floor.dtx", 4, quad({0, 0, 0}, {64, 0, 0}, {0, 0, 64}));
    RenderNode b;
    add_section(b, "TEX/WALL.DTX", 0, quad({0, 0, 0}, {0, 64, 0}, {0, 0, 64}));
    spec.world.render_nodes = {a, b};

    WorldModel sky{"SkyBox", {}};
    add_section(sky.render_nodes.emplace_back(), "TEX/SKY/CLOUDS.DTX", 0, quad({0, 500, 0}, {10, 0, 0}, {0, 0, 10}));
    // Helper01 has no render nodes at all, so the reader must handle a world model with a node
    // count of zero and keep it as an empty list.
    WorldModel helper{"Helper01", {}};
    WorldModel door{"Door01", {}};
    add_section(door.render_nodes.emplace_back(), "TEX/DOOR.DTX", 0, quad({8, 0, 0}, {32, 0, 0}, {0, 64, 0}));
    add_section(door.render_nodes.emplace_back(), "TEX/DOOR2.DTX", 0, quad({8, 0, 8}, {32, 0, 0}, {0, 64, 0}));
    spec.world.world_models = {sky, helper, door};

    spec.objects = {{"GameStartPoint", "GAMESTARTPOINT3", {1, 2, 3}, true},
                    {"Camera", "Camera01", {-4, 5, -6}, false},
                    {"WorldModel", "WorldModel07", {7, 7, 7}, true}};
    spec.skipped_entries = 3;
    return spec;
}

// Passes the error string to read_world so each test can print why a read failed.
bool read(const std::vector<uint8_t>& bytes, World& w, std::string& error) {
    return read_world(bytes.data(), bytes.size(), w, &error);
}

// The error starts as "(none)", so a failure that sets no message still shows up as different from
// any real message. A successful read returns "(success)", which matches no case's expected
// message.
std::string read_error(const std::vector<uint8_t>& bytes) {
    World w;
    std::string error = "(none)";
    if (read(bytes, w, error)) return "(success)";
    return error;
}

}  // namespace

TEST(WorldReader, ReadsBackWhatWasWritten) {
    const WorldFileSpec spec = sample_spec();
    const std::vector<uint8_t> bytes = write_world(spec);
    World w;
    std::string error;
    ASSERT_TRUE(read(bytes, w, error)) << error;

    // The counts come first, and as ASSERTs, so the indexing below never runs past the end of a
    // short result.
    ASSERT_EQ(w.render_nodes.size(), 2u);
    ASSERT_EQ(w.world_models.size(), 3u);
    EXPECT_EQ(w.world_models[0].name, "SkyBox");
    EXPECT_EQ(w.world_models[1].name, "Helper01");
    EXPECT_TRUE(w.world_models[1].render_nodes.empty());
    EXPECT_EQ(w.world_models[2].render_nodes.size(), 2u);

    for (size_t n = 0; n < 2; ++n) {
        const RenderNode& want = spec.world.render_nodes[n];
        const RenderNode& got = w.render_nodes[n];
        ASSERT_EQ(got.sections.size(), want.sections.size());
        for (size_t s = 0; s < want.sections.size(); ++s) {
            EXPECT_EQ(got.sections[s].texture, want.sections[s].texture);
            EXPECT_EQ(got.sections[s].second_name, want.sections[s].second_name);
            EXPECT_EQ(got.sections[s].third_name, want.sections[s].third_name);
            EXPECT_EQ(got.sections[s].shader, want.sections[s].shader);
            EXPECT_EQ(got.sections[s].triangle_count, want.sections[s].triangle_count);
            EXPECT_EQ(got.sections[s].lightmap_width, want.sections[s].lightmap_width);
            EXPECT_EQ(got.sections[s].lightmap_height, want.sections[s].lightmap_height);
            EXPECT_EQ(got.sections[s].lightmap_data, want.sections[s].lightmap_data);
        }
        ASSERT_EQ(got.vertices.size(), want.vertices.size());
        // memcmp compares the vertex and triangle arrays byte for byte, so a changed coordinate or
        // index fails the test, not just a wrong count.
        EXPECT_EQ(0, std::memcmp(got.vertices.data(), want.vertices.data(), want.vertices.size() * sizeof(WorldVertex)));
        ASSERT_EQ(got.triangles.size(), want.triangles.size());
        EXPECT_EQ(0,
                  std::memcmp(got.triangles.data(), want.triangles.data(), want.triangles.size() * sizeof(WorldTriangle)));
    }
    EXPECT_EQ(w.render_nodes[0].sections[0].lightmap_width, 2u);
    EXPECT_FALSE(w.render_nodes[0].sections[0].lightmap_data.empty());
    // One concrete value: node b's quad has its first edge 64 along y, so a y of 64 must appear at
    // vertex 1.
    EXPECT_EQ(w.render_nodes[1].vertices[1].position.y, 64.0f);
}

TEST(WorldReader, EmptyWorldAndTrailingBytes) {
    // A spec with nothing in it still gives a file the reader accepts, with both lists empty.
    std::vector<uint8_t> bytes = write_world(WorldFileSpec{});
    World w;
    std::string error;
    ASSERT_TRUE(read(bytes, w, error)) << error;
    EXPECT_TRUE(w.render_nodes.empty());
    EXPECT_TRUE(w.world_models.empty());

    // Bytes after the last world model are ignored.
    bytes = write_world(sample_spec());
    // Five stray bytes after a complete file must not turn a good read into a failure.
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
    EXPECT_TRUE(read(bytes, w, error)) << error;
}

TEST(WorldReader, EveryTruncatedPrefixFails) {
    WorldFileSpec spec = sample_spec();
    // Only one skipped entry here; the loop below reads the file once for every prefix length.
    spec.skipped_entries = 1;
    const std::vector<uint8_t> bytes = write_world(spec);
    // n runs from 0 to one byte short of the full file, so every prefix is cut and must fail with
    // a message.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Each prefix in an allocation of its own, so an overread is caught.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
        if (n) std::memcpy(copy.get(), bytes.data(), n);
        World w;
        std::string error;
        // The zero-length prefix is passed as nullptr with size 0, so the reader must fail without
        // touching the pointer.
        EXPECT_FALSE(read_world(n ? copy.get() : nullptr, n, w, &error)) << "prefix " << n;
        EXPECT_FALSE(error.empty());
        // The object scan must stay in bounds on every prefix too.
        for (const MapObject& o : scan_world_objects(n ? copy.get() : nullptr, n)) EXPECT_FALSE(o.name.empty());
    }
    World w;
    // The full file still reads with a null error pointer, so the pointer is optional.
    EXPECT_TRUE(read_world(bytes.data(), bytes.size(), w, nullptr));
}

TEST(WorldReader, BrokenFilesGiveTheirMessage) {
    WorldLayout lay;
    // The layout records where the writer put each count and offset, so the cases below patch
    // exact fields of a good file.
    const std::vector<uint8_t> good = write_world(sample_spec(), &lay);
    const WorldLayout::Node& n0 = lay.nodes[0];
    const WorldLayout::Node& door0 = lay.models[2].nodes[0];

    struct Case {
        const char* fault;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // patched copies the good file and overwrites one 32-bit value; cut keeps only the first size
    // bytes.
    auto patched = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        put_u32(b, at, v);
        return b;
    };
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
    // 85 as a little-endian 32-bit value: the version alone, with nothing after it.
    std::vector<uint8_t> four = {85, 0, 0, 0};
    std::vector<uint8_t> long_name = good;
    // Sets the two bytes at the helper model's name_at to 0xFF; the case below expects the read to
    // fail with "world model render node count".
    long_name[lay.models[1].name_at] = 0xFF, long_name[lay.models[1].name_at + 1] = 0xFF;
    std::vector<uint8_t> lightmap_past_end = good;
    // The first section's lightmap byte count sits just before its data, at the end of the section.
    {
        // The 0, 6 and 5 in the sum are the lengths of the section's empty texture name, "second"
        // and "third"; in all, the count sits 34 bytes past the section count.
        const size_t count_at = n0.section_count_at + 4 + 2 + 0 + 2 + 6 + 1 + 4 + 2 + 5 + 4 + 4;
        put_u32(lightmap_past_end, count_at, 0xFFFFFFF0u);
    }
    std::vector<uint8_t> bad_index = good;
    // Writes node a's vertex count into a triangle's vertex index: one past the last vertex that
    // exists.
    put_u32(bad_index, n0.triangles_at + 16 + 8, static_cast<uint32_t>(sample_spec().world.render_nodes[0].vertices.size()));
    std::vector<uint8_t> bad_door_index = good;
    // Index 1000 lies far past the few vertices of the door's first node.
    put_u32(bad_door_index, door0.triangles_at, 1000);
    std::vector<uint8_t> version84 = good;
    put_u32(version84, 0, 84);

    const uint32_t node0_triangles = 4;  // two lightmap triangles and two textured ones
    // Each case expects the exact message. The header value at offset 24 is where render data
    // starts: at the file size it fails the offset check, and one byte earlier it passes that
    // check but fails on the count. Counts of 65536 get past the count check and fail later, on
    // the missing data; 65537 fails with the count's own message.
    const Case cases[] = {
        {"empty file", {}, "not a version-85 LithTech world"},
        {"three bytes", {85, 0, 0}, "not a version-85 LithTech world"},
        {"version 84", version84, "not a version-85 LithTech world"},
        {"only the version", four, "render data offset past the end of the file"},
        {"header cut at 27 bytes", cut(27), "render data offset past the end of the file"},
        {"render start at the file size", patched(24, static_cast<uint32_t>(good.size())),
         "render data offset past the end of the file"},
        {"render start one byte before the end", patched(24, static_cast<uint32_t>(good.size() - 1)),
         "render node count"},
        {"render node count 65536", patched(lay.render_start, 65536), "render node"},
        {"render node count 65537", patched(lay.render_start, 65537), "render node count"},
        {"section count 65537", patched(n0.section_count_at, 65537), "render node"},
        {"vertex count past the end", patched(n0.vertex_count_at, 0x7FFFFFFF), "render node"},
        {"triangle count past the end", patched(n0.triangle_count_at, 0x7FFFFFFF), "render node"},
        {"triangle count one less than the sections", patched(n0.triangle_count_at, node0_triangles - 1),
         "render node"},
        {"triangle index equal to the vertex count", bad_index, "render node"},
        {"lightmap length past the end", lightmap_past_end, "render node"},
        {"skipped block count past the end", patched(n0.trailer_at, 0xFFFFFFFF), "render node"},
        {"world model count 65537", patched(lay.model_count_at, 65537), "world model render nodes"},
        {"world model count missing", cut(lay.model_count_at + 2), "world model render nodes"},
        {"world model name past the end", long_name, "world model render node count"},
        {"world model node count 65537", patched(lay.models[0].node_count_at, 65537), "world model render node count"},
        {"world model node with a bad index", bad_door_index, "world model render node"},
        {"last world model tail missing", cut(good.size() - 4), "render data"},
        {"last world model tail cut short", cut(good.size() - 1), "render data"},
    };
    // EXPECT rather than ASSERT, so every case runs and each failure is reported by its fault
    // name.
    for (const Case& c : cases) EXPECT_EQ(read_error(c.bytes), c.message) << c.fault;
}

TEST(WorldReader, WorldModelNodeCountAtTheLimitIsAccepted) {
    // 65536 is a legal count; the read then fails on the missing nodes, not the count.
    WorldLayout lay;
    std::vector<uint8_t> bytes = write_world(sample_spec(), &lay);
    put_u32(bytes, lay.models[0].node_count_at, 65536);
    // With a node count of 65536 the first model's nodes run out, so the error names the node, not
    // the count.
    EXPECT_EQ(read_error(bytes), "world model render node");
    // The node count goes back to 1 first, so the model count of 65536 is the only fault; the read
    // then fails after the three written models.
    put_u32(bytes, lay.models[0].node_count_at, 1);
    put_u32(bytes, lay.model_count_at, 65536);
    EXPECT_EQ(read_error(bytes), "world model render node count");
}

// ---- object scan ------------------------------------------------------------

namespace {

// Scans a whole buffer; the scan reports nothing back but the objects it kept.
std::vector<MapObject> scan(const std::vector<uint8_t>& b) { return scan_world_objects(b.data(), b.size()); }

}  // namespace

// Seven objects go in and five come out. The two dropped are the ones whose names begin with
// WorldModel in either case. The Light named Camera1 has its last flag false and is still kept.
TEST(WorldObjects, NamesPositionsFilterAndOrder) {
    WorldFileSpec spec;
    spec.objects = {
        {"GameStartPoint", "GAMESTARTPOINT3", {1, 2, 3}, true},
        {"Camera", "Camera", {0, 0, 0}, true},
        {"WorldModel", "WorldModel07", {7, 7, 7}, true},
        {"Light", "Camera1", {1, 1, 1}, false},
        {"GameStartPoint", "GAMESTARTPOINT3", {9, 9, 9}, true},
        {"Door", "worldmodel_door", {2, 2, 2}, true},
        {"Prop", "Barrel12", {-5.5f, 6, -7}, true},
    };
    const std::vector<MapObject> objects = scan(write_world(spec));
    ASSERT_EQ(objects.size(), 5u);
    // Results are sorted by name in byte order, and equal names keep their file order: both
    // GAMESTARTPOINT3 entries come back with indices 0 then 4.
    const char* names[] = {"Barrel12", "Camera", "Camera1", "GAMESTARTPOINT3", "GAMESTARTPOINT3"};
    const uint32_t indices[] = {6, 1, 3, 0, 4};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(objects[i].name, names[i]);
        EXPECT_EQ(objects[i].index, indices[i]);
    }
    // base_name drops the trailing digits: Barrel12 becomes Barrel, GAMESTARTPOINT3 becomes
    // GAMESTARTPOINT.
    EXPECT_EQ(objects[0].base_name, "Barrel");
    EXPECT_EQ(objects[0].position.x, -5.5f);
    EXPECT_EQ(objects[0].position.z, -7.0f);
    EXPECT_EQ(objects[1].base_name, "Camera");
    EXPECT_EQ(objects[3].base_name, "GAMESTARTPOINT");
    EXPECT_EQ(objects[3].position.y, 2.0f);
    EXPECT_EQ(objects[4].position.y, 9.0f);
}

TEST(WorldObjects, NameCandidates) {
    struct Case {
        const char* what;
        std::string type_name;
        std::string name;
        std::string expect;  // "" when the object is filtered out
    };
    const std::string forty(40, 'a');
    const std::string forty_one(41, 'a');
    // From the cases: a name must be 2 to 40 bytes long, must not start with a digit, and may hold
    // letters, digits, dots and underscores but not a dash. With no name the class name is used,
    // and with neither the name is "?".
    const Case cases[] = {
        {"name property", "GameStartPoint", "GAMESTARTPOINT3", "GAMESTARTPOINT3"},
        {"no name at all", "", "", "?"},
        {"class name when there is no name property", "GameStartPoint", "", "GameStartPoint"},
        {"40-byte name", "", forty, forty},
        // Too long: the nearest acceptable string before "Pos" is then the
        // property's own label "Name", which is filtered out.
        {"41-byte name", "", forty_one, ""},
        {"name beginning with a digit", "", "1abc", ""},
        {"one-byte name", "", "A", ""},
        {"name with a dot and underscore", "", "a.b_c9", "a.b_c9"},
        {"name with a dash", "", "a-b", ""},
    };
    for (const Case& c : cases) {
        WorldFileSpec spec;
        spec.objects = {{c.type_name, c.name, {1, 2, 3}, true}};
        const std::vector<MapObject> objects = scan(write_world(spec));
        if (c.expect.empty()) {
            EXPECT_TRUE(objects.empty()) << c.what;
        } else {
            ASSERT_EQ(objects.size(), 1u) << c.what;
            EXPECT_EQ(objects[0].name, c.expect) << c.what;
        }
    }
    WorldFileSpec spec;
    spec.objects = {{"", "", {1, 2, 3}, true}};
    // An object with neither a name nor a class also gets "?" as its base name.
    EXPECT_EQ(scan(write_world(spec)).at(0).base_name, "?");
}

TEST(WorldObjects, PositionBound) {
    // Extents up to 1000 give a bound of 1000 * 1.1 + 1.
    const float bound = 1000.0f * 1.1f + 1.0f;
    // The next float above the bound must already be rejected, so the check at the limit is
    // inclusive.
    const float above = std::nextafter(bound, 1e9f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vec3 position;
        bool kept;
    };
    // NaN and 1e30 fail the bound like any other too-large value.
    const Case cases[] = {{{bound, 0, 0}, true},        {{0, -bound, 0}, true}, {{above, 0, 0}, false},
                          {{0, 0, -above}, false},      {{0, nan, 0}, false},   {{0, 0, 1e30f}, false}};
    for (const Case& c : cases) {
        WorldFileSpec spec;
        spec.extents_min = {-1000, -10, -10};
        spec.extents_max = {500, 10, 10};
        spec.objects = {{"Light", "Light1", c.position, true}};
        EXPECT_EQ(scan(write_world(spec)).size(), c.kept ? 1u : 0u) << c.position.x << " " << c.position.y << " "
                                                                    << c.position.z;
    }
    // Tiny extents still allow positions up to 1 * 1.1 + 1.
    WorldFileSpec spec;
    // With all extents zero the magnitude used is 1, so the bound is 1 * 1.1 + 1 = 2.1: 2.0 is
    // kept and 2.2 is dropped.
    spec.extents_min = spec.extents_max = {0, 0, 0};
    spec.objects = {{"Light", "Light1", {2.0f, 0, 0}, true}, {"Light", "Light2", {2.2f, 0, 0}, true}};
    const std::vector<MapObject> objects = scan(write_world(spec));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].name, "Light1");
}

TEST(WorldObjects, HeaderChecks) {
    WorldLayout lay;
    WorldFileSpec spec;
    spec.objects = {{"Light", "Light1", {1, 2, 3}, true}};
    const std::vector<uint8_t> good = write_world(spec, &lay);
    ASSERT_EQ(scan(good).size(), 1u);

    auto patched = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        put_u32(b, at, v);
        return b;
    };
    struct Case {
        const char* fault;
        std::vector<uint8_t> bytes;
    };
    // Header fields patched: offset 4 is the object start, 8 the object end, 60 the info text
    // length; files under 64 bytes are refused outright. The length 0xFFFFFFF0 would wrap if added
    // to an offset in 32 bits. Each fault must give an empty result.
    const Case cases[] = {
        {"version 84", patched(0, 84)},
        {"shorter than 64 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 63)},
        {"object start at the file size", patched(4, static_cast<uint32_t>(good.size()))},
        {"object end past the file", patched(8, static_cast<uint32_t>(good.size() + 1))},
        {"object end equal to the start", patched(8, static_cast<uint32_t>(lay.object_start))},
        {"info text past the file", patched(60, static_cast<uint32_t>(good.size()))},
        {"info text length wrapping", patched(60, 0xFFFFFFF0u)},
        {"object end before the position", patched(8, static_cast<uint32_t>(lay.pos_at[0] + 23))},
    };
    for (const Case& c : cases) EXPECT_TRUE(scan(c.bytes).empty()) << c.fault;
    // The object end may cut right after the position.
    EXPECT_EQ(scan(patched(8, static_cast<uint32_t>(lay.pos_at[0] + 24))).size(), 1u);
}
