// quorvan-appletalk-sim: a simulated AppleTalk network with Quorvan print servers, served on a
// loopback UDP port for workstations that set QOR_LTOUDP=127.0.0.1:PORT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "UdpServer.h"

namespace {

// Written only by onSignal and read by server.run, which looks at it at least every 100 ms; being
// atomic, the store made in the signal handler is seen by the serving loop.
std::atomic<bool> stopping{false};

// Installed for SIGINT and SIGTERM; it only raises the flag, so run returns and main ends with
// status 0.
void onSignal(int) {
    stopping = true;
}

void usage(std::FILE* out) {
    std::fputs(
        "usage: quorvan-appletalk-sim [options]\n"
        "Serves a simulated AppleTalk network on 127.0.0.1 for QOR_LTOUDP=127.0.0.1:PORT.\n"
        "  --port PORT            UDP port on 127.0.0.1 (default 1954; 0 picks a free one)\n"
        "  --zone NAME            the zone of the workstations' own network (default \"Main "
        "Office\")\n"
        "  --remote-zone NAME     a zone behind the router (repeatable)\n"
        "  --no-router            no router: no zones, lookups by broadcast\n"
        "  --printer NAME[@ZONE]  a print server (repeatable; default one named \"Quorvan 4100\")\n"
        "  --product TEXT         product name the following printers report\n"
        "  --busy NAME            that printer refuses connections as busy\n"
        "  --off NAME             that printer is switched off\n"
        "  --jobs DIR             write every job received into DIR (NNNN.job, jobs.log)\n"
        "  --drop P, --duplicate P, --seed N   lose or repeat packets with chance P under seed N\n"
        "  --lookup-delay MS      print servers answer name lookups MS milliseconds late\n"
        "  --capture FILE         write every frame to FILE as a LocalTalk pcap capture\n"
        "Prints \"listening on 127.0.0.1:PORT\" once it serves; stops on SIGINT or SIGTERM.\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qor::atsim;
    // Options fill config as they are met, while printers and states are only collected here and
    // handed to the simulator once it exists.
    Config config;
    std::vector<PrinterConfig> printers;
    std::vector<std::pair<std::string, PrinterState>> states;
    // Applies to printers named after it: each --printer copies the current value, so a --product
    // given after a --printer leaves that printer unchanged.
    std::string product = "Quorvan 4100";
    std::string capturePath;
    // Kept as long so the strtol result can be range-checked before it is narrowed to uint16_t for
    // the server.
    long port = 1954;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and advances i past it; an option given last with no value exits
        // with status 2.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quorvan-appletalk-sim: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--port") {
            char* end = nullptr;
            const std::string v = value();
            port = std::strtol(v.c_str(), &end, 10);
            // Rejects empty text, trailing characters and values outside 0..65535; for "80x", end
            // stops at 'x' and the option fails.
            if (v.empty() || *end || port < 0 || port > 65535) {
                std::fprintf(stderr, "quorvan-appletalk-sim: bad port \"%s\"\n", v.c_str());
                return 2;
            }
        } else if (arg == "--zone") {
            config.localZone = value();
        } else if (arg == "--remote-zone") {
            config.remoteZones.push_back(value());
        } else if (arg == "--no-router") {
            config.router = false;
        } else if (arg == "--printer") {
            const std::string v = value();
            // Splits at the last '@', so "Lab@Home@Annex" gives name "Lab@Home" and zone "Annex";
            // with no '@', substr(0, npos) keeps the whole text as the name and the zone stays at
            // its default.
            const size_t at = v.rfind('@');
            PrinterConfig p;
            p.name = v.substr(0, at);
            if (at != std::string::npos) p.zone = v.substr(at + 1);
            p.product = product;
            printers.push_back(p);
        } else if (arg == "--product") {
            product = value();
        } else if (arg == "--busy") {
            // States are paired with names and applied only after every printer is added, so
            // --busy or --off may come before the matching --printer.
            states.emplace_back(value(), PrinterState::Busy);
        } else if (arg == "--off") {
            states.emplace_back(value(), PrinterState::Off);
        } else if (arg == "--jobs") {
            config.jobFolder = value();
        } else if (arg == "--drop" || arg == "--duplicate") {
            (arg == "--drop" ? config.drop : config.duplicate) = std::atof(value().c_str());
        } else if (arg == "--seed") {
            // No end check: text that is not a number gives seed 0.
            config.seed = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        } else if (arg == "--lookup-delay") {
            char* end = nullptr;
            const std::string v = value();
            const long long delay = std::strtoll(v.c_str(), &end, 10);
            // Same checks as the port, limited to 0..60000 ms.
            if (v.empty() || *end || delay < 0 || delay > 60000) {
                std::fprintf(stderr, "quorvan-appletalk-sim: bad delay \"%s\"\n", v.c_str());
                return 2;
            }
            config.lookupReplyDelay = delay;
        } else if (arg == "--capture") {
            capturePath = value();
        } else {
            std::fprintf(stderr, "quorvan-appletalk-sim: unknown option \"%s\"\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    // The job folder must already exist; the program fails with status 1 before anything is
    // served.
    if (!config.jobFolder.empty() && !std::filesystem::is_directory(config.jobFolder)) {
        std::fprintf(stderr, "quorvan-appletalk-sim: no folder %s\n", config.jobFolder.c_str());
        return 1;
    }
    // With no --printer given, one printer named "Quorvan 4100" is added, with the product of the
    // last --product.
    if (printers.empty()) {
        PrinterConfig p;
        p.name = "Quorvan 4100";
        p.product = product;
        printers.push_back(p);
    }
    Simulator sim(config);
    for (auto& p : printers) sim.addPrinter(p);
    for (const auto& [name, state] : states) sim.setState(name, state);
    // Port 0 binds any free port; server.port() then reports the one actually bound, which is the
    // port printed below.
    UdpServer server(sim, static_cast<uint16_t>(port));
    if (!server.ok()) {
        std::fprintf(stderr, "quorvan-appletalk-sim: %s\n", server.error().c_str());
        return 1;
    }
    // Owned here and alive until main returns, after run ends, since the server keeps only the raw
    // pointer.
    std::unique_ptr<PcapWriter> capture;
    if (!capturePath.empty()) {
        capture = std::make_unique<PcapWriter>(capturePath);
        if (!capture->ok()) {
            std::fprintf(stderr, "quorvan-appletalk-sim: cannot write %s\n", capturePath.c_str());
            return 1;
        }
        server.setCapture(capture.get());
    }
    // Handlers go in only after setup succeeds, so a signal before this point takes its default
    // action.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("listening on 127.0.0.1:%u\n", server.port());
    // Flushed so that a parent reading stdout through a pipe sees the port at once, before run
    // blocks.
    std::fflush(stdout);
    server.run(stopping);
    return 0;
}
