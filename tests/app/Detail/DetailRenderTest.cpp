// Renders of the page's views in both appearances, for a person to look at,
// into the test binary folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "Detail/ChipFlow.h"
#include "Detail/RecordingDetailView.h"
#include "Detail/SpeakerChip.h"
#include "Detail/SpeakerNamePopover.h"
#include "Detail/SummaryView.h"
#include "Detail/TranscriptList.h"
#include "Status/SummaryBlocks.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Theme/Theme.h"

namespace ruvel {
namespace {

using Scope = LocalRecordingDetail::Scope;

// Fixture that renders detail views to image files. Each test starts with a model over an archive
// holding one open recording, and with its own copy of that recording's detail, filled by hand
// with speakers, turns and a summary. Views that take a detail get this copy directly. The page
// reads from the model instead, so its test must publish the copy first.
class DetailRender : public test::ModelOverArchive {
protected:
    void SetUp() override {
        make();
        add("2025-03-14_0930", "a1");
        open("a1");
        detail = *model->detail.get();
        // The three entries differ on purpose: one without a name of its own but with a sound
        // file, one named within this recording, one from the library.
        detail.speakers = {{"speaker_0", "Speaker 1", std::nullopt, Scope::recording, folder() / "speaker-1.ogg", 2},
                           {"speaker_1", "Ada Lovelace", "Ada Lovelace", Scope::recording, {}, 2},
                           {"spk_lib", "Grace", "Grace", Scope::library, {}, 1}};
        const char* texts[] = {"Good morning, everyone. Shall we start with the budget?",
                               ("Yes. The numbers came in yesterday and they look better than we feared, "
                                "mostly because travel stayed low all quarter."),
                               "Then the hiring plan can stay as it is.",
                               "Agreed. I will send the summary round after the meeting."};
        const char* speakers[] = {"speaker_0", "speaker_1", "spk_lib", "speaker_1"};
        const char* labels[] = {"Speaker 1", "Ada Lovelace", "Grace", "Ada Lovelace"};
        detail.turns.clear();
        // Ids run 0 to 3 and match positions, which the edited-turn entries below rely on. The
        // times are 4, 21, 38 and 55.
        for (int i = 0; i < 4; ++i)
            detail.turns.push_back({i, {i, i + 1}, speakers[i], labels[i], 4.0 + 17 * i, texts[i]});
        // Turn 2 is the third row; its earlier text is keyed by the same id and differs from the
        // current one.
        detail.editedTurns = {2};
        detail.uneditedTexts = {{2, "then the hiring plan can stay"}};
        const std::string markdown =
            "# Budget review\n\nThe quarter closed **under budget**, mostly because *travel* stayed low. "
            "See [the sheet](https://example.com/q3).\n\n- Hiring plan unchanged\n- Summary goes round "
            "after the meeting\n  2. Ada sends it\n\n## Next steps\n\nMeet again in `two weeks`.";
        detail.summaryMarkdown = markdown;
        // Parsed from the same string as the stored markdown, so the two forms agree; a change to
        // one needs the other redone.
        detail.summary = SummaryBlocks::parse(markdown);
        detail.transcriptChangedSinceSummary = true;
    }

    std::filesystem::path folder() const { return archive.folder("2025-03-14_0930"); }

    // Writes a light and a dark image of the widget. The palette is set before events are
    // processed, so the widget has reacted to it when it is drawn. Only the saving is checked, not
    // the pixels, and a failed light image does not stop the dark one. The widget is left with the
    // dark palette.
    void save(QWidget& widget, const std::string& name) {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            widget.setPalette(Theme::palette(scheme));
            QApplication::processEvents();
            const QImage image = test::render(widget, Theme::background.in(scheme));
            const std::string file = name + (scheme == ColorScheme::dark ? "-dark.png" : "-light.png");
            EXPECT_TRUE(test::saveRender(image, file));
        }
    }

    LocalRecordingDetail detail;
};

TEST_F(DetailRender, ChipsAndTheNamingPopover) {
    QWidget chips;
    auto* flow = new ChipFlow(6, &chips);
    flow->setContentsMargins(12, 12, 12, 12);
    std::vector<SpeakerChip*> made;
    for (const auto& speaker : detail.speakers) {
        made.push_back(new SpeakerChip(speaker, *model));
        flow->addWidget(made.back());
    }
    // The height comes from the layout for this width, so both numbers must stay equal for the
    // wrapped chips to fit.
    chips.resize(260, chips.heightForWidth(260));
    chips.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chips));
    made[0]->naming().shown.set(true);
    save(chips, "speaker-chips");
    // Closed again before the popover is shown by itself below.
    made[0]->naming().shown.set(false);

    // Set after the chips are saved, so just the separate popover is drawn with a job running.
    model->running.set(JobKind::sync);
    SpeakerNamePopover popover(detail.speakers[0], *model, [] {});
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    save(popover, "speaker-popover");
}

TEST_F(DetailRender, TranscriptRows) {
    // Turn 1 here, edited turn 2 and the open editor on turn 3 keep the three states on different
    // rows. These locals come before the list, so they outlive it.
    Published<std::optional<std::int64_t>> active{1};
    TurnEditor editor;
    TranscriptList list(detail, active, editor, *model);
    list.resize(560, 460);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    editor.open(detail.turns[3]);
    QApplication::processEvents();
    // A second pass handles what the first leaves queued.
    QApplication::processEvents();
    save(list, "transcript-list");
}

TEST_F(DetailRender, Summary) {
    use([](Settings& s) { s.processing.summaryModel = ModelChoice{ModelProvider::local, "m"}; });
    SummaryView view(detail, *model);
    view.resize(760, 440);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    save(view, "summary");
}

TEST_F(DetailRender, RecordingPage) {
    detail.title = "Quarterly budget review";
    detail.recordedHere = true;
    model->detail.set(detail);
    // 22 falls between the second turn's start at 21 and the third's at 38.
    model->services().player().seek(22);
    RecordingDetailView page(*model, "a1");
    page.resize(760, 620);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QApplication::processEvents();
    save(page, "recording-page");

    // The same page is reused, so the second pair of images shows it with the rename and the
    // message added.
    page.rename().start(detail);
    model->message.set("The title could not be saved: the folder is in use");
    QApplication::processEvents();
    save(page, "recording-page-rename");
}

}  // namespace
}  // namespace ruvel
