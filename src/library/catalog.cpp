// Asset catalog.
//
// [SECTION] Names and text helpers
// [SECTION] Classification
// [SECTION] Groups per category
// [SECTION] Table names
// [SECTION] Trees: filing, sorting, collapsing
#include "library/catalog.h"
#include "util/file_stem.h"
#include "formats/ascii.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "library/asset_library.h"

namespace {

// [SECTION] Names and text helpers ---------------------------------------------------

const char* const kNames[kCategoryCount] = {"Maps",     "Weapons",  "Characters", "Gear",      "Props",
                                            "Effects",  "Textures", "Sounds",     "Game data", "Shaders"};
// Indexed by category number in the same order as kNames, so both tables must keep the same length
// and order.
const char* const kDescriptions[kCategoryCount] = {
    "Levels in 3D, with textures, lighting, spawns and cameras",
    "First-person and world weapon models, posed by their own animations",
    "Mercenaries, first-person arms, AI and bosses",
    "Hats, masks, backpacks, pouches and other attachments",
    "Items, mode props and everything else with a mesh",
    "Effect meshes (muzzle flashes, trails, auras)",
    "Every DTX texture, sorted by what uses it",
    "Sound effects, voices and music",
    "Decrypted weapon, mode and skill tables",
    "Compiled FXO shaders: every program, its size and its parameter names",
};

using ascii::begins;
using ascii::lower;
using ascii::upper;
bool has(std::string_view s, std::string_view part) { return ascii::contains(s, part); }

// What the group rules look at, worked out once per entry.
struct Names {
    // The rules compare lpath only against lower-case text.
    std::string stem, STEM, lpath;
    // Every non-empty path segment before the last separator, so doubled or leading separators add
    // nothing; for "models//weapons/ak47.ltb" this holds {"models", "weapons"}.
    std::vector<std::string> folders;

    explicit Names(const AssetRef& e) {
        stem = file_stem(e.path);
        STEM = ascii::upper(stem);
        lpath = normalise_path(e.path);
        std::string part;
        for (char c : e.path) {
            if (c == '/' || c == '\\') {
                if (!part.empty()) folders.push_back(part);
                part.clear();
            } else {
                part.push_back(c);
            }
        }
        // `part` is the file name itself.
    }

