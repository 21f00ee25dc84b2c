#pragma once
// A Plaud client of the fake service over the real libcurl transport,
// without spacing or retry waits, and a temporary archive in UTC.

#include <memory>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "HTTP/CurlTransport.h"
#include "Plaud/PlaudClient.h"
#include "Support/FakePlaud.h"
#include "Support/TempDir.h"

namespace ruvel::test {

struct SyncFixture {
    // 2023-11-14T22:13:20Z
    static constexpr std::int64_t nowSeconds = 1'700'000'000;
    static constexpr const char* start = "2024-03-05T14:07:09Z";

    // One recording as the fake service offers it.
    struct Remote {
        explicit Remote(std::string recordingID) : id(std::move(recordingID)) {}

        std::string id;
        std::string startAt = start;
        std::uint64_t duration = 60'000;
        std::optional<std::string> audioName;  // the storage name; none: no link yet
        FakePlaud::Audio audio{};
    };

    FakePlaud plaud;
    TempDir dir;
    CurlTransport api = CurlTransport::api(dir.path());
    CurlTransport storage = CurlTransport::storage(dir.path());
    Archive archive{dir / "Plaud", TimeZone::utc()};

    Timestamp now() const { return Timestamp(nowSeconds, 0); }
    TokenStore store() const { return TokenStore(dir / "app" / "tokens.json"); }
    // Obtained a minute ago: not due for a refresh.
    TokenSet freshTokens() const { return {"access-1", "refresh-1", "bearer", (nowSeconds - 60) * 1000}; }

    static PlaudClient::Options options(Timestamp now) {
        return {Duration::milliseconds(0), RetryPolicy::immediate, Sleeper::none(), LinkPolicy::allowAny, true,
                WallClock::fixed(now)};
    }
    std::unique_ptr<PlaudClient> client() {
        return std::make_unique<PlaudClient>(plaud.apiBase(), store(), freshTokens(), api, storage, options(now()));
    }

    // Lists exactly these recordings, with their details and audio.
    void publish(const std::vector<Remote>& remotes) {
        std::vector<std::string> items;
        for (const auto& remote : remotes) {
            items.push_back(FakePlaud::recording(remote.id, remote.startAt, remote.duration));
            std::optional<std::string> link;
            if (remote.audioName) {
                link = plaud.audioLink(*remote.audioName);
                plaud.setAudio(*remote.audioName, remote.audio);
            }
            plaud.setDetail(remote.id, FakePlaud::detail(remote.id, link, remote.startAt, remote.duration));
        }
        plaud.setRecordings(std::move(items));
    }

    // The listed summary of a published recording.
    static RecordingSummary summary(const Remote& remote) {
        return decodeRecord<RecordingSummary>(FakePlaud::recording(remote.id, remote.startAt, remote.duration));
    }

    std::size_t downloads() const {
        std::size_t count = 0;
        for (const auto& request : plaud.requests()) count += request.path().rfind(FakePlaud::storagePath, 0) == 0;
        return count;
    }
    std::size_t detailRequests(const std::string& id) const {
        return plaud.requests("GET", std::string(FakePlaud::filesPath) + id).size();
    }
};

}  // namespace ruvel::test
