// OpenGL 3.3 core backend of the GPU device (see gpu.h).
//
// Needs the window's context to be current on the calling thread. Buffer and
// texture natives are GL object names.
//
// [SECTION] Frame, buffers, textures
// [SECTION] The fixed-function shader pair
// [SECTION] Draw state and draws
//
// The draw state is one shader pair with uniforms: the vertex shader does
// the matrices, the two directional lights and the left-handed 0..1 clip
// depth; the fragment shader runs the two texture stages and the alpha
// test. Our own vertex array object is bound for each draw and unbound after,
// so the GUI backend's bindings are left alone.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gpu.h"

namespace {

// The function gl_present calls to show the frame. gpu_init_gl sets it and gl_shutdown clears it;
// while it is null, presenting does nothing.
void (*g_swap)() = nullptr;
// The bound off-screen target's height (0: the back buffer), for flipping
// top-left viewports into GL's bottom-left ones.
int g_target_height = 0;

// An off-screen target: a framebuffer with a colour and a depth-stencil
// renderbuffer. The native is the framebuffer's name; the renderbuffers are
// found through its attachments when it is destroyed.

// ---------------------------------------------------------------------------
// [SECTION] Frame, buffers, textures
// ---------------------------------------------------------------------------

GLenum target_of(GpuBufferKind kind) {
    // Only index buffers go to the element array target; every other kind is a vertex array
    // buffer.
    return kind == GpuBufferKind::index ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
}

// Viewports come with a top-left origin; GL counts rows from the bottom.
void gl_viewport(int x, int y, int w, int h) {
    // The flip is measured against the bound target's height, else the back buffer's. With a
    // 600-row back buffer, a viewport at y = 0 with h = 100 becomes GL y = 600 - 100 = 500. When
    // neither height is known (bh is 0), y is passed through unflipped.
    int bw = 0, bh = 0;
    gpu_back_buffer(bw, bh);
    if (g_target_height > 0) bh = g_target_height;
    glViewport(x, bh > 0 ? bh - (y + h) : y, w, h);
}

void gl_clear(uint8_t r, uint8_t g, uint8_t b, float depth, int stencil) {
    // glClear honours the depth and stencil write masks, so both are opened first. Otherwise a
    // state with z_write off would leave depth uncleared. gl_set_state sets the depth mask again
    // for the next draws.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    // Colour bytes are scaled to 0..1, and alpha is always cleared to 1.
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    glClearDepth(depth);
    glClearStencil(stencil);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// The size comes from the current viewport's width and height, but the pixels are read from the
// bottom-left corner of the back buffer.
bool gl_read_back(Image& out) {
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    int w = vp[2], h = vp[3];
    // Empty sizes and sides above 16384 are refused before allocating. The largest accepted read
    // is 16384 x 16384 x 4 bytes, which is 1 GiB.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
    std::vector<uint8_t> rows(std::size_t(w) * std::size_t(h) * 4);
    // The default framebuffer is bound for reading, so a bound off-screen target is not what gets
    // read. The read binding is left at 0 afterwards.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Pending errors are drained first, so the check after glReadPixels sees only that call's
    // errors.
    while (glGetError() != GL_NO_ERROR) {
    }
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    if (glGetError() != GL_NO_ERROR) return false;
    out.resize(w, h);
    std::size_t stride = std::size_t(w) * 4;
    for (int y = 0; y < h; ++y)  // GL rows are bottom-up
        std::memcpy(&out.pixels[std::size_t(y) * stride], &rows[std::size_t(h - 1 - y) * stride], stride);
    // Alpha is forced to 255, so the image comes out opaque whatever the back buffer's alpha
    // holds.
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    return true;
}

void gl_present() {
    if (g_swap) g_swap();
}

// native is written only on success. When the data upload fails, the new name is deleted and
// native keeps its old value.
bool gl_make_buffer(const GpuBufferDesc& desc, uint64_t& native) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    if (name == 0) return false;
    GLenum target = target_of(desc.kind);
    if (desc.kind == GpuBufferKind::index) glBindVertexArray(0);  // keep VAO bindings intact
    glBindBuffer(target, name);
    while (glGetError() != GL_NO_ERROR) {
    }
    // A null desc.data makes GL allocate desc.size bytes with undefined contents.
    glBufferData(target, GLsizeiptr(desc.size), desc.data,
                 desc.dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    bool ok = glGetError() == GL_NO_ERROR;
    // The target is reset to 0, so no later call writes into this buffer through a leftover
    // binding.
    glBindBuffer(target, 0);
    if (!ok) {
        glDeleteBuffers(1, &name);
        return false;
    }
    native = name;
    return true;
}

// The range offset..offset+size must lie inside the size given to gl_make_buffer, because
// glBufferSubData never grows the store.
bool gl_update_buffer(uint64_t native, GpuBufferKind kind, std::size_t offset, const void* data,
                      std::size_t size) {
    GLenum target = target_of(kind);
    // The element array binding belongs to whichever vertex array object is bound. Binding an
    // index buffer while our VAO or the GUI backend's is bound would replace that VAO's index
    // buffer.
    if (kind == GpuBufferKind::index) glBindVertexArray(0);
    glBindBuffer(target, GLuint(native));
    glBufferSubData(target, GLintptr(offset), GLsizeiptr(size), data);
    glBindBuffer(target, 0);
    return true;
}

// Deleting a name that is 0, or one that no longer names a buffer, is ignored by GL.
void gl_destroy_buffer(uint64_t native) {
    GLuint name = GLuint(native);
    glDeleteBuffers(1, &name);
}

bool gl_make_texture(const GpuTextureDesc& desc, uint64_t& native) {
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return false;
    glBindTexture(GL_TEXTURE_2D, name);
    // Rows of width x 4 bytes are read with no padding. The setting stays in effect for later
    // uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    while (glGetError() != GL_NO_ERROR) {
    }
    // Pictures are top row first; texture coordinates follow the same rule
    // (v = 0 at the top), so rows are uploaded as they are.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, desc.width, desc.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 desc.rgba);
    bool ok = glGetError() == GL_NO_ERROR;
    if (ok && desc.mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    // Without a mipmap chain, the minifying filter must not use mipmaps. GL's default filter does,
    // and it would make the texture incomplete, so it would sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    desc.mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    // On a failed upload the name is deleted and native is left unchanged.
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

bool gl_make_target(int width, int height, uint64_t& native) {
    // Drained here, so the check after attaching reports failures of the renderbuffer storage
    // calls too, such as a side beyond the implementation's maximum.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint fb = 0, rb[2] = {0, 0};
    glGenFramebuffers(1, &fb);
    glGenRenderbuffers(2, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // Only the draw binding is saved. Restoring it through GL_FRAMEBUFFER also sets the read
    // binding to the same framebuffer.
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    // A target counts as made only if the framebuffer is complete and no GL error occurred since
    // the drain.
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && glGetError() == GL_NO_ERROR;
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    if (!ok) {
        glDeleteFramebuffers(1, &fb);
        // Both renderbuffers are deleted with the framebuffer, so a failed target leaks no names.
        glDeleteRenderbuffers(2, rb);
        return false;
    }
    native = fb;
    return true;
}

// The renderbuffer names are not stored anywhere. They are recovered by binding the framebuffer
// and asking for the names attached to its colour and depth-stencil points.
void gl_destroy_target(uint64_t native) {
    GLuint fb = GLuint(native);
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    GLint rb[2] = {0, 0};
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &rb[0]);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &rb[1]);
    // If the target being destroyed was the bound one, the binding falls back to 0 (the back
    // buffer). Otherwise the earlier binding is restored.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous) == fb ? 0 : GLuint(previous));
    glDeleteFramebuffers(1, &fb);
    // The attachment query returns names as GLint, so they are cast back before deletion.
    GLuint names[2] = {GLuint(rb[0]), GLuint(rb[1])};
    glDeleteRenderbuffers(2, names);
}

// A native of 0 selects the back buffer. The target's height is stored so gl_viewport flips
// against it: with a 256-row target, a viewport at y = 0 with h = 64 becomes GL y = 192.
bool gl_bind_target(uint64_t native, int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(native));
    g_target_height = native ? height : 0;
    return true;
}

// The whole width x height area of the target's colour attachment is read, and the previous read
// framebuffer is restored afterwards, even on failure.
bool gl_read_target(uint64_t native, int width, int height, Image& out) {
    if (width <= 0 || height <= 0) return false;
    std::vector<uint8_t> rows(std::size_t(width) * std::size_t(height) * 4);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(native));
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    while (glGetError() != GL_NO_ERROR) {
    }
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    bool ok = glGetError() == GL_NO_ERROR;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    if (!ok) return false;
    // With height 3, output row 0 takes GL row 2 and output row 2 takes GL row 0, so the image
    // comes out top row first.
    out.resize(width, height);
    std::size_t stride = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y)  // GL rows are bottom-up
        std::memcpy(&out.pixels[std::size_t(y) * stride], &rows[std::size_t(height - 1 - y) * stride], stride);
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    return true;
}

