// GPU device handles and the null backend; window hit testing; the search
// list a started program is found on.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gpu.h"
#include "platform/hit_test.h"
#include "platform/piped_process.h"

// Checks the GPU layer through its null backend, which keeps buffer bytes in memory and logs each
// call as text so tests can read both back; a handle whose object was destroyed stops validating
// even after its slot is reused, and gpu_shutdown ends the backend and every handle. Each GPU test
// starts the backend and shuts it down again, so no state crosses tests. Window hit testing sorts
// a point into resize borders, caption or client, with the border width from resize_border, and
// search_path_folders splits a PATH-style list.
TEST(Gpu, NullBackendKeepsBufferBytesAndChecksRanges) {
    ASSERT_TRUE(gpu_init_null());
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    GpuBuffer vb = gpu_make_buffer({GpuBufferKind::vertex, data, sizeof data, false});
    ASSERT_TRUE(gpu_valid(vb));
    EXPECT_EQ(gpu_buffer_size(vb), 8u);
    const uint8_t patch[2] = {90, 91};
    // Offset 6 plus 2 bytes ends exactly at size 8, the last range that fits.
    EXPECT_TRUE(gpu_update_buffer(vb, 6, patch, 2));
    EXPECT_EQ(*gpu_null_buffer_bytes(vb), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 90, 91}));
    // Ranges past the end, including ones whose end would wrap, are refused.
    EXPECT_FALSE(gpu_update_buffer(vb, 7, patch, 2));
    // Offset 9 is past the end even with no bytes to write.
    EXPECT_FALSE(gpu_update_buffer(vb, 9, patch, 0));
    // 2 + SIZE_MAX wraps to 1 as a size_t, yet the call is still refused.
    EXPECT_FALSE(gpu_update_buffer(vb, 2, patch, SIZE_MAX));
    EXPECT_FALSE(gpu_update_buffer(vb, SIZE_MAX, patch, 2));
    // The refused calls left the bytes as they were.
    EXPECT_EQ((*gpu_null_buffer_bytes(vb))[7], 91);

    // A null data pointer with a nonzero size gives a zero-filled buffer; a size of 0 gives no
    // buffer, id 0.
    GpuBuffer ib = gpu_make_buffer({GpuBufferKind::index, nullptr, 4, false});
    EXPECT_EQ(*gpu_null_buffer_bytes(ib), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_FALSE(gpu_make_buffer({GpuBufferKind::vertex, nullptr, 0, false}).id);
    gpu_shutdown();
}

TEST(Gpu, StaleHandlesAreCaughtAfterTheSlotIsReused) {
    ASSERT_TRUE(gpu_init_null());
    const uint8_t a[4] = {1, 1, 1, 1}, b[4] = {2, 2, 2, 2};
    GpuBuffer old = gpu_make_buffer({GpuBufferKind::vertex, a, 4, false});
    gpu_destroy_buffer(old);
    GpuBuffer fresh = gpu_make_buffer({GpuBufferKind::vertex, b, 4, false});
    // The new buffer takes the freed slot, yet its handle must differ from the old one.
    EXPECT_NE(old.id, fresh.id);
    EXPECT_FALSE(gpu_valid(old));
    EXPECT_FALSE(gpu_update_buffer(old, 0, a, 4));
    gpu_destroy_buffer(old);  // does nothing to the new buffer
    EXPECT_TRUE(gpu_valid(fresh));
    EXPECT_EQ(*gpu_null_buffer_bytes(fresh), (std::vector<uint8_t>{2, 2, 2, 2}));
    EXPECT_FALSE(gpu_valid(GpuBuffer{}));

    const uint8_t px[16] = {};
    // 2x2 pixels from 16 bytes, four bytes a pixel.
    GpuTexture t = gpu_make_texture({2, 2, px, true});
    EXPECT_TRUE(gpu_valid(t));
    EXPECT_FALSE(gpu_make_texture({0, 2, px, false}).id);
    // A 0 width is refused, and so is a width of 16385.
    EXPECT_FALSE(gpu_make_texture({16385, 1, px, false}).id);
    gpu_destroy_texture(t);
    EXPECT_FALSE(gpu_valid(t));
    gpu_shutdown();
    // gpu_shutdown also ends handles nobody destroyed, such as fresh.
    EXPECT_FALSE(gpu_valid(fresh));
}

