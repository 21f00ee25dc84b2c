#include "Archive/Archive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "Archive/ArchiveLayout.h"
#include "Archive/ArchiveWalk.h"
#include "Base/FileSystemError.h"
#include "Base/Log.h"
#include "Base/ParallelFor.h"
#include "Files/Atomic.h"
#include "Files/FileDescriptor.h"
#include "JSON/In.h"

namespace ruvel {

namespace fs = std::filesystem;

namespace {

// The bytes of the manifest at `path`, relative to the open folder `at`
// (AT_FDCWD: the working folder), checked as readWholeFile checks a document:
// opened without waiting, only a regular file (links followed) and only up to
// the manifest's bound. Read straight into a string with room for the JSON
// parser's padding, so that the bytes are not copied again.
std::string manifestBytes(int at, const char* path) {
    FileDescriptor file(::openat(at, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file) throw FileSystemError("open", errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw FileSystemError("fstat", errno);
    if (S_ISDIR(info.st_mode)) throw FileSystemError("read", EISDIR);
    if (!S_ISREG(info.st_mode)) throw FileSystemError("read", EINVAL);
    if (std::uint64_t(info.st_size) > Manifest::maxFileBytes) throw FileSystemError("read", EFBIG);
    // One byte more than the size tells a file that grew meanwhile.
    std::string bytes = json::In::buffer();
    bytes.reserve(std::size_t(info.st_size) + 1 + json::In::padding);
    bytes.resize(std::size_t(info.st_size) + 1);
    std::size_t length = 0;
    for (;;) {
        if (length == bytes.size()) {
            if (length > Manifest::maxFileBytes) throw FileSystemError("read", EFBIG);
            bytes.resize(std::min(2 * length, Manifest::maxFileBytes + 1));
        }
        const std::size_t count = readSome(file.get(), bytes.data() + length, bytes.size() - length);
        length += count;
        // A regular file that stops short of the room it was given has ended:
        // a manifest of the size fstat gave needs no second read to see EOF.
        if (count == 0 || length == std::size_t(info.st_size)) break;
    }
    bytes.resize(length);
    return bytes;
}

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

// The manifest at `path` relative to the open folder `at`, decoded and version-checked.
Manifest readManifestAt(int at, const char* path) {
    std::string bytes;
    try {
        bytes = manifestBytes(at, path);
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

bool fileHasSizeAt(int at, const char* path, std::uint64_t bytes) {
    struct stat info {};
    return ::fstatat(at, path, &info, 0) == 0 && S_ISREG(info.st_mode) && std::uint64_t(info.st_size) == bytes;
}

// A month folder, open so that its recording folders are read relative to it
// rather than through the whole path each time.
struct MonthFolder {
    std::string prefix;  // the folder's path and "/"
    OpenFolder folder;
};

using Recordings = decltype(ArchiveScan::recordings);

// One recording folder as read, before the scan's rules for broken and
// duplicate folders. The recording is made as an entry of the result map on
// the worker thread, so that the map takes it over without moving it again.
struct FolderRead {
    Recordings::node_type entry;
    std::optional<ArchiveError> error;
    fs::path brokenDir;
};

Recordings::node_type emptyEntry() {
    Recordings one;
    one.try_emplace(std::string());
    return one.extract(one.begin());
}

void readFolder(const MonthFolder& month, const std::string& name, FolderRead& read) {
    const int at = ::dirfd(month.folder.get());
    // The files' paths relative to the month folder, in one buffer per thread.
    thread_local std::string relative;
    relative.assign(name).append("/").append(Manifest::fileName);
    Recordings::node_type entry;
    try {
        Manifest manifest = readManifestAt(at, relative.c_str());
        entry = emptyEntry();
        entry.mapped().manifest = std::move(manifest);
    } catch (const ArchiveError& error) {
        read.error = error;
        read.brokenDir = month.prefix + name;
        return;
    }
    LocalRecording& recording = entry.mapped();
    entry.key() = recording.manifest.id.str();
    recording.dir = month.prefix + name;
    if (const auto& audio = recording.manifest.audio) {
        relative.resize(name.size() + 1);
        relative.append(audio->file.str());
        recording.filesMissing = !fileHasSizeAt(at, relative.c_str(), audio->bytes);
    }
    read.entry = std::move(entry);
}

void addFolder(FolderRead& read, ArchiveScan& scan) {
    if (read.error) {
        Log::archive.error("folder without a valid manifest (%s); its recording will be downloaded again",
                           read.error->description());
        scan.broken.push_back(std::move(read.brokenDir));
        return;
    }
    const auto added = scan.recordings.insert(std::move(read.entry));
    if (!added.inserted) {
        Log::archive.error("two folders claim recording %{public}s; ignoring the duplicate", added.node.key());
    }
}

}  // namespace

Archive::Archive(fs::path root, TimeZone timeZone, FileSystem files)
    : fileSystem(std::move(files)), root_(std::move(root)), timeZone_(std::move(timeZone)) {}

fs::path Archive::monthFolder(Timestamp startAt) const {
    return (root_ / ArchiveLayout::folderRelativePath(startAt, timeZone_, 1)).parent_path();
}

ArchiveScan Archive::scan() const {
    std::vector<MonthFolder> months;
    std::vector<std::pair<std::size_t, std::string>> folders;  // month and name
    for (auto& path : monthFolders(root_)) {
        OpenFolder folder = openFolder(path);
        if (!folder) continue;
        for (auto& name : subdirectoryNames(folder.get())) folders.emplace_back(months.size(), std::move(name));
        months.push_back({path.native() + "/", std::move(folder)});
    }
    // Reading and decoding the manifests dominates; the rules that depend on
    // order (duplicates, log lines) run afterwards in scan order.
    std::vector<FolderRead> reads(folders.size());
    parallelFor(folders.size(),
                [&](std::size_t i) { readFolder(months[folders[i].first], folders[i].second, reads[i]); });
    ArchiveScan scan;
    for (auto& read : reads) addFolder(read, scan);
    return scan;
}

Manifest Archive::readManifest(const fs::path& folder) {
    return readManifestAt(AT_FDCWD, (folder / Manifest::fileName).c_str());
}

bool Archive::fileHasSize(const fs::path& file, std::uint64_t bytes) {
    return fileHasSizeAt(AT_FDCWD, file.c_str(), bytes);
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