// Returns the smallest of the renderbuffer limit and both viewport limits. A square target up to
// this side can be both allocated and covered by one viewport.
int gl_max_target_size() {
    GLint renderbuffer = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    return std::min({int(renderbuffer), int(viewport[0]), int(viewport[1])});
}

// Reads the target's stencil, one byte per pixel, flipped top row first. Any nonzero stencil
// becomes 1 and zero stays 0. The 1s come from draws made with mark_coverage set, after gl_clear
// has set the stencil to its clear value.
bool gl_read_target_coverage(uint64_t native, int width, int height, std::vector<uint8_t>& out) {
    if (width <= 0 || height <= 0) return false;
    std::vector<uint8_t> rows(std::size_t(width) * std::size_t(height));
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(native));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    while (glGetError() != GL_NO_ERROR) {
    }
    // GL_STENCIL_INDEX with unsigned bytes gives one byte per pixel, matching the width-sized rows
    // above.
    glReadPixels(0, 0, width, height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, rows.data());
    bool ok = glGetError() == GL_NO_ERROR;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    if (!ok) return false;
    out.resize(rows.size());
    std::size_t stride = std::size_t(width);
    for (int y = 0; y < height; ++y) {  // GL rows are bottom-up
        const uint8_t* src = &rows[std::size_t(height - 1 - y) * stride];
        uint8_t* dst = &out[std::size_t(y) * stride];
        for (std::size_t x = 0; x < stride; ++x) dst[x] = src[x] ? 1 : 0;
    }
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] The fixed-function shader pair
// ---------------------------------------------------------------------------
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_colour;
layout(location = 3) in vec2 a_uv0;
layout(location = 4) in vec2 a_uv1;
uniform mat4 u_world;
uniform mat4 u_view_projection;
uniform bool u_lighting;
uniform bool u_normalise;
uniform vec4 u_ambient;
uniform vec4 u_material_diffuse;
uniform vec4 u_material_ambient;
uniform bool u_light_on[2];
uniform vec4 u_light_diffuse[2];
uniform vec3 u_light_direction[2];
uniform float u_point_size;
uniform vec3 u_clip;  // on (0 or 1), min height, max height
out vec4 v_colour;
out vec2 v_uv0;
out vec2 v_uv1;
void main() {
    vec4 world = u_world * vec4(a_position, 1.0);
    vec4 clip = u_view_projection * world;
    clip.z = clip.z * 2.0 - clip.w;  // depth 0..1 to GL's -1..1
    gl_Position = clip;
    gl_PointSize = u_point_size;
    gl_ClipDistance[0] = u_clip.x > 0.5 ? world.y - u_clip.y : 1.0;
    gl_ClipDistance[1] = u_clip.x > 0.5 ? u_clip.z - world.y : 1.0;
    vec4 colour = a_colour;
    if (u_lighting) {
        vec3 n = mat3(u_world) * a_normal;
        if (u_normalise && dot(n, n) > 0.0) n = normalize(n);
        vec3 c = u_ambient.rgb * u_material_ambient.rgb;
        for (int i = 0; i < 2; ++i) {
            if (!u_light_on[i]) continue;
            float d = max(dot(n, -normalize(u_light_direction[i])), 0.0);
            c += d * u_light_diffuse[i].rgb * u_material_diffuse.rgb;
        }
        colour = vec4(clamp(c, 0.0, 1.0), u_material_diffuse.a);
    }
    v_colour = colour;
    v_uv0 = a_uv0;
    v_uv1 = a_uv1;
}
)";