TEST(Gpu, NullBackendRecordsTheFrame) {
    ASSERT_TRUE(gpu_init_null());
    // read_back returns an image the size of this 4x3 back buffer, filled with the clear colour
    // and alpha 255.
    gpu_null_set_back_buffer(4, 3);
    gpu_viewport(0, 0, 4, 3);
    gpu_clear(10, 10, 12);
    Image shot;
    ASSERT_TRUE(gpu_read_back(shot));
    gpu_present();
    EXPECT_EQ(gpu_null_calls(),
              (std::vector<std::string>{"viewport 0 0 4 3", "clear 10 10 12 1 0", "read_back", "present"}));
    ASSERT_EQ(shot.width, 4);
    ASSERT_EQ(shot.height, 3);
    EXPECT_EQ(shot.pixels[0], 10);
    EXPECT_EQ(shot.pixels[2], 12);
    EXPECT_EQ(shot.pixels[3], 255);
    gpu_shutdown();
    // After shutdown no backend is active and read_back fails.
    EXPECT_EQ(gpu_backend(), GpuBackendKind::none);
    EXPECT_FALSE(gpu_read_back(shot));
}

TEST(HitTest, BordersCornersAndCaption) {
    // 96 dpi gives 6 and 144 gives 9, while 48 gives 4, not the 3 a straight scale would give.
    EXPECT_EQ(resize_border(96), 6);
    EXPECT_EQ(resize_border(144), 9);
    EXPECT_EQ(resize_border(48), 4);
    struct Case {
        int x, y;
        bool maximised, caption;
        WindowArea area;
    };
    const int w = 1600, h = 940, b = 6;
    // With b = 6, points 0..5 from an edge are border: y 5 is still top and y 6 is caption, x 1594
    // (w - 6) is the right border; the caption flag says whether the point lies on the caption,
    // and only points off every border take it.
    const Case cases[] = {
        {0, 0, false, true, WindowArea::top_left},
        {w - 1, 2, false, true, WindowArea::top_right},
        {3, h - 1, false, false, WindowArea::bottom_left},
        {w - 6, h - 6, false, false, WindowArea::bottom_right},
        {800, h - 1, false, false, WindowArea::bottom},
        {5, 400, false, false, WindowArea::left},
        {w - 6, 400, false, false, WindowArea::right},
        {800, 5, false, true, WindowArea::top},
        {800, 6, false, true, WindowArea::caption},
        {800, 400, false, false, WindowArea::client},
        {0, 0, true, true, WindowArea::caption},  // maximised: no borders
        {0, h - 1, true, false, WindowArea::client},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(window_area(c.x, c.y, w, h, b, c.maximised, c.caption), c.area);
    }
}

TEST(PipedProcess, SearchListFoldersInOrderWithoutEmptyEntries) {
    struct Case {
        const char* list;
        char separator;
        std::vector<std::string> folders;
    };
    // Doubled, leading and trailing separators give empty entries, which are dropped; a trailing
    // backslash stays part of its folder.
    const Case cases[] = {
        {"/usr/local/bin:/usr/bin:/bin", ':', {"/usr/local/bin", "/usr/bin", "/bin"}},
        {"::/a::/b:", ':', {"/a", "/b"}},
        {"", ':', {}},
        {"C:\\Tools;;C:\\Windows\\System32\\", ';', {"C:\\Tools", "C:\\Windows\\System32\\"}},
        {"C:\\Tools;D:\\Games", ';', {"C:\\Tools", "D:\\Games"}},  // a drive's colon separates nothing
    };
    for (const Case& c : cases) EXPECT_EQ(search_path_folders(c.list, c.separator), c.folders) << c.list;
}
