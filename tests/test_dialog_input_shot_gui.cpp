// Input that reaches the main window while a system dialog is open (the
// letters of a file name typed with no window manager to keep the dialog
// modal, a click) is dropped when the dialog closes, and keys held when it
// opened are let go: none of it reaches the GUI afterwards. A real window
// under SDL's offscreen driver; the system chooser is a stand-in that
// delivers the input to the window's queue while it "runs". A real GL
// device, so it runs with the other _shot_gui programs (no leak reports: the
// driver's own leaks cannot be told from ours).
#include <gtest/gtest.h>

#ifdef _WIN32
// The Windows window takes its input from its own message loop, not SDL's
// event queue that this test feeds.
TEST(DialogInput, DrivesSdlsEventQueue) { GTEST_SKIP() << "the test feeds SDL's event queue, which the Windows build has not"; }
#else
#include <SDL.h>
#include <imgui.h>

#include <string>

#include "platform/dialogs.h"
#include "platform/system.h"
#include "platform/window.h"
#include "test_process.h"
#include "ui/stage_keys.h"

namespace {

// The id of the program's window (the GUI backend takes only its events).
Uint32 window_id() {
    for (Uint32 id = 1; id < 64; ++id)
        if (SDL_GetWindowFromID(id)) return id;
    return 0;
}

void push_key(SDL_Keycode key, SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = code;
    e.key.windowID = window_id();
    SDL_PushEvent(&e);
}

// The chooser: the user types "ge" and clicks while it is open, then
// cancels it.
bool typing_chooser(const FileRequest&, std::string& chosen) {
    push_key(SDLK_g, SDL_SCANCODE_G, true);
    push_key(SDLK_e, SDL_SCANCODE_E, true);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = window_id();
    std::snprintf(text.text.text, sizeof text.text.text, "ge");
    SDL_PushEvent(&text);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.state = SDL_PRESSED;
    click.button.windowID = window_id();
    click.button.x = 200;
    click.button.y = 200;
    SDL_PushEvent(&click);
    chosen.clear();
    return true;
}

// One GUI frame after the window's queued events were handed to the GUI.
void frame() {
    window_pump_events();
    window_gui_new_frame();
    ImGui::NewFrame();
    ImGui::EndFrame();
}

struct DialogInput : ::testing::Test {
    void SetUp() override {
#ifndef _WIN32
        test_process::set_env("SDL_VIDEODRIVER", "offscreen");
#endif
        WindowRequest request;
        request.show = WindowShow::normal;
        request.batch = true;  // the offscreen driver
        std::string error;
        ASSERT_TRUE(window_create(request, error)) << error;
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ASSERT_TRUE(window_gui_init());
        set_batch_run(false);  // dialogs are shown
        set_system_chooser(typing_chooser);
        frame();
    }
    void TearDown() override {
        set_system_chooser(nullptr);
        set_native_dialog_hook(nullptr);
        set_native_dialog_closed_hook(nullptr);
        window_gui_shutdown();
        ImGui::DestroyContext();
        window_destroy();
    }
    // W held, then a save dialog during which "ge" is typed and a click made.
    void hold_w_and_run_a_dialog() {
        push_key(SDLK_w, SDL_SCANCODE_W, true);
        frame();
        ASSERT_TRUE(ImGui::IsKeyDown(ImGuiKey_W));
        EXPECT_EQ(choose_file(true, {{"Kestrome map edit (*.kst)", "*.kst"}}, "kst", "Save", "map.kst"), "");
        frame();
        frame();
    }
};

// Without the program's hooks the typed letters reach the GUI once the
// dialog closes: this is what the hooks are there to stop.
TEST_F(DialogInput, WithoutTheHooksTheTypedKeysArriveLate) {
    hold_w_and_run_a_dialog();
    EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_G));
    EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_W));
}

TEST_F(DialogInput, InputDuringASystemDialogIsDroppedAndHeldKeysReleased) {
    install_system_dialog_input_hooks();
    hold_w_and_run_a_dialog();
    EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_G));
    EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_E));
    EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_W)) << "a key held when the dialog opened stays held";
    EXPECT_FALSE(ImGui::IsMouseDown(ImGuiMouseButton_Left));
    EXPECT_TRUE(ImGui::GetIO().InputQueueCharacters.empty());

    // Input after the dialog is the user's again.
    push_key(SDLK_g, SDL_SCANCODE_G, true);
    frame();
    EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_G));
}

}  // namespace
#endif  // _WIN32
