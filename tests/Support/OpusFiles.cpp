/*
 * Makes Ogg Opus files either from identical ready-made packets, with no encoder involved, or by
 * running tone() through OggOpusEncoder. In the first way the length follows from the packet count
 * alone: 150 packets of 960 samples are 144,000 samples, or 3 s at 48 kHz.
 */
#include "Support/OpusFiles.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Audio/OggOpus.h"
#include "Audio/OggOpusEncoder.h"
#include "Audio/OggPager.h"
#include "Support/TempDir.h"

namespace ruvel::test {

void writeOpusPackets(const std::filesystem::path& file, int packets, int preSkip, std::size_t headBytes) {
    AudioData head = OggOpus::head(preSkip);
    head.resize(headBytes);
    // TOC 0xF8: one CELT frame of 20 ms, mono.
    const std::vector<OggOpus::PacketData> data(static_cast<std::size_t>(packets),
                                                OggOpus::PacketData{{0xF8, 0xFF, 0xFE}, 960});
    const AudioData bytes = OggOpus::write(head, 0x5EED, data);
    writeFile(file, std::string(bytes.begin(), bytes.end()));
}

void tone(float* samples, std::size_t count, std::size_t first) {
    for (std::size_t i = 0; i < count; ++i) {
        // Time counts from the tone's start, so pieces join without a jump: a piece with `first`
        // 480 begins at 0.01 s.
        const double t = static_cast<double>(first + i) / OggOpusEncoder::sampleRate;
        samples[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * t));
    }
}

void encodeTone(const std::filesystem::path& file, double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * OggOpusEncoder::sampleRate));
    tone(samples.data(), samples.size(), 0);
    OggOpusEncoder encoder(file);
    encoder.append(samples, OggOpusEncoder::sampleRate);
    encoder.finish();
}

}  // namespace ruvel::test
