// A node's address, DDP sockets and ATP transactions, and the NBP and ZIP clients.
#include "Node.h"

#include <algorithm>

#include "Node-private.h"

namespace qor::appletalk {

namespace {

// Datagrams waiting on one socket; when the queue is full, handle drops the oldest.
constexpr size_t kSocketQueueLimit = 256;
// Kept exactly-once responses; when full, respond evicts the entry that expires soonest.
constexpr size_t kXoLimit = 64;
// openSocket chooses among these 127 sockets.
constexpr uint8_t kFirstDynamicSocket = 128;
constexpr uint8_t kLastDynamicSocket = 254;

}  // namespace

// The seed alone decides the address candidates, socket choices, first TID and first NBP ID, so a
// fixed seed gives a repeatable node.
Node::Node(std::unique_ptr<Link> link, Timing timing, uint32_t seed)
    : link_(std::move(link)), timing_(timing), rng_(seed) {
    nextTid_ = static_cast<uint16_t>(rng_());
    nextNbpId_ = static_cast<uint8_t>(rng_());
}

Node::~Node() = default;

std::optional<Address> Node::router() const {
    if (routerNode_ == 0) return std::nullopt;
    return Address{net_, routerNode_, 0};
}

// Each candidate not drawn before gets enqCount ENQs, enqInterval apart, while handle flags any
// frame naming the candidate as a conflict. The first candidate without a conflict becomes the
// node number. The router is asked routerTries times, but no answer still counts as success, with
// net 0 and no router. With the default timing each candidate costs 4 × 100 ms.
bool Node::start() {
    std::lock_guard lock(mutex_);
    std::set<uint8_t> tried;
    for (int attempt = 0; attempt < timing_.addressAttempts; ++attempt) {
        // Workstations take node numbers 1 to 127; servers keep the upper half.
        uint8_t candidate = static_cast<uint8_t>(1 + rng_() % 127);
        // A repeated draw still uses up one of the addressAttempts.
        if (!tried.insert(candidate).second) continue;
        tentative_ = candidate;
        conflict_ = false;
        for (int i = 0; i < timing_.enqCount && !conflict_; ++i) {
            link_->send(makeLlap(candidate, candidate, kLlapEnq));
            const int64_t until = link_->now() + timing_.enqInterval;
            while (!conflict_ && pump(until)) {
            }
        }
        // Cleared before the RTMP request so that handle treats frames normally again.
        tentative_ = 0;
        if (conflict_) continue;
        node_ = candidate;
        // Ask any router for the network number; the answer comes to the RTMP socket.
        Datagram request;
        request.dst = {0, kBroadcastNode, kSocketRtmp};
        request.src.socket = kSocketRtmp;
        request.type = kDdpRtmpRequest;
        request.data = {1};
        for (int i = 0; i < timing_.routerTries && routerNode_ == 0; ++i) {
            send(request);
            const int64_t until = link_->now() + timing_.routerWait;
            while (routerNode_ == 0 && pump(until)) {
            }
        }
        return true;
    }
    return false;
}

// Starting at a random offset, the loop visits each dynamic socket once and takes the first free
// one. lastHeard_ starts at now so that a new socket does not look silent to the PAP timeout.
// Returns 0 when all 127 are taken.
uint8_t Node::openSocket() {
    std::lock_guard lock(mutex_);
    for (int i = 0; i <= kLastDynamicSocket - kFirstDynamicSocket; ++i) {
        const auto s = static_cast<uint8_t>(
            kFirstDynamicSocket + (rng_() + i) % (kLastDynamicSocket - kFirstDynamicSocket + 1));
        if (!sockets_.contains(s)) {
            sockets_[s];
            lastHeard_[s] = link_->now();
            return s;
        }
    }
    return 0;
}

// Drops the socket's queued datagrams, its PAP marking and every exactly-once entry kept for it.
void Node::closeSocket(uint8_t socket) {
    std::lock_guard lock(mutex_);
    sockets_.erase(socket);
    lastHeard_.erase(socket);
    papSockets_.erase(socket);
    std::erase_if(xo_, [socket](const auto& e) { return e.first.socket == socket; });
}

// A destination on our network, or any destination while net_ is still 0, gets a short header sent
// straight to its node. Anything else gets a long header sent to the router's node on the link.
Bytes Node::frameFor(const Datagram& d) const {
    const bool local = d.dst.net == 0 || net_ == 0 || d.dst.net == net_;
    if (local) return makeDdpFrame(d, true, d.dst.node, node_);
    return makeDdpFrame(d, false, routerNode_, node_);
}

void Node::send(Datagram d) {
    std::lock_guard lock(mutex_);
    d.src.net = net_;
    d.src.node = node_;
    const bool local = d.dst.net == 0 || net_ == 0 || d.dst.net == net_;
    // Datagrams for another network are silently dropped while no router is known.
    if (!local && routerNode_ == 0) return;  // no way off this network
    link_->send(frameFor(d));
}

// Handles at most one frame; false only when the link has nothing before the deadline.
bool Node::pump(int64_t deadline) {
    auto frame = link_->receive(deadline);
    if (!frame) return false;
    handle(*frame);
    return true;
}

void Node::idle(int64_t until) {
    while (pump(until)) {
    }
}

// While an address is being claimed, frames serve only to detect conflicts. After that, ENQs for
// our node are acknowledged, RTMP data sets the network and router, and other datagrams for an
// open socket are queued once the ATP release, retransmission and tickle cases have been dealt
// with.
void Node::handle(ByteView bytes) {
    const auto llap = parseLlap(bytes);
    if (!llap) return;
    if (tentative_ != 0) {
        // Someone else answers for, claims or uses the address we are trying to take.
        if (llap->src == tentative_ || llap->dst == tentative_) conflict_ = true;
        return;
    }
    if (llap->type == kLlapEnq) {
        // Acknowledging an ENQ for our node is what lets another node that tries the same number
        // see a conflict.
        if (node_ != 0 && llap->dst == node_) link_->send(makeLlap(node_, node_, kLlapAck));
        return;
    }
    // Only frames for our node or broadcast, and only once we have an address.
    if (node_ == 0 || (llap->dst != node_ && llap->dst != kBroadcastNode)) return;
    auto d = parseDdp(*llap, net_);
    if (!d) return;
    if (d->longHeader) {
        // A long header for another network or node is ignored, even though the LLAP destination
        // matched.
        if (d->dst.net != 0 && net_ != 0 && d->dst.net != net_) return;
        if (d->dst.node != node_ && d->dst.node != kBroadcastNode) return;
    }
    if (d->type == kDdpRtmpData && d->src.socket == kSocketRtmp) {
        if (const auto head = parseRtmpHead(d->data)) {
            // Any RTMP data from the RTMP socket replaces the network and router, not only the
            // reply to start's request.
            net_ = head->net;
            routerNode_ = head->node;
        }
        return;
    }
    const auto queue = sockets_.find(d->dst.socket);
    if (queue == sockets_.end()) return;
    const int64_t now = link_->now();
    // Any datagram for the socket counts as a sign of life for the PAP connection timeout. Expired
    // exactly-once entries are pruned on each such datagram.
    lastHeard_[d->dst.socket] = now;
    std::erase_if(xo_, [now](const auto& e) { return e.second.expires <= now; });
    if (d->type == kDdpAtp) {
        const auto atp = parseAtp(d->data);
        if (!atp) return;
        const XoKey key{d->dst.socket, d->src, atp->tid};
        // A release drops the kept responses; awaitRelease waits for this erase.
        if (atp->function == kAtpTRel) {
            xo_.erase(key);
            return;
        }
        if (atp->function == kAtpTReq) {
            // Bit i of the request's bitmap asks for response i; for example, bitmap 0b0101
            // resends responses 0 and 2. The retransmitted request itself is not queued.
            if (const auto cached = xo_.find(key); cached != xo_.end()) {
                // A retransmitted request: send again what it still lacks.
                for (size_t i = 0; i < cached->second.frames.size(); ++i)
                    if (atp->bitmapOrSeq & (1u << i)) link_->send(cached->second.frames[i]);
                return;
            }
            // A tickle only tells us the peer is alive, which lastHeard_ now says.
            if (papSockets_.contains(d->dst.socket) && atp->user[1] == kPapTickle) return;
        }
    }
    // Drop the oldest datagram when the queue is full.
    if (queue->second.size() >= kSocketQueueLimit) queue->second.pop_front();
    queue->second.push_back(std::move(*d));
}

// Scans the socket's queue in order. Take removes and returns that datagram, Drop discards it, and
// Keep leaves it for a later caller. When nothing is taken, the call handles one more frame and
// scans again. Returns none once the socket is closed or the deadline passes.
std::optional<Datagram> Node::receive(uint8_t socket, int64_t deadline,
                                      const std::function<Match(const Datagram&)>& match) {
    std::lock_guard lock(mutex_);
    for (;;) {
        auto queue = sockets_.find(socket);
        if (queue == sockets_.end()) return std::nullopt;
        auto& q = queue->second;
        for (auto it = q.begin(); it != q.end();) {
            const Match m = match(*it);
            if (m == Match::Take) {
                Datagram d = std::move(*it);
                q.erase(it);
                return d;
            }
            it = m == Match::Drop ? q.erase(it) : it + 1;
        }
        if (!pump(deadline)) return std::nullopt;
    }
}

// Sends the request up to retries + 1 times, interval apart, each time asking only for the packets
// still wanted. For example, with bitmap 0xFF, packet 2 arriving with EOM clears bit 2 and every
// bit above it, leaving 0x03 for packets 0 and 1.
std::optional<std::vector<AtpPacket>> Node::transact(const AtpRequest& r) {
    std::lock_guard lock(mutex_);
    const uint16_t tid = nextTid_++;
    std::array<std::optional<AtpPacket>, 8> got;
    uint8_t wanted = r.bitmap;
    Datagram request;
    request.dst = r.dst;
    request.src.socket = r.socket;
    request.type = kDdpAtp;
    const auto isResponse = [&](const Datagram& d) {
        if (d.type != kDdpAtp || d.data.size() < kAtpHeader) return Match::Keep;
        const auto p = parseAtp(d.data);
        if (!p || p->function != kAtpTResp) return Match::Keep;
        // Dropped rather than kept, so stale responses do not pile up in the socket queue.
        if (p->tid != tid || d.src.node != r.dst.node) return Match::Drop;  // late, for an old one
        return Match::Take;
    };
    for (int sent = 0; sent <= r.retries; ++sent) {
        AtpPacket treq;
        treq.function = kAtpTReq;
        treq.xo = r.xo;
        treq.bitmapOrSeq = wanted;
        treq.tid = tid;
        treq.user = r.user;
        treq.data = r.data;
        request.data = makeAtp(treq);
        send(request);
        const int64_t deadline = link_->now() + r.interval;
        bool again = false;
        while (wanted != 0 && !again) {
            auto d = receive(r.socket, deadline, isResponse);
            if (!d) break;
            auto p = parseAtp(d->data);
            // In a response, bitmapOrSeq is the sequence number; a duplicate whose bit is already
            // cleared is skipped.
            const uint8_t bit = static_cast<uint8_t>(1u << p->bitmapOrSeq);
            if (!(wanted & bit)) continue;
            wanted &= static_cast<uint8_t>(~bit);
            if (p->eom) wanted &= static_cast<uint8_t>(bit - 1);  // nothing follows the last one
            // STS asks for an immediate retransmission. The inner loop ends and the outer loop
            // resends with the current bitmap, which uses up one retry.
            again = p->sts;
            got[p->bitmapOrSeq] = std::move(*p);
        }
        if (wanted != 0) continue;
        // A complete exactly-once transaction is released so the responder can drop its kept
        // frames; the release is sent once, without retries.
        if (r.xo) {
            AtpPacket release;
            release.function = kAtpTRel;
            release.tid = tid;
            request.data = makeAtp(release);
            send(request);
        }
        std::vector<AtpPacket> responses;
        for (auto& p : got)
            if (p) responses.push_back(std::move(*p));
        return responses;
    }
    return std::nullopt;
}

// Always sends at least one response (an empty one if none is given) and at most 8, numbered in
// order with EOM on the last. Only the packets the request's bitmap asks for go out now. For an XO
// request, all of them are framed and kept until xoKeep runs out, so handle can answer
// retransmissions.
void Node::respond(uint8_t socket, const Datagram& request, const AtpPacket& treq,
                   std::vector<AtpPacket> responses) {
    std::lock_guard lock(mutex_);
    if (responses.empty()) responses.emplace_back();
    responses.resize(std::min<size_t>(responses.size(), 8));
    Datagram reply;
    reply.dst = request.src;
    reply.src = {net_, node_, socket};
    reply.type = kDdpAtp;
    XoEntry entry{{}, link_->now() + timing_.xoKeep};
    for (size_t i = 0; i < responses.size(); ++i) {
        AtpPacket& p = responses[i];
        p.function = kAtpTResp;
        p.tid = treq.tid;
        p.bitmapOrSeq = static_cast<uint8_t>(i);
        p.eom = i + 1 == responses.size();
        reply.data = makeAtp(p);
        entry.frames.push_back(frameFor(reply));
        if (treq.bitmapOrSeq & (1u << i)) link_->send(entry.frames.back());
    }
    if (!treq.xo) return;
    if (xo_.size() >= kXoLimit) {
        auto oldest = std::min_element(xo_.begin(), xo_.end(), [](const auto& a, const auto& b) {
            return a.second.expires < b.second.expires;
        });
        xo_.erase(oldest);
    }
    xo_[XoKey{socket, request.src, treq.tid}] = std::move(entry);
}

// True once the entry is gone, whether released, expired, evicted or closed. False when the
// deadline passes first.
bool Node::awaitRelease(const XoKey& key, int64_t deadline) {
    while (xo_.contains(key))
        if (!pump(deadline)) return false;
    return true;
}

// Uses a socket opened only for this lookup and repeats the request with the same NBP ID. It
// collects matching tuples, each only once, until `max` is reached or the tries run out. Returns
// -1 only when no socket is free.
int Node::lookup(const NbpTuple& entity, std::vector<NbpTuple>& found, size_t max, int64_t interval,
                 int tries) {
    std::lock_guard lock(mutex_);
    found.clear();
    const uint8_t socket = openSocket();
    if (socket == 0) return -1;
    const uint8_t id = nextNbpId_++;
    const bool anyZone = entity.zone == "*" || entity.zone.empty();
    // Every datagram on this temporary socket that is not NBP is thrown away.
    const auto isReply = [](const Datagram& d) {
        return d.type == kDdpNbp ? Match::Take : Match::Drop;
    };
    for (int sent = 0; sent < std::max(tries, 1) && found.size() < max; ++sent) {
        // Through the router when there is one (it may have spoken up since the last try).
        NbpPacket packet{routerNode_ ? kNbpBrRq : kNbpLkUp, id, {entity}};
        packet.tuples[0].address = {net_, node_, socket};
        packet.tuples[0].enumerator = 0;
        Datagram request;
        request.dst = routerNode_ ? Address{net_, routerNode_, kSocketNbp}
                                  : Address{0, kBroadcastNode, kSocketNbp};
        request.src.socket = socket;
        request.type = kDdpNbp;
        request.data = makeNbp(packet);
        send(request);
        const int64_t deadline = link_->now() + interval;
        while (found.size() < max) {
            auto d = receive(socket, deadline, isReply);
            if (!d) break;
            auto reply = parseNbp(d->data);
            // Replies carrying another ID, for example from an earlier lookup, are skipped.
            if (!reply || reply->function != kNbpLkUpReply || reply->id != id) continue;
            for (auto& t : reply->tuples) {
                // Only what we asked for, and each answer once however often it comes.
                if (!nbpMatches(entity.object, t.object) || !nbpMatches(entity.type, t.type) ||
                    (!anyZone && !t.zone.empty() && t.zone != "*" &&
                     !nbpMatches(entity.zone, t.zone)))
                    continue;
                // Duplicates are compared by address, enumerator, object and type, not zone.
                const bool seen = std::any_of(found.begin(), found.end(), [&](const NbpTuple& f) {
                    return f.address == t.address && f.enumerator == t.enumerator &&
                           f.object == t.object && f.type == t.type;
                });
                if (!seen && found.size() < max) found.push_back(std::move(t));
            }
        }
    }
    closeSocket(socket);
    return static_cast<int>(found.size());
}

// A one-packet, non-XO ATP request to the router's ZIP socket. Bytes 2 and 3 of the reply's user
// field give the name count, and the first name is returned. Returns none without a router, a
// socket, a reply, or when the count is 0.
std::optional<std::string> Node::myZone() {
    std::lock_guard lock(mutex_);
    if (routerNode_ == 0) return std::nullopt;
    const uint8_t socket = openSocket();
    if (socket == 0) return std::nullopt;
    AtpRequest r{{net_, routerNode_, kSocketZip},
                 socket,
                 {kZipGetMyZone, 0, 0, 0},
                 {},
                 1,
                 false,
                 timing_.zipInterval,
                 timing_.zipRetries};
    auto responses = transact(r);
    closeSocket(socket);
    if (!responses || responses->empty() || be16(&responses->front().user[2]) < 1)
        return std::nullopt;
    auto names = parseNames(responses->front().data, 1);
    if (!names) return std::nullopt;
    return names->front();
}

// A context of 0 returns 0 without asking the router. Otherwise one page is requested from that
// start index. Names that do not fit in `size` are left for the next call, and the context
// advances by the names taken. For example, from context 1 with a page of 10 names of which 6 fit,
// the call returns 6 and the context becomes 7.
int Node::zoneList(int& context, uint8_t* buffer, size_t size) {
    std::lock_guard lock(mutex_);
    if (routerNode_ == 0 || context < 0 || context > 0xFFFF) return -1;
    if (context == 0) return 0;
    const uint8_t socket = openSocket();
    if (socket == 0) return -1;
    AtpRequest r{
        {net_, routerNode_, kSocketZip},
        socket,
        {kZipGetZoneList, 0, static_cast<uint8_t>(context >> 8), static_cast<uint8_t>(context)},
        {},
        1,
        false,
        timing_.zipInterval,
        timing_.zipRetries};
    auto responses = transact(r);
    closeSocket(socket);
    if (!responses || responses->empty()) return -1;
    const AtpPacket& page = responses->front();
    const size_t count = be16(&page.user[2]);
    const auto names = parseNames(page.data, count);
    if (!names) return -1;
    size_t used = 0;
    size_t taken = 0;
    for (const auto& name : *names) {
        if (used + 1 + name.size() > size) break;
        buffer[used] = static_cast<uint8_t>(name.size());
        std::copy(name.begin(), name.end(), buffer + used + 1);
        used += 1 + name.size();
        ++taken;
    }
    // A page that names nothing new ends the list, so a confused router cannot keep us asking.
    const bool last = (page.user[0] != 0 && taken == count) || taken == 0;
    context = last ? 0 : context + static_cast<int>(taken);
    // A start index above 0xFFFF cannot be sent in two bytes, so the list ends there.
    if (context > 0xFFFF) context = 0;
    return static_cast<int>(taken);
}

}  // namespace qor::appletalk
