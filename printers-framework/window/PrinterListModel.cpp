// The printer list's table: each entry by the text that names it and the way it is reached.
#include "PrinterListModel.h"

namespace qor::printers {

PrinterListModel::PrinterListModel(QuorvanPrinters& list, QObject* parent)
    : PrinterTableModel({{"identifier", tr("Printer")}, {"kind", tr("Connection")}}, parent),
      list_(list) {}

}  // namespace qor::printers
