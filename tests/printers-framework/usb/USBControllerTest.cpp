// The USB transport against in-process fake devices: discovery and naming, the bytes of every
// send, questions and their replies, and a printer that is missing, busy, mute or half-built.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FakeUsb.h"
#include "FrameworkTestSupport.h"
#include "Npap.h"
#include "USBController.h"

namespace qor::printers {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using usb::FakeBus;
using usb::FakeDevice;
using Bytes = std::vector<std::uint8_t>;

// Helpers so that expected wire bytes can be written as text and compared as text.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string text(const Bytes& data) {
    return std::string(data.begin(), data.end());
}

// Joins byte spans end to end, so framed data can be built from prefix, body and suffix pieces.
Bytes concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes all;
    for (auto part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Rounds up to whole 512-byte blocks with zero fill, the form every write to the device takes: 513
// bytes become 1024, and 0 stays 0.
Bytes padded(Bytes data) {
    data.resize((data.size() + 511) / 512 * 512, 0);
    return data;
}

// True when the framework logged the line (the log drops its final newline).
bool logged(const test::LogCapture& log, std::string_view line) {
    // Expected lines are given as the framework formats them, with a trailing newline. The capture
    // holds them without that newline and with the "QuorvanPrinters: " prefix.
    if (line.ends_with('\n')) line.remove_suffix(1);
    const std::string entry = "QuorvanPrinters: " + std::string(line);
    return std::find(log.lines().begin(), log.lines().end(), entry) != log.lines().end();
}

std::string describe(const std::vector<USBPrinterRef>& printers) {
    std::string all;
    // Each description ends with '|', so no printers give "" and a single printer gives its
    // description followed by '|'.
    for (const auto& p : printers) all += p->description() + "|";
    return all;
}

// A progress report: bytes sent, of the total.
using Report = std::pair<std::uint64_t, std::uint64_t>;

SendProgress recordInto(std::vector<Report>& reports) {
    // The callback keeps a reference to reports, which must outlive every send that uses it.
    return
        [&reports](std::uint64_t sent, std::uint64_t total) { reports.emplace_back(sent, total); };
}

class USBControllerTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakeDevice> attach(std::shared_ptr<FakeDevice> device) {
        // Devices added to the shared bus are found on the controller's next scan.
        bus->devices.push_back(device);
        return device;
    }
    std::shared_ptr<FakeDevice> attachPrinter() {
        return attach(FakeDevice::printer(u"Quorvan", u"Q4150C", u"SN1"));
    }
    // Answers every write that carries a question with the given reply.
    static void answerWith(FakeDevice& device, Bytes reply) {
        // Each write queues one read that holds the whole reply. The bytes written are not
        // inspected.
        device.onWrite = [reply](FakeDevice& d, std::span<const std::uint8_t>) {
            d.reads.push_back({reply});
        };
    }

    std::shared_ptr<FakeBus> bus = std::make_shared<FakeBus>();
    // Built over the fixture's bus, so devices attached inside a test are found when this
    // controller scans.
    USBController controller{bus};
    // The strings match attachPrinter's device, so lookups for this printer find that device.
    const USBPrinter printer{"Quorvan", "Q4150C", "SN1"};
    test::LogCapture log;
};

// ---- Naming ----

struct NamingCase {
    const char* name;
    std::u16string manufacturer, product, serial;  // USB strings; empty = none
    std::string deviceID;                          // without its length bytes; empty = none
    std::string expected;                          // description
};

// Lets gtest print a case by its name rather than dumping its bytes.
void PrintTo(const NamingCase& c, std::ostream* os) {
    *os << c.name;
}

class NamingTest : public USBControllerTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(NamingTest, NamesThePrinterFromItsStringsThenItsDeviceID) {
    const NamingCase& c = GetParam();
    auto device = attach(FakeDevice::printer(c.manufacturer, c.product, c.serial));
    // A device ID is set only when the case gives one. Otherwise the device answers with none.
    if (!c.deviceID.empty()) device->setDeviceID(c.deviceID);
    const auto printers = controller.getUSBPrinters();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0]->description(), c.expected);
}

