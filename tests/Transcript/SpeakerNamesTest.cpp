/*
 * Tests how a change of speaker names reaches transcripts that are already rendered.
 * SpeakerNames::rerender renders the stored raw transcripts and replaces the markdown that
 * differs, applyIfChanged runs it only when the fingerprint of names and archive path differs from
 * the stored one, and apply adds loading the state, scanning the archive and saving. The new
 * fingerprint may be stored only after a pass that was not cancelled and had nothing unreadable or
 * unwritten, since otherwise the remaining transcripts would never be rendered again. The fixtures
 * build a real archive in a temporary folder, and stops and failures are brought about through log
 * sinks, file size limits and misplaced files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stop_token>

#include "Archive/ArchiveError.h"
#include "State/StateStore.h"
#include "Support/FileSizeLimit.h"
#include "Support/LogCapture.h"
#include "Support/TranscriptArchive.h"
#include "Transcript/SpeakerNames.h"
#include "Transcript/StoredTranscript.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using SpeakerNames::Counts;

// Only voice_anna is in the name tables below. Going from oldNames to newNames therefore changes
// the markdown of this transcript, while that of numberedOnly stays the same byte for byte.
const std::string withAnna =
    test::rawTranscript({{"speaker_0", "Hello there", 0}, {"voice_anna", "Good morning", 2}, {"speaker_1", "Fine", 4}});
const std::string numberedOnly = test::rawTranscript({{"speaker_0", "Only numbered speakers here", 0}});
const Transcript::Names oldNames{{"voice_anna", "Anna"}};
const Transcript::Names newNames{{"voice_anna", "Anna Nováková"}};

// Replacing a file by renaming a new one over it gives the path another inode, so an equal number
// shows that the file was not replaced, even where the content would be the same. A failed stat
// gives 0.
ino_t inodeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Builds the expected markdown with the same renderer that the pass uses. The tests thus check
// which names reached which file, and do not depend on the layout.
std::string rendered(const fs::path& folder, const Transcript::Names& names) {
    std::string raw = test::readFile(folder / ".transcript.json");
    return TranscriptRendering::render(raw, parseTranscript(raw), folder, names).markdown;
}

// Asks the pass to stop from inside the recording it is handling, when that
// recording logs a line.
class StopOnLog : public LogSink {
public:
    // Copies of a stop_source share one stop state, so a request made through this copy is seen by
    // the token the test handed to the pass.
    explicit StopOnLog(std::stop_source source) : source_(std::move(source)) {}
    void write(const LogRecord&) override { source_.request_stop(); }

private:
    std::stop_source source_;
};

// The fingerprint decides whether a pass runs at all, so it must not depend on the order in which
// names were added or on how the path is spelled. The byte order puts "Z" (0x5A) before "voice_b"
// (0x76) and "é_voice" (0xC3) last.
TEST(SpeakerNamesFingerprint, HashesTheArchivePathAndTheNamesInByteOrder) {
    Transcript::Names names;
    names.emplace("é_voice", "Émile");
    names.emplace("voice_b", "Bob");
    names.emplace("Z", "Zed");
    Transcript::Names otherOrder;
    otherOrder.emplace("Z", "Zed");
    otherOrder.emplace("voice_b", "Bob");
    otherOrder.emplace("é_voice", "Émile");
    // SHA-256 of "/home/u/Plaud\0\nZ\0Zed\nvoice_b\0Bob\né_voice\0Émile\n".
    const std::string expected = "187eed2ff701c2f4cd3b70855acb6d0e81044142a66f8622938757c2059ed194";

    EXPECT_EQ(SpeakerNames::fingerprint(names, "/home/u/Plaud"), expected);
    EXPECT_EQ(SpeakerNames::fingerprint(otherOrder, "/home/u/Plaud"), expected);
    // A trailing slash and the dot segments are resolved before hashing. Without that, another
    // spelling of the same folder would set off a needless pass.
    EXPECT_EQ(SpeakerNames::fingerprint(names, "/home/u/Plaud/"), expected);
    EXPECT_EQ(SpeakerNames::fingerprint(names, "/home/u/./x/../Plaud"), expected);
    // No names have no fingerprint, which equals the state in which nothing was ever stored.
    EXPECT_EQ(SpeakerNames::fingerprint({}, "/home/u/Plaud"), std::nullopt);

    // One changed, one added and one removed name, and the same names over another folder, must
    // each give a different value.
    auto changed = names;
    changed["voice_b"] = "Bobby";
    auto added = names;
    added["voice_c"] = "Cecil";
    auto removed = names;
    removed.erase("Z");
    for (const auto& [other, folder] :
         std::vector<std::pair<Transcript::Names, fs::path>>{{names, "/home/u/Moved"},
                                                             {changed, "/home/u/Plaud"},
                                                             {added, "/home/u/Plaud"},
                                                             {removed, "/home/u/Plaud"}}) {
        auto value = SpeakerNames::fingerprint(other, folder);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->size(), 64u);
        EXPECT_NE(*value, expected) << folder;
    }
}

class SpeakerNamesPass : public testing::Test {
protected:
    test::TranscriptArchive archive;
    // Scans the archive again on each call, so files and folders that a test changed in between
    // are taken into account.
    std::vector<LocalRecording> recordings() const {
        std::vector<LocalRecording> all;
        for (auto& [id, recording] : archive.archive.scan().recordings) all.push_back(recording);
        return all;
    }
};

// Counts reads as transcripts considered, rendered again, unreadable, not written, and whether the
// pass was cancelled. Of the six recordings, three are considered: "anna" is replaced, "numbered"
// already matches and "garbled" is unreadable. The deleted markdown, the folder in its place and
// the recording without a transcript entry are left out of every count.
TEST_F(SpeakerNamesPass, RerenderReplacesOnlyChangedTranscriptsAndCountsTheRest) {
    fs::path anna = archive.add("2025-03-01_0900", "anna", withAnna, oldNames).dir;
    fs::path numbered = archive.add("2025-03-02_0900", "numbered", numberedOnly, oldNames).dir;
    fs::path garbled = archive.add("2025-03-03_0900", "garbled", withAnna, oldNames).dir;
    // Valid JSON, but not a transcript, so the parser has to turn it down.
    test::writeFile(garbled / ".transcript.json", "[]");
    fs::remove(archive.add("2025-03-04_0900", "deleted", withAnna, oldNames).dir / "transcript.md");
    fs::path folderInPlace = archive.add("2025-03-05_0900", "folder-in-place", withAnna, oldNames).dir;
    fs::remove(folderInPlace / "transcript.md");
    fs::create_directory(folderInPlace / "transcript.md");
    Manifest untranscribed = test::transcribedManifest("untranscribed");
    // The files are in the folder, but the manifest names no transcript, and the manifest decides.
    untranscribed.transcript.reset();
    archive.add("2025-03-06_0900", untranscribed, withAnna, oldNames);
    // Taken before the pass, to compare with the inode afterwards.
    const ino_t numberedInode = inodeOf(numbered / "transcript.md");

    test::LogCapture log;
    EXPECT_EQ(SpeakerNames::rerender(recordings(), newNames), (Counts{3, 1, 1, 0, false}));
    EXPECT_EQ(test::readFile(anna / "transcript.md"), rendered(anna, newNames));
    EXPECT_NE(test::readFile(anna / "transcript.md").find("**Anna Nováková**"), std::string::npos);
    EXPECT_EQ(inodeOf(numbered / "transcript.md"), numberedInode) << "an unchanged transcript is not rewritten";
    EXPECT_TRUE(fs::is_directory(folderInPlace / "transcript.md"));
    EXPECT_TRUE(log.lines().empty());

    // A second pass finds "anna" already matching and writes nothing, but "garbled" is still
    // counted as unreadable.
    EXPECT_EQ(SpeakerNames::rerender(recordings(), newNames), (Counts{3, 0, 1, 0, false}));
}

// The file names come from the manifest and are joined to the recording's folder. A relative path,
// an absolute path, ".." or an empty name could lead to something other than a file in that
// folder, so such a recording is passed over before anything is read or written.
TEST_F(SpeakerNamesPass, RerenderUsesOnlyPlainFileNamesFromTheManifest) {
    fs::path anna = archive.add("2025-03-01_0900", "anna", withAnna, oldNames).dir;
    test::writeFile(archive.temp / "victim.md", "keep me");
    const std::string absolute = (archive.temp / "victim.md").string();
    for (const std::string& name : {std::string("../../../../victim.md"), absolute, std::string(".."), std::string()}) {
        SCOPED_TRACE(name);
        LocalRecording hostile{anna, test::transcribedManifest("hostile"), false};
        hostile.manifest.transcript->file = name;
        // The same name is tried in both fields: first for the markdown, which would be
        // overwritten, then for the raw transcript, which would be read.
        LocalRecording hostileRaw = hostile;
        hostileRaw.manifest.transcript->file = "transcript.md";
        hostileRaw.manifest.transcript->rawFile = name;
        // All counts are zero, so these recordings are not even considered, in contrast to
        // unreadable ones, which are.
        EXPECT_EQ(SpeakerNames::rerender({hostile, hostileRaw}, newNames), Counts{});
    }
    EXPECT_EQ(test::readFile(archive.temp / "victim.md"), "keep me");
    // The folder itself holds usable files, and the old names in its markdown show that the pass
    // did not fall back to the usual file names.
    EXPECT_EQ(test::readFile(anna / "transcript.md"), rendered(anna, oldNames));
}

TEST_F(SpeakerNamesPass, FilesBeyondTheSizeBoundAreUnreadableWithoutBeingRead) {
    fs::path hugeRaw = archive.add("2025-03-01_0900", "huge-raw", withAnna, oldNames).dir;
    fs::path hugeMarkdown = archive.add("2025-03-02_0900", "huge-markdown", withAnna, oldNames).dir;
    // Sparse: the size is there, the bytes are not.
    fs::resize_file(hugeRaw / ".transcript.json", maxTranscriptFileBytes + 1);
    // One byte over the bound is enough. The limit applies to the existing markdown as well as to
    // the raw transcript, because the pass needs the old text to compare it with the new.
    fs::resize_file(hugeMarkdown / "transcript.md", maxTranscriptFileBytes + 1);
    EXPECT_EQ(SpeakerNames::rerender(recordings(), newNames), (Counts{2, 0, 2, 0, false}));
    // The oversized markdown is left as it is; being unreadable is no reason to replace it.
    EXPECT_EQ(fs::file_size(hugeMarkdown / "transcript.md"), maxTranscriptFileBytes + 1);
}

TEST_F(SpeakerNamesPass, AStopRequestedBeforehandVisitsNothing) {
    fs::path anna = archive.add("2025-03-01_0900", "anna", withAnna, oldNames).dir;
    std::stop_source source;
    source.request_stop();
    // The stop is checked before the first recording, so nothing is considered and only the
    // cancelled flag is set.
    EXPECT_EQ(SpeakerNames::rerender(recordings(), newNames, source.get_token()), (Counts{0, 0, 0, 0, true}));
    EXPECT_EQ(test::readFile(anna / "transcript.md"), rendered(anna, oldNames));
}

TEST_F(SpeakerNamesPass, AStopDuringOneRecordingEndsThePassBeforeTheNext) {
    // The first recording's new transcript.md is too large to be written: its
    // error line asks for the stop while that recording is in hand.
    const std::string longer =
        test::rawTranscript({{"voice_anna", std::string(40, 'w') + " " + std::string(400, 'x'), 0}});
    LocalRecording first = archive.add("2025-03-01_0900", "first", longer, oldNames);
    LocalRecording second = archive.add("2025-03-02_0900", "second", withAnna, oldNames);
    const std::string secondBefore = test::readFile(second.dir / "transcript.md");
    // The second transcript is smaller than the limit set below. If the pass went on after the
    // stop, the size would not be what keeps it from being rewritten.
    ASSERT_LT(secondBefore.size(), 400u);

    EXPECT_TRUE(test::withFileSizeLimit(400, [&] {
        std::stop_source source;
        Log::setSink(std::make_shared<StopOnLog>(source));
        Counts counts = SpeakerNames::rerender({first, second}, newNames, source.get_token());
        // One recording considered, its write failed, and the pass cancelled. A second recording
        // in the count would mean that the stop was noticed too late.
        return counts == Counts{1, 0, 0, 1, true};
    }));
    EXPECT_EQ(test::readFile(second.dir / "transcript.md"), secondBefore);
}

// Runs one state through a series of passes. The fingerprint stays unset while a pass is cancelled
// or meets an unreadable transcript, and is stored once a pass gets through cleanly.
TEST_F(SpeakerNamesPass, TheFingerprintIsStoredOnlyAfterACompletePass) {
    const fs::path folder = archive.root;
    fs::path anna = archive.add("2025-03-01_0900", "anna", withAnna, oldNames).dir;
    archive.add("2025-03-02_0900", "numbered", numberedOnly, oldNames);
    TranscriptionState state;
    test::LogCapture log;

    // No names and nothing stored: nothing happens.
    EXPECT_EQ(SpeakerNames::applyIfChanged(recordings(), {}, folder, state), std::nullopt);
    EXPECT_TRUE(log.lines().empty());

    // A cancelled pass keeps the old value.
    std::stop_source source;
    source.request_stop();
    EXPECT_EQ(SpeakerNames::applyIfChanged(recordings(), newNames, folder, state, source.get_token()),
              (Counts{0, 0, 0, 0, true}));
    // Nothing was visited, so storing the new fingerprint here would make the next call believe
    // that all transcripts already carry the new names.
    EXPECT_EQ(state.speakerNamesSHA256, std::nullopt);

    // One raw transcript that never parses keeps every later pass going.
    fs::path garbled = archive.add("2025-03-03_0900", "garbled", withAnna, oldNames).dir;
    test::writeFile(garbled / ".transcript.json", "not json");
    EXPECT_EQ(SpeakerNames::applyIfChanged(recordings(), newNames, folder, state), (Counts{3, 1, 1, 0, false}));
    EXPECT_EQ(state.speakerNamesSHA256, std::nullopt);
    // Nothing is left to rewrite, yet the pass runs again, because the unreadable transcript kept
    // the fingerprint from being stored.
    EXPECT_EQ(SpeakerNames::applyIfChanged(recordings(), newNames, folder, state), (Counts{3, 0, 1, 0, false}));
    EXPECT_EQ(state.speakerNamesSHA256, std::nullopt);

    // Once all is readable and every transcript matches, the value is stored.
    fs::remove_all(garbled);
    // Both transcripts already match and nothing is written, but the fingerprint is stored all the
    // same: what counts is that no transcript was left behind.
    EXPECT_EQ(SpeakerNames::applyIfChanged(recordings(), newNames, folder, state), (Counts{2, 0, 0, 0, false}));
    EXPECT_EQ(state.speakerNamesSHA256, SpeakerNames::fingerprint(newNames, folder));
    EXPECT_EQ(SpeakerNames::applyIfChanged(recordings(), newNames, folder, state), std::nullopt);

    // Removing the last name renders without names and forgets the value.
    EXPECT_EQ(SpeakerNames::applyIfChanged(recordings(), {}, folder, state), (Counts{2, 1, 0, 0, false}));
    // Empty names have no fingerprint, so the state is back where the test began, and another call
    // without names would find nothing to do.
    EXPECT_EQ(state.speakerNamesSHA256, std::nullopt);
    EXPECT_EQ(test::readFile(anna / "transcript.md"), rendered(anna, {}));

    // Seven calls but five lines: the two that returned nullopt log nothing. The cancelled pass
    // says so at the end of its line.
    EXPECT_EQ(log.lines("transcribe"),
              (std::vector<std::string>{
                  "speaker names changed: 0 of 0 transcripts rendered again, 0 unreadable, 0 not written; cancelled",
                  "speaker names changed: 1 of 3 transcripts rendered again, 1 unreadable, 0 not written",
                  "speaker names changed: 0 of 3 transcripts rendered again, 1 unreadable, 0 not written",
                  "speaker names changed: 0 of 2 transcripts rendered again, 0 unreadable, 0 not written",
                  "speaker names changed: 1 of 2 transcripts rendered again, 0 unreadable, 0 not written",
              }));
}

TEST_F(SpeakerNamesPass, AFailedWriteIsLoggedAndKeepsTheOldFingerprint) {
    // The 600 letters alone push this markdown past the 400-byte limit, while the one of "small"
    // fits.
    const std::string longer = test::rawTranscript({{"voice_anna", std::string(600, 'x'), 0}});
    LocalRecording big = archive.add("2025-03-01_0900", "big", longer, oldNames);
    LocalRecording small = archive.add("2025-03-02_0900", "small", withAnna, oldNames);
    const std::string bigBefore = test::readFile(big.dir / "transcript.md");
    TranscriptionState state;
    // The stored value matches the old names, so passing newNames counts as a change.
    state.speakerNamesSHA256 = SpeakerNames::fingerprint(oldNames, archive.root);

    EXPECT_TRUE(test::withFileSizeLimit(400, [&] {
        test::LogCapture log;
        // The call works on a copy, so the outer state still has the old fingerprint for the
        // second pass at the end.
        TranscriptionState inChild = state;
        auto counts = SpeakerNames::applyIfChanged({big, small}, newNames, archive.root, inChild);
        auto errors = log.sink().records();
        // A failed write does not end the pass: "big" is counted as not written and "small" is
        // still rendered. The state must equal the one from before, so that "big" gets another
        // try.
        return counts == Counts{2, 1, 0, 1, false} && inChild == state && errors.size() == 2 &&
               errors[0].level == LogLevel::error && errors[0].text == "big: cannot write transcript.md" &&
               errors[1].text ==
                   "speaker names changed: 1 of 2 transcripts rendered again, 0 unreadable, 1 not written";
    }));
    // The old markdown survives the failed write complete, neither cut short nor emptied.
    EXPECT_EQ(test::readFile(big.dir / "transcript.md"), bigBefore);
    EXPECT_EQ(test::readFile(small.dir / "transcript.md"), rendered(small.dir, newNames));

    // The next pass renders again and, the write now working, stores the value.
    EXPECT_EQ(SpeakerNames::applyIfChanged({big, small}, newNames, archive.root, state), (Counts{2, 1, 0, 0, false}));
    // Only "big" had to be rendered this time, since "small" had kept its new text from the first
    // pass.
    EXPECT_EQ(state.speakerNamesSHA256, SpeakerNames::fingerprint(newNames, archive.root));
}

class SpeakerNamesApply : public SpeakerNamesPass {
protected:
    // The state file lies in the temporary home and the archive path points at the fixture's
    // archive. The base class builds that archive first, so it can be used here.
    Config config = [this] {
        Config value = Config::defaults(archive.temp / "home", archive.temp / "app");
        value.paths.archive = archive.root;
        value.settings.transcription.speakerNames = newNames;
        return value;
    }();
    // Has to be declared after config, because members are initialised in order and the path is
    // taken from it.
    StateStore store{config.paths.state()};

    std::optional<Counts> apply() const { return SpeakerNames::apply(config, TimeZone::utc()); }
};

TEST_F(SpeakerNamesApply, UnchangedNamesTouchNeitherTheArchiveNorTheState) {
    AppState state;
    // The stored value already matches the names and the archive path, so apply() has to return
    // before it scans.
    state.transcription.speakerNamesSHA256 = SpeakerNames::fingerprint(newNames, archive.root);
    store.save(state);
    const ino_t stateInode = inodeOf(config.paths.state());
    // A regular file where the archive folder should be: any scan would fail.
    test::writeFile(archive.root, "not a folder");

    EXPECT_EQ(apply(), std::nullopt);
    // The same inode shows that the state was not even saved again with equal content.
    EXPECT_EQ(inodeOf(config.paths.state()), stateInode);

    config.settings.transcription.speakerNames.clear();
    // With neither names nor a state file there is also nothing to do, and apply() must not create
    // the file.
    fs::remove(config.paths.state());
    EXPECT_EQ(apply(), std::nullopt);
    EXPECT_FALSE(fs::exists(config.paths.state()));
}

TEST_F(SpeakerNamesApply, ChangedNamesRenderAgainAndStoreTheFingerprintKeepingTheRestOfTheState) {
    fs::path anna = archive.add("2025-03-01_0900", "anna", withAnna, oldNames).dir;
    AppState before;
    before.authNotificationSent = true;
    // This queue and the notification flag have nothing to do with speaker names. They stand for
    // the rest of the state, which has to survive the saving of the fingerprint.
    before.transcription.retranscribe = {"queued"};
    store.save(before);
    // Another writer changes the state file while the pass runs.
    struct Meanwhile : LogSink {
        const StateStore* store = nullptr;
        // Runs when the pass logs, which is after apply() has read the state and before it saves.
        // Saving the state as first read would lose the "gone" entry, so the fingerprint has to be
        // put into the state as it is on disk by then.
        void write(const LogRecord&) override {
            store->update([](AppState& state) { state.deleted["gone"] = Timestamp(); });
        }
    };
    auto meanwhile = std::make_shared<Meanwhile>();
    meanwhile->store = &store;
    auto previous = Log::setSink(meanwhile);
    auto counts = apply();
    // Put back before the later calls, which would otherwise change the state file again through
    // this sink.
    Log::setSink(previous);

    EXPECT_EQ(counts, (Counts{1, 1, 0, 0, false}));
    EXPECT_EQ(test::readFile(anna / "transcript.md"), rendered(anna, newNames));
    AppState after = store.load();
    EXPECT_EQ(after.transcription.speakerNamesSHA256, SpeakerNames::fingerprint(newNames, archive.root));
    EXPECT_TRUE(after.authNotificationSent);
    EXPECT_EQ(after.transcription.retranscribe, std::vector<std::string>{"queued"});
    EXPECT_EQ(after.deleted.count("gone"), 1u);
    // The fingerprint just stored matches, so a second call has nothing to do.
    EXPECT_EQ(apply(), std::nullopt);

    // The same names over the archive moved elsewhere are a new pass.
    const fs::path moved = archive.temp / "Moved";
    fs::rename(archive.root, moved);
    config.paths.archive = moved;
    // The fingerprint includes the path, so the moved archive is gone through once more. Its
    // transcript already carries the new names, hence one considered and none rewritten, and the
    // value for the new path is stored.
    EXPECT_EQ(apply(), (Counts{1, 0, 0, 0, false}));
    EXPECT_EQ(store.load().transcription.speakerNamesSHA256, SpeakerNames::fingerprint(newNames, moved));
}

TEST_F(SpeakerNamesApply, AFailedScanThrowsBeforeAnythingIsWritten) {
    test::writeFile(archive.root, "not a folder");
    // The error from the scan reaches the caller, and the missing state file shows that no
    // fingerprint was stored for a pass that never ran.
    EXPECT_THROW(apply(), ArchiveError);
    EXPECT_FALSE(fs::exists(config.paths.state()));
}

TEST_F(SpeakerNamesApply, AStateFileThatCannotBeWrittenThrowsAfterThePass) {
    fs::path anna = archive.add("2025-03-01_0900", "anna", withAnna, oldNames).dir;
    // A folder in place of state.json: it reads as the default state, and no write can replace it.
    fs::create_directories(config.paths.state());
    test::LogCapture log;
    EXPECT_THROW(apply(), Error);
    // The transcripts are rendered before the state is saved, so they carry the new names although
    // the call threw. No fingerprint was stored, so a later call goes through them again and finds
    // them matching.
    EXPECT_EQ(test::readFile(anna / "transcript.md"), rendered(anna, newNames));
}

}  // namespace
}  // namespace ruvel
