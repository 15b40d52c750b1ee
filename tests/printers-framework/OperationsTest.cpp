// Printer operations: each kind and send mode reaches the right transport operation, on a
// transport made for that one operation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "FrameworkTestSupport.h"
#include "Npap.h"
#include "Printer.h"

using namespace qor::printers;
using qor::core::Data;
using qor::test::FakeTransports;
using qor::test::TransportCall;

namespace {

class Operations : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel runs apart. The job holds text plus two control bytes,
        // written in binary mode so the bytes land unchanged.
        dir_ = std::filesystem::path(testing::TempDir()) /
               ("operations-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        file_ = dir_ / "job.ps";
        std::ofstream(file_, std::ios::binary) << "%!PS\n\x1b\x04";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_, file_;
    // Must equal, byte for byte, what SetUp writes, since the USB call is expected to carry
    // exactly these bytes.
    const Data fileBytes_{'%', '!', 'P', 'S', '\n', 0x1B, 0x04};
    FakeTransports fakes_;
    AppleTalkPrinterRef at_ = AppleTalkPrinter::make("Laser", "Quorvan Print Server", "Zone");
    USBPrinterRef usb_ = USBPrinter::make("Quorvan", "Vesta", "S1");
};

TEST_F(Operations, EverySendModeOfBothKinds) {
    struct Row {
        std::string mode, appleTalk, usb;
    };
    // Each row gives a mode, then the AppleTalk and USB operations it must reach. Raw over
    // AppleTalk goes as PostScript, and UCF over USB goes raw.
    const Row table[] = {
        {"NPAP", "ATSendFileAsNPAP", "sendData:asNPAPTo:"},
        {"UCF", "ATSendFileAsUCF", "sendData:rawTo:"},
        {"PostScript", "ATSendFileAsPostScript", "sendData:asPostScriptTo:"},
        {"Raw", "ATSendFileAsPostScript", "sendData:rawTo:"},
        // Modes compare exactly: other spellings take each kind's fallback.
        {"npap", "ATSendFileAsPostScript", "sendData:rawTo:"},
        {"ucf", "ATSendFileAsPostScript", "sendData:rawTo:"},
        {"Postscript", "ATSendFileAsPostScript", "sendData:rawTo:"},
        {"NPAP ", "ATSendFileAsPostScript", "sendData:rawTo:"},
        {"", "ATSendFileAsPostScript", "sendData:rawTo:"},
    };
    // Each row makes two transports, AppleTalk first, so within a row the AppleTalk call carries
    // id transports-1 and the USB call id transports.
    int transports = 0;
    for (const Row& row : table) {
        SCOPED_TRACE("mode \"" + row.mode + "\"");
        fakes_.record.calls.clear();
        at_->sendFile(file_, row.mode);
        EXPECT_TRUE(usb_->trySendFile(file_, row.mode));
        transports += 2;
        // The AppleTalk transport reads the file itself; the USB one gets its bytes.
        EXPECT_THAT(fakes_.record.calls,
                    testing::ElementsAre(
                        TransportCall{
                            row.appleTalk, at_->description(), {}, file_.string(), transports - 1},
                        TransportCall{row.usb, usb_->description(), fileBytes_, {}, transports}));
    }
    // One transport per operation, and each is destroyed once its operation ends.
    EXPECT_EQ(fakes_.record.transportsMade, transports);
    EXPECT_EQ(fakes_.record.transportsAlive, 0);
}

TEST_F(Operations, SendReportsWhatHappened) {
    // A failed result tests false and carries the transport's error text unchanged.
    fakes_.record.sendResult = SendResult::failed("printer not attached");
    SendResult result = usb_->trySendFile(file_, "Raw");
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, "printer not attached");

    // A file that cannot be read is refused before any transport is made.
    fakes_.record.calls.clear();
    // A missing file and a directory are both refused for both kinds. The error names the path and
    // no transport call is recorded.
    for (const std::filesystem::path& bad : {dir_ / "missing", dir_}) {
        for (PrinterRef p : {PrinterRef(at_), PrinterRef(usb_)}) {
            result = p->trySendFile(bad, "NPAP");
            EXPECT_FALSE(result);
            EXPECT_THAT(result.error, testing::HasSubstr(bad.string()));
        }
    }
    EXPECT_TRUE(fakes_.record.calls.empty());

    // sendFile keeps its contract: over USB an unreadable file goes out as empty data.
    qor::test::LogCapture log;
    usb_->sendFile(dir_ / "missing", "PostScript");
    ASSERT_EQ(fakes_.record.calls.size(), 1u);
    EXPECT_EQ(fakes_.record.calls[0].operation, "sendData:asPostScriptTo:");
    EXPECT_TRUE(fakes_.record.calls[0].data.empty());
    EXPECT_THAT(log.lines(), testing::Contains(testing::HasSubstr("missing")));
}

