// A long session on large maps: the demo game folder with two generated maps
// of about 1,000,000 triangles each added as loose files (with their eight
// 512 x 512 textures), opened through the program's own flows on the null
// GPU device. 50 cycles of: open a map, edit it (move a piece, hide it,
// place a prop, swap a texture), undo, redo, save the .kst, export a glTF
// binary, then the other map next cycle. The allocator is set up as the
// program's main sets it up (tune_allocator).
//
// Each cycle ends at the same point: the map's ray tree installed (waited
// for, as a pick would), so the figures do not depend on how far that
// background build got. The null device's record of calls (a test journal
// the real GPU backends do not keep) is cleared each cycle.
//
// Counters:
//   rss_mb          resident memory after the 2nd cycle (the baseline: both
//                   maps have been open once)
//   rss_drift_pct   the largest distance of any later cycle's resident
//                   memory from that baseline, in percent (goal: within 2);
//                   the two maps differ, so this includes their difference
//   rss_same_map_drift_pct  the same, each cycle against the same map's
//                   first visit (cycle 1 or 2): what a long session adds
//   heap_mb         bytes handed out by the allocator and not given back
//                   after the 2nd cycle (mallinfo2: uordblks + hblkhd,
//                   blocks in its heaps and in mappings of their own), and
//   heap_drift_pct, heap_same_map_drift_pct  as for rss: a leak grows
//                   these, an allocator keeping free memory moves only rss
//   buffers, textures, targets   live GPU objects after the last cycle
//   gpu_steady      1 when every cycle from the 3rd on left exactly the GPU
//                   objects the same map's first visit left, else 0
//   cycle_s         seconds per cycle
//   release_ms      one release_free_memory right after the last map
//                   closed (a whole map's memory just freed), against
//   open_ms         the map open flow's mean time (the point where the
//                   program releases free memory itself)
//
// Every cycle's figures are printed on standard error (resident, heap in
// use, heap held, log lines). Run once (it takes minutes): the figures are
// the point, not the timing. KESTROME_SOAK_CYCLES=N runs N cycles (3 or
// more) instead of 50.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/browse_flows.h"
#include "app/edit_flows.h"
#include "app/map_rays.h"
#include "app/operations.h"
#include "app/stage_access.h"
#include "base/log.h"
#include "edit/undo.h"
#include "fixtures/dtx_writer.h"
#include "fixtures/rez_writer.h"
#include "fixtures/world_writer.h"
#include "library/library_list.h"
#include "platform/gpu.h"
#include "platform/memory.h"
#include "scene/model_loading.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

