// The simulator's loopback UDP hub.
#include "UdpServer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace qor::atsim {

namespace {

// When 64 workstations are known, a new one evicts the first in the list.
constexpr size_t kClientLimit = 64;
constexpr int64_t kClientIdle = 600000;  // a workstation silent this long is forgotten

// Compares only the IPv4 address and the port.
bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

// Monotonic milliseconds, used both as the simulator's clock and for the capture timestamps.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The port is ORed into the low bits of the stamp that prefixes every frame the simulator sends.
// On failure fd_ stays negative and error_ says why.
UdpServer::UdpServer(Simulator& sim, uint16_t port) : sim_(sim), stamp_(0x51534D00u | port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return;
    }
    // Loopback only: the simulator is never reachable from a real network.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    // getsockname reads back the port actually bound, which matters when port 0 lets the system
    // choose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error_ = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    fd_ = fd;
    port_ = ntohs(addr.sin_port);
    // Every frame the simulator emits goes to all known workstations.
    sim_.setOutput([this](ByteView frame) { transmit(frame, nullptr); }, steadyMs);
}

UdpServer::~UdpServer() {
    if (fd_ >= 0) ::close(fd_);
}

// Captures the frame, puts the stamp in front as 4 big-endian bytes, and sends the datagram to
// every known client except `except`.
void UdpServer::transmit(ByteView frame, const sockaddr_in* except) {
    if (capture_) capture_->write(frame, steadyMs());
    Bytes datagram(4);
    for (int i = 0; i < 4; ++i) datagram[i] = static_cast<uint8_t>(stamp_ >> (24 - 8 * i));
    datagram.insert(datagram.end(), frame.begin(), frame.end());
    for (const auto& [client, seen] : clients_) {
        if (except && sameAddress(client, *except)) continue;
        (void)::sendto(fd_, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&client), sizeof client);
    }
}

void UdpServer::run(const std::atomic<bool>& stop) {
    // One byte more than the largest valid datagram, so an oversized one shows up as too long and
    // is rejected instead of being cut short.
    uint8_t buffer[4 + appletalk::kLlapMaxFrame + 1];
    while (!stop) {
        const int64_t now = steadyMs();
        const int64_t next = sim_.nextTimer();
        // Due timers run before anything else, and the loop keeps ticking until the next timer
        // lies in the future.
        if (next <= now) {
            sim_.tick(now);
            continue;
        }
        pollfd p{fd_, POLLIN, 0};
        // The wait is capped at 100 ms, so `stop` is checked at least that often.
        const int wait = static_cast<int>(std::clamp<int64_t>(next - now, 0, 100));
        if (::poll(&p, 1, wait) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        // Datagrams too short to hold the stamp and an LLAP header, too long, or not from an IPv4
        // address are ignored.
        if (n < static_cast<ssize_t>(4 + appletalk::kLlapHeader) ||
            n > static_cast<ssize_t>(4 + appletalk::kLlapMaxFrame) || len != sizeof from)
            continue;
        // Idle workstations are pruned only when some datagram arrives.
        std::erase_if(clients_, [now](const auto& c) { return now - c.second > kClientIdle; });
        auto known = std::find_if(clients_.begin(), clients_.end(),
                                  [&](const auto& c) { return sameAddress(c.first, from); });
        if (known != clients_.end()) {
            known->second = now;
        } else {
            if (clients_.size() >= kClientLimit) clients_.erase(clients_.begin());
            clients_.emplace_back(from, now);
        }
        const ByteView frame(buffer + 4, static_cast<size_t>(n - 4));
        // Other workstations hear it as on a shared segment, with the sender's own stamp.
        for (const auto& [client, seen] : clients_) {
            // The raw datagram is relayed stamp and all, and never back to its sender.
            if (sameAddress(client, from)) continue;
            (void)::sendto(fd_, buffer, static_cast<size_t>(n), 0,
                           reinterpret_cast<const sockaddr*>(&client), sizeof client);
        }
        if (capture_) capture_->write(frame, now);
        sim_.receive(frame);
    }
}

}  // namespace qor::atsim
