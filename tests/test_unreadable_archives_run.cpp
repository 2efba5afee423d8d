// The real binary in a batch run on a folder with server.dll, one plain and
// one enciphered archive: standard error carries the unreadable archive as an
// issue line, --list-library names it in a row of its own, and the
// screenshot's status line shows the amber count where a folder of plain
// archives shows nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_process.h"
#include "unreadable_archives_folder.h"

namespace fs = std::filesystem;

namespace {

using test_process::Bmp;
using test_process::read_bmp;

// The theme's warning amber (#E8B650), give or take the text's anti-aliasing.
bool amber(int r, int g, int b) { return r > 150 && g > 100 && b < 110 && r - b > 90 && r > g + 20; }

struct UnreadableArchivesRun : ::testing::Test {
    fs::path dir;
    void SetUp() override { dir = test_process::make_temp_folder("/tmp/kestrome-unreadable-run-XXXXXX"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path make_folder(const std::string& name, bool enciphered) {
        return write_unreadable_archives_folder(dir / name, enciphered);
    }

    struct Run {
        int code = -1;
        std::string err, list;
        Bmp shot;
    };
    Run run(const fs::path& root, const std::string& name) {
        test_process::ProgramOptions o = test_process::batch_run_options(dir);
        o.err = dir / (name + ".err");
        const fs::path list = dir / (name + ".tsv"), shot = dir / (name + ".bmp");
        Run r;
        r.code = test_process::run_program({KESTROME_EXE, "--root", root.string(), "--list-library", list.string(),
                                            "--shot", shot.string()},
                                           o);
        r.err = test_process::read_text(o.err);
        r.list = test_process::read_text(list);
        r.shot = read_bmp(shot);
        return r;
    }
};

}  // namespace

TEST_F(UnreadableArchivesRun, IssueLineListRowAndAmberStatus) {
    Run bad = run(make_folder("CF", true), "enciphered");
    EXPECT_EQ(bad.code, 0) << bad.err;
    EXPECT_NE(bad.err.find("issue: 1 of 2 archives has an enciphered directory that this build cannot read: "
                           "RB009.REZ.\n"),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.list,
              "Textures\tOther/Tex\tDTX\t/TEX/WALL01.DTX\tplain.rez\n"
              "Unreadable\tEnciphered directory\tREZ\trez/RB009.REZ\tRB009.REZ\n");

    Run good = run(make_folder("Plain", false), "plain");
    EXPECT_EQ(good.code, 0) << good.err;
    EXPECT_EQ(good.err.find("issue:"), std::string::npos) << good.err;
    EXPECT_EQ(good.list, "Textures\tOther/Tex\tDTX\t/TEX/WALL01.DTX\tplain.rez\n");

    // The status line is the bottom 24 rows. Its right end holds the frame
    // rate, which turns amber on a slow renderer: only the part left of it
    // is looked at, right of the status text (46 % of the width).
    ASSERT_GT(bad.shot.width, 400);
    ASSERT_EQ(good.shot.width, bad.shot.width);
    const int w = bad.shot.width, h = bad.shot.height;
    const int x0 = int(w * 0.46f), x1 = w - 200, y0 = h - 24;
    EXPECT_GT(bad.shot.count(x0, y0, x1, h, amber), 20);
    EXPECT_EQ(good.shot.count(x0, y0, x1, h, amber), 0);
}
