// The original map, one key away: while the key is held (or, in a batch run
// with --original, once the steps have run) the stage draws the open map as
// it was built, without any of the edits: no moved, turned, scaled or hidden
// pieces, no moved or hidden objects, no props, no markers, no texture swaps.
//
// No second scene is kept. The map's one vertex buffer is filled with the
// as-built vertices (MapScene::vertices, which the scene keeps anyway) when
// the view turns on, and with the edited vertices (kept in the open map's
// lists) when it turns off: one whole-buffer upload each way, nothing more
// in memory. Props, markers and swaps are simply left out of the frame's map
// view. Edits made while the view is on (a shortcut, a drag) go on being
// applied to the edited vertices; the buffer takes them when the view ends.
//
// GUI thread only.
#pragma once

#include "app/app_state.h"

// The key that shows the original map while held: no command uses it.
constexpr const char* kOriginalMapKey = "O";
// The status line while the original map is shown (in a batch run with
// --original, the second).
constexpr const char* kOriginalMapStatus = "Original map: drawn without your edits while O is held";
constexpr const char* kOriginalMapBatchStatus = "Original map: drawn without your edits";

// Whether the original map should be shown this frame: in a batch run
// --original once the steps are done, otherwise `key_held` (the key down
// without Ctrl or Alt, with no text field or modal window taking keys).
bool original_map_wanted(const App& app, bool key_held);

// Turns the original-map view on or off (only with a map open and ready):
// fills the vertex buffer as above and sets the status line to
// kOriginalMapStatus (kOriginalMapBatchStatus in a batch run), putting back
// what it said when the view ends.
void show_original_map(App& app, bool on);
