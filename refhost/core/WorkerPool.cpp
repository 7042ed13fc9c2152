// The pool of worker threads that share out numbered jobs; see WorkerPool.hpp.
#include "refhost/core/WorkerPool.hpp"

#include <algorithm>
#include <cstdio>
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

using Clock = std::chrono::steady_clock;

// The jobs of the call that has them begun.
struct Jobs {
    const std::function<void(std::size_t)>* job = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};

    void run() {
        for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) (*job)(k);
    }
};

// Calls come in bursts (a few per array of a save), so a worker that has run out of jobs watches
// for the next call a little while before it sleeps. A worker touches a call's jobs only while
// it is counted in busy_ and the call is still current_; finish clears current_ and waits until
// busy_ is 0, so no worker can reach the jobs afterwards.
//
// The threads are detached and the pool is never destroyed: a thread waiting for work when the
// process ends holds nothing, and a child made by fork, which has none of the threads, still
// finds every job run by its calling thread.
class Pool {
public:
    bool begin(std::size_t count, const std::function<void(std::size_t)>& job) {
        if (!callLock_.try_lock()) return false;
        std::size_t helpers = 0;
        // Half the idle cores at most: cores come and go, and a helper that loses its core
        // holds the call up.
        if (started() && skip_ == 0) helpers = std::min(threads_, idleCores() / 2);
        if (helpers == 0) {
            if (skip_ > 0) --skip_;
            callLock_.unlock();
            return false;
        }
        begun_ = Clock::now();
        helpers_.store(helpers);
        jobs_.job = &job;
        jobs_.count = count;
        jobs_.next.store(0);
        current_.store(&jobs_);
        generation_.fetch_add(1);
        if (sleepers_.load() > 0) {
            { std::lock_guard<std::mutex> lock(mutex_); }
            wake_.notify_all();
        }
        return true;
    }

    void finish() {
        const auto reached = Clock::now();
        jobs_.run();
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
        if (Clock::now() - worked > std::max(worked - reached, (reached - begun_) / 2)) {
            backoff_ = backoff_ ? std::min<unsigned>(2 * backoff_, 256) : 4;
            skip_ = backoff_;
        } else {
            backoff_ = 0;
        }
        callLock_.unlock();
    }

private:
    // Starts the threads on first use; false when not one could be started.
    bool started() {
        if (tried_) return threads_ > 0;
        tried_ = true;
        for (std::size_t t = 1; t < pooledWorkerLimit(); ++t) {
            try {
                std::thread([this, index = threads_] { work(index); }).detach();
                ++threads_;
            } catch (const std::system_error&) {
                break;
            }
        }
        return threads_ > 0;
    }

    // The cores no thread is waiting for, by the count of runnable threads the system gives
    // (which includes the caller and the pool's threads that are watching for a call); taken
    // again at most every 20 milliseconds. Without that count: every core but the caller's.
    std::size_t idleCores() {
        const auto now = Clock::now();
        if (now - idleTaken_ < std::chrono::milliseconds(20)) return idle_;
        idleTaken_ = now;
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        idle_ = cores - 1;
        if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
            double a, b, c;
            long running = 0, total = 0;
            if (std::fscanf(f, "%lf %lf %lf %ld/%ld", &a, &b, &c, &running, &total) == 5) {
                const long ours = 1 + static_cast<long>(threads_) - sleepers_.load();
                const long others = std::max(0L, running - ours);
                idle_ = others + 1 >= static_cast<long>(cores) ? 0 : cores - 1 - static_cast<std::size_t>(others);
            }
            std::fclose(f);
        }
        return idle_;
    }

    void work(std::size_t index) {
        std::uint64_t seen = generation_.load();
        for (;;) {
            // Watch for a new call for about 100 microseconds, then sleep until one comes.
            const auto until = Clock::now() + std::chrono::microseconds(100);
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
            if (index >= helpers_.load()) continue;  // the call wants fewer helpers
            busy_.fetch_add(1);
            if (Jobs* jobs = current_.load()) jobs->run();
            busy_.fetch_sub(1);
        }
    }

    std::mutex callLock_;  // held from begin to finish: one call at a time uses the threads
    bool tried_ = false;   // under callLock_, as are the members up to current_
    Jobs jobs_;
    Clock::time_point begun_;
    unsigned skip_ = 0;     // calls still to run on the calling thread alone
    unsigned backoff_ = 0;  // how many the last slow call made it skip
    Clock::time_point idleTaken_;
    std::size_t idle_ = 0;
    std::atomic<std::size_t> helpers_{0};  // the threads the current call may use (by index)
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

bool beginPooledJobs(std::size_t count, const std::function<void(std::size_t)>& job) {
    return pool().begin(count, job);
}

void finishPooledJobs() { pool().finish(); }

}  // namespace kalvex
