/*
 * Pins down the manifest's JSON form and the rules built on its fields. Texts go through decode()
 * into a Manifest and back out through encoded(), and the two examples must survive that trip byte
 * for byte. Other tests feed in broken texts and check that decoding throws, with which message
 * and for which member. The rest build manifests from sample() and summaryTitled() to check
 * equality, where a recording comes from, and how title and summary together settle the displayed
 * title and the folder suffix.
 */
#include <gtest/gtest.h>

#include "Archive/Manifest.h"
#include "JSON/SerdeJSON.h"

namespace ruvel {
namespace {

// Compared byte for byte with the encoder's output, so indentation, member order and the final
// line break all matter. The transcript digest occurs three times (transcript, cleanup, summary)
// and the folder suffix twice (summary, title), and a later test finds them by that order. The
// title's text differs from its folder_suffix, which keeps the wanted and the written suffix
// apart.
const std::string plaudExample = R"({
  "schema_version": 2,
  "id": "7c4e0f9a2b6d4e1f8a3c5b7d9e0f1a2b",
  "name": "Quarterly review",
  "start_at": "2025-03-14T09:30:00Z",
  "duration_ms": 1843200,
  "serial_number": "880956730241",
  "audio": {
    "file": "audio.mp3",
    "bytes": 14745600,
    "etag": "5d41402abc4b2a76b9719d911017c592",
    "sha256": "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"
  },
  "first_synced_at": "2025-03-14T10:02:11Z",
  "last_checked_at": "2025-03-20T08:15:00Z",
  "last_changed_at": "2025-03-14T10:02:11Z",
  "removed_from_cloud_at": null,
  "transcript": {
    "file": "transcript.md",
    "raw_file": ".transcript.json",
    "model": "scribe_v3",
    "language": "en",
    "audio_sha256": "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824",
    "audio_seconds": 1843.2,
    "speakers": 3,
    "words": 4127,
    "transcribed_at": "2025-03-14T10:05:40Z",
    "transcript_sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
  },
  "cleanup": {
    "file": ".transcript.clean.json",
    "provider": "local",
    "model": "example-model",
    "transcript_sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
    "cleaned_at": "2025-03-14T10:09:02Z"
  },
  "summary": {
    "title": "Quarterly review of the support backlog",
    "file": "summary.md",
    "provider": "local",
    "model": "example-model",
    "transcript_sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
    "generated_at": "2025-03-14T10:09:30Z",
    "folder_suffix": "Quarterly review of the support backlog",
    "markdown_sha256": "2a65d13aed71484b14b14693343ddf6c55fb94d605852278ad236aedce476f25"
  },
  "title": {
    "text": "Support backlog review",
    "edited_at": "2025-03-15T16:40:12.5Z",
    "folder_suffix": "Quarterly review of the support backlog"
  }
}
)";

// The counterpart with the other optional members: an origin, a video and a transcription error.
// That error has no status member, and the encoder must leave it out instead of writing null.
const std::string localExample = R"({
  "schema_version": 2,
  "id": "local-3f2a9c0d8e7b4a61b5c4d3e2f1a09876",
  "name": "",
  "start_at": "2025-03-18T13:00:04.25Z",
  "duration_ms": 2710480,
  "serial_number": null,
  "audio": {
    "file": "audio.ogg",
    "bytes": 10841920,
    "etag": null,
    "sha256": "7182c02c5967c64c7ed574e42526aa0f6a635f05e63141891055028cdaa2607a"
  },
  "first_synced_at": "2025-03-18T13:00:04.25Z",
  "last_checked_at": "2025-03-18T13:00:04.25Z",
  "last_changed_at": "2025-03-18T13:45:14.73Z",
  "removed_from_cloud_at": null,
  "transcription_error": {
    "class": "transient",
    "code": "timeout",
    "attempts": 1,
    "last_attempt_at": "2025-03-18T13:46:10Z",
    "next_attempt_at": "2025-03-18T14:01:10Z",
    "audio_sha256": "7182c02c5967c64c7ed574e42526aa0f6a635f05e63141891055028cdaa2607a"
  },
  "origin": "local",
  "video": {
    "file": "video.mov",
    "bytes": 402653184,
    "duration_ms": 2710480
  }
}
)";

