/*
 * Passes packets to the pager and writes each page it hands back to the sink, header pages first.
 */
#include "Audio/OggOpusWriter.h"

#include "Audio/OggOpus.h"

namespace ruvel {

OggOpusWriter::OggOpusWriter(ByteSink& file, int preSkip, std::uint32_t serial)
    : file_(file), preSkip_(preSkip), pager_(OggOpus::head(preSkip), serial) {
    file_.write(pager_.header());
}

void OggOpusWriter::append(std::span<const std::uint8_t> packet, int samples) { write(pager_.append(packet, samples)); }

void OggOpusWriter::finish(std::optional<std::int64_t> length) {
    std::optional<std::int64_t> lastGranule;
    // Granule positions include the pre-skip: a length of 48000 with a pre-skip of 312 ends at
    // 48312.
    if (length) lastGranule = *length + preSkip_;
    write(pager_.finish(lastGranule));
}

void OggOpusWriter::write(const AudioData& page) {
    if (!page.empty()) file_.write(page);
}

}  // namespace ruvel
