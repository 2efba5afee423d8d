// World file reader and object scan.
//
// Sections:
//   [header]      version and render data offset
//   [render node] one render node, its sections, vertices, triangles and the
//                 blocks that are only skipped
//   [read_world]  the render data: top-level nodes, then world models
//   [objects]     the "Pos" scan over the object data
#include "formats/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "formats/byte_reader.h"

namespace {

// [header] -------------------------------------------------------------------

uint32_t load_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

float load_f32(const uint8_t* p) {
    uint32_t bits = load_u32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

constexpr uint32_t kVersion = 85;

// Smallest number of bytes a section, a render node and a world model can
// take; used only to size a list before reading it, so that a count far
// beyond the bytes left never allocates more than the file could fill.
constexpr size_t kMinSectionBytes = 2 + 2 + 1 + 4 + 2 + 4 + 4 + 4;
constexpr size_t kMinNodeBytes = 24 + 4 + 4 + 4 + 4 + 4 + 4 + 9;
constexpr size_t kMinModelBytes = 2 + 4 + 4;

size_t reserve_for(uint32_t count, const ByteReader& r, size_t min_bytes) {
    return std::min<size_t>(count, r.remaining() / min_bytes + 1);
}

void fail(ByteReader& r) { r.ok = false; }

// [render node] --------------------------------------------------------------

// A random-access view of fixed-size records stored back to back in bytes
// that need not be aligned; each record is read with memcpy. Handing a pair
// of these to a vector's assign or insert fills storage that was allocated
// once, without default-constructing the records first.
template <class T>
struct RawRecords {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    const uint8_t* at = nullptr;

    T operator*() const {
        T v;
        std::memcpy(static_cast<void*>(&v), at, sizeof(T));
        return v;
    }
    T operator[](difference_type i) const { return *(*this + i); }
    RawRecords& operator++() { at += sizeof(T); return *this; }
    RawRecords operator++(int) { RawRecords old = *this; at += sizeof(T); return old; }
    RawRecords& operator--() { at -= sizeof(T); return *this; }
    RawRecords operator--(int) { RawRecords old = *this; at -= sizeof(T); return old; }
    RawRecords& operator+=(difference_type n) { at += n * difference_type(sizeof(T)); return *this; }
    RawRecords& operator-=(difference_type n) { at -= n * difference_type(sizeof(T)); return *this; }
    friend RawRecords operator+(RawRecords a, difference_type n) { return a += n; }
    friend RawRecords operator+(difference_type n, RawRecords a) { return a += n; }
    friend RawRecords operator-(RawRecords a, difference_type n) { return a -= n; }
    friend difference_type operator-(RawRecords a, RawRecords b) { return (a.at - b.at) / difference_type(sizeof(T)); }
    friend bool operator==(RawRecords a, RawRecords b) { return a.at == b.at; }
    friend bool operator!=(RawRecords a, RawRecords b) { return a.at != b.at; }
    friend bool operator<(RawRecords a, RawRecords b) { return a.at < b.at; }
    friend bool operator>(RawRecords a, RawRecords b) { return a.at > b.at; }
    friend bool operator<=(RawRecords a, RawRecords b) { return a.at <= b.at; }
    friend bool operator>=(RawRecords a, RawRecords b) { return a.at >= b.at; }
};


// Skips `count` entries of a u8 k followed by k * 12 + extra bytes.
bool skip_point_lists(ByteReader& r, size_t extra) {
    uint32_t count = r.u32();
    for (uint32_t e = 0; e < count && r.ok; ++e) {
        uint8_t k = r.u8();
        r.skip(static_cast<size_t>(k) * 12 + extra);
    }
    return r.ok;
}

bool skip_blob(ByteReader& r) {
    uint32_t n = r.u32();
    return r.skip(n);
}

bool skip_trailing_blocks(ByteReader& r) {
    if (!skip_point_lists(r, 16)) return false;
    if (!skip_point_lists(r, 20)) return false;
    uint32_t count = r.u32();
    for (uint32_t e = 0; e < count && r.ok; ++e) {
        uint16_t name_len = r.u16();
        r.skip(name_len);
        r.skip(12);
        skip_blob(r);
        uint32_t c = r.u32();
        for (uint32_t a = 0; a < c && r.ok; ++a) {
            uint32_t d = r.u32();
            for (uint32_t b = 0; b < d && r.ok; ++b) {
                r.skip(16);
                skip_blob(r);
            }
        }
    }
    r.skip(1);
    r.skip(4);
    r.skip(4);
    return r.ok;
}

bool read_render_node(ByteReader& r, RenderNode& node) {
    r.skip(24);
    uint32_t section_count = r.u32();
    if (!r.ok || section_count > kWorldMaxCount) return false;
    node.sections.reserve(reserve_for(section_count, r, kMinSectionBytes));
    uint64_t section_triangles = 0;
    for (uint32_t s = 0; s < section_count; ++s) {
        RenderSection& sec = node.sections.emplace_back();
        sec.texture = r.str();
        sec.second_name = r.str();
        sec.shader = r.u8();
        sec.triangle_count = r.u32();
        sec.third_name = r.str();
        sec.lightmap_width = r.u32();
        sec.lightmap_height = r.u32();
        uint32_t n = r.u32();
        if (!r.ok || n > r.remaining()) return false;
        sec.lightmap_data.assign(r.data + r.pos, r.data + r.pos + n);
        r.pos += n;
        section_triangles += sec.triangle_count;
    }

    uint32_t vertex_count = r.u32();
    if (r.ok && vertex_count > r.remaining() / sizeof(WorldVertex)) fail(r);
    if (!r.ok) return false;
    // The records are taken straight from the bytes into storage sized once:
    // no zero-filling first, no growth.
    node.vertices.reserve(vertex_count);
    node.vertices.insert(node.vertices.end(), RawRecords<WorldVertex>{r.data + r.pos},
                         RawRecords<WorldVertex>{r.data + r.pos + size_t(vertex_count) * sizeof(WorldVertex)});
    r.pos += size_t(vertex_count) * sizeof(WorldVertex);

    uint32_t triangle_count = r.u32();
    if (r.ok && triangle_count > r.remaining() / sizeof(WorldTriangle)) fail(r);
    if (!r.ok || triangle_count != section_triangles) return false;
    // Triangles are copied a slice at a time and each slice's indices are
    // checked while it is still in cache.
    node.triangles.reserve(triangle_count);
    constexpr size_t kSlice = 4096;
    for (size_t done = 0; done < triangle_count;) {
        const size_t n = std::min<size_t>(kSlice, triangle_count - done);
        const uint8_t* from = r.data + r.pos + done * sizeof(WorldTriangle);
        node.triangles.insert(node.triangles.end(), RawRecords<WorldTriangle>{from},
                              RawRecords<WorldTriangle>{from + n * sizeof(WorldTriangle)});
        uint32_t largest = 0;
        for (size_t t = done; t < done + n; ++t) {
            const WorldTriangle& tri = node.triangles[t];
            largest = std::max({largest, tri.index[0], tri.index[1], tri.index[2]});
        }
        if (n && largest >= vertex_count) return false;
        done += n;
    }
    r.pos += size_t(triangle_count) * sizeof(WorldTriangle);

    return skip_trailing_blocks(r);
}

bool set_error(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// [objects] ------------------------------------------------------------------

bool is_name_byte(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}
bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the name candidate at j, or 0 when none starts there. `limit` is
// the offset the candidate's bytes must end at or before.
size_t candidate_at(const uint8_t* bytes, size_t j, size_t limit) {
    if (limit - j < 2) return 0;
    size_t n = static_cast<size_t>(bytes[j]) | (static_cast<size_t>(bytes[j + 1]) << 8);
    if (n < 2 || n > 40 || n > limit - j - 2) return 0;
    const uint8_t* s = bytes + j + 2;
    if (!is_letter(s[0])) return 0;
    for (size_t k = 1; k < n; ++k)
        if (!is_name_byte(s[k])) return 0;
    return n;
}

bool contains_worldmodel(const std::string& name) {
    static const char kNeedle[] = "WORLDMODEL";
    const size_t m = sizeof(kNeedle) - 1;
    if (name.size() < m) return false;
    for (size_t i = 0; i + m <= name.size(); ++i) {
        size_t k = 0;
        for (; k < m; ++k) {
            char c = name[i + k];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != kNeedle[k]) break;
        }
        if (k == m) return true;
    }
    return false;
}

}  // namespace

// [read_world] ---------------------------------------------------------------

bool read_world(const uint8_t* bytes, size_t size, World& out, std::string* error) {
    out = World{};
    if (size < 4 || load_u32(bytes) != kVersion) return set_error(error, "not a version-85 LithTech world");
    if (size < 28) return set_error(error, "render data offset past the end of the file");
    uint32_t render_start = load_u32(bytes + 24);
    if (render_start >= size) return set_error(error, "render data offset past the end of the file");

    ByteReader r(bytes + render_start, size - render_start);

    uint32_t node_count = r.u32();
    if (!r.ok || node_count > kWorldMaxCount) return set_error(error, "render node count");
    out.render_nodes.reserve(reserve_for(node_count, r, kMinNodeBytes));
    for (uint32_t i = 0; i < node_count; ++i) {
        if (!read_render_node(r, out.render_nodes.emplace_back())) return set_error(error, "render node");
    }

    uint32_t model_count = r.u32();
    if (!r.ok || model_count > kWorldMaxCount) return set_error(error, "world model render nodes");
    out.world_models.reserve(reserve_for(model_count, r, kMinModelBytes));
    for (uint32_t m = 0; m < model_count; ++m) {
        WorldModel& model = out.world_models.emplace_back();
        model.name = r.str();
        uint32_t count = r.u32();
        if (!r.ok || count > kWorldMaxCount) return set_error(error, "world model render node count");
        model.render_nodes.reserve(reserve_for(count, r, kMinNodeBytes));
        for (uint32_t i = 0; i < count; ++i) {
            if (!read_render_node(r, model.render_nodes.emplace_back()))
                return set_error(error, "world model render node");
        }
        r.skip(4);
    }
    if (!r.ok) return set_error(error, "render data");
    return true;
}

// [objects] ------------------------------------------------------------------

std::vector<MapObject> scan_world_objects(const uint8_t* bytes, size_t size) {
    std::vector<MapObject> found;
    if (size < 64 || load_u32(bytes) != kVersion) return found;
    const size_t start = load_u32(bytes + 4);
    const size_t end = load_u32(bytes + 8);
    if (start >= size || end > size || start >= end) return found;
    const uint64_t extents = 64 + static_cast<uint64_t>(load_u32(bytes + 60));
    if (extents + 24 > size) return found;

    float bound = 1.0f;
    for (int k = 0; k < 6; ++k) {
        float f = std::fabs(load_f32(bytes + extents + 4 * k));
        if (f > bound) bound = f;  // a NaN extent never raises the bound
    }
    bound = bound * 1.1f + 1.0f;

    // Name candidates more than 41 bytes before a "Pos" always fit before it,
    // so the nearest of those is tracked while the scan moves forward; only
    // the 36 offsets just before each "Pos" need their room checked.
    size_t far_next = start;        // next offset to test as a far candidate
    size_t far_best = SIZE_MAX;     // nearest far candidate so far
    size_t far_best_len = 0;

    for (size_t i = start; end - i >= 24; ++i) {
        const uint8_t* p = bytes + i;
        if (p[0] != 3 || p[1] != 0 || p[2] != 'P' || p[3] != 'o' || p[4] != 's') continue;
        const float x = load_f32(p + 12), y = load_f32(p + 16), z = load_f32(p + 20);
        // A NaN coordinate is rejected along with those beyond the bound.
        if (!(std::fabs(x) <= bound) || !(std::fabs(y) <= bound) || !(std::fabs(z) <= bound)) continue;

        size_t name_at = SIZE_MAX, name_len = 0;
        // Near window: j from max(i - 6, 0) down while j + 2 < i, j >= start
        // and j >= i - 41.
        if (i >= 3) {
            size_t j = i >= 6 ? i - 6 : 0;
            const size_t low = std::max(start, i >= 41 ? i - 41 : size_t{0});
            while (j >= low && j + 2 < i) {
                size_t n = candidate_at(bytes, j, i);
                if (n) {
                    name_at = j;
                    name_len = n;
                    break;
                }
                if (j == 0) break;
                --j;
            }
        }
        if (name_at == SIZE_MAX && i >= 42) {
            // Far candidates: every j in [start, i - 42].
            while (far_next <= i - 42) {
                size_t n = candidate_at(bytes, far_next, far_next + 42);
                if (n) {
                    far_best = far_next;
                    far_best_len = n;
                }
                ++far_next;
            }
            if (far_best != SIZE_MAX) {
                name_at = far_best;
                name_len = far_best_len;
            }
        }

        MapObject obj;
        if (name_at != SIZE_MAX)
            obj.name.assign(reinterpret_cast<const char*>(bytes + name_at + 2), name_len);
        else
            obj.name = "?";
        size_t keep = obj.name.size();
        while (keep > 0 && obj.name[keep - 1] >= '0' && obj.name[keep - 1] <= '9') --keep;
        obj.base_name = obj.name.substr(0, keep);
        obj.position = {x, y, z};
        obj.index = static_cast<uint32_t>(found.size());
        found.push_back(std::move(obj));
    }

    std::erase_if(found, [](const MapObject& o) {
        return o.name.empty() || o.name == "Name" || contains_worldmodel(o.name);
    });
    std::stable_sort(found.begin(), found.end(), [](const MapObject& a, const MapObject& b) { return a.name < b.name; });
    return found;
}
