#pragma once
// Screen capture on an X server: the picker lists the windows or displays
// (capture/X11Listing.h) in the application's chooser, and each stream
// captures its content on a thread "Ruvel.frames" at a steady 15 frames a
// second: a window through Composite (its pixmap named again after each
// resize or map), a display as the root's picture at the monitor's
// rectangle, both read through MIT-SHM and scaled into the fixed frame size
// (capture/FrameScaler.h). A window destroyed, a drawable the server refuses
// or a monitor that vanished gives the status `stopped`; a lost connection
// ends the stream with -3821. A pick without a server fails with -3821.

#include <memory>
#include <string>

#include "Record/ScreenPicker.h"
#include "Record/ScreenSource.h"
#include "capture/ScreenChooser.h"

namespace ruvel {

class X11ScreenCapture final : public ScreenPicker, public ScreenSource {
public:
    // On the server at `display` (DISPLAY's form).
    X11ScreenCapture(std::string display, std::shared_ptr<ScreenChooser> chooser);

    void pick(RecordingMode mode, std::stop_token stop, std::function<void(PickAnswer)> done) override;
    // A pick holds nothing on an X server.
    void deactivate(const std::optional<ContentFilter>&) override {}

    std::unique_ptr<ScreenStream> stream(const ContentFilter& filter, VideoFrameSize size,
                                         std::shared_ptr<ScreenOutput> output) override;
    // True when the server answers and offers MIT-SHM.
    bool preflight() override;

private:
    std::string display_;
    std::shared_ptr<ScreenChooser> chooser_;
};

}  // namespace ruvel
