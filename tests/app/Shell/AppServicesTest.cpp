#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shell/AppServices.h"
#include "Support/FakeSeams.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using test::FakeSeams;

class AppServicesTest : public testing::Test {
protected:
    test::ManualExecutor executor;
    FakeSeams seams;
    Workers workers;

    std::unique_ptr<AppServices> make(const std::optional<Config>& config, Environment environment) {
        return std::make_unique<AppServices>(config, std::move(environment), seams.make(&executor).services, workers);
    }

    void run(Task<void> task) {
        auto handle = spawn(executor, std::move(task));
        ASSERT_TRUE(executor.runUntil([&] { return handle.isDone(); }));
    }
};

TEST_F(AppServicesTest, ThePermissionIsAskedForOnlyWhenNeverAskedAndNotKeptQuiet) {
    struct Home {
        const char* name;
        std::optional<std::string> value;
    };
    const Home homes[] = {{"RUVEL_HOME absent", std::nullopt}, {"RUVEL_HOME empty", ""}, {"RUVEL_HOME set", "/tmp/x"}};
    const std::optional<std::string> debugs[] = {std::nullopt, "1", "true"};
    for (const Home& home : homes) {
        for (const std::optional<std::string>& debug : debugs) {
            for (const NotificationPermission current :
                 {NotificationPermission::notDetermined, NotificationPermission::allowed}) {
                SCOPED_TRACE(std::string(home.name) + ", RUVEL_DEBUG " + debug.value_or("absent") + ", " +
                             (current == NotificationPermission::allowed ? "allowed" : "not determined"));
                seams = FakeSeams();
                Environment environment;
                if (home.value) environment["RUVEL_HOME"] = *home.value;
                if (debug) environment["RUVEL_DEBUG"] = *debug;
                auto services = make(std::nullopt, environment);
                seams.notifications->current = current;
                seams.notifications->answer = NotificationPermission::denied;
                run(services->requestNotificationsIfUndetermined());

                const bool quiet = home.value && debug != "1";
                const bool asks = !quiet && current == NotificationPermission::notDetermined;
                EXPECT_EQ(services->developerModeByEnvironment(), debug == "1");
                EXPECT_EQ(seams.log->count("permission"), quiet ? 0u : 1u);
                EXPECT_EQ(seams.log->count("requestAuthorization"), asks ? 1u : 0u);
                // Only what the asking gave is kept; a decided permission waits for the next refresh.
                EXPECT_EQ(services->notificationPermission.get(),
                          asks ? std::optional(NotificationPermission::denied) : std::nullopt);
            }
        }
    }
}

TEST_F(AppServicesTest, CreationReadsTheLoginItemAndActivatesTheCentre) {
    auto services = make(std::nullopt, {});
    EXPECT_EQ(seams.log->only({"loginItemStatus", "activate"}),
              (std::vector<std::string>{"loginItemStatus", "activate"}));
    EXPECT_EQ(services->loginItemStatus.get(), LoginItem::Status::notRegistered);
    seams.loginItem->current = LoginItem::Status::enabled;
    services->refreshLoginItemStatus();
    EXPECT_EQ(services->loginItemStatus.get(), LoginItem::Status::enabled);
}

TEST_F(AppServicesTest, WithoutSettingsThereIsNoOldAgentToAskAbout) {
    auto services = make(std::nullopt, {});
    EXPECT_FALSE(services->legacy().has_value());
    run(services->refreshLegacyStatus());
    EXPECT_FALSE(services->legacyStatus.get().has_value());
    EXPECT_EQ(seams.log->count("run"), 0u);
}

TEST_F(AppServicesTest, TheOldAgentIsAskedOnAWorkerThread) {
    test::TempDir temp;
    const Config config = Config::defaults(temp / "home", temp / "app");
    auto services = make(config, {});
    ASSERT_TRUE(services->legacy().has_value());
    EXPECT_EQ(services->legacy()->agent.service(), config.paths.legacyUnit());
    seams.runner->result = {0, "LoadState=loaded\nActiveState=active\nExecMainStatus=0\n", ""};
    run(services->refreshLegacyStatus());
    ASSERT_TRUE(services->legacyStatus.get().has_value());
    EXPECT_TRUE(services->legacyStatus.get()->loaded);
    EXPECT_EQ(services->legacyStatus.get()->state, "active");
}

TEST_F(AppServicesTest, AnAnswerIsKeptAsTextAndHandedOn) {
    auto services = make(std::nullopt, {});
    std::vector<NotificationResponse> handed;
    services->onNotificationResponse = [&](const NotificationResponse& response) { handed.push_back(response); };
    const std::pair<NotificationResponse, std::string> answers[] = {
        {{NotificationResponse::Opened{}}, "opened"},
        {{NotificationAction::later}, "net.tovan.ruvel.action.later"},
        {{NotificationAction::logIn}, "net.tovan.ruvel.action.log-in"},
        {{NotificationResponse::Dismissed{}}, "dismissed"},
    };
    for (const auto& [response, text] : answers) {
        seams.notifications->onResponse(response);
        EXPECT_EQ(services->lastAction.get(), text);
    }
    ASSERT_EQ(handed.size(), 4u);
    EXPECT_EQ(handed[1], answers[1].first);
}

}  // namespace
}  // namespace ruvel
