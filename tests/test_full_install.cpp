// The full-size generated installation (make_demo_game --full) at a small
// scale: the same bytes on every run, every kind of file present, archived
// maps big enough to count as maps, a strict --scale; and the whole first
// start on it through the real program (index, catalog, prop library, the
// largest map opened, a screenshot).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "formats/dtx.h"
#include "fixtures/world_writer.h"
#include "formats/world.h"
#include "platform/gpu.h"
#include "scene/map_open.h"
#include "demo_folder_env.h"
#include "test_process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kScale = "0.01";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file of the folder (relative path -> bytes).
std::map<std::string, std::string> folder_files(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = slurp(e.path());
    return out;
}

struct FullInstall : ::testing::Test {
    static inline test_process::RunFolder* folder = nullptr;
    static inline fs::path game;
    static inline AssetLibrary* library = nullptr;

    static void SetUpTestSuite() {
        folder = new test_process::RunFolder("/tmp/kestrome-full-XXXXXX");
        game = folder->dir / "game";
        ASSERT_EQ(test_process::run_program({KESTROME_MAKE_DEMO, "--full", game.string(), "--scale", kScale}), 0);
        library = new AssetLibrary;
        load_library_blocking(game.string(), *library);
    }
    static void TearDownTestSuite() {
        delete library;
        delete folder;
        library = nullptr;
        folder = nullptr;
    }
};

TEST_F(FullInstall, TheSameBytesOnEveryRun) {
    const fs::path again = folder->dir / "again";
    ASSERT_EQ(test_process::run_program({KESTROME_MAKE_DEMO, "--full", again.string(), "--scale", kScale}), 0);
    const std::map<std::string, std::string> a = folder_files(game), b = folder_files(again);
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        auto it = b.find(name);
        ASSERT_NE(it, b.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name << " differs between two runs";
    }
    fs::remove_all(again);
}

TEST_F(FullInstall, EveryKindExistsAndMapsAreStoredAsMaps) {
    ASSERT_TRUE(library->loaded) << library->summary;
    std::map<int, size_t> per_category;
    std::set<uint8_t> dtx_formats;
    size_t lzma_maps = 0, loose = 0;
    std::set<std::string> archives;
    for (const AssetRef& e : library->entries) {
        ++per_category[e.category];
        if (e.loose) ++loose;
        else archives.insert(e.source.str());
        if (e.ext == "DTX" && dtx_formats.size() < 3) {
            std::vector<uint8_t> bytes;
            DtxHeader h;
            if (read(e, bytes) && read_dtx_header(bytes.data(), bytes.size(), h)) dtx_formats.insert(h.format);
        }
        if (e.category == kCategoryMaps && !e.loose) {
            EXPECT_GE(e.size, 65536u) << e.path;
            std::ifstream in(e.source.str(), std::ios::binary);
            in.seekg(e.offset);
            char first = 0;
            in.read(&first, 1);
            if (first == 0x5D) ++lzma_maps;  // an LZMA-alone stream starts with its properties byte
        }
    }
    EXPECT_EQ(per_category[kCategoryMaps], 3u);  // at least three at any scale, one of each size
    EXPECT_GT(per_category[kCategoryTextures], 200u);
    EXPECT_GT(per_category[kCategoryProps], 0u);
    EXPECT_GT(per_category[kCategoryWeapons], 0u);
    EXPECT_GT(per_category[kCategoryCharacters], 0u);
    EXPECT_GT(per_category[kCategorySounds], 20u);
    EXPECT_EQ(dtx_formats, (std::set<uint8_t>{kDtxDxt1, kDtxDxt5, kDtxBgra32}));
    EXPECT_GE(lzma_maps, 1u);
    EXPECT_GE(loose, 4u);  // the PNG, the TGA and the loose textures
    EXPECT_GE(archives.size(), 5u);  // maps, map textures, models, skins, sounds
    EXPECT_FALSE(library->tables.entries.empty());
}

