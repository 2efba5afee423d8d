// The program's logo: a PNG carried inside the executable (assets/logo.png,
// embedded at build time by cmake/embed_file.cmake), shown by the deck, the
// welcome card and the about window.
//
// load_logo_texture decodes it and makes a GPU texture of it; on any failure
// it returns no texture and sizes 0, and the interface leaves the logo out.
// The caller owns the texture and releases it with release_logo_texture
// before the GPU device goes. GUI thread only.
#pragma once

#include <cstddef>

#include "platform/gpu.h"

struct LogoTexture {
    GpuTexture texture;  // none when loading failed
    int width = 0, height = 0;
};

// The embedded PNG file.
const unsigned char* logo_png(std::size_t& size);

LogoTexture load_logo_texture();
void release_logo_texture(LogoTexture& logo);
