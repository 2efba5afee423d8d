// The allocator's free memory handed back to the system.
//
// A map of a million triangles lives in a few hundred megabytes, and opening,
// exporting or building its ray tree frees as much again in temporary
// buffers. The C library keeps freed memory for later requests: in its heaps
// (one per thread that allocated) and, for blocks under its large-block
// threshold, inside those heaps rather than as separate mappings. In a long
// session that memory stays resident and its amount depends on which heap
// and in which order the last job's buffers were freed, so the process's
// resident size swings from one map switch to the next without any leak.
//
// - tune_allocator (once at start-up, before any thread): large blocks
//   (2 MiB and more) always get their own mapping, returned to the system
//   when freed, instead of the C library moving that threshold up to the
//   largest block freed so far (up to 32 MiB) and keeping such blocks in
//   its heaps. Linux (glibc): mallopt(M_MMAP_THRESHOLD). Windows: nothing
//   (the system heap gives blocks over its own threshold, about 512 KiB,
//   their own allocation already).
// - release_free_memory: returns the free pages of every heap to the system.
//   Called at the points where a large job has just freed its buffers: a
//   map's parsed world was dropped during its open, its ray tree was installed, a map export ended, a
//   map or library was closed. Linux (glibc): malloc_trim(0). Windows: the
//   C runtime's _heapmin. It costs a walk over the heaps' free blocks, a few
//   milliseconds after a map open (see docs/performance.md).
//
// Thread-safe; neither changes what any allocation holds.
#pragma once

void tune_allocator();
void release_free_memory();
