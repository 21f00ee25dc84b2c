#pragma once
// A ScribeClient over the real transport against the fake ElevenLabs service,
// with the transport's requests kept and the retry waits recorded instead of
// slept (`onWait` runs in their place), and a folder for audio files.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "Scribe/ScribeClient.h"
#include "Support/FakeElevenLabs.h"
#include "Support/RecordingTransport.h"
#include "Support/TempDir.h"

namespace ruvel::test {

class ScribeFixture : public testing::Test {
protected:
    // Looks like a real key so that a leak would be found by its text.
    static constexpr const char* keyText = "sk_fake0123456789abcdefSECRET";

    ScribeClient client(std::string base) {
        return {std::move(base),
                APIKey::parsing(keyText),
                transport,
                ScribeClient::retryPolicy,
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
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    TempDir folder;
    std::mutex mutex;
    std::vector<Duration> waits;
    std::function<void()> onWait;  // runs in place of each retry wait
};

}  // namespace ruvel::test
