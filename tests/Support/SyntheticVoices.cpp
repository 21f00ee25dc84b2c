/*
 * Synthesises repeatable speech-like samples and writes float samples as WAV. alternatingVoices
 * appends faint noise and voicedSound turns to one growing clip and reads each turn's times off
 * the sample count. voicedSound drives two resonators with one pulse train, shapes the result into
 * syllables and scales it to a fixed peak. The random generators have fixed or passed-in seeds, so
 * equal arguments give equal samples within one build.
 */
#include "Support/SyntheticVoices.h"

#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>

namespace ruvel::test {

namespace {

constexpr int rate = 16000;

// A two-pole resonator at one formant.
struct Resonator {
    // The last two outputs, carried from sample to sample: one Resonator serves one continuous
    // signal.
    double y1 = 0, y2 = 0;
    double step(double x, double hz, double bandwidth) {
        // A positive bandwidth keeps r below 1, so the ringing dies away; 90 Hz gives about 0.982,
        // and the wider 120 Hz about 0.977, which fades faster.
        const double r = std::exp(-std::numbers::pi * bandwidth / rate);
        const double a1 = 2 * r * std::cos(2 * std::numbers::pi * hz / rate);
        const double a2 = -r * r;
        const double y = (1 - r) * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

}  // namespace

std::vector<float> voicedSound(double pitchHz, double seconds, std::uint32_t seed) {
    // First and second formants of five vowels, each held for one syllable.
    static constexpr std::array<std::array<double, 2>, 5> vowels{
        {{730, 1090}, {530, 1840}, {270, 2290}, {570, 840}, {300, 870}}};
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1, 1);
    const auto count = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(count);
    Resonator first, second;
    double phase = 0;
    const double syllable = 0.25;  // seconds
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto index = static_cast<std::size_t>(t / syllable);
        // The seed shifts the vowel order: with seed 3, the syllable at 0.5 s has index 2 and
        // takes vowel (2 + 3) % 5 = 0.
        const auto& vowel = vowels[(index + seed) % vowels.size()];
        const double vibrato = 1 + 0.02 * std::sin(2 * std::numbers::pi * 5 * t);
        // Phase counts periods and is summed step by step, so the vibrato bends the pitch without
        // jumps. At 110 Hz it grows by about 0.0069 a sample, one pulse every 145 samples or so.
        phase += pitchHz * vibrato / rate;
        // A glottal pulse: a short decaying flow at every period.
        const double pulse = std::exp(-8 * (phase - std::floor(phase))) - 0.12;
        // The 0.12 taken off the pulse is close to its mean over a period, (1 - e^-8) / 8 or about
        // 0.125, so little constant offset remains.
        const double source = pulse + 0.02 * noise(random);
        const double voiced = first.step(source, vowel[0], 90) * 1.0 + second.step(source, vowel[1], 120) * 0.5;
        // Syllables swell and fade; the source's fundamental stays audible.
        const double within = std::fmod(t, syllable) / syllable;
        // Runs from 0.35 at a syllable's edges to 1 in its middle, so the voice never drops to
        // silence within a turn.
        const double envelope = 0.35 + 0.65 * std::sin(std::numbers::pi * within);
        out[i] = static_cast<float>(envelope * (voiced * 6 + 0.25 * pulse));
    }
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::abs(v));
    // An empty result has peak 0 and skips the division; otherwise the loudest sample ends at 0.5,
    // the same for both voices.
    if (peak > 0) {
        for (float& v : out) v *= 0.5f / peak;
    }
    return out;
}

VoiceClip alternatingVoices(int turns, double turnSeconds, double pauseSeconds) {
    VoiceClip clip;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> hiss(-0.001f, 0.001f);
    auto pause = [&] {
        for (auto i = 0; i < static_cast<int>(pauseSeconds * rate); ++i) clip.samples.push_back(hiss(random));
    };
    pause();
    for (int turn = 0; turn < turns; ++turn) {
        const int voice = turn % 2;
        const double start = static_cast<double>(clip.samples.size()) / rate;
        const auto sound =
            voicedSound(voice == 0 ? lowVoiceHz : highVoiceHz, turnSeconds, static_cast<std::uint32_t>(turn));
        // The turn's end is taken after the append, so it matches the samples even when
        // turnSeconds * rate is no whole number. With 2 s turns and 0.5 s pauses, the turns lie at
        // 0.5 to 2.5 and 3.0 to 5.0.
        clip.samples.insert(clip.samples.end(), sound.begin(), sound.end());
        clip.turns.push_back({voice, start, static_cast<double>(clip.samples.size()) / rate});
        pause();
    }
    return clip;
}

void writeWav(const std::filesystem::path& file, const std::vector<float>& interleaved, int sampleRate, int channels) {
    std::ofstream out(file, std::ios::binary);
    // Values go out as they lie in memory, which suits WAV on a little-endian machine.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(interleaved.size() * sizeof(float));
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data chunk's header make 36, plus the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);  // IEEE float
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(sampleRate));
    u32(static_cast<std::uint32_t>(sampleRate * channels * 4));
    u16(static_cast<std::uint16_t>(channels * 4));
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(interleaved.data()), static_cast<std::streamsize>(bytes));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace ruvel::test
