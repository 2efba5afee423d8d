// Handle pools shared by every backend, and the null backend.
//
// [SECTION] Handle pools
// [SECTION] Public operations
// [SECTION] Null backend
#include "platform/gpu.h"

#include "util/printf_format.h"

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

// ---------------------------------------------------------------------------
// [SECTION] Handle pools
// ---------------------------------------------------------------------------
// A handle id is (generation << 16) | (slot + 1). Generations start at 1 and
// wrap within 15 bits, skipping 0 so that an id is never 0.
namespace {

// One resource's bookkeeping. Its generation survives reuse of the slot, which is what makes old
// handles fail.
struct Slot {
    uint32_t generation = 1;
    bool live = false;
    uint64_t native = 0;
    // Buffer sizes are kept here so draws and updates can be range-checked without asking the
    // backend.
    std::size_t size = 0;  // buffers: bytes
    int width = 0, height = 0;  // targets
    // Only buffers use kind; it is passed to update_buffer.
    GpuBufferKind kind = GpuBufferKind::vertex;
};

// Slots are never shrunk. Dead slots' indices wait in `free` and are reused last-freed first, each
// with the generation remove gave it.
struct Pool {
    std::vector<Slot> slots;
    std::vector<uint32_t> free;

    uint32_t add(uint64_t native) {
        uint32_t index;
        if (!free.empty()) {
            index = free.back();
            free.pop_back();
        } else {
            // The slot number is stored as index + 1 in the low 16 bits, so at most 0xFFFF slots
            // fit; 0 reports a full pool and the caller destroys the native.
            if (slots.size() >= 0xFFFF) return 0;
            index = uint32_t(slots.size());
            slots.emplace_back();
        }
        Slot& s = slots[index];
        s.live = true;
        s.native = native;
        // Example: index 3 with generation 2 gives (2 << 16) | 4 = 0x20004.
        return (s.generation << 16) | (index + 1);
    }
    Slot* get(uint32_t id) {
        if (id == 0) return nullptr;
        // 0x20004 gives index 3. An id whose low 16 bits are 0 wraps to 0xFFFFFFFF and fails the
        // size check below.
        uint32_t index = (id & 0xFFFF) - 1;
        if (index >= slots.size()) return nullptr;
        Slot& s = slots[index];
        if (!s.live || s.generation != (id >> 16)) return nullptr;
        return &s;
    }
    void remove(uint32_t id) {
        Slot* s = get(id);
        if (!s) return;
        s->live = false;
        // Generations wrap within 15 bits: 0x7FFF + 1 becomes 0, which is then turned into 1.
        s->generation = (s->generation + 1) & 0x7FFF;
        if (s->generation == 0) s->generation = 1;
        free.push_back((id & 0xFFFF) - 1);
    }
};

// The installed backend table. With no backend all entries are null and every public call does
// nothing or reports failure.
GpuBackendOps g_ops;
Pool g_buffers;
Pool g_textures;
Pool g_targets;
uint64_t g_bound_target = 0;  // native of the bound target; 0: the back buffer
bool g_mark_coverage = false;  // gpu_mark_coverage

// Destroys every live native through the backend that made it; called before that backend is shut
// down or replaced.
void release_all() {
    for (std::size_t i = 0; i < g_buffers.slots.size(); ++i) {
        Slot& s = g_buffers.slots[i];
        if (s.live && g_ops.destroy_buffer) g_ops.destroy_buffer(s.native);
    }
    for (std::size_t i = 0; i < g_textures.slots.size(); ++i) {
        Slot& s = g_textures.slots[i];
        if (s.live && g_ops.destroy_texture) g_ops.destroy_texture(s.native);
    }
    // Back to the back buffer before any target is destroyed, so the backend is not left bound to
    // a freed target.
    if (g_bound_target && g_ops.bind_target) g_ops.bind_target(0, 0, 0);
    g_bound_target = 0;
    for (std::size_t i = 0; i < g_targets.slots.size(); ++i) {
        Slot& s = g_targets.slots[i];
        if (s.live && g_ops.destroy_target) g_ops.destroy_target(s.native);
    }
    // Fresh pools: generations restart, but no handle from before can match a
    // live slot because every slot is now free and empty.
    g_buffers = Pool{};
    g_textures = Pool{};
    g_targets = Pool{};
}

}  // namespace

