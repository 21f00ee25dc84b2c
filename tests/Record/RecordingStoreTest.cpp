/*
 * Runs the recording store against a real archive in a temporary folder, with the time zone fixed
 * to UTC. A recording begins as a folder holding a manifest without audio; sound and picture are
 * then written to part files, and a finish renames them, measures the sound and completes the
 * manifest, or discards the folder. The tests place files by hand between begin and finish to
 * reproduce each state that a crash or a failed attempt can leave. Recovery is the same finish
 * applied to what the leftovers scan finds. Outcomes are read from the returned value, the files
 * on disk and the captured log.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "Archive/Sha256File.h"
#include "Base/SystemRandom.h"
#include "Record/RecordingStore.h"
#include "Support/LogCapture.h"
#include "Support/MovieBoxes.h"
#include "Support/OpusFiles.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::encodeTone;
using test::readFile;
using test::writeFile;
using test::writeOpusPackets;

const Timestamp storeStart(1'714'550'400, 0);  // 2024-05-01T08:00:00Z
// Ten minutes after the start, far more than the few seconds of sound written below. A stored
// length such as 3000 ms therefore shows that it was measured from the audio and not taken from
// the clock.
const Timestamp storeEnd = storeStart + Duration::seconds(600);

std::string randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    fillRandom(bytes.data(), bytes.size());
    return bytes;
}

// Every file of a folder with its modification time.
std::map<std::string, timespec> modificationTimes(const fs::path& folder) {
    // Keyed by file name, so that two snapshots can be compared entry by entry whatever order the
    // folder is read in. The full timespec is kept because a rewrite within the same second shows
    // only in the nanoseconds.
    std::map<std::string, timespec> times;
    for (const auto& name : test::namesIn(folder)) {
        struct stat info {};
        ::stat((folder / name).c_str(), &info);
        times[name] = info.st_mtim;
    }
    return times;
}

class RecordingStoreTest : public ::testing::Test {
protected:
    // Must stay ahead of the store: members are initialised in order of declaration, and the
    // store's initialiser takes its archive path from this folder.
    test::TempDir temp;
    test::LogCapture log;
    RecordingStore store{Archive(temp / "Plaud", TimeZone::utc())};

    // Every recording starts at the same moment unless a test calls the store itself, so several
    // begun in one test compete for the same folder name and still have to end up in separate
    // folders.
    ActiveRecording begun(const std::string& id = RecordingStore::newID()) { return store.begin(id, storeStart); }
    fs::path audio(const ActiveRecording& r) const { return r.dir / "audio.ogg"; }
    fs::path video(const ActiveRecording& r) const { return r.dir / "video.mov"; }
    template <class Body>
    static std::string errorOf(Body&& body) {
        // A body that throws no such error yields the text "no error", which makes the comparison
        // at the call fail with a readable message.
        const auto error = test::thrown<ArchiveError>(body);
        return error ? error->description() : "no error";
    }
};

TEST_F(RecordingStoreTest, NewIdentifiersAreUpperCaseHexAndFresh) {
    const std::string first = RecordingStore::newID();
    // Six characters of prefix and 32 hexadecimal digits make 38. Another test relies on this
    // length to cut the identifier out of a log line.
    ASSERT_EQ(first.size(), 38u);
    EXPECT_EQ(first.substr(0, 6), "local-");
    EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF", 6), std::string::npos) << first;
    EXPECT_NE(RecordingStore::newID(), first);
}

TEST_F(RecordingStoreTest, BeginWritesTheManifestOfARecordingInProgress) {
    const std::string id = "local-0123456789ABCDEF0123456789ABCDEF";
    const ActiveRecording recording = begun(id);
    // The start of 08:00 UTC gives year and month folders and a name ending in 0800. With a local
    // time zone the path would depend on the machine.
    EXPECT_EQ(recording, (ActiveRecording{id, temp / "Plaud" / "2024" / "05" / "2024-05-01_0800", storeStart}));
    EXPECT_EQ(recording.audioPart(), recording.dir / "audio.ogg.part");
    EXPECT_EQ(recording.videoPart(), recording.dir / "video.mov.part");
    // The whole text is compared, so key order, indentation and the final line break are part of
    // the format. A null audio entry with origin "local" is what later marks the folder as a
    // leftover, and there is no video key as long as there is no video.
    EXPECT_EQ(readFile(recording.dir / ".manifest.json"),
              "{\n"
              "  \"schema_version\": 2,\n"
              "  \"id\": \"local-0123456789ABCDEF0123456789ABCDEF\",\n"
              "  \"name\": \"\",\n"
              "  \"start_at\": \"2024-05-01T08:00:00Z\",\n"
              "  \"duration_ms\": 0,\n"
              "  \"serial_number\": null,\n"
              "  \"audio\": null,\n"
              "  \"first_synced_at\": \"2024-05-01T08:00:00Z\",\n"
              "  \"last_checked_at\": \"2024-05-01T08:00:00Z\",\n"
              "  \"last_changed_at\": \"2024-05-01T08:00:00Z\",\n"
              "  \"removed_from_cloud_at\": null,\n"
              "  \"origin\": \"local\"\n"
              "}\n");
    EXPECT_EQ(log.lines("record"), std::vector<std::string>{id + ": recording started"});
}

TEST_F(RecordingStoreTest, AFileWhereTheMonthFolderGoesFailsTheBegin) {
    // The file takes the name of the year folder, so creating the month below it fails with
    // ENOTDIR, and the error comes before the line that reports a start.
    writeFile(temp / "Plaud" / "2024", "not a folder");
    EXPECT_EQ(errorOf([&] { begun(); }), "mkdir failed: Not a directory");
    EXPECT_TRUE(log.lines("record").empty());
}

// Opus counts samples at 48 per millisecond, and 50 packets here come to 1000 ms, or 48,000
// samples. Less a pre-skip of 312 that leaves 47,688, which is 993.5 ms and is cut to 993. A head
// of 11 bytes ends before the two-byte pre-skip field is complete, so nothing is subtracted; 12
// bytes are just enough. A pre-skip larger than the audio gives 0 instead of wrapping below zero.
TEST_F(RecordingStoreTest, LengthIsThePacketSamplesLessThePreSkip) {
    const struct {
        const char* name;
        int packets;
        int preSkip;
        std::size_t headBytes;
        std::uint64_t ms;
    } cases[] = {
        {"pre-skip 312", 50, 312, 19, 993},     {"short head", 50, 312, 11, 1000},
        {"head of 12 bytes", 50, 312, 12, 993}, {"pre-skip beyond the audio", 1, 3000, 19, 0},
        {"header pages only", 0, 312, 19, 0},
    };
    for (const auto& c : cases) {
        writeOpusPackets(temp / "a.ogg", c.packets, c.preSkip, c.headBytes);
        EXPECT_EQ(RecordingStore::durationMs(temp / "a.ogg"), c.ms) << c.name;
    }
    EXPECT_EQ(errorOf([&] { RecordingStore::durationMs(temp / "missing.ogg"); }),
              "open failed: No such file or directory");
    writeFile(temp / "b.ogg", randomBytes(100));
    EXPECT_EQ(errorOf([&] { RecordingStore::durationMs(temp / "b.ogg"); }), "not an Ogg Opus stream");
    // A folder can be opened for reading, so the failure comes from the read and not from the
    // open.
    EXPECT_EQ(errorOf([&] { RecordingStore::durationMs(temp.path()); }), "read failed: Is a directory");
}

// Both sides of the limit: 100 packets are 96,000 samples, and a pre-skip of 48 takes off exactly
// one millisecond. 1,999 ms is discarded along with its folder, while 2,000 ms is stored.
TEST_F(RecordingStoreTest, RecordingsUnderTwoSecondsAreDiscarded) {
    const struct {
        const char* name;
        int packets;
        int preSkip;
        bool stored;
    } cases[] = {{"1,999 ms", 100, 48, false}, {"2,000 ms", 100, 0, true}};
    for (const auto& c : cases) {
        const ActiveRecording recording = begun();
        writeOpusPackets(recording.audioPart(), c.packets, c.preSkip);
        const RecordingFinish finish = store.finish(recording, VideoFinish::drop(), storeEnd);
        EXPECT_EQ(finish.isStored(), c.stored) << c.name;
        EXPECT_EQ(fs::exists(recording.dir), c.stored) << c.name;
    }
    // The first case logs its start and then its discard, so these two lines must carry the same
    // identifier, whose length is 38 characters.
    EXPECT_EQ(log.lines("record")[1], log.lines("record")[0].substr(0, 38) + ": shorter than the minimum; discarded");
}

TEST_F(RecordingStoreTest, AFinishStoresTheAudioWithItsLengthSizeAndDigest) {
    const ActiveRecording recording = begun();
    encodeTone(recording.audioPart(), 3.0);
    const RecordingFinish finish = store.finish(recording, VideoFinish::keep(std::nullopt), storeEnd);
    ASSERT_TRUE(finish.isStored());
    const LocalRecording& stored = std::get<LocalRecording>(finish.value);
    EXPECT_EQ(stored.dir, recording.dir);
    EXPECT_FALSE(stored.filesMissing);
    // The returned manifest must equal the one read back from disk, so a caller may use either
    // without reading the folder again.
    EXPECT_EQ(stored.manifest, Archive::readManifest(recording.dir));
    const Manifest& manifest = stored.manifest;
    const std::string bytes = readFile(audio(recording));
    ASSERT_TRUE(manifest.audio);
    EXPECT_EQ(*manifest.audio, (AudioEntry{"audio.ogg", bytes.size(), std::nullopt, sha256Hex(bytes)}));
    // The encoder works in whole packets, so the length may run slightly over the three seconds of
    // tone but must not fall short of them.
    EXPECT_GE(manifest.durationMs, 3000u);
    EXPECT_LT(manifest.durationMs, 3040u);
    // Finishing moves only the time of the last change. The first sync time stays at the start of
    // the recording.
    EXPECT_EQ(manifest.lastChangedAt, storeEnd);
    EXPECT_EQ(manifest.firstSyncedAt, storeStart);
    EXPECT_EQ(manifest.video, std::nullopt);
    EXPECT_FALSE(fs::exists(recording.audioPart()));
    // The log masks the length and names only whether a video was kept.
    EXPECT_EQ(log.lines("record").back(), recording.id + ": recording stored (<private> s, video: false)");
}

TEST_F(RecordingStoreTest, ASecondFinishReturnsTheStoredRecordingAndTouchesNoFile) {
    const ActiveRecording recording = begun();
    writeOpusPackets(recording.audioPart(), 150);
    writeFile(recording.videoPart(), "movie");
    const RecordingFinish first = store.finish(recording, VideoFinish::keep(2'500), storeEnd);
    const auto times = modificationTimes(recording.dir);
    // The second call asks for the opposite treatment of the video and gives a later end, yet
    // neither has an effect: once the manifest holds audio, the stored result is returned.
    // Otherwise a repeated finish could delete a movie that the manifest lists.
    EXPECT_EQ(store.finish(recording, VideoFinish::drop(), storeEnd + Duration::seconds(60)), first);
    EXPECT_EQ(modificationTimes(recording.dir).size(), times.size());
    for (const auto& [name, time] : modificationTimes(recording.dir)) {
        EXPECT_EQ(time.tv_sec, times.at(name).tv_sec) << name;
        EXPECT_EQ(time.tv_nsec, times.at(name).tv_nsec) << name;
    }
    EXPECT_TRUE(fs::exists(video(recording)));
}

TEST_F(RecordingStoreTest, DropLeavesNoVideoFile) {
    const ActiveRecording recording = begun();
    writeOpusPackets(recording.audioPart(), 150);
    writeFile(recording.videoPart(), "part");
    // A finish that failed after renaming the movie would leave it under its final name, so a drop
    // has to remove both names, not just the part.
    writeFile(video(recording), "an earlier settle");
    const auto finish = store.finish(recording, VideoFinish::drop(), storeEnd);
    EXPECT_EQ(std::get<LocalRecording>(finish.value).manifest.video, std::nullopt);
    EXPECT_EQ(test::namesIn(recording.dir), (std::vector<std::string>{".manifest.json", "audio.ogg"}));
}

// The 200 packets last 4,000 ms. A movie of 5,000 ms is recorded as 4,000, one of 3,000 keeps its
// own length, and one of unknown length takes that of the audio. The size of 4 is the byte count
// of the text written as the movie.
TEST_F(RecordingStoreTest, AKeptVideoIsNeverLongerThanTheAudio) {
    const struct {
        std::optional<std::uint64_t> length;
        std::uint64_t stored;
    } cases[] = {{5'000, 4'000}, {3'000, 3'000}, {std::nullopt, 4'000}};
    for (const auto& c : cases) {
        const ActiveRecording recording = begun();
        writeOpusPackets(recording.audioPart(), 200);
        writeFile(recording.videoPart(), "moov");
        const auto finish = store.finish(recording, VideoFinish::keep(c.length), storeEnd);
        EXPECT_EQ(std::get<LocalRecording>(finish.value).manifest.video, (VideoEntry{"video.mov", 4, c.stored}));
        EXPECT_FALSE(fs::exists(recording.videoPart()));
        EXPECT_EQ(log.lines("record").back(), recording.id + ": recording stored (<private> s, video: true)");
    }
}

TEST_F(RecordingStoreTest, NothingToSettleIsNoError) {
    // No audio at all: nothing was recorded.
    const ActiveRecording empty = begun();
    // A keep request without any audio still discards, and the folder goes with its manifest, so
    // that nothing remains for a later scan to find.
    EXPECT_EQ(store.finish(empty, VideoFinish::keep(std::nullopt), storeEnd), RecordingFinish::discarded());
    EXPECT_FALSE(fs::exists(empty.dir));
    // Audio settled before a failure, and no video at all.
    const ActiveRecording settled = begun();
    // Written under the final name with no part beside it, as after a finish that renamed the
    // audio and then failed. A retry must accept this state and go on to measure the file.
    writeOpusPackets(audio(settled), 150);
    const auto finish = store.finish(settled, VideoFinish::keep(std::nullopt), storeEnd);
    ASSERT_TRUE(finish.isStored());
    EXPECT_EQ(std::get<LocalRecording>(finish.value).manifest.durationMs, 3000u);
    EXPECT_EQ(std::get<LocalRecording>(finish.value).manifest.video, std::nullopt);
}

// Ownership needs both the matching identifier and the origin "local". An empty id in the table
// leaves the recording's own identifier in place, so those cases differ in origin alone.
TEST_F(RecordingStoreTest, AFolderOfAnotherRecordingIsRefusedAndLeftAlone) {
    const struct {
        const char* name;
        std::string id;
        std::optional<CanonicalText> origin;
    } cases[] = {
        {"another id", "local-FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", CanonicalText("local")},
        {"from Plaud", "", std::nullopt},
        {"another origin", "", CanonicalText("elsewhere")},
    };
    for (const auto& c : cases) {
        const ActiveRecording recording = begun();
        Manifest manifest = Archive::readManifest(recording.dir);
        if (!c.id.empty()) manifest.id = c.id;
        manifest.origin = c.origin;
        Archive::writeManifest(manifest, recording.dir);
        writeOpusPackets(recording.audioPart(), 50);
        writeFile(recording.videoPart(), "movie");
        // Taken with both part files in place. An unchanged list after the two calls shows that
        // the check precedes any rename or deletion.
        const auto before = test::namesIn(recording.dir);
        EXPECT_EQ(errorOf([&] { store.finish(recording, VideoFinish::drop(), storeEnd); }),
                  "not a recording made on this computer")
            << c.name;
        EXPECT_EQ(errorOf([&] { store.discard(recording); }), "not a recording made on this computer") << c.name;
        EXPECT_EQ(test::namesIn(recording.dir), before) << c.name;
        EXPECT_EQ(Archive::readManifest(recording.dir), manifest) << c.name;
    }
}

// Audio that exists but cannot be measured is kept for a later attempt; only
// a missing file, a short one or a part cut inside its header pages is thrown away.
TEST_F(RecordingStoreTest, AudioThatCannotBeMeasuredFailsTheFinishAndStays) {
    const ActiveRecording noise = begun();
    const std::string random = randomBytes(100 << 10);
    writeFile(noise.audioPart(), random);
    EXPECT_EQ(errorOf([&] { store.finish(noise, VideoFinish::drop(), storeEnd); }), "not an Ogg Opus stream");
    // The part has already been renamed when measuring fails, so the bytes are found under the
    // final name, unchanged. The manifest still has no audio, which keeps the recording among the
    // leftovers.
    EXPECT_EQ(readFile(audio(noise)), random);
    EXPECT_EQ(Archive::readManifest(noise.dir).audio, std::nullopt);

    // Cut inside the first header page, and the largest part still taken for one.
    encodeTone(temp / "whole.ogg", 1.0);
    // Neither input can be measured, and size decides what happens: up to 65,536 bytes the part
    // counts as cut inside its header pages and is discarded. One byte more, as tried below, fails
    // the finish and keeps the file.
    for (const std::string& bytes : {readFile(temp / "whole.ogg").substr(0, 20), randomBytes(64 << 10)}) {
        const ActiveRecording cut = begun();
        writeFile(cut.audioPart(), bytes);
        EXPECT_EQ(store.finish(cut, VideoFinish::drop(), storeEnd), RecordingFinish::discarded()) << bytes.size();
        EXPECT_FALSE(fs::exists(cut.dir));
    }
    const ActiveRecording larger = begun();
    writeFile(larger.audioPart(), randomBytes((64 << 10) + 1));
    EXPECT_EQ(errorOf([&] { store.finish(larger, VideoFinish::drop(), storeEnd); }), "not an Ogg Opus stream");
    EXPECT_TRUE(fs::exists(audio(larger)));

    const ActiveRecording folder = begun();
    // Sits where the finished audio belongs, with no part to rename. It must neither count as
    // missing audio nor cause the recording's folder to be removed.
    fs::create_directory(audio(folder));
    EXPECT_EQ(errorOf([&] { store.finish(folder, VideoFinish::drop(), storeEnd); }), "read failed: Is a directory");
    EXPECT_TRUE(fs::exists(folder.dir));
}

// A link in place of a finished file is never followed: the audio fails
// the finish and stays for a later look, the movie is taken as missing.
TEST_F(RecordingStoreTest, LinksInPlaceOfTheFinishedFilesAreNotFollowed) {
    writeOpusPackets(temp / "outside.ogg", 150);
    writeFile(temp / "outside.mov", "moov");
    const ActiveRecording linkedAudio = begun();
    fs::create_symlink(temp / "outside.ogg", audio(linkedAudio));
    // This text is that of ELOOP, which an open that refuses links reports for a link as the last
    // part of the path. The target is a valid recording of three seconds, so following the link
    // would have stored it.
    EXPECT_EQ(errorOf([&] { store.finish(linkedAudio, VideoFinish::keep(std::nullopt), storeEnd); }),
              "open failed: Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(audio(linkedAudio)));

    const ActiveRecording linkedMovie = begun();
    writeOpusPackets(linkedMovie.audioPart(), 150);
    fs::create_symlink(temp / "outside.mov", video(linkedMovie));
    const auto finish = store.finish(linkedMovie, VideoFinish::keep(std::nullopt), storeEnd);
    ASSERT_TRUE(finish.isStored());
    EXPECT_EQ(std::get<LocalRecording>(finish.value).manifest.video, std::nullopt);
    const auto lines = log.lines("record");
    // The movie is optional, so a link in its place costs one log line and the sound is still
    // stored. The file outside must keep its content.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), linkedMovie.id + ": video.mov is not a regular file; ignored"), 1);
    EXPECT_EQ(readFile(temp / "outside.mov"), "moov");
}

TEST_F(RecordingStoreTest, AudioThatCannotBeOpenedFailsTheFinishAndStays) {
    const ActiveRecording recording = begun();
    writeOpusPackets(audio(recording), 150);
    ::chmod(audio(recording).c_str(), 0);
    const RecordingStore& own = store;
    // Root passes permission checks whatever the mode bits say, so the finish has to run without
    // privileges for mode 0 to be refused. The callable reports its verdict as a bool, and any
    // error with another text counts as a failure.
    EXPECT_TRUE(test::runUnprivileged([&] {
        try {
            own.finish(recording, VideoFinish::drop(), storeEnd);
        } catch (const ArchiveError& error) {
            return error.description() == "open failed: Permission denied";
        }
        return false;
    }));
    EXPECT_TRUE(fs::exists(audio(recording)));
    // The audio entry must stay empty after a failed open, or the next finish would take the
    // recording for a completed one.
    EXPECT_EQ(Archive::readManifest(recording.dir).audio, std::nullopt);
}

TEST_F(RecordingStoreTest, ARecordingCutInsideAPageKeepsItsWholePages) {
    const ActiveRecording recording = begun();
    encodeTone(temp / "whole.ogg", 5.0);
    const std::string whole = readFile(temp / "whole.ogg");
    // Taking 200 bytes off the end leaves the last page incomplete, as when the writer is stopped
    // halfway through it.
    const std::string cut = whole.substr(0, whole.size() - 200);
    writeFile(recording.audioPart(), cut);
    const auto finish = store.finish(recording, VideoFinish::drop(), storeEnd);
    ASSERT_TRUE(finish.isStored());
    const Manifest& manifest = std::get<LocalRecording>(finish.value).manifest;
    // The last page of about a second is lost; the four before it count.
    EXPECT_GE(manifest.durationMs, 3900u);
    EXPECT_LT(manifest.durationMs, 4100u);
    // The length covers whole pages only, but the size is that of the entire file: the incomplete
    // tail is neither trimmed nor repaired.
    EXPECT_EQ(manifest.audio->bytes, cut.size());
    EXPECT_EQ(readFile(audio(recording)), cut);
}

TEST_F(RecordingStoreTest, AFolderNamedLikeTheManifestFailsTheFinish) {
    const ActiveRecording recording = begun();
    fs::remove(recording.dir / ".manifest.json");
    fs::create_directory(recording.dir / ".manifest.json");
    writeOpusPackets(recording.audioPart(), 150);
    EXPECT_EQ(errorOf([&] { store.finish(recording, VideoFinish::drop(), storeEnd); }), "read failed: Is a directory");
    // The part still has its first name, so the manifest is read before anything is renamed, and a
    // folder that cannot be identified is left as it was.
    EXPECT_TRUE(fs::exists(recording.audioPart()));
}

TEST_F(RecordingStoreTest, LeftoversAreLocalRecordingsWithoutAudioInByteOrder) {
    // Begun out of order on purpose. Byte order puts "A" (0x41) before "B" (0x42) and both before
    // "a" (0x61), whereas an order that ignores case would bring the two a's together.
    const ActiveRecording b = begun("local-B0000000000000000000000000000000");
    const ActiveRecording a = begun("local-A0000000000000000000000000000000");
    const ActiveRecording lower = begun("local-a0000000000000000000000000000000");
    const ActiveRecording finished = begun();
    writeOpusPackets(finished.audioPart(), 150);
    // A finished recording has audio in its manifest and so must not be listed. The recording from
    // Plaud added next has none, but its origin is not local.
    store.finish(finished, VideoFinish::drop(), storeEnd);
    // A recording from Plaud without audio yet.
    const auto plaud = store.archive.createFolder(Manifest::fresh("900", "Call", storeStart, 0, storeStart));
    const fs::path staging = temp / "Plaud" / "2024" / "05" / ".local-half.new";
    fs::create_directories(staging);

    const RecordingLeftovers leftovers = store.leftovers();
    EXPECT_EQ(leftovers.recordings, (std::vector<ActiveRecording>{a, b, lower}));
    // An unfinished begin is keyed by its folder name without the leading dot and the ".new"
    // ending, so ".local-half.new" appears as "local-half".
    EXPECT_EQ(leftovers.staging, (std::map<std::string, fs::path>{{"local-half", staging}}));
    EXPECT_TRUE(fs::exists(plaud));

    RecordingLeftovers both = leftovers;
    // Puts one identifier in both collections. Excluding it has to remove it from the recordings
    // and from the staging folders, and the set of ids has to name it once.
    both.staging.emplace(a.id, staging);
    RecordingLeftovers expected;
    expected.recordings = {b, lower};
    expected.staging = {{"local-half", staging}};
    EXPECT_EQ(both.excluding({a.id}), expected);
    EXPECT_EQ(both.ids(), (std::set<std::string>{a.id, b.id, lower.id, "local-half"}));
}

TEST_F(RecordingStoreTest, AFileAtTheArchiveRootFailsTheLeftovers) {
    // The store is already constructed at this point; the archive root is only looked at when the
    // scan reads it. A root that is no folder is an error and not an empty result.
    writeFile(temp / "Plaud", "not a folder");
    EXPECT_EQ(errorOf([&] { store.leftovers(); }), "readdir failed: Not a directory");
}

TEST_F(RecordingStoreTest, RecoveryGoesOnPastAFailureAndRemovesUnfinishedBegins) {
    const ActiveRecording broken = begun("local-10000000000000000000000000000000");
    writeFile(broken.audioPart(), randomBytes(100 << 10));
    const ActiveRecording video = begun("local-20000000000000000000000000000000");
    writeOpusPackets(video.audioPart(), 150);
    // A header followed by one whole fragment, whose 90,000 units come out as 1000 ms in the
    // stored entry. That is shorter than the three seconds of sound, so the length was read from
    // the movie itself.
    writeFile(video.videoPart(), test::moov() + test::fragmentOf(test::trackFragment(1, 0, {90'000})));
    const ActiveRecording audioOnly = begun("local-30000000000000000000000000000000");
    writeOpusPackets(audioOnly.audioPart(), 100);
    const ActiveRecording empty = begun("local-40000000000000000000000000000000");
    fs::create_directories(temp / "Plaud" / "2024" / "05" / ".local-half.new" / "inner");
    // The begins above have logged their own lines; the count lets the checks below look only at
    // what the recovery adds.
    const std::size_t linesBefore = log.lines("record").size();

    const auto results = store.recover(store.leftovers(), storeEnd);
    // Four recordings were left over, but the one that failed has no entry in the results: its
    // failure is only logged, and the others are still processed.
    ASSERT_EQ(results.size(), 3u);
    // The local recording named video hides the fixture's method of the same name, so the call
    // needs "this".
    EXPECT_EQ(std::get<LocalRecording>(results.at(video.id).value).manifest.video, (VideoEntry{"video.mov", fs::file_size(this->video(video)), 1000}));
    EXPECT_EQ(std::get<LocalRecording>(results.at(audioOnly.id).value).manifest.video, std::nullopt);
    EXPECT_EQ(results.at(empty.id), RecordingFinish::discarded());
    EXPECT_TRUE(fs::exists(audio(broken)));
    EXPECT_FALSE(fs::exists(temp / "Plaud" / "2024" / "05" / ".local-half.new"));
    std::vector<std::string> lines = log.lines("record");
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(linesBefore));
    // Recordings are handled in the order of the leftovers, and the identifier starting with 1
    // comes first. Staging folders follow after all of them, which puts their line last.
    EXPECT_EQ(lines.front(), broken.id + ": cannot recover (not an Ogg Opus stream)");
    EXPECT_EQ(lines.back(), "local-half: unfinished begin removed after a crash");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), video.id + ": recovered after a crash"), 1);
    // A discarded recording counts as recovered too, since its folder has been dealt with.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), empty.id + ": recovered after a crash"), 1);

    // The one that failed is still a leftover for the next launch.
    EXPECT_EQ(store.leftovers().recordings, std::vector<ActiveRecording>{broken});
}

// A movie part that holds no whole fragment plays nothing, and a page that
// loaded it could play none of the sound: it is dropped, as a stop drops a
// movie without pictures, and the sound is kept.
TEST_F(RecordingStoreTest, ARecoveredMovieWithoutAWholeFragmentIsDropped) {
    const std::string header = test::moov();
    const std::string fragment = test::fragmentOf(test::trackFragment(1, 0, {90'000}));
    const std::vector<std::pair<const char*, std::string>> parts{
        {"empty", ""},
        {"the header cut", header.substr(0, header.size() / 2)},
        {"the header only", header},
        {"the fragment's media cut", header + fragment.substr(0, fragment.size() - 10)},
    };
    // All cases share one store. Each stored recording stops being a leftover, so every pass finds
    // exactly the one it has just begun.
    for (const auto& [name, bytes] : parts) {
        SCOPED_TRACE(name);
        const ActiveRecording recording = begun();
        writeOpusPackets(recording.audioPart(), 150);
        writeFile(recording.videoPart(), bytes);
        const auto results = store.recover(store.leftovers(), storeEnd);
        ASSERT_EQ(results.size(), 1u);
        const auto& stored = std::get<LocalRecording>(results.at(recording.id).value);
        EXPECT_EQ(stored.manifest.durationMs, 3000u);
        EXPECT_EQ(stored.manifest.video, std::nullopt);
        EXPECT_FALSE(fs::exists(video(recording)));
        EXPECT_FALSE(fs::exists(recording.videoPart()));
    }
}

TEST_F(RecordingStoreTest, AnUnfinishedBeginThatCannotBeRemovedIsLoggedAndLeft) {
    const fs::path staging = temp / "Plaud" / "2024" / "05" / ".local-half.new";
    fs::create_directories(staging / "inner");
    const RecordingLeftovers leftovers = store.leftovers();
    const RecordingStore& own = store;
    const test::LogCapture& lines = log;
    // The leftovers are listed beforehand, so only the removal runs without privileges. A staging
    // folder that cannot be removed adds no result and throws nothing; it costs one log line and
    // stays on disk.
    EXPECT_TRUE(test::runUnprivileged([&] {
        return own.recover(leftovers, storeEnd).empty() &&
               lines.lines("record") == std::vector<std::string>{"local-half: cannot remove an unfinished begin"};
    }));
    EXPECT_TRUE(fs::exists(staging / "inner"));
}

}  // namespace
}  // namespace ruvel
