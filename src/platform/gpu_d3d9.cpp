// Direct3D 9 backend of the GPU device (see gpu.h), fixed-function.
//
// [SECTION] Resources: buffers and textures
// [SECTION] Off-screen targets
// [SECTION] Frame: viewport, clear, read-back, present
// [SECTION] Draw state and draws
//
// Natives: a buffer is a Buffer record (below); a texture is its
// IDirect3DTexture9 pointer, which is also what Dear ImGui's DX9 backend
// takes as a texture id. Buffers and textures live in the managed pool, so
// they survive a device reset. Index buffers keep their bytes in memory as
// well: Direct3D fixes an index buffer's element size when it is made, while
// the device interface names it only at draw time, so the Direct3D buffer is
// made (or remade) for the size a draw asks for.
//
// An off-screen target is a Target record: a render-target texture and a
// D24S8 depth surface, both in the default pool, which a device reset cannot
// keep. d3d9_release_default_pool releases them but keeps the record, so the
// caller's handle stays good, and the next bind makes them again. A target's
// pixels therefore last only until the next reset, which is all a thumbnail
// needs: it is read back right after it is drawn.
#include <d3d9.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3d9_device.h"
#include "platform/gpu.h"

namespace {

IDirect3DDevice9* g_device = nullptr;
void (*g_present)() = nullptr;
bool g_in_scene = false;
IDirect3DTexture9* g_white = nullptr;       // stands in for a stage without a texture
IDirect3DSurface9* g_resolve = nullptr;     // default pool: a multisampled back buffer resolved
IDirect3DSurface9* g_readable = nullptr;    // system memory copy of the back buffer
UINT g_read_width = 0, g_read_height = 0;

struct Target;
std::vector<Target*> g_targets;              // live targets, to release on a reset
IDirect3DSurface9* g_screen_colour = nullptr; // the back buffer and its depth surface while a target is bound
IDirect3DSurface9* g_screen_depth = nullptr;

// ---------------------------------------------------------------------------
// [SECTION] Resources: buffers and textures
// ---------------------------------------------------------------------------
struct Buffer {
    GpuBufferKind kind = GpuBufferKind::vertex;
    std::size_t size = 0;
    IDirect3DVertexBuffer9* vertices = nullptr;
    // Index buffers: the bytes, and the Direct3D buffer for one element size.
    std::vector<uint8_t> bytes;
    IDirect3DIndexBuffer9* indices = nullptr;
    D3DFORMAT index_format = D3DFMT_UNKNOWN;
    bool stale = true;  // `indices` does not hold `bytes` yet
};

Buffer* buffer_of(uint64_t native) { return reinterpret_cast<Buffer*>(static_cast<uintptr_t>(native)); }

template <typename T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

bool d3d_make_buffer(const GpuBufferDesc& desc, uint64_t& native) {
    auto* b = new Buffer;
    b->kind = desc.kind;
    b->size = desc.size;
    if (desc.kind == GpuBufferKind::index) {
        b->bytes.assign(desc.size, 0);
        if (desc.data) std::memcpy(b->bytes.data(), desc.data, desc.size);
    } else {
        if (FAILED(g_device->CreateVertexBuffer(UINT(desc.size), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &b->vertices,
                                                nullptr))) {
            delete b;
            return false;
        }
        void* p = nullptr;
        if (FAILED(b->vertices->Lock(0, 0, &p, 0))) {
            release(b->vertices);
            delete b;
            return false;
        }
        if (desc.data) std::memcpy(p, desc.data, desc.size);
        else std::memset(p, 0, desc.size);
        b->vertices->Unlock();
    }
    native = reinterpret_cast<uintptr_t>(b);
    return true;
}

bool d3d_update_buffer(uint64_t native, GpuBufferKind, std::size_t offset, const void* data, std::size_t size) {
    Buffer* b = buffer_of(native);
    if (b->kind == GpuBufferKind::index) {
        std::memcpy(b->bytes.data() + offset, data, size);
        b->stale = true;
        return true;
    }
    void* p = nullptr;
    if (FAILED(b->vertices->Lock(UINT(offset), UINT(size), &p, 0))) return false;
    std::memcpy(p, data, size);
    b->vertices->Unlock();
    return true;
}

void d3d_destroy_buffer(uint64_t native) {
    Buffer* b = buffer_of(native);
    release(b->vertices);
    release(b->indices);
    delete b;
}

// The Direct3D index buffer of `b` for `format`, made or refreshed.
IDirect3DIndexBuffer9* index_buffer(Buffer* b, D3DFORMAT format) {
    if (!b->indices || b->index_format != format) {
        release(b->indices);
        if (FAILED(g_device->CreateIndexBuffer(UINT(b->size), D3DUSAGE_WRITEONLY, format, D3DPOOL_MANAGED,
                                               &b->indices, nullptr)))
            return nullptr;
        b->index_format = format;
        b->stale = true;
    }
    if (b->stale) {
        void* p = nullptr;
        if (FAILED(b->indices->Lock(0, 0, &p, 0))) return nullptr;
        std::memcpy(p, b->bytes.data(), b->bytes.size());
        b->indices->Unlock();
        b->stale = false;
    }
    return b->indices;
}

// Fills one level with RGBA rows converted to Direct3D's B, G, R, A.
bool fill_level(IDirect3DTexture9* t, UINT level, const uint8_t* rgba, int w, int h) {
    D3DLOCKED_RECT r;
    if (FAILED(t->LockRect(level, &r, nullptr, 0))) return false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = rgba + std::size_t(y) * std::size_t(w) * 4;
        uint8_t* dst = static_cast<uint8_t*>(r.pBits) + std::size_t(y) * std::size_t(r.Pitch);
        for (int x = 0; x < w; ++x) {
            dst[x * 4 + 0] = src[x * 4 + 2];
            dst[x * 4 + 1] = src[x * 4 + 1];
            dst[x * 4 + 2] = src[x * 4 + 0];
            dst[x * 4 + 3] = src[x * 4 + 3];
        }
    }
    t->UnlockRect(level);
    return true;
}

