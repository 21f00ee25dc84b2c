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
    EXPECT_NE((Pieces{{0, 5}, {10, 20}, {30, 32}}), three);

    copy = three;
    EXPECT_EQ(copy, three);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy, Pieces{});

    EXPECT_EQ((Packet{three, 960}), (Packet{three, 960}));
    EXPECT_NE((Packet{three, 960}), (Packet{three, 480}));
}

}  // namespace
}  // namespace ruvel
