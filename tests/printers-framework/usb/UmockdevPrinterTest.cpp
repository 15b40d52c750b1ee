// The USB transport through the real libusb against an emulated printer: umockdev shows a
// printer-class device in its own sysfs and answers the usbfs requests libusb makes (descriptors,
// GET_DEVICE_ID, claims, bulk transfers), with the kernel's usblp driver bound to it.
// Runs under umockdev-wrapper, which hides the machine's own USB devices.
#include <errno.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

#include "FrameworkTestSupport.h"
#include "Npap.h"
#include "RunFilter.h"
#include "Transport.h"

namespace qor::printers {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kDevNode = "/dev/bus/usb/001/002";
constexpr std::uint8_t kOutEndpoint = 0x01;
constexpr std::uint8_t kInEndpoint = 0x82;
// The printer is the device's second interface; the first is the maker's own.
constexpr unsigned kPrinterInterface = 1;

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes stringDescriptor(std::u16string_view text) {
    Bytes d{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char16_t c : text) {
        d.push_back(static_cast<std::uint8_t>(c & 0xFF));
        d.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return d;
}

// What the device says of itself: no serial-number string, so the serial comes from the ID.
const Bytes kDeviceDescriptor = {18,   1,    0x00, 0x02, 0,    0, 0, 64, 0x34,
                                 0x12, 0x78, 0x56, 0x00, 0x01, 1, 2, 0,  1};
const Bytes kConfiguration = {9, 2,    41,
                              0, 2,    1,
                              0, 0xC0, 1,  // configuration 1, two interfaces
                              9, 4,    0,
                              0, 0,    0xFF,
                              0, 0,    0,  // interface 0: the maker's own, no endpoints
                              9, 4,    1,
                              0, 2,    7,
                              1, 2,    0,  // interface 1: printer, bidirectional
                              7, 5,    kOutEndpoint,
                              2, 0,    2,
                              0,  // bulk OUT, 512 bytes
                              7, 5,    kInEndpoint,
                              2, 0,    2,
                              0};  // bulk IN, 512 bytes

std::string hex(const Bytes& data) {
    std::string text;
    char digits[3];
    for (std::uint8_t b : data) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// The emulated printer's state; the handler runs on umockdev's own thread.
struct EmulatedPrinter {
    std::mutex mutex;
    bool usblpBound = true;
    int busyClaims = 0;
    std::set<unsigned> claimed;
    std::vector<std::string> driverEvents;
    Bytes written;
    Bytes reply;  // answered to the next read after a write of the NPAP preamble
    std::deque<Bytes> pendingReplies;
    Bytes deviceID;
    std::vector<std::uint16_t> deviceIDIndexes;

    struct Done {
        UMockdevIoctlData* urb;
        int status;
        Bytes data;  // copied to the buffer (after the setup packet of a control request)
        int actualLength;
    };
    std::deque<Done> done;
    std::vector<UMockdevIoctlData*> flying;  // reads waiting for data
    std::deque<UMockdevIoctlData*> discarded;
};

Bytes controlAnswer(EmulatedPrinter& p, const std::uint8_t* setup, int& status) {
    const std::uint8_t type = setup[0], request = setup[1];
    const std::uint16_t value = setup[2] | setup[3] << 8, index = setup[4] | setup[5] << 8;
    status = 0;
    if (type == 0x80 && request == 6 && value == 0x0100) return kDeviceDescriptor;
    if (type == 0x80 && request == 6 && value == 0x0301) return stringDescriptor(u"Quorvan");
    if (type == 0x80 && request == 6 && value == 0x0302) return stringDescriptor(u"Q4150C");
    if (type == 0xA1 && request == 0) {
        p.deviceIDIndexes.push_back(index);
        if (value == 0 && index == (kPrinterInterface << 8)) return p.deviceID;
    }
    status = -EPIPE;
    return {};
}

gboolean handleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto& p = *static_cast<EmulatedPrinter*>(data);
    std::lock_guard lock(p.mutex);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    auto complete = [&](int result, int error) {
        umockdev_ioctl_client_complete(client, result, error);
        return TRUE;
    };
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
            *reinterpret_cast<guint32*>(d->data) = USBDEVFS_CAP_BULK_CONTINUATION |
                                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                                   USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            return complete(0, 0);
        }
        case USBDEVFS_GETDRIVER: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
            auto* driver = reinterpret_cast<usbdevfs_getdriver*>(d->data);
            if (driver->interface != kPrinterInterface || !p.usblpBound)
                return complete(-1, ENODATA);
            std::strcpy(driver->driver, "usblp");
            return complete(0, 0);
        }
        case USBDEVFS_IOCTL: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
            auto* command = reinterpret_cast<usbdevfs_ioctl*>(d->data);
            if (command->ioctl_code == USBDEVFS_DISCONNECT) {
                if (!p.usblpBound) return complete(-1, ENODATA);
                p.usblpBound = false;
                p.driverEvents.push_back("usblp detached");
                return complete(0, 0);
            }
            if (command->ioctl_code == USBDEVFS_CONNECT) {
                p.usblpBound = true;
                p.driverEvents.push_back("usblp attached");
                return complete(0, 0);
            }
            return complete(-1, EINVAL);
        }
        case USBDEVFS_CLAIMINTERFACE: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
            const unsigned number = *reinterpret_cast<unsigned*>(d->data);
            // The kernel refuses a claim while a driver holds the interface.
            if (p.busyClaims > 0 || (number == kPrinterInterface && p.usblpBound)) {
                if (p.busyClaims > 0) --p.busyClaims;
                return complete(-1, EBUSY);
            }
            p.claimed.insert(number);
            return complete(0, 0);
        }
        case USBDEVFS_RELEASEINTERFACE: {
            g_autoptr(UMockdevIoctlData) d =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
            p.claimed.erase(*reinterpret_cast<unsigned*>(d->data));
            return complete(0, 0);
        }
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_CLEAR_HALT:
            return complete(0, 0);
        case USBDEVFS_SUBMITURB: {
            UMockdevIoctlData* urbData =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
            auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
            g_autoptr(UMockdevIoctlData) buffer = umockdev_ioctl_data_resolve(
                urbData, G_STRUCT_OFFSET(usbdevfs_urb, buffer), urb->buffer_length, nullptr);
            const auto* bytesIn = reinterpret_cast<const std::uint8_t*>(buffer->data);
            if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
                int status = 0;
                Bytes answer = controlAnswer(p, bytesIn, status);
                const int room = urb->buffer_length - 8;
                if (static_cast<int>(answer.size()) > room) answer.resize(room);
                p.done.push_back({urbData, status, answer, static_cast<int>(answer.size())});
            } else if (urb->endpoint == kOutEndpoint) {
                p.written.insert(p.written.end(), bytesIn, bytesIn + urb->buffer_length);
                if (!p.reply.empty()) p.pendingReplies.push_back(p.reply);
                p.done.push_back({urbData, 0, {}, urb->buffer_length});
            } else if (urb->endpoint == kInEndpoint) {
                if (!p.pendingReplies.empty()) {
                    Bytes answer = std::move(p.pendingReplies.front());
                    p.pendingReplies.pop_front();
                    if (static_cast<int>(answer.size()) > urb->buffer_length)
                        answer.resize(urb->buffer_length);
                    p.done.push_back({urbData, 0, answer, static_cast<int>(answer.size())});
                } else {
                    // Nothing to say: the read waits until libusb gives up on it.
                    p.flying.push_back(urbData);
                }
            } else {
                g_object_unref(urbData);
                return complete(-1, EINVAL);
            }
            return complete(0, 0);
        }
        case USBDEVFS_DISCARDURB: {
            const auto address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
            for (auto it = p.flying.begin(); it != p.flying.end(); ++it) {
                if ((*it)->client_addr == address) {
                    p.discarded.push_back(*it);
                    p.flying.erase(it);
                    return complete(0, 0);
                }
            }
            return complete(-1, EINVAL);
        }
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            UMockdevIoctlData* urbData = nullptr;
            if (!p.discarded.empty()) {
                urbData = p.discarded.front();
                p.discarded.pop_front();
                auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
                urb->status = -ENOENT;
                urb->actual_length = 0;
            } else if (!p.done.empty()) {
                EmulatedPrinter::Done d = std::move(p.done.front());
                p.done.pop_front();
                urbData = d.urb;
                auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
                const int offset = urb->type == USBDEVFS_URB_TYPE_CONTROL ? 8 : 0;
                if (!d.data.empty())
                    std::memcpy(static_cast<std::uint8_t*>(urb->buffer) + offset, d.data.data(),
                                d.data.size());
                urb->status = d.status;
                urb->actual_length = d.actualLength;
            } else {
                return complete(-1, EAGAIN);
            }
            g_autoptr(UMockdevIoctlData) pointer =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
            umockdev_ioctl_data_set_ptr(pointer, 0, urbData);
            g_object_unref(urbData);
            return complete(0, 0);
        }
        default:
            return FALSE;
    }
}

class UmockdevPrinterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testbed_ = umockdev_testbed_new();
        ASSERT_NE(testbed_, nullptr);
        handler_ = umockdev_ioctl_base_new();
        g_signal_connect_after(handler_, "handle-ioctl", G_CALLBACK(handleIoctl), &printer_);
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed_, kDevNode, handler_, &error));
        Bytes descriptors = kDeviceDescriptor;
        descriptors.insert(descriptors.end(), kConfiguration.begin(), kConfiguration.end());
        const std::string device =
            std::string("P: /devices/usb1/1-1\n") + "N: bus/usb/001/002\n" +
            "E: SUBSYSTEM=usb\nE: DRIVER=usb\nE: BUSNUM=001\n" +
            "E: DEVNUM=002\nE: DEVNAME=" + kDevNode + "\nE: DEVTYPE=usb_device\n" +
            "A: bConfigurationValue=1\\n\nA: busnum=1\\n\n" + "A: devnum=2\\n\nA: speed=480\\n\n" +
            "H: descriptors=" + hex(descriptors) + "\n";
        ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, device.c_str(), &error))
            << (error ? error->message : "");
        const std::string id = "MFG:Other;MDL:Other;SERN:U1;CMD:PJL,POSTSCRIPT;";
        printer_.deviceID = {0, static_cast<std::uint8_t>(id.size() + 2)};
        printer_.deviceID.insert(printer_.deviceID.end(), id.begin(), id.end());
    }

    void TearDown() override {
        g_clear_object(&handler_);
        g_clear_object(&testbed_);
        for (auto* urb : printer_.flying) g_object_unref(urb);
        for (auto* urb : printer_.discarded) g_object_unref(urb);
        for (auto& d : printer_.done) g_object_unref(d.urb);
    }

    // The transport every printer operation of a program makes.
    static std::unique_ptr<USBTransport> controller() { return makeSystemUSBTransport(); }

    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    EmulatedPrinter printer_;
    test::LogCapture log_;
    const USBPrinter printer{"Quorvan", "Q4150C", "U1"};
};

