// How the stage treats the open map's objects: their class by name (spawn,
// camera, other) and where they are now (moved or hidden by the edit
// document). Shared by the renderer, picking and the cameras.
#pragma once

#include <cstdint>
#include <string_view>

#include "edit/edit_document.h"
#include "formats/math_types.h"
#include "formats/world.h"

enum class ObjectClass { spawn, camera, other };

// By the upper-cased name: "START" or "SPAWN" in a name of at least 5 bytes
// is a spawn; else "CAMERA" in a name of at least 6 bytes is a camera.
ObjectClass classify_object(std::string_view name);
// The team of a spawn by its name: a "_BL" or "_GR" token (case ignored)
// followed by a digit or the end of the name, as in "GameStartPoint_BL0".
// The last such token wins; none is SpawnTeam::none.
enum class SpawnTeam { none, bl, gr };
SpawnTeam spawn_team(std::string_view name);

// The team colours (ARGB) the stage's legend gives BL and GR markers; a
// spawn of no team is drawn in kSpawnColour. Named once here: the stage,
// the markers and the overview picture all use them.
inline constexpr uint32_t kSpawnBlColour = 0xFF4F8BFF;
inline constexpr uint32_t kSpawnGrColour = 0xFFFF6A5F;
inline constexpr uint32_t kSpawnColour = 0xFF5FCF8F;
// The colour of a spawn of `team`.
uint32_t spawn_colour(SpawnTeam team);

// True for names holding "GAMESTARTPOINT" (at least 14 bytes) or "SPAWN"
// (at least 5 bytes): the spawn points the camera visits.
bool is_spawn_point(std::string_view name);

// The object's position as shown (the edit's target when the document moved
// it) and whether the document hides it. `edits` may be null. The edit is
// keyed by the object's index in the world file.
Vec3 object_position(const MapObject& object, const EditSet* edits, bool* hidden = nullptr);
