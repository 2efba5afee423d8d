// Fuzz target: TGA pictures.
#include <cstddef>
#include <cstdint>

#include "formats/dtx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Image out;
    // Reading the last pixel into a volatile keeps the decode and its output from being optimised
    // away.
    if (decode_tga(data, size, out) && !out.pixels.empty()) {
        volatile uint8_t sink = out.pixels[out.pixels.size() - 1];
        (void)sink;
    }
    return 0;
}
