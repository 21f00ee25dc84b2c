/*
 * Builds small archives on disk and compares the figures ArchiveCounts derives from a scan of
 * them. Helpers make a manifest, tests adjust it, and add() writes its folder with the files it
 * names; counts() then scans the archive and passes on the attempt limit, the queue and the
 * processing settings. Manifests must be finished before add(), since the scan sees what is on
 * disk and not later changes to the object. The tests cover which recordings count as waiting,
 * transcribed or failed, and how sums and limits behave at the edges of their integer types.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Status/ArchiveCounts.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

const Timestamp countsStart = *Timestamp::fromRFC3339("2025-03-14T09:30:00Z");
const std::string audioSHA = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
const std::string transcriptSHA = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class ArchiveCountsTest : public ::testing::Test {
protected:
    test::TempDir temp;
    Archive archive{temp / "Plaud", TimeZone::utc()};
    // Number of manifests made so far in this test; it spaces out the start times.
    int made = 0;

    // A recording from Plaud with 5 bytes of audio on disk, each a minute after the last.
    Manifest plaud(const std::string& id) {
        // The first manifest starts at 09:30:00, the second at 09:31:00 and so on, so no two
        // recordings of a test share a start time.
        Manifest m = Manifest::fresh(id, id, countsStart + Duration::seconds(60 * made++), 60'000, countsStart);
        m.audio = AudioEntry{"audio.mp3", 5, std::nullopt, audioSHA};
        return m;
    }
    Manifest recordedHere(const std::string& id) {
        // Built on plaud(), so it also moves the minute counter on and has an audio entry until a
        // test resets it.
        Manifest m = plaud(id);
        m.origin = CanonicalText("local");
        return m;
    }
    // The transcript names the same audio hash as the audio entry from plaud(), so the two agree.
    // It sets the manifest alone; add() writes the files.
    static void transcribe(Manifest& m) {
        TranscriptEntry t;
        t.file = "transcript.md";
        t.rawFile = ".transcript.json";
        t.model = "scribe_v3";
        t.audioSHA256 = audioSHA;
        t.transcribedAt = countsStart;
        t.transcriptSHA256 = transcriptSHA;
        m.transcript = t;
    }
    // The folder with the manifest, the audio file (unless told not to) and
    // the transcript files the manifest names.
    fs::path add(const Manifest& m, bool audioFile = true) {
        const fs::path folder = archive.createFolder(m);
        // "sound" is 5 bytes long, matching the size in the audio entry. Changing this text means
        // changing that size too.
        if (audioFile) test::writeFile(folder / "audio.mp3", "sound");
        if (m.transcript) {
            test::writeFile(folder / "transcript.md", "**Speaker 1** [00:00:00]\nHello.\n");
            test::writeFile(folder / ".transcript.json", "abc");
        }
        return folder;
    }
    ArchiveCounts counts(std::int64_t maxAttempts = 3, const std::vector<std::string>& queue = {},
                         const std::optional<ProcessingSettings>& processing = std::nullopt) const {
        // Scans afresh on each call, so recordings added between two calls show up in the second.
        return ArchiveCounts::of(archive.scan(), maxAttempts, queue, processing);
    }
};

TEST_F(ArchiveCountsTest, RecordingsFromPlaudAndFromThisComputer) {
    Manifest videoOnly = recordedHere("local-A");
    videoOnly.audio.reset();
    videoOnly.video = VideoEntry{"video.mov", 1000, 60'000};
    add(videoOnly, false);
    Manifest withVideo = recordedHere("local-B");
    withVideo.video = VideoEntry{"video.mov", 2000, 60'000};
    add(withVideo);
    Manifest removed = plaud("removed-with-audio");
    removed.removedFromCloudAt = countsStart;
    add(removed);
    Manifest removedSilent = plaud("removed-without-audio");
    removedSilent.removedFromCloudAt = countsStart;
    removedSilent.audio.reset();
    add(removedSilent, false);
    Manifest wrongSize = plaud("wrong-size");
    // The file on disk has 5 bytes and the manifest now says 10. The recording is then not waiting
    // for transcription, although audio.mp3 exists.
    wrongSize.audio->bytes = 10;
    add(wrongSize);
    Manifest noAudio = plaud("no-audio-yet");
    noAudio.audio.reset();
    add(noAudio, false);
    Manifest transcribed = plaud("transcribed");
    transcribe(transcribed);
    add(transcribed);

    ArchiveCounts expected;
    expected.recordings = 7;
    expected.removedFromCloud = 2;
    // Four of the seven have no audio entry or one of the wrong size, yet the figure is 2: lacking
    // audio does not by itself put a recording in this count.
    expected.withoutAudio = 2;
    // 1000 + 2000: the video of local-A counts although that recording has no audio.
    expected.videoBytes = 3000;
    expected.transcripts = 1;
    expected.waiting = 2;  // local-B and the removed one with audio
    EXPECT_EQ(counts(), expected);
    // Missing audio and removal from the cloud are ordinary states, not problems.
    EXPECT_FALSE(expected.hasProblem());
}

TEST_F(ArchiveCountsTest, AQueuedRecordingWaitsThoughItsTranscriptIsCurrent) {
    Manifest transcribed = plaud("transcribed");
    transcribe(transcribed);
    add(transcribed);
    EXPECT_EQ(counts().transcripts, 1);
    EXPECT_EQ(counts().waiting, 0);
    // The queued id moves its recording from transcripts to waiting, so it is not counted twice.
    // "elsewhere" matches no recording in the archive and adds nothing.
    const ArchiveCounts queued = counts(3, {"elsewhere", "transcribed"});
    EXPECT_EQ(queued.transcripts, 0);
    EXPECT_EQ(queued.waiting, 1);
}

TEST_F(ArchiveCountsTest, VideoBytesStopAtTheLargestNumber) {
    for (const char* id : {"local-A", "local-B"}) {
        Manifest m = recordedHere(id);
        // Two videos of 2^63 bytes add up to 2^64, which would wrap to 0 in 64 bits; the sum must
        // stay at the maximum instead.
        m.video = VideoEntry{"video.mov", std::uint64_t(1) << 63, 60'000};
        add(m);
    }
    EXPECT_EQ(counts().videoBytes, UINT64_MAX);
}

TEST_F(ArchiveCountsTest, TheAttemptLimitIsClampedTo32Bits) {
    // Stores a manifest whose last transcription failed, with the given number of attempts and
    // class of failure.
    const auto failing = [&](const std::string& id, std::uint32_t attempts, FailureClass failureClass) {
        Manifest m = plaud(id);
        m.transcriptionError = TranscriptionErrorEntry{
            failureClass,        "timeout", std::nullopt, attempts, countsStart, countsStart + Duration::seconds(3600),
            Sha256Text(audioSHA)};
        add(m);
    };
    failing("once", 1, FailureClass::transient);
    failing("almost-always", 4'294'967'294u, FailureClass::transient);
    failing("always", 4'294'967'295u, FailureClass::transient);
    failing("rejected", 1, FailureClass::rejected);
    struct Case {
        std::int64_t maxAttempts;
        std::int64_t failed;
        std::int64_t waiting;
    };
    // A transient failure counts as failed once its attempts reach the limit and waits until then;
    // a rejected one counts as failed at once. With limit 3, "once" waits and the other three have
    // failed. Limits of 0 and below fail all four. At 2^32 - 1, "always" has just reached the
    // limit and "almost-always" is one short, giving 2 and 2. Larger limits act like 2^32 - 1:
    // cutting 2^32 + 7 down to its low 32 bits would make it 7 and give 3 and 1.
    const std::vector<Case> cases{
        {3, 3, 1},
        {0, 4, 0},
        {-5, 4, 0},
        {4'294'967'295, 2, 2},
        {4'294'967'296, 2, 2},
        {4'294'967'303, 2, 2},  // 2^32 + 7
    };
    for (const auto& c : cases) {
        const ArchiveCounts got = counts(c.maxAttempts);
        EXPECT_EQ(got.failedTranscriptions, c.failed) << c.maxAttempts;
        EXPECT_EQ(got.waiting, c.waiting) << c.maxAttempts;
    }
}

TEST_F(ArchiveCountsTest, FailedProcessingOnlyWithProcessingOnAndAModel) {
    // Neither has a key anywhere: keys and pauses play no part in the counts.
    const ModelChoice model{ModelProvider::anthropic, "claude"};
    // Rejected on the first attempt, so this one counts as failed under any limit tried here.
    Manifest cleanupRejected = plaud("cleanup-rejected");
    transcribe(cleanupRejected);
    cleanupRejected.processingError =
        ProcessingErrorEntry{RefineStep::cleanup, FailureClass::rejected, "invalid_request", 400, 1,
                             countsStart,         std::nullopt,           transcriptSHA};
    add(cleanupRejected);
    Manifest summaryExhausted = plaud("summary-exhausted");
    transcribe(summaryExhausted);
    // Transient with 5 attempts: failed under the limit of 3, but still open to another try under
    // a larger one.
    summaryExhausted.processingError = ProcessingErrorEntry{
        RefineStep::summary, FailureClass::transient, "overloaded", 529, 5, countsStart, std::nullopt, transcriptSHA};
    add(summaryExhausted);

    const auto settings = [&](bool enabled, std::optional<ModelChoice> cleanup, std::optional<ModelChoice> summary,
                              std::int64_t maxAttempts = 3) {
        ProcessingSettings p;
        p.enabled = enabled;
        p.cleanupModel = cleanup;
        p.summaryModel = summary;
        p.maxAttempts = maxAttempts;
        return p;
    };
    struct Case {
        const char* name;
        std::optional<ProcessingSettings> processing;
        std::int64_t failed;
    };
    // A failed step counts only while its own model is set, so one model gives 1 and both give 2.
    // In the last row the limit is clamped, 5 attempts stay below it, and just the rejected
    // cleanup is left. Cutting the limit to 32 bits would give 3 and count both.
    const std::vector<Case> cases{
        {"no processing settings", std::nullopt, 0},
        {"processing off", settings(false, model, model), 0},
        {"on without models", settings(true, std::nullopt, std::nullopt), 0},
        {"cleanup only", settings(true, model, std::nullopt), 1},
        {"summary only", settings(true, std::nullopt, model), 1},
        {"both", settings(true, model, model), 2},
        {"limit beyond 32 bits", settings(true, model, model, 4'294'967'299), 1},  // 2^32 + 3
    };
    for (const auto& c : cases) EXPECT_EQ(counts(3, {}, c.processing).failedProcessing, c.failed) << c.name;
}

TEST_F(ArchiveCountsTest, AFolderWithoutAReadableManifestIsAProblem) {
    add(plaud("fine"));
    // The folder sits where a recording's folder would, but its manifest is not valid JSON. It
    // counts as a folder without a manifest and not as a recording.
    test::writeFile(temp / "Plaud" / "2025" / "03" / "broken" / ".manifest.json", "{not json");
    const ArchiveCounts got = counts();
    EXPECT_EQ(got.recordings, 1);
    EXPECT_EQ(got.foldersWithoutManifest, 1);
    EXPECT_TRUE(got.hasProblem());

    ArchiveCounts unreadable;
    // The flag is enough by itself; all other figures here keep their defaults.
    unreadable.unreadable = true;
    EXPECT_TRUE(unreadable.hasProblem());
}

}  // namespace
}  // namespace ruvel
