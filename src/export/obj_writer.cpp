// OBJ + MTL + PNG writer.
//
// [SECTION] Names
// [SECTION] Materials and pictures
// [SECTION] Geometry text
// [SECTION] write_obj

#include "export/obj_writer.h"

#include <cassert>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "export/export_file.h"
#include "formats/image_codec.h"

// ---------------------------------------------------------------------------
// [SECTION] Names
// ---------------------------------------------------------------------------

std::string obj_safe_name(const std::string& text) {
    // Each byte outside ASCII letters, digits, '_', '-' and '.' is replaced in place, so the
    // result has the same length as the input; a name of only non-ASCII bytes keeps one '_' per
    // byte. Only an empty input becomes "material".
    std::string out = text;
    for (char& c : out) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
        if (!keep) c = '_';
    }
    if (out.empty()) out = "material";
    return out;
}

// The directory and extension of the texture name are dropped before the index is prefixed, e.g.
// index 3 and "textures/wall stone.tga" give "3_wall stone", then "3_wall_stone".
std::string obj_material_name(size_t index, const std::string& texture_name) {
    std::string stem = export_path_text(export_fs_path(texture_name).stem());
    return obj_safe_name(std::to_string(index) + "_" + stem);
}

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Materials and pictures
// ---------------------------------------------------------------------------

// Builds the MTL text and writes the pictures. False with `error` set when a
// picture could not be written.
bool write_materials(const ExportModel& model, const std::string& stem, const std::filesystem::path& texture_dir,
                     std::string& mtl, std::string& error) {
    // Every texture gets a block in the MTL, even one without a picture, so that the usemtl names
    // written by write_mesh always resolve.
    mtl = "# Kestrome by Brackenfold\n";
    bool folder_made = false;
    for (size_t i = 0; i < model.textures.size(); ++i) {
        const ExportTexture& tex = model.textures[i];
        const std::string name = obj_material_name(i, tex.name);
        mtl += "\nnewmtl " + name + "\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nd 1\nillum 1\n";
        const Image& image = export_picture(model, i);
        // A width below 1 marks a texture with no picture; it keeps only the grey diffuse colour
        // and no map line.
        if (image.width < 1) {
            mtl += "Kd 0.6 0.6 0.64\n";
            continue;
        }
        std::vector<uint8_t> png = encode_png(image);
        if (png.empty()) continue;  // no picture to point at: no map line
        const std::filesystem::path picture = texture_dir / export_fs_path(name + ".png");
        std::error_code ec;
        // The texture folder is created on the first picture that actually encodes, so a model
        // without pictures leaves no empty folder; once created it is not tried again.
        if (!folder_made) {
            std::filesystem::create_directories(texture_dir, ec);
            folder_made = !ec;
        }
        if (!folder_made || !write_file_replacing(picture, png.data(), png.size())) {
            error = "writing " + export_path_text(picture) + " failed";
            return false;
        }
        // The reference is relative to the MTL's own folder, matching the texture_dir that
        // write_obj builds beside the OBJ.
        const std::string ref = stem + "_textures/" + name + ".png";
        mtl += "map_Kd " + ref + "\n";
        // An alpha-masked texture reuses the same PNG as its dissolve map, so its transparency
        // comes from the picture's alpha.
        if (tex.alpha_masked) mtl += "map_d " + ref + "\n";
    }
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Geometry text
// ---------------------------------------------------------------------------

struct TextOut {
    ReplacingFile& file;
    std::string buf;

    // Reserving a little beyond kChunk lets the line that crosses the threshold be appended before
    // flush_if_full runs, usually without reallocating.
    explicit TextOut(ReplacingFile& f) : file(f) { buf.reserve(kChunk + 256); }
    static constexpr size_t kChunk = 1 << 20;

    // Called once per written line, so the buffer is handed to the file in roughly 1 MiB pieces
    // rather than held whole for a large map.
    void flush_if_full() {
        if (buf.size() >= kChunk) flush();
    }
    void flush() {
        file.write(buf);
        buf.clear();
    }
    void text(const char* s, size_t n) { buf.append(s, n); }
    void text(const std::string& s) { buf += s; }
    void ch(char c) { buf.push_back(c); }
    // printf("%.<precision>f") of a float promoted to double.
    void fixed(float v, int precision) {
        char tmp[64];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, static_cast<double>(v), std::chars_format::fixed, precision);
        buf.append(tmp, r.ptr);
    }
    void number(uint64_t v) {
        char tmp[24];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        buf.append(tmp, r.ptr);
    }
};

