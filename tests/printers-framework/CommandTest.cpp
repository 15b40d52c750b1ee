// quorvan-printers run as a user runs it, on a printer list in a folder of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BackgroundProgram.h"
#include "ChildProcesses.h"
#include "PropertyList.h"
#include "RunFilter.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

class CommandTest : public testing::Test {
  protected:
    // Runs the command with the list in our folder and the shipped extension table.
    qor::test::RunResult run(const std::vector<std::string>& args) const {
        // The argument list starts with the command path built into the test, followed by the
        // caller's words. The environment points the config and home folders into this test's
        // temporary folder, so every run reads and writes the list at store_ and never the real
        // user's.
        std::vector<std::string> argv{QOR_PRINTERS_COMMAND};
        argv.insert(argv.end(), args.begin(), args.end());
        qor::test::RunOptions options;
        options.env = {"XDG_CONFIG_HOME=" + (home_ / "config").string(), "HOME=" + home_.string(),
                       std::string("QOR_FILE_EXTENSIONS=") + QOR_FILE_EXTENSIONS_TABLE};
        return qor::test::runProgram(argv, options);
    }

    // dir_ is declared before home_ and store_ because members initialize in declaration order,
    // and home_ reads dir_.path() once dir_ exists.
    qor::test::TempDir dir_;
    const fs::path home_ = dir_.path();
    // This is where the command keeps its list under the config folder that run sets. Tests read
    // this file directly to check what the command wrote.
    const fs::path store_ = home_ / "config" / "quorvan" / "defaults.plist";
};

