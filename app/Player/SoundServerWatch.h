#pragma once
// Qt 6.4's client of the sound server keeps, for the process, the first
// server it connected to: once that server is gone, a stream it opens has no
// device, and the decoder's audio thread writes through a null one (a
// crash), also once a new server runs. A connection of the process's own,
// made with Qt's at the first audio output, ends with that server.

#include <atomic>

struct pa_context;
struct pa_threaded_mainloop;

namespace ruvel::QtMediaEngine {

class SoundServerWatch {
public:
    SoundServerWatch();
    ~SoundServerWatch();
    SoundServerWatch(const SoundServerWatch&) = delete;
    SoundServerWatch& operator=(const SoundServerWatch&) = delete;

    // Whether the server Qt's client connected to is gone.
    bool gone() const { return gone_; }

private:
    static void stateChanged(pa_context* context, void* watch);

    std::atomic<bool> gone_ = false;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// Made with the first audio output of the process, as Qt's client is.
const SoundServerWatch& soundServer();

}  // namespace ruvel::QtMediaEngine