TEST_F(Operations, AskDataByKindAndMode) {
    // Every question gets this reply, so the returned value shows the fake was really asked.
    fakes_.record.reply = {0xA5, 0x00, 0x01, 0x00};
    const Data question = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
    struct Row {
        PrinterRef printer;
        std::string mode;
        std::string operation;  // empty: nothing is asked and the answer is none
    };
    // AppleTalk asks only for the exact mode "NPAP" and otherwise returns no answer without a
    // call. USB asks whatever the mode.
    const Row table[] = {
        {at_, "NPAP", "ATNPAPQuery"},
        {at_, "PostScript", ""},
        {at_, "npap", ""},
        {usb_, "NPAP", "NPAPQuery:to:"},
        {usb_, "PostScript", "NPAPQuery:to:"},  // USB does not look at the mode
        {usb_, "", "NPAPQuery:to:"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.printer->description() + " as " + row.mode);
        fakes_.record.calls.clear();
        std::optional<Data> reply = row.printer->askData(question, row.mode);
        if (row.operation.empty()) {
            EXPECT_EQ(reply, std::nullopt);
            EXPECT_TRUE(fakes_.record.calls.empty());
        } else {
            EXPECT_EQ(reply, fakes_.record.reply);
            ASSERT_EQ(fakes_.record.calls.size(), 1u);
            EXPECT_EQ(fakes_.record.calls[0].operation, row.operation);
            EXPECT_EQ(fakes_.record.calls[0].printer, row.printer->description());
            EXPECT_EQ(fakes_.record.calls[0].data, question);
        }
    }
    EXPECT_EQ(fakes_.record.transportsAlive, 0);
}

TEST_F(Operations, ModelOfAnAppleTalkPrinterFromItsReply) {
    // The model is read from byte 40 up to a zero byte, so "named" gives "QVR" and the 'x' past
    // the zero is dropped. Without a zero it runs to the end: "R427".
    Data named(45, 0x20);
    named[0] = 0xA5;
    named[40] = 'Q', named[41] = 'V', named[42] = 'R', named[43] = 0, named[44] = 'x';
    Data unterminated(44, 0x20);
    unterminated[40] = 'R', unterminated[41] = '4', unterminated[42] = '2', unterminated[43] = '7';
    const struct {
        Data reply;
        std::string model;
    } table[] = {
        {named, "QVR"},
        {unterminated, "R427"},
        {Data(40, 0xA5), ""},
        {{}, ""},
        {npap::errorReply(npap::kErrorOpeningAppleTalkConnection),
         "@@@ Error opening AppleTalk connection"},
    };
    for (const auto& row : table) {
        fakes_.record.calls.clear();
        fakes_.record.reply = row.reply;
        EXPECT_EQ(at_->model(), row.model);
        // Asking by key queries the printer again, making two calls per row, the first the
        // product-name question.
        EXPECT_EQ(at_->valueForKey("model"), row.model);  // read by key it asks too
        ASSERT_EQ(fakes_.record.calls.size(), 2u);
        EXPECT_EQ(fakes_.record.calls[0].operation, "ATNPAPQuery");
        EXPECT_EQ(fakes_.record.calls[0].data, npap::productNameQuestionData());
    }

    // A USB printer knows its model without asking.
    fakes_.record.calls.clear();
    // The model is the product given to make.
    EXPECT_EQ(usb_->model(), "Vesta");
    EXPECT_TRUE(fakes_.record.calls.empty());
}

TEST(OperationsWithoutTransports, SayTheTransportIsMissing) {
    // With no transport built in, questions get an error reply and sends an error.
    auto previousUSB = setUSBTransportFactory([] { return nullptr; });
    auto previousAT = setAppleTalkTransportFactory([] { return nullptr; });
    auto usb = USBPrinter::make("m", "p", "s");
    auto at = AppleTalkPrinter::make("n", "t", "z");
    EXPECT_EQ(usb->askData({1}, "NPAP"), npap::errorReply(npap::kErrorNoUSBTransport));
    EXPECT_EQ(at->model(), npap::kErrorNoAppleTalkTransport);
    // /proc/self/exe is a readable file, so these sends pass the file check and fail only at the
    // transport step.
    EXPECT_THAT(usb->trySendFile("/proc/self/exe", "Raw").error, testing::HasSubstr("USB"));
    EXPECT_THAT(at->trySendFile("/proc/self/exe", "Raw").error, testing::HasSubstr("AppleTalk"));
    setUSBTransportFactory(std::move(previousUSB));
    setAppleTalkTransportFactory(std::move(previousAT));
}

}  // namespace
