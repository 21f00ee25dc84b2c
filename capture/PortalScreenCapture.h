#pragma once
// Screen capture through the XDG desktop portal's ScreenCast, for Wayland
// sessions, whose own dialog is the picker. A pick makes a portal session
// (CreateSession; SelectSources of one monitor or one window by the mode,
// the cursor embedded when offered; Start with no parent window): the
// user's cancel (response 1) gives a cancel, any other refusal "picker
// failed" with the portal's response code, and a failure to reach the
// portal -3821. Without a size in the answer, the pick waits up to 2 s for
// the stream's picture size. Each stream opens the session's PipeWire remote
// and reads its node (capture/PipeWireVideo.h). The session's Closed signal,
// or the node leaving PipeWire's registry, gives the status `stopped`;
// deactivating a pick closes its session. The portal cannot be asked about
// the screen without its dialog, so the preflight says no.

#include <memory>
#include <string>

#include "Record/ScreenPicker.h"
#include "Record/ScreenSource.h"

namespace ruvel {

class PortalBus;

class PortalScreenCapture final : public ScreenPicker, public ScreenSource {
public:
    // On the portal of the bus at `busAddress`, the user's session bus when
    // empty; throws ScreenCaptureError (-3821) when it cannot be reached.
    explicit PortalScreenCapture(const std::string& busAddress);
    ~PortalScreenCapture() override;

    void pick(RecordingMode mode, std::stop_token stop, std::function<void(PickAnswer)> done) override;
    void deactivate(const std::optional<ContentFilter>& filter) override;

    std::unique_ptr<ScreenStream> stream(const ContentFilter& filter, VideoFrameSize size,
                                         std::shared_ptr<ScreenOutput> output) override;
    bool preflight() override { return false; }

private:
    std::shared_ptr<PortalBus> bus_;
};

// Whether the bus at `busAddress` (the user's session bus when empty) has a
// portal that offers ScreenCast; asks it, waiting up to 2 s.
bool screenCastOffered(const std::string& busAddress);

}  // namespace ruvel
