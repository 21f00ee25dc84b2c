/*
 * Checks how corrections to transcript turns are decoded from JSON, tidied, encoded again, matched
 * against a recording and edited in memory. A correction is a text stored under the index of its
 * first base turn, and a second map holds how many base turns it covers when that is more than
 * one. Decoding does the tidying, folding blank texts into the correction before them and dropping
 * useless spans, while encoding uses a fixed order so that a settled value survives another round
 * trip byte for byte. Shared constants and small helpers build values and JSON text, so that most
 * cases state just the part that differs.
 */
#include <gtest/gtest.h>

#include <limits>

#include "JSON/SerdeJSON.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"
#include "Transcript/TranscriptEdits.h"

namespace ruvel {
namespace {

using Range = Transcript::BaseTurnRange;

// Adding a span to an index near this limit would overflow a signed integer, which is undefined
// behaviour in C++, so several cases sit exactly on the limit or one past it.
constexpr std::int64_t maxIndex = std::numeric_limits<std::int64_t>::max();
// Letters rather than digits, so that the upper-case copy made in the Applies test really is a
// different string.
const std::string editsHash = std::string(64, 'a');
// The same instant is also reached from 12:00 at offset +02:00 in ReadingRules, which shows that
// times compare by instant and not by their spelling.
const Timestamp changed = *Timestamp::fromRFC3339("2024-05-01T10:00:00Z");

// Does no tidying, so a test can build states that decoding would clean up, such as a span without
// a turn. Speaker names start out empty; tests that need them assign them afterwards or spell out
// the whole aggregate.
TranscriptEdits edits(std::map<std::int64_t, std::string> turns, std::map<std::int64_t, std::int64_t> spans = {}) {
    return TranscriptEdits{1, editsHash, changed, {}, std::move(turns), std::move(spans)};
}

// A file with the three required members and `rest` appended to them.
std::string file(const std::string& rest) {
    // `rest` goes straight after the last required member, so it has to be empty or begin with a
    // comma. Its syntax is not checked here, and a mistake in it shows up as a decoding error.
    return R"({"version":1,"raw_sha256":")" + editsHash + R"(","changed_at":"2024-05-01T10:00:00Z")" + rest + "}";
}

// Bad input leaves here as a json::DecodingError, which ReadingFailures catches; load, tested
// further down, gives an empty optional instead.
TranscriptEdits read(const std::string& bytes) { return json::SerdeJSON::decode<TranscriptEdits>(bytes); }

TEST(TranscriptEdits, EmptyValueEncoding) {
    const auto empty = edits({});
    EXPECT_TRUE(empty.isEmpty());
    // An empty value still writes `speaker_names` and `turns` as {}, but leaves `spans` out
    // altogether. The closing newline is part of the expected bytes.
    EXPECT_EQ(empty.encoded(),
              "{\n"
              "  \"version\": 1,\n"
              "  \"raw_sha256\": \"" +
                  editsHash +
                  "\",\n"
                  "  \"changed_at\": \"2024-05-01T10:00:00Z\",\n"
                  "  \"speaker_names\": {},\n"
                  "  \"turns\": {}\n"
                  "}\n");
}

TEST(TranscriptEdits, EncodingOrder) {
    // Indices are written in numeric order: -3, 2, 9, 10. Sorting the keys as text would put "10"
    // before "2".
    auto value = edits({{10, "ten"}, {9, "nine"}, {2, "two"}, {-3, "minus"}}, {{10, 2}, {2, 3}});
    // Speaker keys, unlike indices, sort as plain strings: "speaker_10" comes before "speaker_2"
    // because '1' is less than '2' at the first character that differs.
    value.speakerNames = {{"speaker_2", "Bo"}, {"speaker_10", "Al"}};
    EXPECT_FALSE(value.isEmpty());
    EXPECT_EQ(value.encoded(),
              "{\n"
              "  \"version\": 1,\n"
              "  \"raw_sha256\": \"" +
                  editsHash +
                  "\",\n"
                  "  \"changed_at\": \"2024-05-01T10:00:00Z\",\n"
                  "  \"speaker_names\": {\n"
                  "    \"speaker_10\": \"Al\",\n"
                  "    \"speaker_2\": \"Bo\"\n"
                  "  },\n"
                  "  \"turns\": {\n"
                  "    \"-3\": \"minus\",\n"
                  "    \"2\": \"two\",\n"
                  "    \"9\": \"nine\",\n"
                  "    \"10\": \"ten\"\n"
                  "  },\n"
                  "  \"spans\": {\n"
                  "    \"2\": 3,\n"
                  "    \"10\": 2\n"
                  "  }\n"
                  "}\n");
    TranscriptEdits namesOnly = edits({});
    namesOnly.speakerNames = {{"speaker_1", "A"}};
    EXPECT_FALSE(namesOnly.isEmpty());
    // A span merely says how far a correction reaches, so without a turn it does not stop the
    // value from counting as empty.
    EXPECT_TRUE(edits({}, {{1, 2}}).isEmpty());
}

TEST(TranscriptEdits, ReadingRules) {
    struct Case {
        const char* name;
        std::string rest;
        std::map<std::string, std::string> names;
        // Keys are parsed as signed decimals, so "007" is 7 and "-0" is 0. Texts keep their outer
        // spaces, but a text of nothing but whitespace never stays in this map.
        std::map<std::int64_t, std::string> turns;
        // A span needs a value of at least 2 and a turn key in the file. The key's text may be
        // blank, which is how the span at 1 outlives its turn in one case.
        std::map<std::int64_t, std::int64_t> spans;
    };
    // Folding depends on where the previous correction ends. With index 2 and span 3 it covers 2,
    // 3 and 4, so a blank at 5 is adjacent and the span becomes 4; after index 0 alone, a blank at
    // 5 is not adjacent and just goes. Useless spans are dropped first: 0 with span 1 counts as a
    // single turn, and blanks at 1 and 2 then widen it to 3. A blank with a usable span of its own
    // is not folded, and an end past the largest index is adjacent to nothing.
    const Case cases[] = {
        {"no optional members", "", {}, {}, {}},
        {"null optional members", R"(,"speaker_names":null,"turns":null,"spans":null)", {}, {}, {}},
        {"unknown keys ignored", R"(,"extra":[1],"turns":{"0":"a"})", {}, {{0, "a"}}, {}},
        {"signed decimal keys",
         R"(,"turns":{"007":"a","+3":"b","-1":"c","-0":"d"})",
         {},
         {{7, "a"}, {3, "b"}, {-1, "c"}, {0, "d"}},
         {}},
        {"the 64-bit extremes",
         R"(,"turns":{"9223372036854775807":"a","-9223372036854775808":"b"})",
         {},
         {{maxIndex, "a"}, {std::numeric_limits<std::int64_t>::min(), "b"}},
         {}},
        {"speaker names: numbered keys as written, names cleaned",
         R"(,"speaker_names":{"speaker_3":"  Jana   Nová\t","alice":"A","speaker_":"B","speaker_x1":"C",
            "speaker_4":"   "," speaker_5":"D","speaker_6\n":"E","speaker_7":"Eva\u0007Li"})",
         {{"speaker_3", "Jana Nová"}, {"speaker_7", "Eva Li"}},
         {},
         {}},
        {"spans of 1, 0, -4 and without a turn dropped",
         R"(,"turns":{"0":"a","2":"b","4":"c","6":"d"},"spans":{"0":1,"2":0,"4":-4,"5":2,"6":2})",
         {},
         {{0, "a"}, {2, "b"}, {4, "c"}, {6, "d"}},
         {{6, 2}}},
        {"a blank after a correction widens it",
         R"(,"turns":{"0":"Hello","1":" ","2":""})",
         {},
         {{0, "Hello"}},
         {{0, 3}}},
        {"blanks before the first correction are removed", R"(,"turns":{"0":"","1":"b"})", {}, {{1, "b"}}, {}},
        {"a blank that is not adjacent is removed", R"(,"turns":{"0":"a","5":""})", {}, {{0, "a"}}, {}},
        {"a span of 1 dropped, then two blanks fold",
         R"(,"turns":{"0":"a","1":"","2":"  "},"spans":{"0":1})",
         {},
         {{0, "a"}},
         {{0, 3}}},
        {"a blank right after a wide correction",
         R"(,"turns":{"2":"a","5":"\n"},"spans":{"2":3})",
         {},
         {{2, "a"}},
         {{2, 4}}},
        {"a blank with its own span stays behind",
         R"(,"turns":{"0":"a","1":" ","3":"b"},"spans":{"1":2})",
         {},
         {{0, "a"}, {3, "b"}},
         {{1, 2}}},
        {"texts kept untrimmed", R"(,"turns":{"0":"  a  "})", {}, {{0, "  a  "}}, {}},
        {"two keys naming one index: the later one in the file wins",
         R"(,"turns":{"1":"a","01":"b"})",
         {},
         {{1, "b"}},
         {}},
        {"a blank after a correction ending at the largest index is not folded",
         R"(,"turns":{"9223372036854775806":"a","9223372036854775807":" "},"spans":{"9223372036854775806":5})",
         {},
         {{maxIndex - 1, "a"}},
         {{maxIndex - 1, 5}}},
    };
    for (const auto& c : cases) {
        TranscriptEdits expected{1, editsHash, changed, c.names, c.turns, c.spans};
        EXPECT_EQ(read(file(c.rest)), expected) << c.name;
    }
    // Decoding does not judge the version or the hash: 7 and "x" come through unchanged. Turning
    // down a version or hash that does not match is left to applies.
    EXPECT_EQ(read(R"({"version":7,"raw_sha256":"x","changed_at":"2024-05-01T12:00:00+02:00"})"),
              (TranscriptEdits{7, "x", changed, {}, {}, {}}));
}