// The next mip level: each pixel the mean of (up to) 2 x 2 pixels.
std::vector<uint8_t> half_size(const std::vector<uint8_t>& src, int w, int h, int& nw, int& nh) {
    nw = std::max(1, w / 2);
    nh = std::max(1, h / 2);
    std::vector<uint8_t> out(std::size_t(nw) * std::size_t(nh) * 4);
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0, n = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        int sx = std::min(w - 1, x * 2 + dx), sy = std::min(h - 1, y * 2 + dy);
                        sum += src[(std::size_t(sy) * std::size_t(w) + std::size_t(sx)) * 4 + std::size_t(c)];
                        ++n;
                    }
                out[(std::size_t(y) * std::size_t(nw) + std::size_t(x)) * 4 + std::size_t(c)] = uint8_t((sum + n / 2) / n);
            }
    return out;
}

bool d3d_make_texture(const GpuTextureDesc& desc, uint64_t& native) {
    IDirect3DTexture9* t = nullptr;
    UINT levels = desc.mipmaps ? 0 : 1;  // 0: the whole chain
    if (FAILED(g_device->CreateTexture(UINT(desc.width), UINT(desc.height), levels, 0, D3DFMT_A8R8G8B8,
                                       D3DPOOL_MANAGED, &t, nullptr)))
        return false;
    bool ok = true;
    if (desc.rgba) {
        ok = fill_level(t, 0, desc.rgba, desc.width, desc.height);
        if (ok && desc.mipmaps) {
            std::vector<uint8_t> level(desc.rgba, desc.rgba + std::size_t(desc.width) * std::size_t(desc.height) * 4);
            int w = desc.width, h = desc.height;
            for (UINT i = 1; ok && i < t->GetLevelCount(); ++i) {
                int nw = 0, nh = 0;
                level = half_size(level, w, h, nw, nh);
                w = nw;
                h = nh;
                ok = fill_level(t, i, level.data(), w, h);
            }
        }
    }
    if (!ok) {
        t->Release();
        return false;
    }
    native = reinterpret_cast<uintptr_t>(t);
    return true;
}

void d3d_destroy_texture(uint64_t native) {
    auto* t = reinterpret_cast<IDirect3DTexture9*>(static_cast<uintptr_t>(native));
    if (t) t->Release();
}

IDirect3DTexture9* white_texture() {
    if (g_white) return g_white;
    const uint8_t white[4] = {255, 255, 255, 255};
    GpuTextureDesc desc;
    desc.width = desc.height = 1;
    desc.rgba = white;
    uint64_t native = 0;
    if (d3d_make_texture(desc, native)) g_white = reinterpret_cast<IDirect3DTexture9*>(static_cast<uintptr_t>(native));
    return g_white;
}

