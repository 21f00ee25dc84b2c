#include <gtest/gtest.h>

#include "Jobs/JobReport.h"

namespace ruvel {
namespace {

JobReport report(JobKind kind, JobOrigin origin, Outcome outcome, std::optional<JobProblem> problem,
                 std::vector<NotificationKind> notifications = {}) {
    return {kind,         origin, outcome, std::move(problem), std::move(notifications), std::nullopt,
            std::nullopt, {},     {},      std::nullopt};
}

TEST(JobKind, RawValuesAndTheLegacyHold) {
    EXPECT_EQ(jobKindTable.fromRaw("deleteRecordings"), JobKind::deleteRecordings);
    for (const char* text : {"DeleteRecordings", "", "delete"}) {
        EXPECT_EQ(jobKindTable.fromRaw(text), std::nullopt) << text;
    }
    const auto all = jobKindTable.allCases();
    EXPECT_EQ(jobKindTable.toRaw(all[5]), "renderTranscripts");
    EXPECT_EQ(jobKindTable.toRaw(all[8]), "deleteRecordings");
    EXPECT_EQ(jobKindTable.toRaw(all[9]), "regenerateSummary");
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(heldByLegacyAgent(all[i]), i < 12) << jobKindTable.toRaw(all[i]);
    }
    EXPECT_TRUE(heldByLegacyAgent(JobKind::finishRecording));
    EXPECT_FALSE(heldByLegacyAgent(JobKind::login));
    EXPECT_EQ(jobOriginTable.fromRaw("background"), JobOrigin::background);
    EXPECT_EQ(jobOriginTable.fromRaw("User"), std::nullopt);
}

TEST(JobProblem, Texts) {
    using K = JobProblem::Kind;
    using R = SummaryUnavailableReason;
    const std::vector<std::pair<JobProblem, std::string>> cases = {
        {JobProblem::busy(JobKind::sync), "Another job is running"},
        {JobProblem::busy(JobKind::login), "Another job is running"},
        {JobProblem::keyRejected(ModelProvider::openrouter), "OpenRouter rejected the API key; it was not stored"},
        {JobProblem::summaryUnavailable(R{R::NoKey{ModelProvider::anthropic}}), "No Anthropic API key is stored"},
        {JobProblem::summaryUnavailable(R{R::Paused{ModelProvider::openai, Pause::quota}}),
         "Paused: the OpenAI balance is used up"},
        {JobProblem::summaryUnavailable(R{R::Paused{ModelProvider::openai, Pause::key}}),
         "Paused: OpenAI rejected the API key"},
        {JobProblem::summaryUnavailable(R{R::NotRunning{ModelProvider::local}}),
         "The local model server is not running"},
        {JobProblem::summaryUnavailable(R{R::ProcessingOff{}}), "Processing is turned off in Settings"},
        {JobProblem::summaryUnavailable(R{R::NoModel{}}), "No summary model is chosen in Settings"},
        {JobProblem(K::heldByLegacyAgent),
         "The old background service is still installed; syncing is held until it is removed"},
        {JobProblem(K::locked), "Another sync is already running"},
        {JobProblem(K::cancelled), "Cancelled"},
        {JobProblem(K::transcriptionUnavailable), "Transcription is off, or no API key is stored for its provider"},
        {JobProblem(K::invalidKey), "That is not a valid API key"},
        {JobProblem(K::keyCheckFailed), "The API key could not be checked; it was not stored"},
        {JobProblem(K::loginFailed), "The login did not complete"},
        {JobProblem(K::invalidTitle), "The name is too long (at most 120 characters)"},
        {JobProblem(K::notEnoughSpaceForVideo), "A video needs at least 5 GB of free disk space; nothing was recorded"},
        {JobProblem::recordingKept(RecordingEnd::sleep),
         "The computer went to sleep, so the recording was stopped. What was recorded is kept and will be saved at "
         "the next start"},
        {JobProblem(K::diskFull), "The disk is full, so the sync was stopped. Free some space, then sync again"},
        {JobProblem(K::failed), "Something went wrong; see Diagnostics"},
    };
    for (const auto& [problem, text] : cases) EXPECT_EQ(problem.description(), text);
    EXPECT_NE(JobProblem::busy(JobKind::sync), JobProblem::busy(JobKind::login));
}

TEST(JobReport, DescriptionAndStarted) {
    EXPECT_EQ(report(JobKind::sync, JobOrigin::background, Outcome::success, std::nullopt).description(),
              "JobReport(sync, background, exit 0, problem: none, 0 notifications)");
    EXPECT_EQ(report(JobKind::sync, JobOrigin::background, Outcome::partialSync, std::nullopt,
                     {NotificationKind{NotificationKind::SessionExpired{}}})
                  .description(),
              "JobReport(sync, background, exit 4, problem: none, 1 notifications)");
    EXPECT_EQ(report(JobKind::transcription, JobOrigin::user, Outcome::failure,
                     JobProblem(JobProblem::Kind::transcriptionUnavailable))
                  .description(),
              "JobReport(transcription, user, exit 1, problem: Transcription is off, or no API key is stored for its "
              "provider, 0 notifications)");

    using K = JobProblem::Kind;
    EXPECT_FALSE(report(JobKind::sync, JobOrigin::user, Outcome::failure, JobProblem::busy(JobKind::sync)).started());
    EXPECT_FALSE(report(JobKind::sync, JobOrigin::user, Outcome::locked, JobProblem(K::locked)).started());
    EXPECT_FALSE(report(JobKind::sync, JobOrigin::user, Outcome::failure, JobProblem(K::heldByLegacyAgent)).started());
    EXPECT_TRUE(report(JobKind::sync, JobOrigin::user, Outcome::failure, JobProblem(K::cancelled)).started());
    EXPECT_TRUE(report(JobKind::sync, JobOrigin::user, Outcome::failure, JobProblem(K::failed)).started());
    EXPECT_TRUE(report(JobKind::sync, JobOrigin::user, Outcome::success, std::nullopt).started());
}

TEST(JobReport, EveryFieldCountsForEquality) {
    auto a = report(JobKind::sync, JobOrigin::user, Outcome::success, std::nullopt);
    auto b = a;
    b.speechModelLoads = false;
    EXPECT_NE(a, b);
}

TEST(SettingsChangeError, Texts) {
    EXPECT_EQ(SettingsChangeError::protectedLocation("Documents").description(),
              "The archive folder cannot be inside Documents; choose another folder");
    EXPECT_EQ(SettingsChangeError::invalid("interval_minutes must be at least 5").description(),
              "interval_minutes must be at least 5");
    EXPECT_EQ(SettingsChangeError::cannotWrite().description(), "The settings could not be saved");
}

TEST(ModelListError, TextsAndThePickerText) {
    using E = ModelListError;
    const auto refused = ModelError::network(ModelProvider::local, "Could not connect to the server.",
                                             TransportError::Kind::cannotConnect);
    EXPECT_EQ(E(E::NoKey{ModelProvider::openai}).description(), "No OpenAI API key is stored");
    EXPECT_EQ(E(E::KeyUnreadable{ModelProvider::anthropic}).description(), "The Anthropic key file cannot be read");
    EXPECT_EQ(E(E::Provider{refused}).description(), refused.description());
    EXPECT_EQ(E(E::Cancelled{}).description(), "Cancelled");

    EXPECT_EQ(E(E::Provider{refused}).pickerText(), "The server is not running");
    const std::vector<E> others = {
        E(E::Provider{ModelError::network(ModelProvider::local, "x", TransportError::Kind::connect)}),
        E(E::Provider{ModelError::network(ModelProvider::openrouter, "x", TransportError::Kind::cannotConnect)}),
        E(E::NoKey{ModelProvider::local}),
        E(E::Cancelled{}),
    };
    for (const auto& error : others) EXPECT_EQ(error.pickerText(), "Could not load the models") << error.description();
}

}  // namespace
}  // namespace ruvel
