#include "app/map_rays.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/memory.h"

struct MapRaysJob {
    std::atomic<bool> done{false};
    RayTree tree;  // written by the worker before `done`
    double ms = 0;
};

namespace {

void retire(MapRays& rays) {
    if (rays.worker.joinable()) {
        rays.retired.push_back(std::move(rays.worker));
        rays.retired_jobs.push_back(rays.job);
    }
    rays.job.reset();
    rays.tree.reset();
}

void join_finished_retired(MapRays& rays) {
    for (std::size_t i = 0; i < rays.retired.size();) {
        if (rays.retired_jobs[i]->done.load()) {
            rays.retired[i].join();
            rays.retired.erase(rays.retired.begin() + std::ptrdiff_t(i));
            rays.retired_jobs.erase(rays.retired_jobs.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

// Takes the finished tree of the job (its worker joined); the build's
// working lists are freed by then and handed back to the system.
void install(MapRays& rays) {
    rays.tree = std::make_unique<RayTree>(std::move(rays.job->tree));
    rays.build_ms = rays.job->ms;
    // Built from the positions as built: version 0 never matches a map
    // whose edits were applied, so the first query refits.
    rays.tree->vertices_version = UINT64_MAX;
    rays.job.reset();
    release_free_memory();
}

}  // namespace

MapRays::~MapRays() {
    if (worker.joinable()) worker.join();
    for (std::thread& t : retired) t.join();
}

void start_map_rays(MapRays& rays, const OpenMap& map) {
    retire(rays);
    join_finished_retired(rays);
    if (!map.open) return;
    auto job = std::make_shared<MapRaysJob>();
    // The worker gets its own copies: the positions as built (the first
    // install refits them to the shown ones) and the ranges' sky flags.
    std::vector<Vec3> positions = vertex_positions(map.scene.vertices);
    std::vector<DrawRange> ranges = map.scene.ranges;
    std::vector<int32_t> range_of = map.lists.range_of_triangle;
    rays.job = job;
    rays.worker = std::thread([job, positions = std::move(positions), ranges = std::move(ranges),
                               range_of = std::move(range_of)] {
        auto start = std::chrono::steady_clock::now();
        job->tree = build_ray_tree(positions, ranges, range_of, 2);
        job->ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        job->done.store(true);
    });
}

void stop_map_rays(MapRays& rays) {
    retire(rays);
    join_finished_retired(rays);
}

bool poll_map_rays(MapRays& rays) {
    join_finished_retired(rays);
    if (!rays.job || !rays.job->done.load()) return false;
    rays.worker.join();
    install(rays);
    return true;
}

const RayTree* map_rays_current(MapRays& rays, OpenMap& map, bool wait) {
    if (!map.open || map.showing_original) return nullptr;
    if (!rays.tree && rays.job && wait && rays.worker.joinable()) {
        rays.worker.join();
        rays.job->done.store(true);
        install(rays);
    }
    poll_map_rays(rays);
    if (!rays.tree) return nullptr;
    if (rays.tree->vertices_version != map.lists.vertices_version) {
        if (!refit_ray_tree(*rays.tree, shown_vertices(map.scene, map.lists))) return nullptr;
        rays.tree->vertices_version = map.lists.vertices_version;
    }
    return rays.tree.get();
}

const RayTree* map_rays_shown(const MapRays& rays, const OpenMap& map) {
    if (!map.open || map.showing_original || !rays.tree) return nullptr;
    if (rays.tree->vertices_version != map.lists.vertices_version) return nullptr;
    if (rays.tree->triangle_total != shown_vertices(map.scene, map.lists).size() / 3) return nullptr;
    return rays.tree.get();
}
