/*
 * Covers the upkeep steps of TranscribePass around the actual transcription: pruning the queue,
 * clearing failure records and backfilling speaker samples. Each test sets up recordings both in
 * memory and as manifests on disk, runs one step, and then compares the two sides. The rule they
 * share is that the manifest in memory changes only together with the one on disk, so a failed
 * write leaves the old value in memory and the work can be done again later.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"
#include "Transcribe/TranscribePass.h"
#include "TranscribeFixture.h"

namespace ruvel {
namespace {

using Recordings = TranscribePass::Recordings;
using Action = TranscribeAction;

class TranscribeUpkeepTest : public testing::Test {
protected:
    LocalRecording add(const std::string& id) {
        // The recording is kept in the map that the pass works on, and the caller gets a copy.
        // Tests change the entry through recordings[id], since a change to the returned copy would
        // not reach the pass.
        return recordings[id] = test::addRecording(root, id, id, "audio.ogg", test::text(test::oggOpusOf(30)));
    }
    // Changes made to recordings[id] stay in memory until this writes them. A test that leaves it
    // out starts with memory and disk apart.
    void store(const std::string& id) { Archive::writeManifest(recordings[id].manifest, recordings[id].dir); }
    Manifest onDisk(const std::string& id) { return Archive::readManifest(recordings[id].dir); }

    // A current transcript of two speakers without recorded samples.
    void transcribed(const std::string& id, const std::string& raw) {
        // The helper adds the transcript to the recording in memory, so store() has to follow for
        // the manifest on disk to name it too.
        test::giveTranscript(recordings[id], raw);
        store(id);
    }

    test::TempDir temp;
    std::filesystem::path root = temp / "Plaud";
    Archive archive{root, TimeZone::utc()};
    Recordings recordings;
    // Each speaker has a stretch of speech, 0 to 12 and 12 to 25, so a successful backfill yields
    // speaker-1.ogg and speaker-2.ogg.
    const std::string twoSpeakers =
        test::rawOf(test::joined({test::talking("speaker_0", 0, 12), test::talking("speaker_1", 12, 25)}));
};

TEST_F(TranscribeUpkeepTest, PruningDropsRecordingsThatCannotBeTranscribed) {
    test::LogCapture log;
    add("ok");
    add("missing-files");
    recordings["missing-files"].filesMissing = true;
    add("no-audio");
    recordings["no-audio"].manifest.audio.reset();
    // The order and the duplicates of the queue are kept: "ok" goes in twice and comes out twice.
    // Each dropped identifier logs its reason, and one unknown to the archive is told apart from
    // one without audio.
    EXPECT_EQ(TranscribePass::pruneQueue({"gone", "ok", "missing-files", "no-audio", "ok"}, recordings),
              (std::vector<std::string>{"ok", "ok"}));
    EXPECT_EQ(log.lines("transcribe"), (std::vector<std::string>{"gone: left the queue, not in the archive",
                                                                 "missing-files: left the queue, no audio on disk",
                                                                 "no-audio: left the queue, no audio on disk"}));
}

TEST_F(TranscribeUpkeepTest, ClearingRemovesTheChosenFailureRecords) {
    for (const char* id : {"a", "b", "c"}) {
        add(id);
        recordings[id].manifest.transcriptionError = TranscriptionErrorEntry{
            FailureClass::rejected, "too_large", std::nullopt, 1, {}, std::nullopt, std::nullopt};
        store(id);
    }
    add("clean");
    // Taken before any clearing, because "clean" is among the chosen identifiers but has no
    // failure, and its manifest must come through unchanged.
    const Manifest cleanBefore = onDisk("clean");

    TranscribePass::clearFailures(archive, recordings, std::set<std::string>{"b", "clean"});
    EXPECT_TRUE(onDisk("a").transcriptionError);
    EXPECT_FALSE(onDisk("b").transcriptionError);
    EXPECT_FALSE(recordings["b"].manifest.transcriptionError);
    EXPECT_EQ(onDisk("clean"), cleanBefore);

    // Without a set, the step covers all recordings; with one, as above, "a" keeps its record
    // because only "b" and "clean" were named.
    TranscribePass::clearFailures(archive, recordings, std::nullopt);
    for (const char* id : {"a", "b", "c"}) {
        EXPECT_FALSE(onDisk(id).transcriptionError) << id;
        // The comparison covers the whole manifest, so clearing must not lose or alter any other
        // field on either side.
        EXPECT_EQ(recordings[id].manifest, onDisk(id)) << id;
    }
}

TEST_F(TranscribeUpkeepTest, AManifestThatCannotBeClearedFailsTheStep) {
    add("a");
    recordings["a"].manifest.transcriptionError =
        TranscriptionErrorEntry{FailureClass::transient, "http_500", 500, 1, {}, std::nullopt, std::nullopt};
    std::filesystem::remove(recordings["a"].dir / ".manifest.json");
    // A folder takes the manifest's place. A file cannot be renamed over a folder, so the new
    // manifest cannot be put there and the write fails with "rename failed".
    std::filesystem::create_directory(recordings["a"].dir / ".manifest.json");
    test::writeFile(recordings["a"].dir / ".manifest.json" / "x", "x");
    // The empty braces make an optional without a value, not an empty set, so "a" is included and
    // its write is attempted.
    const auto error = test::thrown<ArchiveError>([&] { TranscribePass::clearFailures(archive, recordings, {}); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->description().starts_with("rename failed: ")) << error->description();
    // The failure is still in memory after the throw. Had it been cleared before the write, later
    // steps would act on a state that the disk does not have.
    EXPECT_TRUE(recordings["a"].manifest.transcriptionError);
}

// An unset speakerSamples means not yet tried, while an empty list means tried with no result.
// Recordings whose response or audio is unusable get the empty list, which keeps later passes from
// repeating hopeless work.
TEST_F(TranscribeUpkeepTest, BackfillRecordsSamplesOfCurrentTranscriptsOnce) {
    test::LogCapture log;
    for (const char* id : {"fresh", "unreadable", "recorded", "planned", "cut-fails"}) {
        add(id);
        transcribed(id, twoSpeakers);
    }
    test::writeFile(recordings["unreadable"].dir / ".transcript.json", "not json");
    add("fifo");
    transcribed("fifo", twoSpeakers);
    std::filesystem::remove(recordings["fifo"].dir / ".transcript.json");
    // With no writer on the pipe, a plain open for reading would block the pass forever. The step
    // has to recognise that this is no regular file.
    ASSERT_EQ(::mkfifo((recordings["fifo"].dir / ".transcript.json").c_str(), 0600), 0);
    // An empty list already counts as recorded. The response and audio are usable, so the missing
    // speaker-1.ogg checked below proves that the recording was skipped.
    recordings["recorded"].manifest.transcript->speakerSamples = std::vector<CanonicalText>{};
    store("recorded");
    // Here the stored response is readable, and it is the cutting of the audio that fails.
    test::writeFile(recordings["cut-fails"].dir / "audio.ogg", "not audio at all");
    // Only recordings skipped as upToDate are backfilled. "planned" is about to get a new
    // transcript, so its samples stay unset, and "not-scanned" has no entry in recordings and must
    // pass without effect.
    const std::vector<Action> plan = {
        {Action::Skip{"fresh", Action::SkipReason::upToDate}},
        {Action::Skip{"unreadable", Action::SkipReason::upToDate}},
        {Action::Skip{"fifo", Action::SkipReason::upToDate}},
        {Action::Skip{"recorded", Action::SkipReason::upToDate}},
        {Action::Transcribe{"planned", true, 1}},
        {Action::Skip{"cut-fails", Action::SkipReason::upToDate}},
        {Action::Skip{"not-scanned", Action::SkipReason::upToDate}},
    };
    TranscribePass::backfillSpeakerSamples(archive, recordings, plan);

    EXPECT_EQ(onDisk("fresh").transcript->speakerSamples,
              (std::vector<CanonicalText>{"speaker-1.ogg", "speaker-2.ogg"}));
    EXPECT_TRUE(std::filesystem::exists(recordings["fresh"].dir / "speaker-2.ogg"));
    EXPECT_EQ(onDisk("unreadable").transcript->speakerSamples, std::vector<CanonicalText>{});
    EXPECT_EQ(onDisk("fifo").transcript->speakerSamples, std::vector<CanonicalText>{});
    EXPECT_EQ(onDisk("cut-fails").transcript->speakerSamples, std::vector<CanonicalText>{});
    EXPECT_EQ(onDisk("recorded").transcript->speakerSamples, std::vector<CanonicalText>{});
    EXPECT_FALSE(std::filesystem::exists(recordings["recorded"].dir / "speaker-1.ogg"));
    EXPECT_FALSE(onDisk("planned").transcript->speakerSamples);
    // Holds for the untouched recordings as well as for those the backfill changed.
    for (const auto& [id, recording] : recordings) EXPECT_EQ(recording.manifest, onDisk(id)) << id;
    const auto lines = log.lines("transcribe");
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "unreadable: no speaker samples, the stored response cannot be read"),
        lines.end());
}

TEST_F(TranscribeUpkeepTest, BackfillRetriesLaterWhatItCouldNotWrite) {
    test::LogCapture log;
    add("a");
    transcribed("a", twoSpeakers);
    add("b");
    transcribed("b", twoSpeakers);
    // "a": its samples cannot be written; "b": its manifest cannot be.
    test::writeFile(recordings["a"].dir / "speaker-1.ogg" / "x", "x");
    const std::filesystem::path manifest = recordings["b"].dir / ".manifest.json";
    std::filesystem::remove(manifest);
    test::writeFile(manifest / "x", "x");
    const std::vector<Action> plan = {{Action::Skip{"a", Action::SkipReason::upToDate}},
                                      {Action::Skip{"b", Action::SkipReason::upToDate}}};
    TranscribePass::backfillSpeakerSamples(archive, recordings, plan);
    // A failed write leaves the field unset, unlike the empty list for audio that cannot be cut.
    // That difference is what lets a later pass try again.
    EXPECT_FALSE(onDisk("a").transcript->speakerSamples);
    EXPECT_FALSE(recordings["b"].manifest.transcript->speakerSamples);
    const auto lines = log.lines("transcribe");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "a: cannot write speaker samples; trying again next pass"),
              lines.end());
    // The recordings are handled in plan order, so the last line belongs to "b", and it also shows
    // that the trouble with "a" did not end the step.
    EXPECT_TRUE(lines.back().starts_with("b: cannot record the speaker samples: rename failed: ")) << lines.back();

    std::stop_source stop;
    stop.request_stop();
    // The obstacle for "a" is removed, so the stop request is the only thing left that can keep
    // its samples from being recorded.
    std::filesystem::remove_all(recordings["a"].dir / "speaker-1.ogg");
    TranscribePass::backfillSpeakerSamples(archive, recordings, plan, stop.get_token());
    EXPECT_FALSE(onDisk("a").transcript->speakerSamples);
}

}  // namespace
}  // namespace ruvel
