// Image: the one picture type of the whole program.
//
// width x height pixels of 8-bit R, G, B, A (straight alpha), row by row from
// the top row. A width of 0 means "no picture" and counts as a failed decode
// for every caller. Owned by value, movable.
#pragma once

#include <cstdint>
#include <vector>

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // exactly width * height * 4 bytes

    // Sizes the image and fills it with transparent black. The caller has
    // checked that width * height * 4 fits in memory.
    void resize(int32_t w, int32_t h) {
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u, 0);
    }
    bool empty() const { return width <= 0 || height <= 0; }
};
