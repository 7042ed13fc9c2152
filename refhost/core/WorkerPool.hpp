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
// threads, in two steps, so that the caller can do other work while the threads run the jobs.
// A job must not throw. beginPooledJobs hands them to the threads and returns true, or returns
// false when it cannot (the pool is taken, has no threads, or no core is idle; and for the
// call after one that waited for a thread anyway) and then has run nothing. After true, the
// caller must call finishPooledJobs, which runs what is left on the calling thread and returns
// when every job has run; job must live until then. One thread at a time has jobs begun. The
// pool's threads help only on cores that no other thread of the system is waiting for (a
// thread that loses its core in the middle of a job would hold the caller up).
bool beginPooledJobs(std::size_t count, const std::function<void(std::size_t)>& job);
void finishPooledJobs();

}  // namespace kalvex
