/*
 * Checks the low-level Ogg and Opus building blocks against fixed bytes and numbers. Checksum,
 * header, little-endian and duration results are compared with literals. Built pages are instead
 * read back through pagesOf, which decodes the fields itself and borrows only the checksum, so
 * that is pinned first.
 */
#include <gtest/gtest.h>

#include "Audio/OggOpus.h"
#include "OggTestPages.h"

namespace ruvel {
namespace {

using test::bytesOf;
using test::packetOf;
using test::pagesOf;

TEST(OggChecksum, MatchesTheOggCrcCheckValue) {
    EXPECT_EQ(OggOpus::checksum(bytesOf("123456789")), 0x89A1897Fu);
    // Empty input gives 0 because this CRC starts from zero and applies no final inversion.
    EXPECT_EQ(OggOpus::checksum({}), 0u);
}

TEST(OggPage, LacesEachPacketAndEndsItWithAValueBelow255) {
    struct Case {
        std::vector<std::size_t> sizes;
        std::vector<std::uint8_t> lacing;
    };
    // A packet ends at its first lacing value below 255, so 510 bytes need 255, 255, 0 and 256
    // bytes need 255, 1. With no packets the page is just its 27-byte header.
    const Case cases[] = {
        {{}, {}}, {{0}, {0}}, {{255}, {255, 0}}, {{254}, {254}}, {{3, 510, 0, 256}, {3, 255, 255, 0, 0, 255, 1}},
    };
    for (const auto& c : cases) {
        std::vector<AudioData> packets;
        std::size_t bodySize = 0;
        for (auto size : c.sizes) {
            packets.push_back(packetOf(size));
            bodySize += size;
        }
        const AudioData page = OggOpus::page(0xA1B2C3D4, 0x04, -1, 7, packets);
        ASSERT_EQ(page.size(), 27 + c.lacing.size() + bodySize);
        const auto pages = pagesOf(page);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].lacing, c.lacing);
        EXPECT_TRUE(pages[0].crcValid);
        EXPECT_EQ(pages[0].flags, 0x04);
        EXPECT_EQ(pages[0].granule, -1);
        EXPECT_EQ(pages[0].serial, 0xA1B2C3D4u);
        EXPECT_EQ(pages[0].sequence, 7u);
        EXPECT_EQ(page[4], 0) << "stream structure version";
        AudioData body;
        for (const auto& p : packets) body.insert(body.end(), p.begin(), p.end());
        EXPECT_EQ(pages[0].body, body);
    }
}

TEST(OggOpusHead, IsTheMono48kHzIdentificationHeader) {
    // Pre-skip 312 is 0x0138, stored as 0x38, 0x01; the rate 48000 is 0xBB80, stored as 0x80,
    // 0xBB, 0, 0.
    const AudioData expected{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0};
    EXPECT_EQ(OggOpus::head(312), expected);
    // 70000 is 0x11170, which leaves 0x1170.
    const AudioData wrapped = OggOpus::head(70000);  // only the low 16 bits fit
    EXPECT_EQ(wrapped[10], 0x70);
    EXPECT_EQ(wrapped[11], 0x11);
}

TEST(OggLittleEndian, WritesLowByteFirst) {
    EXPECT_EQ(OggOpus::le32(0x01020304), (std::array<std::uint8_t, 4>{4, 3, 2, 1}));
    EXPECT_EQ(OggOpus::le64(0x0102030405060708ull), (std::array<std::uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(OpusPacketDuration, ComesFromTheTocByte) {
    struct Case {
        std::uint8_t toc;
        std::optional<std::uint8_t> frameCount;
        int samples;
    };
    // The top five bits of the TOC select mode and frame length, the low two the frame count code.
    // 0x61 is configuration 12 with code 1: two frames of 480 samples, 960 in all.
    const Case cases[] = {
        {0xFC, std::nullopt, 960},   // CELT 20 ms, one frame
        {0xFB, 3, 2880},             // code 3, three frames
        {0x08, std::nullopt, 960},   // SILK 20 ms
        {0x61, std::nullopt, 960},   // hybrid 10 ms, two frames
        {0x18, std::nullopt, 2880},  // SILK 60 ms
        {0x80, std::nullopt, 120},   // CELT 2.5 ms
        {0x6A, std::nullopt, 1920},  // hybrid 20 ms, code 2
        {0xFF, std::nullopt, 0},     // code 3 without its count
        {0xFF, 0, 0},
        {0x03, 63, 63 * 480},  // no upper limit is enforced
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OggOpus::samples(c.toc, c.frameCount), c.samples) << "TOC " << int(c.toc);
    }
}

}  // namespace
}  // namespace ruvel
