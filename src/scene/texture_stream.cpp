#include "scene/texture_stream.h"

#include <chrono>

#include "formats/dtx.h"
#include "platform/gpu.h"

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

bool stream_textures(MapScene& scene, const AssetLibrary& library, double budget_ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Reused across the slots of this call: the file bytes and the decoded
    // picture, which is handed to the device as it is.
    std::vector<uint8_t> bytes;
    Image picture;
    while (scene.next < scene.materials.size()) {
        Material& slot = scene.materials[scene.next];
        slot.attempted = true;
        slot.status = "not in index";
        const AssetRef* entry = find_texture(library, slot.texture_name);
        if (entry) {
            slot.label = entry->path + " @ " + entry->source.str();
            slot.status = "read failed";
            if (read(*entry, bytes)) {
                slot.status = "decode failed";
                // The reader gives no picture for a side of 0; a texture that
                // is wide but 0 rows high still decodes, to nothing, so it
                // counts as a blank picture like an all-transparent one.
                DtxHeader header;
                const bool decoded = decode_dtx(bytes.data(), bytes.size(), picture) &&
                                     read_dtx_header(bytes.data(), bytes.size(), header) && header.width > 0;
                if (decoded) {
                    slot.status = "ok";
                    analyse_texture_pixels(picture, slot.blank, slot.has_alpha);
                    if (picture.empty()) slot.blank = true;
                    if (!slot.blank) {
                        GpuTextureDesc desc;
                        desc.width = picture.width;
                        desc.height = picture.height;
                        desc.rgba = picture.pixels.data();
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
            }
        }
        ++scene.next;
        const double spent = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (spent > budget_ms) break;
    }
    return scene.next < scene.materials.size();
}
