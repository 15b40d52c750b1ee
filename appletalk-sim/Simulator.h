// A simulated AppleTalk internet on one LocalTalk segment: a router (RTMP, ZIP, NBP broadcast
// requests, forwarding to the networks behind it) and Quorvan print servers that register their
// names, take PAP jobs and answer NPAP questions. It can lose and repeat packets under a seed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "Link.h"
#include "Wire.h"

namespace qor::atsim {

using appletalk::Address;
using appletalk::AtpPacket;
using appletalk::Bytes;
using appletalk::ByteView;
using appletalk::Datagram;

enum class PrinterState { On, Busy, Off };

struct PrinterConfig {
    std::string name;
    std::string zone;  // empty: the segment's own zone
    std::string product = "Quorvan 4100";
    PrinterState state = PrinterState::On;
    int busyOpens = 0;  // connection requests answered "busy" before one is taken
    uint8_t quantum = 8;
    std::map<Bytes, Bytes> replies;  // NPAP question → reply, beside the product-name question
    // When set, takes the whole of every connection's data once its end of file arrived,
    // with the NBP type it came in through, and gives the reply in place of the two above.
    std::function<Bytes(const std::string& type, const Bytes& data)> respond;
};

struct Config {
    uint16_t localNet = 1;
    std::string localZone = "Main Office";
    std::vector<std::string> remoteZones;  // one network behind the router for each
    bool router = true;
    int zonePagesBeforeFailure = -1;  // zone-list pages answered before the router goes quiet
    double drop = 0;                  // chance of losing a packet, each way
    double duplicate = 0;             // chance of sending a packet twice, each way
    uint32_t seed = 1;
    int64_t lookupReplyDelay = 0;     // milliseconds a print server takes to answer a lookup
    std::filesystem::path jobFolder;  // where finished jobs are written, when set
};

struct Job {
    std::string printer;
    std::string type;  // the NBP type the job came in through
    Bytes data;
    bool complete = false;  // the end of file arrived
};

constexpr int64_t kNever = INT64_MAX;

class Simulator : public appletalk::MemoryNetwork::Peer {
  public:
    explicit Simulator(Config config = {});
    ~Simulator() override;

    // Puts the simulator on an in-memory segment (it leaves it when destroyed).
    void attach(appletalk::MemoryNetwork& network);
    // Or drives it by hand: frames it sends go to `transmit`, `clock` tells the time.
    void setOutput(std::function<void(ByteView)> transmit, std::function<int64_t()> clock);

    void addPrinter(PrinterConfig printer);
    void setState(const std::string& printer, PrinterState state, int busyOpens = 0);
    std::vector<Job> jobs() const;
    std::vector<std::string> allZones() const;  // local zone first, then the remote ones

    void receive(ByteView frame) override;
    int64_t nextTimer() const override;
    void tick(int64_t now) override;

  private:
    struct Printer;
    struct Connection;
    struct Cached {
        std::vector<Bytes> frames;
        int64_t expires;
    };

    void process(ByteView frame);
    void emit(const Datagram& d, bool fromRemote, uint8_t llapSrc);
    void put(ByteView frame);
    void toRouter(const Datagram& d);
    void toPrinter(Printer& p, const Datagram& d);
    void lookup(const appletalk::NbpPacket& request, const std::string& zone);
    void answerLookup(Printer& p, const appletalk::NbpTuple& asked, uint8_t id);
    void routerZip(const Datagram& d, const AtpPacket& req);
    void respond(const Address& from, const Datagram& request, const AtpPacket& treq,
                 std::vector<AtpPacket> responses);
    bool resent(const Address& at, const Datagram& d, const AtpPacket& p);
    void openConnection(Printer& p, const Datagram& d, const AtpPacket& req,
                        const std::string& type);
    void askForData(Printer& p, Connection& c);
    void sendData(Printer& p, Connection& c);
    void finish(Printer& p, Connection& c);
    void sendTo(Printer& p, const Address& dst, uint8_t fromSocket, const AtpPacket& packet);
    Printer* printerAt(uint16_t net, uint8_t node);
    bool remote(const Printer& p) const;
    uint16_t netOf(const std::string& zone) const;
    Bytes rtmpData() const;
    int64_t now() const;

    mutable std::recursive_mutex mutex_;
    Config config_;
    std::mt19937 rng_;
    std::function<void(ByteView)> transmit_;
    std::function<int64_t()> clock_;
    appletalk::MemoryNetwork* network_ = nullptr;
    std::vector<std::unique_ptr<Printer>> printers_;
    std::map<std::tuple<uint16_t, uint8_t, uint8_t, Address, uint16_t>, Cached> cache_;
    std::vector<Job> jobs_;
    // Lookup replies on their way, by the time they are due; `holdUntil_` set while one is made.
    std::vector<std::pair<int64_t, Bytes>> heldReplies_;
    std::optional<int64_t> holdUntil_;
    int zonePagesAnswered_ = 0;
    int64_t nextRtmp_ = 0;
    uint16_t nextTid_ = 1;
};

// LocalTalk frames to a pcap file (link type 114), as a dissector reads them.
class PcapWriter {
  public:
    explicit PcapWriter(const std::filesystem::path& path);
    ~PcapWriter();
    bool ok() const { return file_ != nullptr; }
    void write(ByteView frame, int64_t ms);

  private:
    std::FILE* file_ = nullptr;
};

}  // namespace qor::atsim
