#pragma once
// Everything the application model reaches outside itself, in one bundle:
// the program passes its own (Platform), the tests their fakes.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Archive/ArchiveError.h"
#include "Base/Executor.h"
#include "Base/Task.h"
#include "Jobs/SyncCoordinator.h"
#include "Notify/Notification.h"
#include "Shell/AppServices.h"
#include "Shell/Coordinator.h"
#include "Shell/MeetingRecorder.h"
#include "Shell/SystemSettings.h"
#include "Speech/SpeechEngine.h"
#include "Speech/SpeechModelFolder.h"
#include "Status/LocalRecordingDetail.h"
#include "Status/RecordingList.h"
#include "Time/TimeZone.h"
#include "Time/WallClock.h"

namespace ruvel {

// What the recorder is made from.
struct RecorderInputs {
    Coordinator* coordinator;  // none without settings
    WallClock clock;
    // Posts a notification; awaited by the recorder.
    std::function<Task<void>(NotificationKind kind)> notify;
    Executor& executor;
};

struct AppSeams {
    // Where the model's tasks run; none: the GUI thread, with the model as context.
    Executor* executor = nullptr;
    std::function<std::unique_ptr<Coordinator>(Config config, SyncCoordinator::Dependencies dependencies)>
        makeCoordinator;
    std::function<std::unique_ptr<MeetingRecorder>(RecorderInputs inputs)> makeRecorder;
    ServiceSeams services;
    // The desktop's settings pages; none: this desktop has none to offer.
    std::unique_ptr<SystemSettings> systemSettings;
    // The speech engine of this computer over its model folder; null where none is built.
    std::function<std::shared_ptr<const SpeechEngine>(SpeechModelFolder folder)> speechEngine;
    // Reads the rows of the recordings list from the archive, on a worker
    // thread, reusing what it can of `previous`; throws ArchiveError.
    std::function<std::vector<RecordingRow>(const Config& config, Timestamp now,
                                            const std::vector<RecordingRow>& previous)>
        loadRecordingList = [](const Config& config, Timestamp now, const std::vector<RecordingRow>& previous) {
            // A scan takes a missing archive folder for an empty archive; the
            // list tells the user it cannot read it (a drive not mounted, a
            // folder moved away).
            std::error_code unknown;
            if (!std::filesystem::is_directory(config.paths.archive, unknown)) {
                throw ArchiveError::io("the archive folder is missing");
            }
            return RecordingList::load(config, TimeZone::current(), now, previous);
        };
    // Reads a recording's page from the archive, on a worker thread; throws RecordingDetailError.
    std::function<LocalRecordingDetail(const Config& config, const std::string& id)> loadRecordingDetail =
        [](const Config& config, const std::string& id) {
            return LocalRecordingDetail::load(config, id, TimeZone::current());
        };
};

}  // namespace ruvel
