// The simulated router and print servers, answering the real AppleTalk wire formats.
#include "Simulator.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace qor::atsim {

using namespace appletalk;

namespace {

// The router answers ENQs and receives routed datagrams on this node, and every frame forwarded
// from a network behind it carries this node as its LLAP source.
constexpr uint8_t kRouterNode = 254;
// Printers take nodes from 128 onward in the order they are added; addPrinter wraps after 120 of
// them, so they span 128 to 247.
constexpr uint8_t kFirstPrinterNode = 128;
constexpr uint8_t kServerSocket = 129;       // "Quorvan Print Server"
constexpr uint8_t kLaserWriterSocket = 130;  // "LaserWriter"
// Connection sockets are handed out from 140 up to 250 and then wrap back to 140 in
// openConnection.
constexpr uint8_t kFirstConnSocket = 140;
// A pending SendData is sent again every 2000 ms; after 60 sends (about 120000 ms) tick gives up
// and finishes the job.
constexpr int64_t kRetryInterval = 2000;
constexpr int kRetryLimit = 60;
// A tickle goes to the workstation every 60 s, and a connection that has heard nothing from it for
// 120 s is finished by tick.
constexpr int64_t kTicklePeriod = 60000;
constexpr int64_t kConnectionTimeout = 120000;
// The router broadcasts RTMP data every 10 s; cached exactly-once responses are kept for 30 s
// before tick drops them.
constexpr int64_t kRtmpPeriod = 10000;
constexpr int64_t kXoKeep = 30000;
const std::string kServerType = "Quorvan Print Server";
const std::string kLaserWriterType = "LaserWriter";
// Compared against the whole job in toPrinter; only an exact match gets the built product-name
// reply.
const Bytes kProductNameQuestion = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};

// PAP sequence numbers skip zero: 0xFFFF is followed by 1, and the first call from 0 gives 1.
uint16_t nextSeq(uint16_t s) {
    return s == 0xFFFF ? 1 : static_cast<uint16_t>(s + 1);
}

}  // namespace

// One open PAP connection on a printer: the data coming in from the workstation, the printer's own
// SendData transaction, and the reply going back.
struct Simulator::Connection {
    // `socket` is the printer-side socket from Printer::nextSocket; `connId` is the workstation's
    // id from OpenConn, and every packet's user[0] must equal it.
    uint8_t socket = 0;
    uint8_t connId = 0;
    Address client;  // the workstation's responding socket
    std::string type;
    // Received parts are appended here in sequence order once each transaction completes; `eof` is
    // set when a transaction with the EOF flag completes.
    Bytes job;
    bool eof = false;
    // Our SendData to the workstation.
    bool pending = false;
    // `seq` goes into SendData user bytes 2–3; `tid` is the ATP transaction; `wanted` holds one
    // bit per response still missing; `parts` stores responses by sequence number.
    uint16_t seq = 0;
    uint16_t tid = 0;
    uint8_t wanted = 0;
    std::array<Bytes, 8> parts;
    // Set when any response in the current transaction carried a nonzero EOF byte.
    bool partEof = false;
    // `tries` counts sends of the current SendData; `retryAt` is kNever when nothing is pending.
    int tries = 0;
    int64_t retryAt = kNever;
    // The workstation's SendData to us, held until there is something to answer.
    std::optional<std::pair<Datagram, AtpPacket>> heldRead;
    // The answer for the workstation; `replySent` is how much of it earlier SendData answers
    // already carried, so each answer continues where the last stopped.
    Bytes reply;
    size_t replySent = 0;
    // Refreshed by every packet for this connection; tick finishes the connection
    // kConnectionTimeout after it.
    int64_t lastHeard = 0;
    int64_t nextTickle = kNever;
};

// A simulated print server: its configuration, its address, and at most one connection.
struct Simulator::Printer {
    PrinterConfig config;
    uint16_t net = 0;
    uint8_t node = 0;
    // Null while idle; openConnection answers busy while it is set.
    std::unique_ptr<Connection> conn;
    uint8_t nextSocket = kFirstConnSocket;
};

// The generator is seeded from the configuration, so the same seed and the same order of frames
// give the same drops and duplicates.
Simulator::Simulator(Config config) : config_(std::move(config)), rng_(config_.seed) {}

Simulator::~Simulator() {
    if (network_) network_->removePeer(this);
}

