// [SECTION] Text helpers
// [SECTION] Similarity
// [SECTION] Per-model values
// [SECTION] Lookups
// [SECTION] The rules
#include "library/skin_rules.h"
#include "util/file_stem.h"
#include "formats/ascii.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

#include "library/asset_library.h"

// ---------------------------------------------------------------------------
// [SECTION] Text helpers
// ---------------------------------------------------------------------------
namespace {

using ascii::begins;
using ascii::contains;
using ascii::lower;
using ascii::upper;


std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        if (at == std::string::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string folder_of(const std::string& normalised) {
    size_t slash = normalised.rfind('/');
    return slash == std::string::npos ? std::string() : normalised.substr(0, slash);
}

}  // namespace

std::string skin_name_key(std::string_view text) {
    std::string s = ascii::lower(text);
    size_t at = s.find("m-motion");
    if (at != std::string::npos) s.erase(at, 8);
    std::string out;
    for (char c : s)
        if (is_alnum(c)) out.push_back(c);
    return out;
}

std::string model_texture_folder(const std::string& model_path) {
    std::string folder = folder_of(normalise_path(model_path));
    for (size_t at = folder.find("models/"); at != std::string::npos; at = folder.find("models/", at + 1)) {
        if (at == 0 || folder[at - 1] == '/') return folder.substr(0, at) + "modeltextures/" + folder.substr(at + 7);
    }
    if (folder == "models") return "modeltextures";
    return folder;
}

// ---------------------------------------------------------------------------
// [SECTION] Similarity
// ---------------------------------------------------------------------------
namespace {

// Longest common run of a and b: the first in a, then the first in b, among
// those of the greatest length. Returns its length (0 when none).
size_t longest_run(std::string_view a, std::string_view b, size_t& at_a, size_t& at_b) {
    size_t best = 0;
    at_a = at_b = 0;
    // run[j + 1]: length of the common run ending at a[i], b[j].
    std::vector<size_t> run(b.size() + 1, 0), prev(b.size() + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < b.size(); ++j) {
            run[j + 1] = a[i] == b[j] ? prev[j] + 1 : 0;
            if (run[j + 1] > best) {
                // A run ending later in a with the same length starts later in a,
                // so only a strictly longer run replaces the first one found;
                // scanning i then j finds, among runs ending at the same i, the
                // one starting first in b.
                best = run[j + 1];
                at_a = i + 1 - best;
                at_b = j + 1 - best;
            }
        }
        std::swap(run, prev);
    }
    return best;
}

}  // namespace

size_t ratcliff_obershelp_matches(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return 0;
    size_t ia = 0, ib = 0;
    size_t n = longest_run(a, b, ia, ib);
    if (n == 0) return 0;
    return n + ratcliff_obershelp_matches(a.substr(0, ia), b.substr(0, ib)) +
           ratcliff_obershelp_matches(a.substr(ia + n), b.substr(ib + n));
}

// ---------------------------------------------------------------------------
// [SECTION] Per-model values
// ---------------------------------------------------------------------------
namespace {

struct ModelFacts {
    std::string stem, STEM;
    std::string team = "BL";
    std::string prefix;
    std::string path, folder, texture_folder;
    bool first_person = false;
    bool arm_model = false;
    std::vector<int32_t> used_slots;
    const TableEntry* table_entry = nullptr;
};

ModelFacts model_facts(const AssetLibrary& library, const std::string& model_path,
                       const std::vector<SkinPiece>& pieces) {
    ModelFacts f;
    f.stem = file_stem(model_path);
    f.STEM = ascii::upper(f.stem);
    for (const std::string& token : split(f.STEM, '_')) {
        if (token == "BL" || token == "GR") f.team = token;
        if (token == "WOMAN") f.prefix = "WOMAN_";
    }
    f.path = normalise_path(model_path);
    f.folder = folder_of(f.path);
    f.texture_folder = model_texture_folder(model_path);
    f.first_person = contains(f.path, "/playerview/") && begins(f.STEM, "PV-");
    f.arm_model = contains(f.path, "/armmodel/");
    for (const SkinPiece& p : pieces) {
        if (f.first_person) {
            std::string name = ascii::lower(p.name);
            if (begins(name, "fview-h") || begins(name, "fview-a")) continue;
        }
        f.used_slots.push_back(p.slot);
    }
    std::sort(f.used_slots.begin(), f.used_slots.end());
    f.used_slots.erase(std::unique(f.used_slots.begin(), f.used_slots.end()), f.used_slots.end());

    std::string key = ascii::lower(f.stem);
    for (;;) {
        auto it = library.tables.entries.find(key);
        if (it != library.tables.entries.end()) {
            f.table_entry = &it->second;
            break;
        }
        size_t us = key.rfind('_');
        if (us == std::string::npos) break;
        std::string tail = key.substr(us + 1);
        if (tail != "bl" && tail != "gr" && tail != "woman") break;
        key.erase(us);
    }
    return f;
}

// ---------------------------------------------------------------------------
// [SECTION] Lookups
// ---------------------------------------------------------------------------
struct Lookups {
    const AssetLibrary& library;
    const ModelFacts& facts;

