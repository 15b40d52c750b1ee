// The USB table and its discovery.
#include "USBPrinters.h"

#include "Transport.h"

namespace qor::printers {

USBPrinters::USBPrinters(QObject* parent)
    : PrinterArrayModel({{"product", tr("Product")},
                         {"serial", tr("Serial Number")},
                         {"manufacturer", tr("Manufacturer")}},
                        parent) {}

void USBPrinters::updatePrinterList() {
    std::vector<PrinterRef> found;
    if (const auto controller = makeUSBTransport()) {
        const auto printers = controller->getUSBPrinters();
        found.assign(printers.begin(), printers.end());
    }  // the controller is released here, before the table changes
    setPrinters(std::move(found));
}

}  // namespace qor::printers
