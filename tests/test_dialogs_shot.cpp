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

struct Bmp {
    int w = 0, h = 0;
    std::vector<uint8_t> bytes;
    // (r, g, b) of pixel (x, y), top row 0.
    void at(int x, int y, int& r, int& g, int& b) const {
        int row = (3 * w + 3) & ~3;
        size_t o = 54 + size_t(h - 1 - y) * size_t(row) + size_t(x) * 3;
        b = bytes[o], g = bytes[o + 1], r = bytes[o + 2];
    }
};

bool read_bmp(const fs::path& path, Bmp& out) {
    std::string s = copytest::read_file(path);
    if (s.size() < 54 || s[0] != 'B' || s[1] != 'M') return false;
    out.bytes.assign(s.begin(), s.end());
    auto i32 = [&](size_t o) { return int32_t(uint32_t(out.bytes[o]) | uint32_t(out.bytes[o + 1]) << 8 | uint32_t(out.bytes[o + 2]) << 16 | uint32_t(out.bytes[o + 3]) << 24); };
    out.w = i32(18);
    out.h = i32(22);
    return out.w > 0 && out.h > 0 && s.size() >= 54 + size_t((3 * out.w + 3) & ~3) * size_t(out.h);
}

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

// Counts pixels in a box whose colour is within `tol` of (r, g, b).
int count_near(const Bmp& bmp, int x0, int y0, int x1, int y1, int r, int g, int b, int tol) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            int pr, pg, pb;
            bmp.at(x, y, pr, pg, pb);
            if (std::abs(pr - r) <= tol && std::abs(pg - g) <= tol && std::abs(pb - b) <= tol) ++n;
        }
    return n;
}

TEST(DialogsShot, FirstRunShowsTheCopyDialogOverTheWelcomeCard) {
    copytest::TempDir local("kestrome-shot");
    fs::path shot = local.path / "first.bmp";
    ASSERT_EQ(run(local.str(), {"--first-run", "--shot", shot.string()}), 0);
    Bmp bmp;
    ASSERT_TRUE(read_bmp(shot, bmp));
    // The dialog (popup fill #14171D) covers the middle of the window.
    const int cx = bmp.w / 2, cy = bmp.h / 2;
    EXPECT_GT(count_near(bmp, cx - 200, cy - 20, cx + 200, cy + 20, 0x14, 0x17, 0x1D, 4), 8000);
    // Its amber status line ("Pick the folder ...") below the middle.
    EXPECT_GT(count_near(bmp, cx - 320, cy - 40, cx + 320, cy + 200, 0xE8, 0xB6, 0x50, 40), 20);
}

TEST(DialogsShot, WelcomeCardWithTheLibraryLoaded) {
    copytest::TempDir local("kestrome-shot");
    fs::path shot = local.path / "loaded.bmp";
    ASSERT_EQ(run(local.str(), {"--root", "demo", "--list-library", (local.path / "lib.txt").string(), "--shot",
                                shot.string()}),
              0);
    Bmp bmp;
    ASSERT_TRUE(read_bmp(shot, bmp));
    // The card's fill (#0A0A0C) fills the band above its footer, across the
    // stage's middle, and no modal dims it.
    const int cx = bmp.w / 2, cy = bmp.h / 2;
    EXPECT_GT(count_near(bmp, cx - 150, cy + 100, cx + 150, cy + 140, 0x0A, 0x0A, 0x0C, 2), 10000);
    // The six green checks of "What you can do" right of the middle.
    EXPECT_GT(count_near(bmp, cx, cy - 150, cx + 300, cy + 50, 0x5F, 0xCF, 0x8F, 40), 30);
}

}  // namespace
