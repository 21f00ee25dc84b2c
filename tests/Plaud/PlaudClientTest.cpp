/*
 * Runs a real client over HTTP against a fake service and checks what was sent, what was thrown,
 * how long the client slept and what the token file holds. Replies queued with enqueue are served
 * before the fake's normal answers, so a test scripts the failures it needs and lets later sends
 * succeed. The wall clock stands still, which makes token ages exact. The monotonic clock moves
 * only through the sleeper or advance, which makes the recorded waits exact. Tests that don't look
 * at spacing often pass a zero delay.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "Base/Log.h"
#include "Plaud/Base64URL.h"
#include "PlaudClientFixture.h"
#include "Support/LogCapture.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using test::FakePlaud;
using test::LogCapture;
using test::ScriptedReply;
using test::thrown;

// GoogleTest builds a new object for each test, so the fake service, the folder, the clock and the
// list of waits start fresh and no test depends on the order in which they run.
class PlaudClientTest : public ::testing::Test, public test::PlaudClientFixture {};

// Builds list items with the IDs prefix0 up to prefix(count - 1), without padding: numbered("a",
// 3) gives a0, a1 and a2. Other tests rely on these exact IDs.
std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i) items.push_back(FakePlaud::recording(prefix + std::to_string(i)));
    return items;
}

std::vector<std::string> idsOf(const std::vector<RecordingSummary>& recordings) {
    std::vector<std::string> ids;
    for (const auto& r : recordings) ids.push_back(r.id);
    return ids;
}

TEST_F(PlaudClientTest, CurrentUserSendsTheAPIHeaders) {
    auto c = client();
    EXPECT_EQ(c->currentUser(), (PlaudUser{"user-1", "Ann"}));
    auto requests = plaud.requests("GET", FakePlaud::userPath);
    ASSERT_EQ(requests.size(), 1u);
    // Keeps just the headers the client sets itself, since the HTTP library adds others such as
    // Host. The comparison below covers their order and the spelling of their names too.
    std::vector<HTTPHeaders::Field> ours;
    for (const auto& field : requests[0].headers) {
        if (field.name == "Authorization" || field.name == "Accept" || field.name == "User-Agent")
            ours.push_back(field);
    }
    EXPECT_EQ(ours, (std::vector<HTTPHeaders::Field>{{"Authorization", "Bearer access-1"},
                                                     {"Accept", "application/json"},
                                                     {"User-Agent", "ruvel/0.1.1"}}));
    EXPECT_TRUE(waits().empty()) << "the first call of a client never waits";
}

TEST_F(PlaudClientTest, CallsAreSpacedFromWhenThePreviousWasLetThrough) {
    // On the monotonic clock: the first call passes at 0 ms. The second waits 250 and passes at
    // 250. After the advance it is 350, so the third waits 150 and passes at 500. At 900 the
    // fourth is 400 ms behind the third and goes straight through.
    auto c = client();
    c->currentUser();
    c->currentUser();  // no time has passed: the whole delay
    advance(Duration::milliseconds(100));
    c->currentUser();  // 100 ms have passed: the rest
    advance(Duration::milliseconds(400));
    c->currentUser();  // more than the delay: no wait
    EXPECT_EQ(waits(), (std::vector<Duration>{Duration::milliseconds(250), Duration::milliseconds(150)}));

    // The retries of one call share its slot.
    plaud.enqueue("GET", FakePlaud::userPath, ScriptedReply::answer(503));
    // A second is more than the delay, so the spacing adds no wait here and the third entry must
    // come from the retry after the 503.
    advance(Duration::seconds(1));
    c->currentUser();
    auto all = waits();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_LT(all[2], Duration::milliseconds(3)) << "only the retry policy's wait";
}

TEST_F(PlaudClientTest, RejectedAccessTokenIsRefreshedOnce) {
    LogCapture capture;
    plaud.enqueue("GET", FakePlaud::userPath, ScriptedReply::answer(401, "", {{"x-request-id", "rid-1"}}));
    auto c = client();
    EXPECT_EQ(c->currentUser().id, "user-1");

    EXPECT_EQ(plaud.requests("GET", FakePlaud::userPath).size(), 2u);
    EXPECT_EQ(plaud.requests("POST", FakePlaud::refreshPath).size(), 1u);
    // Index 1 is the send after the refresh. It must carry the new access token, because repeating
    // the request with the old header would be rejected again.
    EXPECT_EQ(plaud.requests("GET", FakePlaud::userPath)[1].headers.value("Authorization"), "Bearer access-2");
    EXPECT_EQ(capture.lines("plaud"),
              (std::vector<std::string>{"access token rejected, refreshing (request id rid-1)"}));
    EXPECT_EQ(capture.lines("auth"), (std::vector<std::string>{"tokens refreshed"}));
    // The new set is on disk and in memory, obtained at the clock's now.
    const TokenSet refreshed{"access-2", "refresh-2", "bearer", nowSeconds * 1000};
    EXPECT_EQ(c->tokens(), refreshed);
    EXPECT_EQ(store().load(), refreshed);
    // The send again and the refresh are spaced anew.
    EXPECT_EQ(waits(), (std::vector<Duration>{Duration::milliseconds(250), Duration::milliseconds(250)}));
    // Looks through the captured lines of all categories, since the new refresh token must not
    // reach any log.
    for (const auto& line : capture.lines()) EXPECT_EQ(line.find("refresh-2"), std::string::npos);
}

TEST_F(PlaudClientTest, SecondRejectionFailsAsUnauthorized) {
    LogCapture capture;
    // One 401 answers the first send and the other the send after the refresh. The first has no
    // request ID, which the log shows as "-", while the error carries rid-2 from the second. A
    // single refresh per call keeps a server that rejects every token from causing an endless
    // loop.
    plaud.enqueue("GET", FakePlaud::userPath, ScriptedReply::answer(401));
    plaud.enqueue("GET", FakePlaud::userPath, ScriptedReply::answer(401, "", {{"x-request-id", "rid-2"}}));
    auto c = client();
    auto error = thrown<PlaudError>([&] { c->currentUser(); });
    EXPECT_EQ(error, PlaudError::unauthorized("rid-2"));
    EXPECT_EQ(error->description(), "access token rejected (HTTP 401) (request id rid-2)");
    EXPECT_EQ(plaud.requests("GET", FakePlaud::userPath).size(), 2u);
    EXPECT_EQ(plaud.requests("POST", FakePlaud::refreshPath).size(), 1u);
    EXPECT_EQ(capture.lines("plaud"), (std::vector<std::string>{"access token rejected, refreshing (request id -)"}));
}

TEST_F(PlaudClientTest, WithoutAutomaticRefresh) {
    // At 13 hours this set is past the 12-hour limit and would be due, so the false below comes
    // from the switched-off refresh and not from the age.
    TokenSet due{"access-1", "refresh-1", "bearer", (nowSeconds - 13 * 3600) * 1000};
    auto c = client(options(Duration::milliseconds(250), false), due);
    EXPECT_FALSE(c->ensureFresh(now()));
    // From here on the fake rejects access-1 itself, so the 401 needs no scripted reply.
    plaud.acceptAccessToken("other");
    EXPECT_EQ(thrown<PlaudError>([&] { c->currentUser(); }), PlaudError::unauthorized(std::nullopt));
    EXPECT_TRUE(plaud.requests("POST", FakePlaud::refreshPath).empty());
}

TEST_F(PlaudClientTest, EnsureFresh) {
    auto c = client();
    EXPECT_FALSE(c->ensureFresh(now()));
    EXPECT_TRUE(plaud.requests().empty());

    // Exactly 12 hours old with exactly 300 s left is not due.
    auto jwt = [](std::int64_t exp) { return "h." + base64URLEncode("{\"exp\":" + std::to_string(exp) + "}") + ".s"; };
    // 43,200 s are 12 hours. Both limits are met exactly, so a comparison that included the limit
    // on either side would send a refresh and fail this case.
    TokenSet boundary{jwt(nowSeconds + 300), "refresh-1", "bearer", (nowSeconds - 43'200) * 1000};
    EXPECT_FALSE(client(options(), boundary)->ensureFresh(now()));
    EXPECT_TRUE(plaud.requests().empty());

    // One second past 12 hours. This token carries no expiry of its own, so its age alone makes it
    // due.
    TokenSet old{"access-1", "refresh-1", "bearer", (nowSeconds - 43'201) * 1000};
    auto due = client(options(), old);
    EXPECT_TRUE(due->ensureFresh(now()));
    EXPECT_EQ(due->tokens().accessToken, "access-2");
    EXPECT_EQ(plaud.requests("POST", FakePlaud::refreshPath).size(), 1u);
}

TEST_F(PlaudClientTest, ExpiredRefreshTokenEndsTheSessionWithoutARequest) {
    // The file gets a different set from the one the client holds. The last check would therefore
    // notice both a deletion and an overwrite with the expired set.
    store().save(freshTokens());
    TokenSet expired{"access-1", "refresh-1", "bearer", (nowSeconds - 8 * 86'400) * 1000};
    auto c = client(options(), expired);
    EXPECT_EQ(thrown<PlaudError>([&] { c->ensureFresh(now()); }), PlaudError::notAuthenticated());
    EXPECT_TRUE(plaud.requests().empty());
    EXPECT_EQ(store().load(), freshTokens()) << "the file stays";
}

TEST_F(PlaudClientTest, RefusedRefreshDeletesTheTokenFile) {
    LogCapture capture;
    store().save(freshTokens());
    // The 400 must not be retried within the first refresh: a retry would use up the 403 that is
    // queued for the second one.
    plaud.enqueue("POST", FakePlaud::refreshPath, ScriptedReply::answer(400, R"({"detail":"busy"})"));
    plaud.enqueue("POST", FakePlaud::refreshPath, ScriptedReply::answer(403));
    auto c = client();
    // Another failure keeps the session.
    EXPECT_EQ(thrown<PlaudError>([&] { c->refresh(now()); }), PlaudError::status(400, "busy", std::nullopt));
    EXPECT_EQ(store().load(), freshTokens());

    // A 403 from the refresh path is not reported as a status. It ends the session: the file is
    // deleted, while the client's set in memory stays as it was.
    EXPECT_EQ(thrown<PlaudError>([&] { c->refresh(now()); }), PlaudError::notAuthenticated());
    EXPECT_EQ(store().load(), std::nullopt);
    EXPECT_EQ(c->tokens(), freshTokens());
    EXPECT_EQ(capture.lines("auth"), (std::vector<std::string>{"refresh rejected; session ended"}));
}

TEST_F(PlaudClientTest, UnwritableTokenFileFailsTheRefresh) {
    // The token file belongs in the folder "app". With a plain file of that name in the way, the
    // folder can't be made and saving fails after the service has already issued new tokens.
    test::writeFile(dir / "app", "a file where the folder goes");
    auto c = client();
    auto error = thrown<PlaudError>([&] { c->refresh(now()); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), PlaudError::Kind::io);
    EXPECT_EQ(error->description(), "i/o error: mkdir failed: File exists");
    // A set that could not be saved must not become the current one in memory.
    EXPECT_EQ(c->tokens(), freshTokens());
}

TEST_F(PlaudClientTest, ConcurrentRefreshesMakeOneRequest) {
    // The 300 ms of silence keep the first refresh in flight long enough for the second caller to
    // join it. A refresh called after the first had ended would send a request of its own.
    plaud.enqueue("POST", FakePlaud::refreshPath,
                  ScriptedReply::silence(
                      std::chrono::milliseconds(300),
                      ScriptedReply::answer(200, R"({"access_token":"access-9","refresh_token":"refresh-9"})")));
    auto c = client(options(Duration::zero()), freshTokens());
    // The latch lets both threads go together, so that thread start-up time doesn't separate the
    // two calls.
    std::latch start(2);
    // Sized before the threads start, and each thread writes just its own element, so no lock is
    // needed. The results are read after the joins.
    std::vector<std::optional<PlaudError>> failures(2);
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i) {
        callers.emplace_back([&, i] {
            start.arrive_and_wait();
            failures[i] = thrown<PlaudError>([&] { c->refresh(now()); });
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(failures[0], std::nullopt);
    EXPECT_EQ(failures[1], std::nullopt);
    EXPECT_EQ(plaud.requests("POST", FakePlaud::refreshPath).size(), 1u);
    EXPECT_EQ(c->tokens().accessToken, "access-9");
}

TEST_F(PlaudClientTest, ACancelledStarterDoesNotCancelTheRefresh) {
    plaud.enqueue("POST", FakePlaud::refreshPath,
                  ScriptedReply::silence(
                      std::chrono::milliseconds(400),
                      ScriptedReply::answer(200, R"({"access_token":"access-9","refresh_token":"refresh-9"})")));
    auto c = client(options(Duration::zero()), freshTokens());
    std::stop_source starterStop;
    bool starterCancelled = false;
    std::thread starter([&] {
        try {
            c->refresh(now(), starterStop.get_token());
        } catch (const Cancelled&) {
            starterCancelled = true;
        }
    });
    // Wait until the service has the request before stopping. A stop that came earlier could
    // cancel the starter before there was a refresh to outlive it.
    ASSERT_TRUE(plaud.waitForRequests(1));
    starterStop.request_stop();
    // The join comes before the flag is read, which is what lets it be a plain bool. The cancelled
    // caller must return without waiting for the answer, or the refresh would no longer be in
    // flight below.
    starter.join();
    EXPECT_TRUE(starterCancelled);
    // A second caller joins the refresh still in flight.
    c->refresh(now());
    EXPECT_EQ(c->tokens().accessToken, "access-9");
    EXPECT_EQ(plaud.requests("POST", FakePlaud::refreshPath).size(), 1u);
}

TEST_F(PlaudClientTest, ListingPages) {
    struct Case {
        const char* name;
        std::vector<std::string> items;
        std::size_t requests;
        std::size_t count;
    };
    std::vector<std::string> twoFullPages = numbered("a", 200);
    // A page with fewer than 100 items ends the listing, so a full page costs one more request:
    // 150 items take two (100, 50) and 200 take three (100, 100, 0).
    const std::vector<Case> cases = {
        {"empty first page", {}, 1, 0},
        {"short first page", numbered("a", 3), 1, 3},
        {"exactly one full page", numbered("a", 100), 2, 100},
        {"two full pages", twoFullPages, 3, 200},
        {"full then short", numbered("a", 150), 2, 150},
    };
    for (const auto& c : cases) {
        // A service for each case, so that its recorded requests start from none and can be
        // counted directly.
        test::FakePlaud service;
        service.setRecordings(c.items);
        PlaudClient listing(service.apiBase(), store(), freshTokens(), api, storage, options(Duration::zero()));
        EXPECT_EQ(listing.listAll().size(), c.count) << c.name;
        auto requests = service.requests("GET", FakePlaud::filesPath);
        ASSERT_EQ(requests.size(), c.requests) << c.name;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].target, "/open/third-party/files/?page=" + std::to_string(i + 1) + "&page_size=100");
        }
    }
}

TEST_F(PlaudClientTest, ListingKeepsFirstOccurrences) {
    // "b" twice on the first page, "a0" again on the second; the first page is full.
    std::vector<std::string> items = numbered("a", 98);
    // The 98 items and both "b" fill the first page with 100. Only 99 of them are distinct, so the
    // decision to ask for another page must count items as received; otherwise "c" would be
    // missed.
    items.push_back(FakePlaud::recording("b"));
    items.push_back(FakePlaud::recording("b", "2020-01-01T00:00:00Z"));
    items.push_back(FakePlaud::recording("c"));
    items.push_back(FakePlaud::recording("a0", "2021-01-01T00:00:00Z"));
    plaud.setRecordings(items);
    auto recordings = client()->listAll();
    std::vector<std::string> expected;
    for (int i = 0; i < 98; ++i) expected.push_back("a" + std::to_string(i));
    expected.insert(expected.end(), {"b", "c"});
    EXPECT_EQ(idsOf(recordings), expected);
    // The repeats carry other start times, so the time shows which occurrence was kept: index 98
    // is "b" and index 0 is "a0", both with the time of the first.
    EXPECT_EQ(recordings[98].startAt, parsePlaudTime("2024-03-05T14:07:09Z"));
    EXPECT_EQ(recordings[0].startAt, parsePlaudTime("2024-03-05T14:07:09Z"));
}

TEST_F(PlaudClientTest, InvalidIDsFailTheListingAndTheDetail) {
    // One character over the longest ID that is accepted, 128, which is checked after the loop.
    const std::string tooLong(129, 'a');
    for (std::string id : {std::string("a/b"), std::string("a.b"), std::string("a b"), std::string("\u00e9t\u00e9"),
                           tooLong, std::string("")}) {
        test::FakePlaud service;
        // A valid recording comes first: one bad ID fails the whole listing and is not skipped.
        service.setRecordings({FakePlaud::recording("ok"), FakePlaud::recording(id)});
        PlaudClient c(service.apiBase(), store(), freshTokens(), api, storage, options(Duration::zero()));
        auto error = thrown<PlaudError>([&] { c.listAll(); });
        EXPECT_EQ(error, PlaudError::parse("recording", "recording ID has unexpected characters", std::nullopt)) << id;
        EXPECT_EQ(error->description(), "unexpected recording response: recording ID has unexpected characters");
        EXPECT_EQ(thrown<PlaudError>([&] { c.detail(id); }), error) << id;
        // The one request is the listing's. The detail checks the ID before it goes into a URL
        // path, where "a/b" would name another resource.
        EXPECT_EQ(service.requests().size(), 1u) << "the detail sends nothing";
    }
    EXPECT_NO_THROW(validateRecordingID(std::string(128, 'Z')));
    EXPECT_NO_THROW(validateRecordingID("Az09-_"));
}

TEST_F(PlaudClientTest, Detail) {
    // For r1 the queued reply with the request ID answers the first call and this stored one the
    // second, which therefore has no ID. The stored detail for r2 names another recording and must
    // be refused. Nothing is stored for r3, which gives the 404.
    plaud.setDetail("r1", FakePlaud::detail("r1", "https://b.s3.amazonaws.com/r1.ogg"));
    plaud.setDetail("r2", FakePlaud::detail("other", std::nullopt));
    plaud.enqueue("GET", "/open/third-party/files/r1",
                  ScriptedReply::answer(200, FakePlaud::detail("r1", "https://b.s3.amazonaws.com/r1.ogg"),
                                        {{"request-id", "rq"}}));
    auto c = client();
    auto detail = c->detail("r1");
    EXPECT_EQ(detail.requestID, "rq");
    EXPECT_EQ(detail.detail.presignedURL, "https://b.s3.amazonaws.com/r1.ogg");
    EXPECT_EQ(c->detail("r1").requestID, std::nullopt);
    EXPECT_EQ(thrown<PlaudError>([&] { c->detail("r2"); }),
              PlaudError::parse("detail", "response is for a different recording", std::nullopt));
    EXPECT_EQ(thrown<PlaudError>([&] { c->detail("r3"); }), PlaudError::notFound(std::nullopt));
}

TEST_F(PlaudClientTest, AnswersThatFailTheCall) {
    auto c = client(options(Duration::zero()), freshTokens());
    // This user without an ID becomes the normal answer, but the queued "[]" is served first. An
    // array is well-formed JSON, yet it is reported as invalid because an object is expected at
    // the top.
    plaud.setUser(R"({"nickname":"x"})");
    plaud.enqueue("GET", FakePlaud::userPath, ScriptedReply::answer(200, "[]", {{"x-request-id", "u1"}}));
    EXPECT_EQ(thrown<PlaudError>([&] { c->currentUser(); }), PlaudError::parse("user", "invalid JSON", "u1"));
    EXPECT_EQ(thrown<PlaudError>([&] { c->currentUser(); }),
              PlaudError::parse("user", "missing field `id`", std::nullopt));

    plaud.setRecordings({R"({"id":"a","start_at":"2024-02-30 00:00:00","duration":1})"});
    EXPECT_EQ(thrown<PlaudError>([&] { c->listAll(); })->description(),
              "unexpected list response: invalid value at `data[0].start_at`");

    // The API is never followed elsewhere: a redirect is a failed status.
    plaud.enqueue("GET", FakePlaud::userPath,
                  ScriptedReply::answer(302, "", {{"Location", plaud.apiBase() + "/open/third-party/users/current"}}));
    // The Location leads to the fake's own user path, whose answer still lacks an ID. Had the
    // client followed it, the error would not be status 302.
    EXPECT_EQ(thrown<PlaudError>([&] { c->currentUser(); }), PlaudError::status(302, std::nullopt, std::nullopt));

    // The retry policy allows 3 retries, so one call uses up all four replies. Just the last has a
    // detail, and finding it in the error shows that the final answer is the one reported.
    plaud.enqueue("GET", FakePlaud::userPath, ScriptedReply::answer(429));
    plaud.enqueue("GET", FakePlaud::userPath, ScriptedReply::answer(429));
    plaud.enqueue("GET", FakePlaud::userPath, ScriptedReply::answer(429));
    plaud.enqueue("GET", FakePlaud::userPath, ScriptedReply::answer(429, R"({"detail":"slow down"})"));
    auto busy = thrown<PlaudError>([&] { c->currentUser(); });
    EXPECT_EQ(busy, PlaudError::status(429, "slow down", std::nullopt));
    EXPECT_EQ(busy->outcome(), Outcome::unavailable);

    PlaudClient badBase("not a base", store(), freshTokens(), api, storage, options());
    EXPECT_EQ(thrown<PlaudError>([&] { badBase.currentUser(); }), PlaudError::network("invalid request URL"));
}

TEST_F(PlaudClientTest, RevokeIsNeitherSpacedNorRefreshed) {
    auto c = client();
    // This call takes the slot at time 0 and the clock doesn't move, so a spaced revoke would have
    // to wait the full 250 ms.
    c->currentUser();
    c->revoke();
    auto revokes = plaud.requests("POST", FakePlaud::revokePath);
    ASSERT_EQ(revokes.size(), 1u);
    EXPECT_EQ(revokes[0].headers.value("Authorization"), "Bearer access-1");
    EXPECT_EQ(revokes[0].body, "");
    EXPECT_TRUE(waits().empty());

    // Automatic refresh is on for this client, yet a rejected revoke must fail at once: fetching
    // new tokens would defeat ending the session.
    plaud.acceptAccessToken("someone-else");
    EXPECT_EQ(thrown<PlaudError>([&] { c->revoke(); }), PlaudError::unauthorized(std::nullopt));
    EXPECT_TRUE(plaud.requests("POST", FakePlaud::refreshPath).empty());
}

}  // namespace
}  // namespace ruvel
