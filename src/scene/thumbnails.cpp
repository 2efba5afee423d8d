// Thumbnails.
//
// [SECTION] Requests
// [SECTION] Pictures
// [SECTION] Models
// [SECTION] The frame's work
#include "scene/thumbnails.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "library/piece_key.h"
#include "formats/ascii.h"
#include "library/asset_library.h"
#include "scene/decode_pool.h"
#include "scene/model_loading.h"
#include "scene/renderer.h"
#include "scene/texture_loading.h"

// The texture thumbnails handed to the decode pool: each job puts its shrunk
// picture here under the mutex, by cache key; the GUI thread takes them.
struct ThumbnailDecodes {
    // One job's result. A key with an empty picture still means the job ran, and
    // process_thumbnails turns it into a failed thumbnail.
    struct Done {
        Image picture;  // empty when the texture could not be read or decoded
    };
    std::mutex mutex;
    std::unordered_map<std::string, Done> done;
    std::size_t in_flight = 0;  // handed out, not yet in `done`
};

// ---------------------------------------------------------------------------
// [SECTION] Requests
// ---------------------------------------------------------------------------
std::string thumbnail_key(int kind, const std::string& name) {
    // The low three bits of kind as one digit, a colon, then the name: kind 2 and "brick" give
    // "2:brick".
    std::string key;
    key.reserve(name.size() + 2);
    key.push_back(char('0' + (kind & 7)));
    key.push_back(':');
    key += name;
    return key;
}

// A hit stamps the entry with the current frame, which trim reads to spare recently asked
// thumbnails. A miss queues at most one request per kind and name, and none once the queue is at
// kThumbnailQueueLimit. It returns null, so callers ask again on later frames.
const Thumbnail* get_thumbnail(ThumbnailCache& cache, int kind, const std::string& name) {
    auto it = cache.entries.find(thumbnail_key(kind, name));
    if (it != cache.entries.end()) {
        it->second.frame = cache.frame;
        return &it->second;
    }
    if (cache.requests.size() >= kThumbnailQueueLimit) return nullptr;
    for (const ThumbnailRequest& r : cache.requests)
        if (r.kind == kind && r.name == name) return nullptr;
    cache.requests.push_back(ThumbnailRequest{kind, name});
    return nullptr;
}

bool thumbnails_pending(const ThumbnailCache& cache) { return cache.pending; }

std::size_t thumbnails_decoding(const ThumbnailCache& cache) {
    if (!cache.decodes) return 0;
    std::lock_guard lock(cache.decodes->mutex);
    return cache.decodes->in_flight;
}

// Dropping `decodes` expires the workers' weak pointers. Jobs not yet begun return at once, and
// jobs already decoding find no owner to put their picture in.
void clear_thumbnails(ThumbnailCache& cache) {
    for (auto& [key, t] : cache.entries) gpu_destroy_texture(t.texture);
    cache.entries.clear();
    cache.requests.clear();
    cache.decodes.reset();
    cache.pending = false;
    gpu_destroy_target(cache.target);
    cache.target = GpuTarget{};
}

// ---------------------------------------------------------------------------
// [SECTION] Pictures
// ---------------------------------------------------------------------------
void thumbnail_size(int width, int height, int& out_width, int& out_height) {
    // Scales so the longer side is at most kThumbnailSide, never enlarging, and keeps each rounded
    // side at least 1. With a side of 128, 512x64 gives 128x16, and 1000x2 gives 128 by 0.256,
    // which rounds to 0 and is raised to 1.
    int longer = std::max(width, height);
    if (width <= 0 || height <= 0) {
        out_width = out_height = 0;
        return;
    }
    double scale = std::min(double(kThumbnailSide) / double(longer), 1.0);
    out_width = std::max(int(std::lround(width * scale)), 1);
    out_height = std::max(int(std::lround(height * scale)), 1);
}