    // Finds the first folder whose lower-case form equals `name`, which must itself be lower-case,
    // and returns the prettied folder after it. The last folder is never matched, because it has
    // no follower. For example, {"Models", "Character", "Fox"} with "character" gives "Fox"; no
    // match gives an empty string.
    std::string after(const char* name) const {
        for (size_t i = 0; i + 1 < folders.size(); ++i)
            if (ascii::lower(folders[i]) == name) return catalog_pretty(folders[i + 1]);
        return {};
    }
    // Adds the slash only when a folder was found, so callers can append this to a fixed group and
    // get either a nested group or the bare one.
    std::string slash_after(const char* name) const {
        std::string a = after(name);
        return a.empty() ? a : "/" + a;
    }
    std::string second_folder() const { return folders.size() >= 2 ? "/" + catalog_pretty(folders[1]) : ""; }
};

// [SECTION] Groups per category ----------------------------------------------------------

std::string map_group(const Names& n) {
    // Tested in order against the upper-case stem, and the first prefix that matches wins.
    static const std::pair<const char*, const char*> kPrefixes[] = {
        {"TM_", "Team match"},          {"TMDM_", "Team deathmatch"},  {"TD_", "Team deathmatch"},
        {"TDEM_", "Elimination"},       {"EM_", "Elimination"},        {"GM", "Ghost mode"},
        {"ESC_", "Escape"},             {"NANO", "Mutation / Nano"},   {"AI", "PvE / AI"},
        {"ARCADE_", "Arcade"},          {"CFS_", "CFS (competitive)"}, {"KNIFE", "Knife"},
        {"JUMP", "Jump / parkour"},     {"BLOCK_RUSH", "Rush"},        {"SUPERRUSH", "Rush"},
        {"SS_", "Super soldier"},       {"WAVE_", "Wave"},             {"DM_", "Free for all"},
        {"OPENING_", "Cutscenes"},
    };
    for (const auto& [prefix, group] : kPrefixes)
        if (begins(n.STEM, prefix)) return group;
    // When no prefix matches, substrings anywhere in the stem are tried, still first match wins.
    // For example, "FACTORY_TD" gives "Team deathmatch".
    const std::string& s = n.STEM;
    if (has(s, "_TD") || has(s, "TD_")) return "Team deathmatch";
    if (has(s, "_TM") || has(s, "TM2")) return "Team match";
    if (has(s, "_KM") || has(s, "KNIFE")) return "Knife";
    if (has(s, "_CAM") || has(s, "CAMERA") || has(s, "CUTSCENE")) return "Cutscenes";
    return "Other";
}

// Groups weapon models by the first word of the stem, once a player-view "PV"/"QV" prefix of three
// characters is dropped.
std::string weapon_key(const Names& n) {
    std::string s = n.stem;
    if (begins(n.STEM, "PV-") || begins(n.STEM, "QV-") || begins(n.STEM, "PV_") || begins(n.STEM, "QV_"))
        s = s.substr(3);
    const char* seps = "_- ";
    size_t cut = s.find_first_of(seps);
    if (cut != std::string::npos) {
        // A separator at index 0 or 1 would leave at most one character, so the key runs to the
        // second separator instead. "M_4A1_x" keeps "M_4A1", while "PV_AK47_Gold" becomes
        // "AK47_Gold" and then "AK47". With no second separator the whole string stays.
        if (cut < 2) {
            size_t next = s.find_first_of(seps, cut + 1);
            if (next != std::string::npos) s.erase(next);
        } else {
            s.erase(cut);
        }
    }
    s = ascii::upper(s);
    // An empty key, as from the stem "PV_", files under "OTHER".
    return s.empty() ? "OTHER" : s;
}

// The rules are tried in order, so arms and animation sets take precedence over the body and AI
// tests.
std::string character_group(const Names& n) {
    if (has(n.lpath, "/armmodel/")) return "First-person arms";
    if (has(n.STEM, "M-MOTION")) return "Animation sets";
    // The index found in the upper-case copy is applied to the original stem, so "fox_body_01"
    // gives "Mercenaries/Fox".
    if (size_t body = n.STEM.find("_BODY"); body != std::string::npos)
        return "Mercenaries/" + catalog_pretty(n.stem.substr(0, body));
    const std::string& p = n.lpath;
    // "/ai" matches any folder whose name begins with "ai", not only one named "ai".
    if (has(p, "/aimode/") || has(p, "ai_boss") || has(p, "aiboss") || has(p, "elitepve") || has(p, "/ai") ||
        has(p, "/nano") || begins(n.STEM, "AI"))
        return "AI and bosses" + n.slash_after("character");
    std::string a = n.after("character");
    return a.empty() ? "Other" : "Other/" + a;
}

// Sleeve decals are tested before the pvitem rule, so decals under models/pvitem still land in
// their own group.
std::string gear_group(const Names& n) {
    if (has(n.lpath, "/acc_sd/")) return "First-person items/Sleeve decals";
    if (has(n.lpath, "models/pvitem/")) return "First-person items" + n.slash_after("pvitem");
    std::string g = n.after("socketitem");
    // `g` is already prettied ("Basic"), hence the lower-casing before comparing; sets under it
    // nest by the folder that follows "basic".
    if (ascii::lower(g) == "basic") return "Mercenary sets" + n.slash_after("basic");
    return g.empty() ? "Other" : g;
}

// The first rule that matches wins, so the specific UI folders must stay ahead of the general
// "ui/" and "map" tests below.
std::string texture_group(const Names& n) {
    const std::string& p = n.lpath;
    if (begins(p, "ui/itemicon/")) return "Item icons/Small" + n.slash_after("itemicon");
    if (begins(p, "ui/bigitemicon/")) return "Item icons/Large" + n.slash_after("bigitemicon");
    // Kill-mark words count anywhere in the path. The folder after "customkillmark" is preferred
    // to the one after "mark".
    if (has(p, "killmark") || has(p, "kill_mark") || begins(p, "ui/mark/")) {
        std::string a = n.after("customkillmark");
        if (a.empty()) a = n.after("mark");
        return a.empty() ? "Kill marks" : "Kill marks/" + a;
    }
    if (begins(p, "ui/namecard/")) return "Name cards" + n.slash_after("namecard");
    if (begins(p, "ui/spray/")) return "Sprays" + n.slash_after("spray");
    if (begins(p, "ui/achieve/")) return "Achievements" + n.slash_after("achieve");
    if (begins(p, "ui/mapicon/")) return "Map icons" + n.slash_after("mapicon");
    if (begins(p, "ui/ui_loadingscreen/")) return "Loading screens" + n.slash_after("ui_loadingscreen");
    if (begins(p, "clanmark/")) return "Clan marks" + n.second_folder();
    if (has(p, "modeltextures/weapons/") || has(p, "modeltextures/playerview/"))
        return std::string("Weapons") + (has(p, "/playerview/") ? "/First person" : "/World models");
    if (has(p, "modeltextures/character/")) return "Characters" + n.slash_after("character");
    if (has(p, "modeltextures/socketitem/") || has(p, "modeltextures/pvitem/"))
        return "Gear" + (has(p, "socketitem") ? n.slash_after("socketitem") : n.slash_after("pvitem"));
    // Matches a path beginning with "map" or any folder beginning with "map"; "ui/mapicon/" has
    // already been taken above.
    if (begins(p, "map") || has(p, "/map")) return "Maps" + n.second_folder();
    if (has(p, "tex/ui/") || begins(p, "ui/") || has(p, "/ui/")) return "Interface" + n.slash_after("ui");
    if (begins(p, "fx")) return "Effects" + n.second_folder();
    if (begins(p, "modeltextures")) return "Models" + n.second_folder();
    // Falls back to the first folder, for example "Other/Sound".
    return n.folders.empty() ? "Other" : "Other/" + catalog_pretty(n.folders[0]);
}

// Joins at most the first three prettied folders, so {"sound", "voice", "radio", "en"} gives
// "Sound/Voice/Radio".
std::string folder_group(const Names& n) {
    if (n.folders.empty()) return "Other";
    std::string g;
    for (size_t i = 0; i < n.folders.size() && i < 3; ++i) {
        if (i) g += "/";
        g += catalog_pretty(n.folders[i]);
    }
    return g;
}

// [SECTION] Table names ------------------------------------------------------------------

std::string table_name_of(const AssetRef& e, const GameTables& tables) {
    // Only LTB models of weapons and characters get a table name; every other entry gets an empty
    // string.
    if (e.ext != "LTB" || (e.category != kCategoryWeapons && e.category != kCategoryCharacters)) return {};
    Names n(e);
    std::string key = ascii::lower(n.stem);
    auto it = tables.entries.find(key);
    // When the exact lower-case stem is not found, one trailing "_bl", "_gr" or "_woman" is
    // stripped and the lookup is retried, so "ak47_gr" finds "ak47".
    if (it == tables.entries.end()) {
        size_t us = key.rfind('_');
        if (us == std::string::npos) return {};
        std::string tail = key.substr(us + 1);
        if (tail != "bl" && tail != "gr" && tail != "woman") return {};
        it = tables.entries.find(key.substr(0, us));
        if (it == tables.entries.end()) return {};
    }
    return it->second.name;
}

// [SECTION] Groups per folder ------------------------------------------------------------

// The part of a path after its last separator, and the part before it.
std::string_view name_part(std::string_view path) {
    // "a/b/c.dtx" gives "c.dtx"; a path with no separator is all name.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}
// "a/b/c.dtx" gives "a/b"; a path with no separator has an empty folder.
std::string_view folder_part(std::string_view path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

// Only `text` is lowered, so `lower_part` must already be lower-case; an empty `lower_part` always
// matches.
bool contains_lower(std::string_view text, std::string_view lower_part) {
    if (text.size() < lower_part.size()) return false;
    for (size_t i = 0; i + lower_part.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < lower_part.size() && lower(text[i + k]) == lower_part[k]) ++k;
        if (k == lower_part.size()) return true;
    }
    return false;
}

// Whether the group rules give every entry of this category in `folder`
// the same group, whatever its file name: true when they read only the
// folders, and the folder holds more than separators and dots (which the
// rules skip, so the name would be read from its start). Maps, weapons and
// characters are grouped by their names; a texture by its folder unless its
// name holds a kill-mark word or begins with "map", which the texture rules
// test on the whole path.
bool grouped_by_folder(int category, std::string_view folder, std::string_view name) {
    if (category == kCategoryMaps || category == kCategoryWeapons || category == kCategoryCharacters) return false;
    if (folder.find_first_not_of("/\\.") == std::string_view::npos) return false;
    if (category == kCategoryTextures) {
        if (contains_lower(name, "killmark") || contains_lower(name, "kill_mark")) return false;
        if (name.size() >= 3 && lower(name[0]) == 'm' && lower(name[1]) == 'a' && lower(name[2]) == 'p') return false;
    }
    return true;
}

// [SECTION] Trees: filing, sorting, collapsing ---------------------------------------------

void finish(CatalogNode& node, const std::vector<AssetRef>& entries) {
    // Sorts children by lower-case name, with a child named exactly "Other" placed last. A comes
    // first only when b is "Other" and a is not.
    std::vector<std::pair<std::string, CatalogNode>> keyed;
    keyed.reserve(node.children.size());
    for (CatalogNode& c : node.children) keyed.emplace_back(ascii::lower(c.name), std::move(c));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        bool ao = a.second.name == "Other", bo = b.second.name == "Other";
        if (ao != bo) return bo;
        return a.first < b.first;
    });
    node.children.clear();
    // The children were moved out into `keyed`, so the cleared vector is refilled in sorted order.
    for (auto& k : keyed) node.children.push_back(std::move(k.second));

