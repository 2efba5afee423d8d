/*
 * Runs submitted jobs on worker threads that start lazily and share one first-in-first-out queue
 * guarded by a single mutex. Submitting starts the workers if none run, queues the job and wakes
 * one worker. Stopping sets the flag, takes the queue and the workers under the lock, joins the
 * workers and then runs the untaken jobs on the caller. A stopped pool starts again on the next
 * submit.
 */
#include "scene/decode_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/system.h"

namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> workers;
    bool stopping = false;

    ~Pool() { stop(); }

    void work() {
        lower_thread_priority();
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !jobs.empty(); });
                // A worker quits on stop even when jobs are still queued; stop() runs those itself
                // after the join.
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs outside the lock, so other workers can take jobs meanwhile.
            job();
        }
    }

    // Starts the workers when none run. Caller holds `mutex`.
    void start_locked() {
        if (!workers.empty()) return;
        // Cleared so that workers started again after a stop do not exit at once.
        stopping = false;
        const size_t count = decode_pool_workers();
        for (size_t i = 0; i < count; ++i) {
            try {
                workers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer workers; none at all is handled by the caller
            }
        }
    }

    void stop() {
        std::vector<std::thread> joining;
        std::deque<std::function<void()>> left;
        {
            std::lock_guard lock(mutex);
            stopping = true;
            left.swap(jobs);
            joining.swap(workers);
        }
        wake.notify_all();
        for (std::thread& t : joining) t.join();
        // The jobs no worker took run here: a cancelled one ends at once, and
        // one whose owner still waits gets its result.
        for (std::function<void()>& job : left) job();
    }
};

Pool& pool() {
    static Pool p;
    return p;
}

}  // namespace

size_t decode_pool_workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    // A hardware_concurrency of 0 (unknown) gives 1 worker; 16 cores give 4.
    return std::clamp<size_t>(cores, 1, 4);
}

void decode_pool_submit(std::function<void()> job) {
    Pool& p = pool();
    {
        std::lock_guard lock(p.mutex);
        p.start_locked();
        if (!p.workers.empty()) {
            p.jobs.push_back(std::move(job));
            p.wake.notify_one();
            return;
        }
    }
    job();
}

void decode_pool_shutdown() { pool().stop(); }