// Each output pixel is the rounded mean of the RGBA values in the source rectangle it covers. The
// result is an empty Image for a zero size or a buffer that is not exactly width*height*4 bytes,
// and the source itself when it already fits.
Image shrink_picture(const Image& source) {
    Image out;
    int tw = 0, th = 0;
    thumbnail_size(source.width, source.height, tw, th);
    if (tw <= 0 || th <= 0 ||
        source.pixels.size() != std::size_t(source.width) * std::size_t(source.height) * 4)
        return out;
    if (tw == source.width && th == source.height) return source;
    out.resize(tw, th);
    const int64_t W = source.width, H = source.height;
    // Box edges: output column x covers source columns [cols[x], cols[x + 1]).
    std::vector<int> cols(size_t(tw) + 1);
    // This is the floor of x*W/tw in 64 bits. With W 5 and tw 2 the edges are 0, 2 and 5, so
    // output column 0 averages two source columns and column 1 averages three.
    for (int x = 0; x <= tw; ++x) cols[size_t(x)] = int(x * W / tw);
    std::vector<uint32_t> sums(size_t(tw) * 4);
    for (int y = 0; y < th; ++y) {
        int64_t y0 = y * H / th, y1 = (y + 1) * H / th;
        // Keeps every box at least one row high, so the divisor below is never zero.
        if (y1 <= y0) y1 = y0 + 1;
        std::fill(sums.begin(), sums.end(), 0u);
        for (int64_t sy = y0; sy < y1; ++sy) {
            const uint8_t* row = &source.pixels[size_t(sy * W) * 4];
            for (int x = 0; x < tw; ++x) {
                int x0 = cols[size_t(x)], x1 = std::max(cols[size_t(x) + 1], x0 + 1);
                uint32_t r = 0, g = 0, b = 0, a = 0;
                for (const uint8_t* p = row + size_t(x0) * 4, *end = row + size_t(x1) * 4; p < end; p += 4)
                    r += p[0], g += p[1], b += p[2], a += p[3];
                uint32_t* s4 = &sums[size_t(x) * 4];
                s4[0] += r, s4[1] += g, s4[2] += b, s4[3] += a;
            }
        }
        uint8_t* o = &out.pixels[size_t(y) * size_t(tw) * 4];
        for (int x = 0; x < tw; ++x, o += 4) {
            int x0 = cols[size_t(x)], x1 = std::max(cols[size_t(x) + 1], x0 + 1);
            uint32_t n = uint32_t(x1 - x0) * uint32_t(y1 - y0);
            // Adding n/2 rounds to nearest: a total of 3 over an n of 2 gives (3+1)/2 = 2.
            for (int c = 0; c < 4; ++c) o[c] = uint8_t((sums[size_t(x) * 4 + size_t(c)] + n / 2) / n);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] Models
// ---------------------------------------------------------------------------
bool render_model_thumbnail(const LoadedModel& model, GpuTarget target, Image& out) {
    // Draws into the square off-screen target and reads it back. It then rebinds the back buffer
    // and restores its full viewport.
    if (!gpu_bind_target(target)) return false;
    gpu_viewport(0, 0, kThumbnailSide, kThumbnailSide);
    gpu_clear(0x1E, 0x1E, 0x24, 1.0f, 0);
    Vec3 centre = (model.bounds_min + model.bounds_max) * 0.5f;
    Vec3 extent = model.bounds_max - model.bounds_min;
    // The bounding sphere's radius is half the box diagonal, at least 1. With a half field of 0.35
    // radians, the distance r/sin(0.35) just fits the sphere, and 1.02 adds a 2% margin.
    float r = std::max(std::sqrt(extent.x * extent.x + extent.y * extent.y + extent.z * extent.z) * 0.5f, 1.0f);
    float d = r / std::sin(0.35f) * 1.02f;
    Vec3 dir{std::cos(0.45f) * std::sin(0.75f), std::sin(0.45f), std::cos(0.45f) * std::cos(0.75f)};
    Vec3 eye = centre + dir * d;
    GpuDrawState state;
    state.view = look_at_lh(eye, centre, Vec3{0, 1, 0});
    // The near plane sits at d-1.5r but not below 0.5, and the far plane at d+2r; both clear the
    // sphere's surfaces at d-r and d+r.
    state.projection = perspective_lh(0.7f, 1.0f, std::max(d - 1.5f * r, 0.5f), d + 2.0f * r);
    setup_model_lighting(state);
    state.ambient = 0xFF787880;
    state.lights[0] = GpuLight{true, {1, 1, 1, 1}, {-0.5f, -0.8f, -0.3f}};
    state.lights[1] = GpuLight{true, {0.4f, 0.4f, 0.45f, 1}, {0.6f, -0.1f, 0.7f}};
    for (const ModelDrawBatch& b : model.batches) draw_model_batch(state, batch_draw(b));
    bool ok = gpu_read_target(target, out);
    gpu_bind_target(GpuTarget{});
    int bw = 0, bh = 0;
    gpu_back_buffer(bw, bh);
    gpu_viewport(0, 0, bw, bh);
    return ok;
}

// ---------------------------------------------------------------------------
// [SECTION] The frame's work
// ---------------------------------------------------------------------------
namespace {

double steady_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// A "piece:" name whose map is not the one kept (reading it is slow).
bool needs_map_read(const ThumbnailRequest& r, const KeptPieceMap* kept) {
    // Applies only to model requests with a "piece:" name that parses. It is true when no map is
    // kept, the kept map has no path, or its path differs from the key's normalised map path;
    // process_thumbnails then holds the request back once this frame has done any work.
    if (r.kind != kThumbnailModel || !ascii::begins(r.name, "piece:")) return false;
    PieceKey key;
    if (!parse_piece_key(r.name, key)) return false;
    return !kept || kept->map_path.empty() || kept->map_path != normalise_path(key.map_path);
}

bool is_embedded_name(const std::string& name) { return name.size() > 5 && name.compare(0, 6, "asset:") == 0; }

// A one-level texture of a shrunk picture; failed when there is none.
Thumbnail texture_thumbnail(const Image& small) {
    // failed stays true for an empty picture or when the texture gets id 0, and width and height
    // are set only on success.
    Thumbnail t;
    t.failed = true;
    if (small.empty()) return t;
    t.texture = create_rgba_texture(small.width, small.height, small.pixels.data(), false);
    t.failed = t.texture.id == 0;
    if (!t.failed) t.width = small.width, t.height = small.height;
    return t;
}

// An embedded picture's thumbnail, made here (the edit document's bytes).
Thumbnail make_embedded_thumbnail(const ModelSources& src, const std::string& name) {
    Image picture;
    static const std::vector<EmbeddedAsset> no_assets;
    if (!src.library || !load_named_texture(*src.library, src.assets ? *src.assets : no_assets, name, picture))
        return texture_thumbnail(Image{});
    return texture_thumbnail(shrink_picture(picture));
}

// Hands a library texture to the decode pool. False when it is not in the
// library (nothing to decode).
bool hand_out_texture(const std::shared_ptr<ThumbnailDecodes>& decodes, const AssetLibrary& library,
                      const std::string& name, std::string key) {
    // Counts the job in in_flight before submitting it; only a job that stores its result takes it
    // back off.
    const AssetRef* found = find_texture(library, name);
    if (!found) return false;
    AssetRef entry = entry_for_reading(*found);
    {
        std::lock_guard lock(decodes->mutex);
        ++decodes->in_flight;
    }
    std::weak_ptr<ThumbnailDecodes> weak = decodes;
    decode_pool_submit([weak, entry = std::move(entry), key = std::move(key)]() mutable {
        if (weak.expired()) return;  // the cache let go: not wanted
        Image picture, small;
        if (decode_texture_entry(entry, picture)) small = shrink_picture(picture);
        // Frees the full-size picture before locking. The cache may have gone during the decode,
        // hence the second check.
        picture = Image{};
        std::shared_ptr<ThumbnailDecodes> owner = weak.lock();
        if (!owner) return;
        std::lock_guard lock(owner->mutex);
        owner->done[std::move(key)].picture = std::move(small);
        --owner->in_flight;
    });
    return true;
}

// Loads the model on this thread and renders it into the cache's one shared target, which is made
// on first need. Any failure gives a failed thumbnail.
Thumbnail make_model_thumbnail(ThumbnailCache& cache, const ModelSources& src, const std::string& name) {
    Thumbnail t;
    t.failed = true;
    if (!src.library) return t;
    LoadedModel model;
    if (!load_model(name, "", model, src)) return t;
    if (!gpu_valid(cache.target)) cache.target = gpu_make_target(kThumbnailSide, kThumbnailSide);
    Image picture;
    if (!gpu_valid(cache.target) || !render_model_thumbnail(model, cache.target, picture)) return t;
    t.texture = create_rgba_texture(picture.width, picture.height, picture.pixels.data(), false);
    t.failed = t.texture.id == 0;
    if (!t.failed) t.width = picture.width, t.height = picture.height;
    return t;
}

// Releases the least recently asked thumbnails beyond the limit, sparing the
// ones asked for in this frame and the one before.
void trim(ThumbnailCache& cache) {
    if (cache.entries.size() <= kThumbnailCacheLimit) return;
    std::vector<std::pair<uint64_t, const std::string*>> old;
    // Entries stamped this frame or the one before are spared; at frame 0, nothing is older than
    // 0.
    const uint64_t spare_from = cache.frame >= 1 ? cache.frame - 1 : 0;
    for (auto& [key, t] : cache.entries)
        if (t.frame < spare_from) old.push_back({t.frame, &key});
    std::sort(old.begin(), old.end(),
              [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : *a.second < *b.second; });
    // Drops at most the excess, and only old entries: with a limit of 100, 130 entries and 20 old
    // ones, 110 remain.
    size_t excess = cache.entries.size() - kThumbnailCacheLimit;
    std::vector<std::string> drop;
    for (size_t i = 0; i < old.size() && i < excess; ++i) drop.push_back(*old[i].second);
    // Keys are copied into drop first because old points at the map's own keys, which erasing
    // would free.
    for (const std::string& key : drop) {
        auto it = cache.entries.find(key);
        gpu_destroy_texture(it->second.texture);
        cache.entries.erase(it);
    }
}

}  // namespace

// Runs once per frame. A library texture request is handed to the pool on first sight and made
// into a texture when its result arrives; model and embedded requests are made here. The budget
// never refuses the first piece of work, and requests not made stay queued in order.
void process_thumbnails(ThumbnailCache& cache, const ModelSources& sources, double budget_ms) {
    double (*clock)() = cache.clock_ms ? cache.clock_ms : steady_ms;
    // Without a GPU, no thumbnail can be made. Every request and decode is dropped, and the frame
    // still advances so trim's ages stay right.
    if (gpu_backend() == GpuBackendKind::none) {
        cache.requests.clear();
        cache.decodes.reset();
        cache.pending = false;
        ++cache.frame;
        return;
    }
    const double start = clock();
    if (!cache.decodes) cache.decodes = std::make_shared<ThumbnailDecodes>();
    std::unordered_map<std::string, ThumbnailDecodes::Done> finished;
    {
        std::lock_guard lock(cache.decodes->mutex);
        // The swap takes every finished result under one short lock, and the workers keep adding
        // to the emptied map.
        finished.swap(cache.decodes->done);
    }
    // Replaces any entry with the same key, destroying its old texture first.
    auto put = [&cache](const ThumbnailRequest& r, Thumbnail t) {
        t.frame = cache.frame;
        std::string key = thumbnail_key(r.kind, r.name);
        auto it = cache.entries.find(key);
        if (it != cache.entries.end()) gpu_destroy_texture(it->second.texture);
        cache.entries[key] = t;
    };
    size_t work = 0;       // pieces of work done on this thread
    bool stopped = false;  // the budget is spent, or a map read waits for the next frame
    // Once stopped, it stays stopped for this call, so later requests cannot slip in after an
    // earlier one was deferred.
    auto may_work = [&](const ThumbnailRequest& r) {
        if (!stopped && work > 0 && (clock() - start >= budget_ms || needs_map_read(r, sources.kept_map)))
            stopped = true;
        return !stopped;
    };
    std::vector<ThumbnailRequest> waiting;
    for (ThumbnailRequest& r : cache.requests) {
        const bool pooled = r.kind == kThumbnailTexture && !is_embedded_name(r.name);
        // On first sight, a library texture is handed out, or fails at once when the name is not
        // found; neither case counts against the budget.
        if (pooled && !r.handed_out) {
            // Looking up is quick: a name not in the library fails here.
            if (sources.library && hand_out_texture(cache.decodes, *sources.library, r.name, thumbnail_key(r.kind, r.name))) {
                r.handed_out = true;
                waiting.push_back(std::move(r));
            } else {
                put(r, texture_thumbnail(Image{}));
            }
            continue;
        }
        if (pooled) {
            auto it = finished.find(thumbnail_key(r.kind, r.name));
            // A result not yet in, or no budget left, keeps the request waiting; its result then
            // goes back into decodes below.
            if (it == finished.end() || !may_work(r)) {
                waiting.push_back(std::move(r));
                continue;
            }
            put(r, texture_thumbnail(it->second.picture));
            finished.erase(it);
            ++work;
            continue;
        }
        if (!may_work(r)) {
            waiting.push_back(std::move(r));
            continue;
        }
        put(r, r.kind == kThumbnailModel ? make_model_thumbnail(cache, sources, r.name)
                                         : make_embedded_thumbnail(sources, r.name));
        ++work;
    }
    cache.requests = std::move(waiting);
    if (!finished.empty()) {  // finished but not made this frame: kept for the next
        std::lock_guard lock(cache.decodes->mutex);
        for (auto& [key, done] : finished) cache.decodes->done[key] = std::move(done);
    }
    cache.pending = !cache.requests.empty();
    // Trimmed after this frame's puts, which carry the current frame and so are spared.
    trim(cache);
    ++cache.frame;
}
