// The AppleTalk tab's table: the print servers of one zone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PrinterTableModel.h"

namespace qor::printers {

class AppleTalkPrinters : public PrinterArrayModel {
    Q_OBJECT

  public:
    explicit AppleTalkPrinters(QObject* parent = nullptr);

    // The zone's printers as the network lookup finds them, in its order; none found, or no
    // AppleTalk transport, gives an empty list. Touches no table, so it may run on any thread
    // and take as long as the lookup takes; `setPrinters` then shows the result.
    static std::vector<PrinterRef> lookUpPrintersForZone(const std::string& zone);
};

}  // namespace qor::printers
