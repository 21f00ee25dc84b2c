/*
 * Probes the session for ways to capture its screen, in order of preference, and returns the first
 * that can be made. Each backend is one object serving as both picker and source. The last resort
 * needs nothing from the session and refuses requests.
 */
#include "capture/ScreenBackend.h"

#include "Record/ScreenCaptureError.h"
#include "capture/PortalScreenCapture.h"
#include "capture/X11ScreenCapture.h"
#include "capture/XcbConnection.h"

namespace ruvel {

namespace {

// A session with no screen to capture.
class NoScreenCapture final : public ScreenPicker, public ScreenSource {
public:
    void pick(RecordingMode, std::stop_token, std::function<void(PickAnswer)> done) override {
        done(PickFailed{ScreenCaptureError::failed});
    }
    void deactivate(const std::optional<ContentFilter>&) override {}
    std::unique_ptr<ScreenStream> stream(const ContentFilter&, VideoFrameSize, std::shared_ptr<ScreenOutput>) override {
        throw ScreenCaptureError(ScreenCaptureError::failed, "this session has no screen to capture");
    }
    bool preflight() override { return false; }
};

// Opens a connection only to see whether it works; an exception and a connection in error both
// count as no.
bool answers(const std::string& display) {
    try {
        return !XcbConnection(display).hasError();
    } catch (const ScreenCaptureError&) {
        return false;
    }
}

template <class Capture>
ScreenBackend backendOf(std::shared_ptr<Capture> capture) {
    // Both pointers share one object, which lives until the last of them is gone.
    return {capture, capture};
}

}  // namespace

ScreenBackend chooseScreenBackend(const Environment& environment, std::shared_ptr<ScreenChooser> chooser) {
    const std::string bus = environmentValue(environment, "DBUS_SESSION_BUS_ADDRESS").value_or("");
    // The portal is asked only when WAYLAND_DISPLAY is set; otherwise the bus is left alone.
    if (environmentValue(environment, "WAYLAND_DISPLAY") && screenCastOffered(bus)) {
        try {
            return backendOf(std::make_shared<PortalScreenCapture>(bus));
        } catch (const ScreenCaptureError&) {
            // The portal answered and then went: the X server may still serve.
        }
    }
    if (auto display = environmentValue(environment, "DISPLAY"); display && answers(*display)) {
        return backendOf(std::make_shared<X11ScreenCapture>(*display, std::move(chooser)));
    }
    return backendOf(std::make_shared<NoScreenCapture>());
}

}  // namespace ruvel
