#pragma once
// The processing pass over the whole archive. Its upkeep before planning:
// clearing recorded failures on a retry, storing the transcript hashes the
// planner computed, and renaming the folders whose titles changed since they
// were named. Only clearing failures can fail (ArchiveError); the others log
// what they could not write and leave it for the next run.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Base/JobProgress.h"
#include "Refine/RefinePlanner.h"

namespace ruvel {

class RefinePass {
public:
    using Scan = std::map<std::string, LocalRecording>;

    // Removes the processing failure of every recording (of `ids` when
    // given); stops at the first manifest it cannot write.
    static void clearFailures(const Archive& archive, Scan& scan, const std::optional<std::set<std::string>>& ids);
    // Records the hashes computed for the candidates in their manifests.
    static void recordHashes(const Archive& archive, Scan& scan, const std::vector<RefineCandidate>& candidates);
    // Brings folder names in line with the titles, reporting each rename.
    static void nameFolders(const Archive& archive, Scan& scan, const std::vector<RefineCandidate>& candidates,
                            const std::optional<std::set<std::string>>& ids, const ProgressReporter& progress);
    // The folder is named by its identity and its suffix is missing where one
    // is wanted, or differs from the wanted one while being the one the
    // program wrote last.
    static bool needsRename(const LocalRecording& recording);
};

}  // namespace ruvel
