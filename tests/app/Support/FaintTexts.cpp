/*
 * Finds unreadable texts in a rendered image by separating the pixels of the glyphs from those of
 * the ground and of any frame. `shownTexts` gathers each text with the rectangle where it shows,
 * `coloursOf` splits that rectangle into ground, ink and edge colours, and `faintTexts` compares
 * the ink with the ground. Every rectangle is in the root's coordinates, which must match the
 * image's pixels one to one. The overload for a window settles its layouts before it grabs, so
 * that geometry and pixels agree.
 */
#include "Support/FaintTexts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Support/Render.h"

namespace ruvel::test {

namespace {

double luminance(const QColor& colour) {
    const auto linear = [](double channel) {
        // Linear light is needed before the weights apply: a channel of 0.5 becomes about 0.214,
        // while one at or below 0.04045 is just divided by 12.92.
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// The text a control shows; empty for one that shows none.
QString shownText(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(&widget)) {
        // An empty field shows its placeholder, usually drawn in a paler colour, so that is the
        // text to judge.
        return field->text().isEmpty() ? field->placeholderText() : field->text();
    }
    if (const auto* menu = qobject_cast<const QComboBox*>(&widget)) return menu->currentText();
    return {};
}

// The text of an editor whose page is `viewport`; empty for any other widget.
QString editorText(const QWidget& viewport) {
    const QWidget* editor = viewport.parentWidget();
    // The viewport check keeps other children of the editor, such as its scroll bars, from being
    // taken for its page.
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(editor); plain && plain->viewport() == &viewport) {
        return plain->toPlainText().isEmpty() ? plain->placeholderText() : plain->toPlainText();
    }
    if (const auto* rich = qobject_cast<const QTextEdit*>(editor); rich && rich->viewport() == &viewport) {
        return rich->toPlainText().isEmpty() ? rich->placeholderText() : rich->toPlainText();
    }
    return {};
}

std::string controlName(const QWidget& control) {
    return std::string(control.metaObject()->className()) + " \"" + control.objectName().toStdString() + "\"";
}

// A pixel that differs from the ground by more than antialiasing's faintest
// blend: the pixels of a glyph, a frame or a border.
bool standsOut(QRgb pixel, QRgb ground) {
    // One channel is enough: on a ground of 255 a value of 239 still counts as ground, 238 stands
    // out.
    return std::abs(qRed(pixel) - qRed(ground)) > 16 || std::abs(qGreen(pixel) - qGreen(ground)) > 16 ||
           std::abs(qBlue(pixel) - qBlue(ground)) > 16;
}

QColor furthestFrom(const QColor& ground, const QHash<QRgb, int>& colours) {
    QColor found;
    double most = 0;
    for (auto each = colours.cbegin(); each != colours.cend(); ++each) {
        const double ratio = contrastRatio(QColor(each.key()), ground);
        // A contrast ratio is at least 1, so the first colour beats the initial 0; only an empty
        // table leaves the result invalid, which callers use as "no such pixel".
        if (ratio > most) {
            found = QColor(each.key());
            most = ratio;
        }
    }
    return found;
}

QColor commonest(const QHash<QRgb, int>& counts) {
    QColor found;
    int most = 0;
    for (auto each = counts.cbegin(); each != counts.cend(); ++each) {
        if (each.value() > most) {
            found = QColor(each.key());
            most = each.value();
        }
    }
    return found;
}

}  // namespace

double contrastRatio(const QColor& one, const QColor& other) {
    const double a = luminance(one);
    const double b = luminance(other);
    // The lighter colour always goes on top, so the order of the arguments does not matter; white
    // and black give 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// `control` must be the root or lie below it, since the loop climbs the parents until it meets the
// root.
QRect shownArea(const QImage& image, const QWidget& root, const QWidget& control) {
    QRect area = control.rect();
    for (const QWidget* at = &control; at != &root; at = at->parentWidget()) {
        // Each step moves the rectangle into the parent's coordinates and clips it there. A
        // control 100 wide at x 10 in a parent 60 wide keeps x 10 to 59, a width of 50.
        area = area.translated(at->pos()) & at->parentWidget()->rect();
    }
    return area & image.rect();
}

bool shownUnder(const QWidget& root, const QWidget& control) {
    for (const QWidget* at = &control; at != &root; at = at->parentWidget()) {
        // A window below the root, such as a dialog or popup, is not drawn in the root's render,
        // so whatever lies in it is left out.
        if (at->isWindow() || !at->isVisible()) return false;
    }
    return true;
}

QColor groundOf(const QImage& image, const QWidget& root, const QWidget& control) {
    return coloursOf(image, shownArea(image, root, control)).ground;
}

AreaColours coloursOf(const QImage& image, const QRect& shown, const std::vector<QRect>& covered) {
    const QRect area = shown & image.rect();
    if (area.isEmpty()) return {};
    // A fixed 32-bit format lets `at` below read a scan line as an array of QRgb, whatever format
    // the render had.
    const QImage pixels = image.copy(area).convertToFormat(QImage::Format_RGB32);
    const int width = pixels.width();
    const int height = pixels.height();
    // One flag per pixel, row by row: 1 while the pixel belongs to the area, 0 once a covering
    // rectangle hides it.
    std::vector<char> own(static_cast<std::size_t>(width) * height, 1);
    for (const QRect& cover : covered) {
        // Covers come in the image's coordinates and are shifted to the copy's. One that misses
        // the area gives an empty rectangle, and the loop over its rows does not run.
        const QRect inside = cover.translated(-area.topLeft()) & pixels.rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            std::fill_n(own.begin() + static_cast<std::ptrdiff_t>(y) * width + inside.left(), inside.width(), 0);
        }
    }
    const auto owned = [&](int x, int y) { return own[static_cast<std::size_t>(y) * width + x] != 0; };
    const auto at = [&](int x, int y) { return reinterpret_cast<const QRgb*>(pixels.constScanLine(y))[x] | 0xFF000000; };
    QHash<QRgb, int> counts;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (owned(x, y)) ++counts[at(x, y)];
        }
    }
    if (counts.isEmpty()) return {};
    const QColor ground = commonest(counts);
    // The pixels that stand out and join the area's edge through others that
    // do, 8-connected, are the edge's; the rest that stand out are the ink.
    std::vector<char> joined(static_cast<std::size_t>(width) * height, 0);
    std::vector<QPoint> open;
    // Marks a pixel before it is queued, so each enters the list once at most and the fill ends.
    // Pixels outside, covered ones and those near the ground's colour stop it.
    const auto join = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        char& seen = joined[static_cast<std::size_t>(y) * width + x];
        if (seen || !owned(x, y) || !standsOut(at(x, y), ground.rgb())) return;
        seen = 1;
        open.emplace_back(x, y);
    };
    // The fill starts from the four borders. A frame on the border is taken up whole, while a
    // glyph with ground between it and the frame is not reached and stays ink.
    for (int x = 0; x < width; ++x) {
        join(x, 0);
        join(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        join(0, y);
        join(width - 1, y);
    }
    // An explicit stack instead of recursion, so a large frame or picture cannot exhaust the call
    // stack.
    while (!open.empty()) {
        const QPoint from = open.back();
        open.pop_back();
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) join(from.x() + dx, from.y() + dy);
        }
    }
    QHash<QRgb, int> ink;
    QHash<QRgb, int> edge;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixels that neither join the edge nor stand out are ground or faint blends and go
            // into neither table, so text within 16 of the ground in every channel yields no ink.
            if (!owned(x, y)) continue;
            const QRgb pixel = at(x, y);
            if (joined[static_cast<std::size_t>(y) * width + x]) {
                ++edge[pixel];
            } else if (standsOut(pixel, ground.rgb())) {
                ++ink[pixel];
            }
        }
    }
    return {ground, furthestFrom(ground, ink), furthestFrom(ground, edge)};
}

