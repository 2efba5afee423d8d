// Fuzz target: the prop library cache. The input is a whole cache file; the
// key and the map list it must match are taken from its own first line and
// "M" lines, so inputs get past the validity checks. Whatever reads must
// write and read back to the same entries. Sizes are written with six
// significant digits, so a size read with more digits comes back rounded:
// sizes are compared as written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/prop_library.h"
#include "fuzz_support.h"

namespace {

// A size as the cache writes it.
std::string written(float f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", double(f));
    return buf;
}

bool same(const PropEntry& a, const PropEntry& b) {
    return a.kind == b.kind && a.group == b.group && a.name == b.name && a.key == b.key && a.texture == b.texture &&
           a.triangles == b.triangles && a.occurrences == b.occurrences && written(a.size.x) == written(b.size.x) &&
           written(a.size.y) == written(b.size.y) && written(a.size.z) == written(b.size.z) && a.maps == b.maps &&
           a.search_key == b.search_key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string key;
    std::vector<std::string> maps;
    size_t at = 0;
    for (bool first = true; at < text.size(); first = false) {
        size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view line = text.substr(at, nl - at);
        at = nl + 1;
        if (first) {
            const size_t tab = line.find('\t');
            if (tab != std::string_view::npos) key = line.substr(tab + 1);
        } else if (line.size() >= 2 && line.substr(0, 2) == "M\t") {
            maps.emplace_back(line.substr(2));
        } else if (!line.empty() && line[0] == 'I') {
            break;
        }
    }

    const std::string path = fuzz::scratch_folder() + "/props.tsv";
    fuzz::write_whole_file(path, data, size);
    std::vector<PropEntry> entries;
    if (!read_prop_cache(path, key, maps, entries)) return 0;
    for (const PropEntry& e : entries)
        for (uint16_t m : e.maps)
            if (m >= maps.size()) __builtin_trap();
    if (!write_prop_cache(path, key, maps, entries)) __builtin_trap();
    std::vector<PropEntry> again;
    if (!read_prop_cache(path, key, maps, again) || again.size() != entries.size()) __builtin_trap();
    for (size_t i = 0; i < entries.size(); ++i)
        if (!same(entries[i], again[i])) __builtin_trap();
    return 0;
}
