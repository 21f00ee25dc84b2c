/*
 * Decides whether a recording folder should be renamed, and carries the rename out. needsRename
 * compares the suffix in the folder's name with the wanted one and the last written one;
 * nameFolder renames first, then reads the resulting name to decide what the manifest should
 * record. A failure at either step is logged and answered with the state reached so far.
 */
#include "Refine/FolderNaming.h"

#include "Archive/ArchiveLayout.h"
#include "Archive/FolderPaths.h"
#include "Base/Log.h"

namespace ruvel {

namespace {

// A path that ends in a separator has an empty filename(), so the separator is removed first.
std::string leafOf(const std::filesystem::path& folder) { return withoutTrailingSeparator(folder).filename(); }

std::optional<std::string> suffixOf(const std::string& leaf) {
    auto suffix = ArchiveLayout::suffix(leaf);
    return suffix ? std::optional<std::string>(*suffix) : std::nullopt;
}

}  // namespace

bool RefinePass::needsRename(const LocalRecording& recording) {
    const Manifest& manifest = recording.manifest;
    if (!manifest.title && !manifest.summary) return false;
    const std::string leaf = leafOf(recording.dir);
    if (!ArchiveLayout::isIdentity(ArchiveLayout::identity(leaf))) return false;
    auto current = suffixOf(leaf);
    auto wanted = manifest.wantedFolderSuffix();
    if (!current) return wanted.has_value();
    if (current == wanted) return false;
    auto written = manifest.writtenFolderSuffix();
    // With "Old" on the folder and "New" wanted, this is true if "Old" was the last suffix
    // written, and false if the user typed it.
    return written && *written == *current;
}

LocalRecording RefineExecutor::nameFolder(const Archive& archive, const LocalRecording& recording) {
    const Manifest& manifest = recording.manifest;
    auto title = manifest.displayTitle();
    if (!title) return recording;

    std::filesystem::path folder;
    try {
        folder = archive.nameFolder(recording.dir, *title, manifest.writtenFolderSuffix());
    } catch (const std::exception& error) {
        Log::archive.error("%{public}s: folder not renamed (%{public}s); tried again next pass", manifest.id,
                           ArchiveError::wrap(error, "rename").description());
        return recording;
    }

    LocalRecording named = recording;
    named.dir = folder;
    const bool moved = folder != recording.dir;
    if (moved) Log::archive.info("%{public}s: folder renamed to the name in use", manifest.id);

    auto current = suffixOf(leafOf(folder));
    // Stays empty when the folder moved but does not carry the wanted suffix; that empty value is
    // then what gets recorded.
    std::optional<std::string> toRecord;
    if (current == manifest.wantedFolderSuffix()) {
        toRecord = current;
    } else if (!moved) {
        return named;
    }
    if (manifest.recordedFolderSuffix() == toRecord) return named;

    Manifest recorded = manifest;
    recorded.recordFolderSuffix(toRecord);
    try {
        // After a move the old path no longer exists, so the manifest goes to the new folder.
        Archive::writeManifest(recorded, folder);
    } catch (const std::exception& error) {
        Log::archive.error("%{public}s: cannot record the folder name: %{public}s", manifest.id,
                           ArchiveError::wrap(error, "write").description());
        return named;
    }
    named.manifest = std::move(recorded);
    return named;
}

}  // namespace ruvel
