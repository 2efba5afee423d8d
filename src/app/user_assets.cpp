/*
 * Embeds the user's own OBJ model or PNG picture in the open edit document and then uses it. The
 * add_ functions ask choose_file for a path and pass a path returned at once to the matching
 * embed_ function; the callback given to choose_file calls that same embed function with a later
 * choice. Each embed function reads the whole file with read_file, checks it with the OBJ reader
 * or the image decoder, stores it as an EmbeddedAsset built by make_asset, and then places a prop
 * or swaps a texture through the edit operations from app_edit_ops, referring to the asset as
 * "asset:" plus its id.
 */
#include "app/user_assets.h"
#include "platform/files.h"

#include <fstream>
#include <iterator>

#include "base/log.h"
#include "app/edit_flows.h"
#include "edit/map_edit_file.h"
#include "formats/image_codec.h"
#include "formats/obj.h"
#include "platform/dialogs.h"

namespace {

// Replaces the contents of out with the file's raw bytes. Returns false when the file cannot be
// opened or a read fails; an empty file returns true with an empty vector.
bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// kind and ext come from the caller, not from the file's own extension. The name is the file-name
// part of path, and data stays empty until read_file fills it.
EmbeddedAsset make_asset(const App& app, const std::string& path, const char* kind, const char* ext) {
    EmbeddedAsset a;
    a.id = new_asset_id(app.edit.document);
    a.kind = kind;
    a.ext = ext;
    a.name = std::string(file_name_of(path));
    return a;
}

}  // namespace

bool embed_user_model(App& app, const std::string& path) {
    if (!app.map.open) return false;
    EmbeddedAsset asset = make_asset(app, path, "mesh", "obj");
    if (!read_file(path, asset.data)) {
        report(log_error, "Could not read " + path);
        return false;
    }
    // Fewer than three indices means there is not even one face, which is reported as "no faces in
    // this OBJ".
    ObjMesh mesh = read_obj(asset.data.data(), asset.data.size(), 100.0f);
    if (!mesh.error.empty() || mesh.indices.size() < 3) {
        std::string why = mesh.error.empty() ? std::string("no faces in this OBJ") : mesh.error;
        report(log_error, asset.name + ": " + why);
        return false;
    }
    // The reference is built before the asset is moved into the document, because asset.id must
    // not be read after the move.
    std::string reference = "asset:" + asset.id;
    app.edit.document.assets.push_back(std::move(asset));
    EditOps ops = app_edit_ops(app);
    return place_prop(ops, reference, "");
}

bool add_user_model(App& app) {
    if (!app.map.open) return false;
    // Without an external chooser the in-program one answers in a later
    // frame and places the model then.
    App* a = &app;
    std::string path = choose_file(false, {{"Wavefront OBJ (*.obj)", "*.obj"}}, "obj",
                                   "Add your own model (OBJ, metres, Y up)", "",
                                   [a](const std::string& chosen) { embed_user_model(*a, chosen); });
    // An empty path means the choice was cancelled or will arrive later through the callback;
    // either way this call returns false.
    return !path.empty() && embed_user_model(app, path);
}

bool embed_user_picture(App& app, const std::string& texture_name, const std::string& path) {
    if (!app.map.open) return false;
    EmbeddedAsset asset = make_asset(app, path, "texture", "png");
    if (!read_file(path, asset.data)) {
        report(log_error, "Could not read " + path);
        return false;
    }
    Image picture;
    if (asset.data.empty() || !decode_image(asset.data.data(), asset.data.size(), picture) || picture.width <= 0) {
        report(log_error, asset.name + ": not a PNG this can read");
        return false;
    }
    // The same picture chosen again is worn from the copy already embedded,
    // so the document carries its bytes once.
    std::string reference;
    // Kind, ext and every byte are compared against each embedded asset. When several match, the
    // last one wins, and the new id from make_asset goes unused.
    for (const EmbeddedAsset& have : app.edit.document.assets)
        if (have.kind == asset.kind && have.ext == asset.ext && have.data == asset.data) reference = "asset:" + have.id;
    if (reference.empty()) {
        reference = "asset:" + asset.id;
        app.edit.document.assets.push_back(std::move(asset));
    }
    EditOps ops = app_edit_ops(app);
    set_texture_swap(ops, texture_name, reference);
    return true;
}

bool add_user_picture(App& app, const std::string& texture_name) {
    App* a = &app;
    // texture_name is captured by copy because the referenced string may be gone when the callback
    // runs.
    std::string path = choose_file(false, {{"PNG picture (*.png)", "*.png"}}, "png", "Your own texture (PNG)", "",
                                   [a, texture_name](const std::string& chosen) {
                                       embed_user_picture(*a, texture_name, chosen);
                                   });
    return !path.empty() && embed_user_picture(app, texture_name, path);
}
