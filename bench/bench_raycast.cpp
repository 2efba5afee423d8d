// The ray tree on the generated map of about 1,000,000 triangles, against
// Intel Embree on the same triangles and the same rays in the same run
// (when Embree is installed; without it only the tree's own figures are
// reported):
//   BM_RayTreeBuild      building the tree on both cores, and Embree's scene
//                        commit (its default build, on its own threads);
//                        counter build_ratio = ours / Embree's (goal <= 3);
//                        gui_copy_ms is what the GUI thread pays at open (the
//                        positions copied for the background build)
//   BM_RaysCoherent      a camera's view, 512 x 512 rays, on both cores;
//                        counter rays_ratio = our rays/s / Embree's (goal >= 1/3)
//   BM_RaysIncoherent    random origins and directions inside the map
//   BM_ViewshedSpawn     a 512 x 512 viewshed from a spot at eye height, in
//                        rays per second of the tree
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "bench_export_support.h"
#include "scene/analysis.h"
#include "scene/raycast.h"

#ifdef KESTROME_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

OpenMap& bench_open_map() { return bench_export::bench_map(false).map; }

// Built on first use and held through a pointer that is never deleted, so the tree stays valid
// until exit whatever the order of static destruction; every ray benchmark shares it.
const RayTree& bench_tree() {
    static RayTree* tree = [] {
        OpenMap& map = bench_open_map();
        return new RayTree(build_ray_tree(vertex_positions(map.scene.vertices), map.scene.ranges,
                                          map.lists.range_of_triangle, 2));
    }();
    return *tree;
}

// The view only points into the open map's scene and lists, so it stays valid as long as that map
// does.
MapView bench_view() {
    OpenMap& map = bench_open_map();
    MapView v;
    v.scene = &map.scene;
    v.edited_vertices = &shown_vertices(map.scene, map.lists);
    v.piece_of_triangle = &map.lists.piece_of_triangle;
    return v;
}

// A camera over the map's near edge looking at its middle, 512 x 512 rays.
std::vector<Ray> coherent_rays() {
    const MapScene& s = bench_open_map().scene;
    Vec3 centre = (s.bounds_min + s.bounds_max) * 0.5f;
    // Eye 400 units above the map's top and 300 in front of its near z edge, centred in x.
    Vec3 eye{centre.x, s.bounds_max.y + 400, s.bounds_min.z - 300};
    Vec3 f = normalised(centre - eye);
    // Right is up x forward and up is forward x right, an orthonormal camera basis as long as
    // forward is not vertical.
    Vec3 r = normalised(cross(Vec3{0, 1, 0}, f));
    Vec3 u = cross(f, r);
    std::vector<Ray> rays;
    const int n = 512;
    rays.reserve(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Pixel centres mapped to (-1, 1), with y flipped so row 0 is the top: x=0 gives
            // 0.5/512*2-1 = -0.998; the 0.6 scale sets the field of view.
            float sx = (float(x) + 0.5f) / n * 2 - 1, sy = 1 - (float(y) + 0.5f) / n * 2;
            rays.push_back({eye, normalised(f + r * (sx * 0.6f) + u * (sy * 0.6f))});
        }
    return rays;
}

std::vector<Ray> incoherent_rays() {
    const MapScene& s = bench_open_map().scene;
    // A fixed seed gives the same rays every run, so our tree and Embree are timed on identical
    // rays.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> ux(s.bounds_min.x, s.bounds_max.x), uy(s.bounds_min.y, s.bounds_max.y),
        uz(s.bounds_min.z, s.bounds_max.z), ud(-1, 1);
    std::vector<Ray> rays;
    rays.reserve(512 * 512);
    while (rays.size() < 512 * 512) {
        Vec3 d{ud(rng), ud(rng), ud(rng)};
        // Near-zero vectors are redrawn before normalising, so no direction comes from dividing by
        // a tiny length.
        if (length(d) < 0.05f) continue;
        rays.push_back({{ux(rng), uy(rng), uz(rng)}, normalised(d)});
    }
    return rays;
}

