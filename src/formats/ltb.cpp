// LTB model reader.
//
// [SECTION] Layout constants
// [SECTION] Node array search and the node tree
// [SECTION] Piece framing
// [SECTION] Mesh decoding
// [SECTION] read_ltb
#include "formats/ltb.h"

#include "formats/byte_reader.h"

#include <algorithm>
#include <utility>

namespace lodesdk {
namespace {

// ---------------------------------------------------------------------------
// [SECTION] Layout constants
// ---------------------------------------------------------------------------

constexpr size_t header_size = 68;        // nothing is searched for before this
constexpr size_t node_fixed = 73;         // node record size without the name
constexpr int mesh_rigid = 4;
constexpr int mesh_skeletal = 5;

constexpr uint32_t flag_position = 0x1;
constexpr uint32_t flag_normal = 0x2;
constexpr uint32_t flag_colour = 0x4;
constexpr uint32_t flag_uv = 0x10;
constexpr uint32_t flag_uv2 = 0x20;
constexpr uint32_t flag_uv3 = 0x40;
constexpr uint32_t flag_uv4 = 0x80;
constexpr uint32_t flag_basis = 0x100;

constexpr size_t rigid_vertex_start = 36;
constexpr size_t skeletal_vertex_start = 34;
constexpr size_t reindexed_list_start = 46;
constexpr size_t reindexed_max_start = 2082;
constexpr size_t node_set_size = 12;
constexpr uint32_t layout_check_vertices = 8;

bool printable_name(const uint8_t* p, size_t n, uint8_t lo, uint8_t hi) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] < lo || p[i] > hi) return false;
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Node array search and the node tree
// ---------------------------------------------------------------------------

// True when `count` node records read from `start`: name length 1 to 63,
// printable name, the whole record inside the file, and each record's own
// number equal to its position.
bool nodes_read_from(const uint8_t* data, size_t size, size_t start, uint32_t count) {
    ByteReader r(data, size);
    if (!r.seek(start)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t len = r.u16();
        if (!r.ok || len < 1 || len > 63) return false;
        if (r.remaining() < node_fixed - 2 + len) return false;
        if (!printable_name(data + r.pos, len, 32, 126)) return false;
        r.skip(len);
        if (r.u16() != i) return false;
        r.skip(node_fixed - 4);  // unused byte, matrix, child count
    }
    return r.ok;
}

// Reads the node array found at `start`; the caller has checked it with
// nodes_read_from. Returns the offset just past the last node.
size_t build_nodes(const uint8_t* data, size_t size, size_t start, uint32_t count,
                   std::vector<LtbNode>& out) {
    ByteReader r(data, size);
    r.seek(start);
    out.assign(count, LtbNode{});
    // (node, children still to come)
    std::vector<std::pair<int32_t, uint32_t>> stack;
    for (uint32_t i = 0; i < count; ++i) {
        LtbNode& node = out[i];
        node.name = r.str();
        r.u16();  // own number, already checked
        r.u8();
        for (float& m : node.matrix) m = r.f32();
        uint32_t children = r.u32();

        node.parent = stack.empty() ? -1 : stack.back().first;
        if (!stack.empty()) {
            --stack.back().second;
            while (!stack.empty() && stack.back().second == 0) stack.pop_back();
        }
        if (children != 0) stack.emplace_back(static_cast<int32_t>(i), children);
    }
    return r.pos;
}

// ---------------------------------------------------------------------------
// [SECTION] Piece framing
// ---------------------------------------------------------------------------

struct PieceFrame {
    std::string name;
    int32_t texture_slot = 0;
    uint32_t mesh_type = 0;
    size_t mesh_start = 0;
    uint32_t mesh_size = 0;
};