// ---------------------------------------------------------------------------
// [SECTION] Off-screen targets
// ---------------------------------------------------------------------------
struct Target {
    UINT width = 0, height = 0;
    IDirect3DTexture9* colour = nullptr;    // default pool, D3DUSAGE_RENDERTARGET
    IDirect3DSurface9* surface = nullptr;   // level 0 of `colour`
    IDirect3DSurface9* depth = nullptr;     // default pool, D24S8
    IDirect3DSurface9* readable = nullptr;  // system memory, for read-back
};

Target* target_of(uint64_t native) { return reinterpret_cast<Target*>(static_cast<uintptr_t>(native)); }

void release_target_objects(Target* t) {
    release(t->surface);
    release(t->colour);
    release(t->depth);
    release(t->readable);
}

// Makes the target's Direct3D objects when they are missing (first use, or
// after a reset released them).
bool ensure_target_objects(Target* t) {
    if (t->colour && t->surface && t->depth) return true;
    release_target_objects(t);
    bool ok = SUCCEEDED(g_device->CreateTexture(t->width, t->height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                                D3DPOOL_DEFAULT, &t->colour, nullptr)) &&
              SUCCEEDED(t->colour->GetSurfaceLevel(0, &t->surface)) &&
              SUCCEEDED(g_device->CreateDepthStencilSurface(t->width, t->height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                            TRUE, &t->depth, nullptr));
    if (!ok) release_target_objects(t);
    return ok;
}

bool d3d_make_target(int width, int height, uint64_t& native) {
    auto* t = new Target;
    t->width = UINT(width);
    t->height = UINT(height);
    if (!ensure_target_objects(t)) {
        delete t;
        return false;
    }
    g_targets.push_back(t);
    native = reinterpret_cast<uintptr_t>(t);
    return true;
}

// Puts the back buffer and its depth surface back as the render target.
void bind_screen() {
    if (g_screen_colour) g_device->SetRenderTarget(0, g_screen_colour);
    g_device->SetDepthStencilSurface(g_screen_depth);
    release(g_screen_colour);
    release(g_screen_depth);
}

bool d3d_bind_target(uint64_t native, int, int) {
    if (native == 0) {
        bind_screen();
        return true;
    }
    Target* t = target_of(native);
    if (!ensure_target_objects(t)) return false;
    // Keep the screen's surfaces once, however many targets are bound in turn.
    if (!g_screen_colour) {
        if (FAILED(g_device->GetRenderTarget(0, &g_screen_colour))) return false;
        if (FAILED(g_device->GetDepthStencilSurface(&g_screen_depth))) g_screen_depth = nullptr;
    }
    if (FAILED(g_device->SetRenderTarget(0, t->surface))) return false;
    g_device->SetDepthStencilSurface(t->depth);
    return true;  // SetRenderTarget also set the viewport to the whole target
}

bool d3d_read_target(uint64_t native, int width, int height, Image& out) {
    Target* t = target_of(native);
    if (!t->surface || width <= 0 || height <= 0) return false;
    d3d9_end_scene();
    if (!t->readable && FAILED(g_device->CreateOffscreenPlainSurface(t->width, t->height, D3DFMT_X8R8G8B8,
                                                                     D3DPOOL_SYSTEMMEM, &t->readable, nullptr)))
        return false;
    if (FAILED(g_device->GetRenderTargetData(t->surface, t->readable))) return false;
    D3DLOCKED_RECT r;
    if (FAILED(t->readable->LockRect(&r, nullptr, D3DLOCK_READONLY))) return false;
    out.resize(int(t->width), int(t->height));
    for (UINT y = 0; y < t->height; ++y) {
        const uint8_t* src = static_cast<const uint8_t*>(r.pBits) + std::size_t(y) * std::size_t(r.Pitch);
        uint8_t* dst = &out.pixels[std::size_t(y) * t->width * 4];
        for (UINT x = 0; x < t->width; ++x) {
            dst[x * 4 + 0] = src[x * 4 + 2];
            dst[x * 4 + 1] = src[x * 4 + 1];
            dst[x * 4 + 2] = src[x * 4 + 0];
            dst[x * 4 + 3] = 255;
        }
    }
    t->readable->UnlockRect();
    return true;
}

