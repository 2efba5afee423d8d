// The modal Yes / No / Cancel question over the main window (SDL).
#include <SDL.h>

#include "platform/dialogs.h"

MessageAnswer system_yes_no_cancel(const std::string& title, const std::string& text) {
    // Button ids 0, 1 and 2 map to yes, no and cancel below; Enter picks Yes and Escape picks
    // Cancel.
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "Yes"},
        {0, 1, "No"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2, "Cancel"},
    };
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    // With no current GL window this is null, and the box shows without a parent.
    data.window = SDL_GL_GetCurrentWindow();
    data.title = title.c_str();
    data.message = text.c_str();
    data.numbuttons = 3;
    data.buttons = buttons;
    int pressed = -1;
    // A box that cannot be shown answers Cancel, as does any id other than 0 or 1.
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return MessageAnswer::cancel;
    return pressed == 0 ? MessageAnswer::yes : pressed == 1 ? MessageAnswer::no : MessageAnswer::cancel;
}
