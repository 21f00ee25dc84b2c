#pragma once
// The real transport, keeping every request handed to it (time-out and body
// included) for tests that must see what never reaches the wire.

#include <mutex>
#include <vector>

#include "HTTP/CurlTransport.h"
#include "Support/TempDir.h"

namespace ruvel::test {

class RecordingTransport : public Transport {
public:
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
        {
            std::lock_guard lock(mutex_);
            sent_.push_back(request);
        }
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

private:
    TempDir uploads_;
    CurlTransport curl_ = CurlTransport::api(uploads_.path());
    mutable std::mutex mutex_;
    std::vector<HTTPRequest> sent_;
};

}  // namespace ruvel::test