// The network's clock becomes the simulator's clock, and its peer handle becomes the output.
void Simulator::attach(MemoryNetwork& network) {
    network_ = &network;
    setOutput(network.addPeer(this), [&network] { return network.now(); });
}

// Resetting nextRtmp_ to the current time makes the first tick with a router broadcast RTMP data
// at once.
void Simulator::setOutput(std::function<void(ByteView)> transmit, std::function<int64_t()> clock) {
    std::lock_guard lock(mutex_);
    transmit_ = std::move(transmit);
    clock_ = std::move(clock);
    nextRtmp_ = now();
}

int64_t Simulator::now() const {
    // Without a clock the time stays 0.
    return clock_ ? clock_() : 0;
}

void Simulator::addPrinter(PrinterConfig config) {
    std::lock_guard lock(mutex_);
    auto p = std::make_unique<Printer>();
    // The network is worked out from the zone before the configuration is moved into the printer.
    p->net = netOf(config.zone);
    // Example: the 121st printer added gets node 128 again, the same node as the first.
    p->node = static_cast<uint8_t>(kFirstPrinterNode + printers_.size() % 120);
    p->config = std::move(config);
    printers_.push_back(std::move(p));
}

// Applies to every printer with that name. Switching one off drops its connection without
// recording a Job.
void Simulator::setState(const std::string& name, PrinterState state, int busyOpens) {
    std::lock_guard lock(mutex_);
    for (auto& p : printers_)
        if (p->config.name == name) {
            p->config.state = state;
            p->config.busyOpens = busyOpens;
            if (state == PrinterState::Off) p->conn.reset();  // power off loses the job
        }
}

std::vector<Job> Simulator::jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_;
}

std::vector<std::string> Simulator::allZones() const {
    std::vector<std::string> zones{config_.localZone};
    zones.insert(zones.end(), config_.remoteZones.begin(), config_.remoteZones.end());
    return zones;
}

// Remote zone i lives on net localNet+1+i; an unknown or empty zone gives localNet. Example:
// localNet 1, remoteZones {"A","B"}: "B" is on net 3.
uint16_t Simulator::netOf(const std::string& zone) const {
    for (size_t i = 0; i < config_.remoteZones.size(); ++i)
        if (config_.remoteZones[i] == zone) return static_cast<uint16_t>(config_.localNet + 1 + i);
    return config_.localNet;
}

bool Simulator::remote(const Printer& p) const {
    return p.net != config_.localNet;
}

// Linear search; the first printer at that address wins.
Simulator::Printer* Simulator::printerAt(uint16_t net, uint8_t node) {
    for (auto& p : printers_)
        if (p->net == net && p->node == node) return p.get();
    return nullptr;
}

// Frames both ways pass through here and through `put`, where the seeded losses happen.
void Simulator::receive(ByteView frame) {
    std::lock_guard lock(mutex_);
    // LLAP control frames (types from kLlapEnq up) are never dropped or duplicated; only data
    // frames are.
    const bool control = frame.size() >= 3 && frame[2] >= kLlapEnq;
    std::uniform_real_distribution<double> chance(0, 1);
    if (!control && config_.drop > 0 && chance(rng_) < config_.drop) return;
    process(frame);
    // A duplicate is processed a second time right away, as though the frame had arrived twice.
    if (!control && config_.duplicate > 0 && chance(rng_) < config_.duplicate) process(frame);
}

void Simulator::put(ByteView frame) {
    // With no output set, frames are discarded.
    if (!transmit_) return;
    // While a delayed lookup reply is being built, the frame is queued as it is; drop and
    // duplicate are applied later, when tick puts it again with holdUntil_ empty.
    if (holdUntil_) {
        heldReplies_.emplace_back(*holdUntil_, Bytes(frame.begin(), frame.end()));
        return;
    }
    const bool control = frame.size() >= 3 && frame[2] >= kLlapEnq;
    std::uniform_real_distribution<double> chance(0, 1);
    if (!control && config_.drop > 0 && chance(rng_) < config_.drop) return;
    transmit_(frame);
    if (!control && config_.duplicate > 0 && chance(rng_) < config_.duplicate) transmit_(frame);
}

void Simulator::emit(const Datagram& d, bool fromRemote, uint8_t llapSrc) {
    // Frames from printers behind the router appear to come from the router's node with one hop;
    // local printers send from their own node.
    if (fromRemote) {
        // Forwarded by the router: long header, one hop.
        Datagram routed = d;
        routed.hops = 1;
        put(makeDdpFrame(routed, false, d.dst.node, kRouterNode));
    } else {
        put(makeDdpFrame(d, true, d.dst.node, llapSrc));
    }
}