// The coverage of the bound target's pixels (a transparent background).
// The D24S8 surface that holds the stencil cannot be locked or copied to
// system memory, so the stencil is turned into colour instead: the colour
// (already read back by the caller) is cleared to black, one quad over the
// whole target is drawn white where the stencil is 1, and that picture is
// read back. The depth and stencil are left as they were.
bool d3d_read_target_coverage(uint64_t native, int width, int height, std::vector<uint8_t>& out) {
    Target* t = target_of(native);
    if (!t->surface || !t->depth || width <= 0 || height <= 0) return false;
    IDirect3DSurface9* bound = nullptr;
    if (FAILED(g_device->GetRenderTarget(0, &bound))) return false;
    const bool is_bound = bound == t->surface;
    release(bound);
    if (!is_bound) return false;  // the stencil of an unbound target is not at hand
    IDirect3DDevice9* d = g_device;
    D3DVIEWPORT9 vp{0, 0, t->width, t->height, 0.0f, 1.0f};
    d->SetViewport(&vp);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    d->SetRenderState(D3DRS_STENCILREF, 1);
    d->SetRenderState(D3DRS_STENCILMASK, 0xFF);
    d->SetRenderState(D3DRS_STENCILWRITEMASK, 0);
    d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    // Pre-transformed corners; Direct3D 9 puts pixel centres at whole
    // coordinates, so the quad's edges lie half a pixel outside them.
    struct Corner {
        float x, y, z, rhw;
        DWORD colour;
    };
    const float w = float(t->width) - 0.5f, h = float(t->height) - 0.5f;
    const DWORD white = D3DCOLOR_ARGB(255, 255, 255, 255);
    const Corner quad[4] = {{-0.5f, -0.5f, 0, 1, white}, {w, -0.5f, 0, 1, white}, {-0.5f, h, 0, 1, white},
                            {w, h, 0, 1, white}};
    d3d9_begin_scene();
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    const bool drawn = SUCCEEDED(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Corner)));
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    Image picture;
    if (!drawn || !d3d_read_target(native, width, height, picture)) return false;
    out.assign(std::size_t(width) * std::size_t(height), 0);
    const int columns = std::min(width, picture.width), rows = std::min(height, picture.height);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            out[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                picture.pixels[(std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4] > 127 ? 1 : 0;
    return true;
}

// The largest render-target texture the device takes.
int d3d_max_target_size() {
    D3DCAPS9 caps;
    if (!g_device || FAILED(g_device->GetDeviceCaps(&caps))) return 0;
    return int(std::min(caps.MaxTextureWidth, caps.MaxTextureHeight));
}

void d3d_destroy_target(uint64_t native) {
    Target* t = target_of(native);
    g_targets.erase(std::remove(g_targets.begin(), g_targets.end(), t), g_targets.end());
    release_target_objects(t);
    delete t;
}

// ---------------------------------------------------------------------------
// [SECTION] Frame: viewport, clear, read-back, present
// ---------------------------------------------------------------------------
void d3d_viewport(int x, int y, int w, int h) {
    D3DVIEWPORT9 vp{DWORD(std::max(0, x)), DWORD(std::max(0, y)), DWORD(std::max(0, w)), DWORD(std::max(0, h)), 0.0f,
                    1.0f};
    g_device->SetViewport(&vp);
}

void d3d_clear(uint8_t r, uint8_t g, uint8_t b, float depth, int stencil) {
    g_device->SetRenderState(D3DRS_ZENABLE, TRUE);
    // A clear honours the scissor rectangle when the test is on.
    g_device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    g_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, D3DCOLOR_ARGB(255, r, g, b),
                    depth, DWORD(stencil));
}