    // By lower-case name (bytes compared unsigned), then in entry order
    // (groups that differ only in case share a node, and their entries were
    // gathered group by group). The first eight lower-case bytes, read as
    // one big-endian number (zeros past the end), decide most comparisons;
    // where that agrees the names are compared in full.
    struct File {
        uint64_t head;
        std::string_view name;
        int entry;
    };
    std::vector<File> files;
    files.reserve(node.entries.size());
    for (int i : node.entries) {
        const std::string_view name = name_part(entries[static_cast<size_t>(i)].path);
        uint64_t head = 0;
        for (size_t k = 0; k < 8; ++k)
            head = (head << 8) | (k < name.size() ? static_cast<unsigned char>(lower(name[k])) : 0u);
        files.push_back(File{head, name, i});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
        if (a.head != b.head) return a.head < b.head;
        const size_t n = std::min(a.name.size(), b.name.size());
        // Equal heads mean the first eight bytes already agree, so the comparison resumes at byte
        // eight.
        for (size_t k = 8; k < n; ++k) {
            const auto x = static_cast<unsigned char>(lower(a.name[k]));
            const auto y = static_cast<unsigned char>(lower(b.name[k]));
            if (x != y) return x < y;
        }
        // When one name is a prefix of the other, the shorter sorts first.
        if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
        // Breaking the final tie on entry index makes the order deterministic, even though
        // std::sort is not stable.
        return a.entry < b.entry;
    });
    for (size_t i = 0; i < files.size(); ++i) node.entries[i] = files[i].entry;
    node.entries.shrink_to_fit();

    // The count is this node's own entries plus every descendant's count, so it is summed only
    // after each child is finished.
    node.count = static_cast<int>(node.entries.size());
    for (CatalogNode& c : node.children) {
        finish(c, entries);
        node.count += c.count;
    }
    // Merges a node that has no entries with its only child, as long as that child has children of
    // its own; names join with "/", and the root's empty name simply takes the child's name. Leaf
    // children are never merged, so files keep their own node. The count needs no update, since it
    // already equals the child's.
    while (node.entries.empty() && node.children.size() == 1 && !node.children[0].children.empty()) {
        CatalogNode child = std::move(node.children[0]);
        node.name = node.name.empty() ? child.name : node.name + "/" + child.name;
        node.children = std::move(child.children);
        node.entries = std::move(child.entries);
    }
}

}  // namespace