// Counts by scanning every slot, live or free, of the three pools.
GpuLiveCounts gpu_live_counts() {
    auto live = [](const Pool& pool) {
        std::size_t n = 0;
        for (const Slot& s : pool.slots) n += s.live ? 1 : 0;
        return n;
    };
    return GpuLiveCounts{live(g_buffers), live(g_textures), live(g_targets)};
}

// ---------------------------------------------------------------------------
// [SECTION] Public operations
// ---------------------------------------------------------------------------
void gpu_install_backend(const GpuBackendOps& ops) {
    // Releases the old backend's resources through the old table before it is replaced.
    gpu_shutdown();
    g_ops = ops;
}

void gpu_shutdown() {
    release_all();
    // The backend's own shutdown runs only after all of its resources are destroyed.
    if (g_ops.shutdown) g_ops.shutdown();
    // Clears the table so later calls become no-ops and gpu_backend reports none.
    g_ops = GpuBackendOps{};
}

GpuBackendKind gpu_backend() { return g_ops.kind; }

namespace {
// Only stored and returned; nothing here hands the size to a backend.
int g_back_w = 0, g_back_h = 0;
}

void gpu_set_back_buffer(int width, int height) {
    g_back_w = width;
    g_back_h = height;
}

void gpu_back_buffer(int& width, int& height) {
    width = g_back_w;
    height = g_back_h;
}

std::size_t gpu_vertex_stride(GpuVertexFormat format) {
    return format == GpuVertexFormat::coloured ? 16 : 32;
}

void gpu_set_state(const GpuDrawState& state) {
    if (!g_ops.set_state) return;
    uint64_t natives[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        Slot* s = g_textures.get(state.stage[i].texture.id);
        // A stale or empty texture handle gives native 0, which the backend treats as no texture.
        natives[i] = s ? s->native : 0;
    }
    // The caller's mark_coverage is replaced by the gpu_mark_coverage setting; a copy is made only
    // when they differ.
    if (state.mark_coverage != g_mark_coverage) {
        GpuDrawState marked = state;
        marked.mark_coverage = g_mark_coverage;
        g_ops.set_state(marked, natives);
        return;
    }
    g_ops.set_state(state, natives);
}

void gpu_draw(GpuBuffer buffer, GpuVertexFormat format, GpuPrimitive primitive, uint32_t first,
              uint32_t count) {
    Slot* s = g_buffers.get(buffer.id);
    if (!s || count == 0 || !g_ops.draw) return;
    std::size_t stride = gpu_vertex_stride(format);
    // Compares against the vertex count instead of adding first + count, so the sum cannot wrap.
    // Example: 320 bytes at stride 32 hold 10 vertices; first 8, count 3 is rejected since 3 > 10
    // - 8.
    if (first > s->size / stride || count > s->size / stride - first) return;  // past the buffer's end
    g_ops.draw(s->native, format, primitive, first, count);
}

void gpu_draw_indexed(GpuBuffer vertices, GpuBuffer indices, GpuVertexFormat format, GpuIndexType type,
                      uint32_t vertex_count, uint32_t index_count) {
    Slot* v = g_buffers.get(vertices.id);
    Slot* i = g_buffers.get(indices.id);
    if (!v || !i || vertex_count == 0 || index_count == 0 || !g_ops.draw_indexed) return;
    std::size_t index_size = type == GpuIndexType::u16 ? 2 : 4;
    // Only the counts are compared with the buffers' sizes: e.g. 100 u16 indices need at least 200
    // bytes.
    if (index_count > i->size / index_size || vertex_count > v->size / gpu_vertex_stride(format)) return;
    g_ops.draw_indexed(v->native, i->native, format, type, vertex_count, index_count);
}

void gpu_draw_memory(const void* vertices, uint32_t count, GpuVertexFormat format, GpuPrimitive primitive) {
    if (!vertices || count == 0 || !g_ops.draw_memory) return;
    g_ops.draw_memory(vertices, count, format, primitive);
}

