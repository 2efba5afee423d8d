// The real kestrome binary in batch and storage runs, headless: a temporary
// data folder, SDL's offscreen driver, no display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/help_text.h"
#include "test_process.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int code = -1;       // exit code, -1 when the process did not exit normally
    std::string err;     // standard error
    std::string out;     // standard output
};

struct CliRun : ::testing::Test {
    fs::path dir;
    int timeout_seconds = 180;
    void SetUp() override {
        dir = test_process::make_temp_folder("/tmp/kestrome-cli-XXXXXX");
        fs::create_directories(dir / "home");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // `video_driver` is SDL's driver for the run; a name SDL does not know makes
    // any attempt to open a window fail at once.
    RunResult run(const std::vector<std::string>& args, const std::string& video_driver = "offscreen") {
        test_process::ProgramOptions o;
        o.cwd = dir;
        o.drop_env = {"DISPLAY", "WAYLAND_DISPLAY", "WINEPREFIX"};
#ifdef _WIN32
        // Wine draws the window on the X server it was started with.
        o.drop_env = {};
#endif
        o.set_env = {"LOCALAPPDATA=" + (dir / "local").string(), "HOME=" + (dir / "home").string(),
                     "SDL_VIDEODRIVER=" + video_driver,
                     "LSAN_OPTIONS=detect_leaks=0"};  // as test_process::batch_run_options says
        o.out = dir / "stdout.txt";
        o.err = dir / "stderr.txt";
        std::vector<std::string> all = {KESTROME_EXE};
        all.insert(all.end(), args.begin(), args.end());
        RunResult r;
        test_process::Started p = test_process::start_program(all, o);
        // A run that does not end within the limit is a fault of its own:
        // it is ended and reported as -2.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
        while (!test_process::finished(p, r.code)) {
            if (std::chrono::steady_clock::now() >= end) {
                test_process::kill_program(p);
                r.code = -2;
                break;
            }
            test_process::sleep_ms(50);
        }
        r.err = test_process::read_text(o.err);
        r.out = test_process::read_text(o.out);
        return r;
    }
};

}  // namespace

TEST_F(CliRun, HelpAndVersionPrintAndExitWithoutAWindow) {
    // With no usable video driver, anything that tried to open the window would end with 1.
    RunResult r = run({"--help"}, "no-such-driver");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, help_text());
    EXPECT_EQ(r.err, "");
    // Wins over a bad number and any run kind; unknown arguments around it are skipped.
    r = run({"file.kst", "--select-piece", "x", "--list-library", "out.txt", "--help"}, "no-such-driver");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, help_text());
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    r = run({"--version"}, "no-such-driver");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, version_text());
    EXPECT_FALSE(fs::exists(dir / "local" / "Kestrome" / "settings.ini"));
#ifndef _WIN32
    // Without either, the same run does try the window and fails. (Direct3D
    // cannot be made to fail from outside: on Windows this run would start.)
    r = run({"file.kst"}, "no-such-driver");
    EXPECT_EQ(r.code, 1);
#endif
}

