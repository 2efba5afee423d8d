// glTF 2.0 binary (".glb") writer over an ExportModel.
//
// write_glb writes one self-contained GLB: one material per texture (double
// sided, metallic 0, roughness 0.9; a PNG base colour texture when the
// picture encodes, grey 0.6/0.6/0.64 when there is no picture, "MASK" with
// cutoff 0.5 when the texture is alpha-masked), one mesh and one node per
// ExportMesh that has positions and at least one triangle. A texture with a
// lightmap page gets it as the material's "occlusionTexture" read through
// "texCoord" 1 (sampler 1: linear, clamped, no mipmaps), and a mesh with a
// complete second UV set writes it as TEXCOORD_1; a texture sharing another's
// picture (picture_of) points at the same glTF texture. Positions are
// converted from game units to metres with Y up and Z negated (x*s, y*s,
// -z*s) and the second and third index of every triangle are swapped so
// faces keep their winding after the mirror.
//
// Lists that would be empty are left out (glTF forbids empty lists and a
// zero-length buffer); the binary chunk is always written, with length 0
// when there is no geometry and no picture.
//
// The pictures are encoded as PNG up front, on up to eight threads of the
// writer's own (joined before it goes on).
//
// The file is written under a temporary name beside `path` and renamed over
// it only when complete. Errors: "cannot write " + path when the file cannot
// be created, "writing " + path + " failed" when a write, the close or the
// rename fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "edit/json.h"
#include "export/export_model.h"

// The binary buffer and its list of buffer views while a GLB is assembled.
struct GlbBuffer {
    std::vector<uint8_t> bytes;
    JsonValue views = JsonValue::array();
};

constexpr uint32_t kGlbArrayBuffer = 34962;         // vertex attributes
constexpr uint32_t kGlbElementArrayBuffer = 34963;  // indices

// Pads the buffer with zero bytes to a multiple of 4, appends
// {"buffer":0,"byteOffset","byteLength","target"} to the views ("target"
// left out when 0), appends the bytes and returns the new view's index.
uint32_t add_buffer_view(GlbBuffer& buffer, const void* bytes, size_t length, uint32_t target);

// The two chunks of a GLB: the JSON text, already padded with spaces to a
// multiple of 4, and the binary buffer padded with zeros to a multiple of 4.
struct GlbChunks {
    std::string json;
    std::vector<uint8_t> bin;
};

// Builds both chunks for `model`; `scale` converts game units to metres.
GlbChunks build_glb(const ExportModel& model, float scale);

// Builds and writes the file. Returns false with `error` set on failure.
bool write_glb(const ExportModel& model, const std::string& path, float scale, std::string& error);
