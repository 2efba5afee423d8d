// Tests of the LTB model reader, on files laid out by the fixture writer.
#include "fixtures/ltb_writer.h"
#include "formats/ltb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace fixtures;
using lodesdk::LtbModel;
using lodesdk::read_ltb;

namespace {

// The first overload reads the bytes where they lie. The second first lays the fixture out with
// write_ltb.
LtbModel read(const std::vector<uint8_t>& bytes) { return read_ltb(bytes.data(), bytes.size()); }
LtbModel read(const LtbFixture& f) { return read(write_ltb(f).bytes); }

// Copies the first n bytes into an allocation of exactly n bytes, so that
// AddressSanitizer sees any read past them.
LtbModel read_prefix(const std::vector<uint8_t>& bytes, size_t n) {
    // A length of 0 hands the reader a null pointer, so an empty input must be rejected without
    // touching memory. The one-byte allocation then goes unused.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n == 0 ? 1 : n]);
    if (n) std::memcpy(copy.get(), bytes.data(), n);
    return read_ltb(n ? copy.get() : nullptr, n);
}

// Defaults give a +Z normal, uv (0, 0) and no stored weights.
LtbFixtureVertex vert(Vec3 p, Vec3 n = {0, 0, 1}, float u = 0, float v = 0, std::vector<float> w = {}) {
    LtbFixtureVertex x;
    x.position = p;
    x.normal = n;
    x.u = u;
    x.v = v;
    x.weights = std::move(w);
    return x;
}

// A box from (-1, -2, -3) to (1, 2, 3) bound to the given node. Read back it has 24 vertices and
// 36 indices, and each vertex carries that node with weight 1.
LtbFixturePiece box_piece(const std::string& name, int32_t slot = 0, int32_t node = 0) {
    LtbFixturePiece p;
    p.name = name;
    p.texture_slot = slot;
    p.mesh = ltb_box_mesh({-1, -2, -3}, {1, 2, 3}, node);
    return p;
}

// A skeletal mesh with A = 3 (two stored weights) and two node sets.
LtbFixturePiece skeletal_piece() {
    LtbFixturePiece p;
    p.name = "body";
    p.texture_slot = 1;
    LtbFixtureMesh& m = p.mesh;
    m.kind = LtbMeshKind::skeletal;
    m.a = 3;
    // Vertex 0's stored 0.25 and 0.5 leave 0.25 for a third influence, which the first set cannot
    // place. Vertex 3 stores no weight at all.
    m.vertices = {vert({0, 0, 0}, {0, 1, 0}, 0.5f, 0.25f, {0.25f, 0.5f}),
                  vert({1, 0, 0}, {0, 1, 0}, 0, 0, {1, 0}),
                  vert({0, 1, 0}, {0, 1, 0}, 0, 0, {0.6f, 0.2f}),
                  vert({0, 0, 1}, {0, 1, 0}, 0, 0, {0, 0})};
    m.indices = {0, 1, 2, 1, 3, 2};
    // Each set is a first vertex, a vertex count and four node numbers, with 255 an unused slot.
    // The first set gives vertices 0 and 1 nodes 1 and 2, and the second gives vertices 2 and 3
    // node 0 alone.
    m.node_sets = {{0, 2, {1, 2, 255, 255}}, {2, 2, {0, 255, 255, 255}}};
    return p;
}

// A re-indexed skeletal mesh: B = 3 (two stored weights, three influences)
// and a node list whose middle entry is too large to be a node number.
LtbFixturePiece reindexed_piece() {
    LtbFixturePiece p;
    p.name = "head";
    p.texture_slot = 2;
    LtbFixtureMesh& m = p.mesh;
    m.kind = LtbMeshKind::reindexed;
    m.a = 3;
    m.b = 3;
    // The list is indexed by the vertices' slot bytes: entries 0, 1 and 2 hold 5, 300 and 2.
    m.node_list = {5, 300, 2};
    m.vertices = {vert({0, 0, 0}, {1, 0, 0}, 0, 0, {0.5f, 0.3f}), vert({1, 0, 0}, {1, 0, 0}, 0, 0, {0.4f, 0.4f}),
                  vert({0, 1, 0}, {1, 0, 0}, 0, 0, {0, 0})};
    // Vertex 0's bytes pick nodes 5, 2 and entry 1 (300), vertex 1's pick 5, byte 7 (past the
    // list) and 2, and vertex 2 picks entry 2 in every slot.
    const uint8_t slots[3][4] = {{0, 2, 1, 0}, {0, 7, 2, 0}, {2, 2, 2, 2}};
    for (int i = 0; i < 3; ++i) std::memcpy(m.vertices[i].node_slots, slots[i], 4);
    m.indices = {0, 1, 2};
    return p;
}

// One piece of each mesh kind over a six-node tree. Only translation element 12 of node 2 is
// changed, so the test can see it read while element 0 stays 1.
LtbFixture good_model() {
    LtbFixture f;
    f.pieces = {box_piece("gun", 3, 1), skeletal_piece(), reindexed_piece()};
    f.nodes = ltb_nodes_from_parents({-1, 0, 1, 1, 0, 4}, {"root", "spine", "arm_l", "arm_r", "leg", "foot"});
    f.nodes[2].matrix[12] = 7.5f;
    return f;
}

// Checks all four slots, node numbers exactly and weights to within 1e-5.
void expect_weights(const lodesdk::LtbVertex& v, std::array<int, 4> nodes, std::array<float, 4> weights) {
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v.nodes[k], nodes[k]) << "slot " << k;
        EXPECT_NEAR(v.weights[k], weights[k], 1e-5f) << "slot " << k;
    }
}

}  // namespace

