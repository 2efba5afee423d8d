// What the browser does to the running program: opening an asset (the
// browser's click and --open for assets that are not maps), activating a
// prop library entry, dropping one onto the stage, and the batch steps
// --props and --textures that put the browser in a given state.
//
// Every change to the map goes through the map-open flow and the edit
// operations; the picked prop and texture are kept in the browser's state
// (app/browser_state.h) for the inspector. GUI thread only.
#pragma once

#include <string>

#include "app/app_state.h"
#include "scene/thumbnails.h"

// A map is open with its scene ready (the browser's "map mode").
bool map_mode(const App& app);

// What the model loader and the thumbnails read for this app (library,
// embedded assets, the prop library's kept map).
ModelSources app_model_sources(App& app);

// Opens the inspector on its Edit tab.
void open_inspector_edit(App& app);

// Opens asset library entry `index`. In map mode a model becomes the picked
// prop and a texture or picture the picked texture (status line "Picked
// <file>: Place it from the inspector" / "Picked texture <file>: select a
// surface, then swap it from the inspector", the inspector opens) and nothing
// is opened; other kinds do nothing there. Otherwise, after the save-first
// prompt (a cancel stops), reads the bytes ("Could not read <file>" at level
// error), closes the map and the viewers and dispatches by extension: DAT
// opens the map, LTB the model viewer, DTX/TGA/pictures the texture viewer
// ("<file>: this texture is not decoded yet." at level error when it does
// not decode), anything else gives view state 4 and "Kestrome opens maps,
// props and textures; not .<EXT>" at level warning. Returns true when
// something was opened or picked.
bool open_asset(App& app, int index);

// A click on prop library entry `entry`: in map mode it becomes the picked
// texture or prop (status line only); otherwise a map object opens its map
// with its piece selected and framed, and any other entry opens its asset.
// Entries or maps no longer in the library report "<path> is not in this
// CrossFire folder" at level warning.
void activate_prop(App& app, int entry);

// Drops prop library entry `entry` at stage point (x, y) (back-buffer
// pixels) through drop_entry. False when nothing could be dropped (no ready
// map, a bad entry, or the point outside the stage).
bool drop_prop_entry(App& app, int entry, float x, float y);

// --props FILTER / --textures FILTER: the browser opens on Props (with the
// filter, "The open map" when a map is open) or Textures (with the search).
void show_browser_props(App& app, const std::string& filter);
void show_browser_textures(App& app, const std::string& filter);

// Closes the map and the viewers, and clears the selection: nothing is open
// afterwards. No unsaved-edits prompt: callers ask first.
void close_everything(App& app);

// Copies `text` into a fixed text field, cut to fit with its terminator.
void copy_text_field(char* field, std::size_t capacity, const std::string& text);