TEST_F(UmockdevPrinterTest, FindsAndNamesThePrinterFromItsStringsAndDeviceID) {
    const auto printers = controller()->getUSBPrinters();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0]->description(), "Quorvan;Q4150C;U1");
    std::lock_guard lock(printer_.mutex);
    EXPECT_THAT(printer_.deviceIDIndexes, ::testing::ElementsAre(kPrinterInterface << 8));
    // Listing claims nothing and leaves the kernel's driver alone.
    EXPECT_TRUE(printer_.driverEvents.empty());
}

TEST_F(UmockdevPrinterTest, AsksAQuestionPastABusyClaimAndGivesThePrinterBackToUsblp) {
    Bytes reply = {0xA5, 0x00, 0x2B, 0x00};
    const Bytes name = bytes(" the product name follows at forty: Q4150C");
    reply.insert(reply.end(), name.begin(), name.end());
    {
        std::lock_guard lock(printer_.mutex);
        printer_.busyClaims = 2;
        printer_.reply = reply;
    }
    // The printer's own operation, as the utilities ask it.
    EXPECT_EQ(printer.askData(npap::productNameQuestionData(), "NPAP"), reply);
    std::lock_guard lock(printer_.mutex);
    Bytes expected = npap::preambleData();
    const Bytes question = npap::productNameQuestionData();
    expected.insert(expected.end(), question.begin(), question.end());
    expected.resize(512, 0);
    EXPECT_EQ(printer_.written, expected);
    EXPECT_TRUE(printer_.claimed.empty());
    EXPECT_TRUE(printer_.usblpBound);
    EXPECT_EQ(
        std::count(
            log_.lines().begin(), log_.lines().end(),
            "QuorvanPrinters: open_pipes USBInterfaceOpen - Resource busy(fffffffa,16777210)"),
        2);
    // The read after the reply found nothing and timed out.
    EXPECT_THAT(
        log_.lines(),
        ::testing::Contains(
            "QuorvanPrinters: Erred on ReadPipeTO - Operation timed out(fffffff9,16777209)"));
}

