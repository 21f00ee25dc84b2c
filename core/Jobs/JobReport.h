#pragma once
// What every job answers: the kind and origin, the outcome, why it did not do
// its work (with the one-line text the application shows), the notices to
// post and the few values some jobs hand back. Plain values; nothing fails.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Base/Error.h"
#include "Base/JobKind.h"
#include "Base/Outcome.h"
#include "Models/ModelError.h"
#include "Models/ModelProvider.h"
#include "Notify/Notification.h"
#include "Record/ActiveRecording.h"
#include "Record/RecordingEnd.h"
#include "Refine/SummaryUnavailableReason.h"
#include "State/AppState.h"

namespace ruvel {

// Why a job did not do its work. Also thrown where a job step gives up.
class JobProblem : public ErrorOf<JobProblem> {
public:
    enum class Kind {
        busy,
        keyRejected,
        summaryUnavailable,
        heldByLegacyAgent,
        locked,
        cancelled,
        transcriptionUnavailable,
        invalidKey,
        keyCheckFailed,
        loginFailed,
        invalidTitle,
        notEnoughSpaceForVideo,
        // A recording that ended by itself could not be stored either; it is
        // kept for the next launch's recovery.
        recordingKept,
        // A download found the disk full and ended the sync.
        diskFull,
        failed,
    };

    static JobProblem busy(JobKind running) { return JobProblem(Kind::busy, running); }
    static JobProblem keyRejected(ModelProvider provider) { return JobProblem(Kind::keyRejected, provider); }
    static JobProblem summaryUnavailable(SummaryUnavailableReason reason) {
        return JobProblem(Kind::summaryUnavailable, std::move(reason));
    }
    static JobProblem recordingKept(RecordingEnd end) { return JobProblem(Kind::recordingKept, end); }
    // The cases without a payload.
    explicit JobProblem(Kind kind) : kind_(kind) { setDescription(describe()); }

    Kind kind() const { return kind_; }
    // The running job of `busy`, the provider of `keyRejected`, the reason of
    // `summaryUnavailable`, the end of `recordingKept`.
    const std::variant<std::monostate, JobKind, ModelProvider, SummaryUnavailableReason, RecordingEnd>& payload()
        const {
        return payload_;
    }

    bool operator==(const JobProblem& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

private:
    std::string describe() const;
    template <class Payload>
    JobProblem(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {
        setDescription(describe());
    }

    Kind kind_;
    std::variant<std::monostate, JobKind, ModelProvider, SummaryUnavailableReason, RecordingEnd> payload_;
};

struct JobReport {
    JobKind kind;
    JobOrigin origin;
    Outcome outcome;
    std::optional<JobProblem> problem;
    std::vector<NotificationKind> notifications;
    std::optional<std::string> nickname;
    std::optional<ActiveRecording> recording;
    std::map<std::string, RecordingFinish> finished;
    std::map<ModelProvider, bool> modelServers;
    std::optional<bool> speechModelLoads;

    // A report with only these four fields; every other one empty.
    static JobReport plain(JobKind kind, JobOrigin origin, Outcome outcome, std::optional<JobProblem> problem) {
        return {kind, origin, outcome, std::move(problem), {}, std::nullopt, std::nullopt, {}, {}, std::nullopt};
    }
    // Success without a problem, or failure with it.
    static JobReport ending(JobKind kind, JobOrigin origin, std::optional<JobProblem> problem = std::nullopt) {
        const Outcome outcome = problem ? Outcome::failure : Outcome::success;
        return plain(kind, origin, outcome, std::move(problem));
    }

    // False for the refusals that never began the job: busy, held, locked.
    bool started() const;
    // "JobReport(<kind>, <origin>, exit <code>, problem: <text or none>, <n> notifications)"
    std::string description() const;

    bool operator==(const JobReport&) const = default;
};

// Why the settings could not be saved.
class SettingsChangeError : public ErrorOf<SettingsChangeError> {
public:
    enum class Kind { protectedLocation, invalid, cannotWrite };

    static SettingsChangeError protectedLocation(std::string place) {
        return {Kind::protectedLocation, std::move(place)};
    }
    static SettingsChangeError invalid(std::string message) { return {Kind::invalid, std::move(message)}; }
    static SettingsChangeError cannotWrite() { return {Kind::cannotWrite, {}}; }

    Kind kind() const { return kind_; }

    bool operator==(const SettingsChangeError& other) const { return kind_ == other.kind_ && text_ == other.text_; }

private:
    std::string describe() const;
    SettingsChangeError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {
        setDescription(describe());
    }

    Kind kind_;
    std::string text_;
};

// Why a provider's model list could not be read.
class ModelListError : public ErrorOf<ModelListError> {
public:
    struct NoKey {
        ModelProvider provider;
        bool operator==(const NoKey&) const = default;
    };
    struct KeyUnreadable {
        ModelProvider provider;
        bool operator==(const KeyUnreadable&) const = default;
    };
    struct Provider {
        ModelError error;
        bool operator==(const Provider&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    using Case = std::variant<NoKey, KeyUnreadable, Provider, Cancelled>;

    explicit ModelListError(Case value) : value_(std::move(value)) { setDescription(describe()); }

    const Case& value() const { return value_; }
    // What the model picker shows instead of the list.
    std::string pickerText() const;

    bool operator==(const ModelListError& other) const { return value_ == other.value_; }

private:
    std::string describe() const;

    Case value_;
};

}  // namespace ruvel
