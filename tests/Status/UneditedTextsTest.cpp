// The page's texts of corrected turns without their corrections, computed
// from the corrected turns alone, against the definition: render the whole
// transcript again without that one correction and take the turn of the
// same base-turn range.

#include <gtest/gtest.h>

#include <random>

#include "Status/LocalRecordingDetail.h"
#include "Support/TempDir.h"
#include "Support/TranscriptArchive.h"
#include "Transcript/CleanedTranscript.h"
#include "Transcript/StoredTranscript.h"
#include "Transcript/TranscriptEdits.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

// Two voices share one global name, so their neighbouring base turns merge
// into one display turn; voice_c stays its own.
const Transcript::Names names{{"voice_a", "Anna"}, {"voice_b", "Anna"}};
// Repeated entries weight the draw: voice_a and voice_b together hold four of the eight places, so
// two neighbouring runs are both Anna's one time in four. That keeps merged turns frequent enough
// for the count at the end.
const char* const voices[] = {"speaker_0", "speaker_1", "voice_a", "voice_b", "voice_a", "voice_b", "voice_c", ""};

// The map is keyed by turn id and holds corrected turns only. A turn whose range does not come
// back in the second rendering gets no entry at all, not an empty text, so a dropped turn shows as
// a missing key.
std::map<std::int64_t, std::string> byDefinition(const TranscriptResponse& response, std::string_view hash,
                                                 const std::optional<CleanedTranscript>& cleaned,
                                                 const TranscriptEdits& edits,
                                                 const std::vector<Transcript::Turn>& turns) {
    const Transcript::Corrections corrections = edits.corrections();
    std::map<std::int64_t, std::string> texts;
    for (const Transcript::Turn& turn : turns) {
        if (!corrections.contains(turn.baseTurns)) continue;
        for (const Transcript::Turn& again :
             TranscriptRendering::turns(response, hash, cleaned, edits.without(turn.baseTurns), names)) {
            if (again.baseTurns == turn.baseTurns) texts.emplace(turn.id, again.text);
        }
    }
    return texts;
}

