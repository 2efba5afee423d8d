// Helpers shared by the texture and picture tests: files in a private
// temporary folder, and ImageMagick run with an argument vector (no shell).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/image.h"
#include "test_process.h"
#include "temp_dir.h"

namespace texture_test {

inline const char* kConvert = "/usr/bin/convert";

inline bool have_convert() { return test_process::run(kConvert, {"-version"}).exit_code == 0; }

// Runs /usr/bin/convert with the given arguments; true when it exits with 0.
inline bool run_convert(const std::vector<std::string>& args) {
    return test_process::run(kConvert, args, false).exit_code == 0;
}

using ::TempDir;

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The largest difference of any channel of any pixel; 256 when the sizes differ.
inline int max_channel_difference(const Image& image, const std::vector<uint8_t>& rgba) {
    if (image.pixels.size() != rgba.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < rgba.size(); ++i) {
        const int d = std::abs(int(image.pixels[i]) - int(rgba[i]));
        if (d > worst) worst = d;
    }
    return worst;
}

// Pixel (x, y) of an image as four bytes.
inline std::vector<int> pixel(const Image& image, int x, int y) {
    const size_t at = (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// A picture with long runs (for run-length files) and noisy patches.
inline std::vector<uint8_t> runs_and_noise_rgba(int width, int height) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            state = state * 1664525u + 1013904223u;
            if ((x / 6 + y / 3) % 2 == 0) {
                p[0] = uint8_t(40 * (y % 5));
                p[1] = 200;
                p[2] = uint8_t(x < width / 2 ? 10 : 240);
                p[3] = uint8_t(y % 2 ? 255 : 128);
            } else {
                p[0] = uint8_t(state >> 24);
                p[1] = uint8_t(state >> 16);
                p[2] = uint8_t(state >> 8);
                p[3] = uint8_t(state >> 4);
            }
        }
    return rgba;
}

}  // namespace texture_test