// Throws json::DecodingError when the text does not fit the schema; the refusal tests rely on
// that.
Manifest decode(const std::string& text) { return json::SerdeJSON::decode<Manifest>(text); }

// The parse result is dereferenced unchecked, so pass only texts that are valid RFC 3339 times.
Timestamp at(const char* text) { return *Timestamp::fromRFC3339(text); }

TEST(Manifest, ExamplesDecodeAndEncodeByteIdentically) {
    for (const auto* example : {&plaudExample, &localExample}) {
        EXPECT_EQ(decode(*example).encoded(), *example);
    }
    Manifest plaud = decode(plaudExample);
    // The title entry wins over the summary's title for both the display title and the wanted
    // suffix, while the written suffix is the one stored in the title entry.
    EXPECT_EQ(plaud.displayTitle(), "Support backlog review");
    EXPECT_EQ(plaud.wantedFolderSuffix(), "Support backlog review");
    EXPECT_EQ(plaud.writtenFolderSuffix(), "Quarterly review of the support backlog");
    EXPECT_TRUE(plaud.isFromPlaud());
    EXPECT_FALSE(plaud.isRecordedHere());
    Manifest local = decode(localExample);
    EXPECT_TRUE(local.isRecordedHere());
    EXPECT_FALSE(local.isFromPlaud());
    // There is no title and no summary, and the recording's name does not stand in for them.
    EXPECT_EQ(local.displayTitle(), std::nullopt);
}

// Decoding lets repeated texts (digests, suffixes) share their bytes; what is
// written back and what a later change touches stay each field's own.
TEST(Manifest, RepeatedTextsKeepTheirOwnBytesAndChanges) {
    std::string spelled = plaudExample;
    const std::string hash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    // rfind reaches the last of the three equal digests. Capitals mean the same hex value, but the
    // bytes must still come back as they were read.
    spelled.replace(spelled.rfind(hash), hash.size(), upper);  // the summary's
    const std::string suffix = R"("folder_suffix": "Quarterly review of the support backlog")";
    // Canonically equal spellings: precomposed in the summary, decomposed in the title.
    spelled.replace(spelled.find(suffix), suffix.size(),
                    "\"folder_suffix\": \"Quarterly r\xC3\xA9view of the support backlog\"");
    // The summary's suffix was replaced just before, so the one match left is the title's. Here
    // the accent is an e followed by a combining mark, which is canonically equal to the summary's
    // single character but has different bytes.
    spelled.replace(spelled.rfind(suffix), suffix.size(),
                    "\"folder_suffix\": \"Quarterly re\xCC\x81view of the support backlog\"");
    for (const std::string& example : {plaudExample, spelled}) {
        EXPECT_EQ(decode(example).encoded(), example);
    }

    const Manifest read = decode(plaudExample);
    Manifest changed = read;
    // Before this change, cleanup, transcript and summary hold the same digest. Changing it in one
    // entry must leave the other two alone, and also the manifest the copy was made from.
    changed.cleanup->transcriptSHA256 = "other";
    changed.title->folderSuffix = "Other";
    EXPECT_EQ(changed.transcript->transcriptSHA256, hash);
    EXPECT_EQ(changed.summary->transcriptSHA256, hash);
    EXPECT_EQ(changed.summary->folderSuffix, "Quarterly review of the support backlog");
    EXPECT_EQ(read.cleanup->transcriptSHA256, hash);

    // The rarely present entries copy their values too.
    Manifest local = decode(localExample);
    Manifest retried = local;
    // Changes values inside the copy's entries. If the copy shared those entries with its source,
    // local would show 2 attempts as well.
    retried.transcriptionError->attempts = 2;
    retried.video->bytes = 1;
    EXPECT_EQ(local.transcriptionError->attempts, 1u);
    EXPECT_EQ(local.video->bytes, 402653184u);
    EXPECT_NE(local, retried);
    // Assigning over entries that already hold other values has to replace them completely.
    retried = local;
    EXPECT_EQ(local, retried);
    retried.video.reset();
    EXPECT_NE(local, retried);
    // An absent video is left out of the text, not written as null.
    EXPECT_EQ(retried.encoded().find("\"video\""), std::string::npos);
}

