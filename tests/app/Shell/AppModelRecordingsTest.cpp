/*
 * Checks how the app model loads the recordings list and the page of one open recording from an
 * archive on disk, and what those loads do to the player, the log and the observable fields. A
 * test puts recordings into the archive, builds the model over fakes and drives its tasks on the
 * test executor. Where loads overlap, the real loader sits inside HeldCalls, which keeps each call
 * waiting until the test releases it by its index, counted from 0 in order of arrival. Loaders
 * have to be put into the seams bundle before the model is made, because the bundle is moved into
 * it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/HeldCalls.h"
#include "Support/ModelOverArchive.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::FakeSeams;

// Replaces b2's transcript between two reloads, so the text on the page tells which of the two
// loads is shown.
const std::string otherRaw = test::rawTranscript({{"speaker_0", "Something else entirely", 0}});

using DetailLoader = LocalRecordingDetail(const Config&, const std::string&);

// Pins the time zone to UTC, so the result does not depend on the machine, and leaves exactly the
// DetailLoader signature that HeldCalls wraps.
LocalRecordingDetail loadInUtc(const Config& config, const std::string& id) {
    return LocalRecordingDetail::load(config, id, TimeZone::utc());
}

using ListLoader = std::vector<RecordingRow>(const Config&, Timestamp, const std::vector<RecordingRow>&);

// The list counterpart of loadInUtc; the previous rows go through by reference, uncopied.
std::vector<RecordingRow> listInUtc(const Config& config, Timestamp now, const std::vector<RecordingRow>& previous) {
    return RecordingList::load(config, TimeZone::utc(), now, previous);
}

// Keeps the order of the rows, so comparing ids also checks the sorting: b2 of 11:00 has to stand
// before a1 of 09:30.
std::vector<std::string> idsOf(const std::vector<RecordingRow>& rows) {
    std::vector<std::string> ids;
    for (const RecordingRow& row : rows) ids.push_back(row.id);
    return ids;
}

class RecordingsModel : public test::ModelOverArchive {
protected:
    // The test keeps the HeldCalls object and the model gets only its function, because calls are
    // counted and released after the model is built.
    AppModel& makeHeld(test::HeldCalls<DetailLoader>& held) {
        AppSeams bundle = given();
        bundle.loadRecordingDetail = held.function();
        return make(std::move(bundle));
    }
    // Same wiring for the list loader; the template argument of the held object picks the
    // overload.
    AppModel& makeHeld(test::HeldCalls<ListLoader>& held) {
        AppSeams bundle = given();
        bundle.loadRecordingList = held.function();
        return make(std::move(bundle));
    }
    // Loads the open recording's detail again and runs the task to its end. The model must have
    // been made first.
    void reload() { complete(model->loadDetail()); }
};

// Runs two overlapping loads in both finishing orders. Which load counts is decided by when it
// started, not by when it ended.
TEST_F(RecordingsModel, OfOverlappingListLoadsOnlyTheNewestIsShown) {
    add("2025-03-14_0930", "a1");
    test::HeldCalls<ListLoader> held(listInUtc);
    AppModel& app = makeHeld(held);
    std::vector<bool> loading;
    Observation watching = app.recordingsLoading.subscribe([&](const bool& now) { loading.push_back(now); });

    // The newer load ends first; the older one, ending last, is dropped.
    auto first = spawn(executor, app.loadRecordings(false));
    // Waiting for the call count before starting the next load fixes the indices: this load is
    // call 0, the next one call 1.
    ASSERT_TRUE(executor.runUntil([&] { return held.calls() == 1; }));
    add("2025-03-14_1100", "b2");
    auto second = spawn(executor, app.loadRecordings(false));
    ASSERT_TRUE(executor.runUntil([&] { return held.calls() == 2; }));
    held.release(1);
    ASSERT_TRUE(executor.runUntil([&] { return second.isDone(); }));
    EXPECT_EQ(idsOf(app.recordings.get()), (std::vector<std::string>{"b2", "a1"}));
    held.release(0);
    ASSERT_TRUE(executor.runUntil([&] { return first.isDone(); }));
    EXPECT_EQ(idsOf(app.recordings.get()), (std::vector<std::string>{"b2", "a1"}));
    // Two loads produce one pair of values: the flag was already true when the second load began,
    // the second cleared it, and the late first load did not touch it.
    EXPECT_EQ(loading, (std::vector<bool>{true, false}));

    // The older load ends first: dropped, and the list stays loading until the newer one ends.
    add("2025-03-14_1200", "c3");
    auto third = spawn(executor, app.loadRecordings(false));
    ASSERT_TRUE(executor.runUntil([&] { return held.calls() == 3; }));
    // Removed before the fourth load starts, so that the newest load finds just b2 and a1.
    fs::remove_all(archive.folder("2025-03-14_1200"));
    auto fourth = spawn(executor, app.loadRecordings(false));
    ASSERT_TRUE(executor.runUntil([&] { return held.calls() == 4; }));
    held.release(2);
    ASSERT_TRUE(executor.runUntil([&] { return third.isDone(); }));
    EXPECT_TRUE(app.recordingsLoading.get());
    EXPECT_EQ(idsOf(app.recordings.get()), (std::vector<std::string>{"b2", "a1"}));
    held.release(3);
    ASSERT_TRUE(executor.runUntil([&] { return fourth.isDone(); }));
    EXPECT_FALSE(app.recordingsLoading.get());
    EXPECT_EQ(idsOf(app.recordings.get()), (std::vector<std::string>{"b2", "a1"}));
}

// The argument true asks for a quiet load, which updates the rows without raising the loading
// flag.
TEST_F(RecordingsModel, AQuietLoadNeverShowsTheLoadingFlagAndAnEqualListNotifiesNobody) {
    add("2025-03-14_0930", "a1");
    AppModel& app = make();
    bool everLoading = false;
    Observation flag = app.recordingsLoading.subscribe([&](const bool& now) { everLoading = everLoading || now; });
    int changes = 0;
    Observation rows = app.recordings.subscribe([&](const std::vector<RecordingRow>&) { ++changes; });

    complete(app.loadRecordings(true));
    EXPECT_EQ(idsOf(app.recordings.get()), std::vector<std::string>{"a1"});
    complete(app.loadRecordings(true));
    EXPECT_FALSE(everLoading);
    // The first load turns an empty list into one row and notifies; the second finds equal rows,
    // so the count stays at 1.
    EXPECT_EQ(changes, 1);
}

// A reload hands its worker the rows shown as they are: a copy of 10,000
// rows held the GUI thread longer than a frame.
TEST_F(RecordingsModel, AReloadReadsTheRowsShownWithoutCopyingThem) {
    add("2025-03-14_0930", "a1");
    // Addresses of the row storage handed to the loader, in call order: index 0 belongs to the
    // first load, index 1 to the reload.
    std::vector<const RecordingRow*> handed;
    AppSeams bundle = given();
    bundle.loadRecordingList = [&handed](const Config& config, Timestamp now,
                                         const std::vector<RecordingRow>& previous) {
        // A copied vector would have its own buffer, so the address alone shows whether the rows
        // were copied.
        handed.push_back(previous.data());
        return listInUtc(config, now, previous);
    };
    AppModel& app = make(std::move(bundle));
    complete(app.loadRecordings(false));
    // Taken before the reload, which replaces the rows shown. It serves only for comparing
    // addresses and is not read through.
    const RecordingRow* shown = app.recordings.get().data();
    ASSERT_EQ(idsOf(app.recordings.get()), std::vector<std::string>{"a1"});
    add("2025-03-14_1100", "b2");
    complete(app.loadRecordings(false));
    ASSERT_EQ(idsOf(app.recordings.get()), (std::vector<std::string>{"b2", "a1"}));
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1], shown);
}

// A failed load must not leave old rows standing: the list empties, a separate flag tells this
// apart from an empty archive, and the next good load clears that flag.
TEST_F(RecordingsModel, AnArchiveThatCannotBeReadEmptiesTheListUntilTheNextGoodLoad) {
    add("2025-03-14_0930", "a1");
    std::optional<Timestamp> started;
    AppSeams bundle = given();
    // Wraps the default loader to note the time it is given. The capture copies the default into
    // real before the assignment replaces it, so the lambda does not call itself.
    bundle.loadRecordingList = [&started, real = bundle.loadRecordingList](const Config& config, Timestamp now,
                                                                           const std::vector<RecordingRow>& previous) {
        started = now;
        return real(config, now, previous);
    };
    AppModel& app = make(std::move(bundle));
    complete(app.loadRecordings(false));
    ASSERT_EQ(idsOf(app.recordings.get()), std::vector<std::string>{"a1"});

    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"the folder is gone", [&] { fs::rename(archive.root, archive.temp / "moved"); }},
        {"a file stands in its place",
         [&] {
             fs::remove_all(archive.root);
             test::writeFile(archive.root, "not a folder");
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        row.spoil();
        // Counted after the archive is spoiled and before the load, so the check below demands
        // exactly one new line per failed load.
        const std::size_t lines = logs.lines("app").size();
        complete(app.loadRecordings(false));
        EXPECT_TRUE(app.recordings.get().empty());
        EXPECT_TRUE(app.recordingsUnreadable.get());
        EXPECT_FALSE(app.recordingsLoading.get());
        // A failed load sets the load time as well, and the value is the time handed to the
        // loader.
        EXPECT_EQ(app.recordingsLoadedAt.get(), started);
        EXPECT_EQ(logs.lines("app").size(), lines + 1);
        EXPECT_EQ(logs.lines("app").back(), "archive unreadable for the recordings list");

        // Restores the archive for either case. After the first, nothing is at the root and the
        // moved folder goes back with a1 in it; after the second, the stray file is deleted, no
        // moved folder exists, and a1 is added anew.
        fs::remove_all(archive.root);
        if (fs::exists(archive.temp / "moved")) fs::rename(archive.temp / "moved", archive.root);
        if (!fs::exists(archive.root)) add("2025-03-14_0930", "a1");
        complete(app.loadRecordings(false));
        EXPECT_EQ(idsOf(app.recordings.get()), std::vector<std::string>{"a1"});
        EXPECT_FALSE(app.recordingsUnreadable.get());
    }
}

TEST_F(RecordingsModel, OpeningARecordingStartsItPausedAtTheStart) {
    add("2025-03-14_0930", "a1");
    AppModel& app = make();
    // Puts an unrelated file into the player, so the calls below show that it is cleared before
    // the recording's own audio is loaded.
    app.services().player().load({"/elsewhere/other.ogg"}, 120, true);
    open("a1");

    ASSERT_TRUE(app.detail.get().has_value());
    EXPECT_EQ(app.detail.get()->id, "a1");
    EXPECT_FALSE(app.detailError.get().has_value());
    const fs::path audio = archive.folder("2025-03-14_0930") / "audio.ogg";
    EXPECT_EQ(playerCalls(),
              (std::vector<std::string>{"load(1, /elsewhere/other.ogg)", "clear", "load(3, " + audio.string() + ")"}));
    EXPECT_EQ(app.services().player().time.get(), 0);
    EXPECT_FALSE(app.services().player().isPlaying.get());
}

// A reload touches the player only if the file to play has changed, and then position and playing
// state carry over to the new file.
TEST_F(RecordingsModel, AReloadLeavesPlaybackAloneAndANewFileGoesOnWhereItWas) {
    add("2025-03-14_0930", "a1");
    AppModel& app = make();
    open("a1");
    app.services().player().seek(42);
    app.services().player().play();
    // Taken after seek and play, so that any further player call must come from the reload.
    const std::size_t before = playerCalls().size();

    reload();
    EXPECT_EQ(playerCalls().size(), before);
    EXPECT_TRUE(app.services().player().isPlaying.get());

    // The folder gets a new name after a new title: the same recording, another file.
    fs::rename(archive.folder("2025-03-14_0930"), archive.folder("2025-03-14_0930 Weekly sync"));
    reload();
    const fs::path moved = archive.folder("2025-03-14_0930 Weekly sync") / "audio.ogg";
    EXPECT_EQ(playerCalls().back(), "load(3, " + moved.string() + ")");
    EXPECT_EQ(app.services().player().time.get(), 42);
    EXPECT_TRUE(app.services().player().isPlaying.get());
    // The detail takes the new folder too, so the page and the player point at the same place.
    EXPECT_EQ(app.detail.get()->folder, archive.folder("2025-03-14_0930 Weekly sync"));
}

// A recording recovered after a kill: 29 s of sound, of which the movie kept
// 28 s. Its page plays the movie, then the sound after it from the audio
// file, and a reload of the page leaves that playback alone.
TEST_F(RecordingsModel, ARecoveredMoviesLastSoundPlaysFromTheAudioFile) {
    const fs::path folder = archive.folder("2025-03-14_0930");
    Manifest manifest = test::transcribedManifest("a1");
    // The recording is one second longer than its movie: 29000 ms against 28000 ms in the video
    // entry. That second exists only in the audio file.
    manifest.durationMs = 29000;
    // The sizes in both entries match the files written below; 5 is the length of "sound".
    manifest.audio = AudioEntry{"audio.ogg", 5, std::nullopt, std::string(64, 'a')};
    manifest.video = VideoEntry{"video.mov", test::movieStart.size(), 28000};
    test::writeFile(folder / "audio.ogg", "sound");
    test::writeFile(folder / "video.mov", test::movieStart);
    archive.add("2025-03-14_0930", manifest, spoken());
    AppModel& app = make();
    open("a1");
    EXPECT_EQ(playerCalls(), (std::vector<std::string>{"clear", "load(2, " + (folder / "video.mov").string() + ")"}));

    test::FakeMediaEngine& engine = *seams.mediaEngine;
    Player& player = app.services().player();
    // The fake engine does nothing by itself, so the test raises its events, each tagged with the
    // request it answers.
    engine.events.status(engine.lastRequest, MediaEngine::Status::ready);
    engine.events.duration(engine.lastRequest, 28);
    // The engine reports 28 seconds for the movie, yet the player shows the whole recording's 29.
    EXPECT_EQ(player.duration.get(), 29);
    player.play();
    // The movie reaches its end at 28 while playing. The player then switches to the audio file,
    // keeps its time at 28 and plays on for the last second.
    engine.events.time(engine.lastRequest, 28);
    engine.events.ended(engine.lastRequest);
    EXPECT_EQ(playerCalls().back(), "load(3, " + (folder / "audio.ogg").string() + ")");
    EXPECT_TRUE(player.isPlaying.get());
    EXPECT_EQ(player.time.get(), 28);

    // The player now holds the audio file although the page started with the movie; a reload must
    // not take that for a changed file and start over.
    const std::size_t before = playerCalls().size();
    reload();
    EXPECT_EQ(playerCalls().size(), before);
    EXPECT_TRUE(player.isPlaying.get());
}

TEST_F(RecordingsModel, ARecordingWithoutAudioStopsThePlayer) {
    add("2025-03-14_0930", "a1", spoken(), std::nullopt);
    AppModel& app = make();
    // Something has to be loaded beforehand, or an empty player would prove nothing about the page
    // having stopped it.
    app.services().player().load({"/elsewhere/other.ogg"}, 120, true);
    open("a1");
    ASSERT_TRUE(app.detail.get().has_value());
    EXPECT_EQ(playerCalls().back(), "clear");
    EXPECT_FALSE(app.services().player().url.get().has_value());
}

TEST_F(RecordingsModel, ARecordingThatLeftTheArchiveClosesThePage) {
    add("2025-03-14_0930", "a1");
    AppModel& app = make();
    open("a1");
    app.services().player().play();
    const std::int64_t generation = app.detailGeneration;
    // A missing recording is not treated as an error: the page closes, detailError stays empty and
    // the log gets a line.
    fs::remove_all(archive.folder("2025-03-14_0930"));

    reload();
    EXPECT_FALSE(app.openRecordingID.get().has_value());
    EXPECT_FALSE(app.detail.get().has_value());
    EXPECT_FALSE(app.detailError.get().has_value());
    EXPECT_EQ(playerCalls().back(), "clear");
    // The load's own raise, then the closing one.
    EXPECT_EQ(app.detailGeneration, generation + 2);
    EXPECT_EQ(logs.lines("app").back(), "a1: no longer in the archive; detail closed");
}

TEST_F(RecordingsModel, ARecordingThatCannotBeShownSaysWhyAndStopsThePlayer) {
    struct Case {
        const char* name;
        std::optional<std::string> transcript;  // none: no transcript entry at all
        const char* text;
    };
    const Case cases[] = {
        {"no transcript", std::nullopt, "The recording has no transcript"},
        {"transcript unreadable", "{ not json", "The transcript cannot be read"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts from new fakes and an empty archive, so neither calls nor files of the
        // row before can satisfy its checks.
        seams = FakeSeams();
        fs::remove_all(archive.root);
        Manifest manifest = test::transcribedManifest("a1");
        if (!row.transcript) manifest.transcript.reset();
        archive.add("2025-03-14_0930", manifest, spoken());
        // The manifest keeps its transcript entry here; only the file's content fails to parse.
        // That separates this case from the one without an entry.
        if (row.transcript) test::writeFile(archive.folder("2025-03-14_0930") / ".transcript.json", *row.transcript);
        AppModel& app = make();
        app.services().player().load({"/elsewhere/other.ogg"}, 120, true);
        open("a1");

        // The page stays open with the reason on it, unlike that of a recording which left the
        // archive.
        EXPECT_EQ(app.openRecordingID.get(), "a1");
        EXPECT_FALSE(app.detail.get().has_value());
        EXPECT_EQ(app.detailError.get(), row.text);
        EXPECT_EQ(playerCalls().back(), "clear");
        EXPECT_EQ(logs.lines("app").back(), std::string("a1: detail not shown (") + row.text + ")");
        // Destroys this row's model before the next row replaces the seams and the archive it was
        // built over.
        model.reset();
    }
}

// Covers two ways for an answer to be outdated: another recording was opened since, or the same
// one was loaded again.
TEST_F(RecordingsModel, OnlyTheNewestDetailLoadOfTheOpenRecordingIsShown) {
    add("2025-03-14_0930", "a1");
    add("2025-03-14_1100", "b2");
    test::HeldCalls<DetailLoader> held(loadInUtc);
    AppModel& app = makeHeld(held);

    // A, then B before A's detail came: A's arrives last and is dropped.
    app.openRecording("a1");
    ASSERT_TRUE(executor.runUntil([&] { return held.calls() == 1; }));
    app.openRecording("b2");
    ASSERT_TRUE(executor.runUntil([&] { return held.calls() == 2; }));
    held.release(1);
    ASSERT_TRUE(executor.runUntil([&] { return app.detail.get().has_value(); }));
    held.release(0);
    // A dropped answer changes nothing that could be waited for, so the executor runs until it is
    // idle before the checks.
    settle();
    EXPECT_EQ(app.detail.get()->id, "b2");
    EXPECT_EQ(app.openRecordingID.get(), "b2");

    // Two reloads of B, the transcript changed between them: the older one, arriving last, is dropped.
    auto first = spawn(executor, app.loadDetail());
    ASSERT_TRUE(executor.runUntil([&] { return held.calls() == 3; }));
    // Same folder and id with a different transcript, so the id cannot tell the two loads apart
    // but the text can.
    add("2025-03-14_1100", "b2", otherRaw);
    auto second = spawn(executor, app.loadDetail());
    ASSERT_TRUE(executor.runUntil([&] { return held.calls() == 4; }));
    held.release(3);
    ASSERT_TRUE(executor.runUntil([&] { return second.isDone(); }));
    held.release(2);
    ASSERT_TRUE(executor.runUntil([&] { return first.isDone(); }));
    EXPECT_EQ(app.detail.get()->turns.front().text, "Something else entirely");
}

TEST_F(RecordingsModel, ClosingThePageDropsALoadInFlight) {
    add("2025-03-14_0930", "a1");
    test::HeldCalls<DetailLoader> held(loadInUtc);
    AppModel& app = makeHeld(held);
    app.openRecording("a1");
    ASSERT_TRUE(executor.runUntil([&] { return held.calls() == 1; }));
    const std::int64_t generation = app.detailGeneration;
    app.closeRecording();
    // Closing raises the generation even though no load starts, which is what makes the load in
    // flight outdated.
    EXPECT_EQ(app.detailGeneration, generation + 1);
    EXPECT_FALSE(app.openRecordingID.get().has_value());
    EXPECT_EQ(playerCalls().back(), "clear");

    // Opened again meanwhile: the first load's answer belongs to an older page.
    app.openRecording("a1");
    ASSERT_TRUE(executor.runUntil([&] { return held.calls() == 2; }));
    held.release(0);
    settle();
    // The open id equals the one the first load was for, so comparing ids would let its answer
    // through; the page stays empty until the second load answers.
    EXPECT_FALSE(app.detail.get().has_value());
    held.release(1);
    ASSERT_TRUE(executor.runUntil([&] { return app.detail.get().has_value(); }));
}

TEST_F(RecordingsModel, WithoutSettingsNothingLoads) {
    add("2025-03-14_0930", "a1");
    // Must be in place before the model is made: the config is already found missing right after
    // that.
    test::writeFile(appFolder() / "settings.json", "{ not json");
    test::HeldCalls<DetailLoader> page(loadInUtc);
    test::HeldCalls<ListLoader> list(listInUtc);
    AppSeams bundle = seams.make(&executor);
    bundle.loadRecordingDetail = page.function();
    bundle.loadRecordingList = list.function();
    AppModel& app = make(std::move(bundle));
    ASSERT_FALSE(app.config.get().has_value());

    app.openRecording("a1");
    // openRecording returns no task to wait for here, so whatever it queued is run before the
    // loader calls are counted.
    executor.runPending();
    reload();
    complete(app.loadRecordings(false));
    EXPECT_EQ(page.calls(), 0u);
    EXPECT_EQ(list.calls(), 0u);
    EXPECT_FALSE(app.detail.get().has_value());
    EXPECT_FALSE(app.detailError.get().has_value());
    EXPECT_FALSE(app.recordingsLoading.get());
    // No load time is set, in contrast to an unreadable archive, where a load did begin.
    EXPECT_FALSE(app.recordingsLoadedAt.get().has_value());
}

}  // namespace
}  // namespace ruvel
