// The in-memory LocalTalk segment: frames are handed over in order, time is a fake clock.
#include <algorithm>
#include <climits>
#include <deque>

#include "Link.h"

namespace qor::appletalk {

// A station is either a peer, which gets frames by a direct call, or a link, whose frames wait in
// `queue` until it receives. Stations are only ever appended to `stations_`, never erased, so a
// detached one stays in place and is skipped on delivery.
struct MemoryNetwork::Station {
    Peer* peer = nullptr;     // a peer, or
    std::deque<Bytes> queue;  // the frames waiting for a link
    bool attached = true;
};

// A link on the in-memory segment: receiving is what moves the network along.
class MemoryLink : public Link {
  public:
    MemoryLink(MemoryNetwork& net, MemoryNetwork::Station* station)
        : net_(net), station_(station) {}
    // The station is only marked detached, not erased, so the station pointers held by the network
    // and by peer send functions stay valid; the frames still waiting for it are dropped.
    ~MemoryLink() override {
        std::lock_guard lock(net_.mutex_);
        station_->attached = false;
        station_->queue.clear();
    }
    void send(ByteView frame) override {
        std::lock_guard lock(net_.mutex_);
        net_.post(station_, frame);
    }
    // Each pass either hands out a queued frame or lets the network take one step (deliver one
    // frame in flight or run a due timer). When neither is possible by the deadline, the clock
    // jumps to the deadline, but never backwards.
    std::optional<Bytes> receive(int64_t deadline) override {
        std::lock_guard lock(net_.mutex_);
        for (;;) {
            if (!station_->queue.empty()) {
                Bytes frame = std::move(station_->queue.front());
                station_->queue.pop_front();
                return frame;
            }
            if (!net_.step(deadline)) {
                net_.now_ = std::max(net_.now_, deadline);
                return std::nullopt;
            }
        }
    }
    int64_t now() override {
        std::lock_guard lock(net_.mutex_);
        return net_.now_;
    }

  private:
    MemoryNetwork& net_;
    MemoryNetwork::Station* station_;
};

MemoryNetwork::MemoryNetwork() = default;
MemoryNetwork::~MemoryNetwork() = default;

std::unique_ptr<Link> MemoryNetwork::connect() {
    std::lock_guard lock(mutex_);
    stations_.push_back(std::make_unique<Station>());
    return std::make_unique<MemoryLink>(*this, stations_.back().get());
}

std::function<void(ByteView)> MemoryNetwork::addPeer(Peer* peer) {
    std::lock_guard lock(mutex_);
    stations_.push_back(std::make_unique<Station>());
    Station* station = stations_.back().get();
    station->peer = peer;
    // The function posts from the peer's own station, so the peer never gets its own frames back.
    return [this, station](ByteView frame) {
        std::lock_guard inner(mutex_);
        post(station, frame);
    };
}

// Every station of the peer is cleared and detached but left in the vector, so a send function
// returned by addPeer can still post without touching freed memory.
void MemoryNetwork::removePeer(Peer* peer) {
    std::lock_guard lock(mutex_);
    for (auto& s : stations_)
        if (s->peer == peer) {
            s->peer = nullptr;
            s->attached = false;
        }
}

void MemoryNetwork::setTap(std::function<void(ByteView)> tap) {
    std::lock_guard lock(mutex_);
    tap_ = std::move(tap);
}

int64_t MemoryNetwork::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

// Runs every delivery and timer due up to now plus `ms`, then puts the clock there. For example,
// at 100 with a peer timer at 120, advance(50) ticks the peer at 120 and ends at 150.
void MemoryNetwork::advance(int64_t ms) {
    std::lock_guard lock(mutex_);
    const int64_t until = now_ + ms;
    while (step(until)) {
    }
    now_ = std::max(now_, until);
}

// The tap sees each frame as it is sent. The copy is queued in sending order and only reaches the
// other stations later, in step.
void MemoryNetwork::post(Station* from, ByteView frame) {
    if (tap_) tap_(frame);
    inFlight_.emplace_back(from, Bytes(frame.begin(), frame.end()));
}

// Frames in flight go before timers, so the clock never moves while anything is undelivered.
bool MemoryNetwork::step(int64_t until) {
    if (!inFlight_.empty()) {
        auto [from, frame] = std::move(inFlight_.front());
        inFlight_.pop_front();
        // Peers may post while they receive; the loop indexes, so the vector may not move under us.
        for (size_t i = 0; i < stations_.size(); ++i) {
            Station* s = stations_[i].get();
            if (s == from || !s->attached) continue;
            if (s->peer) {
                s->peer->receive(frame);
            } else if (s->queue.size() < 4096) {
                s->queue.push_back(frame);
            }
        }
        return true;
    }
    // With nothing in flight, the earliest peer timer decides the next step; a timer later than
    // `until` is left for a later call.
    int64_t next = INT64_MAX;
    for (const auto& s : stations_)
        if (s->peer) next = std::min(next, s->peer->nextTimer());
    if (next == INT64_MAX || next > until) return false;
    now_ = std::max(now_, next);
    // Every peer due at the new time ticks once, in station order, all with the same `now_`.
    for (size_t i = 0; i < stations_.size(); ++i)
        if (Peer* p = stations_[i]->peer; p && p->nextTimer() <= now_) p->tick(now_);
    return true;
}

}  // namespace qor::appletalk