// Runs `one(i)` for every ray index on two threads (each its own half, so
// they never write the same cache line); returns seconds.
template <typename F>
double on_two_cores(std::size_t count, F&& one) {
    auto start = Clock::now();
    std::thread other([&] {
        for (std::size_t i = 0; i < count / 2; ++i) one(i);
    });
    for (std::size_t i = count / 2; i < count; ++i) one(i);
    other.join();
    return seconds_since(start);
}

// Builds the hittable list and picks the shown vertices outside the timed part; each ray starts
// with best at 1e30, and a negative result counts as a miss.
double our_rays(const std::vector<Ray>& rays, uint64_t& hits) {
    const RayTree& tree = bench_tree();
    MapView view = bench_view();
    std::vector<uint8_t> hittable = hittable_ranges(view);
    const std::vector<SceneVertex>& v = shown_vertices(bench_open_map().scene, bench_open_map().lists);
    std::vector<int32_t> found(rays.size());
    double s = on_two_cores(rays.size(), [&](std::size_t i) {
        float best = 1e30f;
        found[i] = cast_map_triangle(tree, v, hittable, rays[i], best);
    });
    hits = 0;
    for (int32_t f : found) hits += f >= 0;
    return s;
}

#ifdef KESTROME_HAVE_EMBREE
// Embree scene over the shown vertices as a triangle soup: every three consecutive vertices form
// one triangle.
struct Embree {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    double build_s = 0;
    Embree() {
        device = rtcNewDevice(nullptr);
        const OpenMap& map = bench_open_map();
        const std::vector<SceneVertex>& v = shown_vertices(map.scene, map.lists);
        // Timing starts after device creation and covers scene creation, copying the positions and
        // the commit, stored in build_s.
        auto start = Clock::now();
        scene = rtcNewScene(device);
        RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        std::size_t tris = v.size() / 3;
        auto* pos = static_cast<float*>(
            rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), v.size()));
        auto* idx = static_cast<uint32_t*>(
            rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), tris));
        for (std::size_t i = 0; i < v.size(); ++i) {
            pos[i * 3] = v[i].position.x;
            pos[i * 3 + 1] = v[i].position.y;
            pos[i * 3 + 2] = v[i].position.z;
        }
        // The index buffer is the identity, so primID is the triangle's number in shown-vertex
        // order, the same numbering our tree's results count.
        for (std::size_t i = 0; i < v.size(); ++i) idx[i] = uint32_t(i);
        rtcCommitGeometry(geom);
        rtcAttachGeometry(scene, geom);
        rtcReleaseGeometry(geom);
        rtcCommitScene(scene);
        build_s = seconds_since(start);
    }
    ~Embree() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    double rays(const std::vector<Ray>& rays, uint64_t& hits) {
        std::vector<int32_t> found(rays.size());
        double s = on_two_cores(rays.size(), [&](std::size_t i) {
            // Each ray gets its own context and hit record, so the two threads share only the
            // read-only scene and write different entries of found.
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            RTCRayHit rh;
            rh.ray.org_x = rays[i].origin.x;
            rh.ray.org_y = rays[i].origin.y;
            rh.ray.org_z = rays[i].origin.z;
            rh.ray.dir_x = rays[i].direction.x;
            rh.ray.dir_y = rays[i].direction.y;
            rh.ray.dir_z = rays[i].direction.z;
            rh.ray.tnear = 0.5f;  // the tree's nearest distance
            rh.ray.tfar = 1e30f;
            rh.ray.mask = 0xFFFFFFFFu;
            rh.ray.flags = 0;
            rh.ray.time = 0;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &rh);
            found[i] = rh.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1 : int32_t(rh.hit.primID);
        });
        hits = 0;
        for (int32_t f : found) hits += f >= 0;
        return s;
    }
};
// One scene built on first use and never destroyed, shared by the ray benchmarks.
Embree& embree() {
    static Embree* e = new Embree;
    return *e;
}
#endif

