// Hostile and oversized maps: a lightmap triangle whose reach spans the
// whole lattice builds a bounded scene and opens; a map whose scene does not
// fit in memory fails to open with its reason and is skipped by the prop
// library's builder, and the program goes on. (The memory cases run in a
// child process under an address-space limit, which the sanitizer build's
// shadow memory cannot live with, so they skip there.)
#include <gtest/gtest.h>

#include "sanitized_build.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/map_open_flow.h"
#include "base/log.h"
#include "base/settings.h"
#include "catalog/prop_library.h"
#include "fixtures/world_writer.h"
#include "platform/gpu.h"
#include "scene/map_open.h"
#include "scene/map_scene.h"

using namespace fixtures;

namespace {

// A floor lit by a lightmap section, one of whose lightmap triangles spans
// from -1e30 to 1e30 on every axis (a few changed bytes in a real map do
// this): its reach covers 2^21 fine cells per axis.
std::vector<uint8_t> huge_lightmap_triangle_world() {
    WorldFileSpec spec;
    RenderNode& node = spec.world.render_nodes.emplace_back();
    std::vector<Tri> lit = quad({0, 0, 0}, {256, 0, 0}, {0, 0, 256});
    lit.push_back({{{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}, {1e30f, -1e30f, 0}}});
    const size_t lm = add_section(node, "", 2, lit);
    set_lightmap(node.sections[lm], 2, 2, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});
    add_section(node, "Tex/Floor.dtx", 4, quad({0, 0, 0}, {256, 0, 0}, {0, 0, 256}));
    add_section(node, "Tex/Wall.dtx", 4, quad({0, 0, 0}, {256, 0, 0}, {0, 128, 0}));
    spec.objects.push_back({"GameStartPoint", "Start1", {1, 2, 3}, true});
    return write_world(spec);
}

// A map of `triangles` triangles over three shared vertices.
std::vector<uint8_t> many_triangle_world(uint32_t triangles) {
    WorldFileSpec spec;
    RenderNode& node = spec.world.render_nodes.emplace_back();
    RenderSection& s = node.sections.emplace_back();
    s.texture = "Tex/Floor.dtx";
    s.shader = 4;
    s.triangle_count = triangles;
    node.vertices = {make_vertex({0, 0, 0}), make_vertex({64, 0, 0}), make_vertex({0, 0, 64})};
    node.triangles.assign(triangles, WorldTriangle{{0, 1, 2}});
    return write_world(spec);
}

// The memory cases need a child process under a memory limit. Windows has
// no fork, and a job object's memory limit (the Windows way) is not enforced
// under Wine, where the Windows build's tests run: they skip there.
#ifdef _WIN32
constexpr const char* kNoMemoryLimit =
    "needs a forked child under an address-space limit (no fork on Windows; Wine ignores job memory limits)";
#else
constexpr const char* kNoMemoryLimit = nullptr;
#endif

// Runs `body` in a child process whose address space may grow by at most
// `headroom` bytes; returns its exit code (-1 when it did not exit).
template <class Body>
int run_with_memory_limit(size_t headroom, Body body) {
#ifdef _WIN32
    (void)headroom;
    (void)body;
    return -1;
#else
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        size_t used = 0;
        std::ifstream statm("/proc/self/statm");
        statm >> used;  // pages of address space
        used *= size_t(sysconf(_SC_PAGESIZE));
        const rlimit limit{used + headroom, used + headroom};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(90);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace

TEST(HostileMaps, LightmapTriangleSpanningTheLatticeBuildsABoundedSceneAndOpens) {
    const std::vector<uint8_t> bytes = huge_lightmap_triangle_world();
    World world;
    ASSERT_TRUE(read_world(bytes.data(), bytes.size(), world, nullptr));
    const MapScene scene = build_map_scene(world, true, true);
    EXPECT_EQ(scene.triangle_count, 4u);  // the two textured quads
    EXPECT_EQ(scene.vertices.size(), 12u);
    ASSERT_EQ(scene.lightmaps.size(), 1u);
    EXPECT_EQ(scene.lightmaps[0].pixels.size(), 16u);

    gpu_init_null();
    OpenMap map;
    set_batch_run(true);
    ASSERT_TRUE(open_map(map, bytes.data(), bytes.size(), "worlds/td_crash.dat")) << map.scene.status;
    EXPECT_EQ(map.lists.pieces.size(), 1u);  // the floor and the wall share an edge
    EXPECT_EQ(map.objects.size(), 1u);
    close_open_map(map);

    const MapPropResult props = build_map_props(bytes, "worlds/td_crash.dat", 0);
    EXPECT_EQ(props.error, "");
}

TEST(HostileMaps, MapTooLargeForMemoryFailsToOpenWithItsReason) {
    if (kSanitized) GTEST_SKIP() << "an address-space limit cannot hold the sanitizer's shadow memory";
    if (kNoMemoryLimit) GTEST_SKIP() << kNoMemoryLimit;
    // 600,000 triangles: a 7 MB file whose scene needs about 60 MB of
    // vertices and as much again for the lists.
    const std::vector<uint8_t> bytes = many_triangle_world(600000);
    gpu_init_null();
    set_batch_run(true);
    const int code = run_with_memory_limit(48u << 20, [&] {
        App app;
        const OpenMap& map = app.map;
        clear_log();
        if (open_map_bytes(app, bytes, "worlds/td_huge.dat")) return 1;
        if (map.open || map.scene.status != kMapTooLargeMessage) return 2;
        if (log_count() == 0 || log_entry(log_count() - 1).text != std::string("td_huge.dat: ") + kMapTooLargeMessage)
            return 3;
        // The program goes on: a small map opens afterwards.
        const std::vector<uint8_t> small = many_triangle_world(10);
        if (!open_map_bytes(app, small, "worlds/td_small.dat")) return 4;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST(HostileMaps, PropLibrarySkipsAMapTooLargeForMemory) {
    if (kSanitized) GTEST_SKIP() << "an address-space limit cannot hold the sanitizer's shadow memory";
    if (kNoMemoryLimit) GTEST_SKIP() << kNoMemoryLimit;
    const std::vector<uint8_t> bytes = many_triangle_world(600000);
    const int code = run_with_memory_limit(48u << 20, [&] {
        const MapPropResult r = build_map_props(bytes, "worlds/td_huge.dat", 0);
        if (r.error != "too large to build (out of memory)") return 1;
        if (!r.objects.empty() || !r.textures.empty()) return 2;
        const MapPropResult small = build_map_props(many_triangle_world(10), "worlds/td_small.dat", 1);
        return small.error.empty() ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
}