// Mixed-case text keeps its case. All-upper or all-lower text gets each word capitalised and the
// rest lowered, a word starting after a space, '-' or '_'. Underscores then become spaces, so
// "AK47_GOLD" gives "Ak47 Gold" and "pv-item" gives "Pv-Item".
std::string catalog_pretty(const std::string& text) {
    bool has_lower = false, has_upper = false;
    for (char c : text) {
        has_lower |= (c >= 'a' && c <= 'z');
        has_upper |= (c >= 'A' && c <= 'Z');
    }
    std::string out = text;
    if (!(has_lower && has_upper)) {
        for (size_t i = 0; i < out.size(); ++i) {
            bool start = i == 0 || out[i - 1] == ' ' || out[i - 1] == '-' || out[i - 1] == '_';
            out[i] = start ? upper(out[i]) : lower(out[i]);
        }
    }
    for (char& c : out)
        if (c == '_') c = ' ';
    return out;
}

const char* category_name(int category) {
    // Out-of-range categories give an empty string rather than reading past the table.
    return category >= 0 && category < kCategoryCount ? kNames[category] : "";
}

const char* category_description(int category) {
    return category >= 0 && category < kCategoryCount ? kDescriptions[category] : "";
}

// [SECTION] Classification ------------------------------------------------------------------