TEST(Manifest, FreshManifestHasElevenMembersInOrder) {
    // The last argument fills all three of first_synced_at, last_checked_at and last_changed_at.
    // Of the optional members, serial_number, audio and removed_from_cloud_at are written even
    // when empty, as null; the others do not appear.
    Manifest m = Manifest::fresh("abc", "Call", at("2025-01-02T03:04:05Z"), 1000, at("2025-01-03T00:00:00.5Z"));
    EXPECT_EQ(m.encoded(), R"({
  "schema_version": 2,
  "id": "abc",
  "name": "Call",
  "start_at": "2025-01-02T03:04:05Z",
  "duration_ms": 1000,
  "serial_number": null,
  "audio": null,
  "first_synced_at": "2025-01-03T00:00:00.5Z",
  "last_checked_at": "2025-01-03T00:00:00.5Z",
  "last_changed_at": "2025-01-03T00:00:00.5Z",
  "removed_from_cloud_at": null
}
)");
}

// Has no title, summary or origin, so a test starts from the plain case and adds just what it
// needs.
Manifest sample() { return Manifest::fresh("rec", "Name", at("2025-03-14T09:30:00Z"), 5, at("2025-03-14T10:00:00Z")); }

// Leaving out the suffix means that none was recorded, which is not the same as recording an empty
// one.
SummaryEntry summaryTitled(std::string title, std::optional<std::string> suffix = std::nullopt) {
    SummaryEntry s;
    s.title = std::move(title);
    s.file = "summary.md";
    s.provider = "local";
    s.model = "m";
    s.transcriptSHA256 = "t";
    s.generatedAt = at("2025-03-14T10:09:30Z");
    s.folderSuffix = std::move(suffix);
    return s;
}

// The member text of one entry key inside an encoded manifest.
std::string encodedMember(const Manifest& m, const std::string& key) {
    // The search includes the opening brace, so a member that is null or absent gives an empty
    // string. An entry's own members are indented by four spaces, so the first line break followed
    // by two spaces and a brace closes the entry. Those are 4 characters, hence the + 4, and a
    // comma after the brace is left out.
    std::string text = m.encoded();
    auto start = text.find("  \"" + key + "\": {");
    if (start == std::string::npos) return {};
    return text.substr(start, text.find("\n  }", start) + 4 - start);
}

TEST(Manifest, ReadingTreatsMissingAndNullAlikeAndWritesTheTableOrder) {
    // Members shuffled, the always-written optionals missing, the others null,
    // and a member the schema does not know.
    const std::string text = R"({"notes": "x", "last_changed_at": "2025-01-01T00:00:00Z", "id": "a", "name": "n",
        "start_at": "2025-01-01T00:00:00+01:00", "duration_ms": 1, "schema_version": 2,
        "first_synced_at": "2025-01-01T00:00:00Z", "last_checked_at": "2025-01-01T00:00:00Z",
        "transcript": null, "origin": null})";
    Manifest m = decode(text);
    EXPECT_FALSE(m.transcript);
    EXPECT_FALSE(m.origin);
    EXPECT_FALSE(m.audio);
    // Midnight at +01:00 is 23:00 UTC on the day before, and that UTC form is also what gets
    // written back.
    EXPECT_EQ(m.startAt, at("2024-12-31T23:00:00Z"));
    // The unknown member "notes" is gone, the shuffled members are back in schema order, and the
    // missing serial number and audio appear as null.
    EXPECT_EQ(m.encoded(), R"({
  "schema_version": 2,
  "id": "a",
  "name": "n",
  "start_at": "2024-12-31T23:00:00Z",
  "duration_ms": 1,
  "serial_number": null,
  "audio": null,
  "first_synced_at": "2025-01-01T00:00:00Z",
  "last_checked_at": "2025-01-01T00:00:00Z",
  "last_changed_at": "2025-01-01T00:00:00Z",
  "removed_from_cloud_at": null
}
)");
}

