// Sheets of the settings rows, for a person to look at: a section with a
// number field, the key terms and the model files row in its states, light
// and dark; the model selectors, the menus and the whole pane. Each is
// checked whole (nothing cut) and readable (every text against what lies
// behind it). Written to this folder of the build tree.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "Settings/ElidedMenu.h"
#include "Settings/KeyTermsEditor.h"
#include "Settings/ModelSearchList.h"
#include "Settings/ModelSelector.h"
#include "Settings/NumberField.h"
#include "Settings/SettingsPane.h"
#include "Settings/SpeechModelRow.h"
#include "Support/CutWidgets.h"
#include "Support/FaintTexts.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"

namespace ruvel {
namespace {

// The page() helper of this fixture turns one state of the model into a picture. The tests then
// stack the pictures or lay them side by side into one file, so one image shows several states.
class SettingsSheet : public test::ModelOverArchive {
protected:
    // The window lives only for this call, and the widgets laid out in it go with it; the image is
    // what remains. The model outlives the call, so each call sets the draft, the status, the
    // download and the error anew. Passing nullopt clears what an earlier page left there.
    QImage page(ColorScheme scheme, const SpeechModelStatus& status, std::optional<SpeechModelDownload> download,
                std::optional<std::string> error) {
        QWidget window;
        window.setPalette(Theme::palette(scheme));
        auto* layout = new QVBoxLayout(&window);
        auto* number = new NumberField({1, 240}, "Minutes between syncs", icu::Locale("en_US"));
        // The number lies above the 240 the field is built with, so the picture shows the field
        // holding a value outside those limits.
        number->showValue(1000);
        auto* terms = new KeyTermsEditor;
        auto* files = new SpeechModelRow(*model);
        layout->addWidget(new SettingsSection(
            "Transcription", {new SettingsRow("Sync every", std::nullopt, false, true, {number, new QLabel("minutes")}),
                              new SettingsRow("Key terms", QString("Names and words the transcription should know"),
                                              false, false, {terms}),
                              files}));
        window.show();
        // GoogleTest's fatal ASSERT macros need a function that returns void, and this one returns
        // an image. A failed wait is therefore recorded and the drawing goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        SettingsDraft draft;
        // The row shows a status only when it belongs to the model chosen in the draft; with
        // another id it would say "Reading…". The draft is set before the status for the same
        // reason.
        draft.speech.model = status.modelID;
        model->settingsDraft.set(draft);
        model->speechModel.set(status);
        model->speechDownload.set(download);
        model->speechModelError.set(error);
        // As a scroll area sizes it: wrapped captions make their rows taller.
        window.resize(620, window.heightForWidth(620));
        // This picture is also what faintTexts measures the texts against, so it is taken after
        // the last change to the model and the window size.
        const QImage look = test::render(window, Theme::background.in(scheme));
        // Comparing with an empty list, instead of asking whether the result is empty, makes a
        // failure print what was found.
        EXPECT_EQ(test::cutWidgets(window), std::vector<std::string>{});
        EXPECT_EQ(test::faintTexts(window, look), std::vector<std::string>{});
        return look;
    }
};

TEST_F(SettingsSheet, IsWrittenForALook) {
    make();
    const std::string id(SpeechModelStatus::defaultModelID);
    const auto ready = SpeechModelStatus::make(id, true, SpeechModelFiles::State::ready(), 1'624'555'275);
    const auto missing = SpeechModelStatus::make(id, true, SpeechModelFiles::State::incomplete(2), 1'624'555'275, true);
    // A braced list is evaluated from left to right, so the three calls change the shared model in
    // the order written. The last page has 600,000,000 of 1,624,555,275 bytes, a bar at about 37
    // percent.
    std::vector<QImage> pages{
        page(ColorScheme::light, ready, std::nullopt, std::nullopt),
        page(ColorScheme::light, missing, std::nullopt, "Not removed: another download or job is running"),
        page(ColorScheme::dark, missing, SpeechModelDownload{600'000'000, 1'624'555'275}, std::nullopt),
    };
    // The pages differ in height, since captions come and go with the state, so the sheet is as
    // tall as their sum. For pages of 200, 220 and 230 px the sheet is 650 px tall and the pages
    // start at 0, 200 and 420. Each page is asked for the same width, so the first one's width
    // serves for the sheet.
    int height = 0;
    for (const QImage& image : pages) height += image.height();
    QImage sheet(pages.front().width(), height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    int top = 0;
    for (const QImage& image : pages) {
        painter.drawImage(0, top, image);
        top += image.height();
    }
    // Painting has to end before the image is read for saving.
    painter.end();
    ASSERT_TRUE(test::saveRender(sheet, "settings-rows-sheet.png"));
}

TEST_F(SettingsSheet, SelectorsAreWrittenForALook) {
    make();
    Snapshot snapshot;
    // This fresh snapshot replaces the one in the model and records a key for OpenRouter alone.
    // OpenAI, which the speech row names, has no entry.
    snapshot.modelKeys[ModelProvider::openrouter] = KeyPresence::file;
    model->snapshot.set(snapshot);
    std::vector<ModelInfo> many;
    for (int index = 0; index < 30; ++index) {
        many.push_back({"openai/gpt-4o-mini-" + std::to_string(index), "GPT-4o mini " + std::to_string(index), {}, {}});
    }
    // An entry without a display name, beside thirty that have one, so the list is drawn with both
    // kinds.
    many.push_back({"meta/llama", std::nullopt, {}, {}});
    // Lists are looked up by provider and capability together. The cleanup row finds a loaded list
    // here, the summary row a failed one, and the speech row no entry.
    model->modelLists.set(
        {{{ModelProvider::openrouter, ModelCapability::text}, {ModelListState::Loaded{many}}},
         {{ModelProvider::local, ModelCapability::text}, {ModelListState::Failed{"The server is not running"}}}});
    SettingsDraft draft;
    // This id is the one the loop above builds at index 3, so the chosen model is part of the
    // loaded list. The same id is handed to the search list further down.
    draft.cleanup = {ModelProvider::openrouter, "openai/gpt-4o-mini-3"};
    draft.summary = {ModelProvider::local, "llama3"};
    draft.speech = {ModelProvider::openai, "whisper-1"};
    model->settingsDraft.set(draft);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Each selector is given a pointer to the member of the draft it works on, which lets one
    // widget class serve the three choices.
    layout->addWidget(new SettingsSection(
        "Models",
        {new SettingsRow("Speech to text", std::nullopt, false, true,
                         {new ModelSelector(*model, &SettingsDraft::speech, ModelCapability::speech, false)}),
         new SettingsRow("Cleanup", std::nullopt, false, false,
                         {new ModelSelector(*model, &SettingsDraft::cleanup, ModelCapability::text, true)}),
         new SettingsRow("Summary", std::nullopt, false, false,
                         {new ModelSelector(*model, &SettingsDraft::summary, ModelCapability::text, true)})}));
    window.resize(680, window.heightForWidth(680));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage selectors = test::render(window, Theme::background.in(ColorScheme::light));
    EXPECT_EQ(test::cutWidgets(window), std::vector<std::string>{});
    EXPECT_EQ(test::faintTexts(window, selectors), std::vector<std::string>{});
    // Both callbacks do nothing, because the list is drawn and not clicked. It has no parent, so
    // it is a window of its own and needs its own show and wait.
    ModelSearchList list(
        many, "openai/gpt-4o-mini-3", [](const std::string&) {}, [] {});
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QImage searching = test::render(list, Theme::background.in(ColorScheme::light));
    // The pictures stand side by side: the widths add up and the taller one sets the height.
    QImage sheet(selectors.width() + searching.width(), std::max(selectors.height(), searching.height()),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. The fill gives the strip below the shorter picture a
    // defined colour.
    sheet.fill(QColor(200, 200, 200));
    QPainter painter(&sheet);
    painter.drawImage(0, 0, selectors);
    painter.drawImage(selectors.width(), 0, searching);
    painter.end();
    ASSERT_TRUE(test::saveRender(sheet, "settings-selectors-sheet.png"));
}

// Model menus as wide as their longest item, at their 280 px and in a
// narrow row: cut in the middle, light beside dark. In each appearance no
// menu is cut off, and each text reads.
TEST(ElidedMenuSheet, EachMenuIsWholeAndReadsInBothAppearances) {
    const auto draw = [](ColorScheme scheme) {
        // Names the appearance in the message of a check that fails inside this lambda.
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        QWidget window;
        window.setPalette(Theme::palette(scheme));
        auto* layout = new QVBoxLayout(&window);
        // Each pair is the chosen text and a width in pixels, where 0 leaves the menu to size
        // itself below its maximum.
        const std::vector<std::pair<QString, int>> menus{
            {"walk-local-70b", 0},
            {"a-very-long-model-name-from-a-vendor-with-many-words-and-a-size-70b", 0},
            {"walk-local-70b", 90}};
        for (const auto& [current, width] : menus) {
            auto* menu = new ElidedMenu;
            menu->setMaximumWidth(280);
            menu->addItems({"walk-local-7b", current});
            // The text to look at is the second item, so it has to be chosen before the menu shows
            // it.
            menu->setCurrentIndex(1);
            // A fixed width sets the minimum and the maximum at once, so it has to come after the
            // maximum of 280, which it replaces for this menu.
            if (width > 0) menu->setFixedWidth(width);
            // Without the alignment the layout would stretch a menu over the width of its cell,
            // and its own width could not be seen.
            layout->addWidget(menu, 0, Qt::AlignLeft);
        }
        window.resize(320, window.sizeHint().height());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QImage look = test::render(window, Theme::background.in(scheme));
        EXPECT_EQ(test::cutWidgets(window), std::vector<std::string>{});
        EXPECT_EQ(test::faintTexts(window, look), std::vector<std::string>{});
        return look;
    };
    // C++ leaves open which of the two draw calls runs first. Each builds its own window and
    // trace, so the order makes no difference.
    ASSERT_TRUE(
        test::saveRender(test::sideBySide(draw(ColorScheme::light), draw(ColorScheme::dark)), "elided-menus.png"));
}

// The whole pane, light and dark side by side: ElevenLabs transcribing, a
// stored, an environment, a missing and an unreadable key, one key field
// open for a change, a refused key with its reason, a local summary model, a
// refused save in the header.
TEST_F(SettingsSheet, ThePaneIsWrittenForALook) {
    make();
    use([](Settings& settings) {
        settings.transcription.enabled = true;
        settings.transcription.engine = ModelProvider::elevenlabs;
        settings.transcription.language = "de";
        settings.processing.cleanupModel = ModelChoice{ModelProvider::openai, "gpt-4o"};
        settings.processing.summaryModel = ModelChoice{ModelProvider::local, "llama3"};
    });
    // A copy of the status in force, so that what was read besides these three keys stays as it
    // is. The dereference needs a status to be there already.
    Snapshot snapshot = *model->snapshot.get();
    snapshot.modelKeys[ModelProvider::elevenlabs] = KeyPresence::environment;
    snapshot.modelKeys[ModelProvider::anthropic] = KeyPresence::missing;
    snapshot.modelKeys[ModelProvider::openrouter] = KeyPresence::unreadable;
    model->snapshot.set(snapshot);
    model->editingModelKeys.set({ModelProvider::openai});
    model->keyProblems.set({{ModelProvider::anthropic, "Anthropic rejected the API key; it was not stored"}});
    std::vector<QImage> pages;
    // Both rounds work on the same model, so what the first round leaves in it is still there when
    // the second begins.
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QWidget window;
        window.setPalette(Theme::palette(scheme));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* pane = new SettingsPane(*model, [](QWidget&, const std::filesystem::path&) { return std::nullopt; });
        layout->addWidget(pane);
        // One fixed size for both rounds gives pictures of equal size, which the sheet relies on
        // when it doubles the width of the first.
        window.resize(820, 2000);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        SettingsDraft draft = model->settingsDraft.get();
        // The summary keeps its provider but loses its model name; this half-filled choice is
        // behind the refused save named above.
        draft.summary.model.clear();
        model->settingsDraft.set(draft);
        pane->save();
        // The picker's new text widens it a few event-loop turns later, one layout level a turn.
        test::runUntil([&] { return test::cutWidgets(window).empty(); });
        // The result of the wait is not looked at. This comparison is what fails when something
        // stays cut, and it prints the entries.
        EXPECT_EQ(test::cutWidgets(window), std::vector<std::string>{});
        pages.push_back(test::render(window, Theme::background.in(scheme)));
        EXPECT_EQ(test::faintTexts(window, pages.back()), std::vector<std::string>{});
    }
    QImage sheet(pages[0].width() * 2, pages[0].height(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, pages[0]);
    painter.drawImage(pages[0].width(), 0, pages[1]);
    painter.end();
    ASSERT_TRUE(test::saveRender(sheet, "settings-pane-sheet.png"));

    // The keys in a narrow pane: names and captions over the controls.
    QWidget narrow;
    narrow.setPalette(Theme::palette(ColorScheme::light));
    auto* layout = new QVBoxLayout(&narrow);
    FocusBinding<ModelProvider> focus;
    layout->addWidget(new KeysSection(*model, focus));
    narrow.resize(360, narrow.heightForWidth(360));
    narrow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
    // Sized a second time, as the height needed at 360 px can come out differently once the window
    // has been shown and laid out.
    narrow.resize(360, narrow.heightForWidth(360));
    const QImage keys = test::render(narrow, Theme::background.in(ColorScheme::light));
    EXPECT_EQ(test::cutWidgets(narrow), std::vector<std::string>{});
    EXPECT_EQ(test::faintTexts(narrow, keys), std::vector<std::string>{});
    ASSERT_TRUE(test::saveRender(keys, "settings-keys-narrow.png"));
}

}  // namespace
}  // namespace ruvel
