// Serves a simulator on a loopback UDP port, in the LocalTalk-over-UDP framing: workstations
// (QOR_LTOUDP=127.0.0.1:PORT) send it their frames, and it passes every frame on to the other
// workstations as a hub does, besides answering as the simulated network.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Simulator.h"

namespace qor::atsim {

class UdpServer {
  public:
    // Binds 127.0.0.1:`port` (0 for any free port). Check `ok` and `error` afterwards.
    UdpServer(Simulator& sim, uint16_t port);
    ~UdpServer();
    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    uint16_t port() const { return port_; }
    void setCapture(PcapWriter* capture) { capture_ = capture; }
    // Serves until `stop` is set (looked at least every 100 ms).
    void run(const std::atomic<bool>& stop);

  private:
    void transmit(ByteView frame, const sockaddr_in* except);

    Simulator& sim_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::string error_;
    uint32_t stamp_;
    std::vector<std::pair<sockaddr_in, int64_t>> clients_;
    PcapWriter* capture_ = nullptr;
};

int64_t steadyMs();

}  // namespace qor::atsim
