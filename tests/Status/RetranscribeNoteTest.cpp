#include <gtest/gtest.h>

#include "Status/RetranscribeNote.h"

namespace ruvel {
namespace {

RecordingRow row(std::string id, RecordingRow::State state) {
    RecordingRow made;
    made.id = std::move(id);
    made.state = state;
    return made;
}

TEST(RetranscribeNote, CountsTheFailedTheGoneAndTheQueuedInThatOrder) {
    using State = RecordingRow::State;
    const std::vector<RecordingRow> rows = {row("done", State::none), row("failed1", State::failed),
                                            row("failed2", State::failed), row("queued1", State::queued),
                                            row("queued2", State::queued)};
    const std::string failedOne = "1 recording could not be transcribed (failed); Retry in the menu tries again.";
    const std::string goneOne = "1 recording no longer have a transcript or audio.";
    const std::string queuedOne =
        "1 recording stay queued and are transcribed by the next sync; “Remove from queue” takes them out.";
    struct Case {
        std::vector<std::string> ids;
        std::optional<std::string> note;
    };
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

}  // namespace
}  // namespace ruvel
