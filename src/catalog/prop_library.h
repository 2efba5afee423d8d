// Prop library: everything a user can drop into a map.
//
// Three sources: the prop models of the game (LTB assets of the Props
// category and "QV-" weapon models), every texture outside the interface
// groups, and the map objects found by reading every map once (pieces of 6
// to 6000 triangles and 8 to 8000 units, one entry per distinct shape). Each
// entry has a plain name, a group ("Vegetation", "Crates & containers", ...),
// its size and the maps it is found in.
//
// Building: `start_prop_library` (GUI thread, after each library install)
// collects the models and textures, then either reads the cache file
// "props-<hash>.tsv" in the data folder (ready at once) or starts
// one worker per core (at most 8, below the interface's priority). Each worker takes map
// indices from an atomic counter, reads and parses its map without
// lightmaps, groups it into pieces, and fills the one MapPropResult of that
// index; nothing else is shared, so no lock is needed. `poll_prop_library`
// (GUI thread, once per frame) reports progress and, when every map is done,
// joins the workers, merges the results (repeated shapes collapse into one
// entry), writes the cache and sets `ready`.
//
// `stop_prop_library` must be called before the asset library the workers
// read from is replaced (open_library) and before a game files copy starts;
// the caller also clears `ready` there. The destructor stops a running build.
//
// Ownership: one PropLibrary lives in the application state. It also keeps
// the last map read for "piece:" model names (see scene/model_loading.h),
// dropped by every start.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "formats/math_types.h"
#include "library/piece_key.h"
#include "scene/model_loading.h"

struct AssetLibrary;
struct AssetRef;

enum PropKind : uint8_t { kPropModel = 0, kPropObject = 1, kPropTexture = 2 };

enum PropGroup : uint8_t {
    kGroupVegetation = 0,
    kGroupVehicles = 1,
    kGroupBuildings = 2,
    kGroupCrates = 3,
    kGroupBarriers = 4,
    kGroupFurniture = 5,
    kGroupSigns = 6,
    kGroupLights = 7,
    kGroupIndustrial = 8,
    kGroupTerrain = 9,
    kGroupWeapons = 10,
    kGroupSmallObjects = 11,
    kGroupOther = 12,
};
constexpr int kPropGroupCount = 13;

// "model", "object", "texture"; "" outside 0..2.
const char* prop_kind_name(int kind);
// "Vegetation" ... "Other"; "" outside 0..12.
const char* prop_group_name(int group);

struct PropEntry {
    uint8_t kind = kPropModel;
    uint8_t group = kGroupOther;
    std::string name;
    std::string key;       // asset path, or the piece key of the first occurrence
    std::string texture;   // map objects: the dominant texture as the map stores it
    uint32_t triangles = 0;
    uint32_t occurrences = 0;
    Vec3 size;             // map objects: bounding-box extents
    std::vector<uint16_t> maps;  // indices into PropLibrary::maps, in order added, no duplicates
    std::string search_key;      // lower case of name + " " + key + " " + texture
};

// What one worker found in one map.
struct MapPropResult {
    std::vector<PropEntry> objects;        // kind 1, piece order
    std::vector<std::string> textures;     // visible materials' texture names, material order
    std::vector<std::string> model_refs;   // "....ltb" references in the raw bytes, file order
    std::string error;  // why the map gave no objects (unreadable, not a world, too large to build); empty when built
};

struct PropLibrary {
    std::vector<std::string> maps;        // asset paths of the Maps category, library order
    std::vector<AssetRef> map_assets;     // the workers' own copies; cleared by merge / cache read
    std::vector<PropEntry> entries;       // the finished library (valid while `ready`)
    std::vector<PropEntry> pending;       // model and texture entries waiting for the merge
    std::vector<MapPropResult> results;   // one per map, each written by one worker
    std::vector<std::string> skipped;     // "<map file>: <reason>" per map that failed, filled by the merge

    std::atomic<int32_t> next_map{0};
    std::atomic<int32_t> done_maps{0};
    std::atomic<int32_t> total_maps{0};
    std::atomic<bool> stop{false};
    bool running = false;
    bool ready = false;
    std::string status;
    std::string cache_key;
    std::string cache_path;
    std::vector<std::thread> workers;

