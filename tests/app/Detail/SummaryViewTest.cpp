/*
 * Tests the summary pane from its state function up to real mouse clicks. The state and link rules
 * are checked as tables without a window. The view cases then change the model's published values,
 * read the buttons and labels, and look for side effects in the log of the seams. Setup must open
 * the recording and choose a summary model first, because show() builds the view from the model's
 * open detail. The copy case runs the same view with the Qt desktop put in before the model is
 * made.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include "Detail/SummaryView.h"
#include "Detail/SummaryViewState.h"
#include "Platform/QtDesktop.h"
#include "Status/SummaryBlocks.h"
#include "Support/ModelOverArchive.h"

namespace ruvel {
namespace {

// Sets the Markdown and its parsed blocks together, so the two cannot disagree; a null Markdown
// clears both. The detail is taken by value, so the caller's own stays as it was.
LocalRecordingDetail withSummary(LocalRecordingDetail detail, const std::optional<std::string>& markdown,
                                 bool changed) {
    detail.summaryMarkdown = markdown;
    detail.summary = markdown ? std::optional(SummaryBlocks::parse(*markdown)) : std::nullopt;
    detail.transcriptChangedSinceSummary = changed;
    return detail;
}

TEST(SummaryViewState, TheFormAndTheButtonFollowTheSummary) {
    struct Case {
        bool summary;
        bool changed;
        bool warning;
        const char* label;
        const char* confirm;
    };
    // A changed transcript warns only when there is a summary to be out of date: the second row
    // has the change but no summary, and expects no warning.
    for (const Case& c : {Case{false, false, false, "Write summary\u2026", "Write summary"},
                          Case{false, true, false, "Write summary\u2026", "Write summary"},
                          Case{true, false, false, "Regenerate summary\u2026", "Regenerate"},
                          Case{true, true, true, "Regenerate summary\u2026", "Regenerate"}}) {
        // Names a failing row by its two flags, for example 01 for no summary with a changed
        // transcript.
        SCOPED_TRACE(std::to_string(c.summary) + std::to_string(c.changed));
        // The other arguments are the same for each row, so only the two flags can make the states
        // differ.
        const SummaryViewState state =
            summaryViewState(withSummary({}, c.summary ? std::optional<std::string>("Text") : std::nullopt, c.changed),
                             true, std::nullopt, std::nullopt, ModelProvider::local);
        EXPECT_EQ(state.warning, c.warning);
        EXPECT_EQ(state.noSummary, !c.summary);
        EXPECT_EQ(state.copy, c.summary);
        EXPECT_EQ(state.showsText, c.summary);
        EXPECT_EQ(state.regenerateLabel, c.label);
        EXPECT_EQ(state.confirmButton, c.confirm);
        EXPECT_EQ(state.confirmation, DetailText::regenerateConfirmation(ModelProvider::local, c.summary));
    }
}

TEST(SummaryViewState, TheReasonPrefersTheUnavailableSummaryToTheBusySentence) {
    const std::string busy = "A sync is running. You can ask for the summary when it ends.";
    // With both sentences given, the first wins. The busy one shows only when the first is null,
    // and with neither the reason is null, not an empty string.
    EXPECT_EQ(summaryViewState({}, false, "No summary model is chosen in Settings", busy, {}).reason,
              "No summary model is chosen in Settings");
    EXPECT_EQ(summaryViewState({}, false, std::nullopt, busy, {}).reason, busy);
    EXPECT_EQ(summaryViewState({}, true, std::nullopt, std::nullopt, {}).reason, std::nullopt);
}

TEST(SummaryViewState, OnlyWebLinksOpen) {
    // The scheme is matched without regard to case, and the two slashes are required: "https:x"
    // has the right scheme but is refused.
    for (const char* url : {"https://example.com/a", "http://x", "HTTPS://x"}) EXPECT_TRUE(opensLink(url)) << url;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b", "x", "https:x", "/tmp/a"})
        EXPECT_FALSE(opensLink(url)) << url;
}

// The view over the model with recording a1 open and a local summary model in force.
class SummaryViewTest : public test::ModelOverArchive {
protected:
    // The final assertion makes sure the button starts enabled, so a later disabled button has the
    // cause the test gave it. A fatal failure here during SetUp makes GoogleTest skip the test
    // body.
    void start(AppSeams bundle) {
        make(std::move(bundle));
        add("2025-03-14_0930", "a1");
        open("a1");
        use([](Settings& s) { s.processing.summaryModel = ModelChoice{ModelProvider::local, "m"}; });
        ASSERT_TRUE(model->canAskForSummary());
    }
    void SetUp() override { start(given()); }

    // A second call replaces the view and destroys the earlier one, so pointers to its children
    // must not be used afterwards. The model needs an open recording, as its detail is
    // dereferenced.
    SummaryView& show(const std::optional<std::string>& markdown, bool changed = false) {
        view = std::make_unique<SummaryView>(withSummary(*model->detail.get(), markdown, changed), *model);
        view->resize(800, 500);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }

    template <class W>
    W* child(const char* name) {
        // Looks a child up by object name and gives null when there is none, which the form tests
        // use to show that a widget was not built.
        return view->findChild<W*>(name);
    }

    std::unique_ptr<SummaryView> view;
};

TEST_F(SummaryViewTest, TheButtonWaitsForAJobSettingsAStatusAndAReason) {
    show("Some **text**");
    auto& button = *child<QPushButton>("regenerate");
    auto& reason = *child<QLabel>("reason");
    EXPECT_EQ(button.text(), "Regenerate summary\u2026");
    EXPECT_TRUE(button.isEnabled());
    EXPECT_TRUE(reason.isHidden());

    // Each step below changes one published value and reads the widgets at once, without running
    // the event loop. The value is put back before the next step, so only one cause at a time
    // disables the button.
    model->running.set(JobKind::sync);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(reason.text().toStdString(), *model->busyExplanation(DetailText::Action::regenerate));
    model->running.set(std::nullopt);

    const std::optional<Snapshot> status = model->snapshot.get();
    model->snapshot.set(std::nullopt);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_TRUE(reason.isHidden()) << "no reason is known yet";
    model->snapshot.set(status);

    const std::optional<Config> config = model->config.get();
    model->config.set(std::nullopt);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(reason.text(), "The settings cannot be read");
    model->config.set(config);

    use([](Settings& s) { s.processing.summaryModel = std::nullopt; });
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(reason.text(), "No summary model is chosen in Settings");
}

TEST_F(SummaryViewTest, TheFormsOfTheFirstRow) {
    // The changed flag is set although there is no summary, so the plain form must win over the
    // warning.
    show(std::nullopt, true);
    EXPECT_NE(child<QWidget>("plain"), nullptr) << "no summary: the plain form, changed or not";
    EXPECT_FALSE(child<QLabel>("noSummary")->isHidden());
    EXPECT_EQ(child<QPushButton>("copy"), nullptr);
    EXPECT_EQ(view->text(), nullptr);
    EXPECT_EQ(child<QPushButton>("regenerate")->text(), "Write summary\u2026");

    show("Text", true);
    ASSERT_NE(child<QWidget>("warning"), nullptr);
    EXPECT_EQ(child<QLabel>("noSummary"), nullptr);
    EXPECT_EQ(child<QPushButton>("copy")->parentWidget(), child<QWidget>("warning"));
    EXPECT_EQ(child<QPushButton>("regenerate")->parentWidget(), child<QWidget>("warning"));
    EXPECT_EQ(view->text()->toPlainText(), "Text");
    // The window is 800 wide, so this checks the limit of the text column and not that of the
    // window.
    EXPECT_LE(view->text()->width(), 720);
}

TEST_F(SummaryViewTest, TheConfirmationStartsTheJobOrCloses) {
    show(std::nullopt);
    QTest::mouseClick(child<QPushButton>("regenerate"), Qt::LeftButton);
    QMessageBox* box = view->confirming().box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), DetailText::regenerateConfirmation(ModelProvider::local, false).title);
    QAbstractButton* cancel = nullptr;
    QAbstractButton* write = nullptr;
    // Whatever is not labelled Cancel lands in write; its own label is checked afterwards.
    for (QAbstractButton* each : box->buttons()) (each->text() == "Cancel" ? cancel : write) = each;
    ASSERT_TRUE(cancel && write);
    EXPECT_EQ(write->text(), "Write summary");
    cancel->click();
    EXPECT_FALSE(view->confirming().request.get());
    // Settling first gives a job started by mistake the chance to reach the log before the log is
    // found empty.
    settle();
    EXPECT_TRUE(seams.log->only({"regenerateSummary"}).empty());

    QTest::mouseClick(child<QPushButton>("regenerate"), Qt::LeftButton);
    for (QAbstractButton* each : view->confirming().box()->buttons()) {
        if (each->text() == "Write summary") each->click();
    }
    EXPECT_FALSE(view->confirming().request.get());
    // The request is logged only once the executor has run, so the test drives it until the entry
    // appears.
    ASSERT_TRUE(executor.runUntil([&] { return !seams.log->only({"regenerateSummary"}).empty(); }));
}

TEST_F(SummaryViewTest, OnlyAWebLinkOpensOnAClick) {
    show("[local](file:///etc/passwd) and [site](https://example.com/a)");
    QTextBrowser& text = *view->text();
    // find() selects the word, and moving the cursor one character past its start drops the
    // selection. The point then lies inside the link rather than on its edge. cursorRect is in
    // viewport coordinates, so the click goes to the viewport.
    const auto click = [&](const QString& word) {
        QTextCursor at = text.document()->find(word);
        ASSERT_FALSE(at.isNull());
        at.setPosition(at.selectionStart() + 1);
        const QPoint point = text.cursorRect(at).center();
        QTest::mouseClick(text.viewport(), Qt::LeftButton, {}, point);
    };
    // The refused link goes first, while the log must still be empty.
    click("local");
    EXPECT_TRUE(seams.log->only({"openUrl"}).empty());
    click("site");
    EXPECT_EQ(seams.log->only({"openUrl"}), std::vector<std::string>{"openUrl(https://example.com/a)"});
}

// The real desktop's clipboard.
class SummaryCopyTest : public SummaryViewTest {
protected:
    // The desktop has to be replaced before start(), which moves the bundle into the model.
    void SetUp() override {
        AppSeams bundle = given();
        bundle.services.desktop = std::make_unique<QtDesktop>(QDBusConnection::sessionBus());
        start(std::move(bundle));
    }
};

TEST_F(SummaryCopyTest, CopyPutsExactlyTheMarkdownOnTheClipboard) {
    // The text has a heading, emphasis and a list, so copying the rendered plain text instead of
    // the source would fail the comparison.
    const std::string markdown = "# Budget\n\nThe plan is *firm*.\n\n- one\n- two";
    show(markdown);
    // Known contents beforehand prove that the final text came from the click and was not left
    // over.
    QApplication::clipboard()->setText("earlier text");
    QTest::mouseClick(child<QPushButton>("copy"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), markdown);
}

}  // namespace
}  // namespace ruvel