void Simulator::process(ByteView bytes) {
    const auto llap = parseLlap(bytes);
    if (!llap) return;
    // An ENQ for the router's node (when a router is configured) or for a local printer that is
    // not Off gets an ACK, so no one else can take that node. An Off printer stays silent.
    if (llap->type == kLlapEnq) {
        // Defend the addresses we hold on the segment.
        const bool ours =
            (config_.router && llap->dst == kRouterNode) ||
            std::any_of(printers_.begin(), printers_.end(), [&](const auto& p) {
                return !remote(*p) && p->node == llap->dst && p->config.state != PrinterState::Off;
            });
        if (ours) put(makeLlap(llap->dst, llap->dst, kLlapAck));
        return;
    }
    auto d = parseDdp(*llap, config_.localNet);
    if (!d) return;
    // A long-header datagram for a network other than this one (0 counts as this one) is handled
    // only when the router is enabled and the frame is addressed to its node. It then goes
    // straight to the printer at that net and node, and there is never a broadcast on remote nets.
    if (d->longHeader && d->dst.net != 0 && d->dst.net != config_.localNet) {
        // For a network behind the router.
        if (!config_.router || llap->dst != kRouterNode) return;
        if (Printer* p = printerAt(d->dst.net, d->dst.node)) toPrinter(*p, *d);
        return;
    }
    // A broadcast reaches the router and every local printer; a directed frame reaches only the
    // matching node.
    if (config_.router && (llap->dst == kRouterNode || llap->dst == kBroadcastNode)) toRouter(*d);
    for (auto& p : printers_)
        if (!remote(*p) && (llap->dst == p->node || llap->dst == kBroadcastNode)) toPrinter(*p, *d);
}

void Simulator::toRouter(const Datagram& d) {
    const Address router{config_.localNet, kRouterNode, 0};
    // The requester gets the same table that tick broadcasts.
    if (d.type == kDdpRtmpRequest && d.dst.socket == kSocketRtmp) {
        // Answered with the routing table, as the periodic broadcast carries it.
        Datagram reply;
        reply.dst = d.src;
        reply.src = {router.net, router.node, kSocketRtmp};
        reply.type = kDdpRtmpData;
        reply.data = rtmpData();
        emit(reply, false, kRouterNode);
        return;
    }
    if (d.type == kDdpNbp && d.dst.socket == kSocketNbp) {
        auto request = parseNbp(d.data);
        // Only BrRq with exactly one tuple is handled; anything else is ignored.
        if (!request || request->function != kNbpBrRq || request->tuples.size() != 1) return;
        const std::string zone = request->tuples[0].zone;
        // On this segment the request goes out as a broadcast lookup; printers behind the router
        // get it from their own routers.
        appletalk::NbpPacket lkup = *request;
        lkup.function = kNbpLkUp;
        // The lookup counts as local when the zone is "*", empty, or matches the local zone; only
        // then does a LkUp broadcast go out on the segment.
        const bool here = zone == "*" || zone.empty() || nbpMatches(zone, config_.localZone);
        if (here) {
            Datagram broadcast;
            broadcast.dst = {config_.localNet, kBroadcastNode, kSocketNbp};
            broadcast.src = {router.net, router.node, kSocketNbp};
            broadcast.type = kDdpNbp;
            broadcast.data = makeNbp(lkup);
            emit(broadcast, false, kRouterNode);
        }
        // The simulated printers in the target zone, local or remote, also get the lookup
        // directly; in the local case the zone becomes the local zone's name.
        lookup(lkup, here ? config_.localZone : zone);
        return;
    }
    // ZIP is taken only as an ATP TReq to the router's own node.
    if (d.type == kDdpAtp && d.dst.socket == kSocketZip && d.dst.node == kRouterNode) {
        if (auto req = parseAtp(d.data); req && req->function == kAtpTReq) routerZip(d, *req);
    }
}

