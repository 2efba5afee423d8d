// Map texture streaming.
//
// [SECTION] One slot: decoding and installing
// [SECTION] The decodes in flight
// [SECTION] Streaming
#include "scene/texture_stream.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "formats/dtx.h"
#include "platform/gpu.h"
#include "scene/decode_pool.h"
#include "scene/texture_loading.h"

void analyse_texture_pixels(const Image& picture, bool& blank, bool& has_alpha) {
    blank = false;
    has_alpha = false;
    if (picture.empty()) return;
    const uint64_t count = uint64_t(picture.width) * uint64_t(picture.height);
    uint64_t transparent = 0, white = 0;
    const uint8_t* p = picture.pixels.data();
    for (uint64_t i = 0; i < count; ++i, p += 4) {
        transparent += p[3] < 128;
        white += (p[0] > 243) & (p[1] > 243) & (p[2] > 243);
    }
    blank = transparent == count || white * 1000 >= count * 995;
    has_alpha = transparent > 0 && !blank;
}

// ---------------------------------------------------------------------------
// [SECTION] One slot: decoding and installing
// ---------------------------------------------------------------------------
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What one slot came to, made off the GUI thread.
struct SlotDecode {
    const char* status = "not in index";
    std::string label;
    bool loaded = false;
    bool blank = false;
    bool has_alpha = false;
    Image picture;  // empty when blank or failed
};

// Reads and decodes one entry (any thread). `bytes` is reused between calls.
void decode_slot(const AssetRef& entry, std::vector<uint8_t>& bytes, SlotDecode& out) {
    out.status = "read failed";
    if (!read(entry, bytes)) return;
    out.status = "decode failed";
    // The reader gives no picture for a side of 0; a texture that is wide
    // but 0 rows high still decodes, to nothing, so it counts as a blank
    // picture like an all-transparent one.
    DtxHeader header;
    const bool decoded = decode_dtx(bytes.data(), bytes.size(), out.picture) &&
                         read_dtx_header(bytes.data(), bytes.size(), header) && header.width > 0;
    if (!decoded) {
        out.picture = Image{};
        return;
    }
    out.status = "ok";
    out.loaded = true;
    analyse_texture_pixels(out.picture, out.blank, out.has_alpha);
    if (out.picture.empty()) out.blank = true;
    if (out.blank) out.picture = Image{};
}

// What the GUI thread knows of a slot before any reading: its entry (a copy
// the worker owns) and its label.
bool resolve_slot(const AssetLibrary& library, const Material& slot, AssetRef& entry, SlotDecode& out) {
    const AssetRef* found = find_texture(library, slot.texture_name);
    if (!found) return false;
    entry = entry_for_reading(*found);
    out.label = found->path + " @ " + found->source.str();
    return true;
}

