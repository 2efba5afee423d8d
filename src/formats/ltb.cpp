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

// Decodes the mesh of one piece into `piece`. False rejects the mesh.
// Every read is bounded by the file; the node sets of a skeletal mesh are
// read from its own mesh data only.
bool decode_mesh(const uint8_t* data, size_t size, const PieceFrame& frame, size_t node_count,
                 LtbPiece& piece) {
    const bool skeletal = frame.mesh_type == mesh_skeletal;
    const size_t m = frame.mesh_start;
    const size_t d = frame.mesh_size;

    ByteReader r(data, size);
    r.seek(m);
    const uint32_t v_count = r.u32();
    const uint32_t t_count = r.u32();
    const uint32_t a = r.u32();
    const uint32_t b = r.u32();
    bool reindexed = false;
    uint32_t flags = 0;
    if (skeletal) {
        reindexed = r.u8() == 1;
        flags = r.u32();
    } else {
        flags = r.u32();
    }
    if (!r.ok) return false;
    if (v_count == 0 || t_count == 0 || a < 1 || a > 8) return false;
    const uint32_t required = flag_position | flag_normal | flag_uv;
    if ((flags & required) != required) return false;

    // Weights stored per vertex, and the vertex stride.
    uint64_t w = 0;
    if (skeletal) w = reindexed ? (b == 0 ? 0 : uint64_t(b) - 1) : uint64_t(a) - 1;
    uint64_t stride = 24 + 4 * w + (reindexed ? 4 : 0) + 8;
    for (uint32_t extra : {flag_uv2, flag_uv3, flag_uv4})
        if (flags & extra) stride += 8;
    if (flags & flag_colour) stride += 4;
    if (flags & flag_basis) stride += 24;

    // Sizes of the vertex and index data, each at most the file size.
    if (stride > size || v_count > size / stride) return false;
    if (t_count > size / 6) return false;
    const size_t vertex_bytes = size_t(v_count) * size_t(stride);
    const size_t index_bytes = size_t(t_count) * 6;
    const size_t data_bytes = vertex_bytes + index_bytes;

    size_t start = 0;
    std::vector<uint32_t> node_list;
    if (!skeletal) {
        if (rigid_vertex_start > size - m) return false;
        start = m + rigid_vertex_start;
    } else if (!reindexed) {
        if (skeletal_vertex_start > size - m) return false;
        start = m + skeletal_vertex_start;
    } else {
        if (d < data_bytes || d - data_bytes < skeletal_vertex_start) return false;
        const size_t offset = d - data_bytes;
        if (offset % 4 != 2 || offset > reindexed_max_start) return false;
        start = m + offset;
        if (offset > reindexed_list_start) {
            r.seek(m + reindexed_list_start);
            node_list.resize((offset - reindexed_list_start) / 4);
            for (uint32_t& n : node_list) n = r.u32();
            if (!r.ok) return false;
        }
    }
    if (start > size || data_bytes > size - start) return false;

    // Layout check: the normals of the first vertices must be unit length
    // (or zero); anything else means the layout was guessed wrong.
    const size_t normal_offset = 12 + 4 * size_t(w) + (reindexed ? 4 : 0);
    for (uint32_t i = 0; i < std::min(v_count, layout_check_vertices); ++i) {
        r.seek(start + size_t(i) * size_t(stride) + normal_offset);
        const float x = r.f32(), y = r.f32(), z = r.f32();
        const float len2 = x * x + y * y + z * z;
        if (!((len2 > 0.96f && len2 < 1.04f) || len2 < 0.000001f)) return false;
    }

    int32_t rigid_node = -1;
    if (!skeletal) {
        r.seek(start - 4);
        const int32_t n = r.i32();
        if (n >= 0 && size_t(n) < node_count) rigid_node = n;
    }

    // Node sets of a skeletal mesh that carries no per-vertex node numbers:
    // consecutive 12-byte runs after the indices, accepted while they cover
    // the vertices in order. Only a set list that covers every vertex is used.
    std::vector<NodeSet> sets;
    if (skeletal && !reindexed) {
        const size_t sets_start = start + data_bytes;
        const size_t mesh_end = m + d;  // inside the file: the piece framed
        uint64_t covered = 0;
        if (sets_start <= mesh_end) {
            r.seek(sets_start);
            while (covered < v_count && mesh_end - r.pos >= node_set_size) {
                NodeSet s;
                r.skip(4);
                s.first = r.u16();
                s.count = r.u16();
                for (uint8_t& n : s.nodes) n = r.u8();
                if (s.first == covered && s.count != 0 && uint64_t(s.first) + s.count <= v_count) {
                    sets.push_back(s);
                    covered += s.count;
                }
            }
        }
        if (covered != v_count) sets.clear();
    }

    piece.skinned = skeletal;
    piece.rigid_node = skeletal ? -1 : rigid_node;
    piece.vertices.assign(v_count, LtbVertex{});
    const size_t kept_weights = size_t(std::min<uint64_t>(w, 4));
    size_t set_index = 0;
    for (uint32_t i = 0; i < v_count; ++i) {
        LtbVertex& vx = piece.vertices[i];
        r.seek(start + size_t(i) * size_t(stride));
        for (float& p : vx.position) p = r.f32();
        float stored[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < kept_weights; ++k) stored[k] = r.f32();
        r.skip(size_t(w - kept_weights) * 4);
        uint8_t slot_bytes[4] = {0, 0, 0, 0};
        if (reindexed) r.raw(slot_bytes, 4);
        for (float& n : vx.normal) n = r.f32();
        if (flags & flag_colour) r.skip(4);
        vx.uv[0] = r.f32();
        vx.uv[1] = r.f32();

        if (!skeletal) {
            const uint8_t n = rigid_node < 0 ? 0 : rigid_node > 255 ? 255 : uint8_t(rigid_node);
            vx.nodes[0] = n;
            vx.nodes[1] = vx.nodes[2] = vx.nodes[3] = 0;
            vx.weights[0] = 1;
            vx.weights[1] = vx.weights[2] = vx.weights[3] = 0;
            continue;
        }

        int slots[4] = {slot_none, slot_none, slot_none, slot_none};
        uint64_t influences = 0;  // R
        if (reindexed) {
            influences = std::min<uint64_t>(w + 1, 4);
            for (uint64_t k = 0; k < influences; ++k) {
                const uint8_t byte = slot_bytes[k];
                if (byte < node_list.size() && node_list[byte] < 255) slots[k] = int(node_list[byte]);
            }
        } else if (!sets.empty()) {
            while (i >= sets[set_index].first + sets[set_index].count && set_index + 1 < sets.size())
                ++set_index;
            for (int k = 0; k < 4; ++k)
                slots[k] = sets[set_index].nodes[k] == 255 ? slot_none : sets[set_index].nodes[k];
            influences = std::min<uint32_t>(a, 4);
        } else {
            slots[0] = 0;
            influences = 1;
        }

        float weights[4] = {stored[0], stored[1], stored[2], stored[3]};
        if (influences >= 1 && influences <= 4 && w < influences) {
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

    // Triangle indices. An index past the vertices would send every user of
    // the mesh out of bounds, so such a mesh is rejected.
    r.seek(start + vertex_bytes);
    piece.indices.resize(size_t(t_count) * 3);
    for (int32_t& idx : piece.indices) {
        idx = r.u16();
        if (uint32_t(idx) >= v_count) return false;
    }
    return r.ok;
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