// Operations: 0 disable, 1 select arg1, 2 select arg2, 3 modulate, 4
// modulate 2x. Arguments: 0 texture, 1 diffuse, 2 current, 3 factor.
const char* const kFragmentShader = R"(#version 330 core
in vec4 v_colour;
in vec2 v_uv0;
in vec2 v_uv1;
uniform sampler2D u_texture0;
uniform sampler2D u_texture1;
uniform bool u_has_texture[2];
uniform int u_coord_set[2];
uniform ivec4 u_colour[2];  // op, arg1, arg2, unused
uniform ivec4 u_alpha[2];
uniform vec4 u_factor;
uniform bool u_alpha_test;
uniform float u_alpha_ref;
out vec4 o_colour;
vec4 argument(int a, vec4 tex, vec4 current) {
    if (a == 0) return tex;
    if (a == 1) return v_colour;
    if (a == 3) return u_factor;
    return current;
}
vec4 operate(int op, vec4 a1, vec4 a2) {
    if (op == 1) return a1;
    if (op == 2) return a2;
    if (op == 3) return a1 * a2;
    return clamp(a1 * a2 * 2.0, 0.0, 1.0);
}
vec4 run_stage(ivec4 colour, ivec4 alpha, vec4 tex, vec4 current) {
    vec3 rgb = operate(colour.x, argument(colour.y, tex, current), argument(colour.z, tex, current)).rgb;
    float a = alpha.x == 0 ? current.a
              : operate(alpha.x, argument(alpha.y, tex, current), argument(alpha.z, tex, current)).a;
    return vec4(rgb, a);
}
void main() {
    vec4 current = v_colour;
    if (u_colour[0].x != 0) {
        vec4 tex = u_has_texture[0] ? texture(u_texture0, u_coord_set[0] == 0 ? v_uv0 : v_uv1) : vec4(1.0);
        current = run_stage(u_colour[0], u_alpha[0], tex, current);
        if (u_colour[1].x != 0) {
            tex = u_has_texture[1] ? texture(u_texture1, u_coord_set[1] == 0 ? v_uv0 : v_uv1) : vec4(1.0);
            current = run_stage(u_colour[1], u_alpha[1], tex, current);
        }
    }
    if (u_alpha_test && floor(current.a * 255.0 + 0.5) < u_alpha_ref) discard;
    o_colour = current;
}
)";

