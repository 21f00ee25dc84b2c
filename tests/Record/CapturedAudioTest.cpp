/*
 * Checks the arithmetic on captured samples in two tables: CapturedAudio::mixed, which reduces
 * several interleaved buffers to one mono signal, and AudioLevel::meter, which turns samples into
 * a level from 0 to 1. Each table row becomes a named test of its own. Many rows cover malformed
 * input, such as bad channel counts, part frames and values that are not numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Record/AudioLevel.h"
#include "Record/CapturedAudio.h"

namespace ruvel {
namespace {

using Buffer = CapturedAudio::Buffer;

struct MixCase {
    const char* name;
    std::vector<Buffer> buffers;
    // How many of the leading buffers form the microphone group; the rest form the sound. Values
    // outside the range are clamped to none or all.
    int microphoneBuffers;
    std::vector<float> mixed;
};

class Mixing : public testing::TestWithParam<MixCase> {};

TEST_P(Mixing, AveragesEachSourceAndAddsThem) {
    const std::vector<float> mixed = CapturedAudio{0, GetParam().buffers}.mixed(GetParam().microphoneBuffers);
    // Stops the test on a wrong length, as the loop below indexes both vectors.
    ASSERT_EQ(mixed.size(), GetParam().mixed.size());
    for (std::size_t i = 0; i < mixed.size(); ++i) EXPECT_NEAR(mixed[i], GetParam().mixed[i], 1e-6) << i;
}

const Buffer mono{1, {0.5f, 0.5f}};
const Buffer stereo{2, {0.2f, 0.4f, 0.6f, 0.8f}};

// Each group is averaged over all its channels, then the groups are added and limited to -1 to 1.
// With no microphone buffers, mono and stereo form one group of three channels: (0.5 + 0.2 + 0.4)
// / 3 = 0.37. The result is as long as the longest buffer. The name becomes part of the test's
// name, so it must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Mixing,
    testing::Values(
        // The sound is 0.3, 0.7; 0.5 + 0.7 is limited to 1.
        MixCase{"microphoneAndSound", {mono, stereo}, 1, {0.8f, 1.0f}},
        MixCase{"noMicrophone", {mono, stereo}, 0, {(0.5f + 0.2f + 0.4f) / 3, (0.5f + 0.6f + 0.8f) / 3}},
        MixCase{"negativeCountIsNone", {mono, stereo}, -3, {(0.5f + 0.2f + 0.4f) / 3, (0.5f + 0.6f + 0.8f) / 3}},
        MixCase{"countPastTheEndIsAll", {mono, stereo}, 5, {(0.5f + 0.2f + 0.4f) / 3, (0.5f + 0.6f + 0.8f) / 3}},
        // The group's channel count divides: the shorter buffer adds silence.
        MixCase{"shorterBufferInAGroup", {{1, {0.2f, 0.4f}}, {1, {0.6f}}}, 2, {0.4f, 0.2f}},
        MixCase{"partFrameIgnored", {{2, {0.2f, 0.4f, 0.9f}}}, 0, {0.3f}},
        // Fewer samples than channels: nothing, but the channels still divide.
        MixCase{"tooShortBufferStillDivides", {{1, {0.6f}}, {2, {0.9f}}}, 0, {0.2f}},
        MixCase{"noChannels", {{0, {0.5f}}, {0, {0.5f}}}, 2, {}},
        MixCase{"negativeChannels", {{-2, {0.5f}}, {1, {0.4f}}}, 2, {0.4f}}, MixCase{"noBuffers", {}, 1, {}},
        MixCase{"limitedBelow", {{1, {-0.7f}}, {1, {-0.6f}}}, 1, {-1.0f}},
        MixCase{"notANumberIsSilence", {{1, {std::numeric_limits<float>::quiet_NaN(), 0.25f}}}, 1, {0.0f, 0.25f}},
        MixCase{"longerSound", {{1, {0.1f}}, {2, {0.1f, 0.3f, 0.2f, 0.2f}}}, 1, {0.3f, 0.2f}}),
    [](const testing::TestParamInfo<MixCase>& row) { return std::string(row.param.name); });

struct MeterCase {
    const char* name;
    std::vector<float> samples;
    float level;
};

class Metering : public testing::TestWithParam<MeterCase> {};

TEST_P(Metering, MapsTheRmsLevelOntoZeroToOne) {
    EXPECT_NEAR(AudioLevel::meter(GetParam().samples), GetParam().level, 1e-3);
}

// The level is (dB + 60) / 60, limited to 0 and 1: an RMS of 0.5 is -6 dB and reads 0.9, while -80
// dB falls below the range. One value that is not a number makes the whole reading 0, whereas
// mixed silences just that sample.
INSTANTIATE_TEST_SUITE_P(
    Cases, Metering,
    testing::Values(MeterCase{"empty", {}, 0}, MeterCase{"zeros", {0, 0, 0}, 0}, MeterCase{"full", {1, 1}, 1},
                    MeterCase{"fullNegative", {-1, -1}, 1}, MeterCase{"minus20dB", {0.1f, 0.1f, 0.1f}, 2.0f / 3},
                    MeterCase{"minus80dB", {0.0001f, 0.0001f}, 0}, MeterCase{"tooLoud", {2, 2}, 1},
                    MeterCase{"notANumber", {std::numeric_limits<float>::quiet_NaN(), 0.5f}, 0},
                    MeterCase{"sine", {0.5f, -0.5f, 0.5f, -0.5f}, float((20 * std::log10(0.5) + 60) / 60)}),
    [](const testing::TestParamInfo<MeterCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace ruvel
