// Piece keys: how a piece of a map's geometry is named wherever a model
// reference may stand (prop library entries, placed props, thumbnails):
// "piece:" + map path + "#" + triangle count + "@" + the piece's centre.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/math_types.h"

// "piece:" + map path + "#%u@%.0f,%.0f,%.0f" (triangle count, centre).
std::string piece_key(const std::string& map_path, uint32_t triangles, Vec3 centre);

struct PieceKey {
    std::string map_path;
    uint32_t triangles = 0;
    Vec3 centre;
};
// Sky folders, "alpha*", "black", and names holding blocker, clip, invisible
// or trigger: textures a map object taken out of its map never draws.
bool is_invisible_texture(const std::string& name);

// Parses a piece key. False unless the text is longer than 5 bytes, starts
// "piece:", has a "#" at byte 6 or later with a non-empty map path before
// it, and "%u@%f,%f,%f" reads all four values after it.
bool parse_piece_key(std::string_view text, PieceKey& out);
