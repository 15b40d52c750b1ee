// quorvan-printer-sim: one simulated Quorvan printer, on the loopback AppleTalk link of a
// simulated network and, through umockdev, on USB.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "SimulatedPrinter.h"
#include "UdpServer.h"
#include "UsbPrinterDevice.h"

using namespace qor::printersim;

namespace {

constexpr const char* kProgram = "quorvan-printer-sim";

std::atomic<bool> stopping{false};

void onSignal(int) {
    stopping = true;
}

void usage(std::FILE* out) {
    std::fputs(
        "Usage: quorvan-printer-sim [--appletalk PORT] [--usb] [OPTIONS]\n"
        "One simulated Quorvan printer: its settings follow the table of NPAP settings\n"
        "commands, and every job it receives is kept.\n"
        "\n"
        "Where it appears (at least one):\n"
        "  --appletalk PORT   as an AppleTalk printer on a simulated network served on\n"
        "                     127.0.0.1:PORT (0 picks a free port); programs that set\n"
        "                     QOR_LTOUDP=127.0.0.1:PORT see it\n"
        "  --usb              as a USB printer through umockdev: programs run under\n"
        "                     umockdev-wrapper with UMOCKDEV_DIR set to the folder it prints\n"
        "                     see it (and no other USB device); debug builds with\n"
        "                     AddressSanitizer also need ASAN_OPTIONS=verify_asan_link_order=0\n"
        "\n"
        "Options:\n"
        "  --product NAME     \"Quorvan Q2050\" or \"Quorvan Q4150C\" (default Quorvan Q4150C)\n"
        "  --state FILE       keep the settings in FILE across runs (made when missing)\n"
        "  --jobs DIR         write every job into DIR: NNNN.ps, .npap, .ucf, .raw, the menu\n"
        "                     pages as NNNN-menus.txt, and one line each in jobs.log\n"
        "  --name NAME        AppleTalk name (default \"Quorvan Printer\")\n"
        "  --zone ZONE        zone of the simulated network (default \"Main Office\")\n"
        "  --serial TEXT      USB serial number (default \"QSIM0001\")\n"
        "  --table FILE       the NPAP settings table (default: the one of the source tree)\n"
        "  -h, --help         this text\n"
        "\n"
        "Once it serves it prints QOR_LTOUDP=... and UMOCKDEV_DIR=... lines for the clients,\n"
        "then \"ready\", then one line per question, change and job. Stops on SIGINT or\n"
        "SIGTERM.\n",
        out);
}

// Misuse of the command line exits with status 2, while the later failures to start exit with 1,
// so a script can tell the two apart.
[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s (see `%s --help`)\n", kProgram, message.c_str(), kProgram);
    std::exit(2);
}

std::u16string utf16(const std::string& text) {
    // The names given are ASCII; anything else becomes '?'.
    std::u16string out;
    for (unsigned char c : text) out.push_back(c < 0x80 ? c : u'?');
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string product = "Quorvan Q4150C";
    // The default path comes from the QOR_NPAP_TABLE macro; --table replaces it.
    std::string tablePath = QOR_NPAP_TABLE;
    std::string name = "Quorvan Printer", zone = "Main Office", serial = "QSIM0001";
    std::string statePath, jobsPath;
    // -1 stands for no --appletalk at all; 0 is a real value that asks the server for a free port.
    long appleTalkPort = -1;
    bool usb = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the flag and moves i past it, so the loop does not read it as a
        // flag; a flag that comes last ends in a usage error.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--appletalk") {
            const std::string v = value();
            char* end = nullptr;
            appleTalkPort = std::strtol(v.c_str(), &end, 10);
            // strtol alone does not reject bad text: "80x" stops at 'x', so *end is not zero and
            // the port is refused. "" leaves *end at the terminating zero, hence the empty check.
            // Values outside 0 to 65535 are refused before the cast to 16 bits.
            if (v.empty() || *end || appleTalkPort < 0 || appleTalkPort > 65535)
                usageError("bad port \"" + v + "\"");
        } else if (arg == "--usb") {
            usb = true;
        } else if (arg == "--product") {
            product = value();
        } else if (arg == "--state") {
            statePath = value();
        } else if (arg == "--jobs") {
            jobsPath = value();
        } else if (arg == "--name") {
            name = value();
        } else if (arg == "--zone") {
            zone = value();
        } else if (arg == "--serial") {
            serial = value();
        } else if (arg == "--table") {
            tablePath = value();
        } else {
            usageError("unknown option \"" + arg + "\"");
        }
    }
    if (appleTalkPort < 0 && !usb) usageError("give --appletalk PORT, --usb or both");
    // The limit counts bytes, not characters, of both the AppleTalk name and the zone.
    for (const std::string* text : {&name, &zone})
        if (text->empty() || text->size() > 32) usageError("an AppleTalk name takes 1 to 32 bytes");
    // The serial goes between semicolons in the IEEE 1284 device ID built below, so a ';' in it
    // would split the SERN field.
    if (serial.empty() || serial.find(';') != std::string::npos)
        usageError("the serial number must be a text without \";\"");

    // say is called from the main thread, from the printer it is handed to, and from umockdev's
    // thread through logUnanswered; the mutex keeps each line whole, and the flush lets a reader
    // on a pipe see each line at once.
    std::mutex outputMutex;
    auto say = [&](const std::string& line) {
        std::lock_guard lock(outputMutex);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };

    std::string error;
    auto table = SettingsTable::read(tablePath, &error);
    if (!table) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 1;
    }
    SimulatedPrinter::Options options{product, statePath, jobsPath, say};
    // Shared so that the USB hooks and the AppleTalk respond function each hold a copy of the
    // pointer and keep the printer alive while they can still be called.
    const std::shared_ptr<SimulatedPrinter> printer =
        SimulatedPrinter::make(std::move(*table), options, &error);
    if (!printer) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 1;
    }

    std::unique_ptr<UsbPrinterDevice> device;
    if (usb) {
        // With the defaults the device ID is "MFG:Quorvan;MDL:Quorvan
        // Q4150C;SERN:QSIM0001;CMD:PJL,POSTSCRIPT,NPAP;CLS:PRINTER;"; the manufacturer, product
        // and serial also become the USB strings.
        UsbPrinterDevice::Identity identity{u"Quorvan", utf16(product), utf16(serial),
                                            "MFG:Quorvan;MDL:" + product + ";SERN:" + serial +
                                                ";CMD:PJL,POSTSCRIPT,NPAP;CLS:PRINTER;"};
        // Each hook only forwards to the printer, in the order of the Hooks fields: claim, write,
        // read, release.
        UsbPrinterDevice::Hooks hooks{
            [printer] { printer->usbClaim(); },
            [printer](std::span<const std::uint8_t> bytes) { printer->usbWrite(bytes); },
            [printer] { return printer->usbRead(); },
            [printer] { printer->usbRelease(); },
        };
        device = std::make_unique<UsbPrinterDevice>(std::move(identity), std::move(hooks));
        if (!device->ok()) {
            std::fprintf(stderr, "%s: USB: %s\n", kProgram, device->error().c_str());
            return 1;
        }
        // Set only once the device is ok; the callback holds say by reference, which stays valid
        // because the device is reset before main returns.
        device->logUnanswered([&say](const std::string& line) { say("USB: " + line); });
    }

    std::unique_ptr<qor::atsim::Simulator> network;
    std::unique_ptr<qor::atsim::UdpServer> server;
    if (appleTalkPort >= 0) {
        qor::atsim::Config config;
        config.localZone = zone;
        network = std::make_unique<qor::atsim::Simulator>(config);
        qor::atsim::PrinterConfig entity;
        entity.name = name;
        entity.product = product;
        // Every AppleTalk request that reaches the printer entity is handed to the simulated
        // printer along with its type, and the printer's reply goes back.
        entity.respond = [printer](const std::string& type, const Bytes& data) {
            return printer->receiveAppleTalk(type, data);
        };
        network->addPrinter(std::move(entity));
        // With port 0 the server picks the port, and server->port() reports the one it got.
        server = std::make_unique<qor::atsim::UdpServer>(*network,
                                                         static_cast<std::uint16_t>(appleTalkPort));
        if (!server->ok()) {
            std::fprintf(stderr, "%s: AppleTalk: %s\n", kProgram, server->error().c_str());
            return 1;
        }
    }

    // The handlers are set only after everything has started, so a signal during start-up still
    // ends the program at once.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    say("printer: " + product);
    if (server) {
        say("QOR_LTOUDP=127.0.0.1:" + std::to_string(server->port()));
        say("AppleTalk printer: " + name + "@" + zone);
    }
    if (device) {
        say("UMOCKDEV_DIR=" + device->umockdevDir());
        say("USB printer: " + product + ";" + serial);
    }
    // "ready" comes after the QOR_LTOUDP and UMOCKDEV_DIR lines, so a client that waits for it
    // already has the values it needs.
    say("ready");
    if (server) {
        // Returns once stopping is set; without --appletalk the loop below checks the flag every
        // 100 ms instead.
        server->run(stopping);
    } else {
        while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A USB job still open ends with the simulator.
    device.reset();
    // Runs on the main thread after the device is gone, and also when --usb was not given.
    printer->usbRelease();
    return 0;
}
