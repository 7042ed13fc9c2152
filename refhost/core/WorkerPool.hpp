// A few threads that stay for the life of the process and share out numbered jobs: host
// services that split one large piece of work (the texts of a batch of numbers) use them, so a
// call pays no thread start.
#pragma once

#include <cstddef>
#include <functional>

namespace kalvex {

// The most threads a call uses, the calling thread included: the cores there are, at most 8.
std::size_t pooledWorkerLimit();

// Runs job(0) ... job(count - 1), each exactly once, on the calling thread and the pool's
// threads, and returns when all have run. A job must not throw. The pool's threads help only
// on cores that no other thread of the system is waiting for (a thread that loses its core in
// the middle of a job would hold the caller up), and a call after one that waited for a
// thread anyway runs on the calling thread; so do calls while the pool is busy with another
// one, and all calls when no thread can be started.
void runPooledJobs(std::size_t count, const std::function<void(std::size_t)>& job);

// The same in two steps, so that the caller can do other work while the threads run the jobs:
// beginPooledJobs hands them to the threads and returns true, or returns false when it cannot
// (the pool is taken, or has no threads) and then has run nothing. After true, the caller must
// call finishPooledJobs, which runs what is left on the calling thread and returns when every
// job has run; job must live until then. One thread at a time has jobs begun.
bool beginPooledJobs(std::size_t count, const std::function<void(std::size_t)>& job);
void finishPooledJobs();

}  // namespace kalvex
