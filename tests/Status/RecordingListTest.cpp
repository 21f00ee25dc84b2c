/*
 * Checks the recording list end to end: a test describes a recording in a manifest, the fixture
 * writes it with its files into a temporary archive, and a load turns that archive, the settings,
 * the state file and the rows of an earlier load into new rows. Tests then spoil one file or
 * change one setting and compare the rows. Fixture and loader meet only on disk and in the shared
 * configuration, so files must be written, and settings changed, before the load that should see
 * them. The last two tests need no archive: they check speaker labels, speaker text and the raw
 * values of states directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Archive/ArchiveError.h"
#include "State/StateStore.h"
#include "Status/RecordingList.h"
#include "Status/RecordingStateLabel.h"
#include "Support/TempDir.h"
#include "Support/TranscriptArchive.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using ProcessingCase = RecordingRow::Processing::Case;

// Start times, transcription times and error times derive from this moment, while planning happens
// at listNow, six days later. Both are fixed so that retry and ordering cases don't depend on the
// clock.
const Timestamp listStart = *Timestamp::fromRFC3339("2025-03-14T09:30:00Z");
const Timestamp listNow = *Timestamp::fromRFC3339("2025-03-20T12:00:00Z");
// This hash goes into the audio entry and into the transcript entry. Their being equal is what
// makes a transcript current, so a test makes one stale by changing either side.
const std::string listAudioSHA = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
const std::string listTranscriptSHA = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const ModelChoice claude{ModelProvider::anthropic, "claude"};

// speaker_0 speaks first (number 1), speaker_1 most (number 2), then the identified voice A.
const std::string threeVoices = test::rawTranscript({
    {"speaker_0", "one two three", 0},
    {"speaker_1", "a b c d e", 3},
    {"A", "yes", 8},
});

// Keeps the order of the rows, so comparing the result checks sorting as well as which recordings
// are present.
std::vector<std::string> idsOf(const std::vector<RecordingRow>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.id);
    return ids;
}

class RecordingListTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: configured() needs the directory,
    // and the archive needs the path that configured() sets. Moving temp or config down would read
    // an unbuilt member.
    test::TempDir temp;
    Config config = configured();
    Archive archive{config.paths.archive, TimeZone::utc()};

    Config configured() const {
        Config c = Config::defaults(temp / "home", temp / "app");
        c.paths.archive = temp / "Plaud";
        // The global name for speaker_1 is a decoy. Numbered voices ignore global names, so
        // "Global One" must not turn up in a label, whereas A becomes "Anna".
        c.settings.transcription.speakerNames = {{"A", "Anna"}, {"speaker_1", "Global One"}};
        return c;
    }

    // A recording with 5 bytes of audio and a transcript made from that audio.
    static Manifest transcribed(const std::string& id, Timestamp startAt = listStart) {
        Manifest m = Manifest::fresh(id, id, startAt, 90'000, startAt);
        // The size must match what add() writes: "sound" is 5 bytes. A recording whose audio file
        // has another size is left out of the list.
        m.audio = AudioEntry{"audio.mp3", 5, std::nullopt, listAudioSHA};
        TranscriptEntry t;
        t.file = "transcript.md";
        t.rawFile = ".transcript.json";
        t.model = "scribe_v3";
        t.audioSHA256 = listAudioSHA;
        // Deliberately not the 3 voices of threeVoices, so a test can tell a count taken from the
        // manifest from one taken out of the raw transcript.
        t.speakers = 4;
        t.transcribedAt = startAt + Duration::seconds(600);
        // Cleanup, summary and processing errors made by the helpers carry this same hash, which
        // ties them to this transcript.
        t.transcriptSHA256 = listTranscriptSHA;
        m.transcript = t;
        return m;
    }
    // Records a cleanup of the present transcript by giving it the transcript's own hash. Call it
    // before add(), which writes the cleaned file only if the entry is there.
    static void cleaned(Manifest& m) {
        m.cleanup = CleanupEntry{".transcript.clean.json", "anthropic", "claude", listTranscriptSHA, listStart};
    }
    // The first value is the title the summary proposes. A row shows it as long as the user has
    // set no title.
    static void summarised(Manifest& m) {
        m.summary = SummaryEntry{"From the summary", "summary.md", "anthropic",  "claude",
                                 listTranscriptSHA,  listStart,    std::nullopt, std::nullopt};
    }
    // The folder with the manifest, the audio (unless told not to) and every file the manifest names.
    fs::path add(const Manifest& m, const std::string& raw = threeVoices, bool audioFile = true) {
        // The folder has to come first, since the files go inside it. The manifest is stored as
        // given, even if a test then leaves out or removes a file it names.
        const fs::path folder = archive.createFolder(m);
        if (audioFile) test::writeFile(folder / "audio.mp3", "sound");
        if (m.transcript) {
            test::writeFile(folder / "transcript.md", "**Speaker 1** [00:00:00]\nHello.\n");
            test::writeFile(folder / ".transcript.json", raw);
        }
        if (m.cleanup) test::writeFile(folder / ".transcript.clean.json", "{}\n");
        if (m.summary) test::writeFile(folder / "summary.md", "A summary.\n");
        return folder;
    }
    // Corrections count only for the raw transcript whose hash they hold. Passing text other than
    // the recording's own raw transcript therefore produces corrections that must be ignored.
    static void writeEdits(const fs::path& folder, const std::string& raw, const Transcript::Names& speakerNames) {
        TranscriptEdits edits;
        edits.rawSHA256 = TranscriptRendering::sha256(raw);
        edits.speakerNames = speakerNames;
        test::writeFile(folder / ".transcript.edits.json", edits.encoded());
    }
    // Starts over with an empty archive at `root`.
    void useArchive(const fs::path& root) {
        // Both have to change together: add() writes through the archive object, but load() finds
        // the folder through the configuration. With one left behind, a test would read a
        // different archive from the one it fills.
        config.paths.archive = root;
        archive = Archive(root, TimeZone::utc());
    }
    // Without previous rows there is no analysis to reuse, so each raw transcript is read from
    // disk.
    std::vector<RecordingRow> load(const std::vector<RecordingRow>& previous = {}) const {
        return RecordingList::load(config, TimeZone::utc(), listNow, previous);
    }
    RecordingRow only() const {
        const auto rows = load();
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. As the test then goes on after a wrong count, the next line must not call front()
        // on an empty vector.
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? RecordingRow{} : rows.front();
    }
};

// Each recording after the first breaks one condition and keeps the others as far as possible, so
// a missing check shows up as an extra id.
TEST_F(RecordingListTest, OnlyRecordingsWithTheirAudioAndACurrentTranscriptAreListed) {
    add(transcribed("listed"));
    Manifest untranscribed = transcribed("audio-without-transcript");
    // Without the entry, add() writes no transcript files either, so this is plain audio still to
    // be transcribed.
    untranscribed.transcript.reset();
    add(untranscribed);
    Manifest otherAudio = transcribed("transcript-of-other-audio");
    // As long as a real hash but different from the audio's, so the transcript was made from other
    // audio and is out of date.
    otherAudio.transcript->audioSHA256 = std::string(64, 'f');
    add(otherAudio);
    add(transcribed("audio-file-missing"), threeVoices, false);
    Manifest wrongSize = transcribed("audio-of-another-size");
    // The file on disk still has 5 bytes, so the manifest and the file disagree by one.
    wrongSize.audio->bytes = 6;
    add(wrongSize);
    Manifest noAudioEntry = transcribed("no-audio-entry");
    noAudioEntry.audio.reset();
    add(noAudioEntry, threeVoices, false);
    // The raw transcript stays in place; losing the Markdown file alone is enough to drop the
    // recording.
    const fs::path markdownGone = add(transcribed("transcript-md-missing"));
    fs::remove(markdownGone / "transcript.md");

    EXPECT_EQ(idsOf(load()), std::vector<std::string>{"listed"});
}

TEST_F(RecordingListTest, NewestFirstAndEqualStartsByIdBytesDescending) {
    const Timestamp later = listStart + Duration::seconds(3600);
    // These four share a start, which leaves the id to decide. Descending by first byte they are
    // 0xC3 (the accented e), b, a and Z, as capitals sort below small letters in ASCII. Comparing
    // bytes as signed numbers would wrongly put 0xC3 last.
    for (const char* id : {"Zed", "alpha", "\xc3\xa9t\xc3\xa9", "beta"}) add(transcribed(id));
    add(transcribed("earliest", listStart - Duration::seconds(1)));
    add(transcribed("later", later));
    // A nanosecond apart still orders.
    add(transcribed("a-nanosecond-later", listStart + Duration::nanoseconds(1)));

    EXPECT_EQ(idsOf(load()), (std::vector<std::string>{"later", "a-nanosecond-later", "\xc3\xa9t\xc3\xa9", "beta",
                                                       "alpha", "Zed", "earliest"}));
}

TEST_F(RecordingListTest, RowFieldsComeFromTheManifestAndTheRawTranscript) {
    Manifest m = transcribed("rec");
    // The summary added next brings a title too, so this also shows that the user's title wins
    // over it.
    m.title = TitleEntry{"The user's title", listStart, std::nullopt};
    summarised(m);
    add(m);
    RecordingRow row = only();
    EXPECT_EQ(row.startAt, listStart);
    EXPECT_EQ(row.durationMs, 90'000u);
    EXPECT_EQ(row.transcribedAt, listStart + Duration::seconds(600));
    EXPECT_EQ(row.title, "The user's title");
    EXPECT_EQ(row.speakers, 3);  // from the raw transcript, not the manifest's 4
    EXPECT_EQ(row.unidentified, 2);
    // Voices are ordered by how much they say: speaker_1 has 5 words, speaker_0 has 3 and A has 1.
    // Numbers follow who spoke first, though, so the list begins with "Speaker 2".
    EXPECT_EQ(row.speakerNames, (std::vector<std::string>{"Speaker 2", "Speaker 1", "Anna"}));
    ASSERT_TRUE(row.voices);
    EXPECT_EQ(row.voices->order, (std::vector<std::string>{"speaker_1", "speaker_0", "A"}));
    EXPECT_EQ(row.voices->rawSHA256, TranscriptRendering::sha256(threeVoices));
    // Turns count from zero, so corrections for this transcript may name turns 0 to 2.
    EXPECT_EQ(row.voices->baseTurns, 3);
    EXPECT_EQ(row.state, RecordingRow::State::none);

    Manifest summaryOnly = transcribed("summary-title");
    summarised(summaryOnly);
    Manifest untitled = transcribed("untitled");
    // A fresh archive keeps "rec" out of the two rows compared below.
    useArchive(temp / "second");
    add(summaryOnly);
    add(untitled);
    const auto rows = load();
    ASSERT_EQ(rows.size(), 2u);
    // Both recordings start at the same time, so the higher id comes first: "untitled" before
    // "summary-title".
    EXPECT_EQ(rows[0].title, std::nullopt);
    EXPECT_EQ(rows[1].title, "From the summary");
}

TEST_F(RecordingListTest, LabelsTakeLocalNamesForNumberedVoicesAndGlobalNamesForIdentifiedOnes) {
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> corrections;
        std::vector<std::string> names;
    };
    // Corrections apply as a whole or not at all. In the cases that don't fit, the name Jana is
    // dropped and speaker_0 falls back to "Speaker 1", while the global name for A still holds.
    const std::vector<Row> cases{
        {"corrections that fit",
         [](const fs::path& f) {
             writeEdits(f, threeVoices, {{"speaker_0", "Jana"}});
         },
         {"Speaker 2", "Jana", "Anna"}},
        {"corrections of another raw transcript",
         [](const fs::path& f) {
             writeEdits(f, "other bytes", {{"speaker_0", "Jana"}});
         },
         {"Speaker 2", "Speaker 1", "Anna"}},
        {"corrections of a turn beyond the base turns",
         [](const fs::path& f) {
             TranscriptEdits edits;
             edits.rawSHA256 = TranscriptRendering::sha256(threeVoices);
             edits.speakerNames = {{"speaker_0", "Jana"}};
             // The transcript has turns 0, 1 and 2, so index 3 points past the end. That one bad
             // turn also discards the valid hash and speaker name beside it.
             edits.turns = {{3, "No such turn."}};
             test::writeFile(f / ".transcript.edits.json", edits.encoded());
         },
         {"Speaker 2", "Speaker 1", "Anna"}},
        {"corrections file not JSON",
         [](const fs::path& f) { test::writeFile(f / ".transcript.edits.json", "{"); },
         {"Speaker 2", "Speaker 1", "Anna"}},
        {"corrections file a folder",
         [](const fs::path& f) { fs::create_directories(f / ".transcript.edits.json"); },
         {"Speaker 2", "Speaker 1", "Anna"}},
        {"a local name equal to a global one",
         [](const fs::path& f) {
             // speaker_0 takes the local name Anna and A the global one. The second Anna is
             // dropped from the labels, leaving two names for three voices.
             writeEdits(f, threeVoices, {{"speaker_0", "Anna"}, {"speaker_1", "Jana"}});
         },
         {"Jana", "Anna"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps the corrections file of one case away from the next.
        // It is deleted at the end of the round, so useArchive() must run again before the archive
        // is used.
        test::TempDir place;
        useArchive(place / "Plaud");
        c.corrections(add(transcribed("rec")));
        const RecordingRow row = only();
        EXPECT_EQ(row.speakerNames, c.names);
        // Counts voices, not labels, so it stays 3 even where two voices share a name.
        EXPECT_EQ(row.speakers, 3);
    }
}

TEST_F(RecordingListTest, TwoVoicesWithTheSameLabelAreListedOnceAtTheFirstPlace) {
    config.settings.transcription.speakerNames = {{"A", "Anna"}, {"B", "Anna"}};
    // By words the order is A with 3, speaker_0 with 2 and B with 1. B's label repeats A's and is
    // dropped. speaker_0 is "Speaker 1" although it speaks second, because identified voices take
    // no number.
    add(transcribed("rec"), test::rawTranscript({{"A", "one two three", 0}, {"speaker_0", "a b", 3}, {"B", "c", 5}}));
    const RecordingRow row = only();
    EXPECT_EQ(row.speakerNames, (std::vector<std::string>{"Anna", "Speaker 1"}));
    EXPECT_EQ(row.speakersText(), "Anna, Speaker 1");
    EXPECT_EQ(row.speakers, 3);
    EXPECT_EQ(row.unidentified, 1);
}

TEST_F(RecordingListTest, AnUnreadableRawTranscriptLeavesTheManifestsCount) {
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases{
        {"not JSON", [](const fs::path& f) { test::writeFile(f / ".transcript.json", "{not json"); }},
        {"JSON without words", [](const fs::path& f) { test::writeFile(f / ".transcript.json", "{\"text\": 1}"); }},
        {"missing", [](const fs::path& f) { fs::remove(f / ".transcript.json"); }},
        {"a folder",
         [](const fs::path& f) {
             // The file has to go first, as a folder can't take a name that a file still holds.
             fs::remove(f / ".transcript.json");
             fs::create_directory(f / ".transcript.json");
         }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        test::TempDir place;
        useArchive(place / "Plaud");
        const fs::path folder = add(transcribed("rec"));
        // These corrections fit the transcript as it was before spoiling. They make sure that no
        // name is shown from them once the voices can't be read.
        writeEdits(folder, threeVoices, {{"speaker_0", "Jana"}});
        spoil(folder);
        const RecordingRow row = only();
        // The manifest's count is the fallback. How many voices are unidentified can't be known
        // from it, so that field is empty rather than 0.
        EXPECT_EQ(row.speakers, 4);
        EXPECT_EQ(row.unidentified, std::nullopt);
        EXPECT_TRUE(row.speakerNames.empty());
        EXPECT_EQ(row.voices, std::nullopt);
        EXPECT_EQ(row.speakersText(), "4");
    }
}

// A row is failed only if it is queued, its error belongs to the present audio, and the error is
// either a rejection or has used up the allowed attempts. Each recording below varies one of these
// conditions.
TEST_F(RecordingListTest, FailedBeatsQueued) {
    const auto failing = [&](const std::string& id, FailureClass failureClass, std::uint32_t attempts,
                             const std::string& forAudio) {
        Manifest m = transcribed(id);
        m.transcriptionError = TranscriptionErrorEntry{failureClass, "timeout",    std::nullopt,        attempts,
                                                       listStart,    std::nullopt, Sha256Text(forAudio)};
        add(m);
    };
    add(transcribed("queued"));
    add(transcribed("neither"));
    failing("queued-and-exhausted", FailureClass::transient, 3, listAudioSHA);
    failing("queued-and-rejected", FailureClass::rejected, 1, listAudioSHA);
    failing("queued-failed-for-other-audio", FailureClass::rejected, 1, std::string(64, 'f'));
    failing("queued-with-attempts-left", FailureClass::transient, 2, listAudioSHA);
    // Not queued: a current transcript is up to date whatever its error says.
    failing("exhausted-not-queued", FailureClass::transient, 3, listAudioSHA);
    // The id "gone" has no recording. It must not create a row, which the comparison of whole maps
    // below would reveal.
    StateStore(config.paths.state()).update([](AppState& state) {
        state.transcription.retranscribe = {"queued",
                                            "queued-and-exhausted",
                                            "queued-and-rejected",
                                            "queued-failed-for-other-audio",
                                            "queued-with-attempts-left",
                                            "gone"};
    });

    const std::map<std::string, RecordingRow::State> expected{
        {"queued", RecordingRow::State::queued},
        {"neither", RecordingRow::State::none},
        {"queued-and-exhausted", RecordingRow::State::failed},
        {"queued-and-rejected", RecordingRow::State::failed},
        {"queued-failed-for-other-audio", RecordingRow::State::queued},
        {"queued-with-attempts-left", RecordingRow::State::queued},
        {"exhausted-not-queued", RecordingRow::State::none},
    };
    // Changes the fixture's own setting, so the last limit tried stays in force for the code after
    // these calls.
    const auto statesWith = [&](std::int64_t maxAttempts) {
        config.settings.transcription.maxAttempts = maxAttempts;
        std::map<std::string, RecordingRow::State> states;
        for (const RecordingRow& row : load()) states[row.id] = row.state;
        return states;
    };
    EXPECT_EQ(statesWith(3), expected);

    // Below 1 the limit is 0: every error of this audio has used it up.
    auto noAttempts = expected;
    // Two attempts were below the limit of 3 but are not below 0, so this row changes from queued
    // to failed. The row with an error for other audio stays queued.
    noAttempts["queued-with-attempts-left"] = RecordingRow::State::failed;
    EXPECT_EQ(statesWith(0), noAttempts);
    EXPECT_EQ(statesWith(-1), noAttempts);
    // Beyond 32 bits the limit is the largest 32-bit number, not what is left after wrapping.
    auto unlimited = expected;
    // Wrapped to 32 bits, 2^32 + 3 would become 3, and the row with 3 attempts would still be
    // failed. With the limit held at 4294967295 it has attempts left.
    unlimited["queued-and-exhausted"] = RecordingRow::State::queued;
    EXPECT_EQ(statesWith(4'294'967'299), unlimited);  // 2^32 + 3

    // The huge limit is still set here, and the row is failed all the same: a rejection doesn't
    // depend on the number of attempts.
    for (const RecordingRow& row : load()) {
        if (row.id != "queued-and-rejected") continue;
        EXPECT_EQ(RecordingStateLabel::of(row, std::nullopt, listNow, TimeZone::utc()),
                  (RecordingStateLabel{"Transcription failed", RecordingStateLabel::Tone::danger}));
    }
}

TEST_F(RecordingListTest, ProcessingIsPlannedAtNowWithEveryTextProviderReady) {
    // Takes the manifest by value, so cleanOnly can serve several cases without keeping an error
    // from one of them. The error carries the transcript's hash and so counts against the present
    // transcript.
    const auto withError = [](Manifest m, RefineStep step, FailureClass failureClass,
                              std::optional<Timestamp> nextAttempt) {
        m.processingError =
            ProcessingErrorEntry{step, failureClass, "overloaded", 529, 1, listStart, nextAttempt, listTranscriptSHA};
        return m;
    };
    Manifest done = transcribed("done");
    cleaned(done);
    summarised(done);
    Manifest cleanOnly = transcribed("clean-only");
    cleaned(cleanOnly);
    // Still has the cleanup and summary entries copied from done, but with no transcript hash to
    // compare them with they don't count as current, and the work starts again at cleanup.
    Manifest unhashed = done;
    unhashed.id = "hash-not-recorded";
    unhashed.transcript->transcriptSHA256.reset();
    const Timestamp retryAt = listNow + Duration::seconds(3600);
    // The two summary cases with an error differ only in the next attempt. At 13:00, an hour after
    // listNow, the row waits for its retry; at exactly listNow the attempt is due and the row
    // shows work to do.
    const std::map<std::string, std::pair<Manifest, RecordingRow::Processing>> cases{
        {"done", {done, ProcessingCase::upToDate}},
        {"fresh", {transcribed("fresh"), ProcessingCase::waitingForCleanup}},
        {"clean-only", {cleanOnly, ProcessingCase::waitingForSummary}},
        {"hash-not-recorded", {unhashed, ProcessingCase::waitingForCleanup}},
        {"cleanup-rejected",
         {withError(transcribed("cleanup-rejected"), RefineStep::cleanup, FailureClass::rejected, std::nullopt),
          ProcessingCase::cleanupFailed}},
        {"summary-waits",
         {withError(cleanOnly, RefineStep::summary, FailureClass::transient, retryAt),
          RecordingRow::Processing::Retry{retryAt}}},
        {"summary-was-due",
         {withError(cleanOnly, RefineStep::summary, FailureClass::transient, listNow),
          ProcessingCase::waitingForSummary}},
    };
    for (const auto& [id, c] : cases) {
        Manifest m = c.first;
        // Cases built from cleanOnly still carry its id. Giving each its own key keeps the rows
        // apart when they are collected by id.
        m.id = id;
        add(m);
    }
    // Neither provider has a key here: keys play no part in the list.
    config.settings.processing.cleanupModel = claude;
    config.settings.processing.summaryModel = ModelChoice{ModelProvider::openai, "gpt"};
    std::map<std::string, RecordingRow::Processing> got;
    for (const RecordingRow& row : load()) got[row.id] = row.processing;
    for (const auto& [id, c] : cases) EXPECT_EQ(got[id], c.second) << id;

    // A paused summary provider holds every summary it would write, also one
    // behind a cleanup still to run.
    StateStore(config.paths.state()).update([](AppState& state) {
        // The summary model belongs to this provider and the cleanup model to another, so only the
        // summary step is held.
        state.processing.paused[ModelProvider::openai] = Pause::quota;
    });
    // Without this, a row missing from the second load would keep its state from the first and
    // could pass unnoticed.
    got.clear();
    for (const RecordingRow& row : load()) got[row.id] = row.processing;
    EXPECT_EQ(got["clean-only"], RecordingRow::Processing(ProcessingCase::paused));
    // The pause takes the place of this row's retry time, as a retry could not run while the
    // provider is paused.
    EXPECT_EQ(got["summary-waits"], RecordingRow::Processing(ProcessingCase::paused));
    EXPECT_EQ(got["fresh"], RecordingRow::Processing(ProcessingCase::paused));
    // A failure outranks a pause, and a finished recording has no summary left to write, so these
    // two don't change.
    EXPECT_EQ(got["cleanup-rejected"], RecordingRow::Processing(ProcessingCase::cleanupFailed));
    EXPECT_EQ(got["done"], RecordingRow::Processing(ProcessingCase::upToDate));
}

TEST_F(RecordingListTest, ProcessingOffOrWithoutModelsShowsTranscribedEverywhere) {
    Manifest done = transcribed("done");
    cleaned(done);
    summarised(done);
    add(done);
    add(transcribed("fresh"));
    struct Row {
        const char* name;
        bool enabled;
        std::optional<ModelChoice> cleanup;
        std::optional<ModelChoice> summary;
    };
    // Either condition is enough to switch processing off: models chosen but processing disabled,
    // or processing enabled with no model. The finished recording loses its "Up to date" as well.
    for (const auto& c : std::vector<Row>{{"off", false, claude, claude}, {"no models", true, {}, {}}}) {
        SCOPED_TRACE(c.name);
        config.settings.processing.enabled = c.enabled;
        config.settings.processing.cleanupModel = c.cleanup;
        config.settings.processing.summaryModel = c.summary;
        const auto rows = load();
        ASSERT_EQ(rows.size(), 2u);
        for (const RecordingRow& row : rows) {
            EXPECT_EQ(row.processing, RecordingRow::Processing(ProcessingCase::off));
            EXPECT_EQ(RecordingStateLabel::of(row, std::nullopt, listNow, TimeZone::utc()).text, "Transcribed");
        }
    }
    const ArchiveScan scan = archive.scan();
    // No state is worked out for any recording here, and rows() must then fall back to off instead
    // of failing on the missing entry.
    EXPECT_TRUE(RecordingList::processingStates(scan, std::nullopt, {}, listNow).empty());
    for (const RecordingRow& row : RecordingList::rows(scan, {}, 3, std::nullopt, {}, {}, listNow, {})) {
        EXPECT_EQ(row.processing, RecordingRow::Processing(ProcessingCase::off));
    }
}

TEST_F(RecordingListTest, AReloadKeepsTheAnalysisWhileTranscribedAtStaysTheSame) {
    const fs::path folder = add(transcribed("rec"));
    writeEdits(folder, threeVoices, {{"speaker_0", "Jana"}});
    const auto first = load();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].voices);
    EXPECT_EQ(load(first), load());

    // The same transcribed_at: the raw transcript is not read again.
    test::writeFile(folder / ".transcript.json", "{not json");
    const auto reloaded = load(first);
    // The names still include Jana: the corrections' hash is matched with the one kept in the
    // analysis, not with the broken bytes now on disk.
    EXPECT_EQ(reloaded, first);
    EXPECT_EQ(reloaded[0].speakerNames, (std::vector<std::string>{"Speaker 2", "Jana", "Anna"}));

    // Names are worked out anew on every load.
    writeEdits(folder, threeVoices, {{"speaker_0", "Jana Nová"}});
    config.settings.transcription.speakerNames["A"] = "Anna B.";
    EXPECT_EQ(load(first)[0].speakerNames, (std::vector<std::string>{"Speaker 2", "Jana Nová", "Anna B."}));

    // A new transcribed_at, even a nanosecond later: read again, and now unreadable.
    Manifest changed = Archive::readManifest(folder);
    changed.transcript->transcribedAt = changed.transcript->transcribedAt + Duration::nanoseconds(1);
    Archive::writeManifest(changed, folder);
    // The old row still offers its analysis, but its time no longer matches. The count therefore
    // goes from 3 voices to the manifest's 4.
    const RecordingRow row = load(first)[0];
    EXPECT_EQ(row.voices, std::nullopt);
    EXPECT_EQ(row.speakers, 4);
    EXPECT_EQ(row.unidentified, std::nullopt);
    EXPECT_TRUE(row.speakerNames.empty());
}

// Each recording has voices of its own, so an analysis handed to the wrong
// row would show.
TEST_F(RecordingListTest, AReloadOfUnchangedTranscriptsEqualsAFreshLoad) {
    for (int i = 0; i < 6; ++i) {
        const std::string id = "rec-" + std::to_string(i);
        const std::string raw = test::rawTranscript(
            {{"speaker_" + std::to_string(i), "one two three", 0}, {"V" + std::to_string(i), "a", 3}});
        // With i % 3 the recordings start in pairs: 0 and 3, 1 and 4, 2 and 5. Order within a pair
        // rests on the id.
        const fs::path folder = add(transcribed(id, listStart + Duration::seconds(i % 3)), raw);
        if (i % 2 == 0) writeEdits(folder, raw, {{"speaker_" + std::to_string(i), "Local " + std::to_string(i)}});
    }
    // One without an analysis: its previous row has none to give.
    add(transcribed("unreadable"), "{not json");
    const auto fresh = load();
    ASSERT_EQ(fresh.size(), 7u);
    // Previous rows are looked up by id, so handing them over in the opposite order must change
    // nothing.
    std::vector<RecordingRow> reversed(fresh.rbegin(), fresh.rend());
    EXPECT_EQ(load(reversed), fresh);
    EXPECT_EQ(load(fresh), fresh);
}

TEST_F(RecordingListTest, OnlyAPreviousRowWithVoicesAndTheSameTimeIsReused) {
    add(transcribed("rec"));
    const RecordingRow fresh = load()[0];
    // A made-up analysis of a voice the transcript doesn't have. If it is reused, the row has the
    // single label "Speaker 1"; if the transcript is read again, the three real voices come back.
    SpeakerVoices other;
    other.order = {"speaker_7"};
    other.speakers.see("speaker_7");
    RecordingRow marked = fresh;
    marked.voices = other;
    RecordingRow withoutVoices = fresh;
    withoutVoices.voices.reset();
    // Copied from marked, so it holds the made-up voices and lacks only the time. That alone must
    // prevent reuse.
    RecordingRow withoutTime = marked;
    withoutTime.transcribedAt.reset();
    RecordingRow secondMarked = marked;
    secondMarked.voices->order = {"speaker_8"};

    struct Row {
        const char* name;
        std::vector<RecordingRow> previous;
        std::vector<std::string> names;
    };
    // The first previous row with the id decides. In the third case it has no voices, so the
    // transcript is read again even though a usable row follows it.
    const std::vector<Row> cases{
        {"reused", {marked}, {"Speaker 1"}},
        {"the first of two rows with one id", {marked, secondMarked}, {"Speaker 1"}},
        {"no voices kept", {withoutVoices, marked}, fresh.speakerNames},
        {"no time kept", {withoutTime}, fresh.speakerNames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingRow row = load(c.previous)[0];
        EXPECT_EQ(row.speakerNames, c.names);
    }
    const RecordingRow reused = load({marked})[0];
    EXPECT_EQ(reused.voices, other);
    // The previous row itself said 3, copied from the fresh load. Getting 1 shows that the counts
    // are worked out from the kept voices.
    EXPECT_EQ(reused.speakers, 1);
    EXPECT_EQ(reused.unidentified, 1);
}

TEST_F(RecordingListTest, LoadReadsTheQueueAndPausesFromTheStateFileAndFailsOnlyWithTheScan) {
    add(transcribed("rec"));
    fs::create_directories(config.paths.appSupport);
    // Cut off in the middle of the JSON. An unreadable state file must leave the queue empty, not
    // stop the list from loading.
    test::writeFile(config.paths.state(), "{\"last_run\": 7");
    EXPECT_EQ(load()[0].state, RecordingRow::State::none);
    // Replaces the broken file with a complete state, so the update that follows starts from
    // something readable.
    StateStore(config.paths.state()).save(AppState{});
    StateStore(config.paths.state()).update([](AppState& state) { state.transcription.retranscribe = {"rec"}; });
    EXPECT_EQ(load()[0].state, RecordingRow::State::queued);

    // Only the configuration changes, as load() doesn't use the fixture's archive object. A plain
    // file where the folder should be is an error, but a path that doesn't exist is just an empty
    // archive.
    config.paths.archive = temp / "not-a-folder";
    test::writeFile(config.paths.archive, "text");
    EXPECT_THROW(load(), ArchiveError);
    config.paths.archive = temp / "missing";
    EXPECT_TRUE(load().empty());
}

TEST(SpeakerVoicesTest, LabelsFollowTheOrderAndDropRepeats) {
    const TranscriptResponse response = parseTranscript(threeVoices);
    const SpeakerVoices voices = SpeakerVoices::of(threeVoices, response);
    EXPECT_EQ(voices.order, (std::vector<std::string>{"speaker_1", "speaker_0", "A"}));
    // Numbers are given by first appearance and only to unidentified voices, whereas the order
    // above goes by words spoken. That is why the voice listed first has number 2.
    EXPECT_EQ(voices.speakers.numbers, (std::map<std::string, std::int64_t>{{"speaker_0", 1}, {"speaker_1", 2}}));
    EXPECT_EQ(voices.speakers.identified, std::set<std::string>{"A"});

    TranscriptEdits edits;
    edits.rawSHA256 = voices.rawSHA256;
    edits.speakerNames = {{"speaker_0", "Jana"}};
    EXPECT_EQ(voices.labels({{"A", "Anna"}, {"speaker_1", "Global One"}}, edits),
              (std::vector<std::string>{"Speaker 2", "Jana", "Anna"}));
    // With no global name, an identified voice is shown by its own id.
    EXPECT_EQ(voices.labels({}, std::nullopt), (std::vector<std::string>{"Speaker 2", "Speaker 1", "A"}));
    // An identified voice named like a numbered one's default label.
    EXPECT_EQ(voices.labels({{"A", "Speaker 1"}}, std::nullopt), (std::vector<std::string>{"Speaker 2", "Speaker 1"}));
    // The hash still fits, so the version alone makes these corrections unusable, and Jana goes
    // back to "Speaker 1".
    edits.version = 2;
    EXPECT_EQ(voices.labels({}, edits), (std::vector<std::string>{"Speaker 2", "Speaker 1", "A"}));
}

TEST(RecordingRowTest, SpeakersTextAndStateRawValues) {
    RecordingRow row;
    row.speakers = 0;
    EXPECT_EQ(row.speakersText(), "0");
    row.speakers = 12;
    EXPECT_EQ(row.speakersText(), "12");
    // The count is still 12, but names are preferred to it as soon as there is one.
    row.speakerNames = {"Jana"};
    EXPECT_EQ(row.speakersText(), "Jana");
    row.speakerNames = {"Jana", "Speaker 2", "Anna"};
    EXPECT_EQ(row.speakersText(), "Jana, Speaker 2, Anna");

    // Takes every state to its raw text and back, so two states sharing one text would fail here.
    for (const auto state : recordingRowStateTable.allCases()) {
        EXPECT_EQ(recordingRowStateTable.fromRaw(recordingRowStateTable.toRaw(state)), state);
    }
    EXPECT_EQ(recordingRowStateTable.toRaw(RecordingRow::State::queued), "queued");
    // Raw values must match exactly: another case or a trailing space gives no state, not a near
    // match.
    EXPECT_EQ(recordingRowStateTable.fromRaw("Queued"), std::nullopt);
    EXPECT_EQ(recordingRowStateTable.fromRaw("failed "), std::nullopt);
}

}  // namespace
}  // namespace ruvel
