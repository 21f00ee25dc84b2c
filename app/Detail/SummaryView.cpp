/*
 * Shows a recording's summary with its buttons and keeps them in step with the model. The
 * constructor computes the state first, because which widgets exist depends on the detail, which
 * stays the same for the view's life; later refreshes touch only the button's enabled state and
 * the reason line. The text is filled from styled runs into a browser that grows to its full
 * height, so the scroll area does the scrolling. Regenerating passes through the confirmation
 * alert before it reaches the model.
 */
#include "Detail/SummaryView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "Detail/SummaryText.h"
#include "Detail/ThemeTint.h"
#include "Theme/DesignButton.h"
#include "Theme/LineIcon.h"
#include "Theme/QtText.h"
#include "Theme/RoundedShapes.h"
#include "Theme/ThemeLabel.h"
#include "Views/ViewLink.h"

namespace ruvel {

namespace {

// The strip of a summary older than the edits: radius 8, filled and outlined.
class WarningStrip final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colours are looked up at each paint, so the strip follows a change of scheme without
    // being told.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRect(rect(), 8), Theme::warningBackground.of(*this));
        strokeInside(painter, rect(), 8, Theme::warningBorder.of(*this));
    }
};

// A read-only text as tall as its lines at its width, without a scroll bar of
// its own, on the page's background.
class SummaryBrowser final : public QTextBrowser {
public:
    explicit SummaryBrowser(QWidget* parent) : QTextBrowser(parent) {
        setFrameShape(QFrame::NoFrame);
        // The browser must not follow links itself: a click only emits anchorClicked, and
        // SummaryView decides what opens.
        setOpenLinks(false);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMaximumWidth(720);
        // Without a margin the document's height is that of its lines alone, which fit() takes
        // over as the widget's height.
        document()->setDocumentMargin(0);
        QPalette clear = palette();
        // Both the base colour and the viewport's own fill have to go for the page behind to show
        // through.
        clear.setColor(QPalette::Base, Qt::transparent);
        setPalette(clear);
        viewport()->setAutoFillBackground(false);
    }

    void fit() {
        // The width goes first, since the height depends on where the lines wrap. The height is
        // rounded up, 100.2 to 101, so the last line isn't cut.
        document()->setTextWidth(viewport()->width());
        setFixedHeight(int(std::ceil(document()->size().height())));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextBrowser::resizeEvent(event);
        // Setting the height may resize the browser once more, but at the same width the height
        // comes out the same, so this settles.
        fit();
    }
};

QTextCharFormat format(const SummaryRun& run, const QWidget& view) {
    QTextCharFormat format;
    if (run.size) {
        QFont font = textFont(*run.size, run.semibold ? QFont::DemiBold : QFont::Normal);
        // Sets all font properties at once, so it has to come before the marks below, which it
        // would otherwise overwrite. A run without a size keeps the document's default font.
        format.setFont(run.equalDigits ? Theme::equalDigits(font) : font, QTextCharFormat::FontPropertiesAll);
    }
    if (run.tint) format.setForeground(themeColor(*run.tint).of(view));
    if (run.marks & emphasis) format.setFontItalic(true);
    if (run.marks & strong) format.setFontWeight(QFont::Bold);
    if (run.marks & strikethrough) format.setFontStrikeOut(true);
    if (run.marks & code) {
        format.setFontFixedPitch(true);
        format.setFontFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    }
    if (run.marks & link) {
        format.setAnchor(true);
        format.setAnchorHref(qt(run.url));
        format.setFontUnderline(true);
        // Comes after the run's tint and replaces it, so a link has the accent colour wherever it
        // stands.
        format.setForeground(Theme::accent.of(view));
    }
    return format;
}

// The runs as blocks 3 apart between lines. A separator run of its own size
// sizes the empty line it ends.
void fill(QTextDocument& document, const std::vector<SummaryRun>& runs, const QWidget& view) {
    document.setDefaultFont(textFont(SummaryText::bodySize));
    QTextBlockFormat block;
    block.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(&document);
    // The cursor starts in the block the document already has, which no insertBlock call formats.
    cursor.setBlockFormat(block);
    for (const SummaryRun& run : runs) {
        const QTextCharFormat styled = format(run, view);
        // Between two paragraphs come a plain break and a break of size 5. The plain one opens an
        // empty block below; this one gives that block its size and opens the next, where the
        // second paragraph begins.
        if (run.text == "\n" && run.size) {
            cursor.setBlockCharFormat(styled);
            // The empty character format keeps the separator's small size from passing on to the
            // block that follows.
            cursor.insertBlock(block, {});
            continue;
        }
        // A lone "\n" splits into two empty strings and so makes one new block. Text without a
        // break is one piece and stays in the current block.
        const QStringList lines = qt(run.text).split('\n');
        for (qsizetype line = 0; line < lines.size(); ++line) {
            if (line > 0) cursor.insertBlock(block, {});
            cursor.insertText(lines[line], styled);
        }
    }
}

}  // namespace

