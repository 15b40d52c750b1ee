// The AppleTalk library against the simulated network on the in-memory link (fake clock).
#include <gtest/gtest.h>

#include <numeric>

#include "AppleTalk.h"
#include "Node.h"
#include "Simulator.h"

namespace qor::appletalk {
namespace {

using atsim::Config;
using atsim::PrinterConfig;
using atsim::PrinterState;
using atsim::Simulator;

// The NBP type under which the lookups below find the simulated printers; LaserWriter is the other
// type they answer to.
const char* const kServer = "Quorvan Print Server";

// at_nvestr carries an explicit length and no terminator, so exactly len bytes are copied.
std::string str(const at_nvestr& s) {
    return std::string(reinterpret_cast<const char*>(s.str), s.len);
}

// An empty zone puts the printer in the local zone, which the lookups report as "Main Office". The
// product text is what comes back at offset 40 of the product reply.
PrinterConfig printer(std::string name, std::string zone = "",
                      std::string product = "Quorvan 4100") {
    PrinterConfig p;
    p.name = std::move(name);
    p.zone = std::move(zone);
    p.product = std::move(product);
    return p;
}

// Deterministic job bytes. i*7 alone would repeat every 256 bytes, so identical 512-byte blocks
// could be swapped unnoticed. The i/251 term shifts later bytes: with seed 0, i=256 gives 0 but
// i=0 gives 0 too, while i=251 gives 222 instead of 221, so blocks at different offsets differ.
Bytes pattern(size_t n, uint8_t seed = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed + i / 251);
    return b;
}

class AppleTalkTest : public ::testing::Test {
  protected:
    // Must run before any library call: it builds the simulator, attaches it to the in-memory
    // network, registers the printers, and only then points the library's default node at a fresh
    // link.
    void start(Config config, std::vector<PrinterConfig> printers) {
        sim = std::make_unique<Simulator>(std::move(config));
        sim->attach(net);
        for (auto& p : printers) sim->addPrinter(std::move(p));
        ASSERT_TRUE(useLink(net.connect()));
    }
    // Drops the default node so the next test's start() connects anew instead of reusing a link to
    // a destroyed simulator.
    void TearDown() override { resetDefaultNode(); }

    std::vector<at_nbptuple> lookup(const char* object, const char* type, const char* zone,
                                    int max = 100, at_retry retry = {1, 1, 1}) {
        at_entity entity;
        EXPECT_EQ(nbp_make_entity(&entity, object, type, zone), 0);
        std::vector<at_nbptuple> tuples(static_cast<size_t>(max));
        // nbp_lookup returns the number of tuples filled or a negative failure. The vector is
        // trimmed to that count, and a failure counts as nothing found.
        const int n = nbp_lookup(&entity, tuples.data(), max, &retry);
        tuples.resize(static_cast<size_t>(std::max(n, 0)));
        return tuples;
    }

    at_nbptuple find(const char* name, const char* type = kServer, const char* zone = "*") {
        auto found = lookup(name, type, zone, 1, {1, 8, 1});
        EXPECT_EQ(found.size(), 1u) << name << ":" << type << "@" << zone;
        // An empty result hands back a zeroed tuple, so the caller's later calls fail visibly
        // instead of reading past the vector.
        return found.empty() ? at_nbptuple{} : found[0];
    }

    // Writes in blocks of 512 and ends with an empty end-of-file write, as the framework does.
    int sendAll(int conn, const Bytes& data) {
        // 1000 bytes go out as 512, then 488, then the end-of-file write. 1024 bytes go out as
        // 512, 512 and an empty write before it, and 0 bytes as one empty write and then
        // end-of-file. The first nonzero status is returned without sending end-of-file.
        for (size_t pos = 0;; pos += 512) {
            const size_t n = std::min<size_t>(512, data.size() - pos);
            if (int s = pap_write(conn, data.data() + pos, static_cast<int>(n), 0, 0); s != 0)
                return s;
            if (n < 512) break;
        }
        return pap_write(conn, nullptr, 0, 1, 1);
    }

