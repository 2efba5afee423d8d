// Procedural pictures of the demo game, stored as DTX in all four pixel
// formats (32-bit, DXT1, DXT3, DXT5).
//
// Sections:
//   [pixels]    noise, colour helpers
//   [patterns]  bricks, concrete, planks, crate, barrel, fence, door, sky, ...
//   [files]     which picture becomes which DTX file, in which format
#include <algorithm>
#include <cmath>

#include "demo_game.h"
#include "fixtures/dtx_writer.h"

namespace demo {

// [pixels] --------------------------------------------------------------------

float noise01(uint32_t x, uint32_t y, uint32_t seed) {
    // Mixes the two coordinates and the seed by multiplying each by its own constant and xor-ing,
    // then scrambles with shifts and one more multiply; the same (x, y, seed) always gives the
    // same value, with no shared state.
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // Keeps the low 24 bits and divides by 2^24, so the result lies in [0, 1) and never reaches 1.
    return float(h & 0xFFFFFFu) / float(0x1000000);
}

namespace {

struct Rgb {
    float r, g, b;
};

// Clamps to [0, 255] and adds 0.5 to round to nearest; the outer min stops 255 from becoming
// 255.5. Example: 100.4 gives 100.9, stored as 100; 254.7 gives 255.
uint8_t to_byte(float v) { return uint8_t(std::min(std::clamp(v, 0.0f, 255.0f) + 0.5f, 255.0f)); }

void put(Image& img, int x, int y, Rgb c, float a = 255) {
    // Pixels are four bytes each, row after row, in r, g, b, a order; x and y are not checked, so
    // callers must stay inside the image.
    uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
    p[0] = to_byte(c.r), p[1] = to_byte(c.g), p[2] = to_byte(c.b), p[3] = to_byte(a);
}

Rgb scale(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Smooth value noise over a grid of `cell` pixels, wrapping at `period` cells.
float smooth_noise(float x, float y, float cell, uint32_t period, uint32_t seed) {
    float fx = x / cell, fy = y / cell;
    int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    float tx = fx - ix, ty = fy - iy;
    // Smoothstep weight 3t² - 2t³ gives a flat slope at lattice points, so cells join without
    // creases; t = 0.25 gives 0.15625.
    tx = tx * tx * (3 - 2 * tx), ty = ty * ty * (3 - 2 * ty);
    auto at = [&](int cx, int cy) {
        // Lattice indices wrap modulo `period`, so the noise repeats every cell * period pixels.
        // Concrete uses cell size/4 with period 4, which repeats exactly once per texture and so
        // tiles.
        return noise01(uint32_t(cx) % period, uint32_t(cy) % period, seed);
    };
    float a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
    float b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
}

Image blank(int w, int h) {
    Image img;
    img.resize(w, h);
    return img;
}

// [patterns] --------------------------------------------------------------------

// Red bricks in running bond, 8 rows of 4 bricks, grey mortar.
Image bricks(int size, uint32_t seed) {
    Image img = blank(size, size);
    // Size must be at least 8 so neither divisor is zero. At 128 rows are 16 pixels high and
    // bricks 32 wide.
    const int row_h = size / 8, brick_w = size / 4;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int row = y / row_h;
            // Odd rows shift by half a brick, which gives the running bond.
            int sx = x + (row % 2) * brick_w / 2;
            // Wrapping the column at 4 keeps each brick's tone matching across the texture's edge.
            int col = (sx / brick_w) % 4;
            bool mortar = (y % row_h) < 2 || (sx % brick_w) < 2;
            float n = noise01(x, y, seed) * 0.18f + 0.91f;
            if (mortar) {
                put(img, x, y, scale({150, 146, 138}, n));
            } else {
                // One tone per brick, from noise at (column, row), between 0.8 and 1.2.
                float v = 0.8f + 0.4f * noise01(col, row, seed + 7);
                put(img, x, y, scale({150 * v, 62 * v, 44 * v}, n));
            }
        }
    return img;
}

// Grey concrete with soft stains and grain.
Image concrete(int size, uint32_t seed) {
    Image img = blank(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float stain = smooth_noise(x, y, size / 4.0f, 4, seed);
            float grain = noise01(x, y, seed + 1);
            // Values run from 118 to 176 before the slight warm tint on green and blue.
            float v = 118 + 40 * stain + 18 * grain;
            put(img, x, y, {v, v * 0.98f, v * 0.94f});
        }
    return img;
}

// Horizontal wooden boards with grain and dark seams.
Image planks(int size, uint32_t seed, Rgb wood) {
    Image img = blank(size, size);
    const int board = size / 4;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int b = y / board;
            // Grain ranges from 0.7 to 1.0; the 37 * b phase offset stops neighbouring boards from
            // repeating the same pattern.
            float grain = 0.85f + 0.15f * std::sin((x + 37 * b) * 0.21f + 3 * std::sin(y * 0.35f + b));
            float n = 0.92f + 0.16f * noise01(x, y, seed);
            // Sampled at (board, 0), so each board keeps one tone across its whole height.
            float tone = 0.85f + 0.3f * noise01(b, 0, seed + 3);
            Rgb c = scale(wood, grain * n * tone);
            // The top two rows of each board are darkened to 35% to make the seams.
            if (y % board < 2) c = scale(c, 0.35f);
            put(img, x, y, c);
        }
    return img;
}

// A wooden crate face: a frame of boards around planks with a diagonal brace.
Image crate(int size, uint32_t seed) {
    // Starts from planks and overwrites only the frame and brace pixels, so the planks show
    // between them.
    Image img = planks(size, seed, {168, 120, 70});
    const int frame = size / 8;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            bool edge = x < frame || y < frame || x >= size - frame || y >= size - frame;
            // A band around the x == y diagonal; at size 64 the frame is 8 and the band covers |x
            // - y| up to 4, nine pixels across.
            bool brace = std::abs(x - y) < frame / 2 + 1;
            if (edge || brace) {
                float n = 0.9f + 0.2f * noise01(x, y, seed + 9);
                Rgb c = scale({120, 82, 44}, n);
                if (edge && (x == frame || y == frame || x == size - frame - 1 || y == size - frame - 1))
                    c = scale(c, 0.5f);
                put(img, x, y, c);
            }
        }
    return img;
}

