/*
 * Checks what the detail of one archived recording holds after it is loaded from a real folder in
 * a temporary archive. A test first changes the fixture's manifest and puts optional files beside
 * the transcript, then calls load(), which writes the manifest and the raw transcript, scans the
 * archive and loads the recording found. Changes to the manifest therefore count only from the
 * next load, while a detail already loaded keeps its values. The last fixture takes the other way
 * in, by recording id and configuration, where the load does the scan itself.
 */
#include <gtest/gtest.h>

#include "Status/LocalRecordingDetail.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"
#include "Support/TranscriptArchive.h"
#include "Transcript/CleanedTranscript.h"
#include "Transcript/TranscriptEdits.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using Scope = LocalRecordingDetail::Scope;
using Kind = RecordingDetailError::Kind;

const std::string recordingId = "a1b2c3";
const std::string leaf = "2025-03-14_0930";
// Base turns 0 to 3, each its own display turn.
const std::string detailRaw = test::rawTranscript({
    {"speaker_1", "Hello there", 0},
    {"speaker_0", "Hi", 3},
    {"ABC123", "Welcome all", 5},
    {"speaker_1", "Thanks", 8},
});
// Has to stay below detailRaw: constants of one source file that need code to run are initialised
// in the order they are written, and a hash taken earlier would read an unconstructed string.
const std::string rawHash = TranscriptRendering::sha256(detailRaw);
const std::vector<std::string> rawTexts = {"Hello there", "Hi", "Welcome all", "Thanks"};
// Differs from rawTexts in every entry, by punctuation alone, so a comparison of texts shows which
// of the two transcripts a turn was taken from.
const std::vector<std::string> cleanedTexts = {"Hello there.", "Hi.", "Welcome, all.", "Thanks."};

std::vector<std::string> textsOf(const LocalRecordingDetail& detail) {
    std::vector<std::string> texts;
    for (const auto& turn : detail.turns) texts.push_back(turn.text);
    return texts;
}

std::vector<std::string> labelsOf(const LocalRecordingDetail& detail) {
    std::vector<std::string> labels;
    for (const auto& speaker : detail.speakers) labels.push_back(speaker.label);
    return labels;
}

// Fits detailRaw as it stands: version 1, the hash of the raw transcript and one text for each of
// its four base turns. Tests break one of these at a time to make it stale.
CleanedTranscript cleaned(std::vector<std::string> texts = cleanedTexts) {
    return {1, rawHash, "local", "example-model", std::move(texts)};
}

// Holds no corrections or names yet, but carries the hash of detailRaw, so whatever a test adds is
// judged against the transcript the fixture writes.
TranscriptEdits edits() { return {1, rawHash, *Timestamp::fromRFC3339("2025-03-15T08:00:00Z"), {}, {}, {}}; }

// Gives each test its own archive with one recording folder. The manifest lives in memory and
// reaches the disk through recording() or archive.add(), so a test that sets an entry must load
// again to see its effect.
class RecordingDetailTest : public testing::Test {
protected:
    test::TranscriptArchive archive;
    Manifest manifest = test::transcribedManifest(recordingId);
    // Needs `archive` to be declared above it, since members are initialised in the order of their
    // declaration.
    fs::path dir = archive.folder(leaf);

