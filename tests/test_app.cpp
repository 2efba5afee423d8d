// Run state: root choice, start-up flags, batch step results, screenshot
// countdown and the BMP writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/app.h"
#include "base/log.h"
#include "library/install.h"
#include "test_process.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {


// Tests the run state through free functions on an App: parse_command_line builds the options,
// app_init takes them, choose_root picks the game folder and whether to offer the copy dialog,
// app_begin starts the run and returns -1 to keep going or an exit code, and batch_steps_ready and
// run_batch_steps carry out the command-line steps. Screenshot timing, the BMP writer and the
// frame-time ring are checked on their own. Every command line goes through parse, which puts a
// program name in front as argv[0], as parse_command_line expects.
CommandLineOptions parse(std::vector<const char*> args) {
    args.insert(args.begin(), "kestrome");
    return parse_command_line(int(args.size()), args.data());
}

// Each test gets its own TempDir and points LOCALAPPDATA, HOME and WINEPREFIX at subfolders of it,
// then empties the log and the issue list, so no test sees another's files or messages.
struct AppTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        test_process::set_env("LOCALAPPDATA", (dir.path / "local").string());
        test_process::set_env("HOME", (dir.path / "home").string());
        test_process::set_env("WINEPREFIX", (dir.path / "wine").string());
        clear_log();
        clear_issues();
    }
    void TearDown() override {
        // app_init with a batch step switches the process-wide batch flag on (BeginSetsFlags sees
        // batch_run() true), so it is switched off here or the next test would begin as a batch
        // run.
        set_batch_run(false);
        test_process::unset_env("LOCALAPPDATA");
    }
};

}  // namespace

TEST_F(AppTest, RootChoice) {
    fs::path copy = dir.path / "copy";
    fs::path game = dir.path / "game";
    fs::create_directories(copy);
    fs::create_directories(game);
    std::ofstream(game / "server.dll") << "x";

    // args is the command line; setup_done, data and stored go into the settings before
    // choose_root; root, dialog and dialog_source are what it must produce.
    struct Case {
        std::vector<const char*> args;
        bool setup_done;
        std::string data, stored;
        std::string root;
        bool dialog;
        std::string dialog_source;
    };
    const std::string g = game.string(), c = copy.string(), missing = (dir.path / "gone").string();
    // An explicit --root wins over everything; with setup done and the copy folder present, the
    // copy is the root and no dialog opens.
    const Case cases[] = {
        {{"--root", "/r"}, true, c, g, "/r", false, ""},
        {{}, true, c, g, c, false, ""},
        {{}, false, c, g, "", true, g},                  // copy not set up: offer the old root
        {{}, true, missing, g, "", true, g},             // copy folder gone
        {{}, false, "", c + "/Kestrome Data", "", true, ""},  // own storage is never offered
        {{"--list-library", "x"}, false, "", g, "", false, ""},  // batch: no dialog
        {{"--list-library", "x", "--first-run"}, true, c, g, c, true, g},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args.empty() ? "(none)" : k.args[0]);
        App app;
        app_init(app, parse(k.args));
        app.settings.setup_done = k.setup_done;
        app.settings.data = k.data;
        app.settings.stored_root = app.settings.library_root = k.stored;
        choose_root(app);
        EXPECT_EQ(app.root, k.root);
        EXPECT_EQ(app.open_copy_dialog, k.dialog);
        EXPECT_EQ(app.copy_dialog_source, k.dialog_source);
    }
    // A one-off --root is not what gets remembered.
    App app;
    app_init(app, parse({"--root", "/r"}));
    app.settings.stored_root = g;
    choose_root(app);
    // settings_text writes the settings as key=value lines; after choose_root took /r, the
    // remembered game_folder must still be g.
    EXPECT_NE(settings_text(app.settings).find("game_folder=" + g + "\n"), std::string::npos);
}