void Simulator::routerZip(const Datagram& d, const AtpPacket& req) {
    AtpPacket resp;
    std::vector<std::string> names;
    // Both of these return just the local zone, flagged as the last (user[0] = 1).
    if (req.user[0] == kZipGetMyZone || req.user[0] == kZipGetLocalZones) {
        names = {config_.localZone};
        resp.user[0] = 1;
    } else if (req.user[0] == kZipGetZoneList) {
        // Failure injection: once zonePagesBeforeFailure pages have been answered, later
        // GetZoneList requests get no reply. -1 turns this off. The count covers all requesters
        // and never resets.
        if (config_.zonePagesBeforeFailure >= 0 &&
            zonePagesAnswered_ >= config_.zonePagesBeforeFailure)
            return;
        ++zonePagesAnswered_;
        const auto zones = allZones();
        // The start index is big-endian in user[2..3], counted from 1, and 0 is treated as 1.
        // Names are packed as Pascal strings of 1+length bytes, each length capped at kNbpMaxName,
        // until kAtpMaxData would be exceeded. Example: three 10-character zones from index 1 use
        // 33 bytes, all fit, the index reaches 3, and the page is flagged last.
        size_t index = std::max<size_t>(be16(&req.user[2]), 1) - 1;
        size_t used = 0;
        for (; index < zones.size(); ++index) {
            const size_t n = 1 + std::min<size_t>(zones[index].size(), kNbpMaxName);
            if (used + n > kAtpMaxData) break;
            used += n;
            names.push_back(zones[index]);
        }
        resp.user[0] = index >= zones.size() ? 1 : 0;
    } else {
        return;
    }
    // The name count, big-endian, goes in user[2..3].
    resp.user[2] = static_cast<uint8_t>(names.size() >> 8);
    resp.user[3] = static_cast<uint8_t>(names.size());
    for (const auto& n : names) appendPascal(resp.data, n, kNbpMaxName);
    resp.function = kAtpTResp;
    resp.eom = true;
    // ZIP replies are not cached, so a repeated TReq is answered afresh.
    resp.tid = req.tid;
    Datagram reply;
    reply.dst = d.src;
    reply.src = {config_.localNet, kRouterNode, kSocketZip};
    reply.type = kDdpAtp;
    reply.data = makeAtp(resp);
    emit(reply, false, kRouterNode);
}

void Simulator::lookup(const appletalk::NbpPacket& request, const std::string& zone) {
    for (auto& p : printers_) {
        // A printer with an empty zone is in the local zone.
        const std::string& pz = p->config.zone.empty() ? config_.localZone : p->config.zone;
        if (nbpMatches(zone, pz)) answerLookup(*p, request.tuples[0], request.id);
    }
}

void Simulator::answerLookup(Printer& p, const appletalk::NbpTuple& asked, uint8_t id) {
    if (p.config.state == PrinterState::Off) return;
    const std::string zone = p.config.zone.empty() ? config_.localZone : p.config.zone;
    // An empty or "*" zone in the question matches any zone.
    if (!asked.zone.empty() && asked.zone != "*" && !nbpMatches(asked.zone, zone)) return;
    appletalk::NbpPacket reply{kNbpLkUpReply, id, {}};
    const std::pair<const std::string*, uint8_t> entities[] = {
        {&kServerType, kServerSocket}, {&kLaserWriterType, kLaserWriterSocket}};
    // The enumerator is counted before the filter, so the server type is always enumerator 1 and
    // LaserWriter is always 2, even when only one of them matches.
    uint8_t enumerator = 0;
    for (const auto& [type, socket] : entities) {
        ++enumerator;
        if (!nbpMatches(asked.object, p.config.name) || !nbpMatches(asked.type, *type)) continue;
        reply.tuples.push_back({{p.net, p.node, socket}, enumerator, p.config.name, *type, zone});
    }
    if (reply.tuples.empty()) return;
    Datagram d;
    // The reply goes to the address in the question's tuple, not to the datagram's source.
    d.dst = asked.address;
    d.src = {p.net, p.node, kSocketNbp};
    d.type = kDdpNbp;
    d.data = makeNbp(reply);
    // With a delay set, holdUntil_ makes put queue the reply in heldReplies_ until it is due; it
    // is cleared straight after so no other frame is held.
    if (config_.lookupReplyDelay > 0) holdUntil_ = now() + config_.lookupReplyDelay;
    emit(d, remote(p), p.node);
    holdUntil_.reset();
}

void Simulator::sendTo(Printer& p, const Address& dst, uint8_t fromSocket,
                       const AtpPacket& packet) {
    Datagram d;
    d.dst = dst;
    d.src = {p.net, p.node, fromSocket};
    d.type = kDdpAtp;
    d.data = makeAtp(packet);
    emit(d, remote(p), p.node);
}

