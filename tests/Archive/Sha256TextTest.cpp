/*
 * Checks that a digest text comes back byte for byte, whether it is a proper lowercase digest or
 * any other string, through copies, moves, JSON and a whole manifest. One list of spellings feeds
 * the tests of a single value and of the manifest. Equality follows the text rules of the
 * manifest, while sameBytes() is strict, and a last test copies and destroys values on several
 * threads.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Archive/Manifest.h"
#include "Archive/Sha256Text.h"
#include "JSON/SerdeJSON.h"

namespace ruvel {
namespace {

using namespace std::string_literals;

const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A digest is kept as its bytes; every other text a manifest may hold in its
// place is kept as it was.
const std::vector<std::string> digestSpellings{
    digest,
    std::string(64, '0'),
    std::string(64, 'f'),
    "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",  // uppercase
    "Ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",  // one uppercase digit
    digest.substr(1),                                                    // 63 digits
    digest + "0",                                                        // 65 digits
    "ga7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",  // not hex
    digest.substr(0, 63) + "\0"s,
    "",
    "other",
    "caf\xC3\xA9",
};

TEST(Sha256Text, KeepsEveryTextByteForByteThroughCopiesAndJson) {
    for (const std::string& text : digestSpellings) {
        SCOPED_TRACE(text);
        // Held in an optional so that it can be destroyed while its copies are still in use.
        std::optional<Sha256Text> original(text);
        EXPECT_EQ(original->str(), text);
        EXPECT_EQ(original->empty(), text.empty());
        EXPECT_EQ(*original, text);

        Sha256Text copy = *original;
        // It starts out holding a digest, so the assignment below has to replace a value and not
        // just fill an empty one.
        Sha256Text assigned = digest;
        assigned = *original;
        EXPECT_TRUE(assigned.sameBytes(*original));
        original.reset();  // the copies outlive the text they came from
        EXPECT_EQ(copy.str(), text);
        EXPECT_EQ(std::string(assigned), text);

        Sha256Text moved = std::move(copy);
        // The standard library promises only a valid state after a move; here emptiness is part of
        // the contract.
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
        // Assigning through a reference makes this a self-assignment, which must not release the
        // value before it is read.
        Sha256Text& self = moved;
        moved = self;
        EXPECT_EQ(moved.str(), text);

        const std::string json = json::SerdeJSON::encodeCompact(moved);
        EXPECT_EQ(json::SerdeJSON::encodeCompact(json::SerdeJSON::decode<Sha256Text>(json)), json);
        EXPECT_EQ(json::SerdeJSON::decode<Sha256Text>(json).str(), text);
    }
}

TEST(Sha256Text, ComparesItsTextNotItsForm) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    // In the last row the two spellings of é are equal as text but differ in bytes, so == holds
    // and sameBytes() does not. Case still matters: an uppercase digest is another text than the
    // lowercase one.
    const std::vector<Case> cases{
        {digest, digest, true},
        {digest, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", false},
        {digest, std::string(64, 'f'), false},
        {digest, digest.substr(1), false},
        {digest.substr(1), digest.substr(1), true},
        {digest, "", false},
        {"", "", true},
        {"caf\xC3\xA9", "cafe\xCC\x81", true},  // canonically equivalent spellings, as every manifest text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(Sha256Text(c.a) == Sha256Text(c.b), c.equal);
        // Both orders are tried because the two sides can be held in different forms, one as bytes
        // and one as text.
        EXPECT_EQ(Sha256Text(c.b) == Sha256Text(c.a), c.equal);
        EXPECT_EQ(Sha256Text(c.a) == c.b, c.equal);
        EXPECT_EQ(Sha256Text(c.a).sameBytes(Sha256Text(c.b)), c.a == c.b);
    }
}

// Every digest field of a manifest, with digestSpellings that are no lowercase digest:
// read and written back unchanged, as before they were kept as bytes.
TEST(Sha256Text, ManifestDigestsOfAnySpellingRoundTrip) {
    // Index 3 is the uppercase spelling, so the order of the list matters here.
    const std::string upper = digestSpellings[3];
    Manifest m = Manifest::fresh("id", "Call", *Timestamp::fromRFC3339("2025-01-02T03:04:05Z"), 1000,
                                 *Timestamp::fromRFC3339("2025-01-03T00:00:00Z"));
    m.audio = AudioEntry{"audio.mp3", 5, std::nullopt, upper};
    TranscriptEntry t;
    t.file = "transcript.md";
    t.rawFile = ".transcript.json";
    t.audioSHA256 = "";
    t.transcriptSHA256 = digest.substr(1);
    m.transcript = t;
    m.cleanup = CleanupEntry{".transcript.clean.json", "local", "model", "not hex at all", {}};
    m.summary = SummaryEntry{"Title", "summary.md", "local", "model", digest, {}, std::nullopt, upper};
    const std::string bytes = m.encoded();
    // The quote before sha256 keeps audio_sha256 and similar keys from matching.
    EXPECT_NE(bytes.find("\"sha256\": \"" + upper + "\""), std::string::npos);
    EXPECT_NE(bytes.find("\"audio_sha256\": \"\""), std::string::npos);
    const Manifest read = json::SerdeJSON::decode<Manifest>(bytes);
    EXPECT_EQ(read, m);
    EXPECT_EQ(read.encoded(), bytes);
    EXPECT_EQ(read.cleanup->transcriptSHA256.str(), "not hex at all");

    // A digest that is no text is refused, as any text field.
    std::string number = bytes;
    // The text occurs in both the audio and the summary entry, and find takes the first. The
    // length + 2 covers both quotes, so a bare number 12 is left in place of the string.
    number.replace(number.find("\"" + upper + "\""), upper.size() + 2, "12");
    EXPECT_THROW(json::SerdeJSON::decode<Manifest>(number), json::DecodingError);
}

TEST(Sha256Text, CopiesOfOneDigestLiveAndDieOnManyThreads) {
    const Sha256Text shared(digest);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            std::vector<Sha256Text> copies;
            for (int i = 0; i < 2000; ++i) {
                copies.push_back(shared);
                // Erasing at the front shifts every later copy down by assignment, so values are
                // assigned and destroyed while other threads copy the same source. Of 2000 copies
                // 667 go and 1333 stay.
                if (i % 3 == 0) copies.erase(copies.begin());
            }
            for (const Sha256Text& copy : copies) EXPECT_TRUE(copy.sameBytes(shared));
        });
    }
    // The threads hold a reference to shared, so they must all end before it is read for the last
    // time and destroyed.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(shared.str(), digest);
}

}  // namespace
}  // namespace ruvel
