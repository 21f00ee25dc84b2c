#pragma once
// Counts the heap a benchmark uses: replaces the global operator new and
// delete, so include it in exactly one file of a benchmark program. Counting
// runs while `tracking` is set; the benchmarks run on one thread.

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

bool tracking = false;
std::int64_t heapInUse = 0;
std::int64_t heapPeak = 0;

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    if (tracking) {
        heapInUse += static_cast<std::int64_t>(malloc_usable_size(p));
        if (heapInUse > heapPeak) heapPeak = heapInUse;
    }
    return p;
}
namespace {

void release(void* p) {
    if (tracking && p) heapInUse -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