// A painted steel drum: red with darker ribs, worn spots.
Image barrel(int size, uint32_t seed) {
    Image img = blank(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float v = 0.9f + 0.1f * noise01(x, y, seed);
            Rgb c = scale({170, 38, 30}, v);
            // Ribs repeat every size/3 rows; at 64 that is every 21 rows, each rib 3 rows thick.
            int ry = y % (size / 3);
            if (ry < 3) c = scale(c, 0.55f);
            // Noise with cell size/8 and period 8 wraps at the texture size; the highest patches,
            // above 0.78, are pulled 80% toward bare grey metal.
            if (smooth_noise(x, y, size / 8.0f, 8, seed + 2) > 0.78f) c = mix(c, {95, 85, 78}, 0.8f);
            put(img, x, y, c);
        }
    return img;
}

// Chain-link fence: grey wires, transparent holes (cut-out alpha).
Image fence(int size) {
    Image img = blank(size, size);
    const int cell = size / 4;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // a is constant along lines of equal x + y and b along lines of equal x - y, so the
            // wires run on both diagonals; adding size keeps x - y from going negative before the
            // modulo.
            int a = (x + y) % cell, b = (x - y + size) % cell;
            bool wire = a < 2 || b < 2;
            if (wire) put(img, x, y, {170, 172, 176}, 255);
            else put(img, x, y, {0, 0, 0}, 0);
        }
    return img;
}

// A steel door: two panels, rivets along the edges.
Image door(int w, int h, uint32_t seed) {
    Image img = blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float n = 0.9f + 0.12f * noise01(x, y, seed);
            Rgb c = scale({92, 104, 96}, n);
            // A three-pixel rim plus a seam within two rows of mid-height divides the door into
            // two panels.
            bool border = x < 3 || y < 3 || x >= w - 3 || y >= h - 3 || std::abs(y - h / 2) < 2;
            if (border) c = scale(c, 0.6f);
            // Rivets sit in columns 6 and w - 7 on every twelfth row, starting at row 6.
            bool rivet = ((x == 6 || x == w - 7) && y % 12 == 6);
            if (rivet) c = {190, 196, 190};
            // For a 64 by 128 door the handle covers columns 51 to 55 and rows 69 to 75.
            if (x > w - 14 && x < w - 8 && std::abs(y - h / 2 - 8) < 4) c = {210, 180, 60};  // handle
            put(img, x, y, c);
        }
    return img;
}

