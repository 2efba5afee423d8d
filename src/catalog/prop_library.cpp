// [SECTION] Names
// [SECTION] Text rules
// [SECTION] Classification
// [SECTION] One map
// [SECTION] Cache file
// [SECTION] Start, workers, poll, merge
// [SECTION] Catalog list
#include "catalog/prop_library.h"
#include "platform/files.h"
#include "platform/system.h"
#include "util/file_stem.h"
#include "formats/ascii.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <unordered_map>
#include <system_error>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/world.h"
#include "library/asset_library.h"
#include "library/index_cache.h"
#include "scene/map_scene.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// [SECTION] Names
// ---------------------------------------------------------------------------
const char* prop_kind_name(int kind) {
    // Indexed by kind value: 0, 1 and 2 have names and anything else gives an empty string, so the
    // catalog list prints an empty column instead of failing.
    static const char* const names[] = {"model", "object", "texture"};
    return kind >= 0 && kind < 3 ? names[kind] : "";
}

// Looked up by the group number itself, so the order of these names has to follow the numbering of
// the group constants; numbers outside 0 to kPropGroupCount - 1 give an empty string.
const char* prop_group_name(int group) {
    static const char* const names[kPropGroupCount] = {
        "Vegetation",     "Vehicles",      "Buildings & structures", "Crates & containers", "Barriers & fences",
        "Furniture & interiors", "Signs & posters", "Lights", "Industrial & machines", "Terrain & rocks",
        "Weapons & gear", "Small objects", "Other"};
    return group >= 0 && group < kPropGroupCount ? names[group] : "";
}

// ---------------------------------------------------------------------------
// [SECTION] Text rules
// ---------------------------------------------------------------------------
namespace {

using ascii::begins;
using ascii::contains;
using ascii::lower;
using ascii::upper;


// Tokens listed here never become keywords from a file stem in prop_keywords, so they neither name
// a piece nor feed its classification.
constexpr std::string_view kStopWords[] = {"tm",  "td",     "dm",      "km",  "gm",  "em",   "sm",  "tml",  "tmh",
                                           "ren", "renewal", "up",     "new", "obj", "ai",   "nano", "ex",  "tex",
                                           "map", "remake", "classic", "cfs", "ghost", "escape", "jump"};

// Exact comparison, so callers pass lower-case tokens as letter_tokens makes them.
bool is_stop_word(std::string_view w) {
    for (std::string_view s : kStopWords)
        if (s == w) return true;
    return false;
}

}  // namespace

// Runs of ASCII letters, lower-cased; every other byte, digits included, ends a run. Example:
// "Tree_02a.LTB" gives "tree", "a" and "ltb".
std::vector<std::string> letter_tokens(std::string_view text) {
    std::vector<std::string> out;
    std::string run;
    for (char c : text) {
        char l = lower(c);
        if (l >= 'a' && l <= 'z') {
            run.push_back(l);
        } else if (!run.empty()) {
            out.push_back(std::move(run));
            run.clear();
        }
    }
    if (!run.empty()) out.push_back(std::move(run));
    return out;
}

// Underscores and hyphens become spaces, digits are dropped, space runs shrink to one, leading and
// trailing spaces vanish, and the first kept byte is upper-cased with the rest lower-cased.
// Example: "OAK_tree-02" gives "Oak tree". When nothing is kept, as for "0_1", the spaced text "0
// 1" is returned.
std::string title_name(std::string_view text) {
    std::string spaced(text);
    for (char& c : spaced)
        if (c == '_' || c == '-') c = ' ';
    std::string out;
    // owed holds back a space until a later byte is kept, so trailing separators and digits leave
    // no space at the end.
    bool owed = false;
    for (char c : spaced) {
        if (c >= '0' && c <= '9') continue;
        if (c == ' ') {
            if (!out.empty()) owed = true;
            continue;
        }
        if (owed) {
            out.push_back(' ');
            owed = false;
        }
        out.push_back(out.empty() ? upper(c) : lower(c));
    }
    return out.empty() ? spaced : out;
}

