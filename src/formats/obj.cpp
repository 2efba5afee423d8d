// Wavefront OBJ reader: positions, texture coordinates and faces into a flat
// triangle list in game units.
#include "formats/obj.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Reads up to `count` floats the way "%f %f ..." scans them: white space is
// skipped before each number, a leading '+' is allowed, and the scan stops at
// the first thing that is not a number, leaving the remaining values as they
// are. A number outside the float range reads as 0.
void scan_floats(const char* p, const char* end, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        while (p < end && is_space(*p)) ++p;
        if (p < end && *p == '+') {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) return;
        }
        float value = 0;
        auto [next, ec] = std::from_chars(p, end, value, std::chars_format::general);
        if (next == p) return;
        out[i] = ec == std::errc() ? value : 0.0f;
        p = next;
    }
}

// The leading decimal integer of [p, end), with optional white space and an
// optional sign before it; 0 when there is none. Saturates far beyond any
// count a file can hold instead of overflowing.
int64_t leading_int(const char* p, const char* end) {
    while (p < end && is_space(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    constexpr int64_t cap = int64_t(1) << 40;
    while (p < end && *p >= '0' && *p <= '9') {
        if (value < cap) value = value * 10 + (*p - '0');
        ++p;
    }
    return negative ? -value : value;
}

struct Corner {
    int64_t p = 0;
    int64_t t = 0;
};


}  // namespace

ObjMesh read_obj(const uint8_t* bytes, size_t size, float scale) {
    ObjMesh mesh;
    std::vector<Vec3> file_positions;
    std::vector<std::array<float, 2>> file_texcoords;
    std::vector<Corner> corners;
    bool over_limit = false;  // more than obj_max_indices written; the lists are dropped

    auto fail = [&mesh](const char* message) {
        mesh.positions = {};
        mesh.texcoords = {};
        mesh.indices = {};
        mesh.error = message;
        return std::move(mesh);
    };

    const char* text = reinterpret_cast<const char*>(bytes);
    const char* const text_end = text + (bytes ? size : 0);
    const char* line = text;
    while (line < text_end) {
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', size_t(text_end - line)));
        const char* end = nl ? nl : text_end;
        const char* b = line;
        line = nl ? nl + 1 : text_end;
        if (end - b < 2) continue;

        if (b[0] == 'v' && b[1] == ' ') {
            float xyz[3] = {0, 0, 0};
            scan_floats(b + 2, end, xyz, 3);
            file_positions.push_back({xyz[0], xyz[1], xyz[2]});
        } else if (b[0] == 'v' && b[1] == 't') {
            float uv[2] = {0, 0};
            if (end - b > 3) scan_floats(b + 3, end, uv, 2);
            file_texcoords.push_back({uv[0], uv[1]});
        } else if (b[0] == 'f' && b[1] == ' ') {
            corners.clear();
            const char* p = b + 2;
            while (p < end) {
                while (p < end && is_space(*p)) ++p;
                if (p == end) break;
                const char* tok = p;
                while (p < end && !is_space(*p)) ++p;
                Corner c;
                c.p = leading_int(tok, p);
                const char* slash = static_cast<const char*>(std::memchr(tok, '/', size_t(p - tok)));
                if (slash && slash + 1 < p && slash[1] != '/') c.t = leading_int(slash + 1, p);
                if (c.p < 0) c.p = int64_t(file_positions.size()) + 1 + c.p;
                if (c.t < 0) c.t = int64_t(file_texcoords.size()) + 1 + c.t;
                corners.push_back(c);
            }
            // A fan around the first corner, each triangle written as
            // (first, later, earlier) to undo the mirror of the Z flip.
            for (size_t k = 1; k + 1 < corners.size(); ++k) {
                for (size_t which : {size_t(0), k + 1, k}) {
                    const Corner& c = corners[which];
                    if (c.p < 1 || c.p > int64_t(file_positions.size()))
                        return fail("a face points at a vertex that is not in the file");
                    // Past the limit the file is only checked: a later face
                    // with a bad vertex still gives its own message.
                    if (over_limit) continue;
                    const Vec3 src = file_positions[size_t(c.p - 1)];
                    const Vec3 pos{src.x * scale, src.y * scale, -src.z * scale};
                    mesh.positions.push_back(pos);
                    mesh.bounds_min = {std::min(mesh.bounds_min.x, pos.x), std::min(mesh.bounds_min.y, pos.y),
                                       std::min(mesh.bounds_min.z, pos.z)};
                    mesh.bounds_max = {std::max(mesh.bounds_max.x, pos.x), std::max(mesh.bounds_max.y, pos.y),
                                       std::max(mesh.bounds_max.z, pos.z)};
                    if (c.t < 1 || c.t > int64_t(file_texcoords.size())) {
                        mesh.texcoords.push_back({0.0f, 0.0f});
                    } else {
                        const auto& uv = file_texcoords[size_t(c.t - 1)];
                        mesh.texcoords.push_back({uv[0], 1.0f - uv[1]});
                    }
                    mesh.indices.push_back(int32_t(mesh.indices.size()));
                }
                // Stop growing as soon as the limit is passed, so a huge file
                // never grows the lists past it.
                if (!over_limit && mesh.indices.size() > obj_max_indices) {
                    over_limit = true;
                    mesh.positions = {};
                    mesh.texcoords = {};
                    mesh.indices = {};
                }
            }
        }
    }
    if (over_limit) return fail("too many triangles for a prop (over a million)");
    if (mesh.indices.empty()) return fail("no faces in this OBJ");
    return mesh;
}
