// The allocator's free memory on Windows; see memory.h.
#include "platform/memory.h"

#include <malloc.h>

// The system heap already gives large blocks an allocation of their own.
void tune_allocator() {}

// Compacts the C runtime's heap, decommitting its free pages.
void release_free_memory() { _heapmin(); }
