// The LocalTalk link a node sends its LLAP frames on: LocalTalk over UDP (a multicast group, or
// one peer chosen by QOR_LTOUDP), or an in-memory network with a fake clock for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Wire.h"

namespace qor::appletalk {

// One attachment to a LocalTalk segment. Times are milliseconds on the link's own clock.
class Link {
  public:
    virtual ~Link() = default;
    virtual void send(ByteView llapFrame) = 0;
    // The next frame that someone else put on the segment, or none once `deadline` has passed.
    virtual std::optional<Bytes> receive(int64_t deadline) = 0;
    virtual int64_t now() = 0;
};

// Where a UDP link sends: the LocalTalk-over-UDP multicast group, or one unicast peer.
struct UdpTarget {
    std::string host = "239.192.76.84";
    uint16_t port = 1954;
    bool multicast = true;
};

constexpr const char* kLinkVariable = "QOR_LTOUDP";

// The target the environment names: QOR_LTOUDP=HOST:PORT (an IPv4 address) for one unicast peer,
// the multicast group when the variable is not set. A value that cannot be read gives none and
// an explanation in `error`; it never falls back to the group.
std::optional<UdpTarget> udpTargetFromEnvironment(std::string& error);

// Opens a UDP link; none, with the reason in `error`, when the socket cannot be set up.
std::unique_ptr<Link> openUdpLink(const UdpTarget& target, std::string& error);

// Refuses every UDP link whose target is not a loopback address from now on in this process.
// The test programs call it first thing, so that nothing they run can reach a real network.
void restrictUdpToLoopback();

// An in-memory LocalTalk segment with a fake clock. Links made by `connect` and peers added with
// `addPeer` see every frame the others send. Time stands still while frames are on their way and
// jumps to the next peer timer or to a receiver's deadline when nothing is left to deliver.
class MemoryNetwork {
  public:
    // Something that lives on the segment and reacts to frames and to time (a simulator).
    class Peer {
      public:
        virtual ~Peer() = default;
        virtual void receive(ByteView frame) = 0;
        // When the peer next wants `tick`; INT64_MAX for never.
        virtual int64_t nextTimer() const = 0;
        virtual void tick(int64_t now) = 0;
    };

    MemoryNetwork();
    ~MemoryNetwork();
    MemoryNetwork(const MemoryNetwork&) = delete;
    MemoryNetwork& operator=(const MemoryNetwork&) = delete;

    std::unique_ptr<Link> connect();
    // Returns the function the peer sends its frames with.
    std::function<void(ByteView)> addPeer(Peer* peer);
    void removePeer(Peer* peer);
    // Every frame put on the segment, in order, for captures.
    void setTap(std::function<void(ByteView)> tap);
    int64_t now() const;
    // Lets fake time pass with no link waiting (delivers frames and runs peer timers on the way).
    void advance(int64_t ms);

  private:
    friend class MemoryLink;
    struct Station;
    void post(Station* from, ByteView frame);
    // Delivers one frame or runs the next timer due by `until`; false when there is neither.
    bool step(int64_t until);

    mutable std::recursive_mutex mutex_;
    int64_t now_ = 0;
    std::vector<std::unique_ptr<Station>> stations_;
    std::deque<std::pair<Station*, Bytes>> inFlight_;
    std::function<void(ByteView)> tap_;
};

}  // namespace qor::appletalk
