// The simulated printer program with quorvan-printers, the Printer Settings window and the
// Download window, over AppleTalk on loopback and over USB through umockdev, as users run them. The
// test runs under umockdev-wrapper; the simulator's USB printer is the only USB device it sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "BackgroundProgram.h"
#include "ConfigController.h"
#include "DownloadController.h"
#include "DownloadWindowDriver.h"
#include "Printer.h"
#include "PropertyList.h"
#include "QuorvanPrinters.h"
#include "RunFilter.h"
#include "SettingsWindowDriver.h"

namespace qor::printersim {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

const std::string kAppleTalkID = "Quorvan Printer@Main Office";
const std::string kUsbID = "Quorvan Q4150C;QSIM0001";

// What the program cannot serve stops it at the start with a message, changing nothing.
TEST(PrinterSimProgramTest, RefusesWhatItCannotServe) {
    test::TempDir dir;
    const std::string state = dir.file("state.plist");
    test::writeFile(state, "<plist><string>not settings</string></plist>");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{}, 2, "give --appletalk PORT, --usb or both"},
        {{"--appletalk", "65536"}, 2, "bad port \"65536\""},
        {{"--usb", "--product", "Quorvan Q9"}, 1, "no product \"Quorvan Q9\""},
        {{"--usb", "--state", state}, 1, "state file " + state + ": not a dictionary"},
        {{"--usb", "--table", state}, 1, "not a dictionary"},
        {{"--usb", "--name", std::string(33, 'n')}, 2, "1 to 32 bytes"},
    };
    for (Case& c : cases) {
        c.args.insert(c.args.begin(), QOR_PRINTER_SIM);
        const test::RunResult r = test::runProgram(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(test::readFile(state), "<plist><string>not settings</string></plist>");
}

// One simulator for the test program, on a fresh state and job folder.
class EndToEndTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        home = new test::TempDir;
        sim = new test::BackgroundProgram({QOR_PRINTER_SIM, "--appletalk", "0", "--usb", "--state",
                                           state().string(), "--jobs", jobs().string()});
        const auto lines = sim->readUntil("ready");
        ASSERT_TRUE(lines) << "the simulator did not start";
        for (const std::string& line : *lines) {
            for (const char* name : {"QOR_LTOUDP", "UMOCKDEV_DIR"})
                if (line.starts_with(std::string(name) + "="))
                    setenv(name, line.substr(std::strlen(name) + 1).c_str(), 1);
        }
        ASSERT_THAT(std::getenv("QOR_LTOUDP"), testing::StartsWith("127.0.0.1:"));
        ASSERT_NE(std::getenv("UMOCKDEV_DIR"), nullptr);
        setenv("XDG_CONFIG_HOME", (fs::path(home->path()) / "config").c_str(), 1);
        setenv("QOR_FILE_EXTENSIONS", QOR_FILE_EXTENSIONS_TABLE, 1);
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(sim->stop(), 0);
        delete sim;
        delete home;
    }

    static fs::path state() { return fs::path(home->path()) / "state.plist"; }
    static fs::path jobs() { return fs::path(home->path()) / "jobs"; }

    // The simulator's settings, as its state file holds them.
    static std::map<std::string, std::string> store() {
        std::map<std::string, std::string> values;
        const auto plist = core::readPropertyListFile(state());
        if (const core::Dictionary* settings =
                plist && plist->asDictionary() ? plist->asDictionary()->findDictionary("Settings")
                                               : nullptr)
            for (const auto& [path, value] : *settings)
                values[path] = value.asString() ? *value.asString() : "?";
        return values;
    }

    // The last line of the job log: file, link, kind, size.
    static std::string lastJob() {
        const std::string log = test::readFile(jobs() / "jobs.log");
        const std::size_t start = log.rfind('\n', log.size() >= 2 ? log.size() - 2 : 0);
        return log.substr(start == std::string::npos ? 0 : start + 1);
    }

    // quorvan-printers in its own process, with the user's environment for both links.
    static test::RunResult command(std::vector<std::string> args) {
        args.insert(args.begin(), QOR_PRINTERS_COMMAND);
        test::RunOptions options;
        for (const char* name :
             {"LD_PRELOAD", "UMOCKDEV_DIR", "QOR_LTOUDP", "XDG_CONFIG_HOME", "QOR_FILE_EXTENSIONS"})
            if (const char* value = std::getenv(name))
                options.env.push_back(std::string(name) + "=" + value);
        return test::runProgram(args, options);
    }

    // A PostScript file with every byte value, so that the quoting of a USB job is undone for
    // each, over several blocks of each link.
    static fs::path everyByteFile(std::string& contents) {
        contents = "%!PS-Adobe-3.0\n";
        for (int round = 0; round < 5; ++round)
            for (int b = 0; b < 256; ++b) contents += static_cast<char>(b);
        contents += "\nshowpage\n%%EOF\n";
        const fs::path file = fs::path(home->path()) / "every-byte.ps";
        test::writeFile(file, contents);
        return file;
    }

    // Makes the list hold the simulator's printer of the link alone.
    static void listOnly(bool usb) {
        auto& list = printers::QuorvanPrinters::sharedInstance();
        while (list.numberOfPrinters() > 0) list.removePrinterNumber(0);
        list.addPrinter(usb ? printers::PrinterRef(printers::USBPrinter::make(
                                  "Quorvan", "Quorvan Q4150C", "QSIM0001"))
                            : printers::AppleTalkPrinter::make(
                                  "Quorvan Printer", "Quorvan Print Server", "Main Office"));
    }

    static inline test::TempDir* home = nullptr;
    static inline test::BackgroundProgram* sim = nullptr;
};

