// The GPU device behind one plain interface.
//
// Resources are named by typed handles (a texture handle is not a buffer
// handle) that carry a slot and a generation. Destroying a resource bumps its
// slot's generation, so a handle kept past its resource (say across a map
// reload) is caught: every call given a stale or empty handle does nothing
// and reports failure, it never touches another resource.
//
// Two backends implement the device:
// - the null backend (gpu_init_null, in the core library): hands out
//   handles, keeps buffer and texture contents in memory and records every
//   call as a line of text, so uploads and draw decisions can be tested
//   without a display;
// - the OpenGL 3.3 backend (gpu_init_gl, in the GUI library), used by the
//   window once its context is current.
//
// What is here now: frame basics (viewport, clear, present, reading back the
// back buffer), vertex and index buffers with byte-range updates, and RGBA
// textures with optional mipmaps. The renderer adds its fixed-function-like
// states (texture stage colour and alpha operations, texture factor,
// modulate and modulate-2x, two directional lights with ambient, alpha test,
// fill mode, point size, Z test and write) and its draw calls as further
// operations of this interface and of GpuBackendOps, each backend in its own
// file; nothing outside src/platform/ calls OpenGL.
//
// Threading: GUI thread only. Ownership: whoever made a resource destroys it
// (scene, viewer or cache); gpu_shutdown releases whatever is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/image.h"

struct GpuBuffer {
    uint32_t id = 0;  // 0: no buffer
};
struct GpuTexture {
    uint32_t id = 0;  // 0: no texture
};

enum class GpuBackendKind { none, null, gl };
enum class GpuBufferKind { vertex, index };

struct GpuBufferDesc {
    GpuBufferKind kind = GpuBufferKind::vertex;
    const void* data = nullptr;  // may be null: contents start as zeros
    std::size_t size = 0;        // bytes, > 0
    bool dynamic = false;        // updated often (a hint)
};

struct GpuTextureDesc {
    int width = 0, height = 0;     // 1..16384
    const uint8_t* rgba = nullptr;  // width * height * 4 bytes, top row first
    bool mipmaps = false;          // build the full chain from level 0
};

// The backend table. A backend fills one and installs it with
// gpu_install_backend; `native` values are the backend's own names.
struct GpuBackendOps {
    GpuBackendKind kind = GpuBackendKind::none;
    void (*viewport)(int x, int y, int w, int h) = nullptr;
    void (*clear)(uint8_t r, uint8_t g, uint8_t b, float depth, int stencil) = nullptr;
    bool (*read_back)(Image& out) = nullptr;
    void (*present)() = nullptr;
    bool (*make_buffer)(const GpuBufferDesc& desc, uint64_t& native) = nullptr;
    bool (*update_buffer)(uint64_t native, GpuBufferKind kind, std::size_t offset, const void* data,
                          std::size_t size) = nullptr;
    void (*destroy_buffer)(uint64_t native) = nullptr;
    bool (*make_texture)(const GpuTextureDesc& desc, uint64_t& native) = nullptr;
    void (*destroy_texture)(uint64_t native) = nullptr;
    void (*shutdown)() = nullptr;
};

// Installs a backend (releasing the resources of the previous one).
void gpu_install_backend(const GpuBackendOps& ops);
bool gpu_init_null();
// OpenGL backend; needs a current 3.3 core context. `swap` presents the
// back buffer (the window layer's swap). Only in the GUI library.
bool gpu_init_gl(void (*swap)());
// Destroys every live resource and removes the backend.
void gpu_shutdown();
GpuBackendKind gpu_backend();

// Frame.
void gpu_viewport(int x, int y, int w, int h);
void gpu_clear(uint8_t r, uint8_t g, uint8_t b, float depth = 1.0f, int stencil = 0);
// Copies the back buffer (call before gpu_present) into `out` as RGBA, top
// row first, alpha 255. False when there is nothing to read.
bool gpu_read_back(Image& out);
void gpu_present();

// Buffers. A range update replaces `size` bytes at `offset`; it fails when
// the range does not lie inside the buffer.
GpuBuffer gpu_make_buffer(const GpuBufferDesc& desc);
bool gpu_update_buffer(GpuBuffer buffer, std::size_t offset, const void* data, std::size_t size);
void gpu_destroy_buffer(GpuBuffer buffer);
bool gpu_valid(GpuBuffer buffer);
std::size_t gpu_buffer_size(GpuBuffer buffer);  // 0 for a stale handle

// Textures.
GpuTexture gpu_make_texture(const GpuTextureDesc& desc);
void gpu_destroy_texture(GpuTexture texture);
bool gpu_valid(GpuTexture texture);
// The backend's own name for a live texture (the GL texture name, used to
// hand a texture to the GUI library); 0 for a stale handle.
uint64_t gpu_native_texture(GpuTexture texture);

// Null backend inspection (tests).
const std::vector<std::string>& gpu_null_calls();
void gpu_null_clear_calls();
// Bytes of a live buffer, or null.
const std::vector<uint8_t>* gpu_null_buffer_bytes(GpuBuffer buffer);
// Size of the back buffer that gpu_read_back returns (filled with the last
// clear colour). Starts at 0 x 0.
void gpu_null_set_back_buffer(int width, int height);