    // Writes the folder with the manifest as it stands and `transcript` as
    // its raw transcript, then scans it.
    LocalRecording recording(const std::string& transcript = detailRaw) {
        archive.add(leaf, manifest, detailRaw);
        // Replaces the transcript handed to add() above, which is detailRaw whatever the argument.
        // Files that a test wrote into the folder before, such as audio or corrections, are still
        // there for the scan.
        test::writeFile(dir / ".transcript.json", transcript);
        // The lookup with at() throws when the scan did not list the recording, so a broken set-up
        // ends the test here and not in a later comparison.
        return archive.archive.scan().recordings.at(recordingId);
    }
    LocalRecordingDetail load(const Transcript::Names& names = {}) {
        return LocalRecordingDetail::load(recording(), names);
    }
    // Gives the kind of error that loading `transcript` raises, or nothing when the load succeeds,
    // so that an unexpected success shows up as a failed comparison.
    std::optional<Kind> failure(const std::string& transcript) {
        const auto error =
            test::thrown<RecordingDetailError>([&] { LocalRecordingDetail::load(recording(transcript), {}); });
        return error ? std::optional(error->kind()) : std::nullopt;
    }
    void write(const CleanedTranscript& value) { test::writeFile(dir / ".transcript.clean.json", value.encoded()); }
    void write(const TranscriptEdits& value) { test::writeFile(dir / ".transcript.edits.json", value.encoded()); }
    // `bytes` is the size the manifest claims and `written` the size on disk. Passing 10 and 9
    // makes a file that does not match its entry.
    void withAudio(const std::string& file, std::uint64_t bytes, std::uint64_t written) {
        manifest.audio = AudioEntry{file, bytes, std::nullopt, std::string(64, 'b')};
        test::writeFile(dir / file, std::string(written, 'o'));
    }
    // A sparse file of `bytes` bytes that starts as the recorder's movie does.
    void videoFile(std::uintmax_t bytes, const std::string& start = test::movieStart) {
        test::writeFile(dir / "video.mov", start);
        // Resizing after the write keeps the opening bytes and fills the rest with zeros, so the
        // size and the start of the file can be varied independently.
        fs::resize_file(dir / "video.mov", bytes);
    }
    // Sets the manifest entry alone. The summary.md it names is written by the tests that need
    // one, which lets an entry exist without its file.
    void withSummary(std::optional<std::string> markdownSHA256) {
        manifest.summary = SummaryEntry{"Summary title", "summary.md",     "local",      "example-model",
                                        rawHash,         manifest.startAt, std::nullopt, std::move(markdownSHA256)};
    }
    // The hash of the transcript.md the raw transcript renders to alone.
    static std::string plainMarkdownHash() {
        // Renders with both optional inputs left out and no names, the same state load() finds in
        // an untouched folder. A summary stored with this hash therefore counts as up to date.
        return TranscriptRendering::sha256(Transcript::markdown(
            TranscriptRendering::turns(parseTranscript(detailRaw), rawHash, std::nullopt, std::nullopt, {})));
    }
};

TEST_F(RecordingDetailTest, ErrorTexts) {
    // Only a recording that is gone closes the detail; the two transcript errors leave it open.
    const std::tuple<RecordingDetailError, const char*, bool> errors[] = {
        {RecordingDetailError::notFound(), "The recording is no longer in the archive", true},
        {RecordingDetailError::noTranscript(), "The recording has no transcript", false},
        {RecordingDetailError::unreadable(), "The transcript cannot be read", false},
    };
    for (const auto& [error, text, closes] : errors) {
        EXPECT_EQ(error.description(), text);
        EXPECT_EQ(error.closesTheDetail(), closes);
    }
}

TEST_F(RecordingDetailTest, APlainRecordingShowsItsRawTranscript) {
    const LocalRecordingDetail detail = load();
    EXPECT_EQ(detail.id, recordingId);
    EXPECT_EQ(detail.folder, dir);
    EXPECT_EQ(detail.startAt, manifest.startAt);
    EXPECT_EQ(detail.durationMs, 60000u);
    EXPECT_EQ(textsOf(detail), rawTexts);
    EXPECT_TRUE(detail.editedTurns.empty());
    EXPECT_TRUE(detail.uneditedTexts.empty());
    EXPECT_FALSE(detail.cleaned);
    EXPECT_EQ(detail.title, std::nullopt);
    EXPECT_FALSE(detail.titleIsUsers);
    EXPECT_EQ(detail.audio, std::nullopt);
    EXPECT_EQ(detail.summary, std::nullopt);
    EXPECT_FALSE(detail.transcriptChangedSinceSummary);
    EXPECT_FALSE(detail.recordedHere);
    EXPECT_EQ(detail.media(), Playback::Media{});
    // A second load writes the same files and scans again, so equality here means that nothing in
    // the detail depends on when it was loaded.
    EXPECT_EQ(detail, load());
}

