#include "Base/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ruvel {

namespace {

constexpr std::size_t chunk = 16;
constexpr unsigned maxThreads = 8;

}  // namespace

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;

    auto work = [&] {
        for (;;) {
            std::size_t start = next.fetch_add(chunk);
            if (start >= count || failed.load()) return;
            try {
                for (std::size_t i = start; i < std::min(count, start + chunk); ++i) body(i);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!firstError) firstError = std::current_exception();
                failed = true;
                return;
            }
        }
    };

    unsigned helpers = std::min({std::max(std::thread::hardware_concurrency(), 1u), maxThreads,
                                 unsigned((count + chunk - 1) / chunk)});
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < helpers; ++i) {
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
