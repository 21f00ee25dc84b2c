#pragma once
// Brings one Plaud recording up to date in the archive: fetches its detail,
// places its folder, downloads the audio when it is missing, damaged or
// changed, and writes the manifest. The audio reaches its final name only
// after the client checked it, and the manifest only after the audio is in
// place. Every failure is a SyncExecutionError, classified so a pass can tell
// an ended session from a failed recording; Cancelled passes through.

#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>

#include "Archive/Archive.h"
#include "Archive/ArchiveError.h"
#include "Plaud/PlaudClient.h"
#include "Plaud/PlaudError.h"
#include "Time/Timestamp.h"

namespace ruvel {

struct RecordingOutcome {
    enum class Kind { synced, removedInCloud, trashed };

    static RecordingOutcome synced(bool changed) { return {Kind::synced, changed}; }
    static RecordingOutcome removedInCloud() { return {Kind::removedInCloud, false}; }
    // Made by the pass, never by the executor.
    static RecordingOutcome trashed() { return {Kind::trashed, false}; }

    Kind kind;
    // Meaningful for synced only.
    bool changed = false;

    bool operator==(const RecordingOutcome&) const = default;
};

class SyncExecutionError : public ErrorOf<SyncExecutionError> {
public:
    enum class Kind { api, archive };

    static SyncExecutionError api(PlaudError error) { return SyncExecutionError(std::move(error)); }
    static SyncExecutionError archive(ArchiveError error) { return SyncExecutionError(std::move(error)); }
    // Itself; a PlaudError as api; an ArchiveError as archive; a
    // TransportError as api network with its message; anything else as
    // archive of ArchiveError::wrap(error, "i/o").
    static SyncExecutionError wrap(const std::exception& error);

    Kind kind() const { return std::holds_alternative<PlaudError>(error_) ? Kind::api : Kind::archive; }
    const PlaudError* apiError() const { return std::get_if<PlaudError>(&error_); }
    const ArchiveError* archiveError() const { return std::get_if<ArchiveError>(&error_); }

    // notAuthenticated or unavailable as the Plaud error says; none for the archive.
    std::optional<Outcome> outcome() const override;
    std::shared_ptr<const Error> underlying() const override;
    bool isNotAuthenticated() const;
    // The archive found no room for what it wrote: no space or quota left,
    // or a file that may grow no further.
    bool isDiskFull() const;

    bool operator==(const SyncExecutionError& other) const { return error_ == other.error_; }

private:
    explicit SyncExecutionError(std::variant<PlaudError, ArchiveError> error);

    std::variant<PlaudError, ArchiveError> error_;
};

class SyncExecutor {
public:
    // `now` is written into every manifest as its time of check, change,
    // first sync or removal. Client and archive must outlive the executor.
    SyncExecutor(PlaudClient& client, const Archive& archive, Timestamp now)
        : client_(client), archive_(archive), now_(now) {}

    struct Result {
        RecordingOutcome outcome;
        // The folder and manifest as this call left them; none when no folder exists.
        std::optional<LocalRecording> local;
    };

    // `local` is absent for a recording not yet archived. `forceAudio`
    // downloads even intact audio; `verify` compares the archived audio's
    // SHA-256 with the manifest.
    Result syncRecording(const RecordingSummary& summary, const std::optional<LocalRecording>& local, bool forceAudio,
                         bool verify, std::stop_token stop = {}) const;

private:
    Result perform(const RecordingSummary& summary, const std::optional<LocalRecording>& local, bool forceAudio,
                   bool verify, std::stop_token stop) const;
    AudioEntry downloadAudio(const std::string& id, const std::string& link, const std::filesystem::path& folder,
                             const std::optional<AudioEntry>& previous, std::stop_token stop) const;

    PlaudClient& client_;
    const Archive& archive_;
    Timestamp now_;
};

}  // namespace ruvel