// Builds one TResp per response with sequence number i and EOM on the last. All of them are
// cached, but only those whose bit is set in the TReq bitmap are sent. Example: bitmap 0x01 with
// three responses sends the first and caches all three. The cache is filled only for XO requests.
// Its key is the responder's address, the requester and the tid, so a later entry with the same
// key replaces the earlier one.
void Simulator::respond(const Address& from, const Datagram& request, const AtpPacket& treq,
                        std::vector<AtpPacket> responses) {
    Printer* p = printerAt(from.net, from.node);
    if (!p) return;
    Cached cached{{}, now() + kXoKeep};
    for (size_t i = 0; i < responses.size(); ++i) {
        AtpPacket& r = responses[i];
        r.function = kAtpTResp;
        r.tid = treq.tid;
        r.bitmapOrSeq = static_cast<uint8_t>(i);
        r.eom = i + 1 == responses.size();
        Datagram d;
        d.dst = request.src;
        d.src = from;
        d.type = kDdpAtp;
        d.data = makeAtp(r);
        cached.frames.push_back(d.data);
        if (treq.bitmapOrSeq & (1u << i)) emit(d, remote(*p), p->node);
    }
    if (treq.xo)
        cache_[{from.net, from.node, from.socket, request.src, treq.tid}] = std::move(cached);
}

// For a repeated XO TReq, replays the cached frames that the new bitmap selects. It returns true
// whenever an entry exists, even if nothing is sent, so the request is never acted on twice.
bool Simulator::resent(const Address& at, const Datagram& d, const AtpPacket& p) {
    const auto it = cache_.find({at.net, at.node, at.socket, d.src, p.tid});
    if (it == cache_.end()) return false;
    Printer* printer = printerAt(at.net, at.node);
    for (size_t i = 0; i < it->second.frames.size(); ++i) {
        if (!(p.bitmapOrSeq & (1u << i)) || !printer) continue;
        Datagram again;
        again.dst = d.src;
        again.src = at;
        again.type = kDdpAtp;
        again.data = it->second.frames[i];
        emit(again, remote(*printer), printer->node);
    }
    return true;
}