SummaryView::SummaryView(LocalRecordingDetail detail, AppModel& model, QWidget* parent)
    : QScrollArea(parent), detail_(std::move(detail)), model_(model) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // A bar that is always there keeps the page's width the same for short and long summaries, so
    // showing it never rewraps the text.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    content->setObjectName("content");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 14, 24, 24);
    column->setSpacing(0);
    // At this point it only computes `state_`, as the button and the reason line aren't made yet.
    refresh();

    // Strip or plain row is settled here once: it depends on the detail alone, which no job or
    // setting changes.
    QWidget* row = state_.warning ? new WarningStrip(content) : new QWidget(content);
    row->setObjectName(state_.warning ? "warning" : "plain");
    auto* line = new QHBoxLayout(row);
    line->setSpacing(10);
    if (state_.warning) {
        line->setContentsMargins(12, 9, 12, 9);
        auto* older = new ThemeLabel(qt(DetailText::summaryOlderThanEdits), Theme::body(), Theme::warning, row);
        older->setWordWrap(true);
        line->addWidget(older, 1);
    } else {
        line->setContentsMargins(0, 0, 0, 0);
        if (state_.noSummary) {
            auto* noSummary = new ThemeLabel(qt(DetailText::noSummary), Theme::body(), Theme::secondaryText, row);
            noSummary->setObjectName("noSummary");
            line->addWidget(noSummary);
        }
        line->addStretch(1);
    }
    // Set only when the detail has Markdown, which is what lets the click handler dereference it.
    if (state_.copy) {
        auto* copy = new DesignButton("Copy", false, false, row);
        copy->setObjectName("copy");
        copy->setToolTip("Copy the whole summary as Markdown");
        QObject::connect(copy, &QPushButton::clicked, this,
                         [this] { model_.services().desktop().copy(*detail_.summaryMarkdown); });
        line->addWidget(copy);
    }
    regenerate_ = new DesignButton(qt(state_.regenerateLabel), false, false, row);
    regenerate_->setObjectName("regenerate");
    setButtonIcon(*regenerate_, LineIcon::forward);
    line->addWidget(regenerate_);
    column->addWidget(row);

    reason_ = detailLabel({}, content);
    reason_->setObjectName("reason");
    reason_->setWordWrap(true);
    reason_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    reason_->setContentsMargins(0, 6, 0, 0);
    column->addWidget(reason_);

    if (state_.showsText) {
        auto* browser = new SummaryBrowser(content);
        text_ = browser;
        text_->setObjectName("summary");
        // showsText means that the detail has a summary, so the dereference holds here and in
        // changeEvent.
        fill(*text_->document(), SummaryText::attributed(*detail_.summary), *this);
        column->addSpacing(14);
        column->addWidget(text_);
        // The address comes from the summary's text, so it passes opensLink() before the desktop
        // gets it; other links do nothing.
        QObject::connect(text_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
            const std::string target = url.toString().toStdString();
            if (opensLink(target)) model_.services().desktop().openUrl(target);
        });
    }
    column->addStretch(1);
    setWidget(content);

    // The alert's content is built from `state_` when asked for, so it names the provider of the
    // latest refresh.
    confirming_ = new Alert<bool>(*this, [this](const bool&) {
        return AlertContent{state_.confirmation.title,
                            state_.confirmation.message,
                            {{state_.confirmButton, QMessageBox::AcceptRole, [this] { model_.regenerateSummary(); }},
                             {"Cancel", QMessageBox::RejectRole}}};
    });
    QObject::connect(regenerate_, &QPushButton::clicked, this, [this] { confirming_->request.set(true); });

    // Jobs, settings and the snapshot can each change whether a summary can be asked for, the
    // reason why not, or the provider.
    react<std::optional<JobKind>>(*this, model_.running, [this](const auto&) { refresh(); });
    react<std::optional<JobProgress>>(*this, model_.progress, [this](const auto&) { refresh(); });
    react<std::optional<Config>>(*this, model_.config, [this](const auto&) { refresh(); });
    react<std::optional<Snapshot>>(*this, model_.snapshot, [this](const auto&) { refresh(); });
    refresh();
}

void SummaryView::changeEvent(QEvent* event) {
    // The text's colours are the scheme's.
    if (event->type() == QEvent::PaletteChange && text_) {
        text_->document()->clear();
        fill(*text_->document(), SummaryText::attributed(*detail_.summary), *this);
    }
    QScrollArea::changeEvent(event);
}

void SummaryView::refresh() {
    const std::optional<Config>& config = model_.config.get();
    std::optional<ModelProvider> provider;
    // The provider stays empty until the settings are loaded and name a summary model.
    if (config && config->settings.processing.summaryModel)
        provider = config->settings.processing.summaryModel->provider;
    state_ = summaryViewState(detail_, model_.canAskForSummary(), model_.summaryUnavailableReason(),
                              model_.busyExplanation(DetailText::Action::regenerate), provider);
    // Ends the constructor's first call, made before there are widgets to update.
    if (!regenerate_) return;
    regenerate_->setEnabled(state_.canRegenerate);
    reason_->setText(state_.reason ? qt(*state_.reason) : QString());
    reason_->setVisible(state_.reason.has_value());
}

}  // namespace ruvel
