// The keys of the model providers, the live ElevenLabs balance, the lists of
// models the settings offer, and the on-device speech model's download and
// removal. The key changes are jobs; the rest goes past the job lane, each
// late answer dropped by its counter.

#include <utility>
#include <variant>

#include "Shell/AppModel.h"

namespace ruvel {

// Does nothing while another job runs. Otherwise the provider is marked as busy until
// `keyJobEnded` clears the mark, and the second lambda settles the key field before the refresh
// that follows each job.
void AppModel::saveModelKey(ModelProvider provider, std::string key) {
    if (!coordinator_ || running.get()) return;
    modelKeyJobProvider.set(provider);
    run([provider, key = std::move(key)](
            Coordinator& coordinator, std::stop_token stop) { return coordinator.saveModelKey(provider, key, stop); },
        [this, provider](const JobReport& report) {
            keyJobEnded(provider, report);
            // A cancelled save counts as no problem here, so an earlier error text goes away too.
            if (report.problem && report.problem->kind() != JobProblem::Kind::cancelled) {
                std::map<ModelProvider, std::string> problems = keyProblems.get();
                problems[provider] = report.problem->description();
                keyProblems.set(std::move(problems));
            } else {
                forgetKeyProblem(provider);
            }
            // Reached by a cancelled save as well: the field stays open unless the key was really
            // saved.
            if (report.problem) return;
            std::set<ModelProvider> editing = editingModelKeys.get();
            editing.erase(provider);
            editingModelKeys.set(std::move(editing));
            if (provider == ModelProvider::elevenlabs) balanceKeyChanged(true);
        });
}

void AppModel::forgetKeyProblem(ModelProvider provider) {
    if (!keyProblems.get().contains(provider)) return;
    std::map<ModelProvider, std::string> problems = keyProblems.get();
    problems.erase(provider);
    keyProblems.set(std::move(problems));
}

// Follows the same path as saving, but leaves the problem texts and the open field alone.
void AppModel::removeModelKey(ModelProvider provider) {
    if (!coordinator_ || running.get()) return;
    modelKeyJobProvider.set(provider);
    run([provider](Coordinator& coordinator,
                   std::stop_token stop) { return coordinator.removeModelKey(provider, stop); },
        [this, provider](const JobReport& report) {
            keyJobEnded(provider, report);
            // The field stays open: the refresh closes it once no key is usable.
            if (!report.problem && provider == ModelProvider::elevenlabs) balanceKeyChanged(false);
        });
}

// The mark is cleared whatever the outcome; the lists are dropped only after success, since they
// were fetched under the former key.
void AppModel::keyJobEnded(ModelProvider provider, const JobReport& report) {
    modelKeyJobProvider.set(std::nullopt);
    if (!report.problem) reloadModelLists(provider);
}

// The old balance goes at once, as it belongs to the former key. A new one is read only when
// `read` is set and transcription is enabled with ElevenLabs as its engine.
void AppModel::balanceKeyChanged(bool read) {
    liveBalance.set(std::nullopt);
    const std::optional<Config>& current = config.get();
    if (read && current && current->settings.transcription.enabled &&
        current->settings.transcription.engine == ModelProvider::elevenlabs) {
        spawnTask(refreshBalance());
    }
}

// A list that is loaded or loading is left alone, while a failed one is tried again. `force` drops
// the entry first, so the check below finds nothing.
void AppModel::loadModels(ModelListKey key, bool force) {
    if (!coordinator_) return;
    if (force) dropModelList(key);
    std::map<ModelListKey, ModelListState> lists = modelLists.get();
    if (const auto held = lists.find(key); held != lists.end()) {
        const auto& state = held->second.value;
        if (std::holds_alternative<ModelListState::Loaded>(state) ||
            std::holds_alternative<ModelListState::Loading>(state)) {
            return;
        }
    }
    // If a load runs as generation 3, a forced reload drops the list as 4 and starts as 5; the
    // answer of 3 no longer matches and is discarded.
    const std::int64_t generation = ++modelListGeneration[key];
    lists[key] = {ModelListState::Loading{}};
    modelLists.set(std::move(lists));
    spawnTask(loadModelList(key, generation));
}

Task<void> AppModel::loadModelList(ModelListKey key, std::int64_t generation) {
    Coordinator* coordinator = coordinator_.get();
    ModelListState loaded;
    auto load = [coordinator, key](std::stop_token stop) {
        return coordinator->models(key.provider, key.capability, stop);
    };
    try {
        std::vector<ModelInfo> models = co_await workers_.call(load);
        loaded = {ModelListState::Loaded{std::move(models)}};
    } catch (const ModelListError& error) {
        loaded = {ModelListState::Failed{error.pickerText()}};
    }
    // A forced reload or a drop came meanwhile: the newer state stays.
    if (modelListGeneration[key] != generation) co_return;
    // Read afresh after the wait, because lists under other keys may have changed meanwhile.
    std::map<ModelListKey, ModelListState> lists = modelLists.get();
    lists[key] = std::move(loaded);
    modelLists.set(std::move(lists));
}

// One download runs at a time, and `speechDownloadTask` is the mark of it.
void AppModel::downloadSpeechModel(std::string modelID) {
    if (!coordinator_ || speechDownloadTask) return;
    speechModelError.set(std::nullopt);
    const std::optional<SpeechModelStatus>& status = speechModel.get();
    // The total is 0 while the model's size is unknown.
    speechDownload.set(SpeechModelDownload{0, status && status->bytes ? *status->bytes : 0});
    // A stop source that was once stopped stays stopped, so each download needs a new one.
    speechDownloadStop_ = std::stop_source();
    speechDownloadTask = spawnTask(runSpeechDownload(std::move(modelID), speechDownloadStop_, ++speechDownloads_));
}

// Only asks for the stop. The task stays set until the download has returned, and no other can
// start before that.
void AppModel::cancelSpeechDownload() {
    if (speechDownloadTask) speechDownloadStop_.request_stop();
}

Task<void> AppModel::runSpeechDownload(std::string modelID, std::stop_source stop, std::uint64_t generation) {
    Coordinator* coordinator = coordinator_.get();
    // Called on the download's threads; a value counts only while this download is the one running.
    const SpeechModelDownloader::Progress report =
        [this, generation, lifetime = std::weak_ptr<const int>(lifetime_)](const SpeechModelDownload& value) {
            // `lifetime` is tested before any member is read, as the model may be gone when this
            // runs. A value from download 2 that arrives during download 3 is dropped.
            executor_.post([this, generation, lifetime, value] {
                if (lifetime.lock() && speechDownloadTask && generation == speechDownloads_) speechDownload.set(value);
            });
        };
    // The copy of `stop` shares its state with `speechDownloadStop_`, so one token carries both
    // the user's stop and the pool's.
    auto download = [coordinator, &modelID, &report, stop](std::stop_token poolStop) mutable {
        // The pool stops its calls when the model goes.
        std::stop_callback onPoolStop(poolStop, [&stop] { stop.request_stop(); });
        return coordinator->downloadSpeechModel(modelID, report, stop.get_token());
    };
    try {
        co_await workers_.call(download);
    } catch (const Cancelled&) {
        // Stopped by the user: no text.
    } catch (const Error& error) {
        speechModelError.set("Download failed: " + error.description());
    }
    // Cleared before the progress: a value already posted then finds no task and cannot bring the
    // progress back.
    speechDownloadTask.reset();
    speechDownload.set(std::nullopt);
    // Runs after success, failure and stop alike, so the status shown is what was really left
    // behind.
    co_await readSpeechModel(std::move(modelID));
}

// `modelID` does not limit the removal; it only names the model whose status is read afterwards.
Task<void> AppModel::removeSpeechModels(std::string modelID) {
    Coordinator* coordinator = coordinator_.get();
    if (!coordinator) co_return;
    speechModelError.set(std::nullopt);
    auto remove = [coordinator] { coordinator->removeSpeechModels(); };
    try {
        co_await workers_.call(remove);
    } catch (const Error& error) {
        speechModelError.set("Not removed: " + error.description());
    }
    co_await readSpeechModel(std::move(modelID));
}

Task<void> AppModel::refreshSpeechModel(std::string modelID) {
    Coordinator* coordinator = coordinator_.get();
    if (!coordinator) co_return;
    // Of two overlapping reads, 1 and 2, only the answer to 2 is kept, whichever comes back first.
    const std::uint64_t asked = ++speechModelReads_;
    auto read = [coordinator, &modelID] { return coordinator->speechModelStatus(modelID); };
    SpeechModelStatus status = co_await workers_.call(read);
    if (asked == speechModelReads_) speechModel.set(std::move(status));
}

// The refresh comes second, so the snapshot is taken after the model's status has been read.
Task<void> AppModel::readSpeechModel(std::string modelID) {
    co_await refreshSpeechModel(std::move(modelID));
    co_await refresh();
}

}  // namespace ruvel