// Device strings win field by field, and the ID fills only the fields whose string is empty. MFG,
// MDL and SERN are looked for before MANUFACTURER and MODEL, in any letter case. An empty value
// under a short key stops the search. A key is found as a substring, even inside another value. A
// value ends at ';', at NUL or at the end of the ID. The eight-bit byte 0xF6 comes out as the
// UTF-8 pair C3 B6, and UTF-16 strings, surrogate pairs included, come out as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamingTest,
    ::testing::Values(
        NamingCase{"StringsWin", u"Quorvan", u"Q4150C", u"SN1", "MFG:Other;MDL:X9;SERN:777;",
                   "Quorvan;Q4150C;SN1"},
        NamingCase{"AllFromID", u"", u"", u"", "MFG:Quorvan;CMD:PS;MDL:Q2050;SERN:A1;",
                   "Quorvan;Q2050;A1"},
        NamingCase{"IDFillsOnlyMissing", u"", u"Q4150C", u"", "MFG:Quorvan;MDL:X9;SERN:S2;",
                   "Quorvan;Q4150C;S2"},
        NamingCase{"LongKeys", u"", u"", u"", "MANUFACTURER:Quorvan;MODEL:Q2050;",
                   "Quorvan;Q2050;"},
        NamingCase{"ShortKeyBeforeLongKey", u"", u"", u"",
                   "MANUFACTURER:Long;MFG:Short;MODEL:Long;MDL:Short;", "Short;Short;"},
        NamingCase{"KeysInAnyCase", u"", u"", u"", "mfg:QuorVan;Mdl:q2050;sern:ab;",
                   "QuorVan;q2050;ab"},
        NamingCase{"EmptyValueStopsTheSearch", u"", u"", u"", "MFG:;MANUFACTURER:Quorvan;", ";;"},
        NamingCase{"ValueRunsToTheEnd", u"", u"", u"", "MFG:Quorvan;MDL:Q2050", "Quorvan;Q2050;"},
        NamingCase{"KeyFoundInsideAnotherValue", u"", u"", u"", "DES:MDL:Inner;MDL:Outer;",
                   ";Inner;"},
        NamingCase{"KeyAtTheVeryEndIsNotFound", u"", u"", u"", "MFG:Quorvan;MDL:", "Quorvan;;"},
        NamingCase{"ValueStopsAtNul", u"", u"", u"", std::string("MDL:Q2\0X;", 9), ";Q2;"},
        NamingCase{"EightBitValue", u"", u"", u"", "MFG:Qu\xF6rvan;", "Qu\xC3\xB6rvan;;"},
        NamingCase{"NoIDNoStrings", u"", u"", u"", "", ";;"},
        NamingCase{"UnicodeStrings", u"Qu\u00F6rvan", u"\u30D7\u30EA\U0001F5A8", u"", "",
                   "Qu\xC3\xB6rvan;\xE3\x83\x97\xE3\x83\xAA\xF0\x9F\x96\xA8;"}),
    [](const auto& param) { return std::string(param.param.name); });

