// The cells of the settings browser: a leaf's choices carry a radio mark, on for the
// choice the printer has.
#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

namespace qor::settings {

class ConfigBrowserCell : public QStyledItemDelegate {
    Q_OBJECT

  public:
    // The marks are the images "RadioOn" and "RadioOff" of the utility's resources.
    explicit ConfigBrowserCell(QObject* parent = nullptr);

    // Rows whose showImage (SettingsBrowserModel::ShowImageRole) is above 0 get the mark
    // at their left, "RadioOn" above 1 and "RadioOff" else, and are never drawn
    // highlighted; the others are drawn as usual.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    const QPixmap& radioOn() const { return radioOn_; }
    const QPixmap& radioOff() const { return radioOff_; }

  private:
    QPixmap radioOn_;
    QPixmap radioOff_;
};

}  // namespace qor::settings
