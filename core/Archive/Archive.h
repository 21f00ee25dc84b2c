#pragma once
// The recording archive: a tree root/YYYY/MM/<leaf> of recording folders, each
// described by its ".manifest.json". There is no index and no lock: a scan
// reads the disk afresh, and new folder names are claimed only by steps that
// fail when the name exists. Every failure is an ArchiveError.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Archive/ArchiveError.h"
#include "Archive/ArchiveFileSystem.h"
#include "Archive/ArchiveScan.h"
#include "Archive/Manifest.h"
#include "Archive/Trash.h"
#include "Time/TimeZone.h"
#include "Time/Timestamp.h"

namespace ruvel {

class Archive {
public:
    using FileSystem = ArchiveFileSystem;

    // The folder a recording belongs in, and whether nothing exists there yet.
    struct FolderChoice {
        std::filesystem::path folder;
        bool free = false;
    };

    Archive(std::filesystem::path root, TimeZone timeZone, FileSystem seam = FileSystem::live());

    const std::filesystem::path& root() const { return root_; }
    const TimeZone& timeZone() const { return timeZone_; }
    // The one field a caller may replace, to run against another file system.
    FileSystem fileSystem;

    // Every recording folder under the root. Broken folders and duplicate ids
    // are logged and the scan goes on; a year or month folder that cannot be
    // listed fails the whole scan ("readdir failed: ...").
    ArchiveScan scan() const;
    // Reads, decodes and version-checks a folder's manifest.
    static Manifest readManifest(const std::filesystem::path& folder);
    // A regular file (links followed) of exactly `bytes` bytes.
    static bool fileHasSize(const std::filesystem::path& file, std::uint64_t bytes);

    // Reads the disk, changes nothing. A folder of the same identity is taken
    // over only when its manifest is missing and the recording has no folder.
    FolderChoice choice(std::string_view id, Timestamp startAt,
                        const std::optional<std::filesystem::path>& current) const;
    std::filesystem::path folder(std::string_view id, Timestamp startAt,
                                 const std::optional<std::filesystem::path>& current) const {
        return choice(id, startAt, current).folder;
    }

    // Creates a new recording's folder with its manifest inside; the folder
    // appears under its final name only complete, staged as ".<id>.new".
    std::filesystem::path createFolder(const Manifest& manifest) const;
    // Leftover staging folders by recording id.
    std::map<std::string, std::filesystem::path> stagingFolders() const;
    // The recording's folder, existing on return: kept, created, or moved
    // (with its title suffix) when the start time names another place.
    std::filesystem::path ensureFolder(std::string_view id, Timestamp startAt,
                                       const std::optional<std::filesystem::path>& current) const;
    // Gives a folder its title suffix; a suffix the user typed (one that is
    // not `written`) and a folder not named by the program stay as they are.
    std::filesystem::path nameFolder(const std::filesystem::path& folder, std::string_view title,
                                     const std::optional<std::string>& written) const;

    // Replaces a folder's manifest atomically ("write failed: ...").
    static void writeManifest(const Manifest& manifest, const std::filesystem::path& folder);
    // Moves a recording's whole folder into the trash ("trash failed: ...").
    static void trash(const LocalRecording& recording, const Trash& trash);
    // Removes what writers killed before their rename left in a recording's
    // folder: files named as Atomic's temporaries (the transport's
    // ".<name>.part.tmp-XXXXXXXX" among them), nothing of another name, no
    // folder or link. The folder of a recording in progress (recorded here,
    // no audio yet) is left alone. Only for callers holding the sync lock,
    // under which no other writer works in a recording's folder. Never fails;
    // returns how many files went.
    static std::size_t removeStaleTemporaries(const LocalRecording& recording);

private:
    std::filesystem::path monthFolder(Timestamp startAt) const;

    std::filesystem::path root_;
    TimeZone timeZone_;
};

}  // namespace ruvel
