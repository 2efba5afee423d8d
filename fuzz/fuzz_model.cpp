// Fuzz target: the model loader on a hostile LTB, dressed by the skin rules.
// The input is written as a loose model file of a small library that also
// holds well-formed skins beside it and a weapon table naming it, so the
// rules' table, stem, folder and similarity steps all run; the model is
// loaded under a prop's and a weapon's path and once with a skin asked for,
// and every mesh is checked the way the stage and the exporters use it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/dtx_writer.h"
#include "fuzz_support.h"
#include "library/asset_library.h"
#include "library/game_tables.h"
#include "platform/gpu.h"
#include "scene/model_loading.h"

namespace {

AssetLibrary library;
std::string model_file;

void add_loose(const std::string& path, const std::string& file) {
    AssetRef e;
    e.path = path;
    std::string ext = path.substr(path.rfind('.') + 1);
    for (char& c : ext) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    e.ext = extension_text(ext);
    e.source = file;
    e.loose = true;
    library.entries.push_back(std::move(e));
}

void add_skin(const std::string& path, uint32_t seed, uint8_t format) {
    const std::string file = fuzz::scratch_folder() + "/skin" + std::to_string(library.entries.size()) + ".dtx";
    fixtures::DtxWriteOptions options;
    options.format = format;
    const std::vector<uint8_t> bytes = fixtures::write_dtx(fixtures::make_test_image(16, 16, seed), options);
    fuzz::write_whole_file(file, bytes.data(), bytes.size());
    add_loose(path, file);
}

void check(const LoadedModel& m) {
    if (m.ok != m.error.empty()) __builtin_trap();
    for (const ModelMesh& mesh : m.meshes) {
        const size_t vertices = mesh.positions.size() / 3;
        if (mesh.positions.size() % 3 || mesh.normals.size() != mesh.positions.size() ||
            mesh.uvs.size() != vertices * 2 || mesh.indices.size() % 3)
            __builtin_trap();
        for (uint32_t i : mesh.indices)
            if (i >= vertices) __builtin_trap();
        if (mesh.texture >= int32_t(m.textures.size())) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gpu_init_null();
    model_file = fuzz::scratch_folder() + "/model.ltb";
    add_loose("Models/Props/Crate_A.ltb", model_file);
    add_loose("Models/Weapons/QV-AK47.ltb", model_file);
    add_skin("ModelTextures/Props/Crate_A.dtx", 1, kDtxBgra32);
    add_skin("ModelTextures/Props/Crate_A_Lid.dtx", 2, kDtxDxt1);
    add_skin("ModelTextures/Props/Crate_B.dtx", 3, kDtxDxt5);
    add_skin("ModelTextures/Weapons/AK47.dtx", 4, kDtxDxt3);
    add_skin("ModelTextures/Weapons/AK47_Mag.dtx", 5, kDtxBgra32);
    library.tables.entries["qv-ak47"] = TableEntry{"AK-47", {"ModelTextures\\Weapons\\AK47.dtx",
                                                             "ModelTextures\\Weapons\\AK47_Mag.dtx"}};
    rebuild_indexes(library);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_whole_file(model_file, data, size);
    const ModelSources sources{&library, nullptr, nullptr};
    LoadedModel model;
    load_model("Models/Props/Crate_A.ltb", "", model, sources);
    check(model);
    if (model.ok) {  // the same bytes fail under every name
        load_model("Models/Weapons/QV-AK47.ltb", "", model, sources);
        check(model);
        load_model("Models/Props/Crate_A.ltb", "ModelTextures/Props/Crate_B.dtx", model, sources);
        check(model);
    }
    clear_model(model);
    gpu_null_clear_calls();  // the null device's call record would only grow
    return 0;
}