void Simulator::toPrinter(Printer& p, const Datagram& d) {
    // An Off printer ignores everything, including lookups and packets for an open connection.
    if (p.config.state == PrinterState::Off) return;
    if (d.type == kDdpNbp && d.dst.socket == kSocketNbp) {
        auto request = parseNbp(d.data);
        if (request && request->function == kNbpLkUp && request->tuples.size() == 1)
            answerLookup(p, request->tuples[0], request->id);
        return;
    }
    if (d.type != kDdpAtp) return;
    auto atp = parseAtp(d.data);
    if (!atp) return;
    const Address at{p.net, p.node, d.dst.socket};
    if (atp->function == kAtpTRel) {
        // A release ends the transaction and drops its cached responses.
        cache_.erase({at.net, at.node, at.socket, d.src, atp->tid});
        return;
    }
    if (atp->function == kAtpTReq && atp->xo && resent(at, d, *atp)) return;
    // The PAP function is in ATP user byte 1.
    const uint8_t function = atp->user[1];
    // The two listener sockets take only OpenConn and SendStatus TReqs. The status is four zero
    // bytes and a Pascal string that says busy while a connection is open.
    if (d.dst.socket == kServerSocket || d.dst.socket == kLaserWriterSocket) {
        const std::string& type = d.dst.socket == kServerSocket ? kServerType : kLaserWriterType;
        if (atp->function != kAtpTReq) return;
        if (function == kPapOpenConn) openConnection(p, d, *atp, type);
        if (function == kPapSendStatus) {
            AtpPacket status;
            status.user = {0, kPapStatus, 0, 0};
            status.data = {0, 0, 0, 0};
            appendPascal(status.data, p.conn ? "status: busy; source: AppleTalk" : "status: idle");
            respond(at, d, *atp, {status});
        }
        return;
    }
    Connection* c = p.conn.get();
    // Only packets on the connection's socket that carry its connId are taken.
    if (!c || d.dst.socket != c->socket || atp->user[0] != c->connId) return;
    c->lastHeard = now();
    // Handles a response to the printer's own pending SendData. A repeated sequence number finds
    // its bit already clear and is dropped. A sequence of 8 or more gives bit 0 and is dropped
    // too. EOM also clears every higher bit. Example: wanted 0xFF and EOM at sequence 2 leave
    // wanted 0x03, so only responses 0 and 1 are still awaited.
    if (atp->function == kAtpTResp && c->pending && atp->tid == c->tid) {
        const uint8_t bit = static_cast<uint8_t>(1u << atp->bitmapOrSeq);
        if (!(c->wanted & bit)) return;
        c->wanted &= static_cast<uint8_t>(~bit);
        if (atp->eom) c->wanted &= static_cast<uint8_t>(bit - 1);
        c->parts[atp->bitmapOrSeq] = atp->data;
        if (atp->user[2] != 0) c->partEof = true;
        if (c->wanted != 0) return;
        // Once every response is in, the transaction is released, the parts are appended in
        // sequence order and cleared, and retries stop.
        AtpPacket release;
        release.function = kAtpTRel;
        release.tid = c->tid;
        release.user = {c->connId, 0, 0, 0};
        sendTo(p, c->client, c->socket, release);
        for (auto& part : c->parts) {
            c->job.insert(c->job.end(), part.begin(), part.end());
            part.clear();
        }
        c->pending = false;
        c->retryAt = kNever;
        if (c->partEof) {
            c->eof = true;
            // The reply comes from the respond callback when one is set. Otherwise it is chosen
            // only when the job starts with 0xA5 and has bit 0x10 in byte 3; if not, the reply
            // stays empty.
            if (p.config.respond) {
                c->reply = p.config.respond(c->type, c->job);
            } else if (c->job.size() >= 4 && c->job[0] == 0xA5 && (c->job[3] & 0x10)) {
                if (const auto r = p.config.replies.find(c->job); r != p.config.replies.end()) {
                    c->reply = r->second;
                } else if (c->job == kProductNameQuestion) {
                    // Built as 40 zero bytes with 0xA5 first, then the product name and a zero.
                    // Bytes 1–2 hold the length after the first three bytes, big-endian. Example:
                    // a 12-character product makes 53 bytes, so the length is 50.
                    c->reply.assign(40, 0);
                    c->reply[0] = 0xA5;
                    c->reply.insert(c->reply.end(), p.config.product.begin(),
                                    p.config.product.end());
                    c->reply.push_back(0);
                    c->reply[1] = static_cast<uint8_t>((c->reply.size() - 3) >> 8);
                    c->reply[2] = static_cast<uint8_t>(c->reply.size() - 3);
                } else {
                    c->reply = {0xA5, 0x00, 0x03, 0x00, c->job.size() > 4 ? c->job[4] : uint8_t{0},
                                0x00};
                }
            }
            // A SendData that the workstation has been holding is answered now that the reply
            // exists.
            if (c->heldRead) sendData(p, *c);
        } else {
            askForData(p, *c);
        }
        return;
    }
    if (atp->function != kAtpTReq) return;
    // A SendData replaces any earlier held one. It is answered at once only after EOF; before that
    // it waits for the job to complete.
    if (function == kPapSendData) {
        c->heldRead = std::make_pair(d, *atp);
        if (c->eof) sendData(p, *c);
    } else if (function == kPapCloseConn) {
        AtpPacket reply;
        reply.user = {c->connId, kPapCloseConnReply, 0, 0};
        respond(at, d, *atp, {reply});
        // The close is answered first, then the job is recorded and the connection is freed.
        finish(p, *c);
    }
}

void Simulator::openConnection(Printer& p, const Datagram& d, const AtpPacket& req,
                               const std::string& type) {
    const Address at{p.net, p.node, d.dst.socket};
    AtpPacket reply;
    reply.user = {req.user[0], kPapOpenConnReply, 0, 0};
    // The request counts as busy when the printer is in the Busy state, busy answers are still
    // owed, a connection is already open, or the request has fewer than 4 data bytes. Each busy
    // answer uses up one busyOpens. Example: with busyOpens 2, the third OpenConn succeeds if the
    // state is On.
    const bool busy = p.config.state == PrinterState::Busy || p.config.busyOpens > 0 || p.conn;
    if (busy || req.data.size() < 4) {
        if (p.config.busyOpens > 0) --p.config.busyOpens;
        reply.data = makePapOpenReply({0, 0, kPapBusy, "status: busy"});
        respond(at, d, req, {reply});
        return;
    }
    auto c = std::make_unique<Connection>();
    c->socket = p.nextSocket;
    p.nextSocket = p.nextSocket >= 250 ? kFirstConnSocket : static_cast<uint8_t>(p.nextSocket + 1);
    c->connId = req.user[0];
    // Data goes to the workstation's node, on the socket it named in data byte 0.
    c->client = {d.src.net, d.src.node, req.data[0]};
    c->type = type;
    c->lastHeard = now();
    c->nextTickle = now() + kTicklePeriod;
    reply.data = makePapOpenReply({c->socket, p.config.quantum, 0, "status: idle"});
    respond(at, d, req, {reply});
    // The connection is stored only after the reply is built; the first SendData is then sent by
    // the next tick.
    p.conn = std::move(c);
    askForData(p, *p.conn);
}

