// The AppleTalk transport: zones, the print servers of a zone, file sends and NPAP questions
// over the AppleTalk library (ZIP, NBP, PAP). No state is kept between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppleTalk.h"
#include "Printer.h"
#include "PrinterTypes.h"
#include "Transport.h"
#include "Value.h"

namespace qor::printers {

// Largest PAP write, and the size of the one read of a question's reply.
inline constexpr int BLOCKSIZE = 512;
// Largest number of zone-list requests in one getZones.
inline constexpr int ATP_BUFFS = 30;
// Size of each zone-list request's buffer.
inline constexpr int kZoneListBufferSize = 579;
// Room for the tuples of one discovery lookup.
inline constexpr int NTUPLES = 1500;

inline constexpr std::string_view kPrintServerType = "Quorvan Print Server";
inline constexpr std::string_view kLaserWriterType = "LaserWriter";

// Discovery waits for every answer; finding one printer again tries harder.
inline constexpr appletalk::at_retry kDiscoveryRetry{1, 1, 1};
inline constexpr appletalk::at_retry kPrinterRetry{1, 8, 1};

std::string getMyZone();
std::vector<std::string> getZones();
std::vector<AppleTalkPrinterRef> getATPrintersForZone(const std::optional<std::string>& zone);

// The printer's entity of the given type: the number of tuples found (0 or 1), or -1.
int getNBPTupleWithFixedType(const AppleTalkPrinter& printer, std::string_view type,
                             appletalk::at_nbptuple* tuple);
int getNBPTuple(const AppleTalkPrinter& printer, appletalk::at_nbptuple* tuple);

// Sends the data over a new PAP connection to the tuple (none: the lookup found nothing, and
// the send goes on as if the connection could not be opened). Reads nothing.
SendResult SendDataToTuple(const core::Data& data, const appletalk::at_nbptuple* tuple,
                           const SendProgress& progress = {});

// The sends report the bytes sent so far after each block the printer took.
SendResult ATSendFileAsNPAP(const std::filesystem::path& path, const AppleTalkPrinter& printer,
                            const SendProgress& progress = {});
SendResult ATSendFileAsUCF(const std::filesystem::path& path, const AppleTalkPrinter& printer,
                           const SendProgress& progress = {});
SendResult ATSendFileAsPostScript(const std::filesystem::path& path,
                                  const AppleTalkPrinter& printer,
                                  const SendProgress& progress = {});
core::Data ATNPAPQuery(const core::Data& question, const AppleTalkPrinter& printer);

// The library calls the functions above go through, so that tests can watch them.
struct AppleTalkCalls {
    std::function<int(const char*, appletalk::at_nvestr*)> zip_getmyzone = appletalk::zip_getmyzone;
    std::function<int(const char*, int*, uint8_t*, int)> zip_getzonelist =
        appletalk::zip_getzonelist;
    std::function<int(const appletalk::at_entity*, appletalk::at_nbptuple*, int,
                      const appletalk::at_retry*)>
        nbp_lookup = appletalk::nbp_lookup;
    std::function<int(const appletalk::at_nbptuple*)> pap_open = appletalk::pap_open;
    std::function<int(int, const void*, int, int, int)> pap_write = appletalk::pap_write;
    std::function<int(int, void*, int)> pap_read = appletalk::pap_read;
    std::function<int(int)> pap_close = appletalk::pap_close;
};
// Puts other calls in place (a default-made set brings the library's back) and returns the
// ones it replaces.
AppleTalkCalls setAppleTalkCalls(AppleTalkCalls calls);

}  // namespace qor::printers
