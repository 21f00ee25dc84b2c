#pragma once
// The real transport, keeping every request handed to it (time-out and body
// included) for tests that must see what never reaches the wire. A hook, when
// set, runs before each request goes out: a test's way to change the world
// between attempts or to make a failure happen that a real part cannot.

#include <functional>
#include <mutex>
#include <vector>

#include "HTTP/CurlTransport.h"
#include "Support/TempDir.h"

namespace ruvel::test {

class RecordingTransport : public Transport {
public:
    using Hook = std::function<void(const HTTPRequest&)>;

    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
        Hook hook;
        {
            std::lock_guard lock(mutex_);
            sent_.push_back(request);
            hook = hook_;
        }
        if (hook) hook(request);
        return curl_.send(request, std::move(stop));
    }
    using Transport::download;
    HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                          std::stop_token stop) override {
        return curl_.download(request, destination, std::move(stop));
    }

    std::vector<HTTPRequest> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    void setHook(Hook hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

private:
    TempDir uploads_;
    CurlTransport curl_ = CurlTransport::api(uploads_.path());
    mutable std::mutex mutex_;
    std::vector<HTTPRequest> sent_;
    Hook hook_;
};

}  // namespace ruvel::test