void BM_RayTreeBuild(benchmark::State& state) {
    OpenMap& map = bench_open_map();
    double ours = 0, copy = 0;
    int runs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // The positions and triangle-to-range copy are timed apart as gui_copy_ms, and the tree
        // build alone as build_ms.
        std::vector<Vec3> positions = vertex_positions(map.scene.vertices);
        std::vector<int32_t> ranges = map.lists.range_of_triangle;
        copy += seconds_since(start);
        start = Clock::now();
        RayTree tree = build_ray_tree(positions, map.scene.ranges, ranges, 2);
        ours += seconds_since(start);
        benchmark::DoNotOptimize(tree.nodes.data());
        ++runs;
    }
    state.counters["build_ms"] = ours / runs * 1000;
    state.counters["gui_copy_ms"] = copy / runs * 1000;
    state.counters["triangles"] = double(map.scene.triangle_count);
#ifdef KESTROME_HAVE_EMBREE
    double theirs = 0;
    // Embree is built once per iteration after the loop, each build created and released in turn,
    // so the two sums cover the same number of builds.
    for (int i = 0; i < runs; ++i) {
        Embree e;
        theirs += e.build_s;
    }
    state.counters["embree_build_ms"] = theirs / runs * 1000;
    state.counters["build_ratio"] = ours / theirs;
#endif
}

void rays_benchmark(benchmark::State& state, const std::vector<Ray>& rays) {
    // Builds the tree and the Embree scene before the loop, so their one-time cost stays out of
    // the first iteration.
    bench_tree();
#ifdef KESTROME_HAVE_EMBREE
    embree();
#endif
    double ours = 0, theirs = 0;
    uint64_t our_hits = 0, their_hits = 0;
    int runs = 0;
    // Both structures cast the same rays in each iteration; the hit counts come from the last one.
    for (auto _ : state) {
        ours += our_rays(rays, our_hits);
#ifdef KESTROME_HAVE_EMBREE
        theirs += embree().rays(rays, their_hits);
#endif
        ++runs;
    }
    double n = double(rays.size()) * runs;
    state.counters["rays_per_s"] = n / ours;
    state.counters["hits"] = double(our_hits);
#ifdef KESTROME_HAVE_EMBREE
    state.counters["embree_rays_per_s"] = n / theirs;
    state.counters["embree_hits"] = double(their_hits);
    // Equal to theirs / ours, the same ray count cancelling out.
    state.counters["rays_ratio"] = (n / ours) / (n / theirs);
#else
    (void)theirs;
    (void)their_hits;
#endif
}

void BM_RaysCoherent(benchmark::State& state) {
    // Rays generated once per process and reused by every iteration.
    static const std::vector<Ray> rays = coherent_rays();
    rays_benchmark(state, rays);
}

void BM_RaysIncoherent(benchmark::State& state) {
    static const std::vector<Ray> rays = incoherent_rays();
    rays_benchmark(state, rays);
}

void BM_ViewshedSpawn(benchmark::State& state) {
    const RayTree& tree = bench_tree();
    MapView view = bench_view();
    std::vector<uint8_t> hittable = hittable_ranges(view);
    const MapScene& s = bench_open_map().scene;
    // Eye 8 units off the map's centre in x and z, at eye height above 16.
    Vec3 eye{(s.bounds_min.x + s.bounds_max.x) * 0.5f + 8, 16 + kStandingEyeHeight,
             (s.bounds_min.z + s.bounds_max.z) * 0.5f + 8};
    double total = 0;
    uint64_t rays = 0, seen = 0;
    for (auto _ : state) {
        // The grid is made outside the timing; only compute_viewshed is timed, its returned ray
        // count summed, and seen counted from the last iteration.
        Viewshed shed = viewshed_grid(s, eye, 512, 512);
        auto start = Clock::now();
        rays += compute_viewshed(shed, tree, view, hittable, false, 2);
        total += seconds_since(start);
        seen = 0;
        for (uint8_t st : shed.state) seen += st == viewshed_seen;
    }
    state.counters["rays_per_s"] = double(rays) / total;
    state.counters["samples_seen"] = double(seen);
}

}  // namespace

// Fixed iteration counts keep these long runs short; real time is used since the work runs on two
// threads.
BENCHMARK(BM_RayTreeBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RaysCoherent)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RaysIncoherent)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ViewshedSpawn)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_MAIN();
