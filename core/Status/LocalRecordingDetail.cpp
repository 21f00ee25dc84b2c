/*
 * Builds the value a recording's page shows. Loading by id scans the archive and hands the found
 * recording to the second load, which parses the raw transcript, uses its hash and number of base
 * turns to decide which cleaned text and corrections fit, and derives the display turns from them.
 * Edited marks, speaker counts and the summary check are computed from those display turns, so the
 * turns have to be filled first. Trouble with the scan, the id or the raw transcript throws, while
 * unusable media or summary files leave their fields empty.
 */
#include "Status/LocalRecordingDetail.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "Archive/Archive.h"
#include "Archive/MovieFile.h"
#include "Base/Text.h"
#include "Files/DocumentFile.h"
#include "Files/FileAccess.h"
#include "Transcribe/SpeakerSamples.h"
#include "Transcript/CleanedTranscript.h"
#include "Transcript/StoredTranscript.h"
#include "Transcript/TranscriptEdits.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {

namespace {

using Speaker = LocalRecordingDetail::Speaker;

// For each speaker id, the display turns it speaks in: a turn that merges
// base turns counts once for each distinct speaker among them.
std::map<std::string_view, std::int64_t> turnCounts(const std::vector<Transcript::BaseTurn>& base,
                                                    const std::vector<Transcript::Turn>& turns) {
    // The keys are views of the ids in `base`, not copies, so the map must not outlive it.
    std::map<std::string_view, std::int64_t> counts;
    std::vector<std::string_view> inTurn;
    for (const Transcript::Turn& turn : turns) {
        inTurn.clear();
        // The upper bound is exclusive, and both ends are clamped to the base turns: with 5 of
        // them, a range of 3 to 7 reads 3 and 4.
        const auto upper = std::min<std::int64_t>(turn.baseTurns.upper, static_cast<std::int64_t>(base.size()));
        for (std::int64_t i = std::max<std::int64_t>(turn.baseTurns.lower, 0); i < upper; ++i) {
            const auto& speaker = base[static_cast<std::size_t>(i)].speaker;
            // Base turns of A, B and A add one to A and one to B; a base turn without a speaker
            // adds nothing.
            if (!speaker || std::find(inTurn.begin(), inTurn.end(), *speaker) != inTurn.end()) continue;
            inTurn.push_back(*speaker);
        }
        for (std::string_view speaker : inTurn) ++counts[speaker];
    }
    return counts;
}

std::optional<std::string> lookUp(const Transcript::Names& names, const std::string& id) {
    auto found = names.find(id);
    if (found == names.end()) return std::nullopt;
    return found->second;
}

std::vector<Speaker> listSpeakers(const TranscriptResponse& response, const std::vector<Transcript::BaseTurn>& base,
                                  const Transcript::Speakers& numbering, const std::vector<Transcript::Turn>& turns,
                                  const Transcript::Names& names, const Transcript::Names& localNames,
                                  const std::filesystem::path& dir, const std::optional<std::string>& audioFile) {
    const auto counts = turnCounts(base, turns);
    // Samples carry the extension of the audio they were cut from, lowered.
    const std::string extension = audioFile ? SpeakerSamples::lowercaseExtension(*audioFile) : std::string();
    // Without an extension no sample name can be formed, so the folder is not looked at and each
    // sample stays empty.
    const std::optional<FolderFiles> folder =
        extension.empty() ? std::nullopt : std::optional<FolderFiles>(std::in_place, dir);

    std::vector<Speaker> speakers;
    std::set<std::string_view> seen;
    for (const Word& word : response.words) {
        // The insert comes last on purpose of order: an entry that is not a word must not mark its
        // speaker as seen. A speaker with no entry of kind `word` is not listed at all.
        if (word.kind != WordKind::word || !word.speakerID || !seen.insert(*word.speakerID).second) continue;
        const std::string& id = *word.speakerID;
        Speaker speaker;
        speaker.id = id;
        speaker.label = numbering.label(id, names, localNames);
        // An id the numbering knows is named by this recording's own names, and only such a
        // speaker can have a sample, because the sample's file name is made from the number.
        if (auto number = numbering.numbers.find(id); number != numbering.numbers.end()) {
            speaker.scope = LocalRecordingDetail::Scope::recording;
            speaker.name = lookUp(localNames, id);
            if (folder) {
                std::string sample = SpeakerSamples::fileName(number->second, extension);
                if (folder->isRegularFile(sample)) speaker.sample = dir / sample;
            }
        } else {
            speaker.scope = LocalRecordingDetail::Scope::library;
            speaker.name = lookUp(names, id);
        }
        // A speaker whose words reached no display turn is still listed, with 0 turns.
        if (auto count = counts.find(id); count != counts.end()) speaker.turns = count->second;
        speakers.push_back(std::move(speaker));
    }
    return speakers;
}

// The summary file as UTF-8 text; none when it cannot be read or is not UTF-8.
std::optional<std::string> summaryText(const std::filesystem::path& file) {
    try {
        std::string text = readDocument(file, maxDocumentBytes);
        if (!isValidUTF8(text)) return std::nullopt;
        return text;
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

LocalRecordingDetail LocalRecordingDetail::load(const Config& config, std::string_view id, const TimeZone& timeZone) {
    ArchiveScan scan;
    try {
        scan = Archive(config.paths.archive, timeZone).scan();
    } catch (const Error&) {
        throw RecordingDetailError::unreadable();
    }
    const auto found = scan.recordings.find(std::string(id));
    if (found == scan.recordings.end()) throw RecordingDetailError::notFound();
    return load(found->second, config.settings.transcription.speakerNames);
}

LocalRecordingDetail LocalRecordingDetail::load(const LocalRecording& recording, const Transcript::Names& names) {
    const Manifest& manifest = recording.manifest;
    const std::filesystem::path& dir = recording.dir;

    const auto files = TranscriptFiles::of(recording);
    // A missing raw file means there is no transcript; one that is there but cannot be read or
    // parsed is reported as unreadable below.
    if (!files || !isRegularFile(files->raw)) throw RecordingDetailError::noTranscript();
    std::string raw;
    TranscriptResponse response;
    try {
        raw = readRawTranscript(files->raw);
        response = parseTranscript(raw);
    } catch (const Error&) {
        throw RecordingDetailError::unreadable();
    }

    // Each side file is judged against the raw transcript read here.
    const std::string rawSHA256 = TranscriptRendering::sha256(raw);
    const std::vector<Transcript::BaseTurn> base = Transcript::baseTurns(response);
    const Transcript::Speakers numbering(response);
    const std::optional<CleanedTranscript> cleaned = CleanedTranscript::load(dir);
    const std::optional<TranscriptEdits> edits = TranscriptEdits::load(dir);
    // From here on only what `fit` holds is used, not `cleaned` or `edits` themselves, so that a
    // side file made for another transcript does not reach the page.
    const TranscriptRendering::Fitting fit =
        TranscriptRendering::fitting(static_cast<std::int64_t>(base.size()), rawSHA256, cleaned, edits);

    LocalRecordingDetail detail;
    detail.id = manifest.id.str();
    detail.folder = dir;
    detail.startAt = manifest.startAt;
    detail.durationMs = manifest.durationMs;
    detail.turns = Transcript::turns(base, numbering, names, fit.localNames, fit.cleaned, fit.corrections);
    // A correction never changes which base turns form a turn, so without it
    // the turn keeps its range and reads its cleaned or raw text; one that
    // would then be empty drops out and has no entry.
    for (const Transcript::Turn& turn : detail.turns) {
        // Corrections are looked up by the range of base turns, not by the turn's id.
        if (!fit.corrections.contains(turn.baseTurns)) continue;
        // The turn is marked even when no unedited text follows, so an edited turn without an
        // entry in `uneditedTexts` is one that would vanish without its correction.
        detail.editedTurns.insert(turn.id);
        std::string unedited = Transcript::uncorrectedText(base, turn.baseTurns, fit.cleaned);
        if (!unedited.empty()) detail.uneditedTexts.emplace(turn.id, std::move(unedited));
    }

    if (manifest.audio && !recording.filesMissing) detail.audio = dir / manifest.audio->file.str();
    if (manifest.video) {
        // Size and length come from the manifest and are set even when the file is gone; whether
        // there is a video to play is told by `detail.video` alone.
        detail.videoBytes = manifest.video->bytes;
        detail.videoDurationMs = manifest.video->durationMs;
        const std::filesystem::path video = dir / manifest.video->file.str();
        if (MovieFile::isMovieFile(video, manifest.video->bytes)) detail.video = video;
    }

    if (manifest.summary) {
        // Blocks and Markdown come from the same text, so either both are set or neither is.
        if (auto text = summaryText(dir / manifest.summary->file.str())) {
            detail.summary = SummaryBlocks::parse(*text);
            detail.summaryMarkdown = trimmingWhitespace(*text);
        }
        // The stored hash speaks for the summary even when its file is gone.
        const auto& written = manifest.summary->markdownSHA256;
        // The hash is taken over the turns as displayed, with names and corrections applied, so a
        // change to the rendered text after the summary was written sets the flag. Without a
        // stored hash it stays false.
        detail.transcriptChangedSinceSummary =
            written && !written->sameBytes(TranscriptRendering::sha256(Transcript::markdown(detail.turns)));
    }

    detail.title = manifest.displayTitle();
    detail.titleIsUsers = manifest.title.has_value();
    const std::optional<std::string> audioFile =
        manifest.audio ? std::optional<std::string>(manifest.audio->file.str()) : std::nullopt;
    // The file name comes from the manifest rather than from `detail.audio`, so samples are still
    // found when the audio itself is missing.
    detail.speakers = listSpeakers(response, base, numbering, detail.turns, names, fit.localNames, dir, audioFile);
    detail.cleaned = fit.cleaned != nullptr;
    detail.recordedHere = manifest.isRecordedHere();
    return detail;
}

std::optional<std::filesystem::path> LocalRecordingDetail::videoToOpen() const {
    // The size recorded at load is checked again, so a file since replaced by one of another size
    // is not handed out.
    if (video && videoBytes && MovieFile::isMovieFile(*video, *videoBytes)) return video;
    return std::nullopt;
}

std::vector<LocalRecordingDetail::Speaker> LocalRecordingDetail::speakerList(
    const TranscriptResponse& response, const std::vector<Transcript::Turn>& turns, const Transcript::Names& names,
    const Transcript::Names& localNames, const std::filesystem::path& dir,
    const std::optional<std::string>& audioFile) {
    // Base turns are derived afresh from `response`, and the ranges in `turns` index into them, so
    // `turns` must have been built from the same response.
    return listSpeakers(response, Transcript::baseTurns(response), Transcript::Speakers(response), turns, names,
                        localNames, dir, audioFile);
}

}  // namespace ruvel