// The single shader program with its vertex array object and its growing stream buffer.
// ensure_program creates all of them together, and release_program frees them together.
struct Program {
    GLuint program = 0;
    GLuint vao = 0;
    GLuint stream = 0;            // vertices of memory draws
    std::size_t stream_size = 0;  // bytes allocated for `stream`
    // Uniform locations from glGetUniformLocation. A uniform the linker dropped gets -1, and GL
    // ignores glUniform calls at -1.
    GLint world, view_projection, lighting, normalise, ambient, material_diffuse, material_ambient;
    GLint light_on[2], light_diffuse[2], light_direction[2], point_size, clip;
    GLint texture[2], has_texture[2], coord_set[2], colour[2], alpha[2], factor, alpha_test, alpha_ref;
    // Set once compiling or linking fails, so later ensure_program calls return false without
    // trying again.
    bool failed = false;
};
// Built lazily on the first state or draw; the context must be current then.
Program g_program;
// Read by ClipScope in each draw to decide whether the two clip distances are switched on.
bool g_height_clip = false;  // the last state's height band is on

// Returns 0 when compiling fails, deleting the shader object; the info log is not read.
GLuint compile(GLenum kind, const char* text) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool ensure_program() {
    Program& p = g_program;
    // Once a program exists it is reused, and once building has failed the failure sticks until
    // release_program resets it.
    if (p.program) return true;
    if (p.failed) return false;
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        p.failed = true;
        return false;
    }
    p.program = glCreateProgram();
    glAttachShader(p.program, vs);
    glAttachShader(p.program, fs);
    glLinkProgram(p.program);
    // Deleting attached shaders only flags them; GL frees them when the program is deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(p.program);
        p.program = 0;
        p.failed = true;
        return false;
    }
    auto at = [&](const char* name) { return glGetUniformLocation(p.program, name); };
    p.world = at("u_world");
    p.view_projection = at("u_view_projection");
    p.lighting = at("u_lighting");
    p.normalise = at("u_normalise");
    p.ambient = at("u_ambient");
    p.material_diffuse = at("u_material_diffuse");
    p.material_ambient = at("u_material_ambient");
    p.point_size = at("u_point_size");
    p.clip = at("u_clip");
    p.factor = at("u_factor");
    p.alpha_test = at("u_alpha_test");
    p.alpha_ref = at("u_alpha_ref");
    // Each element of a uniform array is looked up by a name such as "u_light_on[1]". The two
    // samplers have separate names instead.
    for (int i = 0; i < 2; ++i) {
        // Long enough for the longest name built here, "u_light_direction[1]", which is 20
        // characters plus the terminator.
        char name[40];
        auto indexed = [&](const char* base) {
            std::snprintf(name, sizeof name, "%s[%d]", base, i);
            return at(name);
        };
        p.light_on[i] = indexed("u_light_on");
        p.light_diffuse[i] = indexed("u_light_diffuse");
        p.light_direction[i] = indexed("u_light_direction");
        p.texture[i] = at(i == 0 ? "u_texture0" : "u_texture1");
        p.has_texture[i] = indexed("u_has_texture");
        p.coord_set[i] = indexed("u_coord_set");
        p.colour[i] = indexed("u_colour");
        p.alpha[i] = indexed("u_alpha");
    }
    // The VAO and the stream buffer are made only after a successful link, so a failed program
    // leaves neither behind.
    glGenVertexArrays(1, &p.vao);
    glGenBuffers(1, &p.stream);
    return true;
}

