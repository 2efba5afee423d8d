// The map's texture streamer on the decode pool, on the null GPU backend:
// the pooled outcome equals the one-thread outcome slot for slot, a frame
// never waits for the workers, and a scene replaced or cleared while its
// textures decode gets nothing of them and leaves no GPU object behind.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "fixtures/dtx_writer.h"
#include "fixtures/rez_writer.h"
#include "platform/gpu.h"
#include "scene/decode_pool.h"
#include "scene/map_scene_gpu.h"
#include "scene/texture_stream.h"
#include "test_process.h"
#include "texture_library_fixture.h"

using namespace fixtures;

namespace {

struct NullGpu : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(gpu_init_null()); }
    void TearDown() override { gpu_shutdown(); }
};

using texture_fixture::TextureLibrary;
using texture_fixture::scene_with_materials;
using texture_fixture::solid;


// Every kind of outcome, and enough good textures of several sizes that the
// pool runs ahead of the slot being installed.
std::vector<std::string> mixed_folder(TextureLibrary& f) {
    Image cut_out = solid(4, 4, 200, 10, 10, 255);
    cut_out.pixels[3] = 0;
    f.add("tex/cut.dtx", write_dtx(cut_out));
    f.add("tex/white.dtx", write_dtx(solid(8, 8, 255, 255, 255, 255)));
    f.add("tex/clear.dtx", write_dtx(solid(4, 4, 10, 20, 30, 0)));
    f.add("tex/broken.dtx", make_dtx(64, 64, kDtxBgra32, std::vector<uint8_t>(100)));
    f.add_entry("tex/gone.dtx", f.dir.file("no-such-file"));
    f.add("tex/flat.dtx", make_dtx(8, 0, kDtxDxt1, {}));
    f.add("tex/narrow.dtx", make_dtx(0, 8, kDtxBgra32, {}));
    std::vector<std::string> names = {"TEX/CUT.DTX",  "tex/white.dtx", "tex\\clear.dtx", "tex/broken.dtx",
                                      "tex/gone.dtx", "tex/missing.dtx", "tex/flat.dtx",  "tex/narrow.dtx"};
    for (int i = 0; i < 40; ++i) {
        const int side = 8 << (i % 6);  // 8 .. 256
        const std::string name = "tex/good" + std::to_string(i) + ".dtx";
        f.add(name, write_dtx(solid(side, side / 2 + 1, uint8_t(i * 5), 90, 40, 255), {i % 2 ? kDtxDxt5 : kDtxBgra32}));
        names.push_back(name);
        if (i % 9 == 4) names.push_back("tex/absent" + std::to_string(i) + ".dtx");
    }
    f.done();
    return names;
}

// The texture sizes made, in order, as the null backend logged them.
std::vector<std::string> textures_made() {
    std::vector<std::string> made;
    for (const std::string& call : gpu_null_calls())
        if (call.rfind("make_texture", 0) == 0) made.push_back(call.substr(call.find(' ', 13) + 1));
    return made;
}

// Holds every worker of the pool until released, so a test can see what a
// call does while nothing has been decoded.
struct PoolBlocker {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    size_t started = 0, left = 0;
    void block() {
        for (size_t i = 0; i < decode_pool_workers(); ++i)
            decode_pool_submit([this] {
                std::unique_lock lock(mutex);
                ++started;
                cv.notify_all();
                cv.wait(lock, [this] { return released; });
                ++left;
                cv.notify_all();
            });
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return started == decode_pool_workers(); });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    }
    ~PoolBlocker() {
        release();
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return left == started; });
    }
};

}  // namespace