TEST_F(RecordingDetailTest, WithoutAReadableTranscriptNothingLoads) {
    EXPECT_EQ(failure(""), Kind::unreadable);
    EXPECT_EQ(failure("{\"words\": [}"), Kind::unreadable);
    // This is valid JSON, but a list at the top level, so parsing succeeds and the shape of the
    // content is what makes it unreadable.
    EXPECT_EQ(failure("[1, 2]"), Kind::unreadable);

    // Goes round recording(), which would write the transcript again right before the scan and
    // undo the removal.
    archive.add(leaf, manifest, detailRaw);
    fs::remove(dir / ".transcript.json");
    EXPECT_EQ(test::thrown<RecordingDetailError>([&] {
                  LocalRecordingDetail::load(archive.archive.scan().recordings.at(recordingId), {});
              })->kind(),
              Kind::noTranscript);
    // A folder under the transcript's name counts as no transcript, not as an unreadable one.
    fs::create_directory(dir / ".transcript.json");
    EXPECT_EQ(test::thrown<RecordingDetailError>([&] {
                  LocalRecordingDetail::load(archive.archive.scan().recordings.at(recordingId), {});
              })->kind(),
              Kind::noTranscript);

    fs::remove(dir / ".transcript.json");
    // The file is written and can be parsed this time. Without the manifest's transcript entry it
    // still counts as none.
    manifest.transcript.reset();
    EXPECT_EQ(failure(detailRaw), Kind::noTranscript);
}

TEST_F(RecordingDetailTest, ACleanedTranscriptIsUsedOnlyWhenItFits) {
    CleanedTranscript newer = cleaned();
    newer.version = 2;
    CleanedTranscript other = cleaned();
    other.rawSHA256 = TranscriptRendering::sha256("another transcript");
    // Each value is wrong in a single respect, so each of the three checks is tested by itself.
    // The last has three texts for four base turns, and the fallback is the whole raw transcript,
    // not a mixture of both.
    const std::pair<const char*, CleanedTranscript> stale[] = {
        {"version 2", newer},
        {"another hash", other},
        {"one text short", cleaned({"Hello there.", "Hi.", "Welcome, all."})},
    };
    for (const auto& [name, value] : stale) {
        SCOPED_TRACE(name);
        write(value);
        const LocalRecordingDetail detail = load();
        EXPECT_EQ(textsOf(detail), rawTexts);
        EXPECT_FALSE(detail.cleaned);
    }
    // A cleaned transcript that cannot be parsed is passed over and does not fail the load, unlike
    // a broken raw transcript.
    test::writeFile(dir / ".transcript.clean.json", "{ not json");
    EXPECT_FALSE(load().cleaned);

    write(cleaned());
    const LocalRecordingDetail detail = load();
    EXPECT_EQ(textsOf(detail), cleanedTexts);
    EXPECT_TRUE(detail.cleaned);

    // The cleanup entry's file name plays no part: the fixed name is read.
    manifest.cleanup = CleanupEntry{"elsewhere.json", "local", "example-model", rawHash, manifest.startAt};
    EXPECT_TRUE(load().cleaned);
}

TEST_F(RecordingDetailTest, CorrectionsMarkTheirTurnsAndKeepWhatTheyReplaced) {
    TranscriptEdits value = edits();
    value.speakerNames = {{"speaker_1", "Jana"}};
    // The range leaves out its end: {1, 2} covers base turn 1 alone, and {3, 4} covers the last of
    // the four. Hence the edited turns 1 and 3 below.
    value.correct({1, 2}, "Hi, everyone");
    value.correct({3, 4}, "Thank you");
    write(value);
    LocalRecordingDetail detail = load();
    EXPECT_EQ(textsOf(detail), (std::vector<std::string>{"Hello there", "Hi, everyone", "Welcome all", "Thank you"}));
    EXPECT_EQ(detail.editedTurns, (std::set<std::int64_t>{1, 3}));
    EXPECT_EQ(detail.uneditedTexts, (std::map<std::int64_t, std::string>{{1, "Hi"}, {3, "Thanks"}}));
    EXPECT_TRUE(detail.isEdited(detail.turns[1]));
    EXPECT_FALSE(detail.isEdited(detail.turns[0]));
    // The name from the corrections replaces the first label, the numbered speaker without one
    // keeps its number, and an unnamed library speaker shows its id.
    EXPECT_EQ(labelsOf(detail), (std::vector<std::string>{"Jana", "Speaker 2", "ABC123"}));
    EXPECT_EQ(detail.speakers[0].name, "Jana");

    // With a cleaned transcript the turn without its correction reads the
    // cleaned text; one whose cleaned text is blank would drop out.
    write(cleaned({"Hello there.", "Hi.", "Welcome, all.", " "}));
    detail = load();
    EXPECT_EQ(detail.editedTurns, (std::set<std::int64_t>{1, 3}));
    // Turn 3 is marked as edited but has no entry here, because its cleaned text is blank. Code
    // that looks up the replaced text must allow for an edited turn without one.
    EXPECT_EQ(detail.uneditedTexts, (std::map<std::int64_t, std::string>{{1, "Hi."}}));
    EXPECT_EQ(detail.turns[3].text, "Thank you");
}