// Device IDs and string descriptors whose declared lengths do not match what arrived.
TEST_F(USBControllerTest, LengthsThatLieAreCutToWhatArrived) {
    struct Case {
        const char* name;
        Bytes deviceID;
        Bytes productString;
        std::string expected;
    };
    // A string descriptor declares its length in byte 0 and its type in byte 1, then carries
    // UTF-16 text.
    const Bytes goodString = FakeDevice::stringDescriptor(u"Q4150C");
    Bytes longString = goodString;
    longString[0] = 200;
    Bytes oddString = goodString;
    // Declaring one byte fewer than arrived leaves an odd count of text bytes, 11 of the 12. The
    // half character at the end is dropped, so "Q4150C" reads as "Q4150".
    oddString[0] = static_cast<std::uint8_t>(oddString.size() - 1);
    // A device ID starts with a two-byte big-endian length that counts those two bytes. {0, 8}
    // leaves six bytes, "MFG:Qu", so the manufacturer is "Qu". A declared length of 0 or 2, or a
    // single byte, leaves no ID even when text follows.
    const std::vector<Case> cases = {
        // Declares 200 bytes, 18 arrive: the value ends where the bytes end.
        {"IDLongerThanArrived",
         concat({Bytes{0, 200}, bytes("MFG:Quorvan;MDL:Q2")}),
         {},
         "Quorvan;Q2;"},
        // Declares 8 bytes of the 30 that came: the rest is not the ID.
        {"IDShorterThanArrived", concat({Bytes{0, 8}, bytes("MFG:Quo;MDL:Q2050;")}), {}, "Qu;;"},
        {"TwoByteID", Bytes{0, 2}, {}, ";;"},
        {"OneByteID", Bytes{0}, {}, ";;"},
        {"ZeroLengthID", concat({Bytes{0, 0}, bytes("MFG:Quorvan;")}), {}, ";;"},
        {"StringLongerThanArrived", {}, longString, ";Q4150C;"},
        {"OddStringLength", {}, oddString, ";Q4150;"},
        {"StringOfOneByte", {}, Bytes{1}, ";;"},
        {"StringOfTwoBytes", {}, Bytes{2, 3}, ";;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<FakeBus>();
        auto device = FakeDevice::printer(u"", u"", u"");
        device->deviceID = c.deviceID;
        if (!c.productString.empty()) {
            // Byte 15 of the standard device descriptor is the product string's index. Setting it
            // to 2 makes the controller fetch strings[2].
            device->deviceDescriptor[15] = 2;
            device->strings[2] = c.productString;
        }
        fresh->devices.push_back(device);
        // Each case gets its own bus and controller, so nothing from an earlier case's scan
        // carries over.
        USBController own(fresh);
        const auto printers = own.getUSBPrinters();
        ASSERT_EQ(printers.size(), 1u);
        EXPECT_EQ(printers[0]->description(), c.expected);
    }
}

TEST_F(USBControllerTest, AsksTheStandardAndClassRequestsAsAPrinterExpectsThem) {
    auto device = attach(FakeDevice::printer(u"", u"Q4150C", u""));
    // Interface number and alternate setting differ from their positions in the lists.
    device->interfaces[0].description = {7, 1, 2, 2, 3, 1};
    device->setDeviceID("MFG:Quorvan;SERN:S9;");
    EXPECT_EQ(describe(controller.getUSBPrinters()), "Quorvan;Q4150C;S9|");
    // Three requests: the device descriptor, the product string (the only string this device has),
    // and the device ID. The manufacturer and serial come from the ID.
    ASSERT_EQ(device->controlRequests.size(), 3u);
    const auto& r = device->controlRequests;
    EXPECT_EQ(std::tie(r[0].bmRequestType, r[0].bRequest, r[0].wValue, r[0].wIndex),
              std::make_tuple(0x80, 6, 0x0100, 0));
    EXPECT_EQ(std::tie(r[1].bmRequestType, r[1].bRequest, r[1].wValue, r[1].wIndex),
              std::make_tuple(0x80, 6, 0x0302, 0));
    // wIndex 0x0301 is interface 3 in the high byte and alternate setting 1 in the low byte. Both
    // are taken from the descriptor, not from list positions.
    EXPECT_EQ(std::tie(r[2].bmRequestType, r[2].bRequest, r[2].wValue, r[2].wIndex),
              std::make_tuple(0xA1, 0, 1, 0x0301));
    // The descriptor is read at its 18-byte size. The string and the ID are first requested with
    // 256-byte buffers.
    EXPECT_THAT(device->controlLengths, ElementsAre(18, 256, 256));
}

TEST_F(USBControllerTest, ADeviceIDOfMoreThan256BytesIsFetchedAgainWhole) {
    auto device = attach(FakeDevice::printer(u"", u"", u""));
    // The DES value pushes MDL past the first 256 bytes of the ID.
    device->setDeviceID("MFG:Quorvan;DES:" + std::string(260, 'x') + ";MDL:Q2050;");
    ASSERT_GT(device->deviceID.size(), 256u);
    EXPECT_EQ(describe(controller.getUSBPrinters()), "Quorvan;Q2050;|");
    // With no strings to fetch, the ID is the second request at 256 bytes, then the third at the
    // full length it declares. MDL is read from that whole ID.
    EXPECT_THAT(device->controlLengths, ElementsAre(18, 256, device->deviceID.size()));
}

// ---- Scanning ----

TEST_F(USBControllerTest, TakesPrinterClassSubclassOneOfAnyProtocolOnly) {
    struct Kind {
        std::uint8_t interfaceClass, subClass, protocol;
        bool taken;
    };
    // Only class 7 with subclass 1 is taken, whatever the protocol. Any other subclass or class is
    // left out.
    const std::vector<Kind> kinds = {{7, 1, 1, true},    {7, 1, 2, true},  {7, 1, 3, true},
                                     {7, 1, 0xFF, true}, {7, 2, 2, false}, {8, 1, 2, false},
                                     {0xFF, 1, 2, false}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(testing::Message()
                     << int(k.interfaceClass) << "/" << int(k.subClass) << "/" << int(k.protocol));
        auto fresh = std::make_shared<FakeBus>();
        auto device = FakeDevice::printer(u"Quorvan", u"Q2050", u"P1");
        device->interfaces[0].description.interfaceClass = k.interfaceClass;
        device->interfaces[0].description.interfaceSubClass = k.subClass;
        device->interfaces[0].description.interfaceProtocol = k.protocol;
        fresh->devices.push_back(device);
        USBController own(fresh);
        EXPECT_EQ(own.getUSBPrinters().size(), k.taken ? 1u : 0u);
        // Devices that are not printers are not even opened.
        EXPECT_EQ(device->controlRequests.empty(), !k.taken);
    }
}

TEST_F(USBControllerTest, TwoPrintersWithTheSameStringsShowAsOne) {
    auto first = attachPrinter();
    // The first two devices share all three strings, so they show as one printer. The third has
    // another serial.
    auto second = attachPrinter();
    attach(FakeDevice::printer(u"Quorvan", u"Q4150C", u"SN2"));
    EXPECT_EQ(controller.getUSBPrinters().size(), 2u);
    // The one found last is the one kept.
    ASSERT_EQ(controller.sendDataRawTo(bytes("x"), printer).sent, true);
    EXPECT_EQ(first->writeCount, 0u);
    EXPECT_EQ(second->writeCount, 1u);
}

TEST_F(USBControllerTest, ADeviceThatCannotBeOpenedIsSkipped) {
    attach(FakeDevice::printer(u"Quorvan", u"Locked", u""))->openDeviceFails = true;
    attachPrinter();
    EXPECT_EQ(describe(controller.getUSBPrinters()), "Quorvan;Q4150C;SN1|");
    // The open failure is logged as "step - message(hex,decimal)" and scanning goes on to the next
    // device.
    EXPECT_TRUE(logged(log,
                       "find_printer IOCreatePlugInInterfaceForService - Access denied "
                       "(insufficient permissions)(fffffffd,16777213)\n"));
}

TEST_F(USBControllerTest, APrinterThatIsNotAttachedIsScannedForOnceAndNotAsked) {
    // This device's serial differs from the printer's, so nothing matches it.
    attach(FakeDevice::printer(u"Quorvan", u"Q2050", u"OTHER"));
    EXPECT_EQ(controller.interfaceForPrinter(printer), nullptr);
    EXPECT_EQ(bus->enumerations, 1);

    // A new controller keeps nothing from the first one's scan, so it scans again. With no
    // interface, the question ends with an error reply instead of being written.
    USBController second(bus);
    EXPECT_EQ(text(second.NPAPQuery(npap::productNameQuestionData(), printer)), "@@@ No Interface");
    EXPECT_EQ(bus->enumerations, 2);
}

TEST_F(USBControllerTest, AFailedEnumerationFindsNothing) {
    attachPrinter();
    bus->enumerationStatus = usb::kErrorIO;
    EXPECT_TRUE(controller.getUSBPrinters().empty());
    // With the scan failing, no interface is found, so the question gets the same reply as for a
    // missing printer.
    EXPECT_EQ(text(controller.NPAPQuery(npap::productNameQuestionData(), printer)),
              "@@@ No Interface");
    // A controller given no bus and an error status finds nothing and logs that status against the
    // master-port step.
    USBController noBus(nullptr, usb::kErrorNoDevice);
    EXPECT_TRUE(noBus.getUSBPrinters().empty());
    EXPECT_TRUE(logged(log,
                       "find_printer IOMasterPort - No such device (it may have been "
                       "disconnected)(fffffffc,16777212)\n"));
}

// ---- Sends ----

TEST_F(USBControllerTest, SendsEveryModeInWholeZeroPaddedBlocks) {
    const Bytes prefix(USBController::kPostScriptPrefix.begin(),
                       USBController::kPostScriptPrefix.end());
    const Bytes suffix(USBController::kPostScriptSuffix.begin(),
                       USBController::kPostScriptSuffix.end());
    Bytes allBytes(256);
    // Every byte value once, to show which values each mode alters.
    for (int i = 0; i < 256; ++i) allBytes[i] = static_cast<std::uint8_t>(i);
    Bytes quotedAll;
    for (int i = 0; i < 256; ++i) {
        // PostScript mode quotes these bytes. Each goes out as 0x01 followed by the byte XOR 0x40,
        // so 0x1B becomes 0x01 0x5B and 0x04 becomes 0x01 0x44. All other bytes pass unchanged.
        const bool quoted = i == 1 || i == 3 || i == 4 || i == 5 || i == 0x11 || i == 0x13 ||
                            i == 0x14 || i == 0x1B || i == 0x1C;
        if (quoted) quotedAll.push_back(0x01);
        quotedAll.push_back(static_cast<std::uint8_t>(quoted ? i ^ 0x40 : i));
    }
    const Bytes preamble = npap::preambleData();
    enum class Mode { raw, postScript, npap };
    struct Case {
        const char* name;
        Mode mode;
        Bytes data;
        Bytes expected;  // before padding; empty: nothing written
    };
    // An empty raw send writes nothing. An empty PostScript send still writes the prefix and
    // suffix, and an empty NPAP send still writes the preamble.
    const std::vector<Case> cases = {
        {"EmptyRaw", Mode::raw, {}, {}},
        {"EmptyPostScript", Mode::postScript, {}, concat({prefix, suffix})},
        {"Raw512", Mode::raw, Bytes(512, 'a'), Bytes(512, 'a')},
        {"Raw513", Mode::raw, Bytes(513, 'b'), Bytes(513, 'b')},
        {"RawUnquoted", Mode::raw, allBytes, allBytes},
        {"PostScriptQuoting", Mode::postScript, allBytes, concat({prefix, quotedAll, suffix})},
        {"PostScriptEscAndEot", Mode::postScript, Bytes{0x1B, 'A', 0x04},
         concat({prefix, Bytes{0x01, 0x5B, 'A', 0x01, 0x44}, suffix})},
        {"NPAP", Mode::npap, Bytes{0xA5, 0, 3, 0x80, 1, 2},
         concat({preamble, Bytes{0xA5, 0, 3, 0x80, 1, 2}})},
        {"EmptyNPAP", Mode::npap, {}, preamble},
        {"LongRaw", Mode::raw, Bytes(512 * 70 + 3, 'c'), Bytes(512 * 70 + 3, 'c')},
    };
    // Each case runs with one block per write, with four, and with the default. How a send is
    // split into writes must not change the bytes that arrive.
    for (std::size_t blocks :
         {std::size_t{1}, std::size_t{4}, USBController::kDefaultBlocksPerTransfer}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " in groups of " << blocks);
            auto fresh = std::make_shared<FakeBus>();
            auto device = FakeDevice::printer(u"Quorvan", u"Q4150C", u"SN1");
            fresh->devices.push_back(device);
            USBController own(fresh);
            own.setBlocksPerTransfer(blocks);
            std::vector<Report> reports;
            const SendProgress progress = recordInto(reports);
            SendResult result;
            switch (c.mode) {
                case Mode::raw:
                    result = own.sendDataRawTo(c.data, printer, progress);
                    break;
                case Mode::postScript:
                    result = own.sendDataAsPostScriptTo(c.data, printer, progress);
                    break;
                case Mode::npap:
                    result = own.sendDataAsNPAPTo(c.data, printer, progress);
                    break;
            }
            EXPECT_TRUE(result.sent) << result.error;
            // All writes joined equal the framed data padded to whole blocks.
            EXPECT_EQ(device->written(), padded(c.expected));
            // One report after each write: the bytes of the framed data written so far, the
            // padding not counted, of all of them.
            std::vector<Report> expectedReports;
            std::size_t written = 0;
            for (const auto& write : device->writes) {
                EXPECT_EQ(write.size() % 512, 0u);
                EXPECT_LE(write.size(), 512 * blocks);
                written += write.size();
                // Traced for Raw513 with one block per write: two writes of 512 give reports {512,
                // 513} and then {513, 513}. The second is capped at the framed size because
                // padding is not counted.
                expectedReports.push_back(
                    {std::min(written, c.expected.size()), c.expected.size()});
            }
            EXPECT_EQ(reports, expectedReports);
            // Sends read nothing.
            EXPECT_EQ(device->readCount, 0);
        }
    }
}

