#include "Record/RecordingStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <system_error>

#include "Archive/Sha256File.h"
#include "Audio/AudioCutError.h"
#include "Audio/OggOpus.h"
#include "Base/Log.h"
#include "Base/UUID.h"
#include "Files/FileAccess.h"
#include "Record/MovieLength.h"

namespace ruvel {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t samplesPerSecond = 48000;

// The recording's manifest, once it shows the folder is this recording made here.
Manifest ownManifest(const ActiveRecording& recording) {
    Manifest manifest = Archive::readManifest(recording.dir);
    if (!(manifest.id == recording.id) || !manifest.isRecordedHere()) {
        throw ArchiveError::io(std::string(RecordingStore::notRecordedHere));
    }
    return manifest;
}

// What stands at `path` in the recording's folder, a link not followed: its
// status when it is a regular file, none when nothing is there. Anything
// else (a link, FIFO, device, socket or folder) is logged and taken as
// missing, so nothing outside the folder is ever read, synced or renamed.
std::optional<struct stat> regularFile(const ActiveRecording& recording, const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw ArchiveError::fileSystem(FileSystemError("stat", errno));
    }
    if (S_ISREG(info.st_mode)) return info;
    Log::record.error("%{public}s: %{public}s is not a regular file; ignored", recording.id, path.filename().string());
    return std::nullopt;
}

// Gives a part file its final name, on the disk first; nothing to do
// without a part file. It is opened without following a link or waiting on
// a FIFO, should one have taken its place since it was looked at.
void settle(const ActiveRecording& recording, const fs::path& part, const fs::path& final) {
    if (!regularFile(recording, part)) return;
    try {
        struct stat info {};
        const FileDescriptor file = openRegularFile(part, info, Links::refuse);
        if (::fsync(file.get()) != 0) throw FileSystemError("fsync", errno);
        if (::rename(part.c_str(), final.c_str()) != 0) throw FileSystemError("rename", errno);
    } catch (const std::exception& error) {
        throw ArchiveError::wrap(error, "rename");
    }
}

// The samples of the packets less the pre-skip, in whole ms; `io` notOpus
// when the bytes are no Ogg Opus stream.
std::uint64_t opusLength(std::span<const std::uint8_t> bytes) {
    OggOpus::Stream stream;
    try {
        stream = OggOpus::parse(bytes);
    } catch (const AudioCutError&) {
        throw ArchiveError::io(std::string(RecordingStore::notOpus));
    }
    std::int64_t samples = 0;
    for (const OggOpus::Packet& packet : stream.packets) samples += packet.samples;
    if (stream.head.size() >= 12) samples -= stream.head[10] | stream.head[11] << 8;
    if (samples <= 0) return 0;
    return static_cast<std::uint64_t>(samples) * 1000 / samplesPerSecond;
}

// The settled audio, mapped without following a link; none when there is
// none. What cannot be read fails, so the recording stays for a later attempt.
std::optional<MappedFile> mapAudio(const fs::path& audio) {
    try {
        return std::optional<MappedFile>(std::in_place, audio, Links::refuse);
    } catch (const FileSystemError& error) {
        if (error.code() == ENOENT) return std::nullopt;
        throw ArchiveError::wrap(error, "read");
    }
}

// The length of the settled audio. A small file that is no Ogg Opus stream
// (the header pages cut) holds nothing and measures 0; a larger one fails,
// so the recording stays for a later attempt.
std::uint64_t audioLength(std::span<const std::uint8_t> audio) {
    try {
        return opusLength(audio);
    } catch (const ArchiveError&) {
        if (audio.size() > RecordingStore::maxHeaderBytes) throw;
        return 0;
    }
}

// What becomes of the movie an unfinished recording left, decided as a stop
// decides it from what its writer says, with the movie's length read back
// from the file that finish settles: the part, else one settled before. A
// movie that ended early then plays no longer than it is. One that holds no
// whole fragment, or cannot be read, is dropped as a stop drops a movie
// without pictures: a page that loaded it could play none of the sound.
VideoFinish leftMovie(const ActiveRecording& recording) {
    for (const fs::path& file : {recording.videoPart(), recording.dir / RecordingStore::videoFile}) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0) continue;
        // No regular file is read: the finish ignores it, and no video is stored.
        if (!S_ISREG(info.st_mode)) return VideoFinish::keep(std::nullopt);
        return VideoFinish::of(readMovieLength(file));
    }
    return VideoFinish::drop();
}

}  // namespace

RecordingLeftovers RecordingLeftovers::excluding(const std::set<std::string>& ids) const {
    RecordingLeftovers kept;
    for (const auto& recording : recordings) {
        if (!ids.contains(recording.id)) kept.recordings.push_back(recording);
    }
    for (const auto& [id, location] : staging) {
        if (!ids.contains(id)) kept.staging.emplace(id, location);
    }
    return kept;
}

