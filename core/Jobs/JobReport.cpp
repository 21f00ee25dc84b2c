/*
 * Turns job results and errors into the one-line texts shown to the user or written to the log.
 * The describe methods run inside the constructors of their error classes, which store the text as
 * the description, so they may rely only on members already initialised.
 */
#include "Jobs/JobReport.h"

#include "Record/RecordingText.h"

namespace ruvel {

// The payload must match the kind: std::get throws std::bad_variant_access otherwise. The static
// factories pair them, so keyRejected, summaryUnavailable and recordingKept must be built through
// those and not from a bare Kind.
std::string JobProblem::describe() const {
    switch (kind_) {
    case Kind::busy: return "Another job is running";
    case Kind::keyRejected:
        return std::string(displayName(std::get<ModelProvider>(payload_))) + " rejected the API key; it was not stored";
    case Kind::summaryUnavailable: return std::get<SummaryUnavailableReason>(payload_).description();
    case Kind::heldByLegacyAgent:
        return "The old background service is still installed; syncing is held until it is removed";
    case Kind::locked: return "Another sync is already running";
    case Kind::cancelled: return "Cancelled";
    case Kind::transcriptionUnavailable: return "Transcription is off, or no API key is stored for its provider";
    case Kind::invalidKey: return "That is not a valid API key";
    case Kind::keyCheckFailed: return "The API key could not be checked; it was not stored";
    case Kind::loginFailed: return "The login did not complete";
    case Kind::invalidTitle: return "The name is too long (at most 120 characters)";
    case Kind::notEnoughSpaceForVideo: return std::string(RecordingText::notEnoughSpaceForVideo);
    case Kind::recordingKept: return keptRecordingText(std::get<RecordingEnd>(payload_));
    case Kind::diskFull:
        return std::string(diskFullReason) + ", so the sync was stopped. Free some space, then sync again";
    case Kind::failed: return "Something went wrong; see Diagnostics";
    }
    return "Something went wrong; see Diagnostics";
}

// Problems met while the job was running, such as cancelled or diskFull, still count as started.
bool JobReport::started() const {
    if (!problem) return true;
    const auto problemKind = problem->kind();
    return problemKind != JobProblem::Kind::busy && problemKind != JobProblem::Kind::heldByLegacyAgent &&
           problemKind != JobProblem::Kind::locked;
}

std::string JobReport::description() const {
    return "JobReport(" + std::string(jobKindTable.toRaw(kind)) + ", " + std::string(jobOriginTable.toRaw(origin)) +
           ", exit " + std::to_string(exitCode(outcome)) +
           ", problem: " + (problem ? problem->description() : std::string("none")) + ", " +
           std::to_string(notifications.size()) + " notifications)";
}

// The meaning of text_ depends on the kind: a place to fit into the sentence for
// protectedLocation, the complete message for invalid, and empty for cannotWrite.
std::string SettingsChangeError::describe() const {
    switch (kind_) {
    case Kind::protectedLocation: return "The archive folder cannot be inside " + text_ + "; choose another folder";
    case Kind::invalid: return text_;
    case Kind::cannotWrite: return "The settings could not be saved";
    }
    return text_;
}

std::string ModelListError::describe() const {
    if (const auto* noKey = std::get_if<NoKey>(&value_)) {
        return "No " + std::string(displayName(noKey->provider)) + " API key is stored";
    }
    if (const auto* unreadable = std::get_if<KeyUnreadable>(&value_)) {
        return "The " + std::string(displayName(unreadable->provider)) + " key file cannot be read";
    }
    if (const auto* provider = std::get_if<Provider>(&value_)) return provider->error.description();
    // The three other cases have returned above, so only Cancelled is left.
    return "Cancelled";
}

// A refused connection to the local provider has a plain cause worth showing, a server that is not
// running. The same network error from another provider, or any other case, gets the general text.
std::string ModelListError::pickerText() const {
    if (const auto* provider = std::get_if<Provider>(&value_)) {
        const auto* network = std::get_if<ModelError::Network>(&provider->error.value());
        if (network && network->provider == ModelProvider::local &&
            network->kind == TransportError::Kind::cannotConnect) {
            return "The server is not running";
        }
    }
    return "Could not load the models";
}

}  // namespace ruvel
