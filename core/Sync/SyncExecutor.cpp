/*
 * Carries one recording through a sync on a private copy of its manifest. Whether audio is needed
 * is settled once from the local files; then the detail is fetched, the folder placed, the audio
 * downloaded if required and the manifest written last. An expired storage link sends the flow
 * back once for a fresh detail, and a 404 ends it early as a removal. A failure on the way leaves
 * the manifest on disk as it was, so the next run starts from the old state.
 */
#include "Sync/SyncExecutor.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Archive/Sha256File.h"
#include "Base/Log.h"
#include "Files/Atomic.h"

namespace ruvel {

namespace fs = std::filesystem;

namespace {

// Name, start, duration and serial number as the manifest holds them.
struct Listed {
    CanonicalText name;
    Timestamp startAt;
    std::uint64_t durationMs = 0;
    std::optional<CanonicalText> serialNumber;

    // Copies the values, so later edits to the manifest do not alter what matches compares
    // against.
    explicit Listed(const Manifest& manifest)
        : name(manifest.name),
          startAt(manifest.startAt),
          durationMs(manifest.durationMs),
          serialNumber(manifest.serialNumber) {}

    bool matches(const RecordingDetail& detail) const {
        // Equal presence is tested first, so the detail's serial number is dereferenced only when
        // both exist; two absent ones count as the same.
        const bool sameSerial = serialNumber.has_value() == detail.serialNumber.has_value() &&
                                (!serialNumber || *serialNumber == *detail.serialNumber);
        return name == detail.name && startAt == detail.startAt && durationMs == detail.duration && sameSerial;
    }
};

void copyListed(Manifest& manifest, const RecordingDetail& detail) {
    manifest.name = detail.name;
    manifest.startAt = detail.startAt;
    manifest.durationMs = detail.duration;
    if (detail.serialNumber) {
        manifest.serialNumber = CanonicalText(*detail.serialNumber);
    } else {
        manifest.serialNumber.reset();
    }
}

// Runs the cheap tests first and hashes only when verify is set. With 1000 bytes in the manifest
// and 900 on disk, the audio is fetched without reading the file.
bool audioNeeded(const std::string& id, const Manifest& manifest, const std::optional<fs::path>& folder,
                 bool forceAudio, bool verify) {
    if (forceAudio || !folder || !manifest.audio) return true;
    const fs::path file = *folder / manifest.audio->file.str();
    if (!Archive::fileHasSize(file, manifest.audio->bytes)) return true;
    if (!verify) return false;
    // Stays false when hashing throws, which leads to a new download.
    bool matches = false;
    try {
        matches = manifest.audio->sha256.sameBytes(sha256File(file));
    } catch (const Error&) {
        // Unreadable audio is treated as damaged: it is fetched again.
    }
    if (!matches) Log::sync.error("%{public}s: local audio does not match its checksum; downloading again", id);
    return !matches;
}

}  // namespace

SyncExecutor::Result SyncExecutor::syncRecording(const RecordingSummary& summary,
                                                 const std::optional<LocalRecording>& local, bool forceAudio,
                                                 bool verify, std::stop_token stop) const {
    try {
        return perform(summary, local, forceAudio, verify, stop);
    } catch (const Cancelled&) {
        // Handled ahead of the general case so a cancellation keeps its type and is not recorded
        // as a failed recording.
        throw Cancelled();
    } catch (const std::exception& error) {
        throw SyncExecutionError::wrap(error);
    }
}

SyncExecutor::Result SyncExecutor::perform(const RecordingSummary& summary, const std::optional<LocalRecording>& local,
                                           bool forceAudio, bool verify, std::stop_token stop) const {
    const std::string& id = summary.id;
    Manifest manifest =
        local ? local->manifest : Manifest::fresh(id, summary.name, summary.startAt, summary.duration, now_);
    const Listed remembered(manifest);
    // Remembers an earlier removal mark, so a repeated 404 keeps the first removal time instead of
    // moving it to this run.
    const bool wasMarked = manifest.removedFromCloudAt.has_value();
    std::optional<fs::path> folder;
    if (local) folder = local->dir;
    bool changed = !local;
    // Decided before the loop, against the folder as it was archived; the second round after an
    // expired link reuses the answer.
    const bool needsAudio = audioNeeded(id, manifest, folder, forceAudio, verify);

    // Dereferences folder, so it may be called only after the folder has been placed.
    auto written = [&](bool outcomeChanged) {
        Archive::writeManifest(manifest, *folder);
        return Result{RecordingOutcome::synced(outcomeChanged), LocalRecording{*folder, manifest, false}};
    };

    bool fetchedAgain = false;
    // Runs at most twice: the only continue sets fetchedAgain, and with that set a second expired
    // link is thrown on.
    for (;;) {
        PlaudClient::Detail detail;
        try {
            detail = client_.detail(id, stop);
        } catch (const PlaudError& error) {
            if (error.kind() != PlaudError::Kind::notFound) throw;
            Log::sync.info("%{public}s: detail returned 404; treating as removed from the cloud", id);
            // Nothing is archived, so there is no manifest to mark and no local state to return.
            if (!folder) return {RecordingOutcome::removedInCloud(), std::nullopt};
            if (!wasMarked) {
                manifest.removedFromCloudAt = now_;
                Archive::writeManifest(manifest, *folder);
            }
            return {RecordingOutcome::removedInCloud(), LocalRecording{*folder, manifest, false}};
        }

        const fs::path placed = archive_.ensureFolder(id, detail.detail.startAt, folder);
        // Paths are compared in normal form, so a/./b against a/b is no move. A real move counts
        // as a change even if the listed values are equal.
        if (local && folder->lexically_normal() != placed.lexically_normal()) changed = true;
        folder = placed;
        // A folder taken over or kept may hold what an interrupted sync left.
        if (!fetchedAgain) Archive::removeStaleTemporaries(LocalRecording{placed, manifest, false});

        const auto& link = detail.detail.presignedURL;
        // A missing link is no failure: the code goes on to write the manifest, with its audio
        // entry left as it was.
        if (needsAudio && (!link || link->empty())) Log::sync.info("%{public}s: no audio available yet", id);
        if (needsAudio && link && !link->empty()) {
            try {
                // The entry is assigned only when the download returns, so a throw leaves the
                // previous one for the next attempt.
                manifest.audio = downloadAudio(id, *link, *folder, manifest.audio, stop);
            } catch (const PlaudError& error) {
                if (error.kind() != PlaudError::Kind::linkExpired || fetchedAgain) throw;
                Log::sync.info("%{public}s: storage link expired; fetching detail again (request id %{public}s)", id,
                               detail.requestID.value_or("-"));
                fetchedAgain = true;
                continue;
            }
            if (!remembered.matches(detail.detail)) copyListed(manifest, detail.detail);
            manifest.removedFromCloudAt.reset();
            manifest.lastCheckedAt = now_;
            manifest.lastChangedAt = now_;
            return written(true);
        }

        if (!remembered.matches(detail.detail)) {
            copyListed(manifest, detail.detail);
            changed = true;
        }
        // The detail was found, so an older removal mark no longer holds. Clearing it does not by
        // itself count as a change.
        manifest.removedFromCloudAt.reset();
        manifest.lastCheckedAt = now_;
        if (changed) manifest.lastChangedAt = now_;
        return written(changed);
    }
}

// Downloads into a hidden part file in the target folder, so the rename stays on one file system
// and replaces the old audio in one step.
AudioEntry SyncExecutor::downloadAudio(const std::string& id, const std::string& link, const fs::path& folder,
                                       const std::optional<AudioEntry>& previous, std::stop_token stop) const {
    const std::optional<std::string> linkExtension = AudioFormat::fileExtensionFromURL(link);
    // An extension of mp3 in the link gives .audio.mp3.part; without one the name is
    // .audio.download.part.
    const fs::path part = folder / (".audio." + linkExtension.value_or("download") + ".part");
    const AudioDownload download = client_.downloadAudio(link, part, stop);

    // The link's extension wins, then the content type's; with neither the file becomes audio.bin.
    std::optional<std::string> extension = linkExtension;
    if (!extension && download.contentType)
        extension = AudioFormat::fileExtensionFromContentType(*download.contentType);
    const std::string finalName = "audio." + extension.value_or("bin");

    if (::rename(part.c_str(), (folder / finalName).c_str()) != 0) {
        // Saved at once, because unlink may overwrite errno.
        const int code = errno;
        ::unlink(part.c_str());
        throw ArchiveError::fileSystem(FileSystemError("rename", code));
    }
    // The old file goes only after the new one is in place. If audio.mp3 is followed by audio.ogg
    // it is removed here; under an equal name the rename already replaced it. A failed removal
    // does not fail the sync.
    if (previous && previous->file.str() != finalName) {
        std::error_code ignored;
        fs::remove(folder / previous->file.str(), ignored);
    }
    // A rename changes the directory, so the folder is synced before perform writes the manifest
    // that names the file.
    Atomic::syncFile(folder);
    Log::sync.info("%{public}s: audio downloaded (%{public}llu bytes, md5 verified: %{bool,public}d)", id,
                   download.bytes, download.md5Verified);

    AudioEntry entry;
    entry.file = finalName;
    entry.bytes = download.bytes;
    if (download.etag) entry.etag = CanonicalText(*download.etag);
    entry.sha256 = download.sha256;
    return entry;
}

}  // namespace ruvel
