// The AppleTalk transport through the printers' operations, against the simulated network on the
// in-memory link: the library calls it makes, what reaches the printers, and what it logs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "AppleTalk.h"
#include "CocoaAppleTalk.h"
#include "FrameworkTestSupport.h"
#include "Npap.h"
#include "Printer.h"
#include "Simulator.h"

namespace qor::printers {
namespace {

using appletalk::at_nbptuple;
using test::LogCapture;

// Entity type names as strings, for comparing with the type the simulator records for each job.
const std::string kServer(kPrintServerType);
const std::string kLaser(kLaserWriterType);

// Records the library calls that write, read, open and close, passing them on.
struct CallLog {
    // One line per watched call, in the order the calls happened.
    std::vector<std::string> calls;
    // The calls in force before this log, put back by the destructor, so only calls made while the
    // log is in scope are recorded.
    AppleTalkCalls previous;

    // Each wrapper calls the appletalk function directly and records it. Opens and reads are
    // recorded after the call so the result can go in the line; writes are recorded before.
    CallLog() {
        AppleTalkCalls watched;
        watched.pap_open = [this](const at_nbptuple* t) {
            const int conn = appletalk::pap_open(t);
            // The target's socket number shows which address was opened.
            calls.push_back("open " + std::to_string(t->enu_addr.socket));
            return conn;
        };
        watched.pap_write = [this](int conn, const void* data, int length, int eof, int flush) {
            calls.push_back("write " + std::to_string(length) + (eof ? " eof" : "") +
                            (flush ? " flush" : ""));
            return appletalk::pap_write(conn, data, length, eof, flush);
        };
        watched.pap_read = [this](int conn, void* buffer, int length) {
            const int n = appletalk::pap_read(conn, buffer, length);
            calls.push_back("read " + std::to_string(length) + " -> " + std::to_string(n));
            return n;
        };
        watched.pap_close = [this](int conn) {
            calls.push_back("close");
            return appletalk::pap_close(conn);
        };
        previous = setAppleTalkCalls(watched);
    }
    ~CallLog() { setAppleTalkCalls(previous); }
    // The calls from the first write on.
    std::vector<std::string> transfer() const {
        // rfind("write", 0) == 0 means "starts with write", so the lookup and open calls before
        // the first write are dropped; with no write at all the result is empty.
        auto first = std::find_if(calls.begin(), calls.end(),
                                  [](const std::string& c) { return c.rfind("write", 0) == 0; });
        return {first, calls.end()};
    }
};

class CocoaAppleTalkTest : public ::testing::Test {
  protected:
    // 40 remote zones whose names start with upper and lower case, plus Accounting and the local
    // zone, give the 42 zones checked below. The mixed case means only a case-insensitive sort
    // puts them in order.
    void SetUp() override {
        atsim::Config config;
        config.localZone = "Main Office";
        for (int i = 0; i < 40; ++i)
            config.remoteZones.push_back((i % 2 ? "accounting wing " : "Branch office number ") +
                                         std::to_string(i));
        config.remoteZones.push_back("Accounting");
        start(config);
    }
    // Resets the default node before each new simulator and connects the link only after every
    // printer is added; Dark is added but switched off. It is called again with other configs, and
    // each call replaces the simulator.
    void start(const atsim::Config& config) {
        appletalk::resetDefaultNode();
        sim = std::make_unique<atsim::Simulator>(config);
        sim->attach(net);
        for (const char* name : {"front desk", "Back Office", "Annex"}) add(name);
        add("Ledger", "Accounting");
        add("Dark");
        sim->setState("Dark", atsim::PrinterState::Off);
        ASSERT_TRUE(appletalk::useLink(net.connect()));
    }
    // Every printer reports "Quorvan " plus its name as its product, which model() returns below.
    // The 700-byte reply is longer than one 512-byte read.
    void add(const char* name, const char* zone = "") {
        atsim::PrinterConfig p;
        p.name = name;
        p.zone = zone;
        p.product = std::string("Quorvan ") + name;
        p.replies[{0xA5, 0x00, 0x02, 0x10, 0x09}] = core::Data(700, 0x5A);
        sim->addPrinter(p);
    }
    // Resets the default node so that the next test's start begins from a fresh node.
    void TearDown() override { appletalk::resetDefaultNode(); }