void gpu_viewport(int x, int y, int w, int h) {
    if (g_ops.viewport) g_ops.viewport(x, y, w, h);
}

void gpu_clear(uint8_t r, uint8_t g, uint8_t b, float depth, int stencil) {
    if (g_ops.clear) g_ops.clear(r, g, b, depth, stencil);
}

// False when the backend has no read_back.
bool gpu_read_back(Image& out) { return g_ops.read_back && g_ops.read_back(out); }

void gpu_present() {
    if (g_ops.present) g_ops.present();
}

GpuBuffer gpu_make_buffer(const GpuBufferDesc& desc) {
    // Empty buffers are refused before the backend is asked.
    if (!g_ops.make_buffer || desc.size == 0) return {};
    uint64_t native = 0;
    if (!g_ops.make_buffer(desc, native)) return {};
    uint32_t id = g_buffers.add(native);
    // Pool full: the native just made is destroyed so it is not left behind without a handle.
    if (id == 0) {
        g_ops.destroy_buffer(native);
        return {};
    }
    // Size and kind are recorded after add, which only sets live and native.
    Slot* s = g_buffers.get(id);
    s->size = desc.size;
    s->kind = desc.kind;
    return GpuBuffer{id};
}

bool gpu_update_buffer(GpuBuffer buffer, std::size_t offset, const void* data, std::size_t size) {
    Slot* s = g_buffers.get(buffer.id);
    // Checking offset first keeps size - offset from underflowing. Example: a 100-byte buffer,
    // offset 90, size 20 fails since 20 > 10.
    if (!s || !data || offset > s->size || size > s->size - offset) return false;
    // An empty range inside the buffer succeeds without a backend call.
    if (size == 0) return true;
    return g_ops.update_buffer && g_ops.update_buffer(s->native, s->kind, offset, data, size);
}

void gpu_destroy_buffer(GpuBuffer buffer) {
    Slot* s = g_buffers.get(buffer.id);
    if (!s) return;
    if (g_ops.destroy_buffer) g_ops.destroy_buffer(s->native);
    // remove bumps the generation, so this handle and its copies turn stale.
    g_buffers.remove(buffer.id);
}

bool gpu_valid(GpuBuffer buffer) { return g_buffers.get(buffer.id) != nullptr; }

std::size_t gpu_buffer_size(GpuBuffer buffer) {
    Slot* s = g_buffers.get(buffer.id);
    return s ? s->size : 0;
}

GpuTexture gpu_make_texture(const GpuTextureDesc& desc) {
    // Sides must be 1..16384 and pixels must be given; nothing reaches the backend otherwise.
    if (!g_ops.make_texture || desc.width <= 0 || desc.height <= 0 || desc.width > 16384 ||
        desc.height > 16384 || !desc.rgba)
        return {};
    uint64_t native = 0;
    if (!g_ops.make_texture(desc, native)) return {};
    uint32_t id = g_textures.add(native);
    if (id == 0) {
        g_ops.destroy_texture(native);
        return {};
    }
    return GpuTexture{id};
}

void gpu_destroy_texture(GpuTexture texture) {
    Slot* s = g_textures.get(texture.id);
    if (!s) return;
    if (g_ops.destroy_texture) g_ops.destroy_texture(s->native);
    g_textures.remove(texture.id);
}

bool gpu_valid(GpuTexture texture) { return g_textures.get(texture.id) != nullptr; }

uint64_t gpu_native_texture(GpuTexture texture) {
    Slot* s = g_textures.get(texture.id);
    return s ? s->native : 0;
}

GpuTarget gpu_make_target(int width, int height) {
    if (!g_ops.make_target || width <= 0 || height <= 0 || width > 16384 || height > 16384) return {};
    uint64_t native = 0;
    if (!g_ops.make_target(width, height, native)) return {};
    uint32_t id = g_targets.add(native);
    if (id == 0) {
        g_ops.destroy_target(native);
        return {};
    }
    Slot* s = g_targets.get(id);
    s->width = width;
    s->height = height;
    return GpuTarget{id};
}

