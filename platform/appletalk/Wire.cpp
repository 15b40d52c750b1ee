// Builders and bounded parsers of the LLAP, DDP, RTMP, ATP, NBP, ZIP and PAP byte layouts.
#include "Wire.h"

#include <algorithm>

namespace qor::appletalk {

// A frame must be 3 to kLlapMaxFrame (602) bytes long. The returned payload is a view into `frame`
// and stays valid only while that storage lives.
std::optional<LlapFrame> parseLlap(ByteView frame) {
    if (frame.size() < kLlapHeader || frame.size() > kLlapMaxFrame) return std::nullopt;
    return LlapFrame{frame[0], frame[1], frame[2], frame.subspan(kLlapHeader)};
}

// Copies the payload after the 3-byte header and checks no length.
Bytes makeLlap(uint8_t dst, uint8_t src, uint8_t type, ByteView payload) {
    Bytes out(kLlapHeader + payload.size());
    out[0] = dst;
    out[1] = src;
    out[2] = type;
    std::copy(payload.begin(), payload.end(), out.begin() + kLlapHeader);
    return out;
}

// Adds each byte to a 16-bit sum, then rotates the sum left by one bit; for the single byte 0x01,
// 1 rotates to 2. A result of 0 is sent as 0xFFFF because a 0 checksum means none was computed,
// and parseDdp then skips the check.
uint16_t ddpChecksum(ByteView bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) {
        sum = (sum + b) & 0xFFFF;
        sum = ((sum << 1) | (sum >> 15)) & 0xFFFF;
    }
    return sum == 0 ? 0xFFFF : static_cast<uint16_t>(sum);
}

// Bytes past the header's length field are ignored as link padding, while a length beyond the
// bytes received gives none.
std::optional<Datagram> parseDdp(const LlapFrame& frame, uint16_t localNet) {
    const ByteView p = frame.payload;
    Datagram d;
    if (frame.type == kLlapDdpShort) {
        if (p.size() < kDdpShortHeader) return std::nullopt;
        // The length is the low 10 bits of the first two bytes. For example, 00 0A gives 10: a
        // 5-byte header and 5 bytes of data.
        const size_t length = be16(p.data()) & 0x3FF;
        if (length < kDdpShortHeader || length > p.size() || length > kDdpShortHeader + kDdpMaxData)
            return std::nullopt;
        d.dst = {localNet, frame.dst, p[2]};
        d.src = {localNet, frame.src, p[3]};
        d.type = p[4];
        d.data.assign(p.begin() + kDdpShortHeader, p.begin() + static_cast<ptrdiff_t>(length));
        return d;
    }
    if (frame.type != kLlapDdpLong || p.size() < kDdpLongHeader) return std::nullopt;
    const size_t length = be16(p.data()) & 0x3FF;
    if (length < kDdpLongHeader || length > p.size() || length > kDdpLongHeader + kDdpMaxData)
        return std::nullopt;
    const uint16_t checksum = be16(p.data() + 2);
    // The checksum covers bytes 4 up to `length`, from the destination network on. A 0 checksum is
    // accepted unchecked.
    if (checksum != 0 && checksum != ddpChecksum(p.subspan(4, length - 4))) return std::nullopt;
    d.longHeader = true;
    // The hop count sits in bits 10 to 13 of the first 16-bit word, which is bits 2 to 5 of p[0].
    d.hops = static_cast<uint8_t>((p[0] >> 2) & 0x0F);
    // Long header layout: net in bytes 4-5 (dst) and 6-7 (src), node in 8 and 9, socket in 10 and
    // 11, type in 12.
    d.dst = {be16(p.data() + 4), p[8], p[10]};
    d.src = {be16(p.data() + 6), p[9], p[11]};
    d.type = p[12];
    d.data.assign(p.begin() + kDdpLongHeader, p.begin() + static_cast<ptrdiff_t>(length));
    return d;
}

Bytes makeDdpFrame(const Datagram& d, bool shortForm, uint8_t llapDst, uint8_t llapSrc) {
    // Data beyond kDdpMaxData (586 bytes) is cut, and the length field counts only what is sent.
    const size_t dataLength = std::min(d.data.size(), kDdpMaxData);
    Bytes ddp;
    if (shortForm) {
        putBe16(ddp, static_cast<uint16_t>(kDdpShortHeader + dataLength));
        ddp.push_back(d.dst.socket);
        ddp.push_back(d.src.socket);
        ddp.push_back(d.type);
    } else {
        putBe16(ddp,
                static_cast<uint16_t>(((d.hops & 0x0F) << 10) | (kDdpLongHeader + dataLength)));
        // The checksum is a placeholder until all the data is appended, then filled in below.
        putBe16(ddp, 0);
        putBe16(ddp, d.dst.net);
        putBe16(ddp, d.src.net);
        ddp.push_back(d.dst.node);
        ddp.push_back(d.src.node);
        ddp.push_back(d.dst.socket);
        ddp.push_back(d.src.socket);
        ddp.push_back(d.type);
    }
    ddp.insert(ddp.end(), d.data.begin(), d.data.begin() + static_cast<ptrdiff_t>(dataLength));
    if (!shortForm) {
        // Sums the same span that parseDdp verifies: from the destination network to the end.
        const uint16_t sum = ddpChecksum(ByteView(ddp).subspan(4));
        ddp[2] = static_cast<uint8_t>(sum >> 8);
        ddp[3] = static_cast<uint8_t>(sum);
    }
    return makeLlap(llapDst, llapSrc, shortForm ? kLlapDdpShort : kLlapDdpLong, ddp);
}