TEST(UneditedTextsTest, AgreesWithRenderingAgainWithoutEachCorrection) {
    // The fixed seed makes a failing round repeatable. Another standard library may turn the same
    // engine output into other draws, so the counts at the end are checked as lower bounds, not as
    // exact numbers.
    std::mt19937 random(20250314);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    // Gives 0 to n - 1. The argument must be at least 1, because n is unsigned and 0 - 1 wraps to
    // the largest size_t.
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };

    test::TempDir temp;
    const fs::path dir = temp / "recording";
    const Manifest manifest = test::transcribedManifest("agreement");
    test::writeFile(dir / Manifest::fileName, manifest.encoded());
    const LocalRecording recording{dir, manifest, false};

    // The three counters add up over all rounds and show at the end that the random cases reached
    // the situations worth comparing.
    std::size_t corrected = 0;
    std::size_t dropped = 0;  // no text without the correction
    std::size_t merged = 0;   // over several base turns
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<test::Said> runs;
        const std::size_t runCount = 1 + below(24);
        for (std::size_t i = 0; i < runCount; ++i) {
            // The run's index is part of its words, as in "w3 x3", so a text taken from the wrong
            // base turn cannot match by chance.
            std::string words = "w" + std::to_string(i);
            if (chance(0.5)) words += " x" + std::to_string(i);
            runs.push_back({voices[below(std::size(voices))], words, double(i) * 3});
        }
        const std::string raw = test::rawTranscript(runs);
        test::writeFile(dir / ".transcript.json", raw);
        const TranscriptResponse response = parseTranscript(raw);
        const std::string hash = TranscriptRendering::sha256(raw);
        const std::size_t baseCount = Transcript::baseTurns(response).size();

        // Cleaned texts, some blank (their turns drop out without a correction).
        fs::remove(dir / ".transcript.clean.json");
        // In about half the rounds no cleaned file is written. The removal just before matters
        // then: the folder is shared by all rounds, and the previous round's file would still be
        // there.
        if (chance(0.5)) {
            CleanedTranscript cleaned{1, hash, "local", "example-model", {}};
            for (std::size_t i = 0; i < baseCount; ++i)
                cleaned.turns.push_back(chance(0.25) ? " " : "c" + std::to_string(i));
            test::writeFile(dir / ".transcript.clean.json", cleaned.encoded());
        }
        // Read back from the folder, so the expected values start from the same stored data that
        // the detail loads.
        const auto cleaned = CleanedTranscript::load(dir);

        // Corrections of display turns (single and merged, often neighbours,
        // also of turns the cleaned text leaves empty), and of ranges that
        // are no display turn's.
        TranscriptEdits edits{1, hash, manifest.startAt, {{"speaker_1", "Jana"}}, {}, {}};
        // Rendered without cleaned texts and edits, so turns that a blank cleaned text would drop
        // still offer their ranges. One correction in ten is itself blank.
        for (const auto& turn : TranscriptRendering::turns(response, hash, std::nullopt, std::nullopt, names)) {
            if (chance(0.5)) edits.correct(turn.baseTurns, chance(0.1) ? "  " : "e" + std::to_string(turn.id));
        }
        if (chance(0.3)) {
            // The half-open range covers one to three base turns and is cut at the end: with 5
            // base turns and lower 4, upper is 5 whatever is drawn.
            const auto lower = static_cast<std::int64_t>(below(baseCount));
            const auto upper = std::min<std::int64_t>(lower + 1 + std::int64_t(below(3)), std::int64_t(baseCount));
            edits.correct({lower, upper}, "r" + std::to_string(lower));
        }
        test::writeFile(dir / ".transcript.edits.json", edits.encoded());
        const auto stored = TranscriptEdits::load(dir);
        // Fatal on failure, since stored is dereferenced below.
        ASSERT_TRUE(stored);

        const LocalRecordingDetail detail = LocalRecordingDetail::load(recording, names);
        const auto turns = TranscriptRendering::turns(response, hash, cleaned, stored, names);
        // Also fatal: the texts and the edited set are keyed by turn id, so comparing them means
        // something only if both sides have the same turns.
        ASSERT_EQ(detail.turns, turns);
        const auto expected = byDefinition(response, hash, cleaned, *stored, turns);
        EXPECT_EQ(detail.uneditedTexts, expected);
        std::set<std::int64_t> edited;
        for (const auto& turn : turns) {
            if (stored->corrections().contains(turn.baseTurns)) edited.insert(turn.id);
        }
        EXPECT_EQ(detail.editedTurns, edited);
        corrected += edited.size();
        // Every id in expected belongs to a corrected turn and so is in edited too; the unsigned
        // difference cannot wrap.
        dropped += edited.size() - expected.size();
        for (const auto& turn : turns)
            merged += edited.contains(turn.id) && turn.baseTurns.upper - turn.baseTurns.lower > 1;
    }
    // The generator reaches every kind of corrected turn.
    EXPECT_GT(corrected, 500u);
    EXPECT_GT(merged, 60u);
    EXPECT_GT(dropped, 40u);
}

TEST(UneditedTextsTest, RangesOutsideTheBaseTurnsHaveNoText) {
    const std::vector<Transcript::BaseTurn> base = {{"speaker_0", 0.0, "One "}, {"speaker_1", 1.0, "Two "}};
    // In order: a start below zero, an end past the two base turns, an empty range and a reversed
    // one.
    const Transcript::BaseTurnRange outside[] = {{-1, 1}, {1, 3}, {1, 1}, {2, 1}};
    for (const auto& range : outside) EXPECT_EQ(Transcript::uncorrectedText(base, range, nullptr), "");
    // The parts are joined by one space and the blanks at their ends are gone: "One " and "Two "
    // give "One Two".
    EXPECT_EQ(Transcript::uncorrectedText(base, {0, 2}, nullptr), "One Two");
    const std::vector<std::string> cleaned = {"Uno", " "};
    // A blank cleaned text counts as said nothing: it adds neither words nor a space, and the raw
    // "Two" does not take its place.
    EXPECT_EQ(Transcript::uncorrectedText(base, {0, 2}, &cleaned), "Uno");
    EXPECT_EQ(Transcript::uncorrectedText(base, {1, 2}, &cleaned), "");
    // A missing entry differs from a blank one: base turn 1 lies past the end of this list, so its
    // raw text is used.
    const std::vector<std::string> short_ = {"Uno"};
    EXPECT_EQ(Transcript::uncorrectedText(base, {1, 2}, &short_), "Two");
}

}  // namespace
}  // namespace ruvel
