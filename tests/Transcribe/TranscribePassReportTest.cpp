/*
 * Fills reports by hand, without running a pass, and compares the texts and counts derived from
 * them with exact expectations. The summary line tells what happened, while the incomplete reason
 * is present only when something needs attention. The error messages for wrongly chosen recordings
 * are checked here too.
 */
#include <gtest/gtest.h>

#include "Transcribe/TranscribeError.h"
#include "Transcribe/TranscribePassReport.h"

namespace ruvel {
namespace {

using Action = TranscribeAction;

TEST(TranscribePassReport, SummaryLineAndIncompleteReason) {
    // One report state with its two texts; no incomplete reason means the report has nothing to
    // complain about.
    struct Case {
        const char* name;
        std::function<void(TranscribePassReport&)> setUp;
        std::string summary;
        std::optional<std::string> incomplete;
    };
    const Case cases[] = {
        {"empty", [](auto&) {}, "Transcription: 0 new, 0 up to date, 0 waiting, 0 failed", std::nullopt},
        {"counts",
         [](auto& r) {
             // Up to date is counted from the skip actions: a and c give 2, while b, skipped for
             // lack of audio, shows up in none of the four numbers.
             r.actions = {{Action::Skip{"a", Action::SkipReason::upToDate}},
                          {Action::Skip{"b", Action::SkipReason::noAudio}},
                          {Action::Skip{"c", Action::SkipReason::upToDate}},
                          {Action::Failed{"d"}}};
             r.transcribed = 4;
             r.waiting = 2;
             // The failed number follows this list, so d counts once although it also has a Failed
             // action.
             r.failedIDs = {"d"};
         },
         "Transcription: 4 new, 2 up to date, 2 waiting, 1 failed", "1 recording(s) failed"},
        {"a failure to retry",
         [](auto& r) {
             r.waiting = 1;
             // A failure that will be retried is listed here but not in failedIDs, so the summary
             // says 0 failed while the incomplete reason still counts 1.
             r.failures = {{"a", "i/o error: x"}};
         },
         "Transcription: 0 new, 0 up to date, 1 waiting, 0 failed", "1 recording(s) failed"},
        {"failed and failure count once",
         [](auto& r) {
             r.failedIDs = {"a", "b"};
             // The reason counts distinct IDs over both lists: a and b joined with a and c make 3,
             // and the second entry for c adds nothing. The summary counts failedIDs alone, hence
             // 2.
             r.failures = {{"a", "x"}, {"c", "y"}, {"c", "z"}};
         },
         "Transcription: 0 new, 0 up to date, 0 waiting, 2 failed", "3 recording(s) failed"},
        {"key pause outranks failures",
         [](auto& r) {
             r.paused = Pause::key;
             // With a provider set, the reason names it; the pause is reported in place of the
             // failure count.
             r.provider = ModelProvider::openai;
             r.failures = {{"a", "x"}};
         },
         "Transcription: 0 new, 0 up to date, 0 waiting, 0 failed; paused: API key rejected",
         "paused, OpenAI rejected the API key"},
        {"quota pause",
         [](auto& r) {
             r.paused = Pause::quota;
             r.provider = ModelProvider::elevenlabs;
         },
         "Transcription: 0 new, 0 up to date, 0 waiting, 0 failed; paused: ElevenLabs balance used up",
         "paused, the ElevenLabs balance is used up"},
        {"every suffix",
         [](auto& r) {
             // No provider is set here, so the reason falls back to "the provider". The suffixes
             // come in a fixed order, and the pause alone decides the reason.
             r.paused = Pause::key;
             r.engineUnavailable = true;
             // This flag has three states: unset and true add no text, and false adds the suffix.
             r.speechModelLoads = false;
             r.cancelled = true;
         },
         "Transcription: 0 new, 0 up to date, 0 waiting, 0 failed; paused: API key rejected; the speech model is "
         "not downloaded; the speech model cannot be loaded; cancelled",
         "paused, the provider rejected the API key"},
        {"a model that loads adds nothing", [](auto& r) { r.speechModelLoads = true; },
         "Transcription: 0 new, 0 up to date, 0 waiting, 0 failed", std::nullopt},
    };
    for (const Case& c : cases) {
        TranscribePassReport report;
        c.setUp(report);
        EXPECT_EQ(report.summaryLine(), c.summary) << c.name;
        EXPECT_EQ(report.incomplete(), c.incomplete) << c.name;
    }
}

// A recording in both failedIDs and failures must count once in the reason, and waiting recordings
// do not enter it.
TEST(TranscribePassReport, PhaseSummaryCarriesTheCountsAndTheReport) {
    TranscribePassReport report;
    report.transcribed = 3;
    report.waiting = 2;
    report.failedIDs = {"x"};
    report.failures = {{"x", "rejected"}};
    const TranscriptionPhaseSummary summary = report.phaseSummary();
    // Compares the whole map, so an extra key, such as one for up to date recordings, would fail
    // the test.
    EXPECT_EQ(summary.counts, (std::map<std::string, std::int64_t>{
                                  {"transcribed", 3}, {"transcription_failed", 1}, {"transcription_waiting", 2}}));
    EXPECT_EQ(summary.failures, report.failures);
    EXPECT_EQ(summary.incomplete, "1 recording(s) failed");
    EXPECT_EQ(summary.pass, report);
}

// Several IDs are joined with a comma and a space in the order given.
TEST(TranscribeError, Descriptions) {
    EXPECT_EQ(TranscribeError::unknownIDs({"a1", "b2"}).description(), "no recording with ID a1, b2 in the archive");
    EXPECT_EQ(TranscribeError::withoutAudio({"c"}).description(), "no audio on disk for recording c");
    EXPECT_EQ(TranscribeError::noRecordingChosen().description(), "no recording chosen to transcribe again");
    // Both errors hold the same ID, so the inequality has to come from the kind of error.
    EXPECT_NE(TranscribeError::unknownIDs({"a"}), TranscribeError::withoutAudio({"a"}));
}

}  // namespace
}  // namespace ruvel