void gpu_destroy_target(GpuTarget target) {
    Slot* s = g_targets.get(target.id);
    if (!s) return;
    // A bound target is unbound first, so the backend returns to the back buffer before the target
    // goes.
    if (g_bound_target == s->native) {
        if (g_ops.bind_target) g_ops.bind_target(0, 0, 0);
        g_bound_target = 0;
    }
    if (g_ops.destroy_target) g_ops.destroy_target(s->native);
    g_targets.remove(target.id);
}

bool gpu_valid(GpuTarget target) { return g_targets.get(target.id) != nullptr; }

bool gpu_bind_target(GpuTarget target) {
    if (!g_ops.bind_target) return false;
    if (target.id == 0) {
        bool ok = g_ops.bind_target(0, 0, 0);
        // Cleared even when the backend's bind fails.
        g_bound_target = 0;
        return ok;
    }
    Slot* s = g_targets.get(target.id);
    // A stale handle or a failed bind leaves g_bound_target unchanged.
    if (!s || !g_ops.bind_target(s->native, s->width, s->height)) return false;
    g_bound_target = s->native;
    return true;
}

bool gpu_read_target(GpuTarget target, Image& out) {
    Slot* s = g_targets.get(target.id);
    return s && g_ops.read_target && g_ops.read_target(s->native, s->width, s->height, out);
}

int gpu_max_target_size() {
    if (!g_ops.make_target) return 0;
    // A backend that makes targets but does not report a limit is taken as 16384; the result is
    // clamped to 0..16384.
    int side = g_ops.max_target_size ? g_ops.max_target_size() : 16384;
    return std::clamp(side, 0, 16384);
}

// Takes effect at the next gpu_set_state, which copies it into the state handed to the backend.
void gpu_mark_coverage(bool on) { g_mark_coverage = on; }

bool gpu_read_target_coverage(GpuTarget target, std::vector<uint8_t>& out) {
    Slot* s = g_targets.get(target.id);
    // Whether the target is bound is left to the backend's read_target_coverage.
    return s && g_ops.read_target_coverage && g_ops.read_target_coverage(s->native, s->width, s->height, out);
}

