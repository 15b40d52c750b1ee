// Entry point of quorvan-printer-app: PAPPL's main loop with the Quorvan drivers.
#include <libgen.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "QuorvanPrinterApp.h"

namespace {

constexpr const char* kVersion = "1.0.0";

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
    "  server-socket=PATH|none  the local socket the other sub-commands use (default\n"
    "                         /run/quorvan-printer-app.sock for root); none: no local socket\n"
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

// The local socket the framework's sub-commands (add, submit, ...) look for a server on.
std::string defaultSocket(const char* baseName) {
    if (getuid() != 0)
        return std::string(papplGetTempDir()) + "/" + baseName + std::to_string(getuid()) + ".sock";
    if (const char* snapCommon = getenv("SNAP_COMMON"))
        return std::string(snapCommon) + "/" + baseName + ".sock";
    return std::string("/run/") + baseName + ".sock";
}

// Where the printers and their defaults are kept when no state-file is given: where the
// framework's own server keeps them.
std::string defaultStateFile(const char* baseName) {
    const std::string name = std::string(baseName) + ".state";
    if (const char* snapCommon = getenv("SNAP_COMMON"); snapCommon && access(snapCommon, X_OK) == 0)
        return std::string(snapCommon) + "/" + name;
    if (getuid() == 0) return "/var/lib/" + name;
    if (const char* config = getenv("XDG_CONFIG_HOME"); config && access(config, X_OK) == 0)
        return std::string(config) + "/" + name;
    if (const char* home = getenv("HOME")) {
        const std::string config = std::string(home) + "/.config";
        if (mkdir(config.c_str(), 0777) == 0 || errno == EEXIST) return config + "/" + name;
    }
    return std::string(papplGetTempDir()) + "/" + baseName + std::to_string(getuid()) + ".state";
}

// Whether a server answers on the local socket at path.
bool serverAnswers(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answers =
        s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (s >= 0) close(s);
    return answers;
}

// The server sub-command. The framework's own would always listen on its one fixed local
// socket (for root, /run/quorvan-printer-app.sock), take it over from a server already
// running there and leave it behind when it ends; this one listens on the socket chosen
// (the framework's by default, so that the other sub-commands find it), refuses to start when
// another server answers there, and removes its socket when it ends.
int runServer(int argc, char* argv[]) {
    const char* baseName = basename(argv[0]);
    int count = 0;
    cups_option_t* options = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "server") continue;
        if (arg == "-o" && i + 1 < argc) {
            count = cupsParseOptions(argv[++i], count, &options);
            continue;
        }
        std::fprintf(stderr, "quorvan-printer-app: server takes -o NAME=VALUE only, not \"%s\"\n",
                     argv[i]);
        return 1;
    }
    std::string socketPath = defaultSocket(baseName);
    if (const char* value = cupsGetOption("server-socket", count, options)) {
        socketPath = value;
        if (socketPath != "none" && (socketPath.empty() || socketPath[0] != '/' ||
                                     socketPath.size() >= sizeof(sockaddr_un::sun_path))) {
            std::fprintf(stderr,
                         "quorvan-printer-app: bad server-socket \"%s\" (an absolute path of at "
                         "most %zu bytes, or none)\n",
                         value, sizeof(sockaddr_un::sun_path) - 1);
            return 1;
        }
    }
    const bool local = socketPath != "none";
    if (local && serverAnswers(socketPath)) {
        std::fprintf(stderr, "quorvan-printer-app: a server already listens on %s\n",
                     socketPath.c_str());
        return 1;
    }
    std::string stateFile;
    if (!cupsGetOption("state-file", count, options)) {
        stateFile = defaultStateFile(baseName);
        count = cupsAddOption("state-file", stateFile.c_str(), count, &options);
    }
    pappl_system_t* system = makeSystem(count, options, nullptr);
    cupsFreeOptions(count, options);
    if (system == nullptr) return 1;

    pappl_version_t version{};
    std::snprintf(version.name, sizeof version.name, "%s", baseName);
    std::snprintf(version.sversion, sizeof version.sversion, "%s", kVersion);
    std::sscanf(kVersion, "%hu.%hu.%hu", &version.version[0], &version.version[1],
                &version.version[2]);
    papplSystemSetVersions(system, 1, &version);

    struct stat listening {};
    if (local) {
        if (!papplSystemAddListeners(system, socketPath.c_str()) ||
            stat(socketPath.c_str(), &listening) != 0) {
            std::fprintf(stderr, "quorvan-printer-app: unable to listen on %s\n",
                         socketPath.c_str());
            papplSystemDelete(system);
            return 1;
        }
    }
    papplSystemRun(system);
    papplSystemDelete(system);
    // The socket goes with the server, unless another server has made its own there since.
    struct stat now {};
    if (local && stat(socketPath.c_str(), &now) == 0 && now.st_dev == listening.st_dev &&
        now.st_ino == listening.st_ino)
        unlink(socketPath.c_str());
    return 0;
}

// The sub-command of the arguments, as the framework's main loop finds it: the first word that
// is not an option or the value of one.
std::string_view subCommand(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() == 2 && arg[0] == '-' &&
            std::string_view("adjmnotuv").find(arg[1]) != std::string_view::npos) {
            if (arg[1] != 'a') ++i;  // -a alone; the others take a value
            continue;
        }
        if (!arg.starts_with("-")) return arg;
    }
    return {};
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        usage(nullptr);
        return 0;
    }
    // The framework's own "devices" also looks for printers on the network (DNS-SD, SNMP), by
    // multicast and broadcast, which this application never sends: it lists USB printers only.
    if (subCommand(argc, argv) == "devices") {
        papplDeviceList(PAPPL_DEVTYPE_USB, printDevice, nullptr, nullptr, nullptr);
        return 0;
    }
    // Its "autoadd" would look there too; the server adds the printers on USB by itself.
    if (subCommand(argc, argv) == "autoadd") {
        std::fputs(
            "quorvan-printer-app: the server adds the Quorvan printers on USB by itself "
            "(see -o usb-scan-interval); printers on the network are added by address\n",
            stderr);
        return 1;
    }
    // DNS-SD registration goes through the system bus to the mDNS daemon; with the bus out of
    // reach nothing can ever be advertised, whatever a printer's settings say.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quorvan-printer-app/no-bus", 1);
    if (subCommand(argc, argv) == "server") return runServer(argc, argv);
    return papplMainloop(argc, argv, kVersion, nullptr, qor::app::driverCount(),
                         qor::app::drivers(), qor::app::autoAddDriver, qor::app::driverCallback,
                         nullptr, nullptr, makeSystem, usage, nullptr);
}