TEST_F(CommandTest, AddListRemove) {
    // A fresh folder has no store yet, so list succeeds and prints nothing.
    qor::test::RunResult r = run({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    // Each list line has four tab-separated fields: index, kind, identifier and description. For
    // USB the identifier is product;serial and the description is manufacturer;product;serial.
    r = run({"add", "usb", "Quorvan International, Inc.", "Quorvan Vesta R427", "OO4K7700"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "0\tusb\tQuorvan Vesta R427;OO4K7700\t"
              "Quorvan International, Inc.;Quorvan Vesta R427;OO4K7700\n");
    EXPECT_EQ(run({"add", "appletalk", "Laser", "Quorvan Print Server", "Zone A"}).status, 0);
    EXPECT_EQ(run({"add", "appletalk", "Laser", "LaserWriter", "Zone B"}).status, 0);

    // For AppleTalk the identifier is name@zone and the description is name:type@zone. Indexes
    // follow the order of the adds.
    r = run({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "0\tusb\tQuorvan Vesta R427;OO4K7700\t"
              "Quorvan International, Inc.;Quorvan Vesta R427;OO4K7700\n"
              "1\tappletalk\tLaser@Zone A\tLaser:Quorvan Print Server@Zone A\n"
              "2\tappletalk\tLaser@Zone B\tLaser:LaserWriter@Zone B\n");
    EXPECT_EQ(r.err, "");

    // The JSON form carries the same four fields plus each kind's own fields. Only the start and
    // the last entry, with its closing bracket, are checked.
    r = run({"list", "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, StartsWith("[\n {\"index\": 0, \"kind\": \"usb\", \"identifier\": "
                                  "\"Quorvan Vesta R427;OO4K7700\""));
    EXPECT_THAT(r.out, HasSubstr("{\"index\": 2, \"kind\": \"appletalk\", \"identifier\": "
                                 "\"Laser@Zone B\", \"description\": \"Laser:LaserWriter@Zone B\", "
                                 "\"AppleTalk Name\": \"Laser\", \"AppleTalk Type\": "
                                 "\"LaserWriter\", \"AppleTalk Zone\": \"Zone B\"}\n]\n"));

    // By identifier, then by index.
    EXPECT_EQ(run({"remove", "Laser@Zone A"}).status, 0);
    // After Laser@Zone A goes, the list holds the USB printer at 0 and Zone B at 1. Removing "0"
    // takes the USB printer, and the Zone B printer moves up to index 0, so an index names a
    // position rather than a fixed printer.
    EXPECT_EQ(run({"remove", "0"}).status, 0);
    r = run({"list"});
    EXPECT_EQ(r.out, "0\tappletalk\tLaser@Zone B\tLaser:LaserWriter@Zone B\n");

    // The utilities read the same store.
    auto stored = qor::core::readPropertyListFile(store_);
    // The store is a property list whose top dictionary holds the printers under "Printer List".
    // One entry is left after the two removes.
    ASSERT_TRUE(stored && stored->asDictionary());
    const auto* list = stored->asDictionary()->findArray("Printer List");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 1u);
}

TEST_F(CommandTest, BadArgumentsSayWhyAndLeaveTheStoreAlone) {
    // One printer is listed first, so index 0 and "Laser@Zone" exist. This lets the duplicate add,
    // remove "1" and the case-changed identifier each fail for their own reason, and gives a
    // non-empty store to compare.
    ASSERT_EQ(run({"add", "appletalk", "Laser", "Quorvan Print Server", "Zone"}).status, 0);
    const std::string before = qor::test::readFile(store_);
    const fs::path directory = home_;
    // Notes on the cases: "1" is past the only index, the twenty-digit index is too large, a
    // 33-character zone is refused, and "\xff\xfe" is not valid UTF-8. "Laser" lacks its zone, and
    // of the ask arguments one has a letter that is not a hex digit, one an odd count of digits,
    // and one is empty.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"list", "extra"},
        {"list", "--verbose"},
        {"add", "usb", "a", "b"},
        {"add", "serial", "a", "b", "c"},
        {"add", "usb", "", "", ""},
        {"add", "usb", "M", "Tab\there", "S"},
        {"add", "usb", "M", "\xff\xfe", "S"},
        {"add", "appletalk", "Laser", "Quorvan Print Server", std::string(33, 'z')},
        {"add", "appletalk", "", "Quorvan Print Server", "Zone"},
        {"add", "appletalk", "Laser", "Quorvan Print Server", "Zone"},  // already listed
        {"remove"},
        {"remove", "1"},
        {"remove", "99999999999999999999"},
        {"remove", "laser@zone"},  // letter case counts
        {"remove", "Laser"},
        {"send", "0"},
        {"send", "7", "/etc/hostname"},
        {"send", "0", (home_ / "no such file").string()},
        {"send", "0", directory.string()},
        {"send", "0", "/etc/hostname", "--as"},
        {"ask", "0", "a5z0"},
        {"ask", "0", "a50"},
        {"ask", "0", ""},
        {"model"},
        {"discover"},
        {"discover", "serial"},
        {"discover", "usb", "extra"},
        {"zones", "extra"},
    };
    for (const auto& args : cases) {
        std::string shown;
        // Brackets around each argument make empty arguments, and the empty argument list, visible
        // in the failure trace.
        for (const auto& a : args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        qor::test::RunResult r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, StartsWith("quorvan-printers: "));
        // Exactly one newline means the reason is a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        // The store bytes must match the snapshot after every failed case, so no rejected command
        // rewrites the file.
        EXPECT_EQ(qor::test::readFile(store_), before);
    }
    // Help is the one call here with no printer command, and it succeeds and shows that the
    // discover zone is optional.
    qor::test::RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("discover appletalk [ZONE]"));
}

TEST_F(CommandTest, SendPicksTheModeByExtensionUnlessGivenOne) {
    // The only printer is USB at index 0, and its identifier is Vesta;S1, which the second case
    // uses.
    ASSERT_EQ(run({"add", "usb", "Quorvan", "Vesta", "S1"}).status, 0);
    const fs::path job = home_ / "report.ps", text = home_ / "notes.txt";
    std::ofstream(job) << "%!PS\n";
    std::ofstream(text) << "text\n";
    // No printer with these strings is attached here, so every send fails and says how
    // it was to be sent.
    const struct {
        // The shipped table sends .ps as PostScript and .txt as Raw. --as overrides the extension,
        // whether given as a separate word or with "=", and before or after the file.
        std::vector<std::string> args;
        std::string mode;
    } cases[] = {
        {{"send", "0", job.string()}, " as PostScript: "},
        {{"send", "Vesta;S1", text.string()}, " as Raw: "},
        {{"send", "0", job.string(), "--as", "NPAP"}, " as NPAP: "},
        {{"send", "0", "--as=UCF", job.string()}, " as UCF: "},
    };
    // Each run fails for lack of a printer, yet the error still names the chosen mode between " as
    // " and ": ".
    for (const auto& c : cases) {
        qor::test::RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr(c.mode));
    }
}

TEST_F(CommandTest, ACorruptStoreIsReportedAndKept) {
    // The folder is created by hand so the bad file can sit exactly where the store belongs.
    fs::create_directories(store_.parent_path());
    std::ofstream(store_) << "not a property list";
    // A store that cannot be parsed does not fail list. It is treated as empty and a one-line
    // warning says where it was moved.
    qor::test::RunResult r = run({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("quorvan-printers: warning: "));
    EXPECT_THAT(r.err, HasSubstr("moved to"));
    // Exactly one file in the store's folder still holds the bad text, so the content was neither
    // lost nor duplicated.
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(store_.parent_path()))
        kept += qor::test::readFile(entry.path()) == "not a property list";
    EXPECT_EQ(kept, 1);
}

TEST_F(CommandTest, CommandsRunAtOnceLoseNoChange) {
    // Each child adds six printers with product P<child> and serials 0 to 5, so all twelve differ
    // and none is refused as a duplicate. Fewer than twelve lines would mean one process overwrote
    // another's change.
    constexpr int kProcesses = 2, kAdds = 6;
    EXPECT_TRUE(qor::test::inChildProcesses(kProcesses, [&](int c) {
        bool ok = true;
        // The run is placed before "&& ok" so every add still runs after a failure. Written the
        // other way round, short-circuiting would skip the remaining adds.
        for (int i = 0; i < kAdds; ++i)
            ok = run({"add", "usb", "M", "P" + std::to_string(c), std::to_string(i)}).status == 0 &&
                 ok;
        return ok;
    }));
    qor::test::RunResult r = run({"list"});
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), kProcesses * kAdds) << r.out;
}