int classify_file(std::string_view x, std::string_view path, uint32_t size, bool loose) {
    // `x` is compared with upper-case extensions. A DAT file counts as a map only when loose, of
    // size zero, or at least 65536 bytes; otherwise it is left unclassified.
    if (x == "DAT") return loose || size == 0 || size >= 65536 ? kCategoryMaps : -1;
    if (x == "DTX" || is_picture_extension(x)) return kCategoryTextures;
    if (x == "WAV" || x == "MP3" || x == "OGG" || x == "FSB" || x == "FEV" || x == "BANK") return kCategorySounds;
    if (x == "ENC" || x == "NUT" || x == "CFT") return kCategoryGameData;
    if (x == "FXO") return kCategoryShaders;
    // The path tests are ordered: anything under "fx" is an effect, even if it also sits under a
    // model folder.
    if (x == "LTB") {
        std::string p = normalise_path(path);
        if (begins(p, "fx")) return kCategoryEffects;
        if (has(p, "/armmodel/") || has(p, "models/character/")) return kCategoryCharacters;
        if (has(p, "models/socketitem/") || has(p, "models/pvitem/") || has(p, "/acc_sd/")) return kCategoryGear;
        if (has(p, "models/playerview/") || has(p, "models/weapons/")) return kCategoryWeapons;
        return kCategoryProps;
    }
    // -1 means no category, and classify then leaves the entry untouched.
    return -1;
}

// Returns false and keeps the old category when the file is not recognised.
bool classify(AssetRef& e) {
    const int category = classify_file(e.ext.str(), e.path, e.size, e.loose);
    if (category < 0) return false;
    e.category = category;
    return true;
}

// Groups are "/"-separated paths that rebuild turns into nested tree nodes.
std::string group_of(const AssetRef& e) {
    Names n(e);
    switch (e.category) {
        case kCategoryMaps: return map_group(n);
        case kCategoryWeapons:
            // For example, a player-view rifle gives "First person/AK47".
            return std::string(has(n.lpath, "models/playerview/") ? "First person" : "World models") + "/" +
                   weapon_key(n);
        case kCategoryCharacters: return character_group(n);
        case kCategoryGear: return gear_group(n);
        case kCategoryProps: {
            std::string a = n.after("models");
            return a.empty() ? "Other" : a;
        }
        case kCategoryEffects:
            // Effects group by their second folder, then their first, and otherwise fall back to
            // "Effects".
            if (n.folders.size() >= 2) return catalog_pretty(n.folders[1]);
            if (n.folders.size() == 1) return catalog_pretty(n.folders[0]);
            return "Effects";
        case kCategoryTextures: return texture_group(n);
        // Sounds, game data, shaders and any other category group by their leading folders.
        default: return folder_group(n);
    }
}

