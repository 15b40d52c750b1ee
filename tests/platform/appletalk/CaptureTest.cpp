// A capture of one session with the simulated network, read back by tshark: the dissector must
// see our NBP, ZIP, ATP and PAP fields as we meant them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "AppleTalk.h"
#include "Simulator.h"

namespace qor::appletalk {
namespace {

// tshark's fields of every frame, one line per frame, fields separated by '|'.
std::vector<std::string> dissect(const std::string& capture, const std::string& fields) {
    std::string command =
        "tshark -n -r '" + capture + "' -T fields -E separator='|' -E aggregator=','";
    std::istringstream list(fields);
    for (std::string f; list >> f;) command += " -e " + f;
    command += " 2>/dev/null";
    std::vector<std::string> lines;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, p)) {
            std::string l(line);
            if (!l.empty() && l.back() == '\n') l.pop_back();
            lines.push_back(l);
        }
        ::pclose(p);
    }
    return lines;
}

bool any(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

TEST(CaptureTest, TsharkReadsOurFramesAsMeant) {
    if (std::system("tshark -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    const std::filesystem::path capture =
        std::filesystem::path(::testing::TempDir()) / "appletalk-session.pcap";
    {
        MemoryNetwork net;
        atsim::PcapWriter writer(capture);
        ASSERT_TRUE(writer.ok());
        net.setTap([&](ByteView frame) { writer.write(frame, net.now()); });
        atsim::Config config;
        config.remoteZones = {"Accounting"};
        atsim::Simulator sim(config);
        sim.attach(net);
        atsim::PrinterConfig p;
        p.name = "Ledger";
        p.zone = "Accounting";
        sim.addPrinter(p);
        // A fixed seed gives the same sockets and transaction numbers every run: the dissector
        // tells PAP from ASP over ATP by guesswork that some socket numbers mislead.
        ASSERT_TRUE(useLink(net.connect(), 1));

        int context = 1;
        uint8_t buffer[579];
        ASSERT_EQ(zip_getzonelist(nullptr, &context, buffer, sizeof buffer), 2);
        at_entity entity;
        nbp_make_entity(&entity, "=", "Quorvan Print Server", "Accounting");
        at_nbptuple tuple;
        const at_retry retry{1, 1, 0};
        ASSERT_EQ(nbp_lookup(&entity, &tuple, 1, &retry), 1);
        const int conn = pap_open(&tuple);
        ASSERT_GE(conn, 0);
        const uint8_t question[] = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
        ASSERT_EQ(pap_write(conn, question, 6, 1, 1), 0);
        uint8_t reply[512];
        ASSERT_GT(pap_read(conn, reply, sizeof reply), 40);
        ASSERT_EQ(pap_close(conn), 0);
        resetDefaultNode();
    }

    // One run of tshark; each check below looks at some of its columns.
    const std::vector<std::string> fields = {
        "ddp.len",       "ddp.dst_socket", "_ws.malformed", "zip.atp_function", "zip.start_index",
        "zip.last_flag", "zip.count",      "zip.zone_name", "nbp.op",           "nbp.object",
        "nbp.type",      "nbp.zone",       "ddp.dst.net",   "ddp.src.net",      "atp.function",
        "atp.xo",        "prap.function",  "prap.quantum",  "prap.result",      "prap.eof"};
    std::string all;
    for (const auto& f : fields) all += f + " ";
    const auto frames = dissect(capture.string(), all);
    ASSERT_GT(frames.size(), 15u);
    const auto columns = [&](std::initializer_list<std::string_view> names) {
        std::vector<std::string> out;
        for (const auto& frame : frames) {
            std::vector<std::string> cells;
            std::istringstream in(frame);
            for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
            cells.resize(fields.size());
            std::string picked;
            for (auto name : names) {
                const auto at = std::find(fields.begin(), fields.end(), name) - fields.begin();
                picked += (picked.empty() ? "" : "|") + cells[static_cast<size_t>(at)];
            }
            out.push_back(picked);
        }
        return out;
    };

    // Every frame decodes cleanly, but for one quirk of the dissector: it reads the short
    // header's hidden addresses three bytes past it, which a one-byte RTMP request lacks.
    for (const auto& line : columns({"ddp.len", "ddp.dst_socket", "_ws.malformed"})) {
        const bool rtmpRequest = line.rfind("6|1|", 0) == 0;
        if (!rtmpRequest) {
            EXPECT_EQ(line.find("alformed"), std::string::npos) << line;
        }
    }

    // ZIP GetZoneList and its reply: start index 1, two zones, last flag.
    const auto zip = columns(
        {"zip.atp_function", "zip.start_index", "zip.last_flag", "zip.count", "zip.zone_name"});
    EXPECT_TRUE(any(zip, "8|1|||")) << ::testing::PrintToString(zip);
    EXPECT_TRUE(any(zip, "8||1|2|Main Office,Accounting")) << ::testing::PrintToString(zip);

    // NBP: the broadcast request to the router and the reply from behind it (long header).
    const auto nbp =
        columns({"nbp.op", "nbp.object", "nbp.type", "nbp.zone", "ddp.dst.net", "ddp.src.net"});
    EXPECT_TRUE(any(nbp, "1|=|Quorvan Print Server|Accounting||")) << ::testing::PrintToString(nbp);
    EXPECT_TRUE(any(nbp, "3|Ledger|Quorvan Print Server|Accounting|1|2"))
        << ::testing::PrintToString(nbp);

    // PAP over ATP: open with our quantum, the reply, data with its end of file, close.
    const auto pap = columns(
        {"atp.function", "atp.xo", "prap.function", "prap.quantum", "prap.result", "prap.eof"});
    EXPECT_TRUE(any(pap, "1|1|1|8||")) << ::testing::PrintToString(pap);
    EXPECT_TRUE(any(pap, "2|0|2|8|0|")) << ::testing::PrintToString(pap);
    EXPECT_TRUE(any(pap, "2|0|4|||1")) << ::testing::PrintToString(pap);
    EXPECT_TRUE(any(pap, "1|1|6|||")) << ::testing::PrintToString(pap);
}

}  // namespace
}  // namespace qor::appletalk
