// Files and folders dropped on the window.
//
// The window reports each dropped path through its drop hook (platform
// window layer) while it pumps its messages; queue_dropped_path keeps them
// and the frame loop hands them to drop_path between frames:
// - a map edit (.kst) opens as Ctrl+O would open it, through the
//   unsaved-edits prompt;
// - with a map open, a model (.obj) is placed as "Add your own model" places
//   it, and a picture (.png) is put on the selected piece's texture as "Your
//   PNG..." puts it (the piece's first texture, in triangle order);
// - a folder dropped while the game files dialog shows its first page fills
//   its CrossFire folder field and estimates the copy;
// - anything else is reported with a notification saying what can be
//   dropped.
// GUI thread only.
#pragma once

#include <string>

struct App;

// The text shown for a drop the program cannot use.
extern const char* const kDropHint;

// Queues a path from the window's drop hook.
void queue_dropped_path(const std::string& path);
// Handles the queued paths in the order they were dropped.
void handle_dropped_paths(App& app);
// Handles one path; true when it was used.
bool drop_path(App& app, const std::string& path);