TEST(Manifest, EntriesWriteNullsAndOmissionsByField) {
    Manifest m = sample();
    // The missing etag must be written as null, not left out.
    m.audio = AudioEntry{"audio.ogg", 10, std::nullopt, "abc"};
    TranscriptEntry t;
    t.file = "transcript.md";
    t.rawFile = ".transcript.json";
    t.model = "scribe";
    t.audioSHA256 = "abc";
    // A whole number of seconds still gets a fraction in the text: 1843.0, not 1843.
    t.audioSeconds = 1843.0;
    t.speakers = 2;
    t.words = 7;
    t.transcribedAt = at("2025-03-14T10:05:40Z");
    // An empty list is not the same as no list: it is written as [] and must come back present but
    // empty.
    t.speakerSamples = std::vector<CanonicalText>{};
    m.transcript = t;
    // Of the two trailing empty values, the next attempt is written as null while the audio digest
    // is left out, so two optional fields of one entry follow different rules.
    m.transcriptionError = TranscriptionErrorEntry{FailureClass::rejected,     "http_429",   429,         3,
                                                   at("2025-03-14T10:05:40Z"), std::nullopt, std::nullopt};
    EXPECT_EQ(encodedMember(m, "audio"), R"(  "audio": {
    "file": "audio.ogg",
    "bytes": 10,
    "etag": null,
    "sha256": "abc"
  })");
    EXPECT_EQ(encodedMember(m, "transcript"), R"(  "transcript": {
    "file": "transcript.md",
    "raw_file": ".transcript.json",
    "model": "scribe",
    "language": null,
    "audio_sha256": "abc",
    "audio_seconds": 1843.0,
    "speakers": 2,
    "words": 7,
    "transcribed_at": "2025-03-14T10:05:40Z",
    "speaker_samples": []
  })");
    EXPECT_EQ(encodedMember(m, "transcription_error"), R"(  "transcription_error": {
    "class": "rejected",
    "code": "http_429",
    "status": 429,
    "attempts": 3,
    "last_attempt_at": "2025-03-14T10:05:40Z",
    "next_attempt_at": null
  })");
    Manifest back = decode(m.encoded());
    // Nulls and omitted members both read back as empty, so the round trip gives an equal
    // manifest.
    EXPECT_EQ(back, m);
    ASSERT_TRUE(back.transcript->speakerSamples);
    EXPECT_TRUE(back.transcript->speakerSamples->empty());
}

TEST(Manifest, RefusesWhatDoesNotFitTheSchema) {
    // Ends after a comma with the object still open, so each use has to add a last member and the
    // closing brace.
    const std::string base = R"({"schema_version": 2, "id": "a", "name": "n", "start_at": "2025-01-01T00:00:00Z",
        "duration_ms": 1, "first_synced_at": "2025-01-01T00:00:00Z", "last_checked_at": "2025-01-01T00:00:00Z",
        "last_changed_at": "2025-01-01T00:00:00Z", )";
    // The % marks where the class goes. The base text contains none, so the first % found is this
    // one.
    const std::string error = R"("transcription_error": {"class": "%", "code": "c", "attempts": 1,
        "last_attempt_at": "2025-01-01T00:00:00Z"}})";
    auto withError = [&](const std::string& cls) {
        std::string text = base + error;
        text.replace(text.find('%'), 1, cls);
        return text;
    };
    auto withAudioFile = [&](const std::string& file) {
        // Leaves out etag, which is allowed, so the file name is the one thing that varies between
        // the uses.
        return base + R"("audio": {"file": ")" + file + R"(", "bytes": 1, "sha256": "x"}})";
    };
    // Class names must match exactly, so "Transient" fails on its capital. File names must be a
    // plain name: a parent path, a subfolder, a lone dot and an empty text are all refused. In the
    // sample list the first name is fine and the second is not, which shows that checking does not
    // stop at the first element.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"class Transient", withError("Transient")},
        {"class quota", withError("quota")},
        {"processing error without transcript hash",
         base + R"("processing_error": {"step": "summary", "class": "transient", "code": "c", "attempts": 1,
            "last_attempt_at": "2025-01-01T00:00:00Z"}})"},
        {"start without zone", R"({"schema_version": 2, "id": "a", "name": "n", "start_at": "2025-01-01T00:00:00",
            "duration_ms": 1, "first_synced_at": "2025-01-01T00:00:00Z", "last_checked_at": "2025-01-01T00:00:00Z",
            "last_changed_at": "2025-01-01T00:00:00Z"})"},
        {"null id", R"({"schema_version": 2, "id": null})"},
        {"negative schema", R"({"schema_version": -1})"},
        {"audio path", withAudioFile("../secret")},
        {"audio subfolder", withAudioFile("a/audio.mp3")},
        {"audio dot", withAudioFile(".")},
        {"audio empty", withAudioFile("")},
        {"sample path", base + R"("transcript": {"file": "transcript.md", "raw_file": ".transcript.json",
            "model": "m", "audio_sha256": "x", "speakers": 1, "words": 1,
            "transcribed_at": "2025-01-01T00:00:00Z", "speaker_samples": ["speaker-1.mp3", "/etc/passwd"]}})"},
    };
    for (const auto& [label, text] : refused) {
        EXPECT_THROW(decode(text), json::DecodingError) << label;
    }
    // The same text with a plain file name decodes, so the refusals above come from the name and
    // not from the text around it.
    EXPECT_NO_THROW(decode(withAudioFile("audio.mp3")));
}