// Puts a slot's outcome into the scene and makes its texture (GUI thread).
void install_slot(MapScene& scene, SlotDecode& decode) {
    Material& slot = scene.materials[scene.next];
    slot.attempted = true;
    slot.status = decode.status;
    slot.label = std::move(decode.label);
    if (decode.loaded) {
        slot.blank = decode.blank;
        slot.has_alpha = decode.has_alpha;
        if (!decode.picture.empty()) {
            GpuTextureDesc desc;
            desc.width = decode.picture.width;
            desc.height = decode.picture.height;
            desc.rgba = decode.picture.pixels.data();
            desc.mipmaps = true;
            slot.texture = gpu_make_texture(desc);
            if (!slot.texture.id) {  // the device refused the mip chain: one level
                desc.mipmaps = false;
                slot.texture = gpu_make_texture(desc);
            }
        }
        slot.loaded = true;
        ++scene.loaded_count;
    }
    ++scene.next;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The decodes in flight
// ---------------------------------------------------------------------------
// One per scene while it streams (MapScene::decodes). The workers hold it
// only through a weak pointer until they begin, so a scene that drops it
// cancels every job not begun; a job already decoding keeps it alive until it
// has put its picture down, which nobody takes.
struct TextureDecodes {
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<SlotDecode> slots;  // one per material; a slot's picture is there once `ready`
    std::vector<uint8_t> ready;     // per material, under `mutex`
    // GUI thread only:
    uint64_t submitted = 0;      // slots below this were handed out (or settled without a job)
    uint64_t next = 0;           // the scene's `next` after the last call; a scene that moved elsewhere is stale
    std::vector<uint32_t> cost;  // per slot, the stored bytes it was handed out with
    uint64_t ahead_bytes = 0;    // stored bytes of the slots handed out and not installed
};

namespace {

// How far the workers may run ahead of the slot being installed: at most
// 64 slots and 32 MiB of stored texture bytes (at most 256 MiB of pictures
// once decoded), but always two slots per worker. Bounds the pictures held
// while the GUI thread is slower than the workers, and lets them keep busy
// between frames.
constexpr uint64_t kAheadSlots = 64;
constexpr uint64_t kAheadBytes = uint64_t(32) << 20;

bool may_run_ahead(const TextureDecodes& d, uint64_t next) {
    const uint64_t ahead = d.submitted - next;
    if (ahead < 2 * uint64_t(decode_pool_workers())) return true;
    return ahead < kAheadSlots && d.ahead_bytes < kAheadBytes;
}

void hand_out(MapScene& scene, const AssetLibrary& library, const std::shared_ptr<TextureDecodes>& decodes) {
    TextureDecodes& d = *decodes;
    const uint64_t end = scene.materials.size();
    while (d.submitted < end && may_run_ahead(d, scene.next)) {
        const uint64_t i = d.submitted++;
        AssetRef entry;
        SlotDecode resolved;
        if (!resolve_slot(library, scene.materials[i], entry, resolved)) {
            std::lock_guard lock(d.mutex);
            d.slots[i] = std::move(resolved);
            d.ready[i] = 1;
            continue;
        }
        // A loose file's size is known only when read: count it as 1 MiB.
        d.cost[i] = entry.loose ? uint32_t(1) << 20 : entry.size;
        d.ahead_bytes += d.cost[i];
        std::weak_ptr<TextureDecodes> weak = decodes;
        decode_pool_submit([weak, i, entry = std::move(entry), resolved = std::move(resolved)]() mutable {
            std::shared_ptr<TextureDecodes> owner = weak.lock();
            if (!owner) return;  // the scene went: nothing to do
            std::vector<uint8_t> bytes;
            decode_slot(entry, bytes, resolved);
            {
                std::lock_guard lock(owner->mutex);
                owner->slots[i] = std::move(resolved);
                owner->ready[i] = 1;
            }
            owner->finished.notify_all();
        });
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Streaming
// ---------------------------------------------------------------------------
bool stream_textures(MapScene& scene, const AssetLibrary& library, double budget_ms, StreamWait wait) {
    const Clock::time_point start = Clock::now();
    const uint64_t end = scene.materials.size();
    if (scene.next >= end) {
        scene.decodes.reset();
        return false;
    }
    if (!scene.decodes || scene.decodes->slots.size() != end || scene.decodes->next != scene.next) {
        scene.decodes = std::make_shared<TextureDecodes>();
        scene.decodes->slots.resize(end);
        scene.decodes->ready.assign(end, 0);
        scene.decodes->cost.assign(end, 0);
        scene.decodes->submitted = scene.next;
        scene.decodes->next = scene.next;
    }
    std::shared_ptr<TextureDecodes> decodes = scene.decodes;
    TextureDecodes& d = *decodes;
    bool installed_one = false;
    while (scene.next < end) {
        hand_out(scene, library, decodes);
        SlotDecode decode;
        {
            std::unique_lock lock(d.mutex);
            const uint64_t i = scene.next;
            if (!d.ready[i] && wait == StreamWait::progress) {
                if (!installed_one) {
                    d.finished.wait(lock, [&] { return d.ready[i] != 0; });
                } else {
                    const double left = budget_ms - ms_since(start);
                    if (left > 0)
                        d.finished.wait_for(lock, std::chrono::duration<double, std::milli>(left),
                                            [&] { return d.ready[i] != 0; });
                }
            }
            if (!d.ready[i]) break;
            decode = std::move(d.slots[i]);
            d.slots[i] = SlotDecode{};
        }
        d.ahead_bytes -= d.cost[scene.next];
        install_slot(scene, decode);
        d.next = scene.next;
        installed_one = true;
        if (ms_since(start) > budget_ms) break;
    }
    hand_out(scene, library, decodes);
    if (scene.next >= end) scene.decodes.reset();
    return scene.next < end;
}

bool stream_textures_here(MapScene& scene, const AssetLibrary& library, double budget_ms) {
    const Clock::time_point start = Clock::now();
    scene.decodes.reset();  // anything handed to the pool for this scene is not wanted
    std::vector<uint8_t> bytes;  // reused across the slots of this call
    while (scene.next < scene.materials.size()) {
        AssetRef entry;
        SlotDecode decode;
        if (resolve_slot(library, scene.materials[scene.next], entry, decode)) decode_slot(entry, bytes, decode);
        install_slot(scene, decode);
        if (ms_since(start) > budget_ms) break;
    }
    return scene.next < scene.materials.size();
}