// Path components between the first and the last give words to exclude from the stem, except that
// a "mapobject" component makes the next middle component a keyword source. Example:
// "tex/mapobject/oaktree/tree_big.dtx" splits into tex, mapobject, oaktree and tree_big.dtx;
// "oaktree" becomes a keyword, and the stem adds "tree" and "big", giving "oaktree tree big".
std::string prop_keywords(const std::string& path) {
    std::string normalised = normalise_path(path);
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = normalised.find('/', start);
        // Splitting keeps empty components, so a leading or doubled slash gives an empty part,
        // which yields no tokens.
        parts.push_back(normalised.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    std::vector<std::string> keywords;
    std::unordered_set<std::string> excluded;
    // Middle components: not the first, not the last.
    for (size_t i = 1; i + 1 < parts.size(); ++i) {
        if (parts[i] == "mapobject") {
            // The keyword source must itself be a middle component; when it is the last one, the
            // file name, nothing is taken from it, but it is still skipped.
            if (i + 2 < parts.size())
                for (std::string& t : letter_tokens(parts[i + 1])) keywords.push_back(std::move(t));
            ++i;  // the component after it is consumed
            continue;
        }
        // Folder words are excluded, so a stem that repeats its folder, as "walls/brick_walls",
        // keeps only "brick".
        for (std::string& t : letter_tokens(parts[i])) excluded.insert(std::move(t));
    }
    for (std::string& t : letter_tokens(file_stem(path))) {
        // Stop words, tokens shorter than two letters, folder words and repeats are dropped;
        // keywords from a mapobject folder come first, then stem tokens in stem order.
        if (is_stop_word(t) || t.size() < 2 || excluded.count(t) ||
            std::find(keywords.begin(), keywords.end(), t) != keywords.end())
            continue;
        keywords.push_back(std::move(t));
    }
    std::string out;
    for (const std::string& k : keywords) {
        if (!out.empty()) out.push_back(' ');
        out += k;
    }
    return out;
}

// The shown name of a map piece: its dominant texture's keywords in title form, or the title form
// of the texture's stem when no keyword survives; keywords "oaktree tree big" become "Oaktree tree
// big".
std::string piece_name(const std::string& texture) {
    std::string keywords = prop_keywords(texture);
    return keywords.empty() ? title_name(file_stem(texture)) : title_name(keywords);
}

// ---------------------------------------------------------------------------
// [SECTION] Classification
// ---------------------------------------------------------------------------
namespace {

// One group's vocabulary: a token equal to one of the words, or starting with one of the prefixes,
// selects the group.
struct KeywordRow {
    uint8_t group;
    std::vector<std::string_view> words;
    std::vector<std::string_view> prefixes;
};

// Built once; a function-local static is initialised safely when several
// workers reach it together.
const std::vector<KeywordRow>& keyword_table() {
    // Row order settles conflicts, as the first row with any hit wins: "tank" is listed under both
    // Vehicles and Industrial, and Vehicles comes first; Buildings is last, so its broad words
    // only decide when nothing else matched.
    static const std::vector<KeywordRow> table = {
        {kGroupVegetation,
         {"tree", "trees", "grass", "leaf", "leaves", "bush", "bushes", "palm", "flower", "flowers", "vine", "vines",
          "ivy", "hedge", "bamboo", "cactus", "plants", "foliage", "moss", "weed", "weeds", "shrub", "branch",
          "watergrass", "pine", "oak", "reed"},
         {"tree", "grass", "leaf", "bush", "flower", "foliag", "bamboo", "cactus", "shrub", "palmtree"}},
        {kGroupVehicles,
         {"car", "cars", "truck", "hummer", "humvee", "tank", "heli", "apache", "blackhawk", "hughes", "bus", "jeep",
          "boat", "van", "bike", "plane", "jet", "wagon", "taxi", "vehicle", "forklift", "tire", "tyre", "tires",
          "chopper", "ambulance", "train", "subway", "tram", "yacht", "kayak", "scooter", "tractor", "carrier"},
         {"truck", "hummer", "humvee", "helicop", "blackhawk", "hughes", "vehicl", "motorc", "forklif", "ambulan",
          "airplane", "aircraft", "submarin", "bulldoz", "excavat"}},
        {kGroupCrates,
         {"box", "boxes", "crate", "crates", "barrel", "barrels", "drum", "drums", "container", "pallet", "pallets",
          "cargo", "chest", "bin", "trash", "garbage", "sack", "sacks", "itembox", "roundbox", "missilebox",
          "supplybox", "jar", "basket"},
         {"crate", "barrel", "contain", "pallet", "cargo", "garbag", "supplyb"}},
        {kGroupBarriers,
         {"fence", "fences", "wire", "wires", "sandbag", "sandbags", "barricade", "barrier", "rail", "railing", "net",
          "grate", "grill", "barbed", "cone", "bollard", "guardrail"},
         {"fence", "sandbag", "barric", "barrier", "railing", "guardra"}},
        {kGroupFurniture,
         {"chair", "table", "desk", "bed", "sofa", "shelf", "cabinet", "bench", "locker", "couch", "cupboard",
          "kitchen", "bath", "toilet", "sink", "carpet", "curtain", "piano", "tv", "monitor", "computer", "book",
          "books", "bookcase", "clock", "fridge", "stove", "mirror", "rug", "vase", "frame", "painting"},
         {"furnit", "cabinet", "locker", "shelv", "curtain", "comput", "bookca", "refrig"}},
        {kGroupSigns,
         {"sign", "signs", "advertis", "poster", "posters", "board", "banner", "placard", "billboard", "logo",
          "graffiti", "flag", "flags", "notice", "label", "neonsign"},
         {"advert", "poster", "banner", "placard", "billboa", "graffit", "signbo"}},
        {kGroupLights,
         {"lamp", "lamps", "light", "lights", "neon", "lantern", "bulb", "spotlight", "torch", "streetlight",
          "candle"},
         {"lamp", "lantern", "spotligh", "streetli"}},
        {kGroupIndustrial,
         {"pipe", "pipes", "antenna", "machine", "generator", "duct", "vent", "valve", "pump", "crane", "dish",
          "radar", "cable", "cables", "engine", "boiler", "tank", "silo", "turbine", "transformer", "conveyor",
          "gear", "gears", "fan", "aircon"},
         {"pipe", "antenna", "machin", "generat", "radar", "boiler", "turbin", "transfor", "conveyo"}},
        {kGroupWeapons,
         {"weapon", "weapons", "gun", "mortar", "missile", "ammo", "rifle", "rocket", "grenade", "bomb", "shield",
          "helmet"},
         {"missil", "weapon", "grenad"}},
        {kGroupTerrain,
         {"ground", "rock", "rocks", "stone", "stones", "cliff", "dirt", "sand", "mud", "snow", "ice", "water", "sea",
          "lava", "mountain", "terrain", "gravel", "soil", "asphalt", "road", "earth", "hill", "cave", "boulder"},
         {"rock", "cliff", "terrain", "mountain", "gravel", "asphalt", "boulder"}},
        {kGroupBuildings,
         {"wall", "walls", "door", "doors", "window", "windows", "roof", "brick", "bricks", "building", "house",
          "stair", "stairs", "pillar", "column", "floor", "ceiling", "tile", "tiles", "concrete", "cement", "bridge",
          "tower", "gate", "arch", "balcony", "beam", "beams", "ladder", "glass", "shutter", "garage", "chimney",
          "fort", "castle", "temple", "church", "hut", "shed"},
         {"build", "stair", "pillar", "ceil", "balcon", "concret", "chimn"}},
    };
    return table;
}

}  // namespace

// Rows are the outer loop and tokens the inner one, so an earlier row beats an earlier token:
// "wall lamp" reaches Lights before Buildings. Prefixes let "treehouse" count as Vegetation
// through "tree".
uint8_t classify_prop(std::string_view text, float largest, PropRule rule, float smallest) {
    const std::vector<std::string> tokens = letter_tokens(text);
    for (const KeywordRow& row : keyword_table()) {
        for (const std::string& t : tokens) {
            for (std::string_view w : row.words)
                if (t == w) return row.group;
            for (std::string_view p : row.prefixes)
                if (begins(t, p)) return row.group;
        }
    }
    // Without a keyword only map objects are classified by size; models and textures, which pass
    // sizes of 0, end as Other.
    if (rule != PropRule::map_object) return kGroupOther;
    // Large or flat pieces count as buildings. Example: largest 400 with smallest 20 is below 24,
    // so Buildings; smallest 30 gives Other; largest 200 gives Small objects; largest 1500 gives
    // Buildings whatever its thickness.
    if (largest > 1200.0f || (largest > 250.0f && smallest < largest * 0.06f)) return kGroupBuildings;
    if (largest <= 250.0f) return kGroupSmallObjects;
    return kGroupOther;
}

// ---------------------------------------------------------------------------
// [SECTION] One map
// ---------------------------------------------------------------------------
std::vector<std::string> scan_model_refs(const uint8_t* bytes, size_t size) {
    std::vector<std::string> out;
    // Scans the raw map bytes for ".ltb" in any case and takes the run of path-like bytes before
    // each hit; a file of 7 bytes or fewer cannot hold a hit of the accepted form.
    if (size <= 7) return out;
    auto allowed = [](uint8_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '/' || c == '\\' || c == '_';
    };
    // k starts at 4, and size - k >= 4 keeps k + 3 inside the buffer; k never passes size, so the
    // subtraction cannot wrap.
    for (size_t k = 4; size - k >= 4; ++k) {
        if (bytes[k] != '.' || lower(char(bytes[k + 1])) != 'l' || lower(char(bytes[k + 2])) != 't' ||
            lower(char(bytes[k + 3])) != 'b')
            continue;
        size_t walked = 0;
        while (walked < 200 && walked < k && allowed(bytes[k - walked - 1])) ++walked;
        if (walked >= 2) out.emplace_back(reinterpret_cast<const char*>(bytes + k - walked), walked + 4);
    }
    return out;
}

// Builds the map's scene, splits it into pieces and turns each plausible piece into an object
// entry named and grouped from its materials' texture keywords; it also lists visible textures and
// the model references in the raw bytes. Failures go into result.error, and running out of memory
// only discards this map's objects and textures.
MapPropResult build_map_props(const std::vector<uint8_t>& bytes, const std::string& map_path, uint16_t map_index) {
    MapPropResult result;
    World world;
    std::string error;
    if (bytes.empty()) result.error = "the map file is empty";
    else if (!read_world(bytes.data(), bytes.size(), world, &error)) result.error = "map geometry: " + error;
    if (result.error.empty()) try {
        MapScene scene = build_map_scene(world, true, false);
        // The parsed world is not read after the scene exists, so it is replaced by an empty one
        // before the larger per-piece work.
        world = World{};
        PieceGrouping grouping = group_pieces(scene);
        std::vector<std::vector<uint32_t>> piece_tris =
            piece_triangle_lists(grouping.piece_of_triangle, grouping.pieces.size());
        // range_of gives each triangle's render range, or a negative value when it has none; such
        // triangles add to no material count.
        std::vector<int32_t> range_of = range_of_triangles(scene);
        std::vector<uint8_t> invisible(scene.materials.size());
        std::vector<std::string> keywords(scene.materials.size());
        // Keywords are made lazily per material and reused by every piece that uses that material.
        std::vector<bool> keywords_made(scene.materials.size(), false);
        for (size_t m = 0; m < scene.materials.size(); ++m)
            invisible[m] = is_invisible_texture(scene.materials[m].texture_name) ? 1 : 0;

        std::vector<std::pair<int32_t, uint32_t>> counts;  // (material, triangles)
        for (size_t pi = 0; pi < grouping.pieces.size(); ++pi) {
            const Piece& piece = grouping.pieces[pi];
            const Vec3 size{piece.max.x - piece.min.x, piece.max.y - piece.min.y, piece.max.z - piece.min.z};
            const float largest = std::max({size.x, size.y, size.z});
            const float smallest = std::min({size.x, size.y, size.z});
            // Pieces of 6 to 6000 triangles whose largest extent lies between 8 and 8000 are kept;
            // !(largest >= 8) also rejects a NaN extent.
            if (piece.triangle_count < 6 || piece.triangle_count > 6000 || !(largest >= 8.0f) || largest > 8000.0f)
                continue;
            counts.clear();
            for (uint32_t t : piece_tris[pi]) {
                int32_t r = range_of[t];
                if (r < 0) continue;
                int32_t m = scene.ranges[size_t(r)].material;
                // counts is cleared and reused across pieces, so it keeps its capacity; a piece
                // spans few materials, which suits the linear search.
                auto it = std::find_if(counts.begin(), counts.end(), [m](const auto& c) { return c.first == m; });
                if (it == counts.end()) counts.emplace_back(m, 1u);
                else ++it->second;
            }
            // Sorting by material index puts the keywords in material order and lets the strict >
            // below give ties to the lower index. Example: counts {(3,10), (5,10), (7,4)} make
            // material 3 dominant.
            std::sort(counts.begin(), counts.end());
            std::string description;
            int32_t dominant = -1;
            uint32_t best = 0;
            for (const auto& [m, n] : counts) {
                // Invisible and out-of-range materials add neither keywords nor a dominant
                // candidate; a piece made only of them is dropped.
                if (m < 0 || size_t(m) >= scene.materials.size() || invisible[size_t(m)]) continue;
                if (!keywords_made[size_t(m)]) {
                    keywords[size_t(m)] = prop_keywords(scene.materials[size_t(m)].texture_name);
                    keywords_made[size_t(m)] = true;
                }
                description += " " + keywords[size_t(m)];
                if (n > best) {
                    best = n;
                    dominant = m;
                }
            }
            if (dominant < 0) continue;
            const std::string& texture = scene.materials[size_t(dominant)].texture_name;
            PropEntry e;
            e.kind = kPropObject;
            e.name = piece_name(texture);
            Vec3 centre{(piece.min.x + piece.max.x) * 0.5f, (piece.min.y + piece.max.y) * 0.5f,
                        (piece.min.z + piece.max.z) * 0.5f};
            // The key comes from the map path, triangle count and centre, so two equal pieces on
            // one map differ by position.
            e.key = piece_key(map_path, uint32_t(piece.triangle_count), centre);
            e.texture = texture;
            e.triangles = uint32_t(piece.triangle_count);
            e.occurrences = 1;
            e.size = size;
            e.maps = {map_index};
            // Classification reads the keywords of every visible material, not only the dominant
            // one, with the size rule as the fallback.
            e.group = classify_prop(description, largest, PropRule::map_object, smallest);
            result.objects.push_back(std::move(e));
        }
        // Every visible material's texture is reported, including those of skipped pieces; merge
        // uses them to mark textures as used on this map.
        for (size_t m = 0; m < scene.materials.size(); ++m)
            if (!invisible[m]) result.textures.push_back(scene.materials[m].texture_name);
    } catch (const std::bad_alloc&) {
        // A map whose scene does not fit in memory is skipped like one that
        // does not parse; the others go on.
        result.objects.clear();
        // shrink_to_fit asks for the capacity back too; clear alone keeps it.
        result.objects.shrink_to_fit();
        result.textures.clear();
        result.error = "too large to build (out of memory)";
    }
    // Model references come from the raw bytes, so they are collected even when the geometry
    // failed to read or build.
    if (bytes.size() > 7) {
        try {
            result.model_refs = scan_model_refs(bytes.data(), bytes.size());
        } catch (const std::bad_alloc&) {
            result.model_refs.clear();
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// [SECTION] Cache file
// ---------------------------------------------------------------------------
std::string prop_cache_path(const std::string& data_folder, const std::string& root) {
    // One cache file per library root, named from a 64-bit hash of the lower-cased root, so roots
    // differing only in case share one file.
    std::string name = "props-" + std::to_string(fnv1a64(ascii::lower(root))) + ".tsv";
    return utf8_text(utf8_path(data_folder) / name);
}

// The key changes when the entry count changes or when any map path or the map order changes; the
// fixed prefix is part of the header compared on read, so changing it makes every older cache file
// fail to load.
std::string prop_cache_key(size_t entry_count, const std::vector<std::string>& maps) {
    uint64_t h = 0x14650fb0739d0383ull;
    for (const std::string& m : maps)
        for (unsigned char c : m) h = (h ^ c) * 0x100000001b3ull;
    return "4-" + std::to_string(entry_count) + "-" + std::to_string(h);
}

namespace {

// Decimal digits only, no sign, no spaces; false when empty or past `max`.
// (What from_chars accepts for an unsigned type whose largest value is `max`.)
bool parse_decimal(const char* p, const char* end, uint32_t max, uint32_t& out) {
    // d is computed unsigned, so bytes below '0' wrap to large values and fail d > 9 along with
    // those above '9'. v is at most max before each multiply, so 64 bits cannot overflow. Example:
    // "256" with max 255 fails at its last digit, and "007" gives 7.
    if (p == end) return false;
    uint64_t v = 0;
    for (; p != end; ++p) {
        const unsigned d = unsigned(static_cast<unsigned char>(*p)) - '0';
        if (d > 9) return false;
        v = v * 10 + d;
        if (v > max) return false;
    }
    out = uint32_t(v);
    return true;
}

// A float by from_chars rules. Whole numbers of up to seven digits (most
// sizes, and every 0) are exact in a float, so they skip the general parser.
bool parse_float(const char* p, const char* end, float& out) {
    if (p == end) return false;
    // Seven digits reach at most 9999999, below 2^24, so such values convert to float exactly;
    // anything else, such as "-3", "12.5" or "1e+06", goes to from_chars.
    if (end - p <= 7) {
        uint32_t v = 0;
        if (parse_decimal(p, end, 9999999u, v)) {
            out = float(v);
            return true;
        }
    }
    // The whole field must be used; any bytes left after the number fail the parse.
    auto [stop, ec] = std::from_chars(p, end, out);
    return ec == std::errc() && stop == end;
}

// Copies `text` to `out` in ASCII lower case; returns the end of the copy.
char* copy_lower(char* out, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(__SSE2__)
    // 'A'..'Z' are the bytes that, moved down by 'A' and flipped to signed,
    // lie below -128 + 26; they gain 0x20.
    const __m128i shift = _mm_set1_epi8(char(0x80 - 'A')), limit = _mm_set1_epi8(char(-128 + 26));
    const __m128i gap = _mm_set1_epi8(0x20);
    for (; end - p >= 16; p += 16, out += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Worked example: 'A' (65) plus 63 is 128, read as signed -128, and 'Z' gives -103, both
        // below -102; '[' (91) gives -102, not below, and 'a' (97) gives 160, read as -96, so
        // neither changes.
        const __m128i is_upper = _mm_cmplt_epi8(_mm_add_epi8(chunk, shift), limit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(chunk, _mm_and_si128(is_upper, gap)));
    }
#endif
    // The tail, or the whole text without SSE2, is done byte by byte; out must have room for
    // text.size() bytes.
    for (; p != end; ++p) *out++ = lower(*p);
    return out;
}

// The search key: lower case of name + " " + key + " " + texture, written
// once at its final size.
void fill_search_key(std::string& out, std::string_view name, std::string_view key, std::string_view texture) {
    // Sized to the exact length first, so the three copies and two spaces write in place without
    // reallocating. Example: name "Oak", key "a/b" and texture "T" give "oak a/b t".
    out.resize(name.size() + key.size() + texture.size() + 2);
    char* o = copy_lower(out.data(), name);
    *o++ = ' ';
    o = copy_lower(o, key);
    *o++ = ' ';
    copy_lower(o, texture);
}

void set_search_key(PropEntry& e) { fill_search_key(e.search_key, e.name, e.key, e.texture); }

std::string format_size(float v) {
    char buf[64];
    // %g prints at most six significant digits, so 250 gives "250" and 12.5 gives "12.5"; whole
    // numbers then take the fast path of parse_float on reading.
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

// The whole file in one buffer; false when it cannot be opened or read.
bool read_file_bytes(const std::string& path, std::unique_ptr<char[]>& bytes, size_t& size) {
    std::FILE* f = open_file(path, "rb");
    if (!f) return false;
    // The size comes from seeking to the end; any failed seek or tell makes the read fail, and the
    // file is closed on every path past opening.
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(f) : -1;
    ok = length >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        size = size_t(length);
        // At least one byte is allocated, so an empty file still gets a buffer, and fread of 0
        // bytes then succeeds.
        bytes.reset(new char[size ? size : 1]);
        ok = std::fread(bytes.get(), 1, size, f) == size;
    }
    std::fclose(f);
    return ok;
}

// The number of line feeds in [p, end).
size_t count_lines(const char* p, const char* end) {
    size_t count = 0;
#if defined(__SSE2__)
    // Per-byte counters (a match is -1, so subtracting adds one), summed
    // before any of them can pass 255.
    const __m128i feed = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    while (end - p >= 16) {
        __m128i counters = zero;
        for (int round = 0; round < 255 && end - p >= 16; ++round, p += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(chunk, feed));
        }
        // _mm_sad_epu8 against zero adds the sixteen byte counters into two 64-bit halves of eight
        // each; both halves go into the total.
        const __m128i sums = _mm_sad_epu8(counters, zero);
        count += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; p != end; ++p) count += *p == '\n';
    return count;
}

// Splits the line at `p` at every tab, up to the line feed or `end`: field i
// runs from `fields.begin[i]` to `fields.end[i]`. Returns the field count, or
// kMaxFields + 1 when there are more; `p` is left on the line feed (or `end`).
constexpr size_t kMaxFields = 12;
// Fixed arrays for up to kMaxFields fields; operator[] is meaningful only below the count
// split_line returned.
struct LineFields {
    const char* begin[kMaxFields];
    const char* end[kMaxFields];
    std::string_view operator[](size_t i) const { return {begin[i], size_t(end[i] - begin[i])}; }
};
// Example: "M\tmaps/a.wld\n" gives two fields, "M" and "maps/a.wld", with p left on the line feed;
// a line with 12 or more tabs returns kMaxFields + 1 and leaves p inside the line.
size_t split_line(const char*& p, const char* end, LineFields& fields) {
    size_t count = 0;
    fields.begin[0] = p;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a bit mask of the tabs and line feeds, taken
    // lowest bit first.
    const __m128i tab = _mm_set1_epi8('\t'), feed = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, tab), _mm_cmpeq_epi8(chunk, feed))));
        while (mask) {
            // __builtin_ctz picks the lowest set bit, the earliest tab or feed in the block, and
            // mask &= mask - 1 clears it, so bytes are taken in order.
            const char* at = p + __builtin_ctz(mask);
            mask &= mask - 1;
            if (*at == '\n') {
                p = at;
                fields.end[count++] = p;
                return count;
            }
            // The check comes before any write, so 11 tabs give exactly 12 fields, and a twelfth
            // tab returns before begin[12] would be written.
            if (count + 1 == kMaxFields) return kMaxFields + 1;
            fields.end[count++] = at;
            fields.begin[count] = at + 1;
        }
        p += 16;
    }
