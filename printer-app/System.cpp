// The printer application's system: loopback listeners, no advertising, drivers and checks.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>

#include "JobRoutingAttributes.h"
#include "PrintJob.h"
#include "QuorvanPrinterApp.h"

namespace qor::app {
namespace {

bool isJobRequest(ipp_op_t op) {
    return op == IPP_OP_PRINT_JOB || op == IPP_OP_CREATE_JOB || op == IPP_OP_VALIDATE_JOB;
}

// The framework asks this for every request from a TCP client that needs authorization, job
// requests included, before it makes a job of them; it is the one place where a request can be
// refused before that. Access itself stays as it is without it: these listeners are on loopback
// only, so every client is local and allowed. A job request whose job-routing attributes are
// wrong is answered here with its IPP status; the framework, finding the answer sent, then sends
// nothing more. A valid request's PIN is handed on to the job the framework makes of it.
http_status_t checkRequest(pappl_client_t* client, const char*, gid_t, void*) {
    pinOfRequest(std::nullopt);
    refusedRequest(false);
    const ipp_op_t op = papplClientGetOperation(client);
    pappl_printer_t* printer = papplClientGetPrinter(client);
    if (!isJobRequest(op) || printer == nullptr ||
        !modelHasJobRouting(papplPrinterGetDriverName(printer)))
        return HTTP_STATUS_CONTINUE;
    ipp_t* request = papplClientGetRequest(client);
    if (const auto refusal = checkJobRequest(request)) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Refused a job: %s",
                        refusal->message.c_str());
        // The status message first: it belongs to the operation group, before the unsupported one.
        papplClientRespondIPP(client, refusal->status, "%s", refusal->message.c_str());
        ipp_t* response = papplClientGetResponse(client);
        if (refusal->status == IPP_STATUS_ERROR_REQUEST_VALUE) {
            // A value too long to echo in full is named with the "unsupported" value.
            ippAddOutOfBand(response, IPP_TAG_UNSUPPORTED_GROUP, IPP_TAG_UNSUPPORTED_VALUE,
                            refusal->attribute.c_str());
        } else {
            papplClientRespondIPPUnsupported(
                client, ippFindAttribute(request, refusal->attribute.c_str(), IPP_TAG_ZERO));
        }
        ippSetStatusCode(response, refusal->status);  // whatever the framework set before
        http_t* http = papplClientGetHTTP(client);
        httpFlush(http);  // the document, which is not printed
        papplClientRespond(client, HTTP_STATUS_OK, nullptr, "application/ipp", 0,
                           ippLength(papplClientGetResponse(client)));
        refusedRequest(true);
        return HTTP_STATUS_CONTINUE;
    }
    if (op != IPP_OP_VALIDATE_JOB) {
        if (ipp_attribute_t* attr = ippFindAttribute(request, kJobPassword, IPP_TAG_STRING)) {
            int length = 0;
            const auto* data = static_cast<const char*>(ippGetOctetString(attr, 0, &length));
            pinOfRequest(std::string(data, static_cast<size_t>(length)));
        }
    }
    return HTTP_STATUS_CONTINUE;
}

void onEvent(pappl_system_t*, pappl_printer_t*, pappl_job_t* job, pappl_event_t event, void*) {
    if (job == nullptr) return;
    if (event & PAPPL_EVENT_JOB_CREATED) {
        // Create-Job goes on to make its job even after the refusal was sent: it never prints.
        if (wasRequestRefused()) {
            papplJobCancel(job);
            return;
        }
        attachPinToJob(job);
    }
    // A job that ends without printing (cancelled, aborted) leaves no PIN behind.
    if (event & PAPPL_EVENT_JOB_COMPLETED) forgetPinOfJob(job);
}

// Documents sent as application/octet-stream are typed by their first bytes.
const char* documentType(const unsigned char* header, size_t size, void*) {
    const std::string_view start(reinterpret_cast<const char*>(header), size);
    if (start.substr(0, 5) == "%PDF-") return "application/pdf";
    if (start.substr(0, 2) == "%!") return "application/postscript";
    return nullptr;
}