void release_program() {
    Program& p = g_program;
    if (p.program) glDeleteProgram(p.program);
    if (p.vao) glDeleteVertexArrays(1, &p.vao);
    if (p.stream) glDeleteBuffers(1, &p.stream);
    // Resetting to Program{} also clears failed, so the next ensure_program compiles again.
    p = Program{};
}

// ---------------------------------------------------------------------------
// [SECTION] Draw state and draws
// ---------------------------------------------------------------------------
void argb(uint32_t c, float out[4]) {
    // The packed colour is 0xAARRGGBB. For example, 0x80FF0000 gives red 1, green 0, blue 0 and
    // alpha 128/255, about 0.502.
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

// Uploads every uniform and fixed GL setting on each call, and returns silently if the program
// cannot be built. The draws that follow use what it leaves: the program, the textures on units 0
// and 1, the blend, depth and stencil setup, and g_height_clip.
void gl_set_state(const GpuDrawState& s, const uint64_t textures[2]) {
    if (!ensure_program()) return;
    Program& p = g_program;
    glUseProgram(p.program);
    glUniformMatrix4fv(p.world, 1, GL_FALSE, s.world.m);
    Mat4 vp = mul(s.projection, s.view);
    glUniformMatrix4fv(p.view_projection, 1, GL_FALSE, vp.m);
    glUniform1i(p.lighting, s.lighting ? 1 : 0);
    glUniform1i(p.normalise, s.normalise_normals ? 1 : 0);
    float c[4];
    argb(s.ambient, c);
    glUniform4fv(p.ambient, 1, c);
    glUniform4fv(p.material_diffuse, 1, s.material_diffuse);
    glUniform4fv(p.material_ambient, 1, s.material_ambient);
    argb(s.texture_factor, c);
    glUniform4fv(p.factor, 1, c);
    glUniform1f(p.point_size, s.point_size);
    // With the band on, the shader keeps geometry whose world y lies between min and max. With min
    // 0 and max 10, a vertex at y = 12 gets a second clip distance of -2 and is clipped.
    glUniform3f(p.clip, s.height_clip ? 1.0f : 0.0f, s.clip_min_y, s.clip_max_y);
    g_height_clip = s.height_clip;
    glUniform1i(p.alpha_test, s.alpha_test ? 1 : 0);
    // The shader rounds alpha x 255 and discards below this reference. With a reference of 128,
    // alpha 0.5 rounds to floor(127.5 + 0.5) = 128 and is kept.
    glUniform1f(p.alpha_ref, float(s.alpha_ref));
    for (int i = 0; i < 2; ++i) {
        const GpuLight& l = s.lights[i];
        glUniform1i(p.light_on[i], l.enabled ? 1 : 0);
        glUniform4fv(p.light_diffuse[i], 1, l.diffuse);
        glUniform3f(p.light_direction[i], l.direction.x, l.direction.y, l.direction.z);
        const GpuStage& st = s.stage[i];
        // The operation and argument enums are passed as plain ints, so their values must match
        // the numbering given above the fragment shader.
        glUniform4i(p.colour[i], int(st.colour_op), int(st.colour_arg1), int(st.colour_arg2), 0);
        glUniform4i(p.alpha[i], int(st.alpha_op), int(st.alpha_arg1), int(st.alpha_arg2), 0);
        glUniform1i(p.coord_set[i], st.coord_set);
        // Sampler i reads texture unit i; each stage's texture is bound to that unit just below.
        glUniform1i(p.texture[i], i);
        // With no texture, the stage's texture argument is white, vec4(1.0).
        glUniform1i(p.has_texture[i], textures[i] ? 1 : 0);
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, GLuint(textures[i]));
        if (textures[i]) {
            // Wrap modes are texture-object state, so they are set again on every call for
            // whichever stage uses the texture.
            GLint wrap = st.clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        }
    }
    // Unit 0 is made active again. gl_make_texture binds and then unbinds on the active unit, and
    // on unit 1 that would unbind stage 1's texture.
    glActiveTexture(GL_TEXTURE0);
    if (s.blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    // Culling and scissoring are always off for these draws, whatever an earlier pass left.
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    if (s.mark_coverage) {  // every kept fragment writes stencil 1
        glEnable(GL_STENCIL_TEST);
        glStencilMask(0xFF);
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        // The stencil is replaced only when both the stencil and depth tests pass. Fragments that
        // fail the depth test, or are discarded by the alpha test, leave the stencil value alone.
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    if (s.z_test) {
        glEnable(GL_DEPTH_TEST);
        // LEQUAL lets a later draw at exactly the same depth cover an earlier one.
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // When the depth test is disabled, GL writes no depth even if this mask is true.
    glDepthMask(s.z_write ? GL_TRUE : GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, s.wireframe ? GL_LINE : GL_FILL);
    // With program point size off, glPointSize sets the size and the shader's gl_PointSize is
    // ignored.
    glDisable(GL_PROGRAM_POINT_SIZE);
    glPointSize(s.point_size);
}

// The height band's clip distances are switched on only around our own
// draws: the GUI library's shader writes none, and a clip distance left on
// for a shader that does not write it is undefined.
struct ClipScope {
    // g_height_clip is read when the scope opens and again when it closes. Both reads agree
    // because only the draw call runs in between.
    ClipScope() {
        if (!g_height_clip) return;
        glEnable(GL_CLIP_DISTANCE0);
        glEnable(GL_CLIP_DISTANCE1);
    }
    ~ClipScope() {
        if (!g_height_clip) return;
        glDisable(GL_CLIP_DISTANCE0);
        glDisable(GL_CLIP_DISTANCE1);
    }
    // Copying is deleted so one scope cannot switch the clip distances off twice.
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;
};

// Points the vertex array at `format`'s attributes in the bound array buffer
// from byte offset `base`; attributes the format lacks read constants.
void bind_attributes(GpuVertexFormat format, std::size_t base) {
    // While an array buffer is bound, GL takes attribute offsets as pointers.
    auto off = [&](std::size_t o) { return reinterpret_cast<const void*>(base + o); };
    GLsizei stride = GLsizei(gpu_vertex_stride(format));
    // One VAO serves every format, so arrays enabled for the previous draw's format are cleared
    // first.
    for (GLuint i = 0; i < 5; ++i) glDisableVertexAttribArray(i);
    // A disabled array reads these constants. A lit format without normals gets only the ambient
    // term, because its dot product with the zero normal is 0.
    glVertexAttrib3f(1, 0, 0, 0);
    glVertexAttrib4f(2, 1, 1, 1, 1);  // white when there is no vertex colour
    glVertexAttrib2f(3, 0, 0);
    glVertexAttrib2f(4, 0, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, off(0));
    switch (format) {
    case GpuVertexFormat::scene:
        glEnableVertexAttribArray(2);
        // The size GL_BGRA reads four normalised bytes in B, G, R, A memory order and hands them
        // to the shader as rgba.
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, off(12));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, off(16));
        glEnableVertexAttribArray(4);
        glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, off(24));
        break;
    case GpuVertexFormat::model:
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, off(12));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, off(24));
        break;
    case GpuVertexFormat::coloured:
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, off(12));
        break;
    }
}