TEST_F(RecordingDetailTest, CorrectionsThatDoNotFitAreDroppedWhole) {
    TranscriptEdits value = edits();
    value.speakerNames = {{"speaker_1", "Jana"}, {"speaker_0", "Petr"}};
    value.correct({1, 2}, "Hi, everyone");
    // The end of 5 lies past the four base turns. This one range costs the file all its content:
    // the valid correction of turn 1 and both speaker names are dropped as well.
    value.correct({3, 5}, "Past the last base turn");
    write(value);
    const LocalRecordingDetail detail = load();
    EXPECT_EQ(textsOf(detail), rawTexts);
    EXPECT_TRUE(detail.editedTurns.empty());
    EXPECT_TRUE(detail.uneditedTexts.empty());
    EXPECT_EQ(labelsOf(detail), (std::vector<std::string>{"Speaker 1", "Speaker 2", "ABC123"}));
    EXPECT_EQ(detail.speakers[0].name, std::nullopt);
}

TEST_F(RecordingDetailTest, SpeakersInOrderOfTheirFirstWord) {
    const LocalRecordingDetail named = load({{"ABC123", "Ada"}, {"speaker_0", "Never used: numbered"}});
    // Numbers follow the order of speaking, not the digits in the ids: speaker_1 starts at 0 and
    // becomes Speaker 1, speaker_0 starts at 3 and becomes Speaker 2. The name passed in for
    // speaker_0 has no effect, because names from outside apply to speakers of library scope.
    const std::vector<LocalRecordingDetail::Speaker> expected = {
        {"speaker_1", "Speaker 1", std::nullopt, Scope::recording, std::nullopt, 2},
        {"speaker_0", "Speaker 2", std::nullopt, Scope::recording, std::nullopt, 1},
        {"ABC123", "Ada", "Ada", Scope::library, std::nullopt, 1},
    };
    EXPECT_EQ(named.speakers, expected);
    EXPECT_EQ(named.turns[2].label, "Ada");

    // Without a name the label falls back to the id while the name stays empty, so the two fields
    // cannot stand in for each other.
    const LocalRecordingDetail unnamed = load();
    EXPECT_EQ(unnamed.speakers[2],
              (LocalRecordingDetail::Speaker{"ABC123", "ABC123", std::nullopt, Scope::library, std::nullopt, 1}));
}

TEST_F(RecordingDetailTest, AMergedTurnCountsOnceForEachSpeakerInIt) {
    const std::string merged = test::rawTranscript({
        {"speaker_0", "Good morning", 0},
        {"voice_anna", "Budget first", 2},
        {"voice_anne", "then hiring", 4},
        {"voice_anna", "and travel", 6},
        {"speaker_0", "Noted", 8},
        {"voice_anna", "Thanks", 9},
    });
    archive.add(leaf, manifest, merged);
    const LocalRecordingDetail detail = LocalRecordingDetail::load(archive.archive.scan().recordings.at(recordingId),
                                                                   {{"voice_anna", "Anna"}, {"voice_anne", "Anna"}});
    // Base turns 1, 2 and 3 come from two ids that share one name, so they join into one display
    // turn, and six base turns become four.
    ASSERT_EQ(detail.turns.size(), 4u);
    EXPECT_EQ(detail.turns[1].baseTurns, (Transcript::BaseTurnRange{1, 4}));
    ASSERT_EQ(detail.speakers.size(), 3u);
    EXPECT_EQ(detail.speakers[0].turns, 2);
    EXPECT_EQ(detail.speakers[1].id, "voice_anna");
    // Speakers stay apart by id even where their names are equal. This one has base turns 1 and 3
    // inside the merged turn, counted once, and turn 5 by itself, which makes 2.
    EXPECT_EQ(detail.speakers[1].turns, 2);
    EXPECT_EQ(detail.speakers[2].id, "voice_anne");
    EXPECT_EQ(detail.speakers[2].turns, 1);
}