// The result takes the network from bytes 0-1 and the node from byte 3; byte 2 must be 8, or there
// is none.
std::optional<RtmpHead> parseRtmpHead(ByteView data) {
    // Network, the node id's length in bits (8 on LocalTalk), the node.
    if (data.size() < 4 || data[2] != 8) return std::nullopt;
    return RtmpHead{be16(data.data()), data[3]};
}

Bytes makeRtmpData(uint16_t net, uint8_t node,
                   const std::vector<std::pair<uint16_t, uint8_t>>& routes) {
    Bytes out;
    putBe16(out, net);
    out.push_back(8);
    out.push_back(node);
    // A non-extended network's version marker, then one tuple per network and its distance.
    for (uint8_t b : {0x00, 0x00, 0x82}) out.push_back(b);
    // A tuple is added only while it fits in 586 bytes. After the 7 head bytes this allows 193
    // tuples (7 + 3 × 193 = 586); later routes are dropped.
    for (const auto& [routeNet, distance] : routes) {
        if (out.size() + 3 > kDdpMaxData) break;
        putBe16(out, routeNet);
        out.push_back(distance);
    }
    return out;
}

// The whole packet must be 8 to 586 bytes. The function is the top two bits of byte 0, and
// function 0 is refused.
std::optional<AtpPacket> parseAtp(ByteView data) {
    if (data.size() < kAtpHeader || data.size() > kAtpHeader + kAtpMaxData) return std::nullopt;
    AtpPacket p;
    p.function = data[0] >> 6;
    if (p.function == 0) return std::nullopt;
    p.xo = data[0] & 0x20;
    p.eom = data[0] & 0x10;
    p.sts = data[0] & 0x08;
    p.trelTimeout = data[0] & 0x07;
    p.bitmapOrSeq = data[1];
    // In a TResp, byte 1 is a sequence number, which must be 0 to 7; in other functions it is a
    // bitmap and is not checked.
    if (p.function == kAtpTResp && p.bitmapOrSeq > 7) return std::nullopt;
    p.tid = be16(data.data() + 2);
    std::copy_n(data.begin() + 4, 4, p.user.begin());
    p.data.assign(data.begin() + kAtpHeader, data.end());
    return p;
}

// Data is cut at 578 bytes, and the flags are packed back into the same bit positions parseAtp
// reads.
Bytes makeAtp(const AtpPacket& p) {
    const size_t n = std::min(p.data.size(), kAtpMaxData);
    Bytes out;
    out.reserve(kAtpHeader + n);
    out.push_back(static_cast<uint8_t>(p.function << 6 | (p.xo ? 0x20 : 0) | (p.eom ? 0x10 : 0) |
                                       (p.sts ? 0x08 : 0) | (p.trelTimeout & 0x07)));
    out.push_back(p.bitmapOrSeq);
    putBe16(out, p.tid);
    out.insert(out.end(), p.user.begin(), p.user.end());
    out.insert(out.end(), p.data.begin(), p.data.begin() + static_cast<ptrdiff_t>(n));
    return out;
}

void appendPascal(Bytes& out, std::string_view text, size_t maxLength) {
    // The length is the smallest of the text length, `maxLength` and 255. A 40-byte name with
    // maxLength 32 writes length 32 and the first 32 bytes.
    const size_t n = std::min({text.size(), maxLength, size_t{255}});
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<ptrdiff_t>(n));
}

namespace {

// One Pascal string at `pos`; advances past it.
std::optional<std::string> readPascal(ByteView data, size_t& pos) {
    // Gives none when `pos` is at or past the end, or when the length byte claims more than
    // remains. In both cases `pos` is left unmoved.
    if (pos >= data.size()) return std::nullopt;
    const size_t n = data[pos];
    // `pos` is below size here, so the subtraction cannot wrap.
    if (n > data.size() - pos - 1) return std::nullopt;
    std::string s(reinterpret_cast<const char*>(data.data()) + pos + 1, n);
    pos += 1 + n;
    return s;
}

}  // namespace

// A count of 0 gives an empty list, and bytes after the last name are ignored.
std::optional<std::vector<std::string>> parseNames(ByteView data, size_t count) {
    std::vector<std::string> names;
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        auto name = readPascal(data, pos);
        if (!name) return std::nullopt;
        names.push_back(std::move(*name));
    }
    return names;
}