TEST_F(CliRun, BatchRunWithoutAGameFolderEndsWith2) {
    RunResult r = run({"--list-library", "out.txt"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "No CrossFire folder: pass --root <folder>, or copy the game files once\n");
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    // A batch run never writes the settings file.
    EXPECT_FALSE(fs::exists(dir / "local" / "Kestrome" / "settings.ini"));
}

TEST_F(CliRun, RootAsLastArgumentCountsAsNoRoot) {
    RunResult r = run({"--list-library", "out.txt", "--root"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "No CrossFire folder: pass --root <folder>, or copy the game files once\n");
}

TEST_F(CliRun, StorageRunWithoutRoot) {
    RunResult r = run({"--estimate", "X"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--estimate / --copy-to need --root <CrossFire folder>\n");
}

TEST_F(CliRun, NonDecimalNumbersEndTheRunBeforeItStarts) {
    RunResult r = run({"--select-piece", "twelve", "--root", dir.string(), "--test-pick"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--select-piece twelve: not a whole decimal number\n");
    r = run({"--drop", "chair@left", "--root", dir.string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--drop chair@left"), std::string::npos) << r.err;
}

TEST_F(CliRun, HeadlessBatchRunWithARootStartsAndEndsCleanly) {
    fs::create_directories(dir / "game");
    RunResult r = run({"--root", (dir / "game").string(), "--list-library", "out.txt"});
    // The window, the OpenGL context and the GUI started offscreen (code 1
    // would mean they did not), and the run ended through the main loop:
    // either the library loaded and the list was written, or the loader's
    // failure ended the run with 2.
    ASSERT_NE(r.code, -1) << r.err;
    EXPECT_EQ(r.err.find("OpenGL 3.3 could not start"), std::string::npos) << r.err;
    if (r.code == 0)
        EXPECT_TRUE(fs::exists(dir / "out.txt"));
    else
        EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_FALSE(fs::exists(dir / "local" / "Kestrome" / "settings.ini"));
}

TEST_F(CliRun, FirstRunScreenshotIsWrittenHeadless) {
    RunResult r = run({"--first-run", "--shot", "shot.bmp"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::ifstream in(dir / "shot.bmp", std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    int32_t w = 0, h = 0;
    std::memcpy(&w, &b[18], 4);
    std::memcpy(&h, &b[22], 4);
    EXPECT_GE(w, 1100);
    EXPECT_GE(h, 680);
    EXPECT_EQ(b.size(), 54u + std::size_t((3 * w + 3) & ~3) * std::size_t(h));
    // A first run shows the copy dialog, so the bottom-left pixel is the
    // status line's background #0F0F12 under the modal dimming: #08090C
    // (blue, green, red in the file), give or take one step of blending.
    EXPECT_NEAR(uint8_t(b[54]), 0x0C, 1);
    EXPECT_NEAR(uint8_t(b[55]), 0x09, 1);
    EXPECT_NEAR(uint8_t(b[56]), 0x08, 1);
}

// Batch runs that used to hang, report a failure as success or read any
// text as numbers: each ends, with its code and a line that says why.
TEST_F(CliRun, BatchStepsEndWithTheirCodeAndSayWhy) {
    const std::string demo = (fs::path(KESTROME_BINARY_DIR) / "demo").string();
    ASSERT_TRUE(fs::exists(fs::path(demo) / "Maps.rez")) << "the demo game folder is missing";
    const std::string missing = (dir / "no-such-folder" / "list.txt").string();
    const std::string map = "TD_Courtyard.dat";
    const std::string no_folder = "No CrossFire folder: pass --root <folder>, or copy the game files once\n";
#ifdef _WIN32
    const std::string no_such_folder = ": ";  // then the system's own words
#else
    const std::string no_such_folder = ": No such file or directory\n";
#endif
    const std::string bad_camera = ": give five decimal numbers separated by \",\": x,y,z,yaw,pitch\n";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;      // a line standard error holds; empty: no "could not" line at all
        std::string written;  // a file in the run's folder the run has written; empty: none
    };
    std::vector<Case> cases = {
        // --first-run with a batch step: the steps run and the run ends.
        {{"--root", demo, "--first-run", "--list-library", "lib.txt"}, 0, "", "lib.txt"},
        {{"--root", demo, "--first-run", "--open", map, "--list-pieces", "pieces.txt"}, 0, "", "pieces.txt"},
        // ... and without a game folder, as any batch run without one.
        {{"--first-run", "--list-library", "lib.txt"}, 2, no_folder, ""},
        // A list that cannot be written is a failed write, with the system's reason.
        {{"--root", demo, "--list-library", missing}, 4,
         "--list-library: could not write " + missing + no_such_folder, ""},
        {{"--root", demo, "--list-catalog", missing}, 4,
         "--list-catalog: could not write " + missing + no_such_folder, ""},
        {{"--root", demo, "--open", map, "--list-pieces", missing}, 4,
         "--list-pieces: could not write " + missing + no_such_folder, ""},
        // --camera takes five finite decimal numbers, or the run does not start.
        {{"--root", demo, "--open", map, "--camera", "nan,nan,nan,0,0", "--list-pieces", "pieces.txt"}, 2,
         "--camera nan,nan,nan,0,0" + bad_camera, ""},
        {{"--root", demo, "--open", map, "--camera", "1,2", "--list-pieces", "pieces.txt"}, 2,
         "--camera 1,2" + bad_camera, ""},
        // --pick-texture needs a selected piece.
        {{"--root", demo, "--open", map, "--pick-texture", "--list-pieces", "pieces.txt"}, 3,
         "--pick-texture: no piece with a texture is selected; choose one with --select-piece\n", "pieces.txt"},
        // The same steps with good values succeed.
        {{"--root", demo, "--open", map, "--select-piece", "0", "--pick-texture", "--camera", "0,100,-50.5,90,-10",
          "--list-pieces", "pieces.txt"},
         0, "", "pieces.txt"},
    };
    // Every other failing code says why on standard error, one case each.
    const std::string no_folder_kst = (dir / "a-folder.kst").string();
    fs::create_directories(no_folder_kst);
    const std::string nowhere = (dir / "no-such-folder").string();
    const std::vector<Case> more = {
        {{"--root", demo, "--list-pieces", "pieces.txt"}, 3, "No map is open for the steps", ""},
        {{"--root", demo, "--open", "NoSuchMap.dat", "--list-pieces", "pieces.txt"}, 3,
         "--open: no map named NoSuchMap.dat", ""},
        {{"--root", demo, "--open", map, "--save", no_folder_kst}, 4, "Write failed: " + no_folder_kst + " (", ""},
        {{"--root", demo, "--open", map, "--export-glb", nowhere + "/map.glb"}, 5,
         "Export failed: cannot write " + nowhere, ""},
        // Without the web page viewer the reason is that, else the folder.
        {{"--root", demo, "--open", map, "--export-html", nowhere + "/map.html"}, 5, "Export failed: ", ""},
        {{"--root", demo, "--open", map, "--shot", nowhere + "/shot.bmp"}, 6, "--shot: could not write " + nowhere, ""},
        {{"--root", demo, "--open", map, "--select-piece", "999999", "--test-pick"}, 7,
         "--test-pick: the pick at the stage's centre did not hit piece 999999", ""},
        {{"--root", demo, "--open", map, "--place", "/Models/Props/NoSuchThing.LTB"}, 8,
         "--place /Models/Props/NoSuchThing.LTB: no prop was placed", ""},
        {{"--root", demo, "--open", map, "--drop", "nothing-like-this"}, 9, "drop: nothing matches nothing-like-this",
         ""},
    };
    cases.insert(cases.end(), more.begin(), more.end());
#ifndef _WIN32
    // A write that fails on the way: a full device.
    cases.push_back({{"--root", demo, "--list-library", "/dev/full"}, 4,
                     "--list-library: could not write /dev/full: No space left on device\n", ""});
#endif
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        for (const char* name : {"lib.txt", "pieces.txt"}) fs::remove(dir / name);
        RunResult r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.err.empty()) {
            EXPECT_EQ(r.err.find("could not"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        if (!c.written.empty()) {
            EXPECT_TRUE(fs::exists(dir / c.written) && fs::file_size(dir / c.written) > 0)
                << c.written << " was not written";
        }
    }
}

// --measure needs nothing; --sightline and --viewshed answer on the demo
// map, and refuse values that are not points or a run without a map.
TEST_F(CliRun, MeasureSightlineAndViewshed) {
    RunResult r = run({"--measure", "0,0,0:300,400,0"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "distance 500.0 units (5.0 m), horizontal 300.0 units, height 400.0 units\n");
    struct Bad {
        std::vector<std::string> args;
        int code;
        const char* err_start;
    } bad[] = {
        {{"--measure", "0,0,0:300,400"}, 2, "--measure 0,0,0:300,400: "},
        {{"--measure", "0,0,0:1,1,1:2,2,2"}, 2, "--measure 0,0,0:1,1,1:2,2,2: "},
        {{"--sightline", "1e3,0,0:0,0,0"}, 2, "--sightline 1e3,0,0:0,0,0: "},
        {{"--viewshed", "0,inf,0"}, 2, "--viewshed 0,inf,0: "},
        {{"--sightline", "0,0,0:1,1,1"}, 3, "--sightline: no map"},
        {{"--viewshed", "0,110,0"}, 3, "--viewshed: no map"},
    };
    for (const Bad& b : bad) {
        r = run(b.args);
        EXPECT_EQ(r.code, b.code) << b.args[1];
        EXPECT_EQ(r.err.rfind(b.err_start, 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }

    const std::string demo = (fs::path(KESTROME_BINARY_DIR) / "demo").string();
    r = run({"--root", demo, "--open", "TD_Courtyard.dat", "--sightline", "100,32,-298:320,32,-298", "--viewshed",
             "-200,110,-600", "--measure", "1,2,3:1,2,3"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string measure, sight, shed;
    std::getline(lines, measure);
    std::getline(lines, sight);
    std::getline(lines, shed);
    EXPECT_EQ(measure, "distance 0.0 units (0.0 m), horizontal 0.0 units, height 0.0 units");
    EXPECT_EQ(sight, "blocked by piece 6 at 150.0,32.0,-298.0");
    EXPECT_EQ(shed.rfind("viewshed: ", 0), 0u) << shed;
    r = run({"--root", demo, "--open", "TD_Courtyard.dat", "--sightline", "0,50,0:0,50,400"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "clear\n");
}
