// The Settings pane over the real job coordinator: keys checked with the
// fake model services, settings written to a temporary application folder,
// and the login item as a real autostart entry under a private
// XDG_CONFIG_HOME.

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "Config/SettingsStore.h"
#include "Platform/AutostartLoginItem.h"
#include "Settings/SettingsPane.h"
#include "Shell/CoreCoordinator.h"
#include "Support/FakeModelServices.h"
#include "Support/FakeSeams.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using P = ModelProvider;

class SettingsPaneEndToEnd : public testing::Test {
protected:
    test::TempDir temp;
    test::ManualExecutor executor;
    test::FakeSeams seams;
    test::FakeAnthropic anthropic;
    std::unique_ptr<AppModel> model;
    QWidget window;
    SettingsPane* pane = nullptr;

    fs::path home() const { return temp / "home"; }
    fs::path app() const { return temp / "app"; }
    fs::path config() const { return temp / "config"; }
    fs::path autostart() const { return config() / "autostart" / "net.tovan.ruvel.desktop"; }

    void start(Environment extra = {}) {
        Settings settings;
        settings.dataDir = (temp / "archive").string();
        settings.transcription.enabled = false;
        SettingsStore::write(settings, app() / "settings.json", home());
        Environment environment{{"HOME", home().string()},
                                {"RUVEL_HOME", app().string()},
                                {"XDG_CONFIG_HOME", config().string()},
                                {"RUVEL_ANTHROPIC_API_BASE", anthropic.base()}};
        environment.insert(extra.begin(), extra.end());
        AppSeams bundle = seams.make(&executor);
        bundle.services.loginItem = std::make_unique<AutostartLoginItem>(environment);
        bundle.makeCoordinator = [](Config loaded, SyncCoordinator::Dependencies dependencies) {
            return std::make_unique<CoreCoordinator>(std::move(loaded), std::move(dependencies));
        };
        model = std::make_unique<AppModel>(environment, std::move(bundle));
        ASSERT_TRUE(executor.runUntil([&] { return model->startup().isDone() && model->snapshot.get(); }));
        auto* layout = new QVBoxLayout(&window);
        pane = new SettingsPane(*model, [](QWidget&, const std::filesystem::path&) { return std::nullopt; });
        layout->addWidget(pane);
        window.resize(900, 700);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    KeyRow& row(P provider) const { return pane->keys().row(provider); }
    void saveKey(P provider, const std::string& key) {
        row(provider).typed(key);
        QTest::mouseClick(&row(provider).controls().save().button(), Qt::LeftButton);
        ASSERT_TRUE(executor.runUntil([&] { return !model->modelKeyJobProvider.get() && !model->running.get(); }));
        // The snapshot read after the job.
        executor.runUntil([] { return false; }, std::chrono::milliseconds(200));
    }
    Settings stored() const { return SettingsStore::read(app() / "settings.json", true).value(); }
};

TEST_F(SettingsPaneEndToEnd, AKeyIsCheckedStoredPrivatelyAndRemoved) {
    start();
    EXPECT_EQ(row(P::anthropic).shown().caption, "Not stored");
    saveKey(P::anthropic, "sk-ant-wrong");
    EXPECT_EQ(model->message.get(), "Anthropic rejected the API key; it was not stored");
    EXPECT_EQ(row(P::anthropic).shown().caption, "Anthropic rejected the API key; it was not stored");
    EXPECT_FALSE(fs::exists(app() / "anthropic.key"));

    saveKey(P::anthropic, " " + std::string(test::FakeAnthropic::key) + "\n");
    EXPECT_EQ(row(P::anthropic).shown().caption, "Stored");
    EXPECT_EQ(fs::status(app() / "anthropic.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    QTest::mouseClick(&row(P::anthropic).controls().remove().button(), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return row(P::anthropic).shown().caption == "Not stored"; }));
    EXPECT_FALSE(fs::exists(app() / "anthropic.key"));
}

TEST_F(SettingsPaneEndToEnd, KeysFromTheEnvironmentAndUnreadableFilesShowAsSuch) {
    fs::create_directories(app() / "anthropic.key");
    start({{"ELEVEN_LABS_API_KEY", "sk-eleven"}});
    EXPECT_EQ(row(P::elevenlabs).shown(), keyRowView(KeyPresence::environment, true, false, std::nullopt));
    EXPECT_TRUE(row(P::elevenlabs).controls().remove().isHidden());

    KeyRow& unreadable = row(P::anthropic);
    EXPECT_EQ(unreadable.shown().caption, "The stored key file cannot be read");
    EXPECT_TRUE(unreadable.shown().captionIsError);
    auto& caption = static_cast<SettingsRow&>(*unreadable.fit().chosen()).caption();
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), Theme::danger.of(caption));
    EXPECT_FALSE(unreadable.controls().field().isHidden());
    EXPECT_FALSE(unreadable.controls().save().isHidden());
    EXPECT_FALSE(unreadable.controls().remove().isHidden());
}

TEST_F(SettingsPaneEndToEnd, SaveStoresTheDraftAndTheLoginItemActsAtOnce) {
    start();
    pane->interval().showValue(30);
    pane->interval().edited(30);
    QTest::mouseClick(&pane->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return pane->saved() || pane->error(); }));
    EXPECT_EQ(pane->message().text(), "Saved");
    EXPECT_EQ(stored().intervalMinutes, 30);

    // An unsaved edit stays a draft while the switch acts.
    SettingsDraft draft = model->settingsDraft.get();
    draft.settings.intervalMinutes = 45;
    model->settingsDraft.set(draft);
    Switch& login = pane->switchOf("Start at login");
    QTest::mouseClick(&login, Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return stored().startAtLogin; }));
    EXPECT_TRUE(fs::is_regular_file(autostart()));
    EXPECT_TRUE(login.isChecked());
    EXPECT_EQ(stored().intervalMinutes, 30);
    EXPECT_EQ(model->settingsDraft.get().settings.intervalMinutes, 45);

    QTest::mouseClick(&login, Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return !stored().startAtLogin; }));
    // What the save sets off after the file is written.
    executor.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(autostart()));
    EXPECT_FALSE(login.isChecked());

    // A file where the autostart folder belongs: the item cannot be written.
    fs::remove_all(config() / "autostart");
    test::writeFile(config() / "autostart", "not a folder");
    const std::string before = test::readFile(app() / "settings.json");
    QTest::mouseClick(&login, Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return pane->loginError().has_value(); }));
    auto& loginRow = static_cast<SettingsRow&>(pane->row("Start at login"));
    EXPECT_EQ(loginRow.caption().text(), "The login item could not be changed");
    EXPECT_EQ(loginRow.caption().palette().color(QPalette::WindowText), Theme::danger.of(loginRow.caption()));
    EXPECT_FALSE(login.isChecked());
    EXPECT_EQ(test::readFile(app() / "settings.json"), before);
}

TEST_F(SettingsPaneEndToEnd, AnInvalidServerAddressIsRefusedWithTheEditsKept) {
    start();
    pane->localServer().setText("ftp://here");
    Q_EMIT pane->localServer().textEdited("ftp://here");
    QTest::mouseClick(&pane->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return pane->error().has_value(); }));
    Settings refused = stored();
    refused.processing.localBase = "ftp://here";
    std::string invalid = "valid";
    try {
        refused.validate(home());
    } catch (const SettingsError& error) {
        invalid = error.description();
    }
    EXPECT_EQ(pane->message().text().toStdString(), invalid);
    EXPECT_EQ(model->settingsDraft.get().settings.processing.localBase, "ftp://here");
    EXPECT_NE(stored().processing.localBase, "ftp://here");
}

}  // namespace
}  // namespace ruvel
