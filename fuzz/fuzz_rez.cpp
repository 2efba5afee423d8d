// Fuzz target: the archive directory reader over arbitrary bytes, with and without a decoder.
#include <cstddef>
#include <cstdint>

#include "library/rez.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<lodesdk::RezIndexEntry> out;
    lodesdk::rez_index_bytes(data, size, {}, out);
    size_t total = 0;
    for (const auto& e : out) total += e.name.size() + e.ext.size();
    out.clear();
    lodesdk::rez_index_bytes(data, size,
                             [](uint8_t* b, size_t n, uint64_t pos) {
                                 for (size_t i = 0; i < n; ++i) b[i] ^= static_cast<uint8_t>(pos + i);
                             },
                             out);
    return total > 0 && out.empty() ? 0 : 0;
}
