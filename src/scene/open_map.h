// The open map: the scene, the lists derived from it, the objects scanned
// from the world file and the names the interface shows.
//
// Exactly one exists, owned by the application state and used on the GUI
// thread only. `open` is set by a successful map open (scene/map_open.h) and
// cleared by close_open_map, which also releases the scene's GPU objects.
#pragma once

#include <string>
#include <vector>

#include "formats/world.h"
#include "scene/map_scene.h"

struct OpenMap {
    bool open = false;
    MapScene scene;                    // CPU and GPU side; its ViewOptions survive closing
    MapSceneLists lists;               // pieces, piece triangles, range of triangle, edited vertices
    std::vector<MapObject> objects;    // scan_world_objects of the world file
    std::string asset_path;            // the world file's asset path in the library
    std::string display_name;          // map_display_name(asset_path)
    std::string edited_title;          // display_name + " (edited)"
    // The vertex buffer holds the map as built (scene.vertices) instead of
    // the edited vertices: the "original map" view is on. Applying edits
    // then keeps its results in lists.edited_vertices and leaves the buffer
    // alone; turning the view off uploads them.
    bool showing_original = false;
};
