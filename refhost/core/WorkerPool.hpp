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
// threads, and returns when all have run. A job must not throw. When the pool is busy with
// another call, or no thread can be started, the calling thread runs every job itself.
void runPooledJobs(std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace kalvex