TEST_F(UmockdevPrinterTest, SendsRawDataInZeroPaddedBlocks) {
    Bytes job(513 + 512 * 70);
    for (std::size_t i = 0; i < job.size(); ++i) job[i] = static_cast<std::uint8_t>(i * 13);
    EXPECT_TRUE(controller()->sendDataRawTo(job, printer).sent);
    std::lock_guard lock(printer_.mutex);
    job.resize((job.size() + 511) / 512 * 512, 0);
    EXPECT_EQ(printer_.written, job);
    EXPECT_TRUE(printer_.usblpBound);
}

// The command a user types, as its own process: it meets the emulated printer through the same
// usbfs node, served by this test.
TEST_F(UmockdevPrinterTest, TheCommandListsAsksAndSendsToTheUSBPrinter) {
    Bytes reply = {0xA5, 0x00, 0x04, 0x00, 'O', 'K', '!', '?'};
    {
        std::lock_guard lock(printer_.mutex);
        printer_.reply = reply;
    }
    test::TempDir home;
    test::RunOptions options;
    options.env = {"XDG_CONFIG_HOME=" + home.path()};
    for (const char* name : {"LD_PRELOAD", "UMOCKDEV_DIR", "ASAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            options.env.push_back(std::string(name) + "=" + value);
    auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), QOR_PRINTERS_COMMAND);
        return test::runProgram(arguments, options);
    };

    const auto discovered = run({"discover", "usb"});
    EXPECT_EQ(discovered.status, 0) << discovered.err;
    EXPECT_THAT(discovered.out, ::testing::HasSubstr("Quorvan;Q4150C;U1"));

    ASSERT_EQ(run({"add", "usb", "Quorvan", "Q4150C", "U1"}).status, 0);
    const auto model = run({"model", "Q4150C;U1"});
    EXPECT_EQ(model.out, "Q4150C\n");
    const auto asked = run({"ask", "Q4150C;U1", "a50003500100"});
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.out, "a50004004f4b213f\n");

    test::writeFile(home.file("job.ps"), "%!\x04");
    {
        std::lock_guard lock(printer_.mutex);
        printer_.reply.clear();
        printer_.written.clear();
    }
    const auto sent = run({"send", "Q4150C;U1", home.file("job.ps"), "--as", "PostScript"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    std::lock_guard lock(printer_.mutex);
    Bytes expected = {0x1B, '%',  '-',  '1',  '2', '3', '4', '5', 'X', 0x01, 'M', '%',
                      '!',  0x01, 0x44, 0x1B, '%', '-', '1', '2', '3', '4',  '5', 'X'};
    expected.resize(512, 0);
    EXPECT_EQ(printer_.written, expected);
    EXPECT_TRUE(printer_.usblpBound);
    EXPECT_TRUE(printer_.claimed.empty());
}

}  // namespace
}  // namespace qor::printers
