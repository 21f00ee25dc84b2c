/*
 * Tests the stored form of a cleaned transcript: its exact JSON text, the check whether it belongs
 * to a given raw transcript, and loading it from a recording's folder. The file is tied to its
 * source by hash and number of turns, and anything that does not fit counts as having no cleaned
 * transcript at all, not as an error.
 */
#include <gtest/gtest.h>

#include "JSON/SerdeJSON.h"
#include "Support/TempDir.h"
#include "Transcript/CleanedTranscript.h"

namespace ruvel {
namespace {

const std::string hash = std::string(64, 'c');

TEST(CleanedTranscript, FileLayoutAndRoundTrip) {
    const CleanedTranscript cleaned{1, hash, "anthropic", "claude-x", {"Hello there.", "", "Bye."}};
    const std::string bytes = cleaned.encoded();
    // Pins the bytes and not just the values: key order, two-space indentation and the final
    // newline. The empty second turn is written as "" because dropping it would shift the later
    // turns against the raw ones.
    EXPECT_EQ(bytes,
              "{\n"
              "  \"version\": 1,\n"
              "  \"raw_sha256\": \"" +
                  hash +
                  "\",\n"
                  "  \"provider\": \"anthropic\",\n"
                  "  \"model\": \"claude-x\",\n"
                  "  \"turns\": [\n"
                  "    \"Hello there.\",\n"
                  "    \"\",\n"
                  "    \"Bye.\"\n"
                  "  ]\n"
                  "}\n");
    EXPECT_EQ(json::SerdeJSON::decode<CleanedTranscript>(bytes), cleaned);
}

TEST(CleanedTranscript, Applies) {
    std::string upper = hash;
    // The same hex digits in the other case. The comparison is by exact text, so this hash does
    // not match.
    for (char& c : upper) c = 'C';
    const CleanedTranscript three{1, hash, "p", "m", {"a", "b", "c"}};
    CleanedTranscript version2 = three;
    version2.version = 2;
    const CleanedTranscript none{1, hash, "p", "m", {}};
    struct Case {
        const char* name;
        // A reference, so the three transcripts above must outlive the table of cases.
        const CleanedTranscript& cleaned;
        std::string hash;
        std::int64_t baseTurns;
        bool applies;
    };
    // The version must be 1, the hash equal, and the number of entries the same as the number of
    // base turns. Zero entries fit zero turns, but a count of -1 fits nothing.
    const Case cases[] = {
        {"fits", three, hash, 3, true},
        {"one entry more", three, hash, 2, false},
        {"one entry fewer", three, hash, 4, false},
        {"version 2", version2, hash, 3, false},
        {"another hash", three, std::string(64, 'd'), 3, false},
        {"hash in upper case", three, upper, 3, false},
        {"no base turns, no entries", none, hash, 0, true},
        {"a negative count", none, hash, -1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.cleaned.applies(c.hash, c.baseTurns), c.applies) << c.name;
}

TEST(CleanedTranscript, LoadTurnsEveryProblemIntoNothing) {
    test::TempDir temp;
    const auto path = temp / ".transcript.clean.json";
    // Left without its closing brace so that each case can add turns, add further keys or just end
    // the object.
    const std::string head = R"({"version":1,"raw_sha256":"h","provider":"p","model":"m")";
    struct Case {
        const char* name;
        std::string content;
        bool loads;
    };
    // Unknown keys are accepted, but each key left out here is required. Both odd versions must
    // fail to load instead of wrapping: 4294967296 is one more than an unsigned 32-bit number can
    // hold.
    const Case cases[] = {
        {"complete", head + R"(,"turns":["a"]})", true},
        {"an extra key", head + R"(,"turns":["a"],"extra":{"x":1}})", true},
        {"missing turns", head + "}", false},
        {"null turns", head + R"(,"turns":null})", false},
        {"a number among the turns", head + R"(,"turns":["a",1]})", false},
        {"missing model", R"({"version":1,"raw_sha256":"h","provider":"p","turns":[]})", false},
        {"version -1", R"({"version":-1,"raw_sha256":"h","provider":"p","model":"m","turns":[]})", false},
        {"version 2^32", R"({"version":4294967296,"raw_sha256":"h","provider":"p","model":"m","turns":[]})", false},
        {"not JSON", "{\"version\":", false},
        {"empty", "", false},
    };
    EXPECT_EQ(CleanedTranscript::load(temp.path()), std::nullopt) << "no file";
    for (const auto& c : cases) {
        test::writeFile(path, c.content);
        // Loading takes the folder and finds .transcript.clean.json in it, the path that each case
        // overwrites.
        EXPECT_EQ(CleanedTranscript::load(temp.path()).has_value(), c.loads) << c.name;
    }
}

}  // namespace
}  // namespace ruvel