TEST_F(RecordingDetailTest, TheSummaryAndWhetherItPredatesTheTranscript) {
    withSummary(plainMarkdownHash());
    // Blank lines at both ends are trimmed from the kept Markdown while the line breaks inside
    // stay as CRLF. The blocks carry no trace of them, and the two leading spaces give the second
    // bullet level 1.
    test::writeFile(dir / "summary.md", "\n# Plan\r\n- Budget\r\n  - Hiring\r\n\n");
    LocalRecordingDetail detail = load();
    EXPECT_EQ(detail.summary, (std::vector<SummaryBlock>{
                                  SummaryBlock::heading(1, "Plan"),
                                  SummaryBlock::item(SummaryBlock::Bullet{}, 0, "Budget"),
                                  SummaryBlock::item(SummaryBlock::Bullet{}, 1, "Hiring"),
                              }));
    EXPECT_EQ(detail.summaryMarkdown, "# Plan\r\n- Budget\r\n  - Hiring");
    EXPECT_FALSE(detail.transcriptChangedSinceSummary);
    EXPECT_EQ(detail.title, "Summary title");
    EXPECT_FALSE(detail.titleIsUsers);

    // A correction since the summary was written changes the transcript.
    TranscriptEdits value = edits();
    // The corrected text changes the rendered Markdown, so its hash no longer equals the one
    // stored with the summary.
    value.correct({1, 2}, "Hi, everyone");
    write(value);
    EXPECT_TRUE(load().transcriptChangedSinceSummary);

    // The stored hash is compared also when the summary file is gone.
    fs::remove(dir / "summary.md");
    detail = load();
    EXPECT_EQ(detail.summary, std::nullopt);
    EXPECT_EQ(detail.summaryMarkdown, std::nullopt);
    EXPECT_TRUE(detail.transcriptChangedSinceSummary);
    // With the corrections gone the rendering is the earlier one again. The flag is worked out at
    // each load from the present files and is not remembered.
    fs::remove(dir / ".transcript.edits.json");
    EXPECT_FALSE(load().transcriptChangedSinceSummary);

    // The comparison is exact: an upper-case spelling of the same hash differs.
    std::string upper = plainMarkdownHash();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    withSummary(upper);
    EXPECT_TRUE(load().transcriptChangedSinceSummary);

    // Without a stored hash the transcript never counts as changed.
    withSummary(std::nullopt);
    // The corrections are put back so that the transcript really differs from the plain one; the
    // false result then comes from the missing hash alone.
    write(value);
    EXPECT_FALSE(load().transcriptChangedSinceSummary);

    // A summary that is not UTF-8 text, or not a file, is not shown.
    test::writeFile(dir / "summary.md", "caf\xe9\n");
    EXPECT_EQ(load().summary, std::nullopt);
    fs::remove(dir / "summary.md");
    fs::create_directory(dir / "summary.md");
    EXPECT_EQ(load().summaryMarkdown, std::nullopt);
}

TEST_F(RecordingDetailTest, TheUsersTitleComesFirst) {
    manifest.title = TitleEntry{"My title", manifest.startAt, std::nullopt};
    // Gives the manifest a second title, the summary's, so the test shows which one wins and not
    // merely that a title is found.
    withSummary(std::nullopt);
    const LocalRecordingDetail detail = load();
    EXPECT_EQ(detail.title, "My title");
    EXPECT_TRUE(detail.titleIsUsers);
}

