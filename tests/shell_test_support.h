// Support for the shell's and the commands' interface tests: a GUI context
// with real Dear ImGui frames and no window (texture requests are marked done
// so the dynamic fonts bake as on screen), input through ImGui's own event
// functions, and the demo game folder written once per test program.
#pragma once

#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

struct ShellTestGui {
    ImGuiContext* ctx = nullptr;

    explicit ShellTestGui(float width = 1600, float height = 940) {
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.DeltaTime = 1.0f / 60.0f;
    }
    ~ShellTestGui() {
        settle_textures(true);
        ImGui::DestroyContext(ctx);
    }
    ShellTestGui(const ShellTestGui&) = delete;
    ShellTestGui& operator=(const ShellTestGui&) = delete;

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
};

// The demo game folder and a private data folder (LOCALAPPDATA), made once.
inline const std::filesystem::path& shell_test_folder() {
    static std::filesystem::path dir = [] {
        char tmpl[] = "/tmp/kestrome-shell-XXXXXX";
        std::filesystem::path d = mkdtemp(tmpl);
        std::string cmd = std::string(KESTROME_MAKE_DEMO) + " " + (d / "demo").string() + " > /dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        setenv("LOCALAPPDATA", (d / "local").c_str(), 1);
        return d;
    }();
    static struct Remover {
        ~Remover() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } remover;
    return dir;
}
