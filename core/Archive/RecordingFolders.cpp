/*
 * Creates, moves and renames recording folders inside their month folders, and finds the staging
 * folders left there. createFolder() prepares a staging folder with its manifest and then renames
 * it to the first free identity. ensureFolder() follows choice(), and nameFolder() changes only
 * the suffix behind the identity. The result of the rename or mkdir itself settles whether a name
 * was free: the first two then try again, while nameFolder() fails.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "Archive/Archive.h"
#include "Archive/ArchiveLayout.h"
#include "Archive/ArchiveWalk.h"
#include "Archive/FolderPaths.h"
#include "Archive/TitleText.h"
#include "Base/Log.h"
#include "Base/ScopeExit.h"
#include "Base/Text.h"
#include "Files/Atomic.h"
#include "Files/FolderListing.h"

namespace ruvel {

namespace fs = std::filesystem;

namespace {

// Choosing again after a name was taken meanwhile ends long before this,
// unless the month folder cannot be listed and every choice looks free.
constexpr int maxChoices = 1000;

// POSIX lets a rename onto a folder with contents report either code; mkdir reports EEXIST.
bool isTaken(int code) { return code == EEXIST || code == ENOTEMPTY; }

ArchiveError failure(const std::string& operation, int code) {
    return ArchiveError::fileSystem(FileSystemError(operation, code));
}

// Creates a month folder with its year; a failure is reported under the name
// of the operation it serves.
void createMonthFolder(const fs::path& month, const std::string& operation) {
    // Cancelled passes through unchanged, ahead of the general handler, so that a cancellation is
    // not reported as a failed mkdir or rename.
    try {
        createFolders(month);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        if (auto code = posixCode(error)) throw failure(operation, *code);
        throw ArchiveError::io(operation + " failed");
    }
}

int mkdirCode(const fs::path& folder) { return ::mkdir(folder.c_str(), 0777) == 0 ? 0 : errno; }

int plainRename(const fs::path& source, const fs::path& target) {
    return ::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
}

std::string identityOf(Timestamp startAt, const TimeZone& zone, std::int64_t n) {
    return fs::path(ArchiveLayout::folderRelativePath(startAt, zone, n)).filename();
}

}  // namespace

fs::path Archive::createFolder(const Manifest& manifest) const {
    fs::path month = monthFolder(manifest.startAt);
    fs::path staging = month / ArchiveLayout::stagingName(manifest.id);
    createMonthFolder(month, "mkdir");
    // A staging folder already there for this id fails here with EEXIST. The clean-up below is not
    // yet armed at this point, so the existing folder is not deleted.
    if (int code = mkdirCode(staging); code != 0) throw failure("mkdir", code);

    // Nothing of a failed creation stays behind under the staging name.
    ScopeExit removeStaging([&] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    });
    fs::path target;
    // The manifest is written before the folder gets its final name, so an exclusive rename shows
    // the recording with its manifest already inside.
    writeManifest(manifest, staging);
    std::set<std::string, std::less<>> identities;
    // Names are reduced to their identity, so a folder with a title suffix still occupies its
    // number. With the identities for n = 1 and n = 2 present, the loop first tries n = 3.
    for (const auto& name : fileSystem.names(month)) identities.emplace(ArchiveLayout::identity(name));
    for (std::int64_t n = 1;; ++n) {
        std::string identity = identityOf(manifest.startAt, timeZone_, n);
        if (identities.count(identity) != 0) continue;
        target = month / identity;
        int code = fileSystem.renameExclusive(staging, target);
        // Without an exclusive rename, mkdir claims the name instead, as it fails when anything is
        // already there. Only then is the manifest moved into the claimed folder.
        if (cannotRenameExclusively(code)) {
            if (int made = mkdirCode(target); made != 0) {
                if (isTaken(made)) continue;
                throw failure("mkdir", made);
            }
            if (int moved = plainRename(staging / Manifest::fileName, target / Manifest::fileName); moved != 0) {
                ::rmdir(target.c_str());
                // The claimed folder is removed first, so that the name does not stay occupied.
                // The code was kept in `moved`, since rmdir may change errno.
                throw failure("rename", moved);
            }
            ::rmdir(staging.c_str());
            break;
        }
        // Another writer took the name after the listing: go on with the next number.
        if (isTaken(code)) continue;
        if (code != 0) throw failure("rename", code);
        break;
    }
    removeStaging.dismiss();
    try {
        // The sync makes the new directory entry last through a crash. The folder already has its
        // final name, so a failure here is thrown with the folder left in place.
        Atomic::syncFile(month);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        throw ArchiveError::wrap(error, "fsync");
    }
    return target;
}

std::size_t Archive::removeStaleTemporaries(const LocalRecording& recording) {
    // The recorder writes into this folder without the sync lock.
    if (recording.manifest.isRecordedHere() && !recording.manifest.audio) return 0;
    const std::size_t removed = removeFilesNamed(recording.dir, &Atomic::isTemporaryName);
    if (removed > 0) {
        Log::archive.info("%{public}s: removed %{public}ld temporary files left by an interrupted write",
                          recording.manifest.id.str(), static_cast<long>(removed));
    }
    return removed;
}

std::map<std::string, fs::path> Archive::stagingFolders() const {
    std::map<std::string, fs::path> found;
    for (const auto& month : monthFolders(root_)) {
        for (const auto& name : fileSystem.names(month)) {
            if (name.size() < 4 || name.front() != '.' || name.compare(name.size() - 4, 4, ".new") != 0) continue;
            // The id stands between the leading dot and ".new": ".abc.new" has 8 characters, so 3
            // are taken from position 1, giving "abc". A bare ".new" is listed under an empty id.
            // If two months hold the same id, the one visited later replaces the earlier.
            std::string id = name.size() > 5 ? name.substr(1, name.size() - 5) : std::string();
            found[id] = month / name;
        }
    }
    return found;
}

fs::path Archive::ensureFolder(std::string_view id, Timestamp startAt, const std::optional<fs::path>& current) const {
    for (int attempt = 0; attempt < maxChoices; ++attempt) {
        FolderChoice chosen = choice(id, startAt, current);
        // A choice that is not free is returned as it stands, with nothing created or moved.
        if (!chosen.free) return chosen.folder;
        const fs::path& target = chosen.folder;
        // A current folder that has vanished is not an error: a new one is made in its place.
        bool move = current && pathExists(*current);
        std::string operation = move ? "rename" : "mkdir";
        createMonthFolder(target.parent_path(), operation);

        int code = 0;
        if (move) {
            code = fileSystem.renameExclusive(*current, target);
            // A plain rename would silently replace an empty folder, so an existing target is
            // looked for first and reported as taken.
            if (cannotRenameExclusively(code)) code = pathExists(target) ? EEXIST : plainRename(*current, target);
        } else {
            code = mkdirCode(target);
        }
        if (code == 0) {
            if (move) Log::archive.info("%{public}s: folder moved to match the start time", id);
            return target;
        }
        // Only a taken name leads to another round, where choice() looks afresh; other errors end
        // the attempt at once.
        if (!isTaken(code)) throw failure(operation, code);
    }
    throw failure(current && pathExists(*current) ? "rename" : "mkdir", EEXIST);
}

fs::path Archive::nameFolder(const fs::path& given, std::string_view title,
                             const std::optional<std::string>& written) const {
    fs::path folder = withoutTrailingSeparator(given);
    std::string leaf = folder.filename();
    std::string_view identity = ArchiveLayout::identity(leaf);
    // A folder whose name does not begin with a valid identity is left under its own name. Like
    // the other early returns, this gives back the path exactly as passed, trailing separator
    // included.
    if (!ArchiveLayout::isIdentity(identity)) return given;

    std::optional<std::string_view> present = ArchiveLayout::suffix(leaf);
    std::string safe = TitleText::folderSafe(title);
    std::optional<std::string_view> wanted;
    // `wanted` only views `safe`, which must therefore outlive it. A title with nothing usable
    // leaves `wanted` absent, which asks for the suffix to be removed.
    if (!safe.empty()) wanted = safe;

    if (!wanted && !present) return given;
    // Suffixes compare as text, as the manifest stores them: a folder name may
    // hold another normalisation form than the title it was made from.
    if (present) {
        if (wanted && canonicallyEqual(*wanted, *present)) return given;
        // Only the suffix the program wrote last may be replaced or removed.
        if (!written || !canonicallyEqual(*written, *present)) return given;
    }

    fs::path target = folder.parent_path() / ArchiveLayout::leaf(identity, wanted);
    // On a file system that ignores case or normalisation, the new name may already lead to this
    // very folder. That is no conflict, but an exclusive rename could report it as one, hence the
    // plain rename below.
    bool sameFolder = sameFile(target, folder);
    if (pathExists(target) && !sameFolder) throw ArchiveError::io("rename failed: the new folder name is taken");

    int code = sameFolder ? plainRename(folder, target) : fileSystem.renameExclusive(folder, target);
    // Here the existence check above stands in for the exclusive rename.
    if (cannotRenameExclusively(code)) code = plainRename(folder, target);
    if (isTaken(code)) throw ArchiveError::io("rename failed: the new folder name is taken");
    if (code != 0) throw failure("rename", code);
    return target;
}

}  // namespace ruvel