// ---------------------------------------------------------------------------
// [SECTION] Null backend
// ---------------------------------------------------------------------------
namespace {

// The null device's memory: a text log, the recorded draws, the last state set, buffer and texture
// bytes keyed by native, and the next native to hand out.
struct NullDevice {
    std::vector<std::string> calls;
    std::vector<GpuNullDraw> draws;
    GpuDrawState state;
    std::map<uint64_t, std::vector<uint8_t>> buffers;
    std::map<uint64_t, std::vector<uint8_t>> textures;
    // Natives start at 1 and only grow, so none is ever 0, the back buffer's name in bind_target.
    uint64_t next = 1;
    int back_w = 0, back_h = 0;
    uint8_t clear_rgb[3] = {0, 0, 0};
};
NullDevice g_null;

void null_call(const char* format, ...) KESTROME_PRINTF(1, 2);
void null_call(const char* format, ...) {
    // vsnprintf cuts a longer line to 159 characters plus the terminator.
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_null.calls.emplace_back(line);
}

void null_viewport(int x, int y, int w, int h) { null_call("viewport %d %d %d %d", x, y, w, h); }
void null_clear(uint8_t r, uint8_t g, uint8_t b, float depth, int stencil) {
    g_null.clear_rgb[0] = r;
    g_null.clear_rgb[1] = g;
    g_null.clear_rgb[2] = b;
    null_call("clear %d %d %d %g %d", r, g, b, double(depth), stencil);
}
bool null_read_back(Image& out) {
    null_call("read_back");
    if (g_null.back_w <= 0 || g_null.back_h <= 0) return false;
    out.width = g_null.back_w;
    out.height = g_null.back_h;
    // Every byte starts at 255, so alpha stays 255 once each pixel's three colour bytes are copied
    // over.
    out.pixels.assign(std::size_t(out.width) * std::size_t(out.height) * 4, 255);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4)
        std::memcpy(&out.pixels[i], g_null.clear_rgb, 3);
    return true;
}
void null_present() { null_call("present"); }
bool null_make_buffer(const GpuBufferDesc& desc, uint64_t& native) {
    native = g_null.next++;
    // operator[] creates the entry; null data gives desc.size zero bytes.
    auto& bytes = g_null.buffers[native];
    if (desc.data)
        bytes.assign(static_cast<const uint8_t*>(desc.data), static_cast<const uint8_t*>(desc.data) + desc.size);
    else
        bytes.assign(desc.size, 0);
    null_call("make_buffer %llu %s %zu", (unsigned long long)native,
              desc.kind == GpuBufferKind::index ? "index" : "vertex", desc.size);
    return true;
}
bool null_update_buffer(uint64_t native, GpuBufferKind, std::size_t offset, const void* data,
                        std::size_t size) {
    auto it = g_null.buffers.find(native);
    if (it == g_null.buffers.end()) return false;
    // gpu_update_buffer has already checked that the range lies inside the buffer.
    std::memcpy(it->second.data() + offset, data, size);
    null_call("update_buffer %llu %zu %zu", (unsigned long long)native, offset, size);
    return true;
}
void null_destroy_buffer(uint64_t native) {
    g_null.buffers.erase(native);
    null_call("destroy_buffer %llu", (unsigned long long)native);
}
bool null_make_texture(const GpuTextureDesc& desc, uint64_t& native) {
    native = g_null.next++;
    std::size_t n = std::size_t(desc.width) * std::size_t(desc.height) * 4;
    // Holds width * height * 4 bytes of level 0; mipmaps are only noted in the log.
    g_null.textures[native].assign(desc.rgba, desc.rgba + n);
    null_call("make_texture %llu %dx%d%s", (unsigned long long)native, desc.width, desc.height,
              desc.mipmaps ? " mipmaps" : "");
    return true;
}
void null_destroy_texture(uint64_t native) {
    g_null.textures.erase(native);
    null_call("destroy_texture %llu", (unsigned long long)native);
}
const char* primitive_name(GpuPrimitive p) {
    return p == GpuPrimitive::points ? "points" : p == GpuPrimitive::lines ? "lines" : "triangles";
}
// The texture natives are ignored; the stored state keeps the handles as the caller gave them.
void null_set_state(const GpuDrawState& state, const uint64_t*) { g_null.state = state; }
GpuNullDraw& null_record(GpuPrimitive primitive, GpuVertexFormat format, uint32_t first, uint32_t count) {
    GpuNullDraw& d = g_null.draws.emplace_back();
    d.state = g_null.state;
    d.primitive = primitive;
    d.format = format;
    d.first = first;
    d.count = count;
    return d;
}
// Declared ahead because it is defined after the public section but used by the draws.
uint32_t null_handle_of(uint64_t native);
void null_draw(uint64_t native, GpuVertexFormat format, GpuPrimitive primitive, uint32_t first, uint32_t count) {
    // The draw records the handle id, found from the native, rather than the native.
    null_record(primitive, format, first, count).buffer = null_handle_of(native);
    null_call("draw %s %llu %u %u", primitive_name(primitive), (unsigned long long)native, first, count);
}
void null_draw_indexed(uint64_t vertex_native, uint64_t index_native, GpuVertexFormat format, GpuIndexType,
                       uint32_t vertex_count, uint32_t index_count) {
    // Indexed draws are recorded as triangles from 0 with count set to the index count.
    GpuNullDraw& d = null_record(GpuPrimitive::triangles, format, 0, index_count);
    d.buffer = null_handle_of(vertex_native);
    d.indexed = true;
    null_call("draw_indexed %llu %llu %u %u", (unsigned long long)vertex_native,
              (unsigned long long)index_native, vertex_count, index_count);
}
void null_draw_memory(const void* vertices, uint32_t count, GpuVertexFormat format, GpuPrimitive primitive) {
    GpuNullDraw& d = null_record(primitive, format, 0, count);
    const uint8_t* p = static_cast<const uint8_t*>(vertices);
    // Copies count * stride bytes, e.g. 3 coloured vertices take 48 bytes.
    d.memory.assign(p, p + std::size_t(count) * gpu_vertex_stride(format));
    null_call("draw_memory %s %u", primitive_name(primitive), count);
}
bool null_make_target(int width, int height, uint64_t& native) {
    native = g_null.next++;
    null_call("make_target %llu %dx%d", (unsigned long long)native, width, height);
    return true;
}
// Targets hold no contents in the null device, so only the call is logged.
void null_destroy_target(uint64_t native) { null_call("destroy_target %llu", (unsigned long long)native); }
bool null_bind_target(uint64_t native, int width, int height) {
    null_call("bind_target %llu %dx%d", (unsigned long long)native, width, height);
    return true;
}
// A target reads back as its last clear colour.
bool null_read_target(uint64_t native, int width, int height, Image& out) {
    null_call("read_target %llu", (unsigned long long)native);
    out.width = width;
    // The colour comes from clear_rgb, which any clear sets, whether a target or the back buffer
    // was bound.
    out.height = height;
    out.pixels.assign(std::size_t(width) * std::size_t(height) * 4, 255);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) std::memcpy(&out.pixels[i], g_null.clear_rgb, 3);
    return true;
}
// The null device draws nothing: no pixel is ever covered.
bool null_read_target_coverage(uint64_t native, int width, int height, std::vector<uint8_t>& out) {
    null_call("read_target_coverage %llu", (unsigned long long)native);
    out.assign(std::size_t(width) * std::size_t(height), 0);
    return true;
}
// Buffer and texture bytes go; the log, draws and native counter stay until gpu_init_null resets
// them.
void null_shutdown() {
    g_null.buffers.clear();
    g_null.textures.clear();
}

}  // namespace