    // Worker count to use instead of prop_worker_count(hardware threads) when
    // above 0 (tests and benchmarks).
    int worker_override = 0;
    // The map kept for "piece:" model names; cleared by start.
    KeptPieceMap kept_map;

    PropLibrary() = default;
    PropLibrary(const PropLibrary&) = delete;
    PropLibrary& operator=(const PropLibrary&) = delete;
    ~PropLibrary();
};

// Stops any build, empties everything, collects maps, models and textures,
// then reads the cache in `data_folder` (ready at once) or starts the workers.
// `data_folder` empty: no cache is read or written.
void start_prop_library(PropLibrary& props, const AssetLibrary& library, const std::string& data_folder);

// Once per frame. While running, refreshes `status`; when every map is done,
// stops the workers, merges, writes the cache, sets `ready` and returns true
// (once). Otherwise false. `library` must be the one given to start.
bool poll_prop_library(PropLibrary& props, const AssetLibrary& library);

// Sets `stop`, joins every worker, empties `workers`, clears `running`.
void stop_prop_library(PropLibrary& props);

// The number of workers a build starts on this machine: one per core, at
// most 8 (2 when the core count is unknown). They run at a lower priority.
int prop_worker_count(unsigned hardware_threads);

// Index in `maps` of a path (compared after normalise_path), or -1.
int map_index_of(const PropLibrary& props, const std::string& path);

// --- text rules ---------------------------------------------------------------

// The runs of letters a-z (after lower-casing), in order.
std::vector<std::string> letter_tokens(std::string_view text);

// "Wall_Brick-02a" -> "Wall brick a": words from '_', '-' and spaces, digits
// dropped, first letter upper case, the rest lower.
std::string title_name(std::string_view text);

// The keywords of a texture or model path: the folder after "mapobject",
// then the stem's words that are not stop words, not single letters, not
// folder names and not repeated; joined with spaces.
std::string prop_keywords(const std::string& path);

// A map object's name from its dominant texture.
std::string piece_name(const std::string& texture);

enum class PropRule { map_object, model, texture };
// The group of a text by the keyword table (first matching row wins); with
// no match, map objects are grouped by size, models and textures are Other.
uint8_t classify_prop(std::string_view text, float largest, PropRule rule, float smallest);

// The model references in a map file's raw bytes (texts ending ".ltb").
std::vector<std::string> scan_model_refs(const uint8_t* bytes, size_t size);

// What one worker does with one map's bytes (exposed for tests and
// benchmarks): parse, build the scene, group it and collect the candidates.
// `map_index` is recorded in each object's `maps`. A map that cannot be used
// gives no objects and textures and says why in `error` ("the map file is
// empty", "map geometry: <world reader message>", "too large to build
// (out of memory)"); its model references are still collected. Never throws.
MapPropResult build_map_props(const std::vector<uint8_t>& bytes, const std::string& map_path, uint16_t map_index);

// --- cache --------------------------------------------------------------------

// "props-" + decimal FNV-1a of the lower-cased root + ".tsv" in `data_folder`.
std::string prop_cache_path(const std::string& data_folder, const std::string& root);
// The cache's validity key for a library: "4-<entries>-<hash of the map paths>".
std::string prop_cache_key(size_t entry_count, const std::vector<std::string>& maps);
// Reads the cache into `entries` when it is valid for `key` and `maps`
// (every map index of every entry below the number of maps).
bool read_prop_cache(const std::string& path, const std::string& key, const std::vector<std::string>& maps,
                     std::vector<PropEntry>& entries);
// Writes through a temporary file renamed over the old one. False on failure.
bool write_prop_cache(const std::string& path, const std::string& key, const std::vector<std::string>& maps,
                      const std::vector<PropEntry>& entries);

// --- listing ------------------------------------------------------------------

// The --list-catalog file: one line per entry. False when the file cannot be
// opened (nothing is written then) or written in full; `reason`, when given,
// then holds the system's reason.
bool write_prop_catalog_list(const PropLibrary& props, const std::string& path, std::string* reason = nullptr);