    // Texture of this name (without extension): the one in the model's
    // texture folder, else one under modeltextures/, else the first.
    int32_t find_named(const std::string& name) const {
        std::span<const uint32_t> named = textures_named(library, ascii::lower(name) + ".dtx");
        if (named.empty()) return -1;
        for (uint32_t i : named)
            if (folder_of(normalise_path(library.entries[i].path)) == facts.texture_folder) return int32_t(i);
        for (uint32_t i : named) {
            std::string p = normalise_path(library.entries[i].path);
            if (p.size() >= 14 && begins(p, "modeltextures/")) return int32_t(i);
        }
        return int32_t(named.front());
    }

    // The name cut back one '_' part at a time; stops below 4 characters.
    int32_t trim_find(const std::string& name) const {
        std::vector<std::string> parts = split(name, '_');
        for (size_t j = parts.size(); j >= 1; --j) {
            std::string joined = parts[0];
            for (size_t k = 1; k < j; ++k) joined += "_" + parts[k];
            if (joined.size() < 4) return -1;
            int32_t found = find_named(joined);
            if (found >= 0) return found;
        }
        return -1;
    }

    std::span<const uint32_t> folder_entries(const std::string& folder) const {
        return textures_in_folder(library, folder);
    }
};

// Tries candidates in order with find_named.
int32_t first_named(const Lookups& look, const std::vector<std::string>& candidates) {
    for (const std::string& c : candidates) {
        int32_t found = look.find_named(c);
        if (found >= 0) return found;
    }
    return -1;
}

bool is_shape_default_name(const std::string& name) {
    static const char* const prefixes[] = {"obj",     "object",      "box",  "cylinder", "sphere",
                                           "default", "polysurface", "mesh", "dummy"};
    std::string l = ascii::lower(name);
    for (const char* p : prefixes)
        if (begins(l, p)) return true;
    return false;
}

// Z without a final "_M" / "_F" (upper-case test), only when longer than 2.
std::string without_gender(const std::string& z) {
    if (z.size() > 2) {
        std::string tail = ascii::upper(z.substr(z.size() - 2));
        if (tail == "_M" || tail == "_F") return z.substr(0, z.size() - 2);
    }
    return z;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The rules
// ---------------------------------------------------------------------------
namespace {

// What the rules see of one slot.
struct Slot {
    const AssetLibrary& library;
    const ModelFacts& f;
    const Lookups& look;
    const std::vector<SkinPiece>& pieces;
    const ModelTextures& out;        // the slots before this one are chosen
    int32_t s = 0;
    std::vector<std::string> names;  // the pieces on this slot

    bool any_name(bool (*test)(const std::string& lower_name)) const {
        for (const std::string& n : names)
            if (test(ascii::lower(n))) return true;
        return false;
    }
    // The model's stem, with _BODY turned into _FACE / _HAIR for slots 1 and 2.
    std::string stem() const {
        std::string z = f.stem;
        if ((s == 1 || s == 2) && contains(f.STEM, "_BODY")) {
            size_t at = ascii::upper(z).find("_BODY");
            if (at != std::string::npos) z.replace(at, 5, s == 1 ? "_FACE" : "_HAIR");
        }
        return z;
    }
};

// A rule's verdict: an entry index or -1 when it decides the slot (a slot
// can be decided empty), nothing to leave the slot to the next rule.
using Verdict = std::optional<int32_t>;

Verdict found_or_next(int32_t found) { return found >= 0 ? Verdict(found) : std::nullopt; }

// 1. The game tables' skin for this slot's rank among the used slots.
Verdict rule_table_skin(const Slot& x) {
    const TableEntry* entry = x.f.table_entry;
    if (!entry || entry->skins.empty()) return std::nullopt;
    auto at = std::find(x.f.used_slots.begin(), x.f.used_slots.end(), x.s);
    if (at == x.f.used_slots.end()) return std::nullopt;
    size_t k = size_t(at - x.f.used_slots.begin());
    if (k >= entry->skins.size()) return std::nullopt;
    return found_or_next(find_texture_index(x.library, entry->skins[k]));
}

// 2. A slot no piece uses gets nothing.
Verdict rule_unused_slot(const Slot& x) {
    if (!x.pieces.empty() && x.names.empty()) return -1;
    return std::nullopt;
}

// 3. Hand and arm textures of arm models and first-person models.
Verdict rule_hands_and_arms(const Slot& x) {
    const ModelFacts& f = x.f;
    std::vector<std::string> candidates;
    if (f.arm_model) {
        std::string h;
        if (x.any_name([](const std::string& n) { return contains(n, "hand"); }))
            h = "HAND";
        else if (x.s == 0 && !x.any_name([](const std::string& n) { return contains(n, "arm"); }))
            h = "HAND";
        else
            h = "ARM";
        std::string stem2 = begins(f.STEM, "ARM_") ? f.stem.substr(4) : f.stem;
        candidates.push_back("FVIEW_" + h + "_" + stem2);
        for (const std::string& n : x.names)
            if (begins(ascii::upper(n), h + "_")) candidates.push_back(n);
        candidates.push_back(h + "_" + f.prefix + f.team);
    } else if (f.first_person) {
        if (x.any_name([](const std::string& n) { return begins(n, "fview-h"); }) || (x.s == 0 && x.pieces.empty())) {
            candidates.push_back("FVIEW_HAND_" + f.prefix + f.team);
            candidates.push_back("FVIEW_HAND_" + f.team);
        } else if (x.any_name([](const std::string& n) { return begins(n, "fview-a"); })) {
            candidates.push_back("FVIEW_ARM_" + f.prefix + f.team);
            candidates.push_back("FVIEW_ARM_" + f.team);
        }
    }
    return found_or_next(first_named(x.look, candidates));
}

// 4. The stem and its numbered variants, then the pieces' own names.
Verdict rule_stem_or_piece_name(const Slot& x) {
    const std::string z = x.stem();
    const std::string number = std::to_string(x.s);
    std::vector<std::string> candidates;
    if (!x.f.first_person && x.s >= 1) {
        candidates = {z + "_0" + number, z + "0" + number, z};
    } else if (x.f.first_person && x.s >= 3) {
        int32_t trimmed = x.look.trim_find(x.f.stem);
        if (trimmed >= 0) {
            std::string t = file_stem(x.library.entries[size_t(trimmed)].path);
            candidates = {t + "_01", t + "01", t + "_02", z};
        } else {
            candidates = {z};
        }
    } else {
        candidates = {z};
    }
    for (const std::string& n : x.names) candidates.push_back(n);
    return found_or_next(first_named(x.look, candidates));
}

// 5. The stem cut back at '_' (without a final _M / _F).
Verdict rule_stem_cut_back(const Slot& x) { return found_or_next(x.look.trim_find(without_gender(x.stem()))); }

// 6. First-person models, slot 3 and up: an earlier slot's texture (from slot 2 on).
Verdict rule_earlier_slot(const Slot& x) {
    if (!x.f.first_person || x.s < 3) return std::nullopt;
    int32_t earlier = -1;
    for (int32_t e = 2; e < x.s && earlier < 0; ++e) earlier = x.out[size_t(e)];
    return found_or_next(earlier);
}

// 7. The most similar texture name of the texture folder and its parent
// (not modeltextures itself), at least 0.72.
Verdict rule_similar_name(const Slot& x) {
    const ModelFacts& f = x.f;
    std::vector<uint32_t> pool;
    std::span<const uint32_t> own = x.look.folder_entries(f.texture_folder);
    pool.assign(own.begin(), own.end());
    size_t slash = f.texture_folder.rfind('/');
    if (slash != std::string::npos) {
        std::string parent = f.texture_folder.substr(0, slash);
        if (parent != "modeltextures") {
            std::span<const uint32_t> up = x.look.folder_entries(parent);
            pool.insert(pool.end(), up.begin(), up.end());
        }
    }
    std::vector<std::string> keys{skin_name_key(f.stem)};
    for (const std::string& n : x.names)
        if (!is_shape_default_name(n)) keys.push_back(skin_name_key(n));
    int32_t best_asset = -1;
    uint64_t best_num = 0, best_den = 1;  // best score as 2M / (la + lb)
    for (uint32_t asset : pool) {
        std::string b = skin_name_key(file_stem(x.library.entries[asset].path));
        if (b.empty()) continue;
        for (const std::string& a : keys) {
            if (a.empty()) continue;
            uint64_t num = 2 * ratcliff_obershelp_matches(a, b);
            uint64_t den = a.size() + b.size();
            if (num * best_den > best_num * den) {
                best_num = num;
                best_den = den;
                best_asset = int32_t(asset);
            }
        }
    }
    // Exact: 2M / (la + lb) >= 0.72  <=>  100 * 2M >= 72 * (la + lb).
    if (best_asset >= 0 && best_num * 100 >= 72 * best_den) return best_asset;
    return std::nullopt;
}

// 8. The folder's texture whose stem begins with the model's stem (the
// smallest such stem); the last rule, so it decides even when none does.
Verdict rule_stem_prefix(const Slot& x) {
    std::string p = ascii::lower(without_gender(x.f.stem));
    int32_t chosen = -1;
    std::string chosen_stem;
    {
        for (uint32_t asset : x.look.folder_entries(x.f.texture_folder)) {
            std::string st = ascii::lower(file_stem(x.library.entries[asset].path));
            if (!begins(st, p)) continue;
            if (chosen < 0 || st < chosen_stem) {
                chosen = int32_t(asset);
                chosen_stem = std::move(st);
            }
        }
    }
    return chosen;
}

// The rules in the order they are tried, indexed by SkinRule.
constexpr Verdict (*kRules[])(const Slot&) = {
    rule_table_skin,   rule_unused_slot,  rule_hands_and_arms, rule_stem_or_piece_name,
    rule_stem_cut_back, rule_earlier_slot, rule_similar_name,  rule_stem_prefix,
};
static_assert(std::size(kRules) == size_t(SkinRule::stem_prefix) + 1, "one rule per SkinRule");

}  // namespace

ModelTextures choose_model_textures(const AssetLibrary& library, const std::string& model_path,
                                    const std::vector<SkinPiece>& pieces, std::vector<SkinRule>* decided_by) {
    int32_t largest = 0;
    for (const SkinPiece& p : pieces) largest = std::max(largest, p.slot);
    const size_t count = size_t(std::min(largest, 15)) + 1;
    ModelTextures out(count, -1);
    if (decided_by) decided_by->assign(count, SkinRule::stem_prefix);

    const ModelFacts f = model_facts(library, model_path, pieces);
    const Lookups look{library, f};

    for (size_t slot = 0; slot < count; ++slot) {
        Slot x{library, f, look, pieces, out, int32_t(slot), {}};
        for (const SkinPiece& p : pieces)
            if (p.slot == x.s) x.names.push_back(p.name);
        for (size_t rule = 0; rule < std::size(kRules); ++rule) {
            Verdict v = kRules[rule](x);
            if (!v) continue;
            out[slot] = *v;
            if (decided_by) (*decided_by)[slot] = SkinRule(rule);
            break;
        }
    }
    return out;
}
