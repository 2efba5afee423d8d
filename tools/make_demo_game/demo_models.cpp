// The demo game's LTB models: two props (a crate and a barrel), two world
// weapons ("QV-" models), a first-person weapon with hands, and a character
// whose mesh is skinned to a small skeleton.
//
// Each model's pieces and texture slots are chosen so that the game's naming
// rules find its skins (see docs/demo-game.md).
#include <cmath>

#include "demo_game.h"
#include "fixtures/ltb_writer.h"

namespace demo {
namespace {

using fixtures::LtbFixture;
using fixtures::LtbFixtureMesh;
using fixtures::LtbFixturePiece;

void append(LtbFixtureMesh& to, const LtbFixtureMesh& from) {
    const uint16_t base = uint16_t(to.vertices.size());
    to.vertices.insert(to.vertices.end(), from.vertices.begin(), from.vertices.end());
    for (uint16_t i : from.indices) to.indices.push_back(uint16_t(base + i));
}

LtbFixtureMesh boxes(std::initializer_list<std::pair<Vec3, Vec3>> list) {
    LtbFixtureMesh mesh = fixtures::ltb_box_mesh(list.begin()->first, list.begin()->second);
    for (auto it = list.begin() + 1; it != list.end(); ++it) append(mesh, fixtures::ltb_box_mesh(it->first, it->second));
    return mesh;
}

// An upright drum: sides, top and bottom caps, normals facing out.
LtbFixtureMesh drum(float radius, float height, int sides) {
    LtbFixtureMesh mesh;
    const float pi = 3.14159265f;
    for (int i = 0; i <= sides; ++i) {
        float a = 2 * pi * i / sides, c = std::cos(a), s = std::sin(a);
        for (float y : {0.0f, height}) {
            fixtures::LtbFixtureVertex v;
            v.position = {radius * c, y, radius * s};
            v.normal = {c, 0, s};
            v.u = float(i) / sides;
            v.v = y > 0 ? 0 : 1;
            mesh.vertices.push_back(v);
        }
    }
    for (int i = 0; i < sides; ++i) {
        uint16_t b = uint16_t(i * 2);
        for (uint16_t k : {0, 1, 3, 0, 3, 2}) mesh.indices.push_back(uint16_t(b + k));
    }
    for (float y : {0.0f, height}) {
        const uint16_t centre = uint16_t(mesh.vertices.size());
        fixtures::LtbFixtureVertex v;
        v.position = {0, y, 0};
        v.normal = {0, y > 0 ? 1.0f : -1.0f, 0};
        v.u = v.v = 0.5f;
        mesh.vertices.push_back(v);
        for (int i = 0; i < sides; ++i) {
            float a = 2 * pi * i / sides;
            v.position = {radius * std::cos(a), y, radius * std::sin(a)};
            v.u = 0.5f + 0.5f * std::cos(a), v.v = 0.5f + 0.5f * std::sin(a);
            mesh.vertices.push_back(v);
        }
        for (int i = 0; i < sides; ++i) {
            uint16_t a = uint16_t(centre + 1 + i), b = uint16_t(centre + 1 + (i + 1) % sides);
            mesh.indices.push_back(centre);
            mesh.indices.push_back(y > 0 ? b : a);
            mesh.indices.push_back(y > 0 ? a : b);
        }
    }
    return mesh;
}

LtbFixturePiece piece(std::string name, int32_t slot, LtbFixtureMesh mesh) {
    LtbFixturePiece p;
    p.name = std::move(name);
    p.texture_slot = slot;
    p.mesh = std::move(mesh);
    return p;
}

LtbFixture model(std::vector<LtbFixturePiece> pieces, std::vector<std::string> node_names = {"Scene Root"}) {
    LtbFixture f;
    f.pieces = std::move(pieces);
    std::vector<int32_t> parents;
    for (size_t i = 0; i < node_names.size(); ++i) parents.push_back(int32_t(i) - 1);  // a chain
    f.nodes = fixtures::ltb_nodes_from_parents(parents, node_names);
    return f;
}

ArchiveFile ltb(std::string folder, std::string name, const LtbFixture& f, bool lzma = false) {
    return {std::move(folder), std::move(name), "LTB", fixtures::write_ltb(f).bytes, lzma};
}

// An AK-style rifle along +x: receiver, barrel and stock in one piece, the
// magazine in another.
std::vector<LtbFixturePiece> rifle(const std::string& body, int body_slot, const std::string& mag, int mag_slot) {
    return {piece(body, body_slot,
                  boxes({{{-10, 0, -2}, {24, 7, 2}}, {{24, 3, -1}, {58, 6, 1}}, {{-34, -2, -2}, {-10, 6, 2}}})),
            piece(mag, mag_slot, boxes({{{2, -14, -1.5f}, {10, 0, 1.5f}}}))};
}

// A character: the body (legs and torso) skinned to the pelvis and spine,
// the head to the head node. Skeletal meshes, one node set per box.
LtbFixture character() {
    LtbFixtureMesh body = boxes({{{-12, 0, -6}, {12, 48, 6}}, {{-16, 48, -8}, {16, 92, 8}}});
    body.kind = fixtures::LtbMeshKind::skeletal;
    body.node_sets = {{0, 24, {1, 255, 255, 255}}, {24, 24, {2, 255, 255, 255}}};
    LtbFixtureMesh head = boxes({{{-7, 92, -7}, {7, 108, 7}}});
    head.kind = fixtures::LtbMeshKind::skeletal;
    head.node_sets = {{0, 24, {3, 255, 255, 255}}};
    return model({piece("body", 0, body), piece("head", 1, head)},
                 {"Scene Root", "Bip01 Pelvis", "Bip01 Spine", "Bip01 Head"});
}

}  // namespace

std::vector<ArchiveFile> models() {
    std::vector<ArchiveFile> out;
    out.push_back(ltb("Models/Props", "Crate01", model({piece("crate", 0, fixtures::ltb_box_mesh({-32, 0, -32}, {32, 64, 32}))})));
    out.push_back(ltb("Models/Props", "Barrel01", model({piece("barrel", 0, drum(24, 80, 12))})));
    out.push_back(ltb("Models/Weapons", "QV-AK47", model(rifle("body", 0, "mag", 1), {"Weapon_Root"})));
    out.push_back(ltb("Models/Weapons", "QV-M4A1", model(rifle("body", 0, "mag", 0), {"Weapon_Root"})));
    std::vector<LtbFixturePiece> pv = rifle("ak47", 1, "ak47_mag", 2);
    pv.insert(pv.begin(), piece("fview-hands", 0, boxes({{{-8, -10, -10}, {4, -2, -2}}, {{16, -8, 2}, {28, 0, 10}}})));
    out.push_back(ltb("Models/PlayerView", "PV-AK47", model(std::move(pv), {"Weapon_Root", "Hand_R", "Hand_L"})));
    // The character is stored LZMA-packed.
    out.push_back(ltb("Models/Character/Swat", "Swat_BODY", character(), true));
    return out;
}

}  // namespace demo
