// A key stored or removed, from the Overview's key warning or from the key
// section, over the real job coordinator and the fake services: each model
// list the Settings pane shows for that provider ends loaded anew from the
// service, or gone with the key; none is left waiting for a load nobody began.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Config/SettingsStore.h"
#include "Panel/WarningRow.h"
#include "Settings/SettingsPane.h"
#include "Shell/CoreCoordinator.h"
#include "State/StateStore.h"
#include "Support/FakeElevenLabs.h"
#include "Support/FakeModelServices.h"
#include "Support/FakeSeams.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using P = ModelProvider;
using Capability = ModelCapability;

// The fake ElevenLabs is told to require this key, and the same text is put in the key file and
// typed into the field.
constexpr std::string_view elevenLabsKey = "xi-fake-key";

// The fake services, their lists named after a tag, so that a list loaded
// after the change tells itself from the one before.
struct KeyServices {
    test::FakeElevenLabs elevenLabs;
    test::FakeAnthropic anthropic;
    test::FakeOpenAI openAI;
    test::FakeOpenRouter openRouter;

    // The key has to be set before the model is built, since the model may ask the service as soon
    // as it starts.
    KeyServices() { elevenLabs.requireKey(std::string(elevenLabsKey)); }

    // Called with "before" ahead of the model and with "after" once the first lists are loaded.
    // Every service but ElevenLabs gets new names, such as "claude-before" and then
    // "claude-after".
    void list(const std::string& tag) {
        anthropic.setModels({{"claude-" + tag, std::nullopt, std::nullopt, std::nullopt}});
        // "whisper-1" is in the list under both tags, so the chosen speech model stays valid; the
        // entry with the tag in front is what makes two speech lists differ.
        openAI.setModels(
            {{"gpt-" + tag, std::nullopt}, {"whisper-1", std::nullopt}, {tag + "-transcribe-diarize", std::nullopt}});
        // One entry per capability, told apart by its output: "v/after" gives text, "v/after-stt"
        // transcription.
        openRouter.setModels({{"v/" + tag, std::nullopt, 8000, 1000, std::vector<std::string>{"text"}},
                              {"v/" + tag + "-stt", std::nullopt, std::nullopt, std::nullopt,
                               std::vector<std::string>{"transcription"}}});
    }
    // A local model has no key here and falls through to the empty string; no case of the test
    // uses it.
    static std::string key(P provider) {
        switch (provider) {
        case P::elevenlabs: return std::string(elevenLabsKey);
        case P::anthropic: return std::string(test::FakeAnthropic::key);
        case P::openai: return std::string(test::FakeOpenAI::key);
        case P::openrouter: return std::string(test::FakeOpenRouter::key);
        case P::local: break;
        }
        return {};
    }
    // These variables point the model's requests at the fakes' own addresses instead of the real
    // services.
    Environment bases() const {
        return {{"RUVEL_ELEVENLABS_API_BASE", elevenLabs.base()},
                {"RUVEL_ANTHROPIC_API_BASE", anthropic.base()},
                {"RUVEL_OPENAI_API_BASE", openAI.base()},
                {"RUVEL_OPENROUTER_API_BASE", openRouter.base()}};
    }
};

enum class KeyPlace { overviewWarning, keySection };
enum class KeyEdit { store, remove };

// One row of the table: whose key is changed, where and how, and what the lists must do
// afterwards.
struct KeyChange {
    const char* name;
    P provider;
    KeyPlace where;
    KeyEdit change;
    // The lists the pane shows for the provider: transcription and cleanup.
    std::vector<Capability> lists;
    // ElevenLabs's speech models are a fixed list, asked of nobody.
    bool listedByTheService;
};

// The model over the real coordinator, the provider's key stored and
// rejected once (its warning offers "Change…"), the provider chosen for
// transcription and cleanup where it offers them.
class KeyWorld {
public:
    // The files are written first and the model is built last, because the model finds its
    // settings, state and key through the environment it is given.
    explicit KeyWorld(const KeyChange& row) : row_(row) {
        // The models chosen below carry the tag "before", so the first lists have to be in place
        // with that name.
        services.list("before");
        Settings settings;
        settings.dataDir = (temp / "archive").string();
        settings.transcription.enabled = false;
        AppState state;
        // Only the capabilities of the row are set up. Transcription stays off for a provider
        // without speech, such as Anthropic, and is turned on together with its model.
        for (Capability capability : row.lists) {
            if (capability == Capability::speech) {
                settings.transcription.enabled = true;
                settings.transcription.setSpeechModel({row.provider, speechModel(row.provider)});
                // A pause for the key is what a rejected key leaves behind; the model makes the
                // warning from the saved state.
                state.transcription.paused = Pause::key;
            } else {
                settings.processing.cleanupModel = ModelChoice{row.provider, textModel(row.provider)};
                // Cleanup is paused per provider, transcription as a whole, hence the two forms.
                state.processing.paused[row.provider] = Pause::key;
            }
        }
        SettingsStore::write(settings, app() / "settings.json", home());
        StateStore(app() / "state.json").save(state);
        // keyFileName() gives an optional that is read unchecked, so a row's provider has to be
        // one with a key file.
        const fs::path keyFile = app() / std::string(*keyFileName(row.provider));
        std::ofstream(keyFile) << KeyServices::key(row.provider) << '\n';
        // The key file is left readable and writable by its owner alone, as a secret is kept.
        fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write);

