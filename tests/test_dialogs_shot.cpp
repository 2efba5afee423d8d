// The welcome card and the first-start copy dialog on screen: the real
// binary under SDL's offscreen driver takes a screenshot, and regions of it
// are checked (LOCALAPPDATA is a fresh temporary folder, so nothing is set
// up).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "copy_test_util.h"
#include "test_process.h"

namespace fs = std::filesystem;

namespace {

using test_process::Bmp;
using test_process::read_bmp;

int run(const std::string& local, const std::vector<std::string>& args) {
    // Leak reports are off for runs of the real binary under the sanitizer
    // build: Mesa's software renderer leaks inside a driver it unloads before
    // the check (the in-process tests check our own code).
    test_process::ProgramOptions o;
    o.cwd = KESTROME_BINARY_DIR;
    o.set_env = {"LOCALAPPDATA=" + local, "LSAN_OPTIONS=detect_leaks=0", "SDL_VIDEODRIVER=offscreen"};
    std::vector<std::string> all = {KESTROME_EXE};
    all.insert(all.end(), args.begin(), args.end());
    return test_process::run_program(all, o);
}

TEST(DialogsShot, FirstRunShowsTheCopyDialogOverTheWelcomeCard) {
    copytest::TempDir local("kestrome-shot");
    fs::path shot = local.path / "first.bmp";
    ASSERT_EQ(run(local.str(), {"--first-run", "--shot", shot.string()}), 0);
    const Bmp bmp = read_bmp(shot);
    ASSERT_GT(bmp.width, 0);
    // The dialog (popup fill #14171D) covers the middle of the window.
    const int cx = bmp.width / 2, cy = bmp.height / 2;
    EXPECT_GT(bmp.count_near(cx - 200, cy - 20, cx + 200, cy + 20, 0x14, 0x17, 0x1D, 4), 8000);
    // Its amber status line ("Pick the folder ...") below the middle.
    EXPECT_GT(bmp.count_near(cx - 320, cy - 40, cx + 320, cy + 200, 0xE8, 0xB6, 0x50, 40), 20);
}

TEST(DialogsShot, WelcomeCardWithTheLibraryLoaded) {
    copytest::TempDir local("kestrome-shot");
    fs::path shot = local.path / "loaded.bmp";
    ASSERT_EQ(run(local.str(), {"--root", "demo", "--list-library", (local.path / "lib.txt").string(), "--shot",
                                shot.string()}),
              0);
    const Bmp bmp = read_bmp(shot);
    ASSERT_GT(bmp.width, 0);
    // The card's fill (#0A0A0C) fills the band above its footer, across the
    // stage's middle, and no modal dims it.
    const int cx = bmp.width / 2, cy = bmp.height / 2;
    EXPECT_GT(bmp.count_near(cx - 150, cy + 100, cx + 150, cy + 140, 0x0A, 0x0A, 0x0C, 2), 10000);
    // The six green checks of "What you can do" right of the middle.
    EXPECT_GT(bmp.count_near(cx, cy - 150, cx + 300, cy + 50, 0x5F, 0xCF, 0x8F, 40), 30);
}

}  // namespace
