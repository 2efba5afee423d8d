// Thumbnails: the small pictures of textures and models that the browser,
// the inspector and the texture picker show.
//
// A panel asks with get_thumbnail while it draws; a miss queues the request
// (at most 96 wait) and answers none. Once per frame the main loop calls
// process_thumbnails with a 6 ms budget, which goes through the queue in
// request order:
//   - a texture of the library is looked up (a name not found fails at
//     once) and handed to the decode pool (scene/decode_pool.h), which reads
//     and decodes it (decode_texture_entry) and shrinks it by box averaging
//     to fit 96 pixels on its longer side (smaller ones keep their size); a
//     later call makes the finished picture into a one-level texture. The
//     request waits in the queue until then;
//   - a picture embedded in the edit document ("asset:" names) is loaded with
//     load_named_texture and shrunk the same way, on the calling thread;
//   - a model is loaded with load_model and rendered into a 96 x 96
//     off-screen target, then read back into a texture.
// A failure caches an empty thumbnail (`failed`) so it is not retried. The
// budget counts the calling thread's work (making textures, embedded
// pictures, models): from the second piece of work of a call on, it stops
// when the budget is spent and before a map piece ("piece:" name) whose map
// is not the one kept, so a map is read only as the first work of a frame.
// After the work, beyond 700 cached thumbnails the least recently asked ones
// are released, never one asked for in the last two frames.
//
// thumbnails_pending tells the batch screenshot to wait. clear_thumbnails
// releases everything (on exit and when the device is lost).
//
// GUI thread only. The cache owns its textures and its off-screen target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/image.h"
#include "platform/gpu.h"
#include "scene/model_loading.h"

struct AssetLibrary;
struct EmbeddedAsset;
struct KeptPieceMap;

constexpr int kThumbnailModel = 1;
constexpr int kThumbnailTexture = 2;
constexpr int kThumbnailSide = 96;
constexpr std::size_t kThumbnailQueueLimit = 96;
constexpr std::size_t kThumbnailCacheLimit = 700;
constexpr double kThumbnailBudgetMs = 6.0;

struct Thumbnail {
    GpuTexture texture;   // none when `failed`
    int width = 0, height = 0;
    uint64_t frame = 0;   // the frame it was last asked for
    bool failed = false;  // the texture or model could not be made
};

struct ThumbnailRequest {
    int kind = kThumbnailTexture;
    std::string name;
    bool handed_out = false;  // being decoded on the decode pool
};

struct ThumbnailDecodes;  // the pictures being decoded (thumbnails.cpp)


struct ThumbnailCache {
    std::unordered_map<std::string, Thumbnail> entries;  // keyed by thumbnail_key(kind, name)
    std::vector<ThumbnailRequest> requests;              // waiting, in request order
    uint64_t frame = 1;    // the current frame; advanced by process_thumbnails
    bool pending = false;  // the last process_thumbnails left requests waiting
    GpuTarget target;      // the model renderer's target, made on first use
    // The decodes handed to the pool; dropping it cancels those not begun.
    std::shared_ptr<ThumbnailDecodes> decodes;
    // The clock in milliseconds (tests inject one); null: the steady clock.
    double (*clock_ms)() = nullptr;
};

// The cache key of a thumbnail: the kind's digit, ":" and the name.
std::string thumbnail_key(int kind, const std::string& name);

// A cached thumbnail (stamped with the current frame), or null after queuing
// the request (unless it is already waiting or 96 are waiting).
const Thumbnail* get_thumbnail(ThumbnailCache& cache, int kind, const std::string& name);

// Makes thumbnails within `budget_ms` (see above), then trims the cache and
// moves to the next frame. With no device, every request is dropped.
// Thumbnails are read from what the model loader reads (`sources.library`
// null: every request fails).
void process_thumbnails(ThumbnailCache& cache, const ModelSources& sources, double budget_ms);

// True when the last process_thumbnails stopped with requests waiting
// (being decoded included).
bool thumbnails_pending(const ThumbnailCache& cache);

// How many handed-out texture thumbnails the pool has not finished yet.
std::size_t thumbnails_decoding(const ThumbnailCache& cache);

// Releases every thumbnail and the target, and forgets the requests (the
// decodes in flight are dropped).
void clear_thumbnails(ThumbnailCache& cache);

// The thumbnail size of a width x height picture: scale min(96 / longer
// side, 1), each side rounded and at least 1.
void thumbnail_size(int width, int height, int& out_width, int& out_height);

// Box-averaged shrink of `source` to thumbnail_size: each output pixel is the
// mean of the source pixels whose centres fall in its box (all four
// channels). A picture that already fits is copied.
Image shrink_picture(const Image& source);

// Renders a loaded model's batches into `target` (96 x 96) centred and lit
// as a thumbnail, and reads it back. False when nothing could be read.
struct LoadedModel;
bool render_model_thumbnail(const LoadedModel& model, GpuTarget target, Image& out);
