/*
 * Makes captures and default-device watchers that share one server address and one alarm, and
 * judges microphone permission by asking the server about its default source.
 */
#include "capture/PulseAudioDevices.h"

#include "Record/CaptureError.h"
#include "capture/PulseCapture.h"
#include "capture/PulseClient.h"
#include "capture/PulseDeviceWatcher.h"

namespace ruvel {

namespace {

constexpr auto permissionLimit = std::chrono::milliseconds(500);

}  // namespace

std::unique_ptr<AudioCapture> PulseAudioDevices::makeCapture() {
    return std::make_unique<PulseCapture>(server_, alarm_);
}

std::unique_ptr<DefaultDeviceWatcher> PulseAudioDevices::makeWatcher() {
    return std::make_unique<PulseDeviceWatcher>(server_, alarm_);
}

PermissionState PulseAudioDevices::microphonePermission() {
    try {
        // One deadline spans the connection and both queries, so a slow connection leaves them
        // less time.
        const auto deadline = std::chrono::steady_clock::now() + permissionLimit;
        PulseClient client(server_);
        // Declared after the client, so it unlocks before the client is destroyed, also when a
        // query throws.
        PulseClient::Lock lock(client);
        client.connected(deadline);
        const PulseClient::Defaults names = client.defaults(deadline);
        if (names.source.empty()) return PermissionState::notDetermined;
        const std::optional<PulseClient::Source> source = client.source(names.source, deadline);
        // A monitor source records a sink's output, so finding one says nothing about a
        // microphone.
        return source && !source->monitor ? PermissionState::allowed : PermissionState::notDetermined;
    } catch (const CaptureError& error) {
        // Only a CaptureError is turned into an answer here; other exceptions reach the caller.
        const bool refused = error.kind() == CaptureError::Kind::status && error.statusCode() == PA_ERR_ACCESS;
        return refused ? PermissionState::denied : PermissionState::notDetermined;
    }
}

}  // namespace ruvel
