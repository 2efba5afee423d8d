/*
 * Turns the GUI library's input state into the stage's share of it. keyboard_taken reports whether
 * a pop-up, or a dialog requested this frame, owns the keyboard. gui_camera_input builds each
 * frame's CameraInput from the library's mouse and keys, using keyboard_taken and the caller's
 * StageKeyLatch. The system dialog hooks clear the library's keys and buttons before a dialog
 * opens, and drop the window's queued input after it closes.
 */
#include "ui/stage_keys.h"
#include "platform/dialogs.h"
#include "platform/window.h"

#include <imgui.h>

#include "app/app.h"
#include "ui/file_chooser.h"

bool keyboard_taken(const App& app) {
    // Without a GUI context there is no pop-up, so nothing holds the keyboard.
    if (!ImGui::GetCurrentContext()) return false;
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return true;
    // Requested this frame, drawn (and so opened) later in it.
    return app.ui.picker.open_request || file_chooser_open() || app.open_copy_dialog;
}

CameraInput gui_camera_input(const App& app, StageKeyLatch& latch) {
    const ImGuiIO& io = ImGui::GetIO();
    CameraInput in;
    // Converts from GUI coordinates to back-buffer pixels. A zero or negative framebuffer scale
    // counts as 1.
    float sx = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    float sy = io.DisplayFramebufferScale.y > 0 ? io.DisplayFramebufferScale.y : 1.0f;
    in.mouse_x = io.MousePos.x * sx;
    in.mouse_y = io.MousePos.y * sy;
    // A look drag starts where the button went down: the press frame moves
    // nothing (the pointer may jump when the window takes the mouse).
    bool pressed = ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1);
    if (!pressed && ImGui::IsMousePosValid(&io.MouseDelta) && ImGui::IsMousePosValid(&io.MousePos)) {
        in.delta_x = io.MouseDelta.x * sx;
        in.delta_y = io.MouseDelta.y * sy;
    }
    in.left_down = io.MouseDown[0];
    in.right_down = io.MouseDown[1];
    in.wheel = io.MouseWheel;
    in.gui_wants_mouse = io.WantCaptureMouse;
    const bool taken = keyboard_taken(app);
    in.gui_wants_keyboard = io.WantCaptureKeyboard || taken;

    static const ImGuiKey keys[11] = {ImGuiKey_W,     ImGuiKey_A,         ImGuiKey_S,         ImGuiKey_D,
                                      ImGuiKey_Q,     ImGuiKey_E,         ImGuiKey_Space,     ImGuiKey_UpArrow,
                                      ImGuiKey_DownArrow, ImGuiKey_LeftArrow, ImGuiKey_RightArrow};
    bool* fields[11] = {&in.w, &in.a, &in.s, &in.d, &in.q, &in.e, &in.space, &in.up, &in.down, &in.left, &in.right};
    const bool shortcut = io.KeyCtrl || io.KeyAlt || io.KeySuper;
    // A key seen down while Ctrl, Alt or Super is held, or while the keyboard is taken, is latched
    // and reads as up until it is released. For example, with Ctrl+S, S stays latched even if Ctrl
    // goes up first, so the camera does not start moving back. A key pressed alone reads as down.
    for (int i = 0; i < 11; ++i) {
        const bool down = ImGui::IsKeyDown(keys[i]);
        if (!down) latch.held[i] = false;
        else if (shortcut || taken) latch.held[i] = true;
        *fields[i] = down && !latch.held[i];
    }
    in.shift = io.KeyShift;
    in.ctrl = io.KeyCtrl;
    return in;
}

namespace {
void drop_input_after_dialog() {
    window_drop_queued_input();
    release_gui_input();
}
}  // namespace

void install_system_dialog_input_hooks() {
    set_native_dialog_hook(release_gui_input);
    set_native_dialog_closed_hook(drop_input_after_dialog);
}

void release_gui_input() {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    io.ClearInputKeys();
    io.ClearInputMouse();
}
