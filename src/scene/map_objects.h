// How the stage treats the open map's objects: their class by name (spawn,
// camera, other) and where they are now (moved or hidden by the edit
// document). Shared by the renderer, picking and the cameras.
#pragma once

#include <string_view>

#include "edit/edit_document.h"
#include "formats/math_types.h"
#include "formats/world.h"

enum class ObjectClass { spawn, camera, other };

// By the upper-cased name: "START" or "SPAWN" in a name of at least 5 bytes
// is a spawn; else "CAMERA" in a name of at least 6 bytes is a camera.
ObjectClass classify_object(std::string_view name);
// True for names holding "GAMESTARTPOINT" (at least 14 bytes) or "SPAWN"
// (at least 5 bytes): the spawn points the camera visits.
bool is_spawn_point(std::string_view name);

// The object's position as shown (the edit's target when the document moved
// it) and whether the document hides it. `edits` may be null. The edit is
// keyed by the object's index in the world file.
Vec3 object_position(const MapObject& object, const EditSet* edits, bool* hidden = nullptr);
