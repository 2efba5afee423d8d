// Opening a map: from the world file's bytes to an open, drawable map;
// closing it; and the pieces file of batch runs. Nothing here touches the
// edit document, the settings, the log or the status line: what follows an
// open in the program is open_map_bytes (app/map_open_flow.h).
//
// GUI thread only (uploads through the gpu module). The caller owns the
// OpenMap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/open_map.h"

// Clears the scene (releasing its GPU objects), the derived lists, the
// objects and the names; `open` becomes false. The view options stay.
void close_open_map(OpenMap& map);

// The scene status of a map whose scene or lists do not fit in memory.
inline constexpr const char* kMapTooLargeMessage = "map too large to open (out of memory)";

// Turns a world file's bytes into the open map. Closes the previous map,
// then upload_map_scene on the bytes. On failure returns false with the map
// closed and map.scene.status saying why; a map too large for memory fails
// the same way with kMapTooLargeMessage. Otherwise derives the lists
// (pieces, piece triangles, range of triangle), scans the
// objects, sets the asset path, the display name and the edited title
// ("<name> (edited)") and returns true with map.open set.
// The edited copy of the vertices is not made: the built vertices are shown
// until an edit moves a piece (MapSceneLists::edited_vertices).
bool open_map(OpenMap& map, const uint8_t* bytes, size_t size, const std::string& asset_path);
// The same, taking the bytes: they are freed as soon as they are parsed,
// which lowers the open's peak memory by the file's size. `bytes` is left
// empty whether or not the open succeeds.
bool open_map(OpenMap& map, std::vector<uint8_t>&& bytes, const std::string& asset_path);

// The texture indices (materials) a piece's triangles use, ascending, once each.
std::vector<int32_t> piece_texture_indices(const OpenMap& map, size_t piece);

// The pieces file: "map <name>  triangles <n>  pieces <n>  objects <n>", one
// "piece <i> tris <n> centre <x y z> size <x y z> tex <indices>" line per
// piece, "texture <i> <name>" per material and "object <index> <name> <x y z>"
// per scanned object. False when the file cannot be opened (nothing is
// written then) or written in full; `reason`, when given, then holds the
// system's reason.
bool write_piece_list(const OpenMap& map, const std::string& path, std::string* reason = nullptr);
