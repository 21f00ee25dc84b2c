/*
 * Turns a recording's manifest into JSON and back, and answers which title and folder suffix the
 * recording has. decode() looks up the keys once, reads the entries through their own decoders and
 * then lets equal texts share storage; encode() writes the fields in the same key order. The title
 * functions work on two entries: the user's title takes precedence over the summary's, and
 * setTitle() carries the suffix last written into the folder name from one to the other.
 */
#include "Archive/Manifest.h"

#include <array>
#include <string_view>

#include "Archive/ManifestCoding.h"
#include "Archive/TitleText.h"
#include "Base/Text.h"
#include "JSON/In.h"
#include "JSON/SerdeJSON.h"

namespace ruvel {

using json::Absent;

namespace {

// The keys in the order they are written: the one-pass lookup tries that
// order first.
namespace manifest {
// The values index `keys`, so both lists must change together: a constant out of step would make
// decode() read another field. encode() spells its keys out and has to be extended separately.
enum {
    schemaVersion,
    id,
    name,
    startAt,
    durationMs,
    serialNumber,
    audio,
    firstSyncedAt,
    lastCheckedAt,
    lastChangedAt,
    removedFromCloudAt,
    transcript,
    transcriptionError,
    cleanup,
    summary,
    processingError,
    title,
    origin,
    video
};
// The size is fixed by hand: a twentieth key would not compile, but a missing one would silently
// leave an empty last element.
constexpr std::array<std::string_view, 19> keys{"schema_version",
                                                "id",
                                                "name",
                                                "start_at",
                                                "duration_ms",
                                                "serial_number",
                                                "audio",
                                                "first_synced_at",
                                                "last_checked_at",
                                                "last_changed_at",
                                                "removed_from_cloud_at",
                                                "transcript",
                                                "transcription_error",
                                                "cleanup",
                                                "summary",
                                                "processing_error",
                                                "title",
                                                "origin",
                                                "video"};
}  // namespace manifest

// Byte for byte, not canonically: the stored form stays as read.
void shareIfSame(CanonicalText& text, const CanonicalText& original) {
    if (text.str() == original.str()) text = original;
}

void shareIfSame(Sha256Text& text, const Sha256Text& original) {
    if (text.sameBytes(original)) text = original;
}

// A recording's digests and suffixes repeat across its entries (the audio's
// digest in the transcript, the transcript's in the cleanup and the summary):
// the copies share one block, as the scan holds every manifest.
void shareRepeatedTexts(Manifest& m) {
    if (m.audio && m.transcript) shareIfSame(m.transcript->audioSHA256, m.audio->sha256);
    if (m.audio && m.transcriptionError && m.transcriptionError->audioSHA256)
        shareIfSame(*m.transcriptionError->audioSHA256, m.audio->sha256);
    // Points to the digest that later entries are compared with. It starts as the transcript's, if
    // recorded, and moves on to the cleanup's whenever there is a cleanup, even if the two differ.
    // With digest A in the transcript and B in both cleanup and summary, the summary therefore
    // shares the cleanup's B.
    const Sha256Text* transcriptHash = nullptr;
    if (m.transcript && m.transcript->transcriptSHA256) transcriptHash = &*m.transcript->transcriptSHA256;
    if (m.cleanup) {
        if (transcriptHash) shareIfSame(m.cleanup->transcriptSHA256, *transcriptHash);
        transcriptHash = &m.cleanup->transcriptSHA256;
    }
    if (m.summary && transcriptHash) shareIfSame(m.summary->transcriptSHA256, *transcriptHash);
    if (m.processingError && transcriptHash) shareIfSame(m.processingError->transcriptSHA256, *transcriptHash);
    if (m.summary && m.title && m.summary->folderSuffix && m.title->folderSuffix)
        shareIfSame(*m.title->folderSuffix, *m.summary->folderSuffix);
}

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

Manifest Manifest::fresh(std::string id, std::string name, Timestamp startAt, std::uint64_t durationMs, Timestamp now) {
    // The fields not set here keep their defaults. That leaves `origin` absent, which
    // isFromPlaud() takes as a recording from the cloud; one made here needs its origin set
    // afterwards.
    Manifest manifest;
    manifest.id = std::move(id);
    manifest.name = std::move(name);
    manifest.startAt = startAt;
    manifest.durationMs = durationMs;
    manifest.firstSyncedAt = now;
    manifest.lastCheckedAt = now;
    manifest.lastChangedAt = now;
    return manifest;
}

std::string Manifest::encoded() const { return json::SerdeJSON::encodePretty(*this, true); }

std::optional<std::string> Manifest::displayTitle() const {
    if (title) return title->text;
    if (summary) return summary->title;
    return std::nullopt;
}

std::optional<std::string> Manifest::wantedFolderSuffix() const {
    // A user title whose folder-safe form is empty gives no suffix; the summary's title is not
    // tried instead.
    if (title) return nonEmpty(TitleText::folderSafe(title->text.str()));
    if (summary) return nonEmpty(TitleText::folderSafe(summary->title.str()));
    return std::nullopt;
}

std::optional<std::string> Manifest::writtenFolderSuffix() const {
    // A user title without a stored suffix does not hide the summary's: the folder name may still
    // carry that one. The summary in turn derives a suffix from its own title when it has none
    // stored.
    if (title && title->folderSuffix) return title->folderSuffix;
    if (summary) return summary->writtenFolderSuffix();
    return std::nullopt;
}

std::optional<std::string> Manifest::recordedFolderSuffix() const {
    // Unlike writtenFolderSuffix(), a title without a suffix answers absent here even if the
    // summary has one.
    if (title) return title->folderSuffix;
    if (summary) return summary->folderSuffix;
    return std::nullopt;
}

void Manifest::recordFolderSuffix(std::optional<std::string> suffix) {
    // The summary's suffix stays untouched while a title exists. With neither entry there is
    // nowhere to store the suffix, and it is dropped.
    if (title) {
        title->folderSuffix = std::move(suffix);
    } else if (summary) {
        summary->folderSuffix = std::move(suffix);
    }
}

bool Manifest::setTitle(std::string_view text, Timestamp at) {
    std::string cleaned = TitleText::clean(text);
    if (cleaned.empty()) {
        // Clearing the title makes the summary the owning entry again, so it must take over the
        // suffix before the title is reset. Otherwise writtenFolderSuffix() would answer the
        // summary's older one, which the folder may no longer carry.
        if (title && title->folderSuffix && summary) summary->folderSuffix = title->folderSuffix;
        title.reset();
        return true;
    }
    // Counts graphemes, not bytes, so an accented letter or a joined emoji is one character.
    // Nothing has been changed up to this point.
    if (graphemeCount(cleaned) > TitleText::maxCharacters) return false;
    // Taken before `title` is overwritten. If the summary's suffix is "Budget" and the user sets
    // "Costs", the new entry carries "Budget": writtenFolderSuffix() still names the old folder
    // text while wantedFolderSuffix() answers "Costs", until recordFolderSuffix() stores the new
    // one.
    std::optional<std::string> carried;
    if (title && title->folderSuffix) {
        carried = title->folderSuffix;
    } else if (summary) {
        carried = summary->writtenFolderSuffix();
    }
    title = TitleEntry{std::move(cleaned), at, std::move(carried)};
    return true;
}

void Manifest::encode(json::ObjectWriter& w) const {
    // Absent::null keeps the key with a null value, while Absent::omit leaves the key out. The
    // boxed entries get the same effect as omit from an explicit test.
    w.field("schema_version", schemaVersion);
    w.field("id", id);
    w.field("name", name);
    w.field("start_at", startAt);
    w.field("duration_ms", durationMs);
    w.field("serial_number", serialNumber, Absent::null);
    w.field("audio", audio, Absent::null);
    w.field("first_synced_at", firstSyncedAt);
    w.field("last_checked_at", lastCheckedAt);
    w.field("last_changed_at", lastChangedAt);
    w.field("removed_from_cloud_at", removedFromCloudAt.optional(), Absent::null);
    w.field("transcript", transcript, Absent::omit);
    if (transcriptionError) w.field("transcription_error", *transcriptionError);
    w.field("cleanup", cleanup, Absent::omit);
    w.field("summary", summary, Absent::omit);
    if (processingError) w.field("processing_error", *processingError);
    w.field("title", title, Absent::omit);
    w.field("origin", origin, Absent::omit);
    if (video) w.field("video", *video);
}

Manifest Manifest::decode(const json::In& in) {
    namespace k = manifest;
    const auto f = in.fields(k::keys);
    Manifest m;
    // Kept as read and written back by encode(); it is not compared with currentSchemaVersion
    // here.
    m.schemaVersion = f[k::schemaVersion].integer<std::uint32_t>();
    m.id = f.text(k::id);
    m.name = f.text(k::name);
    m.startAt = f.decode<Timestamp>(k::startAt);
    m.durationMs = f[k::durationMs].uint64();
    m.serialNumber = repeatedText(f.textIfPresent(k::serialNumber));
    m.audio = f.decodeIfPresent<AudioEntry>(k::audio);
    m.firstSyncedAt = f.decode<Timestamp>(k::firstSyncedAt);
    m.lastCheckedAt = f.decode<Timestamp>(k::lastCheckedAt);
    m.lastChangedAt = f.decode<Timestamp>(k::lastChangedAt);
    m.removedFromCloudAt = f.decodeIfPresent<Timestamp>(k::removedFromCloudAt);
    m.transcript = f.decodeIfPresent<TranscriptEntry>(k::transcript);
    m.transcriptionError = f.decodeIfPresent<TranscriptionErrorEntry>(k::transcriptionError);
    m.cleanup = f.decodeIfPresent<CleanupEntry>(k::cleanup);
    m.summary = f.decodeIfPresent<SummaryEntry>(k::summary);
    m.processingError = f.decodeIfPresent<ProcessingErrorEntry>(k::processingError);
    m.title = f.decodeIfPresent<TitleEntry>(k::title);
    m.origin = repeatedText(f.textIfPresent(k::origin));
    m.video = f.decodeIfPresent<VideoEntry>(k::video);
    // Has to run last, as it compares digests and suffixes across entries that must already be
    // decoded.
    shareRepeatedTexts(m);
    return m;
}

}  // namespace ruvel
