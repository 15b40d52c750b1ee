// Byte layouts of the LocalTalk link and the AppleTalk protocols above it (LLAP, DDP, RTMP, ATP,
// NBP, ZIP, PAP): builders and bounded parsers shared by the client stack and the simulator.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qor::appletalk {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// LLAP frame types.
constexpr uint8_t kLlapDdpShort = 0x01;
constexpr uint8_t kLlapDdpLong = 0x02;
constexpr uint8_t kLlapEnq = 0x81;
constexpr uint8_t kLlapAck = 0x82;
constexpr uint8_t kBroadcastNode = 0xFF;

// DDP protocol types and the well-known sockets.
constexpr uint8_t kDdpRtmpData = 1;
constexpr uint8_t kDdpNbp = 2;
constexpr uint8_t kDdpAtp = 3;
constexpr uint8_t kDdpRtmpRequest = 5;
constexpr uint8_t kSocketRtmp = 1;
constexpr uint8_t kSocketNbp = 2;
constexpr uint8_t kSocketZip = 6;

constexpr size_t kDdpShortHeader = 5;
constexpr size_t kDdpLongHeader = 13;
constexpr size_t kDdpMaxData = 586;
constexpr size_t kAtpHeader = 8;
constexpr size_t kAtpMaxData = kDdpMaxData - kAtpHeader;  // 578
constexpr size_t kLlapHeader = 3;
constexpr size_t kLlapMaxFrame = kLlapHeader + kDdpLongHeader + kDdpMaxData;

struct LlapFrame {
    uint8_t dst = 0;
    uint8_t src = 0;
    uint8_t type = 0;
    ByteView payload;
};

std::optional<LlapFrame> parseLlap(ByteView frame);
Bytes makeLlap(uint8_t dst, uint8_t src, uint8_t type, ByteView payload = {});

struct Address {
    uint16_t net = 0;
    uint8_t node = 0;
    uint8_t socket = 0;
    auto operator<=>(const Address&) const = default;
};

struct Datagram {
    Address dst;
    Address src;
    uint8_t type = 0;
    uint8_t hops = 0;
    bool longHeader = false;
    Bytes data;
};

// The DDP checksum over the long header from the destination network on, and the data.
uint16_t ddpChecksum(ByteView bytesFromDstNet);

// Reads the datagram an LLAP frame carries. A short header takes its nodes from the LLAP header
// and its networks from `localNet`. Lengths must agree with what arrived, and a long header's
// non-zero checksum must be right; anything else gives none.
std::optional<Datagram> parseDdp(const LlapFrame& frame, uint16_t localNet);

// The LLAP frame of a datagram: short header when `shortForm`, else long header with checksum.
// `llapDst` and `llapSrc` are the link nodes the frame travels between.
Bytes makeDdpFrame(const Datagram& d, bool shortForm, uint8_t llapDst, uint8_t llapSrc);

// RTMP: the sender's network and node at the head of a response or data packet.
struct RtmpHead {
    uint16_t net = 0;
    uint8_t node = 0;
};
std::optional<RtmpHead> parseRtmpHead(ByteView data);
Bytes makeRtmpData(uint16_t net, uint8_t node,
                   const std::vector<std::pair<uint16_t, uint8_t>>& routes);

// ATP
constexpr uint8_t kAtpTReq = 1;
constexpr uint8_t kAtpTResp = 2;
constexpr uint8_t kAtpTRel = 3;

struct AtpPacket {
    uint8_t function = 0;
    bool xo = false;
    bool eom = false;
    bool sts = false;
    uint8_t trelTimeout = 0;
    uint8_t bitmapOrSeq = 0;
    uint16_t tid = 0;
    std::array<uint8_t, 4> user{};
    Bytes data;
};
std::optional<AtpPacket> parseAtp(ByteView data);
Bytes makeAtp(const AtpPacket& p);

// NBP
constexpr uint8_t kNbpBrRq = 1;
constexpr uint8_t kNbpLkUp = 2;
constexpr uint8_t kNbpLkUpReply = 3;
constexpr size_t kNbpMaxName = 32;

struct NbpTuple {
    Address address;
    uint8_t enumerator = 0;
    std::string object;
    std::string type;
    std::string zone;
};
struct NbpPacket {
    uint8_t function = 0;
    uint8_t id = 0;
    std::vector<NbpTuple> tuples;
};
std::optional<NbpPacket> parseNbp(ByteView data);
// Names longer than 32 bytes are cut; at most 15 tuples fit the count field.
Bytes makeNbp(const NbpPacket& p);
size_t nbpTupleSize(const NbpTuple& t);
// NBP name matching: "=" matches anything, one "≈" (0xC5) stands for any run of characters,
// letters compare without regard to case.
bool nbpMatches(std::string_view pattern, std::string_view name);

// Pascal strings (a length byte and that many bytes), as ZIP and NBP carry them.
void appendPascal(Bytes& out, std::string_view text, size_t maxLength = 255);
// Reads `count` names one after the other; none when one runs past the end.
std::optional<std::vector<std::string>> parseNames(ByteView data, size_t count);

// ZIP over ATP: the function in the first user byte of a request.
constexpr uint8_t kZipGetMyZone = 7;
constexpr uint8_t kZipGetZoneList = 8;
constexpr uint8_t kZipGetLocalZones = 9;

// PAP: connection id and function in the first two user bytes of every ATP packet.
constexpr uint8_t kPapOpenConn = 1;
constexpr uint8_t kPapOpenConnReply = 2;
constexpr uint8_t kPapSendData = 3;
constexpr uint8_t kPapData = 4;
constexpr uint8_t kPapTickle = 5;
constexpr uint8_t kPapCloseConn = 6;
constexpr uint8_t kPapCloseConnReply = 7;
constexpr uint8_t kPapSendStatus = 8;
constexpr uint8_t kPapStatus = 9;
constexpr size_t kPapMaxData = 512;
constexpr uint16_t kPapBusy = 0xFFFF;

struct PapOpenReply {
    uint8_t socket = 0;
    uint8_t quantum = 0;
    uint16_t result = 0;
    std::string status;
};
std::optional<PapOpenReply> parsePapOpenReply(ByteView data);
Bytes makePapOpenReply(const PapOpenReply& r);
// The status text of a Status reply (four unused bytes, then a Pascal string).
std::optional<std::string> parsePapStatus(ByteView data);

inline uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline void putBe16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

}  // namespace qor::appletalk
