/*
 * Turns a stored raw transcript into a cleaned transcript, a Markdown rendering and a summary, and
 * records the results in the manifest. Both jobs take the same path: readRaw loads, parses and
 * hashes the raw bytes, the model step runs, a stop is checked for, the documents are written and
 * then the manifest. The raw hash ties the manifest's entries to the bytes they came from.
 * summarize may finish by moving the folder through nameFolder, so its caller must carry on with
 * the returned recording, not the one passed in.
 */
#include "Refine/RefineExecutor.h"

#include <chrono>

#include "Archive/ArchiveLayout.h"
#include "Archive/FolderPaths.h"
#include "Archive/Sha256File.h"
#include "Base/Log.h"
#include "Base/Text.h"
#include "Files/Atomic.h"
#include "Transcript/StoredTranscript.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {

namespace {

struct RawTranscript {
    std::string bytes;
    TranscriptResponse response;
    std::string sha256;
};

RawTranscript readRaw(const LocalRecording& recording) {
    // This check also guards the callers: languageOf, the Markdown path and the hash update
    // dereference manifest.transcript without testing it, so readRaw has to run before them.
    if (!recording.manifest.transcript) throw RefineError::io("no transcript");
    const auto files = TranscriptFiles::of(recording);
    if (!files) throw RefineError::io("cannot read the stored transcript");
    RawTranscript raw;
    try {
        raw.bytes = readRawTranscript(files->raw);
    } catch (const Error&) {
        throw RefineError::io("cannot read the stored transcript");
    }
    try {
        raw.response = parseTranscript(raw.bytes);
    } catch (const Error&) {
        throw RefineError::io("the stored transcript does not parse");
    }
    // Hashes the very bytes that were parsed, not a second read of the file, so response and
    // sha256 cannot describe different contents.
    raw.sha256 = sha256Hex(raw.bytes);
    return raw;
}

std::optional<std::string_view> languageOf(const Manifest& manifest) {
    const auto& language = manifest.transcript->language;
    return language ? std::optional<std::string_view>(language->str()) : std::nullopt;
}

// Runs a model step; its ModelError becomes the model case of RefineError.
template <class Step>
auto modelStep(Step&& step) {
    // Only ModelError is converted; other exceptions, such as RefineStopped and Cancelled, pass
    // through with their own type.
    try {
        return step();
    } catch (const ModelError& error) {
        throw RefineError::model(error);
    }
}

void writeManifest(const Manifest& manifest, const std::filesystem::path& folder) {
    try {
        Archive::writeManifest(manifest, folder);
    } catch (const ArchiveError& error) {
        throw RefineError::io(error.description());
    }
}

std::int64_t secondsSince(std::chrono::steady_clock::time_point start) {
    // The steady clock is unaffected by changes to the system time. The cast drops the fraction,
    // so 59.9 seconds is logged as 59.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
}

std::optional<std::string> currentSuffix(const std::filesystem::path& folder) {
    const std::string leaf = withoutTrailingSeparator(folder).filename();
    auto suffix = ArchiveLayout::suffix(leaf);
    return suffix ? std::optional<std::string>(*suffix) : std::nullopt;
}

}  // namespace

Manifest RefineExecutor::cleanup(const LocalRecording& recording, const ModelChoice& model, const ModelClient& client,
                                 std::int64_t maxOutputTokens, const WallClock& clock, const StopRequest& stopRequest,
                                 const RefineSteps::ChunkProgress& onChunk, std::stop_token stop) const {
    const Manifest& manifest = recording.manifest;
    const RawTranscript raw = readRaw(recording);
    const auto started = std::chrono::steady_clock::now();
    auto [cleaned, stats] = modelStep([&] {
        return RefineSteps::cleanup(raw.response, raw.sha256, languageOf(manifest), model, client, maxOutputTokens,
                                    stopRequest, onChunk, stop);
    });
    // Nothing has been written yet, so a stop that arrives during the model step discards the
    // result and leaves the folder as it was.
    if (stop.stop_requested()) throw Cancelled();

    try {
        // Written before the rendering below, which is given the folder but not the cleaned value
        // and so can learn of the new text only from disk.
        Atomic::write(cleaned.encoded(), recording.dir / Manifest::cleanedTranscriptFile);
    } catch (const Error&) {
        throw RefineError::io("cannot write the cleaned transcript");
    }
    try {
        const auto rendered = TranscriptRendering::render(raw.bytes, raw.response, recording.dir, speakerNames);
        Atomic::write(rendered.markdown, recording.dir / manifest.transcript->file.str());
    } catch (const Error&) {
        throw RefineError::io("cannot write transcript.md");
    }

    // Works on a copy, so the caller's recording keeps its old manifest if a later step throws.
    Manifest updated = manifest;
    updated.transcript->transcriptSHA256 = raw.sha256;
    updated.cleanup = CleanupEntry{std::string(Manifest::cleanedTranscriptFile), std::string(rawValue(model.provider)),
                                   model.model, raw.sha256, clock.now()};
    // Clears only an error left by this step; one recorded for the summary stays, since a
    // successful cleanup says nothing about it.
    if (updated.processingError && updated.processingError->step == RefineStep::cleanup) {
        updated.processingError.reset();
    }
    // If this write fails, the new documents are already on disk but the stored manifest does not
    // mention them, and the caller gets an io failure.
    writeManifest(updated, recording.dir);

    Log::models.info(
        "%{public}s: transcript cleaned (%{public}s %{public}s, turns %{public}ld, chunks %{public}ld, requests "
        "%{public}ld, characters %{public}ld to %{public}ld, %{public}lld s)",
        manifest.id.str(), rawValue(model.provider), model.model, stats.turns, stats.chunks, stats.requests,
        stats.charactersBefore, stats.charactersAfter, secondsSince(started));
    return updated;
}