#endif
    // The bytes left, fewer than 16 with SSE2, are split one at a time under the same field limit.
    for (; p != end; ++p) {
        const char c = *p;
        if (c == '\n') break;
        if (c == '\t') {
            if (count + 1 == kMaxFields) return kMaxFields + 1;
            fields.end[count++] = p;
            fields.begin[count] = p + 1;
        }
    }
    // A line that reaches end without a line feed still closes its last field, so the final line
    // may lack a feed.
    fields.end[count++] = p;
    return count;
}

}  // namespace

// Fills entries only when the whole file is accepted: exact header, map lines equal to maps in
// order and count, item lines of exactly 12 fields with numbers in range, map indices inside the
// map list. Any other line, an empty one included, rejects the file and leaves entries unchanged.
bool read_prop_cache(const std::string& path, const std::string& key, const std::vector<std::string>& maps,
                     std::vector<PropEntry>& entries) {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    if (!read_file_bytes(path, bytes, size)) return false;
    const char* p = bytes.get();
    const char* const end = p + size;

    // First line: "Kestrome props\t" + key.
    constexpr std::string_view kHead = "Kestrome props\t";
    {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size));
        // The header line is compared whole; a file without any line feed is one line, which must
        // then match exactly.
        const std::string_view line(p, size_t((nl ? nl : end) - p));
        if (line.size() != kHead.size() + key.size() || line.substr(0, kHead.size()) != kHead ||
            line.substr(kHead.size()) != key)
            return false;
        p = nl ? nl + 1 : end;
    }

    std::vector<PropEntry> read_entries;
    LineFields f;
    size_t maps_read = 0;
    bool counted = false;
    while (p != end) {
        // The entries are reserved once, from the line count after the map lines.
        if (!counted && *p == 'I') {
            read_entries.reserve(count_lines(p, end) + 1);
            counted = true;
        }
        const size_t fields = split_line(p, end, f);
        if (p != end) ++p;  // past the line feed
        // Map lines must follow the order of maps, so the indices in cached map lists keep their
        // meaning.
        if (f[0] == "M" && fields == 2) {
            if (maps_read >= maps.size() || maps[maps_read] != f[1]) return false;
            ++maps_read;
            continue;
        }
        // Field layout: 0 "I", 1 kind, 2 group, 3 name, 4 key, 5 texture, 6 triangles, 7
        // occurrences, 8 to 10 size, 11 the comma-separated map list.
        if (f[0] != "I" || fields != 12) return false;

        uint32_t kind = 0, group = 0, triangles = 0, occurrences = 0;
        float sx = 0, sy = 0, sz = 0;
        auto begin_of = [&](size_t i) { return f.begin[i]; };
        auto end_of = [&](size_t i) { return f.end[i]; };
        // Kind and group must fit in a byte, as they are stored as uint8_t.
        if (!parse_decimal(begin_of(1), end_of(1), 255, kind) || !parse_decimal(begin_of(2), end_of(2), 255, group) ||
            !parse_decimal(begin_of(6), end_of(6), UINT32_MAX, triangles) ||
            !parse_decimal(begin_of(7), end_of(7), UINT32_MAX, occurrences) ||
            !parse_float(begin_of(8), end_of(8), sx) || !parse_float(begin_of(9), end_of(9), sy) ||
            !parse_float(begin_of(10), end_of(10), sz))
            return false;

        // The map list: the non-empty pieces between commas, each a 16-bit index.
        const char* list = begin_of(11);
        const char* const list_end = end_of(11);
        size_t pieces = 0;
        // Counting the non-empty pieces first sizes e.maps once. Example: "3,,7," holds two
        // pieces, 3 and 7; empty pieces are skipped in both passes.
        for (const char* q = list; q != list_end; ++q)
            if (*q != ',' && (q == list || q[-1] == ',')) ++pieces;

        PropEntry& e = read_entries.emplace_back();
        e.kind = uint8_t(kind);
        e.group = uint8_t(group);
        e.triangles = triangles;
        e.occurrences = occurrences;
        e.size = Vec3{sx, sy, sz};
        if (pieces) {
            e.maps.reserve(pieces);
            for (const char* q = list; q != list_end;) {
                const char* comma = q;
                while (comma != list_end && *comma != ',') ++comma;
                if (comma != q) {
                    uint32_t index = 0;
                    // An index above 65535 rejects the file, since entries store 16-bit map
                    // indices.
                    if (!parse_decimal(q, comma, 65535, index)) return false;
                    e.maps.push_back(uint16_t(index));
                }
                q = comma == list_end ? comma : comma + 1;
            }
        }
        const std::string_view name = f[3], entry_key = f[4], texture = f[5];
        e.name.assign(name);
        e.key.assign(entry_key);
        e.texture.assign(texture);
        // The search key is rebuilt from the fields just read instead of being stored in the file.
        fill_search_key(e.search_key, name, entry_key, texture);
    }
    // Fewer map lines than maps also rejects the file, since the map list has changed.
    if (maps_read != maps.size()) return false;
    // Every map index must name one of the maps (the browser and the
    // listing look them up); a file that says otherwise is not trusted.
    for (const PropEntry& e : read_entries)
        for (uint16_t m : e.maps)
            if (m >= maps.size()) return false;
    entries = std::move(read_entries);
    return true;
}

