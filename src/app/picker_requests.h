// The texture picker's requests and its list rule: what opens, fills,
// applies and closes the modal "Choose a texture" without drawing anything.
// The openers only set the request (PickerState); the window itself is drawn
// by draw_texture_picker (ui/texture_picker.h) on the next frame. GUI thread
// only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct App;
struct PropEntry;

// Prop-skin mode for prop `prop_index` of the edit document: current and
// looked-at = the prop's skin; the search is emptied.
void open_picker_for_prop(App& app, int prop_index);
// Map-texture mode for `texture` (as the map's materials name it) with its
// current replacement (empty for none): looked-at = the replacement, or the
// texture itself when there is none; the search is emptied.
void open_picker_for_texture(App& app, const std::string& texture, const std::string& replacement);

// What the inspector calls: "Change..." and the skin thumbnail of a prop;
// "Change..." and the thumbnail of a texture in a piece's texture list (the
// replacement is the last swap whose `from` matches the texture).
void open_texture_picker_for_skin(App& app, int prop_index);
void open_texture_picker_for_swap(App& app, const std::string& texture);

// The replacement of `texture` now: the `to` of the last texture swap whose
// `from` matches it (as normalised asset paths); empty when none.
std::string current_swap_of(const App& app, const std::string& texture);

// The texture name of the first material piece `piece` uses (in triangle
// order); empty when it has none or there is no such piece.
std::string piece_first_texture(const App& app, int32_t piece);

// Prop-skin mode: the index the picker's prop has now in the edit document,
// found by the record remembered when the picker opened (the remembered
// index when it still holds an equal record, else the first equal one);
// -1 when that prop is gone or changed.
int32_t picker_target_prop(const App& app);

// --pick-texture: when the selection is a piece, opens the picker for the
// first material the piece uses (in triangle order) with that material's
// current replacement. Returns whether the picker was asked to open.
bool open_texture_picker_batch(App& app);

// What is worn now: the prop's skin (prop-skin mode) or the replacement, or
// the target texture itself when it has none (map-texture mode).
std::string picker_worn_now(const App& app);

// The picker's list: the texture entries of `entries`, in order, that (scope
// 0) list `map_index` among their maps (-1 matches nothing) and whose search
// text holds every space-separated word of `search` (lower-cased; empty
// words skipped); then the entries whose key equals `worn_now` (normalised)
// move to the front, the order otherwise kept.
std::vector<int32_t> picker_filter(const std::vector<PropEntry>& entries, const std::string& search, int scope,
                                   int map_index, const std::string& worn_now);

// Applies `path`: a prop's skin (record_undo, skin, apply_edits) or a map
// texture swap (set_texture_swap; the texture's own name removes the swap);
// then closes the picker and releases the preview.
void picker_apply(App& app, const std::string& path);

// Closes the picker without changes (clears the request).
void close_texture_picker(App& app);

// Rows and columns of the grid for `count` cells in `width` pixels at the
// interface scale `s`: columns = max(1, floor((width + 10s) / 110s)).
int picker_grid_columns(float width, float s);
inline int picker_grid_rows(int count, int columns) { return columns > 0 ? (count + columns - 1) / columns : 0; }
