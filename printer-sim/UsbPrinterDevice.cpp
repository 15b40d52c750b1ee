// The emulated USB printer: the usbfs requests of libusb answered on umockdev's thread.
#include "UsbPrinterDevice.h"

#include <errno.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace qor::printersim {

namespace {

using Bytes = UsbPrinterDevice::Bytes;
// The string descriptor indexes that the device descriptor names and that controlAnswer serves; an
// identity string left empty gets index 0 instead, so the host never asks for it.
constexpr std::uint8_t kManufacturerIndex = 1;
constexpr std::uint8_t kProductIndex = 2;
constexpr std::uint8_t kSerialIndex = 3;
// The only value USBDEVFS_SETCONFIGURATION accepts, and the one that GET_CONFIGURATION and the
// bConfigurationValue attribute report.
constexpr unsigned kConfigurationValue = 1;
// The printer class's port status: selected, no error, paper present.
constexpr std::uint8_t kPortStatus = 0x18;

// Builds a USB string descriptor: a length byte, type 3, then each UTF-16 code unit low byte
// first. The text is cut to 126 units so that 2 + 2 × 126 = 254 still fits the length byte. For
// u"AB" the result is {6, 3, 'A', 0, 'B', 0}.
Bytes stringDescriptor(std::u16string_view text) {
    text = text.substr(0, 126);
    Bytes d{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char16_t c : text) {
        d.push_back(static_cast<std::uint8_t>(c & 0xFF));
        d.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return d;
}

// The 18-byte device descriptor, with USB 2.00 and the vendor, product and release numbers stored
// little-endian. Class 0 leaves the class to each interface, and there is one configuration.
Bytes deviceDescriptor(const UsbPrinterDevice::Identity& id) {
    // Index 0 tells the host that the device has no such string.
    auto index = [](const std::u16string& s, std::uint8_t i) {
        return s.empty() ? std::uint8_t{0} : i;
    };
    return {18,
            1,
            0x00,
            0x02,
            0,
            0,
            0,
            64,
            0x34,
            0x12,
            0x78,
            0x56,
            0x00,
            0x01,
            index(id.manufacturer, kManufacturerIndex),
            index(id.product, kProductIndex),
            index(id.serial, kSerialIndex),
            1};
}

// Configuration 1 with two interfaces: the maker's own without endpoints, and the printer
// (class 7, subclass 1, bidirectional) with a bulk OUT and a bulk IN pipe of 512 bytes.
const Bytes kConfiguration = {9,
                              2,
                              41,
                              0,
                              2,
                              1,
                              0,
                              0xC0,
                              1,
                              9,
                              4,
                              0,
                              0,
                              0,
                              0xFF,
                              0,
                              0,
                              0,
                              9,
                              4,
                              UsbPrinterDevice::kPrinterInterface,
                              0,
                              2,
                              7,
                              1,
                              2,
                              0,
                              7,
                              5,
                              UsbPrinterDevice::kOutEndpoint,
                              2,
                              0,
                              2,
                              0,
                              7,
                              5,
                              UsbPrinterDevice::kInEndpoint,
                              2,
                              0,
                              2,
                              0};

// Seven bytes hold "0x" plus four digits plus the terminator. For example, 0x0300 gives "0x0300".
std::string hex16(std::uint16_t value) {
    char digits[7];
    std::snprintf(digits, sizeof digits, "0x%04x", value);
    return digits;
}

// Two lowercase digits per byte with no separator, so {0x80, 6} gives "8006". This form serves
// both the log and umockdev's hex "H:" attribute.
std::string hex(const Bytes& data) {
    std::string text;
    char digits[3];
    for (std::uint8_t b : data) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

}  // namespace

// All state behind the public class. handle runs on umockdev's thread, the watcher on its own
// thread, and the accessors on the caller's, so every one of them takes the mutex.
struct UsbPrinterDevice::Impl {
    Identity identity;
    Hooks hooks;
    // The length is big-endian and counts its own two bytes.
    Bytes deviceID;  // with its two length bytes
    UMockdevTestbed* testbed = nullptr;
    UMockdevIoctlBase* handler = nullptr;
    // Empty while construction has succeeded; ok() tests exactly this.
    std::string error;
    // Does nothing until logUnanswered replaces it.
    std::function<void(const std::string&)> log = [](const std::string&) {};

    // Recursive because vanished locks again while handle or dropVanished already holds the lock.
    mutable std::recursive_mutex mutex;
    State state;
    // How many coming claims to refuse with EBUSY. A claim refused for this reason uses one up.
    int busyClaims = 0;

    // Each program that opened the device node is a client of its own, with its own claims
    // and its own transfers, as each open file of the kernel's usbfs is.
    std::map<unsigned, UMockdevIoctlClient*> owners;  // claimed interface → its claimant
    // A URB answered at submit time that waits for its client's reap. The entry owns one reference
    // on urb until it is reaped or dropped.
    struct Done {
        UMockdevIoctlClient* client;
        UMockdevIoctlData* urb;
        int status;
        Bytes data;  // copied to the buffer (after the setup packet of a control request)
        int actualLength;
    };
    // A URB with no answer yet; it too owns a reference on urb.
    struct Pending {
        UMockdevIoctlClient* client;
        UMockdevIoctlData* urb;
    };
    // A client reaps its entries in the order they were queued.
    std::deque<Done> done;
    // Nothing in this file completes these reads later. They leave only by USBDEVFS_DISCARDURB or
    // when their client vanishes.
    std::vector<Pending> flying;  // reads waiting for data
    // Reaped ahead of done, with status -ENOENT.
    std::deque<Pending> discarded;

    Bytes controlAnswer(const std::uint8_t* setup, int& status);
    // Returns TRUE once the client's request is completed, or FALSE for a request it does not
    // know.
    gboolean handle(UMockdevIoctlClient* client);
    void release(unsigned number);
    // Ends the claims of the clients that went away; the kernel does so when a program closes
    // the device without releasing what it claimed (libusb_close does not release).
    void dropVanished();
    // Declared after every field it reads, so as a member it is joined before those fields are
    // destroyed.
    std::jthread watcher;  // drops them while no other request comes
    // A client that went away without letting go: its claims end and its transfers are dropped.
    void vanished(UMockdevIoctlClient* client);
};

// Gives up the owner's reference and the claim. Only the printer interface reaches hooks.release,
// and that holds for a vanished claimant as well as an explicit release.
void UsbPrinterDevice::Impl::release(unsigned number) {
    if (const auto owner = owners.find(number); owner != owners.end()) {
        g_object_unref(owner->second);
        owners.erase(owner);
    }
    state.claimed.erase(number);
    if (number == kPrinterInterface && hooks.release) hooks.release();
}

// Collects the clients first, because vanished erases from owners while the loop walks it. A
// client listed twice, for two interfaces, finds nothing left the second time, so nothing happens
// twice.
void UsbPrinterDevice::Impl::dropVanished() {
    std::lock_guard lock(mutex);
    std::vector<UMockdevIoctlClient*> gone;
    for (const auto& [number, owner] : owners)
        if (!umockdev_ioctl_client_get_connected(owner)) gone.push_back(owner);
    for (UMockdevIoctlClient* client : gone) vanished(client);
}

// Called by the client-vanished signal, by dropVanished, and by a claim that finds a disconnected
// owner. It ends every claim the client holds and unreferences each of its queued URBs in all
// three lists.
void UsbPrinterDevice::Impl::vanished(UMockdevIoctlClient* client) {
    std::lock_guard lock(mutex);
    std::vector<unsigned> held;
    for (const auto& [number, owner] : owners)
        if (owner == client) held.push_back(number);
    // The numbers are gathered before release runs, because release erases from owners.
    for (unsigned number : held) release(number);
    const auto drop = [client](auto& list) {
        std::erase_if(list, [client](const auto& entry) {
            if (entry.client != client) return false;
            g_object_unref(entry.urb);
            return true;
        });
    };
    drop(done);
    drop(flying);
    drop(discarded);
}

// Reads the 8-byte setup packet: bmRequestType, bRequest, then wValue and wIndex, each low byte
// first. status stays 0 for an answer; -EPIPE marks a stall, which the host sees at reap.
Bytes UsbPrinterDevice::Impl::controlAnswer(const std::uint8_t* setup, int& status) {
    const std::uint8_t type = setup[0], request = setup[1];
    const std::uint16_t value = setup[2] | setup[3] << 8, index = setup[4] | setup[5] << 8;
    status = 0;
    // A standard GET_DESCRIPTOR, whose wValue holds the type in its high byte and the index in its
    // low byte. Any other descriptor, and a string whose identity text is empty, falls through to
    // the stall.
    if (type == 0x80 && request == 6) {
        if (value == 0x0100) return deviceDescriptor(identity);
        if (value == 0x0300) return {4, 3, 0x09, 0x04};  // US English only
        if (value == 0x0300 + kManufacturerIndex && !identity.manufacturer.empty())
            return stringDescriptor(identity.manufacturer);
        if (value == 0x0300 + kProductIndex && !identity.product.empty())
            return stringDescriptor(identity.product);
        if (value == 0x0300 + kSerialIndex && !identity.serial.empty())
            return stringDescriptor(identity.serial);
    }
    // The device is always in configuration kConfigurationValue.
    if (type == 0x80 && request == 8 && value == 0 && index == 0) return {1};  // GET_CONFIGURATION
    // The printer class's requests of the printer's interface (alternate setting 0 of
    // configuration index 0): GET_DEVICE_ID, GET_PORT_STATUS and SOFT_RESET.
    if (type == 0xA1 && request == 0) {
        // Every GET_DEVICE_ID's wIndex is recorded, including ones that are not answered, so the
        // state shows what the host sent.
        state.deviceIDIndexes.push_back(index);
        // The interface number goes in the high byte of wIndex and alternate setting 0 in the low
        // byte.
        if (value == 0 && index == (kPrinterInterface << 8)) return deviceID;
    }
    if (type == 0xA1 && request == 1 && value == 0 && index == (kPrinterInterface << 8))
        return {kPortStatus};
    // SOFT_RESET succeeds with no data and changes nothing here.
    if (type == 0x21 && request == 2 && value == 0 && index == (kPrinterInterface << 8)) return {};
    log("unanswered control request " + hex({type, request}) + " wValue " + hex16(value) +
        " wIndex " + hex16(index));
    status = -EPIPE;
    return {};
}

// Each case answers through complete, which hands umockdev the ioctl's return value and errno. A
// URB's own result reaches the host only later, at reap.
gboolean UsbPrinterDevice::Impl::handle(UMockdevIoctlClient* client) {
    std::lock_guard lock(mutex);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    auto complete = [&](int result, int errorCode) {
        umockdev_ioctl_client_complete(client, result, errorCode);
        return TRUE;
    };
    switch (request) {
        // The answer is the same each time, whatever the client.
        case USBDEVFS_GET_CAPABILITIES: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
            *reinterpret_cast<guint32*>(d->data) = USBDEVFS_CAP_BULK_CONTINUATION |
                                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                                   USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            return complete(0, 0);
        }
        // Names usblp only for the printer interface while usblp is bound; otherwise it answers
        // ENODATA.
        case USBDEVFS_GETDRIVER: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
            auto* driver = reinterpret_cast<usbdevfs_getdriver*>(d->data);
            if (driver->interface != kPrinterInterface || !state.usblpBound)
                return complete(-1, ENODATA);
            std::strcpy(driver->driver, "usblp");
            return complete(0, 0);
        }
        // Only detaching and attaching the kernel driver are handled, and each is logged in
        // driverEvents. Detaching an unbound driver fails with ENODATA; any other wrapped ioctl
        // fails with EINVAL.
        case USBDEVFS_IOCTL: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
            auto* command = reinterpret_cast<usbdevfs_ioctl*>(d->data);
            if (command->ioctl_code == USBDEVFS_DISCONNECT) {
                if (!state.usblpBound) return complete(-1, ENODATA);
                state.usblpBound = false;
                state.driverEvents.push_back("usblp detached");
                return complete(0, 0);
            }
            if (command->ioctl_code == USBDEVFS_CONNECT) {
                state.usblpBound = true;
                state.driverEvents.push_back("usblp attached");
                return complete(0, 0);
            }
            return complete(-1, EINVAL);
        }
        // The checks run in order: a dead owner is dropped, a repeat claim by the owner succeeds,
        // another client's claim gets EBUSY, and then a refusal is due or the claim is made. For
        // example, after refuseClaims(2) the next two free claims fail and the third succeeds.
        case USBDEVFS_CLAIMINTERFACE: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
            const unsigned number = *reinterpret_cast<unsigned*>(d->data);
            // A claimant that went away without letting go has lost its claim (umockdev
            // marks it disconnected, but does not always say so with its signal).
            if (const auto owner = owners.find(number);
                owner != owners.end() && !umockdev_ioctl_client_get_connected(owner->second))
                vanished(owner->second);
            if (const auto owner = owners.find(number); owner != owners.end())
                return owner->second == client ? complete(0, 0) : complete(-1, EBUSY);
            // The kernel refuses a claim while a driver holds the interface.
            if (busyClaims > 0 || (number == kPrinterInterface && state.usblpBound)) {
                // A refusal caused only by usblp leaves the count alone.
                if (busyClaims > 0) --busyClaims;
                return complete(-1, EBUSY);
            }
            // The reference keeps the client alive while it is a key in owners.
            owners[number] = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
            state.claimed.insert(number);
            if (number == kPrinterInterface && hooks.claim) hooks.claim();
            return complete(0, 0);
        }
        // Only the client that owns the interface may release it; anyone else gets EINVAL.
        case USBDEVFS_RELEASEINTERFACE: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
            const unsigned number = *reinterpret_cast<unsigned*>(d->data);
            const auto owner = owners.find(number);
            if (owner == owners.end() || owner->second != client) return complete(-1, EINVAL);
            // The job is done before the host learns that the release went through.
            release(number);
            return complete(0, 0);
        }
        case USBDEVFS_SETCONFIGURATION: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
            const unsigned value = *reinterpret_cast<unsigned*>(d->data);
            // The kernel leaves the configuration alone while a driver or a program holds one
            // of its interfaces; the device has one configuration, which setting again resets.
            if (state.usblpBound || !owners.empty()) return complete(-1, EBUSY);
            return value == kConfigurationValue ? complete(0, 0) : complete(-1, EINVAL);
        }
        // Interfaces 0 up to kPrinterInterface are accepted, each only with alternate setting 0.
        case USBDEVFS_SETINTERFACE: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_setinterface), nullptr);
            const auto* setting = reinterpret_cast<usbdevfs_setinterface*>(d->data);
            // Each interface has its alternate setting 0 only.
            if (setting->interface > kPrinterInterface || setting->altsetting != 0)
                return complete(-1, EINVAL);
            return complete(0, 0);
        }
        // No halt state is kept, so clearing one always succeeds.
        case USBDEVFS_CLEAR_HALT:
            return complete(0, 0);
        // urbData is not auto-freed. On success its reference moves into done or flying; each
        // error path drops it itself.
        case USBDEVFS_SUBMITURB: {
            UMockdevIoctlData* urbData =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
            auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
            // A control URB must have room for its 8-byte setup packet.
            if (urb->buffer_length < 0 ||
                (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->buffer_length < 8)) {
                g_object_unref(urbData);
                return complete(-1, EINVAL);
            }
            // A zero-length packet has no buffer to read; a buffer that cannot be read fails
            // as with the kernel.
            g_autoptr(UMockdevIoctlData) buffer =
                urb->buffer_length == 0
                    ? nullptr
                    : umockdev_ioctl_data_resolve(urbData, G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                                  urb->buffer_length, nullptr);
            if (urb->buffer_length > 0 && buffer == nullptr) {
                g_object_unref(urbData);
                return complete(-1, EFAULT);
            }
            // bytesIn is never null. Only a control URB reads through it, and that one always has
            // 8 bytes or more.
            static const std::uint8_t kNothing = 0;
            const auto* bytesIn =
                buffer ? reinterpret_cast<const std::uint8_t*>(buffer->data) : &kNothing;
            // The answer is cut to the room left after the setup packet. For example, an 18-byte
            // device descriptor asked for with a 16-byte buffer returns its first 8 bytes.
            if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
                int status = 0;
                Bytes answer = controlAnswer(bytesIn, status);
                const int room = urb->buffer_length - 8;
                if (static_cast<int>(answer.size()) > room) answer.resize(room);
                done.push_back({client, urbData, status, answer, static_cast<int>(answer.size())});
            } else if (urb->endpoint == kOutEndpoint) {
                const std::span<const std::uint8_t> written(
                    bytesIn, static_cast<std::size_t>(urb->buffer_length));
                state.written.insert(state.written.end(), written.begin(), written.end());
                if (hooks.write) hooks.write(written);
                done.push_back({client, urbData, 0, {}, urb->buffer_length});
            } else if (urb->endpoint == kInEndpoint) {
                // hooks.read is asked once, at submit time. An answer longer than the buffer loses
                // its tail, so 700 bytes read into a 512-byte buffer deliver 512 and drop the
                // other 188.
                if (std::optional<Bytes> answer = hooks.read ? hooks.read() : std::nullopt) {
                    if (static_cast<int>(answer->size()) > urb->buffer_length)
                        answer->resize(urb->buffer_length);
                    const int length = static_cast<int>(answer->size());
                    done.push_back({client, urbData, 0, std::move(*answer), length});
                } else {
                    // Nothing to say: the read waits until libusb gives up on it.
                    flying.push_back({client, urbData});
                }
            } else {
                g_object_unref(urbData);
                return complete(-1, EINVAL);
            }
            // Submitting succeeds here; the transfer's own status and length come with its reap.
            return complete(0, 0);
        }
        // The argument carries the URB's address as the client knows it. Only that client's reads
        // that are still waiting can be discarded; anything already answered gets EINVAL.
        case USBDEVFS_DISCARDURB: {
            const auto address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
            for (auto it = flying.begin(); it != flying.end(); ++it) {
                if (it->client == client && it->urb->client_addr == address) {
                    discarded.push_back(*it);
                    flying.erase(it);
                    return complete(0, 0);
                }
            }
            return complete(-1, EINVAL);
        }
        // Both forms behave alike: a reap never waits and answers EAGAIN when the client has
        // nothing queued.
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            UMockdevIoctlData* urbData = nullptr;
            const auto mine = [client](const auto& entry) { return entry.client == client; };
            if (auto it = std::find_if(discarded.begin(), discarded.end(), mine);
                it != discarded.end()) {
                urbData = it->urb;
                discarded.erase(it);
                auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
                urb->status = -ENOENT;
                urb->actual_length = 0;
            } else if (auto next = std::find_if(done.begin(), done.end(), mine);
                       next != done.end()) {
                Done d = std::move(*next);
                done.erase(next);
                urbData = d.urb;
                auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
                // Control data lands after the 8-byte setup packet that the buffer starts with.
                const int offset = urb->type == USBDEVFS_URB_TYPE_CONTROL ? 8 : 0;
                if (!d.data.empty())
                    std::memcpy(static_cast<std::uint8_t*>(urb->buffer) + offset, d.data.data(),
                                d.data.size());
                urb->status = d.status;
                urb->actual_length = d.actualLength;
            } else {
                return complete(-1, EAGAIN);
            }
            // Hands the URB back through the caller's pointer, then drops the reference the queue
            // held.
            g_autoptr(UMockdevIoctlData) pointer =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
            umockdev_ioctl_data_set_ptr(pointer, 0, urbData);
            g_object_unref(urbData);
            return complete(0, 0);
        }
        // Logs the low 16 bits of the request and its argument size.
        default:
            log("unanswered ioctl " + hex16(static_cast<std::uint16_t>(request & 0xFFFF)) + " (" +
                std::to_string(_IOC_SIZE(request)) + " bytes)");
            return FALSE;
    }
}