std::set<std::string> RecordingLeftovers::ids() const {
    std::set<std::string> all;
    for (const auto& recording : recordings) all.insert(recording.id);
    for (const auto& entry : staging) all.insert(entry.first);
    return all;
}

std::string RecordingStore::newID() {
    std::string hex = randomUUIDString();
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    return "local-" + hex;
}

ActiveRecording RecordingStore::begin(const std::string& id, Timestamp at) const {
    Manifest manifest = Manifest::fresh(id, "", at, 0, at);
    manifest.origin = CanonicalText(Manifest::localOrigin);
    const fs::path dir = archive.createFolder(manifest);
    Log::record.info("%{public}s: recording started", id);
    return {id, dir, at};
}

RecordingFinish RecordingStore::finish(const ActiveRecording& recording, const VideoFinish& video, Timestamp at) const {
    Manifest manifest = ownManifest(recording);
    if (manifest.audio) return RecordingFinish::stored({recording.dir, std::move(manifest), false});

    const fs::path audio = recording.dir / audioFile;
    settle(recording, recording.audioPart(), audio);
    // Length, size and digest all come from this one opening of the file.
    const std::optional<MappedFile> sound = mapAudio(audio);
    const std::uint64_t audioMs = sound ? audioLength(sound->bytes()) : 0;
    if (audioMs < minimumDurationMs) {
        Log::record.info("%{public}s: shorter than the minimum; discarded", recording.id);
        discard(recording);
        return RecordingFinish::discarded();
    }

    const fs::path movie = recording.dir / videoFile;
    const auto* keep = std::get_if<VideoFinish::Keep>(&video.value);
    if (keep) {
        settle(recording, recording.videoPart(), movie);
    } else {
        ::unlink(recording.videoPart().c_str());
        ::unlink(movie.c_str());
    }

    const std::span<const std::uint8_t> bytes = sound->bytes();
    manifest.audio = AudioEntry{std::string(audioFile), bytes.size(), std::nullopt,
                                sha256Hex({reinterpret_cast<const char*>(bytes.data()), bytes.size()})};
    manifest.durationMs = audioMs;
    if (const auto info = regularFile(recording, movie)) {
        const std::uint64_t videoMs = keep && keep->durationMs ? std::min(*keep->durationMs, audioMs) : audioMs;
        manifest.video = VideoEntry{std::string(videoFile), static_cast<std::uint64_t>(info->st_size), videoMs};
    }
    manifest.lastChangedAt = at;
    Archive::writeManifest(manifest, recording.dir);
    Log::record.info("%{public}s: recording stored (%{private}llu s, video: %{bool,public}d)", recording.id,
                     audioMs / 1000, manifest.video.has_value());
    return RecordingFinish::stored({recording.dir, std::move(manifest), false});
}

void RecordingStore::discard(const ActiveRecording& recording) const {
    ownManifest(recording);
    // remove_all deletes links, never what they point to.
    std::error_code failure;
    fs::remove_all(recording.dir, failure);
    if (failure) throw ArchiveError::wrap(std::system_error(failure), "remove");
}

RecordingLeftovers RecordingStore::leftovers() const {
    RecordingLeftovers found;
    for (const auto& [id, scanned] : archive.scan().recordings) {
        const Manifest& manifest = scanned.manifest;
        if (manifest.isRecordedHere() && !manifest.audio) {
            found.recordings.push_back({std::string(manifest.id), scanned.dir, manifest.startAt});
        }
    }
    std::sort(found.recordings.begin(), found.recordings.end(),
              [](const ActiveRecording& a, const ActiveRecording& b) { return a.id < b.id; });
    found.staging = archive.stagingFolders();
    return found;
}

std::map<std::string, RecordingFinish> RecordingStore::recover(const RecordingLeftovers& leftovers,
                                                               Timestamp at) const {
    std::map<std::string, RecordingFinish> results;
    for (const ActiveRecording& recording : leftovers.recordings) {
        try {
            results.insert_or_assign(recording.id, finish(recording, leftMovie(recording), at));
            Log::record.info("%{public}s: recovered after a crash", recording.id);
        } catch (const Error& error) {
            Log::record.error("%{public}s: cannot recover (%{public}s)", recording.id, error.description());
        }
    }
    for (const auto& [id, staging] : leftovers.staging) {
        std::error_code failure;
        fs::remove_all(staging, failure);
        if (failure) {
            Log::record.error("%{public}s: cannot remove an unfinished begin", id);
        } else {
            Log::record.info("%{public}s: unfinished begin removed after a crash", id);
        }
    }
    return results;
}

std::uint64_t RecordingStore::durationMs(const fs::path& opusFile) {
    std::optional<MappedFile> mapped;
    try {
        mapped.emplace(opusFile);
    } catch (const std::exception& error) {
        throw ArchiveError::wrap(error, "read");
    }
    return opusLength(mapped->bytes());
}

}  // namespace ruvel