void Simulator::askForData(Printer& p, Connection& c) {
    c.seq = nextSeq(c.seq);
    // Each transaction takes a fresh tid from the counter shared by all printers, which wraps as a
    // uint16_t.
    c.tid = nextTid_++;
    c.pending = true;
    c.partEof = false;
    // One bit per allowed response, with the quantum clamped to 1–8: quantum 8 gives 0xFF, 3 gives
    // 0x07, and 0 gives 0x01.
    c.wanted = static_cast<uint8_t>((1u << std::clamp<uint8_t>(p.config.quantum, 1, 8)) - 1);
    c.tries = 0;
    c.retryAt = now();  // sent by the next tick
}

// Answers the workstation's held SendData with as much of the reply as its bitmap takes.
void Simulator::sendData(Printer& p, Connection& c) {
    // The held request is copied out before reset clears it.
    auto [d, req] = *c.heldRead;
    c.heldRead.reset();
    std::vector<AtpPacket> packets;
    // One packet for each set bit, counting from bit 0 and stopping at the first clear bit or when
    // the reply runs out. Each packet carries at most kPapMaxData bytes from replySent onward.
    for (size_t i = 0; i < 8 && (req.bitmapOrSeq & (1u << i)); ++i) {
        AtpPacket r;
        r.user = {c.connId, kPapData, 0, 0};
        const size_t n = std::min(kPapMaxData, c.reply.size() - c.replySent);
        r.data.assign(c.reply.begin() + static_cast<ptrdiff_t>(c.replySent),
                      c.reply.begin() + static_cast<ptrdiff_t>(c.replySent + n));
        c.replySent += n;
        packets.push_back(std::move(r));
        if (c.replySent == c.reply.size()) break;
    }
    // With nothing left to send, one empty packet still answers the request.
    if (packets.empty()) packets.emplace_back();
    // The last packet is flagged EOF once the whole reply has gone out. Example: a reply one and a
    // half packets long with bitmap 0x0F goes as two packets, the second flagged.
    if (c.replySent == c.reply.size()) packets.back().user[2] = 1;
    respond({p.net, p.node, c.socket}, d, req, std::move(packets));
}

// Records the job, complete only if EOF arrived, and destroys the connection, so the caller must
// not use `c` afterward.
void Simulator::finish(Printer& p, Connection& c) {
    Job job{p.config.name, c.type, std::move(c.job), c.eof};
    if (!config_.jobFolder.empty()) {
        char name[32];
        // Files are numbered from the job count before this one is added: the first job is
        // 0001.job.
        std::snprintf(name, sizeof name, "%04zu.job", jobs_.size() + 1);
        std::ofstream(config_.jobFolder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(job.data.data()),
                   static_cast<std::streamsize>(job.data.size()));
        // Each finished job appends one tab-separated line: file name, printer, type, size, and
        // complete or incomplete.
        std::ofstream(config_.jobFolder / "jobs.log", std::ios::app)
            << name << '\t' << job.printer << '\t' << job.type << '\t' << job.data.size() << '\t'
            << (job.complete ? "complete" : "incomplete") << '\n';
    }
    jobs_.push_back(std::move(job));
    p.conn.reset();
}

Bytes Simulator::rtmpData() const {
    // The local net is at distance 0, and each remote zone's net is one hop away.
    std::vector<std::pair<uint16_t, uint8_t>> routes{{config_.localNet, 0}};
    for (size_t i = 0; i < config_.remoteZones.size(); ++i)
        routes.emplace_back(static_cast<uint16_t>(config_.localNet + 1 + i), 1);
    return makeRtmpData(config_.localNet, kRouterNode, routes);
}

