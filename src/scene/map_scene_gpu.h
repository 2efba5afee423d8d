// Map scene, GPU side: uploading a built scene and releasing it.
//
// GUI thread only (through the gpu module). The scene owns every GPU object
// made here, by the texture streamer and by texture swaps; clear_map_scene
// releases all of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/map_scene.h"

// Releases the vertex buffer, every material texture, every lightmap texture
// and every swap override; empties every list; resets the bounds to +-1e30;
// clears ready, next, loaded_count, triangle_count and status. The view
// options stay.
void clear_map_scene(MapScene& scene);

// The whole upload of a map: clear_map_scene, read_world on the bytes, build
// with world models and lightmaps, then upload_built_scene. On failure
// returns false with scene.status set to "map geometry: " + the reader's
// message, or to upload_built_scene's message; the scene is left cleared of
// GPU objects and not ready. `bytes` may be null only when size is 0.
bool upload_map_scene(MapScene& scene, const uint8_t* bytes, size_t size);

// The GPU step for a scene already built (its GPU fields empty):
// - no vertices: fails with "map has no drawable geometry";
// - one vertex buffer holding the vertices; when the device refuses it,
//   fails with "out of video memory";
// - one texture per lightmap (none for a lightmap the device refuses), then
//   the lightmap pixels are kept in memory for the exports, which bake them;
// - every material gets an empty slot (no texture, flags false, status and
//   label empty), one empty swap override per material; next and
//   loaded_count 0;
// - ready is set and status becomes "<triangles> triangles, <materials>
//   textures, <lightmaps> lightmaps".
// On failure nothing stays on the device and ready is clear.
bool upload_built_scene(MapScene& scene);