// Reads one piece record's frame at r.pos and moves past it (including the
// trailing count byte and the bytes it counts). False when the record does
// not frame; r may then be anywhere.
bool frame_piece(ByteReader& r, PieceFrame* out) {
    uint16_t len = r.u16();
    if (!r.ok || len < 1 || len > 63) return false;
    if (!r.want(len) || !printable_name(r.data + r.pos, len, 32, 255)) return false;
    if (out) out->name.assign(reinterpret_cast<const char*>(r.data + r.pos), len);
    r.skip(len);
    uint32_t fields[10];
    for (uint32_t& f : fields) f = r.u32();
    r.u8();
    uint32_t type = r.u32();
    uint32_t mesh_size = r.u32();
    if (!r.ok || (type != mesh_rigid && type != mesh_skeletal) || mesh_size == 0) return false;
    size_t mesh_start = r.pos;
    if (!r.skip(mesh_size)) return false;
    uint8_t tail = r.u8();
    if (!r.skip(tail)) return false;
    if (out) {
        out->texture_slot = static_cast<int32_t>(fields[5]);
        out->mesh_type = type;
        out->mesh_start = mesh_start;
        out->mesh_size = mesh_size;
    }
    return true;
}

// True when `count` pieces frame from `start` and end exactly at `end`.
bool pieces_frame_from(const uint8_t* data, size_t end, size_t start, uint32_t count) {
    // Framing inside [0, end) is the same test as inside the file: records
    // follow one another, so a run that ends exactly at `end` never passes it.
    ByteReader r(data, end);
    if (!r.seek(start)) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!frame_piece(r, nullptr)) return false;
    return r.pos == end;
}

// ---------------------------------------------------------------------------
// [SECTION] Mesh decoding
// ---------------------------------------------------------------------------

struct NodeSet {
    uint32_t first = 0;
    uint32_t count = 0;
    uint8_t nodes[4] = {255, 255, 255, 255};
};

constexpr int slot_none = -1;

// What a mesh's header says and where its vertex and index data lie. Each
// step below reads through the same bounded reader over the whole file and
// fills in its part; a step that returns false rejects the mesh.
struct MeshLayout {
    bool skeletal = false;
    bool reindexed = false;   // vertices carry node-list slots instead of node sets
    uint32_t v_count = 0;
    uint32_t t_count = 0;
    uint32_t a = 0;           // influences per vertex (1 to 8)
    uint32_t b = 0;           // influences per vertex of a reindexed mesh
    uint32_t flags = 0;
    uint64_t w = 0;           // weights stored per vertex
    uint64_t stride = 0;      // bytes per vertex
    size_t vertex_bytes = 0;
    size_t data_bytes = 0;    // vertices and indices
    size_t start = 0;         // the first vertex
    std::vector<uint32_t> node_list;  // a reindexed mesh's slot -> node
    int32_t rigid_node = -1;
};

// The counts and flags at the start of the mesh data.
bool read_mesh_header(ByteReader& r, const PieceFrame& frame, MeshLayout& m) {
    m.skeletal = frame.mesh_type == mesh_skeletal;
    r.seek(frame.mesh_start);
    m.v_count = r.u32();
    m.t_count = r.u32();
    m.a = r.u32();
    m.b = r.u32();
    if (m.skeletal) m.reindexed = r.u8() == 1;
    m.flags = r.u32();
    if (!r.ok) return false;
    if (m.v_count == 0 || m.t_count == 0 || m.a < 1 || m.a > 8) return false;
    const uint32_t required = flag_position | flag_normal | flag_uv;
    return (m.flags & required) == required;
}

// The vertex stride and the sizes of the vertex and index data, each at
// most the file size.
bool size_mesh_data(size_t size, MeshLayout& m) {
    if (m.skeletal) m.w = m.reindexed ? (m.b == 0 ? 0 : uint64_t(m.b) - 1) : uint64_t(m.a) - 1;
    m.stride = 24 + 4 * m.w + (m.reindexed ? 4 : 0) + 8;
    for (uint32_t extra : {flag_uv2, flag_uv3, flag_uv4})
        if (m.flags & extra) m.stride += 8;
    if (m.flags & flag_colour) m.stride += 4;
    if (m.flags & flag_basis) m.stride += 24;

    if (m.stride > size || m.v_count > size / m.stride) return false;
    if (m.t_count > size / 6) return false;
    m.vertex_bytes = size_t(m.v_count) * size_t(m.stride);
    m.data_bytes = m.vertex_bytes + size_t(m.t_count) * 6;
    return true;
}