// Sky: from a pale horizon (bottom row) to a deep zenith (top row), with soft clouds.
Image sky_gradient(int w, int h, uint32_t seed) {
    Image img = blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // h must be above 1. Squaring t keeps the upper part deep blue and brightens mostly
            // near the bottom.
            float t = float(y) / float(h - 1);  // 0 at the top
            Rgb c = mix({46, 92, 170}, {196, 214, 232}, t * t);
            // Two noise layers with periods w/16 and w/8 both wrap across the width; multiplying
            // them gives patchy clouds in [0, 1).
            float cloud = smooth_noise(x, y, 16, uint32_t(w / 16), seed) * smooth_noise(x, y, 8, uint32_t(w / 8), seed + 1);
            // Clouds only in the lower 65% of the rows; the blend grows three times as fast as the
            // excess, so cloud 0.5 blends 60% toward white.
            if (cloud > 0.3f && t > 0.35f) c = mix(c, {244, 244, 248}, std::min(1.0f, (cloud - 0.3f) * 3));
            put(img, x, y, c);
        }
    return img;
}

Image flat(int w, int h, Rgb c, uint32_t seed, float grain) {
    Image img = blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) put(img, x, y, scale(c, 1 - grain + 2 * grain * noise01(x, y, seed)));
    return img;
}

// Gun metal with a wooden stock in the right third.
Image gun_skin(int size, uint32_t seed, Rgb metal, Rgb wood) {
    Image img = blank(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float n = 0.88f + 0.2f * noise01(x, y, seed);
            // The stock covers columns past two thirds of the width (43 and up at 64), with
            // horizontal banding from sin(y * 0.5).
            Rgb c = x > size * 2 / 3 ? scale(wood, n * (0.9f + 0.1f * std::sin(y * 0.5f))) : scale(metal, n);
            put(img, x, y, c);
        }
    return img;
}

// A face: skin tone, darker eyes and mouth.
Image face(int size) {
    Image img = flat(size, size, {214, 170, 140}, 41, 0.05f);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Horizontal distance to the nearer of the two eye centres, at one and two thirds of
            // the width.
            float ex = std::min(std::abs(x - size * 0.33f), std::abs(x - size * 0.67f));
            if (ex < size * 0.07f && std::abs(y - size * 0.4f) < size * 0.05f) put(img, x, y, {40, 32, 28});
            if (std::abs(x - size * 0.5f) < size * 0.16f && std::abs(y - size * 0.72f) < size * 0.03f)
                put(img, x, y, {120, 60, 55});
        }
    return img;
}

// [files] -----------------------------------------------------------------------

ArchiveFile dtx(std::string folder, std::string name, const Image& img, uint8_t format, bool mipmaps = true) {
    fixtures::DtxWriteOptions o;
    o.format = format;
    o.mipmaps = mipmaps;
    // Always written as not LZMA-packed; callers that want packing set the flag on the result.
    return {std::move(folder), std::move(name), "DTX", fixtures::write_dtx(img, o), false};
}

}  // namespace

std::vector<ArchiveFile> map_textures() {
    std::vector<ArchiveFile> out;
    // Each file has its own seed, so no two pictures are alike, and the formats cover all four
    // pixel kinds.
    out.push_back(dtx("MapTex/Courtyard", "Brick_Wall01", bricks(128, 11), kDtxDxt1));
    out.push_back(dtx("MapTex/Courtyard", "Concrete_Floor01", concrete(128, 12), kDtxDxt5));
    out.push_back(dtx("MapTex/Courtyard", "Wood_Planks01", planks(128, 13, {150, 104, 62}), kDtxDxt1));
    out.push_back(dtx("MapTex/Courtyard", "Fence_Wire01", fence(64), kDtxDxt5));
    out.push_back(dtx("MapTex/Courtyard", "Door_Metal01", door(64, 128, 14), kDtxDxt1));
    // Stored without mipmaps.
    out.push_back(dtx("MapTex/Courtyard", "Lamp_Glow01", flat(32, 32, {255, 236, 180}, 15, 0.03f), kDtxBgra32, false));
    out.push_back(dtx("MapTex/Warehouse", "Concrete_Wall02", concrete(128, 21), kDtxDxt1));
    out.push_back(dtx("MapTex/Warehouse", "Steel_Beam01", flat(64, 64, {96, 100, 108}, 22, 0.1f), kDtxDxt3));
    out.push_back(dtx("MapTex/MapObject/Crate", "Crate_Wood01", crate(64, 16), kDtxBgra32));
    out.push_back(dtx("MapTex/MapObject/Barrel", "Barrel_Red01", barrel(64, 17), kDtxDxt3));
    // The sky's gradient is stored LZMA-packed, as some of the game's textures are.
    ArchiveFile sky = dtx("MapTex/Sky", "Sky_Gradient01", sky_gradient(128, 128, 18), kDtxBgra32, false);
    // Set after the fact because the dtx helper always writes false.
    sky.lzma = true;
    out.push_back(std::move(sky));
    out.push_back(dtx("MapTex/Sky", "Sky_Top01", flat(64, 64, {46, 92, 170}, 19, 0.02f), kDtxDxt1));
    // Player-clip brushes wear a blank white texture, which the program does not draw.
    out.push_back(dtx("MapTex/Common", "Blocker_White", flat(32, 32, {255, 255, 255}, 20, 0.0f), kDtxBgra32, false));
    return out;
}

