// The USB bus on libusb-1.0: enumeration from the cached descriptors, a device handle shared by
// the interfaces of one device, claims that move the kernel's driver aside and back.
#include <libusb.h>

#include <algorithm>
#include <thread>

#include "Usb.h"

namespace qor::usb {

// libusb-1.0 behind the Bus and Interface types. openSystemBus makes one context, and LibusbBus
// enumerates every alternate setting of every interface of every configuration as its own
// LibusbInterface. All interfaces of one device share a Device whose handle opens on first need.
// Claiming sets the configuration, detaches any kernel driver, claims and selects the alternate
// setting, undoing its earlier steps when a later one fails; closing releases and reattaches.
// libusb's negative error codes are passed back unchanged as Status values.
std::string statusText(Status status) {
    // Positive codes are the callers' own "failed" marks; libusb knows only its negative ones.
    return status > 0 ? "Failed" : libusb_strerror(status);
}

namespace {

// Control requests get as long as the device may need to answer one.
constexpr unsigned kControlTimeoutMs = 5000;

// One libusb context; every device and handle keeps it alive.
struct Context {
    // Left null after a failed libusb_init, so the destructor calls libusb_exit only for an
    // initialised context.
    libusb_context* ctx = nullptr;
    ~Context() {
        if (ctx) libusb_exit(ctx);
    }
};

// One attached device and, once opened, its handle.
struct Device {
    // Destroyed after the destructor body, so the context outlives the handle close and the device
    // unref above.
    std::shared_ptr<Context> context;
    libusb_device* device = nullptr;
    // Opened lazily and shared by every interface of this device; it is closed only when the last
    // of them is destroyed.
    libusb_device_handle* handle = nullptr;

    ~Device() {
        if (handle) libusb_close(handle);
        if (device) libusb_unref_device(device);
    }

    // Repeated calls reuse the handle; a failure returns libusb's code as the Status.
    Status open() {
        if (handle) return kSuccess;
        return libusb_open(device, &handle);
    }
};

struct Endpoint {
    std::uint8_t address = 0;
    PipeProperties properties;
};

class LibusbInterface final : public Interface {
  public:
    LibusbInterface(std::shared_ptr<Device> device, InterfaceDescription description,
                    std::vector<Endpoint> endpoints)
        : device_(std::move(device)), description_(description), endpoints_(std::move(endpoints)) {}

    ~LibusbInterface() override {
        if (claimed_) close();
    }

    const InterfaceDescription& description() const override { return description_; }

    // Opens the handle without claiming, which is all control requests need.
    Status openDevice() override { return device_->open(); }

