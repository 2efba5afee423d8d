// The camera path of the edit document: the View tab's operations on its
// keyframes (each one undo step, the document then unsaved) and playing it
// back on the fly camera.
//
// GUI thread only. The path lives in the edit document (EditSet::path); the
// player's state lives in App::path_player.
#pragma once

#include <vector>

#include "edit/edit_document.h"
#include "scene/camera.h"
#include "scene/renderer.h"

struct App;

// The playing state: the flight's time, whether it runs, whether it starts
// again at the end, the keyframe the list has selected, and whether the Path
// section is drawn this frame (the frame loop clears it before the
// interface; the stage shows the path's line while it is set).
struct PathPlayer {
    bool playing = false;
    bool loop = false;
    double time = 0;
    int selected = -1;
    bool section_open = false;
};

// The current view (the fly camera) as a keyframe after the selected one, or
// at the end; it becomes the selected one. 3 seconds to the next.
void path_add_view(EditState& edit, const FlyCamera& camera, PathPlayer& player);
// Deletes keyframe `index`; false when there is none.
bool path_delete(EditState& edit, int index, PathPlayer& player);
// Moves keyframe `index` one place up (step -1) or down (+1); false at an end.
bool path_move(EditState& edit, int index, int step, PathPlayer& player);
// The seconds from keyframe `index` to the next, held to the allowed range.
// `step`: one_step records its own undo step; drag records one step for the
// whole drag (its first change; end_gesture ends the drag).
enum class PathStep { one_step, drag };
bool path_set_seconds(EditState& edit, int index, float seconds, PathStep step = PathStep::one_step);

// Starts playing the flythrough path (the document's, or the map's default
// flight) from its start; stops when playing.
void path_toggle_play(App& app);
// Advances a playing path by dt seconds and puts the fly camera on it; at
// the end it stops, or starts over when looping.
void path_advance(App& app, double dt);

// The path's line for the stage, sampled every 1/20 s, in the camera
// marker's colour (empty when the Path section is not open or the path has
// under two keyframes).
void path_line(const App& app, std::vector<LineVertex>& lines);
