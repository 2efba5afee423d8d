// Model skin rules: which texture the game puts on each texture slot of a
// model.
//
// Game models do not name their textures. The game picks them from the
// model's file name, its folder, its team (BL or GR), its gender, the weapon
// or character tables and a few naming habits. `choose_model_textures` runs
// those rules: for every slot an ordered list of attempts, the first that
// finds a texture wins:
//   1. the game tables' skin for the slot (by the slot's rank among the used
//      slots);
//   2. a slot no piece uses gets nothing;
//   3. hand and arm textures of first-person and arm models;
//   4. the model's stem (with _BODY turned into _FACE / _HAIR for slots 1 and
//      2, and numbered variants), then the pieces' own names;
//   5. the stem cut back at '_' (without a final _M / _F);
//   6. first-person models, slot 3 and up: an earlier slot's texture;
//   7. the most similar texture name of the model's texture folder
//      (Ratcliff-Obershelp similarity, at least 0.72);
//   8. the texture of that folder whose stem starts with the model's stem.
//
// Everything is a lookup in the asset library (its texture name and folder
// indexes, find_texture) and its game tables; nothing else is read. Pure
// otherwise; safe on any thread while the library is not being replaced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct AssetLibrary;

// One piece of a model as the rules see it: its name and its texture slot
// (0 to 15, see lodesdk::usable_texture_slot).
struct SkinPiece {
    std::string name;
    int32_t slot = 0;
};

// One entry per slot: an asset library entry index, or -1 for none. The size
// is min(largest slot, 15) + 1, at least 1.
using ModelTextures = std::vector<int32_t>;

// The rules above, in the order they are tried.
enum class SkinRule : uint8_t {
    table_skin,          // 1
    unused_slot,         // 2
    hands_and_arms,      // 3
    stem_or_piece_name,  // 4
    stem_cut_back,       // 5
    earlier_slot,        // 6
    similar_name,        // 7
    stem_prefix,         // 8 (also when it finds nothing)
};

// Chooses the texture of every slot of the model at `model_path` (a path as
// the asset library keeps it) with pieces `pieces`. `decided_by`, when
// given, receives the rule that decided each slot.
ModelTextures choose_model_textures(const AssetLibrary& library, const std::string& model_path,
                                    const std::vector<SkinPiece>& pieces,
                                    std::vector<SkinRule>* decided_by = nullptr);

// --- helpers the rules are built from (exposed for tests) --------------------

// Characters matched by the Ratcliff-Obershelp procedure: the longest common
// run (the first in a, then in b), plus the matches found the same way left
// and right of it.
size_t ratcliff_obershelp_matches(std::string_view a, std::string_view b);

// Lower case, the first "m-motion" removed, only letters and digits kept.
std::string skin_name_key(std::string_view text);

// The folder the model's textures are expected in: the model's folder with
// the first "models/" (at its start or after a '/') replaced by
// "modeltextures/"; "models" alone becomes "modeltextures".
std::string model_texture_folder(const std::string& model_path);
