#include "Archive/Manifest.h"

#include "Archive/ManifestCoding.h"
#include "Archive/TitleText.h"
#include "Base/Text.h"
#include "JSON/In.h"
#include "JSON/SerdeJSON.h"

namespace ruvel {

using json::Absent;

namespace {

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

Manifest Manifest::fresh(std::string id, std::string name, Timestamp startAt, std::uint64_t durationMs, Timestamp now) {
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
    if (title) return nonEmpty(TitleText::folderSafe(title->text.str()));
    if (summary) return nonEmpty(TitleText::folderSafe(summary->title.str()));
    return std::nullopt;
}

std::optional<std::string> Manifest::writtenFolderSuffix() const {
    if (title && title->folderSuffix) return title->folderSuffix;
    if (summary) return summary->writtenFolderSuffix();
    return std::nullopt;
}

std::optional<std::string> Manifest::recordedFolderSuffix() const {
    if (title) return title->folderSuffix;
    if (summary) return summary->folderSuffix;
    return std::nullopt;
}

void Manifest::recordFolderSuffix(std::optional<std::string> suffix) {
    if (title) {
        title->folderSuffix = std::move(suffix);
    } else if (summary) {
        summary->folderSuffix = std::move(suffix);
    }
}

bool Manifest::setTitle(std::string_view text, Timestamp at) {
    std::string cleaned = TitleText::clean(text);
    if (cleaned.empty()) {
        if (title && title->folderSuffix && summary) summary->folderSuffix = title->folderSuffix;
        title.reset();
        return true;
    }
    if (graphemeCount(cleaned) > TitleText::maxCharacters) return false;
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
    w.field("removed_from_cloud_at", removedFromCloudAt, Absent::null);
    w.field("transcript", transcript, Absent::omit);
    w.field("transcription_error", transcriptionError, Absent::omit);
    w.field("cleanup", cleanup, Absent::omit);
    w.field("summary", summary, Absent::omit);
    w.field("processing_error", processingError, Absent::omit);
    w.field("title", title, Absent::omit);
    w.field("origin", origin, Absent::omit);
    w.field("video", video, Absent::omit);
}

Manifest Manifest::decode(const json::In& in) {
    Manifest m;
    m.schemaVersion = in["schema_version"].integer<std::uint32_t>();
    m.id = in["id"].string();
    m.name = in["name"].string();
    m.startAt = in["start_at"].decode<Timestamp>();
    m.durationMs = in["duration_ms"].uint64();
    m.serialNumber = in.decodeIfPresent<std::string>("serial_number");
    m.audio = in.decodeIfPresent<AudioEntry>("audio");
    m.firstSyncedAt = in["first_synced_at"].decode<Timestamp>();
    m.lastCheckedAt = in["last_checked_at"].decode<Timestamp>();
    m.lastChangedAt = in["last_changed_at"].decode<Timestamp>();
    m.removedFromCloudAt = in.decodeIfPresent<Timestamp>("removed_from_cloud_at");
    m.transcript = in.decodeIfPresent<TranscriptEntry>("transcript");
    m.transcriptionError = in.decodeIfPresent<TranscriptionErrorEntry>("transcription_error");
    m.cleanup = in.decodeIfPresent<CleanupEntry>("cleanup");
    m.summary = in.decodeIfPresent<SummaryEntry>("summary");
    m.processingError = in.decodeIfPresent<ProcessingErrorEntry>("processing_error");
    m.title = in.decodeIfPresent<TitleEntry>("title");
    m.origin = in.decodeIfPresent<std::string>("origin");
    m.video = in.decodeIfPresent<VideoEntry>("video");
    return m;
}

}  // namespace ruvel
