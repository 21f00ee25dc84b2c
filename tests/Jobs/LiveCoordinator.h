#pragma once
// The coordinator as the application builds it, in a temporary home: the
// configuration from the environment and settings.json, libcurl transports,
// the user's Trash under a temporary data folder, and the fake Plaud,
// ElevenLabs and local model services named by the RUVEL_*_API_BASE variables.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Config/SettingsStore.h"
#include "HTTP/CurlTransport.h"
#include "Jobs/CoordinatorFixture.h"
#include "Plaud/TokenStore.h"
#include "Support/FakeElevenLabs.h"
#include "Support/FakeModelServices.h"
#include "Support/FakePlaud.h"
#include "Transcribe/TranscribeFixture.h"
#include "Transcribe/TranscribePass.h"

namespace ruvel::test {

class LiveCoordinator : public CoordinatorFixture {
protected:
    static constexpr std::string_view elevenLabsKey = "sk_end_to_end_0123";

    // One recording at Plaud, with its Ogg audio.
    struct Remote {
        std::string id;
        std::string startAt;
        std::string audio = text(oggOpusOf(3));
    };

    FakePlaud plaud;
    FakeElevenLabs elevenLabs;
    FakeLocalServer local;
    const std::filesystem::path home = temp / "home";
    const std::filesystem::path archiveRoot = home / "Plaud";
    const std::filesystem::path trash = temp / "data" / "Trash";

    LiveCoordinator() { elevenLabs.requireKey(std::string(elevenLabsKey)); }

    // Writes settings.json (local cleanup and summary model) and loads the configuration.
    Config config(const std::function<void(Settings&)>& change = {}) const {
        Settings settings;
        settings.dataDir = archiveRoot.string();
        settings.requestDelayMs = 0;
        settings.processing.cleanupModel = ModelChoice{ModelProvider::local, "fake-local-7b"};
        settings.processing.summaryModel = ModelChoice{ModelProvider::local, "fake-local-7b"};
        if (change) change(settings);
        SettingsStore::write(settings, appFolder() / "settings.json", home);
        return Config::load(home, {{"HOME", home.string()},
                                   {"RUVEL_HOME", appFolder().string()},
                                   {"RUVEL_API_BASE", plaud.apiBase()},
                                   {"RUVEL_ELEVENLABS_API_BASE", elevenLabs.base()},
                                   {"ELEVEN_LABS_API_KEY", std::string(elevenLabsKey)},
                                   {"RUVEL_LOCAL_API_BASE", local.base()}});
    }

    SyncCoordinator::Dependencies deps() const {
        SyncCoordinator::Dependencies deps;
        deps.api = std::make_shared<CurlTransport>(CurlTransport::api(appFolder()));
        deps.storage = std::make_shared<CurlTransport>(CurlTransport::storage(appFolder()));
        deps.timeZone = TimeZone::utc();
        // The fake's audio links are loopback http; no spacing between requests.
        deps.clientOptions = {Duration(), RetryPolicy::immediate, Sleeper::none(), LinkPolicy::allowAny,
                              true,       WallClock::system()};
        deps.trash =
            Trash::system({{"XDG_DATA_HOME", (temp / "data").string()}, {"HOME", home.string()}}, TimeZone::utc());
        deps.canTranscribe = [](const Config& config) {
            return TranscribePass::forConfig(config, nullptr, nullptr, TimeZone::utc()).has_value();
        };
        return deps;
    }

    // Tokens obtained a minute ago: no refresh is due.
    static void signIn(const Config& config) {
        const std::int64_t now = WallClock::system().now().seconds();
        TokenStore(config.paths.tokens()).save({"access-1", "refresh-1", "bearer", (now - 60) * 1000});
    }

    // Lists exactly these recordings, with their details and audio.
    void publish(const std::vector<Remote>& remotes) {
        std::vector<std::string> items;
        for (const Remote& remote : remotes) {
            const std::string name = remote.id + ".ogg";
            items.push_back(FakePlaud::recording(remote.id, remote.startAt));
            plaud.setAudio(name, {remote.audio, {{"Content-Type", "audio/ogg"}}});
            plaud.setDetail(remote.id, FakePlaud::detail(remote.id, plaud.audioLink(name), remote.startAt));
        }
        plaud.setRecordings(std::move(items));
    }

    std::size_t downloads() const {
        std::size_t count = 0;
        for (const auto& request : plaud.requests()) count += request.path().rfind(FakePlaud::storagePath, 0) == 0;
        return count;
    }

    // What a channel holds now; a finished job has sent all it will send.
    template <class T>
    static std::vector<T> drain(Channel<T>& channel) {
        std::vector<T> values;
        while (auto value = channel.receive({}, std::chrono::milliseconds(0))) values.push_back(std::move(*value));
        return values;
    }
};

}  // namespace ruvel::test
