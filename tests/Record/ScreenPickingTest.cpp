/*
 * Runs a pick from its request to its answer against a scripted picker, on an executor the test
 * drives by hand. start() leaves a pick waiting, the test answers or stops it, and runPending()
 * lets the waiting coroutine go on and fill in its Picked. The picked content owns the picker's
 * active state, so its release shows as an entry in picker_.deactivated.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Record/ScreenPicking.h"
#include "Support/LogCapture.h"
#include "Support/ManualExecutor.h"
#include "Support/ScriptedScreen.h"

namespace ruvel {
namespace {

using test::ManualExecutor;

struct Handle final : ContentFilter::Handle {};

// Each call makes a handle of its own, so two windows from here share their size but not their
// handle.
ContentFilter aWindow() { return {ContentFilter::Kind::window, 1280, 720, std::make_shared<Handle>()}; }

struct Picked {
    // Kept apart from the filter, as a pick that ended with none and one still waiting both leave
    // the filter empty.
    bool done = false;
    std::optional<PickedContent> filter;
};

// The coroutine writes through the pointer when it resumes, so the Picked has to outlive the task.
Task<void> pickInto(ScreenPicking* picking, RecordingMode mode, std::stop_token stop, Picked* picked) {
    picked->filter = co_await picking->pick(mode, std::move(stop));
    picked->done = true;
}

class ScreenPickingTest : public ::testing::Test {
protected:
    // Shows a pick in a task of its own; latest() is what it gives.
    void start(RecordingMode mode, std::stop_token stop = {}) {
        // Held by pointer so that its address stays the same when a later start() makes the vector
        // grow.
        pending_.push_back(std::make_unique<Picked>());
        spawn(executor_, pickInto(&picking_, mode, std::move(stop), pending_.back().get()));
        executor_.runPending();
    }
    Picked& latest() { return *pending_.back(); }

    ManualExecutor executor_;
    test::ScriptedPicker picker_;
    ScreenPicking picking_{picker_};
    // Declared last and so destroyed first: a content still held here is let go while picker_
    // exists.
    std::vector<std::unique_ptr<Picked>> pending_;
};

TEST_F(ScreenPickingTest, APickedContentKeepsThePickerActive) {
    start(RecordingMode::window);
    EXPECT_TRUE(picking_.picking().get());
    const ContentFilter window = aWindow();
    picker_.answer(window);
    executor_.runPending();
    EXPECT_TRUE(latest().done);
    ASSERT_TRUE(latest().filter);
    EXPECT_EQ(latest().filter->filter(), window);
    EXPECT_TRUE(picker_.deactivated.empty());
    EXPECT_FALSE(picking_.picking().get());
    EXPECT_EQ(picker_.modes, (std::vector<RecordingMode>{RecordingMode::window}));
}

// Whoever holds the picked content last lets it go, once: a move hands the
// session on, and a let-go content goes without a second end.
TEST_F(ScreenPickingTest, APickedContentIsLetGoOnceByItsLastOwner) {
    const ContentFilter window = aWindow();
    {
        PickedContent first(picker_, window);
        PickedContent second = std::move(first);
        EXPECT_TRUE(picker_.deactivated.empty());
        second.letGo();
        second.letGo();
    }
    EXPECT_EQ(picker_.deactivated, (std::vector<std::optional<ContentFilter>>{window}));
    {
        std::optional<PickedContent> held;
        held.emplace(picker_, window);
        PickedContent other(picker_, aWindow());
        other = std::move(*held);  // the one it held goes first
    }
    // One from the block above, one for the content other held before the assignment, and one for
    // window when other goes out of scope; the moved-from content adds none.
    EXPECT_EQ(picker_.deactivated.size(), 3u);
    EXPECT_EQ(picker_.deactivated.back(), window);
}

// A watcher hears of the picking before the picker is asked to show, and of
// its end once the picker answered.
TEST_F(ScreenPickingTest, ThePickingIsToldBeforeThePickerShowsAndUntilItAnswers) {
    std::vector<std::pair<bool, std::size_t>> heard;
    const Observation watching =
        picking_.picking().subscribe([&](bool shown) { heard.emplace_back(shown, picker_.modes.size()); });
    start(RecordingMode::screen);
    // The zero is the number of times the picker had been asked to show when the watcher was told.
    EXPECT_EQ(heard, (std::vector<std::pair<bool, std::size_t>>{{true, 0}}));
    picker_.answer(PickCancelled{});
    executor_.runPending();
    EXPECT_EQ(heard, (std::vector<std::pair<bool, std::size_t>>{{true, 0}, {false, 1}}));
}

TEST_F(ScreenPickingTest, ASecondPickGivesNoneAtOnceAndLeavesTheShownOneAlone) {
    start(RecordingMode::screen);
    Picked& first = latest();
    start(RecordingMode::window);
    EXPECT_TRUE(latest().done);
    EXPECT_FALSE(latest().filter);
    EXPECT_EQ(picker_.modes, (std::vector<RecordingMode>{RecordingMode::screen}));  // not shown again
    EXPECT_FALSE(first.done);
    picker_.answer(aWindow());
    executor_.runPending();
    EXPECT_TRUE(first.filter);
}

TEST_F(ScreenPickingTest, ACancelOrAFailureGivesNoneAndSetsThePickerInactive) {
    test::LogCapture log;
    start(RecordingMode::screen);
    picker_.answer(PickCancelled{});
    executor_.runPending();
    EXPECT_TRUE(latest().done);
    EXPECT_FALSE(latest().filter);
    // No content was picked, so the picker is set inactive without one being named.
    EXPECT_EQ(picker_.deactivated, (std::vector<std::optional<ContentFilter>>{std::nullopt}));
    EXPECT_TRUE(log.lines("record").empty());  // a cancel says nothing

    start(RecordingMode::screen);
    picker_.answer(PickFailed{2});
    executor_.runPending();
    EXPECT_FALSE(latest().filter);
    EXPECT_EQ(picker_.deactivated.size(), 2u);
    EXPECT_EQ(log.lines("record"), (std::vector<std::string>{"picker failed: 2"}));
    EXPECT_FALSE(picking_.picking().get());
}

TEST_F(ScreenPickingTest, AStopClosesThePickerAsACancel) {
    std::stop_source stop;
    start(RecordingMode::window, stop.get_token());
    // The picker gives no answer here: the stop alone has to end the wait.
    stop.request_stop();
    executor_.runPending();
    EXPECT_TRUE(latest().done);
    EXPECT_FALSE(latest().filter);
    EXPECT_EQ(picker_.deactivated.size(), 1u);
    EXPECT_FALSE(picking_.picking().get());
}

}  // namespace
}  // namespace ruvel
