// Shares numbered jobs out to a few threads; see ChunkWorkers.hpp.
#include "refhost/kvd/ChunkWorkers.hpp"

#include "refhost/core/WorkerPool.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace kalvex::kvd {

std::size_t chunkWorkerLimit() { return pooledWorkerLimit(); }

void runChunkJobs(std::size_t count, const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < count;) job(k);
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min(count, chunkWorkerLimit());
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: the ones there are take the rest
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
}

}  // namespace kalvex::kvd
