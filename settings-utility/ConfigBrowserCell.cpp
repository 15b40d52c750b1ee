// Drawing of the settings browser's cells with their radio marks.
#include "ConfigBrowserCell.h"

#include <QApplication>
#include <QPainter>
#include <cmath>

#include "Resources.h"
#include "SettingsBrowserModel.h"

namespace qor::settings {

namespace {

// Joins the settings resources directory and the file name; a file that cannot be loaded gives a
// null QPixmap, which draws nothing.
QPixmap resourceImage(const char* name) {
    return QPixmap(QString::fromStdString((settingsResourcesDirectory() / name).string()));
}

// The arrow at the right of a row that opens a further column.
void drawBranchArrow(QPainter* painter, const QStyleOptionViewItem& option) {
    QStyleOption arrow;
    // The arrow fills a square at the row's right end, as wide as the row is high: a row 20 high
    // whose right edge is 199 gets the square from 179 to 198.
    const int side = option.rect.height();
    arrow.rect = QRect(option.rect.right() - side, option.rect.top(), side, side);
    arrow.state = option.state;
    arrow.palette = option.palette;
    arrow.direction = option.direction;
    // On a selected row the arrow takes the highlighted-text colour, matching the title drawn on
    // the highlight.
    if (option.state & QStyle::State_Selected)
        arrow.palette.setColor(QPalette::ButtonText,
                               option.palette.color(QPalette::HighlightedText));
    // Prefers the view's own style so the arrow matches it, and falls back to the application
    // style when the option carries no widget.
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorArrowRight, &arrow, painter, option.widget);
}

}  // namespace

ConfigBrowserCell::ConfigBrowserCell(QObject* parent)
    : QStyledItemDelegate(parent),
      radioOn_(resourceImage("RadioOn.png")),
      radioOff_(resourceImage("RadioOff.png")) {}

void ConfigBrowserCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const int showImage = index.data(SettingsBrowserModel::ShowImageRole).toInt();
    // Rows with showImage 0 or below are drawn normally, and branch rows also get the arrow.
    if (showImage <= 0) {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.model()->hasChildren(index)) drawBranchArrow(painter, option);
        return;
    }
    // Both marks are placed by RadioOn's size.
    const QSize imageSize = radioOn_.deviceIndependentSize().toSize();
    // The image column is the image's width and 6 points; the title takes the rest.
    QRect imageFrame = option.rect;
    // With the rect's left at 0 and an image 16 wide, the image frame is 22 wide, ending at 21,
    // and the title starts at 22.
    imageFrame.setWidth(imageSize.width() + 6);
    QRect textFrame = option.rect;
    textFrame.setLeft(imageFrame.right() + 1);

    // Centres the mark vertically, rounding up: a row 20 high and an image 15 high give ceil(2.5)
    // = 3.
    const int top = static_cast<int>(std::ceil((textFrame.height() - imageSize.height()) / 2.0));
    // The mark sits 4 in from the left, leaving 2 of the added 6 on its right.
    const QPoint origin(imageFrame.left() + 4, imageFrame.top() + top);
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->drawPixmap(origin, showImage > 1 ? radioOn_ : radioOff_);
    painter->restore();

    QStyleOptionViewItem textOption(option);
    textOption.state &= ~QStyle::State_Selected;
    textOption.rect = textFrame;
    // The title is drawn in the narrowed frame, so it never overlaps the mark.
    QStyledItemDelegate::paint(painter, textOption, index);
}

}  // namespace qor::settings
