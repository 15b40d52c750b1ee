// Entry point of quorvan-printer-app: PAPPL's main loop with the Quorvan drivers.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "QuorvanPrinterApp.h"

namespace {

const char kUsage[] =
    "Usage: quorvan-printer-app SUB-COMMAND [OPTIONS] [FILES]\n"
    "\n"
    "Printer application for Quorvan laser printers: any IPP client prints to them with no\n"
    "driver, and the job-routing choices (fax with cover sheet, confidential job with a PIN,\n"
    "repeat, reserve and verify jobs) travel as IPP attributes.\n"
    "\n"
    "Sub-commands:\n"
    "  server             run the application (on 127.0.0.1 and ::1 only, never advertised)\n"
    "  add PRINTER        add a printer (-d PRINTER -v DEVICE-URI -m DRIVER)\n"
    "  delete             delete a printer (-d PRINTER)\n"
    "  submit FILE        print a file (-d PRINTER -o NAME=VALUE ...)\n"
    "  devices            list the printers on USB (the server adds the Quorvan ones\n"
    "                     by their IEEE 1284 device ID)\n"
    "  drivers            list the drivers: quorvan_q2050, quorvan_q4150c\n"
    "  printers, jobs, status, options, default, modify, cancel, shutdown\n"
    "\n"
    "Options of server (-o NAME=VALUE):\n"
    "  server-port=PORT       TCP port on the loopback addresses (default 8631)\n"
    "  spool-directory=DIR    where jobs are kept (default: a new temporary folder)\n"
    "  state-file=FILE        the printers and their defaults (default: per user)\n"
    "  log-file=FILE          the log (default: standard error)\n"
    "  log-level=LEVEL        fatal, error, warn, info or debug (default warn)\n"
    "  usb-scan-interval=SEC  how often USB is searched for new Quorvan printers\n"
    "                         (default 30; 0 never)\n"
    "\n"
    "Job-routing attributes of a job (lp -o, ipptool; their -default values are set on the\n"
    "printer's web page, http://localhost:PORT/):\n"
    "  quorvan-routing-mode=printer|fax|confidential|repeat|reserve|verify\n"
    "  job-password=PIN (1 to 4 digits from 1 to 6), quorvan-user-name, quorvan-fax-number,\n"
    "  quorvan-station-name, quorvan-recipient-name, quorvan-cover-sheet=true|false,\n"
    "  quorvan-cover-sheet-language, quorvan-cover-... (the cover sheet's texts)\n"
    "\n"
    "See quorvan-printer-app(1).\n";

void usage(void*) {
    std::fputs(kUsage, stdout);
}

bool printDevice(const char* info, const char* uri, const char* deviceID, void*) {
    std::printf("%s\n    %s\n    %s\n", uri, info, deviceID);
    return false;
}

pappl_system_t* makeSystem(int count, cups_option_t* options, void*) {
    qor::app::ServerOptions server;
    if (const char* port = cupsGetOption("server-port", count, options)) {
        char* end = nullptr;
        const long value = std::strtol(port, &end, 10);
        if (end == port || *end != '\0' || value < 1 || value > 65535) {
            std::fprintf(stderr, "quorvan-printer-app: bad server-port \"%s\"\n", port);
            return nullptr;
        }
        server.port = static_cast<int>(value);
    }
    if (const char* dir = cupsGetOption("spool-directory", count, options))
        server.spoolDirectory = dir;
    if (const char* file = cupsGetOption("state-file", count, options)) server.stateFile = file;
    if (const char* file = cupsGetOption("log-file", count, options)) server.logFile = file;
    if (const char* scan = cupsGetOption("usb-scan-interval", count, options)) {
        char* end = nullptr;
        const long value = std::strtol(scan, &end, 10);
        if (end == scan || *end != '\0' || value < 0 || value > 86400) {
            std::fprintf(stderr, "quorvan-printer-app: bad usb-scan-interval \"%s\"\n", scan);
            return nullptr;
        }
        server.usbScanSeconds = static_cast<int>(value);
    }
    if (const char* level = cupsGetOption("log-level", count, options)) {
        const std::string_view l = level;
        server.logLevel = l == "fatal"   ? PAPPL_LOGLEVEL_FATAL
                          : l == "error" ? PAPPL_LOGLEVEL_ERROR
                          : l == "info"  ? PAPPL_LOGLEVEL_INFO
                          : l == "debug" ? PAPPL_LOGLEVEL_DEBUG
                                         : PAPPL_LOGLEVEL_WARN;
    }
    return qor::app::createSystem(server);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        usage(nullptr);
        return 0;
    }
    // The framework's own "devices" also looks for printers on the network (DNS-SD, SNMP), by
    // multicast and broadcast, which this application never sends: it lists USB printers only.
    if (argc >= 2 && std::string_view(argv[1]) == "devices") {
        papplDeviceList(PAPPL_DEVTYPE_USB, printDevice, nullptr, nullptr, nullptr);
        return 0;
    }
    // Its "autoadd" would look there too; the server adds the printers on USB by itself.
    if (argc >= 2 && std::string_view(argv[1]) == "autoadd") {
        std::fputs(
            "quorvan-printer-app: the server adds the Quorvan printers on USB by itself "
            "(see -o usb-scan-interval); printers on the network are added by address\n",
            stderr);
        return 1;
    }
    // DNS-SD registration goes through the system bus to the mDNS daemon; with the bus out of
    // reach nothing can ever be advertised, whatever a printer's settings say.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quorvan-printer-app/no-bus", 1);
    return papplMainloop(argc, argv, "1.0.0", nullptr, qor::app::driverCount(), qor::app::drivers(),
                         qor::app::autoAddDriver, qor::app::driverCallback, nullptr, nullptr,
                         makeSystem, usage, nullptr);
}