TEST(TranscriptEdits, ReadingFailures) {
    struct Case {
        std::string bytes;
        const char* message;
    };
    // The message ends with the path of the offending member. A wrong JSON type and an
    // unacceptable value of the right type read differently: "1" for the version is a type error,
    // while 4294967296, one more than a UInt32 holds, is an invalid value. Value types are checked
    // before index keys are parsed, so {"x":"a","1":3} reports `turns.1` and not the key "x". A
    // non-string name is an error even under "alice", a key that would otherwise be dropped.
    const Case cases[] = {
        {"", "invalid JSON"},
        {"[]", "invalid type, expected Object"},
        {R"({"raw_sha256":"x","changed_at":"2024-05-01T10:00:00Z"})", "missing field `version`"},
        {R"({"version":1,"changed_at":"2024-05-01T10:00:00Z"})", "missing field `raw_sha256`"},
        {R"({"version":1,"raw_sha256":"x"})", "missing field `changed_at`"},
        {R"({"version":-1,"raw_sha256":"x","changed_at":"2024-05-01T10:00:00Z"})", "invalid value at `version`"},
        {R"({"version":4294967296,"raw_sha256":"x","changed_at":"2024-05-01T10:00:00Z"})",
         "invalid value at `version`"},
        {R"({"version":"1","raw_sha256":"x","changed_at":"2024-05-01T10:00:00Z"})",
         "invalid type, expected UInt32 at `version`"},
        {R"({"version":1,"raw_sha256":null,"changed_at":"2024-05-01T10:00:00Z"})",
         "invalid null, expected String at `raw_sha256`"},
        {R"({"version":1,"raw_sha256":"x","changed_at":"yesterday"})", "invalid value at `changed_at`"},
        {file(R"(,"turns":{"x":"a"})"), "invalid value at `turns`"},
        {file(R"(,"turns":{"":"a"})"), "invalid value at `turns`"},
        {file(R"(,"turns":{"+":"a"})"), "invalid value at `turns`"},
        {file(R"(,"turns":{"+-3":"a"})"), "invalid value at `turns`"},
        {file(R"(,"turns":{" 3":"a"})"), "invalid value at `turns`"},
        {file(R"(,"turns":{"1e3":"a"})"), "invalid value at `turns`"},
        {file(R"(,"turns":{"9223372036854775808":"a"})"), "invalid value at `turns`"},
        {file(R"(,"turns":{"-9223372036854775809":"a"})"), "invalid value at `turns`"},
        {file(R"(,"turns":{"\u0661":"a"})"), "invalid value at `turns`"},
        {file(R"(,"turns":{"0":"a"},"spans":{"1.5":2})"), "invalid value at `spans`"},
        {file(R"(,"turns":{"0":3})"), "invalid type, expected String at `turns.0`"},
        {file(R"(,"turns":{"x":"a","1":3})"), "invalid type, expected String at `turns.1`"},
        {file(R"(,"turns":[])"), "invalid type, expected Object at `turns`"},
        {file(R"(,"turns":{"0":"a"},"spans":{"0":"2"})"), "invalid type, expected Int at `spans.0`"},
        {file(R"(,"turns":{"0":"a"},"spans":{"0":2.5})"), "invalid value at `spans.0`"},
        {file(R"(,"speaker_names":{"alice":1})"), "invalid type, expected String at `speaker_names.alice`"},
    };
    for (const auto& c : cases) {
        auto error = test::thrown<json::DecodingError>([&] { read(c.bytes); });
        // ASSERT rather than EXPECT, since the next line dereferences the result and must not run
        // when nothing was thrown.
        ASSERT_TRUE(error) << c.bytes;
        EXPECT_EQ(error->description(), c.message) << c.bytes;
    }
    // A bad key in `spans` gives the same detail text as one in `turns` would suggest, "a turn
    // index"; it appears in the debug description, while the description names only the member.
    auto error = test::thrown<json::DecodingError>([] { read(file(R"(,"spans":{"x":2})")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->debugDescription(), "a turn index is not a number");
}

TEST(TranscriptEdits, Applies) {
    struct Case {
        const char* name;
        TranscriptEdits value;
        std::string hash;
        std::int64_t baseTurns;
        bool applies;
    };
    auto version2 = edits({{0, "a"}});
    version2.version = 2;
    std::string upper = editsHash;
    // The cast to unsigned char matters because std::toupper is undefined for negative values
    // other than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A correction fits when index plus span is at most the number of base turns. Index 3 with
    // span 2 ends at 5, so it fits 5 base turns but not 4. With the largest index as the count,
    // index 0 and a span of that size end exactly on it and fit, whereas 5 plus the same span
    // cannot be represented and has to give false instead of wrapping.
    const Case cases[] = {
        {"ends at the last base turn", edits({{3, "a"}}, {{3, 2}}), editsHash, 5, true},
        {"ends beyond it", edits({{3, "a"}}, {{3, 2}}), editsHash, 4, false},
        {"single base turn inside", edits({{4, "a"}}), editsHash, 5, true},
        {"single base turn outside", edits({{5, "a"}}), editsHash, 5, false},
        {"no corrections, any count", edits({}), editsHash, 0, true},
        {"names only", TranscriptEdits{1, editsHash, changed, {{"speaker_1", "A"}}, {}, {}}, editsHash, 0, true},
        {"version 2", version2, editsHash, 5, false},
        {"hash in upper case", edits({{0, "a"}}), upper, 5, false},
        {"another hash", edits({{0, "a"}}), std::string(64, 'b'), 5, false},
        {"negative index", edits({{-1, "a"}}), editsHash, 5, false},
        {"a stray span has no effect", edits({{0, "a"}}, {{7, 9}}), editsHash, 1, true},
        {"an overflowing range never applies", edits({{maxIndex, "a"}}), editsHash, maxIndex, false},
        {"an overflowing span never applies", edits({{5, "a"}}, {{5, maxIndex}}), editsHash, maxIndex, false},
        {"the largest range that fits", edits({{0, "a"}}, {{0, maxIndex}}), editsHash, maxIndex, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.applies(c.hash, c.baseTurns), c.applies) << c.name;
}

TEST(TranscriptEdits, CorrectWithoutAndCorrections) {
    // Starts with a leftover span at 2 and no turn, to show that correcting the single turn {2, 3}
    // clears it; otherwise the new text would silently cover four turns.
    auto value = edits({}, {{2, 4}});
    value.correct({2, 3}, " one ");
    EXPECT_EQ(value, edits({{2, " one "}}));
    // Ranges are half-open, so {2, 5} is stored as index 2 with span 3, replacing the text already
    // held at 2.
    value.correct({2, 5}, "three");
    EXPECT_EQ(value, edits({{2, "three"}}, {{2, 3}}));
    value.correct({7, 8}, "seven");
    EXPECT_EQ(value.corrections(), (Transcript::Corrections{{{2, 5}, "three"}, {{7, 8}, "seven"}}));

    EXPECT_EQ(value.without({2, 5}), edits({{7, "seven"}}));
    // Removal needs both ends to match. The stored correction is {2, 5}, so neither {2, 4} nor {3,
    // 5} touches it, although both overlap it.
    EXPECT_EQ(value.without({2, 4}), value);
    EXPECT_EQ(value.without({3, 5}), value);
    EXPECT_EQ(value.without({7, 8}), edits({{2, "three"}}, {{2, 3}}));

    // An overflowing range has no corrections entry, and nothing wraps.
    auto hostile = edits({{maxIndex, "a"}, {1, "b"}}, {{1, maxIndex - 1}});
    // Index 1 with span maxIndex - 1 ends exactly at maxIndex and is listed. The text at maxIndex
    // would end one past it, so it is left out.
    EXPECT_EQ(hostile.corrections(), (Transcript::Corrections{{{1, maxIndex}, "b"}}));
    // The smallest integer is what maxIndex + 1 would give if it wrapped, so a wrapping comparison
    // would wrongly find and remove the entry at maxIndex.
    EXPECT_EQ(hostile.without({maxIndex, std::numeric_limits<std::int64_t>::min()}), hostile);
}

// What the reader leaves is what the writer writes: reading it back and
// writing it again gives the same bytes.
TEST(TranscriptEdits, NormalisedFileRoundTrip) {
    // Spans 9:1, 2:0 and 4:2 are dropped first. The blank at 3 then widens 2 to span 2, and the
    // blank at 11 widens 10 likewise. Index 12 covers 12 to 14, so the blank at 13 lies inside it,
    // is not adjacent to its end, and goes without changing span 3.
    const auto normalised = read(file(R"(,"speaker_names":{"speaker_2":" Jana  Nová ","bob":"B","speaker_10":"Al"},
        "turns":{"10":"ten","9":"nine","2":"two","3":"  ","11":"","+12":"twelve","0013":"\t"},
        "spans":{"9":1,"12":3,"2":0,"4":2})"));
    const std::string bytes = normalised.encoded();
    EXPECT_EQ(read(bytes), normalised);
    EXPECT_EQ(read(bytes).encoded(), bytes);
    EXPECT_EQ(bytes,
              "{\n"
              "  \"version\": 1,\n"
              "  \"raw_sha256\": \"" +
                  editsHash +
                  "\",\n"
                  "  \"changed_at\": \"2024-05-01T10:00:00Z\",\n"
                  "  \"speaker_names\": {\n"
                  "    \"speaker_10\": \"Al\",\n"
                  "    \"speaker_2\": \"Jana Nová\"\n"
                  "  },\n"
                  "  \"turns\": {\n"
                  "    \"2\": \"two\",\n"
                  "    \"9\": \"nine\",\n"
                  "    \"10\": \"ten\",\n"
                  "    \"12\": \"twelve\"\n"
                  "  },\n"
                  "  \"spans\": {\n"
                  "    \"2\": 2,\n"
                  "    \"10\": 2,\n"
                  "    \"12\": 3\n"
                  "  }\n"
                  "}\n");
}

// A span left behind at a blank index is written once and dropped at the next reading.
TEST(TranscriptEdits, StraySpanDroppedAtTheNextReading) {
    const auto first = read(file(R"(,"turns":{"0":"a","1":" ","3":"b"},"spans":{"1":2})"));
    EXPECT_EQ(first.spans, (std::map<std::int64_t, std::int64_t>{{1, 2}}));
    // The blank text at 1 was not written out, so this time the span has no turn key to keep it
    // and falls away. From here on the value is stable.
    const auto second = read(first.encoded());
    EXPECT_TRUE(second.spans.empty());
    EXPECT_EQ(second.turns, first.turns);
    EXPECT_EQ(read(second.encoded()), second);
}

TEST(TranscriptEdits, LoadReturnsNothingForABadFile) {
    test::TempDir temp;
    const auto path = temp / ".transcript.edits.json";
    // The directory is passed, not the file; with nothing in it yet, a missing file gives the same
    // empty result as an unreadable one.
    EXPECT_EQ(TranscriptEdits::load(temp.path()), std::nullopt);
    test::writeFile(path, file(R"(,"turns":{"x":"a"})"));
    EXPECT_EQ(TranscriptEdits::load(temp.path()), std::nullopt);
    // Cut-off JSON, as opposed to the previous content, which is valid JSON with an index key that
    // does not parse.
    test::writeFile(path, "{");
    EXPECT_EQ(TranscriptEdits::load(temp.path()), std::nullopt);
    test::writeFile(path, file(R"(,"turns":{"1":"a"})"));
    EXPECT_EQ(TranscriptEdits::load(temp.path()), edits({{1, "a"}}));
}

}  // namespace
}  // namespace ruvel
