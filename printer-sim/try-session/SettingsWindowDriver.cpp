// Driving the Printer Settings window through its own widgets.
#include "SettingsWindowDriver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColumnView>
#include <QComboBox>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include "ConfigController.h"
#include "PopUp.h"
#include "SettingsBrowserModel.h"

namespace qor::printersim {

SettingsWindowDriver::SettingsWindowDriver(settings::ConfigController& controller)
    : controller_(controller) {}

// The cast does not check anything: the browser's model must be a SettingsBrowserModel.
settings::SettingsBrowserModel* SettingsWindowDriver::model() const {
    return static_cast<settings::SettingsBrowserModel*>(controller_.browser()->model());
}

bool SettingsWindowDriver::choose(const std::string& identifier) {
    if (!pickInPopUp(*controller_.printerList(), identifier)) return false;
    draw();
    return true;
}

// The browser's column that lists parent's rows, once it is shown (the browser slides a new
// column in).
QAbstractItemView* SettingsWindowDriver::columnOf(const QModelIndex& parent) {
    // Each poll assigns the last visible column whose root is parent. If none turns up within
    // qWaitFor's default five seconds, the result stays null.
    QAbstractItemView* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QAbstractItemView* column : controller_.browser()->findChildren<QAbstractItemView*>())
            if (column->rootIndex() == parent && column->isVisible()) found = column;
        return found != nullptr;
    });
    return found;
}

// An unknown path returns false before the selection changes; otherwise success means the column
// listing the row's children came up.
bool SettingsWindowDriver::open(std::string_view path) {
    const QModelIndex index = model()->indexForPath(path);
    if (!index.isValid()) return false;
    controller_.browser()->setCurrentIndex(index);
    const bool shown = columnOf(index) != nullptr;
    draw();
    return shown;
}

// The row is found through the model by its display text; only the first match is clicked, at the
// centre of its rectangle in the column's viewport coordinates.
bool SettingsWindowDriver::click(std::string_view path, const std::string& title) {
    const QModelIndex parent = model()->indexForPath(path);
    QAbstractItemView* column = columnOf(parent);
    if (!column) return false;
    for (int r = 0; r < model()->rowCount(parent); ++r) {
        const QModelIndex row = model()->index(r, 0, parent);
        if (row.data().toString().toStdString() != title) continue;
        QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, column->visualRect(row).center());
        draw();
        return true;
    }
    return false;
}

void SettingsWindowDriver::pressFactoryDefault() {
    QTest::mouseClick(controller_.factoryDefaultButton(), Qt::LeftButton);
    draw();
}

void SettingsWindowDriver::pressPrintMenus() {
    QTest::mouseClick(controller_.printMenusButton(), Qt::LeftButton);
    draw();
}

// Reads the model, not the view, so it does not wait for any column to be shown.
std::vector<std::string> SettingsWindowDriver::titles(std::string_view path) {
    const QModelIndex parent = model()->indexForPath(path);
    std::vector<std::string> out;
    for (int r = 0; r < model()->rowCount(parent); ++r)
        out.push_back(model()->index(r, 0, parent).data().toString().toStdString());
    return out;
}

std::vector<int> SettingsWindowDriver::marks(std::string_view path) {
    const QModelIndex parent = model()->indexForPath(path);
    std::vector<int> out;
    for (int r = 0; r < model()->rowCount(parent); ++r)
        out.push_back(model()
                          ->index(r, 0, parent)
                          .data(settings::SettingsBrowserModel::ShowImageRole)
                          .toInt());
    return out;
}

// A mark of 2 counts as on: with titles {Letter, A4, Legal} and marks {0, 2, 0} the result is
// {A4}. The loop stops at the shorter of the two lists.
std::vector<std::string> SettingsWindowDriver::markedChoices(std::string_view path) {
    const std::vector<std::string> names = titles(path);
    const std::vector<int> shown = marks(path);
    std::vector<std::string> on;
    for (std::size_t i = 0; i < names.size() && i < shown.size(); ++i)
        if (shown[i] == 2) on.push_back(names[i]);
    return on;
}

// Events are handled first so that alerts opened by queued work are visible; hidden message boxes
// are skipped.
std::vector<std::string> SettingsWindowDriver::alerts() {
    QApplication::processEvents();
    std::vector<std::string> texts;
    for (QMessageBox* box : controller_.window()->findChildren<QMessageBox*>())
        if (box->isVisible()) texts.push_back(box->text().toStdString());
    return texts;
}

void SettingsWindowDriver::dismissAlerts() {
    // Closes every message box under the window, visible or not.
    for (QMessageBox* box : controller_.window()->findChildren<QMessageBox*>()) box->done(0);
    QApplication::processEvents();
}

void SettingsWindowDriver::draw() {
    QApplication::processEvents();
    // Rendering the window into a pixmap, which is then thrown away, makes it lay out and paint
    // even on an offscreen platform.
    controller_.window()->grab();
}

bool SettingsWindowDriver::screenshot(const std::string& file) {
    QApplication::processEvents();
    return controller_.window()->grab().save(QString::fromStdString(file));
}

}  // namespace qor::printersim
