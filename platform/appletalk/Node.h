// One AppleTalk node on a LocalTalk link: its address, DDP sockets, ATP transactions, and the
// client side of NBP, ZIP and PAP.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Link.h"
#include "Wire.h"

namespace qor::appletalk {

// Bounds of every wait, in milliseconds of the link's clock.
struct Timing {
    int64_t enqInterval = 100;  // between the ENQs that claim a node address
    int enqCount = 4;
    int addressAttempts = 32;
    int64_t routerWait = 250;  // for the answer to each RTMP request at start
    int routerTries = 3;
    int64_t zipInterval = 1000;  // ZIP request retries
    int zipRetries = 3;
    int64_t papInterval = 2000;  // PAP request retries (OpenConn, SendData, CloseConn)
    int papOpenRetries = 3;
    int papCloseRetries = 2;
    int64_t papBusyWait = 2000;             // between OpenConn tries while the printer is busy
    int64_t papBusyLimit = 60000;           // a printer busy for this long is not opened
    int64_t papTickle = 60000;              // tickle period
    int64_t papConnectionTimeout = 120000;  // a peer silent this long is gone
    int64_t papWriteLimit = 600000;  // longest wait for the printer to ask for one piece of data
    int64_t releaseWait = 30000;     // for the release of the last data of a stream
    int64_t xoKeep = 30000;          // exactly-once responses kept for retransmission
};

struct AtpRequest {
    Address dst;
    uint8_t socket = 0;  // ours, sending and receiving
    std::array<uint8_t, 4> user{};
    Bytes data;
    uint8_t bitmap = 1;
    bool xo = false;
    int64_t interval = 1000;
    int retries = 3;  // transmissions after the first
};

class Node {
  public:
    explicit Node(std::unique_ptr<Link> link, Timing timing = {},
                  uint32_t seed = std::random_device{}());
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Claims a node address (ENQ until nobody acknowledges) and asks for a router. False when no
    // address could be had.
    bool start();
    uint8_t node() const { return node_; }
    uint16_t net() const { return net_; }
    std::optional<Address> router() const;
    Link& link() { return *link_; }

    // DDP
    uint8_t openSocket();  // a dynamic socket, 0 when none is free
    void closeSocket(uint8_t socket);
    void send(Datagram d);  // fills in our source network and node
    enum class Match { Take, Keep, Drop };
    std::optional<Datagram> receive(uint8_t socket, int64_t deadline,
                                    const std::function<Match(const Datagram&)>& match);

    // ATP: a transaction's responses in sequence order, none when the retries ran out.
    std::optional<std::vector<AtpPacket>> transact(const AtpRequest& r);
    // Answers a request; an exactly-once request keeps its responses for retransmission.
    void respond(uint8_t socket, const Datagram& request, const AtpPacket& treq,
                 std::vector<AtpPacket> responses);

    // NBP: tuples that answer `entity`, up to `max`. Sends the request `tries` times (at least
    // once), `interval` apart, and stops early once `max` have answered.
    int lookup(const NbpTuple& entity, std::vector<NbpTuple>& found, size_t max, int64_t interval,
               int tries);

    // ZIP
    std::optional<std::string> myZone();
    // One page of the zone list from `context` (1 at first, 0 once complete) into `buffer` as
    // Pascal strings. Returns how many names, or -1.
    int zoneList(int& context, uint8_t* buffer, size_t size);

    // PAP
    int papOpen(const Address& server);
    int papWrite(int conn, const uint8_t* data, size_t length, bool eof, bool flush);
    int papRead(int conn, uint8_t* buffer, size_t length);
    int papClose(int conn);
    std::optional<std::string> papStatus(const Address& server);

    std::recursive_mutex& mutex() { return mutex_; }

  private:
    struct Conn;
    struct XoKey {
        uint8_t socket;
        Address peer;
        uint16_t tid;
        auto operator<=>(const XoKey&) const = default;
    };
    struct XoEntry {
        std::vector<Bytes> frames;  // one per response packet, ready to send
        int64_t expires;
    };

    bool pump(int64_t deadline);
    void handle(ByteView frame);
    void idle(int64_t until);
    bool awaitRelease(const XoKey& key, int64_t deadline);
    std::optional<std::pair<Datagram, AtpPacket>> awaitSendData(Conn& c);
    void tickle(Conn& c);
    Conn* conn(int id);
    Bytes frameFor(const Datagram& d) const;

    std::unique_ptr<Link> link_;
    Timing timing_;
    std::mt19937 rng_;
    std::recursive_mutex mutex_;
    uint8_t node_ = 0;
    uint8_t tentative_ = 0;
    bool conflict_ = false;
    uint16_t net_ = 0;
    uint8_t routerNode_ = 0;
    uint16_t nextTid_ = 1;
    uint8_t nextNbpId_ = 1;
    std::map<uint8_t, std::deque<Datagram>> sockets_;
    std::map<uint8_t, int64_t> lastHeard_;
    std::set<uint8_t> papSockets_;
    std::map<XoKey, XoEntry> xo_;
    std::map<int, std::unique_ptr<Conn>> conns_;
    int nextConn_ = 0;
};

}  // namespace qor::appletalk
