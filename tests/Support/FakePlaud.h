#pragma once
// A fake Plaud service on the scripted server, shared by every test that
// talks to Plaud: the developer API (current user, list pages cut by "page"
// and "page_size", details, revoke), both token endpoints and a storage path
// for audio, answering from scripted state and recording every request; and
// the authorisation page, which sends the browser straight back to the
// request's redirect_uri with a code and the request's state.
// The API accepts one access token; a refresh answered 200 makes the tokens
// it handed out the accepted ones. Replies queued for a route go first.
// Thread-safe.
//
//   test::FakePlaud plaud;
//   plaud.setRecordings({test::FakePlaud::recording("r1")});
//   plaud.enqueue("GET", test::FakePlaud::userPath, test::ScriptedReply::answer(401));
//   ... a client with plaud.apiBase() ...
//   plaud.requests("GET", test::FakePlaud::filesPath).size() == 1

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Support/ScriptedServer.h"

namespace ruvel::test {

class FakePlaud {
public:
    static constexpr std::string_view userPath = "/open/third-party/users/current";
    static constexpr std::string_view filesPath = "/open/third-party/files/";
    static constexpr std::string_view revokePath = "/open/third-party/users/current/revoke";
    static constexpr std::string_view tokenPath = "/oauth/third-party/access-token";
    static constexpr std::string_view refreshPath = "/oauth/third-party/access-token/refresh";
    static constexpr std::string_view storagePath = "/storage/";
    static constexpr std::string_view authorizePath = "/oauth/authorize";
    // The code the authorisation page hands out; the token endpoint takes any.
    static constexpr std::string_view authorizationCode = "fake-authorization-code";

    struct Audio {
        std::string body;
        // Sent as given ("ETag", "Content-Type", "Content-Encoding", even a
        // "Content-Length"); the server adds the length when none is given.
        std::vector<std::pair<std::string, std::string>> headers;
        int status = 200;
        // When not 0, the body goes out in pieces of this size with `pause` between them.
        std::size_t piece = 0;
        std::chrono::milliseconds pause{0};
    };

    FakePlaud();

    // "http://127.0.0.1:<port>", without a trailing "/".
    std::string apiBase() const;
    // The storage link of an audio file set with setAudio.
    std::string audioLink(const std::string& name) const;
    // The authorisation page, to be used as the sign-in page (RUVEL_AUTH_URL).
    std::string authURL() const { return server_.url(std::string(authorizePath)); }

    // The access token the API accepts as "Bearer <token>"; any other gets 401.
    void acceptAccessToken(std::string token);
    // What both token endpoints answer with next (200 with these tokens).
    void issueTokens(std::string access, std::string refresh);

    void setUser(std::string body);
    // The whole listing, one JSON object text per recording.
    void setRecordings(std::vector<std::string> items);
    // The answer's body for one recording's detail; unknown ids get 404.
    void setDetail(const std::string& id, std::string body);
    void setAudio(const std::string& name, Audio audio);
    // The next `times` downloads of the audio are refused as an expired link would be (403).
    void expireAudioLink(const std::string& name, int times = 1);
    // A reply for the next request to `path` (query ignored), before the route's own answer.
    void enqueue(std::string method, std::string_view path, ScriptedReply reply);

    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    // The requests to one path, the query ignored.
    std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        return server_.waitForRequests(count, limit);
    }

    // A list item and a detail body as the service writes them.
    static std::string recording(const std::string& id, const std::string& startAt = "2024-03-05T14:07:09Z",
                                 std::uint64_t duration = 60'000);
    static std::string detail(const std::string& id, const std::optional<std::string>& link,
                              const std::string& startAt = "2024-03-05T14:07:09Z", std::uint64_t duration = 60'000);

private:
    ScriptedReply route(const RecordedRequest& request);
    ScriptedReply listPage(const std::string& query) const;
    ScriptedReply tokens();
    static ScriptedReply authorize(const std::string& query);
    bool authorized(const RecordedRequest& request) const;

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::deque<ScriptedReply>> queued_;
    std::string acceptedToken_ = "access-1";
    std::pair<std::string, std::string> issued_{"access-2", "refresh-2"};
    std::string user_ = R"({"id":"user-1","nickname":"Ann"})";
    std::vector<std::string> recordings_;
    std::map<std::string, std::string> details_;
    std::map<std::string, Audio> audio_;
    // Last: its threads stop before the state above goes away.
    ScriptedServer server_;
};

}  // namespace ruvel::test
