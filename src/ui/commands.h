// The menus, the keyboard and the command palette that trigger the numbered
// commands (app/commands.h): menu_item draws a command as a menu entry,
// handle_shortcuts maps the keyboard to commands once per frame, and
// fill_command_palette lists every command in the palette.
//
// GUI thread only. menu_item, draw_deck_menu and handle_shortcuts need a GUI
// frame; fill_command_palette does not.
#pragma once

#include "app/commands.h"

struct App;

// A menu entry with the command's name and shortcut, greyed out when not
// available, ticked when asked; runs the command when clicked. Returns true
// when the command ran. Inside an open menu or pop-up only.
bool menu_item(App& app, int n, bool ticked = false);

// The contents of the deck's menu `menu` (0 File, 1 Edit, 2 View, 3 Help),
// inside its open pop-up.
void draw_deck_menu(App& app, int menu);

// The keyboard shortcuts of this frame (before the panels are drawn).
void handle_shortcuts(App& app);

// Lists every command in the command palette, in number order, as
// "name   (shortcut)" or the name alone; choosing one runs it on `app`,
// which must outlive the palette's use.
void fill_command_palette(App& app);
