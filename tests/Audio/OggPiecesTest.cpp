/*
 * Checks that Pieces, the list of byte ranges in a packet, behaves as a plain value when copied,
 * compared, cleared and moved.
 */
#include <gtest/gtest.h>

#include "Audio/OggOpus.h"

namespace ruvel {
namespace {

using OggOpus::Packet;
using OggOpus::Pieces;

TEST(OggPieces, CopiesAndComparesEveryRange) {
    const Pieces three{{0, 5}, {10, 20}, {30, 31}};
    Pieces copy = three;
    EXPECT_EQ(copy, three);
    EXPECT_EQ(std::vector<ByteRange>(three.begin(), three.end()), (std::vector<ByteRange>{{0, 5}, {10, 20}, {30, 31}}));

    copy.push_back({40, 41});
    EXPECT_NE(copy, three);
    EXPECT_EQ(three.size(), 3u) << "a copy shares nothing";
    // Differs only in the end of the last range, so comparison must reach that far.
    EXPECT_NE((Pieces{{0, 5}, {10, 20}, {30, 32}}), three);

    // The target holds four ranges here; assignment must also drop the extra one.
    copy = three;
    EXPECT_EQ(copy, three);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy, Pieces{});

    EXPECT_EQ((Packet{three, 960}), (Packet{three, 960}));
    EXPECT_NE((Packet{three, 960}), (Packet{three, 480}));
}

// A moved-from list must not claim ranges it no longer holds.
TEST(OggPieces, MovedFromListIsEmpty) {
    Pieces source{{0, 5}, {10, 20}};
    Pieces moved = std::move(source);
    EXPECT_EQ(moved, (Pieces{{0, 5}, {10, 20}}));
    // Standard containers generally promise only a valid state after a move; this type promises an
    // empty one.
    EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(std::vector<ByteRange>(source.begin(), source.end()), std::vector<ByteRange>{});

    Pieces target{{1, 2}};
    // Replaces the range already in the target, hence two and not three.
    target = std::move(moved);
    EXPECT_EQ(target.size(), 2u);
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace ruvel
