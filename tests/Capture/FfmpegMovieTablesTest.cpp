// What a movie leaves on the heap once written and gone. A suite of its own,
// so that ctest runs it in a process where no movie was written before.

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <memory>

#include "Base/Sanitizers.h"
#include "Support/MovieRecording.h"
#include "Support/TempDir.h"
#include "movie/FfmpegMovie.h"

// A sanitizer's allocator stands in for glibc's, whose mallinfo2 then reads
// 0: the sanitizer counts what it holds itself.
#ifdef RUVEL_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

namespace ruvel {
namespace {

// The bytes allocated and not freed, by whichever allocator the build has.
std::size_t heapInUse() {
#ifdef RUVEL_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Whether heapInUse sees a block held: an allocator it cannot read would
// make every comparison below pass.
bool heapIsMeasured() {
    constexpr std::size_t bytes = 8 * 1024 * 1024;
    const std::size_t before = heapInUse();
    const std::unique_ptr<char[]> held(new char[bytes]);
    asm volatile("" : : "r"(held.get()) : "memory");  // the block may not be left out
    return heapInUse() >= before + bytes;
}

// libx265 keeps a table of motion costs for each quantiser it used, half a
// megabyte each, until x265_cleanup; the movie writer calls it once its last
// encoder is gone.
TEST(FfmpegMovieTables, GoWithTheLastMovie) {
    if (!heapIsMeasured()) GTEST_SKIP() << "the allocator in use tells no count of the bytes it holds";
    const std::size_t before = heapInUse();
    {
        test::TempDir dir;
        test::MovieRecording recording(FfmpegMovie::makeSink, dir / "video.mov.part", {1600, 1000});
        recording.stretch(7'000'000'000, 2);
        ASSERT_TRUE(recording.writer().finish());
    }
    const std::size_t after = heapInUse();
    std::printf("heap in use: %zu bytes before the movie, %zu after\n", before, after);
    // Less than two quantisers' tables; a movie uses a dozen or more.
    EXPECT_LT(after, before + 1024 * 1024);
}

}  // namespace
}  // namespace ruvel
