// The open map's ray tree: built in the background when a map opens, so
// opening is not slower, and refitted on demand after edits.
//
// start_map_rays copies the map's positions and hands them to a worker
// thread; poll_map_rays (each frame) installs the finished tree. Queries
// that need the tree call map_rays_current, which refits it when the shown
// vertices changed since (one pass over the triangles) and, with `wait`,
// waits for a build still running. map_rays_shown is the read-only form
// the map view takes: the tree only while it matches what is shown.
// GUI thread only; the worker shares nothing but its own job record.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "scene/open_map.h"
#include "scene/raycast.h"

struct MapRaysJob;

struct MapRays {
    std::unique_ptr<RayTree> tree;        // the installed tree of the open map, or null
    std::shared_ptr<MapRaysJob> job;      // the build running for the open map, or null
    std::thread worker;                   // its thread
    std::vector<std::thread> retired;     // builds for maps closed since, joined when done
    std::vector<std::shared_ptr<MapRaysJob>> retired_jobs;
    double build_ms = 0;                  // how long the last installed build took

    MapRays() = default;
    MapRays(const MapRays&) = delete;
    MapRays& operator=(const MapRays&) = delete;
    ~MapRays();
};

// Drops the current tree and starts building one for `map` (open).
void start_map_rays(MapRays& rays, const OpenMap& map);
// Drops the tree and lets any running build finish unseen.
void stop_map_rays(MapRays& rays);
// Installs a finished build; true when one was installed this call.
bool poll_map_rays(MapRays& rays);
// The tree matching the shown vertices (refitted when they changed), or
// null (no map, the original-map view, or a build still running and `wait`
// false).
const RayTree* map_rays_current(MapRays& rays, OpenMap& map, bool wait);
// The tree only when it already matches what is shown.
const RayTree* map_rays_shown(const MapRays& rays, const OpenMap& map);
