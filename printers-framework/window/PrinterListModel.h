// The printer list's table in the window: reads the live list of the printer list object.
#pragma once

#include "PrinterTableModel.h"
#include "QuorvanPrinters.h"

namespace qor::printers {

class PrinterListModel : public PrinterTableModel {
    Q_OBJECT

  public:
    explicit PrinterListModel(QuorvanPrinters& list, QObject* parent = nullptr);
    PrinterRef printerAt(int row) const override { return list_.printerNumber(row); }

  protected:
    int printerCount() const override { return list_.numberOfPrinters(); }

  private:
    QuorvanPrinters& list_;
};

}  // namespace qor::printers
