#pragma once
// The column of a recording's page under its top bar: parts that keep the
// height they need at the column's width (the header, the player bar, the
// tabs), the video picture, which asks for its height at that width, and the
// content (the transcript or the summary), which takes what is left. In a
// window too low for all, the content gives up its height first, down to its
// least, then the picture, down to its least, below which it takes none; the
// parts keep theirs, and the column is cut at its bottom before a part is.
// Items stand in the order added; one added through QLayout's own functions
// (addWidget) is a part. The column's widgets outlive their items.

#include <QLayout>
#include <QList>

namespace ruvel {

struct ColumnShare {
    int picture;
    int content;

    bool operator==(const ColumnShare&) const = default;
};

// How `rest`, the height left under the parts, goes to the picture and the content.
ColumnShare shareColumn(int rest, int pictureWanted, int pictureLeast, int contentLeast);

class PageColumn final : public QLayout {
public:
    // `pictureLeast` and `contentLeast`: the least heights of the two.
    PageColumn(int pictureLeast, int contentLeast, QWidget* parent = nullptr);
    ~PageColumn() override;

    void addPart(QWidget* widget);
    void addPicture(QWidget* widget);
    void addContent(QWidget* widget);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    // The least height at the width: the parts', and the content's least.
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    enum class Role { part, picture, content };
    struct Item {
        QLayoutItem* item;
        Role role;
    };

    void add(QWidget* widget, Role role);
    void place(QLayoutItem* item, Role role);
    // The height an item asks for at `width`.
    static int wanted(const QLayoutItem& item, int width);

    int pictureLeast_;
    int contentLeast_;
    QList<Item> items_;
};

}  // namespace ruvel