// A broken manifest is reported by its first fault in reading order, with
// the member's place; of a key given twice, the last value is the one read.
TEST(Manifest, NamesTheFirstFaultAndItsPlace) {
    // Complete but for the closing brace, so a case appends a comma, its own members and the
    // brace. A member repeated there overrides the one given here.
    const std::string head = R"({"schema_version": 2, "id": "a", "name": "n", "start_at": "2025-01-01T00:00:00Z",
        "duration_ms": 1, "first_synced_at": "2025-01-01T00:00:00Z", "last_checked_at": "2025-01-01T00:00:00Z",
        "last_changed_at": "2025-01-01T00:00:00Z")";
    // A quoted JSON string that hides the function at() within this test.
    const std::string at = R"("2025-01-01T00:00:00Z")";
    const std::string audio = R"("audio": {"file": "audio.mp3", "bytes": 1, "sha256": "x"})";
    // The entry is left open so that a case can add members before closing it.
    const std::string transcript = R"("transcript": {"file": "transcript.md", "raw_file": ".transcript.json",
        "model": "m", "audio_sha256": "x", "speakers": 1, "words": 1, "transcribed_at": )" +
                                   at;
    // Several texts hold two faults to show which is reported. In "id before name" the text gives
    // name first, yet id is named, because members are read in schema order. Likewise "audio
    // before transcript" blames the audio although the broken transcript comes earlier in the
    // text. In "transcript without words" the bad time goes unmentioned because words is read
    // before it.
    const struct {
        const char* label;
        std::string text;
        // A wrong value is placed by its own path, with list positions counted from zero, so the
        // second sample is [1]. A missing member is named first and followed by the path of the
        // object that lacks it, or by nothing at the top level. The wrong kind of JSON value is an
        // "invalid type", while a number that does not fit, such as 1.5 or -1, is an "invalid
        // value".
        const char* failure;
    } cases[] = {
        {"no name", R"({"schema_version": 2, "id": "a", "start_at": "x"})", "missing field `name`"},
        {"id before name", R"({"name": 6, "id": 5, "schema_version": 2})", "invalid type, expected String at `id`"},
        {"last id null", head + R"(, "id": null})", "invalid null, expected String at `id`"},
        {"fractional duration", head + R"(, "duration_ms": 1.5})", "invalid value at `duration_ms`"},
        {"audio bytes text", head + R"(, "audio": {"file": "a.mp3", "bytes": "1", "sha256": "x"}})",
         "invalid type, expected UInt64 at `audio.bytes`"},
        {"audio outside", head + R"(, "audio": {"file": "../a.mp3", "bytes": 1, "sha256": "x"}})",
         "invalid value at `audio.file`"},
        {"audio before transcript",
         head + R"(, "transcript": {"file": 1}, "audio": {"file": "a.mp3", "bytes": 1, "sha256": null}})",
         "invalid null, expected String at `audio.sha256`"},
        {"transcript without words", head + R"(, "transcript": {"file": "transcript.md", "raw_file": ".t.json",
            "model": "m", "audio_sha256": "x", "speakers": 1, "transcribed_at": "x"}})",
         "missing field `words` at `transcript`"},
        {"sample not text", head + ", " + transcript + R"(, "speaker_samples": ["s.mp3", 3]}})",
         "invalid type, expected String at `transcript.speaker_samples[1]`"},
        {"unknown class",
         head + R"(, "transcription_error": {"class": "quota", "code": "c", "attempts": 1,
            "last_attempt_at": )" +
             at + "}}",
         "invalid value at `transcription_error.class`"},
        {"status too large",
         head + R"(, "transcription_error": {"class": "rejected", "code": "c", "status": 70000,
            "attempts": 1, "last_attempt_at": )" +
             at + "}}",
         "invalid value at `transcription_error.status`"},
        {"processing error without hash",
         head + R"(, "processing_error": {"step": "summary", "class": "transient",
            "code": "c", "attempts": 1, "last_attempt_at": )" +
             at + "}}",
         "missing field `transcript_sha256` at `processing_error`"},
        {"cleanup not an object", head + R"(, "cleanup": []})", "invalid type, expected Object at `cleanup`"},
        {"summary time", head + R"(, "summary": {"title": "t", "file": "summary.md", "provider": "p", "model": "m",
            "transcript_sha256": "x", "generated_at": "soon"}})",
         "invalid value at `summary.generated_at`"},
        {"title null", head + R"(, "title": {"text": null, "edited_at": )" + at + "}}",
         "invalid null, expected String at `title.text`"},
        {"video negative", head + R"(, "video": {"file": "v.mp4", "bytes": 1, "duration_ms": -1}})",
         "invalid value at `video.duration_ms`"},
    };
    for (const auto& c : cases) {
        try {
            decode(c.text);
            // Reached only if decoding did not throw, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << c.label << ": decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.description(), c.failure) << c.label;
        }
    }
    // The name is given twice and audio three times: null, a full entry, then another one that
    // itself repeats bytes. The last value wins at both levels, so the result is b.mp3 with 3
    // bytes, with nothing mixed in from the earlier entry.
    const Manifest twice = decode(head + R"(, "name": "second", "audio": null, )" + audio +
                                  R"(, "audio": {"file": "b.mp3", "bytes": 2, "sha256": "y", "bytes": 3}})");
    EXPECT_EQ(twice.name, "second");
    ASSERT_TRUE(twice.audio);
    EXPECT_EQ(twice.audio->file, "b.mp3");
    EXPECT_EQ(twice.audio->bytes, 3u);
}

