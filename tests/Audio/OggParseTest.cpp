/*
 * Checks how parse finds the Opus stream in Ogg data and lists its audio packets as byte ranges
 * into that data. Input is put together page by page: OggOpus::page makes regular pages, rawPage
 * makes shapes such as split or orphaned packets. The tests then use joined to turn ranges back
 * into bytes, which needs the same buffer that was parsed. Failure depends on position: before an
 * Opus head is found parse throws, while after it damage merely ends the packet list.
 */
#include <gtest/gtest.h>

#include "Audio/AudioCutError.h"
#include "Audio/OggOpus.h"
#include "Audio/OggPager.h"
#include "OggTestPages.h"

namespace ruvel {
namespace {

using test::appendTo;
using test::bytesOf;
using test::joined;
using test::packetOf;
using test::rawPage;

constexpr std::uint32_t opusSerial = 0x0515;
// A second serial number lets tests interleave pages of a foreign stream with the Opus pages.
constexpr std::uint32_t otherSerial = 0x0707;

// The two header pages of an Opus stream, as a writer would make them.
AudioData opusHeader(std::uint32_t serial = opusSerial) {
    const AudioData head[] = {OggOpus::head(312)};
    const AudioData tags[] = {OggOpus::tags()};
    AudioData out = OggOpus::page(serial, OggOpus::beginningOfStream, 0, 0, head);
    appendTo(out, OggOpus::page(serial, 0, 0, 1, tags));
    return out;
}

AudioData audioPage(std::vector<AudioData> packets, std::uint8_t flags = 0, std::uint32_t serial = opusSerial) {
    // Each page made here has sequence number 2 and granule position 0, even when a test appends
    // several. The tests therefore depend on parse ordering pages by their place in the data and
    // taking durations from the packets.
    return OggOpus::page(serial, flags, 0, 2, packets);
}

std::string parseFailure(const AudioData& data) {
    try {
        OggOpus::parse(data);
    } catch (const AudioCutError& e) {
        EXPECT_EQ(e.kind(), AudioCutError::Kind::unsupported);
        return e.description();
    }
    // Matches none of the expected descriptions, so input that is wrongly accepted shows up as a
    // mismatch. Exceptions of other types pass through and fail the test.
    return "parsed";
}

TEST(OggParse, RefusesWhatHoldsNoOpusStream) {
    const AudioData vorbisHead[] = {bytesOf("\x01vorbis and more")};
    const AudioData vorbisOnly = OggOpus::page(otherSerial, OggOpus::beginningOfStream, 0, 0, vorbisHead);
    AudioData junkBeforeStream = vorbisOnly;
    // The text is longer than a 27-byte page header, so it is rejected for its content, not its
    // length. As a valid page came before it, the error is "no Opus stream" and not "not an Ogg
    // file".
    appendTo(junkBeforeStream, bytesOf("this is not a page at all, not at all"));
    AudioData truncatedHead = opusHeader();
    // Keeps the page header, its one lacing value and 10 of the 19 body bytes.
    truncatedHead.resize(27 + 1 + 10);
    const AudioData headPacket[] = {OggOpus::head(312)};
    const AudioData headWithoutBeginning = OggOpus::page(opusSerial, 0, 0, 0, headPacket);
    AudioData shortPage = opusHeader();
    // One byte less than the smallest page header.
    shortPage.resize(26);

    struct Case {
        const char* name;
        AudioData data;
        std::string description;
    };
    const Case cases[] = {
        {"empty", {}, "cannot cut the audio: no Opus stream"},
        {"shorter than a page header", shortPage, "cannot cut the audio: no Opus stream"},
        {"not a page", AudioData(27, 'x'), "cannot cut the audio: not an Ogg file"},
        {"another codec", vorbisOnly, "cannot cut the audio: no Opus stream"},
        {"junk before the stream", junkBeforeStream, "cannot cut the audio: no Opus stream"},
        {"truncated head page", truncatedHead, "cannot cut the audio: no Opus stream"},
        {"head page without beginning flag", headWithoutBeginning, "cannot cut the audio: no Opus stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFailure(c.data), c.description) << c.name;
}

TEST(OggParse, IndexesPacketsAsRangesAndCopiesOnlyTheHead) {
    AudioData data = opusHeader();
    appendTo(data, audioPage({packetOf(80), packetOf(300, 0x08), packetOf(2, 0xFB)}));
    // The page's checksum is not renewed after this change, so the test relies on parse not
    // comparing it. The new count gives 2 * 960 = 1920 samples.
    data.back() = 0x02;  // second byte of the code-3 packet: two frames
    appendTo(data, audioPage({packetOf(10, 0x61)}, OggOpus::endOfStream));

    const OggOpus::Stream stream = OggOpus::parse(data);
    EXPECT_EQ(stream.serial, opusSerial);
    EXPECT_EQ(stream.head, OggOpus::head(312));
    ASSERT_EQ(stream.packets.size(), 4u);
    EXPECT_EQ(joined(data, stream.packets[0]), packetOf(80));
    // 300 bytes take two lacing values, 255 and 45, but lie together in one page body, so they
    // form a single range.
    EXPECT_EQ(stream.packets[1].pieces.size(), 1u);
    EXPECT_EQ(joined(data, stream.packets[1]), packetOf(300, 0x08));
    const int samples[] = {960, 960, 1920, 960};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(stream.packets[i].samples, samples[i]) << i;
}

TEST(OggParse, SkipsTheStreamsOfOtherCodecs) {
    const AudioData vorbisHead[] = {bytesOf("\x01vorbis")};
    // The foreign stream begins first, so parse must look past the first beginning page to find
    // the Opus head.
    AudioData data = OggOpus::page(otherSerial, OggOpus::beginningOfStream, 0, 0, vorbisHead);
    appendTo(data, opusHeader());
    appendTo(data, audioPage({packetOf(40)}, 0, otherSerial));
    appendTo(data, audioPage({packetOf(50)}));
    appendTo(data, audioPage({packetOf(60)}, 0, otherSerial));

    const OggOpus::Stream stream = OggOpus::parse(data);
    EXPECT_EQ(stream.serial, opusSerial);
    ASSERT_EQ(stream.packets.size(), 1u);
    EXPECT_EQ(joined(data, stream.packets[0]), packetOf(50));
}

TEST(OggParse, JoinsAPacketSpreadOverThreePages) {
    const AudioData packet = packetOf(600, 0x08);
    AudioData data = opusHeader();
    // A table ending in 255 leaves its packet open. The 600 bytes are split 255 + 255 + 90.
    appendTo(data, rawPage(0, opusSerial, {255}, AudioData(packet.begin(), packet.begin() + 255)));
    appendTo(data, rawPage(OggOpus::continuedPacket, opusSerial, {255},
                           AudioData(packet.begin() + 255, packet.begin() + 510)));
    // 90 closes the long packet, and the 1 after it is a new packet holding only a TOC byte. A
    // continued page may thus also start packets of its own.
    appendTo(data, rawPage(OggOpus::continuedPacket, opusSerial, {90, 1}, [&] {
                 AudioData rest(packet.begin() + 510, packet.end());
                 rest.push_back(0xFC);
                 return rest;
             }()));

    const OggOpus::Stream stream = OggOpus::parse(data);
    ASSERT_EQ(stream.packets.size(), 2u);
    // One piece per page, because page headers lie between the parts. The duration still comes
    // from the TOC byte at the start of the first piece.
    EXPECT_EQ(stream.packets[0].pieces.size(), 3u);
    EXPECT_EQ(joined(data, stream.packets[0]), packet);
    EXPECT_EQ(stream.packets[0].samples, 960);
    EXPECT_EQ(stream.packets[1].pieces.size(), 1u);
}

TEST(OggParse, LosesTheTailOfAPacketWhoseStartWasNeverSeen) {
    const AudioData orphan = packetOf(10);
    const AudioData kept = packetOf(20, 0x08);

    AudioData tailOnOnePage = opusHeader();
    AudioData body = orphan;
    appendTo(body, kept);
    // The continued flag says that the first 10 bytes belong to an earlier packet, but none is
    // open. They must be skipped up to their closing lacing value, after which the 20-byte packet
    // counts as usual.
    appendTo(tailOnOnePage, rawPage(OggOpus::continuedPacket, opusSerial, {10, 20}, body));

    AudioData tailOverTwoPages = opusHeader();
    // This page holds only a middle part with no end, so the skipping has to carry over into the
    // next page. Otherwise the 10 bytes there would be taken for a packet.
    appendTo(tailOverTwoPages, rawPage(OggOpus::continuedPacket, opusSerial, {255}, packetOf(255)));
    appendTo(tailOverTwoPages, rawPage(OggOpus::continuedPacket, opusSerial, {10, 20}, body));

    for (const AudioData* data : {&tailOnOnePage, &tailOverTwoPages}) {
        const OggOpus::Stream stream = OggOpus::parse(*data);
        ASSERT_EQ(stream.packets.size(), 1u);
        EXPECT_EQ(joined(*data, stream.packets[0]), kept);
    }
}

TEST(OggParse, DropsAnUnfinishedPacketUnlessTheNextPageContinuesIt) {
    AudioData restarted = opusHeader();
    appendTo(restarted, rawPage(0, opusSerial, {255}, packetOf(255)));
    // Without the continued flag this page starts afresh, so the 255 open bytes are dropped and
    // not joined to the 30 that follow.
    appendTo(restarted, audioPage({packetOf(30)}));
    const OggOpus::Stream stream = OggOpus::parse(restarted);
    ASSERT_EQ(stream.packets.size(), 1u);
    EXPECT_EQ(joined(restarted, stream.packets[0]), packetOf(30));

    // A continued page without lacing values carries nothing and breaks nothing.
    AudioData bridged = opusHeader();
    appendTo(bridged, rawPage(0, opusSerial, {255}, packetOf(255)));
    appendTo(bridged, rawPage(OggOpus::continuedPacket, opusSerial, {}, {}));
    // Closes the packet at 255 + 5 = 260 bytes. It has two pieces, since the empty page between
    // adds no range.
    appendTo(bridged, rawPage(OggOpus::continuedPacket, opusSerial, {5}, packetOf(5)));
    const OggOpus::Stream bridgedStream = OggOpus::parse(bridged);
    ASSERT_EQ(bridgedStream.packets.size(), 1u);
    EXPECT_EQ(bridgedStream.packets[0].pieces.size(), 2u);
    EXPECT_EQ(joined(bridged, bridgedStream.packets[0]).size(), 260u);
}

TEST(OggParse, EndsQuietlyAtDamageAfterTheStreamStarted) {
    AudioData complete = opusHeader();
    appendTo(complete, audioPage({packetOf(40), packetOf(41)}));

    AudioData insidePacket = complete;
    // The 20-byte packet is complete and counts as the third. The 255 bytes after it never get a
    // closing value, so they are left out.
    appendTo(insidePacket, rawPage(0, opusSerial, {20, 255}, packetOf(275)));
    AudioData trailingJunk = complete;
    appendTo(trailingJunk, bytesOf("trailing bytes that are not an Ogg page"));
    AudioData truncatedPage = complete;
    AudioData last = audioPage({packetOf(100)});
    // One missing body byte is enough to lose the whole page, although its header and lacing table
    // are intact.
    truncatedPage.insert(truncatedPage.end(), last.begin(), last.end() - 1);

    struct Case {
        const char* name;
        const AudioData* data;
        std::size_t packets;
    };
    const Case cases[] = {{"inside a packet", &insidePacket, 3},
                          {"trailing junk", &trailingJunk, 2},
                          {"truncated page", &truncatedPage, 2}};
    for (const auto& c : cases) {
        const OggOpus::Stream stream = OggOpus::parse(*c.data);
        ASSERT_EQ(stream.packets.size(), c.packets) << c.name;
        EXPECT_EQ(joined(*c.data, stream.packets[1]), packetOf(41)) << c.name;
    }
}

TEST(OggParse, CountsEmptyPacketsAsHeadersButNeverAsAudio) {
    AudioData data;
    const AudioData head[] = {OggOpus::head(0)};
    appendTo(data, OggOpus::page(opusSerial, OggOpus::beginningOfStream, 0, 0, head));
    // An empty tags packet still takes the second place; later empty packets
    // and a code-3 packet without its frame count have no duration.
    appendTo(data, audioPage({AudioData{}, packetOf(12), AudioData{}, AudioData{0xFF}, packetOf(13)}));

    const OggOpus::Stream stream = OggOpus::parse(data);
    // Of the five packets on the page, the first is used up as tags, whatever it contains. The
    // empty third and the lone 0xFF have no duration, which leaves those of 12 and 13 bytes.
    ASSERT_EQ(stream.packets.size(), 2u);
    EXPECT_EQ(joined(data, stream.packets[0]), packetOf(12));
    EXPECT_EQ(joined(data, stream.packets[1]), packetOf(13));
}

TEST(OggParse, AcceptsAStreamWithHeadersOnly) {
    // Finding the head is enough for success; a stream without audio gives an empty list, not an
    // error.
    const OggOpus::Stream stream = OggOpus::parse(opusHeader());
    EXPECT_EQ(stream.head, OggOpus::head(312));
    EXPECT_TRUE(stream.packets.empty());
}

}  // namespace
}  // namespace ruvel
