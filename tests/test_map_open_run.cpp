// The real kestrome binary opening maps from a small game folder: an archive
// with worlds and textures, headless (offscreen driver, temporary data folder).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/dtx_writer.h"
#include "fixtures/rez_writer.h"
#include "fixtures/world_writer.h"
#include "test_process.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

using RunResult = test_process::BatchResult;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}


// The small map, made big enough to count as a map inside an archive (64 KiB
// or more).
std::vector<uint8_t> yard_world() {
    WorldFileSpec spec = make_small_map();
    spec.info_text.assign(70000, 'x');
    return write_world(spec);
}

struct MapOpenRun : ::testing::Test {
    test_process::RunFolder folder{"/tmp/kestrome-openrun-XXXXXX"};
    const fs::path dir = folder.dir;
    fs::path game;
    void SetUp() override {
        game = dir / "game";
        fs::create_directories(game);
        ASSERT_TRUE(write_bytes((game / "server.dll").string(), {}));
        std::vector<uint8_t> damaged(70000, 0x41);
        Image floor = make_test_image(8, 8);
        RezNode root = rez_dir("", {
            rez_dir("worlds", {rez_file("tm_yard", "DAT", yard_world()), rez_file("broken", "DAT", damaged)}),
            rez_dir("tex", {rez_file("floor", "DTX", write_dtx(floor)),
                            rez_file("wall", "DTX", write_dtx(floor, {kDtxDxt1}))}),
        });
        ASSERT_TRUE(write_rez_file((game / "game.rez").string(), root));
    }

    RunResult run(const std::vector<std::string>& args) {
        std::vector<std::string> all = {KESTROME_EXE, "--root", game.string()};
        all.insert(all.end(), args.begin(), args.end());
        return test_process::run_batch(dir, all, {"WINEPREFIX", "ASAN_OPTIONS"});
    }
};

}  // namespace

TEST_F(MapOpenRun, OpenWritesThePiecesFileAndWaitsForTexturesBeforeTheShot) {
    RunResult r = run({"--open", "tm_yard.dat", "--list-pieces", "p.txt", "--shot", "s.bmp"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(test_process::read_text(dir / "p.txt"),
              "map Yard  triangles 4  pieces 2  objects 2\n"
              "piece 0 tris 2 centre 32.000 0.000 32.000 size 64.0 0.0 64.0 tex 0\n"
              "piece 1 tris 2 centre 216.000 16.000 0.000 size 32.0 32.0 0.0 tex 1\n"
              "texture 0 TEX/FLOOR.DTX\n"
              "texture 1 Tex/Wall.dtx\n"
              "object 1 Lamp -4.000 5.500 6.000\n"
              "object 0 Start1 1.000 2.000 3.000\n");
    const std::string shot = slurp(dir / "s.bmp");
    ASSERT_GT(shot.size(), 54u);
    EXPECT_EQ(shot.substr(0, 2), "BM");
}

TEST_F(MapOpenRun, ListLibraryAndRestoreFromTheCache) {
    RunResult r = run({"--list-library", "l1.txt"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string first = test_process::read_text(dir / "l1.txt");
    EXPECT_EQ(first,
              "Maps\tTeam match\tDAT\t/worlds/tm_yard.DAT\tgame.rez\n"
              "Maps\tOther\tDAT\t/worlds/broken.DAT\tgame.rez\n"
              "Textures\tOther/Tex\tDTX\t/tex/floor.DTX\tgame.rez\n"
              "Textures\tOther/Tex\tDTX\t/tex/wall.DTX\tgame.rez\n");

    // Zero the archive's root directory, keeping its size and time: only the
    // index cache can still list it.
    const fs::path rez = game / "game.rez";
    const auto time = fs::last_write_time(rez);
    std::string bytes = slurp(rez);
    const size_t fields = bytes.find('\x1A') + 1;
    uint32_t root_pos = 0, root_size = 0;
    std::memcpy(&root_pos, &bytes[fields + 4], 4);
    std::memcpy(&root_size, &bytes[fields + 8], 4);
    ASSERT_LE(uint64_t(root_pos) + root_size, bytes.size());
    std::memset(&bytes[root_pos], 0, root_size);
    std::memset(&bytes[fields + 4], 0, 8);
    {
        std::ofstream out(rez, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    fs::last_write_time(rez, time);

    r = run({"--list-library", "l2.txt"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(test_process::read_text(dir / "l2.txt"), first);

    // Without the cache the damaged archive yields nothing: the loader fails.
    fs::remove_all(dir / "local");
    r = run({"--list-library", "l3.txt"});
    EXPECT_EQ(r.code, 2) << r.err;
}

TEST_F(MapOpenRun, FailedOpensEndWith3) {
    // A damaged world, a name that is not there, a file that is not a map.
    for (const char* name : {"broken.dat", "nowhere.dat", "floor.dtx"}) {
        RunResult r = run({"--open", name, "--list-pieces", "p.txt"});
        EXPECT_EQ(r.code, 3) << name << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "p.txt")) << name;
    }
    // --list-library still runs; the failed open decides the code.
    RunResult r = run({"--open", "nowhere.dat", "--list-library", "l.txt"});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_TRUE(fs::exists(dir / "l.txt"));
}
