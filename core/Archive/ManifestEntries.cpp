/*
 * Encodes and decodes the entries nested in a manifest. Each decoder looks its keys up once
 * through a key table and then picks the values by enum constant; the encoders write the same keys
 * in the same order. File names pass through readFileName(), which refuses anything but a plain
 * name, while models, providers and error codes go through the shared-text helpers. A value that
 * is missing or malformed where it is required fails the decoding of the entry.
 */
#include "Archive/ManifestEntries.h"

#include <array>
#include <string_view>

#include "Archive/ManifestCoding.h"
#include "Archive/TitleText.h"
#include "JSON/In.h"
#include "JSON/ObjectWriter.h"

namespace ruvel {

using json::Absent;

namespace {

// Each entry's keys, in the order they are written: the one-pass lookup tries
// that order first.
namespace audio {
// In these namespaces the constants are positions in the `keys` array beside them. Adding or
// moving a key means changing both, plus the encoder, which names its keys itself.
enum { file, bytes, etag, sha256 };
constexpr std::array<std::string_view, 4> keys{"file", "bytes", "etag", "sha256"};
}  // namespace audio

namespace video {
enum { file, bytes, durationMs };
constexpr std::array<std::string_view, 3> keys{"file", "bytes", "duration_ms"};
}  // namespace video

namespace transcript {
enum {
    file,
    rawFile,
    model,
    language,
    audioSHA256,
    audioSeconds,
    speakers,
    words,
    transcribedAt,
    speakerSamples,
    transcriptSHA256
};
constexpr std::array<std::string_view, 11> keys{
    "file",     "raw_file", "model",          "language",        "audio_sha256",     "audio_seconds",
    "speakers", "words",    "transcribed_at", "speaker_samples", "transcript_sha256"};
}  // namespace transcript

namespace transcriptionError {
// The constant is `failureClass` because `class` is a reserved word; the JSON key is still
// "class". The position links the two, not the spelling.
enum { failureClass, code, status, attempts, lastAttemptAt, nextAttemptAt, audioSHA256 };
constexpr std::array<std::string_view, 7> keys{
    "class", "code", "status", "attempts", "last_attempt_at", "next_attempt_at", "audio_sha256"};
}  // namespace transcriptionError

namespace cleanup {
enum { file, provider, model, transcriptSHA256, cleanedAt };
constexpr std::array<std::string_view, 5> keys{"file", "provider", "model", "transcript_sha256", "cleaned_at"};
}  // namespace cleanup

namespace summary {
enum { title, file, provider, model, transcriptSHA256, generatedAt, folderSuffix, markdownSHA256 };
constexpr std::array<std::string_view, 8> keys{
    "title", "file", "provider", "model", "transcript_sha256", "generated_at", "folder_suffix", "markdown_sha256"};
}  // namespace summary

namespace title {
enum { text, editedAt, folderSuffix };
constexpr std::array<std::string_view, 3> keys{"text", "edited_at", "folder_suffix"};
}  // namespace title

namespace processingError {
enum { step, failureClass, code, status, attempts, lastAttemptAt, nextAttemptAt, transcriptSHA256 };
constexpr std::array<std::string_view, 8> keys{
    "step", "class", "code", "status", "attempts", "last_attempt_at", "next_attempt_at", "transcript_sha256"};
}  // namespace processingError

}  // namespace

bool isPlainFileName(std::string_view name) {
    // Refuses what could name something other than an entry directly in the folder: "..", "a/b" or
    // an absolute path. A NUL is refused because C file functions would stop there and open a
    // shorter name than the one checked. Names with a leading dot, such as ".transcript.json",
    // pass.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void AudioEntry::encode(json::ObjectWriter& w) const {
    w.field("file", file);
    w.field("bytes", bytes);
    // Without an etag the key is still written, with null, so the entry has the same four keys in
    // either case.
    w.field("etag", etag, Absent::null);
    w.field("sha256", sha256);
}

AudioEntry AudioEntry::decode(const json::In& in) {
    const auto f = in.fields(audio::keys);
    // The braced list fills the members by position, so it must follow their declaration order. It
    // is evaluated from left to right, so a bad file name is reported before a bad byte count.
    return {readFileName(f[audio::file]), f[audio::bytes].uint64(), f.textIfPresent(audio::etag),
            f.text(audio::sha256)};
}

void VideoEntry::encode(json::ObjectWriter& w) const {
    w.field("file", file);
    w.field("bytes", bytes);
    w.field("duration_ms", durationMs);
}

VideoEntry VideoEntry::decode(const json::In& in) {
    const auto f = in.fields(video::keys);
    return {readFileName(f[video::file]), f[video::bytes].uint64(), f[video::durationMs].uint64()};
}

void TranscriptEntry::encode(json::ObjectWriter& w) const {
    w.field("file", file);
    w.field("raw_file", rawFile);
    w.field("model", model);
    // Language and audio length appear as null when unknown, whereas the speaker samples and the
    // transcript digest further down are left out altogether.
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
    namespace k = transcript;
    const auto f = in.fields(k::keys);
    TranscriptEntry e;
    e.file = readFileName(f[k::file]);
    e.rawFile = readFileName(f[k::rawFile]);
    e.model = CanonicalText::repeated(f.text(k::model));
    e.language = repeatedText(f.textIfPresent(k::language));
    // Read as a text of its own at first; when it equals the audio entry's digest,
    // Manifest::decode() later makes the two share storage.
    e.audioSHA256 = f.text(k::audioSHA256);
    e.audioSeconds = f.decodeIfPresent<double>(k::audioSeconds);
    e.speakers = f[k::speakers].int64();
    e.words = f[k::words].int64();
    e.transcribedAt = f.decode<Timestamp>(k::transcribedAt);
    // An empty array becomes an empty list, which stays distinct from an absent key. The samples
    // are file names too, so a single one with a slash fails the whole entry.
    if (auto samples = f.optional(k::speakerSamples)) {
        e.speakerSamples.emplace();
        for (const json::In& sample : samples->array()) e.speakerSamples->push_back(readFileName(sample));
    }
    // May be absent, so code that compares digests has to test for it first, as
    // shareRepeatedTexts() does.
    e.transcriptSHA256 = f.textIfPresent(k::transcriptSHA256);
    return e;
}

void TranscriptionErrorEntry::encode(json::ObjectWriter& w) const {
    // The decoder reads this through the same table, so a failure class needs its raw name there
    // to survive a round trip.
    w.field("class", failureClassTable.toRaw(failureClass));
    w.field("code", code);
    w.field("status", status, Absent::omit);
    w.field("attempts", attempts);
    w.field("last_attempt_at", lastAttemptAt);
    // A missing time for the next attempt is written as null, while a missing status or audio
    // digest leaves no key.
    w.field("next_attempt_at", nextAttemptAt, Absent::null);
    w.field("audio_sha256", audioSHA256, Absent::omit);
}

TranscriptionErrorEntry TranscriptionErrorEntry::decode(const json::In& in) {
    namespace k = transcriptionError;
    const auto f = in.fields(k::keys);
    TranscriptionErrorEntry e;
    e.failureClass = f[k::failureClass].enumeration(failureClassTable);
    e.code = CanonicalText::repeated(f.text(k::code));
    e.status = f.decodeIfPresent<std::uint16_t>(k::status);
    // Read as 32 bits without a sign, unlike the 16-bit status above; encoded values must fit
    // these widths to be read again.
    e.attempts = f[k::attempts].integer<std::uint32_t>();
    e.lastAttemptAt = f.decode<Timestamp>(k::lastAttemptAt);
    e.nextAttemptAt = f.decodeIfPresent<Timestamp>(k::nextAttemptAt);
    e.audioSHA256 = f.textIfPresent(k::audioSHA256);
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
    const auto f = in.fields(cleanup::keys);
    // The digest alone is not read as a repeated text: provider and model recur between
    // recordings, while a digest belongs to one transcript.
    return {readFileName(f[cleanup::file]), CanonicalText::repeated(f.text(cleanup::provider)),
            CanonicalText::repeated(f.text(cleanup::model)), f.text(cleanup::transcriptSHA256),
            f.decode<Timestamp>(cleanup::cleanedAt)};
}

std::optional<std::string> SummaryEntry::writtenFolderSuffix() const {
    // A stored suffix decides even when it is empty: the answer is then absent, not derived from
    // the title. Only without a stored one is the title's folder-safe form used, so a summary
    // titled "Budget" with no stored suffix answers "Budget".
    std::string suffix = folderSuffix ? std::string(*folderSuffix) : TitleText::folderSafe(title);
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
    // Left out when absent, so that after reading it back writtenFolderSuffix() can still tell
    // "not stored" from a stored suffix and fall back to the title.
    w.field("folder_suffix", folderSuffix, Absent::omit);
    w.field("markdown_sha256", markdownSHA256, Absent::omit);
}

SummaryEntry SummaryEntry::decode(const json::In& in) {
    namespace k = summary;
    const auto f = in.fields(k::keys);
    SummaryEntry e;
    e.title = f.text(k::title);
    e.file = readFileName(f[k::file]);
    e.provider = CanonicalText::repeated(f.text(k::provider));
    e.model = CanonicalText::repeated(f.text(k::model));
    e.transcriptSHA256 = f.text(k::transcriptSHA256);
    e.generatedAt = f.decode<Timestamp>(k::generatedAt);
    // Kept exactly as stored, without the title fallback; Manifest::recordedFolderSuffix() depends
    // on seeing the difference.
    e.folderSuffix = f.textIfPresent(k::folderSuffix);
    e.markdownSHA256 = f.textIfPresent(k::markdownSHA256);
    return e;
}

void TitleEntry::encode(json::ObjectWriter& w) const {
    w.field("text", text);
    w.field("edited_at", editedAt);
    // Absent when the title was set with no earlier suffix to carry over, and until
    // recordFolderSuffix() stores one.
    w.field("folder_suffix", folderSuffix, Absent::omit);
}

TitleEntry TitleEntry::decode(const json::In& in) {
    const auto f = in.fields(title::keys);
    return {f.text(title::text), f.decode<Timestamp>(title::editedAt), f.textIfPresent(title::folderSuffix)};
}

void ProcessingErrorEntry::encode(json::ObjectWriter& w) const {
    // Step and failure class are stored as names from two separate tables, and the decoder must
    // use the matching table for each.
    w.field("step", refineStepTable.toRaw(step));
    w.field("class", failureClassTable.toRaw(failureClass));
    w.field("code", code);
    w.field("status", status, Absent::omit);
    w.field("attempts", attempts);
    w.field("last_attempt_at", lastAttemptAt);
    w.field("next_attempt_at", nextAttemptAt, Absent::null);
    // Written unconditionally, unlike the audio digest of a transcription error: a processing
    // error is tied to the transcript it arose from.
    w.field("transcript_sha256", transcriptSHA256);
}

ProcessingErrorEntry ProcessingErrorEntry::decode(const json::In& in) {
    namespace k = processingError;
    const auto f = in.fields(k::keys);
    ProcessingErrorEntry e;
    e.step = f[k::step].enumeration(refineStepTable);
    e.failureClass = f[k::failureClass].enumeration(failureClassTable);
    e.code = CanonicalText::repeated(f.text(k::code));
    e.status = f.decodeIfPresent<std::uint16_t>(k::status);
    e.attempts = f[k::attempts].integer<std::uint32_t>();
    e.lastAttemptAt = f.decode<Timestamp>(k::lastAttemptAt);
    e.nextAttemptAt = f.decodeIfPresent<Timestamp>(k::nextAttemptAt);
    // Required, so an entry without this digest is refused. Manifest::decode() then lets it share
    // storage with an equal digest from the cleanup or, without a cleanup, the transcript.
    e.transcriptSHA256 = f.text(k::transcriptSHA256);
    return e;
}

}  // namespace ruvel
