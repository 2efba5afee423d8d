// A long session on large maps: the demo game folder with two generated maps
// of about 1,000,000 triangles each added as loose files (with their eight
// 512 x 512 textures), opened through the program's own flows on the null
// GPU device. 50 cycles of: open a map, edit it (move a piece, hide it,
// place a prop, swap a texture), undo, redo, save the .kst, export a glTF
// binary, then the other map next cycle.
//
// Counters:
//   rss_mb          resident memory after the 2nd cycle (the baseline: both
//                   maps have been open once)
//   rss_drift_pct   the largest distance of any later cycle's resident
//                   memory from that baseline, in percent (goal: within 2)
//   heap_drift_pct  the same for the bytes the allocator has handed out and
//                   not had back (mallinfo2's uordblks): memory the program
//                   holds, whatever the allocator keeps around it. A leak
//                   grows this; an allocator settling moves only rss.
//   trimmed_rss_mb  resident memory after the last cycle once malloc_trim
//                   has handed the allocator's free pages back
//   buffers, textures, targets   live GPU objects after the last cycle
//   gpu_steady      1 when every cycle from the 3rd on left exactly the GPU
//                   objects the same map's first visit left, else 0
//   cycle_s         seconds per cycle
//
// Run once (it takes minutes): the figures are the point, not the timing.
// KESTROME_SOAK_TRACE=1 prints every cycle's figures; KESTROME_SOAK_CYCLES=N
// runs N cycles instead of 50.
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
#include "app/operations.h"
#include "app/stage_access.h"
#include "base/log.h"
#include "edit/undo.h"
#include "fixtures/dtx_writer.h"
#include "fixtures/rez_writer.h"
#include "fixtures/world_writer.h"
#include "library/library_list.h"
#include "platform/gpu.h"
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

double heap_in_use_mb() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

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
        std::vector<double> rss, heap;
        std::vector<std::size_t> log_lines;
        GpuLiveCounts settled[2], last;
        bool steady = true;
        std::string failure;
        const auto start = std::chrono::steady_clock::now();
        for (int cycle = 0; cycle < cycles && failure.empty(); ++cycle) {
            const char* map = cycle % 2 == 0 ? "GridA.dat" : "GridB.dat";
            const int entry = find_by_file_name(app.assets, map);
            if (entry < 0 || !open_asset(app, entry) || !app.map.open) {
                failure = std::string("cannot open ") + map;
                break;
            }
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

            rss.push_back(resident_mb());
            heap.push_back(heap_in_use_mb());
            log_lines.push_back(log_count());
            last = gpu_live_counts();
            if (cycle < 2) settled[cycle] = last;
            else if (!(last == settled[cycle % 2])) steady = false;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        close_everything(app);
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
        auto drift = [](const std::vector<double>& v) {
            double worst = 0;
            for (std::size_t i = 2; i < v.size(); ++i) worst = std::max(worst, std::fabs(v[i] - v[1]) / v[1] * 100.0);
            return worst;
        };
        malloc_trim(0);
        state.counters["rss_mb"] = rss[1];
        state.counters["rss_drift_pct"] = drift(rss);
        state.counters["heap_mb"] = heap[1];
        state.counters["heap_drift_pct"] = drift(heap);
        state.counters["last_rss_mb"] = rss.back();
        state.counters["trimmed_rss_mb"] = resident_mb();
        state.counters["buffers"] = double(last.buffers);
        state.counters["textures"] = double(last.textures);
        state.counters["targets"] = double(last.targets);
        state.counters["gpu_steady"] = steady ? 1 : 0;
        state.counters["cycle_s"] = seconds / double(rss.size());
        if (std::getenv("KESTROME_SOAK_TRACE")) {
            for (std::size_t i = 0; i < rss.size(); ++i)
                std::fprintf(stderr, "cycle %2zu  rss %8.1f MB  heap %8.1f MB  log %zu lines\n", i + 1, rss[i],
                             heap[i], log_lines[i]);
        }
    }
    gpu_shutdown();
}

}  // namespace

BENCHMARK(BM_Soak)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