// Anything other than points or lines draws triangles.
GLenum mode_of(GpuPrimitive p) {
    return p == GpuPrimitive::points ? GL_POINTS : p == GpuPrimitive::lines ? GL_LINES : GL_TRIANGLES;
}

// Draws count vertices starting at first from a buffer made by gl_make_buffer, with the state from
// the last gl_set_state.
void gl_draw(uint64_t native, GpuVertexFormat format, GpuPrimitive primitive, uint32_t first, uint32_t count) {
    if (!ensure_program()) return;
    glBindVertexArray(g_program.vao);
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(native));
    bind_attributes(format, 0);
    ClipScope clip;
    glDrawArrays(mode_of(primitive), GLint(first), GLsizei(count));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
}

// Always draws triangles, from index_count indices at the start of the index buffer, each 16 or 32
// bits wide.
void gl_draw_indexed(uint64_t vertex_native, uint64_t index_native, GpuVertexFormat format, GpuIndexType type,
                     uint32_t, uint32_t index_count) {
    if (!ensure_program()) return;
    glBindVertexArray(g_program.vao);
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(vertex_native));
    // The element buffer binding is stored in our VAO, so it is bound after the VAO is.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(index_native));
    bind_attributes(format, 0);
    ClipScope clip;
    glDrawElements(GL_TRIANGLES, GLsizei(index_count),
                   type == GpuIndexType::u16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Copies count vertices from client memory into the shared stream buffer and draws them. For
// example, 300 vertices with a 32-byte stride need 9600 bytes. From an empty buffer the size grows
// 4096 to 8192 to 16384, and later calls of up to 16384 bytes reuse it.
void gl_draw_memory(const void* vertices, uint32_t count, GpuVertexFormat format, GpuPrimitive primitive) {
    if (!ensure_program()) return;
    Program& p = g_program;
    std::size_t bytes = std::size_t(count) * gpu_vertex_stride(format);
    glBindVertexArray(p.vao);
    glBindBuffer(GL_ARRAY_BUFFER, p.stream);
    if (bytes > p.stream_size) {  // grows only; later frames reuse it
        std::size_t size = p.stream_size ? p.stream_size : 4096;
        while (size < bytes) size *= 2;
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size), nullptr, GL_STREAM_DRAW);
        p.stream_size = size;
    } else {
        // Re-creating the same-sized storage with no data lets GL hand out fresh memory, so the
        // write need not wait for an earlier draw that still reads the old contents.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(p.stream_size), nullptr, GL_STREAM_DRAW);  // orphan
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), vertices);
    bind_attributes(format, 0);
    ClipScope clip;
    glDrawArrays(mode_of(primitive), 0, GLsizei(count));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
}

// Returns to the back buffer, frees the program, VAO and stream buffer, and clears the swap
// function, so later presents do nothing.
void gl_shutdown() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_target_height = 0;
    release_program();
    g_swap = nullptr;
}

}  // namespace

// The window surface's present function becomes the swap called by gl_present.
bool gpu_init_window(const GpuSurface& surface) { return gpu_init_gl(surface.present); }

// Installs the table of GL functions and stores the swap. It touches no GL objects, because the
// shader program is built on the first state or draw, so it always returns true.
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
    ops.set_state = gl_set_state;
    ops.draw = gl_draw;
    ops.draw_indexed = gl_draw_indexed;
    ops.draw_memory = gl_draw_memory;
    ops.shutdown = gl_shutdown;
    ops.make_target = gl_make_target;
    ops.destroy_target = gl_destroy_target;
    ops.bind_target = gl_bind_target;
    ops.read_target = gl_read_target;
    ops.max_target_size = gl_max_target_size;
    ops.read_target_coverage = gl_read_target_coverage;
    gpu_install_backend(ops);
    g_swap = swap;
    return true;
}
