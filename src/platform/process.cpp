// The process-wide batch flag (see system.h), shared by every system.
#include "platform/system.h"

namespace {
bool g_batch = false;
}  // namespace

void set_batch_run(bool batch) { g_batch = batch; }
bool batch_run() { return g_batch; }
