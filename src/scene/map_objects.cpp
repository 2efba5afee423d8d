/*
 * Classifies map objects by substrings of their upper-cased names, reads a spawn's team from a
 * name suffix and maps teams to colours. It also gives an object's position after the edit
 * document has moved or hidden it.
 */
#include "scene/map_objects.h"
#include "formats/ascii.h"

using ascii::contains_upper;

ObjectClass classify_object(std::string_view name) {
    if (name.size() >= 5 && (contains_upper(name, "START") || contains_upper(name, "SPAWN")))
        return ObjectClass::spawn;
    if (name.size() >= 6 && contains_upper(name, "CAMERA")) return ObjectClass::camera;
    return ObjectClass::other;
}

SpawnTeam spawn_team(std::string_view name) {
    SpawnTeam team = SpawnTeam::none;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    // Checks every underscore that has two characters after it. For "Spawn_GR_BL1", "_GR" is
    // followed by "_" and so is skipped, while "_BL" before "1" gives bl.
    for (std::size_t i = 0; i + 3 <= name.size(); ++i) {
        if (name[i] != '_') continue;
        const char a = upper(name[i + 1]), b = upper(name[i + 2]);
        const bool bl = a == 'B' && b == 'L', gr = a == 'G' && b == 'R';
        if (!bl && !gr) continue;
        const bool ends = i + 3 == name.size() || (name[i + 3] >= '0' && name[i + 3] <= '9');
        if (ends) team = bl ? SpawnTeam::bl : SpawnTeam::gr;
    }
    return team;
}

uint32_t spawn_colour(SpawnTeam team) {
    return team == SpawnTeam::bl ? kSpawnBlColour : team == SpawnTeam::gr ? kSpawnGrColour : kSpawnColour;
}

bool is_spawn_point(std::string_view name) {
    return contains_upper(name, "GAMESTARTPOINT") || contains_upper(name, "SPAWN");
}

Vec3 object_position(const MapObject& object, const EditSet* edits, bool* hidden) {
    // Reset first, so every early return reports the object as not hidden.
    if (hidden) *hidden = false;
    if (!edits) return object.position;
    ObjectFacts facts{int32_t(object.index), object.name, object.position};
    const ObjectEdit* e = live_object_edit(*edits, &facts);
    if (!e) return object.position;
    if (hidden) *hidden = e->hidden;
    return e->to;
}