TEST(Ltb, ReadsNodesPiecesAndMeshes) {
    LtbModel m = read(good_model());
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.skipped_meshes, 0);

    ASSERT_EQ(m.nodes.size(), 6u);
    const char* names[] = {"root", "spine", "arm_l", "arm_r", "leg", "foot"};
    const int parents[] = {-1, 0, 1, 1, 0, 4};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m.nodes[i].name, names[i]);
        EXPECT_EQ(m.nodes[i].parent, parents[i]) << names[i];
    }
    EXPECT_EQ(m.nodes[2].matrix[12], 7.5f);
    EXPECT_EQ(m.nodes[2].matrix[0], 1.0f);

    ASSERT_EQ(m.pieces.size(), 3u);
    const lodesdk::LtbPiece& box = m.pieces[0];
    EXPECT_EQ(box.name, "gun");
    EXPECT_EQ(box.texture_slot, 3);
    EXPECT_FALSE(box.skinned);
    // A rigid piece takes its node from the box's node argument and reports no skinning.
    EXPECT_EQ(box.rigid_node, 1);
    ASSERT_EQ(box.vertices.size(), 24u);
    ASSERT_EQ(box.indices.size(), 36u);
    EXPECT_EQ(box.indices[3], 0);
    EXPECT_EQ(box.indices[35], 23);
    // First side: +X, corner (1, -2, -3), uv (0, 1).
    const lodesdk::LtbVertex& v0 = box.vertices[0];
    EXPECT_EQ(v0.position[0], 1.0f);
    EXPECT_EQ(v0.position[1], -2.0f);
    EXPECT_EQ(v0.position[2], -3.0f);
    EXPECT_EQ(v0.normal[0], 1.0f);
    EXPECT_EQ(v0.uv[1], 1.0f);
    expect_weights(v0, {1, 0, 0, 0}, {1, 0, 0, 0});

    const lodesdk::LtbPiece& body = m.pieces[1];
    EXPECT_EQ(body.name, "body");
    EXPECT_TRUE(body.skinned);
    EXPECT_EQ(body.rigid_node, -1);
    ASSERT_EQ(body.vertices.size(), 4u);
    EXPECT_EQ(body.indices, (std::vector<int32_t>{0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(body.vertices[0].uv[0], 0.5f);
    EXPECT_EQ(body.vertices[0].uv[1], 0.25f);
    EXPECT_EQ(body.vertices[3].position[2], 1.0f);
    // Stored (0.25, 0.5); the third influence would be 0.25 but that slot
    // of the set is unused, so what is left is scaled back to a sum of one.
    expect_weights(body.vertices[0], {1, 2, 0, 0}, {1.0f / 3, 2.0f / 3, 0, 0});
    // Stored 1 and 0 leave nothing for a third influence, so vertex 1 keeps 1 and 0 on nodes 1 and
    // 2.
    expect_weights(body.vertices[1], {1, 2, 0, 0}, {1, 0, 0, 0});
    // The second set has one node.
    expect_weights(body.vertices[2], {0, 0, 0, 0}, {1, 0, 0, 0});

    // Vertex 0 stores 0.5 and 0.3, so the third would be 0.2. Its slot names entry 300, so that
    // 0.2 is dropped and 0.8 is scaled back to 0.625 and 0.375. Vertex 1 loses its byte-7 slot,
    // and the 0.4 and 0.2 left become 2/3 and 1/3. Vertex 2 stores 0 and 0, so all weight goes to
    // the third slot.
    const lodesdk::LtbPiece& head = m.pieces[2];
    EXPECT_TRUE(head.skinned);
    ASSERT_EQ(head.vertices.size(), 3u);
    // Slot 2 points at list entry 300, which is no node: weight 0 there.
    expect_weights(head.vertices[0], {5, 2, 0, 0}, {0.625f, 0.375f, 0, 0});
    // Slot 1's byte 7 lies past the three-entry list.
    expect_weights(head.vertices[1], {5, 0, 2, 0}, {2.0f / 3, 0, 1.0f / 3, 0});
    // Only the first three slot bytes count (R = 3); the fourth is ignored.
    expect_weights(head.vertices[2], {2, 2, 2, 0}, {0, 0, 1, 0});
}

// node_array_end comes from the writer's layout. Reading each prefix through read_prefix lets
// AddressSanitizer flag any byte read past its end.
TEST(Ltb, EveryTruncatedPrefixFails) {
    const LtbLayout layout = write_ltb(good_model());
    const LtbModel whole = read(layout.bytes);
    ASSERT_EQ(whole.error, "");
    // Everything up to the end of the nodes is needed; what follows the
    // nodes is not read.
    for (size_t n = 0; n < layout.node_array_end; ++n) {
        LtbModel m = read_prefix(layout.bytes, n);
        EXPECT_NE(m.error, "") << "prefix of " << n << " bytes";
        EXPECT_TRUE(m.pieces.empty());
        EXPECT_TRUE(m.nodes.empty());
    }
    // Every prefix from node_array_end up to the whole file yields all pieces, so all piece
    // records lie before the node array.
    for (size_t n = layout.node_array_end; n <= layout.bytes.size(); ++n) {
        LtbModel m = read_prefix(layout.bytes, n);
        ASSERT_EQ(m.error, "") << "prefix of " << n << " bytes";
        EXPECT_EQ(m.pieces.size(), whole.pieces.size());
    }
}

// Each case is read at its full length through read_prefix. It must give exactly its message and
// leave no pieces behind.
TEST(Ltb, BrokenFilesGiveTheirMessage) {
    struct Case {
        const char* fault;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<Case> cases;
    // Applies one change to a fresh good_model and returns the laid-out bytes.
    auto with = [](auto change) {
        LtbFixture f = good_model();
        change(f);
        return write_ltb(f).bytes;
    };

    // 67 bytes is too small, while the 68-byte case gets past the size check and fails on the
    // version instead.
    cases.push_back({"67 bytes", std::vector<uint8_t>(67, 0), "too small"});
    {
        std::vector<uint8_t> b(68, 0);
        b[0] = 1;
        b[2] = 8;
        cases.push_back({"68 bytes of version 8", b, "not a version 9 LTB"});
    }
    cases.push_back({"file type 2", with([](LtbFixture& f) { f.file_type = 2; }), "not a version 9 LTB"});
    cases.push_back({"version 10", with([](LtbFixture& f) { f.version = 10; }), "not a version 9 LTB"});
    // Piece counts outside 1 to 4096 are rejected here. CountLimits shows 4096 itself is read.
    cases.push_back({"zero pieces", with([](LtbFixture& f) { f.piece_count = 0; }), "piece count"});
    cases.push_back({"negative pieces", with([](LtbFixture& f) { f.piece_count = -1; }), "piece count"});
    cases.push_back({"4097 pieces", with([](LtbFixture& f) { f.piece_count = 4097; }), "piece count"});
    // Node counts outside 1 to 1024 fail, as does a count of 7 when only six nodes are stored,
    // since the array can then not be framed.
    cases.push_back({"zero nodes", with([](LtbFixture& f) { f.node_count = 0; }), "node array not found"});
    cases.push_back({"1025 nodes", with([](LtbFixture& f) { f.node_count = 1025; }), "node array not found"});
    cases.push_back({"more nodes than stored", with([](LtbFixture& f) { f.node_count = 7; }),
                     "node array not found"});
    {
        std::vector<uint8_t> b = write_ltb(good_model()).bytes;
        b.resize(148);
        cases.push_back({"148 bytes", b, "node array not found"});
    }
    {
        const LtbLayout l = write_ltb(good_model());
        std::vector<uint8_t> b = l.bytes;
        // The second node's own number (after its name "spine") says 2.
        b[l.node_array + 77 + 2 + 5] = 2;  // "root" takes 77 bytes
        cases.push_back({"node numbered out of order", b, "node array not found"});
    }
    {
        std::vector<uint8_t> b = with([](LtbFixture& f) { f.nodes[3].name = std::string("arm\x01", 4); });
        cases.push_back({"node name with a control byte", b, "node array not found"});
    }
    // A piece count one above the three pieces stored cannot be framed up to the node array.
    cases.push_back({"more pieces than stored", with([](LtbFixture& f) { f.piece_count = 4; }),
                     "piece array not found"});
    cases.push_back({"a piece of mesh type 6", with([](LtbFixture& f) { f.pieces[1].mesh_type = 6; }),
                     "piece array not found"});
    cases.push_back({"a piece with empty mesh data",
                     with([](LtbFixture& f) { f.pieces[0].raw_mesh = std::vector<uint8_t>{}; }),
                     "piece array not found"});
    cases.push_back({"a piece name of 64 bytes", with([](LtbFixture& f) { f.pieces[2].name.assign(64, 'x'); }),
                     "piece array not found"});
    cases.push_back({"node array at offset 122", with([](LtbFixture& f) {
                         f.pieces = {box_piece("a")};
                         f.pieces[0].raw_mesh = std::vector<uint8_t>{0};
                     }),
                     "piece array not found"});
    // Pieces that frame but whose meshes are all rejected fail the model as a whole instead of
    // giving an empty one.
    cases.push_back({"every mesh without texture coordinates", with([](LtbFixture& f) {
                         for (LtbFixturePiece& p : f.pieces) p.mesh.flags = 0x3;
                     }),
                     "no meshes read"});

    for (const Case& c : cases) {
        LtbModel m = read_prefix(c.bytes, c.bytes.size());
        EXPECT_EQ(m.error, c.message) << c.fault;
        EXPECT_TRUE(m.pieces.empty()) << c.fault;
    }
}

// Both upper limits are inclusive: 1024 nodes and 4096 pieces read without error.
TEST(Ltb, CountLimits) {
    LtbFixture nodes1024;
    nodes1024.pieces = {box_piece("p")};
    nodes1024.nodes.resize(1024);
    LtbModel m = read(nodes1024);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.nodes.size(), 1024u);

    LtbFixture pieces4096;
    pieces4096.nodes.resize(1);
    for (int i = 0; i < 4096; ++i) {
        LtbFixturePiece p;
        p.name = "p" + std::to_string(i);
        // Each piece is the smallest mesh: one triangle over three vertices.
        p.mesh.vertices = {vert({0, 0, 0}), vert({1, 0, 0}), vert({0, 1, 0})};
        p.mesh.indices = {0, 1, 2};
        pieces4096.pieces.push_back(p);
    }
    m = read(pieces4096);
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.pieces.size(), 4096u);
    EXPECT_EQ(m.pieces[4095].name, "p4095");
}

// Each fault rejects the middle piece's mesh only; the model still reads.
TEST(Ltb, RejectedMeshesAreSkipped) {
    struct Case {
        const char* fault;
        void (*change)(LtbFixturePiece&);
    };
    // These include a vertex count of 0xFFFFFFFF, whose product with the stride must be caught
    // rather than wrap to a small size. The two normal cases bound the accepted squared length
    // from both sides, at vertices 3 and 7, both within the first eight.
    const Case cases[] = {
        {"zero vertices", [](LtbFixturePiece& p) { p.mesh.vertex_count = 0; }},
        {"zero triangles", [](LtbFixturePiece& p) { p.mesh.triangle_count = 0; }},
        {"A of 0", [](LtbFixturePiece& p) { p.mesh.a = 0; }},
        {"A of 9", [](LtbFixturePiece& p) { p.mesh.a = 9; }},
        {"no normal flag", [](LtbFixturePiece& p) { p.mesh.flags = 0x11; }},
        {"no position flag", [](LtbFixturePiece& p) { p.mesh.flags = 0x12; }},
        {"vertices past the end of the file", [](LtbFixturePiece& p) { p.mesh.vertex_count = 100000; }},
        {"vertex count times stride overflows", [](LtbFixturePiece& p) { p.mesh.vertex_count = 0xFFFFFFFF; }},
        {"triangles past the end of the file", [](LtbFixturePiece& p) { p.mesh.triangle_count = 0x7FFFFFFF; }},
        {"index past the vertices", [](LtbFixturePiece& p) { p.mesh.indices[4] = 24; }},
        {"normal of squared length 1.05",
         [](LtbFixturePiece& p) { p.mesh.vertices[3].normal = {std::sqrt(1.05f), 0, 0}; }},
        {"normal of squared length 0.5",
         [](LtbFixturePiece& p) { p.mesh.vertices[7].normal = {0.5f, 0.5f, 0}; }},
        {"huge weight count (B)",
         [](LtbFixturePiece& p) {
             // Setting raw_mesh makes the piece carry these bytes as its mesh data, so the written
             // mesh can be damaged after layout.
             p = reindexed_piece();
             p.raw_mesh = write_ltb_mesh(p.mesh);
             for (int i = 12; i < 16; ++i) (*p.raw_mesh)[i] = 0xFF;
         }},
        {"re-indexed mesh data too short",
         [](LtbFixturePiece& p) {
             p = reindexed_piece();
             p.raw_mesh = write_ltb_mesh(p.mesh);
             p.raw_mesh->erase(p.raw_mesh->begin() + 20, p.raw_mesh->begin() + 46 + 12);
         }},
        {"re-indexed vertex data misaligned",
         [](LtbFixturePiece& p) {
             p = reindexed_piece();
             p.raw_mesh = write_ltb_mesh(p.mesh);
             p.raw_mesh->insert(p.raw_mesh->begin() + 46, 0);
         }},
        {"re-indexed node list of 510 entries",
         [](LtbFixturePiece& p) {
             p = reindexed_piece();
             p.raw_mesh = write_ltb_mesh(p.mesh);
             // 507 more four-byte entries on top of the three stored make a list of 510, one past
             // what ReindexedNodeListUpToTheLimitReads shows is read.
             p.raw_mesh->insert(p.raw_mesh->begin() + 46, 507 * 4, 0);
         }},
    };
    // Every fault lands on the middle of three boxes over two nodes. The model must still read,
    // count one skipped mesh and keep first and last in order.
    for (const Case& c : cases) {
        LtbFixture f;
        f.nodes.resize(2);
        f.pieces = {box_piece("first"), box_piece("middle"), box_piece("last")};
        c.change(f.pieces[1]);
        LtbModel m = read(f);
        ASSERT_EQ(m.error, "") << c.fault;
        EXPECT_EQ(m.skipped_meshes, 1) << c.fault;
        ASSERT_EQ(m.pieces.size(), 2u) << c.fault;
        EXPECT_EQ(m.pieces[0].name, "first");
        EXPECT_EQ(m.pieces[1].name, "last");
    }
}

// 509 entries read, while 510 are rejected. resize fills the new entries with 1, so vertex 1's
// slots now pick nodes 5, 1 and 2. Its 0.4, 0.4 and 0.2 already sum to one and are kept as they
// are.
TEST(Ltb, ReindexedNodeListUpToTheLimitReads) {
    LtbFixture f;
    f.nodes.resize(1);
    f.pieces = {reindexed_piece()};
    f.pieces[0].mesh.node_list.resize(509, 1);  // vertex data at mesh offset 2082
    LtbModel m = read(f);
    ASSERT_EQ(m.error, "");
    // Byte 7 now lies inside the list (entry 7 is node 1).
    expect_weights(m.pieces[0].vertices[1], {5, 1, 2, 0}, {0.4f, 0.4f, 0.2f, 0});
}

// A bad normal at vertex 7 rejects piece b and leaves one piece. At vertex 8 it goes unchecked and
// both pieces remain. The zero normal next to it passes either way.
TEST(Ltb, OnlyTheFirstEightNormalsAreChecked) {
    for (int bad : {7, 8}) {
        LtbFixture f;
        f.nodes.resize(1);
        f.pieces = {box_piece("a"), box_piece("b")};
        f.pieces[1].mesh.vertices[bad].normal = {std::sqrt(1.05f), 0, 0};
        f.pieces[1].mesh.vertices[bad + 1].normal = {0, 0, 0};  // zero normals pass
        LtbModel m = read(f);
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.pieces.size(), bad == 7 ? 1u : 2u) << "bad normal at vertex " << bad;
    }
}

