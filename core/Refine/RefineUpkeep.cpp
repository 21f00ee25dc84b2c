/*
 * Keeps manifests and folder names in step with the archive scan around a processing pass: it
 * drops failure records, saves newly computed transcript hashes and gives folders the suffix their
 * manifest asks for. Each change goes to disk first and then into the scan, which the caller
 * shares with these methods, so the scan does not run ahead of the disk. Hashes and names work
 * from candidates, which must be built from the same scan beforehand.
 */
#include "Archive/ArchiveLayout.h"
#include "Archive/FolderPaths.h"
#include "Base/Log.h"
#include "Refine/RefineExecutor.h"
#include "Refine/RefinePass.h"

namespace ruvel {

namespace {

bool chosen(const std::optional<std::set<std::string>>& ids, const std::string& id) {
    // No set means every recording; an empty set means none.
    return !ids || ids->contains(id);
}

// A folder's name against the title it should carry.
struct FolderName {
    bool byIdentity = false;
    std::optional<std::string> current;
    std::optional<std::string> wanted;

    explicit FolderName(const LocalRecording& recording) {
        // A path that ends in a separator has an empty `filename()`, so the separator must go
        // first.
        const std::string leaf = withoutTrailingSeparator(recording.dir).filename();
        byIdentity = ArchiveLayout::isIdentity(ArchiveLayout::identity(leaf));
        // Copied into a string of its own because `leaf` ends with the constructor.
        if (auto suffix = ArchiveLayout::suffix(leaf)) current = std::string(*suffix);
        wanted = recording.manifest.wantedFolderSuffix();
    }
};

// Decides whether a folder may be renamed. It needs a title or a summary in the manifest and a
// folder name that starts from an identity.
bool wantsRename(const Manifest& manifest, const FolderName& name) {
    if ((!manifest.title && !manifest.summary) || !name.byIdentity) return false;
    if (!name.current) return name.wanted.has_value();
    if (name.current == name.wanted) return false;
    // An existing suffix is replaced only if the manifest gives it as the written one. With
    // current "A" and wanted "B", a written "A" allows the rename, while a written "C" or none
    // leaves the folder alone.
    auto written = manifest.writtenFolderSuffix();
    return written && *written == *name.current;
}

}  // namespace

void RefinePass::clearFailures(const Archive&, Scan& scan, const std::optional<std::set<std::string>>& ids) {
    for (auto& [id, recording] : scan) {
        if (!chosen(ids, id) || !recording.manifest.processingError) continue;
        // The change is made on a copy, so if writing throws, the scan keeps the old record. The
        // exception is not caught here and ends the loop; recordings handled before it stay
        // cleared.
        Manifest cleared = recording.manifest;
        cleared.processingError.reset();
        Archive::writeManifest(cleared, recording.dir);
        recording.manifest = std::move(cleared);
        Log::models.info("%{public}s: processing failure record cleared", id);
    }
}

void RefinePass::recordHashes(const Archive&, Scan& scan, const std::vector<RefineCandidate>& candidates) {
    for (const RefineCandidate& candidate : candidates) {
        // Only hashes computed from the raw file are saved; candidates from `recordedCandidates`
        // never have this flag.
        if (!candidate.shaComputed || !candidate.transcriptSHA256) continue;
        auto found = scan.find(candidate.id);
        if (found == scan.end()) continue;
        LocalRecording& recording = found->second;
        auto& transcript = recording.manifest.transcript;
        // A manifest that already holds the same hash is not written again.
        if (!transcript ||
            (transcript->transcriptSHA256 && transcript->transcriptSHA256->sameBytes(*candidate.transcriptSHA256))) {
            continue;
        }
        Manifest hashed = recording.manifest;
        hashed.transcript->transcriptSHA256 = *candidate.transcriptSHA256;
        try {
            Archive::writeManifest(hashed, recording.dir);
        } catch (const ArchiveError& error) {
            Log::models.error("%{public}s: cannot record the transcript hash: %{public}s", candidate.id,
                              error.description());
            // One failed write does not stop the others. The scan's manifest stays without the new
            // hash, just like the one on disk.
            continue;
        }
        recording.manifest = std::move(hashed);
    }
}

void RefinePass::nameFolders(const Archive& folders, Scan& scan, const std::vector<RefineCandidate>& candidates,
                             const std::optional<std::set<std::string>>& ids, const ProgressReporter& reporter) {
    // Renames are gathered first so that the total is known before progress is reported; folders
    // that only need their recorded suffix corrected are handled at once, without progress.
    std::vector<std::string> renames;
    for (const RefineCandidate& candidate : candidates) {
        if (!chosen(ids, candidate.id)) continue;
        auto found = scan.find(candidate.id);
        if (found == scan.end()) continue;
        LocalRecording& recording = found->second;
        const Manifest& manifest = recording.manifest;
        // A summary counts only while it is current for the transcript; a title is enough by
        // itself.
        if (!manifest.title && !(candidate.summaryCurrent && manifest.summary)) continue;
        const FolderName name(recording);
        if (wantsRename(manifest, name)) {
            renames.push_back(candidate.id);
        } else if (!(name.current == name.wanted && manifest.recordedFolderSuffix() == name.current)) {
            // No rename happens; the recorded suffix follows the folder.
            recording = RefineExecutor::nameFolder(folders, recording);
        }
    }
    if (renames.empty()) return;
    const int total = static_cast<int>(renames.size());
    reporter({JobPhase::namingFolders, std::nullopt, 0, total, std::nullopt});
    for (int k = 0; k < total; ++k) {
        const std::string& id = renames[static_cast<std::size_t>(k)];
        auto found = scan.find(id);
        if (found == scan.end()) continue;
        reporter({JobPhase::namingFolders, id, k, total, std::nullopt});
        // The returned recording replaces the scan's entry, so later steps work with the result of
        // the naming.
        found->second = RefineExecutor::nameFolder(folders, found->second);
        reporter({JobPhase::namingFolders, std::nullopt, k + 1, total, std::nullopt});
    }
}

// Applies the same rename test as `nameFolders` but not its checks on `ids` and on a current
// summary, so true does not mean that a pass will rename the folder.
bool RefinePass::needsRename(const LocalRecording& recording) {
    return wantsRename(recording.manifest, FolderName(recording));
}

}  // namespace ruvel
