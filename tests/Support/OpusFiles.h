#pragma once
// Ogg Opus files for tests: one paged from chosen 20 ms packets, so its
// length is known to the sample, and one from the recorder's real encoder.

#include <cstddef>
#include <filesystem>

namespace ruvel::test {

// `packets` packets of 960 samples after an identification header with
// `preSkip`, cut to `headBytes` bytes (19 is the whole header).
void writeOpusPackets(const std::filesystem::path& file, int packets, int preSkip = 0, std::size_t headBytes = 19);
// `seconds` of a 440 Hz tone at 48 kHz, encoded and finished by the
// recorder's encoder into a new file.
void encodeTone(const std::filesystem::path& file, double seconds);
// The tone's samples from `first` on, to feed an encoder piece by piece.
void tone(float* samples, std::size_t count, std::size_t first);

}  // namespace ruvel::test
