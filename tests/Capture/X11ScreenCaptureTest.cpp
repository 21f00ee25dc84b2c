/*
 * Runs the X11 capture and its window listing against real Xvfb servers. Most of the filming cases
 * follow one path: a TestWindow is opened, picked by its title through a TitleChooser, and the
 * filter from that pick opens a stream into a FrameCollector, which the case waits on before it
 * stops the stream. The listing cases call listWindows and listDisplays directly over a connection
 * of their own. Cases that compare the full window list or cover the screen need a server without
 * foreign windows, so the fixture they use decides what they may assume.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Record/ScreenCaptureError.h"
#include "ScreenStreams.h"
#include "Support/FrameCollector.h"
#include "Support/TestServices.h"
#include "Support/TestWindow.h"
#include "Support/XvfbServer.h"
#include "capture/X11Listing.h"
#include "capture/X11ScreenCapture.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::FrameCollector;
using test::pickNow;
using test::startNow;
using test::stopNow;
using test::TestWindow;

// Red 200, green 40, blue 90. In BT.709 video range its Y is about 83, far enough from black's 16
// that a black bar cannot pass for the window within the tolerance of 3.
constexpr std::uint32_t plum = 0xC8285A;

// Tests that list everything or fill the screen take a server of their own.
class X11ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { RUVEL_NEED_SERVICE(server_.running(), "Xvfb: " + server_.failure()); }

    std::string display() const { return server_.display(); }

    // GoogleTest builds a new fixture for each test, so every case here starts with a server that
    // holds no windows of another case.
    test::XvfbServer server_;
};

// Tests that film a window of their own share the script's server.
class X11SharedServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a shared display the case starts its own server, and own_ keeps it alive until
        // the fixture goes.
        if (display_.empty()) {
            own_.emplace();
            RUVEL_NEED_SERVICE(own_->running(), "Xvfb: " + own_->failure());
            display_ = own_->display();
        }
    }

    std::string display() const { return display_; }

    std::string display_ = test::sharedDisplay();
    std::optional<test::XvfbServer> own_;
};

TEST_F(X11ScreenCaptureTest, APickListsTheTestsWindowButNotThisProcesssOwn) {
    TestWindow shown(display(), "Quarterly review – notes", 640, 360, plum);
    TestWindow own(display(), "Recorder's own panel", 300, 200, plum);
    // The process id is what marks this window as the recorder's own. The last argument names the
    // window that carries the property.
    own.setProperty("_NET_WM_PID", XCB_ATOM_CARDINAL, {static_cast<std::uint32_t>(::getpid())}, own.id());
    auto chooser = std::make_shared<test::TitleChooser>("Quarterly review – notes");
    X11ScreenCapture capture(display(), chooser);

    const PickAnswer answer = pickNow(capture, RecordingMode::window);
    ASSERT_TRUE(std::holds_alternative<ContentFilter>(answer));
    const auto& filter = std::get<ContentFilter>(answer);
    EXPECT_EQ(filter.kind, ContentFilter::Kind::window);
    EXPECT_EQ(filter.width, 640);
    EXPECT_EQ(filter.height, 360);
    EXPECT_EQ(chooser->kind_, ContentFilter::Kind::window);
    // The whole list is compared, so the recorder's panel showing up would fail here, as would any
    // other window on the server.
    EXPECT_EQ(chooser->shown_, (std::vector<ScreenChoice>{{"Quarterly review – notes", 640, 360}}));
}

TEST_F(X11ScreenCaptureTest, AWindowManagersClientListWinsOverTheRootsChildren) {
    TestWindow listed(display(), "Listed", 320, 240, plum);
    TestWindow unlisted(display(), "Unlisted", 320, 240, plum);
    XcbConnection connection(display());

    std::vector<std::string> titles;
    for (const X11Window& window : listWindows(connection, ::getpid())) titles.push_back(window.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Listed", "Unlisted"}));  // no manager: the mapped children

    // Both windows stay mapped, but the client list names only one, so the second listing shows
    // which of the two sources is believed. The list is a property of the root window, hence no
    // window is named as its carrier.
    listed.setProperty("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {listed.id()});
    titles.clear();
    for (const X11Window& window : listWindows(connection, ::getpid())) titles.push_back(window.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Listed"}));
}

// Only what a person would film: the desktop's panel, the desktop itself,
// menus, tool windows, dialogs and the recorder's own windows are left out,
// with or without a window manager's client list.
TEST_F(X11ScreenCaptureTest, OnlyNormalWindowsOfOthersAreListed) {
    // One window to open: its title, its type atoms in order of preference, and whether it is
    // transient.
    struct Shown {
        const char* title;
        std::vector<const char*> types;
        bool transient = false;  // for the first window
    };
    // The first entry must stay a plain window, since the transient ones point to it. Titles must
    // stay distinct, because the results are compared by title alone.
    const std::vector<Shown> shown{
        {"Quarterly review", {"_NET_WM_WINDOW_TYPE_NORMAL"}},
        {"Terminal", {}},
        {"panel", {"_NET_WM_WINDOW_TYPE_DOCK"}},
        {"Desktop", {"_NET_WM_WINDOW_TYPE_DESKTOP"}},
        {"Toolbox", {"_NET_WM_WINDOW_TYPE_UTILITY"}},
        {"Save as", {"_NET_WM_WINDOW_TYPE_DIALOG"}},
        {"Starting", {"_NET_WM_WINDOW_TYPE_SPLASH"}},
        {"Tools", {"_NET_WM_WINDOW_TYPE_TOOLBAR"}},
        {"Notice", {"_NET_WM_WINDOW_TYPE_NOTIFICATION"}},
        // A type of one desktop's own before the standard one.
        {"Player", {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_NORMAL"}},
        {"Dock first", {"_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_NORMAL"}},
        // A transient window is a dialog unless a type it names says otherwise.
        {"Message", {}, true},
        {"Own type only", {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"}, true},
        {"Second view", {"_NET_WM_WINDOW_TYPE_NORMAL"}, true},
    };
    XcbConnection connection(display());
    // Held until the end of the case: a window destroyed early would drop out of the listing for
    // the wrong reason.
    std::vector<std::unique_ptr<TestWindow>> windows;
    for (const Shown& window : shown) {
        windows.push_back(std::make_unique<TestWindow>(display(), window.title, 200, 100, plum));
        std::vector<std::uint32_t> types;
        for (const char* type : window.types) types.push_back(connection.atom(type));
        // With no types the property is left unset, which is the case Terminal and Message are
        // there to cover, rather than set to an empty list.
        if (!types.empty())
            windows.back()->setProperty("_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, types, windows.back()->id());
        // The first window is already in the vector by now, so front() is valid for each transient
        // one.
        if (window.transient)
            windows.back()->setProperty("WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, {windows.front()->id()},
                                        windows.back()->id());
    }
    TestWindow own(display(), "Recorder's own window", 200, 100, plum);
    own.setProperty("_NET_WM_PID", XCB_ATOM_CARDINAL, {static_cast<std::uint32_t>(::getpid())}, own.id());
    const auto titles = [&] {
        std::vector<std::string> found;
        for (const X11Window& window : listWindows(connection, ::getpid())) found.push_back(window.title);
        return found;
    };
    // Four of the fourteen remain. Terminal has no type and is not transient, so it counts as
    // normal; Message differs only in being transient and is left out. Player passes because the
    // unknown type is skipped and NORMAL follows, while Dock first fails because DOCK is met
    // before NORMAL. Second view is transient but names NORMAL itself.
    const std::vector<std::string> normal{"Quarterly review", "Terminal", "Player", "Second view"};

    EXPECT_EQ(titles(), normal);  // no manager: the mapped children

    std::vector<std::uint32_t> managed;
    for (const auto& window : windows) managed.push_back(window->id());
    // The recorder's own window goes into the client list too, so the second check shows that the
    // process id and type rules also apply to windows a manager names.
    managed.push_back(own.id());
    own.setProperty("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, managed);
    EXPECT_EQ(titles(), normal);
}

TEST_F(X11SharedServerTest, TheDisplayIsListedWithItsSize) {
    XcbConnection connection(display());
    const auto displays = listDisplays(connection);
    ASSERT_EQ(displays.size(), 1u);
    // Both the shared server and one started here must have a single screen of this size.
    EXPECT_EQ(displays[0].width, 2560);
    EXPECT_EQ(displays[0].height, 1600);
}

TEST_F(X11SharedServerTest, AWindowGivesSteadyFramesOfItsColourAndKeepsTheSizeThroughAResize) {
    TestWindow window(display(), "Plum", 640, 360, plum);
    X11ScreenCapture capture(display(), std::make_shared<test::TitleChooser>("Plum"));
    // If the pick was cancelled or failed, std::get throws and the case ends here instead of
    // streaming an empty filter.
    const auto filter = std::get<ContentFilter>(pickNow(capture, RecordingMode::window));
    const VideoFrameSize size = VideoFrameSize::fitting(filter.width, filter.height);
    auto output = std::make_shared<FrameCollector>();
    auto stream = capture.stream(filter, size, output);
    // A null exception_ptr means the start succeeded.
    ASSERT_EQ(startNow(*stream), nullptr);

    // Two seconds' worth, however long a busy machine takes to give them.
    ASSERT_TRUE(output->waitFor([&] { return output->frames() >= 30; }, 30s));
    EXPECT_EQ(output->sizes(), (std::set<std::pair<int, int>>{{640, 360}}));
    const test::YUV expected = test::videoRangeBT709(plum);
    const auto middle = output->middle();
    ASSERT_TRUE(middle);
    EXPECT_NEAR(middle->y, expected.y, 3);
    EXPECT_NEAR(middle->u, expected.u, 3);
    EXPECT_NEAR(middle->v, expected.v, 3);
    const auto times = output->times();
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]);
    // At most 15 a second: a late picture may come close to the next, but
    // 30 of them span 29 frame times, less what the first one was late by.
    const auto span = std::chrono::nanoseconds(times[29] - times[0]);
    // At 15 a second, 29 frame times are about 1.93 s; asking for 24, or 1.6 s, leaves five frame
    // times, a third of a second, for a late first picture. Index 29 exists because 30 frames were
    // waited for.
    EXPECT_GE(span, 24 * std::chrono::nanoseconds(1s) / 15);

    // The new shape is narrower and taller than the stream's 640 by 360. A frame that followed the
    // window's size would add a second entry to sizes().
    window.resize(300, 500);
    // Counted after the resize, and ten frames are awaited, so that a picture taken before it is
    // not the one examined.
    const std::size_t before = output->frames();
    ASSERT_TRUE(output->waitFor([&] { return output->frames() >= before + 10; }, 30s));
    EXPECT_EQ(output->sizes(), (std::set<std::pair<int, int>>{{640, 360}}));
    const auto after = output->middle();
    EXPECT_NEAR(after->y, expected.y, 3);  // the middle still shows the window, between black bars
    stopNow(*stream);
    EXPECT_FALSE(output->ended());
}

TEST_F(X11SharedServerTest, DestroyingTheWindowStopsTheSourceAndAStopStillCompletes) {
    // Held by pointer so that the case can destroy the window while the stream runs.
    auto window = std::make_unique<TestWindow>(display(), "Short-lived", 320, 240, plum);
    X11ScreenCapture capture(display(), std::make_shared<test::TitleChooser>("Short-lived"));
    const auto filter = std::get<ContentFilter>(pickNow(capture, RecordingMode::window));
    auto output = std::make_shared<FrameCollector>();
    auto stream = capture.stream(filter, VideoFrameSize::fitting(filter.width, filter.height), output);
    ASSERT_EQ(startNow(*stream), nullptr);
    // Some frames must come first, so the loss is met while filming; a window lost before the
    // start fails differently, as a later case shows. They also make sure statuses() is not empty
    // when back() is read.
    ASSERT_TRUE(output->waitFor([&] { return output->frames() >= 3; }, 30s));
    window.reset();
    ASSERT_TRUE(output->waitFor([&] { return output->statuses().back() == FrameStatus::stopped; }, 30s));
    EXPECT_FALSE(output->ended());  // the content is gone; the stream did not fail
    // The stop must still call its completion although the source is gone; stopNow aborts the test
    // program after 10 s without it.
    stopNow(*stream);
}

TEST_F(X11ScreenCaptureTest, TheWholeDisplayGivesFramesFittedInto1920By1200) {
    // Covers the whole 2560 by 1600 screen, so the middle of the picture has a known colour.
    TestWindow window(display(), "Backdrop", 2560, 1600, plum);
    // The chooser matches titles exactly, so this relies on the display being offered under the
    // title "screen".
    X11ScreenCapture capture(display(), std::make_shared<test::TitleChooser>("screen"));
    const PickAnswer answer = pickNow(capture, RecordingMode::screen);
    ASSERT_TRUE(std::holds_alternative<ContentFilter>(answer));
    const auto& filter = std::get<ContentFilter>(answer);
    EXPECT_EQ(filter.kind, ContentFilter::Kind::display);
    const VideoFrameSize size = VideoFrameSize::fitting(filter.width, filter.height);
    // 2560 by 1600 scaled by 0.75 is 1920 by 1200; the shape is the same, so both limits are
    // reached at once.
    EXPECT_EQ(size, (VideoFrameSize{1920, 1200}));
    auto output = std::make_shared<FrameCollector>();
    auto stream = capture.stream(filter, size, output);
    ASSERT_EQ(startNow(*stream), nullptr);
    ASSERT_TRUE(output->waitFor([&] { return output->frames() >= 5; }, 30s));
    EXPECT_EQ(output->sizes(), (std::set<std::pair<int, int>>{{1920, 1200}}));
    EXPECT_NEAR(output->middle()->y, test::videoRangeBT709(plum).y, 3);
    stopNow(*stream);
}

TEST_F(X11SharedServerTest, AWindowGoneBeforeTheStartFailsAsGone) {
    auto window = std::make_unique<TestWindow>(display(), "Gone", 320, 240, plum);
    X11ScreenCapture capture(display(), std::make_shared<test::TitleChooser>("Gone"));
    const auto filter = std::get<ContentFilter>(pickNow(capture, RecordingMode::window));
    // The filter still names the window after it is destroyed. Opening the stream is expected to
    // work all the same, and the loss to arrive through the start's completion.
    window.reset();
    auto stream = capture.stream(filter, {320, 240}, std::make_shared<FrameCollector>());
    EXPECT_EQ(streamErrorCode(startNow(*stream)), ScreenCaptureError::sourceGone);
    stopNow(*stream);  // a stream that never ran stops at once
}

// Needs no fixture, since the display name leads to no server.
TEST(X11ScreenCapture, WithoutAServerThePickFailsAndThePreflightSaysNo) {
    X11ScreenCapture capture("/nonexistent/socket:0", std::make_shared<test::TitleChooser>("any"));
    EXPECT_FALSE(capture.preflight());
    std::optional<PickAnswer> answer;
    // No wait follows, so the failure has to be delivered before pick() returns.
    capture.pick(RecordingMode::screen, {}, [&](PickAnswer given) { answer = std::move(given); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, PickAnswer(PickFailed{ScreenCaptureError::failed}));
}

// The counterpart of the case above: with a live server the preflight says yes, and no pick has to
// come before it.
TEST_F(X11SharedServerTest, ThePreflightAllowsAServerWithSharedMemory) {
    X11ScreenCapture capture(display(), std::make_shared<test::TitleChooser>("any"));
    EXPECT_TRUE(capture.preflight());
}

}  // namespace
}  // namespace ruvel
