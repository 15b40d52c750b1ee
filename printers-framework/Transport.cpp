// The transport factories the printer operations call.
#include "Transport.h"

#include <mutex>
#include <utility>

namespace qor::printers {

namespace {

// Guards both factories; each is read by copy, so no call runs under the lock.
std::mutex factoryMutex;
USBTransportFactory usbFactory;
AppleTalkTransportFactory appleTalkFactory;

}  // namespace

std::unique_ptr<USBTransport> makeUSBTransport() {
    // Copies the factory under the lock and calls it outside. A slow factory then does not block
    // the setters, and one that calls a setter cannot deadlock. An empty factory falls back to the
    // built-in transport.
    USBTransportFactory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = usbFactory;
    }
    return factory ? factory() : makeSystemUSBTransport();
}

std::unique_ptr<AppleTalkTransport> makeAppleTalkTransport() {
    AppleTalkTransportFactory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = appleTalkFactory;
    }
    return factory ? factory() : makeSystemAppleTalkTransport();
}

USBTransportFactory setUSBTransportFactory(USBTransportFactory factory) {
    std::lock_guard lock(factoryMutex);
    // Gives back the previous factory, so a test can put it back when it is done.
    return std::exchange(usbFactory, std::move(factory));
}

AppleTalkTransportFactory setAppleTalkTransportFactory(AppleTalkTransportFactory factory) {
    std::lock_guard lock(factoryMutex);
    return std::exchange(appleTalkFactory, std::move(factory));
}

}  // namespace qor::printers
