/*
 * Runs PortalScreenCapture against a fake portal on a private session bus and a PipeWire video
 * node of one known colour. The fixture brings up bus, PipeWire and node in that order, and each
 * case then makes its own fake portal, which answers Start with a scripted response and hands out
 * the node. From there a case picks, streams into a FrameCollector where it needs frames, and
 * checks both what the capture gives and which calls the portal saw. The cases cover display and
 * window picks, a source that goes away, refused picks, closing sessions and a portal that tells
 * no size.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Record/ScreenCaptureError.h"
#include "Record/ScreenPicking.h"
#include "ScreenStreams.h"
#include "Support/FakePortal.h"
#include "Support/FrameCollector.h"
#include "Support/LogCapture.h"
#include "Support/ManualExecutor.h"
#include "Support/PipeWireServer.h"
#include "Support/SessionBus.h"
#include "Support/TestServices.h"
#include "capture/PortalScreenCapture.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::FakePortal;
using test::FrameCollector;
using test::pickNow;
using test::startNow;
using test::stopNow;

constexpr std::uint32_t teal = 0x1E8C82;

// Looks at least once, even with a timeout of zero, then every 10 ms; false means the time ran
// out.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class PortalScreenCaptureTest : public ::testing::Test {
protected:
    // The fake owns the portal's name on a bus of this test's own; PipeWire
    // is the script's, or this test's own outside it.
    void SetUp() override {
        RUVEL_NEED_SERVICE(bus_.running(), "dbus-daemon: " + bus_.failure());
        if (!pipewire_) {
            ownPipeWire_.emplace(bus_.address());
            RUVEL_NEED_SERVICE(ownPipeWire_->running(), "PipeWire: " + ownPipeWire_->failure());
            pipewire_ = ownPipeWire_->socket();
        }
        // Needs the socket found or made above, and must come before portal(), which reads the
        // node's id.
        node_.emplace(*pipewire_, 320, 240, teal);
        ASSERT_NE(node_->id(), 0u);
    }

    // The response is the portal's own code: 0 grants, 1 is the user's cancel, 2 any other end. A
    // size of nullopt makes the portal leave the stream's size out.
    std::unique_ptr<FakePortal> portal(std::uint32_t startResponse,
                                       std::optional<std::pair<int, int>> size = std::pair{320, 240}) {
        auto fake = std::make_unique<FakePortal>(bus_.address(),
                                                 FakePortal::Script{startResponse, node_->id(), size, 7, pipewire_});
        // EXPECT and not ASSERT, as ASSERT returns without a value and so does not compile in a
        // function that returns one.
        EXPECT_TRUE(fake->running()) << fake->failure();
        return fake;
    }

    // Members go in reverse order: the node first, then a PipeWire of our own, and last the bus
    // whose address that PipeWire was given.
    test::SessionBus bus_;
    std::optional<test::PipeWireSocket> pipewire_ = test::sharedPipeWire();
    std::optional<test::PipeWireServer> ownPipeWire_;
    std::optional<test::VideoNode> node_;
};

TEST_F(PortalScreenCaptureTest, APickedDisplayStreamsFramesOfItsColourAtTheFittedSize) {
    auto fake = portal(0);
    PortalScreenCapture capture(bus_.address());
    const PickAnswer answer = pickNow(capture, RecordingMode::screen);
    ASSERT_TRUE(std::holds_alternative<ContentFilter>(answer));
    const auto& filter = std::get<ContentFilter>(answer);
    EXPECT_EQ(filter.kind, ContentFilter::Kind::display);
    EXPECT_EQ(filter.width, 320);
    EXPECT_EQ(filter.height, 240);
    const auto calls = fake->calls();
    EXPECT_EQ(calls.methods, (std::vector<std::string>{"CreateSession", "SelectSources", "Start"}));
    // Source types are bits in the portal's interface: 1 is a monitor, 2 a window.
    EXPECT_EQ(calls.types, 1u);
    EXPECT_EQ(calls.multiple, false);
    EXPECT_EQ(calls.cursorMode, 2u);  // embedded, as offered
    EXPECT_EQ(calls.parentWindow, "");

    auto output = std::make_shared<FrameCollector>();
    auto stream = capture.stream(filter, VideoFrameSize::fitting(filter.width, filter.height), output);
    ASSERT_EQ(startNow(*stream), nullptr);
    ASSERT_TRUE(output->waitFor([&] { return output->frames() >= 10; }, 30s));
    EXPECT_EQ(output->sizes(), (std::set<std::pair<int, int>>{{320, 240}}));
    const test::YUV expected = test::videoRangeBT709(teal);
    EXPECT_NEAR(output->middle()->y, expected.y, 3);
    EXPECT_NEAR(output->middle()->u, expected.u, 3);
    EXPECT_NEAR(output->middle()->v, expected.v, 3);
    // For i = 3 the bound is 200 ms less 5, so 195 ms. Multiplying before dividing keeps rounding
    // from adding up over the frames. The loop starts at 1 because for 0 the unsigned subtraction
    // would wrap to a huge bound.
    const auto times = output->times();
    // At most 15 a second: the i-th frame no earlier than i periods after the first, less 5 ms.
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[0], i * 1'000'000'000u / 15 - 5'000'000);
    stopNow(*stream);
    capture.deactivate(filter);
}

TEST_F(PortalScreenCaptureTest, AWindowPickAsksForOneWindow) {
    auto fake = portal(0);
    PortalScreenCapture capture(bus_.address());
    const PickAnswer answer = pickNow(capture, RecordingMode::window);
    ASSERT_TRUE(std::holds_alternative<ContentFilter>(answer));
    EXPECT_EQ(std::get<ContentFilter>(answer).kind, ContentFilter::Kind::window);
    EXPECT_EQ(fake->calls().types, 2u);
}

bool stoppedWithin(FrameCollector& output, std::chrono::milliseconds timeout) {
    return output.waitFor(
        [&] {
            const auto statuses = output.statuses();
            // Looks at the latest status alone, so a stop followed by another status does not
            // count; the empty check guards back().
            return !statuses.empty() && statuses.back() == FrameStatus::stopped;
        },
        timeout);
}

TEST_F(PortalScreenCaptureTest, TheNodeLeavingPipeWireOrTheSessionClosingStopsTheSource) {
    for (const bool byPortal : {false, true}) {
        // Declared before the capture, so the portal is still there when the capture is destroyed
        // at the end of the pass.
        auto fake = portal(0);
        PortalScreenCapture capture(bus_.address());
        // If the pick gives no filter, std::get throws and the case fails here.
        const auto filter = std::get<ContentFilter>(pickNow(capture, RecordingMode::screen));
        auto output = std::make_shared<FrameCollector>();
        auto stream = capture.stream(filter, {320, 240}, output);
        ASSERT_EQ(startNow(*stream), nullptr);
        ASSERT_TRUE(output->waitFor([&] { return output->frames() >= 2; }, 30s));
        if (byPortal) {
            fake->closeSessions();
        } else {
            node_->destroy();
        }
        EXPECT_TRUE(stoppedWithin(*output, 30s)) << (byPortal ? "Closed" : "node removed");
        stopNow(*stream);
        if (byPortal) {
            // A stream of a closed session does not start.
            auto again = capture.stream(filter, {320, 240}, std::make_shared<FrameCollector>());
            EXPECT_EQ(streamErrorCode(startNow(*again)), ScreenCaptureError::sourceGone);
        } else {
            // The first pass destroyed the fixture's node. The second needs a live one, whose new
            // id portal() reads when it makes the next fake.
            node_.emplace(*pipewire_, 320, 240, teal);
        }
    }
}

// The coroutine may outlive the call that starts it, so what the pointers name must live until
// done is set. That comes last, so whoever sees it finds the filter already written.
Task<void> pickInto(ScreenPicking* picking, std::optional<PickedContent>* filter, bool* done) {
    *filter = co_await picking->pick(RecordingMode::screen);
    *done = true;
}

TEST_F(PortalScreenCaptureTest, ARefusedStartGivesNoneAndClosesTheSessionAndOnlyAFailureIsLogged) {
    // Response 1 must read as a cancel and 2 as a failure that carries the code. Through
    // ScreenPicking both give an empty filter, and only the log tells them apart.
    for (const std::uint32_t response : {1u, 2u}) {
        test::LogCapture log;
        auto fake = portal(response);
        PortalScreenCapture capture(bus_.address());
        // This pick goes straight to the capture and must log nothing under "record": the log
        // checked below holds at most the one line from the second pick.
        EXPECT_EQ(pickNow(capture, RecordingMode::screen),
                  response == 1 ? PickAnswer(PickCancelled{}) : PickAnswer(PickFailed{2}));
        // As the recorder picks: through the shared picking on its executor.
        test::ManualExecutor executor;
        ScreenPicking picking(capture);
        std::optional<PickedContent> filter;
        bool done = false;
        spawn(executor, pickInto(&picking, &filter, &done));
        ASSERT_TRUE(executor.runUntil([&] { return done; }));
        EXPECT_FALSE(filter);
        EXPECT_EQ(log.lines("record"),
                  response == 1 ? std::vector<std::string>{} : std::vector<std::string>{"picker failed: 2"});
        // The close reaches the portal some time after the pick has ended, so wait for it before
        // reading the last method called.
        ASSERT_TRUE(eventually([&] { return fake->openSessions() == 0; }, 30s));
        EXPECT_EQ(fake->calls().methods.back(), "Session.Close");
    }
}

TEST_F(PortalScreenCaptureTest, DeactivatingAPickClosesItsSession) {
    auto fake = portal(0);
    PortalScreenCapture capture(bus_.address());
    const auto filter = std::get<ContentFilter>(pickNow(capture, RecordingMode::screen));
    // A granted pick keeps its session open, though no stream was made from it, until deactivate.
    EXPECT_EQ(fake->openSessions(), 1u);
    capture.deactivate(filter);
    EXPECT_TRUE(eventually([&] { return fake->openSessions() == 0; }, 30s));
}

TEST_F(PortalScreenCaptureTest, WithoutASizeThePickReadsTheStreamsFormat) {
    // With no size from the portal, 320x240 can come only from the format of the node that SetUp
    // made.
    auto fake = portal(0, std::nullopt);
    PortalScreenCapture capture(bus_.address());
    const PickAnswer answer = pickNow(capture, RecordingMode::screen);
    ASSERT_TRUE(std::holds_alternative<ContentFilter>(answer));
    EXPECT_EQ(std::get<ContentFilter>(answer).width, 320);
    EXPECT_EQ(std::get<ContentFilter>(answer).height, 240);
}

TEST_F(PortalScreenCaptureTest, TheBusSaysWhetherItsPortalOffersScreenCasts) {
    // Asked before the fake exists, while no portal owns the name on this private bus; the same
    // question must turn true once it does.
    EXPECT_FALSE(screenCastOffered(bus_.address()));
    auto fake = portal(0);
    EXPECT_TRUE(screenCastOffered(bus_.address()));
    EXPECT_FALSE(PortalScreenCapture(bus_.address()).preflight());
}

}  // namespace
}  // namespace ruvel
