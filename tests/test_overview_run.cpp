// Overview pictures through the real kestrome binary on the demo folder:
// the transform in the JSON puts every spawn on the pixel where its dot is
// drawn (both styles, tiles forced small), the two-floor map's floors each
// show only their own floor, hostile marker names are drawn and escaped,
// --slice cuts the stage, and bad input ends with the documented codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "demo_folder_env.h"
#include "edit/json.h"
#include "edit/map_edit_file.h"
#include "formats/image.h"
#include "formats/image_codec.h"
#include "scene/map_objects.h"
#include "test_process.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;  // the demo folder environment's folder
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new DemoFolderEnvironment("kestrome-overview-run", g_dir));

struct Picture {
    Image image;
    JsonValue json;
};

std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool read_png(const fs::path& p, Image& out) {
    std::vector<uint8_t> b = read_bytes(p);
    return !b.empty() && decode_image(b.data(), b.size(), out);
}

bool read_json(const fs::path& p, JsonValue& out) {
    std::vector<uint8_t> b = read_bytes(p);
    return parse_json(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), out);
}

const uint8_t* pixel(const Image& img, int x, int y) {
    return &img.pixels[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
}

uint32_t rgb(const uint8_t* p) { return 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

double number(const JsonValue& v) { return v.number; }

class OverviewRun : public ::testing::Test {
protected:
    test_process::RunFolder run{"/tmp/kestrome-overview-XXXXXX"};

    test_process::BatchResult kestrome(std::vector<std::string> args, std::vector<std::string> env = {}) {
        std::vector<std::string> argv = {KESTROME_EXE, "--root", (g_dir / "demo").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        test_process::ProgramOptions o = test_process::batch_run_options(run.dir, run.dir / "home");
        o.set_env.insert(o.set_env.end(), env.begin(), env.end());
        o.err = run.dir / "stderr.txt";
        test_process::BatchResult r;
        r.code = test_process::run_program(argv, o);
        r.err = test_process::read_text(o.err);
        return r;
    }
    std::string out(const char* name) { return (run.dir / name).string(); }
};

// The transform puts each spawn where its dot is: the pixel the JSON names
// has the team's colour, in both styles, drawn in tiles of 100 pixels.
TEST_F(OverviewRun, SpawnsLandOnTheirPixelsInBothStylesWithSmallTiles) {
    for (const char* style : {"textured", "plan"}) {
        SCOPED_TRACE(style);
        const std::string png = out((std::string("o-") + style + ".png").c_str());
        auto r = kestrome({"--open", "td_courtyard.dat", "--export-overview", png, "--overview-size", "700",
                           "--overview-style", style},
                          {"KESTROME_MAX_TILE=100"});
        ASSERT_EQ(r.code, 0) << r.err;
        Picture p;
        ASSERT_TRUE(read_png(png, p.image));
        ASSERT_TRUE(read_json(png.substr(0, png.size() - 4) + ".json", p.json));
        EXPECT_EQ(p.json.member("style").text, style);
        EXPECT_EQ(p.json.member("map").text, "/Worlds/TD_Courtyard.DAT");
        ASSERT_EQ(p.json.member("size").items.size(), 2u);
        EXPECT_EQ(int(number(p.json.member("size").items[0])), p.image.width);
        EXPECT_EQ(int(number(p.json.member("size").items[1])), p.image.height);
        EXPECT_EQ(std::max(p.image.width, p.image.height), 700);
        const JsonValue& m = p.json.member("pixel_from_world");
        ASSERT_EQ(m.items.size(), 2u);
        int spawns = 0;
        for (const JsonValue& it : p.json.member("items").items) {
            const std::string name = it.member("name").text;
            const double x = number(it.member("world").items[0]), z = number(it.member("world").items[2]);
            const double px = number(m.items[0].items[0]) * x + number(m.items[0].items[1]) * z + number(m.items[0].items[2]);
            const double py = number(m.items[1].items[0]) * x + number(m.items[1].items[1]) * z + number(m.items[1].items[2]);
            EXPECT_NEAR(px, number(it.member("pixel").items[0]), 1e-6) << name;
            EXPECT_NEAR(py, number(it.member("pixel").items[1]), 1e-6) << name;
            if (it.member("kind").text != "spawn") continue;
            ++spawns;
            const uint32_t want = spawn_colour(it.member("team").text == "BL" ? SpawnTeam::bl : SpawnTeam::gr);
            EXPECT_EQ(it.member("team").text, spawn_team(name) == SpawnTeam::bl ? "BL" : "GR") << name;
            const int ix = int(std::lround(px)), iy = int(std::lround(py));
            ASSERT_TRUE(ix >= 0 && iy >= 0 && ix < p.image.width && iy < p.image.height) << name;
            EXPECT_EQ(rgb(pixel(p.image, ix, iy)), want) << name << " at " << ix << "," << iy;
            EXPECT_EQ(pixel(p.image, ix, iy)[3], 255);
            // The dot is centred on that point: the centroid of its pixels
            // of the team's exact colour lies within a pixel of it.
            double sx = 0, sy = 0;
            int n = 0;
            for (int y = iy - 20; y <= iy + 20; ++y)
                for (int x = ix - 20; x <= ix + 20; ++x)
                    if (x >= 0 && y >= 0 && x < p.image.width && y < p.image.height && rgb(pixel(p.image, x, y)) == want)
                        sx += x, sy += y, ++n;
            ASSERT_GT(n, 8) << name;
            EXPECT_NEAR(sx / n, px, 1.0) << name;
            EXPECT_NEAR(sy / n, py, 1.0) << name;
        }
        EXPECT_EQ(spawns, 6);
        // The rendered map lines up with the transform too: the walls' outer
        // faces (x = 800 on the east, z = 800 on the north) end where the
        // transform puts them, across tile seams.
        const double ax = number(m.items[0].items[0]), cx0 = number(m.items[0].items[2]);
        const double ez = number(m.items[1].items[1]), fz0 = number(m.items[1].items[2]);
        const int row = int(std::lround(fz0)), column = int(std::lround(cx0));  // world z 0, world x 0
        int east = -1, north = -1;
        for (int x = p.image.width - 1; x >= 0 && east < 0; --x)
            if (pixel(p.image, x, row)[3] == 255) east = x;
        for (int y = 0; y < p.image.height && north < 0; ++y)
            if (pixel(p.image, column, y)[3] == 255) north = y;
        EXPECT_NEAR(east, ax * 800 + cx0, 1.0);
        EXPECT_NEAR(north, ez * 800 + fz0, 1.0);
        // Outside the walls nothing is drawn: the corner is transparent.
        EXPECT_EQ(pixel(p.image, 1, 1)[3], 0);
        // Inside the courtyard the floor is opaque.
        EXPECT_EQ(pixel(p.image, column + 40, row + 40)[3], 255);
    }
}

// The two-floor map: two floors found, each picture shows its own floor
// only (the south half has no upper floor: transparent upstairs, floor
// downstairs), and each floor lists its own spawns.
TEST_F(OverviewRun, TwoFloorMapGivesOnePicturePerFloor) {
    const std::string png = out("floors.png");
    auto r = kestrome({"--open", "td_twofloors.dat", "--export-overview", png, "--overview-floors", "auto",
                       "--overview-size", "640"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(fs::exists(png));  // one picture per floor instead
    JsonValue json;
    ASSERT_TRUE(read_json(out("floors.json"), json));
    const JsonValue& floors = json.member("floors");
    ASSERT_EQ(floors.items.size(), 2u);
    EXPECT_NEAR(number(floors.items[0].member("height")), 0, 24);
    EXPECT_NEAR(number(floors.items[1].member("height")), 256, 24);
    EXPECT_EQ(floors.items[0].member("file").text, "floors-1.png");
    EXPECT_EQ(floors.items[1].member("file").text, "floors-2.png");
    // Bands: the ground floor's ends below the upper slab; the upper one starts above the ground.
    EXPECT_LT(number(floors.items[0].member("slice").items[1]), 240);
    EXPECT_GT(number(floors.items[1].member("slice").items[0]), 100);

    const JsonValue& m = json.member("pixel_from_world");
    auto at = [&](double x, double z, int& px, int& py) {
        px = int(std::lround(number(m.items[0].items[0]) * x + number(m.items[0].items[2])));
        py = int(std::lround(number(m.items[1].items[1]) * z + number(m.items[1].items[2])));
    };
    Image ground, upper;
    ASSERT_TRUE(read_png(out("floors-1.png"), ground));
    ASSERT_TRUE(read_png(out("floors-2.png"), upper));
    int px = 0, py = 0;
    at(100, -150, px, py);  // south half: only the ground floor there
    EXPECT_EQ(pixel(ground, px, py)[3], 255);
    EXPECT_EQ(pixel(upper, px, py)[3], 0);
    at(100, 150, px, py);  // north half: the ground floor under the slab, the slab's top upstairs
    EXPECT_EQ(pixel(ground, px, py)[3], 255);
    EXPECT_EQ(pixel(upper, px, py)[3], 255);
    EXPECT_NE(rgb(pixel(ground, px, py)), rgb(pixel(upper, px, py)));  // concrete below, planks above

    auto names = [](const JsonValue& items) {
        std::vector<std::string> out;
        for (const JsonValue& it : items.items) out.push_back(it.member("name").text);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(floors.items[0].member("items")),
              (std::vector<std::string>{"Camera0", "GameStartPoint_BL0", "GameStartPoint_BL1", "GameStartPoint_GR0"}));
    EXPECT_EQ(names(floors.items[1].member("items")),
              (std::vector<std::string>{"Camera1", "GameStartPoint_BL2", "GameStartPoint_GR1", "GameStartPoint_GR2"}));
}

// Markers with hostile names: written as text beside their dots and kept
// whole (escaped) in the JSON.
TEST_F(OverviewRun, HostileMarkerNamesAreDrawnAndEscaped) {
    const std::string kst = out("base.kst");
    ASSERT_EQ(kestrome({"--open", "td_twofloors.dat", "--save", kst}).code, 0);
    MapEdit doc;
    std::string message;
    ASSERT_TRUE(load_map_edit_file(kst, doc, message)) << message;
    const std::string hostile[] = {"\"},{\"name\":\"x\\u0000", "</script><b>A&B</b>", "Mid \xC3\xA9t\xC3\xA9 \x01\x7F"};
    const Vec3 spots[] = {{-300, 0, -200}, {200, 0, -200}, {-100, 0, 50}};
    for (int i = 0; i < 3; ++i) {
        Marker mk;
        mk.kind = "point";
        mk.name = hostile[i];
        mk.pos = spots[i];
        doc.edits.markers.push_back(mk);
    }
    const std::string edited = out("hostile.kst");
    ASSERT_TRUE(write_map_edit_file(edited, doc, message)) << message;

    const std::string png = out("hostile.png"), bare = out("bare.png");
    auto r = kestrome({"--load", edited, "--export-overview", png, "--overview-size", "1024"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto r2 = kestrome({"--load", edited, "--export-overview", bare, "--overview-size", "1024", "--overview-layers",
                        "spawns,cameras,scale"});
    ASSERT_EQ(r2.code, 0) << r2.err;
    JsonValue json;
    ASSERT_TRUE(read_json(out("hostile.json"), json));
    std::vector<std::string> marker_names;
    for (const JsonValue& it : json.member("items").items)
        if (it.member("kind").text == "marker") marker_names.push_back(it.member("name").text);
    ASSERT_EQ(marker_names.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(marker_names[size_t(i)], hostile[i]);
    JsonValue bare_json;
    ASSERT_TRUE(read_json(out("bare.json"), bare_json));
    for (const JsonValue& it : bare_json.member("items").items) EXPECT_NE(it.member("kind").text, "marker");

    // The labels: right of each marker's dot, light text differs from the
    // same place without the markers layer.
    Image with, without;
    ASSERT_TRUE(read_png(png, with));
    ASSERT_TRUE(read_png(bare, without));
    ASSERT_EQ(with.width, without.width);
    for (const JsonValue& it : json.member("items").items) {
        if (it.member("kind").text != "marker") continue;
        const int x0 = int(number(it.member("pixel").items[0])), y0 = int(number(it.member("pixel").items[1]));
        int bright = 0;
        for (int y = y0 - 30; y <= y0 + 30; ++y)
            for (int x = x0 - 200; x <= x0 + 200; ++x) {
                if (x < 0 || y < 0 || x >= with.width || y >= with.height) continue;
                if (std::abs(x - x0) < 14 && std::abs(y - y0) < 14) continue;  // the dot
                const uint8_t* a = pixel(with, x, y);
                const uint8_t* b = pixel(without, x, y);
                bright += a[0] > 200 && a[1] > 200 && a[2] > 200 && !(b[0] > 200 && b[1] > 200 && b[2] > 200);
            }
        EXPECT_GT(bright, 40) << it.member("name").text;
    }
}

// --viewshed with --export-overview: seen from the spawn BL0 at (-200, 0,
// -600), the floor just north of the large crate in front of it is darkened
// and the open floor to the east is tinted green, each at the pixel the
// JSON's transform gives (compared with the same picture without the
// viewshed).
TEST_F(OverviewRun, ViewshedShowsTheFloorInSight) {
    const std::string plain = out("plain.png"), shed = out("shed.png");
    auto r = kestrome({"--open", "td_courtyard.dat", "--export-overview", plain, "--overview-size", "700"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = kestrome({"--open", "td_courtyard.dat", "--export-overview", shed, "--overview-size", "700", "--viewshed",
                  "-200,110,-600"});
    ASSERT_EQ(r.code, 0) << r.err;
    Image a, b;
    JsonValue json;
    ASSERT_TRUE(read_png(plain, a));
    ASSERT_TRUE(read_png(shed, b));
    ASSERT_TRUE(read_json(out("shed.json"), json));
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    const JsonValue& m = json.member("pixel_from_world");
    auto at = [&](double x, double z, int& ix, int& iy) {
        ix = int(std::lround(number(m.items[0].items[0]) * x + number(m.items[0].items[1]) * z + number(m.items[0].items[2])));
        iy = int(std::lround(number(m.items[1].items[0]) * x + number(m.items[1].items[1]) * z + number(m.items[1].items[2])));
        ASSERT_TRUE(ix >= 0 && iy >= 0 && ix < a.width && iy < a.height);
    };
    int x = 0, y = 0;
    at(-200, -300, x, y);  // behind the crate: each channel at 0.55
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel(b, x, y)[c], pixel(a, x, y)[c] * 0.55, 1.5) << c;
    EXPECT_GT(pixel(a, x, y)[0], 20);  // a lit floor, so the darkening shows
    at(100, -400, x, y);  // open ground: two fifths green
    const double green[3] = {40, 230, 90};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel(b, x, y)[c], pixel(a, x, y)[c] * 0.6 + green[c] * 0.4, 1.5) << c;
    // Outside the walls nothing changes (no floor there).
    EXPECT_EQ(pixel(b, 1, 1)[3], 0);
}

// --slice cuts the stage: a screenshot from above the two-floor map shows
// the upper floor's planks without a slice and the ground below it with one.
TEST_F(OverviewRun, SliceCutsTheStage) {
    const std::string camera = "100,900,200,0,-89";
    const std::string whole = out("whole.bmp"), cut = out("cut.bmp");
    ASSERT_EQ(kestrome({"--open", "td_twofloors.dat", "--camera", camera, "--shot", whole}).code, 0);
    ASSERT_EQ(kestrome({"--open", "td_twofloors.dat", "--camera", camera, "--slice", "-100,200", "--shot", cut}).code, 0);
    Image a, b;
    ASSERT_TRUE(read_png(whole, a));  // decode_image reads the BMP too
    ASSERT_TRUE(read_png(cut, b));
    ASSERT_EQ(a.width, b.width);
    // The stage's centre: mean colour over a small square differs clearly.
    auto mean = [](const Image& img) {
        double s[3] = {0, 0, 0};
        int n = 0;
        for (int y = img.height / 2 - 10; y < img.height / 2 + 10; ++y)
            for (int x = img.width / 2 - 10; x < img.width / 2 + 10; ++x, ++n)
                for (int c = 0; c < 3; ++c) s[c] += pixel(img, x, y)[c];
        return std::array<double, 3>{s[0] / n, s[1] / n, s[2] / n};
    };
    auto ma = mean(a), mb = mean(b);
    const double d = std::fabs(ma[0] - mb[0]) + std::fabs(ma[1] - mb[1]) + std::fabs(ma[2] - mb[2]);
    EXPECT_GT(d, 30) << ma[0] << "," << ma[1] << "," << ma[2] << " vs " << mb[0] << "," << mb[1] << "," << mb[2];
}

TEST_F(OverviewRun, BadInputEndsWithTheDocumentedCodes) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const std::string png = out("x.png");
    const Case cases[] = {
        {{"--open", "td_twofloors.dat", "--export-overview", png, "--overview-size", "255"}, 2, "--overview-size"},
        {{"--open", "td_twofloors.dat", "--export-overview", png, "--overview-size", "16385"}, 2, "--overview-size"},
        {{"--open", "td_twofloors.dat", "--export-overview", png, "--slice", "10,5"}, 2, "--slice"},
        {{"--open", "td_twofloors.dat", "--export-overview", png, "--slice", "1e3,5"}, 2, "--slice"},
        {{"--open", "td_twofloors.dat", "--export-overview", png, "--overview-style", "fancy"}, 2, "--overview-style"},
        {{"--open", "td_twofloors.dat", "--export-overview", png, "--overview-floors", "2"}, 2, "--overview-floors"},
        {{"--open", "td_twofloors.dat", "--export-overview", png, "--overview-layers", "spawns,spawns"}, 2,
         "--overview-layers"},
        {{"--export-overview", png}, 3, ""},
        {{"--open", "td_twofloors.dat", "--export-overview", out("missing/x.png")}, 5, "--export-overview"},
    };
    for (const Case& c : cases) {
        auto r = kestrome(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(png));
    EXPECT_FALSE(fs::exists(out("x.json")));

    // A slice with nothing in it: the picture is written, with a warning, and the run succeeds.
    auto r = kestrome({"--open", "td_twofloors.dat", "--export-overview", png, "--slice", "5000,6000",
                       "--overview-size", "256"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(png));
}

}  // namespace