TEST_F(EndToEndTest, APostScriptFileArrivesAsSentOverEachLink) {
    test::RunResult r = command({"discover", "appletalk"});
    EXPECT_THAT(r.out, HasSubstr("Quorvan Printer:Quorvan Print Server@Main Office")) << r.err;
    r = command({"discover", "usb"});
    EXPECT_THAT(r.out, HasSubstr("Quorvan;Quorvan Q4150C;QSIM0001")) << r.err;
    ASSERT_EQ(
        command({"add", "appletalk", "Quorvan Printer", "Quorvan Print Server", "Main Office"})
            .status,
        0);
    ASSERT_EQ(command({"add", "usb", "Quorvan", "Quorvan Q4150C", "QSIM0001"}).status, 0);

    std::string job;
    const fs::path file = everyByteFile(job);

    struct Case {
        std::string printer, link;
    } cases[] = {{kAppleTalkID, "AppleTalk"}, {kUsbID, "USB"}};
    for (const Case& c : cases) {
        r = command({"model", c.printer});
        EXPECT_EQ(r.out, "Quorvan Q4150C\n") << c.link << ": " << r.err;
        r = command({"send", c.printer, file.string()});
        ASSERT_EQ(r.status, 0) << c.link << ": " << r.err;
        const std::string logged = lastJob();
        EXPECT_THAT(logged, HasSubstr("\t" + c.link + "\tPostScript\t" +
                                      std::to_string(job.size()) + "\n"));
        const std::string name = logged.substr(0, logged.find('\t'));
        EXPECT_TRUE(test::readFile(jobs() / name) == job) << c.link << ": " << name << " differs";
    }
}

// The Printer Settings window on the printer of one link: what it shows is what the
// simulator holds, and a click changes what the simulator holds.
class PrinterSettingsEndToEndTest : public EndToEndTest,
                                    public testing::WithParamInterface<const char*> {};