    Status controlRequest(const ControlSetup& setup, std::span<std::uint8_t> data,
                          std::size_t& transferred) override {
        transferred = 0;
        if (!device_->handle) return kErrorIO;
        // A control transfer's length field is 16 bits, so a larger buffer gets at most its first
        // 65535 bytes.
        const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), 0xFFFF));
        const int result = libusb_control_transfer(device_->handle, setup.bmRequestType,
                                                   setup.bRequest, setup.wValue, setup.wIndex,
                                                   data.data(), length, kControlTimeoutMs);
        // A negative result is a libusb error code and becomes the Status; otherwise it is the
        // byte count.
        if (result < 0) return result;
        transferred = static_cast<std::size_t>(result);
        return kSuccess;
    }

    // The configuration must be active before the claim, and the kernel driver must be off the
    // interface before libusb_claim_interface can take it.
    Status open() override {
        if (claimed_) return kSuccess;
        if (Status status = device_->open(); status != kSuccess) return status;
        libusb_device_handle* handle = device_->handle;
        const int number = description_.interfaceNumber;

        int active = 0;
        // If the active configuration cannot be read, the configuration is left as it is.
        if (libusb_get_configuration(handle, &active) == LIBUSB_SUCCESS &&
            active != description_.configurationValue) {
            if (Status status = libusb_set_configuration(handle, description_.configurationValue);
                status != kSuccess)
                return status;
        }
        // Only a result of 1 means a driver is bound; 0 and error codes skip detaching.
        if (libusb_kernel_driver_active(handle, number) == 1) {
            if (Status status = libusb_detach_kernel_driver(handle, number); status != kSuccess)
                return status;
            detachedDriver_ = true;
        }
        // A failed claim gives the interface back to the kernel driver if this call took it away.
        if (Status status = libusb_claim_interface(handle, number); status != kSuccess) {
            reattachDriver();
            return status;
        }
        // A failed alternate setting releases the claim and reattaches, so a failed open leaves
        // nothing held.
        if (Status status =
                libusb_set_interface_alt_setting(handle, number, description_.alternateSetting);
            status != kSuccess) {
            libusb_release_interface(handle, number);
            reattachDriver();
            return status;
        }
        claimed_ = true;
        return kSuccess;
    }

    // claimed_ drops first and the driver is reattached whatever the release returns; the release
    // status is what the caller sees.
    Status close() override {
        if (!claimed_) return kErrorNotFound;
        claimed_ = false;
        const Status status =
            libusb_release_interface(device_->handle, description_.interfaceNumber);
        reattachDriver();
        return status;
    }

    Status numEndpoints(std::uint8_t& count) override {
        count = static_cast<std::uint8_t>(endpoints_.size());
        return kSuccess;
    }

    // The properties were read from the descriptors at enumeration time.
    Status pipeProperties(std::uint8_t pipeRef, PipeProperties& properties) override {
        const Endpoint* endpoint = endpointFor(pipeRef);
        if (!endpoint) return kErrorNotFound;
        properties = endpoint->properties;
        return kSuccess;
    }

    Status writePipe(std::uint8_t pipeRef, std::span<const std::uint8_t> data) override {
        const Endpoint* endpoint = endpointFor(pipeRef);
        if (!endpoint) return kErrorNotFound;
        if (!claimed_) return kErrorIO;
        // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
        auto* bytes = const_cast<std::uint8_t*>(data.data());
        std::size_t offset = 0;
        while (offset < data.size()) {
            // Each bulk transfer takes at most 16 MiB: a 40 MiB write goes as 16, 16 and 8 MiB
            // when each is sent whole, and the offset moves by what was really transferred.
            const int chunk =
                static_cast<int>(std::min<std::size_t>(data.size() - offset, 1 << 24));
            int transferred = 0;
            // Writes wait as long as the printer takes, as a printer out of paper may.
            const int result = libusb_bulk_transfer(device_->handle, endpoint->address,
                                                    bytes + offset, chunk, &transferred, 0);
            // A failing chunk ends the write with its libusb code.
            if (result != LIBUSB_SUCCESS) return result;
            offset += static_cast<std::size_t>(transferred);
        }
        return kSuccess;
    }

    Status readPipe(std::uint8_t pipeRef, std::span<std::uint8_t> buffer, std::size_t& read,
                    Milliseconds noData, Milliseconds completion) override {
        read = 0;
        const Endpoint* endpoint = endpointFor(pipeRef);
        if (!endpoint) return kErrorNotFound;
        if (!claimed_) return kErrorIO;
        // Reads are capped at 16 MiB per call like writes; the caller reads again for more.
        const int length = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 24));
        // libusb has one timeout per transfer: wait for the first bytes as long as the no-data
        // timeout allows, then for the rest as long as the completion timeout leaves.
        int transferred = 0;
        // libusb treats a timeout of 0 as no limit, so the no-data wait is raised to at least 1
        // ms.
        int result = libusb_bulk_transfer(device_->handle, endpoint->address, buffer.data(), length,
                                          &transferred,
                                          static_cast<unsigned>(std::max<long>(noData.count(), 1)));
        read = static_cast<std::size_t>(transferred);
        // With noData 100 and completion 1000, a first transfer that times out after 20 bytes gets
        // a second one with 900 ms for the rest. A timeout with no bytes stays kErrorTimeout, and
        // a short first transfer that ends with success returns at once.
        if (result == LIBUSB_ERROR_TIMEOUT && transferred > 0) {
            const auto rest = completion - noData;
            // When completion is not above noData, or the buffer is already full, no second
            // transfer is made.
            if (rest.count() > 0 && transferred < length) {
                int more = 0;
                result = libusb_bulk_transfer(device_->handle, endpoint->address,
                                              buffer.data() + transferred, length - transferred,
                                              &more, static_cast<unsigned>(rest.count()));
                read += static_cast<std::size_t>(more);
            }
            // Data came, so the read succeeded with what it got.
            if (result == LIBUSB_ERROR_TIMEOUT) result = LIBUSB_SUCCESS;
        }
        return result;
    }

    // Needs no claim; the handle is opened first if no interface has opened it yet.
    Status clearPipeStall(std::uint8_t pipeRef) override {
        const Endpoint* endpoint = endpointFor(pipeRef);
        if (!endpoint) return kErrorNotFound;
        if (Status status = device_->open(); status != kSuccess) return status;
        return libusb_clear_halt(device_->handle, endpoint->address);
    }

  private:
    // Pipe references are 1-based in descriptor order; 0 and anything past the end are unknown.
    const Endpoint* endpointFor(std::uint8_t pipeRef) const {
        if (pipeRef == 0 || pipeRef > endpoints_.size()) return nullptr;
        return &endpoints_[pipeRef - 1];
    }

    // Acts only when this interface detached the driver, and clears the flag first so a second
    // call does nothing.
    void reattachDriver() {
        if (!detachedDriver_) return;
        detachedDriver_ = false;
        libusb_attach_kernel_driver(device_->handle, description_.interfaceNumber);
    }

    std::shared_ptr<Device> device_;
    InterfaceDescription description_;
    std::vector<Endpoint> endpoints_;
    bool claimed_ = false;
    bool detachedDriver_ = false;
};