TEST(Manifest, ProcessingErrorWithoutStatusAndAudioSecondsWithoutFraction) {
    const std::string text = R"({"schema_version": 2, "id": "a", "name": "n", "start_at": "2025-01-01T00:00:00Z",
        "duration_ms": 1, "first_synced_at": "2025-01-01T00:00:00Z", "last_checked_at": "2025-01-01T00:00:00Z",
        "last_changed_at": "2025-01-01T00:00:00Z",
        "transcript": {"file": "transcript.md", "raw_file": ".transcript.json", "model": "m", "audio_sha256": "x",
            "audio_seconds": 1843, "speakers": 1, "words": 1, "transcribed_at": "2025-01-01T00:00:00Z"},
        "processing_error": {"step": "cleanup", "class": "rejected", "code": "c", "attempts": 1,
            "last_attempt_at": "2025-01-01T00:00:00Z", "transcript_sha256": "t"}})";
    Manifest m = decode(text);
    // The text says 1843 without a fraction. It is read as a floating-point number and written
    // back as 1843.0.
    EXPECT_EQ(m.transcript->audioSeconds, 1843.0);
    // A processing error may lack a status, unlike its transcript digest, whose absence is
    // refused.
    EXPECT_FALSE(m.processingError->status);
    EXPECT_EQ(m.processingError->step, RefineStep::cleanup);
    EXPECT_NE(m.encoded().find("\"audio_seconds\": 1843.0,"), std::string::npos);
}

