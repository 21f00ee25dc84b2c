// The recordings list and the recording's page of the application model.

#include <memory>
#include <utility>
#include <variant>

#include "Base/Log.h"
#include "Base/Overloaded.h"
#include "Shell/AppModel.h"

namespace ruvel {

Task<void> AppModel::loadRecordings(bool quiet) {
    if (!config.get()) co_return;
    const std::int64_t generation = ++recordingsGeneration;
    if (!quiet) recordingsLoading.set(true);
    const Config current = *config.get();
    // The rows shown, shared, not copied: the worker reads them as they are
    // now, whatever a newer load assigns meanwhile.
    std::shared_ptr<const std::vector<RecordingRow>> previous = recordings.share();
    const Timestamp now = WallClock::system().now();
    // A reload mostly finds the rows it had: the worker compares them, and
    // frees what the GUI thread will not keep, so that thread does neither.
    enum class Read { changed, same, unreadable };
    std::vector<RecordingRow> rows;
    const Read read = co_await workers_.call([this, &current, &previous, &rows, now] {
        Read found = Read::unreadable;
        try {
            rows = loadRecordingList_(current, now, *previous);
            found = rows == *previous ? Read::same : Read::changed;
        } catch (const Error&) {
            // Shown as an archive that cannot be read.
        }
        previous = {};
        if (found != Read::changed) rows = {};
        return found;
    });
    // A newer load began: it finishes the work, the loading flag included.
    if (generation != recordingsGeneration) co_return;
    recordingsLoading.set(false);
    recordingsLoadedAt.set(now);
    if (read == Read::unreadable) {
        Log::app.error("archive unreadable for the recordings list");
        recordings.set({});
        recordingsUnreadable.set(true);
        co_return;
    }
    // Only a load assigns the rows, and none began since this one: `same`
    // rows are the ones shown.
    if (read == Read::changed) recordings.set(std::move(rows));
    recordingsUnreadable.set(false);
}

void AppModel::openRecording(std::string id) {
    services_->player().stop();
    openRecordingID.set(std::move(id));
    detail.set(std::nullopt);
    detailError.set(std::nullopt);
    spawnTask(loadDetail());
}

Task<void> AppModel::loadDetail() {
    if (!config.get() || !openRecordingID.get()) co_return;
    const Config current = *config.get();
    const std::string id = *openRecordingID.get();
    const std::int64_t generation = ++detailGeneration;
    using Loaded = std::variant<LocalRecordingDetail, RecordingDetailError>;
    Loaded loaded = co_await workers_.call([this, &current, &id]() -> Loaded {
        try {
            return loadRecordingDetail_(current, id);
        } catch (const RecordingDetailError& error) {
            return error;
        }
    });
    if (generation != detailGeneration || openRecordingID.get() != id) co_return;
    if (auto* found = std::get_if<LocalRecordingDetail>(&loaded)) {
        const Playback::Media media = found->media();
        detail.set(std::move(*found));
        detailError.set(std::nullopt);
        follow(media);
        co_return;
    }
    const RecordingDetailError& error = std::get<RecordingDetailError>(loaded);
    if (error.closesTheDetail()) {
        Log::app.info("%{public}s: no longer in the archive; detail closed", id);
        closeRecording();
        co_return;
    }
    Log::app.error("%{public}s: detail not shown (%{public}s)", id, error.description());
    detail.set(std::nullopt);
    detailError.set(error.description());
    services_->player().stop();
}

void AppModel::closeRecording() {
    services_->player().stop();
    ++detailGeneration;
    openRecordingID.set(std::nullopt);
    detail.set(std::nullopt);
    detailError.set(std::nullopt);
}

void AppModel::follow(const Playback::Media& media) {
    Player& player = services_->player();
    std::visit(Overloaded{
                   [&](const Playback::Follow::Load& load) { player.load(media, load.at, load.play); },
                   [](const Playback::Follow::Keep&) {},
                   [&](const Playback::Follow::Stop&) { player.stop(); },
               },
               Playback::follow(media.url, player.url.get(), player.time.get(), player.isPlaying.get()).value);
}

}  // namespace ruvel
