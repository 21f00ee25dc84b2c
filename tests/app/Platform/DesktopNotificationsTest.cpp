/*
 * Drives DesktopNotifications against a fake notification server on a private session bus, so no
 * real desktop is touched. A test usually calls serve() and then make(), posts through deliver()
 * or finish(), and compares what the server recorded. In the other direction the server emits an
 * action, onResponse appends to responses, and runUntil() waits for it, since signals arrive
 * asynchronously. Several tests leave out the server or start it late to check how the centre
 * reports and logs its absence. The last test puts the centre inside AppServices instead of using
 * the fixture's own.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/DesktopNotifications.h"
#include "Shell/AppServices.h"
#include "Shell/GuiExecutor.h"
#include "Support/BusServiceThread.h"
#include "Support/FakeNotificationServer.h"
#include "Support/FakeSeams.h"
#include "Support/LogCapture.h"
#include "Support/PrivateBus.h"
#include "Support/RunUntil.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using Kind = NotificationKind;
using test::FakeNotificationServer;
using test::runUntil;

// Compared with whole log lines, so it has to match the logged text exactly.
constexpr const char* unavailableLine = "notifications unavailable: no notification service on the session bus";

// Turns a task with a value into the Task<void> that finish() accepts. The task is taken by value
// and so lives in the coroutine's frame, but result is a bare pointer: the optional behind it must
// outlive the coroutine.
template <class T>
Task<void> into(Task<T> task, std::optional<T>* result) {
    *result = co_await std::move(task);
}

// Members are destroyed in reverse order of declaration: centre goes before server, executor and
// session, so the bus it was connected to is still there while it is torn down.
class DesktopNotificationsTest : public testing::Test {
protected:
    test::LogCapture logs;
    test::PrivateBus session;
    QObject context;
    GuiExecutor executor{context};
    std::optional<FakeNotificationServer> server;
    std::unique_ptr<DesktopNotifications> centre;
    std::vector<NotificationResponse> responses;

    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its bus.
    void SetUp() override { ASSERT_TRUE(session.running()) << session.failure(); }

    // Calling it again destroys the previous server before the new one is built. The ASSERT leaves
    // only this helper; the calling test goes on.
    void serve(FakeNotificationServer::Script script = {}) {
        server.emplace(session.address(), std::move(script));
        ASSERT_EQ(server->failure(), "");
    }

    // The handler is set before activate(), so no response can arrive without one. A second call
    // replaces the centre and leaves references returned earlier dangling.
    DesktopNotifications& make(std::chrono::milliseconds deadline = DesktopNotifications::defaultDeadline) {
        centre = std::make_unique<DesktopNotifications>(session.connection(), deadline);
        centre->onResponse = [this](const NotificationResponse& response) { responses.push_back(response); };
        centre->activate();
        return *centre;
    }

    void deliver(const Kind& kind) { finish(centre->deliver(kind)); }

    // Runs the task on the executor and waits up to 30 s for its end. Running out of time records
    // a fatal failure but returns only from here, so callers must cope with a result that was
    // never written.
    void finish(Task<void> task) {
        auto handle = spawn(executor, std::move(task));
        ASSERT_TRUE(runUntil([&] { return handle.isDone(); }, 30s));
    }

    // A task that never finished leaves result empty and is read as denied. No test expects
    // denied, so a timeout cannot pass for allowed or unavailable.
    NotificationPermission permission() {
        std::optional<NotificationPermission> result;
        finish(into(centre->permission(), &result));
        return result.value_or(NotificationPermission::denied);
    }

    // The id the server gave the last notification.
    std::uint32_t lastID() const { return server->notifications().back().id; }

    // Counts lines equal to text, not lines containing it. Expecting 1 therefore also rules out a
    // message logged twice.
    std::size_t linesWith(std::string_view text) const {
        std::size_t count = 0;
        for (const std::string& line : logs.lines("app")) count += line == text ? 1 : 0;
        return count;
    }
};

TEST_F(DesktopNotificationsTest, EachCategoryCarriesItsButtonsAndHints) {
    serve();
    make();
    // The buttons are a flat list in the protocol's form, each key followed by its label.
    struct Case {
        NotificationCategory category;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {NotificationCategory::sessionExpired, {"net.tovan.ruvel.action.log-in", "Log in"}},
        {NotificationCategory::balanceLow, {}},
        {NotificationCategory::pausedQuota,
         {"net.tovan.ruvel.action.retry", "Retry", "net.tovan.ruvel.action.later", "Later"}},
        {NotificationCategory::pausedKey, {"net.tovan.ruvel.action.open", "Open Ruvel"}},
        {NotificationCategory::failed,
         {"net.tovan.ruvel.action.retry", "Retry", "net.tovan.ruvel.action.later", "Later"}},
        {NotificationCategory::cleanupStopped, {"net.tovan.ruvel.action.open", "Open Ruvel"}},
        {NotificationCategory::recordingEnded, {}},
    };
    // The expected actions start with the pair "default" and "", the click on the notification
    // itself, followed by the row's buttons. For pausedQuota that makes six strings, for
    // balanceLow just the two.
    for (const Case& row : cases) {
        const std::string identifier(notificationCategoryTable.toRaw(row.category));
        SCOPED_TRACE(identifier);
        finish(centre->deliver("id " + identifier, row.category, "A title <b>", "A body"));
        const FakeNotificationServer::Notification shown = server->notifications().back();
        std::vector<std::string> actions{"default", ""};
        actions.insert(actions.end(), row.buttons.begin(), row.buttons.end());
        EXPECT_EQ(shown.actions, actions);
        EXPECT_EQ(shown.hints, (std::map<std::string, std::string>{{"desktop-entry", "net.tovan.ruvel"},
                                                                   {"x-ruvel-category", identifier}}));
        EXPECT_EQ(shown.appName, "Ruvel");
        // Zero means a new notification. Each row posts under an identifier of its own, so none
        // replaces the one before.
        EXPECT_EQ(shown.replacesID, 0u);
        EXPECT_EQ(shown.icon, "");
        EXPECT_EQ(shown.summary, "A title <b>");
        EXPECT_EQ(shown.body, "A body");
        // In the notification protocol -1 leaves the time on screen to the server.
        EXPECT_EQ(shown.timeout, -1);
        EXPECT_EQ(linesWith("notification delivered: " + std::string(name(row.category))), 1u);
    }
    EXPECT_EQ(permission(), NotificationPermission::allowed);
    EXPECT_EQ(linesWith(unavailableLine), 0u);
}

// Both Failed kinds share one identifier although their values differ, 3 and 4, so the second
// posting names the first one's id. CleanupStopped differs by provider: the two providers'
// notifications stand side by side.
TEST_F(DesktopNotificationsTest, AnIdentifierPostedAgainReplacesItsNotification) {
    serve();
    make();
    const Kind failed{Kind::Failed{3}};
    deliver(failed);
    const std::uint32_t first = lastID();
    deliver(Kind{Kind::Failed{4}});
    EXPECT_EQ(server->notifications().back().replacesID, first);
    EXPECT_EQ(lastID(), first);

    const Kind anthropic{Kind::CleanupStopped{ModelProvider::anthropic, Pause::quota}};
    const Kind openrouter{Kind::CleanupStopped{ModelProvider::openrouter, Pause::quota}};
    deliver(anthropic);
    deliver(openrouter);
    const auto shown = server->notifications();
    // The fake records every posting, replacements too: two for Failed, then two for
    // CleanupStopped at indices 2 and 3.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[2].replacesID, 0u);
    EXPECT_EQ(shown[3].replacesID, 0u);
    EXPECT_NE(shown[2].id, shown[3].id);

    // Once the server closed it, the identifier starts afresh: the closing
    // comes before the server's answers to the next posting.
    server->close(first);
    deliver(failed);
    EXPECT_EQ(server->notifications().back().replacesID, 0u);
    // Neither replacing a notification nor having it closed by the server counts as an answer from
    // the user.
    EXPECT_TRUE(responses.empty());
}

TEST_F(DesktopNotificationsTest, AnEndedVideoHasNoButtons) {
    serve();
    make();
    deliver(Kind{Kind::VideoEnded{VideoEnd::lowDiskSpace}});
    EXPECT_EQ(server->notifications().back().actions, (std::vector<std::string>{"default", ""}));
    EXPECT_EQ(server->notifications().back().hints.at("x-ruvel-category"), "net.tovan.ruvel.category.recording-ended");
}

// Only the body is escaped, and only if the server announces body-markup; the summary stays as
// written in both passes. Text that already looks escaped is escaped again, "&amp;" becoming
// "&amp;amp;", so that the user reads the characters that were given.
TEST_F(DesktopNotificationsTest, ABodyShownAsMarkupKeepsItsText) {
    for (const bool markup : {false, true}) {
        SCOPED_TRACE(markup ? "body-markup" : "plain");
        server.reset();
        FakeNotificationServer::Script script;
        if (markup) script.capabilities.push_back("body-markup");
        serve(script);
        make();
        finish(centre->deliver("x", NotificationCategory::failed, "a < b & c", "a < b & c > d &amp;"));
        EXPECT_EQ(server->notifications().back().summary, "a < b & c");
        EXPECT_EQ(server->notifications().back().body,
                  markup ? "a &lt; b &amp; c &gt; d &amp;amp;" : "a < b & c > d &amp;");
    }
}

// "default" becomes Opened and a known key its action. An unknown key and an empty one both become
// Dismissed, which is why five signals give two dismissed lines in the log.
TEST_F(DesktopNotificationsTest, TheUsersAnswersBecomeResponses) {
    serve();
    make();
    deliver(Kind{Kind::Failed{1}});
    const std::uint32_t id = lastID();
    server->invokeAction(id, "default");
    server->invokeAction(id, "net.tovan.ruvel.action.retry");
    server->invokeAction(id, "net.tovan.ruvel.action.later");
    server->invokeAction(id, "net.tovan.ruvel.action.unknown");
    server->invokeAction(id, "");
    ASSERT_TRUE(runUntil([&] { return responses.size() == 5; }));
    EXPECT_EQ(responses, (std::vector<NotificationResponse>{{NotificationResponse::Opened{}},
                                                            {NotificationAction::retry},
                                                            {NotificationAction::later},
                                                            {NotificationResponse::Dismissed{}},
                                                            {NotificationResponse::Dismissed{}}}));
    EXPECT_EQ(linesWith("notification opened"), 1u);
    EXPECT_EQ(linesWith("notification action: net.tovan.ruvel.action.later"), 1u);
    EXPECT_EQ(linesWith("notification dismissed"), 2u);
}

TEST_F(DesktopNotificationsTest, AnswersMeantForOthersAreNotHeard) {
    serve();
    make();
    deliver(Kind{Kind::BalanceLow{1}});
    // Posted first and kept open, so that its answer can serve at the end as proof that the
    // earlier signals have been passed.
    const std::uint32_t marker = lastID();
    deliver(Kind{Kind::Failed{1}});
    const std::uint32_t id = lastID();
    // Another program's notification on the same server.
    server->invokeAction(id + 100, "default");
    // Someone who does not own the name, naming our id.
    test::BusServiceThread impostor(session.address());
    ASSERT_EQ(impostor.failure(), "");
    impostor.start();
    // The signal has the right path, interface, member and id; only its sender differs from the
    // owner of the service's name.
    impostor.run([&] {
        sd_bus_emit_signal(impostor.bus(), "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                           "ActionInvoked", "us", id, "net.tovan.ruvel.action.retry");
    });
    // A closing is no answer, and afterwards the id is no longer ours.
    server->close(id);
    server->invokeAction(id, "default");
    // The answer to our other notification comes after all of them; a
    // moment more lets a stray one show.
    server->invokeAction(marker, "default");
    ASSERT_TRUE(runUntil([&] { return !responses.empty(); }));
    // The condition never holds, so this simply waits out the 300 ms; the result is ignored on
    // purpose.
    runUntil([] { return false; }, 300ms);
    EXPECT_EQ(responses, std::vector<NotificationResponse>{{NotificationResponse::Opened{}}});
}

// Two permission questions and a posting each meet the missing server, yet the log holds the line
// once. Comparing the whole "app" log also shows that no delivery was claimed.
TEST_F(DesktopNotificationsTest, WithoutAServerNothingIsPostedAndOneLineSaysSo) {
    make();
    EXPECT_EQ(permission(), NotificationPermission::unavailable);
    std::optional<NotificationPermission> asked;
    finish(into(centre->requestAuthorization(), &asked));
    EXPECT_EQ(asked, NotificationPermission::unavailable);
    deliver(Kind{Kind::Failed{1}});
    ASSERT_TRUE(runUntil([&] { return linesWith(unavailableLine) == 1; }));
    EXPECT_EQ(logs.lines("app"), std::vector<std::string>{unavailableLine});
}

TEST_F(DesktopNotificationsTest, WithoutASessionBusTheCentreIsUnavailable) {
    // Built directly because make() would use the private bus. No onResponse is set, as no answer
    // can come without a bus.
    centre = std::make_unique<DesktopNotifications>(test::noBus());
    centre->activate();
    EXPECT_EQ(permission(), NotificationPermission::unavailable);
    deliver(Kind{Kind::Failed{1}});
    ASSERT_TRUE(runUntil([&] { return linesWith(unavailableLine) == 1; }));
    EXPECT_EQ(logs.lines("app").size(), 1u);
}

// The first answer, unavailable, must not be remembered: the same centre, activated before the
// server existed, has to find it, post to it and hear its signals.
TEST_F(DesktopNotificationsTest, AServerStartedLaterIsUsed) {
    make();
    EXPECT_EQ(permission(), NotificationPermission::unavailable);
    serve();
    EXPECT_EQ(permission(), NotificationPermission::allowed);
    deliver(Kind{Kind::SessionExpired{}});
    ASSERT_EQ(server->notifications().size(), 1u);
    server->invokeAction(lastID(), "net.tovan.ruvel.action.log-in");
    ASSERT_TRUE(runUntil([&] { return responses.size() == 1; }));
    EXPECT_EQ(responses[0], NotificationResponse{NotificationAction::logIn});
}

TEST_F(DesktopNotificationsTest, AServerThatNeverAnswersHoldsNothingBackButTheNextNotification) {
    serve({.answersNotify = false});
    // Long enough to outlast the 300 ms check below, in which the first delivery must still be
    // pending, and short enough that two deadlines in a row pass quickly.
    make(1500ms);
    auto first = spawn(executor, centre->deliver(Kind{Kind::Failed{1}}));
    auto second = spawn(executor, centre->deliver(Kind{Kind::BalanceLow{2.5}}));
    ASSERT_TRUE(runUntil([&] { return server->notifications().size() == 1; }));
    // The event loop turns meanwhile.
    bool turned = false;
    executor.post([&] { turned = true; });
    ASSERT_TRUE(runUntil([&] { return turned; }));
    EXPECT_FALSE(first.isDone());
    // One after the other: the second goes out only once the first has ended.
    EXPECT_FALSE(runUntil([&] { return server->notifications().size() == 2; }, 300ms));
    ASSERT_TRUE(runUntil([&] { return first.isDone(); }, 30s));
    ASSERT_TRUE(runUntil([&] { return second.isDone(); }, 30s));
    EXPECT_EQ(server->notifications().size(), 2u);
    // Both deliveries end by failing. They are counted by the record's format string, because the
    // text filled in for %s may vary.
    std::size_t failures = 0;
    for (const LogRecord& record : logs.sink().records()) {
        if (record.format == "cannot deliver a notification: %s") ++failures;
    }
    EXPECT_EQ(failures, 2u);
    EXPECT_EQ(linesWith("notification delivered: failed"), 0u);
}

// The fixture's centre stays null here, so permission() and deliver() cannot be used. The real
// centre is moved into the services through their seams, with fakes for the rest.
TEST_F(DesktopNotificationsTest, TheServicesKeepTheAnswerAndHandItOn) {
    serve();
    test::FakeSeams fakes;
    ServiceSeams seams = fakes.make(&executor).services;
    seams.notifications = std::make_unique<DesktopNotifications>(session.connection());
    Workers workers;
    AppServices services(std::nullopt, {{"RUVEL_HOME", ""}}, std::move(seams), executor, workers, WallClock::system());
    services.onNotificationResponse = [this](const NotificationResponse& response) { responses.push_back(response); };
    finish(services.sendTestNotification());
    EXPECT_EQ(services.notificationPermission.get(), NotificationPermission::allowed);
    const FakeNotificationServer::Notification shown = server->notifications().at(0);
    EXPECT_EQ(shown.summary, "Ruvel test");
    EXPECT_EQ(shown.body, "A test notification. Press Retry or Later.");
    EXPECT_EQ(shown.hints.at("x-ruvel-category"), "net.tovan.ruvel.category.failed");

    server->invokeAction(shown.id, "default");
    // The services install their own handling and still pass the response on. lastAction is read
    // only after the handler has run: "opened" for the click, the action's full identifier for a
    // button.
    ASSERT_TRUE(runUntil([&] { return responses.size() == 1; }));
    EXPECT_EQ(services.lastAction.get(), "opened");
    server->invokeAction(shown.id, "net.tovan.ruvel.action.later");
    ASSERT_TRUE(runUntil([&] { return responses.size() == 2; }));
    EXPECT_EQ(services.lastAction.get(), "net.tovan.ruvel.action.later");
    EXPECT_EQ(responses[1], NotificationResponse{NotificationAction::later});
}

}  // namespace
}  // namespace ruvel
