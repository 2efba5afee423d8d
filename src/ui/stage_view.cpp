// The stage's interface: the overlays of a map or model, the texture view,
// the text of a file with no viewer, and the viewer commands.
//
// [SECTION] Helpers
// [SECTION] Overlay
// [SECTION] Texture view
// [SECTION] Stage view
#include "ui/stage_view.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "app/original_view.h"
#include "app/stage_tools.h"
#include "base/log.h"
#include "catalog/browse.h"
#include "scene/picking.h"
#include "scene/texture_stream.h"
#include "scene/renderer.h"
#include "toolkit/kiln.h"
#include "toolkit/widgets.h"
#include "ui/dialogs.h"
#include "ui/panels.h"
#include "ui/theme.h"

// ---------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------
namespace {

// The stage rectangle in GUI coordinates (the app keeps back-buffer pixels).
ImVec2 g_stage_min, g_stage_max;
// Divides the app's back-buffer stage rectangle by the framebuffer scale. For example, at scale 2
// a stage from 400 to 2400 pixels becomes 200 to 1200. A zero or negative scale counts as 1.
// Callers run it before reading g_stage_min and g_stage_max.
void stage_rect(const App& app) {
    const ImGuiIO& io = ImGui::GetIO();
    float sx = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    float sy = io.DisplayFramebufferScale.y > 0 ? io.DisplayFramebufferScale.y : 1.0f;
    g_stage_min = ImVec2(app.stage.left / sx, app.stage.top / sy);
    g_stage_max = ImVec2(app.stage.right / sx, app.stage.bottom / sy);
}

// Unpacks 0xAARRGGBB into the library's colour. For example, 0x80FF0000 gives red 255, green 0,
// blue 0 and alpha 128.
ImU32 argb_colour(uint32_t argb) {
    return IM_COL32((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}

ImVec2 text_size(ImFont* font, float size, const char* text) { return kiln_text_size(font, font_px(size), text); }

void text_at(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, ImU32 colour, const char* text) {
    // The position is rounded to whole pixels so glyphs are not drawn between pixels.
    dl->AddText(font, font_px(size), ImVec2(std::round(pos.x), std::round(pos.y)), colour, text);
}

// A dark overlay card (no shadow, so it stays light on the 3D view).
void overlay_card(ImDrawList* dl, ImVec2 min, ImVec2 max) {
    card(min, max, px(9), IM_COL32(0x0A, 0x0A, 0x0C, 0xE0), false, dl);
}

// The bottom of the title card (GUI coordinates), for the tool card under it.
float g_title_bottom = 0;

// The file the viewer shows, without folders and extension.
std::string viewed_stem(const App& app) { return file_stem(app.viewer.asset_path); }

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Overlay
// ---------------------------------------------------------------------------
void draw_stage_overlay(const App& app) {
    stage_rect(app);
    // View state 1 needs an open map. State 2 (the model viewer) only gets the title card, because
    // the function returns right after drawing it.
    const bool map = app.view_state == 1 && app.map.open;
    if (!map && app.view_state != 2) return;
    // The background list: over the 3D view, under every panel and dialog.
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const float pad = px(12);
    const float left = g_stage_min.x + px(12), top = g_stage_min.y + px(12);

    // Title card with hints.
    std::string title = map ? app.map.display_name : viewed_stem(app);
    const char* hint = map ? "Drag look   WASD fly   Click select   1 2 3 move turn scale   H hide   Ctrl+Z undo"
                           : "Drag to orbit   Wheel zoom";
    ImVec2 ts = text_size(kiln_bold(), 14.5f, title.c_str());
    ImVec2 hs = text_size(kiln_regular(), 11, hint);
    float w = std::max(ts.x, hs.x) + pad * 2;
    // The height is three-quarter padding above and below, plus the title, a 3-pixel gap and the
    // hint line.
    float h = pad * 0.75f * 2 + ts.y + px(3) + hs.y;
    overlay_card(dl, ImVec2(left, top), ImVec2(left + w, top + h));
    text_at(dl, kiln_bold(), 14.5f, ImVec2(left + pad, top + pad * 0.75f), kText, title.c_str());
    text_at(dl, kiln_regular(), 11, ImVec2(left + pad, top + pad * 0.75f + ts.y + px(3)), kMuted, hint);
    // draw_stage_tool_card reads this to place its window under the title card, so the title card
    // has to be drawn first in the frame.
    g_title_bottom = top + h;
    if (!map) return;

    // The measuring tools' labels: a card over each line's middle, kept
    // inside the stage and moved down past any card already placed.
    std::vector<ImVec4> placed;
    for (const StageLabel& label : stage_tool_labels(app)) {
        float x = 0, y = 0;
        // A label is skipped when its point does not project onto the stage. A projected point is
        // in back-buffer pixels, so it is divided back into GUI coordinates.
        if (!project_to_screen(app.fly, app.stage, label.at, x, y)) continue;
        const ImGuiIO& io = ImGui::GetIO();
        x = x / (io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f);
        y = y / (io.DisplayFramebufferScale.y > 0 ? io.DisplayFramebufferScale.y : 1.0f);
        ImVec2 s = text_size(kiln_regular(), 12, label.text.c_str());
        float w = s.x + px(16), lh = s.y + px(10);
        // Centres the label over its point and keeps it 4 pixels inside the stage. The std::max
        // keeps clamp's upper bound from falling below its lower one when the label is wider than
        // the stage; the label then sits at the left edge. y0 works the same way, 8 pixels above
        // the point.
        float x0 = std::clamp(x - w * 0.5f, g_stage_min.x + px(4), std::max(g_stage_min.x + px(4), g_stage_max.x - w - px(4)));
        float y0 = std::clamp(y - lh - px(8), g_stage_min.y + px(4), std::max(g_stage_min.y + px(4), g_stage_max.y - lh - px(4)));
        // Repeats until a pass moves nothing, because each push can create a new overlap. Any
        // overlap moves this card to 4 pixels below the one it overlaps. For example, with a card
        // placed from y 100 to 120, a new card at 110 moves to 124. Cards only ever move down.
        for (bool moved = true; moved;) {
            moved = false;
            for (const ImVec4& r : placed)
                if (x0 < r.z && x0 + w > r.x && y0 < r.w && y0 + lh > r.y) {
                    y0 = r.w + px(4);
                    moved = true;
                }
        }
        placed.push_back(ImVec4(x0, y0, x0 + w, y0 + lh));
        overlay_card(dl, ImVec2(x0, y0), ImVec2(x0 + w, y0 + lh));
        text_at(dl, kiln_regular(), 12, ImVec2(x0 + px(8), y0 + px(5)), argb_colour(label.colour), label.text.c_str());
    }

    // Texture streaming.
    const MapScene& scene = app.map.scene;
    // Shown until textures_settled. scene.next is the count of materials streamed so far.
    if (!textures_settled(scene)) {
        char text[96];
        std::snprintf(text, sizeof text, "Loading textures  %zu / %zu", size_t(scene.next), scene.materials.size());
        float cw = px(220);
        float x1 = g_stage_max.x - px(12), x0 = x1 - cw;
        ImVec2 s = text_size(kiln_regular(), 12.5f, text);
        float ch = pad * 0.75f * 2 + s.y + px(6) + px(4);
        overlay_card(dl, ImVec2(x0, top), ImVec2(x1, top + ch));
        text_at(dl, kiln_regular(), 12.5f, ImVec2(x0 + pad, top + pad * 0.75f), kSecondary, text);
        float by = top + pad * 0.75f + s.y + px(6);
        float bw = cw - pad * 2;
        dl->AddRectFilled(ImVec2(x0 + pad, by), ImVec2(x0 + pad + bw, by + px(4)), kFrameBg, px(2));
        // The max with 1 avoids dividing by zero when a map has no materials, and the min keeps
        // the bar within its track. For example, 30 of 120 materials fills a quarter of bw.
        float f = float(scene.next) / float(std::max<size_t>(scene.materials.size(), 1));
        dl->AddRectFilled(ImVec2(x0 + pad, by), ImVec2(x0 + pad + bw * std::min(f, 1.0f), by + px(4)),
                          kiln_style().accent, px(2));
    }

    // Coordinates.
    char coords[160];
    std::snprintf(coords, sizeof coords, "x %.0f   y %.0f   z %.0f   speed %.0f", double(app.fly.position.x),
                  double(app.fly.position.y), double(app.fly.position.z), double(app.fly.speed));
    ImVec2 cs = text_size(kiln_mono(), 11, coords);
    float bottom = g_stage_max.y - px(12);
    float ch = cs.y + pad;
    overlay_card(dl, ImVec2(left, bottom - ch), ImVec2(left + cs.x + pad * 2, bottom));
    text_at(dl, kiln_mono(), 11, ImVec2(left + pad, bottom - ch + pad * 0.5f), kSecondary, coords);

    // Legend.
    const OverlayOptions& o = app.overlay;
    // Any one of the three overlay options shows the whole legend, which always lists all five
    // colours.
    if (o.spawns_cameras || o.other_objects || o.markers) {
        struct Item {
            const char* label;
            uint32_t colour;
        };
        const Item items[5] = {{"spawn", kSpawnColour},
                               {"camera", kCameraColour},
                               {"other", kOtherObjectColour},
                               {"BL", kSpawnBlColour},
                               {"GR", kSpawnGrColour}};
        float lw = px(330);
        float x1 = g_stage_max.x - px(12), x0 = x1 - lw;
        overlay_card(dl, ImVec2(x0, bottom - ch), ImVec2(x1, bottom));
        // The card width, less padding on both sides, is split into five equal slots. Each slot
        // holds a dot and, 13 pixels further right, its label.
        float step = (lw - pad * 2) / 5.0f;
        float cy = bottom - ch * 0.5f;
        for (int i = 0; i < 5; ++i) {
            float x = x0 + pad + step * float(i);
            dl->AddCircleFilled(ImVec2(x + px(4), cy), px(4), argb_colour(items[i].colour));
            ImVec2 ls = text_size(kiln_regular(), 11, items[i].label);
            text_at(dl, kiln_regular(), 11, ImVec2(x + px(13), cy - ls.y * 0.5f), kSecondary, items[i].label);
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Texture view
// ---------------------------------------------------------------------------
namespace {

// Opens a transparent, borderless, fixed window over the stage rectangle, at least 1 by 1, with no
// padding. It is neither raised nor focused when it appears, so panels stay above it. The caller
// must call ImGui::End.
void begin_stage_window(const char* id) {
    ImGui::SetNextWindowPos(g_stage_min);
    ImGui::SetNextWindowSize(ImVec2(std::max(g_stage_max.x - g_stage_min.x, 1.0f),
                                    std::max(g_stage_max.y - g_stage_min.y, 1.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PopStyleVar();
}

// Text centred in the stage, with the status line under it.
void centred_message(const char* text) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float cx = (g_stage_min.x + g_stage_max.x) * 0.5f, cy = (g_stage_min.y + g_stage_max.y) * 0.5f;
    ImVec2 ts = text_size(kiln_bold(), 14.5f, text);
    text_at(dl, kiln_bold(), 14.5f, ImVec2(cx - ts.x * 0.5f, cy - ts.y), kSecondary, text);
    const std::string& status = status_line();
    if (!status.empty()) {
        ImVec2 ss = text_size(kiln_regular(), 12.5f, status.c_str());
        text_at(dl, kiln_regular(), 12.5f, ImVec2(cx - ss.x * 0.5f, cy + px(6)), kMuted, status.c_str());
    }
}

void draw_texture_view(TextureView& tv) {
    begin_stage_window("##stageView");
    // A zero texture id or a zero width means the picture never reached the GPU, so a message is
    // shown instead.
    if (tv.texture.id == 0 || tv.width <= 0) {
        centred_message("This texture did not decode");
        ImGui::End();
        return;
    }
    const float view_w = g_stage_max.x - g_stage_min.x, view_h = g_stage_max.y - g_stage_min.y;
    const float margin = px(48);
    float scale = texture_view_scale(tv, view_w, view_h, margin);
    ImGui::BeginChild("##texscroll", ImVec2(view_w, view_h), ImGuiChildFlags_None,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    const ImGuiIO& io = ImGui::GetIO();
    // The wheel zooms only while the child is hovered and Ctrl is up. The new zoom is stored and
    // used right away for this frame's size, so the picture does not lag a frame.
    if (ImGui::IsWindowHovered() && io.MouseWheel != 0 && !io.KeyCtrl) {
        tv.zoom = texture_wheel_zoom(scale, io.MouseWheel);
        scale = tv.zoom;
    }
    const float pw = float(tv.width) * scale, ph = float(tv.height) * scale;
    const float half = margin * 0.5f;
    ImVec2 avail = ImGui::GetContentRegionAvail();
    // The scroll area is the picture plus the margins; a smaller picture is centred.
    float area_w = std::max(pw + margin, avail.x), area_h = std::max(ph + margin, avail.y);
    ImVec2 origin = ImGui::GetCursorScreenPos();
    ImVec2 p0(std::round(origin.x + std::max(half, (area_w - pw) * 0.5f)),
              std::round(origin.y + std::max(half, (area_h - ph) * 0.5f)));
    ImVec2 p1(p0.x + pw, p0.y + ph);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Alpha view draws over plain black instead of a checkerboard.
    if (tv.alpha_view) {
        dl->AddRectFilled(p0, p1, IM_COL32(0, 0, 0, 255));
    } else {
        // Only the squares inside the visible part of the picture.
        const float sq = std::max(px(10), 1.0f);
        ImVec2 clip0 = dl->GetClipRectMin(), clip1 = dl->GetClipRectMax();
        float vx0 = std::max(p0.x, clip0.x), vy0 = std::max(p0.y, clip0.y);
        float vx1 = std::min(p1.x, clip1.x), vy1 = std::min(p1.y, clip1.y);
        if (vx1 > vx0 && vy1 > vy0) {
            int c0 = int((vx0 - p0.x) / sq), c1 = int(std::ceil((vx1 - p0.x) / sq));
            int r0 = int((vy0 - p0.y) / sq), r1 = int(std::ceil((vy1 - p0.y) / sq));
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c) {
                    ImVec2 a(p0.x + float(c) * sq, p0.y + float(r) * sq);
                    ImVec2 b(std::min(a.x + sq, p1.x), std::min(a.y + sq, p1.y));
                    dl->AddRectFilled(a, b, ((c + r) & 1) ? 0xFF221E1Eu : 0xFF302A2Au);
                }
        }
    }
    dl->AddImage(ImTextureRef(ImTextureID(gpu_native_texture(tv.texture))), p0, p1);
    dl->AddRect(ImVec2(p0.x - 1, p0.y - 1), ImVec2(p1.x + 1, p1.y + 1), IM_COL32(255, 255, 255, 26));
    // The dummy item gives the child its content size, so scroll bars appear when the area is
    // larger than the view.
    ImGui::Dummy(ImVec2(area_w, area_h));
    ImGui::EndChild();
    ImGui::End();
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Stage view
// ---------------------------------------------------------------------------
void draw_stage_view(App& app) {
    stage_rect(app);
    // The original map while its key is held: a plain key (no Ctrl or Alt,
    // so Ctrl+O still opens), and not while a text field, a menu or a modal
    // window takes the keyboard.
    const ImGuiIO& io = ImGui::GetIO();
    bool held = ImGui::IsKeyDown(ImGuiKey_O) && !io.KeyCtrl && !io.KeyAlt && !io.WantTextInput &&
                !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // Runs every frame, so the original map shows only while O stays down under these conditions.
    show_original_map(app, original_map_wanted(app, held));
    // Views 1 and 2 get the overlay and tool card, 3 the texture, 4 a message. Any other value is
    // the empty stage with the welcome card.
    switch (app.view_state) {
    case 1:
    case 2:
        draw_stage_overlay(app);
        draw_stage_tool_card(app);
        break;
    case 3:
        draw_texture_view(app.viewer.texture);
        break;
    case 4:
        begin_stage_window("##stageView");
        centred_message("No viewer for this file yet");
        ImGui::End();
        break;
    default:
        draw_welcome_card(app);
        break;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Tool card
// ---------------------------------------------------------------------------
// Under the title card while a measuring tool is on or a viewshed is shown:
// what the tool wants next, its answer, and its buttons (Keep, Clear,
// standing or crouching, Cancel while a viewshed is worked out).
void draw_stage_tool_card(App& app) {
    const StageTools& t = app.tools;
    // A viewshed counts while its result is shown or while it is still being worked out.
    const bool shed = t.viewshed || viewshed_running(app);
    if (app.view_state != 1 || !app.map.open || (t.tool == StageTool::none && !shed)) return;
    // Every tool other than measure and sightline, and a viewshed with no tool on, gets the third
    // title.
    const char* title = t.tool == StageTool::measure     ? "Measure"
                        : t.tool == StageTool::sightline ? "Sightline"
                                                         : "What can be seen from here";
    std::string line;
    ImU32 colour = kSecondary;
    if (t.tool == StageTool::measure || t.tool == StageTool::sightline) {
        if (t.points == 0)
            line = t.tool == StageTool::measure ? "Click the first point" : "Click the first point or marker";
        else if (t.points == 1)
            line = t.tool == StageTool::measure ? "Click the second point" : "Click the second point or marker";
        else
            line = stage_tool_text(app);
        // A finished sightline is green when its ray hit nothing and red when something blocked
        // it.
        if (t.points == 2 && t.tool == StageTool::sightline && t.sight_done)
            colour = t.sight_hit.kind == RayHitKind::none ? kGreen : IM_COL32(0xFF, 0x6A, 0x6A, 0xFF);
    } else if (viewshed_running(app)) {
        char text[96];
        std::snprintf(text, sizeof text, "Working out what is in sight...  %.0f%%", double(viewshed_progress(app) * 100));
        // A pending viewshed has nothing to show yet, so the progress line is replaced.
        line = t.viewshed_pending ? "Waiting for the map's ray tree..." : text;
    } else if (t.viewshed) {
        line = t.viewshed_text;
        if (viewshed_out_of_date(app)) {
            line += "  (the map was edited since)";
            colour = kAmber;
        }
    } else {
        line = "Click a spot or a marker";
    }
    // The card's width from its content, so a longer answer never waits a
    // frame for the window to grow (and is never clipped).
    const bool line_tools = t.tool == StageTool::measure || t.tool == StageTool::sightline;
    const bool eye_button = t.tool == StageTool::sightline || t.tool == StageTool::viewshed;
    char eye[64];
    std::snprintf(eye, sizeof eye, "%s eye (%.0f)", t.crouch ? "Crouching" : "Standing", double(sight_eye_height(app)));
    const char* cancel = viewshed_running(app) ? "Cancel" : "Clear";
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    float row = 0;
    // Adds button widths with the item spacing between them. For example, buttons of 60 and 90
    // with spacing 8 give 158.
    auto add = [&](const char* label) { row += (row > 0 ? gap : 0) + button_width(label); };
    if (line_tools) add("Keep"), add("Clear  (Esc)");
    if (eye_button) add(eye);
    if (shed) add(cancel);
    const float content = std::max({text_size(kiln_bold(), 13, title).x, text_size(kiln_regular(), 12, line.c_str()).x, row});
    // Content plus 12 padding on each side, plus 2, rounded up. The minimum and maximum width are
    // both pinned to it, so auto-resize only changes the height.
    const float card_w = std::ceil(content + px(24) + 2);
    ImGui::SetNextWindowSizeConstraints(ImVec2(card_w, 0), ImVec2(card_w, FLT_MAX));
    ImGui::SetNextWindowPos(ImVec2(g_stage_min.x + px(12), g_title_bottom + px(8)));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0x0A, 0x0A, 0x0C, 0xE0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, px(9));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(12), px(9)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##stageTool", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove);
    text_bold(title, kText, 13);
    text_sized(line.c_str(), colour, 12);
    if (line_tools) {
        if (button("##toolKeep", "Keep", ImVec2(0, 24), can_keep_stage_line(app), button_primary)) keep_stage_line(app);
        ImGui::SameLine();
        if (button("##toolClear", "Clear  (Esc)", ImVec2(0, 24), t.points > 0)) escape_stage_tool(app);
    }
    if (eye_button) {
        // A button shares a row only when one is already on it. The eye follows Keep and Clear for
        // a sightline, and Cancel follows the eye for a viewshed; otherwise each starts its own
        // line.
        if (t.tool == StageTool::sightline) ImGui::SameLine();
        if (button("##toolEye", eye, ImVec2(0, 24))) toggle_crouch(app);
        if (ImGui::IsItemHovered()) kiln_tooltip("The eye above each end; the heights are set in the View tab");
    }
    if (shed) {
        if (t.tool == StageTool::viewshed) ImGui::SameLine();
        if (button("##toolCancel", cancel, ImVec2(0, 24))) clear_viewshed(app.tools);
    }
    ImGui::End();
    // Matches the three style variables and the one colour pushed before Begin.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
}
