// The stage's own interface (stage_view.cpp): the overlay of a map or model
// (title card with hints, texture-loading card, coordinates, legend), the
// texture view, and the text of a file with no viewer. The welcome card of
// an empty stage belongs to the dialogs.
//
// draw_stage_view (ui/panels.h) draws whichever the view state asks for; the
// viewer commands (ui/panels.h) switch the model viewer's options and frame
// what a viewer shows. GUI thread only, inside a GUI frame.
#pragma once

struct App;

// The overlay of view states 1 (map) and 2 (model viewer), on the stage.
void draw_stage_overlay(const App& app);
// The measuring tools' card under the title card (app/stage_tools.h).
void draw_stage_tool_card(App& app);
