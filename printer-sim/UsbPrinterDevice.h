// A USB printer that umockdev emulates: a testbed in this process shows a printer-class
// device in its own sysfs and answers the usbfs requests that libusb makes of it
// (descriptors, configuration, the printer class's GET_DEVICE_ID, GET_PORT_STATUS and
// SOFT_RESET, claims, bulk transfers), with the kernel's usblp driver bound
// to the printer's interface. Programs reach it under umockdev's preload library with
// UMOCKDEV_DIR set to umockdevDir(), in this process or in others. Each program that opens the
// device has its own claims and transfers, as with the kernel: while one holds the printer's
// interface, a claim of another is refused as busy, until the first releases it or ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace qor::printersim {

class UsbPrinterDevice {
  public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr const char* kDevNode = "/dev/bus/usb/001/002";
    // The printer is the device's second interface; the first is the maker's own.
    static constexpr unsigned kPrinterInterface = 1;
    static constexpr std::uint8_t kOutEndpoint = 0x01;
    static constexpr std::uint8_t kInEndpoint = 0x82;

    // The device's USB strings (an empty one is left out: its index is 0) and the text of
    // its IEEE 1284 device ID, which the device sends behind the ID's two length bytes.
    struct Identity {
        std::u16string manufacturer;
        std::u16string product;
        std::u16string serial;
        std::string deviceID;
    };

    // What the printer behind the device does. Each runs on umockdev's own thread.
    struct Hooks {
        std::function<void()> claim;  // the host claimed the printer's interface
        std::function<void(std::span<const std::uint8_t>)> write;  // bytes on the OUT pipe
        // The answer to a read of the IN pipe; nothing keeps the read waiting until the host
        // gives up on it.
        std::function<std::optional<Bytes>()> read;
        std::function<void()> release;  // the host released the printer's interface
    };

    // What a test can see of the device.
    struct State {
        bool usblpBound = true;
        std::set<unsigned> claimed;
        std::vector<std::string> driverEvents;
        Bytes written;                               // everything the OUT pipe received
        std::vector<std::uint16_t> deviceIDIndexes;  // wIndex of every GET_DEVICE_ID
    };

    UsbPrinterDevice(Identity identity, Hooks hooks);
    ~UsbPrinterDevice();
    UsbPrinterDevice(const UsbPrinterDevice&) = delete;
    UsbPrinterDevice& operator=(const UsbPrinterDevice&) = delete;

    bool ok() const;
    const std::string& error() const;
    // The testbed's folder, for UMOCKDEV_DIR.
    std::string umockdevDir() const;

    State state() const;
    void clearWritten();
    // The next `count` claims are refused as busy, as while another program holds the
    // printer.
    void refuseClaims(int count);
    // Called with a line for each request the device does not answer (it fails as with a
    // device that stalls it), on umockdev's thread.
    void logUnanswered(std::function<void(const std::string&)> log);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qor::printersim
