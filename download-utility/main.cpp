// quorvan-download: sends a file to a printer of the printer list, in the mode its extension
// calls for.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QWidget>
#include <cstdio>
#include <optional>
#include <string>

#include "DownloadController.h"
#include "FileExtensions.h"
#include "PrinterListWindow.h"
#include "Resources.h"

namespace {

// Printed to standard output for -h or --help, and to standard error after every command-line
// error.
constexpr const char* kUsage =
    "Usage: quorvan-download [--printer PRINTER] [--send] [FILE]\n"
    "Sends a file to a printer of the Quorvan printer list, in the send mode that the file's\n"
    "extension calls for (see quorvan-download(1)).\n"
    "  FILE               the file shown in the window, ready to send\n"
    "  --printer PRINTER  the printer chosen in the window: its number in the list (from 0,\n"
    "                     as `quorvan-printers list` shows it) or its identifier\n"
    "                     (default: the first printer of the list)\n"
    "  --send             send at once, then quit: exit status 0 when the printer took the\n"
    "                     file, 1 when the send failed or could not start\n"
    "  -h, --help         this text\n"
    "Exit status 2: a wrong command line or an unknown printer.\n"
    "Environment: QOR_DOWNLOAD_RESOURCES (the folder of the localization tables),\n"
    "QOR_FILE_EXTENSIONS (the extension table), QOR_LTOUDP (HOST:PORT of the AppleTalk peer\n"
    "instead of the LocalTalk-over-UDP group).\n";

// The message comes first, then the full usage text; callers return the 2 straight from main, as
// the usage text promises for a wrong command line.
int usageError(const std::string& message) {
    std::fprintf(stderr, "quorvan-download: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> file;
    std::optional<std::string> printer;
    bool sendAtOnce = false;
    // Options and the file may come in any order. Parsing stops at "--", and every error returns
    // before any window is made.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            // Help also prints the resources folder and the extension table that would actually be
            // used, so the effect of the environment variables can be checked.
            std::printf("Resources: %s\n", qor::download::downloadResourcesDirectory().c_str());
            std::printf("Extension table: %s\n",
                        qor::printers::FileExtensions::defaultTablePath().c_str());
            return 0;
        }
        if (arg == "--printer") {
            // The printer is always the next argument, even one that begins with "-"; with none
            // left, the command line is wrong.
            if (++i >= argc) return usageError("--printer needs a printer");
            printer = argv[i];
        } else if (arg == "--send") {
            sendAtOnce = true;
        } else if (arg == "--") {
            // After "--", one more argument is the file even if it begins with "-". A trailing
            // "--" takes no file, and more than one argument after it is refused.
            if (i + 2 == argc) file = argv[i + 1];
            if (i + 2 < argc) return usageError("only one file is sent at a time");
            break;
        } else if (arg.starts_with("-") && arg != "-") {
            return usageError("unknown option " + arg);
        } else if (file) {
            return usageError("only one file is sent at a time");
        } else {
            file = arg;
        }
    }
    // Checked only after the whole command line is read, so "--send" may come before or after the
    // file.
    if (sendAtOnce && !file) return usageError("--send needs a file");

    QApplication app(argc, argv);
    QApplication::setApplicationName("Download");
    qor::printers::installPrinterListWindow();
    QApplication::setQuitOnLastWindowClosed(
        qor::download::DownloadController::applicationShouldTerminateAfterLastWindowClosed());
    qor::download::DownloadController controller;
    // decodeName turns the command line's locally encoded bytes into the QString the file field
    // shows.
    if (file) controller.setFilePath(QFile::decodeName(file->c_str()));
    // The controller's constructor has already filled the printer pop-up, so the selection can be
    // checked here. An unknown printer exits with status 2 before the window appears.
    if (printer && !controller.selectPrinter(*printer))
        return usageError("no printer " + *printer + " in the printer list");
    controller.mainWindow()->show();

    // Connected before sendFile runs, so the completion of the send started below always reaches
    // this handler. The handler prints the final status line to stdout or stderr and ends the
    // event loop with 0 or 1.
    if (sendAtOnce) {
        QObject::connect(&controller, &qor::download::DownloadController::sendFinished,
                         [&controller](const qor::printers::SendResult& result) {
                             std::fprintf(
                                 result ? stdout : stderr, "quorvan-download: %s\n",
                                 controller.statusText()->text().toLocal8Bit().constData());
                             QApplication::exit(result ? 0 : 1);
                         });
        // A refused send, for example one without a printer, never reaches sendFinished, so the
        // status line as it stands is printed and the program exits 1 without entering the event
        // loop.
        if (!controller.sendFile()) {
            std::fprintf(stderr, "quorvan-download: %s\n",
                         controller.statusText()->text().toLocal8Bit().constData());
            return 1;
        }
    }
    // Returns when the window is closed or the --send handler calls exit.
    return app.exec();
}