double resident_mb() {
    long pages_total = 0, pages_resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
        std::fclose(f);
    }
    return double(pages_resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Bytes the allocator has handed out and not had back, and bytes it holds
// from the system (both over every heap and every block of its own mapping).
struct HeapFigures {
    double in_use_mb = 0;
    double held_mb = 0;
};
HeapFigures heap_figures() {
    const struct mallinfo2 m = mallinfo2();
    constexpr double mb = 1024.0 * 1024.0;
    return {double(m.uordblks + m.hblkhd) / mb, double(m.arena + m.hblkhd) / mb};
}

bool run_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The demo folder plus the two large maps and their textures, in a private
// folder removed at the end; LOCALAPPDATA points into it, so the settings
// and caches written are the benchmark's own.
struct SoakFolder {
    fs::path base, root;
    std::string error;
    SoakFolder() {
        base = fs::temp_directory_path() / ("kestrome-bench-soak-" + std::to_string(getpid()));
        root = base / "game";
        fs::create_directories(base / "local");
        setenv("LOCALAPPDATA", (base / "local").c_str(), 1);
        const std::string generator = (fs::path(KESTROME_EXE).parent_path() / "make_demo_game").string();
        if (!run_program({generator, root.string()})) {
            error = "make_demo_game failed";
            return;
        }
        const fs::path worlds = root / "Worlds" / "Bench";
        fs::create_directories(worlds);
        // Two different maps (node counts differ), so the switch rebuilds everything.
        const std::pair<const char*, uint32_t> maps[] = {{"GridA.dat", 400}, {"GridB.dat", 410}};
        for (const auto& [name, nodes] : maps) {
            if (!fixtures::write_bytes((worlds / name).string(),
                                       fixtures::write_world(fixtures::make_grid_world(1000000, nodes, true)))) {
                error = "cannot write the generated map";
                return;
            }
        }
        const fs::path textures = root / "TEX" / "GRID";
        fs::create_directories(textures);
        for (int i = 0; i < 8; ++i) {
            const std::vector<uint8_t> dtx =
                fixtures::write_dtx(fixtures::make_test_image(512, 512, uint8_t(kDtxBgra32 + i % 2)), {});
            if (!fixtures::write_bytes((textures / ("T" + std::to_string(i) + ".DTX")).string(), dtx)) {
                error = "cannot write a texture";
                return;
            }
        }
    }
    ~SoakFolder() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
};

void BM_Soak(benchmark::State& state) {
    SoakFolder folder;
    if (!folder.error.empty()) {
        state.SkipWithError(folder.error.c_str());
        return;
    }
    const char* cycles_env = std::getenv("KESTROME_SOAK_CYCLES");  // fewer cycles while looking into a drift
    const int cycles = cycles_env && std::atoi(cycles_env) >= 3 ? std::atoi(cycles_env) : int(state.range(0));
    gpu_init_null();
    tune_allocator();
    for (auto _ : state) {
        App app;
        CommandLineOptions o;
        o.root = folder.root.string();
        app_init(app, o);
        choose_root(app);
        if (app_begin(app) != -1) {
            state.SkipWithError("the program did not start");
            break;
        }
        for (int i = 0; i < 6000 && !app.prop_library_ready; ++i) {
            app_update_stage(app, 1280, 800, 1.0f);
            app_frame_hooks(app);
            if (!app.prop_library_ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!app.prop_library_ready) {
            state.SkipWithError("the prop library was not ready");
            break;
        }
        const std::string kst = (folder.base / "soak.kst").string();
        const std::string glb = (folder.base / "soak.glb").string();
        std::vector<double> rss, heap, held;
        std::vector<std::size_t> log_lines;
        double open_ms = 0;
        GpuLiveCounts settled[2], last;
        bool steady = true;
        std::string failure;
        const auto start = std::chrono::steady_clock::now();
        for (int cycle = 0; cycle < cycles && failure.empty(); ++cycle) {
            const char* map = cycle % 2 == 0 ? "GridA.dat" : "GridB.dat";
            const int entry = find_by_file_name(app.assets, map);
            const auto open_start = std::chrono::steady_clock::now();
            if (entry < 0 || !open_asset(app, entry) || !app.map.open) {
                failure = std::string("cannot open ") + map;
                break;
            }
            open_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - open_start).count();
            app_update_stage(app, 1280, 800, 1.0f);
            app_frame_hooks(app);

            EditOps ops = app_edit_ops(app);
            if (app.map.lists.pieces.empty() || app.map.scene.materials.empty()) {
                failure = "the map has no pieces";
                break;
            }
            Mat4 moved;
            moved.m[12] = 64;
            record_undo(app.edit);
            set_piece_matrix(ops, 0, moved);
            app.selection = Selection{};
            app.selection.kind = selection_piece;
            app.selection.index = 0;
            bind_selection(ops);
            set_hidden(ops, true);
            if (!place_prop(ops, "/Models/Props/Crate01.LTB", "")) {
                failure = "cannot place the prop";
                break;
            }
            set_texture_swap(ops, app.map.scene.materials[0].texture_name, "/MapTex/Common/Blocker_White.DTX");
            if (!undo(app.edit)) failure = "nothing to undo";
            app_apply_edits(app);
            if (!redo(app.edit)) failure = "nothing to redo";
            app_apply_edits(app);
            app.edit.file_path = kst;
            if (!save_map_edit(app, false)) failure = "the save failed";
            if (!export_map(app, glb)) failure = "the export failed";
            if (!failure.empty()) break;
            if (!map_rays_current(app.rays, app.map, true)) {
                failure = "the ray tree was not built";
                break;
            }
            gpu_null_clear_calls();

            rss.push_back(resident_mb());
            const HeapFigures h = heap_figures();
            heap.push_back(h.in_use_mb);
            held.push_back(h.held_mb);
            log_lines.push_back(log_count());
            last = gpu_live_counts();
            if (cycle < 2) settled[cycle] = last;
            else if (!(last == settled[cycle % 2])) steady = false;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        close_everything(app);
        const auto release_start = std::chrono::steady_clock::now();
        release_free_memory();
        const double release_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - release_start).count();
        clear_prop_models(app.prop_models);
        stop_prop_library(app.props);
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        if (rss.size() < 3) {
            state.SkipWithError("too few cycles to measure a drift");
            break;
        }
        // Against cycle 2; and each cycle against the same map's first visit.
        auto drift = [](const std::vector<double>& v) {
            double worst = 0;
            for (std::size_t i = 2; i < v.size(); ++i) worst = std::max(worst, std::fabs(v[i] - v[1]) / v[1] * 100.0);
            return worst;
        };
        auto same_map_drift = [](const std::vector<double>& v) {
            double worst = 0;
            for (std::size_t i = 2; i < v.size(); ++i)
                worst = std::max(worst, std::fabs(v[i] - v[i % 2]) / v[i % 2] * 100.0);
            return worst;
        };
        for (std::size_t i = 0; i < rss.size(); ++i)
            std::fprintf(stderr, "cycle %2zu  %s  rss %7.1f MB  heap in use %7.1f MB  held %7.1f MB  log %zu lines\n",
                         i + 1, i % 2 == 0 ? "GridA" : "GridB", rss[i], heap[i], held[i], log_lines[i]);
        state.counters["rss_mb"] = rss[1];
        state.counters["rss_drift_pct"] = drift(rss);
        state.counters["rss_same_map_drift_pct"] = same_map_drift(rss);
        state.counters["heap_mb"] = heap[1];
        state.counters["heap_drift_pct"] = drift(heap);
        state.counters["heap_same_map_drift_pct"] = same_map_drift(heap);
        state.counters["buffers"] = double(last.buffers);
        state.counters["textures"] = double(last.textures);
        state.counters["targets"] = double(last.targets);
        state.counters["gpu_steady"] = steady ? 1 : 0;
        state.counters["cycle_s"] = seconds / double(rss.size());
        state.counters["release_ms"] = release_ms;
        state.counters["open_ms"] = open_ms / double(rss.size());
    }
    gpu_shutdown();
}

}  // namespace

BENCHMARK(BM_Soak)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
