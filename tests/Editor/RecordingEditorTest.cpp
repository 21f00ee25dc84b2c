/*
 * These tests apply one change at a time, to a title, a speaker name or the text of a turn, to a
 * recording in a test archive, then check both the returned recording and the files on disk. The
 * fixture adds a recording with the id "rec" made from one shared raw transcript; tests act
 * through apply or failure and compare with a fresh scan, a fresh rendering or a snapshot of the
 * tree. Inode numbers tell a file that was left alone from one replaced by identical bytes. The
 * title tests build on the same fixture and also follow the folder's name, which changes before
 * the manifest is written.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "Editor/RecordingEditor.h"
#include "Support/FileSizeLimit.h"
#include "Support/LogCapture.h"
#include "Support/Thrown.h"
#include "Support/TranscriptArchive.h"
#include "Support/Unprivileged.h"
#include "Transcript/StoredTranscript.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using Range = Transcript::BaseTurnRange;
using Kind = RecordingEditError::Kind;

// The parse result is dereferenced without a check, so the text must be a valid RFC 3339 time.
Timestamp at(const char* text) { return *Timestamp::fromRFC3339(text); }

// Handed to the editor with every change, so the stored changedAt and editedAt can be compared
// exactly.
const Timestamp now = at("2025-04-01T08:00:00Z");
const Transcript::Names names{{"voice_anna", "Anna"}, {"voice_anne", "Anna"}};
// Base turns 0 to 5; display turns [0,1), [1,4) (three base turns of voices
// sharing one global name), [4,5) and [5,6).
const std::string raw = test::rawTranscript({
    {"speaker_0", "Good morning everyone", 0},
    {"voice_anna", "Budget first", 4},
    {"voice_anne", "then hiring", 6},
    {"voice_anna", "and travel", 8},
    {"speaker_1", "Agreed", 10},
    {"speaker_0", "Noted", 12},
});
// The folder name of an untitled recording. A title is appended after a space, as in
// "2025-03-14_0930 Plans".
const std::string leaf = "2025-03-14_0930";

// Every entry under a folder: the bytes of small files, the size of large
// ones, the kind of the rest.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Keys are paths relative to the root, so a renamed folder shows up as different keys even
        // when its contents are the same.
        std::string& seen = files[fs::relative(entry.path(), root).string()];
        // Only regular files are opened. Reading a FIFO that has no writer would block the test.
        if (!entry.is_regular_file()) {
            seen = entry.is_directory() ? "<folder>" : "<other>";
        } else if (entry.file_size() > 1024 * 1024) {
            // Above 1 MiB only the size is recorded, so a change that keeps the size of such a
            // file would not show.
            seen = "<" + std::to_string(entry.file_size()) + " bytes>";
        } else {
            seen = test::readFile(entry.path());
        }
    }
    return files;
}

// Equal numbers before and after a change mean that no new file was moved into place; a write into
// the existing file would not show. A failed stat gives 0, so two missing files also compare
// equal.
ino_t inodeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(RecordingChangeTest, KindsSavingAndErrorTexts) {
    EXPECT_EQ(RecordingChange::title("x").kind(), "title");
    EXPECT_EQ(RecordingChange::speakerName("speaker_0", "x").kind(), "speaker name");
    EXPECT_EQ(RecordingChange::turnText({0, 1}, "x").kind(), "turn text");
    // Equality covers the payload and the range, not just the kind.
    EXPECT_NE(RecordingChange::title("x"), RecordingChange::title("y"));
    EXPECT_NE(RecordingChange::turnText({0, 1}, "x"), RecordingChange::turnText({0, 2}, "x"));

    EXPECT_TRUE(RecordingChange::canSave(" a "));
    EXPECT_FALSE(RecordingChange::canSave(""));
    // The no-break space and the ideographic space count as blank too, not only ASCII white space.
    EXPECT_FALSE(RecordingChange::canSave(" \t\n\u00a0\u3000"));

    const std::pair<RecordingEditError, const char*> texts[] = {
        {RecordingEditError::cannotWrite("the folder name"), "cannot write the folder name"},
        {RecordingEditError::cannotWrite("transcript.md"), "cannot write transcript.md"},
        {RecordingEditError::notFound(), "the recording is not in the archive"},
        {RecordingEditError::noTranscript(), "the recording has no transcript"},
        {RecordingEditError::unreadable(), "the stored transcript cannot be read"},
        {RecordingEditError::invalidTitle(), "the title is too long"},
        {RecordingEditError::unknownSpeaker(), "not an unidentified speaker of this transcript"},
        {RecordingEditError::unknownTurn(), "not a turn of this transcript"},
        {RecordingEditError::blankText(), "the text of a turn is blank"},
    };
    for (const auto& [error, text] : texts) EXPECT_EQ(error.description(), text);
}

// Members are initialised in the order they are declared, and that order matters: the editor is
// built on the archive, folder comes from adding the recording to it, and original is read from
// that folder.
class Editor : public testing::Test {
protected:
    test::LogCapture log;
    test::TranscriptArchive archive;
    // The last argument turns on renaming the folder after the title. Tests that need the folder
    // left where it is build a second editor with false.
    RecordingEditor editor{archive.archive, names, true};
    fs::path folder = archive.add(leaf, "rec", raw, names).dir;
    // The markdown before any correction. Tests compare with it to show that undoing every
    // correction restores the same bytes.
    const std::string original = test::readFile(folder / "transcript.md");

    LocalRecording apply(const RecordingChange& change, const std::string& id = "rec") const {
        return editor.apply(change, id, now);
    }
    // Callers must check that the result holds an error before they dereference it.
    std::optional<RecordingEditError> failure(const RecordingChange& change, const std::string& id = "rec") const {
        return test::thrown<RecordingEditError>([&] { apply(change, id); });
    }
    std::optional<TranscriptEdits> edits(const fs::path& dir) const { return TranscriptEdits::load(dir); }
    // Renders from the raw text and whatever the folder holds now. A match proves that
    // transcript.md is up to date, not that the rendering is right, which is why some tests also
    // search for literal text.
    std::string rendered(const fs::path& dir) const {
        return TranscriptRendering::render(raw, parseTranscript(raw), dir, names).markdown;
    }
    // Reads the archive again, so comparing it with the result of apply shows that the returned
    // value agrees with the disk. An unknown id makes at() throw.
    LocalRecording scanned(const std::string& id = "rec") const { return archive.archive.scan().recordings.at(id); }
    // Writes past the editor, to set up a state for it to start from.
    void writeManifest(const fs::path& dir, const Manifest& manifest) const {
        test::writeFile(dir / ".manifest.json", manifest.encoded());
    }
};

TEST_F(Editor, FailuresBeforeTheFirstWriteChangeNothing) {
    Manifest untranscribed = test::transcribedManifest("untranscribed");
    // Speaker and turn changes to this recording must fail as noTranscript, while a blank turn
    // text is reported first.
    untranscribed.transcript.reset();
    archive.add("2025-03-15_0930", untranscribed, raw);
    fs::path garbled = archive.add("2025-03-16_0930", "garbled", raw).dir;
    // Valid JSON of the wrong shape: words is a number, so the file can be read but not parsed as
    // a transcript.
    test::writeFile(garbled / ".transcript.json", "{\"words\": 5}");
    // A FIFO is refused, not waited on; an oversized file is refused unread.
    fs::path fifo = archive.add("2025-03-17_0930", "fifo", raw).dir;
    // mkfifo fails if the name is taken, so the regular file has to go first.
    fs::remove(fifo / ".transcript.json");
    ASSERT_EQ(::mkfifo((fifo / ".transcript.json").c_str(), 0644), 0);
    fs::path huge = archive.add("2025-03-18_0930", "huge", raw).dir;
    // One byte past the bound, the smallest size that must be refused.
    fs::resize_file(huge / ".transcript.json", maxTranscriptFileBytes + 1);
    // The longest title accepted is 120 characters; the end of this test applies it successfully.
    const std::string longest(120, 'x');

    struct Case {
        const char* name;
        RecordingChange change;
        std::string id;
        Kind expected;
    };
    // The expected kinds also fix the order of the checks: an unknown id wins over blank text, and
    // blank text wins over a missing transcript. Ranges are half-open and must match one display
    // turn exactly, so {1, 2} fails because it is only a part of [1,4), and {0, 2} because it runs
    // from one turn into the next.
    const Case cases[] = {
        {"unknown id", RecordingChange::title("New"), "missing", Kind::notFound},
        {"blank text of an unknown id", RecordingChange::turnText({0, 1}, " "), "missing", Kind::notFound},
        {"blank text before the transcript is read", RecordingChange::turnText({0, 1}, " \n\t"), "untranscribed",
         Kind::blankText},
        {"title of 121 characters", RecordingChange::title(longest + "y"), "rec", Kind::invalidTitle},
        {"title of 121 characters after cleaning", RecordingChange::title("**" + longest + "yz**"), "rec",
         Kind::invalidTitle},
        {"speaker without a transcript", RecordingChange::speakerName("speaker_0", "Jana"), "untranscribed",
         Kind::noTranscript},
        {"turn without a transcript", RecordingChange::turnText({0, 1}, "Hi"), "untranscribed", Kind::noTranscript},
        {"speaker of an unparsable transcript", RecordingChange::speakerName("speaker_0", "Jana"), "garbled",
         Kind::unreadable},
        {"turn of an unparsable transcript", RecordingChange::turnText({0, 1}, "Hi"), "garbled", Kind::unreadable},
        {"raw transcript that is a FIFO", RecordingChange::turnText({0, 1}, "Hi"), "fifo", Kind::unreadable},
        {"raw transcript beyond the bound", RecordingChange::speakerName("speaker_0", "Jana"), "huge",
         Kind::unreadable},
        {"numbered id not in the transcript", RecordingChange::speakerName("speaker_7", "Jana"), "rec",
         Kind::unknownSpeaker},
        {"identified speaker", RecordingChange::speakerName("voice_anna", "Jana"), "rec", Kind::unknownSpeaker},
        {"id without digits", RecordingChange::speakerName("speaker_", "Jana"), "rec", Kind::unknownSpeaker},
        {"part of a merged turn", RecordingChange::turnText({1, 2}, "Hi"), "rec", Kind::unknownTurn},
        {"two turns", RecordingChange::turnText({0, 2}, "Hi"), "rec", Kind::unknownTurn},
        {"beyond the transcript", RecordingChange::turnText({6, 7}, "Hi"), "rec", Kind::unknownTurn},
    };
    const auto before = snapshot(archive.root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = failure(c.change, c.id);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.expected) << error->description();
    }
    // One comparison after the loop covers all cases, since none of them may leave a trace.
    EXPECT_EQ(snapshot(archive.root), before);

    EXPECT_EQ(apply(RecordingChange::title(longest)).manifest.title->text, longest);
}

TEST_F(Editor, AFailedScanIsUnreadable) {
    ::chmod(folder.parent_path().c_str(), 0);
    // Root ignores permission bits, so the folder with mode 0 blocks the scan only for an
    // unprivileged user.
    EXPECT_TRUE(test::runUnprivileged([&] {
        auto error = failure(RecordingChange::title("New"));
        return error && error->kind() == Kind::unreadable;
    }));
}

TEST_F(Editor, NamingASpeakerWritesTheCorrectionsAndTranscriptButNotTheManifest) {
    const ino_t manifestInode = inodeOf(folder / ".manifest.json");
    // White space is trimmed at the ends and each run inside becomes one space, line break
    // included, which gives "Jana Nováková".
    LocalRecording result = apply(RecordingChange::speakerName("speaker_1", "  Jana \n  Nováková "));

    EXPECT_EQ(result, scanned());
    auto stored = edits(folder);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->speakerNames, (std::map<std::string, std::string>{{"speaker_1", "Jana Nováková"}}));
    // The hash ties the corrections to the raw transcript they were made for; corrections with
    // another hash are ignored.
    EXPECT_EQ(stored->rawSHA256, TranscriptRendering::sha256(raw));
    EXPECT_EQ(stored->changedAt, now);
    // Encoding the loaded value again must give the same bytes, so nothing is lost between loading
    // and saving.
    EXPECT_EQ(test::readFile(folder / ".transcript.edits.json"), stored->encoded());
    EXPECT_EQ(test::readFile(folder / "transcript.md"), rendered(folder));
    // speaker_1 speaks only in base turn 4, which starts at second 10.
    EXPECT_NE(test::readFile(folder / "transcript.md").find("**Jana Nováková** [00:00:10]"), std::string::npos);
    EXPECT_EQ(inodeOf(folder / ".manifest.json"), manifestInode);

    // A name of white space only removes it, and with it the whole file.
    apply(RecordingChange::speakerName("speaker_1", " \t "));
    EXPECT_FALSE(fs::exists(folder / ".transcript.edits.json"));
    EXPECT_EQ(test::readFile(folder / "transcript.md"), original);

    // Removing a name the recording never had writes nothing.
    const ino_t markdownInode = inodeOf(folder / "transcript.md");
    apply(RecordingChange::speakerName("speaker_0", "   "));
    EXPECT_FALSE(fs::exists(folder / ".transcript.edits.json"));
    EXPECT_EQ(inodeOf(folder / "transcript.md"), markdownInode);
}

TEST_F(Editor, CorrectingTurnsStoresRangesAndSettingTheOriginalBackRemovesThem) {
    apply(RecordingChange::turnText({1, 4}, "  Budget, hiring and travel. \n"));
    apply(RecordingChange::turnText({0, 1}, "Good morning, everyone."));
    auto stored = edits(folder);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->turns,
              (std::map<std::int64_t, std::string>{{0, "Good morning, everyone."}, {1, "Budget, hiring and travel."}}));
    // Corrections are keyed by their first base turn, and a span is stored only when it is longer
    // than one turn: [1,4) gives 1 to 3, while [0,1) gives no entry.
    EXPECT_EQ(stored->spans, (std::map<std::int64_t, std::int64_t>{{1, 3}}));
    EXPECT_EQ(test::readFile(folder / "transcript.md"), rendered(folder));
    EXPECT_NE(test::readFile(folder / "transcript.md").find("**Anna** [00:00:04]\n\nBudget, hiring and travel.\n"),
              std::string::npos);

    // The same correction again changes nothing.
    const ino_t editsInode = inodeOf(folder / ".transcript.edits.json");
    apply(RecordingChange::turnText({0, 1}, "Good morning, everyone."));
    EXPECT_EQ(inodeOf(folder / ".transcript.edits.json"), editsInode);

    // The original of a merged turn is its base texts joined by single spaces: "Budget first",
    // "then hiring" and "and travel". Typing exactly that removes both the correction and its
    // span.
    apply(RecordingChange::turnText({1, 4}, "Budget first then hiring and travel"));
    stored = edits(folder);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->turns, (std::map<std::int64_t, std::string>{{0, "Good morning, everyone."}}));
    EXPECT_TRUE(stored->spans.empty());

    // The text is trimmed before it is compared, so this counts as the original. It was the last
    // correction, so the file goes as well.
    apply(RecordingChange::turnText({0, 1}, " Good morning everyone "));
    EXPECT_FALSE(fs::exists(folder / ".transcript.edits.json"));
    EXPECT_EQ(test::readFile(folder / "transcript.md"), original);
}

TEST_F(Editor, TheBaselineOfATurnIsItsCleanedText) {
    // One cleaned text for each of the six base turns, under the hash of the same raw transcript.
    CleanedTranscript cleaned{
        1,
        TranscriptRendering::sha256(raw),
        "anthropic",
        "model-1",
        {"Good morning, everyone.", "Budget first,", "then hiring", "and travel.", "Agreed.", "Noted."}};
    test::writeFile(folder / ".transcript.clean.json", cleaned.encoded());

    // Equals the cleaned texts of turns 1 to 3 joined by spaces, so there is nothing to correct.
    apply(RecordingChange::turnText({1, 4}, "Budget first, then hiring and travel."));
    EXPECT_FALSE(fs::exists(folder / ".transcript.edits.json"));
    // This is the raw wording, which would remove a correction if there were no cleaned text. Here
    // it differs from the baseline and is stored.
    apply(RecordingChange::turnText({1, 4}, "Budget first then hiring and travel"));
    auto stored = edits(folder);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->turns, (std::map<std::int64_t, std::string>{{1, "Budget first then hiring and travel"}}));
    EXPECT_EQ(test::readFile(folder / "transcript.md"), rendered(folder));
}

TEST_F(Editor, AStaleCorrectionsFileIsIgnoredAndReplacedOnlyByACorrection) {
    TranscriptEdits stale{
        1, std::string(64, 'f'), at("2025-01-01T00:00:00Z"), {{"speaker_0", "Old"}}, {{0, "Old text"}}, {}};
    test::writeFile(folder / ".transcript.edits.json", stale.encoded());
    const std::string staleBytes = stale.encoded();

    // The stale turn correction is not the baseline: this edit leaves nothing to store.
    apply(RecordingChange::turnText({0, 1}, "Good morning everyone"));
    // The stale name "Old" does not count as a name to remove, so this writes nothing either.
    apply(RecordingChange::speakerName("speaker_0", " "));
    EXPECT_EQ(test::readFile(folder / ".transcript.edits.json"), staleBytes);
    EXPECT_EQ(test::readFile(folder / "transcript.md"), original);

    apply(RecordingChange::turnText({5, 6}, "Noted!"));
    auto stored = edits(folder);
    ASSERT_TRUE(stored);
    // Comparing the whole value shows that nothing of the stale file is merged in: its name and
    // turn text are gone, and the hash and time are new.
    EXPECT_EQ(*stored, (TranscriptEdits{1, TranscriptRendering::sha256(raw), now, {}, {{5, "Noted!"}}, {}}));
}

TEST_F(Editor, WriteFailuresNameWhatCouldNotBeWritten) {
    // Non-empty folders in place of the files: an atomic replacement cannot land.
    test::writeFile(folder / ".transcript.edits.json" / "x", "");
    auto error = failure(RecordingChange::turnText({0, 1}, "Hello"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "cannot write the corrections");
    // The corrections are written before the markdown, so when they fail transcript.md has not
    // been touched.
    EXPECT_EQ(test::readFile(folder / "transcript.md"), original);

    fs::remove_all(folder / ".transcript.edits.json");
    fs::remove(folder / "transcript.md");
    test::writeFile(folder / "transcript.md" / "x", "");
    error = failure(RecordingChange::turnText({0, 1}, "Hello"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "cannot write transcript.md");
    // The reverse case: the markdown fails after the corrections have landed, and they are not
    // rolled back.
    auto stored = edits(folder);
    ASSERT_TRUE(stored) << "the corrections stay written";
    EXPECT_EQ(stored->turns, (std::map<std::int64_t, std::string>{{0, "Hello"}}));
}

class TitleEditor : public Editor {
protected:
    // The recording titled "Plans" with its folder named after it.
    LocalRecording titledPlans(std::optional<SummaryEntry> summary = std::nullopt) {
        Manifest manifest = scanned().manifest;
        // The last field, folderSuffix, records the part of the folder name that came from the
        // title, so it must match the rename below.
        manifest.title = TitleEntry{"Plans", at("2025-03-20T00:00:00Z"), "Plans"};
        manifest.summary = std::move(summary);
        fs::path named = folder.parent_path() / (leaf + " Plans");
        // From here on, folder is a path that no longer exists. Tests use it as the place the
        // recording should return to once its title is cleared.
        fs::rename(folder, named);
        writeManifest(named, manifest);
        return scanned();
    }
};

TEST_F(TitleEditor, ANewTitleIsStoredAndNamesTheFolder) {
    // Cleaning strips the outer white space, the asterisks and the final full stop, which leaves
    // "Budget Review" for the title and for the folder.
    LocalRecording result = apply(RecordingChange::title("  **Budget Review.** "));
    const fs::path named = folder.parent_path() / (leaf + " Budget Review");
    EXPECT_EQ(result.dir, named);
    ASSERT_TRUE(result.manifest.title);
    EXPECT_EQ(result.manifest.title->text, "Budget Review");
    EXPECT_EQ(result.manifest.title->editedAt, now);
    EXPECT_EQ(result.manifest.title->folderSuffix, "Budget Review");
    EXPECT_EQ(result, scanned());

    // With renaming off the new title is stored, but the folder keeps the name it got from the
    // previous one.
    RecordingEditor keepingNames{archive.archive, names, false};
    result = keepingNames.apply(RecordingChange::title("Hiring"), "rec", now);
    EXPECT_EQ(result.dir, named);
    EXPECT_EQ(result.manifest.title->text, "Hiring");
    EXPECT_EQ(result, scanned());
}

TEST_F(TitleEditor, RetypingTheSameTitleWritesNothingButRepairsTheFolderName) {
    Manifest manifest = scanned().manifest;
    // A title without a folder suffix, in a folder still named without it: the title is stored but
    // the folder was never renamed.
    manifest.title = TitleEntry{"Plans", at("2025-03-20T00:00:00Z"), std::nullopt};
    writeManifest(folder, manifest);
    const ino_t manifestInode = inodeOf(folder / ".manifest.json");

    RecordingEditor keepingNames{archive.archive, names, false};
    EXPECT_EQ(keepingNames.apply(RecordingChange::title(" Plans "), "rec", now), scanned());
    EXPECT_EQ(inodeOf(folder / ".manifest.json"), manifestInode);

    // With renaming on, the folder moves and its suffix is recorded in the manifest. The title
    // itself is unchanged, so editedAt keeps its old time instead of taking now.
    LocalRecording result = apply(RecordingChange::title("Plans"));
    EXPECT_EQ(result.dir, folder.parent_path() / (leaf + " Plans"));
    EXPECT_EQ(result.manifest.title->editedAt, at("2025-03-20T00:00:00Z"));
    EXPECT_EQ(result.manifest.title->folderSuffix, "Plans");
    EXPECT_EQ(result, scanned());
}

TEST_F(TitleEditor, ClearingTheTitleWithoutASummaryRenamesTheFolderBack) {
    titledPlans();
    // A title of white space only clears the stored one. With no summary to name the folder after,
    // it goes back to the bare name.
    LocalRecording result = apply(RecordingChange::title("  "));
    EXPECT_EQ(result.dir, folder);
    EXPECT_FALSE(result.manifest.title);
    EXPECT_EQ(result, scanned());
}

TEST_F(TitleEditor, ClearingTheTitleWithASummaryNamesTheFolderAfterTheSummary) {
    titledPlans(SummaryEntry{"Budget Review", "summary.md", "anthropic", "model-1", std::string(64, 'a'),
                             at("2025-03-18T00:00:00Z"), std::nullopt, std::nullopt});
    // With the title gone, the summary's own title names the folder, and the suffix is now
    // recorded in the summary entry.
    LocalRecording result = apply(RecordingChange::title(""));
    EXPECT_EQ(result.dir, folder.parent_path() / (leaf + " Budget Review"));
    EXPECT_FALSE(result.manifest.title);
    EXPECT_EQ(result.manifest.summary->folderSuffix, "Budget Review");
    EXPECT_EQ(result, scanned());
}

TEST_F(TitleEditor, AFolderNameThatCannotBeFreedFailsBeforeTheManifest) {
    LocalRecording plans = titledPlans();
    // Clearing the title needs this name, which is now taken. A POSIX rename may replace an empty
    // folder, so the test requires the editor to refuse even that.
    fs::create_directories(folder);
    const auto before = snapshot(archive.root);
    auto error = failure(RecordingChange::title(""));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "cannot write the folder name");
    EXPECT_EQ(snapshot(archive.root), before);
    EXPECT_EQ(scanned(), plans);
}

TEST_F(TitleEditor, AManifestThatCannotBeWrittenKeepsTheRenameAlreadyDone) {
    LocalRecording plans = titledPlans();
    // The limit of 100 bytes stops the manifest from being written but not the rename, which
    // writes no file data.
    EXPECT_TRUE(test::withFileSizeLimit(100, [&] {
        auto error = failure(RecordingChange::title(""));
        return error && error->description() == "cannot write the manifest";
    }));
    LocalRecording after = scanned();
    EXPECT_EQ(after.dir, folder);
    // The recording ends up in the folder without a title in its name while the manifest still
    // says "Plans". The scan must find it there all the same.
    EXPECT_EQ(after.manifest, plans.manifest);
}

}  // namespace
}  // namespace ruvel