TEST(Manifest, EqualityComparesEveryFieldAndTextsCanonically) {
    Manifest a = sample();
    // One character here, an e with a combining accent in b. The bytes differ, but the two are
    // canonically equal.
    a.name = "Caf\xC3\xA9";  // precomposed
    Manifest b = a;
    b.name = "Cafe\xCC\x81";  // decomposed
    EXPECT_EQ(a, b);

    // The entries' texts compare the same way, whatever kind of text is on the other side.
    a.title = TitleEntry{"Caf\xC3\xA9", at("2025-03-15T00:00:00Z"), "Caf\xC3\xA9"};
    b.title = TitleEntry{"Cafe\xCC\x81", at("2025-03-15T00:00:00Z"), "Cafe\xCC\x81"};
    // emplace() gives both sides the same default transcript, so the sample names are the only
    // difference that could show.
    a.transcript.emplace().speakerSamples = std::vector<CanonicalText>{"Caf\xC3\xA9.mp3"};
    b.transcript.emplace().speakerSamples = std::vector<CanonicalText>{"Cafe\xCC\x81.mp3"};
    EXPECT_EQ(a, b);
    // The same comparison against a literal, a string and a string_view, since each could pick a
    // different operator and fall back to comparing bytes.
    EXPECT_EQ(b.title->text, "Caf\xC3\xA9");
    EXPECT_EQ(b.title->text, std::string("Caf\xC3\xA9"));
    EXPECT_EQ(b.title->text, std::string_view("Caf\xC3\xA9"));
    EXPECT_EQ(b.title->text.str(), "Cafe\xCC\x81") << "the text keeps its own spelling";
    // Dropping the accent altogether makes a different text, so canonical equality does not ignore
    // accents.
    b.title->folderSuffix = "Cafe";
    EXPECT_NE(a, b);
    EXPECT_NE(b.title->folderSuffix, std::optional<CanonicalText>("Caf\xC3\xA9"));
    // Makes a and b equal again after the suffix check.
    b.title = a.title;

    Manifest later = a;
    // The seconds stay the same, so the comparison has to look at the part below a second too.
    later.lastCheckedAt = Timestamp(a.lastCheckedAt.seconds(), 1);
    EXPECT_NE(a, later);

    TranscriptEntry t;
    t.audioSeconds = 1843.2;
    t.speakerSamples = std::vector<CanonicalText>{"speaker-1.mp3", "speaker-2.mp3"};
    TranscriptEntry longer = t;
    // Differs from 1843.2 by just 0.05, so seconds are compared without rounding to one decimal.
    longer.audioSeconds = 1843.25;
    TranscriptEntry reordered = t;
    // The same two names in another order count as different.
    reordered.speakerSamples = std::vector<CanonicalText>{"speaker-2.mp3", "speaker-1.mp3"};
    EXPECT_NE(t, longer);
    EXPECT_NE(t, reordered);

    // An empty suffix and no suffix must not compare equal, because the fallback rules treat them
    // differently.
    SummaryEntry emptySuffix = summaryTitled("T", "");
    EXPECT_NE(emptySuffix, summaryTitled("T"));
}

TEST(Manifest, OriginDecidesWhereTheRecordingComesFrom) {
    struct Case {
        std::optional<std::string> origin;
        bool fromPlaud;
        bool recordedHere;
    };
    // No origin means Plaud and exactly "local" means recorded here. "Local" with a capital is
    // neither, so one answer cannot be derived by negating the other.
    for (const Case& c : {Case{std::nullopt, true, false}, Case{"local", false, true}, Case{"Local", false, false}}) {
        Manifest m = sample();
        m.origin = c.origin;
        EXPECT_EQ(m.isFromPlaud(), c.fromPlaud) << c.origin.value_or("none");
        EXPECT_EQ(m.isRecordedHere(), c.recordedHere) << c.origin.value_or("none");
    }
}

