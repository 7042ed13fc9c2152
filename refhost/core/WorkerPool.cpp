// The pool of worker threads that share out numbered jobs; see WorkerPool.hpp.
#include "refhost/core/WorkerPool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace kalvex {

namespace {

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// One call's jobs, on the caller's stack.
struct Jobs {
    const std::function<void(std::size_t)>* job = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};

    void run() {
        for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) (*job)(k);
    }
};

// Calls come in bursts (one per array of a save), so a worker that has run out of jobs watches
// for the next call a little while before it sleeps. A worker touches a call's jobs only while
// it is counted in busy_ and the call is still current_; the call ends by clearing current_ and
// waiting until busy_ is 0, so no worker can reach its jobs afterwards.
//
// The threads are detached and the pool is never destroyed: a thread waiting for work when the
// process ends holds nothing, and a child made by fork, which has none of the threads, still
// finds every job run by its calling thread.
class Pool {
public:
    void run(std::size_t count, const std::function<void(std::size_t)>& job) {
        std::unique_lock<std::mutex> call(callLock_, std::try_to_lock);
        if (!call.owns_lock() || !started() || skip_ > 0) {
            if (call.owns_lock() && skip_ > 0) --skip_;
            for (std::size_t k = 0; k < count; ++k) job(k);
            return;
        }
        using Clock = std::chrono::steady_clock;
        const auto begin = Clock::now();
        Jobs jobs;
        jobs.job = &job;
        jobs.count = count;
        current_.store(&jobs);
        generation_.fetch_add(1);
        if (sleepers_.load() > 0) {
            { std::lock_guard<std::mutex> lock(mutex_); }
            wake_.notify_all();
        }
        jobs.run();
        const auto worked = Clock::now();
        current_.store(nullptr);
        for (unsigned spins = 0; busy_.load() != 0; ++spins) {
            if (spins < 200) relax();
            else std::this_thread::yield();
        }
        // On a machine whose cores are all taken, a worker may lose its core in the middle of a
        // job, and the caller then waits for it longer than the jobs take. After such a call
        // the next calls run on the calling thread alone, more of them each time it happens
        // again.
        if (Clock::now() - worked > worked - begin) {
            backoff_ = backoff_ ? std::min<unsigned>(2 * backoff_, 256) : 4;
            skip_ = backoff_;
        } else {
            backoff_ = 0;
        }
    }

private:
    // Starts the threads on first use; false when not one could be started.
    bool started() {
        if (tried_) return threads_ > 0;
        tried_ = true;
        for (std::size_t t = 1; t < pooledWorkerLimit(); ++t) {
            try {
                std::thread([this] { work(); }).detach();
                ++threads_;
            } catch (const std::system_error&) {
                break;
            }
        }
        return threads_ > 0;
    }

    void work() {
        using Clock = std::chrono::steady_clock;
        std::uint64_t seen = generation_.load();
        for (;;) {
            // Watch for a new call for about 200 microseconds, then sleep until one comes.
            const auto until = Clock::now() + std::chrono::microseconds(200);
            for (unsigned spins = 0; generation_.load() == seen; ++spins) {
                relax();
                if ((spins & 255) == 255 && Clock::now() > until) {
                    std::unique_lock<std::mutex> lock(mutex_);
                    sleepers_.fetch_add(1);
                    wake_.wait(lock, [&] { return generation_.load() != seen; });
                    sleepers_.fetch_sub(1);
                    break;
                }
            }
            seen = generation_.load();
            busy_.fetch_add(1);
            if (Jobs* jobs = current_.load()) jobs->run();
            busy_.fetch_sub(1);
        }
    }

    std::mutex callLock_;  // one call at a time uses the threads
    bool tried_ = false;   // under callLock_, as are the two below
    unsigned skip_ = 0;     // calls still to run on the calling thread alone
    unsigned backoff_ = 0;  // how many the last slow call made it skip
    std::size_t threads_ = 0;
    std::atomic<Jobs*> current_{nullptr};
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<int> busy_{0};
    std::atomic<int> sleepers_{0};
    std::mutex mutex_;  // for sleeping only
    std::condition_variable wake_;
};

Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

}  // namespace

std::size_t pooledWorkerLimit() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 1, 8);
}

void runPooledJobs(std::size_t count, const std::function<void(std::size_t)>& job) {
    if (count == 0) return;
    if (count == 1) {
        job(0);
        return;
    }
    pool().run(count, job);
}

}  // namespace kalvex
