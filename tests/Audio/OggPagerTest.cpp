/*
 * Checks how packets are grouped into Ogg pages and how those pages reach a sink. The pager
 * returns finished pages as bytes, while the writer sends them to a sink, here one backed by an
 * in-memory disk that can run full. In both, a page leaves only when a later packet does not fit
 * or when finish is called, so the tests look at page contents and also at the moment of writing.
 * A last test sends a whole stream through write and parse.
 */
#include <gtest/gtest.h>

#include "Audio/AudioCutError.h"
#include "Audio/OggOpus.h"
#include "Audio/OggOpusWriter.h"
#include "Audio/OggPager.h"
#include "Base/FileSystemError.h"
#include "OggTestPages.h"
#include "Support/FailingSink.h"

namespace ruvel {
namespace {

using test::appendTo;
using test::bytesOf;
using test::packetOf;
using test::PageInfo;
using test::pagesOf;

constexpr std::uint32_t pagerSerial = 0xCAFE;

// The pages after the two header pages.
std::vector<PageInfo> audioPages(const AudioData& stream) {
    auto pages = pagesOf(stream);
    EXPECT_GE(pages.size(), 2u);
    return {pages.begin() + 2, pages.end()};
}

TEST(OggPager, WritesTheHeaderPagesFirst) {
    test::FailingDisk disk;
    test::FailingSink sink(disk);
    OggOpusWriter writer(sink, 312, pagerSerial);
    // Nothing has been appended yet: the constructor alone must have written both header pages.
    const auto pages = pagesOf(disk.written);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].flags, OggOpus::beginningOfStream);
    EXPECT_EQ(pages[0].sequence, 0u);
    EXPECT_EQ(pages[0].body, OggOpus::head(312));
    EXPECT_EQ(pages[1].flags, 0);
    EXPECT_EQ(pages[1].sequence, 1u);
    AudioData tags = bytesOf("OpusTags");
    // The vendor string's length, 5, comes first as four little-endian bytes, then "ruvel", then a
    // count of zero comments in four more.
    appendTo(tags, {5, 0, 0, 0, 'r', 'u', 'v', 'e', 'l', 0, 0, 0, 0});
    EXPECT_EQ(pages[1].body, tags);
    for (const auto& page : pages) {
        EXPECT_EQ(page.granule, 0);
        EXPECT_EQ(page.serial, pagerSerial);
        EXPECT_TRUE(page.crcValid);
    }
}

TEST(OggPager, ClosesAPageOnlyWhenTheNextPacketDoesNotFit) {
    struct Case {
        const char* name;
        std::size_t packetBytes;
        int packets;
        std::vector<std::size_t> perPage;
        std::vector<std::int64_t> granules;
    };
    // An 80-byte packet takes one lacing value, so the table is far from full when the page closes
    // at 50. A 2000-byte packet takes eight (seven of 255 and a 215): 31 packets use 248, and one
    // more would need 256. 65,024 bytes is 254 * 255 + 254, exactly 255 values.
    const Case cases[] = {
        {"50 packets a page", 80, 120, {50, 50, 20}, {48000, 96000, 115200}},
        {"255 lacing values a page", 2000, 40, {31, 9}, {31 * 960, 40 * 960}},
        {"a packet of 65,024 bytes fills a page", 65024, 3, {1, 1, 1}, {960, 1920, 2880}},
    };
    for (const auto& c : cases) {
        OggOpus::Pager pager(OggOpus::head(0), pagerSerial);
        AudioData stream = pager.header();
        std::vector<int> flushedAt;
        for (int i = 0; i < c.packets; ++i) {
            // The result is the page that this packet pushed out, or empty while the packet still
            // fits. The packet itself is not in that page; it starts the next one.
            AudioData page = pager.append(packetOf(c.packetBytes), 960);
            if (!page.empty()) flushedAt.push_back(i);
            appendTo(stream, page);
        }
        // Without a length, finish keeps the running sample total as the last granule position.
        appendTo(stream, pager.finish(std::nullopt));

        const auto pages = audioPages(stream);
        ASSERT_EQ(pages.size(), c.perPage.size()) << c.name;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].packetsEnding, c.perPage[i]) << c.name << " page " << i;
            EXPECT_EQ(pages[i].granule, c.granules[i]) << c.name << " page " << i;
            // The two header pages took sequence numbers 0 and 1.
            EXPECT_EQ(pages[i].sequence, 2 + i) << c.name;
            EXPECT_LE(pages[i].lacing.size(), 255u) << c.name;
            EXPECT_EQ(pages[i].flags, i + 1 == pages.size() ? OggOpus::endOfStream : 0) << c.name;
            EXPECT_TRUE(pages[i].crcValid) << c.name;
        }
        // A page goes out when the first packet that does not fit arrives.
        int closedBefore = 0;
        // Stops one short because the last page comes from finish, not append. With 50, 50, 20 the
        // flushes happen at indexes 50 and 100, each equal to the number of packets already sent
        // out.
        for (std::size_t i = 0; i + 1 < c.perPage.size(); ++i) {
            closedBefore += int(c.perPage[i]);
            EXPECT_EQ(flushedAt[i], closedBefore) << c.name;
        }
    }
}

