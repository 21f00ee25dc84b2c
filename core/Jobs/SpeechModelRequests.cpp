/*
 * Reports on, downloads and removes the on-device speech models. speechDownloading_ and running_,
 * both guarded by the coordinator's mutex, keep these apart: a download excludes a second one, and
 * a removal is refused while a download or a job runs. A download is not a job, so it can run
 * beside one.
 */
#include "Base/Log.h"
#include "Base/ScopeExit.h"
#include "HTTP/CurlTransport.h"
#include "Jobs/SyncCoordinator.h"
#include "Speech/SpeechModelError.h"

namespace ruvel {

namespace {

// "ready", "notDownloaded" or "incomplete (<n> missing)".
std::string stateText(const SpeechModelFiles::State& state) {
    switch (state.kind) {
    case SpeechModelFiles::State::Kind::ready: return "ready";
    case SpeechModelFiles::State::Kind::notDownloaded: return "notDownloaded";
    case SpeechModelFiles::State::Kind::incomplete: return "incomplete (" + std::to_string(state.missing) + " missing)";
    }
    return "notDownloaded";
}

}  // namespace

SpeechModelStatus SyncCoordinator::speechModelStatus(const std::string& modelID) const {
    // The folder is examined after config() has let the mutex go.
    return SpeechModelStatus::of(modelID, SpeechModelFolder(config().paths.models()));
}

SpeechModelFiles::State SyncCoordinator::downloadSpeechModel(const std::string& modelID,
                                                             const SpeechModelDownloader::Progress& progress,
                                                             std::stop_token stop) {
    Config current;
    {
        std::lock_guard lock(mutex_);
        // Thrown before downloadEnds exists, so a refused call does not clear the flag of the
        // download that is running.
        if (speechDownloading_) throw SpeechModelError::busy();
        speechDownloading_ = true;
        current = config_;
    }
    ScopeExit downloadEnds([this] {
        std::lock_guard lock(mutex_);
        speechDownloading_ = false;
    });
    auto transport = dependencies_.hub;
    // Model files travel only as downloads: nothing is laid out in the folder given here.
    if (!transport) transport = std::make_shared<CurlTransport>(CurlTransport::storage(current.paths.appSupport));
    SpeechModelDownloader downloader(SpeechModelFolder(current.paths.models()), *transport, dependencies_.hubBase);
    try {
        const auto state = downloader.download(modelID, progress, stop);
        Log::speech.info("speech model %{public}s downloaded: %{public}s", modelID, stateText(state));
        // This lock ends with the try block, before downloadEnds takes the same mutex; the two
        // must not overlap, as std::mutex is not recursive.
        std::lock_guard lock(mutex_);
        speechModelLoadFailed_ = false;
        return state;
    } catch (const SpeechModelError& error) {
        Log::speech.error("speech model download failed: %{public}s", error.code());
        throw;
    }
}

void SyncCoordinator::removeSpeechModels() {
    // Held through the removal, so that no job starts to load a model meanwhile.
    std::lock_guard lock(mutex_);
    // enter needs this mutex to set running_, so the answer stays true until the folder is gone.
    if (speechDownloading_ || running_) throw SpeechModelError::busy();
    SpeechModelFolder(config_.paths.models()).remove();
    speechModelLoadFailed_ = false;
    Log::speech.info("speech models removed");
}

}  // namespace ruvel
