// The built-in USB transport: a controller on the machine's USB devices through libusb.
#include "Transport.h"
#include "USBController.h"

namespace qor::printers {

std::unique_ptr<USBTransport> makeSystemUSBTransport() {
    usb::Status status = usb::kSuccess;
    auto bus = usb::openSystemBus(&status);
    // Without a bus the controller finds nothing and logs why at every scan.
    return std::make_unique<USBController>(std::move(bus), status);
}

}  // namespace qor::printers
