// The one way the program opens a map, whatever asked for it: the browser,
// the command line (--open), a map-edit file (--load or File > Open) and a
// recovery restore all end here once they hold the world file's bytes.
//
// GUI thread only. Writes the App's map, edit state, settings (recent list),
// selection, camera, prop model cache, view state, the status line and the
// log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct App;

// Opens `bytes` (the world file at `asset_path`; freed once parsed, so pass
// them with std::move) as the map (open_map), then
// does everything that follows an open. Always: the previous selection and
// selected piece are dropped, the prop models are released, the view shows
// the map when one is open (view state 1, else 0). On failure reports (level
// error, status line) "<file name of asset_path>: <scene status>" and returns
// false; the edit state is left as it was. On success: resets the edit state
// for this map (title "<name> (edited)", no edits, no file path) with empty
// histories, puts asset_path at the front of the recent maps, frames the
// camera over the whole map (sky off) and sets the status line and the log
// (info) to "<display name>: <scene status>, <N> pieces".
bool open_map_bytes(App& app, std::vector<uint8_t> bytes, const std::string& asset_path);
