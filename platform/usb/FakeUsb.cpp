// The in-process USB bus: answers the standard and printer-class requests from the device's
// bytes, claims with a busy count, pipes with a reply queue, and a clock moved by waits.
#include "FakeUsb.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace qor::usb {

namespace {

// FakeBus::interfaces wraps each FakeInterface of each FakeDevice in a FakeBusInterface that holds
// a shared_ptr to the device and an index into its interfaces. Every interface object, from any
// enumeration, therefore reads the same scripted state and adds to the same record. Control
// requests need openDevice first. Pipe I/O needs open, which goes through the device's busyClaims
// count and claimed list. Reads drain the device's reads queue, and an empty queue moves the bus's
// fake clock through FakeBus::sleep, so callers that poll with timeouts see time pass without
// waiting.
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kDescriptorDevice = 1;
constexpr std::uint8_t kDescriptorString = 3;

// Keeps two flags apart: deviceOpen_ gates control requests and open_, the claim, gates pipe I/O,
// so a claimed interface still needs openDevice before a control request.
class FakeBusInterface final : public Interface {
  public:
    FakeBusInterface(std::shared_ptr<FakeDevice> device, std::size_t index, FakeBus& bus)
        : device_(std::move(device)), index_(index), bus_(bus) {}

    // Releases a claim still held, so the device's claimed list does not keep this interface
    // number and refuse later claims of it.
    ~FakeBusInterface() override {
        if (open_) close();
    }

    const InterfaceDescription& description() const override { return layout().description; }

    Status openDevice() override {
        if (device_->openDeviceFails) return kErrorAccess;
        deviceOpen_ = true;
        return kSuccess;
    }

    // Every request is recorded with its buffer size before it is matched, including those that
    // end in kErrorPipe; the only precondition is an earlier openDevice.
    Status controlRequest(const ControlSetup& setup, std::span<std::uint8_t> data,
                          std::size_t& transferred) override {
        transferred = 0;
        if (!deviceOpen_) return kErrorIO;
        device_->controlRequests.push_back(setup);
        device_->controlLengths.push_back(data.size());
        const std::vector<std::uint8_t>* answer = nullptr;
        if (setup.bmRequestType == 0x80 && setup.bRequest == kGetDescriptor) {
            const auto type = static_cast<std::uint8_t>(setup.wValue >> 8);
            const auto index = static_cast<std::uint8_t>(setup.wValue & 0xFF);
            if (type == kDescriptorDevice && index == 0) {
                answer = &device_->deviceDescriptor;
            } else if (type == kDescriptorString) {
                auto found = device_->strings.find(index);
                if (found != device_->strings.end()) answer = &found->second;
            }
        } else if (setup.bmRequestType == 0xA1 && setup.bRequest == 0) {
            // GET_DEVICE_ID answers only when addressed to this very interface.
            const InterfaceDescription& d = layout().description;
            // wValue must be the configuration index, one below the value, and wIndex packs the
            // interface number high and the alternate setting low: configuration 1, interface 2,
            // alternate 1 matches only wValue 0 and wIndex 0x0201. An empty deviceID makes the
            // request fail.
            if (setup.wValue == d.configurationValue - 1 &&
                setup.wIndex == (d.interfaceNumber << 8 | d.alternateSetting) &&
                !device_->deviceID.empty())
                answer = &device_->deviceID;
        }
        // Unknown requests, unknown string indexes and an unmatched GET_DEVICE_ID all end here
        // with kErrorPipe.
        if (!answer) return kErrorPipe;
        // A short buffer takes a prefix: asking for 8 bytes of the 18-byte device descriptor
        // copies 8 and reports 8.
        transferred = std::min(answer->size(), data.size());
        std::memcpy(data.data(), answer->data(), transferred);
        return kSuccess;
    }

