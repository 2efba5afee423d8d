// A GUI context for in-process interface tests: real Dear ImGui frames
// without a window or GPU. The renderer's side of the font atlas is played
// by marking every texture request done, so the dynamic fonts bake glyphs as
// they would on screen. Input goes through ImGui's own event functions.
#pragma once

#include <imgui.h>

#include <functional>

struct TestGui {
    ImGuiContext* ctx = nullptr;

    explicit TestGui(float width = 1600, float height = 940) {
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.DeltaTime = 1.0f / 60.0f;
    }
    ~TestGui() {
        settle_textures(true);
        ImGui::DestroyContext(ctx);
    }
    TestGui(const TestGui&) = delete;
    TestGui& operator=(const TestGui&) = delete;

    static void settle_textures(bool destroy = false) {
        static int next_id = 1;
        for (ImTextureData* tex : ImGui::GetPlatformIO().Textures) {
            if (destroy || tex->Status == ImTextureStatus_WantDestroy) {
                tex->SetTexID(ImTextureID_Invalid);
                tex->SetStatus(ImTextureStatus_Destroyed);
            } else if (tex->Status == ImTextureStatus_WantCreate) {
                tex->SetTexID(ImTextureID(next_id++));
                tex->SetStatus(ImTextureStatus_OK);
            } else if (tex->Status == ImTextureStatus_WantUpdates) {
                tex->SetStatus(ImTextureStatus_OK);
            }
        }
    }

    // One frame of `dt` seconds running `body` between NewFrame and Render.
    void frame(const std::function<void()>& body, float dt = 1.0f / 60.0f) {
        ImGui::GetIO().DeltaTime = dt;
        ImGui::NewFrame();
        if (body) body();
        ImGui::Render();
        settle_textures();
    }

    static void key(ImGuiKey k, bool down) { ImGui::GetIO().AddKeyEvent(k, down); }
    static void mouse_to(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
    static void mouse_button(int b, bool down) { ImGui::GetIO().AddMouseButtonEvent(b, down); }
    static void type(const char* text) { ImGui::GetIO().AddInputCharactersUTF8(text); }
    // A left click at (x, y) as a user makes it: the mouse moves there, the
    // button goes down, then up, with one frame (drawn by `frame`) after each.
    static void click(float x, float y, const std::function<void()>& frame) {
        mouse_to(x, y);
        frame();
        mouse_button(0, true);
        frame();
        mouse_button(0, false);
        frame();
    }
};
