// OpenGL 3.3 core backend of the GPU device (see gpu.h).
//
// Needs the window's context to be current on the calling thread. Buffer and
// texture natives are GL object names.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "platform/gpu.h"

namespace {

void (*g_swap)() = nullptr;

GLenum target_of(GpuBufferKind kind) {
    return kind == GpuBufferKind::index ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
}

void gl_viewport(int x, int y, int w, int h) { glViewport(x, y, w, h); }

void gl_clear(uint8_t r, uint8_t g, uint8_t b, float depth, int stencil) {
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    glClearDepth(depth);
    glClearStencil(stencil);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

bool gl_read_back(Image& out) {
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    int w = vp[2], h = vp[3];
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
    std::vector<uint8_t> rows(std::size_t(w) * std::size_t(h) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    while (glGetError() != GL_NO_ERROR) {
    }
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    if (glGetError() != GL_NO_ERROR) return false;
    out.resize(w, h);
    std::size_t stride = std::size_t(w) * 4;
    for (int y = 0; y < h; ++y)  // GL rows are bottom-up
        std::memcpy(&out.pixels[std::size_t(y) * stride], &rows[std::size_t(h - 1 - y) * stride], stride);
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    return true;
}

void gl_present() {
    if (g_swap) g_swap();
}

bool gl_make_buffer(const GpuBufferDesc& desc, uint64_t& native) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    if (name == 0) return false;
    GLenum target = target_of(desc.kind);
    if (desc.kind == GpuBufferKind::index) glBindVertexArray(0);  // keep VAO bindings intact
    glBindBuffer(target, name);
    while (glGetError() != GL_NO_ERROR) {
    }
    glBufferData(target, GLsizeiptr(desc.size), desc.data,
                 desc.dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    bool ok = glGetError() == GL_NO_ERROR;
    glBindBuffer(target, 0);
    if (!ok) {
        glDeleteBuffers(1, &name);
        return false;
    }
    native = name;
    return true;
}

bool gl_update_buffer(uint64_t native, GpuBufferKind kind, std::size_t offset, const void* data,
                      std::size_t size) {
    GLenum target = target_of(kind);
    if (kind == GpuBufferKind::index) glBindVertexArray(0);
    glBindBuffer(target, GLuint(native));
    glBufferSubData(target, GLintptr(offset), GLsizeiptr(size), data);
    glBindBuffer(target, 0);
    return true;
}

void gl_destroy_buffer(uint64_t native) {
    GLuint name = GLuint(native);
    glDeleteBuffers(1, &name);
}

bool gl_make_texture(const GpuTextureDesc& desc, uint64_t& native) {
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return false;
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    while (glGetError() != GL_NO_ERROR) {
    }
    // Pictures are top row first; texture coordinates follow the same rule
    // (v = 0 at the top), so rows are uploaded as they are.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, desc.width, desc.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 desc.rgba);
    bool ok = glGetError() == GL_NO_ERROR;
    if (ok && desc.mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    desc.mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!ok) {
        glDeleteTextures(1, &name);
        return false;
    }
    native = name;
    return true;
}

void gl_destroy_texture(uint64_t native) {
    GLuint name = GLuint(native);
    glDeleteTextures(1, &name);
}

void gl_shutdown() { g_swap = nullptr; }

}  // namespace

bool gpu_init_gl(void (*swap)()) {
    GpuBackendOps ops;
    ops.kind = GpuBackendKind::gl;
    ops.viewport = gl_viewport;
    ops.clear = gl_clear;
    ops.read_back = gl_read_back;
    ops.present = gl_present;
    ops.make_buffer = gl_make_buffer;
    ops.update_buffer = gl_update_buffer;
    ops.destroy_buffer = gl_destroy_buffer;
    ops.make_texture = gl_make_texture;
    ops.destroy_texture = gl_destroy_texture;
    ops.shutdown = gl_shutdown;
    gpu_install_backend(ops);
    g_swap = swap;
    return true;
}
