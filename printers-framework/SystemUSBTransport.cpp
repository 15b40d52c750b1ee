// The built-in USB transport: none is built into the framework yet.
#include "Transport.h"

namespace qor::printers {

std::unique_ptr<USBTransport> makeSystemUSBTransport() {
    return nullptr;
}

}  // namespace qor::printers
