#include "scene/map_open.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "formats/world.h"
#include "platform/large_pages.h"
#include "platform/memory.h"
#include "scene/map_scene_gpu.h"

void close_open_map(OpenMap& map) {
    clear_map_scene(map.scene);
    map.lists = MapSceneLists{};
    map.objects.clear();
    map.asset_path.clear();
    map.display_name.clear();
    map.edited_title.clear();
    map.showing_original = false;
    map.open = false;
}

namespace {

// The open itself. `owned`, when given, holds the bytes and is emptied as
// soon as they are parsed, so that the file's bytes, the parsed world and the
// built scene are never all held at once; the order of the steps keeps the
// largest lists apart for the same reason: the world goes before the pieces
// are grouped, and the grouping's scratch before the upload.
bool open_map_from(OpenMap& map, const uint8_t* bytes, size_t size, std::vector<uint8_t>* owned,
                   const std::string& asset_path) {
    close_open_map(map);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    // Every list here is bounded by a multiple of the file's size, but a
    // large enough file can still ask for more memory than there is: such a
    // map fails to open like a broken one, with its reason.
    try {
        std::string error;
        {
            World world;
            if (!read_world(bytes, size, world, &error)) {
                map.scene.status = "map geometry: " + error;
                return false;
            }
            map.objects = scan_world_objects(bytes, size);
            if (owned) std::vector<uint8_t>().swap(*owned);
            const ViewOptions options = map.scene.options;
            map.scene = build_map_scene(world, true, true, threads);
            map.scene.options = options;
        }
        release_free_memory();  // the world's lists, before the grouping and the upload allocate
        if (!map.scene.vertices.empty()) map.lists = derive_map_lists(map.scene, threads);
        if (!upload_built_scene(map.scene)) {
            // Keep the message, drop the rest: a failed open leaves the map closed.
            const std::string status = map.scene.status;
            close_open_map(map);
            map.scene.status = status;
            return false;
        }
    } catch (const std::bad_alloc&) {
        close_open_map(map);
        map.scene.status = kMapTooLargeMessage;
        return false;
    }
    map.asset_path = asset_path;
    map.display_name = map_display_name(asset_path);
    map.edited_title = map.display_name + " (edited)";
    map.open = true;
    return true;
}

}  // namespace

bool open_map(OpenMap& map, const uint8_t* bytes, size_t size, const std::string& asset_path) {
    return open_map_from(map, bytes, size, nullptr, asset_path);
}

bool open_map(OpenMap& map, std::vector<uint8_t>&& bytes, const std::string& asset_path) {
    const bool ok = open_map_from(map, bytes.data(), bytes.size(), &bytes, asset_path);
    std::vector<uint8_t>().swap(bytes);  // also when the world did not read
    return ok;
}

std::vector<int32_t> piece_texture_indices(const OpenMap& map, size_t piece) {
    std::vector<int32_t> out;
    if (piece >= map.lists.piece_triangles.size()) return out;
    for (uint32_t triangle : map.lists.piece_triangles[piece]) {
        if (triangle >= map.lists.range_of_triangle.size()) continue;
        int32_t range = map.lists.range_of_triangle[triangle];
        if (range < 0 || size_t(range) >= map.scene.ranges.size()) continue;
        out.push_back(map.scene.ranges[size_t(range)].material);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool write_piece_list(const OpenMap& map, const std::string& path, std::string* reason) {
    ReplacingWrite w;
    std::string why;
    if (!begin_replacing_file(path, w, why, WriteMode::text)) {
        if (reason) *reason = why;
        return false;
    }
    FILE* f = w.file;
    const MapScene& scene = map.scene;
    const std::vector<Piece>& pieces = map.lists.pieces;
    std::fprintf(f, "map %s  triangles %u  pieces %zu  objects %zu\n", map.display_name.c_str(),
                 unsigned(scene.triangle_count), pieces.size(), map.objects.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        std::fprintf(f, "piece %zu tris %u centre %.3f %.3f %.3f size %.1f %.1f %.1f tex", i,
                     unsigned(p.triangle_count), double((p.min.x + p.max.x) / 2), double((p.min.y + p.max.y) / 2),
                     double((p.min.z + p.max.z) / 2), double(p.max.x - p.min.x), double(p.max.y - p.min.y),
                     double(p.max.z - p.min.z));
        for (int32_t t : piece_texture_indices(map, i)) std::fprintf(f, " %d", t);
        std::fputc('\n', f);
    }
    for (size_t i = 0; i < scene.materials.size(); ++i)
        std::fprintf(f, "texture %zu %s\n", i, scene.materials[i].texture_name.c_str());
    for (const MapObject& o : map.objects)
        std::fprintf(f, "object %d %s %.3f %.3f %.3f\n", int(o.index), o.name.c_str(), double(o.position.x),
                     double(o.position.y), double(o.position.z));
    if (!finish_replacing_file(w, false, why)) {
        if (reason) *reason = why;
        return false;
    }
    return true;
}