    // An interface already open succeeds without counting; otherwise openAttempts counts refused
    // claims too. With busyClaims 2, the first two calls return kErrorBusy and bring it to 0, and
    // the third claims.
    Status open() override {
        if (open_) return kSuccess;
        ++device_->openAttempts;
        const std::uint8_t number = layout().description.interfaceNumber;
        if (device_->busyClaims < 0) return kErrorBusy;
        if (device_->busyClaims > 0) {
            --device_->busyClaims;
            return kErrorBusy;
        }
        // The claimed list lives on the device, so a second object for the same interface number,
        // even from a later enumeration, is refused while the first holds it.
        if (std::find(device_->claimed.begin(), device_->claimed.end(), number) !=
            device_->claimed.end())
            return kErrorBusy;
        device_->claimed.push_back(number);
        ++device_->opens;
        open_ = true;
        return kSuccess;
    }

    // Removes one entry for this interface number, which open pushed when it set open_.
    Status close() override {
        if (!open_) return kErrorNotFound;
        open_ = false;
        ++device_->closes;
        auto& claimed = device_->claimed;
        claimed.erase(
            std::find(claimed.begin(), claimed.end(), layout().description.interfaceNumber));
        return kSuccess;
    }

    Status numEndpoints(std::uint8_t& count) override {
        count = static_cast<std::uint8_t>(layout().endpoints.size());
        return kSuccess;
    }

    Status pipeProperties(std::uint8_t pipeRef, PipeProperties& properties) override {
        const FakeEndpoint* endpoint = endpointFor(pipeRef);
        if (!endpoint) return kErrorNotFound;
        properties.direction = endpoint->direction;
        properties.number = endpoint->number;
        properties.transferType = endpoint->transferType;
        properties.maxPacketSize = endpoint->maxPacketSize;
        properties.interval = 0;
        return kSuccess;
    }

    // Checks run in this order: unknown or IN pipe, then no claim, then the scripted writeStatus,
    // which returns before anything is counted or recorded.
    Status writePipe(std::uint8_t pipeRef, std::span<const std::uint8_t> data) override {
        const FakeEndpoint* endpoint = endpointFor(pipeRef);
        if (!endpoint || endpoint->direction != Direction::out) return kErrorNotFound;
        if (!open_) return kErrorIO;
        if (device_->writeStatus != kSuccess) return device_->writeStatus;
        ++device_->writeCount;
        device_->lastWritePipe = pipeRef;
        device_->bytesWritten += data.size();
        // With recordWrites off only the latest write is kept, in lastWrite, and written() sees
        // only writes recorded before.
        if (device_->recordWrites)
            device_->writes.emplace_back(data.begin(), data.end());
        else
            device_->lastWrite.assign(data.begin(), data.end());
        // Runs after the bytes are recorded, so a callback that queues a reply makes it the next
        // read's answer.
        if (device_->onWrite) device_->onWrite(*device_, data);
        return kSuccess;
    }

    Status readPipe(std::uint8_t pipeRef, std::span<std::uint8_t> buffer, std::size_t& read,
                    Milliseconds noData, Milliseconds) override {
        read = 0;
        const FakeEndpoint* endpoint = endpointFor(pipeRef);
        if (!endpoint || endpoint->direction != Direction::in) return kErrorNotFound;
        if (!open_) return kErrorIO;
        ++device_->readCount;
        device_->lastReadPipe = pipeRef;
        // An empty queue advances the bus clock by the no-data timeout and times out; the
        // completion timeout is ignored.
        if (device_->reads.empty()) {
            bus_.sleep(noData);
            return kErrorTimeout;
        }
        FakeRead& next = device_->reads.front();
        // A failure entry is given once and then removed, so the next read sees the entry after
        // it.
        if (next.status != kSuccess) {
            const Status status = next.status;
            device_->reads.pop_front();
            return status;
        }
        // A reply longer than the buffer is read in pieces, as a pipe gives it.
        read = std::min(next.bytes.size(), buffer.size());
        std::memcpy(buffer.data(), next.bytes.data(), read);
        // A 10-byte reply read with a 4-byte buffer gives 4, 4, then 2 bytes and only then leaves
        // the queue; an entry with no bytes and kSuccess is popped as a zero-length success.
        next.bytes.erase(next.bytes.begin(), next.bytes.begin() + static_cast<long>(read));
        if (next.bytes.empty()) device_->reads.pop_front();
        return kSuccess;
    }

    // Needs neither openDevice nor a claim; it only counts the call for a valid pipe.
    Status clearPipeStall(std::uint8_t pipeRef) override {
        if (!endpointFor(pipeRef)) return kErrorNotFound;
        ++device_->clearStalls;
        return kSuccess;
    }