TEST(OggPager, RefusesAPacketTooLargeForOnePageAndChangesNothing) {
    OggOpus::Pager pager(OggOpus::head(0), pagerSerial);
    EXPECT_TRUE(pager.append(packetOf(100), 960).empty());
    try {
        // 65,025 is 255 * 255, so the packet needs 255 full values plus a closing 0: 256 entries,
        // one more than a page can hold.
        pager.append(packetOf(65025), 960);
        FAIL() << "accepted";
    } catch (const AudioCutError& e) {
        EXPECT_EQ(e, AudioCutError::unsupported("an Opus packet is too large"));
        EXPECT_EQ(e.description(), "cannot cut the audio: an Opus packet is too large");
    }
    // The refusal must come before any state changes: the total still counts only the first
    // packet, and the next page number is still 2.
    EXPECT_EQ(pager.granule(), 960);
    EXPECT_EQ(pager.sequence(), 2u);
    const auto last = pagesOf(pager.finish(std::nullopt));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].body, packetOf(100));
}

TEST(OggOpusWriter, EndsPlaybackAtLengthAfterThePreSkip) {
    struct Case {
        std::optional<std::int64_t> length;
        std::int64_t lastGranule;
    };
    // The last granule position is length plus pre-skip, capped at the samples appended (120 * 960
    // = 115,200). 100,000 + 312 falls inside the last page, which begins at 96,000.
    const Case cases[] = {
        {115000, 115200},  // 115,312 is past the audio: the running total stays
        {100000, 100312},
        {std::nullopt, 115200},
    };
    for (const auto& c : cases) {
        test::FailingDisk disk;
        test::FailingSink sink(disk);
        OggOpusWriter writer(sink, 312, pagerSerial);
        for (int i = 0; i < 120; ++i) writer.append(packetOf(80), 960);
        writer.finish(c.length);
        const auto pages = audioPages(disk.written);
        ASSERT_EQ(pages.size(), 3u);
        EXPECT_EQ(pages.back().granule, c.lastGranule);
        EXPECT_EQ(pages.back().flags, OggOpus::endOfStream);
    }
}

TEST(OggOpusWriter, WritesNoEndPageForAnEmptyStreamNorTwice) {
    test::FailingDisk emptyDisk;
    test::FailingSink empty(emptyDisk);
    OggOpusWriter nothing(empty, 312, pagerSerial);
    // With no audio there is no page to carry the end flag, so only the two header pages remain.
    nothing.finish(0);
    nothing.finish(0);
    EXPECT_EQ(pagesOf(emptyDisk.written).size(), 2u);

    test::FailingDisk disk;
    test::FailingSink sink(disk);
    OggOpusWriter writer(sink, 312, pagerSerial);
    writer.append(packetOf(80), 960);
    writer.finish(960);
    const std::size_t size = disk.written.size();
    writer.finish(960);
    EXPECT_EQ(disk.written.size(), size);
    EXPECT_EQ(pagesOf(disk.written).size(), 3u);
}

TEST(OggOpusWriter, PassesWriteFailuresUpAndLosesOnlyThatPage) {
    // The header pages take 47 and 49 bytes, so 50 bytes cannot hold both and the constructor
    // itself must throw.
    test::FailingDisk small(50);
    test::FailingSink tooSmall(small);
    EXPECT_THROW(OggOpusWriter(tooSmall, 312, pagerSerial), FileSystemError);

    test::FailingDisk header;
    test::FailingSink headerSink(header);
    { OggOpusWriter probe(headerSink, 312, pagerSerial); }
    // Header, 50 lacing values and 50 bodies of 80 bytes: 4,077 bytes. The disk then has room for
    // the headers and exactly one audio page.
    const std::size_t pageOf50 = 27 + 50 + 50 * 80;
    test::FailingDisk disk(header.written.size() + pageOf50);
    test::FailingSink sink(disk);
    OggOpusWriter writer(sink, 312, pagerSerial);
    // The 51st packet pushes out the first page, which just fits. Packets 51 to 100 wait in
    // memory, so the failure shows only when the 101st forces the second page out.
    for (int i = 0; i < 100; ++i) writer.append(packetOf(80), 960);
    EXPECT_THROW(writer.append(packetOf(80), 960), FileSystemError);
    const auto pages = audioPages(disk.written);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].granule, 48000);
}

TEST(OggOpusWrite, RoundTripsThroughTheParser) {
    std::vector<OggOpus::PacketData> packets;
    for (int i = 0; i < 130; ++i) {
        const std::size_t size = std::size_t(i % 7 == 0 ? 2000 : 40 + i);
        // The sample counts must agree with the TOC bytes, since parse works them out again from
        // the packet: 0xFC is 20 ms (960) and 0x10 is 40 ms (1920). The 2000-byte packets make
        // some pages close on lacing values.
        packets.push_back({packetOf(size, i % 2 ? 0xFC : 0x10), i % 2 ? 960 : 1920});
    }
    const AudioData head = OggOpus::head(3840);
    const AudioData stream = OggOpus::write(head, pagerSerial, packets);

    const auto pages = pagesOf(stream);
    std::int64_t total = 0;
    for (const auto& p : packets) total += p.samples;
    EXPECT_EQ(pages.back().granule, total);
    EXPECT_EQ(pages.back().flags, OggOpus::endOfStream);
    for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].sequence, i);

    const OggOpus::Stream parsed = OggOpus::parse(stream);
    EXPECT_EQ(parsed.serial, pagerSerial);
    EXPECT_EQ(parsed.head, head);
    ASSERT_EQ(parsed.packets.size(), packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(test::joined(stream, parsed.packets[i]), packets[i].bytes) << i;
        EXPECT_EQ(parsed.packets[i].samples, packets[i].samples) << i;
    }

    // Without packets, write yields just the header pages and no end page.
    EXPECT_EQ(OggOpus::write(head, pagerSerial, {}), OggOpus::Pager(head, pagerSerial).header());
}

}  // namespace
}  // namespace ruvel
