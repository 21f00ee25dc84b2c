/*
 * Runs the account calls of the ElevenLabs client against a fake server: reading the balance,
 * deleting transcripts, checking a key and listing models. Tests queue replies per route before
 * the call that uses them, then check the result, the requests that arrived and the log lines.
 * Three layers are covered: the plain client, ElevenLabsAccount, which turns failures into log
 * lines, and ElevenLabsClient, which turns a refused key into a ModelError. Cancellation and
 * transport errors are thrown from a hook on the transport, before a request leaves.
 */
#include <gtest/gtest.h>

#include "HTTP/TransportError.h"
#include "Models/ModelCatalog.h"
#include "Models/ModelError.h"
#include "Scribe/ElevenLabsAccount.h"
#include "Scribe/ElevenLabsClient.h"
#include "Scribe/ScribeError.h"
#include "ScribeFixture.h"
#include "Support/LogCapture.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using test::FakeElevenLabs;
using test::ScriptedReply;
using test::thrown;
using Route = FakeElevenLabs::Route;
using std::nullopt;

Timestamp accountAt(const char* text) { return *Timestamp::fromRFC3339(text); }

const Timestamp accountNow = accountAt("2025-03-20T12:00:00Z");
const Timestamp reset = accountAt("2025-03-31T10:00:00Z");
const Timestamp periodStart = accountAt("2025-02-28T10:00:00Z");

// The request id travels as a header, not in the body, so a log line can name it even when the
// body is unreadable.
ScriptedReply json(int status, std::string body, std::string requestID = "req-1") {
    return ScriptedReply::answer(status, std::move(body),
                                 {{"Content-Type", "application/json"}, {"x-request-id", requestID}});
}

