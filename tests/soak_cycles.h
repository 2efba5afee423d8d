// The long session the soak tests run in process on the demo game folder,
// on whichever GPU device the caller started (the null backend, or the GL
// device of a window): 50 cycles of opening a map, editing it (move, hide,
// place a prop, swap a texture), undo, redo, save, export and switching to
// the other map. From the third cycle on, the live GPU buffers, textures and
// targets, the open files and the threads are exactly what they were after
// the same map's first cycle: nothing a cycle makes outlives it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/browse_flows.h"
#include "app/edit_flows.h"
#include "app/map_rays.h"
#include "app/operations.h"
#include "base/log.h"
#include "edit/undo.h"
#include "library/library_list.h"
#include "platform/gpu.h"
#include "test_process.h"

namespace soak {

namespace fs = std::filesystem;

// Entries of a /proc/self folder (open files, threads); -1 where there is none.
// A Windows build has none of its own: under Wine the path reaches the Wine
// process's folder, whose open files come and go with Wine's own caches.
inline long entries_of(const char* folder) {
#ifdef _WIN32
    (void)folder;
    return -1;
#else
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return -1;
    long n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
#endif
}

struct Counts {
    GpuLiveCounts gpu;
    long files = 0;
    long threads = 0;
    bool operator==(const Counts&) const = default;
};

inline Counts counts_now() { return Counts{gpu_live_counts(), entries_of("/proc/self/fd"), entries_of("/proc/self/task")}; }

inline std::string describe(const Counts& c) {
    return "buffers " + std::to_string(c.gpu.buffers) + ", textures " + std::to_string(c.gpu.textures) +
           ", targets " + std::to_string(c.gpu.targets) + ", files " + std::to_string(c.files) + ", threads " +
           std::to_string(c.threads);
}

// Runs the cycles on the demo folder `demo` (its game folder), writing the
// .kst and the export into `work`. The GPU device must be started.
inline void run_cycles(const fs::path& demo, const fs::path& work, int cycles) {
    clear_issues();
    clear_log();
    App app;
    CommandLineOptions o;
    o.root = demo.string();
    app_init(app, o);  // interactive: no batch steps
    choose_root(app);
    ASSERT_EQ(app_begin(app), -1);
    for (int i = 0; i < 2000 && !app.prop_library_ready; ++i) {
        app_update_stage(app, 1280, 800, 1.0f);
        app_frame_hooks(app);
        if (!app.prop_library_ready) test_process::sleep_ms(5);
    }
    ASSERT_TRUE(app.prop_library_ready);

    const std::string kst = (work / "soak.kst").string();
    const std::string glb = (work / "soak.glb").string();
    Counts settled[2];  // after the first visit of each map (the two hold different textures)
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const char* map = cycle % 2 == 0 ? "TD_COURTYARD.DAT" : "TM_WAREHOUSE.DAT";
        const int entry = find_by_file_name(app.assets, map);
        ASSERT_GE(entry, 0) << map;
        ASSERT_TRUE(open_asset(app, entry));
        ASSERT_TRUE(app.map.open) << map;
        app_update_stage(app, 1280, 800, 1.0f);
        app_frame_hooks(app);

        EditOps ops = app_edit_ops(app);
        ASSERT_FALSE(app.map.lists.pieces.empty());
        Mat4 moved;
        moved.m[12] = 64;
        record_undo(app.edit);
        set_piece_matrix(ops, 0, moved);
        app.selection = Selection{};
        app.selection.kind = selection_piece;
        app.selection.index = 0;
        bind_selection(ops);
        set_hidden(ops, true);
        ASSERT_TRUE(place_prop(ops, "/Models/Props/Crate01.LTB", ""));
        set_texture_swap(ops, app.map.scene.materials[0].texture_name, "/MapTex/Common/Blocker_White.DTX");
        ASSERT_TRUE(undo(app.edit));
        app_apply_edits(app);
        ASSERT_TRUE(redo(app.edit));
        app_apply_edits(app);

        app.edit.file_path = kst;
        ASSERT_TRUE(save_map_edit(app, false)) << (log_count() ? log_entry(log_count() - 1).text : "");
        ASSERT_TRUE(export_map(app, glb));
        EXPECT_FALSE(app.edit.dirty);

        // The map's ray tree is built on a thread of its own while the cycle
        // runs; wait for it so the thread count does not depend on timing.
        map_rays_current(app.rays, app.map, true);
        const Counts now = counts_now();
        if (cycle < 2) {
            settled[cycle] = now;
        } else {
            EXPECT_EQ(now, settled[cycle % 2])
                << "now " << describe(now) << "; after this map's first visit " << describe(settled[cycle % 2]);
        }
    }
    close_everything(app);
    clear_prop_models(app.prop_models);
    stop_prop_library(app.props);
}

}  // namespace soak
