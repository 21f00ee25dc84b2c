// A sheet of the settings rows, for a person to look at: a section with a
// number field, the key terms and the model files row in its states, light
// and dark. Written to this folder of the build tree.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "Settings/KeyTermsEditor.h"
#include "Settings/NumberField.h"
#include "Settings/SpeechModelRow.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"

namespace ruvel {
namespace {

class SettingsSheet : public test::ModelOverArchive {
protected:
    QImage page(ColorScheme scheme, const SpeechModelStatus& status, std::optional<SpeechModelDownload> download,
                std::optional<std::string> error) {
        QWidget window;
        window.setPalette(Theme::palette(scheme));
        auto* layout = new QVBoxLayout(&window);
        auto* number = new NumberField({1, 240}, "Minutes between syncs", icu::Locale("en_US"));
        number->showValue(1000);
        auto* terms = new KeyTermsEditor;
        auto* files = new SpeechModelRow(*model);
        layout->addWidget(new SettingsSection(
            "Transcription", {new SettingsRow("Sync every", std::nullopt, false, true, {number, new QLabel("minutes")}),
                              new SettingsRow("Key terms", QString("Names and words the transcription should know"),
                                              false, false, {terms}),
                              files}));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        SettingsDraft draft;
        draft.speech.model = status.modelID;
        model->settingsDraft.set(draft);
        model->speechModel.set(status);
        model->speechDownload.set(download);
        model->speechModelError.set(error);
        // As a scroll area sizes it: wrapped captions make their rows taller.
        window.resize(620, window.heightForWidth(620));
        return test::render(window, Theme::background.in(scheme));
    }
};

TEST_F(SettingsSheet, IsWrittenForALook) {
    make();
    const std::string id(SpeechModelStatus::defaultModelID);
    const auto ready = SpeechModelStatus::make(id, true, SpeechModelFiles::State::ready(), 1'624'555'275);
    const auto missing = SpeechModelStatus::make(id, true, SpeechModelFiles::State::incomplete(2), 1'624'555'275, true);
    std::vector<QImage> pages{
        page(ColorScheme::light, ready, std::nullopt, std::nullopt),
        page(ColorScheme::light, missing, std::nullopt, "Not removed: another download or job is running"),
        page(ColorScheme::dark, missing, SpeechModelDownload{600'000'000, 1'624'555'275}, std::nullopt),
    };
    int height = 0;
    for (const QImage& image : pages) height += image.height();
    QImage sheet(pages.front().width(), height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    int top = 0;
    for (const QImage& image : pages) {
        painter.drawImage(0, top, image);
        top += image.height();
    }
    painter.end();
    const char* folder = std::getenv("RUVEL_TEST_BINARY_DIR");
    const std::filesystem::path path = std::filesystem::path(folder ? folder : ".") / "settings-rows-sheet.png";
    ASSERT_TRUE(sheet.save(QString::fromStdString(path.string())));
    std::cout << "Settings rows sheet: " << path.string() << "\n";
}

}  // namespace
}  // namespace ruvel