size_t nbpTupleSize(const NbpTuple& t) {
    // 5 bytes hold the address and enumerator, 3 are length bytes, and each name counts at most
    // 32, as makeNbp writes it. Names "a", "b" and "c" give 11.
    return 5 + 3 + std::min(t.object.size(), kNbpMaxName) + std::min(t.type.size(), kNbpMaxName) +
           std::min(t.zone.size(), kNbpMaxName);
}

std::optional<NbpPacket> parseNbp(ByteView data) {
    if (data.size() < 2) return std::nullopt;
    NbpPacket p;
    // The function is the high nibble and the tuple count the low nibble, so at most 15 tuples are
    // read and trailing bytes are ignored.
    p.function = data[0] >> 4;
    p.id = data[1];
    const size_t count = data[0] & 0x0F;
    size_t pos = 2;
    for (size_t i = 0; i < count; ++i) {
        // `pos` never passes the end, so this subtraction cannot wrap.
        if (data.size() - pos < 5) return std::nullopt;
        NbpTuple t;
        t.address = {be16(data.data() + pos), data[pos + 2], data[pos + 3]};
        t.enumerator = data[pos + 4];
        pos += 5;
        auto object = readPascal(data, pos);
        // Each read runs only if the one before succeeded, so `pos` stops at the first failure.
        auto type = object ? readPascal(data, pos) : std::nullopt;
        auto zone = type ? readPascal(data, pos) : std::nullopt;
        // Names longer than 32 bytes are refused even though their length byte could reach 255.
        if (!zone || object->size() > kNbpMaxName || type->size() > kNbpMaxName ||
            zone->size() > kNbpMaxName)
            return std::nullopt;
        t.object = std::move(*object);
        t.type = std::move(*type);
        t.zone = std::move(*zone);
        p.tuples.push_back(std::move(t));
    }
    return p;
}

Bytes makeNbp(const NbpPacket& p) {
    // Tuples past the 15th are dropped, since the count has only four bits.
    const size_t count = std::min(p.tuples.size(), size_t{15});
    Bytes out{static_cast<uint8_t>(p.function << 4 | count), p.id};
    for (size_t i = 0; i < count; ++i) {
        const NbpTuple& t = p.tuples[i];
        putBe16(out, t.address.net);
        out.push_back(t.address.node);
        out.push_back(t.address.socket);
        out.push_back(t.enumerator);
        appendPascal(out, t.object, kNbpMaxName);
        appendPascal(out, t.type, kNbpMaxName);
        appendPascal(out, t.zone, kNbpMaxName);
    }
    return out;
}

namespace {

uint8_t foldCase(uint8_t c) {
    // Only ASCII a to z are folded; bytes of 0x80 and above compare exactly.
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

bool equalFolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldCase(static_cast<uint8_t>(x)) == foldCase(static_cast<uint8_t>(y));
           });
}

}  // namespace

bool nbpMatches(std::string_view pattern, std::string_view name) {
    // Only the whole pattern "=" is the wildcard; an '=' inside a longer pattern compares
    // literally.
    if (pattern == "=") return true;
    // Only the first 0xC5 is a wildcard; a later one is compared literally as part of the tail.
    const size_t star = pattern.find('\xC5');
    if (star == std::string_view::npos) return equalFolded(pattern, name);
    const std::string_view head = pattern.substr(0, star);
    const std::string_view tail = pattern.substr(star + 1);
    // The size check keeps head and tail from overlapping. "Laser≈" matches "laserwriter", but
    // "ab≈ba" does not match "aba", which is 3 bytes against 4.
    return name.size() >= head.size() + tail.size() &&
           equalFolded(head, name.substr(0, head.size())) &&
           equalFolded(tail, name.substr(name.size() - tail.size()));
}

std::optional<PapOpenReply> parsePapOpenReply(ByteView data) {
    if (data.size() < 4) return std::nullopt;
    // Bytes 0 to 3 are socket, quantum and big-endian result.
    PapOpenReply r{data[0], data[1], be16(data.data() + 2), {}};
    size_t pos = 4;
    // A status that is missing or runs past the end leaves `status` empty rather than failing the
    // parse.
    if (auto status = readPascal(data, pos)) r.status = std::move(*status);
    return r;
}

Bytes makePapOpenReply(const PapOpenReply& r) {
    Bytes out{r.socket, r.quantum};
    putBe16(out, r.result);
    // The status is capped at 255 bytes by appendPascal's default.
    appendPascal(out, r.status);
    return out;
}

// Skips the four unused bytes; data shorter than 5 bytes gives none.
std::optional<std::string> parsePapStatus(ByteView data) {
    size_t pos = 4;
    return readPascal(data, pos);
}

}  // namespace qor::appletalk
