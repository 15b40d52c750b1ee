// Gives a program with windows the printer-list window behind
// QuorvanPrinters::editPrinterListInUI.
#pragma once

namespace qor::printers {

class PrinterBrowserController;

// From now on editPrinterListInUI opens this process's printer-list window: made on the
// first call, then the same window shown and brought to the front on every call. Call it
// once, after the QApplication is made; the window opens on the main thread only.
void installPrinterListWindow();

// The window's controller, once editPrinterListInUI has made it; none before.
PrinterBrowserController* printerBrowserController();

}  // namespace qor::printers