    // The pid and size in the name keep test processes and sizes from sharing a file. Byte i is
    // i*31 mod 256, so bytes vary along the file: byte 9 is 279 mod 256 = 23.
    std::filesystem::path file(size_t size) {
        const auto path = std::filesystem::path(::testing::TempDir()) /
                          ("job-" + std::to_string(::getpid()) + "-" + std::to_string(size));
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 31 % 256));
        return path;
    }
    core::Data bytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return core::Data(std::istreambuf_iterator<char>(in), {});
    }

    appletalk::MemoryNetwork net;
    std::unique_ptr<atsim::Simulator> sim;
};

TEST_F(CocoaAppleTalkTest, ZonesAndPrintersOfAZone) {
    auto transport = makeAppleTalkTransport();
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->getMyZone(), "Main Office");

    const auto zones = transport->getZones();
    // 40 generated zones, Accounting and Main Office make 42, more than one reply page holds.
    ASSERT_EQ(zones.size(), 42u);  // more than one page
    // Compared without case, "Accounting" sorts before "accounting wing 1", because the shorter
    // string with an equal prefix comes first, and so it heads the list.
    EXPECT_TRUE(std::is_sorted(zones.begin(), zones.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](char x, char y) { return std::tolower(x) < std::tolower(y); });
    }));
    EXPECT_EQ(zones.front(), "Accounting");

    // No zone and "*" both mean the local one; the switched-off printer is not found.
    for (const std::optional<std::string>& zone :
         {std::optional<std::string>(), std::optional<std::string>("*")}) {
        const auto found = transport->getATPrintersForZone(zone);
        std::vector<std::string> descriptions;
        for (const auto& p : found) descriptions.push_back(p->description());
        EXPECT_EQ(descriptions,
                  (std::vector<std::string>{"Annex:Quorvan Print Server@Main Office",
                                            "Back Office:Quorvan Print Server@Main Office",
                                            "front desk:Quorvan Print Server@Main Office"}));
    }
    const auto there = transport->getATPrintersForZone("Accounting");
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(there[0]->identifier(), "Ledger@Accounting");
    // An unknown zone gives an empty list rather than a failure.
    EXPECT_TRUE(transport->getATPrintersForZone("Nowhere").empty());
}

TEST_F(CocoaAppleTalkTest, ZoneListKeepsWhatArrivedBeforeTheRouterWentQuiet) {
    // The long names make each page hold fewer zones. With no page before the router goes quiet
    // the list is empty; with one page, the zones from that page are kept, more than 5 but not all
    // of them.
    for (int pages : {0, 1}) {
        atsim::Config config;
        for (int i = 0; i < 40; ++i)
            config.remoteZones.push_back("Rather long zone name number " + std::to_string(i));
        config.zonePagesBeforeFailure = pages;
        start(config);
        const auto zones = getZones();
        if (pages == 0) {
            EXPECT_TRUE(zones.empty());
        } else {
            EXPECT_GT(zones.size(), 5u);
            EXPECT_LT(zones.size(), 41u);
        }
    }
}

// Files go in 512-byte blocks and then an empty write with eof and flush. 1000 bytes gives 512 +
// 488. 1024 gives two full blocks plus an extra empty write. NPAP adds the preamble, 619 - 600 =
// 19 bytes, so its last block is 107. PostScript and Raw go to the LaserWriter entity, NPAP and
// UCF to the print server, and progress is reported only for blocks with data.
TEST_F(CocoaAppleTalkTest, SendsWriteBlocksAndTheirEndToTheRightEntity) {
    const auto printer = AppleTalkPrinter::make("front desk", kServer, "Main Office");
    using Reports = std::vector<std::pair<uint64_t, uint64_t>>;
    struct Case {
        const char* mode;
        size_t size;
        std::vector<std::string> writes;
        const std::string& type;
        bool preamble;
        Reports progress;  // bytes sent, of the total, after each block the printer took
    } cases[] = {
        {"PostScript",
         1000,
         {"write 512", "write 488", "write 0 eof flush", "close"},
         kLaser,
         false,
         {{512, 1000}, {1000, 1000}}},
        {"PostScript",
         1024,
         {"write 512", "write 512", "write 0", "write 0 eof flush", "close"},
         kLaser,
         false,
         {{512, 1024}, {1024, 1024}}},
        {"Raw", 0, {"write 0", "write 0 eof flush", "close"}, kLaser, false, {}},
        {"NPAP",
         600,
         {"write 512", "write 107", "write 0 eof flush", "close"},
         kServer,
         true,
         {{512, 619}, {619, 619}}},
        {"UCF",
         600,
         {"write 512", "write 88", "write 0 eof flush", "close"},
         kServer,
         false,
         {{512, 600}, {600, 600}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.size));
        const auto path = file(c.size);
        // A log per case, so each case sees only its own calls and the previous calls are restored
        // when the case ends.
        CallLog log;
        Reports progress;
        EXPECT_TRUE(printer->trySendFile(path, c.mode, [&](uint64_t sent, uint64_t total) {
            progress.emplace_back(sent, total);
        }));
        EXPECT_EQ(log.transfer(), c.writes);
        EXPECT_EQ(progress, c.progress);
        // The job the simulator received must be the file's bytes, after the preamble for NPAP
        // only, and must be complete.
        const auto job = sim->jobs().back();
        EXPECT_EQ(job.type, c.type);
        core::Data expected = c.preamble ? npap::preambleData() : core::Data{};
        const core::Data content = bytes(path);
        expected.insert(expected.end(), content.begin(), content.end());
        EXPECT_EQ(job.data, expected);
        EXPECT_TRUE(job.complete);
    }
}

