// The real kestrome binary on the demo game folder, headless: --open,
// --place, --drop, --load and --save, the files they write, their standard
// error lines and their exit codes, and a map-edit file that no longer fits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "edit/map_edit_file.h"
#include "test_process.h"

namespace fs = std::filesystem;

namespace {

using RunResult = test_process::BatchResult;

// Each test gets its own temporary run folder; run starts the kestrome executable there with the
// given arguments through run_batch and returns its exit code and standard error.
struct EditRun : ::testing::Test {
    test_process::RunFolder folder{"/tmp/kestrome-editrun-XXXXXX"};
    const fs::path dir = folder.dir;

    RunResult run(const std::vector<std::string>& args) {
        std::vector<std::string> all = {KESTROME_EXE};
        all.insert(all.end(), args.begin(), args.end());
        return test_process::run_batch(dir, all, {"WINEPREFIX"});
    }
};


// The whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parses a written .kst and fails the current test, with the path and the parser's error, if it
// does not read; the document is returned either way.
MapEdit read_kst(const fs::path& p) {
    MapEdit doc;
    std::string error;
    EXPECT_TRUE(read_map_edit(slurp(p), doc, error)) << p << ": " << error;
    return doc;
}

const std::string kDemo = std::string(KESTROME_BINARY_DIR) + "/demo";

}  // namespace

// Two --place steps with the camera spot moved between them, then --save writes both props.
TEST_F(EditRun, PlaceTwiceSaveThenDropAndRoundTrip) {
    RunResult r = run({"--root", kDemo, "--open", "TD_Courtyard.dat", "--camera", "0,300,0,0,-30", "--place",
                       "/Models/Props/Crate01.LTB", "--place", "/Models/Props/Barrel01.LTB", "--save", "e.kst"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("issue:"), std::string::npos) << r.err;
    MapEdit e = read_kst(dir / "e.kst");
    ASSERT_EQ(e.edits.props.size(), 2u);
    // Yaw 0: sideways is x; the two camera spots were 900 units apart.
    EXPECT_NEAR(e.edits.props[1].matrix.m[12] - e.edits.props[0].matrix.m[12], 900.0f, 0.01f);
    EXPECT_EQ(e.edits.props[0].model, "/Models/Props/Crate01.LTB");
    EXPECT_FALSE(e.edits.props[0].name.empty());

    // The --drop step adds a third prop and reports the matched model and the new edit count on
    // standard error.
    r = run({"--root", kDemo, "--load", "e.kst", "--drop", "crate@0.3", "--save", "d.kst"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("drop: Crate (/Models/Props/Crate01.LTB) -> 3 edits\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_kst(dir / "d.kst").edits.props.size(), 3u);

    // A drop that matches nothing ends the run with exit code 9.
    r = run({"--root", kDemo, "--load", "e.kst", "--drop", "nothing-like-this"});
    EXPECT_EQ(r.code, 9);
    EXPECT_NE(r.err.find("drop: nothing matches nothing-like-this\n"), std::string::npos) << r.err;

    // Reopened on the same folder: nothing left out, saved again unchanged.
    r = run({"--root", kDemo, "--load", "e.kst", "--save", "again.kst"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("issue:"), std::string::npos) << r.err;
    // Loading and saving with no changes gives a byte-identical file.
    EXPECT_EQ(slurp(dir / "again.kst"), slurp(dir / "e.kst"));
}

// A piece whose triangle count the map cannot have, an object index past the map's objects and a
// swap of a texture the map does not use are each listed as an issue. All three are still written
// back unchanged on save.
TEST_F(EditRun, EditsThatNoLongerFitAreListedAndKept) {
    RunResult r = run({"--root", kDemo, "--open", "TD_Courtyard.dat", "--save", "base.kst"});
    ASSERT_EQ(r.code, 0) << r.err;
    MapEdit doc = read_kst(dir / "base.kst");
    // As if made on a map that has since changed.
    PieceEdit piece;
    piece.tris = 99999;
    piece.centre = {1, 2, 3};
    piece.matrix = translation(piece.centre);
    piece.hidden = true;
    doc.edits.pieces[0] = piece;
    doc.edits.objects[40000] = {"Gone", {1, 1, 1}, {2, 2, 2}, false};
    doc.edits.textures.push_back({"MapTex\\Old\\Wall.dtx", "/MapTex/Sky/Sky_Gradient01.DTX"});
    std::ofstream(dir / "changed.kst", std::ios::binary) << write_map_edit(doc, "Kestrome 1.0");

    r = run({"--root", kDemo, "--load", "changed.kst", "--save", "kept.kst"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("issue: Piece 0: no longer matches the installed map, left out\n"
                         "issue: Object Gone: not in the installed map any more, left out\n"
                         "issue: Texture swap Wall.dtx: this map does not use that texture\n"),
              std::string::npos)
        << r.err;
    MapEdit kept = read_kst(dir / "kept.kst");
    EXPECT_TRUE(kept.edits == doc.edits);
}

TEST_F(EditRun, LoadAndSaveFailures) {
    RunResult r = run({"--root", kDemo, "--open", "TD_Courtyard.dat", "--save", "base.kst"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string text = slurp(dir / "base.kst");
    size_t at = text.find("TD_Courtyard.DAT");
    ASSERT_NE(at, std::string::npos);
    // "TD_Courtyard.DAT" is 16 characters; swapping in a map the folder lacks makes --load fail
    // with code 3 and write no output.
    text.replace(at, 16, "TD_Nowhere.DAT");
    std::ofstream(dir / "lost.kst", std::ios::binary) << text;
    r = run({"--root", kDemo, "--load", "lost.kst", "--save", "out.kst"});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.kst"));
    // A .kst that does not exist also gives code 3, even when the next step is --list-library.
    r = run({"--root", kDemo, "--load", "no-such-file.kst", "--list-library", "lib.txt"});
    EXPECT_EQ(r.code, 3) << r.err;

    // A folder that does not exist: code 4, nothing created or left behind.
    std::vector<fs::path> before;
    for (const auto& e : fs::directory_iterator(dir)) before.push_back(e.path());
    r = run({"--root", kDemo, "--open", "TD_Courtyard.dat", "--save", (dir / "missing" / "e.kst").string()});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_FALSE(fs::exists(dir / "missing"));
    std::vector<fs::path> after;
    for (const auto& e : fs::directory_iterator(dir)) after.push_back(e.path());
    // Equal entry counts before and after show no stray file was left in the run folder.
    EXPECT_EQ(before.size(), after.size());
}