class ScribeAccountTest : public test::ScribeFixture {
protected:
    // 100,000 credits with 25,000 used, resetting at the end of March.
    void anAccount(std::uint64_t used = 25'000) {
        // Queues one reply only, so each further balance or key check needs its own call.
        fake.enqueue(Route::subscription,
                     json(200, FakeElevenLabs::subscriptionAnswer(used, 100'000, reset.seconds())));
    }
    // 1,000 credits for 60 minutes this period (and some before it, which does not count).
    void usageOfThePeriod() {
        const std::int64_t start = periodStart.milliseconds();
        // Both replies wait on the same route and are used in order, so credits must be queued
        // before minutes. If the earlier bucket were counted, 10,000 credits over 360 minutes
        // would give 45 hours instead of 75.
        fake.enqueue(Route::usage, json(200, FakeElevenLabs::usageAnswer({start - 3'600'000, start}, {9000, 1000})));
        fake.enqueue(Route::usage, json(200, FakeElevenLabs::usageAnswer({start - 3'600'000, start}, {300, 60})));
    }
    // Cancels the job as soon as a request for `path` is about to be sent.
    void cancelAt(std::string path) {
        // Matches any part of the URL, so a query piece such as "metric=credits" can tell apart
        // the two usage calls, which share one path.
        transport->setHook([path](const HTTPRequest& request) {
            if (request.url.find(path) != std::string::npos) throw Cancelled();
        });
    }

    test::LogCapture log;
};

TEST_F(ScribeAccountTest, TheBalanceComesFromTheSubscriptionAndThePeriodsUsage) {
    anAccount();
    usageOfThePeriod();

    Balance balance = client().balance(accountNow);

    EXPECT_NEAR(balance.hours, 75.0, 1e-9);
    EXPECT_TRUE(balance.usageKnown);
    EXPECT_EQ(balance.periodStart, periodStart);
    auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].target, "/v1/user/subscription");
    // Both limits are sent in milliseconds, despite the "unix" in their names. The range runs from
    // the start of the period to now, not to the reset.
    const std::string range = "start_unix=" + std::to_string(periodStart.milliseconds()) +
                              "&end_unix=" + std::to_string(accountNow.milliseconds()) + "&breakdown_type=product_type";
    EXPECT_EQ(sent[1].target, "/v1/usage/character-stats?" + range + "&metric=credits&aggregation_interval=hour");
    EXPECT_EQ(sent[2].target, "/v1/usage/character-stats?" + range + "&metric=minutes_used&aggregation_interval=hour");
    EXPECT_TRUE(log.lines("scribe").empty());
}

TEST_F(ScribeAccountTest, AFailedUsageCallLeavesTheEstimateToTheSubscription) {
    struct Case {
        const char* name;
        std::vector<ScriptedReply> usage;  // credits, then minutes
        std::string line;
    };
    // A well-formed answer with no data, so the call it belongs to succeeds and the failure in a
    // row comes from the other one.
    const std::string minutes = FakeElevenLabs::usageAnswer({}, {});
    // A status is shown only when the status itself was the failure: a 200 with an unreadable body
    // logs "-" but keeps its request id. Without a code in the body, the code is "http_" and the
    // status.
    const Case cases[] = {
        {"credits refused",
         {json(401, FakeElevenLabs::errorAnswer("invalid_api_key"), "u-1"), json(200, minutes)},
         "usage endpoint failed (status 401, code invalid_api_key, request id u-1); estimating from the subscription "
         "alone"},
        {"both fail: the credits failure is told",
         {json(403, "{}", "u-2"), json(200, "not json", "u-3")},
         "usage endpoint failed (status 403, code http_403, request id u-2); estimating from the subscription alone"},
        {"minutes unreadable",
         {json(200, minutes), json(200, R"({"time":"x"})", "u-4")},
         "usage endpoint failed (status -, code unexpected_response, request id u-4); estimating from the subscription "
         "alone"},
    };
    for (const auto& c : cases) {
        // A capture for each row, so that its lines can be compared whole without those of earlier
        // rows.
        test::LogCapture lines;
        anAccount();
        for (const auto& reply : c.usage) fake.enqueue(Route::usage, reply);
        // The fake keeps its requests across the rows, so only the difference belongs to this one.
        const std::size_t before = fake.requests().size();

        Balance balance = client().balance(accountNow);

        // With either usage call failing, the default rate of 16.7 credits a minute applies to the
        // 75,000 credits left, even where the other call succeeded.
        EXPECT_NEAR(balance.hours, 75'000 / 16.7 / 60, 1e-9) << c.name;
        EXPECT_NEAR(balance.hours, 74.85, 0.01);
        EXPECT_FALSE(balance.usageKnown);
        EXPECT_EQ(fake.requests().size() - before, 3u)
            << c.name << ": the minutes call is made whatever the first gave";
        EXPECT_EQ(lines.lines("scribe"), std::vector<std::string>{c.line}) << c.name;
    }
}

TEST_F(ScribeAccountTest, AnAccountBeyondItsLimitHasNoHoursLeft) {
    // 150,000 used of 100,000: usage is known and gives a rate, yet the remainder stops at 0 and
    // so do the hours.
    anAccount(150'000);
    usageOfThePeriod();
    Balance balance = client().balance(accountNow);
    EXPECT_EQ(balance.remainingCredits, 0);
    EXPECT_EQ(balance.hours, 0);
}

TEST_F(ScribeAccountTest, TheBalanceFailsWithTheSubscriptionAndPassesCancellationOn) {
    fake.enqueue(Route::subscription, json(402, FakeElevenLabs::errorAnswer("quota_exceeded")));
    auto error = thrown<ScribeError>([&] { client().balance(accountNow); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorClass(), ScribeError::Class::quota);
    // The subscription is read first and its failure ends the call, so no usage request follows.
    EXPECT_EQ(fake.requests().size(), 1u);

    anAccount();
    cancelAt("metric=credits");
    // Cancellation during a usage call must get through, although any other failure there is
    // absorbed into an estimate. The empty log below shows it was not reported as a usage failure
    // either.
    EXPECT_THROW(client().balance(accountNow), Cancelled);
    EXPECT_TRUE(log.lines("scribe").empty());
}

TEST_F(ScribeAccountTest, ReadingTheBalanceStoresASnapshot) {
    anAccount();
    usageOfThePeriod();
    TranscriptionState state;
    // Set beforehand to show that storing a new balance does not reset the warning flag.
    state.lowCreditWarned = true;

    auto snapshot = ElevenLabsAccount(client()).readBalance(state, accountNow, {});

    ASSERT_TRUE(snapshot);
    // The hours are compared with themselves here, so this line really tests the check time and
    // the reset; the next one tests the hours with a tolerance.
    EXPECT_EQ(*snapshot, (BalanceSnapshot{snapshot->hours, accountNow, reset}));
    EXPECT_NEAR(snapshot->hours, 75.0, 1e-9);
    EXPECT_EQ(state.balance, snapshot);
    EXPECT_TRUE(state.lowCreditWarned);
    EXPECT_EQ(log.lines("transcribe"), std::vector<std::string>{"balance read: 75.0 hours (usage known: true)"});
}

TEST_F(ScribeAccountTest, ABalanceThatCannotBeReadKeepsTheLastSnapshot) {
    const BalanceSnapshot previous{12.5, accountAt("2025-03-01T00:00:00Z"), reset};
    TranscriptionState state;
    state.balance = previous;
    fake.enqueue(Route::subscription, json(401, FakeElevenLabs::errorAnswer("invalid_api_key"), "s-9"));

    // A failure comes back as nullopt and a log line, not as an exception, and the snapshot in the
    // state stays as it was.
    EXPECT_EQ(ElevenLabsAccount(client()).readBalance(state, accountNow, {}), nullopt);
    EXPECT_EQ(state.balance, previous);
    EXPECT_EQ(log.lines("transcribe"),
              std::vector<std::string>{
                  "cannot read the ElevenLabs balance (status 401, code invalid_api_key, request id s-9)"});

    // Nothing listens there: a network failure has no status or request id.
    EXPECT_EQ(ElevenLabsAccount(client("http://127.0.0.1:1")).readBalance(state, accountNow, {}), nullopt);
    EXPECT_EQ(log.lines("transcribe").back(),
              "cannot read the ElevenLabs balance (status -, code network_error, request id -)");

    anAccount();
    cancelAt("metric=minutes_used");
    // The cut comes at the last of the three requests, after the subscription has been read.
    // Cancellation is thrown on, and neither a partial balance nor a third log line may be left
    // behind.
    EXPECT_THROW(ElevenLabsAccount(client()).readBalance(state, accountNow, {}), Cancelled);
    EXPECT_EQ(state.balance, previous);
    EXPECT_EQ(log.lines("transcribe").size(), 2u);
}

TEST_F(ScribeAccountTest, DeletingATranscriptLogsAndNeverFails) {
    ElevenLabsAccount account(client());
    // No reply is queued for this one, so the fake's own answer stands for a successful deletion.
    account.deleteTranscript("tx-1", "rec-1", {});
    fake.enqueue(Route::deleteTranscript, json(404, FakeElevenLabs::errorAnswer("not_found"), "d-2"));
    account.deleteTranscript("tx-2", "rec-2", {});
    // The slash would change the request's path. The id is turned down before anything is sent,
    // which is why its log line has no status or request id.
    account.deleteTranscript("tx/3", "rec-3", {});
    cancelAt("/transcripts/tx-4");
    // Here even cancellation is swallowed and logged, with a dash for each detail, whereas
    // readBalance lets it through.
    account.deleteTranscript("tx-4", "rec-4", {});

    EXPECT_EQ(
        log.lines("transcribe"),
        (std::vector<std::string>{
            "rec-1: transcript deleted from ElevenLabs",
            "rec-2: cannot delete the transcript from ElevenLabs (status 404, code not_found, request id d-2)",
            "rec-3: cannot delete the transcript from ElevenLabs (status -, code unexpected_response, request id -)",
            "rec-4: cannot delete the transcript from ElevenLabs (status -, code -, request id -)",
        }));
    // Only tx-1 and tx-2 reached the server: tx/3 was never sent and tx-4 was stopped by the hook.
    EXPECT_EQ(fake.requests(Route::deleteTranscript).size(), 2u);
}

TEST_F(ScribeAccountTest, TheKeyCheckReadsTheSubscriptionAndADayOfUsage) {
    anAccount();
    fake.enqueue(Route::usage, json(200, FakeElevenLabs::usageAnswer({}, {})));
    auto check = client().checkKey(accountNow);
    EXPECT_EQ(check.subscription.characterLimit, 100'000u);
    EXPECT_EQ(check.usageRefusedCode, nullopt);
    // 86,400 seconds are one day, so the check asks for the last day of usage and not for the
    // whole period that a balance needs.
    const std::string dayBefore = std::to_string((accountNow - Duration::seconds(86'400)).milliseconds());
    EXPECT_EQ(fake.requests().back().target,
              "/v1/usage/character-stats?start_unix=" + dayBefore +
                  "&end_unix=" + std::to_string(accountNow.milliseconds()) +
                  "&breakdown_type=product_type&metric=credits&aggregation_interval=hour");

    anAccount();
    fake.enqueue(Route::usage, json(403, R"({"detail":{"status":"missing_permissions"}})"));
    // A refused usage call does not throw; it is handed back as a code beside the subscription.
    // The "missing_permissions" in this body is not taken as the code, which falls back to the
    // status.
    EXPECT_EQ(client().checkKey(accountNow).usageRefusedCode, "http_403");
}

TEST_F(ScribeAccountTest, TheProviderKeyCheckTreatsARefusedKeyLikeAnyProvidersKey) {
    // The provider's checkKey takes no time argument, so the clock is fixed here to keep the day
    // it asks for constant.
    ElevenLabsClient provider(client(), WallClock::fixed(accountNow));

    // The usage endpoint refusing the key only lowers the balance's precision.
    anAccount();
    fake.enqueue(Route::usage, json(401, FakeElevenLabs::errorAnswer("invalid_api_key")));
    provider.checkKey({});
    EXPECT_EQ(log.lines("scribe"),
              std::vector<std::string>{"the usage endpoint refused the key (code invalid_api_key); "
                                       "the balance relies on the subscription"});

    anAccount();
    provider.checkKey({});
    // The second check meets no refusal, so the count stays at the one line from the first.
    EXPECT_EQ(log.lines("scribe").size(), 1u);

    fake.enqueue(Route::subscription, json(401, FakeElevenLabs::errorAnswer("invalid_api_key"), "k-1"));
    auto refused = thrown<ModelError>([&] { provider.checkKey({}); });
    ASSERT_TRUE(refused);
    // A refusal by the subscription endpoint does fail the check, and the ModelError carries over
    // the status, code and request id.
    EXPECT_EQ(*refused,
              ModelError::api(ModelProvider::elevenlabs, 401, ModelError::Class::key, "invalid_api_key", "k-1"));
    EXPECT_EQ(refused->code(), "invalid_api_key");

    fake.enqueue(Route::subscription, json(403, "{}", "k-2"));
    refused = thrown<ModelError>([&] { provider.checkKey({}); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), "http_403");
    // A body without a code still counts as a refused key: the code is made from the status, and
    // the description gives the status and the request id.
    EXPECT_EQ(refused->description(), "ElevenLabs returned HTTP 403 (request id k-2)");

    // A quota answer is no refused key: it stays the ElevenLabs error.
    fake.enqueue(Route::subscription, json(402, "{}"));
    auto quota = thrown<ScribeError>([&] { provider.checkKey({}); });
    ASSERT_TRUE(quota);
    EXPECT_EQ(quota->errorClass(), ScribeError::Class::quota);

    transport->setHook(
        [](const HTTPRequest&) { throw TransportError(TransportError::Kind::timeout, "operation timed out"); });
    auto timedOut = thrown<ScribeError>([&] { provider.checkKey({}); });
    ASSERT_TRUE(timedOut);
    // A transport failure says nothing about the key, so it too stays a ScribeError and keeps the
    // transport's message.
    EXPECT_EQ(*timedOut, ScribeError::network("operation timed out", true));
}

TEST_F(ScribeAccountTest, TheProviderListsItsSpeechModelsWithoutARequest) {
    // No request could succeed with this base address, so the lists below have to come from the
    // built-in catalog.
    ElevenLabsClient provider(client("not a url"), WallClock::fixed(accountNow));
    EXPECT_EQ(provider.provider(), ModelProvider::elevenlabs);
    EXPECT_TRUE(provider.listModels(ModelCapability::text, {}).empty());
    EXPECT_EQ(provider.listModels(ModelCapability::speech, {}), ModelCatalog::elevenLabsSpeech());
    EXPECT_TRUE(transport->sent().empty());
}

}  // namespace
}  // namespace ruvel
