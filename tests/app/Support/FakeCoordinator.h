#pragma once
// A job coordinator that answers at once with the standing answers below,
// or, for the operations the test holds, blocks each call until the test
// releases it with an answer of its own, in any order. Every call is
// recorded in the shared call log by its operation's name (the progress,
// running-job and follow-up channels as they are asked for), and a held call
// whose caller stops gives up with Cancelled, logged as "abandoned(<operation>)"
// (the log outlives the fake). The channels are real: the test sends into them.

#include <any>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Shell/Coordinator.h"
#include "Support/CallLog.h"

namespace ruvel::test {

class FakeCoordinator final : public Coordinator {
public:
    FakeCoordinator(std::shared_ptr<CallLog> log, Config config);

    // Standing answers; set them before the calls come. A save answers
    // `configAnswer` with the settings and their archive folder, unchecked,
    // and the configuration it returns becomes `configAnswer`, as in the real one.
    Config configAnswer;
    Snapshot snapshotAnswer;
    std::optional<std::string> nicknameAnswer;
    std::optional<LiveBalance> liveBalanceAnswer;
    // Every job's report when not held: its kind and origin, no problem.
    std::optional<JobProblem> jobProblem;

    // Calls of `operation` made from now on wait for a release.
    void hold(const std::string& operation);
    // Waits up to `deadline` for a held call of `operation`, then lets the
    // oldest one return `answer` (throw it, when it is a std::exception_ptr);
    // false when none came.
    template <class T>
    bool release(const std::string& operation, T answer,
                 std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        return releaseAny(operation, std::any(std::move(answer)), deadline, false);
    }
    // The same for the newest held call of `operation`.
    template <class T>
    bool releaseNewest(const std::string& operation, T answer,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        return releaseAny(operation, std::any(std::move(answer)), deadline, true);
    }
    // Held calls waiting now, of every operation.
    std::size_t waiting() const;
    // The changes handed to editRecording, in order.
    std::vector<RecordingChange> edits() const;
    // The texts handed to saveModelKey, in order, as they came.
    std::vector<std::string> keysGiven() const;
    // The progress handed to the `index`-th speech-model download (from 0), kept past its call.
    SpeechModelDownloader::Progress downloadProgress(std::size_t index) const;
    // What the last diagnostics call was given, as facts without an old agent or a balance.
    std::optional<AppFacts> diagnosticsGiven() const;

    Channel<std::optional<JobKind>> runningJobsChannel{16};
    Channel<std::optional<JobProgress>> progressChannel{64};
    Channel<JobReport> followUpChannel{16};

    Channel<std::optional<JobKind>>& runningJobs() override;
    Channel<std::optional<JobProgress>>& progressUpdates() override;
    Channel<JobReport>& followUpReports() override;

    Config config() const override;
    Snapshot snapshot(const AppFacts& facts) const override;
    std::optional<std::string> nickname(std::stop_token stop) const override;
    std::optional<LiveBalance> liveBalance(std::stop_token stop) const override;
    std::vector<ModelInfo> models(ModelProvider provider, ModelCapability capability, std::stop_token stop) override;
    std::vector<DiagnosticCheck> diagnostics(std::optional<bool> notificationsAllowed, LoginItemState loginItem,
                                             const CapturePermissions& permissions) const override;
    SpeechModelStatus speechModelStatus(const std::string& modelID) const override;

    JobReport sync(bool full, JobOrigin origin, std::stop_token stop) override;
    JobReport retryFailed(JobOrigin origin, std::stop_token stop) override;
    JobReport retranscribe(const std::vector<std::string>& ids, JobOrigin origin, std::stop_token stop) override;
    JobReport unqueue(const std::vector<std::string>& ids, JobOrigin origin) override;
    JobReport renderTranscripts(JobOrigin origin) override;
    JobReport editRecording(const std::string& id, const RecordingChange& change) override;
    JobReport deleteRecordings(const std::vector<std::string>& ids) override;
    JobReport regenerateSummary(const std::string& id, std::stop_token stop) override;
    JobReport login(std::stop_token stop) override;
    JobReport logout(std::stop_token stop) override;
    JobReport saveModelKey(ModelProvider provider, const std::string& key, std::stop_token stop) override;
    JobReport removeModelKey(ModelProvider provider, std::stop_token stop) override;

    void cancelRetranscribe() override;
    void cancel(JobKind kind) override;
    bool requestStop(JobKind kind) override;
    void beginQuitting() override;
    void cancelAndWait() override;

    Config saveSettings(const Settings& settings) override;
    SpeechModelFiles::State downloadSpeechModel(const std::string& modelID,
                                                const SpeechModelDownloader::Progress& progress,
                                                std::stop_token stop) override;
    void removeSpeechModels() override;

private:
    struct Call {
        std::string operation;
        std::optional<std::any> answer;
    };

    // Records `call` under `operation`; a held operation waits for its release.
    template <class T>
    T answer(const std::string& operation, std::string call, std::stop_token stop, T standing) const {
        std::optional<std::any> released = await(operation, std::move(call), std::move(stop));
        if (!released) return standing;
        if (const auto* error = std::any_cast<std::exception_ptr>(&*released)) std::rethrow_exception(*error);
        return std::any_cast<T>(std::move(*released));
    }
    std::optional<std::any> await(const std::string& operation, std::string call, std::stop_token stop) const;
    bool releaseAny(const std::string& operation, std::any answer, std::chrono::milliseconds deadline, bool newest);
    JobReport job(JobKind kind, JobOrigin origin, const std::string& operation, std::string call, std::stop_token stop);

    std::shared_ptr<CallLog> log_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::set<std::string> held_;
    mutable std::list<std::shared_ptr<Call>> waiting_;
    std::vector<SpeechModelDownloader::Progress> downloadProgress_;
    mutable std::optional<AppFacts> diagnosticsGiven_;
    std::vector<RecordingChange> edits_;
    std::vector<std::string> keysGiven_;
};

}  // namespace ruvel::test