std::vector<ArchiveFile> model_textures() {
    std::vector<ArchiveFile> out;
    // The same generators as the map's crate and barrel, with other seeds, so these skins differ
    // from the map textures.
    out.push_back(dtx("ModelTextures/Props", "Crate01", crate(64, 31), kDtxDxt1));
    out.push_back(dtx("ModelTextures/Props", "Barrel01", barrel(64, 32), kDtxDxt1));
    out.push_back(dtx("ModelTextures/Weapons", "QV-AK47", gun_skin(64, 33, {58, 60, 64}, {130, 78, 40}), kDtxDxt1));
    out.push_back(dtx("ModelTextures/Weapons", "QV-AK47_01", flat(32, 32, {70, 66, 60}, 34, 0.1f), kDtxDxt1));
    out.push_back(dtx("ModelTextures/Weapons", "M4A1_Desert", gun_skin(64, 35, {176, 150, 108}, {150, 126, 90}), kDtxDxt5));
    out.push_back(dtx("ModelTextures/PlayerView", "PV-AK47", gun_skin(64, 36, {58, 60, 64}, {130, 78, 40}), kDtxDxt1));
    out.push_back(dtx("ModelTextures/PlayerView", "PV-AK47_Mag", flat(32, 32, {70, 66, 60}, 37, 0.1f), kDtxDxt1));
    out.push_back(dtx("ModelTextures/PlayerView", "FVIEW_HAND_BL", flat(32, 32, {52, 56, 70}, 38, 0.08f), kDtxDxt1));
    out.push_back(dtx("ModelTextures/Character/Swat", "Swat_BODY", flat(64, 64, {44, 52, 66}, 39, 0.12f), kDtxBgra32));
    out.push_back(dtx("ModelTextures/Character/Swat", "Swat_FACE", face(32), kDtxBgra32));
    return out;
}

Image preview_picture() {
    // A small "screenshot": sky over a brick wall over the floor.
    Image sky = sky_gradient(128, 48, 51), wall = bricks(128, 52), floor = concrete(128, 53);
    // Rows 0-31 come from the sky's first 32 rows, rows 32-71 from the wall's first 40 and rows
    // 72-95 from the floor's first 24; the sky's lowest 16 rows are not used.
    Image img = blank(128, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) {
            const Image& src = y < 32 ? sky : (y < 72 ? wall : floor);
            int sy = y < 32 ? y : (y < 72 ? y - 32 : y - 72);
            for (int k = 0; k < 4; ++k)
                img.pixels[(size_t(y) * 128 + x) * 4 + k] = src.pixels[(size_t(sy) * 128 + x) * 4 + k];
        }
    return img;
}

Image splash_picture() {
    Image img = barrel(64, 61);
    // Fade the alpha out toward the edges so the 32-bit TGA carries real alpha.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Distance from the centre in units of 32 pixels: 0 at the centre, about 1 at the edge
            // midpoints, about 1.39 at the corners.
            float d = std::hypot(x - 31.5f, y - 31.5f) / 32.0f;
            // Alpha is 1.4 - d clamped to [0, 1]: full within about 13 pixels of the centre, 102
            // at d = 1, near zero in the corners.
            img.pixels[(size_t(y) * 64 + x) * 4 + 3] = to_byte(255 * std::clamp(1.4f - d, 0.0f, 1.0f));
        }
    return img;
}

}  // namespace demo
