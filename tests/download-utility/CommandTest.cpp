// quorvan-download run as a user runs it, headless, on a printer list in a folder of its own:
// its command line, and files sent with --send to printers on the simulated AppleTalk network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "BackgroundProgram.h"
#include "Printer.h"
#include "QuorvanPrinters.h"
#include "RunFilter.h"

namespace fs = std::filesystem;
using qor::printers::AppleTalkPrinter;
using qor::printers::QuorvanPrinters;
using qor::printers::USBPrinter;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Each test gets a fresh temporary folder that serves as home, config and runtime directory. It
// holds a printer list of two AppleTalk printers and one USB printer, plus a one-page PostScript
// file.
class DownloadCommandTest : public testing::Test {
  protected:
    // The list is written through UserDefaults under config/quorvan, the folder that run() passes
    // as XDG_CONFIG_HOME, so the program under test loads exactly this list.
    DownloadCommandTest() {
        // The list the program loads, written as the utilities write it.
        qor::core::UserDefaults defaults(home_ / "config" / "quorvan" / "defaults.plist");
        QuorvanPrinters list(defaults);
        // Insertion order fixes the numbers the command line uses: Front Desk is 0, Dark is 1, the
        // USB printer is 2. So "--printer 3" is out of range and a send without --printer goes to
        // Front Desk.
        for (const auto& printer :
             {qor::printers::PrinterRef(
                  AppleTalkPrinter::make("Front Desk", "Quorvan Print Server", "Main Office")),
              qor::printers::PrinterRef(
                  AppleTalkPrinter::make("Dark", "Quorvan Print Server", "Main Office")),
              qor::printers::PrinterRef(USBPrinter::make("Quorvan", "Vesta", "S1"))})
            list.addPrinter(printer);
        // Its bytes are what the simulator must record as the first job.
        qor::test::writeFile((home_ / "report.ps").string(), "%!PS\nshowpage\n");
    }

    // Tests that never reach the network keep the default address. The send test passes the
    // address the simulator reports.
    qor::test::RunResult run(const std::vector<std::string>& args,
                             const std::string& network = "127.0.0.1:9") const {
        std::vector<std::string> argv{QOR_DOWNLOAD_COMMAND};
        argv.insert(argv.end(), args.begin(), args.end());
        qor::test::RunOptions options;
        // Every configuration and runtime lookup is pointed into the temporary folder, and Qt runs
        // offscreen, so nothing outside the test is read or changed. QOR_LTOUDP selects the
        // AppleTalk network to use.
        options.env = {"XDG_CONFIG_HOME=" + (home_ / "config").string(),
                       "HOME=" + home_.string(),
                       "XDG_RUNTIME_DIR=" + home_.string(),
                       "QT_QPA_PLATFORM=offscreen",
                       std::string("QOR_FILE_EXTENSIONS=") + QOR_FILE_EXTENSIONS_TABLE,
                       std::string("QOR_DOWNLOAD_RESOURCES=") + QOR_DOWNLOAD_RESOURCES_SOURCE,
                       "QOR_LTOUDP=" + network};
        return qor::test::runProgram(argv, options);
    }

    qor::test::TempDir dir_;
    // This must be declared after dir_, because members initialize in declaration order and home_
    // reads dir_'s path.
    const fs::path home_ = dir_.path();
    const std::string report_ = (home_ / "report.ps").string();
};

// A bad command line must exit with status 2 and one stderr line prefixed with the program name,
// while --help exits 0.
TEST_F(DownloadCommandTest, WrongCommandLinesSayWhy) {
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"a.ps", "b.ps"}, "only one file is sent at a time"},
        {{"--printer"}, "--printer needs a printer"},
        {{"--send"}, "--send needs a file"},
        {{"--printer", "3", report_}, "no printer 3 in the printer list"},
        {{"--printer", "front desk@Main Office", report_},
         "no printer front desk@Main Office in the printer list"},  // letter case counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const qor::test::RunResult r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(std::string("quorvan-download: ") + c.why + "\n"));
    }
    const qor::test::RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("--printer PRINTER"));
    EXPECT_THAT(help.out, HasSubstr(std::string("Extension table: ") + QOR_FILE_EXTENSIONS_TABLE));
}

// --send sends the file to the printer chosen by number or identifier and tells how it went.
TEST_F(DownloadCommandTest, SendsToAPrinterOnTheSimulatedNetwork) {
    const fs::path jobs = home_ / "jobs";
    fs::create_directories(jobs);
    // Port 0 lets the simulator pick a free port. Dark is registered but switched off, so sends to
    // it fail.
    qor::test::BackgroundProgram network({QOR_APPLETALK_SIM, "--port", "0", "--jobs", jobs.string(),
                                          "--printer", "Front Desk", "--printer", "Dark", "--off",
                                          "Dark"});
    // The first line says where it listens.
    const std::string listening = network.readLine().value_or("");
    ASSERT_THAT(listening, StartsWith("listening on 127.0.0.1:"));
    const std::string address = listening.substr(listening.find("127.0.0.1:"));

    qor::test::RunResult r =
        run({"--send", "--printer", "Front Desk@Main Office", report_}, address);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "quorvan-download: Sent “report.ps” to “Front Desk:Quorvan Print Server@Main "
              "Office”.\n");
    // The simulator numbers job files in the order it receives them, starting at 0001.
    EXPECT_EQ(qor::test::readFile((jobs / "0001.job").string()), "%!PS\nshowpage\n");

    // Number 1 selects Dark, which is off, so the run exits with status 1 rather than 2.
    r = run({"--send", "--printer", "1", report_}, address);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("quorvan-download: Could not send “report.ps” to “Dark:"));
    // The reason names the printer with the LaserWriter type, not the Print Server type stored in
    // the list.
    EXPECT_THAT(r.err, HasSubstr("no AppleTalk printer Dark:LaserWriter@Main Office"));

    // Without --printer the first printer of the list is chosen.
    r = run({"--send", report_}, address);
    EXPECT_EQ(r.status, 0) << r.err;
    // A second job file proves Front Desk received the file.
    EXPECT_TRUE(fs::exists(jobs / "0002.job"));
}

}  // namespace
