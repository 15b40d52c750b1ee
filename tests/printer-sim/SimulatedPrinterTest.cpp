// The simulated printer as the library shows it: answers that follow the table, the state
// file, and how jobs are told apart on each link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "Npap.h"
#include "RunFilter.h"
#include "SimulatedPrinter.h"
#include "USBController.h"

namespace qor::printersim {
namespace {

namespace fs = std::filesystem;
namespace npap = printers::npap;
using printers::USBController;
using testing::ElementsAre;
using testing::HasSubstr;

// Reads each pair of hex digits as one byte, so "a500" gives {0xa5, 0x00}. The loop needs i + 1 <
// size, so a lone trailing digit is dropped, and "" gives an empty Bytes, which the answer table
// uses to mean no reply. std::stoul throws on a pair that is not hex.
Bytes hex(std::string_view text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// Takes the left operand by value, so the caller's copy is unchanged and the joined bytes come
// back as a new buffer, with b appended after a.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies npap::kPreamble into Bytes so it can be joined to a question with operator+ above.
Bytes preamble() {
    return Bytes(npap::kPreamble.begin(), npap::kPreamble.end());
}

// Rounds the size up to the next multiple of 512 with zero bytes: 26 becomes 512, 512 stays 512
// and 0 stays 0. USB writes go in whole blocks, and the 0006.raw check below depends on this
// padding being kept.
Bytes padded(Bytes data) {
    data.resize((data.size() + 511) / 512 * 512, 0);
    return data;
}

// Each test gets a fresh TempDir, so state files and the jobs folder start empty and job numbering
// starts at 0001.
class SimulatedPrinterTest : public testing::Test {
  protected:
    // Reads the table on every call and builds a printer from the product, its own state file and
    // the shared jobs folder. The printer comes back null when the start fails, and the reason
    // goes into error when error is given.
    std::unique_ptr<SimulatedPrinter> make(const std::string& product = "Quorvan Q4150C",
                                           std::string* error = nullptr) {
        auto table = SettingsTable::read(QOR_NPAP_TABLE);
        EXPECT_TRUE(table);
        return SimulatedPrinter::make(*table, {product, stateOf(product), jobs_, {}}, error);
    }

    // The state file is named after the product, so two products made in one test keep separate
    // state.
    fs::path stateOf(const std::string& product) const { return fs::path(dir_.path()) / product; }

    test::TempDir dir_;
    // Members are initialized in declaration order, and dir_ is declared first, so dir_.path()
    // already exists here.
    const fs::path state_ = stateOf("Quorvan Q4150C");
    const fs::path jobs_ = fs::path(dir_.path()) / "jobs";
};

TEST_F(SimulatedPrinterTest, AnswersAsTheTableSays) {
    auto printer = make();
    ASSERT_TRUE(printer);
    const Bytes name = *printer->answer(npap::productNameQuestionData());
    EXPECT_EQ(npap::productNameFromReply(name), "Quorvan Q4150C");
    // Only the first six bytes are compared as a fixed header; the rest of the 55 bytes carry the
    // name that productNameFromReply read above.
    EXPECT_EQ(Bytes(name.begin(), name.begin() + 6), hex("a50034008100"));
    ASSERT_EQ(name.size(), 55u);

    // The rows run in order and share one printer, so later reads see earlier writes: after "set
    // A4" the read gives 04, and the rejected value 9 leaves 04 in place.
    struct Case {
        const char* question;
        const char* reply;  // "" when none is asked
    } cases[] = {
        {"a50003500210",
         "a50004008210"
         "01"},  // Tray 1 paper size: Letter
        {"a5000450031004",
         "a50004008310"
         "04"},  // set A4
        {"a50003500210",
         "a50004008210"
         "04"},
        {"a5000450031009", "a5000300ff03"},  // no value 9: not understood
        {"a50003500210",
         "a50004008210"
         "04"},
        {"a5000380032102", ""},  // no reply asked, still applied: density 2
        {"a50003500221",
         "a50004008221"
         "02"},
        {"a50003500223",
         "a50004008223"
         "01"},                        // color mode, this product's own
        {"a500025004", "a500020084"},  // factory default
        {"a50003500210",
         "a50004008210"
         "01"},
        {"a50003500221",
         "a50004008221"
         "03"},
        {"a5000250ee", "a5000300ffee"},
        {"a50004500210ff", "a5000300ff02"},  // a read with a byte too many
    };
    // value_or(Bytes{}) lets a missing reply compare equal to hex(""); the has_value check then
    // tells "no reply" apart from an empty one, which the first check alone cannot.
    for (const Case& c : cases) {
        const auto reply = printer->answer(hex(c.question));
        EXPECT_EQ(reply.value_or(Bytes{}), hex(c.reply)) << c.question;
        EXPECT_EQ(reply.has_value(), *c.reply != 0) << c.question;
    }

    // A second product from the same table answers with its own name. The read that the Q4150C
    // answered gets the same reply as the over-long read in the table, and Color Mode is missing
    // from its settings.
    auto q2050 = make("Quorvan Q2050");
    EXPECT_EQ(npap::productNameFromReply(*q2050->answer(npap::productNameQuestionData())),
              "Quorvan Q2050");
    EXPECT_EQ(*q2050->answer(hex("a50003500223")), hex("a5000300ff02"));
    EXPECT_FALSE(q2050->settings().contains("Print Quality/Color Mode"));

    std::string error;
    // An unknown product stops the start: make returns null and fills the error.
    EXPECT_FALSE(make("Quorvan Q9999", &error));
    EXPECT_THAT(error, HasSubstr("no product \"Quorvan Q9999\""));
}

TEST_F(SimulatedPrinterTest, TheSettingsSurviveARestartAndABadStateFileStopsTheStart) {
    {
        auto printer = make();
        EXPECT_EQ(printer->settings().at("Paper Handling/Tray 1/Paper Size"), "Letter");
        printer->answer(hex("a5000450031005"));
        printer->answer(hex("a5000450033101"));
    }
    auto again = make();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->settings().at("Paper Handling/Tray 1/Paper Size"), "A5");
    EXPECT_EQ(again->settings().at("Power Saving/Power Saver Time"), "1 Minute");
    // The value loaded from the state file also answers the paper-size read, with the 05 that
    // reads back as A5 above.
    EXPECT_EQ(*again->answer(hex("a50003500210")), hex("a5000400821005"));
    // The factory-default question from the table also rewrites the state file, so a freshly made
    // printer reads Letter.
    again->answer(hex("a500025004"));
    EXPECT_EQ(make()->settings().at("Paper Handling/Tray 1/Paper Size"), "Letter");

    // Keeps the good contents so they can be restored once the bad cases have run.
    const std::string good = test::readFile(state_);
    struct Bad {
        std::string contents;
        const char* message;
    } bad[] = {
        {"not a property list", "state file"},
        {"<plist><array/></plist>", "not a dictionary"},
        {"<plist><dict><key>Product</key><string>Quorvan Q2050</string></dict></plist>",
         "not of \"Quorvan Q4150C\""},
        {"<plist><dict><key>Product</key><string>Quorvan Q4150C</string><key>Settings</key>"
         "<dict><key>Tray 9</key><string>A4</string></dict></dict></plist>",
         "no setting \"Tray 9\""},
        {"<plist><dict><key>Product</key><string>Quorvan Q4150C</string><key>Settings</key>"
         "<dict><key>Print Quality/Resolution</key><string>300 dpi</string></dict></dict></plist>",
         "\"Print Quality/Resolution\" has no such value"},
    };
    // Each bad file must stop the start, give its message, and stay byte for byte as written.
    for (const Bad& b : bad) {
        test::writeFile(state_, b.contents);
        std::string error;
        EXPECT_FALSE(make("Quorvan Q4150C", &error)) << b.contents;
        EXPECT_THAT(error, HasSubstr(b.message));
        EXPECT_EQ(test::readFile(state_), b.contents) << "a bad state file is left alone";
    }
    // A directory where the state file should be also stops the start; it is removed and the good
    // file is written back to show that the start works again.
    fs::remove(state_);
    fs::create_directory(state_);
    EXPECT_FALSE(make());
    fs::remove(state_);
    test::writeFile(state_, good);
    EXPECT_TRUE(make());
}

// Both links write into one jobs folder, so jobs are numbered in arrival order across links, and
// each file's extension follows the kind it was judged to be.
TEST_F(SimulatedPrinterTest, JobsAreToldApartByLinkAndFraming) {
    auto printer = make();
    // In framed below, 0x01, 0x04 and 0x1B each become 0x01 followed by the byte plus 0x40 (0x04
    // becomes 0x01 0x44), while 0x00, 0x7F and 0xFF pass as they are; 0004.ps must hold these nine
    // bytes unquoted.
    const Bytes postScript = Bytes{'%', '!', 0x01, 0x04, 0x1B, 0x00, 'x', 0x7F, 0xFF};
    const Bytes setA4 = hex("a5000450031004");

    // AppleTalk: the entity tells PostScript; the preamble tells an NPAP file from a question.
    EXPECT_TRUE(printer->receiveAppleTalk("LaserWriter", postScript).empty());
    // With the preamble in front, the setting is taken as an NPAP job (0002.npap) and gets no
    // reply. Without it, the next call is a question: it is answered and is not logged as a job.
    EXPECT_TRUE(printer->receiveAppleTalk("Quorvan Print Server", preamble() + setA4).empty());
    EXPECT_EQ(printer->receiveAppleTalk("Quorvan Print Server", hex("a50003500210")),
              hex("a5000400821004"));
    // Anything else sent to the print-server entity is filed as UCF (0003.ucf).
    EXPECT_TRUE(printer->receiveAppleTalk("Quorvan Print Server", Bytes{'U', 'C', 'F'}).empty());

    // USB: the framing of the first block tells the kind; a host that reads asked questions.
    // The PostScript above, quoted and framed as the USB transport sends it.
    const Bytes framed =
        Bytes(USBController::kPostScriptPrefix.begin(), USBController::kPostScriptPrefix.end()) +
        Bytes{'%', '!', 0x01, 0x41, 0x01, 0x44, 0x01, 0x5B, 0x00, 'x', 0x7F, 0xFF} +
        Bytes(USBController::kPostScriptSuffix.begin(), USBController::kPostScriptSuffix.end());
    // One USB session is claim, one padded write, an optional read, then release. Only a host that
    // reads takes the answer.
    auto session = [&](const Bytes& written, bool read) {
        printer->usbClaim();
        printer->usbWrite(padded(written));
        std::optional<Bytes> answer;
        if (read) answer = printer->usbRead();
        printer->usbRelease();
        return answer;
    };
    session(framed, false);
    session(preamble() + hex("a5000480031006"), false);
    // The answer carries 06, the value written by the NPAP job just before, so jobs on this link
    // apply their settings.
    EXPECT_EQ(session(preamble() + hex("a50003500210"), true), hex("a5000400821006"));
    session(Bytes{'r', 'a', 'w'}, false);

    // A question asked again within one session gets its answer again.
    printer->usbClaim();
    // Two copies of the question in one claim queue two answers; the third read finds nothing and
    // gives nullopt.
    printer->usbWrite(padded(preamble() + hex("a50003500210")));
    printer->usbWrite(padded(preamble() + hex("a50003500210")));
    EXPECT_EQ(printer->usbRead(), hex("a5000400821006"));
    EXPECT_EQ(printer->usbRead(), hex("a5000400821006"));
    EXPECT_EQ(printer->usbRead(), std::nullopt);
    printer->usbRelease();

    std::vector<std::string> files, kinds;
    // A job with no link is printed as "-".
    for (const JobRecord& job : printer->jobs()) {
        files.push_back(job.file);
        kinds.push_back(std::string(job.link ? linkName(*job.link) : "-") + " " + job.kind);
    }
    EXPECT_THAT(
        files, ElementsAre("0001.ps", "0002.npap", "0003.ucf", "0004.ps", "0005.npap", "0006.raw"));
    EXPECT_THAT(kinds, ElementsAre("AppleTalk PostScript", "AppleTalk NPAP", "AppleTalk UCF",
                                   "USB PostScript", "USB NPAP", "USB Raw"));
    EXPECT_EQ(test::readFile(jobs_ / "0001.ps"), std::string(postScript.begin(), postScript.end()));
    EXPECT_EQ(test::readFile(jobs_ / "0004.ps"), std::string(postScript.begin(), postScript.end()));
    const Bytes npapJob = preamble() + hex("a5000480031006");
    EXPECT_EQ(test::readFile(jobs_ / "0005.npap"), std::string(npapJob.begin(), npapJob.end()));
    // NPAP loses its padding (0005.npap is the 26 bytes logged), but raw data cannot be told from
    // padding, so it keeps all 512 bytes.
    EXPECT_EQ(test::readFile(jobs_ / "0006.raw").size(), 512u) << "raw data keeps its padding";
    EXPECT_THAT(test::readFile(jobs_ / "jobs.log"),
                HasSubstr("0004.ps\tUSB\tPostScript\t9\n0005.npap\tUSB\tNPAP\t26\n"));

    // The menu page, and a restart that numbers on after the jobs already there.
    printer->answer(hex("a500025005"));
    // The menu page takes the next number, 0007, with a -menus.txt name, and lists the tray value
    // last set over USB.
    EXPECT_THAT(test::readFile(jobs_ / "0007-menus.txt"),
                HasSubstr("Paper Handling/Tray 1/Paper Size: B5\n"));
    // After a restart, numbering goes on after the files already in the folder, so the next job is
    // 0008.
    printer.reset();
    make()->receiveAppleTalk("LaserWriter", postScript);
    EXPECT_TRUE(fs::exists(jobs_ / "0008.ps"));
}

}  // namespace
}  // namespace qor::printersim
