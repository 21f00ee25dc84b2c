/*
 * Queues packets until the next one would overflow the page, then turns the queue into a page. The
 * constructor builds both header pages as sequence 0 and 1, so audio pages count from 2. append()
 * and finish() both close pages through flush(), and write() runs the same path for packets
 * already in memory.
 */
#include "Audio/OggPager.h"

#include <algorithm>
#include <string_view>

#include "Audio/AudioCutError.h"
#include "Audio/OggOpus.h"

namespace ruvel::OggOpus {

namespace {

constexpr std::string_view vendor = "ruvel";

}  // namespace

AudioData tags() {
    constexpr std::string_view magic = "OpusTags";
    AudioData out;
    // Sized at once: g++ 12 at -O3 misreads the growth of the 8-byte vector
    // as a copy out of bounds (-Warray-bounds).
    out.reserve(magic.size() + 4 + vendor.size() + 4);
    out.insert(out.end(), magic.begin(), magic.end());
    appendBytes(out, le32(std::uint32_t(vendor.size())));
    out.insert(out.end(), vendor.begin(), vendor.end());
    appendBytes(out, le32(0));
    return out;
}

Pager::Pager(std::span<const std::uint8_t> head, std::uint32_t serial) : serial_(serial) {
    const AudioData headPacket[] = {AudioData(head.begin(), head.end())};
    const AudioData tagsPacket[] = {tags()};
    header_ = page(serial, beginningOfStream, 0, 0, headPacket);
    appendBytes(header_, page(serial, 0, 0, 1, tagsPacket));
}

AudioData Pager::append(std::span<const std::uint8_t> packet, int samples) {
    // Checked before any member changes, so a refused packet leaves the pager usable.
    if (packet.size() > maxPacketBytes) throw AudioCutError::unsupported("an Opus packet is too large");
    const int segments = int(packet.size() / 255) + 1;
    AudioData flushed;
    // The page closes before the new packet's samples are added, because its granule must cover
    // only the packets that end on it. With packets of 960 samples, the 51st closes a page with
    // granule 48000.
    if (held_.size() == maxPacketsPerPage || heldSegments_ + segments > maxLacingValues) flushed = flush(0);
    held_.emplace_back(packet.begin(), packet.end());
    heldSegments_ += segments;
    granule_ += samples;
    return flushed;
}

AudioData Pager::finish(std::optional<std::int64_t> lastGranule) {
    // Three packets of 960 samples reach 2880; a last granule of 2500 makes the stream end at
    // 2500, while 3000 leaves it at 2880.
    if (lastGranule) granule_ = std::min(*lastGranule, granule_);
    if (held_.empty()) return {};
    return flush(endOfStream);
}

AudioData Pager::flush(std::uint8_t flags) {
    AudioData out = page(serial_, flags, granule_, sequence_, held_);
    ++sequence_;
    held_.clear();
    heldSegments_ = 0;
    return out;
}

AudioData write(std::span<const std::uint8_t> head, std::uint32_t serial, std::span<const PacketData> packets) {
    Pager pager(head, serial);
    AudioData out = pager.header();
    for (const auto& packet : packets) appendBytes(out, pager.append(packet.bytes, packet.samples));
    appendBytes(out, pager.finish(std::nullopt));
    return out;
}

}  // namespace ruvel::OggOpus
