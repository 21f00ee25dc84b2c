/*
 * Encodes a small struct to compact JSON and decodes it back, checking the exact text and the
 * integer; the label is set here, so the omit rule for an absent optional is not exercised.
 */
#include <gtest/gtest.h>

#include "JSON/SerdeJSON.h"

namespace ruvel::json {
namespace {

struct Point {
    std::int64_t x = 0;
    std::optional<std::string> label;
    void encode(ObjectWriter& w) const {
        w.field("x", x);
        w.field("label", label, Absent::omit);
    }
    static Point decode(const In& in) { return {in["x"].int64(), in.decodeIfPresent<std::string>("label")}; }
};

TEST(SerdeJSONSmoke, RoundTrips) {
    Point p{3, "a"};
    auto bytes = SerdeJSON::encodeCompact(p);
    EXPECT_EQ(bytes, R"({"x":3,"label":"a"})");
    auto back = SerdeJSON::decode<Point>(bytes);
    EXPECT_EQ(back.x, 3);
}

}  // namespace
}  // namespace ruvel::json
