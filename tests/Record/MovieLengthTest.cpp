#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Record/MovieLength.h"
#include "Support/MovieBoxes.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

using test::box;
using test::full;
using test::moov;
using test::u32;

// A fragment of `count` frames of 6,000 ticks (1/15 s) from `base`, the
// last one `last` ticks when the durations are given, with sound of 95
// packets of the track's default length (a little over 2 s for 30 frames),
// then its media.
std::string fragment(std::uint32_t base, std::uint32_t count, bool durations, std::uint32_t last = 6000) {
    std::string trun = full(durations ? 0x100 : 0) + u32(count);
    if (durations) {
        for (std::uint32_t i = 0; i < count; ++i) trun += u32(i + 1 == count ? last : 6000);
    }
    const std::string video =
        box("tfhd", full(0x08) + u32(1) + u32(6000)) + box("tfdt", full(0) + u32(base)) + box("trun", trun);
    const std::string sound = box("tfhd", full(0) + u32(2)) + box("tfdt", full(0) + u32(base / 90'000 * 48'000)) +
                              box("trun", full(0) + u32(95));
    return box("moof", box("mfhd", full(0) + u32(1)) + box("traf", video) + box("traf", sound)) +
           box("mdat", std::string(64, 'm'));
}

class MovieLengthTest : public testing::Test {
protected:
    test::TempDir dir;
    fs::path file = dir / "vidéo 🎬.mov.part";

    std::optional<MovieWritten> read(const std::string& bytes) {
        test::writeFile(file, bytes);
        return readMovieLength(file);
    }
};

// Two fragments of 2 s of video, the sound a little longer in each.
TEST_F(MovieLengthTest, TheLongestTrackOfTheFragmentsThatReachedTheDiskWhole) {
    const std::string whole = moov() + fragment(0, 30, true) + fragment(180'000, 30, false);
    EXPECT_EQ(read(whole), (MovieWritten{4026, 60}));
    // The second fragment's media cut short: only the first counts.
    EXPECT_EQ(read(whole.substr(0, whole.size() - 10)), (MovieWritten{2026, 30}));
    // Its header cut short.
    const std::string first = moov() + fragment(0, 30, true);
    EXPECT_EQ(read(whole.substr(0, first.size() + 30)), (MovieWritten{2026, 30}));
    // No fragment yet: nothing was filmed.
    EXPECT_EQ(read(moov()), (MovieWritten{0, 0}));
}

// A picture stands until the next one was taken, which a busy machine can
// delay: the last picture of the last whole fragment counts as long as the
// file says, though the next picture never reached the disk.
TEST_F(MovieLengthTest, TheLastPictureCountsForAsLongAsItStood) {
    const std::string first = moov() + fragment(0, 30, true, 36'000);
    EXPECT_EQ(read(first + fragment(210'000, 30, false).substr(0, 40)), (MovieWritten{2333, 30}));
}

TEST_F(MovieLengthTest, WhatIsNoMovieWithVideoReadsAsNone) {
    EXPECT_EQ(readMovieLength(dir / "missing.mov"), std::nullopt);
    EXPECT_EQ(read(""), std::nullopt);
    EXPECT_EQ(read(std::string(4096, 'x')), std::nullopt);
    EXPECT_EQ(read(moov(false) + fragment(0, 30, true)), std::nullopt);
    // A fragment before any movie header.
    EXPECT_EQ(read(fragment(0, 30, true) + moov()), std::nullopt);
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(readMovieLength(file), std::nullopt);
    fs::remove(file);
    test::writeFile(dir / "real.mov", moov() + fragment(0, 30, true));
    fs::create_symlink(dir / "real.mov", file);
    EXPECT_EQ(readMovieLength(file), std::nullopt);
}

// Sizes and counts are the file's word: one that claims more than is there
// is where the writer stopped, and a count of billions is never walked.
TEST_F(MovieLengthTest, HostileSizesAndCountsAreBounded) {
    const std::string header = moov();
    // A box that claims to run past the end, and one of 64-bit size smaller than its header.
    EXPECT_EQ(read(header + u32(0x7fffffff) + "moof"), (MovieWritten{0, 0}));
    EXPECT_EQ(read(header + u32(1) + "moof" + u32(0) + u32(4)), (MovieWritten{0, 0}));
    // Four billion samples by the default length, and as many claimed with durations that are not there.
    const std::string many = box("moof", box("traf", box("tfhd", full(0x08) + u32(1) + u32(6000)) +
                                                         box("trun", full(0) + u32(0xffffffff)))) +
                             box("mdat", "m");
    const auto read1 = read(header + many);
    ASSERT_TRUE(read1);
    EXPECT_EQ(read1->frames, 0xffffffffLL);
    const std::string claimed =
        box("moof", box("traf", box("tfhd", full(0) + u32(1)) + box("trun", full(0x100) + u32(0xffffffff)))) +
        box("mdat", "m");
    EXPECT_EQ(read(header + claimed), (MovieWritten{0, 0}));
}

}  // namespace
}  // namespace ruvel
