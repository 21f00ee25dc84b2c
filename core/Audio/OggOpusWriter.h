#pragma once
// Writes an Ogg Opus stream to an open file page by page as pages fill, so a
// recording of any length needs constant memory. Never seeks, flushes or
// closes the file. Fails with the pager's AudioCutError or the sink's error;
// a page whose write failed is lost.

#include <cstdint>
#include <optional>
#include <span>

#include "Audio/ByteSink.h"
#include "Audio/OggPager.h"

namespace ruvel {

class OggOpusWriter {
public:
    // Writes the two header pages at once.
    OggOpusWriter(ByteSink& file, int preSkip, std::uint32_t serial);

    void append(std::span<const std::uint8_t> packet, int samples);
    // Ends the stream; with a length, its last granule marks where playback
    // ends (length after the pre-skip). A second call writes nothing.
    void finish(std::optional<std::int64_t> length);

private:
    void write(const AudioData& page);

    ByteSink& file_;
    int preSkip_;
    OggOpus::Pager pager_;
};

}  // namespace ruvel
