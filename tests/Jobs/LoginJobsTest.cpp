#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HTTP/CurlTransport.h"
#include "Jobs/CoordinatorFixture.h"
#include "Plaud/TokenStore.h"
#include "State/StateStore.h"
#include "Support/FakeBrowser.h"
#include "Support/FakePlaud.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using Problem = JobProblem::Kind;

class AccountJobs : public test::CoordinatorFixture {
protected:
    test::FakePlaud plaud;
    test::FakeBrowser browser;
    std::shared_ptr<Transport> api = std::make_shared<CurlTransport>(CurlTransport::api(temp.path()));
    Duration browserWait = Duration::seconds(5);
    // Why the desktop's opener fails, told a little later; none: it opens the browser.
    std::optional<std::string> openerFails;
    std::jthread opener;

    Config config() const {
        Config config = baseConfig();
        config.apiBase = plaud.apiBase();
        return config;
    }
    SyncCoordinator::Dependencies deps() {
        auto deps = baseDeps();
        deps.api = api;
        deps.storage = api;
        deps.clientOptions = {Duration(), RetryPolicy::immediate, Sleeper::none(), LinkPolicy::allowAny,
                              true,       WallClock::system()};
        // A port the system chooses: always free.
        deps.loginParameters = [this](const Config& c) {
            return LoginParameters{c.apiBase, "https://auth.example/oauth", "client-1", 0, browserWait};
        };
        deps.openBrowser = [this](const std::string& page, const Auth::BrowserFailed& failed, std::stop_token) {
            if (!openerFails) return browser.open(*URL::parse(page));
            opener = std::jthread([failed, why = *openerFails] {
                std::this_thread::sleep_for(10ms);
                failed(why);
            });
        };
        return deps;
    }
    TokenStore tokens() const { return TokenStore(config().paths.tokens()); }
    static std::int64_t nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

TEST_F(AccountJobs, ALoginThroughTheBrowserSavesTheTokensAndNamesTheAccount) {
    AppState expired;
    expired.authNotificationSent = true;
    const StateStore state(config().paths.state());
    state.save(expired);

    SyncCoordinator coordinator(config(), deps());
    const auto report = coordinator.login();
    browser.finish();
    JobReport expected = JobReport::ending(JobKind::login, JobOrigin::user);
    expected.nickname = "Ann";
    EXPECT_EQ(report, expected);
    ASSERT_EQ(browser.opened().size(), 1u);
    EXPECT_EQ(browser.answer()->status, 200);
    const auto saved = tokens().load();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->accessToken, "access-2");
    EXPECT_FALSE(state.load().authNotificationSent);  // a later expiry is announced again
}

TEST_F(AccountJobs, ALoginTheUserRefusesIsNoSuccess) {
    browser.setCallbackQuery("error=access_denied&error_description=User+denied");
    SyncCoordinator coordinator(config(), deps());
    const auto report = coordinator.login();
    EXPECT_EQ(report, JobReport::ending(JobKind::login, JobOrigin::user, JobProblem(Problem::loginFailed)));
    EXPECT_EQ(tokens().load(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(config().paths.state()));
    EXPECT_EQ(log.lines("auth").back().rfind("login failed: ", 0), 0u);
}

TEST_F(AccountJobs, CancellingTheLoginWhileTheBrowserIsOpen) {
    browser.setCallbackQuery(std::nullopt);  // the user never comes back
    SyncCoordinator coordinator(config(), deps());
    std::thread canceller([&] {
        for (int i = 0; i < 3000 && browser.opened().empty(); ++i) std::this_thread::sleep_for(10ms);
        coordinator.cancel(JobKind::login);
    });
    const auto report = coordinator.login();
    canceller.join();
    EXPECT_EQ(report, JobReport::ending(JobKind::login, JobOrigin::user, JobProblem(Problem::cancelled)));
    EXPECT_EQ(log.lines("auth").back(), "login cancelled");
    EXPECT_EQ(tokens().load(), std::nullopt);
}

TEST_F(AccountJobs, ALoginWhoseBrowserCannotOpenFailsAtOnce) {
    openerFails = "xdg-open exited with status 3";
    browserWait = Duration::seconds(60);
    SyncCoordinator coordinator(config(), deps());
    const auto report = coordinator.login();
    EXPECT_EQ(report, JobReport::ending(JobKind::login, JobOrigin::user, JobProblem(Problem::loginFailed)));
    std::vector<LogRecord> records = log.sink().records();
    std::erase_if(records, [](const LogRecord& record) { return record.category != "auth"; });
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().format, "login failed: %s");
    EXPECT_EQ(records.back().args,
              std::vector<LogValue>{
                  std::string("login failed: the browser could not be opened: xdg-open exited with status 3")});
    EXPECT_EQ(tokens().load(), std::nullopt);
}

TEST_F(AccountJobs, EveryLogoutEndsSignedOut) {
    struct Case {
        const char* name;
        bool signedIn;
        std::optional<int> revokeStatus;
        const char* line;
    };
    const std::vector<Case> cases{
        {"no session", false, std::nullopt, "logout: there was no session"},
        {"revoked", true, std::nullopt, "logged out"},
        {"revoke refused", true, 401, "logged out; the revoke call failed"},
    };
    SyncCoordinator coordinator(config(), deps());
    for (const Case& c : cases) {
        if (c.signedIn) tokens().save(TokenSet{"access-1", "refresh-1", "bearer", nowMs()});
        if (c.revokeStatus) {
            plaud.enqueue("POST", test::FakePlaud::revokePath, test::ScriptedReply::answer(*c.revokeStatus));
        }
        const auto report = coordinator.logout();
        EXPECT_EQ(report, JobReport::ending(JobKind::logout, JobOrigin::user)) << c.name;
        EXPECT_EQ(log.lines("auth").back(), c.line) << c.name;
        EXPECT_FALSE(std::filesystem::exists(config().paths.tokens())) << c.name;
    }
    EXPECT_EQ(plaud.requests("POST", test::FakePlaud::revokePath).size(), 2u);
}

TEST_F(AccountJobs, ATokenFileThatCannotBeReadFailsTheLogout) {
    std::filesystem::create_directories(config().paths.tokens() / "in-the-way");
    SyncCoordinator coordinator(config(), deps());
    EXPECT_EQ(coordinator.logout().problem, JobProblem(Problem::failed));
    EXPECT_EQ(log.lines("auth").back().rfind("logout failed: ", 0), 0u);
    EXPECT_TRUE(plaud.requests().empty());
}

}  // namespace
}  // namespace ruvel
