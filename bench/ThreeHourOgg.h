#pragma once
// Three hours of Ogg Opus as the recorder writes it: 540,000 packets of 20 ms
// and 60 to 100 bytes (about 43.7 MB), paged by the program's own pager.

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "Audio/OggOpus.h"
#include "Audio/OggPager.h"

namespace ruvel::bench {

inline AudioData threeHourOgg() {
    OggOpus::Pager pager(OggOpus::head(312), 0x5EED);
    AudioData out = pager.header();
    std::uint32_t seed = 7;
    AudioData packet;
    for (int i = 0; i < 3 * 3600 * 50; ++i) {
        seed = seed * 1664525u + 1013904223u;
        packet.assign(60 + (seed >> 24) % 41, std::uint8_t(seed >> 16));
        packet[0] = 0xFC;
        const AudioData page = pager.append(packet, 960);
        out.insert(out.end(), page.begin(), page.end());
    }
    const AudioData last = pager.finish(std::nullopt);
    out.insert(out.end(), last.begin(), last.end());
    return out;
}

// The same as "audio.ogg" in `folder`, written on the first call.
inline std::filesystem::path threeHourOggFile(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "audio.ogg";
    if (std::filesystem::exists(file)) return file;
    std::filesystem::create_directories(folder);
    const AudioData bytes = threeHourOgg();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

}  // namespace ruvel::bench
