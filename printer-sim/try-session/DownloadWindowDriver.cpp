// Driving the Download utility's window through its own widgets.
#include "DownloadWindowDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include "DownloadController.h"
#include "PopUp.h"

namespace qor::printersim {

DownloadWindowDriver::DownloadWindowDriver(download::DownloadController& controller)
    : controller_(controller) {}

// pickInPopUp emits activated; processing the events lets the controller handle the choice before
// this returns.
bool DownloadWindowDriver::choose(const std::string& identifier) {
    if (!pickInPopUp(*controller_.printerPopup(), identifier)) return false;
    QApplication::processEvents();
    return true;
}

void DownloadWindowDriver::setFile(const std::string& path) {
    controller_.setFilePath(QString::fromStdString(path));
    QApplication::processEvents();
}

// The click is delivered at once, so isSending tells right away whether a send began; the sheet's
// picture is taken while the file is still going out.
bool DownloadWindowDriver::clickSend(const std::string& sheetPicture) {
    QTest::mouseClick(controller_.sendButton(), Qt::LeftButton);
    if (!controller_.isSending()) return false;
    if (!sheetPicture.empty())
        controller_.busySheet()->grab().save(QString::fromStdString(sheetPicture));
    return true;
}

// qWaitFor keeps handling events while it polls for up to 60000 ms; the sheet's visibility is
// checked too, because it can still be open after sending has ended.
bool DownloadWindowDriver::waitForSend() {
    return QTest::qWaitFor(
        [&] { return !controller_.isSending() && !controller_.busySheet()->isVisible(); }, 60000);
}

std::string DownloadWindowDriver::status() const {
    return controller_.statusText()->text().toStdString();
}

// Pending events are handled first so the picture shows the latest state.
bool DownloadWindowDriver::screenshot(const std::string& file) {
    QApplication::processEvents();
    return controller_.mainWindow()->grab().save(QString::fromStdString(file));
}

}  // namespace qor::printersim
