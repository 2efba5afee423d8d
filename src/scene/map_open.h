// Opening a map: from the world file's bytes to an open, drawable map with a
// fresh edit document; closing it; and the pieces file of batch runs.
//
// GUI thread only (uploads through the gpu module, writes the log and the
// status line). The caller owns the OpenMap, the EditState and the Settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/settings.h"
#include "edit/edit_document.h"
#include "scene/open_map.h"

// Clears the scene (releasing its GPU objects), the derived lists, the
// objects and the names; `open` becomes false. The view options stay.
void close_open_map(OpenMap& map);

// The scene status of a map whose scene or lists do not fit in memory.
inline constexpr const char* kMapTooLargeMessage = "map too large to open (out of memory)";

// The map-open flow. Closes the previous map, then upload_map_scene on the
// bytes. On failure reports (level error, status line) "<file name of
// asset_path>: <scene status>" and returns false with the map closed; a map
// too large for memory fails the same way with kMapTooLargeMessage.
// Otherwise: derives the lists (pieces, piece triangles, range of triangle,
// edited vertices), scans the objects, resets `edit` for this map (title
// "<name> (edited)", no edits, no file path, empty histories), sets the
// display name and the edited title, puts asset_path at the front of the
// recent maps and sets the status line and the log (info) to
// "<display name>: <scene status>, <N> pieces". Returns true with map.open set.
// Framing the camera is the caller's (the renderer's) step after a success.
bool open_map(OpenMap& map, EditState& edit, Settings& settings, const uint8_t* bytes, size_t size,
              const std::string& asset_path);

// The texture indices (materials) a piece's triangles use, ascending, once each.
std::vector<int32_t> piece_texture_indices(const OpenMap& map, size_t piece);

// The pieces file: "map <name>  triangles <n>  pieces <n>  objects <n>", one
// "piece <i> tris <n> centre <x y z> size <x y z> tex <indices>" line per
// piece, "texture <i> <name>" per material and "object <index> <name> <x y z>"
// per scanned object. False when the file cannot be opened (nothing is
// written then) or written in full; `reason`, when given, then holds the
// system's reason.
bool write_piece_list(const OpenMap& map, const std::string& path, std::string* reason = nullptr);
