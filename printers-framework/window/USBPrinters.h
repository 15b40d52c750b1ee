// The USB tab's table: the printers on the USB bus.
#pragma once

#include "PrinterTableModel.h"

namespace qor::printers {

class USBPrinters : public PrinterArrayModel {
    Q_OBJECT

  public:
    explicit USBPrinters(QObject* parent = nullptr);

    // Finds the attached printers afresh and shows them, in the order discovery gives them;
    // without a USB transport the table is empty.
    void updatePrinterList();
};

}  // namespace qor::printers
