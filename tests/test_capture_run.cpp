// Captures through the real binary on the demo courtyard: --render pictures
// (the map alone, the same with small forced tiles), --shot as PNG,
// --flythrough into numbered frames (exact count and names, the same bytes
// on every run, old frames removed) and into videos read back with ffprobe,
// and the refusals: bad values (2), outputs that cannot be written or
// encoded, or no ffmpeg (6).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/image_codec.h"
#include "test_process.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode so frame bytes can be compared exactly across runs.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Image read_png(const fs::path& p) {
    std::string bytes = slurp(p);
    Image im;
    // Bytes 1 to 3 of a PNG signature spell "PNG"; anything shorter than the eight-byte signature,
    // or without those bytes, is not handed to the decoder and comes back as a default Image.
    if (bytes.size() < 8 || bytes.compare(1, 3, "PNG") != 0) return im;
    decode_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), im);
    return im;
}

// Counts pixels whose red, green and blue each lie within tol of the target, bounds included, with
// alpha ignored; for example r=100 with tol=12 accepts red values 88 through 112.
int count_colour(const Image& im, int r, int g, int b, int tol) {
    int n = 0;
    // Steps four bytes at a time, so the pixels are read as RGBA with the colour channels first.
    for (std::size_t i = 0; i < im.pixels.size(); i += 4)
        n += std::abs(im.pixels[i] - r) <= tol && std::abs(im.pixels[i + 1] - g) <= tol &&
             std::abs(im.pixels[i + 2] - b) <= tol;
    return n;
}

// Runs a program and returns its standard output (empty on failure).
std::string program_output(const std::vector<std::string>& argv, const fs::path& dir) {
    test_process::ProgramOptions o;
    o.cwd = dir;
    o.out = dir / "program.out";
    // Standard output goes to program.out in dir and is overwritten on each call; a non-zero exit
    // returns an empty string, so a comparison against expected output fails instead of reading an
    // earlier file.
    if (test_process::run_program(argv, o) != 0) return {};
    return slurp(dir / "program.out");
}

// The full path of a program on PATH, empty when there is none.
std::string program_path(const char* name) {
    // An unset PATH is treated as empty and gives no match.
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "";
    std::stringstream in(list);
    std::string folder;
    // Folders are split on ':' and empty entries skipped; the first folder holding a file of that
    // name wins, and only its existence is checked.
    while (std::getline(in, folder, ':'))
        if (!folder.empty() && fs::exists(fs::path(folder) / name)) return (fs::path(folder) / name).string();
    return {};
}

struct CaptureRun : ::testing::Test {
    // Each test gets its own temporary folder from this template, and its runs write their stderr
    // file and outputs under it.
    test_process::RunFolder run{"/tmp/kestrome-capture-XXXXXX"};
    fs::path demo = fs::path(KESTROME_BINARY_DIR) / "demo";

    // Stops each test before it runs the binary when the demo archive is missing, so a failure
    // points at the build rather than at the capture code.
    void SetUp() override { ASSERT_TRUE(fs::exists(demo / "Maps.rez")) << demo; }

    test_process::BatchResult kestrome(std::vector<std::string> args, std::vector<std::string> env = {}) {
        // Every run opens the courtyard map from the demo root, so the tests pass only the capture
        // options, which follow these.
        args.insert(args.begin(), {KESTROME_EXE, "--root", demo.string(), "--open", "TD_Courtyard.dat"});
        test_process::ProgramOptions o = test_process::batch_run_options(run.dir, run.dir / "home");
        // Extra variables are appended after the batch defaults, which lets a test add a tile
        // limit or replace PATH.
        o.set_env.insert(o.set_env.end(), env.begin(), env.end());
        // Stderr goes to one file, overwritten on each run and read back so the assertions can
        // search the program's messages.
        o.err = run.dir / "stderr.txt";
        test_process::BatchResult r;
        r.code = test_process::run_program(args, o);
        r.err = test_process::read_text(o.err);
        return r;
    }
};

// A view over the courtyard from above, where the stage draws the spawn
// points' green dots.
const char* const kHighView = "0,900,-900,0,-40";