// Where the simulated AppleTalk network listens, from the first line it prints.
std::string listeningAddress(qor::test::BackgroundProgram& network) {
    // Returns an empty string when no line comes or the line lacks the prefix, which makes the
    // assertion on the address fail.
    const std::string line = network.readLine().value_or("");
    const std::string prefix = "listening on ";
    return line.starts_with(prefix) ? line.substr(prefix.size()) : std::string();
}

TEST_F(CommandTest, AppleTalkPrintersOnTheSimulatedNetwork) {
    const fs::path jobs = home_ / "jobs";
    fs::create_directories(jobs);
    // Port 0 lets the system pick a free port, which the simulator reports on its first line. It
    // sets up a remote zone Accounting and printers Front Desk, Ledger@Accounting and Annex.
    qor::test::BackgroundProgram network({QOR_APPLETALK_SIM, "--port", "0", "--jobs", jobs.string(),
                                          "--remote-zone", "Accounting", "--printer", "Front Desk",
                                          "--product", "Quorvan Vesta R427", "--printer",
                                          "Ledger@Accounting", "--printer", "Annex"});
    const std::string address = listeningAddress(network);
    ASSERT_THAT(address, StartsWith("127.0.0.1:"));
    // Same as run, plus QOR_LTOUDP so the command talks to the simulator at the reported address.
    const auto at = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{QOR_PRINTERS_COMMAND};
        argv.insert(argv.end(), args.begin(), args.end());
        qor::test::RunOptions options;
        options.env = {"XDG_CONFIG_HOME=" + (home_ / "config").string(), "HOME=" + home_.string(),
                       std::string("QOR_FILE_EXTENSIONS=") + QOR_FILE_EXTENSIONS_TABLE,
                       "QOR_LTOUDP=" + address};
        return qor::test::runProgram(argv, options);
    };

    qor::test::RunResult r = at({"zones"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Accounting\nMain Office\n");
    // Without a zone, discovery covers only the local zone, so Ledger, which is in Accounting,
    // must not appear.
    r = at({"discover", "appletalk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Front Desk:Quorvan Print Server@Main Office"));
    EXPECT_EQ(r.out.find("Ledger"), std::string::npos);
    r = at({"discover", "appletalk", "Accounting"});
    EXPECT_THAT(r.out, HasSubstr("Ledger:Quorvan Print Server@Accounting"));

    // The store starts empty, so Ledger becomes index 0, which model and send use below.
    ASSERT_EQ(at({"add", "appletalk", "Ledger", "Quorvan Print Server", "Accounting"}).status, 0);
    r = at({"model", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Quorvan Vesta R427\n");
    const fs::path job = home_ / "report.ps";
    std::ofstream(job) << "%!PS\nshowpage\n";
    r = at({"send", "0", job.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The job arrives byte for byte. The log line's 14 is its length: 4 for "%!PS", 1 newline, 8
    // for "showpage", 1 newline.
    EXPECT_EQ(qor::test::readFile((jobs / "0002.job").string()), "%!PS\nshowpage\n");
    EXPECT_THAT(qor::test::readFile((jobs / "jobs.log").string()),
                HasSubstr("0002.job\tLedger\tLaserWriter\t14\tcomplete"));

    // Gone is not among the simulator's printers, so asking it at index 1 fails. The error text is
    // printed as the command's one-line message.
    ASSERT_EQ(at({"add", "appletalk", "Gone", "Quorvan Print Server", "Main Office"}).status, 0);
    r = at({"ask", "1", "a50003500100"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorvan-printers: @@@ Error opening AppleTalk connection\n");
}

}  // namespace
