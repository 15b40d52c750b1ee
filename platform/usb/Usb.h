// USB device access: the interfaces of the attached devices, control requests on the default
// pipe, claiming an interface and the bulk pipes of its endpoints.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qor::usb {

// 0 for success, otherwise a negative libusb error code (the fake backend uses the same codes).
using Status = int;

inline constexpr Status kSuccess = 0;
inline constexpr Status kErrorIO = -1;
inline constexpr Status kErrorAccess = -3;
inline constexpr Status kErrorNoDevice = -4;
inline constexpr Status kErrorNotFound = -5;
// Another program has the interface claimed.
inline constexpr Status kErrorBusy = -6;
inline constexpr Status kErrorTimeout = -7;
// The device stalled the request or the pipe.
inline constexpr Status kErrorPipe = -9;

// The library's own text for a status ("Success", "Resource busy", ...).
std::string statusText(Status status);

using Milliseconds = std::chrono::milliseconds;

// What one interface descriptor (one alternate setting) says about itself.
struct InterfaceDescription {
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    // bConfigurationValue of the configuration the interface belongs to.
    std::uint8_t configurationValue = 0;
    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternateSetting = 0;
};

enum class Direction : std::uint8_t { out = 0, in = 1 };
enum class TransferType : std::uint8_t { control = 0, isochronous = 1, bulk = 2, interrupt = 3 };

// One endpoint of an interface, as its descriptor gives it.
struct PipeProperties {
    Direction direction = Direction::out;
    std::uint8_t number = 0;
    TransferType transferType = TransferType::control;
    std::uint16_t maxPacketSize = 0;
    std::uint8_t interval = 0;
};

// The setup packet of a control request on the default pipe; wLength is the buffer's size.
struct ControlSetup {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
};

// One alternate setting of one interface of an attached device. Pipe references are 1-based
// indices into the setting's endpoints; 0 is the default control pipe and never a data pipe.
// Dropping the object closes it first when it is open.
class Interface {
  public:
    virtual ~Interface() = default;

    virtual const InterfaceDescription& description() const = 0;

    // Opens the device behind the interface for requests. Every interface of one device
    // found by one enumeration shares the device; opening it again does nothing.
    virtual Status openDevice() = 0;
    // A control request on the device's default pipe; `transferred` gets the bytes moved.
    // Needs openDevice.
    virtual Status controlRequest(const ControlSetup& setup, std::span<std::uint8_t> data,
                                  std::size_t& transferred) = 0;

    // Claims the interface for this program and selects its alternate setting. A kernel
    // driver bound to it is detached first and attached again by close. Opening an interface
    // that this object holds open succeeds at once. kErrorBusy while another program has it.
    virtual Status open() = 0;
    // Releases the claim; kErrorNotFound when the interface was not open.
    virtual Status close() = 0;

    virtual Status numEndpoints(std::uint8_t& count) = 0;
    virtual Status pipeProperties(std::uint8_t pipeRef, PipeProperties& properties) = 0;
    // Writes all of the data; needs open.
    virtual Status writePipe(std::uint8_t pipeRef, std::span<const std::uint8_t> data) = 0;
    // Reads up to the buffer's size. Fails with kErrorTimeout when nothing arrives within
    // noData; once data flows, the read ends after `completion` in all with what came.
    virtual Status readPipe(std::uint8_t pipeRef, std::span<std::uint8_t> buffer, std::size_t& read,
                            Milliseconds noData, Milliseconds completion) = 0;
    virtual Status clearPipeStall(std::uint8_t pipeRef) = 0;
};

// The USB devices attached to this machine, and the clock that waits between tries.
class Bus {
  public:
    virtual ~Bus() = default;

    // Every interface of every attached device: each configuration, each interface, each
    // alternate setting, in the order the devices and their descriptors list them.
    virtual Status interfaces(std::vector<std::unique_ptr<Interface>>& found) = 0;

    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep(Milliseconds duration) = 0;
};

// The machine's USB devices through libusb. Nothing when libusb cannot start; `status`
// then holds why.
std::shared_ptr<Bus> openSystemBus(Status* status = nullptr);

}  // namespace qor::usb