TEST_F(RecordingDetailTest, AudioAndVoiceSamples) {
    withAudio("audio.ogg", 10, 10);
    test::writeFile(dir / "speaker-1.ogg", "sample");
    // Has the right name for a voice sample but is a folder, so the second speaker gets none.
    fs::create_directories(dir / "speaker-2.ogg");
    LocalRecordingDetail detail = load();
    EXPECT_EQ(detail.audio, dir / "audio.ogg");
    EXPECT_EQ(detail.speakers[0].sample, dir / "speaker-1.ogg");
    EXPECT_EQ(detail.speakers[1].sample, std::nullopt);
    EXPECT_EQ(detail.speakers[2].sample, std::nullopt);
    EXPECT_EQ(detail.media(), (Playback::Media{dir / "audio.ogg", false}));

    // Audio of another size: no player file, the samples are still found.
    withAudio("audio.ogg", 10, 9);
    detail = load();
    EXPECT_EQ(detail.audio, std::nullopt);
    EXPECT_EQ(detail.speakers[0].sample, dir / "speaker-1.ogg");
    EXPECT_EQ(detail.media(), Playback::Media{});

    // The samples carry the lowered extension of the audio file's name.
    withAudio("AUDIO.OGG", 10, 10);
    // The upper-case OGG of the audio entry is lowered before the sample names are built, so a
    // sample spelled with .OGG is not picked up.
    test::writeFile(dir / "speaker-2.OGG", "sample");
    detail = load();
    EXPECT_EQ(detail.audio, dir / "AUDIO.OGG");
    EXPECT_EQ(detail.speakers[0].sample, dir / "speaker-1.ogg");
    EXPECT_EQ(detail.speakers[1].sample, std::nullopt);

    // A name without an extension leaves nothing to build the sample names from, even though the
    // audio file itself matches its entry.
    withAudio("audio", 10, 10);
    EXPECT_EQ(load().speakers[0].sample, std::nullopt);

    // No audio entry: no samples, whatever lies in the folder.
    manifest.audio.reset();
    detail = load();
    EXPECT_EQ(detail.audio, std::nullopt);
    EXPECT_EQ(detail.speakers[0].sample, std::nullopt);
}

TEST_F(RecordingDetailTest, AVideoIsShownOnlyWithItsRecordedSize) {
    withAudio("audio.ogg", 10, 10);
    manifest.origin = "local";
    manifest.durationMs = 60000;
    manifest.video = VideoEntry{"video.mov", 12000000, 59000};
    videoFile(12000000);
    LocalRecordingDetail detail = load();
    EXPECT_TRUE(detail.recordedHere);
    EXPECT_EQ(detail.video, dir / "video.mov");
    EXPECT_EQ(detail.videoBytes, 12000000u);
    EXPECT_EQ(detail.videoDurationMs, 59000u);
    // The video plays with the separate audio as its sound. The two numbers are lengths in
    // seconds, 59000 ms of video and 60000 ms of recording.
    EXPECT_EQ(detail.media(), (Playback::Media{dir / "video.mov", true, Playback::Sound{dir / "audio.ogg", 59, 60}}));
    // Megabytes are decimal here: 12,000,000 bytes read as 12 MB.
    EXPECT_EQ(detail.origin(), "Recorded on this computer \u00b7 video 12 MB");

    // One byte short is enough to refuse the file. The size and length still come from the
    // manifest, so videoBytes says nothing about whether a video can be shown; playback falls back
    // to the audio and the origin line drops its video part.
    videoFile(11999999);
    detail = load();
    EXPECT_EQ(detail.video, std::nullopt);
    EXPECT_EQ(detail.videoBytes, 12000000u);
    EXPECT_EQ(detail.videoDurationMs, 59000u);
    EXPECT_EQ(detail.media(), (Playback::Media{dir / "audio.ogg", false}));
    EXPECT_EQ(detail.origin(), "Recorded on this computer");

    // Of its size, but no movie: as if there were none.
    videoFile(12000000, "#!/bin/sh\n");
    EXPECT_EQ(load().video, std::nullopt);

    fs::remove(dir / "video.mov");
    EXPECT_EQ(load().video, std::nullopt);
    manifest.video.reset();
    EXPECT_EQ(load().origin(), "Recorded on this computer");

    // A recording from Plaud has no origin line, whatever its video.
    manifest.origin.reset();
    manifest.video = VideoEntry{"video.mov", 12000000, 59000};
    // The video is found without regard to the origin; just the line describing it is withheld.
    videoFile(12000000);
    detail = load();
    EXPECT_FALSE(detail.recordedHere);
    EXPECT_EQ(detail.video, dir / "video.mov");
    EXPECT_EQ(detail.origin(), std::nullopt);
}

