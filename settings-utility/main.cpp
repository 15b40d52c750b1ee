// quorvan-printer-settings: reads and changes the settings of a printer of the printer list.
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <string>

#include "ConfigController.h"
#include "PrinterListWindow.h"
#include "Resources.h"

namespace {

constexpr const char* kUsage =
    "Usage: quorvan-printer-settings\n"
    "Shows the settings of a printer of the Quorvan printer list, each with the value the\n"
    "printer has now, and changes one with a click (see quorvan-printer-settings(1)).\n"
    "Environment: QOR_SETTINGS_RESOURCES (the folder of the profiles and images),\n"
    "QOR_LTOUDP (HOST:PORT of the AppleTalk peer instead of the LocalTalk-over-UDP group),\n"
    "QOR_SCRIPT_RUNNER (the program that runs compiled response processors).\n";

}  // namespace

int main(int argc, char** argv) {
    // Only the first argument is looked at: help exits 0, and anything else exits 1.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            // The resolved locations are printed, so the effect of QOR_SETTINGS_RESOURCES and
            // QOR_SCRIPT_RUNNER can be checked without starting the window.
            std::printf("Resources: %s\n", qor::settings::settingsResourcesDirectory().c_str());
            std::printf("Script runner: %s\n", qor::settings::scriptRunnerProgram().c_str());
            return 0;
        }
        std::fprintf(stderr, "quorvan-printer-settings: unknown argument %s\n%s", argv[i], kUsage);
        return 1;
    }
    // The application object is made only after the arguments are checked, so help and errors
    // print before any GUI is set up.
    QApplication app(argc, argv);
    QApplication::setApplicationName("Printer Settings");
    qor::printers::installPrinterListWindow();
    // The controller's answer decides whether closing the last window ends app.exec().
    QApplication::setQuitOnLastWindowClosed(
        qor::settings::ConfigController::applicationShouldTerminateAfterLastWindowClosed());
    // The controller lives on main's stack for the whole event loop and owns the window shown
    // next.
    qor::settings::ConfigController controller;
    controller.window()->show();
    return app.exec();
}