// Writes the layout read_prop_cache expects: the header line with the key, one "M" line per map in
// order, and one 12-field "I" line per entry, each ended by a line feed.
bool write_prop_cache(const std::string& path, const std::string& key, const std::vector<std::string>& maps,
                      const std::vector<PropEntry>& entries) {
    std::string text = "Kestrome props\t" + key + "\n";
    for (const std::string& m : maps) text += "M\t" + m + "\n";
    for (const PropEntry& e : entries) {
        // The closing tab opens the map field even when the map list is empty, keeping every item
        // line at 12 fields.
        text += "I\t" + std::to_string(e.kind) + "\t" + std::to_string(e.group) + "\t" + e.name + "\t" + e.key + "\t" +
                e.texture + "\t" + std::to_string(e.triangles) + "\t" + std::to_string(e.occurrences) + "\t" +
                format_size(e.size.x) + "\t" + format_size(e.size.y) + "\t" + format_size(e.size.z) + "\t";
        for (size_t i = 0; i < e.maps.size(); ++i) {
            if (i) text.push_back(',');
            text += std::to_string(e.maps[i]);
        }
        text.push_back('\n');
    }
    std::error_code ec;
    fs::path target = utf8_path(path);
    // A failure to create the folder is ignored here; it shows up as a failed write below.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    std::string why;
    // Only success is reported and the text in why is dropped; after a failed write the maps are
    // simply read again on the next start.
    return write_file_atomically(path, text, why) == FileWriteResult::ok;
}

