// An in-process USB bus for tests and benchmarks: devices made of descriptors and scripted
// pipes, a clock that moves only when something waits, and a record of every request.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "Usb.h"

namespace qor::usb {

// One endpoint of a fake interface.
struct FakeEndpoint {
    Direction direction = Direction::out;
    TransferType transferType = TransferType::bulk;
    std::uint8_t number = 1;
    std::uint16_t maxPacketSize = 512;
};

struct FakeInterface {
    InterfaceDescription description;
    std::vector<FakeEndpoint> endpoints;
};

// What one read of an IN pipe gives: bytes, or a failure status.
struct FakeRead {
    std::vector<std::uint8_t> bytes;
    Status status = kSuccess;
};

class FakeDevice {
  public:
    // A printer-class device (class 7, subclass 1, protocol 2) with interface 0 of
    // configuration 1 holding a bulk OUT and a bulk IN pipe, and the three strings.
    static std::shared_ptr<FakeDevice> printer(std::u16string_view manufacturer,
                                               std::u16string_view product,
                                               std::u16string_view serial);

    // The 18-byte device descriptor; its bytes 14 to 16 index the strings.
    std::vector<std::uint8_t> deviceDescriptor;
    // String descriptors by index, as the device sends them (the length byte may lie).
    std::map<std::uint8_t, std::vector<std::uint8_t>> strings;
    // The answer to GET_DEVICE_ID, as the device sends it (its length bytes may lie).
    std::vector<std::uint8_t> deviceID;
    std::vector<FakeInterface> interfaces;

    // Sets the string index in the device descriptor (offset 14, 15 or 16) and the string.
    void setString(std::size_t descriptorOffset, std::uint8_t index, std::u16string_view text);
    // A string descriptor with the correct length byte.
    static std::vector<std::uint8_t> stringDescriptor(std::u16string_view text);
    // A device ID with its two big-endian length bytes in front.
    void setDeviceID(std::string_view text);

    // Behaviour.
    bool openDeviceFails = false;
    // Claims refused with kErrorBusy before one succeeds; negative refuses every claim.
    int busyClaims = 0;
    Status writeStatus = kSuccess;
    // Replies queued for the IN pipe; an empty queue times out.
    std::deque<FakeRead> reads;
    // Called after every write with the bytes written; may queue replies.
    std::function<void(FakeDevice&, std::span<const std::uint8_t>)> onWrite;
    // Keep a copy of what is written (off for long sends, which are still copied once, as the
    // kernel copies every transfer).
    bool recordWrites = true;
    std::vector<std::uint8_t> lastWrite;

    // What happened.
    std::vector<ControlSetup> controlRequests;
    std::vector<std::size_t> controlLengths;
    std::vector<std::vector<std::uint8_t>> writes;
    std::size_t bytesWritten = 0;
    std::size_t writeCount = 0;
    int openAttempts = 0;
    int opens = 0;
    int closes = 0;
    int clearStalls = 0;
    int readCount = 0;
    // The pipe references of the last write and the last read.
    std::uint8_t lastWritePipe = 0;
    std::uint8_t lastReadPipe = 0;
    // Interface numbers claimed right now.
    std::vector<std::uint8_t> claimed;

    // All written bytes, one write after another.
    std::vector<std::uint8_t> written() const;
};

class FakeBus final : public Bus {
  public:
    std::vector<std::shared_ptr<FakeDevice>> devices;
    // Set to make the enumeration fail.
    Status enumerationStatus = kSuccess;
    int enumerations = 0;
    // Time passed on the fake clock.
    Milliseconds elapsed{0};
    // Waits really wait and the clock is the machine's (for timing a question whole).
    bool realTime = false;

    Status interfaces(std::vector<std::unique_ptr<Interface>>& found) override;
    std::chrono::steady_clock::time_point now() override;
    void sleep(Milliseconds duration) override;
};

}  // namespace qor::usb