// Adds a printer for a USB device whose IEEE 1284 device ID names one of the models, unless one
// prints to it already.
bool addFoundPrinter(const char* info, const char* uri, const char* deviceID, void* data) {
    auto* system = static_cast<pappl_system_t*>(data);
    const char* driver = autoAddDriver(info, uri, deviceID, nullptr);
    if (driver == nullptr || papplSystemFindPrinter(system, nullptr, 0, uri) != nullptr)
        return false;
    // The framework names a device by maker and model, and the model names the maker already:
    // "Quorvan Quorvan Q4150C (USB)" becomes "Quorvan Q4150C (USB)".
    std::string_view name = info;
    if (const auto space = name.find(' ');
        space != std::string_view::npos &&
        name.substr(space + 1).starts_with(name.substr(0, space + 1)))
        name.remove_prefix(space + 1);
    const std::string printerName(name);
    if (papplPrinterCreate(system, 0, printerName.c_str(), driver, deviceID, uri) != nullptr)
        papplLog(system, PAPPL_LOGLEVEL_INFO, "Added the printer \"%s\" found on USB.",
                 printerName.c_str());
    return false;  // look at the other devices too
}

// Looks for new printers on USB only: discovery on the network (DNS-SD, SNMP) would send
// multicast and broadcast requests, which this application never does. The search runs on a
// thread of its own, as adding a printer locks the system, which is locked while timers run;
// a search still running when the next one is due makes that one wait for the interval after.
bool addUSBPrinters(pappl_system_t* system, void*) {
    static std::atomic<bool> searching{false};
    if (!searching.exchange(true)) {
        std::thread([system] {
            papplDeviceList(PAPPL_DEVTYPE_USB, addFoundPrinter, system, nullptr, nullptr);
            searching = false;
        }).detach();
    }
    return true;  // and again at the next interval
}

// The framework's "Add Printer" page lists the devices of every kind, and looks for them on the
// network too (DNS-SD, SNMP), which this application never does (and which ends the server when
// no mDNS daemon answers). Printers are added from the command line or over IPP instead. The
// page is made when the system starts running, so it is taken away at the first tick, from a
// thread of its own: timers run with the system locked.
bool removeAddPrinterPage(pappl_system_t* system, void*) {
    std::thread([system] { papplSystemRemoveResource(system, "/addprinter"); }).detach();
    return false;  // once
}

// Printers never advertise themselves: a printer made or loaded is taken off DNS-SD at once.
void createdPrinter(pappl_printer_t* printer, void*) {
    papplPrinterSetDNSSDName(printer, nullptr);
}

}  // namespace

pappl_system_t* createSystem(const ServerOptions& options) {
    pappl_system_t* system = papplSystemCreate(
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_NO_TLS,
        "Quorvan Printer Application", options.port, nullptr,
        options.spoolDirectory.empty() ? nullptr : options.spoolDirectory.c_str(),
        options.logFile.empty() ? "-" : options.logFile.c_str(), options.logLevel, nullptr, false);
    if (system == nullptr) {
        std::fputs("quorvan-printer-app: unable to create the system\n", stderr);
        return nullptr;
    }
    // The host name stays the framework's default: setting one would rename the machine (the
    // framework writes /etc/hostname for the embedded systems it also serves). Replies name the
    // host the client used, so a client of 127.0.0.1 is answered with 127.0.0.1.
    papplSystemSetDNSSDName(system, nullptr);
    // The loopback addresses only: this application is reached from this computer.
    if (!papplSystemAddListeners(system, "127.0.0.1")) {
        std::fprintf(stderr, "quorvan-printer-app: unable to listen on 127.0.0.1 port %d\n",
                     options.port);
        papplSystemDelete(system);
        return nullptr;
    }
    papplSystemAddListeners(system, "::1");  // absent when the machine has no IPv6

    papplSystemSetPrinterDrivers(system, driverCount(), drivers(), autoAddDriver, createdPrinter,
                                 driverCallback, nullptr);
    papplSystemAddMIMEFilter(system, "application/pdf", "application/postscript", printPDFFile,
                             nullptr);
    papplSystemSetMIMECallback(system, documentType, nullptr);
    papplSystemSetAuthCallback(system, "Basic", checkRequest, nullptr);
    papplSystemSetEventCallback(system, onEvent, nullptr);
    papplSystemAddTimerCallback(system, 0, 0, removeAddPrinterPage, nullptr);
    if (options.usbScanSeconds > 0)
        papplSystemAddTimerCallback(system, time(nullptr), options.usbScanSeconds, addUSBPrinters,
                                    nullptr);
    papplSystemSetFooterHTML(system, "Quorvan Printer Application");

    if (!options.stateFile.empty()) {
        papplSystemLoadState(system, options.stateFile.c_str());
        static std::string stateFile;
        stateFile = options.stateFile;
        papplSystemSetSaveCallback(
            system,
            [](pappl_system_t* s, void* path) {
                return papplSystemSaveState(s, static_cast<const char*>(path));
            },
            stateFile.data());
    }
    return system;
}

}  // namespace qor::app
