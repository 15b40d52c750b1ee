// The USB transport: finds printer-class interfaces, names their printers from the USB strings
// and the 1284 device ID, and moves PostScript, NPAP and raw data over their bulk pipes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Transport.h"
#include "Usb.h"

namespace qor::printers {

// Holds one interface of a printer; closes it when dropped.
class IOUSBInterfaceInterfaceObj {
  public:
    explicit IOUSBInterfaceInterfaceObj(std::unique_ptr<usb::Interface> interface)
        : _interface(std::move(interface)) {}
    ~IOUSBInterfaceInterfaceObj();
    IOUSBInterfaceInterfaceObj(const IOUSBInterfaceInterfaceObj&) = delete;
    IOUSBInterfaceInterfaceObj& operator=(const IOUSBInterfaceInterfaceObj&) = delete;

    usb::Interface* interface() const { return _interface.get(); }
    void setInterface(std::unique_ptr<usb::Interface> interface);

  private:
    std::unique_ptr<usb::Interface> _interface;
};

// The bulk pipes of an opened interface; 0 = none found.
class PipeObj {
  public:
    std::uint8_t in() const { return in_; }
    void setIn(std::uint8_t in) { in_ = in; }
    std::uint8_t out() const { return out_; }
    void setOut(std::uint8_t out) { out_ = out; }

  private:
    std::uint8_t in_ = 0;
    std::uint8_t out_ = 0;
};

class USBController final : public USBTransport {
  public:
    // Every write to the OUT pipe is made of whole blocks, the last one padded with zeros;
    // every read from the IN pipe reads into a buffer of this size.
    static constexpr std::size_t BLOCKSIZE = 512;
    static constexpr usb::Milliseconds noDataTO{10};
    static constexpr usb::Milliseconds compTO{50};
    // The universal exit sequence and the tagged-binary switch, then the sequence alone.
    static constexpr std::array<std::uint8_t, 11> kPostScriptPrefix = {
        0x1B, 0x25, 0x2D, 0x31, 0x32, 0x33, 0x34, 0x35, 0x58, 0x01, 0x4D};
    static constexpr std::array<std::uint8_t, 9> kPostScriptSuffix = {0x1B, 0x25, 0x2D, 0x31, 0x32,
                                                                      0x33, 0x34, 0x35, 0x58};
    // Another program holds the printer's interface.
    static constexpr usb::Status kExclusiveAccess = usb::kErrorBusy;
    // How long opening waits for another program to let go of the printer, trying once a
    // retry interval; how long a question that wants a reply is asked again.
    static constexpr usb::Milliseconds kOpenWaitLimit{30000};
    static constexpr usb::Milliseconds kOpenRetryInterval{1000};
    static constexpr usb::Milliseconds kQuestionWaitLimit{3000};
    // The error reply of a question the printer never answered.
    static constexpr std::string_view kErrorNoReply = "@@@ No reply from printer";
    // A reply is read up to this size; the printer's replies are far smaller.
    static constexpr std::size_t kMaxReplySize = 1 << 20;
    // Blocks sent per bulk transfer; the bytes on the wire are the same for any count.
    static constexpr std::size_t kDefaultBlocksPerTransfer = 64;

    // Both caches empty; a null bus finds nothing (usbStatus says why).
    explicit USBController(std::shared_ptr<usb::Bus> bus, usb::Status usbStatus = usb::kSuccess);
    ~USBController() override;

    std::vector<USBPrinterRef> getUSBPrinters() override;
    // The interface of the printer equal to this one, scanning for it when needed.
    usb::Interface* interfaceForPrinter(const USBPrinter& printer);

    SendResult sendDataAsPostScriptTo(const core::Data& data, const USBPrinter& to,
                                      const SendProgress& progress = {}) override;
    SendResult sendDataAsNPAPTo(const core::Data& data, const USBPrinter& to,
                                const SendProgress& progress = {}) override;
    SendResult sendDataRawTo(const core::Data& data, const USBPrinter& to,
                             const SendProgress& progress = {}) override;
    core::Data NPAPQuery(const core::Data& question, const USBPrinter& to) override;

    void setBlocksPerTransfer(std::size_t blocks) { blocksPerTransfer_ = blocks ? blocks : 1; }

  private:
    // Internals.
    usb::Status findInterfacesMatching(const USBPrinter& printer);
    USBPrinterRef makePrinterFromInterface(usb::Interface& interface);
    usb::Status create1284DeviceIDForInterface(usb::Interface& interface, core::Data& resultString,
                                               std::uint16_t& resultLength);
    usb::Status createUSBStringForInterface(usb::Interface& interface, std::uint8_t stringID,
                                            core::Data& resultString, std::uint16_t& resultLength);
    usb::Status getDescriptorForInterface(usb::Interface& interface, std::uint8_t kind,
                                          std::uint8_t index, std::span<std::uint8_t> data,
                                          std::size_t& length);
    usb::Status deviceRequestForInterface(usb::Interface& interface, std::uint8_t brt,
                                          std::uint8_t br, std::uint16_t wV, std::uint16_t wI,
                                          std::span<std::uint8_t> p, std::size_t& len);

    // Appends the data with the tagged binary quoting applied.
    static void tagData(std::span<const std::uint8_t> data, core::Data& to);
    usb::Status openPipesForPrinter(const USBPrinter& printer);
    std::uint8_t outPipeForPrinter(const USBPrinter& printer) const;
    std::uint8_t inPipeForPrinter(const USBPrinter& printer) const;
    // Opens the printer, writes the data in blocks and, with a reply buffer, reads the reply
    // (or an error reply) into it.
    SendResult writeData(std::span<const std::uint8_t> data, const USBPrinter& to,
                         core::Data* returning, const SendProgress& progress = {});
    // Reports the data's bytes written after each transfer; the padding does not count.
    usb::Status writeBlocks(usb::Interface& interface, std::uint8_t pipe,
                            std::span<const std::uint8_t> data, const SendProgress& progress);

    usb::Interface* cachedInterface(const USBPrinter& printer) const;

    template <typename Value>
    using PrinterCache = std::vector<std::pair<USBPrinterRef, Value>>;

    std::shared_ptr<usb::Bus> bus_;
    usb::Status usbStatus_;
    std::size_t blocksPerTransfer_ = kDefaultBlocksPerTransfer;
    PrinterCache<std::unique_ptr<IOUSBInterfaceInterfaceObj>> interfaceCache;
    PrinterCache<PipeObj> pipeCache;
};

}  // namespace qor::printers
