#pragma once
// Speech-like sound for the on-device engine's tests and benchmarks: two
// voices of clearly different pitch (glottal pulses through moving vowel
// formants, in syllables), taking turns with pauses, at 16 kHz mono; and a
// writer of WAV files to hand such samples to a decoder.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ruvel::test {

// The fundamentals the stand-in speaker models listen for.
inline constexpr double lowVoiceHz = 110;
inline constexpr double highVoiceHz = 170;

struct VoiceTurn {
    int voice = 0;  // 0 low, 1 high
    double start = 0;
    double end = 0;
};

struct VoiceClip {
    std::vector<float> samples;  // 16 kHz mono
    std::vector<VoiceTurn> turns;
};

// `turns` turns of `turnSeconds`, alternating voices from the low one, each
// followed by `pauseSeconds` of near silence; the clip opens with a pause.
VoiceClip alternatingVoices(int turns, double turnSeconds, double pauseSeconds);
// `seconds` of one voice speaking without a pause.
std::vector<float> voicedSound(double pitchHz, double seconds, std::uint32_t seed);

// 32-bit float WAV; `interleaved` holds `channels` samples per frame.
void writeWav(const std::filesystem::path& file, const std::vector<float>& interleaved, int sampleRate, int channels);

}  // namespace ruvel::test
