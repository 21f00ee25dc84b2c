/*
 * Tests reading JSON through In, a cursor that carries its path, so that a failed read can say
 * where it happened. Documents are parsed once and then read by key, by element, by a set of
 * fields, or as a whole tree, and the different ways must agree on values, error texts and the
 * nesting limit. Much of the file concerns numbers: which texts count as integers, and whether
 * written floats read back bit for bit. The helpers turn a read into a string, so that successes
 * and failures can be compared alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <thread>

#include "Base/EnumTable.h"
#include "JSON/NumberFormat.h"
#include "JSON/SerdeJSON.h"

namespace ruvel::json {
namespace {

// A single-value type with its own reader, like a timestamp.
struct Stamp {
    std::string text;
    // Relies on corrupted() throwing, as the text would otherwise be returned. Any length but four
    // is refused: "2024" passes, while "yesterday" fails with the path of the member being read.
    static Stamp decode(const In& in) {
        std::string text = in.string();
        if (text.size() != 4) in.corrupted("invalid RFC 3339 timestamp");
        return {text};
    }
};

// Has one required member, so an empty object in its place fails one level down: missing field id
// at name.
struct Name {
    std::string id;
    static Name decode(const In& in) { return {in["id"].string()}; }
};

// Mixes a required string with optional members of several kinds, so that one type can provoke
// each failure text in the tables below.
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
        // A missing or null array becomes an empty one. A null inside the array is still a
        // failure, because the elements are not optional.
        r.items = in.decodeIfPresent<std::vector<bool>>("items").value_or(std::vector<bool>{});
        r.at = in.decodeIfPresent<Stamp>("at");
        return r;
    }
};

// Returns the failure's description, or a marker that matches no expected text, so a document that
// decodes against expectation fails its case.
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
    // Broken syntax gives "invalid JSON" without a place, since it fails before any member is
    // read. The other texts come from the reads in Record. A count of "3" is the wrong type,
    // whereas 1.5 is a number with an unfit value, hence "invalid value".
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
    // Covers both forms of absence: name is null and count is not there at all. The unknown member
    // holds nested values that have to be skipped as a whole.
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
    // An empty expectation means the read is refused. The 8-bit result is kept as 64 bits wide for
    // comparison. Form does not matter, only value: 1e2 is 100 and -0.0 is 0 even for an unsigned
    // read, while 128 fits both wide types but not Int8.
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
    // Turns a refusal into an empty optional, after checking that it is reported as a bad value at
    // the element and not as a wrong type.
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
        // The array gives the number a place, [0], for the error text. The element is read after
        // the temporary root and array are gone.
        In in = In::parse(std::string("[") + c.number + "]").array()[0];
        EXPECT_EQ(attempt([&] { return in.int64(); }), c.asInt64) << c.number;
        EXPECT_EQ(attempt([&] { return in.uint64(); }), c.asUInt64) << c.number;
        auto int8 = attempt([&] { return in.integer<std::int8_t>(); });
        EXPECT_EQ(int8 ? std::optional<std::int64_t>(*int8) : std::nullopt, c.asInt8) << c.number;
    }
}

TEST(In, NamesTheExpectedTypeOfEachRead) {
    In in = In::parse(R"({"s": "x", "n": 1})");
    // Gives the failure's text, or a marker that no expectation equals if the read succeeds.
    auto mismatch = [](auto read) {
        try {
            read();
        } catch (const DecodingError& error) {
            return error.description();
        }
        return std::string("(read)");
    };
    // The expected type is named after the width and sign asked for, even though the value here is
    // a string that suits none of them.
    EXPECT_EQ(mismatch([&] { in["s"].integer<std::int32_t>(); }), "invalid type, expected Int32 at `s`");
    EXPECT_EQ(mismatch([&] { in["s"].integer<std::uint16_t>(); }), "invalid type, expected UInt16 at `s`");
    EXPECT_EQ(mismatch([&] { in["s"].uint64(); }), "invalid type, expected UInt64 at `s`");
    EXPECT_EQ(mismatch([&] { in["s"].float64(); }), "invalid type, expected Double at `s`");
    EXPECT_EQ(mismatch([&] { in["s"].float32(); }), "invalid type, expected Float at `s`");
    EXPECT_EQ(mismatch([&] { in["n"].boolean(); }), "invalid type, expected Bool at `n`");
    // Looking up a key in a number fails at the number itself, so the path ends at n and does not
    // mention x.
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
    // Too small for a float, 1e-50 rounds to zero and is accepted. Too large is refused instead:
    // 1e300 below does not become infinity.
    EXPECT_EQ(elements[5].float32(), 0.0f);
    EXPECT_THROW(elements[3].float32(), DecodingError);
    // Beyond the range of a double, a number already fails the parse, before any read asks for it.
    EXPECT_THROW(In::parse("[1e400]"), DecodingError);
}

TEST(In, KeepsPathsThroughArraysAndNestedObjects) {
    In root = In::parse(R"({"transcription": {"keyterms": [[0, 1], [2, 3, 4, 5, 6, "x"]]}})");
    // The In of the middle levels is gone before the element is read.
    In last = root["transcription"]["keyterms"].array()[1].array()[5];
    // Index 1 picks the second inner array and index 5 its last element, "x". The path must hold
    // all four steps although the cursors that took them were temporaries.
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

// The enumerator darkBlue is spelled dark_blue in the table, which shows that reads go by the
// table's text.
enum class Color { red, darkBlue };
inline constexpr EnumTable colorTable{std::array{
    std::pair{Color::red, std::string_view("red")},
    std::pair{Color::darkBlue, std::string_view("dark_blue")},
}};

TEST(In, ReadsEnumerationsByTheirRawText) {
    In in = In::parse(R"({"a": "dark_blue", "b": "Red"})");
    EXPECT_EQ(in["a"].enumeration(colorTable), Color::darkBlue);
    // "Red" differs from "red" in case alone. It is a string, so the type is right and the value
    // is what gets refused.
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
    // The keys are neither sorted nor reversed in the document, so an ordered container behind
    // keys() would show up here.
    EXPECT_EQ(in.keys(), (std::vector<std::string>{"z", "a", "m"}));
    auto members = in.members();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[1].first, "a");
    EXPECT_TRUE(members[1].second["k"].boolean());
    // Listing members keeps a null one, while optional() below treats null and missing alike as
    // absent.
    EXPECT_TRUE(members[2].second.isNull());
    EXPECT_FALSE(in.optional("m").has_value());
    EXPECT_FALSE(in.optional("missing").has_value());
    // A null value still gives its key an entry, with an empty optional. Dropping it would lose
    // the difference from a missing key.
    auto map = SerdeJSON::decode<std::map<std::string, std::optional<std::int64_t>>>(R"({"b": 2, "a": null})");
    EXPECT_EQ(map, (std::map<std::string, std::optional<std::int64_t>>{{"a", std::nullopt}, {"b", 2}}));
}

TEST(In, GivesTheWholeValueAsATreeThatWritesBack) {
    // The largest unsigned 64-bit number must come back digit for digit, which a double could not
    // do. The number 1e20 is held as floating point and changes its spelling to 1e+20, but not its
    // value.
    const std::string document = R"({"b":[1,-2,18446744073709551615,2.5,1e20,"s",true,null],"a":{}})";
    JSONValue tree = In::parse(document).value();
    EXPECT_EQ(SerdeJSON::encodeCompact(tree), R"({"b":[1,-2,18446744073709551615,2.5,1e+20,"s",true,null],"a":{}})");
}

TEST(In, RefusesTreesNestedTooDeeplyInsteadOfOverflowing) {
    const std::size_t depth = 100000;
    std::string document = std::string(depth, '[') + std::string(depth, ']');
    // Parsing stands outside the expectation because it succeeds at this depth; the refusal comes
    // from building the tree.
    In in = In::parse(document);
    EXPECT_THROW(in.value(), DecodingError);
    std::string shallow = std::string(100, '[') + std::string(100, ']');
    EXPECT_NO_THROW(In::parse(shallow).value());
}

TEST(In, ReadsBackWhatTheWriterWrote) {
    std::map<std::string, std::vector<double>> data{{"x", {0.1, -0.0, 1e-7, 5e-324}}, {"y", {}}};
    auto back = SerdeJSON::decode<decltype(data)>(SerdeJSON::encodePretty(data, true));
    // Comparing with == cannot see a lost sign on -0.0, as the two zeros are equal. The bitwise
    // test further down covers that.
    EXPECT_EQ(back, data);
    // The NUL is added as a counted string, since inside the literal it would end the text early.
    // The last four bytes are one character outside the basic plane.
    std::string text = "tab\t quote\" slash/ nul" + std::string(1, '\0') + " \xF0\x9F\x98\x80";
    EXPECT_EQ(SerdeJSON::decode<std::string>(SerdeJSON::encodeCompact(text)), text);
}

// What an integer read makes of one number: its value, or "refused".
template <class Int>
std::string readAs(const std::string& number) {
    In in = In::parse("[" + number + "]").array()[0];
    try {
        // std::to_string promotes the 8-bit types to int, so 255 prints as digits and not as a
        // character.
        return std::to_string(in.integer<Int>());
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), "invalid value at `[0]`") << number;
        return "refused";
    }
}

TEST(In, JudgesIntegersOnTheNumbersTextNeverOnARoundedDouble) {
    // Two things must hold: the text is a whole number, and a form with a fraction or exponent
    // survives as a double. So 4.0000000000000001 is refused although its double is 4, and
    // 9007199254740993.0 because its double ends in 2. Without the ".0" the same digits are read
    // exactly. A zero stays zero under any exponent, but 1e-400 is not zero.
    const struct {
        const char* number;
        const char* asInt64;
        const char* asUInt64;
    } cases[] = {
        {"-9223372036854775809", "refused", "refused"},
        {"4.0000000000000001", "refused", "refused"},
        {"9007199254740993.0", "refused", "refused"},
        {"9007199254740993", "9007199254740993", "9007199254740993"},
        {"9007199254740992.0", "9007199254740992", "9007199254740992"},
        {"1.5e1", "15", "15"},
        {"100e-2", "1", "1"},
        {"0.5E+1", "5", "5"},
        {"1e-400", "refused", "refused"},
        {"0e999999999999999999999", "0", "0"},
        {"-0e-5", "0", "0"},
        {"9223372036854775807.0", "refused", "refused"},  // the double is 2^63
        {"9223372036854775808.0", "refused", "9223372036854775808"},
        {"-9223372036854775808.0", "-9223372036854775808", "refused"},
        {"18446744073709551615.0", "refused", "refused"},  // the double is 2^64
        {"123456789012345678901234567890", "refused", "refused"},
        {"-123456789012345678901234567890", "refused", "refused"},
        {"1e20", "refused", "refused"},
        {"-1", "-1", "refused"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readAs<std::int64_t>(c.number), c.asInt64) << c.number;
        EXPECT_EQ(readAs<std::uint64_t>(c.number), c.asUInt64) << c.number;
    }
    EXPECT_EQ(readAs<std::int16_t>("-32768.0"), "-32768");
    EXPECT_EQ(readAs<std::int16_t>("-32769.0"), "refused");
    // Moving the point two places makes 255, the largest value of the type; 2.56e2 is one more and
    // is refused.
    EXPECT_EQ(readAs<std::uint8_t>("2.55e2"), "255");
    EXPECT_EQ(readAs<std::uint8_t>("2.56e2"), "refused");
}

TEST(In, IntegersBeyond64BitsAreNumbersThatOnlyIntegerReadsRefuse) {
    // The long integers must not spoil the document: ok still reads, and the others read as the
    // nearest double. For n, which is minus 2^64, that double is exact.
    In in = In::parse(R"({"id": 123456789012345678901234567890, "n": -18446744073709551616, "ok": 7})");
    EXPECT_EQ(in["ok"].int64(), 7);
    EXPECT_EQ(in["id"].float64(), 1.2345678901234568e29);
    EXPECT_EQ(in["n"].float64(), -18446744073709551616.0);
    EXPECT_EQ(SerdeJSON::encodeCompact(in.value()),
              R"({"id":1.2345678901234568e+29,"n":-1.8446744073709552e+19,"ok":7})");
    // Room for long integers does not loosen the grammar: a trailing letter, a leading zero and an
    // exponent that overflows the number still fail the parse.
    EXPECT_THROW(In::parse("[123456789012345678901234567890x]"), DecodingError);
    EXPECT_THROW(In::parse("[0123456789012345678901234567890]"), DecodingError);
    EXPECT_THROW(In::parse("[1e9223372036854775807]"), DecodingError);
}

// A number's text is found by walking the input beside the parsed values:
// strings holding quotes, digits and escapes must not lead it astray.
TEST(In, FindsTheTextOfEachNumberAmongStringsAndKeys) {
    In in = In::parse(
        "[\"a\\\"1.5\", 2.0, {\"k\\\\\": 3.0e0, \"\\u0022\": [true, false, null, -4.0]},"
        " \"4.0000000000000001\", 4.0000000000000001, 18446744073709551616, 5.0]");
    auto elements = in.array();
    EXPECT_EQ(elements[1].int64(), 2);
    EXPECT_EQ(elements[2]["k\\"].int64(), 3);
    EXPECT_EQ(elements[2]["\""].array()[3].int64(), -4);
    // The same digits stand next to each other as a string and as a number. If the walk were off
    // by one, this read or the refused one below would change.
    EXPECT_EQ(elements[3].string(), "4.0000000000000001");
    EXPECT_THROW(elements[4].int64(), DecodingError);
    EXPECT_THROW(elements[5].uint64(), DecodingError);
    // Comes last, after the integer too long for 64 bits, to show that the walk is still in step.
    EXPECT_EQ(elements[6].int64(), 5);
}

TEST(In, AcceptsOnlyOneStandardValue) {
    // The counted strings keep their NUL bytes, so input after a NUL is seen and not cut off. The
    // others are two values in a row, a cut-off literal, half a surrogate pair, a leading mark,
    // and numbers past the range of a double.
    const std::string refused[] = {
        std::string("[1]\0 not json", 13),
        std::string("{}\0", 3),
        "[1] [2]",
        "tru",
        "[\"\\ud800\"]",
        "\xEF\xBB\xBF[1]",  // a byte-order mark
        "[1e400]",
        "[-1e400]",
    };
    for (const auto& text : refused) {
        try {
            In::parse(text);
            ADD_FAILURE() << "parsed: " << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.description(), "invalid JSON");
        }
    }
    // A bare number, string, true or null is a whole document, and white space round it is
    // ignored.
    EXPECT_EQ(In::parse(" 3 ").int64(), 3);
    EXPECT_EQ(In::parse("\"x\"").string(), "x");
    EXPECT_TRUE(In::parse("true").boolean());
    EXPECT_TRUE(In::parse("\tnull\n").isNull());
    // The escapes give one NUL, four bytes for the joined surrogate pair and one slash, which
    // makes the six bytes counted on the right.
    EXPECT_EQ(In::parse(R"(["\u0000\ud83d\ude00\/"])").array()[0].string(), std::string("\0\xF0\x9F\x98\x80/", 6));
}

TEST(In, ReadsAnInputHandedOverWithOrWithoutSpareCapacity) {
    std::string tight = R"({"words": ["a", "b"], "n": 1.0})";
    // shrink_to_fit is a request that the library may ignore, so this makes a buffer without spare
    // room likely, not certain.
    tight.shrink_to_fit();
    std::string roomy = tight;
    roomy.reserve(roomy.size() + 100);
    for (std::string* text : {&tight, &roomy}) {
        // Moving hands the buffer itself to the parser. Both strings were set up before the loop,
        // so emptying the first leaves the second whole.
        In in = In::parse(std::move(*text));
        EXPECT_EQ(in["words"].decode<std::vector<std::string>>(), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(in["n"].int64(), 1);
    }
}

TEST(In, AKeyGivenTwiceKeepsItsFirstPlaceAndLastValue) {
    // The first a fixes the position and the second the value, so lookup, keys, members and the
    // tree must all show a before b with 3.
    In in = In::parse(R"({"a": 1, "b": 2, "a": 3})");
    EXPECT_EQ(in["a"].int64(), 3);
    EXPECT_EQ(in.keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(in.members()[0].second.int64(), 3);
    EXPECT_EQ(SerdeJSON::encodeCompact(in.value()), R"({"a":3,"b":2})");
    // Large objects find duplicates by another way than small ones.
    std::string large = "{";
    // Forty members share thirty names: k0 to k9 come twice, with i and i + 30. So k5 ends as 35
    // and k9 as 39, while k10 keeps 10.
    for (int i = 0; i < 40; ++i) large += "\"k" + std::to_string(i % 30) + "\": " + std::to_string(i) + ",";
    // Turns the comma after the last member into the closing brace.
    large.back() = '}';
    In many = In::parse(large);
    auto keys = many.keys();
    ASSERT_EQ(keys.size(), 30u);
    EXPECT_EQ(keys[0], "k0");
    EXPECT_EQ(keys[29], "k29");
    EXPECT_EQ(many.members()[5].second.int64(), 35);
    EXPECT_EQ(many["k9"].int64(), 39);
    EXPECT_EQ(many["k10"].int64(), 10);
}

// Lookups on one object start where the previous one ended: every order,
// misses and repeats must still find the right member.
TEST(In, FindsMembersInAnyOrderOnOneObject) {
    for (const char* text :
         {R"({"a": 1, "b": 2, "c": 3, "d": null})", R"({"a": 0, "b": 2, "c": 3, "d": null, "a": 1})"}) {
        SCOPED_TRACE(text);
        const In in = In::parse(text);
        // The orders run forwards, backwards, round the end and with repeats, so a remembered
        // position is sometimes right, sometimes past the member and sometimes on it.
        for (const char* order : {"abc", "cba", "bca", "ccaab", "acb"}) {
            for (const char* key = order; *key != '\0'; ++key) {
                // The value follows from the letter: c gives 2 + 1 = 3. In the second document a
                // must be 1, its last value, not the 0 that stands first.
                EXPECT_EQ(in[std::string(1, *key)].int64(), *key - 'a' + 1) << order;
                // A null member and a missing one are looked up between the hits, so a failed
                // search must not upset the next lookup.
                EXPECT_FALSE(in.optional("d")) << order;
                EXPECT_THROW(in["e"], DecodingError);
            }
        }
        // The copy is made after many lookups and must find its members from whatever position it
        // starts with.
        const In copy = in;
        EXPECT_EQ(copy["a"].int64(), 1);
        EXPECT_EQ(copy["c"].int64(), 3);
    }
}

// What a read gives: its value, or the text of its failure.
template <class Read>
std::string outcome(Read read) {
    // The two prefixes keep a value that happens to read like an error text from passing as a
    // failure.
    try {
        return "value " + read();
    } catch (const DecodingError& error) {
        return "error " + error.description();
    }
}

// Makes optionals comparable as text. The doubles are printed with six decimals, enough here
// because both sides of a comparison go through the same function; the sign of -0.0 still shows.
std::string shown(const std::optional<std::string>& text) { return text ? *text : "absent"; }
std::string shown(const std::optional<double>& number) { return number ? std::to_string(*number) : "absent"; }
std::string shown(const std::optional<bool>& flag) { return flag ? std::to_string(*flag) : "absent"; }

// Taking an object's fields in one pass reads exactly what a lookup of each
// key reads, whatever the member order, repeats, nulls and faults.
TEST(InFields, ReadWhatALookupOfEachKeyReads) {
    // The enumerators are positions in keys, so both lists must keep the same order: tag is 2 and
    // keys[2] is "tag".
    enum { name, size, tag };
    constexpr std::array<std::string_view, 3> keys{"name", "size", "tag"};
    // Some documents tempt a single pass into mistakes. The name inside other belongs to a nested
    // object, "kept" follows a null name, and the null tag overrides the earlier x. Near misses
    // such as nam and Name must match nothing. The last three are no objects at all.
    const char* documents[] = {
        R"({"name": "a", "size": 2, "tag": "t"})",
        R"({"tag": "t", "other": [1, {"name": 9}], "size": 2.5, "name": "a"})",
        R"({"name": "first", "size": 1, "name": "last"})",
        R"({"name": null, "size": 1, "name": "kept", "tag": "x", "tag": null})",
        R"({"size": null})",
        R"({"name": 3, "size": "2", "tag": false})",
        R"({"nam": "a", "names": "b", "Name": "c", "siz": 1, "tags": "d"})",
        R"({"name": "", "size": -0.0, "tag": "\u00e9"})",
        R"({})",
        R"([])",
        R"(null)",
        R"("text")",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        const In in = In::parse(document);
        auto readName = [&] { return in["name"].string(); };
        // The fields are taken inside the read, so outcome catches the failure whether it comes
        // from fields(), as it may for a non-object, or from the decoding after it.
        auto readNameOnce = [&] {
            const auto fields = in.fields(keys);
            return fields.decode<std::string>(name);
        };
        EXPECT_EQ(outcome(readNameOnce), outcome(readName));
        auto readText = [&] {
            const auto fields = in.fields(keys);
            // Copies the text while fields is still alive.
            return std::string(fields.text(name));
        };
        EXPECT_EQ(outcome(readText), outcome(readName));
        EXPECT_EQ(outcome([&] {
                      const auto fields = in.fields(keys);
                      return std::to_string(fields.decode<double>(size));
                  }),
                  outcome([&] { return std::to_string(in["size"].float64()); }));
        EXPECT_EQ(outcome([&] {
                      const auto fields = in.fields(keys);
                      // Indexing yields a cursor for the member, on which a stricter read can fail
                      // by itself: 2.5 decodes as a double but not as an integer.
                      return std::to_string(fields[size].int64());
                  }),
                  outcome([&] { return std::to_string(in["size"].int64()); }));
        EXPECT_EQ(outcome([&] {
                      const auto fields = in.fields(keys);
                      return shown(fields.decodeIfPresent<double>(size)) + " " +
                             shown(fields.decodeIfPresent<std::string>(tag)) + " " +
                             shown(fields.decodeIfPresent<std::string>(name));
                  }),
                  outcome([&] {
                      return shown(in.decodeIfPresent<double>("size")) + " " +
                             shown(in.decodeIfPresent<std::string>("tag")) + " " +
                             shown(in.decodeIfPresent<std::string>("name"));
                  }));
        EXPECT_EQ(outcome([&] {
                      const auto fields = in.fields(keys);
                      return shown(fields.decodeIfPresent<bool>(tag));
                  }),
                  outcome([&] { return shown(in.decodeIfPresent<bool>("tag")); }));
        EXPECT_EQ(outcome([&] {
                      const auto fields = in.fields(keys);
                      // contains and optional answer different questions: a null tag is present
                      // yet has no value, which gives "present absent".
                      auto member = fields.optional(tag);
                      return std::string(fields.contains(tag) ? "present " : "missing ") +
                             (member ? member->string() : "absent");
                  }),
                  outcome([&] {
                      auto member = in.optional("tag");
                      // The lookup side finds presence by searching the listed keys, which include
                      // members that are null.
                      const auto keysHere = in.keys();
                      const bool present = std::find(keysHere.begin(), keysHere.end(), "tag") != keysHere.end();
                      return std::string(present ? "present " : "missing ") + (member ? member->string() : "absent");
                  }));
    }
}

TEST(InFields, FailuresNameTheFieldAndItsPlace) {
    enum { id, count };
    constexpr std::array<std::string_view, 2> keys{"id", "count"};
    const In in = In::parse(R"({"items": [{"id": "a", "count": 1}, {"count": "2", "id": null}, {"count": 3}]})");
    std::vector<std::string> failures;
    for (const In& item : in["items"].elements()) {
        const auto fields = item.fields(keys);
        // Each field is read under its own outcome, so a bad id does not hide what the count
        // gives.
        failures.push_back(outcome([&] { return fields.decode<std::string>(id); }));
        failures.push_back(outcome([&] { return std::to_string(fields.decode<std::int64_t>(count)); }));
    }
    // A bad value is placed at the field, items[1].id, but a missing one at the object that lacks
    // it, items[2].
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "value a",
                            "value 1",
                            "error invalid null, expected String at `items[1].id`",
                            "error invalid type, expected Int at `items[1].count`",
                            "error missing field `id` at `items[2]`",
                            "value 3",
                        }));
    // An array is no object, and the failure names the array itself, not the field that was asked
    // for.
    auto error = outcome([&] {
        const In items = in["items"];
        const auto fields = items.fields(keys);
        return std::string(fields.text(id));
    });
    EXPECT_EQ(error, "error invalid type, expected Object at `items`");
}

TEST(InFields, RefuseMembersBelowTheDepthLimitLikeALookup) {
    // The object at the deepest readable level: its members are one too deep.
    const std::string text =
        std::string(In::maxDepth, '[') + R"({"n": 1, "s": "x", "z": null})" + std::string(In::maxDepth, ']');
    // The root is at depth 0, so the object behind maxDepth opening brackets sits exactly at depth
    // maxDepth.
    In deepest = In::parse(text);
    // Goes down one array at a time, since each step yields a cursor only for the next level.
    for (std::uint32_t level = 0; level < In::maxDepth; ++level) deepest = deepest.array().at(0);
    enum { n, s, z };
    constexpr std::array<std::string_view, 3> keys{"n", "s", "z"};
    const auto fields = deepest.fields(keys);
    const std::string tooDeep = outcome([&] { return std::to_string(deepest["n"].float64()); });
    // Makes sure that the lookup failed for the depth before its text serves as the reference for
    // the fields.
    EXPECT_TRUE(tooDeep.starts_with("error invalid value at `[0][0]")) << tooDeep;
    EXPECT_EQ(outcome([&] { return std::to_string(fields.decode<double>(n)); }), tooDeep);
    EXPECT_EQ(outcome([&] { return fields.decode<std::string>(s); }), outcome([&] { return deepest["s"].string(); }));
    EXPECT_EQ(outcome([&] { return std::string(fields.text(s)); }), outcome([&] { return deepest["s"].string(); }));
    // A null member is absent by either way, even one level below the limit, as there is nothing
    // in it to read.
    EXPECT_FALSE(fields.decodeIfPresent<double>(z));
    EXPECT_FALSE(deepest.optional("z"));
}

TEST(InElements, StepThroughAnArrayWithEachElementsPlace) {
    // The elements differ in member order and content. The second hides an a with 7 inside c,
    // where 4 is the right answer, and the third repeats a but lacks b. The last is no object.
    const In in = In::parse(R"({"list": [{"a": 1, "b": 2}, {"b": 5, "c": {"a": 7}, "a": 4}, {"a": 8, "a": 9}, 6]})");
    const auto elements = in["list"].elements();
    EXPECT_EQ(elements.size(), 4u);
    std::vector<std::string> read;
    // Takes a copy of the first element the loop meets, to be read once the loop has gone on.
    std::optional<In> second;
    for (const In& element : elements) {
        // Lookups on one element must not start where the previous element's ended.
        read.push_back(outcome([&] {
            return "b=" + std::to_string(element["b"].int64()) + " a=" + std::to_string(element["a"].int64());
        }));
        if (!second) second = element;
    }
    EXPECT_EQ(read, (std::vector<std::string>{"value b=2 a=1", "value b=5 a=4", "error missing field `b` at `list[2]`",
                                              "error invalid type, expected Object at `list[3]`"}));
    // A copy taken along the way stays on its own element.
    EXPECT_EQ((*second)["a"].int64(), 1);

    EXPECT_EQ(In::parse("[]").elements().size(), 0u);
    // The body must not run for an empty array; if it does, the test fails.
    for (const In& element : In::parse("[]").elements()) ADD_FAILURE() << element.codingPath().size();
    std::vector<std::int64_t> nested;
    // Arrays are noted as 0, so the result 0, 0, 2 shows that a step passes over a whole nested
    // value, an empty one included.
    for (const In& element : In::parse("[[1], [], 2]").elements()) {
        nested.push_back(element.isArray() ? 0 : element.int64());
    }
    EXPECT_EQ(nested, (std::vector<std::int64_t>{0, 0, 2}));
    for (const auto& c : {std::pair{R"({"list": {}})", "error invalid type, expected Array at `list`"},
                          std::pair{R"({"list": null})", "error invalid null, expected Array at `list`"}}) {
        EXPECT_EQ(outcome([&] {
                      const In list = In::parse(c.first)["list"];
                      return std::to_string(list.elements().size());
                  }),
                  c.second);
    }
}

// With the root at depth 0, n brackets reach depth n - 1: three give [[[]]], whose innermost array
// is at depth 2.
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A recursive type, as a transcript's nested segments or a settings tree would be.
struct Node {
    std::vector<Node> children;
    // Recurses through the vector's decoding, so one Node takes two levels of the document: the
    // object and the array under c.
    static Node decode(const In& in) { return {in["c"].decode<std::vector<Node>>()}; }
};

// For a depth of 2 this gives {"c": [{"c": []}]}. With 256 nodes the innermost array is at depth 2
// * 256 - 1 = 511, still within a limit of 512.
std::string nestedNodes(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"c": [)";
    for (std::size_t i = 0; i < depth; ++i) text += "]}";
    return text;
}

// Steps down from `start` until a read refuses; the steps taken before.
template <class Step>
std::size_t stepsUntilRefused(In start, Step step) {
    // The bound ends the loop if nothing is ever refused; SIZE_MAX then differs from any expected
    // count.
    for (std::size_t steps = 0; steps < 100000; ++steps) {
        try {
            // The document must nest past the limit, because its innermost array is empty and has
            // no element 0 to step to.
            start = step(start);
        } catch (const DecodingError&) {
            return steps;
        }
    }
    return SIZE_MAX;
}

TEST(In, EveryReadRefusesValuesNestedDeeperThanTheLimit) {
    // The value at depth 512 (the root being 0) is read; one level more is refused.
    EXPECT_NO_THROW(In::parse(nestedArrays(In::maxDepth + 1)).value());
    // One bracket more than in the line above puts the innermost array at depth maxDepth + 1.
    EXPECT_THROW(In::parse(nestedArrays(In::maxDepth + 2)).value(), DecodingError);

    // Decoding a recursive type stops at the limit instead of exhausting the stack.
    EXPECT_NO_THROW(SerdeJSON::decode<Node>(nestedNodes(In::maxDepth / 2)));
    try {
        SerdeJSON::decode<Node>(nestedNodes(100000));
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        // Each level adds one part to the path, so its length is the depth of the first refused
        // value: 513 for a limit of 512.
        EXPECT_EQ(error.codingPath().size(), In::maxDepth + 1);
        EXPECT_TRUE(error.description().starts_with("invalid value at `c[0].c[0].c[0]")) << error.description();
    }

    // Each way down refuses at the same depth; a deep member that nobody reads does not matter.
    In deep = In::parse(R"({"ok": 1, "deep": )" + nestedArrays(100000) + "}");
    EXPECT_EQ(deep["ok"].int64(), 1);
    // The member deep is already at depth 1, which leaves maxDepth - 1 steps down to the last
    // level that can be read.
    EXPECT_EQ(stepsUntilRefused(deep["deep"], [](const In& in) { return in.array().at(0); }), In::maxDepth - 1);
    const In nodes = In::parse(nestedNodes(1000));
    // Each step goes through an object and its array. With a limit of 512, 256 steps land on an
    // object at depth 512, whose c is then one too deep.
    const std::size_t nodeSteps = In::maxDepth / 2;  // two levels a step
    EXPECT_EQ(stepsUntilRefused(nodes, [](const In& in) { return in["c"].array().at(0); }), nodeSteps);
    // A member that is too deep but not null must be refused here. Calling it absent would leave
    // an empty optional to dereference.
    EXPECT_EQ(stepsUntilRefused(nodes, [](const In& in) { return in.optional("c")->array().at(0); }), nodeSteps);
    EXPECT_EQ(stepsUntilRefused(nodes, [](const In& in) { return in.members().at(0).second.array().at(0); }),
              nodeSteps);
}

// Every number the writer writes reads back to the same value, at both widths.
TEST(In, ReadsBackEveryNumberTheWriterWrites) {
    using F = std::numeric_limits<float>;
    using D = std::numeric_limits<double>;
    // Holds the ends of the range, the smallest normal and subnormal values and both awkward
    // decimals and zeros. The literal 16777217 is 2^24 + 1, which a float cannot hold, so the
    // entry is already 16777216.
    std::vector<float> floats{F::max(), F::lowest(), F::min(), F::denorm_min(), 123456792.0f, 0.1f, -0.0f, 16777217.0f};
    std::vector<double> doubles{D::max(), D::lowest(), D::min(), D::denorm_min(), 9223372036854775808.0, 0.1, -0.0};
    // And a spread of bit patterns, which would show a rounding slip between widths.
    std::uint32_t bits = 12345;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps, so this makes the same sequence on each run and a failure can
        // be repeated.
        bits = bits * 1664525u + 1013904223u;
        float f;
        // Copying the bytes views the bits as a float without breaking the aliasing rules.
        std::memcpy(&f, &bits, sizeof f);
        // Skips infinities and NaN, which JSON has no way to write.
        if (std::isfinite(f)) floats.push_back(f);
        // The upper half is the current bit pattern and the lower half a 32-bit product of it, so
        // sign, exponent and fraction all vary.
        std::uint64_t wide = (std::uint64_t{bits} << 32) | (bits * 2654435761u);
        double d;
        std::memcpy(&d, &wide, sizeof d);
        if (std::isfinite(d)) doubles.push_back(d);
    }
    auto floatsBack = SerdeJSON::decode<std::vector<float>>(SerdeJSON::encodeCompact(floats));
    // The loop below indexes both vectors by the length of one, so the sizes must match first.
    ASSERT_EQ(floatsBack.size(), floats.size());
    for (std::size_t i = 0; i < floats.size(); ++i) {
        // Compares bytes because == would accept 0.0 for -0.0.
        EXPECT_EQ(std::memcmp(&floatsBack[i], &floats[i], sizeof(float)), 0) << NumberFormat::layout(floats[i]);
    }
    auto doublesBack = SerdeJSON::decode<std::vector<double>>(SerdeJSON::encodePretty(doubles, true));
    ASSERT_EQ(doublesBack.size(), doubles.size());
    for (std::size_t i = 0; i < doubles.size(); ++i) {
        EXPECT_EQ(std::memcmp(&doublesBack[i], &doubles[i], sizeof(double)), 0) << NumberFormat::layout(doubles[i]);
    }
    // The largest float is about 3.4028235e38, and texts up to about 3.40282357e38 still round to
    // it. So 3.4028236e+38 rounds out of range and is refused, while 3.40282356e+38 below gives
    // the maximum.
    EXPECT_THROW(SerdeJSON::decode<float>("3.4028236e+38"), DecodingError);
    EXPECT_EQ(SerdeJSON::decode<float>("3.40282356e+38"), F::max());
}

// One parser per thread: documents of many sizes decoded at once on several
// threads come out whole (the TSan run watches the sharing).
TEST(In, DecodesOnSeveralThreadsAtOnce) {
    auto document = [](int size) {
        std::vector<std::map<std::string, double>> rows(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) rows[static_cast<std::size_t>(i)] = {{"at", i * 0.5}, {"n", i}};
        return rows;
    };
    std::vector<std::thread> threads;
    // Atomic because four threads may add to it. They count mismatches here and leave the
    // expectation to the main thread.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Varies the size from round to round and between threads: thread 0 starts with 0
                // rows, an empty document, and thread 3 ends with 19 * 37 + 3 * 101 = 1006.
                const int size = (round * 37 + t * 101) % 2000;
                auto rows = document(size);
                // Counts documents that come back different. An exception leaving this function
                // would end the whole process.
                if (SerdeJSON::decode<decltype(rows)>(SerdeJSON::encodeCompact(rows)) != rows) ++wrong;
            }
        });
    }
    // All threads must finish before the count is read and before the captured locals go away;
    // destroying a thread that is still joinable ends the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace ruvel::json
