// The stage's share of the keyboard and mouse: whether a window other than
// the stage has the keyboard, and the fly camera's input read from the GUI
// library's own input state.
//
// The camera reads the same key state as the shortcuts, so a key is either
// part of a shortcut or a flight key, never both: a key pressed while Ctrl or
// Alt is held belongs to the shortcut until it is released, even when Ctrl
// goes up first. The GUI library releases every key and button when the
// window loses focus; release_gui_input does the same when a system dialog
// (a file chooser, a message box) takes the input, so a key whose release
// went to that dialog does not stay held.
//
// GUI thread only, inside or between GUI frames of a live GUI context.
#pragma once

#include "app/stage_keys_state.h"
#include "scene/camera.h"

struct App;

// True while a modal window, a pop-up (a deck menu, the command palette) or
// a dialog about to open has the keyboard: the shortcuts and the stage's
// keys then do nothing. A text field is the GUI library's own test
// (WantTextInput).
bool keyboard_taken(const App& app);

// The camera input of this frame from the GUI library: the mouse (scaled to
// back-buffer pixels), the buttons, the wheel and the flight keys, updating
// `latch`. The keys count as not held while keyboard_taken.
CameraInput gui_camera_input(const App& app, StageKeyLatch& latch);

// Releases every key and mouse button in the GUI library's state now.
void release_gui_input();

// Installs the hooks the program keeps around every system dialog
// (platform/dialogs.h): release_gui_input before it opens; after it closes,
// the keys, text and clicks queued for the main window meanwhile (typed for
// the dialog, or reaching the window because no window manager keeps the
// dialog modal) are dropped and every key is let go again, so none of it
// reaches the stage or the panels.
void install_system_dialog_input_hooks();
