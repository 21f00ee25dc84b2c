// The selectors over the real job coordinator and the fake model services.

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <fstream>

#include "Config/SettingsStore.h"
#include "Settings/ModelSearchList.h"
#include "Settings/ModelSelector.h"
#include "Shell/CoreCoordinator.h"
#include "Support/FakeModelServices.h"
#include "Support/FakeSeams.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

// Runs the selector against a whole application model that reads its settings and key from a
// temporary directory. Work advances when a test pumps the executor, so each test waits with
// runUntil for what it expects to see. The window is declared last and so is destroyed first,
// taking the selector inside it along while the model it refers to is still alive.
class ModelListsEndToEnd : public testing::Test {
protected:
    test::TempDir temp;
    test::ManualExecutor executor;
    test::FakeSeams seams;
    test::FakeOpenRouter openRouter;
    test::FakeLocalServer local;
    std::unique_ptr<AppModel> model;
    QWidget window;

    void SetUp() override {
        // The settings below still carry this server's address, so a request for the local list
        // finds nobody listening, which the second test depends on.
        local.server.stopListening();
        const std::filesystem::path home = temp / "home";
        const std::filesystem::path app = temp / "app";
        Settings settings;
        settings.dataDir = (temp / "archive").string();
        settings.transcription.enabled = false;
        settings.processing.localBase = local.base();
        // The settings and the key file have to exist before the model is built, because it is
        // handed the directories through its environment and not the values.
        SettingsStore::write(settings, app / "settings.json", home);
        std::ofstream(app / "openrouter.key") << test::FakeOpenRouter::key;
        std::filesystem::permissions(app / "openrouter.key",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        AppSeams bundle = seams.make(&executor);
        // Replaces the coordinator factory in the bundle, so that list requests go through
        // CoreCoordinator, while the rest of the bundle stays as FakeSeams made it.
        bundle.makeCoordinator = [](Config config, SyncCoordinator::Dependencies dependencies) {
            return std::make_unique<CoreCoordinator>(std::move(config), std::move(dependencies));
        };
        model = std::make_unique<AppModel>(Environment{{"HOME", home.string()},
                                                       {"RUVEL_HOME", app.string()},
                                                       {"RUVEL_OPENROUTER_API_BASE", openRouter.base()}},
                                           std::move(bundle));
        // Without a snapshot the selector would show that it is still reading and load nothing, so
        // the tests start once one has arrived.
        ASSERT_TRUE(executor.runUntil([&] { return model->startup().isDone() && model->snapshot.get(); }));
    }

    // Writes the choice into the draft before the selector exists, so its first display already
    // has it. The layout hands the selector to the window, which deletes it. Call it once per
    // test, since a widget accepts one layout. The wait is an EXPECT because gtest's ASSERT macros
    // need a function returning void.
    ModelSelector& show(SettingsDraft::ModelDraft choice) {
        SettingsDraft draft = model->settingsDraft.get();
        draft.cleanup = std::move(choice);
        model->settingsDraft.set(std::move(draft));
        auto* layout = new QVBoxLayout(&window);
        auto* selector = new ModelSelector(*model, &SettingsDraft::cleanup, ModelCapability::text, true);
        layout->addWidget(selector);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return *selector;
    }
};

TEST_F(ModelListsEndToEnd, AListOfTwentyIsSearchedAndChosenFrom) {
    std::vector<test::OpenRouterModel> models;
    // Nineteen fillers and the model to be found make twenty, more than the fifteen that still fit
    // a menu, so the search button appears.
    for (int index = 0; index < 19; ++index) {
        models.push_back({"vendor/model-" + std::to_string(index), "Model " + std::to_string(index), 8000, 1000,
                          std::vector<std::string>{"text"}});
    }
    models.push_back({"openai/gpt-4o-mini", "OpenAI: GPT-4o Mini", 8000, 1000, std::vector<std::string>{"text"}});
    openRouter.setModels(models);
    ModelSelector& selector = show({ModelProvider::openrouter, ""});
    ASSERT_TRUE(executor.runUntil([&] { return !selector.picker().searchButton().isHidden(); }));
    QTest::mouseClick(&selector.picker().searchButton(), Qt::LeftButton);
    ASSERT_TRUE(selector.picker().popover().window());
    auto* list = selector.picker().popover().window()->findChild<ModelSearchList*>();
    ASSERT_TRUE(list);
    // The two words are matched separately: both occur in "openai/gpt-4o-mini", and no filler
    // contains either, so one row is left.
    QTest::keyClicks(&list->search(), "gpt mini");
    ASSERT_EQ(list->matches().rowCount(), 1);
    // An item view takes mouse events on its viewport, and visualRect gives viewport coordinates,
    // so the click has to be sent there.
    QTest::mouseClick(list->view().viewport(), Qt::LeftButton, {},
                      list->view().visualRect(list->matches().index(0)).center());
    EXPECT_EQ(model->settingsDraft.get().cleanup,
              (SettingsDraft::ModelDraft{ModelProvider::openrouter, "openai/gpt-4o-mini"}));
    EXPECT_FALSE(selector.picker().popover().shown.get());
}

TEST_F(ModelListsEndToEnd, AServerThatIsNotRunningIsTriedAgain) {
    ModelSelector& selector = show({ModelProvider::local, "llama"});
    ASSERT_TRUE(executor.runUntil([&] { return !selector.status().tryAgain().isHidden(); }));
    EXPECT_EQ(selector.status().text().text(), "The server is not running");
    QTest::mouseClick(&selector.status().tryAgain(), Qt::LeftButton);
    // The executor has not run since the click, so this is the state set by the click itself.
    // Seeing the button hidden here also gives the last wait its meaning: it can end only after
    // the second attempt has failed too.
    EXPECT_EQ(selector.status().text().text(), "Loading the models…");
    EXPECT_TRUE(selector.status().tryAgain().isHidden());
    ASSERT_TRUE(executor.runUntil([&] { return !selector.status().tryAgain().isHidden(); }));
}

}  // namespace
}  // namespace ruvel
