// Exporting what a viewer shows: the model viewer's model (glTF binary or
// OBJ), the texture viewer's picture (PNG), and one piece of the open map as
// a model on its own; and the batch steps that do the same for --open on a
// model or a texture.
//
// The model is the viewer's LoadedModel: its meshes with the textures the
// skin rules chose, exactly what the stage draws. The picture is decoded
// again from the viewed asset with the viewer's own decoder, so the PNG holds
// the pixels the view shows, alpha included, without the viewer keeping a
// copy of them in memory. A piece is loaded by its prop library key through
// the model loader, as the prop library and its thumbnails load it.
//
// GUI thread only.
#pragma once

#include <string>

#include "app/app_state.h"

// A model viewer with a loaded model, or a texture viewer with a picture.
bool model_viewer_open(const App& app);
bool texture_viewer_open(const App& app);

// The viewed file's name without folders and extension.
std::string viewed_asset_stem(const App& app);

// Writes the viewed model to `path` (".glb": glTF binary, else OBJ) and
// reports the outcome; "Open a model first." (warning) without one.
bool export_viewed_model(App& app, const std::string& path);

// Decodes the viewed texture again; false when no texture is viewed or it
// no longer decodes.
bool viewed_texture_picture(const App& app, Image& out);
// Writes the viewed texture as a PNG and reports the outcome; "Open a
// texture first." (warning) without one.
bool export_viewed_texture(App& app, const std::string& path);

// The prop library key of piece `piece` of the open map, empty when there is
// no such piece.
std::string open_map_piece_key(const App& app, int piece);
// Loads piece `piece` of the open map as built (no edits), as a model, and
// writes it like export_viewed_model; "that object ..." errors of the loader
// are reported at level error.
bool export_map_piece(App& app, int piece, const std::string& path);

// The inspector's buttons: a save dialog, then the export above. The dialog
// may answer later (the in-program chooser); the export then runs only when
// the same asset (or the same map) is still open.
//   "Export model..."  title "Export the model", glTF binary or OBJ, named
//                      after the viewed file (".glb" by default);
//   "Save as PNG..."   title "Save the texture as PNG";
//   a piece's "Export model..." title "Export the piece as a model".
void export_model_with_dialog(App& app);
void export_texture_with_dialog(App& app);
void export_piece_with_dialog(App& app, int piece);

// The batch steps with a model or texture viewer open instead of a map:
// --export-glb / --export-obj export the viewed model (code 5 on failure, or
// with a texture viewed: "Open a map first."); --export-png writes the viewed
// texture (code 5 on failure); the steps
// that need a map (--place, --drop, --pick-texture, --list-pieces,
// --test-pick) fail with "<option>: open a map first" and code 3, --save
// with its own message and code 4.
void run_viewer_batch_steps(App& app);

// --export-png when no texture viewer is open: "--export-png: open a texture
// first" (error) and code 5.
void fail_export_png_without_texture(App& app);
