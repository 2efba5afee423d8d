// Wavefront OBJ reader for the user's own models.
//
// Reads positions ("v"), texture coordinates ("vt") and faces ("f") of an OBJ
// text into a flat triangle list: every face corner gets its own vertex, and
// faces with more than three corners become a fan around their first corner.
// Everything else (normals, materials, groups, smoothing, comments) is
// ignored. The file is taken to be in metres with Y up; each corner is
// written as (s*x, s*y, -s*z) for the caller's scale s (100 turns metres into
// game units), and because Z changes sign every triangle's winding is
// reversed so front faces stay front faces. A texture coordinate (u, v) is
// written as (u, 1 - v). Numbers are read the same way whatever the locale.
#pragma once

#include "formats/math_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ObjMesh {
    std::vector<Vec3> positions;                 // game units, one per face corner
    std::vector<std::array<float, 2>> texcoords; // one per entry of positions
    std::vector<int32_t> indices;                // 0, 1, 2, ... three per triangle
    Vec3 bounds_min{1e30f, 1e30f, 1e30f};
    Vec3 bounds_max{-1e30f, -1e30f, -1e30f};
    std::string error;                           // empty on success
};

// Most indices a user model may have: one million triangles.
constexpr size_t obj_max_indices = 3000000;

// Reads an OBJ text of `size` bytes (no terminator needed). Never throws.
// On failure `error` is one of "a face points at a vertex that is not in the
// file", "no faces in this OBJ" or "too many triangles for a prop (over a
// million)", and the lists are empty. Once the index limit is passed the
// lists stop growing (a huge file never grows them past it), but the rest of
// the file is still checked: a later face that points at a missing vertex
// gives that message instead.
// The caller keeps the bytes alive during the call; the result owns its data.
ObjMesh read_obj(const uint8_t* bytes, size_t size, float scale);
