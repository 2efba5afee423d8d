// The asset viewers.
#include "scene/viewers.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "library/asset_library.h"
#include "scene/renderer.h"

ViewerState::~ViewerState() { close_viewers(*this); }

// The destructor calls this too, so it also runs on a viewer that is already closed;
// gpu_destroy_texture then gets an empty texture.
void close_viewers(ViewerState& viewer) {
    clear_model(viewer.model.model);
    viewer.model.draws.clear();
    viewer.model.textures_found = viewer.model.textures_total = 0;
    gpu_destroy_texture(viewer.texture.texture);
    viewer.texture.texture = GpuTexture{};
    viewer.texture.width = viewer.texture.height = 0;
    viewer.texture.zoom = 0;
    viewer.asset = -1;
    viewer.asset_path.clear();
}

// The comparison is exact, so the caller has to pass the extension in upper case and without the
// dot.
AssetAction asset_action(const std::string& ext) {
    if (ext == "DAT") return AssetAction::map;
    if (ext == "LTB") return AssetAction::model;
    if (ext == "DTX" || is_picture_extension(ext)) return AssetAction::texture;
    return AssetAction::other;
}

bool open_model_viewer(ViewerState& viewer, OrbitCamera& orbit, const std::string& path,
                       const ModelSources& sources) {
    ModelViewer& mv = viewer.model;
    LoadedModel loaded;
    // The load goes into a local first, so on failure the function returns before touching mv and
    // the viewer keeps whatever it already held.
    if (!load_model(path, "", loaded, sources)) {
        log_message(log_error, "%s", loaded.error.c_str());
        return false;
    }
    mv.model = std::move(loaded);
    mv.draws = batch_draws(mv.model);
    frame_model(orbit, mv.model.bounds_min, mv.model.bounds_max);
    mv.textures_total = int(mv.model.textures.size());
    mv.textures_found = 0;
    // A texture counts as found when its image width is above 0. For example, 3 found out of 4
    // makes the report below a warning.
    for (const Image& t : mv.model.textures)
        if (t.width > 0) ++mv.textures_found;
    std::string text = file_name(path) + ": " + std::to_string(mv.model.batches.size()) + " pieces, " +
                       std::to_string(mv.textures_found) + " of " + std::to_string(mv.textures_total) + " skinned";
    report(mv.textures_found == mv.textures_total ? log_info : log_warning, text);
    return true;
}

bool open_texture_viewer(ViewerState& viewer, const Image& picture) {
    TextureView& tv = viewer.texture;
    // The old texture is released and the view reset before the size check, so an empty picture
    // leaves no texture and zoom 0, which means fit.
    gpu_destroy_texture(tv.texture);
    tv.texture = GpuTexture{};
    tv.width = tv.height = 0;
    tv.zoom = 0;
    if (picture.width <= 0 || picture.height <= 0) return false;
    tv.texture = create_rgba_texture(picture.width, picture.height, picture.pixels.data(), false);
    tv.width = picture.width;
    tv.height = picture.height;
    // Width and height stay set even when texture creation returned id 0.
    return tv.texture.id != 0;
}

float texture_fit_scale(int width, int height, float view_w, float view_h, float margin) {
    if (width <= 0 || height <= 0) return 1.0f;
    // For example, a 512 x 256 texture on an 800 x 600 stage with margin 48 gives min(752 / 512,
    // 552 / 256) = min(1.47, 2.16) ≈ 1.47.
    float fit = std::min((view_w - margin) / float(width), (view_h - margin) / float(height));
    // The fit is clamped to 0.05 ... 4, so a tiny texture is enlarged at most fourfold. The wheel
    // zoom allows up to 16.
    return std::clamp(fit, 0.05f, 4.0f);
}

float texture_view_scale(const TextureView& view, float view_w, float view_h, float margin) {
    return view.zoom > 0 ? view.zoom : texture_fit_scale(view.width, view.height, view_w, view_h, margin);
}

float texture_wheel_zoom(float scale, float steps) {
    // For example, scale 1 and two steps up gives 1.15² = 1.3225; negative steps divide instead.
    float z = scale * std::pow(1.15f, steps);
    return std::clamp(z, 0.05f, 16.0f);
}
