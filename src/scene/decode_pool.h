// The decode pool: a fixed set of worker threads (one per core, at most four)
// that read and decode pictures for the GUI thread, so that a large texture
// never holds up a frame. The map's texture streamer and the thumbnails hand
// it jobs; each job builds its own result and hands it back under its
// owner's mutex, and the GUI thread makes the GPU objects.
//
// Jobs run in the order they were given (first in, first out). The workers
// run below the interface's priority (lower_thread_priority). A job is
// cancelled by its owner, not by the pool: jobs hold their owner's shared
// state and look at its cancel flag before the work, so a job whose owner
// went (a map closed, a cache cleared) ends at once.
//
// The workers start with the first job and are joined by
// decode_pool_shutdown (the end of a run) or at the program's exit; a job
// given after a shutdown starts them again. Any thread may give jobs.
#pragma once

#include <cstddef>
#include <functional>

// Queues `job` for a worker. When no worker can be started (the system
// refuses a thread), the job runs at once on the calling thread, so that a
// caller waiting for its result never waits for ever.
void decode_pool_submit(std::function<void()> job);

// How many workers the pool runs (or would run): the number of cores, at
// least 1 and at most 4.
std::size_t decode_pool_workers();

// Lets the running jobs finish, joins every worker, then runs the jobs no
// worker took on the calling thread (cancelled ones end at once; cancel the
// owners first so that nothing is decoded for nobody). The end of a run.
void decode_pool_shutdown();
