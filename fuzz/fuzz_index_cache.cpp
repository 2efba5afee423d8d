// Fuzz target: the index cache reader over arbitrary bytes; the first line of
// the input up to a 0 byte is taken as the expected signature.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "library/archive_report.h"
#include "library/index_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const void* zero = std::memchr(data, 0, size);
    size_t split = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : 0;
    std::string signature(reinterpret_cast<const char*>(data), split);
    const uint8_t* rest = data + (zero ? split + 1 : 0);
    size_t rest_size = size - (zero ? split + 1 : 0);
    AssetLibrary lib;
    if (parse_cache(rest, rest_size, signature, lib)) {
        rebuild_indexes(lib);
        for (const AssetRef& e : lib.entries) (void)find(lib, e.path);
        (void)library_issues(lib);
        (void)archive_status(lib);
    }
    return 0;
}