std::vector<ShownText> shownTexts(const QWidget& root, const QImage& image) {
    std::vector<ShownText> shown;
    for (const QWidget* control : root.findChildren<QWidget*>()) {
        if (!shownUnder(root, *control)) continue;
        const QRect area = shownArea(image, root, *control);
        const QString text = shownText(*control).trimmed();
        if (!text.isEmpty()) shown.push_back({control, controlName(*control), text, area, control->isEnabled()});
        const QString page = editorText(*control).trimmed();
        if (!page.isEmpty()) {
            // The text belongs to the viewport, where the pixels are, but the line names the
            // editor, the widget a reader can find in the code.
            shown.push_back({control, controlName(*control->parentWidget()), page, area, control->isEnabled()});
        }
        const auto* view = qobject_cast<const QAbstractItemView*>(control->parentWidget());
        // Cells are drawn by the view and are no widgets, so they are read from the model once the
        // loop reaches the view's viewport.
        if (!view || view->viewport() != control || !view->model()) continue;
        const QAbstractItemModel& model = *view->model();
        // Only the rows directly under the view's root index are visited; the nested rows of a
        // tree are not.
        for (int row = 0; row < model.rowCount(view->rootIndex()); ++row) {
            for (int column = 0; column < model.columnCount(view->rootIndex()); ++column) {
                const QModelIndex index = model.index(row, column, view->rootIndex());
                // The view gives the cell in viewport coordinates; it is moved to the root's and
                // clipped, so a cell scrolled out of sight comes out empty and is skipped.
                const QRect cell = view->visualRect(index).translated(control->mapTo(&root, QPoint())) & area;
                const QString data = index.data(Qt::DisplayRole).toString().trimmed();
                if (data.isEmpty() || cell.isEmpty()) continue;
                shown.push_back({control,
                                 controlName(*view) + " cell " + std::to_string(row) + "," + std::to_string(column), data,
                                 cell, view->isEnabled() && (index.flags() & Qt::ItemIsEnabled)});
            }
        }
    }
    return shown;
}

std::vector<std::string> faintTexts(const QWidget& root, const QImage& image) {
    std::vector<std::string> faint;
    for (const ShownText& shown : shownTexts(root, image)) {
        // Slivers left by clipping hold too few pixels to tell ink from ground.
        if (shown.area.width() < 2 || shown.area.height() < 2) continue;
        const AreaColours colours = coloursOf(image, shown.area);
        // Falls back to the edge where no glyph stands free. With neither, the area is one flat
        // colour and gets a ratio of 1, so a text drawn in its ground's colour is still reported.
        const QColor ink = colours.ink.isValid() ? colours.ink : colours.edge;
        const double ratio = ink.isValid() ? contrastRatio(ink, colours.ground) : 1;
        if (ratio >= (shown.enabled ? 3 : 2)) continue;
        faint.push_back(shown.name + " showing \"" + shown.text.left(40).toStdString() + "\": " +
                        (ink.isValid() ? ink : colours.ground).name().toStdString() + " on " +
                        colours.ground.name().toStdString() + ", " + std::to_string(ratio));
    }
    return faint;
}

std::vector<std::string> faintTexts(QWidget& window) {
    settleLayouts(window);
    return faintTexts(window, window.grab().toImage());
}

}  // namespace ruvel::test
