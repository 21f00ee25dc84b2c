/*
 * Checks the text RetranscribeNote::note builds from a list of recording ids and the known rows.
 * Each test makes its rows with row(), passes them in with the ids and compares the whole note, so
 * wording, order and spacing all count. An id adds to the failed or the queued sentence by its
 * row's state, or to the gone sentence when no row has that id. A row in State::none adds nothing,
 * and with no sentence at all the result is an empty optional, not an empty string.
 */
#include <gtest/gtest.h>

#include "Status/RetranscribeNote.h"

namespace ruvel {
namespace {

// Fills in only the id and the state, the two things these tests vary.
RecordingRow row(std::string id, RecordingRow::State state) {
    RecordingRow made;
    made.id = std::move(id);
    made.state = state;
    return made;
}

TEST(RetranscribeNote, CountsTheFailedTheGoneAndTheQueuedInThatOrder) {
    using State = RecordingRow::State;
    // "gone" and "missing" are deliberately not among these ids: having no row is what makes an id
    // count as gone.
    const std::vector<RecordingRow> rows = {row("done", State::none), row("failed1", State::failed),
                                            row("failed2", State::failed), row("queued1", State::queued),
                                            row("queued2", State::queued)};
    const std::string failedOne = "1 recording could not be transcribed (failed); Retry in the menu tries again.";
    const std::string goneOne = "1 recording no longer has a transcript or audio.";
    const std::string queuedOne =
        "1 recording stays queued and is transcribed by the next sync; “Remove from queue” takes it out.";
    struct Case {
        std::vector<std::string> ids;
        std::optional<std::string> note;
    };
    // The first case lists its ids as queued, gone, failed and still expects failed, gone, queued,
    // so the order comes from the kind of sentence and not from the ids.
    const Case cases[] = {
        {{"queued1", "gone", "failed1"}, failedOne + " " + goneOne + " " + queuedOne},
        {{"failed1", "failed2"},
         std::string("2 recordings could not be transcribed (failed); Retry in the menu tries again.")},
        {{"gone", "missing", "queued2", "queued1"},
         "2 recordings no longer have a transcript or audio. 2 recordings stay queued and are transcribed by the "
         "next sync; “Remove from queue” takes them out."},
        {{"done"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RetranscribeNote::note(c.ids, rows), c.note);
}

// Each sentence over the counts 0, 1 and 2: none, the singular, the plural.
TEST(RetranscribeNote, EachSentenceAgreesWithItsCount) {
    using State = RecordingRow::State;
    // An empty state and State::none are different here: the first adds no row for the id, the
    // second is a row that is found and has nothing to report.
    struct Sentence {
        std::optional<State> state;  // none: gone from the archive
        const char* one;
        const char* two;
    };
    const Sentence sentences[] = {
        {State::failed, "1 recording could not be transcribed (failed); Retry in the menu tries again.",
         "2 recordings could not be transcribed (failed); Retry in the menu tries again."},
        {std::nullopt, "1 recording no longer has a transcript or audio.",
         "2 recordings no longer have a transcript or audio."},
        {State::queued,
         "1 recording stays queued and is transcribed by the next sync; “Remove from queue” takes it out.",
         "2 recordings stay queued and are transcribed by the next sync; “Remove from queue” takes them out."},
    };
    for (const Sentence& sentence : sentences) {
        for (const int count : {0, 1, 2}) {
            // "done" is in every round, so count 0 tests an id that adds no sentence rather than
            // an empty list, and counts 1 and 2 show that it isn't counted.
            std::vector<RecordingRow> rows{row("done", State::none)};
            std::vector<std::string> ids{"done"};
            for (int i = 0; i < count; ++i) {
                ids.push_back("r" + std::to_string(i));
                // For the gone sentence the id is passed without a row. With count 2 the ids are
                // done, r0 and r1, and the only row is done.
                if (sentence.state) rows.push_back(row(ids.back(), *sentence.state));
            }
            const std::optional<std::string> expected =
                count == 0 ? std::nullopt : std::optional<std::string>(count == 1 ? sentence.one : sentence.two);
            EXPECT_EQ(RetranscribeNote::note(ids, rows), expected) << count;
        }
    }
}

}  // namespace
}  // namespace ruvel