// Where the first vertex lies: a fixed offset, or for a reindexed mesh the
// end of the mesh data less the vertices and indices, with the node list
// between the header and the vertices.
bool locate_vertices(ByteReader& r, const PieceFrame& frame, MeshLayout& m) {
    const size_t size = r.size;
    const size_t ms = frame.mesh_start;
    const size_t d = frame.mesh_size;
    if (!m.skeletal) {
        if (rigid_vertex_start > size - ms) return false;
        m.start = ms + rigid_vertex_start;
    } else if (!m.reindexed) {
        if (skeletal_vertex_start > size - ms) return false;
        m.start = ms + skeletal_vertex_start;
    } else {
        if (d < m.data_bytes || d - m.data_bytes < skeletal_vertex_start) return false;
        const size_t offset = d - m.data_bytes;
        if (offset % 4 != 2 || offset > reindexed_max_start) return false;
        m.start = ms + offset;
        if (offset > reindexed_list_start) {
            r.seek(ms + reindexed_list_start);
            m.node_list.resize((offset - reindexed_list_start) / 4);
            for (uint32_t& n : m.node_list) n = r.u32();
            if (!r.ok) return false;
        }
    }
    return m.start <= size && m.data_bytes <= size - m.start;
}

// Byte offset of the normal inside a vertex.
size_t normal_offset(const MeshLayout& m) { return 12 + 4 * size_t(m.w) + (m.reindexed ? 4 : 0); }

// Layout check: the normals of the first vertices must be unit length (or
// zero); anything else means the layout was guessed wrong.
bool normals_are_unit(ByteReader& r, const MeshLayout& m) {
    for (uint32_t i = 0; i < std::min(m.v_count, layout_check_vertices); ++i) {
        r.seek(m.start + size_t(i) * size_t(m.stride) + normal_offset(m));
        const float x = r.f32(), y = r.f32(), z = r.f32();
        const float len2 = x * x + y * y + z * z;
        if (!((len2 > 0.96f && len2 < 1.04f) || len2 < 0.000001f)) return false;
    }
    return true;
}

// The node a rigid mesh hangs on: the number just before its vertices, when
// it names a node.
void read_rigid_node(ByteReader& r, size_t node_count, MeshLayout& m) {
    if (m.skeletal) return;
    r.seek(m.start - 4);
    const int32_t n = r.i32();
    if (n >= 0 && size_t(n) < node_count) m.rigid_node = n;
}

// Node sets of a skeletal mesh that carries no per-vertex node numbers:
// consecutive 12-byte runs after the indices, accepted while they cover
// the vertices in order. Only a set list that covers every vertex is used;
// the sets are read from the mesh's own data only.
std::vector<NodeSet> read_node_sets(ByteReader& r, const PieceFrame& frame, const MeshLayout& m) {
    std::vector<NodeSet> sets;
    if (!m.skeletal || m.reindexed) return sets;
    const size_t sets_start = m.start + m.data_bytes;
    const size_t mesh_end = frame.mesh_start + frame.mesh_size;  // inside the file: the piece framed
    uint64_t covered = 0;
    if (sets_start <= mesh_end) {
        r.seek(sets_start);
        while (covered < m.v_count && mesh_end - r.pos >= node_set_size) {
            NodeSet s;
            r.skip(4);
            s.first = r.u16();
            s.count = r.u16();
            for (uint8_t& n : s.nodes) n = r.u8();
            if (s.first == covered && s.count != 0 && uint64_t(s.first) + s.count <= m.v_count) {
                sets.push_back(s);
                covered += s.count;
            }
        }
    }
    if (covered != m.v_count) sets.clear();
    return sets;
}

