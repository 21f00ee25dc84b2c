#pragma once
// A fixture: the application model over a recordings list the test sets,
// each load of the list and read of a page named in the call log ("loadList",
// "loadDetail(<id>)"); a page reads as a recording without a transcript, and
// the archive can be made unreadable.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Archive/ArchiveError.h"
#include "Status/RecordingDetailError.h"
#include "Support/ModelOverArchive.h"

namespace ruvel::test {

inline RecordingRow listedRow(std::string id, std::int64_t start, std::uint64_t durationMs = 60'000) {
    RecordingRow made;
    made.id = std::move(id);
    made.startAt = Timestamp(start, 0);
    made.durationMs = durationMs;
    return made;
}

class ListedRecordings : public ModelOverArchive {
protected:
    struct Listed {
        std::mutex mutex;
        std::vector<RecordingRow> rows;
        bool unreadable = false;
    };
    std::shared_ptr<Listed> listed = std::make_shared<Listed>();

    // Makes the model over `rows`.
    void makeListing(std::vector<RecordingRow> rows) {
        list(std::move(rows));
        AppSeams bundle = given();
        bundle.loadRecordingList = [listed = listed, log = seams.log](const Config&, Timestamp,
                                                                      const std::vector<RecordingRow>&) {
            log->add("loadList");
            std::lock_guard lock(listed->mutex);
            if (listed->unreadable) throw ArchiveError::io("the archive folder is missing");
            return listed->rows;
        };
        bundle.loadRecordingDetail = [log = seams.log](const Config&, const std::string& id) -> LocalRecordingDetail {
            log->add("loadDetail(" + id + ")");
            throw RecordingDetailError::noTranscript();
        };
        make(std::move(bundle));
    }

    // The next loads cannot read the archive.
    void breakArchive() {
        std::lock_guard lock(listed->mutex);
        listed->unreadable = true;
    }

    // What the next load finds.
    void list(std::vector<RecordingRow> rows) {
        std::lock_guard lock(listed->mutex);
        listed->rows = std::move(rows);
    }
};

}  // namespace ruvel::test