        Environment environment = services.bases();
        // Both directories lie in the temporary one, so the test touches neither the user's home
        // nor the user's settings.
        environment.insert({{"HOME", home().string()}, {"RUVEL_HOME", app().string()}});
        AppSeams bundle = seams.make(&executor);
        // Of the fake seams only the coordinator is replaced: the real one has to run here, as the
        // lists are loaded anew in step with its jobs.
        bundle.makeCoordinator = [](Config config, SyncCoordinator::Dependencies dependencies) {
            return std::make_unique<CoreCoordinator>(std::move(config), std::move(dependencies));
        };
        model = std::make_unique<AppModel>(environment, std::move(bundle));
        // The layout installs itself on the window, which then owns it and the widgets added to it
        // later.
        new QVBoxLayout(&window);
        window.resize(900, 700);
    }

    // The startup alone is not enough: the rows need the first snapshot to know which keys are
    // there.
    bool started() {
        return executor.runUntil([&] { return model->startup().isDone() && model->snapshot.get(); });
    }
    // The Overview's row of the warning that the provider rejected its key.
    QPushButton* warningChange() {
        // Null when there is no such warning or its row has no "Change…" button. The provider is
        // compared too, so that a warning about another key is not taken.
        for (const Warning& warning : model->warnings.get()) {
            if (warning.action != WarningAction::changeKey || warning.provider != row_.provider) continue;
            // The window's layout takes the row over, and it stays there after the button is
            // returned.
            auto* shown = new WarningRow(*model, warning);
            window.layout()->addWidget(shown);
            for (QPushButton* button : shown->findChildren<QPushButton*>()) {
                if (button->text() == "Change…") return button;
            }
        }
        return nullptr;
    }
    // The pane as the main window puts it up when the settings open.
    void showSettings() {
        // The file chooser handed in picks nothing, as no case here changes a path.
        pane = new SettingsPane(*model, [](QWidget&, const std::filesystem::path&) { return std::nullopt; });
        window.layout()->addWidget(pane);
        pane->show();
        window.show();
    }
    // Usable only after showSettings(), since the pane is null until then; statuses() has the same
    // condition.
    KeyRow& keyRow() const { return pane->keys().row(row_.provider); }

    // None means that the model holds no list for the provider and capability, which is not the
    // same as a list still loading or failed.
    std::optional<ModelListState> list(Capability capability) const {
        const auto& lists = model->modelLists.get();
        const auto found = lists.find({row_.provider, capability});
        if (found == lists.end()) return std::nullopt;
        return found->second;
    }
    // True only if every list of the row is there and loaded; a list missing or under way makes it
    // false.
    bool allLoaded() const {
        for (Capability capability : row_.lists) {
            const std::optional<ModelListState> state = list(capability);
            if (!state || !std::holds_alternative<ModelListState::Loaded>(state->value)) return false;
        }
        return true;
    }
    // Both values are asked, as a job's provider and its kind are kept apart in the model.
    bool jobEnded() const { return !model->modelKeyJobProvider.get() && !model->running.get(); }
    // The status lines under the pane's pickers of the provider.
    std::vector<std::string> statuses() const {
        std::vector<std::string> texts;
        const SettingsDraft& draft = model->settingsDraft.get();
        // Each picker is paired with the provider the draft has for it, because a picker set to
        // another provider says nothing about this key.
        const std::pair<ModelSelector*, std::optional<P>> selectors[] = {{&pane->speech(), draft.speech.provider},
                                                                         {&pane->cleanup(), draft.cleanup.provider}};
        for (const auto& [selector, provider] : selectors) {
            if (provider == row_.provider) texts.push_back(selector->status().text().text().toStdString());
        }
        return texts;
    }

    // The order matters at the end: the window with its pane and warning rows is destroyed before
    // the model they refer to, the model before the services, seams and executor, and the
    // directory last.
    test::TempDir temp;
    test::ManualExecutor executor;
    test::FakeSeams seams;
    KeyServices services;
    std::unique_ptr<AppModel> model;
    QWidget window;
    SettingsPane* pane = nullptr;

private:
    // The models named here are in the lists tagged "before", apart from ElevenLabs's, which comes
    // from the fixed list.
    static std::string speechModel(P provider) {
        if (provider == P::openai) return "whisper-1";
        if (provider == P::openrouter) return "v/before-stt";
        return "scribe_v3";
    }
    static std::string textModel(P provider) {
        if (provider == P::anthropic) return "claude-before";
        if (provider == P::openai) return "gpt-before";
        return "v/before";
    }
    fs::path home() const { return temp / "home"; }
    fs::path app() const { return temp / "app"; }

    KeyChange row_;
};

