/*
 * Checks the developer section and the texts it shows. The first tests call the text functions
 * with plain values and compare whole lines. The others build the section over real application
 * services with fakes beneath them, click its buttons or show it, and read its labels back. Work
 * that the services put off runs on a manual executor, so a test must run it before it looks for
 * the outcome.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/FileSystemError.h"
#include "Support/FakeSeams.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"
#include "Window/DeveloperSection.h"
#include "Window/DeveloperText.h"

namespace ruvel {
namespace {

using Trigger = Scheduler::Trigger;

// A fixed locale and time zone keep the expected texts the same on every machine.
const icu::Locale enUS("en_US");
const TimeZone utc = TimeZone::utc();
// 10:15:02 UTC.
const Timestamp launch(1'700'043'302, 0);

TEST(DeveloperText, SchedulerLineLeavesOutWhatIsMissing) {
    struct Case {
        const char* name;
        DeveloperText::SchedulerState state;
        std::string line;
    };
    // Each part appears only when its value is there: an empty state gives just the count. The
    // interval loses its fraction, so 60.9 becomes 60, and a value too large for a 64-bit integer
    // stops at the largest one, 9223372036854775807. The escape before AM is the narrow no-break
    // space that the time format puts there.
    const Case cases[] = {
        {"no run, off", {}, "Scheduler fired 0 times"},
        {"the launch run",
         {1, launch, Trigger::start, 900.0},
         "Scheduler fired 1 times, last 10:15:02\u202fAM, (start), every 900 s"},
        {"a wake, the fraction dropped",
         {2, launch, Trigger::wake, 60.9},
         "Scheduler fired 2 times, last 10:15:02\u202fAM, (wake), every 60 s"},
        {"a huge override",
         {0, std::nullopt, std::nullopt, 1e30},
         "Scheduler fired 0 times, every 9223372036854775807 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeveloperText::schedulerLine(c.state, enUS, utc), c.line);
    }
}

TEST(DeveloperText, OldServiceLines) {
    struct Case {
        std::optional<LegacyAgentStatus> status;
        std::string line;
    };
    // No status at all reads as unknown, while a default status, with both flags false, means not
    // installed. Once either flag is set, the line names both the file and the loading.
    const Case cases[] = {
        {std::nullopt, "Old background service: unknown"},
        {LegacyAgentStatus{}, "Old background service: not installed"},
        {LegacyAgentStatus{.unitInstalled = true}, "Old background service: unit file present, not loaded"},
        {LegacyAgentStatus{.loaded = true}, "Old background service: unit file absent, loaded"},
    };
    for (const Case& c : cases) EXPECT_EQ(DeveloperText::legacyLine(c.status), c.line);
}

TEST(DeveloperText, PermissionAndLoginItemTexts) {
    EXPECT_EQ(DeveloperText::permission(std::nullopt), "unknown");
    EXPECT_EQ(DeveloperText::permission(NotificationPermission::allowed), "allowed");
    EXPECT_EQ(DeveloperText::permission(NotificationPermission::denied), "turned off");
    EXPECT_EQ(DeveloperText::permission(NotificationPermission::notDetermined), "not asked yet");
    EXPECT_EQ(DeveloperText::permission(NotificationPermission::unavailable), "unavailable (no notification service)");
    EXPECT_EQ(DeveloperText::loginItem(LoginItem::Status::enabled), "enabled");
    EXPECT_EQ(DeveloperText::loginItem(LoginItem::Status::notRegistered), "not registered");
    EXPECT_EQ(DeveloperText::loginItem(LoginItem::Status::requiresApproval), "needs approval in system settings");
    EXPECT_EQ(DeveloperText::loginItem(LoginItem::Status::notFound), "not found");
}

// The section over the services of the fakes.
class DeveloperSectionTest : public testing::Test {
protected:
    // The order of the members matters: the services are built from the folder, executor, fakes
    // and workers above them, and the section from the services. Destruction runs the other way,
    // so the section goes first.
    test::TempDir temp;
    test::ManualExecutor executor;
    test::FakeSeams seams;
    Workers workers;
    // No application folder of its own: the scheduler runs at launch.
    AppServices services{Config::defaults(temp / "home", temp / "app"),
                         Environment{{"HOME", (temp / "home").string()}, {"LANG", "en_US"}},
                         seams.make(&executor).services,
                         executor,
                         workers,
                         WallClock::fixed(launch)};
    DeveloperSection section{services, executor};

    // Finds a button by its exact text, hidden or not, and gives null if there is none. The tests
    // use this to see which title is in place.
    QPushButton* button(const QString& title) const {
        for (QPushButton* found : section.findChildren<QPushButton*>()) {
            if (found->text() == title) return found;
        }
        return nullptr;
    }
    // Asks isHidden and not isVisible, because most tests never show the section: its children
    // then count as not visible, yet only those hidden on purpose count as hidden.
    std::vector<std::string> lines() const {
        std::vector<std::string> texts;
        for (QLabel* label : section.findChildren<QLabel*>()) {
            if (!label->isHidden()) texts.push_back(label->text().toStdString());
        }
        return texts;
    }
    // Looks for a part of a line, so tests can leave out what they don't fix, such as the count or
    // the time.
    bool shows(const std::string& text) const {
        for (const std::string& line : lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(DeveloperSectionTest, TheSchedulerButtonsSwapAndTheTestResetsTheCount) {
    // The launch run of the scheduler waits on the executor; without this it would not have fired
    // yet.
    executor.runPending();
    ASSERT_NE(button("Stop scheduler"), nullptr);
    ASSERT_TRUE(services.schedulerFires.get() >= 1);
    EXPECT_TRUE(shows(", (start), every 900 s"));

    button("Stop scheduler")->click();
    ASSERT_NE(button("Start 1-minute scheduler test"), nullptr);
    // A stopped scheduler has no interval, so that part of its line goes.
    EXPECT_FALSE(shows("every"));

    button("Start 1-minute scheduler test")->click();
    ASSERT_NE(button("Stop scheduler"), nullptr);
    // Starting the test sets the count to 0 but keeps the time of the last run, so "last" is still
    // in the line.
    EXPECT_TRUE(shows("Scheduler fired 0 times, last "));
    EXPECT_TRUE(shows(", every 60 s"));
}

TEST_F(DeveloperSectionTest, AFailingRegisterShowsItsTextUntilASuccess) {
    EXPECT_TRUE(shows("Login item: not registered"));
    // The fake keeps failing with this error until it is reset below.
    seams.loginItem->failure = FileSystemError("write", EACCES);
    button("Register login item")->click();
    const std::string error = services.loginItemError.get().value_or("");
    // An empty text is found in any line, so without this check the next one would prove nothing.
    ASSERT_FALSE(error.empty());
    EXPECT_TRUE(shows(error));
    seams.loginItem->failure.reset();
    button("Register login item")->click();
    EXPECT_FALSE(services.loginItemError.get().has_value());
    EXPECT_TRUE(shows("Login item: enabled"));
    EXPECT_FALSE(shows(error));
}

TEST_F(DeveloperSectionTest, ShowingItReadsThePermissionTheLoginItemAndTheOldService) {
    EXPECT_TRUE(shows("Notifications: unknown"));
    EXPECT_TRUE(shows("Last action: none"));
    EXPECT_TRUE(shows("Old background service: unknown"));
    section.show();
    // Showing the section starts the reading, and the status arrives through the executor, so it
    // is run until the value is there.
    ASSERT_TRUE(executor.runUntil([&] { return services.legacyStatus.get().has_value(); }));
    EXPECT_FALSE(shows("Notifications: unknown"));
    EXPECT_TRUE(shows("Old background service: not installed"));
    // The log of the fakes proves that the login item was really asked for its status.
    EXPECT_FALSE(seams.log->only({"loginItemStatus"}).empty());
}

}  // namespace
}  // namespace ruvel