TEST_F(AppTest, BeginSetsFlagsLogsAndResetsBatchLayout) {
    App app;
    app_init(app, parse({"--root", "/r", "--open", "m", "--shot", "s.bmp"}));
    EXPECT_TRUE(batch_run());
    // Non-default layout values, which a batch run must put back to LayoutSettings{}.
    app.settings.layout.tray_open = true;
    app.settings.layout.ui_scale = 2.0f;
    choose_root(app);
    // -1 means the run goes on; no_root below gets 2, an exit code that ends the run at once.
    EXPECT_EQ(app_begin(app), -1);
    EXPECT_TRUE(app.settings.layout == LayoutSettings{});
    ASSERT_GE(log_count(), 1u);
    EXPECT_EQ(log_entry(0).text, "Kestrome started");
    EXPECT_EQ(status_line(), "Opening your CrossFire library...");
    EXPECT_TRUE(app.pending_open);
    EXPECT_FALSE(app.steps_done);
    EXPECT_EQ(app.library, LibraryState::loading);

    App interactive;
    app_init(interactive, parse({"--root", "/r"}));
    interactive.settings.layout.tray_open = true;
    choose_root(interactive);
    EXPECT_EQ(app_begin(interactive), -1);
    EXPECT_TRUE(interactive.settings.layout.tray_open);  // kept outside batch runs
    EXPECT_TRUE(interactive.steps_done);
    EXPECT_FALSE(interactive.pending_open);

    App no_root;
    // A batch step with no --root and no stored folder leaves the run without a game folder.
    app_init(no_root, parse({"--list-library", "x"}));
    choose_root(no_root);
    EXPECT_EQ(app_begin(no_root), 2);

    App first_run;
    app_init(first_run, parse({"--shot", "s.bmp", "--first-run"}));
    choose_root(first_run);
    EXPECT_EQ(app_begin(first_run), -1);
    EXPECT_TRUE(first_run.steps_done);  // steps are skipped, the shot is still taken

    // Any other batch step still runs (and so ends the run); without a game
    // folder it cannot, and the run ends at once as any batch run does.
    App first_run_steps;
    app_init(first_run_steps, parse({"--root", "/r", "--list-library", "x", "--shot", "s.bmp", "--first-run"}));
    choose_root(first_run_steps);
    EXPECT_EQ(app_begin(first_run_steps), -1);
    EXPECT_TRUE(first_run_steps.open_copy_dialog);
    EXPECT_FALSE(first_run_steps.steps_done);
    App first_run_no_root;
    app_init(first_run_no_root, parse({"--list-library", "x", "--first-run"}));
    choose_root(first_run_no_root);
    EXPECT_EQ(app_begin(first_run_no_root), 2);
}

TEST_F(AppTest, BatchStepResultCodes) {
    struct Case {
        std::vector<const char*> args;
        bool map_open;
        int start_code;
        int code;
        bool quit;
    };
    // Each case starts with result set to start_code: a --save with no open map turns 0 into 3,
    // while an earlier nonzero result is kept; every case except --shot quits when the steps end.
    const Case cases[] = {
        {{"--list-library", "l.txt"}, false, 0, 0, true},
        {{"--list-catalog", "c.txt"}, false, 0, 0, true},
        {{"--save", "a.kst"}, false, 0, 3, true},
        {{"--list-library", "l.txt"}, false, 3, 3, true},  // a failed --open decides
        {{"--save", "a.kst"}, false, 2, 2, true},          // only when no earlier step failed
        {{"--shot", "s.bmp"}, false, 0, 3, false},        // keeps running for the screenshot
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0]);
        App app;
        app_init(app, parse(k.args));
        app.map.open = k.map_open;
        app.result = k.start_code;
        app.library = LibraryState::loaded;
        app.prop_library_ready = true;
        // With the library loaded and the prop library ready the steps may run; once run they are
        // done, and batch_steps_ready turns false so they do not run again.
        ASSERT_TRUE(batch_steps_ready(app));
        run_batch_steps(app);
        EXPECT_EQ(app.result, k.code);
        EXPECT_EQ(app.quit, k.quit);
        EXPECT_TRUE(app.steps_done);
        EXPECT_FALSE(batch_steps_ready(app));
    }
}

TEST_F(AppTest, StepsWaitForTheLibraryTheOpenAndThePropLibrary) {
    App app;
    // Readiness needs the library loaded and no open pending, and with --drop also the prop
    // library; each condition is met in turn and only the last makes it true.
    app_init(app, parse({"--drop", "chair", "--open", "m"}));
    app.pending_open = true;
    app.library = LibraryState::loading;
    EXPECT_FALSE(batch_steps_ready(app));
    app.library = LibraryState::loaded;
    EXPECT_FALSE(batch_steps_ready(app));
    app.pending_open = false;
    EXPECT_FALSE(batch_steps_ready(app));  // --drop waits for the prop library
    app.prop_library_ready = true;
    EXPECT_TRUE(batch_steps_ready(app));
}

TEST_F(AppTest, IssuesArePrintedAtTheEndOfTheSteps) {
    add_issue("Prop: model missing");
    App app;
    app_init(app, parse({"--list-library", "l.txt"}));
    app.library = LibraryState::loaded;
    // run_batch_steps prints each issue added earlier to stderr as one "issue: " line.
    testing::internal::CaptureStderr();
    run_batch_steps(app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "issue: Prop: model missing\n");
}

