/*
 * Builds and parses the text keys that name a piece of a map by its map path, triangle count and
 * rounded centre, and tells which texture names mark surfaces that a piece taken out of its map
 * does not draw.
 */
#include "library/piece_key.h"

#include <cstdio>

#include "formats/ascii.h"
#include "library/asset_library.h"
#include "util/file_stem.h"

std::string piece_key(const std::string& map_path, uint32_t triangles, Vec3 centre) {
    // The coordinates are rounded to whole units, so 12 triangles centred at (1.6, 2.4, 3) give
    // "piece:maps/a.dat#12@2,2,3".
    char suffix[160];
    std::snprintf(suffix, sizeof suffix, "#%u@%.0f,%.0f,%.0f", triangles, double(centre.x), double(centre.y),
                  double(centre.z));
    return "piece:" + map_path + suffix;
}

bool parse_piece_key(std::string_view text, PieceKey& out) {
    if (text.size() <= 5 || !ascii::begins(text, "piece:")) return false;
    // The last '#' is taken as the separator, so a map path may itself hold '#'.
    size_t hash = text.rfind('#');
    if (hash == std::string_view::npos || hash < 6) return false;
    std::string path(text.substr(6, hash - 6));
    if (path.empty()) return false;
    std::string rest(text.substr(hash + 1));
    unsigned triangles = 0;
    float x = 0, y = 0, z = 0;
    if (std::sscanf(rest.c_str(), "%u@%f,%f,%f", &triangles, &x, &y, &z) != 4) return false;
    out.map_path = std::move(path);
    out.triangles = triangles;
    out.centre = Vec3{x, y, z};
    return true;
}

bool is_invisible_texture(const std::string& name) {
    const std::string s = ascii::lower(file_stem(name));
    const std::string p = normalise_path(name);
    using ascii::begins;
    using ascii::contains;
    return begins(s, "alpha") || s == "black" || contains(s, "blocker") || contains(s, "clip") ||
           contains(s, "invisible") || contains(s, "trigger") || contains(p, "/sky/") || begins(p, "texfx/sky");
}
