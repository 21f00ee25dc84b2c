#include "Archive/ManifestEntries.h"

#include "Archive/ManifestCoding.h"
#include "Archive/TitleText.h"
#include "JSON/In.h"
#include "JSON/ObjectWriter.h"

namespace ruvel {

using json::Absent;

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void AudioEntry::encode(json::ObjectWriter& w) const {
    w.field("file", file);
    w.field("bytes", bytes);
    w.field("etag", etag, Absent::null);
    w.field("sha256", sha256);
}

AudioEntry AudioEntry::decode(const json::In& in) {
    return {readFileName(in["file"]), in["bytes"].uint64(), in.decodeIfPresent<std::string>("etag"),
            in["sha256"].string()};
}

void VideoEntry::encode(json::ObjectWriter& w) const {
    w.field("file", file);
    w.field("bytes", bytes);
    w.field("duration_ms", durationMs);
}

VideoEntry VideoEntry::decode(const json::In& in) {
    return {readFileName(in["file"]), in["bytes"].uint64(), in["duration_ms"].uint64()};
}

void TranscriptEntry::encode(json::ObjectWriter& w) const {
    w.field("file", file);
    w.field("raw_file", rawFile);
    w.field("model", model);
    w.field("language", language, Absent::null);
    w.field("audio_sha256", audioSHA256);
    w.field("audio_seconds", audioSeconds, Absent::null);
    w.field("speakers", speakers);
    w.field("words", words);
    w.field("transcribed_at", transcribedAt);
    w.field("speaker_samples", speakerSamples, Absent::omit);
    w.field("transcript_sha256", transcriptSHA256, Absent::omit);
}

TranscriptEntry TranscriptEntry::decode(const json::In& in) {
    TranscriptEntry e;
    e.file = readFileName(in["file"]);
    e.rawFile = readFileName(in["raw_file"]);
    e.model = in["model"].string();
    e.language = in.decodeIfPresent<std::string>("language");
    e.audioSHA256 = in["audio_sha256"].string();
    e.audioSeconds = in.decodeIfPresent<double>("audio_seconds");
    e.speakers = in["speakers"].int64();
    e.words = in["words"].int64();
    e.transcribedAt = in["transcribed_at"].decode<Timestamp>();
    if (auto samples = in.optional("speaker_samples")) {
        e.speakerSamples.emplace();
        for (const json::In& sample : samples->array()) e.speakerSamples->push_back(readFileName(sample));
    }
    e.transcriptSHA256 = in.decodeIfPresent<std::string>("transcript_sha256");
    return e;
}

void TranscriptionErrorEntry::encode(json::ObjectWriter& w) const {
    w.field("class", failureClassTable.toRaw(failureClass));
    w.field("code", code);
    w.field("status", status, Absent::omit);
    w.field("attempts", attempts);
    w.field("last_attempt_at", lastAttemptAt);
    w.field("next_attempt_at", nextAttemptAt, Absent::null);
    w.field("audio_sha256", audioSHA256, Absent::omit);
}

TranscriptionErrorEntry TranscriptionErrorEntry::decode(const json::In& in) {
    TranscriptionErrorEntry e;
    e.failureClass = in["class"].enumeration(failureClassTable);
    e.code = in["code"].string();
    e.status = in.decodeIfPresent<std::uint16_t>("status");
    e.attempts = in["attempts"].integer<std::uint32_t>();
    e.lastAttemptAt = in["last_attempt_at"].decode<Timestamp>();
    e.nextAttemptAt = in.decodeIfPresent<Timestamp>("next_attempt_at");
    e.audioSHA256 = in.decodeIfPresent<std::string>("audio_sha256");
    return e;
}

void CleanupEntry::encode(json::ObjectWriter& w) const {
    w.field("file", file);
    w.field("provider", provider);
    w.field("model", model);
    w.field("transcript_sha256", transcriptSHA256);
    w.field("cleaned_at", cleanedAt);
}

CleanupEntry CleanupEntry::decode(const json::In& in) {
    return {readFileName(in["file"]), in["provider"].string(), in["model"].string(), in["transcript_sha256"].string(),
            in["cleaned_at"].decode<Timestamp>()};
}

std::optional<std::string> SummaryEntry::writtenFolderSuffix() const {
    std::string suffix = folderSuffix ? folderSuffix->str() : TitleText::folderSafe(title);
    if (suffix.empty()) return std::nullopt;
    return suffix;
}

void SummaryEntry::encode(json::ObjectWriter& w) const {
    w.field("title", title);
    w.field("file", file);
    w.field("provider", provider);
    w.field("model", model);
    w.field("transcript_sha256", transcriptSHA256);
    w.field("generated_at", generatedAt);
    w.field("folder_suffix", folderSuffix, Absent::omit);
    w.field("markdown_sha256", markdownSHA256, Absent::omit);
}

SummaryEntry SummaryEntry::decode(const json::In& in) {
    SummaryEntry e;
    e.title = in["title"].string();
    e.file = readFileName(in["file"]);
    e.provider = in["provider"].string();
    e.model = in["model"].string();
    e.transcriptSHA256 = in["transcript_sha256"].string();
    e.generatedAt = in["generated_at"].decode<Timestamp>();
    e.folderSuffix = in.decodeIfPresent<std::string>("folder_suffix");
    e.markdownSHA256 = in.decodeIfPresent<std::string>("markdown_sha256");
    return e;
}

void TitleEntry::encode(json::ObjectWriter& w) const {
    w.field("text", text);
    w.field("edited_at", editedAt);
    w.field("folder_suffix", folderSuffix, Absent::omit);
}

TitleEntry TitleEntry::decode(const json::In& in) {
    return {in["text"].string(), in["edited_at"].decode<Timestamp>(), in.decodeIfPresent<std::string>("folder_suffix")};
}

void ProcessingErrorEntry::encode(json::ObjectWriter& w) const {
    w.field("step", refineStepTable.toRaw(step));
    w.field("class", failureClassTable.toRaw(failureClass));
    w.field("code", code);
    w.field("status", status, Absent::omit);
    w.field("attempts", attempts);
    w.field("last_attempt_at", lastAttemptAt);
    w.field("next_attempt_at", nextAttemptAt, Absent::null);
    w.field("transcript_sha256", transcriptSHA256);
}

ProcessingErrorEntry ProcessingErrorEntry::decode(const json::In& in) {
    ProcessingErrorEntry e;
    e.step = in["step"].enumeration(refineStepTable);
    e.failureClass = in["class"].enumeration(failureClassTable);
    e.code = in["code"].string();
    e.status = in.decodeIfPresent<std::uint16_t>("status");
    e.attempts = in["attempts"].integer<std::uint32_t>();
    e.lastAttemptAt = in["last_attempt_at"].decode<Timestamp>();
    e.nextAttemptAt = in.decodeIfPresent<Timestamp>("next_attempt_at");
    e.transcriptSHA256 = in["transcript_sha256"].string();
    return e;
}

}  // namespace ruvel