// ---------------------------------------------------------------------------
// [SECTION] Start, workers, poll, merge
// ---------------------------------------------------------------------------
// One worker per core (at most 8): the workers run below the interface's
// priority, so the GUI thread still gets its frame on a busy machine.
int prop_worker_count(unsigned hardware_threads) {
    // 0 means the count is unknown and gives 2. Example: 16 threads give 8 workers, 4 give 4.
    const int n = hardware_threads == 0 ? 2 : int(std::min(hardware_threads, 64u));
    return std::min(n, 8);
}

namespace {

// Workers claim maps through next_map, so each map index goes to one worker, which writes only its
// own results slot. stop is checked between maps, so a stop waits for each worker's current map.
void worker_main(PropLibrary* props) {
    lower_thread_priority();
    const int32_t count = int32_t(props->map_assets.size());
    for (;;) {
        if (props->stop.load()) return;
        int32_t i = props->next_map.fetch_add(1);
        if (i >= count) return;
        MapPropResult& result = props->results[size_t(i)];
        try {
            std::vector<uint8_t> bytes;
            // The index passed down is clamped to 65535, the largest an entry can store.
            if (read(props->map_assets[size_t(i)], bytes))
                result = build_map_props(bytes, props->map_assets[size_t(i)].path, uint16_t(std::min(i, 65535)));
            else
                result.error = "the map file could not be read";
        } catch (const std::bad_alloc&) {
            result = MapPropResult{};
            result.error = "too large to read (out of memory)";
        }
        // done_maps rises after the result is written, so when done reaches total every slot holds
        // its final result.
        props->done_maps.fetch_add(1);
    }
}

bool has_map(const PropEntry& e, uint16_t i) { return std::find(e.maps.begin(), e.maps.end(), i) != e.maps.end(); }

// Order: pending model and texture entries first, then map objects joined by shape, then map-use
// marks from textures and model references, then search keys and the sort. by_key and by_shape
// hold positions in props.entries, so they must be used before the sort moves entries.
void merge(PropLibrary& props, const AssetLibrary& library) {
    props.entries = std::move(props.pending);
    props.pending.clear();
    std::unordered_map<std::string, size_t> by_key;
    // by_key covers only the pending entries, so texture and model-reference notes mark models and
    // textures but never objects; for a repeated normalised key the first entry is kept.
    for (size_t i = 0; i < props.entries.size(); ++i) by_key.emplace(normalise_path(props.entries[i].key), i);
    std::unordered_map<std::string, size_t> by_shape;
    props.skipped.clear();
    // One line per failed map, in map order: its file name, ": ", then the error text.
    for (size_t i = 0; i < props.results.size(); ++i)
        if (!props.results[i].error.empty() && i < props.maps.size())
            props.skipped.push_back(file_name(props.maps[i]) + ": " + props.results[i].error);
    for (size_t i = 0; i < props.results.size(); ++i) {
        // Indices past 65535 cannot be recorded in an entry's map list.
        const bool recordable = i <= 65535;
        const uint16_t index = uint16_t(std::min<size_t>(i, 65535));
        MapPropResult& r = props.results[i];
        for (PropEntry& object : r.objects) {
            char suffix[96];
            // The shape key is the normalised dominant texture, the triangle count and each size
            // divided by 8 and truncated. Example: sizes 250, 80 and 1200 give 31, 10 and 150, so
            // a copy 252 wide on another map counts as the same shape.
            std::snprintf(suffix, sizeof suffix, "|%u|%d|%d|%d", object.triangles, int(object.size.x * 0.125f),
                          int(object.size.y * 0.125f), int(object.size.z * 0.125f));
            std::string shape = normalise_path(object.texture) + suffix;
            auto it = by_shape.find(shape);
            if (it != by_shape.end()) {
                PropEntry& e = props.entries[it->second];
                // The first occurrence stays the entry, with its name, key and size; later ones
                // only raise occurrences and add their map once.
                ++e.occurrences;
                if (recordable && !has_map(e, index)) e.maps.push_back(index);
            } else {
                // Past index 65535 a map cannot be named by a 16-bit index, so a new object from
                // such a map keeps no map list.
                if (!recordable) object.maps.clear();
                by_shape.emplace(std::move(shape), props.entries.size());
                props.entries.push_back(std::move(object));
            }
        }
        if (!recordable) continue;
        auto note = [&](const std::string& text) {
            const AssetRef* asset = nullptr;
            // An exact path lookup first, then find_texture; a text that finds no asset, or an
            // asset without a pending entry, is ignored.
            if (const AssetRef* exact = find(library, text)) asset = exact;
            else asset = find_texture(library, text);
            if (!asset) return;
            auto entry = by_key.find(normalise_path(asset->path));
            if (entry == by_key.end()) return;
            PropEntry& e = props.entries[entry->second];
            if (!has_map(e, index)) e.maps.push_back(index);
        };
        for (const std::string& t : r.textures) note(t);
        for (const std::string& m : r.model_refs) note(m);
    }
    // Results and map copies are freed once merged; nothing reads them after this.
    props.results.clear();
    props.map_assets.clear();
    for (PropEntry& e : props.entries) set_search_key(e);
    // Sorted by kind, then name, then most triangles first; stable_sort keeps entries that tie in
    // the order built above.
    std::stable_sort(props.entries.begin(), props.entries.end(), [](const PropEntry& a, const PropEntry& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.name != b.name) return a.name < b.name;
        return a.triangles > b.triangles;
    });
}

