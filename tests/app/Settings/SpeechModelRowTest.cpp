/*
 * Checks what the model files row shows for a chosen model, its last status, a download, an error
 * and a running job. The first test compares the results of the plain function speechModelRowView,
 * with no widget involved. The others click a real row over a model whose coordinator is a fake.
 * Status readings are held there, so a test decides when each one returns and in which order. A
 * test chooses a model, shows the row and then answers the reading the row has asked for.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <optional>
#include <string>
#include <vector>

#include "Settings/SpeechModelRow.h"
#include "Support/ModelOverArchive.h"

namespace ruvel {
namespace {

using State = SpeechModelFiles::State;

// The default of 2,000,000 bytes reads as "2.0 MB" in the row. Without the last argument the
// status does not say whether the folder holds files.
SpeechModelStatus status(const std::string& id, State state, std::optional<std::uint64_t> bytes = 2'000'000,
                         bool known = true, std::optional<bool> folderHoldsFiles = std::nullopt) {
    return SpeechModelStatus::make(id, known, state, bytes, folderHoldsFiles);
}

TEST(SpeechModelRowView, FollowsTheStatusOfTheChosenModel) {
    const std::string note(SpeechModelStatus::firstRunNote);
    struct Case {
        const char* name;
        // In order: the chosen model, its last status, the download, the error, and whether a job
        // runs.
        SpeechModelRowInput input;
        // The cases name just the fields that differ from an empty view. Whole views are compared,
        // so a button left out of a case has to be hidden.
        SpeechModelRowView view;
    };
    // The edges are in the download cases. 500 bytes of a total of 0 give 0 % and no division by
    // zero, 3,000,000 of 2,000,000 stop at 100 %, and 1 of 4 without a status fills the bar to
    // 0.25 but names no percentage. An error takes the place of the first-run note. A model the
    // app does not know can still be removed when its folder holds files, and a running job turns
    // the remove button off without hiding it.
    const Case cases[] = {
        {"no status yet", {"tiny", std::nullopt, std::nullopt, std::nullopt, false}, {.statusLine = "Reading…"}},
        {"another model's status",
         {"tiny", status("base", State::ready()), std::nullopt, std::nullopt, false},
         {.statusLine = "Reading…"}},
        {"not known",
         {"x", status("x", State::notDownloaded(), std::nullopt, false, true), std::nullopt, std::nullopt, false},
         {.statusLine = "Not a model this app can download", .remove = true, .removeEnabled = true}},
        {"not downloaded",
         {"tiny", status("tiny", State::notDownloaded(), 2'000'000, true, false), std::nullopt, std::nullopt, false},
         {.statusLine = "Not downloaded, 2.0 MB", .download = true}},
        {"incomplete, a job runs",
         {"tiny", status("tiny", State::incomplete(1)), std::nullopt, std::nullopt, true},
         {.statusLine = "Incomplete: 1 file missing, 2.0 MB", .download = true, .remove = true}},
        {"ready",
         {"tiny", status("tiny", State::ready()), std::nullopt, std::nullopt, false},
         {.caption = note, .statusLine = "Ready, 2.0 MB", .remove = true, .removeEnabled = true}},
        {"an error over a ready model",
         {"tiny", status("tiny", State::ready()), std::nullopt, "Not removed: i/o error", false},
         {.caption = "Not removed: i/o error",
          .captionIsError = true,
          .statusLine = "Ready, 2.0 MB",
          .remove = true,
          .removeEnabled = true}},
        {"downloading, no total yet",
         {"tiny", status("tiny", State::notDownloaded(), std::nullopt), SpeechModelDownload{500, 0}, std::nullopt,
          false},
         {.statusLine = "Downloading… 0 %", .progress = 0.0, .cancel = true}},
        {"downloading past the total",
         {"tiny", status("tiny", State::notDownloaded()), SpeechModelDownload{3'000'000, 2'000'000}, std::nullopt,
          false},
         {.statusLine = "Downloading… 100 % of 2.0 MB", .progress = 1.0, .cancel = true}},
        {"downloading without a status",
         {"tiny", std::nullopt, SpeechModelDownload{1, 4}, std::nullopt, false},
         {.statusLine = "Downloading…", .progress = 0.25, .cancel = true}},
    };
    for (const Case& c : cases) EXPECT_EQ(speechModelRowView(c.input), c.view) << c.name;

    SettingsDraft draft;
    // White space around a typed name is not part of the model's id.
    draft.speech.model = " \ttiny\n";
    EXPECT_EQ(speechModelID(draft), "tiny");
}

// The row over the model with the fake coordinator, its status readings held.
class SpeechModelRowTest : public test::ModelOverArchive {
protected:
    // A member of this class is destroyed before the model in the base class, so the row is gone
    // before what it watches.
    QWidget window;
    SpeechModelRow* row = nullptr;
    // Readings logged during the start-up, which reads() skips.
    std::size_t readsBefore = 0;

    void SetUp() override {
        make();
        // Held only after make(), so the start-up is not stopped by it, and before a row exists,
        // because a row asks for a status once it is shown.
        seams.coordinator->hold("speechModelStatus");
        readsBefore = seams.log->count("speechModelStatus");
    }

    void choose(const std::string& id) {
        // Works on a copy of the current draft, so the other choices in it stay.
        SettingsDraft draft = model->settingsDraft.get();
        draft.speech.model = id;
        model->settingsDraft.set(std::move(draft));
    }
    void show() {
        auto* layout = new QVBoxLayout(&window);
        row = new SpeechModelRow(*model);
        layout->addWidget(row);
        window.resize(560, 80);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Lets the oldest held reading return `read` once the executor has asked for it.
    void answer(const SpeechModelStatus& read) {
        // Three steps: the reading has to be asked for before it can be released, and a released
        // one reaches the model only when the executor runs.
        ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() > 0; }));
        ASSERT_TRUE(seams.coordinator->release("speechModelStatus", read));
        ASSERT_TRUE(executor.runUntil([&] { return model->speechModel.get() == read; }));
    }
    // The readings asked for since the start-up.
    std::vector<std::string> reads() const {
        std::vector<std::string> all = seams.log->only({"speechModelStatus"});
        return {all.begin() + std::ptrdiff_t(readsBefore), all.end()};
    }
};

TEST_F(SpeechModelRowTest, ReadsDownloadsAndRemovesTheTrimmedModel) {
    choose("  tiny\n");
    show();
    EXPECT_EQ(row->statusLine().text(), "Reading…");
    EXPECT_TRUE(row->download().isHidden());
    answer(status("tiny", State::notDownloaded(), 2'000'000, true, true));
    EXPECT_EQ(reads(), std::vector<std::string>{"speechModelStatus(tiny)"});
    EXPECT_EQ(row->statusLine().text(), "Not downloaded, 2.0 MB");
    EXPECT_FALSE(row->download().isHidden());

    // Held before the click, so the download cannot end while the row is looked at.
    seams.coordinator->hold("downloadSpeechModel");
    QTest::mouseClick(&row->download(), Qt::LeftButton);
    // The executor has not run since the click: the row changes at once, before the coordinator is
    // asked.
    EXPECT_FALSE(row->bar().isHidden());
    EXPECT_EQ(row->bar().value(), 0);
    EXPECT_FALSE(row->cancel().isHidden());
    EXPECT_TRUE(row->download().isHidden());
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    EXPECT_EQ(seams.log->only({"downloadSpeechModel"}), std::vector<std::string>{"downloadSpeechModel(tiny)"});
    seams.coordinator->downloadProgress(0)({500'000, 2'000'000});
    // 500,000 of 2,000,000 bytes are a quarter; the bar counts in thousandths, hence 250.
    ASSERT_TRUE(executor.runUntil([&] { return row->bar().value() == 250; }));
    EXPECT_EQ(row->statusLine().text(), "Downloading… 25 % of 2.0 MB");

    // Cancel: no text, and the status read again.
    QTest::mouseClick(&row->cancel(), Qt::LeftButton);
    // Nothing releases the held download, so it is the cancel that ends the task.
    ASSERT_TRUE(executor.runUntil([&] { return !model->speechDownloadTask; }));
    // Status readings are still held since SetUp, so the one that follows the download needs its
    // own answer.
    answer(status("tiny", State::incomplete(2), 2'000'000, true, true));
    EXPECT_FALSE(model->speechModelError.get());
    EXPECT_TRUE(row->caption().isHidden());
    EXPECT_EQ(row->statusLine().text(), "Incomplete: 2 files missing, 2.0 MB");

    seams.coordinator->hold("removeSpeechModels");
    QTest::mouseClick(&row->remove(), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    ASSERT_TRUE(seams.coordinator->release("removeSpeechModels", true));
    // The row reads again after removing. The last argument says the folder is empty now, which
    // hides the remove button.
    answer(status("tiny", State::notDownloaded(), 2'000'000, true, false));
    EXPECT_EQ(reads().back(), "speechModelStatus(tiny)");
    EXPECT_TRUE(row->remove().isHidden());
}

TEST_F(SpeechModelRowTest, AReadingOfAReplacedModelIsNeverShown) {
    choose("tiny");
    show();
    // The first reading has to be under way before the choice changes, otherwise no outdated
    // answer could come back.
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    choose("base");
    EXPECT_EQ(row->statusLine().text(), "Reading…");
    // The second reading is asked for while the first is still held.
    ASSERT_TRUE(executor.runUntil([&] { return reads().size() == 2; }));
    // The replaced reading comes back first.
    ASSERT_TRUE(seams.coordinator->release("speechModelStatus", status("tiny", State::ready())));
    // No change is expected, so there is nothing to wait for; running the pending work gives the
    // outdated answer its chance to show up.
    executor.runPending();
    EXPECT_EQ(row->statusLine().text(), "Reading…");
    EXPECT_TRUE(row->download().isHidden() && row->remove().isHidden());
    answer(status("base", State::notDownloaded()));
    EXPECT_EQ(row->statusLine().text(), "Not downloaded, 2.0 MB");
}

TEST_F(SpeechModelRowTest, AnotherModelsStatusAsksOnceForTheChosenOne) {
    choose("base");
    show();
    answer(status("base", State::ready()));
    const std::size_t before = reads().size();
    // The re-read of a download's end, of the model chosen before.
    model->speechModel.set(status("tiny", State::ready()));
    // A status of another model is treated like none: neither its size nor its note is shown.
    EXPECT_EQ(row->statusLine().text(), "Reading…");
    EXPECT_TRUE(row->caption().isHidden());
    ASSERT_TRUE(executor.runUntil([&] { return reads().size() == before + 1; }));
    EXPECT_EQ(reads().back(), "speechModelStatus(base)");
    // A second foreign status arrives while the reading of "base" is still held. The row has asked
    // already and does not ask again.
    model->speechModel.set(status("other", State::ready()));
    executor.runPending();
    EXPECT_EQ(reads().size(), before + 1) << "asked once";
    answer(status("base", State::ready()));
    EXPECT_EQ(row->statusLine().text(), "Ready, 2.0 MB");
}

TEST_F(SpeechModelRowTest, RemoveWaitsForARunningJobWhileDownloadDoesNot) {
    choose("tiny");
    show();
    // An incomplete model offers both buttons, so the two can be compared under the same job.
    answer(status("tiny", State::incomplete(3), 2'000'000, true, true));
    model->running.set(JobKind::sync);
    // Remove stays in its place and is greyed out, so both its visibility and its state are
    // checked.
    EXPECT_FALSE(row->remove().isHidden());
    EXPECT_FALSE(row->remove().isEnabled());
    EXPECT_TRUE(row->download().isEnabled());
    model->running.set(std::nullopt);
    EXPECT_TRUE(row->remove().isEnabled());
}

}  // namespace
}  // namespace ruvel
