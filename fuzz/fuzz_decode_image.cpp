// Fuzz target: the picture codec (PNG, JPEG, BMP), and PNG encoding of
// whatever decodes.
#include <cstddef>
#include <cstdint>

#include "formats/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Image out;
    if (decode_image(data, size, out) && out.width <= 256 && out.height <= 256) {
        const std::vector<uint8_t> png = encode_png(out);
        Image back;
        if (!decode_image(png.data(), png.size(), back) || back.pixels != out.pixels) __builtin_trap();
    }
    return 0;
}
