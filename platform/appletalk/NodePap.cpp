// The workstation side of PAP: open (waiting out a busy server), write as the server asks for
// data within its flow quantum, read, tickle, close, status.
#include <algorithm>

#include "Node-private.h"

namespace qor::appletalk {

namespace {

// Sent as our flow quantum in OpenConn, and used by papRead for an 8-bit request bitmap.
constexpr uint8_t kOurQuantum = 8;  // packets of 512 bytes we take per read

// Sequence numbers run from 1 to 0xFFFF and wrap back to 1, skipping 0, which awaitSendData
// accepts in any position.
uint16_t nextSeq(uint16_t seq) {
    return seq == 0xFFFF ? 1 : static_cast<uint16_t>(seq + 1);
}

}  // namespace

Node::Conn* Node::conn(int id) {
    const auto it = conns_.find(id);
    return it == conns_.end() ? nullptr : it->second.get();
}

// Sends an XO OpenConn carrying our socket, our quantum and the seconds waited so far. Result 0
// creates the connection. Any other result means the server is busy: the call waits papBusyWait
// and tries again until papBusyLimit would be passed. No reply, a wrong connection ID or an
// unreadable reply gives up at once.
int Node::papOpen(const Address& server) {
    std::lock_guard lock(mutex_);
    if (node_ == 0) return -1;
    const uint8_t socket = openSocket();
    if (socket == 0) return -1;
    const auto connId = static_cast<uint8_t>(1 + rng_() % 255);
    const int64_t start = link_->now();
    for (;;) {
        // Seconds since the first try, capped at 0xFFFF and sent big-endian in the last two data
        // bytes.
        const auto waited =
            static_cast<uint16_t>(std::min<int64_t>((link_->now() - start) / 1000, 0xFFFF));
        AtpRequest r{
            server,
            socket,
            {connId, kPapOpenConn, 0, 0},
            {socket, kOurQuantum, static_cast<uint8_t>(waited >> 8), static_cast<uint8_t>(waited)},
            1,
            true,
            timing_.papInterval,
            timing_.papOpenRetries};
        const auto responses = transact(r);
        const auto reply = responses && !responses->empty() &&
                                   responses->front().user[0] == connId &&
                                   responses->front().user[1] == kPapOpenConnReply
                               ? parsePapOpenReply(responses->front().data)
                               : std::nullopt;
        if (!reply) break;
        if (reply->result == 0) {
            auto c = std::make_unique<Conn>();
            c->socket = socket;
            // Later requests go to the socket named in the reply, on the server's node, not to the
            // socket OpenConn was sent to.
            c->server = {server.net, server.node, reply->socket};
            c->connId = connId;
            c->quantum = std::clamp<uint8_t>(reply->quantum, 1, 8);
            c->nextTickle = link_->now() + timing_.papTickle;
            papSockets_.insert(socket);
            const int id = nextConn_++;
            // IDs count up from 0 and start again at 0 if the counter wraps negative.
            if (nextConn_ < 0) nextConn_ = 0;
            conns_[id] = std::move(c);
            return id;
        }
        // Busy: ask again a little later, for a bounded time.
        if (link_->now() - start + timing_.papBusyWait > timing_.papBusyLimit) break;
        idle(link_->now() + timing_.papBusyWait);
    }
    closeSocket(socket);
    return -1;
}

// A one-shot request sent without transact, so no response is awaited; the next tickle is
// scheduled from now.
void Node::tickle(Conn& c) {
    AtpPacket p;
    p.function = kAtpTReq;
    p.tid = nextTid_++;
    p.user = {c.connId, kPapTickle, 0, 0};
    Datagram d;
    d.dst = c.server;
    d.src.socket = c.socket;
    d.type = kDdpAtp;
    d.data = makeAtp(p);
    send(d);
    c.nextTickle = link_->now() + timing_.papTickle;
}

// Waits for the server's SendData or CloseConn on this connection and tickles on schedule. It
// gives up after papWriteLimit, or once the socket has heard nothing for papConnectionTimeout. The
// receive deadline is the earliest of those three times, so each of them wakes the loop.
std::optional<std::pair<Datagram, AtpPacket>> Node::awaitSendData(Conn& c) {
    const int64_t limit = link_->now() + timing_.papWriteLimit;
    const auto fromServer = [&c](const Datagram& d) {
        if (d.type != kDdpAtp || d.src.net != c.server.net || d.src.node != c.server.node)
            return Match::Keep;
        const auto p = parseAtp(d.data);
        if (!p || p->function != kAtpTReq || p->user[0] != c.connId) return Match::Keep;
        return p->user[1] == kPapSendData || p->user[1] == kPapCloseConn ? Match::Take
                                                                         : Match::Keep;
    };
    for (;;) {
        const int64_t now = link_->now();
        if (now >= limit || now - lastHeard_[c.socket] >= timing_.papConnectionTimeout)
            return std::nullopt;
        if (now >= c.nextTickle) tickle(c);
        const int64_t until =
            std::min({limit, c.nextTickle, lastHeard_[c.socket] + timing_.papConnectionTimeout});
        auto d = receive(c.socket, until, fromServer);
        if (!d) continue;
        auto p = parseAtp(d->data);
        // The server's CloseConn is answered, and the connection is marked so that later writes
        // and reads fail.
        if (p->user[1] == kPapCloseConn) {
            AtpPacket reply;
            reply.user = {c.connId, kPapCloseConnReply, 0, 0};
            respond(c.socket, *d, *p, {reply});
            c.closedByServer = true;
            return std::nullopt;
        }
        const uint16_t seq = be16(&p->user[2]);
        // A sequence number of 0, or none expected yet, is accepted. Any other mismatch is an old
        // request and is dropped, since receive has already taken it.
        if (c.expectSeq != 0 && seq != 0 && seq != c.expectSeq) continue;  // stale
        return std::make_pair(std::move(*d), std::move(*p));
    }
}

// Buffers the data, and answers SendData requests only while a full window is buffered, while
// flushing or ending with data left, or while the EOF is still unsent. Returns 0 when the rest can
// wait, and -1 for an unknown, ended or lost connection.
int Node::papWrite(int id, const uint8_t* data, size_t length, bool eof, bool flush) {
    std::lock_guard lock(mutex_);
    Conn* c = conn(id);
    if (!c || c->outEof || c->closedByServer) return -1;
    c->out.insert(c->out.end(), data, data + length);
    for (;;) {
        const size_t window = size_t{c->quantum} * kPapMaxData;
        if (c->out.size() < window && !((eof || flush) && !c->out.empty()) && !(eof && !c->outEof))
            return 0;
        auto request = awaitSendData(*c);
        if (!request) return -1;
        auto& [datagram, treq] = *request;
        // The server's bitmap says how many packets it takes now, at most its quantum.
        size_t packets = 0;
        while (packets < 8 && (treq.bitmapOrSeq & (1u << packets))) ++packets;
        // A bitmap with bit 0 clear still gets one packet.
        packets = std::max<size_t>(packets, 1);
        const size_t take = std::min(c->out.size(), packets * kPapMaxData);
        const bool last = eof && take == c->out.size();
        std::vector<AtpPacket> responses;
        // The loop always runs at least once, so an EOF with nothing buffered still sends one
        // empty data packet.
        for (size_t pos = 0; pos < take || responses.empty(); pos += kPapMaxData) {
            AtpPacket p;
            p.user = {c->connId, kPapData, 0, 0};
            const size_t n = std::min(kPapMaxData, take - pos);
            p.data.assign(c->out.begin() + static_cast<ptrdiff_t>(pos),
                          c->out.begin() + static_cast<ptrdiff_t>(pos + n));
            responses.push_back(std::move(p));
        }
        // A nonzero user[2] marks the end of the stream, as papRead reads it.
        if (last) responses.back().user[2] = 1;
        respond(c->socket, datagram, treq, std::move(responses));
        c->out.erase(c->out.begin(), c->out.begin() + static_cast<ptrdiff_t>(take));
        // The next SendData from the server should carry the following sequence number.
        c->expectSeq = nextSeq(be16(&treq.user[2]));
        if (last) {
            // The stream's end must arrive before the caller closes: wait for its release
            // (retransmitted requests are answered meanwhile).
            c->outEof = true;
            if (treq.xo)
                awaitRelease({c->socket, datagram.src, treq.tid},
                             link_->now() + timing_.releaseWait);
            return 0;
        }
    }
}

// Hands out buffered bytes first. Only when none are buffered and no EOF has been seen does it
// send one XO SendData asking for up to 8 packets. Returns 0 once the EOF has been seen and
// everything has been handed out.
int Node::papRead(int id, uint8_t* buffer, size_t length) {
    std::lock_guard lock(mutex_);
    Conn* c = conn(id);
    if (!c) return -1;
    if (c->in.empty() && !c->inEof) {
        if (c->closedByServer) return -1;
        c->readSeq = nextSeq(c->readSeq);
        // Retries span about the connection timeout; the defaults give 120000 / 2000 = 60 retries,
        // 61 transmissions in all.
        const auto retries = static_cast<int>(timing_.papConnectionTimeout / timing_.papInterval);
        AtpRequest r{c->server,
                     c->socket,
                     {c->connId, kPapSendData, static_cast<uint8_t>(c->readSeq >> 8),
                      static_cast<uint8_t>(c->readSeq)},
                     {},
                     static_cast<uint8_t>((1u << kOurQuantum) - 1),
                     true,
                     timing_.papInterval,
                     retries};
        const auto responses = transact(r);
        if (!responses) return -1;
        for (const auto& p : *responses) {
            if (p.user[1] != kPapData) continue;
            c->in.insert(c->in.end(), p.data.begin(), p.data.end());
            if (p.user[2] != 0) c->inEof = true;
        }
    }
    const size_t n = std::min(length, c->in.size());
    std::copy_n(c->in.begin(), n, buffer);
    c->in.erase(c->in.begin(), c->in.begin() + static_cast<ptrdiff_t>(n));
    return static_cast<int>(n);
}

// Sends CloseConn unless the server closed first. The socket and the connection are released
// either way, and the call returns -1 when no proper reply came.
int Node::papClose(int id) {
    std::lock_guard lock(mutex_);
    Conn* c = conn(id);
    if (!c) return -1;
    int status = 0;
    if (!c->closedByServer) {
        AtpRequest r{c->server, c->socket,           {c->connId, kPapCloseConn, 0, 0}, {}, 1,
                     true,      timing_.papInterval, timing_.papCloseRetries};
        const auto responses = transact(r);
        status =
            responses && !responses->empty() && responses->front().user[1] == kPapCloseConnReply
                ? 0
                : -1;
    }
    closeSocket(c->socket);
    conns_.erase(id);
    return status;
}

// A non-XO SendStatus on a temporary socket, so no connection is needed.
std::optional<std::string> Node::papStatus(const Address& server) {
    std::lock_guard lock(mutex_);
    const uint8_t socket = openSocket();
    if (socket == 0) return std::nullopt;
    AtpRequest r{server, socket, {0, kPapSendStatus, 0, 0}, {},
                 1,      false,  timing_.papInterval,       timing_.papOpenRetries};
    const auto responses = transact(r);
    closeSocket(socket);
    if (!responses || responses->empty() || responses->front().user[1] != kPapStatus)
        return std::nullopt;
    return parsePapStatus(responses->front().data);
}

}  // namespace qor::appletalk
