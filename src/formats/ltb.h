// LTB model reader (LithTech model files, version 9).
//
// Turns the bytes of one model into its pieces (one triangle mesh each, with
// positions, normals, texture coordinates and skinning influences, plus the
// texture slot the piece wears) and the skeleton's nodes. Animations are not
// read; the meshes are in their stored (bind) pose.
//
// The reader does not trust the file's own offsets. It finds the node array
// and the piece array by scanning for byte runs that parse cleanly, frames
// every piece before decoding any mesh, and checks each mesh's vertex layout
// against its stored normals. A piece whose mesh is rejected is dropped and
// counted in `skipped_meshes`; that is not an error of the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lodesdk {

struct LtbNode {
    std::string name;
    int32_t parent = -1;  // index into LtbModel::nodes, -1 for a root
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // as stored
};

struct LtbVertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float uv[2] = {0, 0};
    uint8_t nodes[4] = {0, 0, 0, 0};        // node numbers of the four influences
    float weights[4] = {1, 0, 0, 0};        // sum to 1
};

struct LtbPiece {
    std::string name;           // byte string as stored
    int32_t texture_slot = 0;   // as stored; see usable_texture_slot
    bool skinned = false;       // true for skeletal meshes
    int32_t rigid_node = -1;    // the node a rigid mesh hangs on, -1 when none or skinned
    std::vector<LtbVertex> vertices;
    std::vector<int32_t> indices;  // three per triangle, each below vertices.size()
};

struct LtbModel {
    std::vector<LtbNode> nodes;
    std::vector<LtbPiece> pieces;  // file order; only pieces whose mesh decoded
    int32_t skipped_meshes = 0;    // pieces framed correctly whose mesh was rejected
    std::string error;             // empty on success
};

// Limits of the header's counts.
constexpr int32_t ltb_max_nodes = 1024;
constexpr int32_t ltb_max_pieces = 4096;

// Reads a whole LTB file. Never throws and never reads outside
// [bytes, bytes + size). On failure `error` is one of "too small",
// "not a version 9 LTB", "piece count", "node array not found",
// "piece array not found" or "no meshes read", and `pieces` is empty.
// The caller keeps the bytes alive during the call; the result owns its data.
LtbModel read_ltb(const uint8_t* bytes, size_t size);

// The texture slot a piece is drawn with: the stored value when it is 0 to 15,
// else 15 (negative values included).
int usable_texture_slot(int32_t stored);

}  // namespace lodesdk