  private:
    // Indexes the device's interfaces on every call, so that vector must not shrink while
    // interface objects exist.
    const FakeInterface& layout() const { return device_->interfaces[index_]; }

    // Pipe references are 1-based in endpoint order: pipe 1 is endpoints[0], and 0 or anything
    // past the end is unknown.
    const FakeEndpoint* endpointFor(std::uint8_t pipeRef) const {
        const auto& endpoints = layout().endpoints;
        if (pipeRef == 0 || pipeRef > endpoints.size()) return nullptr;
        return &endpoints[pipeRef - 1];
    }

    std::shared_ptr<FakeDevice> device_;
    std::size_t index_;
    FakeBus& bus_;
    bool deviceOpen_ = false;
    bool open_ = false;
};

}  // namespace

// An empty argument sets no string and leaves that index byte of the descriptor as the template
// has it. Pipe 1 is the bulk OUT endpoint and pipe 2 the bulk IN.
std::shared_ptr<FakeDevice> FakeDevice::printer(std::u16string_view manufacturer,
                                                std::u16string_view product,
                                                std::u16string_view serial) {
    auto device = std::make_shared<FakeDevice>();
    device->deviceDescriptor = {18,   1,    0x00, 0x02, 0,    0, 0, 64, 0x34,
                                0x12, 0x78, 0x56, 0x00, 0x01, 0, 0, 0,  1};
    if (!manufacturer.empty()) device->setString(14, 1, manufacturer);
    if (!product.empty()) device->setString(15, 2, product);
    if (!serial.empty()) device->setString(16, 3, serial);
    FakeInterface iface;
    iface.description = {7, 1, 2, 1, 0, 0};
    iface.endpoints = {{Direction::out, TransferType::bulk, 1, 512},
                       {Direction::in, TransferType::bulk, 2, 512}};
    device->interfaces.push_back(iface);
    return device;
}

void FakeDevice::setString(std::size_t descriptorOffset, std::uint8_t index,
                           std::u16string_view text) {
    // at() throws std::out_of_range when the descriptor is shorter than the offset, so the
    // descriptor must be filled first; a repeated index replaces the string.
    deviceDescriptor.at(descriptorOffset) = index;
    strings[index] = stringDescriptor(text);
}

std::vector<std::uint8_t> FakeDevice::stringDescriptor(std::u16string_view text) {
    // The length byte counts itself, the type byte 3 and two bytes per UTF-16 unit, low byte
    // first: "Hi" becomes 6, 3, 'H', 0, 'i', 0.
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

void FakeDevice::setDeviceID(std::string_view text) {
    // The length includes its own two bytes: "ABC" gives 0x00, 0x05 and then the three characters.
    const std::size_t length = text.size() + 2;
    deviceID = {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
    deviceID.insert(deviceID.end(), text.begin(), text.end());
}

std::vector<std::uint8_t> FakeDevice::written() const {
    std::vector<std::uint8_t> all;
    // Concatenates the recorded writes in order; writes made with recordWrites off are not
    // included.
    for (const auto& write : writes) all.insert(all.end(), write.begin(), write.end());
    return all;
}

Status FakeBus::interfaces(std::vector<std::unique_ptr<Interface>>& found) {
    // Counts even failing enumerations, and a failure adds nothing. Found is appended to, not
    // cleared, one object per FakeInterface of each device in order.
    ++enumerations;
    if (enumerationStatus != kSuccess) return enumerationStatus;
    for (const auto& device : devices)
        for (std::size_t i = 0; i < device->interfaces.size(); ++i)
            found.push_back(std::make_unique<FakeBusInterface>(device, i, *this));
    return kSuccess;
}

std::chrono::steady_clock::time_point FakeBus::now() {
    // The fake clock starts at the epoch and moves only through sleep.
    if (realTime) return std::chrono::steady_clock::now();
    return std::chrono::steady_clock::time_point{} + elapsed;
}

void FakeBus::sleep(Milliseconds duration) {
    // elapsed grows even in real time, though now then reads the machine's clock instead.
    elapsed += duration;
    if (realTime) std::this_thread::sleep_for(duration);
}

}  // namespace qor::usb
