// Drawing of the browser's cells: the radio mark asked for, where it belongs, and no
// highlight on a choice.
#include <gtest/gtest.h>

#include <QPainter>
#include <QStandardItemModel>
#include <cmath>

#include "ConfigBrowserCell.h"
#include "SettingsBrowserModel.h"

namespace qor::settings {
namespace {

constexpr QRect kCellFrame(0, 0, 200, 24);

// A selected cell with the given showImage, drawn on white.
QImage drawCell(const ConfigBrowserCell& cell, int showImage) {
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), "Letter");
    model.setData(model.index(0, 0), showImage, SettingsBrowserModel::ShowImageRole);
    QImage image(kCellFrame.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = kCellFrame;
    option.state = QStyle::State_Enabled | QStyle::State_Selected;
    option.showDecorationSelected = true;  // a selected row is highlighted over its width
    option.palette.setColor(QPalette::Highlight, Qt::blue);
    cell.paint(&painter, option, model.index(0, 0));
    return image;
}

// The mark as it should look: the image at 4 points from the left, centred in height.
QImage expectedMark(const QPixmap& mark) {
    QImage image(kCellFrame.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    const int top = static_cast<int>(std::ceil((kCellFrame.height() - mark.height()) / 2.0));
    painter.drawPixmap(4, top, mark);
    return image.copy(QRect(QPoint(4, top), mark.size()));
}

TEST(ConfigBrowserCellTest, DrawsTheMarkThatShowImageAsksFor) {
    ConfigBrowserCell cell;
    ASSERT_FALSE(cell.radioOn().isNull()) << "RadioOn.png in the resources folder";
    ASSERT_FALSE(cell.radioOff().isNull());
    const QRect markFrame(
        QPoint(4,
               static_cast<int>(std::ceil((kCellFrame.height() - cell.radioOn().height()) / 2.0))),
        cell.radioOn().size());
    const QPoint rightEdge(kCellFrame.right() - 2, kCellFrame.center().y());

    const QImage on = drawCell(cell, 2), off = drawCell(cell, 1), plain = drawCell(cell, 0);
    EXPECT_EQ(on.copy(markFrame), expectedMark(cell.radioOn()));
    EXPECT_EQ(off.copy(markFrame), expectedMark(cell.radioOff()));
    EXPECT_NE(on.copy(markFrame), off.copy(markFrame));
    // A choice is never drawn highlighted; a branch row is, as usual.
    EXPECT_EQ(on.pixelColor(rightEdge), QColor(Qt::white));
    EXPECT_EQ(plain.pixelColor(rightEdge), QColor(Qt::blue));
}

}  // namespace
}  // namespace qor::settings