namespace {

// Signal callbacks that forward to the Impl passed as user data.
gboolean handleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    return static_cast<UsbPrinterDevice::Impl*>(data)->handle(client);
}

void clientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    static_cast<UsbPrinterDevice::Impl*>(data)->vanished(client);
}

}  // namespace

// Builds the length-prefixed device ID, capping it at 0xFFFF bytes in all. For example, a
// 20-character ID becomes 0x00, 0x16 followed by the 20 characters.
UsbPrinterDevice::UsbPrinterDevice(Identity identity, Hooks hooks)
    : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.identity = std::move(identity);
    d.hooks = std::move(hooks);
    const std::string& id = d.identity.deviceID;
    const std::size_t length = std::min<std::size_t>(id.size(), 0xFFFF - 2) + 2;
    d.deviceID = {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    d.deviceID.insert(d.deviceID.end(), id.begin(),
                      id.begin() + static_cast<std::ptrdiff_t>(length - 2));

    d.testbed = umockdev_testbed_new();
    d.handler = umockdev_ioctl_base_new();
    // Runs after umockdev's default handler for the signal.
    g_signal_connect_after(d.handler, "handle-ioctl", G_CALLBACK(handleIoctl), &d);
    g_signal_connect(d.handler, "client-vanished", G_CALLBACK(clientVanished), &d);
    GError* error = nullptr;
    // On failure the constructor returns early with the error set, so no watcher is started and
    // ok() is false.
    if (!umockdev_testbed_attach_ioctl(d.testbed, kDevNode, d.handler, &error)) {
        d.error = std::string("cannot serve the device node: ") + (error ? error->message : "");
        g_clear_error(&error);
        return;
    }
    // The sysfs descriptors attribute: the device descriptor followed by the whole configuration.
    Bytes descriptors = deviceDescriptor(d.identity);
    descriptors.insert(descriptors.end(), kConfiguration.begin(), kConfiguration.end());
    // A umockdev device record: P is the sysfs path, N the device node, E the udev properties, A
    // the text attributes ending in a written \n, and H a binary attribute in hex.
    const std::string device =
        std::string("P: /devices/usb1/1-1\n") + "N: bus/usb/001/002\n" +
        "E: SUBSYSTEM=usb\nE: DRIVER=usb\nE: BUSNUM=001\n" +
        "E: DEVNUM=002\nE: DEVNAME=" + kDevNode + "\nE: DEVTYPE=usb_device\n" +
        "A: bConfigurationValue=1\\n\nA: busnum=1\\n\n" + "A: devnum=2\\n\nA: speed=480\\n\n" +
        "H: descriptors=" + hex(descriptors) + "\n";
    if (!umockdev_testbed_add_from_string(d.testbed, device.c_str(), &error)) {
        d.error = std::string("cannot add the device: ") + (error ? error->message : "");
        g_clear_error(&error);
        return;
    }
    // Every 50 ms it drops claims whose client has gone, even if no other ioctl arrives. A stop
    // takes effect only after the current sleep ends.
    d.watcher = std::jthread([&d](std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            d.dropVanished();
        }
    });
}