// Returns the earliest of the RTMP time (only with a router and an output), each held reply, and
// each connection's retry, tickle and timeout; kNever when there is nothing to wait for.
int64_t Simulator::nextTimer() const {
    std::lock_guard lock(mutex_);
    int64_t next = config_.router && transmit_ ? nextRtmp_ : kNever;
    for (const auto& held : heldReplies_) next = std::min(next, held.first);
    for (const auto& p : printers_) {
        if (!p->conn) continue;
        next = std::min(
            {next, p->conn->retryAt, p->conn->nextTickle, p->conn->lastHeard + kConnectionTimeout});
    }
    return next;
}

void Simulator::tick(int64_t t) {
    std::lock_guard lock(mutex_);
    // Cached responses whose time has come are dropped, after which a repeated XO request is
    // treated as new.
    std::erase_if(cache_, [t](const auto& e) { return e.second.expires <= t; });
    // Due lookup replies go out in the order they were made.
    std::vector<Bytes> due;
    // erase_if keeps the order of the replies left behind, and due ones are collected in the order
    // they were queued.
    std::erase_if(heldReplies_, [&](auto& held) {
        if (held.first > t) return false;
        due.push_back(std::move(held.second));
        return true;
    });
    // holdUntil_ is empty here, so these frames go through drop and duplicate normally.
    for (const Bytes& frame : due) put(frame);
    if (config_.router && transmit_ && t >= nextRtmp_) {
        nextRtmp_ = t + kRtmpPeriod;
        Datagram rtmp;
        rtmp.dst = {config_.localNet, kBroadcastNode, kSocketRtmp};
        rtmp.src = {config_.localNet, kRouterNode, kSocketRtmp};
        rtmp.type = kDdpRtmpData;
        rtmp.data = rtmpData();
        emit(rtmp, false, kRouterNode);
    }
    for (auto& p : printers_) {
        Connection* c = p->conn.get();
        if (!c) continue;
        // A silent workstation ends the connection and its job is recorded; `continue` follows
        // because the connection no longer exists.
        if (t - c->lastHeard >= kConnectionTimeout) {
            finish(*p, *c);
            continue;
        }
        if (t >= c->nextTickle) {
            AtpPacket tickle;
            tickle.function = kAtpTReq;
            // Tickles take a fresh tid and are never tracked or retried.
            tickle.tid = nextTid_++;
            tickle.user = {c->connId, kPapTickle, 0, 0};
            sendTo(*p, c->client, c->socket, tickle);
            c->nextTickle = t + kTicklePeriod;
        }
        if (c->pending && t >= c->retryAt) {
            // tries is incremented before sending, so the first send counts as 1 and the 61st
            // attempt finishes the job instead.
            if (++c->tries > kRetryLimit) {
                finish(*p, *c);
                continue;
            }
            AtpPacket req;
            req.function = kAtpTReq;
            req.xo = true;
            // The same tid and only the still-missing bits are sent, so the workstation sees a
            // retransmission of the same transaction. The sequence goes in user[2..3], big-endian.
            req.bitmapOrSeq = c->wanted;
            req.tid = c->tid;
            req.user = {c->connId, kPapSendData, static_cast<uint8_t>(c->seq >> 8),
                        static_cast<uint8_t>(c->seq)};
            sendTo(*p, c->client, c->socket, req);
            c->retryAt = t + kRetryInterval;
        }
    }
}

PcapWriter::PcapWriter(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "wb")) {
    // If the file cannot be opened, file_ stays null, ok() reports false and write does nothing.
    if (!file_) return;
    // Global header, little-endian: magic, version 2.4, zone, accuracy, snap length, link type.
    const uint32_t header[6] = {0xA1B2C3D4, 0x00040002, 0, 0, 65535, 114};
    std::fwrite(header, sizeof header, 1, file_);
}

PcapWriter::~PcapWriter() {
    if (file_) std::fclose(file_);
}

void PcapWriter::write(ByteView frame, int64_t ms) {
    if (!file_) return;
    // Milliseconds are split into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs. The
    // captured and original lengths are both the frame size.
    const uint32_t record[4] = {
        static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>(ms % 1000 * 1000),
        static_cast<uint32_t>(frame.size()), static_cast<uint32_t>(frame.size())};
    std::fwrite(record, sizeof record, 1, file_);
    std::fwrite(frame.data(), 1, frame.size(), file_);
    // Flushed after every record, so the capture can be read while the simulator is running.
    std::fflush(file_);
}

}  // namespace qor::atsim
