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
// - the Direct3D 9 backend on Windows (gpu_init_d3d9 in d3d9_device.h,
//   fixed-function states, installed by gpu_init_window on the window's
//   device);
// - the OpenGL 3.3 backend (gpu_init_gl, in the GUI library), installed by
//   gpu_init_window once the window's context is current.
//
// What is here: frame basics (viewport, clear, present, reading back the
// back buffer), vertex and index buffers with byte-range updates, RGBA
// textures with optional mipmaps, and the draw state the renderer and the
// viewers set before each draw (two texture stages with colour and alpha
// operations, texture factor, modulate and modulate-2x, two directional
// lights with ambient and a material, alpha test, fill mode, point size, Z
// test and write, world/view/projection matrices, a height band clip). The GL backend implements
// the state with one small shader pair; nothing outside src/platform/ calls
// OpenGL.
//
// Threading: GUI thread only. Ownership: whoever made a resource destroys it
// (scene, viewer or cache); gpu_shutdown releases whatever is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/image.h"
#include "formats/math_types.h"

struct GpuBuffer {
    uint32_t id = 0;  // 0: no buffer
};
struct GpuTexture {
    uint32_t id = 0;  // 0: no texture
};
// An off-screen render target: 32-bit colour with 24-bit depth and 8-bit
// stencil, read back into system memory (thumbnails).
struct GpuTarget {
    uint32_t id = 0;  // 0: no target (the back buffer)
};

enum class GpuBackendKind { none, null, gl, d3d9 };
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

// --- draw state --------------------------------------------------------------
// Texture stage arguments and operations, as a fixed-function pipeline has
// them. Stage 0's "current" is the vertex colour; a disabled colour operation
// ends the stage chain (later stages are ignored). A disabled alpha operation
// on stage 0 passes the vertex colour's alpha, on stage 1 the current alpha.
// A texture argument of a stage without a texture reads as opaque white.
enum class GpuArg : uint8_t { texture, diffuse, current, factor };
enum class GpuOp : uint8_t { disable, select_arg1, select_arg2, modulate, modulate2x };

struct GpuStage {
    GpuOp colour_op = GpuOp::disable;
    GpuArg colour_arg1 = GpuArg::texture;
    GpuArg colour_arg2 = GpuArg::current;
    GpuOp alpha_op = GpuOp::disable;
    GpuArg alpha_arg1 = GpuArg::texture;
    GpuArg alpha_arg2 = GpuArg::current;
    GpuTexture texture;      // none: the texture argument is white
    int coord_set = 0;       // 0: the first uv pair, 1: the second
    bool clamp = false;      // address mode: clamp (true) or wrap
};

// A directional light: `direction` is where the light travels.
struct GpuLight {
    bool enabled = false;
    float diffuse[4] = {1, 1, 1, 1};
    Vec3 direction{0, 0, 1};
};

// Everything a draw depends on; set whole before each draw (gpu_set_state).
// Lighting replaces the vertex colour by ambient x material ambient + the
// sum over lights of max(0, N . -direction) x light diffuse x material
// diffuse, clamped to 0..1, alpha the material diffuse alpha. Matrices are
// column order (math_types.h) and left-handed, clip depth 0..1.
struct GpuDrawState {
    Mat4 world, view, projection;
    GpuStage stage[2];
    uint32_t texture_factor = 0xFFFFFFFF;  // ARGB
    bool lighting = false;
    uint32_t ambient = 0;  // ARGB
    GpuLight lights[2];
    float material_diffuse[4] = {1, 1, 1, 1};
    float material_ambient[4] = {1, 1, 1, 1};
    bool normalise_normals = false;
    bool alpha_test = false;  // keep a fragment when alpha x 255 >= alpha_ref
    uint8_t alpha_ref = 128;
    bool wireframe = false;
    bool z_test = true;
    bool z_write = true;
    // Blends each fragment over the target by its alpha (source alpha, one
    // minus source alpha): the translucent overlays of the stage.
    bool blend = false;
    float point_size = 1;
    // Height band: with `height_clip` on, only what lies at world heights
    // clip_min_y <= y <= clip_max_y is drawn (after the world matrix), cut
    // per pixel (GL clip distances, Direct3D 9 user clip planes in world
    // space). The band cuts points and lines as well as triangles.
    bool height_clip = false;
    float clip_min_y = 0, clip_max_y = 0;
    // Every fragment a draw keeps marks its pixel as covered (the stencil's
    // value 1). gpu_set_state sets it while gpu_mark_coverage is on; callers
    // leave it false.
    bool mark_coverage = false;
};

// Vertex layouts (all little-endian, colours 0xAARRGGBB):
//   scene:    position, colour, uv, lightmap uv      (32 bytes; format 0x242)
//   model:    position, normal, uv                   (32 bytes; format 0x112)
//   coloured: position, colour                       (16 bytes; format 0x42)
enum class GpuVertexFormat : uint8_t { scene, model, coloured };
enum class GpuPrimitive : uint8_t { triangles, lines, points };
enum class GpuIndexType : uint8_t { u16, u32 };

