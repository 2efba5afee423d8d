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

#include "library/piece_key.h"
#include "formats/ascii.h"
#include "library/asset_library.h"
#include "scene/model_loading.h"
#include "scene/renderer.h"
#include "scene/texture_loading.h"

// ---------------------------------------------------------------------------
// [SECTION] Requests
// ---------------------------------------------------------------------------
std::string thumbnail_key(int kind, const std::string& name) {
    std::string key;
    key.reserve(name.size() + 2);
    key.push_back(char('0' + (kind & 7)));
    key.push_back(':');
    key += name;
    return key;
}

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

void clear_thumbnails(ThumbnailCache& cache) {
    for (auto& [key, t] : cache.entries) gpu_destroy_texture(t.texture);
    cache.entries.clear();
    cache.requests.clear();
    cache.pending = false;
    gpu_destroy_target(cache.target);
    cache.target = GpuTarget{};
}

// ---------------------------------------------------------------------------
// [SECTION] Pictures
// ---------------------------------------------------------------------------
void thumbnail_size(int width, int height, int& out_width, int& out_height) {
    int longer = std::max(width, height);
    if (width <= 0 || height <= 0) {
        out_width = out_height = 0;
        return;
    }
    double scale = std::min(double(kThumbnailSide) / double(longer), 1.0);
    out_width = std::max(int(std::lround(width * scale)), 1);
    out_height = std::max(int(std::lround(height * scale)), 1);
}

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
    for (int x = 0; x <= tw; ++x) cols[size_t(x)] = int(x * W / tw);
    std::vector<uint32_t> sums(size_t(tw) * 4);
    for (int y = 0; y < th; ++y) {
        int64_t y0 = y * H / th, y1 = (y + 1) * H / th;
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
            for (int c = 0; c < 4; ++c) o[c] = uint8_t((sums[size_t(x) * 4 + size_t(c)] + n / 2) / n);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] Models
// ---------------------------------------------------------------------------
bool render_model_thumbnail(const LoadedModel& model, GpuTarget target, Image& out) {
    if (!gpu_bind_target(target)) return false;
    gpu_viewport(0, 0, kThumbnailSide, kThumbnailSide);
    gpu_clear(0x1E, 0x1E, 0x24, 1.0f, 0);
    Vec3 centre = (model.bounds_min + model.bounds_max) * 0.5f;
    Vec3 extent = model.bounds_max - model.bounds_min;
    float r = std::max(std::sqrt(extent.x * extent.x + extent.y * extent.y + extent.z * extent.z) * 0.5f, 1.0f);
    float d = r / std::sin(0.35f) * 1.02f;
    Vec3 dir{std::cos(0.45f) * std::sin(0.75f), std::sin(0.45f), std::cos(0.45f) * std::cos(0.75f)};
    Vec3 eye = centre + dir * d;
    GpuDrawState state;
    state.view = look_at_lh(eye, centre, Vec3{0, 1, 0});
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
    if (r.kind != kThumbnailModel || !ascii::begins(r.name, "piece:")) return false;
    PieceKey key;
    if (!parse_piece_key(r.name, key)) return false;
    return !kept || kept->map_path.empty() || kept->map_path != normalise_path(key.map_path);
}

Thumbnail make_texture_thumbnail(const ModelSources& src, const std::string& name) {
    Thumbnail t;
    Image picture;
    static const std::vector<EmbeddedAsset> no_assets;
    if (!src.library || !load_named_texture(*src.library, src.assets ? *src.assets : no_assets, name, picture)) {
        t.failed = true;
        return t;
    }
    Image small = shrink_picture(picture);
    t.texture = create_rgba_texture(small.width, small.height, small.pixels.data(), false);
    t.failed = t.texture.id == 0;
    if (!t.failed) t.width = small.width, t.height = small.height;
    return t;
}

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
    const uint64_t spare_from = cache.frame >= 1 ? cache.frame - 1 : 0;
    for (auto& [key, t] : cache.entries)
        if (t.frame < spare_from) old.push_back({t.frame, &key});
    std::sort(old.begin(), old.end(),
              [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : *a.second < *b.second; });
    size_t excess = cache.entries.size() - kThumbnailCacheLimit;
    std::vector<std::string> drop;
    for (size_t i = 0; i < old.size() && i < excess; ++i) drop.push_back(*old[i].second);
    for (const std::string& key : drop) {
        auto it = cache.entries.find(key);
        gpu_destroy_texture(it->second.texture);
        cache.entries.erase(it);
    }
}

}  // namespace

void process_thumbnails(ThumbnailCache& cache, const ModelSources& sources, double budget_ms) {
    double (*clock)() = cache.clock_ms ? cache.clock_ms : steady_ms;
    if (gpu_backend() == GpuBackendKind::none) {
        cache.requests.clear();
        cache.pending = false;
        ++cache.frame;
        return;
    }
    const double start = clock();
    size_t made = 0;
    while (made < cache.requests.size()) {
        const ThumbnailRequest& r = cache.requests[made];
        if (made > 0 && (clock() - start >= budget_ms || needs_map_read(r, sources.kept_map))) break;
        Thumbnail t = r.kind == kThumbnailModel ? make_model_thumbnail(cache, sources, r.name)
                                                : make_texture_thumbnail(sources, r.name);
        t.frame = cache.frame;
        std::string key = thumbnail_key(r.kind, r.name);
        auto it = cache.entries.find(key);
        if (it != cache.entries.end()) gpu_destroy_texture(it->second.texture);
        cache.entries[key] = t;
        ++made;
    }
    cache.requests.erase(cache.requests.begin(), cache.requests.begin() + std::ptrdiff_t(made));
    cache.pending = !cache.requests.empty();
    trim(cache);
    ++cache.frame;
}