    MemoryNetwork net;
    std::unique_ptr<Simulator> sim;
};

TEST_F(AppleTalkTest, NodesClaimDistinctAddressesAndLearnTheRouter) {
    start({}, {});
    // Two nodes with the same seed try the same address first; the second must move on.
    Node a(net.connect(), {}, 7);
    Node b(net.connect(), {}, 7);
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    // Both nodes start from seed 7, so they must resolve the clash; each stays in 1..127 on net 1
    // and learns the router at node 254.
    EXPECT_NE(a.node(), b.node());
    EXPECT_GE(a.node(), 1);
    EXPECT_LE(a.node(), 127);
    EXPECT_EQ(a.net(), 1);
    ASSERT_TRUE(a.router());
    EXPECT_EQ(a.router()->node, 254);
}

TEST_F(AppleTalkTest, ZonesComeInPagesUntilTheLastFlag) {
    Config config;
    for (int i = 0; i < 60; ++i)
        config.remoteZones.push_back("Zone number " + std::to_string(100 + i) + " of the campus");
    start(config, {});
    at_nvestr mine;
    ASSERT_EQ(zip_getmyzone(nullptr, &mine), 0);
    EXPECT_EQ(str(mine), "Main Office");

    std::vector<std::string> names;
    int context = 1;
    int calls = 0;
    // Each call fills one page and advances context, and context 0 means the last page has been
    // read. The 30-call cap stops a context that never reaches 0 from looping forever.
    while (context != 0 && calls < 30) {
        uint8_t buffer[579];
        const int n = zip_getzonelist(nullptr, &context, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        ++calls;
        for (size_t pos = 0, i = 0; i < static_cast<size_t>(n); ++i) {
            // Each entry is a length byte followed by that many name bytes.
            names.emplace_back(reinterpret_cast<char*>(buffer) + pos + 1, buffer[pos]);
            pos += 1 + buffer[pos];
        }
    }
    EXPECT_EQ(names, sim->allZones());
    // Every remote name here is 29 characters plus a length byte, so at most 19 fit in 579 bytes,
    // and the 60 names alone need more than three pages.
    EXPECT_GE(calls, 3);
}

TEST_F(AppleTalkTest, ZoneListThatStopsAnsweringKeepsTheFirstPage) {
    Config config;
    for (int i = 0; i < 40; ++i)
        config.remoteZones.push_back("Another rather long zone name " + std::to_string(i));
    config.zonePagesBeforeFailure = 1;
    start(config, {});
    uint8_t buffer[579];
    int context = 1;
    const int first = zip_getzonelist(nullptr, &context, buffer, sizeof buffer);
    EXPECT_GT(first, 0);
    // Context is the 1-based index of the next zone: starting at 1 and receiving `first` names
    // leaves it at first + 1.
    EXPECT_EQ(context, first + 1);
    const int64_t before = net.now();
    EXPECT_EQ(zip_getzonelist(nullptr, &context, buffer, sizeof buffer), -1);
    EXPECT_LE(net.now() - before, 5000);  // a few one-second retries, then it gives up
}

TEST_F(AppleTalkTest, LookupsFindPrintersHereAndBehindTheRouter) {
    Config config;
    config.remoteZones = {"Accounting"};
    start(config, {printer("Front Desk"), printer("Back Office"), printer("Ledger", "Accounting"),
                   printer("Dark", "", "x")});
    sim->setState("Dark", PrinterState::Off);

    // Four printers are configured, but the wildcard finds only two here: Ledger sits in
    // Accounting and Dark is switched off. Local ones are on net 1, and the one behind the router
    // is on net 2.
    auto here = lookup("=", kServer, "*");
    ASSERT_EQ(here.size(), 2u);
    for (const auto& t : here) {
        EXPECT_EQ(str(t.enu_entity.type), kServer);
        EXPECT_EQ(str(t.enu_entity.zone), "Main Office");
        EXPECT_EQ(t.enu_addr.net, 1);
    }
    auto there = lookup("=", kServer, "Accounting");
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(str(there[0].enu_entity.object), "Ledger");
    EXPECT_EQ(there[0].enu_addr.net, 2);

    // The same name under its other type answers at another socket.
    const auto server = find("Front Desk");
    const auto laser = find("Front Desk", "LaserWriter", "Main Office");
    EXPECT_EQ(server.enu_addr.node, laser.enu_addr.node);
    EXPECT_NE(server.enu_addr.socket, laser.enu_addr.socket);

    // A switched-off printer does not answer even with the longer retry setting, and an unknown
    // zone yields nothing.
    EXPECT_TRUE(lookup("Dark", kServer, "*", 1, {1, 8, 1}).empty());
    EXPECT_TRUE(lookup("=", kServer, "Nowhere").empty());
}

TEST_F(AppleTalkTest, LookupWithoutRouterBroadcasts) {
    Config config;
    config.router = false;
    start(config, {printer("Alone")});
    at_nvestr zone;
    // Without a router, both zone calls fail, yet the broadcast lookup still finds the local
    // printer.
    EXPECT_EQ(zip_getmyzone(nullptr, &zone), -1);
    int context = 1;
    uint8_t buffer[579];
    EXPECT_EQ(zip_getzonelist(nullptr, &context, buffer, sizeof buffer), -1);
    ASSERT_EQ(lookup("=", kServer, "*").size(), 1u);
}

TEST_F(AppleTalkTest, JobsArriveWholeHereAndBehindTheRouter) {
    Config config;
    config.remoteZones = {"Accounting"};
    auto small = printer("Small");
    small.quantum = 1;
    start(config, {printer("Front Desk"), printer("Ledger", "Accounting"), small});
    struct Case {
        const char* name;
        const char* type;
        const char* zone;
        size_t size;
    } cases[] = {
        {"Front Desk", kServer, "*", 1000},     {"Front Desk", "LaserWriter", "*", 1024},
        {"Ledger", kServer, "Accounting", 600}, {"Small", kServer, "*", 20000},
        {"Front Desk", kServer, "*", 0},        {"Ledger", "LaserWriter", "Accounting", 70000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        const auto tuple = find(c.name, c.type, c.zone);
        const int conn = pap_open(&tuple);
        ASSERT_GE(conn, 0);
        // The seed is the size cut to a byte, so 1000 gives 232 and the cases send different data.
        const Bytes data = pattern(c.size, static_cast<uint8_t>(c.size));
        EXPECT_EQ(sendAll(conn, data), 0);
        EXPECT_EQ(pap_close(conn), 0);
        // The newest job must come from this case's printer and type, be marked complete and match
        // byte for byte.
        const auto jobs = sim->jobs();
        ASSERT_FALSE(jobs.empty());
        EXPECT_EQ(jobs.back().printer, c.name);
        EXPECT_EQ(jobs.back().type, c.type);
        EXPECT_TRUE(jobs.back().complete);
        EXPECT_EQ(jobs.back().data, data);
    }
}

TEST_F(AppleTalkTest, QuestionsGetTheirReplyAndLongRepliesComeInReads) {
    auto p = printer("Front Desk", "", "Quorvan 4100 PS");
    const Bytes longQuestion = {0xA5, 0x00, 0x02, 0x10, 0x07};
    // This question is registered with a 700-byte answer, so the two reads below get 512 and then
    // 700 - 512 = 188 bytes.
    p.replies[longQuestion] = pattern(700);
    start({}, {p});
    const auto tuple = find("Front Desk");

    int conn = pap_open(&tuple);
    ASSERT_GE(conn, 0);
    const Bytes product = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
    ASSERT_EQ(pap_write(conn, product.data(), 6, 0, 0), 0);
    ASSERT_EQ(pap_write(conn, nullptr, 0, 1, 1), 0);
    uint8_t reply[512];
    const int n = pap_read(conn, reply, sizeof reply);
    ASSERT_GT(n, 40);
    EXPECT_EQ(reply[0], 0xA5);
    // The product text starts at offset 40 and ends with a NUL, which STREQ relies on.
    EXPECT_STREQ(reinterpret_cast<char*>(reply) + 40, "Quorvan 4100 PS");
    EXPECT_EQ(pap_read(conn, reply, sizeof reply), 0);  // the end of the reply
    EXPECT_EQ(pap_close(conn), 0);

    conn = pap_open(&tuple);
    ASSERT_GE(conn, 0);
    ASSERT_EQ(sendAll(conn, longQuestion), 0);
    EXPECT_EQ(pap_read(conn, reply, sizeof reply), 512);
    EXPECT_TRUE(std::equal(reply, reply + 512, pattern(700).begin()));
    EXPECT_EQ(pap_read(conn, reply, sizeof reply), 188);
    EXPECT_EQ(pap_close(conn), 0);
}

TEST_F(AppleTalkTest, BusyPrinterIsWaitedForWithinABound) {
    start({}, {printer("Busy")});
    const auto tuple = find("Busy");
    sim->setState("Busy", PrinterState::On, 3);
    int64_t before = net.now();
    const int conn = pap_open(&tuple);
    ASSERT_GE(conn, 0);
    // The extra argument 3 makes pap_open wait at least 3 × 2000 ms of simulated time before it
    // connects.
    EXPECT_GE(net.now() - before, 3 * 2000);
    std::string status;
    ASSERT_EQ(pap_status(&tuple, status), 0);
    // While our connection is open, the status reports busy, and it returns to idle after the
    // close.
    EXPECT_EQ(status, "status: busy; source: AppleTalk");  // busy with us
    EXPECT_EQ(sendAll(conn, pattern(100)), 0);
    EXPECT_EQ(pap_close(conn), 0);
    ASSERT_EQ(pap_status(&tuple, status), 0);
    EXPECT_EQ(status, "status: idle");

    sim->setState("Busy", PrinterState::Busy);
    before = net.now();
    EXPECT_EQ(pap_open(&tuple), -1);
    const int64_t waited = net.now() - before;
    // A printer that stays busy makes pap_open give up after 50 to 70 seconds of simulated time.
    EXPECT_GE(waited, 50000);
    EXPECT_LE(waited, 70000);
}

TEST_F(AppleTalkTest, SwitchedOffPrinterFailsEveryCallWithinItsBound) {
    start({}, {printer("Front Desk")});
    const auto tuple = find("Front Desk");
    const int conn = pap_open(&tuple);
    ASSERT_GE(conn, 0);
    ASSERT_EQ(pap_write(conn, pattern(600).data(), 600, 0, 1), 0);
    sim->setState("Front Desk", PrinterState::Off);

    int64_t before = net.now();
    EXPECT_EQ(pap_write(conn, pattern(10).data(), 10, 1, 1), -1);
    // Once the printer is switched off, each call is bounded separately: write within 121 s, read
    // within 123 s, open within 8 s, and close, status and a write on connection -1 return -1.
    EXPECT_LE(net.now() - before, 120000 + 1000);
    uint8_t buffer[512];
    before = net.now();
    EXPECT_EQ(pap_read(conn, buffer, sizeof buffer), -1);
    EXPECT_LE(net.now() - before, 122000 + 1000);
    EXPECT_EQ(pap_close(conn), -1);
    EXPECT_EQ(pap_close(conn), -1);  // already gone
    before = net.now();
    EXPECT_EQ(pap_open(&tuple), -1);
    EXPECT_LE(net.now() - before, 4 * 2000);
    std::string status;
    EXPECT_EQ(pap_status(&tuple, status), -1);
    EXPECT_EQ(pap_write(-1, "x", 1, 1, 1), -1);
}

TEST_F(AppleTalkTest, LostAndRepeatedPacketsAreRecovered) {
    // Each seed gives a different pattern of 15 % lost and 15 % repeated packets, and all of them
    // must still deliver the 40000-byte job intact and the product reply.
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        Config config;
        config.drop = 0.15;
        config.duplicate = 0.15;
        config.seed = seed;
        config.remoteZones = {"Accounting", "Shipping"};
        start(config, {printer("Front Desk"), printer("Ledger", "Accounting")});

        EXPECT_EQ(lookup("=", kServer, "Accounting", 100, {1, 8, 1}).size(), 1u);
        const auto tuple = find("Front Desk");
        const Bytes data = pattern(40000, static_cast<uint8_t>(seed));
        int conn = pap_open(&tuple);
        ASSERT_GE(conn, 0);
        EXPECT_EQ(sendAll(conn, data), 0);
        pap_close(conn);  // its confirmation may be the packet that is lost
        ASSERT_FALSE(sim->jobs().empty());
        EXPECT_EQ(sim->jobs().back().data, data);
        EXPECT_TRUE(sim->jobs().back().complete);

        conn = pap_open(&tuple);
        ASSERT_GE(conn, 0);
        const Bytes product = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
        ASSERT_EQ(sendAll(conn, product), 0);
        uint8_t reply[512];
        ASSERT_GT(pap_read(conn, reply, sizeof reply), 40);
        EXPECT_STREQ(reinterpret_cast<char*>(reply) + 40, "Quorvan 4100");
        pap_close(conn);
        // The node and simulator are torn down so that the next seed's start() begins with a new
        // network state.
        resetDefaultNode();
        sim.reset();
    }
}

}  // namespace
}  // namespace qor::appletalk
