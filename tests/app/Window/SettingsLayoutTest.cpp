// The Settings pane in the main window at the sizes the window allows:
// nothing drawn cut, the model pickers as wide as their items, and renders
// light beside dark for a person to look at (run under xvfb-run for the
// platform's fonts).

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include "Settings/SettingsPane.h"
#include "Speech/SpeechModelStatus.h"
#include "Support/CutWidgets.h"
#include "Support/FaintTexts.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Window/MainWindow.h"

namespace ruvel {
namespace {

using P = ModelProvider;

const std::vector<ModelInfo> localModels{{"walk-local-7b", std::nullopt, {}, {}},
                                         {"walk-local-70b", std::nullopt, {}, {}}};

// Transcribing, two keys missing (their fields and Save buttons show), the
// cleanup model on the local server, none chosen yet.
class SettingsLayout : public test::ModelOverArchive {
protected:
    void SetUp() override {
        make();
        use([](Settings& settings) { settings.transcription.enabled = true; });
        Snapshot snapshot = *model->snapshot.get();
        for (P provider : {P::anthropic, P::openai}) snapshot.modelKeys[provider] = KeyPresence::missing;
        model->snapshot.set(snapshot);
        model->pane.set(MainPane::settings);
    }

    // The window at `size` on the pane, with these speech and summary models.
    void show(MainWindow& window, QSize size, SettingsDraft::ModelDraft speech, SettingsDraft::ModelDraft summary) {
        window.resize(size);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        SettingsDraft draft = model->settingsDraft.get();
        draft.speech = std::move(speech);
        draft.cleanup = {P::local, ""};
        draft.summary = std::move(summary);
        model->settingsDraft.set(draft);
    }
    // The local server's list, and a long one of OpenRouter that holds
    // `longListed`: its search button shows a long name. Closing a window
    // drops them.
    void loadedBefore() {
        std::vector<ModelInfo> many;
        for (int index = 0; index < 20; ++index) {
            many.push_back({"meta-llama/llama-3.1-70b-instruct-" + std::to_string(index),
                            "Meta: Llama 3.1 70B Instruct, extended context " + std::to_string(index),
                            {},
                            {}});
        }
        model->modelLists.set({{{P::openrouter, ModelCapability::text}, {ModelListState::Loaded{many}}},
                               {{P::local, ModelCapability::text}, {ModelListState::Loaded{localModels}}}});
    }
    static inline const SettingsDraft::ModelDraft longListed{P::openrouter, "meta-llama/llama-3.1-70b-instruct-3"};
    // Transcribing at ElevenLabs shows its own rows; on this computer, the model files row.
    static std::vector<SettingsDraft::ModelDraft> speechModels() {
        return {{P::elevenlabs, "scribe_v1"}, {P::local, std::string(SpeechModelStatus::defaultModelID)}};
    }

    // Turns the event loop until nothing in the window is cut: the layouts
    // settle one level a turn.
    static bool whole(MainWindow& window) {
        return test::runUntil([&] { return test::cutWidgets(window).empty(); });
    }
    static SettingsPane& pane(MainWindow& window) { return *static_cast<SettingsPane*>(window.pane()); }
    // The texts of the menu's items that its field cannot show whole.
    static std::vector<std::string> cutItems(const QComboBox& menu) {
        QStyleOptionComboBox option;
        option.initFrom(&menu);
        const QRect field =
            menu.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &menu);
        std::vector<std::string> cut;
        for (int index = 0; index < menu.count(); ++index) {
            // The style draws the label 1 px in from both sides of its field.
            if (menu.fontMetrics().horizontalAdvance(menu.itemText(index)) > field.width() - 2)
                cut.push_back(menu.itemText(index).toStdString());
        }
        return cut;
    }
};

// The lists come while the pickers show their plain text: each menu then
// grows to its longest item ("Choose a model" before a choice).
TEST_F(SettingsLayout, ThePickersAreAsWideAsTheirLongestItems) {
    seams.coordinator->hold("models");
    MainWindow window(*model);
    show(window, QSize(1040, 640), speechModels()[0], {P::local, "walk-local-7b"});
    // The speech list of ElevenLabs and the text list of the local server.
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 2; }));
    for (int list = 0; list < 2; ++list) ASSERT_TRUE(seams.coordinator->release("models", localModels));
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 0; }));
    for (ModelSelector* selector : {&pane(window).cleanup(), &pane(window).summary()}) {
        const QComboBox& menu = selector->picker().menu();
        ASSERT_TRUE(executor.runUntil([&] { return menu.isVisible(); })) << selector->objectName().toStdString();
        // The layouts settle one level an event-loop turn.
        test::runUntil([&] { return cutItems(menu).empty(); });
        EXPECT_EQ(cutItems(menu), std::vector<std::string>{}) << selector->objectName().toStdString();
    }
    EXPECT_EQ(pane(window).cleanup().picker().menu().currentText(), "Choose a model");
}

// From the window's minimum size up, every control of the pane is whole:
// rows narrow, put their labels over their controls or the pane scrolls.
// The lists loaded, or still loading: then the pickers show their models'
// ids as plain text, which does not narrow.
TEST_F(SettingsLayout, NothingIsCutAtAnySizeTheWindowAllows) {
    for (const bool loaded : {true, false}) {
        for (const SettingsDraft::ModelDraft& speech : speechModels()) {
            SCOPED_TRACE(std::string(displayName(*speech.provider)) + (loaded ? ", loaded" : ", loading"));
            if (loaded) loadedBefore();
            MainWindow window(*model);
            show(window, MainWindow::minimumSize, speech, longListed);
            for (QSize size : {MainWindow::minimumSize, QSize(860, 560), QSize(1040, 640), QSize(1600, 1000)}) {
                window.resize(size);
                whole(window);
                EXPECT_EQ(test::cutWidgets(window), std::vector<std::string>{}) << size.width() << "×" << size.height();
            }
        }
    }
}

// The pane at the window's minimum and its first size, light beside dark:
// what the window shows, and the whole scrolled content. In each appearance
// nothing is cut and every text of the content reads.
TEST_F(SettingsLayout, IsWholeAndReadsInBothAppearances) {
    for (const SettingsDraft::ModelDraft& speech : speechModels()) {
        loadedBefore();
        MainWindow window(*model);
        show(window, MainWindow::minimumSize, speech, longListed);
        for (QSize size : {MainWindow::minimumSize, QSize(1040, 640)}) {
            const std::string name = "settings-" + std::string(modelProviderTable.toRaw(*speech.provider)) + "-" +
                                     std::to_string(size.width());
            std::vector<QImage> shown;
            std::vector<QImage> content;
            for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                window.setPalette(Theme::palette(scheme));
                SCOPED_TRACE(name + (scheme == ColorScheme::dark ? ", dark" : ", light"));
                window.resize(size);
                whole(window);
                shown.push_back(test::render(window, Theme::background.in(scheme)));
                QWidget& scrolled = *pane(window).scroll().widget();
                content.push_back(test::render(scrolled, Theme::background.in(scheme)));
                EXPECT_EQ(test::cutWidgets(window), std::vector<std::string>{});
                EXPECT_EQ(test::faintTexts(scrolled, content.back()), std::vector<std::string>{});
            }
            ASSERT_TRUE(test::saveRender(test::sideBySide(shown[0], shown[1]), name + ".png"));
            ASSERT_TRUE(test::saveRender(test::sideBySide(content[0], content[1]), name + "-content.png"));
        }
    }
}

}  // namespace
}  // namespace ruvel