TEST_F(NullGpu, PooledStreamingEqualsOneThreadSlotForSlot) {
    TextureLibrary f;
    const std::vector<std::string> names = mixed_folder(f);

    MapScene here = scene_with_materials(names);
    gpu_null_clear_calls();
    EXPECT_FALSE(stream_textures_here(here, f.library, kStreamEverything));
    const std::vector<std::string> made_here = textures_made();

    // Frames that never wait, then whatever is left the way exports take it.
    MapScene pooled = scene_with_materials(names);
    gpu_null_clear_calls();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (stream_textures(pooled, f.library, kStreamFrameBudgetMs, StreamWait::frame)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(textures_made(), made_here);  // same textures, same sizes and levels, same order

    ASSERT_EQ(pooled.materials.size(), here.materials.size());
    EXPECT_EQ(pooled.next, here.next);
    EXPECT_EQ(pooled.loaded_count, here.loaded_count);
    for (size_t i = 0; i < here.materials.size(); ++i) {
        const Material& a = here.materials[i];
        const Material& b = pooled.materials[i];
        SCOPED_TRACE(a.texture_name);
        EXPECT_TRUE(b.attempted);
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.label, a.label);
        EXPECT_EQ(b.loaded, a.loaded);
        EXPECT_EQ(b.blank, a.blank);
        EXPECT_EQ(b.has_alpha, a.has_alpha);
        EXPECT_EQ(gpu_valid(b.texture), gpu_valid(a.texture));
    }
    // The outcomes cover every status, so the comparison means something.
    std::set<std::string> statuses;
    for (const Material& m : here.materials) statuses.insert(m.status);
    EXPECT_EQ(statuses, (std::set<std::string>{"ok", "read failed", "decode failed", "not in index"}));
    EXPECT_FALSE(pooled.decodes);  // let go once every slot is in
    clear_map_scene(here);
    clear_map_scene(pooled);
    EXPECT_EQ(gpu_live_counts(), GpuLiveCounts{});
}

TEST_F(NullGpu, AFrameTakesOnlyWhatIsDecodedAndExportsWaitForTheRest) {
    TextureLibrary f;
    const std::vector<std::string> names = mixed_folder(f);
    MapScene scene = scene_with_materials(names);
    {
        PoolBlocker blocker;
        blocker.block();
        // The first slot is a real texture: with every worker held, a frame
        // hands it out and returns at once with nothing installed.
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(stream_textures(scene, f.library, kStreamFrameBudgetMs, StreamWait::frame));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        EXPECT_EQ(scene.next, 0u);
        EXPECT_FALSE(scene.materials[0].attempted);
        EXPECT_FALSE(textures_settled(scene));
    }
    // The waiting form makes progress on every call, then settles.
    uint64_t before = scene.next;
    int calls = 0;
    while (stream_textures(scene, f.library, 0.0)) {
        EXPECT_GT(scene.next, before);
        before = scene.next;
        ASSERT_LT(++calls, 1000);
    }
    EXPECT_TRUE(textures_settled(scene));
    EXPECT_EQ(scene.materials[0].status, "ok");
    clear_map_scene(scene);
}

TEST_F(NullGpu, ReplacingOrClearingASceneWhileItDecodesLeavesNothingBehind) {
    TextureLibrary f;
    const std::vector<std::string> names = mixed_folder(f);
    const GpuLiveCounts empty = gpu_live_counts();

    struct Case {
        const char* what;
        bool replace;  // true: another map takes the scene's place; false: the map closes
    };
    for (const Case c : {Case{"switch", true}, Case{"close", false}}) {
        SCOPED_TRACE(c.what);
        MapScene scene = scene_with_materials(names);
        {
            PoolBlocker blocker;
            blocker.block();
            stream_textures(scene, f.library, kStreamFrameBudgetMs, StreamWait::frame);  // jobs queued, none begun
            EXPECT_TRUE(scene.decodes);
            std::weak_ptr<TextureDecodes> old = scene.decodes;
            if (c.replace) {
                clear_map_scene(scene);
                scene = scene_with_materials({"tex/good1.dtx", "tex/missing.dtx", "tex/good2.dtx"});
            } else {
                clear_map_scene(scene);
            }
            EXPECT_TRUE(old.expired());  // nobody holds the old decodes: its queued jobs end at once
            blocker.release();
        }
        load_every_texture(scene, f.library);
        if (c.replace) {
            ASSERT_EQ(scene.materials.size(), 3u);
            EXPECT_EQ(scene.next, 3u);
            EXPECT_EQ(scene.materials[0].status, "ok");
            EXPECT_EQ(scene.materials[0].label.rfind("tex/good1.dtx @ ", 0), 0u);
            EXPECT_EQ(scene.materials[1].status, "not in index");
            EXPECT_EQ(scene.loaded_count, 2u);
            EXPECT_EQ(gpu_live_counts().textures, empty.textures + 2);
        } else {
            EXPECT_TRUE(scene.materials.empty());
            EXPECT_EQ(scene.loaded_count, 0u);
        }
        // The old map's decodes finish without reaching the device.
        decode_pool_shutdown();
        clear_map_scene(scene);
        EXPECT_EQ(gpu_live_counts(), empty);
    }
}