// All three vertices share the same stored weights. Only vertex 2, the last, is checked, so a set
// must reach the end of the mesh to apply.
TEST(Ltb, SkeletalInfluences) {
    struct Case {
        const char* what;
        uint32_t a;
        std::vector<LtbFixtureNodeSet> sets;
        std::vector<float> weights;
        std::array<int, 4> nodes;
        std::array<float, 4> expected;
    };
    // A stored weights are A minus 1, capped at four, and the last influence takes one minus their
    // sum: A = 2 with 0.3 gives 0.3 and 0.7. Stored 1 and 1 sum past one, scale to 0.5 and 0.5 and
    // leave the third 0. A set of two over three vertices, or sets leaving vertex 1 uncovered, put
    // everything on node 0.
    const Case cases[] = {
        {"A = 2, one stored weight of 0.3", 2, {{0, 3, {4, 6, 255, 255}}}, {0.3f}, {4, 6, 0, 0}, {0.3f, 0.7f, 0, 0}},
        {"A = 1, no stored weight", 1, {{0, 3, {3, 255, 255, 255}}}, {}, {3, 0, 0, 0}, {1, 0, 0, 0}},
        {"stored weights past one are scaled back", 3, {{0, 3, {1, 2, 3, 255}}}, {1.0f, 1.0f}, {1, 2, 3, 0},
         {0.5f, 0.5f, 0, 0}},
        {"A = 5 keeps four stored weights", 5, {{0, 3, {1, 2, 3, 4}}}, {0.1f, 0.2f, 0.3f, 0.4f}, {1, 2, 3, 4},
         {0.1f, 0.2f, 0.3f, 0.4f}},
        {"sets that do not cover every vertex are not used", 2, {{0, 2, {4, 6, 255, 255}}}, {0.3f}, {0, 0, 0, 0},
         {1, 0, 0, 0}},
        {"a set that does not start where the last ended is not used", 2,
         {{0, 1, {4, 6, 255, 255}}, {2, 1, {4, 6, 255, 255}}}, {0.3f}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"no sets: everything on node 0", 2, {}, {0.3f}, {0, 0, 0, 0}, {1, 0, 0, 0}},
    };
    // Eight nodes make every node number used in the cases, up to 6, a valid one.
    for (const Case& c : cases) {
        LtbFixture f;
        f.nodes.resize(8);
        LtbFixturePiece p;
        p.mesh.kind = LtbMeshKind::skeletal;
        p.mesh.a = c.a;
        p.mesh.node_sets = c.sets;
        p.mesh.vertices = {vert({0, 0, 0}, {0, 0, 1}, 0, 0, c.weights), vert({1, 0, 0}, {0, 0, 1}, 0, 0, c.weights),
                           vert({0, 1, 0}, {0, 0, 1}, 0, 0, c.weights)};
        p.mesh.indices = {0, 1, 2};
        f.pieces = {p};
        LtbModel m = read(f);
        ASSERT_EQ(m.error, "") << c.what;
        SCOPED_TRACE(c.what);
        expect_weights(m.pieces[0].vertices[2], c.nodes, c.expected);
    }
}