bool d3d_read_back(Image& out) {
    d3d9_end_scene();
    IDirect3DSurface9* back = nullptr;
    if (FAILED(g_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return false;
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    if (desc.Width == 0 || desc.Height == 0 || desc.Width > 16384 || desc.Height > 16384) {
        back->Release();
        return false;
    }
    IDirect3DSurface9* source = back;
    if (desc.MultiSampleType != D3DMULTISAMPLE_NONE) {
        // A multisampled surface cannot be copied to memory: resolve it first.
        D3DSURFACE_DESC have{};
        if (g_resolve) g_resolve->GetDesc(&have);
        if (!g_resolve || have.Width != desc.Width || have.Height != desc.Height) {
            release(g_resolve);
            g_device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE, &g_resolve,
                                         nullptr);
        }
        if (!g_resolve || FAILED(g_device->StretchRect(back, nullptr, g_resolve, nullptr, D3DTEXF_NONE))) {
            back->Release();
            return false;
        }
        source = g_resolve;
    }
    if (!g_readable || g_read_width != desc.Width || g_read_height != desc.Height) {
        release(g_readable);
        if (FAILED(g_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                         &g_readable, nullptr))) {
            back->Release();
            return false;
        }
        g_read_width = desc.Width;
        g_read_height = desc.Height;
    }
    bool ok = SUCCEEDED(g_device->GetRenderTargetData(source, g_readable));
    back->Release();
    if (!ok) return false;
    D3DLOCKED_RECT r;
    if (FAILED(g_readable->LockRect(&r, nullptr, D3DLOCK_READONLY))) return false;
    out.resize(int(desc.Width), int(desc.Height));
    for (UINT y = 0; y < desc.Height; ++y) {
        const uint8_t* src = static_cast<const uint8_t*>(r.pBits) + std::size_t(y) * std::size_t(r.Pitch);
        uint8_t* dst = &out.pixels[std::size_t(y) * desc.Width * 4];
        for (UINT x = 0; x < desc.Width; ++x) {
            dst[x * 4 + 0] = src[x * 4 + 2];
            dst[x * 4 + 1] = src[x * 4 + 1];
            dst[x * 4 + 2] = src[x * 4 + 0];
            dst[x * 4 + 3] = 255;
        }
    }
    g_readable->UnlockRect();
    return true;
}

void d3d_present() {
    d3d9_end_scene();
    if (g_present) g_present();
}

// ---------------------------------------------------------------------------
// [SECTION] Draw state and draws
// ---------------------------------------------------------------------------
DWORD op_of(GpuOp op) {
    switch (op) {
    case GpuOp::disable: return D3DTOP_DISABLE;
    case GpuOp::select_arg1: return D3DTOP_SELECTARG1;
    case GpuOp::select_arg2: return D3DTOP_SELECTARG2;
    case GpuOp::modulate: return D3DTOP_MODULATE;
    case GpuOp::modulate2x: return D3DTOP_MODULATE2X;
    }
    return D3DTOP_DISABLE;
}

DWORD arg_of(GpuArg a) {
    switch (a) {
    case GpuArg::texture: return D3DTA_TEXTURE;
    case GpuArg::diffuse: return D3DTA_DIFFUSE;
    case GpuArg::current: return D3DTA_CURRENT;
    case GpuArg::factor: return D3DTA_TFACTOR;
    }
    return D3DTA_CURRENT;
}

DWORD float_bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

D3DCOLORVALUE colour_value(const float c[4]) { return D3DCOLORVALUE{c[0], c[1], c[2], c[3]}; }

void set_matrix(D3DTRANSFORMSTATETYPE which, const Mat4& m) {
    // Column order with x' = m0 x + m4 y + m8 z + m12 is, byte for byte, the
    // row-vector layout Direct3D reads (_41 is the x translation).
    D3DMATRIX d;
    std::memcpy(&d, m.m, sizeof d);
    g_device->SetTransform(which, &d);
}