void rebuild(AssetLibrary& library) {
    // Clears every category's tree and count before refiling all entries.
    for (CatalogCategory& c : library.catalog.categories) c = CatalogCategory{};
    // One shared text per distinct group and table name; the entries of
    // each distinct (category, group) are gathered first and filed into the
    // tree once per group, not once per entry.
    struct Filing {
        int category;
        std::string group;
        std::vector<int> entries;
    };
    std::vector<Filing> filings;  // in the order their groups first appear
    std::unordered_map<std::string, size_t> filing_of[kCategoryCount];
    std::unordered_map<std::string, SharedText> table_names;
    // Entries of one folder mostly follow each other (archives list them
    // folder by folder), so the last folder filed per category is kept with
    // its filing: the rules run once per folder run, not once per entry.
    struct LastFolder {
        std::string_view folder;
        size_t filing = SIZE_MAX;
    };
    LastFolder last[kCategoryCount];
    for (size_t i = 0; i < library.entries.size(); ++i) {
        AssetRef& e = library.entries[i];
        // Any out-of-range category, including -1, is forced into the valid range and written
        // back, so every entry is filed somewhere.
        int cat = std::clamp<int>(e.category, 0, kCategoryCount - 1);
        e.category = cat;
        ++library.catalog.categories[cat].count;
        const std::string_view path = e.path;
        const std::string_view folder = folder_part(path);
        const bool by_folder = grouped_by_folder(cat, folder, name_part(path));
        size_t filing;
        // The cached filing is reused only for the same category and the same folder text, and
        // only when the name cannot change the group.
        if (by_folder && last[cat].filing != SIZE_MAX && last[cat].folder == folder) {
            filing = last[cat].filing;
        } else {
            std::string group = group_of(e);
            // A new group gets the next filing index, and its filing is appended in the same step,
            // so indices match positions.
            auto [f, fresh] = filing_of[cat].try_emplace(group, filings.size());
            if (fresh) filings.push_back(Filing{cat, std::move(group), {}});
            filing = f->second;
            if (by_folder) last[cat] = LastFolder{folder, filing};
        }
        filings[filing].entries.push_back(static_cast<int>(i));
        // Entries whose table name has the same text share a single SharedText. An entry without a
        // table name is reset to an empty one, so no stale name survives a rebuild.
        if (std::string table = table_name_of(e, library.tables); !table.empty()) {
            auto [t, new_name] = table_names.try_emplace(table);
            if (new_name) t->second = SharedText(std::move(table));
            e.table_name = t->second;
        } else {
            e.table_name = SharedText();
        }
    }
    // Child lookup while filing: lower-case path of the child -> its index in its parent.
    std::unordered_map<std::string, size_t> lookup[kCategoryCount];
    for (Filing& filing : filings) {
        // One text is shared by all entries of the filing.
        const SharedText text(filing.group);
        for (int i : filing.entries) library.entries[static_cast<size_t>(i)].group = text;
        CatalogNode* node = &library.catalog.categories[filing.category].root;
        std::string key;
        size_t start = 0;
        const std::string& g = filing.group;
        // Empty segments are skipped, so "a//b" or a leading slash create no unnamed nodes, and an
        // empty group files its entries on the root itself.
        while (start <= g.size()) {
            size_t end = g.find('/', start);
            if (end == std::string::npos) end = g.size();
            if (end > start) {
                std::string part = g.substr(start, end - start);
                key += "/" + ascii::lower(part);
                auto [it, fresh] = lookup[filing.category].emplace(key, node->children.size());
                if (fresh) node->children.push_back(CatalogNode{part, {}, {}, 0});
                // The node is reached by index, since the stored indices stay valid while children
                // are only appended. finish reorders children, which is why it runs only after all
                // filing.
                node = &node->children[it->second];
            }
            start = end + 1;
        }
        // Groups that differ only in case land on one node; their entries are appended group by
        // group, which the sort in finish relies on when breaking ties by entry order.
        if (node->entries.empty()) node->entries = std::move(filing.entries);
        else node->entries.insert(node->entries.end(), filing.entries.begin(), filing.entries.end());
    }
    for (CatalogCategory& c : library.catalog.categories) finish(c.root, library.entries);
}
