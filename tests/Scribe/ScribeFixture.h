#pragma once
// A ScribeClient over the real transport against the fake ElevenLabs service,
// with the transport's requests kept and the retry waits recorded instead of
// slept, and a folder for audio files.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "HTTP/CurlTransport.h"
#include "Scribe/ScribeClient.h"
#include "Support/FakeElevenLabs.h"
#include "Support/TempDir.h"

namespace ruvel::test {

// The real transport; keeps every request handed to it and runs `hook` first
// (a test's way to change the world between attempts).
class KeepingTransport : public Transport {
public:
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
        std::function<void(const HTTPRequest&)> hook;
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
    void setHook(std::function<void(const HTTPRequest&)> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

private:
    TempDir uploads_;
    CurlTransport curl_ = CurlTransport::upload(uploads_.path());
    mutable std::mutex mutex_;
    std::vector<HTTPRequest> sent_;
    std::function<void(const HTTPRequest&)> hook_;
};

class ScribeFixture : public testing::Test {
protected:
    // Looks like a real key so that a leak would be found by its text.
    static constexpr const char* keyText = "sk_fake0123456789abcdefSECRET";

    ScribeClient client(std::string base) {
        return {std::move(base), APIKey::parsing(keyText), transport, ScribeClient::retryPolicy,
                Sleeper{[this](Duration wait, std::stop_token) {
                    std::function<void()> hook;
                    {
                        std::lock_guard lock(mutex);
                        waits.push_back(wait);
                        hook = onWait;
                    }
                    if (hook) hook();
                }},
                ScribeClient::uploadTimeout};
    }
    ScribeClient client() { return client(fake.base()); }

    std::filesystem::path audio(const std::string& name, const std::string& content = "OggS audio bytes") {
        auto path = folder / name;
        writeFile(path, content);
        return path;
    }

    std::vector<Duration> recordedWaits() {
        std::lock_guard lock(mutex);
        return waits;
    }

    FakeElevenLabs fake;
    std::shared_ptr<KeepingTransport> transport = std::make_shared<KeepingTransport>();
    TempDir folder;
    std::mutex mutex;
    std::vector<Duration> waits;
    std::function<void()> onWait;  // runs in place of each retry wait
};

}  // namespace ruvel::test
