// The two transports the printer operations hand their work to, and the factories that
// make one fresh for each operation. Tests put fakes in place of the factories.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Printer.h"
#include "PrinterTypes.h"
#include "Value.h"

namespace qor::printers {

// Printers on USB. One object serves one operation: it scans the bus afresh, keeps what
// it opened for its own life and closes it all when destroyed.
class USBTransport {
  public:
    virtual ~USBTransport() = default;

    // Every attached USB printer, in no particular order; printers with the same three
    // strings show as one.
    virtual std::vector<USBPrinterRef> getUSBPrinters() = 0;

    // The three sends write the data to the printer and read nothing back; they report
    // why a send did not happen (the printer is not attached, a write failed, ...), and
    // after each write the bytes sent so far of the framed data.
    // PostScript: framed by universal exit sequences, the data quoted for tagged binary.
    virtual SendResult sendDataAsPostScriptTo(const core::Data& data, const USBPrinter& to,
                                              const SendProgress& progress = {}) = 0;
    // NPAP: the preamble, then the data.
    virtual SendResult sendDataAsNPAPTo(const core::Data& data, const USBPrinter& to,
                                        const SendProgress& progress = {}) = 0;
    // Raw: the data unchanged.
    virtual SendResult sendDataRawTo(const core::Data& data, const USBPrinter& to,
                                     const SendProgress& progress = {}) = 0;

    // Sends the preamble and the question and gives the reply, waiting for one when the
    // question's flag byte asks for it; an error reply ("@@@ No Interface", ...) when the
    // printer cannot be reached; empty when no reply was expected and none came.
    virtual core::Data NPAPQuery(const core::Data& question, const USBPrinter& to) = 0;
};

// Printers on AppleTalk networks. Every call looks its printer up by name, type and zone
// and opens its own connection; nothing is kept between calls.
class AppleTalkTransport {
  public:
    virtual ~AppleTalkTransport() = default;

    // The local zone; empty when it cannot be had.
    virtual std::string getMyZone() = 0;
    // Every zone, sorted without regard to case.
    virtual std::vector<std::string> getZones() = 0;
    // The print servers of the zone ("Quorvan Print Server" entities), sorted by
    // caseInsensitiveCompare; none or "*" means the local zone.
    virtual std::vector<AppleTalkPrinterRef> getATPrintersForZone(
        const std::optional<std::string>& zone) = 0;

    // The sends report the bytes sent so far after each block the printer took.
    // The file to the printer's "LaserWriter" entity, unchanged, in 512-byte blocks.
    virtual SendResult ATSendFileAsPostScript(const std::filesystem::path& path,
                                              const AppleTalkPrinter& printer,
                                              const SendProgress& progress = {}) = 0;
    // The preamble and the file to the printer's "Quorvan Print Server" entity.
    virtual SendResult ATSendFileAsNPAP(const std::filesystem::path& path,
                                        const AppleTalkPrinter& printer,
                                        const SendProgress& progress = {}) = 0;
    // The file alone to the printer's "Quorvan Print Server" entity.
    virtual SendResult ATSendFileAsUCF(const std::filesystem::path& path,
                                       const AppleTalkPrinter& printer,
                                       const SendProgress& progress = {}) = 0;
    // The question, without preamble, to the printer's entity of its own type; the reply
    // of one read of up to 512 bytes, or "@@@ Error opening AppleTalk connection".
    virtual core::Data ATNPAPQuery(const core::Data& question, const AppleTalkPrinter& printer) = 0;
};

using USBTransportFactory = std::function<std::unique_ptr<USBTransport>()>;
using AppleTalkTransportFactory = std::function<std::unique_ptr<AppleTalkTransport>()>;

// A new transport for one operation; null when this build has no such transport.
std::unique_ptr<USBTransport> makeUSBTransport();
std::unique_ptr<AppleTalkTransport> makeAppleTalkTransport();

// Puts a factory in place of the built-in one and gives back the one it replaces; an
// empty factory brings the built-in one back.
USBTransportFactory setUSBTransportFactory(USBTransportFactory factory);
AppleTalkTransportFactory setAppleTalkTransportFactory(AppleTalkTransportFactory factory);

// The built-in transports, each defined by its transport's own source unit; null while a
// transport is not built.
std::unique_ptr<USBTransport> makeSystemUSBTransport();
std::unique_ptr<AppleTalkTransport> makeSystemAppleTalkTransport();

}  // namespace qor::printers