bool begins_with_any(const std::string& s, std::initializer_list<std::string_view> prefixes) {
    // True at the first listed prefix that s begins with.
    for (std::string_view p : prefixes)
        if (begins(s, p)) return true;
    return false;
}

// Models (props and "QV-" weapons) and textures outside the interface
// groups, in library order, waiting for the merge.
void collect_pending(PropLibrary& props, const AssetLibrary& library) {
    for (const AssetRef& e : library.entries) {
        // Only entries whose extension is exactly "LTB" are models here, and stems holding
        // "MOTION" are skipped.
        if (e.ext != "LTB") continue;
        const std::string stem = file_stem(e.path);
        const std::string STEM = ascii::upper(stem);
        if (STEM.size() > 5 && contains(STEM, "MOTION")) continue;
        // A weapon model counts only when its upper-cased stem starts with "QV-"; such models
        // always go to the weapons group.
        const bool qv = e.category == kCategoryWeapons && STEM.size() > 2 && begins(STEM, "QV-");
        if (e.category != kCategoryProps && !qv) continue;
        PropEntry p;
        p.kind = kPropModel;
        p.key = e.path;
        p.name = !e.table_name.empty() ? e.table_name.str() : title_name(stem);
        // Models are classified from stem and catalog group; with PropRule::model and sizes of 0,
        // no keyword means Other.
        p.group = qv ? uint8_t(kGroupWeapons) : classify_prop(stem + " " + e.group.str(), 0, PropRule::model, 0);
        props.pending.push_back(std::move(p));
    }
    for (const AssetRef& e : library.entries) {
        if (e.category != kCategoryTextures) continue;
        // Textures in groups starting with any of these prefixes stay out of the prop library.
        if (begins_with_any(e.group, {"Item icons", "Kill marks", "Name cards", "Sprays", "Achievements", "Map icons",
                                      "Loading screens", "Clan marks", "Interface"}))
            continue;
        PropEntry p;
        p.kind = kPropTexture;
        p.key = e.path;
        std::string name = file_name(e.path);
        size_t dot = name.rfind('.');
        // Only the last extension is dropped, so "a.b.dtx" becomes "a.b".
        p.name = dot == std::string::npos ? name : name.substr(0, dot);
        // Textures whose group starts with "Weapons" go to the weapons group; the rest are
        // classified from their path keywords.
        p.group = (e.group.size() > 6 && begins(e.group, "Weapons"))
                      ? uint8_t(kGroupWeapons)
                      : uint8_t(classify_prop(prop_keywords(e.path), 0, PropRule::texture, 0));
        props.pending.push_back(std::move(p));
    }
}

}  // namespace

