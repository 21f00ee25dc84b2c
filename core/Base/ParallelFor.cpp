#include "Base/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Base/Processors.h"

namespace ruvel {

namespace {

// Work is handed out a chunk at a time, each a share of what is left, so
// the chunks shrink towards the end: a thread the system preempts holds back
// little work, and the others finish the rest.
constexpr std::size_t largestChunk = 16;
constexpr std::size_t sharesPerThread = 4;
constexpr unsigned maxThreads = 8;

}  // namespace

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;

    const unsigned threadCount = std::min({usableProcessors(), maxThreads,
                                           unsigned((count + largestChunk - 1) / largestChunk)});
    auto work = [&] {
        for (;;) {
            std::size_t start = next.load();
            std::size_t size = 0;
            do {
                if (start >= count) return;
                size = std::clamp<std::size_t>((count - start) / (sharesPerThread * threadCount), 1, largestChunk);
            } while (!next.compare_exchange_weak(start, start + size));
            if (failed.load()) return;
            try {
                for (std::size_t i = start; i < start + size; ++i) body(i);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!firstError) firstError = std::current_exception();
                failed = true;
                return;
            }
        }
    };

    std::vector<std::thread> threads;
    for (unsigned i = 1; i < threadCount; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: the work still gets done
        }
    }
    work();
    for (auto& thread : threads) thread.join();
    if (firstError) std::rethrow_exception(firstError);
}

}  // namespace ruvel
