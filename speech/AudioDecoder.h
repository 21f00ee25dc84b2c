#pragma once
// Decodes a whole audio file into mono 32-bit float samples at 16 kHz through
// FFmpeg, channels averaged. Fails with SpeechError (rejected,
// "audio_unreadable") for anything that is not a regular file of decodable
// audio, or whose samples would pass the bound.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace ruvel::speech {

// Every sample the engine handles is mono at this rate.
inline constexpr int sampleRate = 16000;

// Twelve hours: about 2.8 GB of samples, far beyond any recording.
inline constexpr std::size_t maxSamples = std::size_t{12} * 3600 * 16000;

std::vector<float> decodeAudio(const std::filesystem::path& file, std::size_t limit = maxSamples);

}  // namespace ruvel::speech