LocalRecording RefineExecutor::summarize(const LocalRecording& recording, const ModelChoice& model,
                                         const ModelClient& client, std::int64_t maxOutputTokens,
                                         const WallClock& clock, std::stop_token stop) const {
    const Manifest& manifest = recording.manifest;
    const RawTranscript raw = readRaw(recording);
    const auto started = std::chrono::steady_clock::now();
    // Rendered afresh instead of read from the stored Markdown file, so the current speaker names
    // apply. The same string is sent to the model, hashed into the entry and counted for the log.
    const std::string markdown =
        TranscriptRendering::render(raw.bytes, raw.response, recording.dir, speakerNames).markdown;
    const SummaryAnswer answer = modelStep(
        [&] { return RefineSteps::summarize(markdown, languageOf(manifest), model, client, maxOutputTokens, stop); });
    if (stop.stop_requested()) throw Cancelled();

    try {
        Atomic::write(answer.summary + "\n", recording.dir / Manifest::summaryFile);
    } catch (const Error&) {
        throw RefineError::io("cannot write summary.md");
    }

    Manifest updated = manifest;
    updated.transcript->transcriptSHA256 = raw.sha256;
    // A folder still named after the old summary title is renamed after the
    // new one; a suffix the program did not write stays.
    std::optional<CanonicalText> carried;
    const auto suffix = currentSuffix(recording.dir);
    // The summary entry is replaced whole below, so a suffix recorded in the old one would be lost
    // unless carried over. With "Budget" both on the folder and in the old entry, "Budget" is
    // carried; if the folder now reads "Mine", nothing is.
    if (manifest.summary && suffix && manifest.summary->writtenFolderSuffix() == suffix) carried = *suffix;
    // Holds two hashes: that of the raw transcript, and last that of the rendered Markdown, which
    // can change while the raw bytes stay the same, for example with the speaker names.
    updated.summary = SummaryEntry{answer.title,
                                   std::string(Manifest::summaryFile),
                                   std::string(rawValue(model.provider)),
                                   model.model,
                                   raw.sha256,
                                   clock.now(),
                                   std::move(carried),
                                   sha256Hex(markdown)};
    if (updated.processingError && updated.processingError->step == RefineStep::summary) {
        updated.processingError.reset();
    }
    writeManifest(updated, recording.dir);

    // The manifest is already on disk here, so a failed rename cannot lose the summary. The move
    // empties updated, while the log line below reads manifest, which still refers to the caller's
    // recording.
    LocalRecording result{recording.dir, std::move(updated), recording.filesMissing};
    if (renameFolders) result = nameFolder(archive, result);
    Log::models.info("%{public}s: summary written (%{public}s %{public}s, %{public}ld characters in, %{public}lld s)",
                     manifest.id.str(), rawValue(model.provider), model.model,
                     static_cast<std::int64_t>(graphemeCount(markdown)), secondsSince(started));
    return result;
}

// Works in two steps that can fail separately, the rename and the manifest write, and returns what
// holds after the last one that succeeded.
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
        // The folder did not move as far as this code knows, so the recording goes back untouched.
        return recording;
    }

    LocalRecording named = recording;
    named.dir = folder;
    const bool moved = folder != recording.dir;
    if (moved) Log::archive.info("%{public}s: folder renamed to the name in use", manifest.id);

    // Read from the folder's new name and not from the title, so the record follows what the
    // folder is really called.
    auto current = currentSuffix(folder);
    std::optional<std::string> toRecord;
    if (current == manifest.wantedFolderSuffix()) {
        toRecord = current;
    } else if (!moved) {
        // Neither renamed nor carrying the wanted suffix: the name is not this code's to record,
        // so the manifest stays as it is.
        return named;
    }
    // Skips the write when the record already matches, so a repeated pass over a settled folder
    // leaves the manifest file alone.
    if (manifest.recordedFolderSuffix() == toRecord) return named;

    Manifest recorded = manifest;
    recorded.recordFolderSuffix(toRecord);
    try {
        Archive::writeManifest(recorded, folder);
    } catch (const std::exception& error) {
        Log::archive.error("%{public}s: cannot record the folder name: %{public}s", manifest.id,
                           ArchiveError::wrap(error, "write").description());
        // Returns the new folder with the old manifest, which matches the disk: the rename stands,
        // the record does not.
        return named;
    }
    named.manifest = std::move(recorded);
    return named;
}

}  // namespace ruvel
