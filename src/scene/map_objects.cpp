#include "scene/map_objects.h"
#include "formats/ascii.h"

using ascii::contains_upper;

ObjectClass classify_object(std::string_view name) {
    if (name.size() >= 5 && (contains_upper(name, "START") || contains_upper(name, "SPAWN")))
        return ObjectClass::spawn;
    if (name.size() >= 6 && contains_upper(name, "CAMERA")) return ObjectClass::camera;
    return ObjectClass::other;
}

bool is_spawn_point(std::string_view name) {
    return contains_upper(name, "GAMESTARTPOINT") || contains_upper(name, "SPAWN");
}

Vec3 object_position(const MapObject& object, const EditSet* edits, bool* hidden) {
    if (hidden) *hidden = false;
    if (!edits) return object.position;
    ObjectFacts facts{int32_t(object.index), object.name, object.position};
    const ObjectEdit* e = live_object_edit(*edits, &facts);
    if (!e) return object.position;
    if (hidden) *hidden = e->hidden;
    return e->to;
}