std::size_t gpu_vertex_stride(GpuVertexFormat format);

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
    // `textures`: the natives of the two stages' textures, 0 for none.
    void (*set_state)(const GpuDrawState& state, const uint64_t textures[2]) = nullptr;
    // first and count are vertices; indexed draws read `count` indices.
    void (*draw)(uint64_t vertex_native, GpuVertexFormat format, GpuPrimitive primitive,
                 uint32_t first, uint32_t count) = nullptr;
    void (*draw_indexed)(uint64_t vertex_native, uint64_t index_native, GpuVertexFormat format,
                         GpuIndexType index_type, uint32_t vertex_count, uint32_t index_count) = nullptr;
    void (*draw_memory)(const void* vertices, uint32_t count, GpuVertexFormat format,
                        GpuPrimitive primitive) = nullptr;
    void (*shutdown)() = nullptr;
    // Off-screen targets. bind_target(0, ...) returns to the back buffer.
    bool (*make_target)(int width, int height, uint64_t& native) = nullptr;
    void (*destroy_target)(uint64_t native) = nullptr;
    bool (*bind_target)(uint64_t native, int width, int height) = nullptr;
    bool (*read_target)(uint64_t native, int width, int height, Image& out) = nullptr;
    // Largest side of a target the device can render to.
    int (*max_target_size)() = nullptr;
    // One byte per pixel, top row first: 1 where a draw marked the pixel
    // covered since the last clear, else 0. May be missing (not supported).
    bool (*read_target_coverage)(uint64_t native, int width, int height, std::vector<uint8_t>& out) = nullptr;
};

// Installs a backend (releasing the resources of the previous one).
void gpu_install_backend(const GpuBackendOps& ops);
bool gpu_init_null();
// OpenGL backend; needs a current 3.3 core context. `swap` presents the
// back buffer (the window layer's swap). Only in the GUI library.
bool gpu_init_gl(void (*swap)());
// The window's side of its GPU backend, handed over by the window layer
// (window_gpu_surface): the device the window made (Direct3D 9 on Windows;
// none here, where the window's OpenGL context is current) and the call
// that presents the back buffer.
struct GpuSurface {
    void* device = nullptr;
    void (*present)() = nullptr;
};
// Installs the backend that draws into a window's surface: OpenGL here,
// Direct3D 9 on Windows. The frame loop calls it after creating the window
// and calls gpu_shutdown before destroying it. Only in the GUI library.
bool gpu_init_window(const GpuSurface& surface);
// Destroys every live resource and removes the backend.
void gpu_shutdown();
GpuBackendKind gpu_backend();

// Frame. The back buffer's size is told once per frame; viewports are in
// back-buffer pixels with the origin at the top left.
void gpu_set_back_buffer(int width, int height);
void gpu_back_buffer(int& width, int& height);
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

// Off-screen targets. While a target is bound, viewports, clears and draws
// go to it (viewports relative to its top-left corner); binding the empty
// handle returns to the back buffer. gpu_read_target copies a target's
// colour into `out` as RGBA, top row first, alpha 255. A target lives until
// gpu_destroy_target or gpu_shutdown (a lost device).
GpuTarget gpu_make_target(int width, int height);
void gpu_destroy_target(GpuTarget target);
bool gpu_valid(GpuTarget target);
bool gpu_bind_target(GpuTarget target);
bool gpu_read_target(GpuTarget target, Image& out);
// The largest side of a target this device renders to (at most 16384; 0
// without a backend that makes targets).
int gpu_max_target_size();
// Coverage marking, for pictures with a transparent background: while on,
// every draw marks the pixels it writes (whatever their colour or alpha) in
// the bound target's stencil, which a clear resets. gpu_read_target_coverage
// then reads one byte per pixel (1 covered, 0 not), top row first, from the
// bound target; call it after gpu_read_target, since a backend may use the
// target's colour to read the stencil (Direct3D 9, where a D24S8 surface
// cannot be locked, draws the stencil as white on black and reads that).
// False when the target is stale, not bound, or the backend cannot read it.
void gpu_mark_coverage(bool on);
bool gpu_read_target_coverage(GpuTarget target, std::vector<uint8_t>& out);

// Draws. gpu_set_state applies to every later draw until the next call.
// Textures named by a stale handle are treated as none. Each draw does
// nothing for a stale buffer or an empty range.
void gpu_set_state(const GpuDrawState& state);
// Vertices first .. first + count - 1 of `buffer`.
void gpu_draw(GpuBuffer buffer, GpuVertexFormat format, GpuPrimitive primitive, uint32_t first,
              uint32_t count);
// Indexed triangles: index_count indices into vertex_count vertices.
void gpu_draw_indexed(GpuBuffer vertices, GpuBuffer indices, GpuVertexFormat format, GpuIndexType type,
                      uint32_t vertex_count, uint32_t index_count);
// Vertices from memory (points and lines), copied before the call returns.
void gpu_draw_memory(const void* vertices, uint32_t count, GpuVertexFormat format, GpuPrimitive primitive);

// How many buffers, textures and render targets are alive now (any backend):
// a long session's counts come back to the same values after each map.
struct GpuLiveCounts {
    std::size_t buffers = 0, textures = 0, targets = 0;
    bool operator==(const GpuLiveCounts&) const = default;
};
GpuLiveCounts gpu_live_counts();

// Null backend inspection (tests).
// One draw as the null backend saw it: the state in force (texture handles
// as given) and the call.
struct GpuNullDraw {
    GpuDrawState state;
    GpuPrimitive primitive = GpuPrimitive::triangles;
    GpuVertexFormat format = GpuVertexFormat::scene;
    uint32_t buffer = 0;  // handle id; 0 for memory draws
    uint32_t first = 0;
    uint32_t count = 0;   // vertices, or indices for indexed draws
    bool indexed = false;
    std::vector<uint8_t> memory;  // the vertices of a memory draw
};
const std::vector<GpuNullDraw>& gpu_null_draws();
const std::vector<std::string>& gpu_null_calls();
void gpu_null_clear_calls();  // also forgets the recorded draws
// Bytes of a live buffer, or null.
const std::vector<uint8_t>* gpu_null_buffer_bytes(GpuBuffer buffer);
// Size of the back buffer that gpu_read_back returns (filled with the last
// clear colour). Starts at 0 x 0.
void gpu_null_set_back_buffer(int width, int height);
