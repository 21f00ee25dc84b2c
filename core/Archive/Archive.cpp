#include "Archive/Archive.h"

#include <sys/stat.h>

#include <cerrno>

#include "Archive/ArchiveLayout.h"
#include "Archive/ArchiveWalk.h"
#include "Base/ParallelFor.h"
#include "Files/Atomic.h"
#include "Files/FileAccess.h"
#include "JSON/In.h"
#include "Base/Log.h"

namespace ruvel {

namespace fs = std::filesystem;

namespace {

Manifest decodeManifest(std::string bytes) {
    const bool empty = bytes.empty();
    std::optional<json::In> document;
    try {
        document = json::In::parse(std::move(bytes));
    } catch (const json::DecodingError&) {
        throw ArchiveError::unparsableManifest(empty ? "truncated" : "syntax error");
    }
    try {
        return document->decode<Manifest>();
    } catch (const json::DecodingError&) {
        throw ArchiveError::unparsableManifest("unexpected data");
    }
}

// One recording folder as read, before the scan's rules for broken and duplicate folders.
struct FolderRead {
    std::optional<Manifest> manifest;
    std::optional<ArchiveError> error;
    bool filesMissing = false;
};

FolderRead readFolder(const fs::path& folder) {
    FolderRead read;
    try {
        read.manifest = Archive::readManifest(folder);
    } catch (const ArchiveError& error) {
        read.error = error;
        return read;
    }
    const auto& audio = read.manifest->audio;
    read.filesMissing = audio && !Archive::fileHasSize(folder / audio->file.str(), audio->bytes);
    return read;
}

void addFolder(const fs::path& folder, FolderRead read, ArchiveScan& scan) {
    if (read.error) {
        Log::archive.error("folder without a valid manifest (%s); its recording will be downloaded again",
                           read.error->description());
        scan.broken.push_back(folder);
        return;
    }
    if (scan.recordings.count(read.manifest->id) != 0) {
        Log::archive.error("two folders claim recording %{public}s; ignoring the duplicate", read.manifest->id.str());
        return;
    }
    std::string id = read.manifest->id;
    scan.recordings.emplace(std::move(id), LocalRecording{folder, std::move(*read.manifest), read.filesMissing});
}

}  // namespace

Archive::Archive(fs::path root, TimeZone timeZone, FileSystem files)
    : fileSystem(std::move(files)), root_(std::move(root)), timeZone_(std::move(timeZone)) {}

fs::path Archive::monthFolder(Timestamp startAt) const {
    return (root_ / ArchiveLayout::folderRelativePath(startAt, timeZone_, 1)).parent_path();
}

ArchiveScan Archive::scan() const {
    std::vector<fs::path> folders;
    for (const auto& month : monthFolders(root_)) {
        for (auto& folder : subdirectories(month)) folders.push_back(std::move(folder));
    }
    // Reading and decoding the manifests dominates; the rules that depend on
    // order (duplicates, log lines) run afterwards in scan order.
    std::vector<FolderRead> reads(folders.size());
    parallelFor(folders.size(), [&](std::size_t i) { reads[i] = readFolder(folders[i]); });
    ArchiveScan scan;
    for (std::size_t i = 0; i < folders.size(); ++i) addFolder(folders[i], std::move(reads[i]), scan);
    return scan;
}

Manifest Archive::readManifest(const fs::path& folder) {
    std::string bytes;
    try {
        bytes = readWholeFile(folder / Manifest::fileName, Manifest::maxFileBytes);
    } catch (const FileSystemError& error) {
        if (error.code() == ENOENT) throw ArchiveError::missingManifest();
        throw ArchiveError::fileSystem(FileSystemError("read", error.code()));
    }
    Manifest manifest = decodeManifest(std::move(bytes));
    if (manifest.schemaVersion != Manifest::currentSchemaVersion) {
        throw ArchiveError::unsupportedSchema(manifest.schemaVersion);
    }
    return manifest;
}

bool Archive::fileHasSize(const fs::path& file, std::uint64_t bytes) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && std::uint64_t(info.st_size) == bytes;
}

void Archive::writeManifest(const Manifest& manifest, const fs::path& folder) {
    try {
        Atomic::write(manifest.encoded(), folder / Manifest::fileName);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        throw ArchiveError::wrap(error, "write");
    }
}

void Archive::trash(const LocalRecording& recording, const Trash& trash) {
    try {
        trash.move(recording.dir);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        throw ArchiveError::wrap(error, "trash");
    }
}

}  // namespace ruvel