TEST_F(FullInstall, ScaleIsReadStrictly) {
    for (const char* bad : {"0", "-1", "abc", "1x", "", "1e9", "nan"}) {
        const fs::path out = folder->dir / "refused";
        EXPECT_EQ(test_process::run_program({KESTROME_MAKE_DEMO, "--full", out.string(), "--scale", bad}), 2) << bad;
        EXPECT_FALSE(fs::exists(out / "server.dll")) << bad;
    }
}

// The whole first start, as a user's: the program indexes the folder, lists
// the catalog, builds the prop library from every map, opens the largest map
// and takes a screenshot.
TEST_F(FullInstall, FirstStartOpensTheLargestMap) {
    ASSERT_TRUE(library->loaded) << library->summary;
    const AssetRef* largest = nullptr;
    for (const AssetRef& e : library->entries)
        if (e.category == kCategoryMaps && (!largest || e.size > largest->size)) largest = &e;
    ASSERT_NE(largest, nullptr);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read(*largest, bytes));
    World world;
    ASSERT_TRUE(read_world(bytes.data(), bytes.size(), world, nullptr));
    size_t triangles = 0;
    for (const RenderNode& n : world.render_nodes) triangles += n.triangles.size();
    EXPECT_GT(triangles, 600000u);  // the largest map is one of the very large ones

    const fs::path dir = folder->dir;
    const std::string name = fs::path(largest->path.str()).filename().string();
    test_process::BatchResult r = test_process::run_batch(
        dir, {KESTROME_EXE, "--root", game.string(), "--open", name, "--list-library", "library.txt", "--list-catalog",
              "catalog.txt", "--list-pieces", "pieces.txt", "--shot", "shot.bmp"},
        {"WINEPREFIX", "ASAN_OPTIONS"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string listed = slurp(dir / "library.txt"), catalog = slurp(dir / "catalog.txt"),
                      pieces = slurp(dir / "pieces.txt");
    EXPECT_EQ(size_t(std::count(listed.begin(), listed.end(), '\n')), library->entries.size());
    EXPECT_NE(catalog.find("Crate"), std::string::npos) << "the crates every map places are map objects";
    EXPECT_EQ(pieces.rfind("map ", 0), 0u);
    // 32 spawns, lights, cameras and a door, and the start point and camera of the grid itself.
    EXPECT_NE(pieces.find("objects 34"), std::string::npos) << pieces.substr(0, 200);
    EXPECT_GT(fs::file_size(dir / "shot.bmp"), 100000u);
}

// A long session: maps of three sizes opened one after another 20 times
// leave exactly the buffers and textures (lightmaps included) the second
// round left, and closing the last map frees every one of them.
TEST(LongSession, OpeningMapsAgainAndAgainKeepsTheGpuObjectsLevel) {
    ASSERT_TRUE(gpu_init_null());
    const GpuLiveCounts empty = gpu_live_counts();
    std::vector<std::vector<uint8_t>> maps;
    for (uint64_t triangles : {20000u, 60000u, 8000u})
        maps.push_back(fixtures::write_world(fixtures::make_grid_world(triangles, uint32_t(triangles / 4000), true)));
    OpenMap map;
    std::vector<GpuLiveCounts> after;
    for (int i = 0; i < 20; ++i) {
        const std::vector<uint8_t>& bytes = maps[size_t(i) % maps.size()];
        ASSERT_TRUE(open_map(map, bytes.data(), bytes.size(), "worlds/m" + std::to_string(i % 3) + ".dat"));
        after.push_back(gpu_live_counts());
    }
    EXPECT_GT(after[1].buffers, empty.buffers);
    EXPECT_GT(after[1].textures, empty.textures);  // the lightmaps
    for (int i = 4; i < 20; i += 3) {
        EXPECT_EQ(after[size_t(i)].buffers, after[1].buffers) << "open " << i + 1;
        EXPECT_EQ(after[size_t(i)].textures, after[1].textures) << "open " << i + 1;
    }
    close_open_map(map);
    EXPECT_TRUE(gpu_live_counts() == empty);
    gpu_shutdown();
}

}  // namespace