TEST_F(CocoaAppleTalkTest, QuestionsAndTheModel) {
    const auto printer = AppleTalkPrinter::make("front desk", kServer, "Main Office");
    {
        CallLog log;
        EXPECT_EQ(printer->model(), "Quorvan front desk");
        // A model question is one 6-byte write, the end, then a single 512-byte read.
        EXPECT_EQ(log.transfer(), (std::vector<std::string>{"write 6", "write 0 eof flush",
                                                            "read 512 -> 59", "close"}));
    }
    // A long reply is cut to one read; a three-byte question is one write and the end.
    const auto reply = printer->askData({0xA5, 0x00, 0x02, 0x10, 0x09}, "NPAP");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, core::Data(512, 0x5A));
    CallLog log;
    // A three-byte question goes without the preamble and gets a read of 0 bytes.
    printer->askData({0xA5, 0x00, 0x00}, "NPAP");
    EXPECT_EQ(log.transfer(),
              (std::vector<std::string>{"write 3", "write 0 eof flush", "read 512 -> 0", "close"}));
    EXPECT_EQ(sim->jobs().back().data, (core::Data{0xA5, 0x00, 0x00}));  // no preamble
}

TEST_F(CocoaAppleTalkTest, PrinterOfLaserWriterTypeIsAskedThroughThatEntity) {
    // Made with the LaserWriter type, the printer is asked through that entity, but an NPAP file
    // still goes to the print server.
    const auto printer = AppleTalkPrinter::make("Ledger", kLaser, "Accounting");
    EXPECT_EQ(printer->model(), "Quorvan Ledger");
    EXPECT_EQ(sim->jobs().back().type, kLaser);
    printer->sendFile(file(10), "NPAP");
    EXPECT_EQ(sim->jobs().back().type, kServer);
}

TEST_F(CocoaAppleTalkTest, UnreachablePrinterIsLoggedAndAnsweredWithTheErrorReply) {
    // Dark is switched off and Missing was never added; both fail at pap_open.
    for (const char* name : {"Dark", "Missing"}) {
        SCOPED_TRACE(name);
        const auto printer = AppleTalkPrinter::make(name, kServer, "Main Office");
        const size_t jobs = sim->jobs().size();
        {
            LogCapture capture;
            // model() answers with the error text instead of a product and logs exactly one line.
            EXPECT_EQ(printer->model(), "@@@ Error opening AppleTalk connection");
            ASSERT_EQ(capture.lines().size(), 1u);
            EXPECT_EQ(capture.lines()[0], "QuorvanPrinters: pap_open - failed(1,1)");
        }
        LogCapture capture;
        int reports = 0;
        const auto result =
            printer->trySendFile(file(100), "PostScript", [&](uint64_t, uint64_t) { ++reports; });
        // The failed open sends nothing, so no progress is reported. The error names the
        // LaserWriter entity because PostScript goes there, even though the printer was made with
        // the server type.
        EXPECT_FALSE(result);
        EXPECT_EQ(reports, 0);  // nothing went
        EXPECT_EQ(result.error,
                  std::string("no AppleTalk printer ") + name + ":LaserWriter@Main Office");
        std::vector<std::string> labels;
        // Only the text before " - " is compared, so the labels show the order of the failed steps
        // without their details.
        for (const auto& line : capture.lines()) labels.push_back(line.substr(0, line.find(" - ")));
        EXPECT_EQ(labels,
                  (std::vector<std::string>{
                      "QuorvanPrinters: ATSendFileAsPostScript", "QuorvanPrinters: pap_open",
                      "QuorvanPrinters: pap_write", "QuorvanPrinters: pap_close"}));
        // The simulator gets no job from either printer.
        EXPECT_EQ(sim->jobs().size(), jobs);
    }
}

}  // namespace
}  // namespace qor::printers
