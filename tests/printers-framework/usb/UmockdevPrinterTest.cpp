// The USB transport through the real libusb against the printer that umockdev emulates (the
// simulated printer's device, with canned replies here). Runs under umockdev-wrapper, which
// hides the machine's own USB devices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "FrameworkTestSupport.h"
#include "Npap.h"
#include "RunFilter.h"
#include "Transport.h"
#include "Usb.h"
#include "UsbPrinterDevice.h"

namespace qor::printers {
namespace {

using Bytes = std::vector<std::uint8_t>;
using printersim::UsbPrinterDevice;

constexpr unsigned kPrinterInterface = UsbPrinterDevice::kPrinterInterface;

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A printer that answers every write with the same reply, when it has one.
struct CannedReplies {
    std::mutex mutex;
    Bytes reply;
    std::deque<Bytes> pending;

    void set(Bytes r) {
        std::lock_guard lock(mutex);
        reply = std::move(r);
    }
};

class UmockdevPrinterTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(device_.ok()) << device_.error(); }

    // The transport every printer operation of a program makes.
    static std::unique_ptr<USBTransport> controller() { return makeSystemUSBTransport(); }

    CannedReplies replies_;
    // No serial-number string: the serial comes from the device ID.
    UsbPrinterDevice device_{
        {u"Quorvan", u"Q4150C", u"", "MFG:Other;MDL:Other;SERN:U1;CMD:PJL,POSTSCRIPT;"},
        {{},
         [this](std::span<const std::uint8_t>) {
             std::lock_guard lock(replies_.mutex);
             if (!replies_.reply.empty()) replies_.pending.push_back(replies_.reply);
         },
         [this]() -> std::optional<Bytes> {
             std::lock_guard lock(replies_.mutex);
             if (replies_.pending.empty()) return std::nullopt;
             Bytes next = std::move(replies_.pending.front());
             replies_.pending.pop_front();
             return next;
         },
         {}}};
    test::LogCapture log_;
    const USBPrinter printer{"Quorvan", "Q4150C", "U1"};
};

TEST_F(UmockdevPrinterTest, FindsAndNamesThePrinterFromItsStringsAndDeviceID) {
    const auto printers = controller()->getUSBPrinters();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0]->description(), "Quorvan;Q4150C;U1");
    const auto state = device_.state();
    EXPECT_THAT(state.deviceIDIndexes, ::testing::ElementsAre(kPrinterInterface << 8));
    // Listing claims nothing and leaves the kernel's driver alone.
    EXPECT_TRUE(state.driverEvents.empty());
}

TEST_F(UmockdevPrinterTest, AsksAQuestionPastABusyClaimAndGivesThePrinterBackToUsblp) {
    Bytes reply = {0xA5, 0x00, 0x2B, 0x00};
    const Bytes name = bytes(" the product name follows at forty: Q4150C");
    reply.insert(reply.end(), name.begin(), name.end());
    device_.refuseClaims(2);
    replies_.set(reply);
    // The printer's own operation, as the utilities ask it.
    EXPECT_EQ(printer.askData(npap::productNameQuestionData(), "NPAP"), reply);
    const auto state = device_.state();
    Bytes expected = npap::preambleData();
    const Bytes question = npap::productNameQuestionData();
    expected.insert(expected.end(), question.begin(), question.end());
    expected.resize(512, 0);
    EXPECT_EQ(state.written, expected);
    EXPECT_TRUE(state.claimed.empty());
    EXPECT_TRUE(state.usblpBound);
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
    const auto state = device_.state();
    job.resize((job.size() + 511) / 512 * 512, 0);
    EXPECT_EQ(state.written, job);
    EXPECT_TRUE(state.usblpBound);
}

// Each program that opens the printer holds its own claim, as with the kernel: a second one is
// refused while the first holds the printer, and gets it once the first let go of it, or ended
// without letting go.
TEST_F(UmockdevPrinterTest, ProgramsTakeTurnsAtThePrinter) {
    const auto printerInterface = [](usb::Bus& bus) -> std::unique_ptr<usb::Interface> {
        std::vector<std::unique_ptr<usb::Interface>> found;
        EXPECT_EQ(bus.interfaces(found), usb::kSuccess);
        for (auto& i : found)
            if (i->description().interfaceNumber == kPrinterInterface) return std::move(i);
        return nullptr;
    };
    auto firstBus = usb::openSystemBus(), secondBus = usb::openSystemBus();
    ASSERT_TRUE(firstBus && secondBus);
    auto first = printerInterface(*firstBus), second = printerInterface(*secondBus);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->open(), usb::kSuccess);
    EXPECT_EQ(second->open(), usb::kErrorBusy);
    EXPECT_EQ(first->close(), usb::kSuccess);
    EXPECT_EQ(second->open(), usb::kSuccess);
    EXPECT_EQ(second->close(), usb::kSuccess);

    // A program that ends while it holds the printer.
    const pid_t child = ::fork();
    if (child == 0) {
        auto bus = usb::openSystemBus();
        auto held = bus ? printerInterface(*bus) : nullptr;
        ::_exit(held && held->open() == usb::kSuccess ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The emulation learns of the end of the program a moment later.
    usb::Status opened = usb::kErrorBusy;
    for (int tries = 0; tries < 200 && opened == usb::kErrorBusy; ++tries) {
        opened = first->open();
        if (opened == usb::kErrorBusy) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(opened, usb::kSuccess);
    EXPECT_EQ(first->close(), usb::kSuccess);
}

// The command a user types, as its own process: it meets the emulated printer through the same
// usbfs node, served by this test.
TEST_F(UmockdevPrinterTest, TheCommandListsAsksAndSendsToTheUSBPrinter) {
    replies_.set({0xA5, 0x00, 0x04, 0x00, 'O', 'K', '!', '?'});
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
    replies_.set({});
    device_.clearWritten();
    const auto sent = run({"send", "Q4150C;U1", home.file("job.ps"), "--as", "PostScript"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    const auto state = device_.state();
    Bytes expected = {0x1B, '%',  '-',  '1',  '2', '3', '4', '5', 'X', 0x01, 'M', '%',
                      '!',  0x01, 0x44, 0x1B, '%', '-', '1', '2', '3', '4',  '5', 'X'};
    expected.resize(512, 0);
    EXPECT_EQ(state.written, expected);
    EXPECT_TRUE(state.usblpBound);
    EXPECT_TRUE(state.claimed.empty());
}

}  // namespace
}  // namespace qor::printers
