// The AppleTalk library over loopback UDP, against the simulator served on a loopback port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "AppleTalk.h"
#include "ScopedEnvironment.h"
#include "UdpServer.h"

namespace qor::appletalk {
namespace {

// at_nvestr carries its length beside the bytes, so the string is built from len rather than read
// up to a terminator.
std::string str(const at_nvestr& s) {
    return std::string(reinterpret_cast<const char*>(s.str), s.len);
}

// With the variable unset the target is the fixed multicast group; any set value must be a dotted
// IPv4 address, a colon and a port from 1 to 65535. A host name, a missing, zero, oversized or
// trailing-junk port each make the value invalid, and the check below shows that no call falls
// back to the group.
TEST(UdpLinkTest, TheVariableChoosesThePeerAndNeverFallsBackToTheGroup) {
    struct Case {
        const char* value;
        bool valid;
        const char* host;
        uint16_t port;
        bool multicast;
    } cases[] = {{nullptr, true, "239.192.76.84", 1954, true},
                 {"127.0.0.1:4000", true, "127.0.0.1", 4000, false},
                 {"127.0.0.1", false, "", 0, false},
                 {"127.0.0.1:0", false, "", 0, false},
                 {"127.0.0.1:70000", false, "", 0, false},
                 {"localhost:4000", false, "", 0, false},
                 {"127.0.0.1:40x", false, "", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        test::ScopedEnvironment variable(
            kLinkVariable, c.value ? std::optional<std::string>(c.value) : std::nullopt);
        // Drops the node built under the previous case's value, so the calls below go through the
        // value this case sets.
        resetDefaultNode();
        std::string error;
        const auto target = udpTargetFromEnvironment(error);
        ASSERT_EQ(target.has_value(), c.valid);
        if (!c.valid) {
            // The message names the variable, so a user can tell which setting to correct.
            EXPECT_NE(error.find(kLinkVariable), std::string::npos);
            // Every call then fails: nothing goes to the group instead.
            at_nvestr zone;
            EXPECT_EQ(zip_getmyzone(nullptr, &zone), -1);
            continue;
        }
        EXPECT_EQ(target->host, c.host);
        EXPECT_EQ(target->port, c.port);
        EXPECT_EQ(target->multicast, c.multicast);
    }
}

// The library refuses both a default UdpTarget and a unicast address off the loopback network, so
// a test program can only reach a local simulator.
TEST(UdpLinkTest, TestProgramsCannotOpenTheGroup) {
    std::string error;
    EXPECT_EQ(openUdpLink(UdpTarget{}, error), nullptr);
    EXPECT_NE(error.find("loopback"), std::string::npos);
    EXPECT_EQ(openUdpLink({"10.1.2.3", 1954, false}, error), nullptr);
}

// Serves a simulator with two printers, one in the default zone and one in the remote zone
// "Accounting", on a loopback UDP port from a background thread, and points the link variable at
// it.
class UdpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        atsim::Config config;
        config.remoteZones = {"Accounting"};
        sim = std::make_unique<atsim::Simulator>(config);
        atsim::PrinterConfig p;
        p.name = "Front Desk";
        p.product = "Quorvan 4100";
        sim->addPrinter(p);
        // p is reused, so Ledger keeps the product "Quorvan 4100" and differs only in name and
        // zone.
        p.name = "Ledger";
        p.zone = "Accounting";
        sim->addPrinter(p);
        // Port 0 lets the system pick a free port, read back with port() once the socket is bound.
        server = std::make_unique<atsim::UdpServer>(*sim, 0);
        ASSERT_TRUE(server->ok()) << server->error();
        thread = std::thread([this] { server->run(stop); });
        address = "127.0.0.1:" + std::to_string(server->port());
        // Set before resetDefaultNode so that the next node the library makes reads this address.
        variable.set(kLinkVariable, address);
        resetDefaultNode();
    }
    // The node is dropped while the server still runs; then stop ends run() and the thread is
    // joined, so nothing touches sim or server after they go.
    void TearDown() override {
        resetDefaultNode();
        stop = true;
        if (thread.joinable()) thread.join();
    }

    std::unique_ptr<atsim::Simulator> sim;
    std::unique_ptr<atsim::UdpServer> server;
    // Shared with the server thread, which polls it inside run().
    std::atomic<bool> stop{false};
    std::thread thread;
    std::string address;
    test::ScopedEnvironment variable;
};

TEST_F(UdpTest, ZonesLookupsJobsAndQuestionsOverLoopback) {
    at_nvestr zone;
    ASSERT_EQ(zip_getmyzone(nullptr, &zone), 0);
    EXPECT_EQ(str(zone), "Main Office");
    int context = 1;
    uint8_t buffer[579];
    // Two zones, the local and the remote one; context coming back 0 shows that the whole list fit
    // in one reply.
    EXPECT_EQ(zip_getzonelist(nullptr, &context, buffer, sizeof buffer), 2);
    EXPECT_EQ(context, 0);

    at_entity entity;
    nbp_make_entity(&entity, "Ledger", "LaserWriter", "Accounting");
    at_nbptuple tuple;
    const at_retry retry{1, 8, 1};
    ASSERT_EQ(nbp_lookup(&entity, &tuple, 1, &retry), 1);
    // The Accounting printer answers from network 2, behind the simulated router.
    EXPECT_EQ(tuple.enu_addr.net, 2);

    Bytes job(5000);
    // 253 does not divide 256, so the byte pattern does not repeat at chunk boundaries: a chunk
    // lost, repeated or swapped would change the data compared below.
    for (size_t i = 0; i < job.size(); ++i) job[i] = static_cast<uint8_t>(i % 253);
    int conn = pap_open(&tuple);
    ASSERT_GE(conn, 0);
    // 5000 bytes go as nine 512-byte chunks and a last one of 392, all with 0, 0; the empty write
    // with 1, 1 then ends the job.
    for (size_t pos = 0; pos < job.size(); pos += 512)
        ASSERT_EQ(pap_write(conn, job.data() + pos,
                            static_cast<int>(std::min<size_t>(512, job.size() - pos)), 0, 0),
                  0);
    ASSERT_EQ(pap_write(conn, nullptr, 0, 1, 1), 0);
    EXPECT_EQ(pap_close(conn), 0);
    ASSERT_EQ(sim->jobs().size(), 1u);
    EXPECT_EQ(sim->jobs()[0].data, job);
    EXPECT_EQ(sim->jobs()[0].type, "LaserWriter");

    // The zone "*" finds Front Desk, which was added with no zone and so sits in the local zone.
    nbp_make_entity(&entity, "Front Desk", "Quorvan Print Server", "*");
    ASSERT_EQ(nbp_lookup(&entity, &tuple, 1, &retry), 1);
    conn = pap_open(&tuple);
    ASSERT_GE(conn, 0);
    const uint8_t question[] = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
    ASSERT_EQ(pap_write(conn, question, 6, 0, 0), 0);
    ASSERT_EQ(pap_write(conn, nullptr, 0, 1, 1), 0);
    uint8_t reply[512];
    ASSERT_GT(pap_read(conn, reply, sizeof reply), 40);
    // The reply holds the product set in SetUp as a NUL-terminated string starting 40 bytes in.
    EXPECT_STREQ(reinterpret_cast<char*>(reply) + 40, "Quorvan 4100");
    EXPECT_EQ(pap_close(conn), 0);
}

}  // namespace
}  // namespace qor::appletalk
