/*
 * Indexes an Ogg Opus file held in memory, copying only the OpusHead packet. parse() walks the
 * pages, settles on the first stream that begins with an OpusHead, and joins packets across pages
 * by their lacing values. Each finished packet goes to PacketCollector, which stores audio packets
 * as byte ranges with their sample counts. The ranges are offsets into the caller's data, so they
 * mean something only together with the same bytes.
 */
#include <algorithm>
#include <cstring>

#include "Audio/AudioCutError.h"
#include "Audio/OggOpus.h"

namespace ruvel::OggOpus {

namespace {

constexpr std::size_t pageHeaderSize = 27;

// The offset must not lie beyond the data, since the unsigned subtraction would wrap to a huge
// size.
bool startsWith(std::span<const std::uint8_t> data, std::size_t offset, std::span<const std::uint8_t> magic) {
    return data.size() - offset >= magic.size() && std::memcmp(data.data() + offset, magic.data(), magic.size()) == 0;
}

// An upper bound of the packets that end in the file, from the page headers
// and lacing tables alone, so the index is allocated once.
std::size_t packetEnds(std::span<const std::uint8_t> data) {
    std::size_t ends = 0;
    std::size_t offset = 0;
    while (data.size() - offset >= pageHeaderSize && startsWith(data, offset, capture)) {
        const std::size_t count = data[offset + 26];
        if (data.size() - offset - pageHeaderSize < count) break;
        const std::uint8_t* lacing = data.data() + offset + pageHeaderSize;
        std::size_t bodySize = 0;
        for (std::size_t i = 0; i < count; ++i) {
            bodySize += lacing[i];
            // Only a value below 255 ends a packet. Pages of other streams and the two header
            // packets count too, which is why the result is an upper bound.
            ends += lacing[i] < 255;
        }
        offset += pageHeaderSize + count;
        if (data.size() - offset < bodySize) break;
        offset += bodySize;
    }
    return ends;
}

// Collects completed packets: the first is the OpusHead, the second the
// OpusTags (told apart only by position), the rest are audio.
class PacketCollector {
public:
    explicit PacketCollector(std::span<const std::uint8_t> data) : data_(data) {
        stream_.packets.reserve(packetEnds(data));
    }

    void complete(Pieces&& pieces) {
        // Empty packets count as well, so the position that tells the headers from audio stays
        // right.
        const std::size_t index = completed_++;
        if (index == 0) {
            for (const auto& piece : pieces) {
                stream_.head.insert(stream_.head.end(), data_.begin() + piece.lower, data_.begin() + piece.upper);
            }
            return;
        }
        // An empty packet has no first byte to read a duration from.
        if (index == 1 || pieces.empty()) return;
        const ByteRange first = pieces.front();
        std::optional<std::uint8_t> frameCount;
        if (first.size() >= 2) frameCount = data_[first.lower + 1] & 0x3F;
        const int count = samples(data_[first.lower], frameCount);
        if (count > 0) stream_.packets.push_back(Packet{std::move(pieces), count});
    }

    std::size_t completed() const { return completed_; }
    Stream take(std::uint32_t serial) {
        stream_.serial = serial;
        return std::move(stream_);
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t completed_ = 0;
    Stream stream_;
};

AudioCutError noOpusStream() { return AudioCutError::unsupported("no Opus stream"); }

}  // namespace

Stream parse(std::span<const std::uint8_t> data) {
    PacketCollector collector(data);
    std::size_t offset = 0;
    bool found = false;
    std::uint32_t serial = 0;
    Pieces unfinished;
    bool hasUnfinished = false;

    // The offset moves only once a page is known to fit, so this subtraction cannot wrap. A page
    // cut short at the end of the data stops the walk, and the packets completed before it are
    // kept.
    while (data.size() - offset >= pageHeaderSize) {
        const std::uint8_t* header = data.data() + offset;
        // Bytes that are no page are an error at the start or before an Opus stream was found;
        // after that they just end the index.
        if (!startsWith(data, offset, capture)) {
            if (offset == 0) throw AudioCutError::unsupported("not an Ogg file");
            if (!found) throw noOpusStream();
            break;
        }
        const std::uint8_t flags = header[5];
        const std::size_t count = header[26];
        const std::uint32_t pageSerial = std::uint32_t(header[14]) | std::uint32_t(header[15]) << 8 |
                                         std::uint32_t(header[16]) << 16 | std::uint32_t(header[17]) << 24;
        if (data.size() - offset - pageHeaderSize < count) break;
        const std::uint8_t* lacing = header + pageHeaderSize;
        std::size_t bodySize = 0;
        for (std::size_t i = 0; i < count; ++i) bodySize += lacing[i];
        const std::size_t bodyStart = offset + pageHeaderSize + count;
        if (data.size() - bodyStart < bodySize) break;
        // Moved on before the checks below, so that a page skipped with `continue` is still passed
        // over.
        offset = bodyStart + bodySize;

        if (!found) {
            const bool opusHead =
                (flags & beginningOfStream) && bodySize >= headMagic.size() && startsWith(data, bodyStart, headMagic);
            if (!opusHead) continue;
            found = true;
            serial = pageSerial;
        } else if (pageSerial != serial) {
            continue;
        }

        bool dropFirst = false;
        // A page that does not continue a packet makes any unfinished one worthless, as its end
        // never came. The reverse, a continuation with nothing to continue, lacks its beginning,
        // so bytes up to the first packet end are dropped.
        if (!(flags & continuedPacket)) {
            unfinished.clear();
            hasUnfinished = false;
        } else if (!hasUnfinished) {
            dropFirst = true;
        }
        // Without lacing values no packet can end here, and the last value read after the loop
        // would not exist.
        if (count == 0) continue;

        std::size_t pieceStart = bodyStart;
        std::size_t position = bodyStart;
        // With the body at 1000 and lacing 255, 90, 40, the first packet is bytes 1000 to 1345 and
        // the second 1345 to 1385.
        for (std::size_t i = 0; i < count; ++i) {
            position += lacing[i];
            if (lacing[i] == 255) continue;
            if (dropFirst) {
                dropFirst = false;
                unfinished.clear();
            } else {
                // A packet that filled the previous page exactly ends here with a lacing value of
                // 0, which adds no range.
                if (position > pieceStart) unfinished.push_back({pieceStart, position});
                collector.complete(std::move(unfinished));
                unfinished = {};
            }
            pieceStart = position;
        }
        // If dropFirst is still set, the whole page belonged to the packet being dropped; leaving
        // hasUnfinished false makes the next continuing page drop its part too.
        hasUnfinished = lacing[count - 1] == 255 && !dropFirst;
        if (hasUnfinished && position > pieceStart) unfinished.push_back({pieceStart, position});
        if (!hasUnfinished) unfinished.clear();
    }

    if (!found || collector.completed() == 0) throw noOpusStream();
    return collector.take(serial);
}

}  // namespace ruvel::OggOpus
