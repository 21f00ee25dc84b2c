#include <gtest/gtest.h>

#include "Status/DetailText.h"

namespace ruvel {
namespace {

using Scope = LocalRecordingDetail::Scope;

TEST(DetailTextTest, EveryJobHasItsSentence) {
    const std::pair<JobKind, const char*> sentences[] = {
        {JobKind::sync, "A sync is running"},
        {JobKind::fullCheck, "A full check is running"},
        {JobKind::transcription, "A transcription pass is running"},
        {JobKind::retryFailed, "A retry is running"},
        {JobKind::retranscribe, "Recordings are being transcribed again"},
        {JobKind::renderTranscripts, "The transcripts are being updated"},
        {JobKind::unqueue, "The queue is being updated"},
        {JobKind::editRecording, "A change is being saved"},
        {JobKind::deleteRecordings, "Recordings are being moved to the Trash"},
        {JobKind::regenerateSummary, "A summary is being written"},
        {JobKind::beginRecording, "A recording is being started"},
        {JobKind::finishRecording, "A recording is being saved"},
        {JobKind::login, "The login is waiting for approval"},
        {JobKind::logout, "The logout is running"},
        {JobKind::saveModelKey, "An API key is being checked"},
        {JobKind::removeModelKey, "An API key is being removed"},
    };
    ASSERT_EQ(std::size(sentences), jobKindTable.allCases().size());
    for (const auto& [kind, sentence] : sentences) EXPECT_EQ(DetailText::runningJob(kind), sentence);
}

JobProgress progress(JobKind kind, std::optional<PassProgress> step, bool stopping = false) {
    return {kind, std::move(step), stopping};
}

TEST(DetailTextTest, TheBusyTextNamesTheJobItsStepAndWhenTheActionCanBeDone) {
    using Action = DetailText::Action;
    const PassProgress thirdOfFive{JobPhase::downloading, std::nullopt, 2, 5, std::nullopt};
    const PassProgress noTotal{JobPhase::downloading, std::nullopt, 0, 0, std::nullopt};
    const PassProgress inParts{JobPhase::transcribing, "a1b2c3", 2, 4, PassProgress::Part{1, 2}};
    struct Case {
        JobKind kind;
        std::optional<JobProgress> progress;
        Action action;
        const char* text;
    };
    const Case cases[] = {
        {JobKind::sync, std::nullopt, Action::save, "A sync is running. You can save when it ends; your text is kept."},
        {JobKind::sync, progress(JobKind::sync, thirdOfFive), Action::remove,
         "A sync is running (downloading 3 of 5). You can delete when it ends."},
        {JobKind::sync, progress(JobKind::sync, thirdOfFive, true), Action::remove,
         "A sync is running (downloading 3 of 5). You can delete when it ends."},
        {JobKind::fullCheck, progress(JobKind::fullCheck, thirdOfFive), Action::regenerate,
         "A full check is running (checking 3 of 5). You can ask for the summary when it ends."},
        {JobKind::sync, progress(JobKind::sync, noTotal), Action::save,
         "A sync is running (downloading). You can save when it ends; your text is kept."},
        {JobKind::transcription, progress(JobKind::transcription, inParts), Action::regenerate,
         "A transcription pass is running (transcribing 3 of 4 (part 2 of 2)). You can ask for the summary when "
         "it ends."},
        // Progress of another job, or before the first step, adds nothing.
        {JobKind::sync, progress(JobKind::transcription, thirdOfFive), Action::remove,
         "A sync is running. You can delete when it ends."},
        {JobKind::sync, progress(JobKind::sync, std::nullopt, true), Action::remove,
         "A sync is running. You can delete when it ends."},
        {JobKind::login, std::nullopt, Action::regenerate,
         "The login is waiting for approval. You can ask for the summary when it ends."},
    };
    for (const Case& c : cases) EXPECT_EQ(DetailText::busy(c.kind, c.progress, c.action), c.text);
}

TEST(DetailTextTest, SpeakerNamesWaitOnlyWhenTheyBelongToTheRecording) {
    EXPECT_EQ(DetailText::scope(Scope::library), "Used in every recording.");
    EXPECT_EQ(DetailText::scope(Scope::recording),
              "Used in this recording only. To have this voice recognised in other recordings, add its sample to "
              "the ElevenLabs speaker library.");

    const std::string busy = "A sync is running. You can save when it ends; your text is kept.";
    const std::string whileBusy =
        "Another job is running: the name is saved now, and the transcripts follow at the next sync.";
    EXPECT_EQ(DetailText::libraryNameWhileBusy, whileBusy);
    const DetailText::SpeakerNaming free{true, std::nullopt};
    EXPECT_EQ(DetailText::speakerNaming(Scope::recording, std::nullopt), free);
    EXPECT_EQ(DetailText::speakerNaming(Scope::library, std::nullopt), free);
    EXPECT_EQ(DetailText::speakerNaming(Scope::library, busy), (DetailText::SpeakerNaming{true, whileBusy}));
    EXPECT_EQ(DetailText::speakerNaming(Scope::recording, busy), (DetailText::SpeakerNaming{false, busy}));
}

TEST(DetailTextTest, RenameHintsAndNotices) {
    EXPECT_EQ(DetailText::renameHint(true),
              "The folder gets the same name. Leave it empty to use the generated name again.");
    EXPECT_EQ(DetailText::renameHint(false), "Leave it empty to use the generated name again.");
    EXPECT_EQ(DetailText::audioMissing, "The audio file is missing; the next sync downloads it again");
    EXPECT_EQ(DetailText::audioUnplayable, "The audio file cannot be played");
    EXPECT_EQ(DetailText::unplayable(false), DetailText::audioUnplayable);
    EXPECT_EQ(DetailText::unplayable(true),
              "The sound output is gone: the sound server stopped. Quit Ruvel and open it again to play recordings.");
    EXPECT_EQ(DetailText::summaryOlderThanEdits, "The summary was written before your changes to the transcript.");
    EXPECT_EQ(DetailText::noSummary, "No summary yet");
}

TEST(DetailTextTest, TheSummaryConfirmationNamesTheProvider) {
    const std::pair<std::optional<ModelProvider>, const char*> names[] = {
        {ModelProvider::elevenlabs, "ElevenLabs"}, {ModelProvider::anthropic, "Anthropic"},
        {ModelProvider::openai, "OpenAI"},         {ModelProvider::openrouter, "OpenRouter"},
        {ModelProvider::local, "Local"},           {std::nullopt, "the summary model's provider"},
    };
    for (const auto& [provider, name] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DetailText::regenerateConfirmation(provider, true),
                  (DetailText::Confirmation{"Regenerate the summary?",
                                            std::string("Sends the transcript to ") + name +
                                                " again and replaces the summary. The name is replaced too, unless "
                                                "you renamed the recording."}));
        EXPECT_EQ(DetailText::regenerateConfirmation(provider, false),
                  (DetailText::Confirmation{"Write a summary?", std::string("Sends the transcript to ") + name +
                                                                    " and writes the summary. The name is set too, "
                                                                    "unless you renamed the recording."}));
    }
}

}  // namespace
}  // namespace ruvel
