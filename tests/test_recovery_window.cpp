// Recovery after a killed run, end to end: the kestrome binary on the demo
// map on a real window (real_window.h), driven from outside. A prop is
// dragged from the Props browser onto the stage, the recovery copy appears,
// the process is killed (SIGKILL; TerminateProcess on Windows); the next
// start lists the copy in the
// "Recovered edits" dialog, Enter restores it, and the prop is back on the
// stage as an unsaved edit that the copy keeps protecting.
//
// Skipped with a message when the tools real_window.h needs are missing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "edit/map_edit_file.h"
#include "real_window.h"

namespace {

using realwindow::Geometry;
using realwindow::RealWindow;
using realwindow::sleep_ms;
namespace fs = std::filesystem;

// The recovery copies in the data folder.
std::vector<fs::path> copies_in(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".kst") out.push_back(it->path());
    return out;
}

size_t props_in(const fs::path& copy) {
    MapEdit doc;
    std::string message;
    return load_map_edit_file(copy.string(), doc, message) ? doc.edits.props.size() : 0;
}

// Pixels near the warning amber (#E8B650) in the part of the status line
// where "N edits, not saved" is written while edits are unsaved (left of
// the frame rate, which turns amber too when frames are slow).
int unsaved_mark(const Image& img, const Geometry& g) {
    int n = 0;
    for (int y = g.y + g.h - 18; y < g.y + g.h; ++y)
        for (int x = g.x + g.w * 55 / 100; x < g.x + g.w * 85 / 100; ++x) {
            if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
            const uint8_t* p = &img.pixels[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
            if (std::abs(p[0] - 0xE8) < 30 && std::abs(p[1] - 0xB6) < 30 && std::abs(p[2] - 0x50) < 30) ++n;
        }
    return n;
}

TEST_F(RealWindow, AKilledRunsEditsAreRestoredAtTheNextStart) {
    fs::path demo = fs::path(KESTROME_BINARY_DIR) / "demo";
    ASSERT_TRUE(fs::exists(demo / "Maps.rez")) << "the demo game folder is missing";
    const fs::path recovery = dir / "local" / "Kestrome" / "recovery";
    const std::vector<std::string> env = {"LOCALAPPDATA=" + (dir / "local").string(), "HOME=" + dir.string(),
                                          "LSAN_OPTIONS=detect_leaks=0"};  // the GL driver's leaks

    // 1. The demo map, then the Props browser from the rail.
    start({KESTROME_EXE, "--root", demo.string(), "--open", "TD_Courtyard.dat"}, env, dir / "first.log");
    ASSERT_TRUE(find_window()) << "no window appeared\n" << program_state(dir / "first.log");
    Geometry g = geometry();
    ASSERT_GT(g.w, 1000);
    const int cx = g.x + g.w / 2, cy = g.y + g.h / 2;
    auto map_shown = [&](const Image& img) {
        return img.width > 0 && share(img, cx - 100, cy - 50, cx + 100, cy + 50, 0x0A, 0x0A, 0x0C) < 0.5;
    };
    ASSERT_TRUE(map_shown(shot_until("map", 60, map_shown))) << "the demo map did not appear";
    // "Props" on the rail, clicked again until the rail shows it chosen (its
    // button filled with the accent, a pink tint): a click that lands while
    // the first frames of the map are still slow can be lost.
    auto props_chosen = [&](const Image& img) {
        int n = 0;
        for (int y = g.y + 102; y < g.y + 138; ++y)
            for (int x = g.x + 10; x < g.x + 46; ++x) {
                if (x >= img.width || y >= img.height) continue;
                const uint8_t* p = &img.pixels[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
                if (p[0] > p[1] + 15) ++n;
            }
        return n > 400;
    };
    auto open_props = [&] {
        for (int i = 0; i < 5 && !props_chosen(shot("rail")); ++i) {
            click_at(g.x + 28, g.y + 120);
            shot_until("rail", 10, props_chosen);
        }
    };
    open_props();
    // The first prop row (its thumbnail on the panel's background) once the
    // prop library is built.
    const int row_x = g.x + 150, row_y = g.y + 232;
    auto rows_shown = [&](const Image& img) {
        return share(img, g.x + 70, row_y - 18, g.x + 118, row_y + 18, 0x0F, 0x0F, 0x12) < 0.5;
    };
    ASSERT_TRUE(rows_shown(shot_until("props", 60, rows_shown))) << "no prop rows appeared";
    EXPECT_EQ(unsaved_mark(shot("before"), g), 0);
    EXPECT_TRUE(copies_in(recovery).empty()) << "a copy without edits";

    // 2. Drag the first prop onto the middle of the stage: an unsaved edit,
    //    copied at once.
    drag(row_x, row_y, cx, cy + 60);
    for (int i = 0; i < 300 && copies_in(recovery).empty(); ++i) sleep_ms(200);
    std::vector<fs::path> copies = copies_in(recovery);
    ASSERT_EQ(copies.size(), 1u) << "no recovery copy after the drop";
    const fs::path copy = copies[0];
    EXPECT_EQ(props_in(copy), 1u);
    EXPECT_GT(unsaved_mark(shot("placed"), g), 20) << "the status line does not show an unsaved edit";

    // 3. Killed: no clean close, so the copy stays.
    kill_program();
    ASSERT_TRUE(fs::exists(copy));

    // 4. The next start lists it; Enter restores it (the only copy).
    start({KESTROME_EXE, "--root", demo.string()}, env, dir / "second.log");
    ASSERT_TRUE(find_window()) << "no window appeared on the second start\n" << program_state(dir / "second.log");
    g = geometry();
    // The dialog's background (#14171D) in the middle of the window.
    auto dialog_shown = [&](const Image& img) {
        return share(img, cx - 200, cy - 10, cx + 200, cy + 10, 0x14, 0x17, 0x1D) > 0.3;
    };
    ASSERT_TRUE(dialog_shown(shot_until("dialog", 60, dialog_shown))) << "the recovery dialog did not appear";
    key("Return");
    Image restored = shot_until("restored", 60, [&](const Image& img) { return map_shown(img) && !dialog_shown(img); });
    ASSERT_TRUE(map_shown(restored)) << "the map did not open on Restore";
    EXPECT_GT(unsaved_mark(restored, g), 20) << "the restored edit is not an unsaved edit";
    EXPECT_TRUE(fs::exists(copy)) << "the copy went before the edits were saved";

    // 5. The restored prop is an edit of the open document: a second drop
    //    makes the same copy hold both (within the 30 seconds between copies).
    open_props();
    ASSERT_TRUE(rows_shown(shot_until("props2", 60, rows_shown))) << "no prop rows on the second start";
    drag(row_x, row_y, cx - 120, cy + 60);
    size_t n = 0;
    for (int i = 0; i < 200 && (n = props_in(copy)) < 2; ++i) sleep_ms(250);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(copies_in(recovery).size(), 1u);
}

}  // namespace
