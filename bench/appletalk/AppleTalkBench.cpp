// PAP throughput of a 1 MB send, and the time of one lookup, one zone list and one NPAP question,
// against the simulator served on a loopback UDP port (never the LocalTalk group).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "AppleTalk.h"
#include "UdpServer.h"

using namespace qor::appletalk;
namespace atsim = qor::atsim;

namespace {

// One simulated network for the whole run, served on a free loopback port.
struct Network {
    // Declared before server: members are built in declaration order, and the server's initializer
    // takes sim by reference and binds any free port.
    atsim::Simulator sim;
    atsim::UdpServer server{sim, 0};
    std::atomic<bool> stop{false};
    std::thread thread;

    // "Small" copies the "Bench" config except for quantum 1; BM_PapSend1MB chooses between the
    // two.
    Network() : sim(config()) {
        atsim::PrinterConfig p;
        p.name = "Bench";
        sim.addPrinter(p);
        p.name = "Small";
        p.quantum = 1;
        sim.addPrinter(p);
        if (!server.ok()) std::abort();
        // The server runs on its own thread for the whole process, until the destructor raises
        // stop.
        thread = std::thread([this] { server.run(stop); });
        restrictUdpToLoopback();
        ::setenv(kLinkVariable, ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
        resetDefaultNode();
    }
    // Resets the node first, then stops and joins the server thread.
    ~Network() {
        resetDefaultNode();
        stop = true;
        thread.join();
    }
    static atsim::Config config() {
        atsim::Config c;
        // 60 remote zones, which together with the local zone make the 61 names BM_ZoneList
        // expects.
        for (int i = 0; i < 60; ++i) c.remoteZones.push_back("Zone " + std::to_string(i));
        return c;
    }
};

// A function-local static, built on the first call and destroyed at exit; each benchmark calls it
// so the network exists before its first request.
Network& network() {
    static Network n;
    return n;
}

at_nbptuple find(const char* name) {
    network();
    at_entity entity;
    nbp_make_entity(&entity, name, "Quorvan Print Server", "*");
    at_nbptuple tuple{};
    const at_retry retry{1, 8, 1};
    // Exactly one tuple must come back, or the process aborts.
    if (nbp_lookup(&entity, &tuple, 1, &retry) != 1) std::abort();
    return tuple;
}

void BM_PapSend1MB(benchmark::State& state) {
    // Argument 8 picks "Bench"; any other picks "Small", the quantum 1 printer, as the label
    // reports.
    const at_nbptuple tuple = find(state.range(0) == 8 ? "Bench" : "Small");
    std::vector<uint8_t> data(1 << 20, 0x42);
    for (auto _ : state) {
        const int conn = pap_open(&tuple);
        // 1 MiB in 2048 writes of 512 bytes each.
        for (size_t pos = 0; pos < data.size(); pos += 512)
            if (pap_write(conn, data.data() + pos, 512, 0, 0) != 0) std::abort();
        if (pap_write(conn, nullptr, 0, 1, 1) != 0 || pap_close(conn) != 0) std::abort();
    }
    // Bytes are counted as iterations times 1 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
    state.SetLabel("quantum " + std::to_string(state.range(0)));
}
BENCHMARK(BM_PapSend1MB)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NbpLookupOnePrinter(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(find("Bench"));
}
BENCHMARK(BM_NbpLookupOnePrinter)->Unit(benchmark::kMillisecond)->UseRealTime();

// Discovery waits out its whole interval for answers, however quickly they come.
void BM_NbpDiscoveryOfAZone(benchmark::State& state) {
    network();
    std::vector<at_nbptuple> tuples(1500);
    for (auto _ : state) {
        at_entity entity;
        nbp_make_entity(&entity, "=", "Quorvan Print Server", "*");
        const at_retry retry{1, 1, 1};
        // The "=" name matches both printers, so exactly 2 answers are required.
        if (nbp_lookup(&entity, tuples.data(), 1500, &retry) != 2) std::abort();
    }
}
BENCHMARK(BM_NbpDiscoveryOfAZone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ZoneList(benchmark::State& state) {
    network();
    for (auto _ : state) {
        // Context starts at 1 and the loop repeats until the call sets it to 0, summing the names
        // of each chunk.
        int context = 1;
        int names = 0;
        uint8_t buffer[579];
        while (context != 0) {
            const int n = zip_getzonelist(nullptr, &context, buffer, sizeof buffer);
            if (n < 0) std::abort();
            names += n;
        }
        // 61 is the 60 remote zones plus the local zone.
        if (names != 61) std::abort();
    }
}
BENCHMARK(BM_ZoneList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NpapQuestion(benchmark::State& state) {
    const at_nbptuple tuple = find("Bench");
    const uint8_t question[] = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
    uint8_t reply[512];
    for (auto _ : state) {
        const int conn = pap_open(&tuple);
        if (pap_write(conn, question, sizeof question, 0, 0) != 0 ||
            pap_write(conn, nullptr, 0, 1, 1) != 0 || pap_read(conn, reply, 512) <= 40)
            std::abort();
        pap_close(conn);
    }
}
BENCHMARK(BM_NpapQuestion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
