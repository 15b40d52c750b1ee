// quorvan-try-session: works the Printer Settings and Download utilities through a short
// session against printers of the printer list, as a new user would, and keeps a picture of
// every step. The try-out script runs it offscreen against the simulated printer.
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "ConfigController.h"
#include "DownloadController.h"
#include "DownloadWindowDriver.h"
#include "SettingsWindowDriver.h"

namespace {

namespace fs = std::filesystem;
using qor::printersim::DownloadWindowDriver;
using qor::printersim::SettingsWindowDriver;

constexpr const char* kProgram = "quorvan-try-session";

constexpr const char* kUsage =
    "Usage: quorvan-try-session [--settings-printer ID] [--download-printer ID --file FILE]\n"
    "                           --output DIR\n"
    "Works the utilities through a short session with printers of the printer list, named by\n"
    "their identifiers:\n"
    "  --settings-printer ID   Printer Settings: chooses the printer, reads the paper size of\n"
    "                          tray 1, sets it to A4, resets the printer to its factory\n"
    "                          defaults and has it print its menu page\n"
    "  --download-printer ID   Download: chooses FILE and the printer, and sends it\n"
    "Writes a picture of the window after each step into DIR and says what it saw; exits 1\n"
    "when a window does not show what the step should have done.\n"
    "Run it with QT_QPA_PLATFORM=offscreen for no display, and with the environment the\n"
    "utilities need (QOR_SETTINGS_RESOURCES, QOR_LTOUDP, UMOCKDEV_DIR, XDG_CONFIG_HOME).\n";

// The browser path used to open, click and read the paper size.
const std::string kPaperSize = "/Paper Handling/Tray 1/Paper Size";

// Joins with ", ": {"A4", "Letter"} gives "A4, Letter", and an empty list gives "(none)".
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : ", ") + t;
    return out.empty() ? "(none)" : out;
}

// Prints each step's result, remembers whether any step failed, and names the picture files inside
// the output folder.
class Session {
  public:
    explicit Session(fs::path output) : output_(std::move(output)) {}

    bool step(bool ok, const std::string& what) {
        // "ok  " is padded to the width of "FAIL" so the step texts line up.
        std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
        std::fflush(stdout);
        // Once a step fails, ok_ stays false for the rest of the session.
        ok_ = ok_ && ok;
        return ok;
    }
    template <typename Driver>
    bool picture(Driver& driver, const std::string& name) {
        const fs::path file = output_ / name;
        return step(driver.screenshot(file.string()), "picture " + file.string());
    }
    std::string path(const std::string& name) const { return (output_ / name).string(); }
    bool ok() const { return ok_; }

  private:
    fs::path output_;
    bool ok_ = true;
};

bool printerSettings(Session& session, const std::string& printer) {
    // Added to the time the controller reads; the clock lambda holds offset by reference, so
    // raising it later moves the controller's clock forward without any waiting.
    std::int64_t offset = 0;
    qor::settings::ConfigController controller(
        [&offset] { return static_cast<std::int64_t>(std::time(nullptr)) + offset; });
    // A fixed size keeps the pictures the same size on every run.
    controller.window()->resize(1100, 420);
    controller.window()->show();
    if (!session.step(QTest::qWaitForWindowExposed(controller.window()),
                      "Printer Settings window shown"))
        return false;
    SettingsWindowDriver driver(controller);

    if (!session.step(driver.choose(printer), "chose \"" + printer + "\" in the Printer pop-up"))
        return false;
    const std::vector<std::string> alerts = driver.alerts();
    if (!session.step(alerts.empty(), "alerts: " + joined(alerts))) return false;
    // Always passes; it only reports the model label the window shows.
    session.step(true, "model: " + controller.printerModelLabel()->text().toStdString());
    session.picture(driver, "printer-settings-1-printer.png");

    if (!session.step(driver.open(kPaperSize), "opened " + kPaperSize)) return false;
    session.step(true, "the printer has: " + joined(driver.markedChoices(kPaperSize)));
    session.picture(driver, "printer-settings-2-paper-size.png");

    if (!session.step(driver.click(kPaperSize, "A4"), "clicked A4")) return false;
    // After the click, A4 must be the only marked choice.
    session.step(driver.markedChoices(kPaperSize) == std::vector<std::string>{"A4"},
                 "the printer has now: " + joined(driver.markedChoices(kPaperSize)));
    session.picture(driver, "printer-settings-3-a4.png");

    driver.pressFactoryDefault();
    // Moving the clock forward by the cache lifetime makes the controller treat its earlier
    // reading as expired.
    offset += qor::settings::ConfigController::kCacheLifetime;  // the reading of before is stale
    driver.draw();
    // Passes on any marks other than A4 alone, including none at all.
    session.step(
        driver.markedChoices(kPaperSize) != std::vector<std::string>{"A4"},
        "pressed Factory Defaults; the printer has: " + joined(driver.markedChoices(kPaperSize)));
    session.picture(driver, "printer-settings-4-factory-default.png");

    driver.pressPrintMenus();
    // The result is not checked here; session.ok() below reports whether any step of the part
    // failed.
    session.step(driver.alerts().empty(), "pressed Print Menus");
    controller.window()->close();
    return session.ok();
}