// Joining the workers here keeps them from running after the library they point to is gone.
PropLibrary::~PropLibrary() { stop_prop_library(*this); }

void stop_prop_library(PropLibrary& props) {
    // Workers finish their current map before they see stop; it stays set until start_prop_library
    // clears it.
    props.stop.store(true);
    for (std::thread& t : props.workers)
        if (t.joinable()) t.join();
    props.workers.clear();
    props.running = false;
}

void start_prop_library(PropLibrary& props, const AssetLibrary& library, const std::string& data_folder) {
    // The workers must be gone before the vectors they use are cleared below.
    stop_prop_library(props);
    props.entries.clear();
    props.maps.clear();
    props.pending.clear();
    props.map_assets.clear();
    props.results.clear();
    props.skipped.clear();
    props.ready = false;
    props.running = false;
    props.done_maps.store(0);
    props.total_maps.store(0);
    props.next_map.store(0);
    props.stop.store(false);
    clear_kept_map(props.kept_map);

    // props.maps follows library order, and map_assets below uses the same filter and order, so
    // results[i], map_assets[i] and maps[i] describe the same map, and entry map indices point
    // into this list.
    for (const AssetRef& e : library.entries)
        if (e.category == kCategoryMaps) props.maps.push_back(e.path);

    // A valid cache makes the model and texture entries and the map copies
    // unnecessary: it already holds the merged result.
    props.cache_key = prop_cache_key(library.entries.size(), props.maps);
    props.cache_path = data_folder.empty() ? std::string() : prop_cache_path(data_folder, library.root);
    // On a hit the entries come straight from the file; no workers start, and poll_prop_library
    // returns false because running stays false.
    if (!props.cache_path.empty() && read_prop_cache(props.cache_path, props.cache_key, props.maps, props.entries)) {
        props.ready = true;
        props.status = std::to_string(props.entries.size()) + " props and textures";
        return;
    }
    // The pending list built next is then the only source of models and textures for merge.
    props.entries.clear();

    props.map_assets.reserve(props.maps.size());
    for (const AssetRef& e : library.entries)
        if (e.category == kCategoryMaps) props.map_assets.push_back(e);
    collect_pending(props, library);

    // results is sized before the workers start, so they only assign into existing slots.
    props.results.assign(props.maps.size(), MapPropResult{});
    // total_maps is stored before any worker runs, so a poll cannot see done reach total early;
    // with no maps both are 0 and the first poll merges at once.
    props.total_maps.store(int32_t(props.maps.size()));
    props.running = true;
    props.status = "Reading the maps for props...";
    const int workers =
        props.worker_override > 0 ? props.worker_override : prop_worker_count(std::thread::hardware_concurrency());
    // Each worker gets a pointer to props, which must keep its address until stop_prop_library
    // joins them.
    for (int w = 0; w < workers; ++w) props.workers.emplace_back(worker_main, &props);
}

