#pragma once
// The processing pass: over the whole archive, oldest recording first, it
// cleans new transcripts and writes titles and summaries with the chosen
// language models, until the work is done, its time budget is used, a stop
// is asked for or the job is cancelled. It keeps the per-provider pauses of
// state.json, records failures with their retry times in the manifests, and
// tidies the archive before planning (failure records on a retry, transcript
// hashes, folder names). A run fails only when the archive cannot be scanned
// or a manifest of its bookkeeping cannot be written, and then with that
// ArchiveError, or when state.json cannot be written at its end.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Archive/Archive.h"
#include "Base/Duration.h"
#include "Base/JobProgress.h"
#include "Config/Config.h"
#include "HTTP/Transport.h"
#include "Models/ModelClient.h"
#include "Models/ModelError.h"
#include "Notify/Notification.h"
#include "Refine/RefineError.h"
#include "Refine/RefinePassReport.h"
#include "Refine/RefinePlanner.h"
#include "State/StateStore.h"
#include "Time/TimeZone.h"
#include "Time/WallClock.h"
#include "Transcript/Transcript.h"

namespace ruvel {

// The standard time budget of a run: the sync's processing phase and every job use it.
inline constexpr Duration refineTimeBudget = Duration::seconds(900);

struct RefinePassOptions {
    // Clear the recorded failures and the quota pauses first.
    bool retryFailed = false;
    // When present, only these recordings are cleared, planned and named.
    std::optional<std::set<std::string>> ids;
    // Plan and report only: nothing is written to the archive, no model is called.
    bool dryRun = false;
    // How long the run may keep starting new recordings.
    Duration timeBudget = refineTimeBudget;

    bool operator==(const RefinePassOptions&) const = default;
};

// Stands in for a client and counts its generation requests, failed ones too.
class CountingClient : public ModelClient {
public:
    explicit CountingClient(const ModelClient& inner) : provider_(inner.provider()), inner_(inner) {}

    int count() const { return count_.load(); }

    ModelProvider provider() const override { return provider_; }
    void checkKey(std::stop_token stop) const override { inner_.checkKey(stop); }
    std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop) const override {
        return inner_.listModels(capability, stop);
    }
    GenerateResult generate(const GenerateRequest& request, std::stop_token stop) const override {
        ++count_;
        return inner_.generate(request, stop);
    }

private:
    ModelProvider provider_;
    const ModelClient& inner_;
    mutable std::atomic<int> count_{0};
};

class RefinePass {
public:
    using Scan = std::map<std::string, LocalRecording>;
    using Clients = std::map<ModelProvider, std::shared_ptr<const ModelClient>>;
    // Model id to its output-token limit.
    using OutputLimits = std::map<std::string, std::int64_t>;

    static constexpr Duration timeBudget = refineTimeBudget;

    struct Settings {
        std::optional<ModelChoice> cleanup;
        std::optional<ModelChoice> summary;
        std::uint32_t maxAttempts = 0;
        Transcript::Names speakerNames;
        bool renameFolders = true;

        // Both models absent while processing is off; the attempt limit clamped into 32 bits.
        static Settings of(const Config& config);
        // The providers of the chosen models that generate text.
        std::set<ModelProvider> providers() const;

        bool operator==(const Settings&) const = default;
    };

    RefinePass(Clients modelClients, Archive folders, Settings passSettings, StateStore stateStore)
        : clients(std::move(modelClients)),
          archive(std::move(folders)),
          settings(std::move(passSettings)),
          state(std::move(stateStore)) {}

    Clients clients;
    Archive archive;
    Settings settings;
    StateStore state;
    ProgressReporter progress = ProgressReporter::none();
    StopRequest stop = StopRequest::none();

    // One client per chosen provider that has a key (the local server needs
    // none), over `transport` or a transport of its own; none, with a debug
    // line, when processing is off, no model is chosen or no key is there.
    static std::optional<RefinePass> forConfig(const Config& config, std::shared_ptr<Transport> transport,
                                               const TimeZone& timeZone);
    // The output-token limits of the provider's text models; a model-list
    // failure is logged and returned; a cancelled listing gives no limits.
    static std::variant<OutputLimits, ModelError> outputLimits(const ModelClient& client, std::stop_token stop);

    // Loads the processing section of state.json, runs, and writes the
    // section back into the state as it then is, whatever the outcome.
    RefinePassReport run(const RefinePassOptions& options, const WallClock& clock, std::stop_token cancel) const;
    static RefinePassReport run(const Clients& modelClients, const Archive& folders, const Settings& passSettings,
                                ProcessingState& processing, const RefinePassOptions& options, const WallClock& clock,
                                const ProgressReporter& reporter, const StopRequest& stopRequest,
                                std::stop_token cancel);
    // The sync run's processing phase: logs the summary line, or the failure and gives none.
    std::optional<RefinePhaseSummary> phase(const RefinePassOptions& options, const WallClock& clock,
                                            std::stop_token cancel) const;
    // Records the notices of the report's pauses in state.json, each once,
    // and returns them; fails with the write error, dropping them.
    std::vector<NotificationKind> notifications(const RefinePassReport& report) const;

    // Writes the step's failure entry with its retry time into the manifest;
    // true when the failure is final.
    static bool recordFailure(const Archive& folders, LocalRecording& recording, RefineStep step,
                              const RefineError& error, std::string_view transcriptSHA256, std::uint32_t maxAttempts,
                              Timestamp now);

    // Removes the processing failure of every recording (of `ids` when
    // given); stops at the first manifest it cannot write.
    static void clearFailures(const Archive& folders, Scan& scan, const std::optional<std::set<std::string>>& ids);
    // Records the hashes computed for the candidates in their manifests.
    static void recordHashes(const Archive& folders, Scan& scan, const std::vector<RefineCandidate>& candidates);
    // Brings folder names in line with the titles, reporting each rename.
    static void nameFolders(const Archive& folders, Scan& scan, const std::vector<RefineCandidate>& candidates,
                            const std::optional<std::set<std::string>>& ids, const ProgressReporter& reporter);
    // The folder is named by its identity and its suffix is missing where one
    // is wanted, or differs from the wanted one while being the one the
    // program wrote last.
    static bool needsRename(const LocalRecording& recording);
};

}  // namespace ruvel
