/*
 * Turns the PNG bytes built into the executable into a mipmapped GPU texture. logo_png hands out
 * the bytes and their size, load_logo_texture decodes and uploads them, and release_logo_texture
 * destroys the texture and zeroes the record, so releasing it a second time does nothing.
 */
#include "app/logo.h"

#include "formats/image_codec.h"

extern const unsigned char kestrome_logo_png[];
extern const std::size_t kestrome_logo_png_size;

const unsigned char* logo_png(std::size_t& size) {
    size = kestrome_logo_png_size;
    return kestrome_logo_png;
}

LogoTexture load_logo_texture() {
    LogoTexture logo;
    std::size_t size = 0;
    const unsigned char* bytes = logo_png(size);
    Image picture;
    if (size == 0 || !decode_image(bytes, size, picture) || picture.width <= 0) return logo;
    GpuTextureDesc desc;
    desc.width = picture.width;
    desc.height = picture.height;
    desc.rgba = picture.pixels.data();
    desc.mipmaps = true;  // drawn much smaller than it is
    logo.texture = gpu_make_texture(desc);
    // A failed upload leaves an empty texture and sizes 0, the same as a failed decode.
    if (!gpu_valid(logo.texture)) {
        logo.texture = GpuTexture{};
        return logo;
    }
    logo.width = picture.width;
    logo.height = picture.height;
    return logo;
}

void release_logo_texture(LogoTexture& logo) {
    if (gpu_valid(logo.texture)) gpu_destroy_texture(logo.texture);
    logo = LogoTexture{};
}