void d3d_set_state(const GpuDrawState& s, const uint64_t textures[2]) {
    IDirect3DDevice9* d = g_device;
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    set_matrix(D3DTS_WORLD, s.world);
    set_matrix(D3DTS_VIEW, s.view);
    set_matrix(D3DTS_PROJECTION, s.projection);

    d->SetRenderState(D3DRS_LIGHTING, s.lighting ? TRUE : FALSE);
    d->SetRenderState(D3DRS_AMBIENT, s.ambient);
    d->SetRenderState(D3DRS_NORMALIZENORMALS, s.normalise_normals ? TRUE : FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    d->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    d->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    D3DMATERIAL9 material{};
    material.Diffuse = colour_value(s.material_diffuse);
    material.Ambient = colour_value(s.material_ambient);
    d->SetMaterial(&material);
    for (int i = 0; i < 2; ++i) {
        const GpuLight& l = s.lights[i];
        if (l.enabled) {
            D3DLIGHT9 light{};
            light.Type = D3DLIGHT_DIRECTIONAL;
            light.Diffuse = colour_value(l.diffuse);
            light.Direction = D3DVECTOR{l.direction.x, l.direction.y, l.direction.z};
            d->SetLight(DWORD(i), &light);
        }
        d->LightEnable(DWORD(i), l.enabled ? TRUE : FALSE);
    }

    d->SetRenderState(D3DRS_TEXTUREFACTOR, s.texture_factor);
    bool chain_on = true;
    for (DWORD i = 0; i < 2; ++i) {
        const GpuStage& st = s.stage[i];
        const bool on = chain_on && st.colour_op != GpuOp::disable;
        auto* texture = reinterpret_cast<IDirect3DTexture9*>(static_cast<uintptr_t>(textures[i]));
        d->SetTexture(i, on ? (texture ? static_cast<IDirect3DBaseTexture9*>(texture) : white_texture()) : nullptr);
        d->SetTextureStageState(i, D3DTSS_COLOROP, on ? op_of(st.colour_op) : DWORD(D3DTOP_DISABLE));
        d->SetTextureStageState(i, D3DTSS_COLORARG1, arg_of(st.colour_arg1));
        d->SetTextureStageState(i, D3DTSS_COLORARG2, arg_of(st.colour_arg2));
        if (on && st.alpha_op != GpuOp::disable) {
            d->SetTextureStageState(i, D3DTSS_ALPHAOP, op_of(st.alpha_op));
            d->SetTextureStageState(i, D3DTSS_ALPHAARG1, arg_of(st.alpha_arg1));
            d->SetTextureStageState(i, D3DTSS_ALPHAARG2, arg_of(st.alpha_arg2));
        } else {
            // A disabled alpha operation passes the vertex alpha on stage 0
            // and the current alpha on stage 1.
            d->SetTextureStageState(i, D3DTSS_ALPHAOP, on ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
            d->SetTextureStageState(i, D3DTSS_ALPHAARG1, i == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
        }
        d->SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, DWORD(st.coord_set));
        d->SetTextureStageState(i, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        DWORD address = st.clamp ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
        d->SetSamplerState(i, D3DSAMP_ADDRESSU, address);
        d->SetSamplerState(i, D3DSAMP_ADDRESSV, address);
        d->SetSamplerState(i, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(i, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(i, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        chain_on = on;
    }
    d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    d->SetRenderState(D3DRS_ALPHATESTENABLE, s.alpha_test ? TRUE : FALSE);
    d->SetRenderState(D3DRS_ALPHAREF, s.alpha_ref);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, s.blend ? TRUE : FALSE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    if (s.mark_coverage) {  // every kept fragment writes stencil 1
        d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        d->SetRenderState(D3DRS_STENCILREF, 1);
        d->SetRenderState(D3DRS_STENCILMASK, 0xFF);
        d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFF);
        d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
        d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
        d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    } else {
        d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    }
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_CLIPPING, TRUE);
    // The height band as two user clip planes; without shaders Direct3D 9
    // takes them in world space (a point is kept where a*x+b*y+c*z+d >= 0).
    if (s.height_clip) {
        const float low[4] = {0, 1, 0, -s.clip_min_y};
        const float high[4] = {0, -1, 0, s.clip_max_y};
        d->SetClipPlane(0, low);
        d->SetClipPlane(1, high);
        d->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0 | D3DCLIPPLANE1);
    } else {
        d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    }
    d->SetRenderState(D3DRS_ZENABLE, s.z_test ? D3DZB_TRUE : D3DZB_FALSE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ZWRITEENABLE, s.z_write ? TRUE : FALSE);
    d->SetRenderState(D3DRS_FILLMODE, s.wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_POINTSIZE, float_bits(s.point_size));
    d->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
}

DWORD fvf_of(GpuVertexFormat f) {
    switch (f) {
    case GpuVertexFormat::scene: return D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;
    case GpuVertexFormat::model: return D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    case GpuVertexFormat::coloured: return D3DFVF_XYZ | D3DFVF_DIFFUSE;
    }
    return D3DFVF_XYZ;
}

D3DPRIMITIVETYPE type_of(GpuPrimitive p) {
    return p == GpuPrimitive::points ? D3DPT_POINTLIST : p == GpuPrimitive::lines ? D3DPT_LINELIST : D3DPT_TRIANGLELIST;
}

UINT primitives(GpuPrimitive p, uint32_t vertices) {
    return p == GpuPrimitive::points ? vertices : p == GpuPrimitive::lines ? vertices / 2 : vertices / 3;
}

void d3d_draw(uint64_t native, GpuVertexFormat format, GpuPrimitive primitive, uint32_t first, uint32_t count) {
    Buffer* b = buffer_of(native);
    UINT n = primitives(primitive, count);
    if (!b->vertices || n == 0) return;
    d3d9_begin_scene();
    g_device->SetFVF(fvf_of(format));
    g_device->SetStreamSource(0, b->vertices, 0, UINT(gpu_vertex_stride(format)));
    g_device->DrawPrimitive(type_of(primitive), first, n);
}

void d3d_draw_indexed(uint64_t vertex_native, uint64_t index_native, GpuVertexFormat format, GpuIndexType type,
                      uint32_t vertex_count, uint32_t index_count) {
    Buffer* v = buffer_of(vertex_native);
    Buffer* i = buffer_of(index_native);
    if (!v->vertices || index_count < 3) return;
    IDirect3DIndexBuffer9* ib = index_buffer(i, type == GpuIndexType::u16 ? D3DFMT_INDEX16 : D3DFMT_INDEX32);
    if (!ib) return;
    d3d9_begin_scene();
    g_device->SetFVF(fvf_of(format));
    g_device->SetStreamSource(0, v->vertices, 0, UINT(gpu_vertex_stride(format)));
    g_device->SetIndices(ib);
    g_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertex_count, 0, index_count / 3);
}

void d3d_draw_memory(const void* vertices, uint32_t count, GpuVertexFormat format, GpuPrimitive primitive) {
    UINT n = primitives(primitive, count);
    if (n == 0) return;
    d3d9_begin_scene();
    g_device->SetFVF(fvf_of(format));
    g_device->DrawPrimitiveUP(type_of(primitive), n, vertices, UINT(gpu_vertex_stride(format)));
}

void d3d_shutdown() {
    d3d9_end_scene();
    release(g_white);
    d3d9_release_default_pool();
    g_device = nullptr;
    g_present = nullptr;
}

}  // namespace

bool gpu_init_window(const GpuSurface& surface) {
    return gpu_init_d3d9(static_cast<IDirect3DDevice9*>(surface.device), surface.present);
}

bool gpu_init_d3d9(IDirect3DDevice9* device, void (*present)()) {
    if (!device) return false;
    GpuBackendOps ops;
    ops.kind = GpuBackendKind::d3d9;
    ops.viewport = d3d_viewport;
    ops.clear = d3d_clear;
    ops.read_back = d3d_read_back;
    ops.present = d3d_present;
    ops.make_buffer = d3d_make_buffer;
    ops.update_buffer = d3d_update_buffer;
    ops.destroy_buffer = d3d_destroy_buffer;
    ops.make_texture = d3d_make_texture;
    ops.destroy_texture = d3d_destroy_texture;
    ops.set_state = d3d_set_state;
    ops.draw = d3d_draw;
    ops.draw_indexed = d3d_draw_indexed;
    ops.draw_memory = d3d_draw_memory;
    ops.shutdown = d3d_shutdown;
    ops.make_target = d3d_make_target;
    ops.destroy_target = d3d_destroy_target;
    ops.bind_target = d3d_bind_target;
    ops.read_target = d3d_read_target;
    ops.max_target_size = d3d_max_target_size;
    ops.read_target_coverage = d3d_read_target_coverage;
    gpu_install_backend(ops);
    g_device = device;
    g_present = present;
    return true;
}

void d3d9_begin_scene() {
    if (!g_device || g_in_scene) return;
    g_in_scene = SUCCEEDED(g_device->BeginScene());
}

void d3d9_end_scene() {
    if (!g_device || !g_in_scene) return;
    g_device->EndScene();
    g_in_scene = false;
}

void d3d9_release_default_pool() {
    if (g_device && g_screen_colour) bind_screen();
    for (Target* t : g_targets) release_target_objects(t);
    release(g_resolve);
    release(g_readable);
    g_read_width = g_read_height = 0;
}