// Called per frame; returns true once, on the poll that finds every map done, after merging and
// writing the cache. While maps remain it only updates the status text.
bool poll_prop_library(PropLibrary& props, const AssetLibrary& library) {
    if (!props.running) return false;
    const int32_t done = props.done_maps.load();
    const int32_t total = props.total_maps.load();
    props.status = "Reading the maps for props: " + std::to_string(done) + " / " + std::to_string(total);
    if (done < total) return false;
    // By now every worker has run past the last map and is leaving; joining first means merge
    // reads results no thread still writes.
    stop_prop_library(props);
    merge(props, library);
    // A failed cache write is not reported; the next start reads the maps again.
    if (!props.cache_path.empty()) write_prop_cache(props.cache_path, props.cache_key, props.maps, props.entries);
    props.ready = true;
    props.status = std::to_string(props.entries.size()) + " props and textures";
    return true;
}

// Linear search over normalised paths; -1 when the path is not a listed map, which
// effective_map_filter turns into -3.
int map_index_of(const PropLibrary& props, const std::string& path) {
    const std::string key = normalise_path(path);
    for (size_t i = 0; i < props.maps.size(); ++i)
        if (normalise_path(props.maps[i]) == key) return int(i);
    return -1;
}

// ---------------------------------------------------------------------------
// [SECTION] Catalog list
// ---------------------------------------------------------------------------
bool write_prop_catalog_list(const PropLibrary& props, const std::string& path, std::string* reason) {
    ReplacingWrite w;
    std::string why;
    if (!begin_replacing_file(path, w, why, WriteMode::text)) {
        if (reason) *reason = why;
        return false;
    }
    std::FILE* f = w.file;
    for (const PropEntry& e : props.entries) {
        std::string maps;
        for (uint16_t i : e.maps) {
            // Indices past the map list are left out instead of giving an empty name.
            if (i >= props.maps.size()) continue;
            std::string name = file_name(props.maps[i]);
            // Cut at the first dot, so "dm_city.wld" and "dm_city.v2.wld" both give "dm_city".
            size_t dot = name.find('.');
            if (dot != std::string::npos) name.erase(dot);
            if (!maps.empty()) maps.push_back(',');
            maps += name;
        }
        std::fprintf(f, "%s\t%s\t%s\t%s\t%s\t%u\t%u\t%.0f %.0f %.0f\t%s\n", prop_kind_name(e.kind),
                     prop_group_name(e.group), e.name.c_str(), e.key.c_str(), e.texture.c_str(), e.triangles,
                     e.occurrences, double(e.size.x), double(e.size.y), double(e.size.z), maps.c_str());
    }
    // A write that failed on the way (a full disk) leaves the stream's
    // error flag, which the finish reports.
    if (!finish_replacing_file(w, false, why)) {
        if (reason) *reason = why;
        return false;
    }
    return true;
}
