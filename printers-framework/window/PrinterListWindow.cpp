// The printer-list window as the handler of editPrinterListInUI.
#include "PrinterListWindow.h"

#include <QApplication>
#include <QPointer>

#include "FrameworkLog.h"
#include "MainThread.h"
#include "PrinterBrowserController.h"
#include "QuorvanPrinters.h"

namespace qor::printers {

namespace {

// The one controller of the process; it lives until the process ends, unless a test
// deletes it.
QPointer<PrinterBrowserController> theController;

void openPrinterListWindow(QuorvanPrinters& list) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        frameworkLog("editPrinterListInUI: no application to show the printer list window in");
        return;
    }
    if (!onMainThread("editPrinterListInUI")) return;
    if (theController && &theController->printerList() != &list) delete theController;
    if (!theController) theController = new PrinterBrowserController(list);
    theController->showWindow();
}

}  // namespace

void installPrinterListWindow() {
    QuorvanPrinters::setEditPrinterListInUIHandler(openPrinterListWindow);
}

PrinterBrowserController* printerBrowserController() {
    return theController;
}

}  // namespace qor::printers
