// What the Windows window layer (window_win32.cpp) and the Direct3D 9 backend
// of the GPU device (gpu_d3d9.cpp) share. Windows build only; GUI thread.
#pragma once

#include <d3d9.h>

// Installs the Direct3D 9 backend on `device` (owned by the window layer).
// `present` presents the back buffer and handles a lost device.
bool gpu_init_d3d9(IDirect3DDevice9* device, void (*present)());

// Begins the frame's scene once (draws must lie inside BeginScene/EndScene);
// ends it before the back buffer is read or presented.
void d3d9_begin_scene();
void d3d9_end_scene();

// Releases the backend's default-pool objects before a device reset; they
// are made again when next needed. Managed buffers and textures survive.
void d3d9_release_default_pool();
