// The AppleTalk table and its zone lookup.
#include "AppleTalkPrinters.h"

#include "Transport.h"

namespace qor::printers {

AppleTalkPrinters::AppleTalkPrinters(QObject* parent)
    : PrinterArrayModel({{"name", tr("Name")}, {"type", tr("Type")}, {"zone", tr("Zone")}},
                        parent) {}

std::vector<PrinterRef> AppleTalkPrinters::lookUpPrintersForZone(const std::string& zone) {
    const auto transport = makeAppleTalkTransport();
    if (!transport) return {};
    // A network without zones has only its own: the lookup asks there.
    const auto found =
        transport->getATPrintersForZone(zone.empty() ? std::nullopt : std::optional(zone));
    return {found.begin(), found.end()};
}

}  // namespace qor::printers