// The watcher is joined before anything it touches is freed. After that, every reference the
// owners and the three queues still hold is dropped.
UsbPrinterDevice::~UsbPrinterDevice() {
    Impl& d = *impl_;
    if (d.watcher.joinable()) {
        d.watcher.request_stop();
        d.watcher.join();
    }
    g_clear_object(&d.handler);
    g_clear_object(&d.testbed);
    for (auto& [number, owner] : d.owners) g_object_unref(owner);
    for (auto& pending : d.flying) g_object_unref(pending.urb);
    for (auto& pending : d.discarded) g_object_unref(pending.urb);
    for (auto& done : d.done) g_object_unref(done.urb);
}

bool UsbPrinterDevice::ok() const {
    return impl_->error.empty();
}

const std::string& UsbPrinterDevice::error() const {
    return impl_->error;
}

// Empty when the testbed reports no root directory; the copy returned is independent of the freed
// string.
std::string UsbPrinterDevice::umockdevDir() const {
    g_autofree gchar* dir = umockdev_testbed_get_root_dir(impl_->testbed);
    return dir ? dir : "";
}

// Returns a copy made under the lock.
UsbPrinterDevice::State UsbPrinterDevice::state() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

void UsbPrinterDevice::clearWritten() {
    std::lock_guard lock(impl_->mutex);
    impl_->state.written.clear();
}

void UsbPrinterDevice::logUnanswered(std::function<void(const std::string&)> log) {
    std::lock_guard lock(impl_->mutex);
    impl_->log = std::move(log);
}

// Replaces any count still pending rather than adding to it.
void UsbPrinterDevice::refuseClaims(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->busyClaims = count;
}

}  // namespace qor::printersim