TEST(Manifest, TitlesAndSuffixesFollowTitleThenSummary) {
    Manifest m = sample();
    EXPECT_EQ(m.displayTitle(), std::nullopt);
    EXPECT_EQ(m.wantedFolderSuffix(), std::nullopt);
    EXPECT_EQ(m.writtenFolderSuffix(), std::nullopt);

    // The colon stays in the displayed title but is removed from the folder suffix.
    m.summary = summaryTitled("Budget: plan");
    EXPECT_EQ(m.displayTitle(), "Budget: plan");
    EXPECT_EQ(m.wantedFolderSuffix(), "Budget plan");
    // No suffix is recorded yet, so the written one is derived from the summary's title.
    // recordedFolderSuffix() makes no such guess and stays empty.
    EXPECT_EQ(m.writtenFolderSuffix(), "Budget plan");
    EXPECT_EQ(m.recordedFolderSuffix(), std::nullopt);

    m.summary->folderSuffix = "Older";
    EXPECT_EQ(m.writtenFolderSuffix(), "Older");

    // Nothing usable for a folder name is left of "///". The wanted suffix is then none, and the
    // summary's title is not used in its place, because the title entry decides once it exists.
    m.title = TitleEntry{"///", at("2025-03-15T00:00:00Z"), std::nullopt};
    EXPECT_EQ(m.displayTitle(), "///");
    EXPECT_EQ(m.wantedFolderSuffix(), std::nullopt);
    EXPECT_EQ(m.writtenFolderSuffix(), "Older");        // falls back to the summary
    EXPECT_EQ(m.recordedFolderSuffix(), std::nullopt);  // no fallback

    // A recorded empty suffix is still a record, so it stops the fallback to the summary's
    // "Older".
    m.title->folderSuffix = "";
    EXPECT_EQ(m.writtenFolderSuffix(), "");

    // Recording goes to the title entry while there is one and leaves the summary's value alone.
    // With the title gone, the same call changes the summary, and passing no value clears what was
    // recorded.
    m.recordFolderSuffix("New");
    EXPECT_EQ(m.title->folderSuffix, "New");
    EXPECT_EQ(m.summary->folderSuffix, "Older");
    m.title.reset();
    m.recordFolderSuffix(std::nullopt);
    EXPECT_EQ(m.summary->folderSuffix, std::nullopt);

    // Cleaning leaves nothing of this title, and the result is no suffix instead of an empty one.
    EXPECT_EQ(summaryTitled(". / .").writtenFolderSuffix(), std::nullopt);
}

TEST(Manifest, SetTitleCleansLimitsAndCarriesTheWrittenSuffix) {
    Manifest m = sample();
    m.summary = summaryTitled("Summary title");
    // Cleaning removes the asterisks, the outer spaces and the final full stop, and turns the
    // double space into one.
    EXPECT_TRUE(m.setTitle("  **Quarterly**  review. ", at("2025-03-15T00:00:00Z")));
    ASSERT_TRUE(m.title);
    EXPECT_EQ(m.title->text, "Quarterly review");
    // The summary has no recorded suffix, so the new title takes over the one derived from the
    // summary's title. That way the manifest still knows the folder's present name after the title
    // has changed.
    EXPECT_EQ(m.title->folderSuffix, "Summary title");

    // The same text again moves the edit time on.
    Manifest before = m;
    EXPECT_TRUE(m.setTitle("Quarterly review", at("2025-03-16T00:00:00Z")));
    EXPECT_EQ(m.title->editedAt, at("2025-03-16T00:00:00Z"));
    EXPECT_NE(m, before);

    // 120 characters pass (counted as graphemes), 121 do not.
    std::string accented;
    // Each round adds an e and a combining accent: 3 bytes and 2 code points but one grapheme. The
    // 120 rounds make 360 bytes, so a limit counted in bytes or code points would refuse this
    // title.
    for (int i = 0; i < 120; ++i) accented += "e\xCC\x81";
    EXPECT_TRUE(m.setTitle(accented, at("2025-03-17T00:00:00Z")));
    before = m;
    // One grapheme too many: the call answers false and must leave the manifest untouched, edit
    // time included.
    EXPECT_FALSE(m.setTitle(accented + "x", at("2025-03-18T00:00:00Z")));
    EXPECT_EQ(m, before);

    // Clearing hands the title's written suffix back to the summary.
    m.title->folderSuffix = "Typed by program";
    // Only asterisks and spaces, so cleaning leaves an empty text. That counts as a request to
    // remove the title, and the call succeeds.
    EXPECT_TRUE(m.setTitle(" ** ", at("2025-03-19T00:00:00Z")));
    EXPECT_FALSE(m.title);
    EXPECT_EQ(m.summary->folderSuffix, "Typed by program");

    Manifest bare = sample();
    EXPECT_TRUE(bare.setTitle("Hello", at("2025-03-19T00:00:00Z")));
    // With no summary and no earlier title there is no written suffix to carry over.
    EXPECT_EQ(bare.title->folderSuffix, std::nullopt);
    // Clearing also works without a summary to take the suffix back.
    EXPECT_TRUE(bare.setTitle("\n\t", at("2025-03-19T00:00:00Z")));
    EXPECT_FALSE(bare.title);
}

}  // namespace
}  // namespace ruvel