TEST_F(CaptureRun, RenderIsTheMapAloneAndTilesDoNotShow) {
    fs::path whole = run.dir / "whole.png", tiled = run.dir / "tiled.PNG", shot = run.dir / "shot.png";
    // The 480x270 render at 4 samples is the reference; the second run differs only by the tile
    // limit set in the environment.
    auto r = kestrome({"--camera", kHighView, "--render", whole.string(), "--size", "480x270", "--samples", "4"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = kestrome({"--camera", kHighView, "--render", tiled.string(), "--size", "480x270", "--samples", "4"},
                 {"KESTROME_MAX_TILE=64"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("render: 135 of 135 tiles"), std::string::npos) << r.err;  // 15 x 9 tiles of 32 pixels
    Image a = read_png(whole), b = read_png(tiled);
    ASSERT_EQ(a.width, 480);
    ASSERT_EQ(a.height, 270);
    ASSERT_EQ(b.width, 480);
    int differing = 0;
    // A pixel counts as differing when its summed red, green and blue differences exceed 24; the
    // loop relies on both images being 480 by 270.
    for (std::size_t i = 0; i < a.pixels.size(); i += 4)
        differing += std::abs(a.pixels[i] - b.pixels[i]) + std::abs(a.pixels[i + 1] - b.pixels[i + 1]) +
                         std::abs(a.pixels[i + 2] - b.pixels[i + 2]) >
                     24;
    // The limit is 480*270/200 = 648 pixels, half a percent, which allows small seams but catches
    // tiles placed or drawn wrongly.
    EXPECT_LT(differing, 480 * 270 / 200) << "tiles drawn apart";

    // The window's screenshot of the same view, a PNG now, shows the
    // interface and the spawn dots; the render shows neither.
    r = kestrome({"--camera", kHighView, "--shot", shot.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    Image s = read_png(shot);
    // The shot has the window's width rather than a requested size.
    ASSERT_EQ(s.width, 1600);
    const int spawn_r = 0x5F, spawn_g = 0xCF, spawn_b = 0x8F;
    // A tolerance of 12 per channel lets the softened edges of the dots still count; more than 30
    // matching pixels shows that dots were drawn.
    EXPECT_GT(count_colour(s, spawn_r, spawn_g, spawn_b, 12), 30) << "the stage shows spawn dots";
    EXPECT_EQ(count_colour(a, spawn_r, spawn_g, spawn_b, 12), 0) << "the render has no dots";
    // The window's panels (#0F0F12-ish) fill whole rows of the shot; the
    // render's top row is the map's sky or clear colour throughout.
    fs::path stage = run.dir / "stage.png";
    // With no --size the render takes the stage's own size, which is only checked to lie between
    // bounds below the window's.
    r = kestrome({"--camera", kHighView, "--render", stage.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    Image st = read_png(stage);
    EXPECT_LT(st.width, 1600);  // the stage's size, not the window's
    EXPECT_LT(st.height, 940);
    EXPECT_GT(st.width, 600);
}

TEST_F(CaptureRun, FlythroughFramesAreExactAndRepeatable) {
    fs::path frames = run.dir / "frames";
    fs::create_directories(frames);
    // Leftover frames from an earlier run, one in the numbering scheme and one not, must be gone
    // afterwards, while an unrelated file must survive.
    for (const char* old : {"frame_00099.png", "frame_old.png"}) std::ofstream(frames / old) << "old";
    std::ofstream(frames / "notes.txt") << "keep";
    auto r = kestrome({"--flythrough", frames.string(), "--fps", "10", "--seconds", "1.25", "--size", "96x54"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(frames)) names.push_back(e.path().filename().string());
    // Sorting makes the comparison ignore directory order; "notes.txt" sorts after every "frame_"
    // name.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (int i = 1; i <= 13; ++i) {  // round(1.25 x 10) = 13: 12.5 rounds away from zero
        char n[32];
        std::snprintf(n, sizeof n, "frame_%05d.png", i);
        expected.push_back(n);
    }
    expected.push_back("notes.txt");
    EXPECT_EQ(names, expected);
    Image first = read_png(frames / "frame_00001.png"), last = read_png(frames / "frame_00013.png");
    ASSERT_EQ(first.width, 96);
    ASSERT_EQ(first.height, 54);
    // The first and last of the 13 frames must differ, which shows the camera path advances over
    // the 1.25 seconds.
    EXPECT_NE(first.pixels, last.pixels) << "the camera moved";

    // A second run gives the same bytes.
    fs::path again = run.dir / "again";
    // This folder is not created beforehand, so the run also checks that --flythrough makes its
    // output folder.
    r = kestrome({"--flythrough", again.string(), "--fps", "10", "--seconds", "1.25", "--size", "96x54"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Equal bytes frame by frame show that rendering gives the same result for the same options.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(slurp(frames / expected[std::size_t(i)]), slurp(again / expected[std::size_t(i)])) << expected[i];
}

TEST_F(CaptureRun, FlythroughVideosReadBack) {
    const std::string ffprobe = program_path("ffprobe");
    // Both tools are needed: ffmpeg for the program to encode and ffprobe here to read the result
    // back; without them the test is skipped rather than failed.
    if (program_path("ffmpeg").empty() || ffprobe.empty()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    // The upper-case extension checks that the container is chosen regardless of case.
    for (const char* name : {"fly.mp4", "fly.WEBM"}) {
        fs::path video = run.dir / name;
        auto r = kestrome({"--flythrough", video.string(), "--fps", "12", "--seconds", "1", "--size", "64x36"});
        ASSERT_EQ(r.code, 0) << name << "\n" << r.err;
        // ffprobe decodes every frame of the first video stream and prints width, height and
        // decoded frame count as one CSV line; 12 fps for 1 second must give exactly 12 frames at
        // 64x36.
        std::string probe = program_output({ffprobe, "-v", "error", "-count_frames", "-select_streams", "v:0",
                                            "-show_entries", "stream=nb_read_frames,width,height", "-of", "csv=p=0",
                                            video.string()},
                                           run.dir);
        EXPECT_EQ(probe, "64,36,12\n") << name;
        // Nothing is left beside it.
        int files = 0;
        // The run folder also holds stderr.txt and program.out; any name containing ".tmp" counts
        // as an intermediate file left behind by encoding.
        for (const auto& e : fs::directory_iterator(run.dir)) files += e.path().filename().string().find(".tmp") != std::string::npos;
        EXPECT_EQ(files, 0);
    }
}

TEST_F(CaptureRun, WithoutFfmpegNothingIsWrittenUnderTheVideosName) {
    fs::path video = run.dir / "fly.mp4";
    fs::create_directories(run.dir / "empty-path");
    // PATH points at an empty folder so that the program cannot find ffmpeg.
    auto r = kestrome({"--flythrough", video.string(), "--fps", "5", "--seconds", "1", "--size", "64x36"},
                      {"PATH=" + (run.dir / "empty-path").string()});
    EXPECT_EQ(r.code, 6);
    EXPECT_NE(r.err.find("--flythrough: ffmpeg was not found on PATH"), std::string::npos) << r.err;
    // The refusal must happen before anything is created at the requested video path.
    EXPECT_FALSE(fs::exists(video));
}

TEST_F(CaptureRun, RefusedValuesAndUnwritableOutputs) {
    // Each case pairs arguments with the expected exit code, 2 for bad values and 6 for outputs
    // that cannot be written, and with a fragment stderr must contain; /proc/version is an
    // existing file, so no folder can be made at that path.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"--render", "r.png", "--size", "0x10"}, 2, "--size 0x10: give <width>x<height>, each 1 to 16384"},
        {{"--render", "r.png", "--size", "16385x10"}, 2, "--size 16385x10:"},
        {{"--render", "r.png", "--size", "640x"}, 2, "--size 640x:"},
        {{"--render", "r.png", "--size", "640 x 480"}, 2, "--size 640 x 480:"},
        {{"--render", "r.png", "--samples", "2"}, 2, "--samples 2: give 1, 4 or 16"},
        {{"--flythrough", "f", "--fps", "0"}, 2, "--fps 0: give a whole number from 1 to 240"},
        {{"--flythrough", "f", "--fps", "241"}, 2, "--fps 241:"},
        {{"--flythrough", "f", "--seconds", "0"}, 2, "--seconds 0:"},
        {{"--flythrough", "f.mp4", "--size", "63x36"}, 2, "--size 63x36: a video's width and height must be even"},
        {{"--render", (fs::path("/nonexistent-kestrome") / "r.png").string(), "--size", "32x32"}, 6, "--render: could not write"},
        {{"--shot", (fs::path("/nonexistent-kestrome") / "s.png").string()}, 6, "--shot: could not write"},
        {{"--flythrough", "/proc/version", "--size", "32x32", "--seconds", "0.2"}, 6, "--flythrough: could not make the folder"},
    };
    for (const Case& c : cases) {
        auto r = kestrome(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The check looks for r.png in the run folder, where the relative name in the cases is
    // expected to land; no refused render may leave it behind.
    EXPECT_FALSE(fs::exists(run.dir / "r.png"));
}

}  // namespace