// Sets cover vertices 0, 1 to 3 and 4 to 5 in turn, so the first slots read 1, then 2 three times,
// then 7 twice.
TEST(Ltb, NodeSetSearchMovesForwardAcrossSets) {
    LtbFixture f;
    f.nodes.resize(8);
    LtbFixturePiece p;
    p.mesh.kind = LtbMeshKind::skeletal;
    p.mesh.a = 1;
    for (int i = 0; i < 6; ++i) p.mesh.vertices.push_back(vert({float(i), 0, 0}));
    p.mesh.indices = {0, 1, 2, 3, 4, 5};
    p.mesh.node_sets = {{0, 1, {1, 255, 255, 255}}, {1, 3, {2, 255, 255, 255}}, {4, 2, {7, 255, 255, 255}}};
    f.pieces = {p};
    LtbModel m = read(f);
    ASSERT_EQ(m.error, "");
    const int expected[] = {1, 2, 2, 2, 7, 7};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.pieces[0].vertices[i].nodes[0], expected[i]) << "vertex " << i;
}

// For each flag mix and each mesh kind, the last of the box's 24 vertices must still match its
// source. Any optional vertex part left unskipped would shift it. The skeletal set spans all 24
// vertices so it applies.
TEST(Ltb, OptionalVertexPartsAreSkipped) {
    for (uint32_t flags : {0x13u | 0x4u, 0x13u | 0x20u | 0x80u, 0x13u | 0x100u, 0x1F7u}) {
        for (LtbMeshKind kind : {LtbMeshKind::rigid, LtbMeshKind::skeletal, LtbMeshKind::reindexed}) {
            LtbFixture f;
            f.nodes.resize(1);
            LtbFixturePiece p = box_piece("box");
            p.mesh.kind = kind;
            p.mesh.flags = flags;
            p.mesh.a = 2;
            p.mesh.b = 2;
            p.mesh.node_list = {0};
            if (kind == LtbMeshKind::skeletal) p.mesh.node_sets = {{0, 24, {0, 255, 255, 255}}};
            f.pieces = {p};
            LtbModel m = read(f);
            ASSERT_EQ(m.error, "") << std::hex << flags;
            const lodesdk::LtbVertex& v = m.pieces[0].vertices[23];
            const LtbFixtureVertex& src = p.mesh.vertices[23];
            EXPECT_EQ(v.position[0], src.position.x) << std::hex << flags;
            EXPECT_EQ(v.normal[2], src.normal.z) << std::hex << flags;
            EXPECT_EQ(v.uv[0], src.u) << std::hex << flags;
            EXPECT_EQ(v.uv[1], src.v) << std::hex << flags;
        }
    }
}

