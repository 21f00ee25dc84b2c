#pragma once
// PipeWire with WirePlumber, which links streams to the nodes they ask for:
// the shared pair of scripts/test-services.sh (PIPEWIRE_RUNTIME_DIR), or a
// pair of a test's own on a given session bus, from the script's command
// lines. Also video nodes on it: the pictures a screen cast hands over.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Support/BackgroundProcess.h"
#include "Support/TempDir.h"

namespace ruvel::test {

// Where a PipeWire server listens.
struct PipeWireSocket {
    std::filesystem::path path;

    // A new connection, for a client to take over; -1 on failure.
    int connect() const;
};

// The script's shared server; none outside it.
std::optional<PipeWireSocket> sharedPipeWire();

class PipeWireServer {
public:
    // Starts both and waits up to 10 s until WirePlumber has joined; when
    // they do not come up, running() is false and failure() tells why.
    explicit PipeWireServer(const std::string& busAddress);

    bool running() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    PipeWireSocket socket() const { return {folder_ / "pipewire-0"}; }

private:
    TempDir folder_;
    std::unique_ptr<BackgroundProcess> pipewire_;
    std::unique_ptr<BackgroundProcess> wireplumber_;
    std::string failure_;
};

// A video source node: BGRx pictures of one colour, 15 a second, driven by
// its own timer until destroyed.
class VideoNode {
public:
    VideoNode(const PipeWireSocket& server, int width, int height, std::uint32_t rgb);
    ~VideoNode();
    VideoNode(const VideoNode&) = delete;
    VideoNode& operator=(const VideoNode&) = delete;

    // Its node id once it is there (up to 10 s), else 0.
    std::uint32_t id();
    // Pictures sent so far.
    std::uint64_t sent() const;
    // Removes the node from the server.
    void destroy();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace ruvel::test