bool gpu_init_null() {
    GpuBackendOps ops;
    ops.kind = GpuBackendKind::null;
    ops.viewport = null_viewport;
    ops.clear = null_clear;
    ops.read_back = null_read_back;
    ops.present = null_present;
    ops.make_buffer = null_make_buffer;
    ops.update_buffer = null_update_buffer;
    ops.destroy_buffer = null_destroy_buffer;
    ops.make_texture = null_make_texture;
    ops.destroy_texture = null_destroy_texture;
    ops.set_state = null_set_state;
    ops.draw = null_draw;
    ops.draw_indexed = null_draw_indexed;
    ops.draw_memory = null_draw_memory;
    ops.shutdown = null_shutdown;
    ops.make_target = null_make_target;
    ops.destroy_target = null_destroy_target;
    ops.bind_target = null_bind_target;
    ops.read_target = null_read_target;
    ops.read_target_coverage = null_read_target_coverage;
    // Installing first shuts down any previous backend, whose destroy calls may land in the log;
    // resetting g_null afterwards starts the new device with an empty log and natives from 1.
    gpu_install_backend(ops);
    g_null = NullDevice{};
    return true;
}

const std::vector<std::string>& gpu_null_calls() { return g_null.calls; }

void gpu_null_clear_calls() {
    // The recorded draws are forgotten along with the text log.
    g_null.calls.clear();
    g_null.draws.clear();
}
const std::vector<GpuNullDraw>& gpu_null_draws() { return g_null.draws; }

namespace {
// Linear search of the buffer pool for a live slot holding this native; builds its id as Pool::add
// does, 0 when none matches.
uint32_t null_handle_of(uint64_t native) {
    for (std::size_t i = 0; i < g_buffers.slots.size(); ++i) {
        const Slot& s = g_buffers.slots[i];
        if (s.live && s.native == native) return (s.generation << 16) | uint32_t(i + 1);
    }
    return 0;
}
}  // namespace

const std::vector<uint8_t>* gpu_null_buffer_bytes(GpuBuffer buffer) {
    // Natives are keys of the null device's map only while the null backend is installed.
    if (g_ops.kind != GpuBackendKind::null) return nullptr;
    Slot* s = g_buffers.get(buffer.id);
    if (!s) return nullptr;
    auto it = g_null.buffers.find(s->native);
    return it == g_null.buffers.end() ? nullptr : &it->second;
}

// Separate from gpu_set_back_buffer; only null_read_back reads this size.
void gpu_null_set_back_buffer(int width, int height) {
    g_null.back_w = width;
    g_null.back_h = height;
}
