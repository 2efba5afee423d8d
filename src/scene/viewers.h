// The asset viewers: one game model on an orbit camera, or one texture in a
// zoomable view.
//
// The model viewer holds one LoadedModel (scene/model_loading.h) and the
// drawable view of its batches for the renderer; the texture view holds one
// texture without mipmaps, its size, the zoom and the alpha switch. Opening
// either replaces what the viewer held. The texture view's arithmetic (fit,
// wheel zoom, placement) is here so the stage draws it and tests check it
// without a GUI.
//
// GUI thread only. ViewerState owns its GPU resources (the model's batches,
// the texture) and releases them in close_viewers and its destructor.
#pragma once

#include <string>
#include <vector>

#include "formats/image.h"
#include "scene/camera.h"
#include "scene/map_view.h"
#include "scene/model_loading.h"

struct ModelViewer {
    LoadedModel model;
    std::vector<ModelBatchDraw> draws;  // the renderer's view of model.batches
    int textures_found = 0;             // textures with a width above 0
    int textures_total = 0;
    bool wireframe = false;  // "Wireframe"
    bool lit = true;         // "Lit"
    bool textured = true;    // "Textured"
};

struct TextureView {
    GpuTexture texture;  // one level, no mipmaps; none: did not decode
    int width = 0, height = 0;
    float zoom = 0;           // 0 or below: fit to the stage
    bool alpha_view = false;  // "Show the alpha channel"
};

struct ViewerState {
    ModelViewer model;
    TextureView texture;
    int asset = -1;          // asset library index of what is viewed, or -1
    std::string asset_path;  // its path (the overlay's title, the inspector)

    ViewerState() = default;
    ViewerState(const ViewerState&) = delete;
    ViewerState& operator=(const ViewerState&) = delete;
    ~ViewerState();
};

// Releases the model and the texture; asset -1.
void close_viewers(ViewerState& viewer);

// What open_asset does with an extension (upper case, no dot).
enum class AssetAction { map, model, texture, other };
AssetAction asset_action(const std::string& ext);

// Loads `path` without a skin into the model viewer (replacing the previous
// model). On failure logs the error at level error and keeps the empty
// viewer. On success frames the orbit camera on the model and reports
// "<file name>: <batches> pieces, <i> of <n> skinned" at level info when every
// texture was found, else at level warning. Returns the load's success.
bool open_model_viewer(ViewerState& viewer, OrbitCamera& orbit, const std::string& path,
                       const ModelSources& sources);

// Makes the texture view's texture from `picture` (one level); zoom back to
// fit. False (and no texture) for an empty picture or a texture that could
// not be made.
bool open_texture_viewer(ViewerState& viewer, const Image& picture);

// The texture view's arithmetic. `view_w`, `view_h`: the stage's size;
// `margin`: the fit's margin (48, scaled).
float texture_fit_scale(int width, int height, float view_w, float view_h, float margin);
// The scale in force: zoom when above 0, else the fit.
float texture_view_scale(const TextureView& view, float view_w, float view_h, float margin);
// The scale after `steps` wheel steps (x 1.15 up, / 1.15 down), within
// [0.05, 16].
float texture_wheel_zoom(float scale, float steps);
