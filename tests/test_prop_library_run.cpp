// The real kestrome binary writing the --list-catalog file: the batch steps
// wait for the prop library, which is built on the first run and read from
// its cache on the next (headless, temporary data folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_process.h"
#include "test_props_support.h"

namespace fs = std::filesystem;
using fixtures::rez_dir;
using fixtures::rez_file;

namespace {

// A map big enough to count as a map inside an archive, with one barrel.
std::vector<uint8_t> depot_world() {
    fixtures::WorldFileSpec spec;
    RenderNode& node = spec.world.render_nodes.emplace_back();
    fixtures::add_section(node, "Textures/MapObject/Barrel/TD_Barrel01_Red.dtx", 4,
                          props_test::box_tris({0, 0, 0}, {40, 60, 40}));
    spec.info_text.assign(70000, 'x');
    return fixtures::write_world(spec);
}

struct CatalogRun : ::testing::Test {
    test_process::RunFolder folder{"/tmp/kestrome-propsrun-XXXXXX"};
    const fs::path dir = folder.dir;
    fs::path game;
    void SetUp() override {
        game = dir / "game";
        fs::create_directories(game);
        ASSERT_TRUE(fixtures::write_bytes((game / "server.dll").string(), {}));
        fixtures::RezNode root = rez_dir(
            "", {rez_dir("worlds", {rez_file("tm_depot", "DAT", depot_world())}),
                 rez_dir("Textures", {rez_dir("MapObject", {rez_dir("Barrel", {rez_file("TD_Barrel01_Red", "DTX",
                                                                                         props_test::solid_dtx(1, 2, 3))})})})});
        ASSERT_TRUE(fixtures::write_rez_file((game / "game.rez").string(), root));
    }

    int run(const std::vector<std::string>& args, std::string& err) {
        std::vector<std::string> all = {KESTROME_EXE, "--root", game.string()};
        all.insert(all.end(), args.begin(), args.end());
        test_process::BatchResult r = test_process::run_batch(dir, all, {"WINEPREFIX"});
        err = r.err;
        return r.code;
    }

    std::vector<fs::path> prop_caches() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& f : fs::recursive_directory_iterator(dir / "local", ec))
            if (f.path().filename().string().rfind("props-", 0) == 0) out.push_back(f.path());
        return out;
    }
};

}  // namespace

TEST_F(CatalogRun, ListCatalogWaitsForThePropLibraryAndReusesItsCache) {
    std::string err;
    ASSERT_EQ(run({"--list-catalog", "c1.txt"}, err), 0) << err;
    const std::string expected =
        "object\tCrates & containers\tBarrel red\tpiece:/worlds/tm_depot.DAT#12@20,30,20\t"
        "Textures/MapObject/Barrel/TD_Barrel01_Red.dtx\t12\t1\t40 60 40\ttm_depot\n"
        "texture\tCrates & containers\tTD_Barrel01_Red\t/Textures/MapObject/Barrel/TD_Barrel01_Red.DTX\t\t0\t0\t0 0 0\t"
        "tm_depot\n";
    EXPECT_EQ(test_process::read_text(dir / "c1.txt"), expected);
    std::vector<fs::path> caches = prop_caches();
    ASSERT_EQ(caches.size(), 1u);
    EXPECT_EQ(caches[0].extension(), ".tsv");

    // Second run: the same listing, from the cache (which is not rewritten).
    const auto written = fs::last_write_time(caches[0]);
    ASSERT_EQ(run({"--list-catalog", "c2.txt"}, err), 0) << err;
    EXPECT_EQ(test_process::read_text(dir / "c2.txt"), expected);
    EXPECT_EQ(fs::last_write_time(caches[0]), written);
}