TEST_F(USBControllerTest, OneBlockPerTransferWritesEachBlockOnItsOwn) {
    auto device = attachPrinter();
    controller.setBlocksPerTransfer(1);
    controller.sendDataRawTo(Bytes(513, 'x'), printer);
    // With one block per write, 513 bytes take two writes. The second holds the last byte and 511
    // zeros.
    ASSERT_EQ(device->writes.size(), 2u);
    EXPECT_EQ(device->writes[1], concat({Bytes{'x'}, Bytes(511, 0)}));
}

TEST_F(USBControllerTest, AFailedWriteEndsTheReportsShortOfTheTotal) {
    auto device = attachPrinter();
    controller.setBlocksPerTransfer(1);
    device->onWrite = [](FakeDevice& d, std::span<const std::uint8_t>) {
        d.writeStatus = usb::kErrorIO;  // the writes after this one fail
    };
    std::vector<Report> reports;
    EXPECT_FALSE(controller.sendDataRawTo(Bytes(1300, 'x'), printer, recordInto(reports)));
    // 1300 bytes need three one-block writes. Only the first goes through, so a single report of
    // 512 of 1300 arrives and the send returns false.
    EXPECT_EQ(reports, (std::vector<Report>{{512, 1300}}));
}

// ---- Questions ----