TEST_F(AppTest, ScreenshotCountsDownElevenQualifyingFramesAndAThirdOfASecond) {
    App app;
    app_init(app, parse({"--shot", "s.bmp"}));
    // Judging by the calls below, a frame counts only with its first two flags false and the third
    // true; before the steps are done no countdown starts.
    app.steps_done = false;
    EXPECT_FALSE(screenshot_frame(app, false, false, true));
    EXPECT_EQ(app.shot_countdown, -1);
    app.steps_done = true;
    app.map.open = true;
    EXPECT_FALSE(screenshot_frame(app, false, false, false));  // textures still streaming
    EXPECT_EQ(app.shot_countdown, -1);
    int frames = 0;
    for (;;) {
        // At 40 ms a frame, eleven frames make 440 ms, past the 350 ms the fades need, so here the
        // count alone decides when the capture comes.
        app_record_frame_time(app, 0.04);
        if (screenshot_frame(app, false, false, true)) break;
        ++frames;
        // Frames that do not qualify leave the countdown alone.
        EXPECT_FALSE(screenshot_frame(app, true, false, true));
        ASSERT_LT(frames, 100);
    }
    EXPECT_EQ(frames, 11);  // the first sets 11, then ten count down, the eleventh captures

    // Fast frames: the interface's fades need 350 ms of frame time, so 1 ms
    // frames wait for it after the count is done.
    app.shot_countdown = -1;
    frames = 0;
    for (;;) {
        app_record_frame_time(app, 0.001);
        if (screenshot_frame(app, false, false, true)) break;
        ++frames;
        ASSERT_LT(frames, 1000);
    }
    EXPECT_EQ(frames, 350);

    // An empty image counts as a failed capture: the run ends with result_shot_failed.
    Image empty;
    finish_screenshot(app, empty, true);
    EXPECT_EQ(app.result, result_shot_failed);
    EXPECT_TRUE(app.quit);
}

TEST_F(AppTest, BmpLayout) {
    Image img;
    img.resize(3, 2);
    for (int i = 0; i < 6; ++i) {
        img.pixels[i * 4 + 0] = uint8_t(10 * i + 1);  // R
        img.pixels[i * 4 + 1] = uint8_t(10 * i + 2);  // G
        img.pixels[i * 4 + 2] = uint8_t(10 * i + 3);  // B
        // Alpha 7 does not appear in the file, which stores 24 bits a pixel.
        img.pixels[i * 4 + 3] = 7;
    }
    fs::path p = dir.path / "shot.bmp";
    ASSERT_TRUE(write_bmp(p.string(), img));
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    // Reads a little-endian 32-bit field at a byte offset, as BMP headers store them.
    auto u32 = [&](int at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; };
    const uint32_t row = 12;  // 9 bytes padded to 12
    ASSERT_EQ(b.size(), 54 + row * 2);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // Offset 2 is the file size: 54 header bytes (14 file header, 40 info header) plus two 12-byte
    // rows, 78.
    EXPECT_EQ(u32(2), 54 + row * 2);
    EXPECT_EQ(u32(10), 54u);
    // Info header: size 40, width 3, height 2 (positive, so rows run bottom-up), one plane, 24
    // bits, compression 0, image size 24, and 2835 pixels per metre both ways (about 72 dpi).
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 3u);
    EXPECT_EQ(u32(22), 2u);
    EXPECT_EQ(b[26] | b[27] << 8, 1);
    EXPECT_EQ(b[28] | b[29] << 8, 24);
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(u32(34), row * 2);
    EXPECT_EQ(u32(38), 2835u);
    EXPECT_EQ(u32(42), 2835u);
    // Bottom row (pixels 3..5) first, each blue, green, red, then padding.
    const std::vector<uint8_t> first_row = {33, 32, 31, 43, 42, 41, 53, 52, 51, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.begin() + 66), first_row);
    EXPECT_EQ(b[66], 3);  // top-left pixel's blue

    // An empty image and a folder that does not exist both make write_bmp fail.
    EXPECT_FALSE(write_bmp(p.string(), Image{}));
    EXPECT_FALSE(write_bmp((dir.path / "no" / "x.bmp").string(), img));
}

TEST_F(AppTest, FrameTimesWrapAround120) {
    App app;
    // Times go in as seconds and are kept as ms; 121 writes into 120 slots put the last one, 0.05
    // s = 50 ms, back in slot 0 and leave frame_index at 1.
    for (int i = 0; i < 121; ++i) app_record_frame_time(app, i == 120 ? 0.05 : 0.016);
    EXPECT_EQ(app.frame_index, 1);
    EXPECT_FLOAT_EQ(app.frame_ms[0], 50.0f);
    EXPECT_FLOAT_EQ(app.frame_ms[1], 16.0f);
}
