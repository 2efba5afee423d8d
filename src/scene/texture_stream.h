// Map texture streaming: fills the open map's material texture slots a few
// at a time, so that a map is on screen at once and its textures fill in
// over the following frames. The pictures are read and decoded on the decode
// pool's workers; the GUI thread only makes the GPU textures.
//
// GUI thread only (it creates GPU textures through the gpu module). The
// scene owns the textures made here; clear_map_scene releases them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/image.h"
#include "library/asset_library.h"
#include "scene/map_scene.h"

// Budget that loads every remaining slot in one call (the export's).
constexpr double kStreamEverything = 1e9;
// Budget per frame of the main loop.
constexpr double kStreamFrameBudgetMs = 10.0;

// How a call waits for the decode pool. `frame`: never; it takes what the
// workers have finished (the main loop, which must keep its frame).
// `progress`: it waits for the next slot's picture, at least one slot per
// call, and keeps waiting while the budget lasts (exports and batch runs,
// which need every texture).
enum class StreamWait { frame, progress };

// Fills the slots from scene.next on, in order. The reading, decoding and
// pixel analysis run on the decode pool (scene/decode_pool.h), a few slots
// ahead of scene.next; this call installs the finished ones in material order
// and makes their GPU textures, until the time since the call began exceeds
// `budget_ms` (see StreamWait for how it waits). For each installed slot:
// attempted = true; status "not in index" when find_texture finds nothing,
// else label = "<entry path> @ <entry source>" and status "read failed" when
// the bytes cannot be read, "decode failed" when they are not a DTX of
// format 3, 4, 5 or 6 with all its pixel data, else "ok". A decoded picture
// is analysed (analyse_texture_pixels); a blank one gets no texture, any
// other gets a texture with mipmaps (none when the device refuses it). A
// DTX of width 0 is "decode failed"; one with a width but a height of 0 is
// "ok" and blank (it has no pixels to show).
// Decoded slots set loaded and count in loaded_count. Each slot is attempted
// once. Returns true while slots remain.
//
// The decodes in flight belong to scene.decodes: a cleared or replaced scene
// drops them, the workers skip the ones not begun, and nothing is ever
// installed into another scene. The library is looked up here (GUI thread);
// the workers get their own copy of each entry.
bool stream_textures(MapScene& scene, const AssetLibrary& library, double budget_ms,
                     StreamWait wait = StreamWait::progress);

// The same outcome with the reading and decoding on the calling thread, one
// slot after another (at least one slot per call): the one-thread form the
// pooled streamer is measured and checked against.
bool stream_textures_here(MapScene& scene, const AssetLibrary& library, double budget_ms);

// Loads every slot not yet attempted, at once (before a picture or an
// export, so that nothing is drawn half-streamed).
inline void load_every_texture(MapScene& scene, const AssetLibrary& library) {
    while (stream_textures(scene, library, kStreamEverything)) {
    }
}

// True when every slot has been attempted (what a screenshot waits for).
inline bool textures_settled(const MapScene& scene) { return scene.next >= scene.materials.size(); }

// Pixel analysis of a decoded texture: T = pixels with alpha below 128, W =
// pixels whose red, green and blue all exceed 243. blank when T is every
// pixel or W * 1000 >= pixels * 995; has_alpha when T > 0 and not blank.
// An empty picture is neither.
void analyse_texture_pixels(const Image& picture, bool& blank, bool& has_alpha);
