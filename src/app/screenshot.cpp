#include "app/screenshot.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/analysis_steps.h"
#include "app/capture_steps.h"
#include "base/log.h"
#include "platform/files.h"

bool screenshot_frame(App& app, bool thumbnails_pending, bool copy_dialog_busy, bool textures_settled) {
    if (app.options.shot.empty() || !app.batch) return false;
    if (!app.steps_done || thumbnails_pending || copy_dialog_busy || (app.map.open && !textures_settled))
        return false;
    if (app.shot_countdown < 0) {
        app.shot_countdown = 11;
        app.shot_wait_ms = 0;
        return false;
    }
    if (app.shot_countdown > 0) --app.shot_countdown;
    // The interface's fades (a modal window's dimming, a window appearing)
    // run on frame time, not on frames: on a fast machine eleven frames can
    // pass before a fade ends, so a third of a second of frame time must
    // pass as well.
    app.shot_wait_ms += app.frame_ms[(app.frame_index + App::frame_ring - 1) % App::frame_ring];
    return app.shot_countdown == 0 && app.shot_wait_ms >= 350.0;
}

void finish_screenshot(App& app, const Image& picture, bool captured) {
    // write_picture_file's reason names the file and why it failed.
    std::string reason = "could not write " + app.options.shot + ": the frame could not be read back from the GPU";
    // --viewshed shades the floor in sight on the picture.
    Image shaded;
    const bool with_viewshed = captured && shade_shot_viewshed(app, picture, shaded);
    if (!captured || !write_picture_file(app.options.shot, with_viewshed ? shaded : picture, reason)) {
        log_message(log_error, "--shot: %s", reason.c_str());
        app.result = result_shot_failed;
    }
    app.quit = true;
}

bool write_bmp(const std::string& path, const Image& picture, std::string* reason) {
    auto fail = [reason](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height) * 4)
        return fail("the picture is empty");
    uint64_t row_size = (uint64_t(picture.width) * 3 + 3) & ~uint64_t(3);
    uint64_t image_size = row_size * uint64_t(picture.height);
    if (image_size > 0xFFFFFFFFull - 54) return fail("the picture is too large for a BMP file");
    unsigned char header[54] = {};
    auto put16 = [&](int at, uint32_t v) {
        header[at] = uint8_t(v);
        header[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, uint32_t(54 + image_size));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(picture.width));
    put32(22, uint32_t(picture.height));
    put16(26, 1);
    put16(28, 24);
    put32(34, uint32_t(image_size));
    put32(38, 2835);
    put32(42, 2835);
    // Through a temporary file, flushed to the disk and renamed into place,
    // as every file the program writes.
    ReplacingWrite out;
    std::string why;
    if (!begin_replacing_file(path, out, why)) return fail(why);
    bool failed = std::fwrite(header, 1, sizeof header, out.file) != sizeof header;
    std::vector<uint8_t> row(row_size, 0);
    for (int y = picture.height - 1; y >= 0; --y) {
        const uint8_t* src = &picture.pixels[std::size_t(y) * std::size_t(picture.width) * 4];
        for (int x = 0; x < picture.width; ++x) {
            row[std::size_t(x) * 3 + 0] = src[x * 4 + 2];
            row[std::size_t(x) * 3 + 1] = src[x * 4 + 1];
            row[std::size_t(x) * 3 + 2] = src[x * 4 + 0];
        }
        if (!failed && std::fwrite(row.data(), 1, row.size(), out.file) != row.size()) {
            failed = true;
            out.write_error = errno;
        }
    }
    if (!finish_replacing_file(out, failed, why)) return fail(why);
    return true;
}