// With 300 nodes, a stored 299 stays the piece's rigid_node while the vertices' node reads 255. A
// stored 400 (past the nodes) or -1 becomes rigid_node -1, and the vertices then fall back to node
// 0.
TEST(Ltb, RigidNodeNumbers) {
    struct Case {
        int32_t stored;
        int32_t rigid_node;
        int vertex_node;
    };
    const Case cases[] = {{0, 0, 0}, {299, 299, 255}, {400, -1, 0}, {-1, -1, 0}};
    for (const Case& c : cases) {
        LtbFixture f;
        f.nodes.resize(300);
        f.pieces = {box_piece("box", 0, c.stored)};
        LtbModel m = read(f);
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.pieces[0].rigid_node, c.rigid_node) << c.stored;
        EXPECT_EQ(m.pieces[0].vertices[0].nodes[0], c.vertex_node) << c.stored;
    }
}

// A record whose mesh type is 6 and whose bytes would frame exactly up to the
// node array must be passed over so the real piece behind it is found.
TEST(Ltb, PieceOfUnknownMeshTypeIsPassedOver) {
    const LtbFixturePiece real = box_piece("real");
    std::vector<uint8_t> real_bytes = write_ltb_piece(real);
    ASSERT_EQ(real_bytes.back(), 0);  // its trailing count byte
    real_bytes.pop_back();            // the cover's own count byte takes its place

    // Type 6 must be passed over so the real record inside it is found. Type 4 frames as a mesh
    // the reader tries and fails, as the else branch checks.
    for (uint32_t cover_type : {6u, 4u}) {
        LtbFixture f;
        f.nodes.resize(1);
        // Only one piece is declared, so just one of the cover and the real piece can be the piece
        // read.
        f.piece_count = 1;
        LtbFixturePiece cover;
        cover.name = "cover";
        cover.mesh_type = cover_type;
        cover.raw_mesh = real_bytes;
        f.pieces = {cover};
        LtbModel m = read(f);
        if (cover_type == 6) {
            ASSERT_EQ(m.error, "");
            ASSERT_EQ(m.pieces.size(), 1u);
            EXPECT_EQ(m.pieces[0].name, "real");
        } else {
            // Framed as a rigid piece, the cover is found first and its
            // "mesh" (the real piece's record) does not decode.
            EXPECT_EQ(m.error, "no meshes read");
        }
    }
}

// 37 extra bytes after the header still leave all three pieces found, so their position is not
// taken as fixed.
TEST(Ltb, PiecesAfterAGapAreFound) {
    LtbFixture f = good_model();
    f.gap_after_header = 37;
    LtbModel m = read(f);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.pieces.size(), 3u);
    EXPECT_EQ(m.pieces[2].name, "head");
}

// Slots 0 to 15 are kept. Anything above 15, and any negative value down to INT32_MIN, becomes 15.
TEST(Ltb, UsableTextureSlot) {
    const std::pair<int32_t, int> cases[] = {{0, 0}, {7, 7}, {15, 15}, {16, 15}, {20, 15}, {-1, 15}, {INT32_MIN, 15}};
    for (auto [stored, used] : cases) EXPECT_EQ(lodesdk::usable_texture_slot(stored), used) << stored;
}