bool download(Session& session, const std::string& printer, const std::string& file) {
    qor::download::DownloadController controller;
    controller.mainWindow()->show();
    if (!session.step(QTest::qWaitForWindowExposed(controller.mainWindow()),
                      "Download window shown"))
        return false;
    DownloadWindowDriver driver(controller);
    // The file is set before the printer is chosen, as a person fills the window.
    driver.setFile(file);
    if (!session.step(driver.choose(printer), "chose \"" + printer + "\" in the Printer pop-up"))
        return false;
    session.picture(driver, "download-1-ready.png");
    // The path is made before the click because clickSend takes the sheet's picture during the
    // send.
    const std::string sheet = session.path("download-2-sending.png");
    if (!session.step(driver.clickSend(sheet), "clicked Send; picture of the sheet " + sheet))
        return false;
    if (!session.step(driver.waitForSend(), "the send ended")) return false;
    // Only a status beginning with "Sent " counts as a finished send.
    session.step(driver.status().starts_with("Sent "), "the window says: " + driver.status());
    session.picture(driver, "download-3-sent.png");
    controller.mainWindow()->close();
    return session.ok();
}

}  // namespace

int main(int argc, char** argv) {
    std::string settingsPrinter, downloadPrinter, file, output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Maps each flag that takes a value to the string it fills; any other argument gives
        // nullptr.
        std::string* value = arg == "--settings-printer"   ? &settingsPrinter
                             : arg == "--download-printer" ? &downloadPrinter
                             : arg == "--file"             ? &file
                             : arg == "--output"           ? &output
                                                           : nullptr;
        // A known flag with no value after it falls through to the error, so "--output" given last
        // exits with 2.
        if (value && i + 1 < argc) {
            *value = argv[++i];
            continue;
        }
        std::fprintf(stderr, "%s: unknown or incomplete argument %s\n%s", kProgram, argv[i],
                     kUsage);
        return 2;
    }
    // --output is required, at least one part must be asked for, and --download-printer and --file
    // must come together: --file without --download-printer makes the two empties differ and is
    // refused.
    if (output.empty() || (settingsPrinter.empty() && downloadPrinter.empty()) ||
        downloadPrinter.empty() != file.empty()) {
        std::fprintf(stderr,
                     "%s: give --output, and --settings-printer or --download-printer "
                     "with --file\n%s",
                     kProgram, kUsage);
        return 2;
    }
    std::error_code ec;
    // The error code keeps the call from throwing; the directory check after it decides whether
    // the program goes on.
    fs::create_directories(output, ec);
    if (!fs::is_directory(output)) {
        std::fprintf(stderr, "%s: cannot make %s\n", kProgram, output.c_str());
        return 1;
    }
    // The application is made only after the arguments are checked, so --help and usage errors
    // need no display.
    QApplication app(argc, argv);
    QApplication::setApplicationName("Printer Settings");
    // The pictures look the same on every machine.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const int font = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    // When the font file cannot be loaded, the default application font stays.
    if (font >= 0)
        QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(font).value(0), 10));
    Session session{fs::path(output)};
    // The Printer Settings part runs first; if it fails, the Download part is skipped and the exit
    // status is 1.
    if (!settingsPrinter.empty() && !printerSettings(session, settingsPrinter)) return 1;
    if (!downloadPrinter.empty() && !download(session, downloadPrinter, file)) return 1;
    return 0;
}