TEST_F(USBControllerTest, AQuestionGetsTheWholeReplyReadInBlocks) {
    auto device = attachPrinter();
    Bytes reply(1100);
    // Byte values follow i * 7, so a block that went missing or came back out of place would
    // change the result.
    for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i * 7);
    answerWith(*device, reply);
    const Bytes question{0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
    EXPECT_EQ(controller.NPAPQuery(question, printer), reply);
    // The question goes out behind the preamble, together in one padded block.
    EXPECT_EQ(device->written(), padded(concat({npap::preambleData(), question})));
    EXPECT_EQ(device->clearStalls, 1);
    // 512 + 512 + 76, then the read that times out.
    EXPECT_EQ(device->readCount, 4);
    // 76 is what is left of 1100 after two full 512-byte blocks.
    EXPECT_TRUE(logged(log, "Read 76 bytes\n"));
    EXPECT_TRUE(logged(log, "Erred on ReadPipeTO - Operation timed out(fffffff9,16777209)\n"));
}

TEST_F(USBControllerTest, AQuestionIsAskedAgainUntilAReplyComesOnlyWhenItWantsOne) {
    struct Case {
        std::uint8_t flag;
        int silentAsks;  // exchanges the printer lets pass without a reply
        std::size_t expectedWrites;
        std::string expectedReply;
    };
    // A question whose flag asks for a reply (0x50, 0x10) is written again after each silent
    // exchange until a reply comes, so two silent exchanges mean three writes. One that asks for
    // none (0x80, 0x40) is written once and gets an empty reply from the silent printer. Flag 0x00
    // also asks for none, but here the printer answers at once, so "R" still comes back.
    const std::vector<Case> cases = {
        {0x50, 0, 1, "R"}, {0x10, 2, 3, "R"}, {0x50, 4, 5, "R"},
        {0x80, 2, 1, ""},  {0x40, 2, 1, ""},  {0x00, 0, 1, "R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << int(c.flag) << ", silent " << c.silentAsks);
        auto fresh = std::make_shared<FakeBus>();
        auto device = FakeDevice::printer(u"Quorvan", u"Q4150C", u"SN1");
        fresh->devices.push_back(device);
        int asks = 0;
        // asks counts the writes. Every write from number silentAsks on queues the reply "R".
        device->onWrite = [&](FakeDevice& d, std::span<const std::uint8_t>) {
            if (asks++ >= c.silentAsks) d.reads.push_back({bytes("R")});
        };
        USBController own(fresh);
        EXPECT_EQ(text(own.NPAPQuery(Bytes{0xA5, 0, 2, c.flag, 9}, printer)), c.expectedReply);
        EXPECT_EQ(device->writeCount, c.expectedWrites);
        // The interface is claimed once for the controller, however often it is asked.
        EXPECT_EQ(device->opens, 1);
    }
}

TEST_F(USBControllerTest, APrinterThatNeverAnswersEndsTheQuestionWithAnErrorReply) {
    auto device = attachPrinter();
    const Bytes reply = controller.NPAPQuery(npap::productNameQuestionData(), printer);
    EXPECT_EQ(text(reply), USBController::kErrorNoReply);
    // The no-reply text begins with the error marker, so npap::isErrorReply accepts it.
    EXPECT_TRUE(npap::isErrorReply(reply));
    // The bus keeps the time spent waiting. The question is asked again until the wait limit
    // passes, and the exchange ends less than 100 ms after that.
    EXPECT_GE(bus->elapsed, USBController::kQuestionWaitLimit);
    EXPECT_LT(bus->elapsed, USBController::kQuestionWaitLimit + std::chrono::milliseconds(100));
    EXPECT_GT(device->writeCount, 1u);
}

TEST_F(USBControllerTest, AFailedWriteStillReadsTheReply) {
    auto device = attachPrinter();
    // Every write fails with a pipe error, yet a reply already waiting is still read and returned.
    device->writeStatus = usb::kErrorPipe;
    device->reads.push_back({bytes("late")});
    EXPECT_EQ(text(controller.NPAPQuery(npap::productNameQuestionData(), printer)), "late");
    EXPECT_FALSE(controller.sendDataRawTo(bytes("x"), printer).sent);
    EXPECT_TRUE(logged(log, "WritePipe failed - Pipe error(fffffff7,16777207)\n"));
}

// ---- Missing pipes and busy printers ----

TEST_F(USBControllerTest, MissingPipesGiveTheirErrorReplies) {
    struct Case {
        const char* name;
        std::vector<usb::FakeEndpoint> endpoints;
        bool sends;
        std::string reply;
        const char* logLine;
    };
    using usb::Direction;
    using usb::TransferType;
    // An out pipe is enough to send. A question also needs a bulk in pipe, and an interrupt in
    // pipe does not count. With no pipes at all the out pipe is reported missing, so it is checked
    // first.
    const std::vector<Case> cases = {
        {"NoInPipe",
         {{Direction::out, TransferType::bulk, 1, 64}},
         true,
         "@@@ No inPipe",
         "No InPipe - Failed(1,1)\n"},
        {"InterruptInOnly",
         {{Direction::out, TransferType::bulk, 1, 64},
          {Direction::in, TransferType::interrupt, 2, 8}},
         true,
         "@@@ No inPipe",
         "No InPipe - Failed(1,1)\n"},
        {"NoOutPipe",
         {{Direction::in, TransferType::bulk, 1, 64}},
         false,
         "@@@ No outPipe",
         "No OutPipe - Failed(1,1)\n"},
        {"NoPipes", {}, false, "@@@ No outPipe", "No OutPipe - Failed(1,1)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<FakeBus>();
        auto device = FakeDevice::printer(u"Quorvan", u"Q4150C", u"SN1");
        device->interfaces[0].endpoints = c.endpoints;
        answerWith(*device, bytes("R"));
        fresh->devices.push_back(device);
        USBController own(fresh);
        EXPECT_EQ(own.sendDataRawTo(bytes("job"), printer).sent, c.sends);
        EXPECT_EQ(text(own.NPAPQuery(npap::productNameQuestionData(), printer)), c.reply);
        EXPECT_TRUE(logged(log, c.logLine));
    }
}

TEST_F(USBControllerTest, TheHighestQualifyingPipeWins) {
    using usb::Direction;
    using usb::TransferType;
    auto device = attachPrinter();
    // Among the bulk pipes, the highest-numbered one in each direction is used: in 3 and out 4.
    // The interrupt out pipe 5 is passed over.
    device->interfaces[0].endpoints = {{Direction::in, TransferType::bulk, 1, 64},
                                       {Direction::out, TransferType::bulk, 2, 64},
                                       {Direction::in, TransferType::bulk, 3, 64},
                                       {Direction::out, TransferType::bulk, 4, 64},
                                       {Direction::out, TransferType::interrupt, 5, 64}};
    device->onWrite = [](FakeDevice& d, std::span<const std::uint8_t>) {
        d.reads.push_back({bytes("ok")});
    };
    EXPECT_EQ(text(controller.NPAPQuery(npap::productNameQuestionData(), printer)), "ok");
    EXPECT_EQ(device->lastWritePipe, 4);
    EXPECT_EQ(device->lastReadPipe, 3);
}

TEST_F(USBControllerTest, ABusyPrinterIsWaitedForOnceASecond) {
    auto device = attachPrinter();
    // The first three claims are refused as busy, and the fourth succeeds.
    device->busyClaims = 3;
    answerWith(*device, bytes("R"));
    EXPECT_EQ(text(controller.NPAPQuery(npap::productNameQuestionData(), printer)), "R");
    EXPECT_EQ(device->openAttempts, 4);
    // The 3000 ms is three one-second waits, one after each refused claim.
    EXPECT_EQ(bus->elapsed, std::chrono::milliseconds(3000 + 10));
    EXPECT_TRUE(logged(log, "open_pipes USBInterfaceOpen - Resource busy(fffffffa,16777210)\n"));
}

TEST_F(USBControllerTest, APrinterHeldForeverEndsTheExchangeAfterTheWaitLimit) {
    auto device = attachPrinter();
    // -1 keeps every claim refused.
    device->busyClaims = -1;
    const Bytes reply = controller.NPAPQuery(npap::productNameQuestionData(), printer);
    EXPECT_EQ(text(reply), "@@@ Error opening pipes");
    EXPECT_EQ(bus->elapsed, USBController::kOpenWaitLimit);
    // One attempt at the start, then one after each one-second wait until the limit: 31 in all. No
    // write is tried.
    EXPECT_EQ(device->openAttempts, 31);
    EXPECT_EQ(device->writeCount, 0u);
    EXPECT_TRUE(logged(log, "Can't open USB printer - Resource busy(fffffffa,16777210)\n"));
    EXPECT_FALSE(controller.sendDataRawTo(bytes("x"), printer).sent);
}

TEST_F(USBControllerTest, TheControllerClosesWhatItOpenedWhenReleased) {
    auto device = attachPrinter();
    attach(FakeDevice::printer(u"Quorvan", u"Q2050", u"SN2"));
    {
        USBController own(bus);
        own.sendDataRawTo(bytes("x"), printer);
        // The controller claims interface 0 on its first use and holds the claim while it lives.
        EXPECT_THAT(device->claimed, ElementsAre(0));
        // A second controller meets the first one's claim as another program would.
        USBController other(bus);
        // Only the error marker is checked. Which error the second controller meets is not pinned
        // down here.
        EXPECT_EQ(text(other.NPAPQuery(npap::productNameQuestionData(), printer)).substr(0, 3),
                  "@@@");
    }
    EXPECT_TRUE(device->claimed.empty());
    // Releasing the controller gives back the claim and closes the device once.
    EXPECT_EQ(device->closes, 1);
    // Printers that were only listed were never opened: closing them is logged, and harmless.
    controller.getUSBPrinters();
}

// ---- Through the printer's own operations ----

TEST_F(USBControllerTest, PrinterOperationsUseAFreshControllerEachAndLetGoAfter) {
    auto device = attachPrinter();
    // Printer operations get their controllers from this factory. setUSBTransportFactory returns
    // the factory it replaced, which is put back at the end.
    auto previous = setUSBTransportFactory([this] { return std::make_unique<USBController>(bus); });
    const auto file = std::filesystem::path(::testing::TempDir()) / "usb-job.ps";
    {
        std::ofstream out(file, std::ios::binary);
        // The 0x04 in the file is quoted on the way out as 0x01 0x44, as in the PostScript send
        // cases.
        out << "%!\x04";
    }
    printer.sendFile(file, "PostScript");
    EXPECT_EQ(device->written(),
              padded(concat({USBController::kPostScriptPrefix, bytes("%!\x01\x44"),
                             USBController::kPostScriptSuffix})));
    // The operation's controller is gone once sendFile returns, so its claim has already been
    // given back.
    EXPECT_TRUE(device->claimed.empty());

    device->writes.clear();
    printer.sendFile(file, "npap");  // not "NPAP": sent raw
    EXPECT_EQ(device->written(), padded(bytes("%!\x04")));

    answerWith(*device, bytes("reply"));
    EXPECT_EQ(printer.askData(npap::productNameQuestionData(), "PostScript"), bytes("reply"));
    EXPECT_EQ(printer.model(), "Q4150C");
    // Opens and closes match, so no claim outlives the operation that made it.
    EXPECT_EQ(device->opens, 3);
    EXPECT_EQ(device->closes, 3);
    EXPECT_EQ(bus->enumerations, 3);

    // A larger file: the reports that come through rise and end at the total.
    {
        std::ofstream out(file, std::ios::binary);
        out << std::string(300000, 'p');
    }
    device->writes.clear();
    std::vector<Report> reports;
    EXPECT_TRUE(printer.trySendFile(file, "Raw", recordInto(reports)));
    // Throttling may drop reports in between, so only their order and the last one are checked.
    // There are never more reports than writes.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.empty() ? Report() : reports.back(), Report(300000, 300000));
    EXPECT_LE(reports.size(), device->writes.size());

    setUSBTransportFactory(previous);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace qor::printers
