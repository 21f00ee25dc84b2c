#pragma once
// Turns a sink's volume up and down on a PulseAudio server, over and over,
// as fast as the server answers, from its making to its end: the server tells
// every client that follows its sinks of each change, as a desktop's does
// while a person turns the volume.

#include <atomic>
#include <stop_token>
#include <string>
#include <thread>

namespace ruvel::test {

class VolumeChurn {
public:
    VolumeChurn(std::string server, std::string sink = "nullsink");
    VolumeChurn(const VolumeChurn&) = delete;
    VolumeChurn& operator=(const VolumeChurn&) = delete;

    // How many changes the server has made so far.
    int changes() const { return changes_; }

private:
    void run(const std::stop_token& stop, const std::string& server, const std::string& sink);

    std::atomic<int> changes_ = 0;
    std::jthread thread_;
};

}  // namespace ruvel::test
