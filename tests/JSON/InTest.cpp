#include <gtest/gtest.h>

#include <map>

#include "Base/EnumTable.h"
#include "JSON/SerdeJSON.h"

namespace ruvel::json {
namespace {

// A single-value type with its own reader, like a timestamp.
struct Stamp {
    std::string text;
    static Stamp decode(const In& in) {
        std::string text = in.string();
        if (text.size() != 4) in.corrupted("invalid RFC 3339 timestamp");
        return {text};
    }
};

struct Name {
    std::string id;
    static Name decode(const In& in) { return {in["id"].string()}; }
};

struct Record {
    std::string id;
    std::optional<Name> name;
    std::optional<std::int64_t> count;
    std::vector<bool> items;
    std::optional<Stamp> at;

    static Record decode(const In& in) {
        Record r;
        r.id = in["id"].string();
        r.name = in.decodeIfPresent<Name>("name");
        r.count = in.decodeIfPresent<std::int64_t>("count");
        r.items = in.decodeIfPresent<std::vector<bool>>("items").value_or(std::vector<bool>{});
        r.at = in.decodeIfPresent<Stamp>("at");
        return r;
    }
};

std::string failureText(std::string_view document) {
    try {
        SerdeJSON::decode<Record>(document);
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), describeDecodingError(error));
        return error.description();
    }
    return "(decoded)";
}

TEST(In, DescribesEveryKindOfFailure) {
    const struct {
        const char* document;
        const char* text;
    } cases[] = {
        {R"({"id": "a")", "invalid JSON"},
        {"", "invalid JSON"},
        {R"({"id": "a",})", "invalid JSON"},
        {R"({"id": "a" /* note */})", "invalid JSON"},
        {R"({"id": "a", "count": NaN})", "invalid JSON"},
        {R"({'id': 'a'})", "invalid JSON"},
        {"{\"id\": \"\xFF\"}", "invalid JSON"},
        {R"({})", "missing field `id`"},
        {R"({"id": "a", "name": {}})", "missing field `id` at `name`"},
        {R"({"id": "a", "count": "3"})", "invalid type, expected Int at `count`"},
        {R"({"id": "a", "items": [true, null]})", "invalid null, expected Bool at `items[1]`"},
        {R"({"id": "a", "at": "yesterday"})", "invalid value at `at`"},
        {R"({"id": 5})", "invalid type, expected String at `id`"},
        {R"({"id": null})", "invalid null, expected String at `id`"},
        {R"({"id": "a", "name": []})", "invalid type, expected Object at `name`"},
        {R"({"id": "a", "items": {}})", "invalid type, expected Array at `items`"},
        {R"({"id": "a", "items": [1]})", "invalid type, expected Bool at `items[0]`"},
        {R"({"id": "a", "count": 1.5})", "invalid value at `count`"},
        {R"([])", "invalid type, expected Object"},
        {R"(null)", "invalid null, expected Object"},
    };
    for (const auto& c : cases) EXPECT_EQ(failureText(c.document), c.text) << c.document;
}

TEST(In, MissingAndNullOptionalsAreAbsentAndUnknownMembersIgnored) {
    Record r = SerdeJSON::decode<Record>(
        R"({"id": "a", "name": null, "extra": {"deep": [1, 2]}, "at": "2024", "items": [false, true]})");
    EXPECT_EQ(r.id, "a");
    EXPECT_FALSE(r.name.has_value());
    EXPECT_FALSE(r.count.has_value());
    EXPECT_EQ(r.items, (std::vector<bool>{false, true}));
    ASSERT_TRUE(r.at.has_value());
    EXPECT_EQ(r.at->text, "2024");
}

TEST(In, ReadsIntegersOnlyFromWholeNumbersInRange) {
    const struct {
        const char* number;
        std::optional<std::int64_t> asInt64;
        std::optional<std::uint64_t> asUInt64;
        std::optional<std::int64_t> asInt8;
    } cases[] = {
        {"0", 0, 0u, 0},
        {"-3", -3, std::nullopt, -3},
        {"1.5", std::nullopt, std::nullopt, std::nullopt},
        {"1.0", 1, 1u, 1},
        {"1e2", 100, 100u, 100},
        {"-0.0", 0, 0u, 0},
        {"128", 128, 128u, std::nullopt},
        {"-129", -129, std::nullopt, std::nullopt},
        {"9223372036854775807", INT64_MAX, 9223372036854775807u, std::nullopt},
        {"9223372036854775808", std::nullopt, 9223372036854775808u, std::nullopt},
        {"-9223372036854775808", INT64_MIN, std::nullopt, std::nullopt},
        {"18446744073709551615", std::nullopt, UINT64_MAX, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
        {"1e300", std::nullopt, std::nullopt, std::nullopt},
    };
    auto attempt = [](auto read) -> std::optional<decltype(read())> {
        try {
            return read();
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.description(), "invalid value at `[0]`");
            return std::nullopt;
        }
    };
    for (const auto& c : cases) {
        In in = In::parse(std::string("[") + c.number + "]").array()[0];
        EXPECT_EQ(attempt([&] { return in.int64(); }), c.asInt64) << c.number;
        EXPECT_EQ(attempt([&] { return in.uint64(); }), c.asUInt64) << c.number;
        auto int8 = attempt([&] { return in.integer<std::int8_t>(); });
        EXPECT_EQ(int8 ? std::optional<std::int64_t>(*int8) : std::nullopt, c.asInt8) << c.number;
    }
}

