// Asset catalog: the ten categories, classification of indexed files, each
// entry's group (its folder-like place in the browser) and table name, and
// the group trees the browser shows.
//
// `classify` runs while a library is built and decides whether a file is
// indexed at all; `rebuild` runs each time a library is installed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct AssetRef;
struct AssetLibrary;

constexpr int kCategoryCount = 10;
enum CategoryIndex {
    kCategoryMaps = 0,
    kCategoryWeapons = 1,
    kCategoryCharacters = 2,
    kCategoryGear = 3,
    kCategoryProps = 4,
    kCategoryEffects = 5,
    kCategoryTextures = 6,
    kCategorySounds = 7,
    kCategoryGameData = 8,
    kCategoryShaders = 9,
};

struct CatalogNode {
    std::string name;
    std::vector<CatalogNode> children;
    std::vector<int> entries;  // entry indices into the asset library
    int count = 0;             // entries here and below
};

struct CatalogCategory {
    int count = 0;
    CatalogNode root;
};

struct Catalog {
    CatalogCategory categories[kCategoryCount];
};

// "Maps", "Weapons", ... for 0 to 9; "" outside that range.
const char* category_name(int category);
// The one-line description of a category; "" outside 0 to 9.
const char* category_description(int category);

// Sets entry.category from its ext (upper case) and path, or returns false
// when the file is not to be indexed.
bool classify(AssetRef& entry);

// The category `classify` gives a file of this kind (upper-case extension,
// path, stored size, loose or archived), or -1 when it is not indexed.
int classify_file(std::string_view upper_ext, std::string_view path, uint32_t size, bool loose);

// The entry's group path ("Team deathmatch", "First person/AK47", ...).
std::string group_of(const AssetRef& entry);

// Recounts the categories, sets every entry's group and table name (from the
// library's game tables) and rebuilds and finishes the trees.
void rebuild(AssetLibrary& library);

// Text helpers the rules are built from, exposed for the skin rules and tests.
std::string catalog_pretty(const std::string& text);
