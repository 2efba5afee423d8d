// libFuzzer target: the OBJ reader on arbitrary bytes.
#include "formats/obj.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ObjMesh m = read_obj(data, size, 100.0f);
    if (m.error.empty()) {
        // A successful read must give positions, texcoords and indices of equal length, making a
        // whole number of triangles; any other shape traps.
        if (m.positions.size() != m.texcoords.size() || m.indices.size() != m.positions.size() ||
            m.indices.size() % 3 != 0)
            __builtin_trap();
        float sum = 0;
        for (int32_t i : m.indices) sum += m.positions[size_t(i)].x + m.texcoords[size_t(i)][0];
        // Tying the return value to the sum keeps the reads of every indexed position and texcoord
        // from being optimized away.
        return sum == 12345.0f ? 1 : 0;
    }
    return 0;
}
