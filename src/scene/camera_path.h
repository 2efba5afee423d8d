// The camera path: where the camera is at any time of a flight through the
// keyframes of the edit document (or, for a map without a path, through its
// camera spots and spawn points).
//
// Positions follow a centripetal Catmull-Rom spline through the keyframes
// (no loops or cusps where keyframes bunch up); yaw and pitch turn the short
// way round between keyframes; the flight eases in from the first keyframe
// and out into the last. Time runs from 0 to path_seconds: keyframe i is
// reached at the sum of the seconds of the keyframes before it.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <vector>

#include "edit/edit_document.h"
#include "scene/map_objects.h"

// A camera pose as the fly camera holds it (radians).
struct PathPose {
    Vec3 position;
    float yaw = 0;    // radians, 0 along +Z, positive towards +X
    float pitch = 0;  // radians, positive up
};

// The time the whole flight takes: the seconds of every keyframe but the
// last (0 for fewer than two keyframes).
double path_seconds(const std::vector<PathKey>& path);

// The pose at time t (clamped to 0 .. path_seconds). A path of one keyframe
// gives that keyframe; an empty one the default pose.
PathPose path_pose(const std::vector<PathKey>& path, double t);

// The default flight of a map without a path: its camera spots, then its
// spawn points (each at kSpawnEyeHeight above it), objects hidden by the
// edits left out, moved ones where they were moved to; each looking towards
// the middle of the map's bounds, slightly down, 3 seconds to the next.
std::vector<PathKey> default_camera_path(const std::vector<MapObject>& objects, const EditSet* edits,
                                         Vec3 bounds_min, Vec3 bounds_max);

// The angle b seen from a the short way round: a + d with d in (-180, 180].
float short_way_degrees(float a, float b);
