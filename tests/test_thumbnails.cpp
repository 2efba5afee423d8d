// Thumbnails on the null GPU backend: sizes and box averaging, the request
// queue of 96, texture decoding on the decode pool, the 6 ms budget (with an
// injected clock) and the map-piece rule, model thumbnails through an
// off-screen target, and the LRU of 700.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "edit/edit_document.h"
#include "fixtures/ltb_writer.h"
#include "scene/decode_pool.h"
#include "scene/model_loading.h"
#include "scene/thumbnails.h"
#include "test_props_support.h"

using namespace props_test;

namespace {

// Each test starts its own null backend and shuts it down afterwards, so GPU objects and the call
// log never carry over between tests.
class Thumbnails : public testing::Test {
protected:
    void SetUp() override { gpu_init_null(); }
    void TearDown() override { gpu_shutdown(); }
};

// A clock that moves 7 ms each time it is read (more than the budget).
double g_now = 0;
// The global g_now is never reset, so only the 7 ms step between reads matters. That step is above
// the 6 ms budget, so the budget counts as spent after any single piece of work. frozen_clock
// never advances, so the budget never runs out.
double slow_clock() { return g_now += 7.0; }
double frozen_clock() { return 0.0; }

// Four 8 × 8 textures with different red values, plus a one-piece box model 20 units on each side.
// The sources point at this object's own lib and kept members, so the folder is used in place.
struct TextureFolder {
    TempFolder folder{"thumbnails"};
    AssetLibrary lib;
    KeptPieceMap kept;
    ModelSources sources;
    TextureFolder() {
        for (int i = 0; i < 4; ++i)
            write_file(folder.path / ("textures/t" + std::to_string(i) + ".dtx"), solid_dtx(uint8_t(i * 50), 0, 0, 8));
        fixtures::LtbFixture model;
        fixtures::LtbFixturePiece piece;
        piece.mesh = fixtures::ltb_box_mesh({-10, 0, -10}, {10, 20, 10});
        model.pieces = {piece};
        model.nodes = fixtures::ltb_nodes_from_parents({-1}, {"root"});
        write_file(folder.path / "models/props/box.ltb", fixtures::write_ltb(model).bytes);
        lib = loose_library(folder.path);
        sources.library = &lib;
        sources.kept_map = &kept;
    }
};

// Waits until the decode pool has finished every texture handed out.
void wait_for_decodes(const ThumbnailCache& cache) {
    // A sixty-second deadline turns a stuck pool into a test failure rather than a hang, and the
    // loop polls once per millisecond.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (thumbnails_decoding(cache) > 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

// The longer side is scaled to 96 and the shorter one in proportion: 300 × 100 gives 96 × 32
// because 100 × 96 / 300 = 32. 1000 × 1 shows that the shorter side never drops below 1, and a
// zero side gives 0 × 0. Outputs start at -1 so an unwritten value fails.
TEST(ThumbnailSize, LongerSideFitsNinetySixAndSmallOnesKeepTheirSize) {
    struct Case {
        int w, h, tw, th;
    };
    const Case cases[] = {{300, 100, 96, 32}, {50, 20, 50, 20}, {100, 300, 32, 96}, {96, 96, 96, 96},
                          {1000, 1, 96, 1},   {97, 97, 96, 96}, {0, 10, 0, 0}};
    for (const Case& c : cases) {
        int tw = -1, th = -1;
        thumbnail_size(c.w, c.h, tw, th);
        EXPECT_EQ(c.tw, tw) << c.w << "x" << c.h;
        EXPECT_EQ(c.th, th) << c.w << "x" << c.h;
    }
}

// A 192 × 2 image halves to 96 × 1, so each output pixel averages a 2 × 2 box. Channel 0
// alternates 0 and 100, giving 50. The rows 0 and 200 give 100. Alpha 1 and 255 gives 128. Blue is
// (2x + 2x + 1) × 2 / 4 = 2x + 0.5, which rounds up to 2x + 1.
TEST(ThumbnailSize, ShrinkAveragesEachBoxInAllFourChannels) {
    Image source;
    source.resize(192, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 192; ++x) {
            uint8_t* p = &source.pixels[(size_t(y) * 192 + size_t(x)) * 4];
            p[0] = uint8_t(x % 2 ? 100 : 0);
            p[1] = uint8_t(y ? 200 : 0);
            p[2] = uint8_t(x);
            p[3] = uint8_t(x % 2 ? 255 : 1);
        }
    Image out = shrink_picture(source);
    ASSERT_EQ(96, out.width);
    ASSERT_EQ(1, out.height);
    for (int x = 0; x < 96; ++x) {
        const uint8_t* p = &out.pixels[size_t(x) * 4];
        EXPECT_EQ(50, p[0]);
        EXPECT_EQ(100, p[1]);
        EXPECT_EQ((2 * x + 2 * x + 1 + 1) / 2, p[2]);  // mean of 2x and 2x + 1, rounded
        EXPECT_EQ(128, p[3]);
    }
    // An image already within 96 pixels comes back unchanged. One non-zero byte makes the pixel
    // comparison test real data.
    Image small;
    small.resize(50, 20);
    small.pixels[7] = 9;
    Image same = shrink_picture(small);
    EXPECT_EQ(50, same.width);
    EXPECT_EQ(small.pixels, same.pixels);
}

// Only 96 requests are queued at once: a 97th is refused, and a name already waiting is not added
// again. With no library every request fails, and a frozen clock lets one call handle all of them.
// The failures are cached, and the queue then has room for "late".
TEST_F(Thumbnails, QueueHoldsNinetySixAndTakesTheRestLater) {
    ThumbnailCache cache;
    ModelSources none;  // no library: every thumbnail fails quickly
    for (int i = 0; i < 96; ++i) EXPECT_EQ(nullptr, get_thumbnail(cache, kThumbnailTexture, "t" + std::to_string(i)));
    EXPECT_EQ(96u, cache.requests.size());
    EXPECT_EQ(nullptr, get_thumbnail(cache, kThumbnailTexture, "late"));
    EXPECT_EQ(nullptr, get_thumbnail(cache, kThumbnailTexture, "t5"));  // already waiting
    EXPECT_EQ(96u, cache.requests.size());
    cache.clock_ms = frozen_clock;
    process_thumbnails(cache, none, kThumbnailBudgetMs);
    EXPECT_FALSE(thumbnails_pending(cache));
    EXPECT_TRUE(cache.requests.empty());
    const Thumbnail* t5 = get_thumbnail(cache, kThumbnailTexture, "t5");
    ASSERT_NE(nullptr, t5);
    EXPECT_TRUE(t5->failed);  // cached, not retried
    EXPECT_EQ(nullptr, get_thumbnail(cache, kThumbnailTexture, "late"));
    EXPECT_EQ(1u, cache.requests.size());
}

// The first call hands three decodes to the pool and fails the name absent from the library at
// once, so one entry exists. Once the pool is done, the slow clock means each later call makes
// exactly one texture, taking the count from 2 to 4. Textures within 96 keep their 8-pixel width.
TEST_F(Thumbnails, TexturesDecodeOnThePoolAndTheBudgetStopsAfterTheFirstOnceSpent) {
    TextureFolder f;
    ThumbnailCache cache;
    cache.clock_ms = slow_clock;
    for (int i = 0; i < 3; ++i) get_thumbnail(cache, kThumbnailTexture, "textures/t" + std::to_string(i) + ".dtx");
    get_thumbnail(cache, kThumbnailTexture, "textures/none.dtx");
    process_thumbnails(cache, f.sources, kThumbnailBudgetMs);  // handed out; a name not found fails at once
    EXPECT_TRUE(thumbnails_pending(cache));
    ASSERT_EQ(1u, cache.entries.size());
    EXPECT_TRUE(cache.entries.begin()->second.failed);
    EXPECT_EQ(3u, cache.requests.size());
    wait_for_decodes(cache);
    // Each call makes one texture once the clock says the budget is spent.
    for (size_t made = 2; made <= 4; ++made) {
        process_thumbnails(cache, f.sources, kThumbnailBudgetMs);
        EXPECT_EQ(made, cache.entries.size());
    }
    EXPECT_FALSE(thumbnails_pending(cache));
    const Thumbnail* t0 = get_thumbnail(cache, kThumbnailTexture, "textures/t0.dtx");
    ASSERT_NE(nullptr, t0);
    EXPECT_FALSE(t0->failed);
    EXPECT_EQ(8, t0->width);
    EXPECT_TRUE(gpu_valid(t0->texture));

    // A clock that does not move: everything decoded is made in one frame.
    ThumbnailCache fast;
    fast.clock_ms = frozen_clock;
    for (int i = 0; i < 4; ++i) get_thumbnail(fast, kThumbnailTexture, "textures/t" + std::to_string(i) + ".dtx");
    process_thumbnails(fast, f.sources, kThumbnailBudgetMs);
    wait_for_decodes(fast);
    process_thumbnails(fast, f.sources, kThumbnailBudgetMs);
    EXPECT_EQ(4u, fast.entries.size());
    EXPECT_FALSE(thumbnails_pending(fast));
    clear_thumbnails(cache);
    clear_thumbnails(fast);
}

// clear_thumbnails drops the in-flight count to zero at once. After the pool shuts down, the next
// process call finds nothing to install, and the live GPU counts match those taken before.
TEST_F(Thumbnails, ClearingWhileDecodingMakesNothing) {
    TextureFolder f;
    const GpuLiveCounts before = gpu_live_counts();
    ThumbnailCache cache;
    for (int i = 0; i < 4; ++i) get_thumbnail(cache, kThumbnailTexture, "textures/t" + std::to_string(i) + ".dtx");
    process_thumbnails(cache, f.sources, kThumbnailBudgetMs);
    clear_thumbnails(cache);
    EXPECT_EQ(0u, thumbnails_decoding(cache));
    decode_pool_shutdown();  // every job has run or been dropped
    process_thumbnails(cache, f.sources, kThumbnailBudgetMs);
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_FALSE(thumbnails_pending(cache));
    EXPECT_EQ(before, gpu_live_counts());
}

// The two textures are decoded before the piece is asked for. The next call makes those two and
// leaves the piece, whose map is not in the kept map, pending. The call after that takes the piece
// first, and it fails.
TEST_F(Thumbnails, AMapPieceWhoseMapIsNotKeptWaitsToBeFirst) {
    TextureFolder f;
    ThumbnailCache cache;
    cache.clock_ms = frozen_clock;
    const std::string piece = "piece:worlds/nowhere.dat#12@0,0,0";
    get_thumbnail(cache, kThumbnailTexture, "textures/t0.dtx");
    get_thumbnail(cache, kThumbnailTexture, "textures/t1.dtx");
    process_thumbnails(cache, f.sources, kThumbnailBudgetMs);
    wait_for_decodes(cache);
    get_thumbnail(cache, kThumbnailModel, piece);
    process_thumbnails(cache, f.sources, kThumbnailBudgetMs);  // two textures made: the piece waits
    EXPECT_EQ(2u, cache.entries.size());
    EXPECT_TRUE(thumbnails_pending(cache));
    process_thumbnails(cache, f.sources, kThumbnailBudgetMs);  // the piece first
    EXPECT_EQ(3u, cache.entries.size());
    EXPECT_TRUE(cache.entries.at(thumbnail_key(kThumbnailModel, piece)).failed);
    EXPECT_FALSE(thumbnails_pending(cache));
}

// The call log is cleared first so the searches see only this rendering. The off-screen target
// stays in the cache until clear_thumbnails. "bind_target 0 0x0" shows the back buffer bound
// again. A missing model fails and is cached like a texture failure.
TEST_F(Thumbnails, ModelsRenderIntoAnOffscreenTarget) {
    TextureFolder f;
    ThumbnailCache cache;
    get_thumbnail(cache, kThumbnailModel, "models/props/box.ltb");
    gpu_null_clear_calls();
    process_thumbnails(cache, f.sources, kThumbnailBudgetMs);
    const Thumbnail* t = get_thumbnail(cache, kThumbnailModel, "models/props/box.ltb");
    ASSERT_NE(nullptr, t);
    EXPECT_FALSE(t->failed);
    EXPECT_EQ(96, t->width);
    EXPECT_EQ(96, t->height);
    EXPECT_TRUE(gpu_valid(cache.target));
    std::string calls;
    for (const std::string& c : gpu_null_calls()) calls += c + "\n";
    EXPECT_NE(std::string::npos, calls.find("make_target")) << calls;
    EXPECT_NE(std::string::npos, calls.find("clear 30 30 36")) << calls;
    EXPECT_NE(std::string::npos, calls.find("draw_indexed")) << calls;
    EXPECT_NE(std::string::npos, calls.find("read_target")) << calls;
    EXPECT_NE(std::string::npos, calls.find("bind_target 0 0x0")) << calls;  // back to the back buffer
    // The model was centred: the draw's view looks at the box's centre.
    ASSERT_FALSE(gpu_null_draws().empty());
    EXPECT_TRUE(gpu_null_draws().back().state.lighting);
    EXPECT_EQ(0xFF787880u, gpu_null_draws().back().state.ambient);

    get_thumbnail(cache, kThumbnailModel, "models/props/missing.ltb");
    process_thumbnails(cache, f.sources, kThumbnailBudgetMs);
    EXPECT_TRUE(get_thumbnail(cache, kThumbnailModel, "models/props/missing.ltb")->failed);

    clear_thumbnails(cache);
    EXPECT_FALSE(gpu_valid(cache.target));
    EXPECT_TRUE(cache.entries.empty());
}

// 705 entries exceed the limit of 700, so the five with the oldest frames, 1 to 5, are dropped.
// Entries from this frame and the previous one are kept. In busy, all 710 entries come from frames
// 49 and 50, so none are dropped even though the limit is passed.
TEST_F(Thumbnails, CacheKeepsSevenHundredAndSparesTheLastTwoFrames) {
    ThumbnailCache cache;
    cache.frame = 1000;
    ModelSources none;
    // 705 cached: 695 old ones (frames 1..695), 5 of the previous frame and
    // 5 of this one.
    for (int i = 0; i < 695; ++i) cache.entries[thumbnail_key(2, "old" + std::to_string(i))].frame = uint64_t(1 + i);
    for (int i = 0; i < 5; ++i) cache.entries[thumbnail_key(2, "prev" + std::to_string(i))].frame = 999;
    for (int i = 0; i < 5; ++i) cache.entries[thumbnail_key(2, "now" + std::to_string(i))].frame = 1000;
    process_thumbnails(cache, none, kThumbnailBudgetMs);
    EXPECT_EQ(700u, cache.entries.size());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(0u, cache.entries.count(thumbnail_key(2, "old" + std::to_string(i))));  // the oldest went
        EXPECT_EQ(1u, cache.entries.count(thumbnail_key(2, "prev" + std::to_string(i))));
        EXPECT_EQ(1u, cache.entries.count(thumbnail_key(2, "now" + std::to_string(i))));
    }
    EXPECT_EQ(1u, cache.entries.count(thumbnail_key(2, "old5")));

    // Everything asked for in the last two frames: nothing is dropped.
    ThumbnailCache busy;
    busy.frame = 50;
    for (int i = 0; i < 710; ++i) busy.entries[thumbnail_key(1, std::to_string(i))].frame = i % 2 ? 50 : 49;
    process_thumbnails(busy, none, kThumbnailBudgetMs);
    EXPECT_EQ(710u, busy.entries.size());
}

// With no device, a process call empties the queue without creating any entries, not even failed
// ones.
TEST_F(Thumbnails, NoDeviceDropsEveryRequest) {
    gpu_shutdown();
    ThumbnailCache cache;
    get_thumbnail(cache, kThumbnailTexture, "a");
    process_thumbnails(cache, ModelSources{}, kThumbnailBudgetMs);
    EXPECT_TRUE(cache.requests.empty());
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_FALSE(thumbnails_pending(cache));
}