// `base` is the 1-based OBJ number of this mesh's first vertex; because exactly one vt is written
// per v, the same number indexes both the position and its texture coordinate.
void write_mesh(TextOut& out, const ExportModel& model, const ExportMesh& mesh, float scale, uint64_t base) {
    const size_t count = mesh.positions.size() / 3;
    out.text("\no ", 3);
    out.text(obj_safe_name(mesh.name));
    out.ch('\n');
    for (size_t i = 0; i < count; ++i) {
        const float* p = &mesh.positions[i * 3];
        out.text("v ", 2);
        out.fixed(p[0] * scale, 5);
        out.ch(' ');
        out.fixed(p[1] * scale, 5);
        out.ch(' ');
        // Z is negated to mirror into the Y-up frame; scale applies to every axis, e.g. (10, 20,
        // 30) at scale 0.5 becomes "5.00000 10.00000 -15.00000".
        out.fixed(-p[2] * scale, 5);
        out.ch('\n');
        out.flush_if_full();
    }
    // UVs are used only when there is exactly one pair per position; any other count writes the
    // fixed pair below for every vertex, keeping vt numbering aligned with v.
    const bool has_uvs = mesh.uvs.size() == count * 2;
    for (size_t i = 0; i < count; ++i) {
        if (has_uvs) {
            out.text("vt ", 3);
            out.fixed(mesh.uvs[i * 2], 6);
            out.ch(' ');
            // V is flipped, e.g. a stored v of 0.25 is written as 0.75.
            out.fixed(1.0f - mesh.uvs[i * 2 + 1], 6);
            out.ch('\n');
        } else {
            out.text("vt 0.000000 1.000000\n", 21);
        }
        out.flush_if_full();
    }
    // An invalid texture index writes no usemtl, so the faces keep whatever material was last set
    // in the file.
    if (export_texture_valid(model, mesh)) {
        out.text("usemtl ", 7);
        out.text(obj_material_name(static_cast<size_t>(mesh.texture), model.textures[static_cast<size_t>(mesh.texture)].name));
        out.ch('\n');
    }
    const size_t tris = mesh.indices.size() / 3;
    for (size_t t = 0; t < tris; ++t) {
        const uint32_t* f = &mesh.indices[t * 3];
        assert(f[0] < count && f[1] < count && f[2] < count);
        // The second and third corners are swapped to undo the mirror's winding flip, e.g. with
        // base 5 the triangle (0, 1, 2) is written "f 5/5 7/7 6/6".
        const uint64_t corners[3] = {base + f[0], base + f[2], base + f[1]};
        out.ch('f');
        for (uint64_t c : corners) {
            out.ch(' ');
            out.number(c);
            out.ch('/');
            out.number(c);
        }
        out.ch('\n');
        out.flush_if_full();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] write_obj
// ---------------------------------------------------------------------------

bool write_obj(const ExportModel& model, const std::string& path, float scale, std::string& error) {
    const std::filesystem::path obj_path = export_fs_path(path);
    const std::filesystem::path folder = obj_path.parent_path();
    const std::string stem = export_path_text(obj_path.stem());
    const std::filesystem::path mtl_path = folder / export_fs_path(stem + ".mtl");
    const std::filesystem::path texture_dir = folder / export_fs_path(stem + "_textures");

    // The MTL target is opened before any picture is written, so a folder that cannot take it
    // fails before anything else is created.
    ReplacingFile mtl_file;
    if (!mtl_file.open(mtl_path)) {
        error = "cannot write the .mtl beside " + path + ": " + mtl_file.error();
        return false;
    }
    std::string mtl;
    if (!write_materials(model, stem, texture_dir, mtl, error)) return false;
    mtl_file.write(mtl);

    ReplacingFile obj_file;
    if (!obj_file.open(obj_path)) {
        error = "cannot write " + path + ": " + obj_file.error();
        return false;
    }
    TextOut out(obj_file);
    char scale_text[32];
    // %g prints the scale in its shortest form, e.g. 0.025 as "0.025", for the header comment
    // only.
    std::snprintf(scale_text, sizeof scale_text, "%g", static_cast<double>(scale));
    out.text("# Kestrome by Brackenfold\n# Right-handed, Y up, metres (game units x ");
    out.text(scale_text, std::char_traits<char>::length(scale_text));
    out.text(", Z flipped)\nmtllib " + stem + ".mtl\n");

    // OBJ vertex numbers start at 1 and run on across all objects in the file.
    uint64_t base = 1;
    for (const auto& mesh : model.meshes) {
        const size_t count = mesh.positions.size() / 3;
        // Meshes without positions or without a full triangle are left out entirely, and because
        // base is not advanced their vertices take no numbers.
        if (count == 0 || mesh.indices.size() < 3) continue;
        write_mesh(out, model, mesh, scale, base);
        base += count;
    }
    // Writes whatever remains below the chunk size; without it the tail of the geometry would be
    // lost.
    out.flush();

    // Both texts are complete; put them in place, the MTL first so the OBJ
    // never names a material file that is not there yet.
    if (!mtl_file.commit()) {
        error = "writing " + export_path_text(mtl_path) + " failed: " + mtl_file.error();
        return false;
    }
    if (!obj_file.commit()) {
        error = "writing " + path + " failed: " + obj_file.error();
        return false;
    }
    return true;
}