// The nodes and weights of one skeletal vertex: its slots come from the
// node list (reindexed), the node set that covers it, or node 0; weights of
// empty slots are dropped and the rest made to sum to one.
void skin_vertex(const MeshLayout& m, const std::vector<NodeSet>& sets, uint32_t i, size_t& set_index,
                 const float stored[4], const uint8_t slot_bytes[4], LtbVertex& vx) {
    const size_t kept_weights = size_t(std::min<uint64_t>(m.w, 4));
    int slots[4] = {slot_none, slot_none, slot_none, slot_none};
    uint64_t influences = 0;
    if (m.reindexed) {
        influences = std::min<uint64_t>(m.w + 1, 4);
        for (uint64_t k = 0; k < influences; ++k) {
            const uint8_t byte = slot_bytes[k];
            if (byte < m.node_list.size() && m.node_list[byte] < 255) slots[k] = int(m.node_list[byte]);
        }
    } else if (!sets.empty()) {
        while (i >= sets[set_index].first + sets[set_index].count && set_index + 1 < sets.size()) ++set_index;
        for (int k = 0; k < 4; ++k)
            slots[k] = sets[set_index].nodes[k] == 255 ? slot_none : sets[set_index].nodes[k];
        influences = std::min<uint32_t>(m.a, 4);
    } else {
        slots[0] = 0;
        influences = 1;
    }

    float weights[4] = {stored[0], stored[1], stored[2], stored[3]};
    if (influences >= 1 && influences <= 4 && m.w < influences) {
        float sum = 0;
        for (size_t k = 0; k < kept_weights; ++k) sum += stored[k];
        weights[influences - 1] = std::max(0.0f, 1.0f - sum);
    }
    float total = 0;
    for (int k = 0; k < 4; ++k) {
        if (slots[k] == slot_none) weights[k] = 0;
        total += weights[k];
    }
    if (total > 0) {
        for (float& wt : weights) wt /= total;
    } else {
        weights[0] = 1;
        weights[1] = weights[2] = weights[3] = 0;
    }
    for (int k = 0; k < 4; ++k) {
        vx.weights[k] = weights[k];
        vx.nodes[k] = slots[k] == slot_none ? 0 : uint8_t(slots[k]);
    }
}

// Every vertex: position, normal, first UV set, and its nodes and weights.
void read_vertices(ByteReader& r, const MeshLayout& m, const std::vector<NodeSet>& sets, LtbPiece& piece) {
    piece.skinned = m.skeletal;
    piece.rigid_node = m.skeletal ? -1 : m.rigid_node;
    piece.vertices.assign(m.v_count, LtbVertex{});
    const size_t kept_weights = size_t(std::min<uint64_t>(m.w, 4));
    size_t set_index = 0;
    for (uint32_t i = 0; i < m.v_count; ++i) {
        LtbVertex& vx = piece.vertices[i];
        r.seek(m.start + size_t(i) * size_t(m.stride));
        for (float& p : vx.position) p = r.f32();
        float stored[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < kept_weights; ++k) stored[k] = r.f32();
        r.skip(size_t(m.w - kept_weights) * 4);
        uint8_t slot_bytes[4] = {0, 0, 0, 0};
        if (m.reindexed) r.raw(slot_bytes, 4);
        for (float& n : vx.normal) n = r.f32();
        if (m.flags & flag_colour) r.skip(4);
        vx.uv[0] = r.f32();
        vx.uv[1] = r.f32();

        if (m.skeletal) {
            skin_vertex(m, sets, i, set_index, stored, slot_bytes, vx);
            continue;
        }
        const int32_t rn = m.rigid_node;
        vx.nodes[0] = rn < 0 ? 0 : rn > 255 ? 255 : uint8_t(rn);
        vx.nodes[1] = vx.nodes[2] = vx.nodes[3] = 0;
        vx.weights[0] = 1;
        vx.weights[1] = vx.weights[2] = vx.weights[3] = 0;
    }
}

