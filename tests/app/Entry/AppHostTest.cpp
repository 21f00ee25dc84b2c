#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Entry/AppHost.h"
#include "Platform/SingleInstance.h"
#include "Support/BackgroundProcess.h"
#include "Support/FakeSeams.h"
#include "Support/PrivateBus.h"
#include "Support/RunUntil.h"
#include "Support/TempDir.h"
#include "Window/MainWindow.h"

namespace ruvel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The program's host over the model's fakes, offscreen, where no tray ever
// exists: the main window opens at launch.
class AppHostTest : public ::testing::Test {
protected:
    TempDir temp;
    FakeSeams seams;
    AppModel model{{{"HOME", (temp / "home").string()}, {"RUVEL_HOME", (temp / "app").string()}, {"LANG", "en_US"}},
                   seams.make(nullptr)};
    Appearance appearance{noBus()};
    AppHost host{model, appearance};

    // The title of the pane the window shows.
    QString paneShown() const {
        const QWidget* pane = static_cast<MainWindow*>(host.window()->findChild<QWidget*>("mainWindow"))->pane();
        return QString::fromUtf8(title(*mainPaneTable.fromRaw(pane->objectName().toStdString())));
    }
};

TEST_F(AppHostTest, WithoutATrayTheWindowOpensAtLaunchAndClosingItLeavesTheProgramRunning) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    ASSERT_NE(host.window(), nullptr);
    EXPECT_EQ(host.window()->objectName(), "main");
    EXPECT_EQ(host.window()->windowTitle(), "Ruvel");
    EXPECT_EQ(host.window()->size(), AppHost::windowSize);
    EXPECT_TRUE(host.window()->isVisible());
    EXPECT_TRUE(host.tray().isVisible());
    EXPECT_EQ(host.tray().toolTip(), "Ruvel");

    model.pane.set(MainPane::recordings);
    EXPECT_EQ(paneShown(), "Recordings");
    model.keyFieldRequest.set(ModelProvider::openai);
    host.window()->close();
    ASSERT_TRUE(runUntil([&] { return host.window() == nullptr; }));
    // The close reached the model: its key request went, its pane stayed.
    EXPECT_EQ(model.keyFieldRequest.get(), std::nullopt);

    host.reopen();
    ASSERT_NE(host.window(), nullptr);
    EXPECT_EQ(paneShown(), "Recordings");
}

TEST_F(AppHostTest, CtrlCommaSwitchesTheWindowToSettingsAndRaisesIt) {
    ASSERT_NE(host.window(), nullptr);
    QWidget* window = host.window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(paneShown(), "Overview");
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(model.pane.get(), MainPane::settings);
    EXPECT_EQ(paneShown(), "Settings");
    EXPECT_EQ(host.window(), window);
    EXPECT_TRUE(window->isActiveWindow());
}

TEST_F(AppHostTest, TheTrayFollowsTheRecording) {
    seams.recorder->sessionValue.set(RecordingSession{.state = RecordingSession::Recording{}});
    seams.recorder->textValue.set(RecordingText{.time = "0:42"});
    EXPECT_EQ(host.tray().toolTip(), "Ruvel 0:42");
    seams.recorder->textValue.set(std::nullopt);
    EXPECT_EQ(host.tray().toolTip(), "Ruvel");
}

// A second launch on the bus where this process owns the name only brings
// this one's window forward, on the pane it showed, and ends at once.
TEST_F(AppHostTest, ASecondLaunchBringsTheFirstForwardAndEnds) {
    PrivateBus bus;
    ASSERT_TRUE(bus.running()) << bus.failure();
    SingleInstance instance(bus.connection(), [&] { host.reopen(); });
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::first);
    ASSERT_TRUE(runUntil([&] { return model.startup().isDone(); }));
    model.pane.set(MainPane::diagnostics);
    for (int launch = 0; launch < 3; ++launch) {
        SCOPED_TRACE(launch);
        host.window()->close();
        ASSERT_TRUE(runUntil([&] { return host.window() == nullptr; }));
        const fs::path home = temp / ("second" + std::to_string(launch));
        fs::create_directories(home);
        const std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                                                   "RUVEL_HOME=" + (home / "app").string(),
                                                   "DBUS_SESSION_BUS_ADDRESS=" + bus.address()};
        BackgroundProcess second({RUVEL_EXECUTABLE}, temp / "second.log", environment);
        ASSERT_TRUE(runUntil([&] { return !second.running(); }, 5s)) << readFile(temp / "second.log");
        ASSERT_TRUE(second.status().has_value());
        EXPECT_TRUE(WIFEXITED(*second.status()) && WEXITSTATUS(*second.status()) == 0) << readFile(temp / "second.log");
        EXPECT_TRUE(fs::is_empty(home));
        ASSERT_NE(host.window(), nullptr);
        EXPECT_TRUE(host.window()->isVisible());
        EXPECT_EQ(paneShown(), "Diagnostics");
    }
}

TEST(SingleInstance, WithoutASessionBusTheProgramRunsUnguarded) {
    int activations = 0;
    SingleInstance instance(noBus(), [&] { ++activations; });
    EXPECT_EQ(instance.claim(), SingleInstance::Claim::unguarded);
}

}  // namespace
}  // namespace ruvel::test
