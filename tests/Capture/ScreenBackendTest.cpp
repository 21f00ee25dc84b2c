/*
 * Checks which backend chooseScreenBackend settles on when it is given nothing but a map of
 * environment variables. Each case writes that map by hand, passes it through the fixture's
 * choose() and reads the choice off the picker's dynamic type or, where nothing can serve, off the
 * errors it gives. The fixture supplies a live session bus and a display name for the maps to
 * point at.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Record/ScreenCaptureError.h"
#include "ScreenStreams.h"
#include "Support/FakePortal.h"
#include "Support/SessionBus.h"
#include "Support/TestServices.h"
#include "Support/XvfbServer.h"
#include "capture/PortalScreenCapture.h"
#include "capture/ScreenBackend.h"
#include "capture/X11ScreenCapture.h"

namespace ruvel {
namespace {

class ScreenBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        RUVEL_NEED_SERVICE(bus_.running(), "dbus-daemon: " + bus_.failure());
        // A server is started only when no shared display is named; display_ then takes its name,
        // so the cases need not know which they got.
        if (display_.empty()) {
            own_.emplace();
            RUVEL_NEED_SERVICE(own_->running(), "Xvfb: " + own_->failure());
            display_ = own_->display();
        }
    }

    ScreenBackend choose(const Environment& environment) {
        return chooseScreenBackend(environment, std::make_shared<test::TitleChooser>(""));
    }

    test::SessionBus bus_;
    std::string display_ = test::sharedDisplay();
    std::optional<test::XvfbServer> own_;
};

TEST_F(ScreenBackendTest, AWaylandSessionWhosePortalCastsTheScreenUsesThePortal) {
    test::FakePortal portal(bus_.address(), {});
    ASSERT_TRUE(portal.running()) << portal.failure();
    const auto backend =
        choose({{"WAYLAND_DISPLAY", "wayland-0"}, {"DBUS_SESSION_BUS_ADDRESS", bus_.address()}, {"DISPLAY", display_}});
    EXPECT_NE(dynamic_cast<PortalScreenCapture*>(backend.picker.get()), nullptr);
    // The cross-cast from source to ScreenPicker matches only if both pointers lead to one object,
    // so the pick and the stream share their state.
    EXPECT_EQ(backend.picker.get(), dynamic_cast<ScreenPicker*>(backend.source.get()));
}

TEST_F(ScreenBackendTest, WithoutAPortalOrWaylandTheXServerServes) {
    test::FakePortal portal(bus_.address(), {});
    // Each map lacks one of the two conditions: this one has Wayland but a bus that cannot be
    // reached, the next has the portal's bus but no WAYLAND_DISPLAY.
    const Environment withoutPortal{{"WAYLAND_DISPLAY", "wayland-0"},
                                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                                    {"DISPLAY", display_}};
    const Environment x11{{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}, {"DISPLAY", display_}};
    for (const Environment& environment : {withoutPortal, x11}) {
        const auto backend = choose(environment);
        EXPECT_NE(dynamic_cast<X11ScreenCapture*>(backend.picker.get()), nullptr);
    }
}

TEST_F(ScreenBackendTest, WithNeitherEveryPickFails) {
    const auto backend = choose({{"DISPLAY", "/nonexistent/socket:0"}});
    std::optional<PickAnswer> answer;
    // The answer is read right after this call with no wait, so the callback has to run before
    // pick() returns.
    backend.picker->pick(RecordingMode::window, {}, [&](PickAnswer given) { answer = std::move(given); });
    EXPECT_EQ(answer, PickAnswer(PickFailed{ScreenCaptureError::failed}));
    EXPECT_FALSE(backend.source->preflight());
    EXPECT_THROW(backend.source->stream(ContentFilter{}, {2, 2}, nullptr), ScreenCaptureError);
}

}  // namespace
}  // namespace ruvel
