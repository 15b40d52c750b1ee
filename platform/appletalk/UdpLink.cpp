// LocalTalk over UDP: each datagram is a 4-byte sender stamp followed by one LLAP frame.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

#include "Link.h"

namespace qor::appletalk {

namespace {

// Set by restrictUdpToLoopback and read by openUdpLink. Being atomic, it can be set on one thread
// and read on another without a data race.
std::atomic<bool> loopbackOnly{false};

// Milliseconds on the steady clock, so wall-clock changes never move a deadline. The deadlines
// passed to receive use this same time base through now().
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class UdpLink : public Link {
  public:
    // The link owns `fd` and closes it in the destructor. The random stamp marks every datagram
    // this link sends, so receive can drop its own frames when the multicast group loops them
    // back.
    UdpLink(int fd, sockaddr_in peer) : fd_(fd), peer_(peer) {
        std::random_device rd;
        stamp_ = rd();
    }
    ~UdpLink() override { ::close(fd_); }

    void send(ByteView frame) override {
        Bytes datagram(4);
        // The stamp goes out big-endian: i = 0 shifts by 24 and takes the top byte. For example,
        // 0x0A0B0C0D is sent as 0A 0B 0C 0D.
        for (int i = 0; i < 4; ++i) datagram[i] = static_cast<uint8_t>(stamp_ >> (24 - 8 * i));
        datagram.insert(datagram.end(), frame.begin(), frame.end());
        // A frame that cannot go out is a lost frame: the protocols above retry.
        (void)::sendto(fd_, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    }

    // Returns none once `deadline` (in now() milliseconds) has passed, or when poll fails with
    // anything but EINTR. Datagrams that are malformed or stamped by this link are skipped, and
    // the wait goes on.
    std::optional<Bytes> receive(int64_t deadline) override {
        // The one spare byte makes recv report a datagram longer than the largest frame as
        // kLlapMaxFrame + 5 bytes. Without it, a cut datagram would have exactly the maximum
        // length and be accepted.
        uint8_t buffer[4 + kLlapMaxFrame + 1];
        for (;;) {
            const int64_t left = deadline - now();
            if (left <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            // The wait is capped at 60 s so the cast to int cannot overflow, and the loop
            // recomputes what is left. For example, with 90000 ms left it waits 60000, then 30000.
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
            if (ready < 0 && errno != EINTR) return std::nullopt;
            // A timeout or an EINTR falls back to the deadline check at the top of the loop.
            if (ready <= 0) continue;
            // MSG_DONTWAIT keeps recv from blocking if the data is gone. A failed recv returns -1,
            // which fails the length check and loops.
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            // Too short, too long (cut), or our own frame looped back by the group.
            if (n < 4 + static_cast<ssize_t>(kLlapHeader) ||
                n > 4 + static_cast<ssize_t>(kLlapMaxFrame))
                continue;
            uint32_t stamp = 0;
            // Rebuilds the stamp big-endian, mirroring send.
            for (int i = 0; i < 4; ++i) stamp = stamp << 8 | buffer[i];
            if (stamp == stamp_) continue;
            // Strips the 4-byte stamp and returns only the LLAP frame.
            return Bytes(buffer + 4, buffer + n);
        }
    }

    int64_t now() override { return steadyMs(); }

  private:
    int fd_;
    sockaddr_in peer_;
    uint32_t stamp_ = 0;
};

}  // namespace

// Nothing clears the flag, and it affects only later calls to openUdpLink.
void restrictUdpToLoopback() {
    loopbackOnly = true;
}

std::optional<UdpTarget> udpTargetFromEnvironment(std::string& error) {
    const char* value = std::getenv(kLinkVariable);
    if (!value) return UdpTarget{};
    const std::string text(value);
    const size_t colon = text.rfind(':');
    in_addr addr{};
    if (colon == std::string::npos ||
        ::inet_pton(AF_INET, text.substr(0, colon).c_str(), &addr) != 1) {
        error = std::string(kLinkVariable) + " must be IPV4-ADDRESS:PORT, not \"" + text + "\"";
        return std::nullopt;
    }
    const std::string portText = text.substr(colon + 1);
    char* end = nullptr;
    const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
    // strtoul stops at the first non-digit, so "5000x" leaves `end` at 'x' and is refused; 0 and
    // values above 65535 are refused as well.
    if (portText.empty() || *end != '\0' || port == 0 || port > 65535) {
        error = std::string(kLinkVariable) + " has no valid port in \"" + text + "\"";
        return std::nullopt;
    }
    UdpTarget target;
    target.host = text.substr(0, colon);
    target.port = static_cast<uint16_t>(port);
    // True for first octets 224 to 239.
    target.multicast = IN_MULTICAST(ntohl(addr.s_addr));
    return target;
}

std::unique_ptr<Link> openUdpLink(const UdpTarget& target, std::string& error) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(target.port);
    if (::inet_pton(AF_INET, target.host.c_str(), &peer.sin_addr) != 1) {
        error = "not an IPv4 address: " + target.host;
        return nullptr;
    }
    // Any 127.x.x.x address counts as loopback, for example 127.0.0.2.
    const bool loopback = (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
    if (loopbackOnly && !loopback) {
        error = "this program may only reach loopback peers; set " + std::string(kLinkVariable) +
                "=127.0.0.1:PORT";
        return nullptr;
    }
    // CLOEXEC keeps the socket from passing to programs this process starts with exec.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return nullptr;
    }
    // For unicast the port stays 0, so bind takes an ephemeral port, and that port is what the
    // peer replies to.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (target.multicast) {
        // Every node of the segment listens on the group's port.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        // The reuse options let several processes on one host bind the same group port.
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(target.port);
    } else {
        // A unicast peer answers the port we send from.
        local.sin_addr.s_addr = loopback ? htonl(INADDR_LOOPBACK) : htonl(INADDR_ANY);
    }
    // The socket is bound before joining the group, and every failure path after socket() closes
    // `fd`.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = std::string("bind: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (target.multicast) {
        ip_mreq group{};
        group.imr_multiaddr = peer.sin_addr;
        // INADDR_ANY lets the system choose the interface that joins the group.
        group.imr_interface.s_addr = htonl(INADDR_ANY);
        // A TTL of 1 keeps group traffic on the local subnet.
        const unsigned char ttl = 1;
        const unsigned char loop = 1;  // other nodes on this host (emulators) hear us too
        if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0 ||
            ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
            ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
            error = std::string("joining the LocalTalk group: ") + std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
    }
    // From here on, the UdpLink owns `fd`.
    return std::make_unique<UdpLink>(fd, peer);
}

}  // namespace qor::appletalk