TEST(In, NamesTheExpectedTypeOfEachRead) {
    In in = In::parse(R"({"s": "x", "n": 1})");
    auto mismatch = [](auto read) {
        try {
            read();
        } catch (const DecodingError& error) {
            return error.description();
        }
        return std::string("(read)");
    };
    EXPECT_EQ(mismatch([&] { in["s"].integer<std::int32_t>(); }), "invalid type, expected Int32 at `s`");
    EXPECT_EQ(mismatch([&] { in["s"].integer<std::uint16_t>(); }), "invalid type, expected UInt16 at `s`");
    EXPECT_EQ(mismatch([&] { in["s"].uint64(); }), "invalid type, expected UInt64 at `s`");
    EXPECT_EQ(mismatch([&] { in["s"].float64(); }), "invalid type, expected Double at `s`");
    EXPECT_EQ(mismatch([&] { in["s"].float32(); }), "invalid type, expected Float at `s`");
    EXPECT_EQ(mismatch([&] { in["n"].boolean(); }), "invalid type, expected Bool at `n`");
    EXPECT_EQ(mismatch([&] { in["n"]["x"]; }), "invalid type, expected Object at `n`");
    EXPECT_EQ(mismatch([&] { in["n"].array(); }), "invalid type, expected Array at `n`");
}

TEST(In, ReadsFloatingPointNumbers) {
    In in = In::parse(R"([1.5, 2, -7, 1e300, 3.4e38, 1e-50])");
    auto elements = in.array();
    EXPECT_EQ(elements[0].float64(), 1.5);
    EXPECT_EQ(elements[1].float64(), 2.0);
    EXPECT_EQ(elements[2].float32(), -7.0f);
    EXPECT_EQ(elements[3].float64(), 1e300);
    EXPECT_EQ(elements[4].float32(), 3.4e38f);
    EXPECT_EQ(elements[5].float32(), 0.0f);
    EXPECT_THROW(elements[3].float32(), DecodingError);
    EXPECT_THROW(In::parse("[1e400]"), DecodingError);
}

TEST(In, KeepsPathsThroughArraysAndNestedObjects) {
    In root = In::parse(R"({"transcription": {"keyterms": [[0, 1], [2, 3, 4, 5, 6, "x"]]}})");
    // The In of the middle levels is gone before the element is read.
    In last = root["transcription"]["keyterms"].array()[1].array()[5];
    EXPECT_EQ(last.codingPath(), (CodingPath{AnyCodingKey::key("transcription"), AnyCodingKey::key("keyterms"),
                                             AnyCodingKey::index(1), AnyCodingKey::index(5)}));
    try {
        last.int64();
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), "invalid type, expected Int at `transcription.keyterms[1][5]`");
    }
    for (const In& element : In::parse(R"([{"id": 1}])").array()) {
        EXPECT_THROW(element["id"].string(), DecodingError);
        EXPECT_EQ(describeDecodingError(DecodingError::typeMismatch("String", element["id"].codingPath())),
                  "invalid type, expected String at `[0].id`");
    }
}

enum class Color { red, darkBlue };
inline constexpr EnumTable colorTable{std::array{
    std::pair{Color::red, std::string_view("red")},
    std::pair{Color::darkBlue, std::string_view("dark_blue")},
}};

TEST(In, ReadsEnumerationsByTheirRawText) {
    In in = In::parse(R"({"a": "dark_blue", "b": "Red"})");
    EXPECT_EQ(in["a"].enumeration(colorTable), Color::darkBlue);
    try {
        in["b"].enumeration(colorTable);
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.description(), "invalid value at `b`");
    }
}

TEST(In, ListsMembersInDocumentOrder) {
    In in = In::parse(R"({"z": 1, "a": {"k": true}, "m": null})");
    EXPECT_EQ(in.keys(), (std::vector<std::string>{"z", "a", "m"}));
    auto members = in.members();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[1].first, "a");
    EXPECT_TRUE(members[1].second["k"].boolean());
    EXPECT_TRUE(members[2].second.isNull());
    EXPECT_FALSE(in.optional("m").has_value());
    EXPECT_FALSE(in.optional("missing").has_value());
    auto map = SerdeJSON::decode<std::map<std::string, std::optional<std::int64_t>>>(R"({"b": 2, "a": null})");
    EXPECT_EQ(map, (std::map<std::string, std::optional<std::int64_t>>{{"a", std::nullopt}, {"b", 2}}));
}

TEST(In, GivesTheWholeValueAsATreeThatWritesBack) {
    const std::string document = R"({"b":[1,-2,18446744073709551615,2.5,1e20,"s",true,null],"a":{}})";
    JSONValue tree = In::parse(document).value();
    EXPECT_EQ(SerdeJSON::encodeCompact(tree),
              R"({"b":[1,-2,18446744073709551615,2.5,1e+20,"s",true,null],"a":{}})");
}

TEST(In, RefusesTreesNestedTooDeeplyInsteadOfOverflowing) {
    const std::size_t depth = 100000;
    std::string document = std::string(depth, '[') + std::string(depth, ']');
    In in = In::parse(document);
    EXPECT_THROW(in.value(), DecodingError);
    std::string shallow = std::string(100, '[') + std::string(100, ']');
    EXPECT_NO_THROW(In::parse(shallow).value());
}

TEST(In, ReadsBackWhatTheWriterWrote) {
    std::map<std::string, std::vector<double>> data{{"x", {0.1, -0.0, 1e-7, 5e-324}}, {"y", {}}};
    auto back = SerdeJSON::decode<decltype(data)>(SerdeJSON::encodePretty(data, true));
    EXPECT_EQ(back, data);
    std::string text = "tab\t quote\" slash/ nul" + std::string(1, '\0') + " \xF0\x9F\x98\x80";
    EXPECT_EQ(SerdeJSON::decode<std::string>(SerdeJSON::encodeCompact(text)), text);
}

}  // namespace
}  // namespace ruvel::json