// Triangle indices. An index past the vertices would send every user of the
// mesh out of bounds, so such a mesh is rejected.
bool read_indices(ByteReader& r, const MeshLayout& m, LtbPiece& piece) {
    r.seek(m.start + m.vertex_bytes);
    piece.indices.resize(size_t(m.t_count) * 3);
    for (int32_t& idx : piece.indices) {
        idx = r.u16();
        if (uint32_t(idx) >= m.v_count) return false;
    }
    return true;
}

// Decodes the mesh of one piece into `piece`. False rejects the mesh.
// Every read is bounded by the file.
bool decode_mesh(const uint8_t* data, size_t size, const PieceFrame& frame, size_t node_count,
                 LtbPiece& piece) {
    ByteReader r(data, size);
    MeshLayout m;
    if (!read_mesh_header(r, frame, m) || !size_mesh_data(size, m) || !locate_vertices(r, frame, m)) return false;
    if (!normals_are_unit(r, m)) return false;
    read_rigid_node(r, node_count, m);
    const std::vector<NodeSet> sets = read_node_sets(r, frame, m);
    read_vertices(r, m, sets, piece);
    return read_indices(r, m, piece) && r.ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] read_ltb
// ---------------------------------------------------------------------------

int usable_texture_slot(int32_t stored) {
    return uint32_t(stored) <= 15 ? int(stored) : 15;
}

LtbModel read_ltb(const uint8_t* data, size_t size) {
    LtbModel model;
    auto fail = [&model](const char* message) {
        model.nodes.clear();
        model.pieces.clear();
        model.error = message;
        return std::move(model);
    };

    if (data == nullptr || size < header_size) return fail("too small");
    ByteReader r(data, size);
    const uint16_t file_type = r.u16();
    const uint16_t version = r.u16();
    if (file_type != 1 || version != 9) return fail("not a version 9 LTB");
    r.seek(32);
    const int32_t node_count = r.i32();
    const int32_t piece_count = r.i32();
    if (piece_count < 1 || piece_count > ltb_max_pieces) return fail("piece count");

    // The node array: the first offset from which every node record reads.
    if (node_count < 1 || node_count > ltb_max_nodes || size <= 148) return fail("node array not found");
    const size_t min_node_record = node_fixed + 8;  // never search the last bytes
    size_t node_start = 0;
    bool found = false;
    for (size_t s = header_size; s <= size - min_node_record; ++s) {
        if (nodes_read_from(data, size, s, uint32_t(node_count))) {
            node_start = s;
            found = true;
            break;
        }
    }
    if (!found) return fail("node array not found");
    build_nodes(data, size, node_start, uint32_t(node_count), model.nodes);

    // The piece array: the first offset from which the header's number of
    // pieces frames and ends exactly where the node array starts.
    if (node_start <= 132) return fail("piece array not found");
    const size_t last_piece_start = std::max(header_size, node_start - 65);
    size_t piece_start = 0;
    found = false;
    for (size_t p = header_size; p <= last_piece_start; ++p) {
        if (pieces_frame_from(data, node_start, p, uint32_t(piece_count))) {
            piece_start = p;
            found = true;
            break;
        }
    }
    if (!found) return fail("piece array not found");

    // Decode the meshes of the framed pieces.
    ByteReader pr(data, node_start);
    pr.seek(piece_start);
    for (int32_t i = 0; i < piece_count; ++i) {
        PieceFrame frame;
        frame_piece(pr, &frame);
        LtbPiece piece;
        piece.name = frame.name;
        piece.texture_slot = frame.texture_slot;
        if (decode_mesh(data, size, frame, model.nodes.size(), piece))
            model.pieces.push_back(std::move(piece));
        else
            ++model.skipped_meshes;
    }
    if (model.pieces.empty()) return fail("no meshes read");
    return model;
}

}  // namespace lodesdk