// Address 0x81 gives an IN endpoint numbered 1, and 0x02 an OUT endpoint numbered 2; the low two
// bits of bmAttributes are cast straight to TransferType.
std::vector<Endpoint> endpointsOf(const libusb_interface_descriptor& setting) {
    std::vector<Endpoint> endpoints;
    for (int i = 0; i < setting.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor& ep = setting.endpoint[i];
        Endpoint endpoint;
        endpoint.address = ep.bEndpointAddress;
        endpoint.properties.direction =
            (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? Direction::in : Direction::out;
        endpoint.properties.number = ep.bEndpointAddress & 0x0F;
        endpoint.properties.transferType = static_cast<TransferType>(ep.bmAttributes & 0x03);
        endpoint.properties.maxPacketSize = ep.wMaxPacketSize;
        endpoint.properties.interval = ep.bInterval;
        endpoints.push_back(endpoint);
    }
    return endpoints;
}

class LibusbBus final : public Bus {
  public:
    explicit LibusbBus(std::shared_ptr<Context> context) : context_(std::move(context)) {}

    // Appends to found without clearing it. A device whose device descriptor cannot be read is
    // skipped, and so is each configuration whose descriptor cannot be read.
    Status interfaces(std::vector<std::unique_ptr<Interface>>& found) override {
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context_->ctx, &list);
        if (count < 0) return static_cast<Status>(count);
        for (ssize_t d = 0; d < count; ++d) {
            libusb_device_descriptor deviceDescriptor{};
            if (libusb_get_device_descriptor(list[d], &deviceDescriptor) != LIBUSB_SUCCESS)
                continue;
            auto device = std::make_shared<Device>();
            device->context = context_;
            // The extra reference keeps the device valid after libusb_free_device_list drops the
            // list's own references below.
            device->device = libusb_ref_device(list[d]);
            // c is the configuration index; the value a claim selects is bConfigurationValue, kept
            // in the description.
            for (std::uint8_t c = 0; c < deviceDescriptor.bNumConfigurations; ++c) {
                libusb_config_descriptor* config = nullptr;
                if (libusb_get_config_descriptor(list[d], c, &config) != LIBUSB_SUCCESS) continue;
                // Each alternate setting becomes its own Interface, so one interface number can
                // appear several times, all sharing the same Device.
                for (int i = 0; i < config->bNumInterfaces; ++i) {
                    const libusb_interface& iface = config->interface[i];
                    for (int a = 0; a < iface.num_altsetting; ++a) {
                        const libusb_interface_descriptor& setting = iface.altsetting[a];
                        InterfaceDescription description;
                        description.interfaceClass = setting.bInterfaceClass;
                        description.interfaceSubClass = setting.bInterfaceSubClass;
                        description.interfaceProtocol = setting.bInterfaceProtocol;
                        description.configurationValue = config->bConfigurationValue;
                        description.interfaceNumber = setting.bInterfaceNumber;
                        description.alternateSetting = setting.bAlternateSetting;
                        found.push_back(std::make_unique<LibusbInterface>(device, description,
                                                                          endpointsOf(setting)));
                    }
                }
                // Descriptions and endpoints have been copied by now, so freeing the descriptor
                // leaves nothing pointing into it.
                libusb_free_config_descriptor(config);
            }
        }
        libusb_free_device_list(list, 1);
        return kSuccess;
    }

    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }

    void sleep(Milliseconds duration) override { std::this_thread::sleep_for(duration); }

  private:
    std::shared_ptr<Context> context_;
};

}  // namespace

// status is optional and gets libusb_init's code whether it succeeds or fails; a failure returns
// null.
std::shared_ptr<Bus> openSystemBus(Status* status) {
    auto context = std::make_shared<Context>();
    const int result = libusb_init(&context->ctx);
    if (status) *status = result;
    if (result != LIBUSB_SUCCESS) {
        context->ctx = nullptr;
        return nullptr;
    }
    return std::make_shared<LibusbBus>(std::move(context));
}

}  // namespace qor::usb
