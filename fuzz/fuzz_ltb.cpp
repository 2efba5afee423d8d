// libFuzzer target: the LTB model reader on arbitrary bytes.
#include "formats/ltb.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lodesdk::LtbModel m = lodesdk::read_ltb(data, size);
    // Use the result the way the model loader does: every index names a vertex.
    float sum = 0;
    for (const lodesdk::LtbPiece& p : m.pieces)
        for (int32_t i : p.indices) {
            if (i < 0 || size_t(i) >= p.vertices.size()) __builtin_trap();
            sum += p.vertices[size_t(i)].position[0] + p.vertices[size_t(i)].weights[0];
        }
    for (const lodesdk::LtbNode& n : m.nodes)
        if (n.parent >= int32_t(m.nodes.size())) __builtin_trap();
    if (!m.error.empty() && !m.pieces.empty()) __builtin_trap();
    return sum == 12345.0f ? 1 : 0;
}