TEST(KeyChangeLists, EveryListOfTheProviderEndsLoadedAnewOrGoesWithTheKey) {
    const KeyPlace overview = KeyPlace::overviewWarning;
    const KeyPlace section = KeyPlace::keySection;
    const KeyEdit store = KeyEdit::store;
    const KeyEdit remove = KeyEdit::remove;
    const std::vector<Capability> speech{Capability::speech};
    const std::vector<Capability> text{Capability::text};
    const std::vector<Capability> both{Capability::speech, Capability::text};
    // A key is stored from both places but removed only from the key section. Providers with both
    // capabilities have to get two lists right after a single change.
    const KeyChange cases[] = {
        {"ElevenLabs stored from the Overview", P::elevenlabs, overview, store, speech, false},
        {"ElevenLabs stored in the key section", P::elevenlabs, section, store, speech, false},
        {"ElevenLabs removed", P::elevenlabs, section, remove, speech, false},
        {"Anthropic stored from the Overview", P::anthropic, overview, store, text, true},
        {"Anthropic stored in the key section", P::anthropic, section, store, text, true},
        {"Anthropic removed", P::anthropic, section, remove, text, true},
        {"OpenAI stored from the Overview", P::openai, overview, store, both, true},
        {"OpenAI stored in the key section", P::openai, section, store, both, true},
        {"OpenAI removed", P::openai, section, remove, both, true},
        {"OpenRouter stored from the Overview", P::openrouter, overview, store, both, true},
        {"OpenRouter stored in the key section", P::openrouter, section, store, both, true},
        {"OpenRouter removed", P::openrouter, section, remove, both, true},
    };
    // A row that fails returns from here, and the next one runs.
    const auto walk = [](const KeyChange& row) {
        // Each row gets a world of its own, with its own files, services and model, so no list or
        // job carries over.
        KeyWorld world(row);
        ASSERT_TRUE(world.started());
        if (row.where == KeyPlace::overviewWarning) {
            QPushButton* warningButton = world.warningChange();
            ASSERT_TRUE(warningButton);
            world.window.show();
            QTest::mouseClick(warningButton, Qt::LeftButton);
            // The click only asks the model for the settings; no main window is there to follow,
            // so the test puts up the pane itself.
            ASSERT_EQ(world.model->pane.get(), MainPane::settings);
            world.showSettings();
        } else {
            world.showSettings();
        }
        // The first lists have to be complete before the services change, or a first load that
        // came late would pass for a new one.
        ASSERT_TRUE(world.executor.runUntil([&] { return world.allLoaded(); }));
        std::map<Capability, ModelListState> before;
        // Copies are kept, as the model replaces its lists during the change.
        for (Capability capability : row.lists) before[capability] = *world.list(capability);

        world.services.list("after");
        if (row.change == KeyEdit::remove) {
            QTest::mouseClick(&world.keyRow().controls().remove().button(), Qt::LeftButton);
            // Everything is awaited together, as the job's end, the new snapshot and the lists may
            // come one after another. Both capabilities are asked whatever the row has, and each
            // picker of the provider says "No key stored": two for OpenAI, one for Anthropic.
            ASSERT_TRUE(world.executor.runUntil([&] {
                return world.jobEnded() && !world.model->snapshot.get()->modelReady(row.provider) &&
                       !world.list(Capability::text) && !world.list(Capability::speech) &&
                       world.statuses() == std::vector<std::string>(row.lists.size(), "No key stored");
            }));
            return;
        }
        // From the Overview the field is open already, so there is no click; the check that
        // follows holds for both ways.
        if (row.where == KeyPlace::keySection) QTest::mouseClick(&world.keyRow().controls().change(), Qt::LeftButton);
        ASSERT_TRUE(world.model->editingModelKeys.get().contains(row.provider));
        QLineEdit& field = world.keyRow().controls().field();
        // This is the very key that is in the file, so the lists have to be loaded again even
        // though the key's text is the same as before.
        QTest::keyClicks(&field, QString::fromStdString(KeyServices::key(row.provider)));
        QTest::keyClick(&field, Qt::Key_Return);
        ASSERT_TRUE(world.executor.runUntil([&] { return world.jobEnded(); }));
        // A message here would mean that the save had failed, and the wait below would then only
        // time out.
        EXPECT_EQ(world.model->message.get(), std::nullopt);
        // Loaded again, from the service where it lists them: its answer has changed meanwhile.
        ASSERT_TRUE(world.executor.runUntil([&] {
            if (!world.allLoaded()) return false;
            for (Capability capability : row.lists) {
                // The two sides must agree: with a list from the service, changed has to be true;
                // with ElevenLabs's fixed list it has to be false, so a loaded list equal to the
                // one before is right there.
                if ((*world.list(capability) != before[capability]) != row.listedByTheService) return false;
            }
            return true;
        }));
        // The lists in the model can be loaded while a picker still shows the old line, so the
        // text on the pane is checked as well.
        for (const std::string& status : world.statuses()) EXPECT_NE(status, "Loading the models…");
    };
    for (const KeyChange& row : cases) {
        SCOPED_TRACE(row.name);
        walk(row);
    }
}

}  // namespace
}  // namespace ruvel
