// A few threads that share out numbered jobs, for compressing and inflating the chunks of
// large KVD-file records. Small records never come here. They are started for each record rather
// than taken from the host's worker pool (refhost/core/WorkerPool.hpp): a deflate job waits for
// the writer to catch up, and a record keeps its threads for its whole length, which the pool,
// made for short bursts on idle cores, would take for a held-up call and stop helping.
#pragma once

#include <cstddef>
#include <functional>

namespace kalvex::kvd {

// The most threads one record uses: as many as a pooled call (the cores there are, at most 8).
std::size_t chunkWorkerLimit();

// Runs job(0) ... job(count - 1), each exactly once, on up to chunkWorkerLimit() threads (the
// calling thread is one of them) and returns when all have run. Jobs are taken in increasing
// order. A job must not throw; it reports its outcome through its own output. When no thread
// can be started, the calling thread runs every job.
void runChunkJobs(std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace kalvex::kvd
