// Exporting one model or one texture.
#include "export/export_asset.h"

#include <vector>

#include "base/log.h"
#include "export/export_file.h"
#include "export/export_map.h"
#include "export/gltf_writer.h"
#include "export/obj_writer.h"
#include "formats/image_codec.h"
#include "library/asset_library.h"

namespace {

// Alpha is every fourth byte of the RGBA pixels, starting at byte 3; a picture with no pixels
// returns false.
bool any_alpha_below_128(const Image& image) {
    for (size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] < 128) return true;
    return false;
}

}  // namespace

ExportModel model_export_model(const LoadedModel& model, const std::string& name) {
    ExportModel out;
    // Model texture index -> export texture index, made on first use.
    std::vector<int32_t> texture_of(model.textures.size(), -1);
    for (size_t j = 0; j < model.meshes.size(); ++j) {
        const ModelMesh& source = model.meshes[j];
        // A mesh needs at least one triangle's worth of indices and one vertex's worth of
        // coordinates; smaller ones are skipped.
        if (source.indices.size() < 3 || source.positions.size() < 3) continue;
        ExportMesh mesh;
        // Unnamed meshes get the stem plus their index in the model: stem "door" and mesh 2 give
        // "door_2".
        mesh.name = source.name.empty() ? name + "_" + std::to_string(j) : source.name;
        // An out-of-range texture index counts as no texture, so the mesh keeps texture unset and
        // gets no material.
        if (source.texture >= 0 && size_t(source.texture) < model.textures.size()) {
            int32_t& t = texture_of[size_t(source.texture)];
            if (t < 0) {
                ExportTexture texture;
                texture.name = name + "_" + std::to_string(source.texture);
                texture.image = model.textures[size_t(source.texture)];
                // A texture that was not found has width 0 and is never scanned, so it is never
                // alpha-masked.
                texture.alpha_masked = texture.image.width > 0 && any_alpha_below_128(texture.image);
                out.textures.push_back(std::move(texture));
                t = int32_t(out.textures.size() - 1);
            }
            mesh.texture = t;
        }
        // Trailing coordinates that do not make a whole vertex are cut: 10 floats keep 9, which is
        // three vertices.
        mesh.positions.assign(source.positions.begin(), source.positions.begin() + source.positions.size() / 3 * 3);
        mesh.uvs = source.uvs;
        // Indices that point past the positions would make the writers emit
        // an invalid file; the loader never makes them, but the record is
        // checked here rather than trusted.
        const size_t vertex_count = mesh.positions.size() / 3;
        mesh.indices.reserve(source.indices.size() / 3 * 3);
        // The bound i + 2 < size drops a final partial triangle; a triangle with any out-of-range
        // corner is dropped on its own.
        for (size_t i = 0; i + 2 < source.indices.size(); i += 3) {
            const uint32_t a = source.indices[i], b = source.indices[i + 1], c = source.indices[i + 2];
            if (a >= vertex_count || b >= vertex_count || c >= vertex_count) continue;
            mesh.indices.insert(mesh.indices.end(), {a, b, c});
        }
        // A mesh whose triangles all fail the check is not exported.
        if (mesh.indices.empty()) continue;
        out.meshes.push_back(std::move(mesh));
    }
    return out;
}

bool export_model_file(const LoadedModel& model, const std::string& name, const std::string& path) {
    if (!model.ok) {
        report(log_warning, "Open a model first.");
        return false;
    }
    // An empty path returns false without reporting anything.
    if (path.empty()) return false;
    const ExportModel out = model_export_model(model, name);
    std::string error;
    // export_is_glb picks the writer from the path; both writers take the same model and scale and
    // fill error on failure.
    const bool ok = export_is_glb(path) ? write_glb(out, path, kExportScale, error)
                                        : write_obj(out, path, kExportScale, error);
    if (ok)
        report(log_success, export_success_message(path, out));
    else
        report(log_error, "Export failed: " + error);
    return ok;
}

bool export_png_file(const Image& picture, const std::string& path) {
    if (picture.width <= 0 || picture.height <= 0) {
        report(log_warning, "Open a texture first.");
        return false;
    }
    if (path.empty()) return false;
    // An empty byte vector from encode_png is taken as the encoding having failed.
    const std::vector<uint8_t> png = encode_png(picture);
    if (png.empty()) {
        report(log_error, "Export failed: cannot encode the picture");
        return false;
    }
    // The PNG goes through write_file_replacing, so a failed write leaves any earlier file at path
    // as it was.
    if (!write_file_replacing(export_fs_path(path), png.data(), png.size())) {
        report(log_error, "Export failed: cannot write " + path);
        return false;
    }
    report(log_success, "Exported " + file_name(path) + ": " + std::to_string(picture.width) + " x " +
                            std::to_string(picture.height) + " pixels");
    return true;
}