TEST_P(PrinterSettingsEndToEndTest, ReadsSetsAndResetsTheSimulatorsSettings) {
    const bool usb = std::string(GetParam()) == "USB";
    listOnly(usb);
    std::int64_t now = 1000;
    settings::ConfigController controller([&now] { return now; });
    controller.window()->resize(1100, 420);
    controller.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    SettingsWindowDriver window(controller);

    ASSERT_TRUE(window.choose(usb ? kUsbID : kAppleTalkID));
    EXPECT_EQ(controller.printerModelLabel()->text(), "Quorvan Q4150C");
    const std::string size = "/Paper Handling/Tray 1/Paper Size";
    const std::string mode = "/Print Quality/Color Mode";
    ASSERT_TRUE(window.open(size));
    EXPECT_EQ(window.markedChoices(size), std::vector<std::string>{"Letter"});

    ASSERT_TRUE(window.click(size, "A4"));
    EXPECT_EQ(store()["Paper Handling/Tray 1/Paper Size"], "A4");
    EXPECT_EQ(window.markedChoices(size), std::vector<std::string>{"A4"});
    ASSERT_TRUE(window.open(mode));
    EXPECT_EQ(window.markedChoices(mode), std::vector<std::string>{"Color"});
    ASSERT_TRUE(window.click(mode, "Grayscale"));
    EXPECT_EQ(store()["Print Quality/Color Mode"], "Grayscale");
    EXPECT_EQ(window.markedChoices(mode), std::vector<std::string>{"Grayscale"});

    // Factory defaults resets the simulator; the column shows it once its reading is stale.
    window.pressFactoryDefault();
    EXPECT_EQ(store()["Paper Handling/Tray 1/Paper Size"], "Letter");
    EXPECT_EQ(store()["Print Quality/Color Mode"], "Color");
    EXPECT_EQ(window.markedChoices(mode), std::vector<std::string>{"Grayscale"});
    now += settings::ConfigController::kCacheLifetime;
    window.draw();
    EXPECT_EQ(window.markedChoices(mode), std::vector<std::string>{"Color"});

    window.pressPrintMenus();
    const std::string logged = lastJob();
    EXPECT_THAT(logged, HasSubstr("-menus.txt\t-\tMenu Page\t"));
    EXPECT_THAT(test::readFile(jobs() / logged.substr(0, logged.find('\t'))),
                HasSubstr("Print Quality/Color Mode: Color\n"));
    EXPECT_TRUE(window.alerts().empty());
}

INSTANTIATE_TEST_SUITE_P(EachLink, PrinterSettingsEndToEndTest,
                         testing::Values("AppleTalk", "USB"));

// The Download window on the printer of one link: each file goes in the mode its extension
// picks, and arrives as it was sent.
class DownloadEndToEndTest : public EndToEndTest,
                             public testing::WithParamInterface<const char*> {};

TEST_P(DownloadEndToEndTest, SendsAFileInTheModeOfItsExtension) {
    const bool usb = std::string(GetParam()) == "USB";
    listOnly(usb);
    download::DownloadController controller;
    controller.mainWindow()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.mainWindow()));
    DownloadWindowDriver window(controller);
    ASSERT_TRUE(window.choose(usb ? kUsbID : kAppleTalkID));

    std::string job;
    window.setFile(everyByteFile(job).string());
    ASSERT_TRUE(window.clickSend());
    ASSERT_TRUE(window.waitForSend());
    EXPECT_THAT(window.status(), testing::StartsWith("Sent "));
    const std::string logged = lastJob();
    EXPECT_THAT(logged, HasSubstr(std::string("\t") + GetParam() + "\tPostScript\t" +
                                  std::to_string(job.size()) + "\n"));
    EXPECT_TRUE(test::readFile(jobs() / logged.substr(0, logged.find('\t'))) == job);

    // An NPAP file goes behind the preamble, and the printer applies what it says.
    const fs::path legal = fs::path(home->path()) / "tray-1-legal.npap";
    test::writeFile(legal, std::string("\xa5\x00\x04\x50\x03\x10\x02", 7));
    window.setFile(legal.string());
    ASSERT_TRUE(window.clickSend());
    ASSERT_TRUE(window.waitForSend());
    EXPECT_THAT(window.status(), testing::StartsWith("Sent "));
    EXPECT_THAT(lastJob(), HasSubstr(std::string("\t") + GetParam() + "\tNPAP\t26\n"));
    EXPECT_EQ(store()["Paper Handling/Tray 1/Paper Size"], "Legal");
}

INSTANTIATE_TEST_SUITE_P(EachLink, DownloadEndToEndTest, testing::Values("AppleTalk", "USB"));

}  // namespace
}  // namespace qor::printersim