// The movie is judged again when it is opened: the folder may have changed
// since the page read it.
TEST_F(RecordingDetailTest, AVideoIsOpenedOnlyWhileItIsStillAMovie) {
    manifest.video = VideoEntry{"video.mov", 4096, 59000};
    videoFile(4096);
    const LocalRecordingDetail detail = load();
    EXPECT_EQ(detail.videoToOpen(), dir / "video.mov");
    // The size still matches and `detail` is not loaded again, so the refusal comes from reading
    // the start of the file at the moment of the call.
    videoFile(4096, "#!/bin/sh\n");
    EXPECT_EQ(detail.videoToOpen(), std::nullopt);
    fs::remove(dir / "video.mov");
    // The link's target becomes a proper movie of the recorded size in the next two lines, so the
    // link itself is the reason for the refusal.
    fs::create_symlink(archive.temp / "elsewhere.mov", dir / "video.mov");
    test::writeFile(archive.temp / "elsewhere.mov", test::movieStart);
    fs::resize_file(archive.temp / "elsewhere.mov", 4096);
    EXPECT_EQ(detail.videoToOpen(), std::nullopt);
    EXPECT_EQ(LocalRecordingDetail{}.videoToOpen(), std::nullopt);
}

// Loads by id through a configuration that points at the fixture's archive, so a test must call
// recording() first to have something on disk.
class RecordingDetailByID : public RecordingDetailTest {
protected:
    Config config = [this] {
        Config value = Config::defaults(archive.temp / "home", archive.temp / "app");
        value.paths.archive = archive.root;
        value.settings.transcription.speakerNames = {{"ABC123", "Ada"}};
        return value;
    }();

    // Hides the overload of the base fixture: the argument is a recording id here, not the text of
    // a transcript, and nothing is written before the load.
    std::optional<Kind> failure(std::string_view wanted) {
        const auto error =
            test::thrown<RecordingDetailError>([&] { LocalRecordingDetail::load(config, wanted, TimeZone::utc()); });
        return error ? std::optional(error->kind()) : std::nullopt;
    }
};

TEST_F(RecordingDetailByID, TheScanFindsTheRecording) {
    const LocalRecording found = recording();
    // Both ways in must give the same detail, provided the direct one is handed the speaker names
    // that the other takes from the settings.
    EXPECT_EQ(LocalRecordingDetail::load(config, recordingId, TimeZone::utc()),
              LocalRecordingDetail::load(found, config.settings.transcription.speakerNames));
    EXPECT_EQ(LocalRecordingDetail::load(config, recordingId, TimeZone::utc()).speakers[2].label, "Ada");

    EXPECT_EQ(failure("b2c3d4"), Kind::notFound);
    // The folder and its manifest remain, so the scan still finds the recording and the error is
    // about the transcript, not about a missing recording.
    fs::remove(dir / ".transcript.json");
    EXPECT_EQ(failure(recordingId), Kind::noTranscript);
}

TEST_F(RecordingDetailByID, AnArchiveThatCannotBeScannedIsUnreadable) {
    recording();
    // A root that cannot be listed fails the whole scan.
    config.paths.archive = archive.temp / "not-a-folder";
    test::writeFile(config.paths.archive, "");
    // The kind matters to the caller: notFound would close the detail, although a failed scan does
    // not show that the recording is gone.
    EXPECT_EQ(failure(recordingId), Kind::unreadable);
}

}  // namespace
}  // namespace ruvel
