// One job's printer data, shared by the CUPS filter and the printer application.
#include "PrinterData.h"

#include <string>

#include "JobRoutingOptions.h"

namespace qor {
namespace {

// A copy count usable in PostScript: digits only, from 1 up to the largest integer.
bool isPlainPositiveNumber(std::string_view text) {
    if (text.empty() || text.size() > 10) return false;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 2147483647ULL;
}

}  // namespace

bool isUSBDeviceURI(std::string_view deviceURI) {
    return deviceURI.substr(0, 4) == "usb:";
}

JobPassSettings jobPassSettings(const argumentStore& store, std::string_view copiesArgument) {
    JobPassSettings settings;
    if (const std::string* mode = store.getValue(jr::kPrintTo)) {
        settings.routingMode = *mode;
        if (const std::string* cover = store.getValue(jr::kCoverSheet)) settings.coverFlag = *cover;
    }
    const std::string* option = store.getValue(jr::kCopies);
    if (option != nullptr && isPlainPositiveNumber(*option)) {
        settings.collatedCopies = *option;
    } else if (isPlainPositiveNumber(copiesArgument)) {
        settings.collatedCopies = std::string(copiesArgument);
    }
    return settings;
}

PrinterDataResult writePrinterData(const argumentStore& store, const pjlCreation& header,
                                   const JobPassSettings& settings, bool usb, int inputFd,
                                   OutputSink& out, const CoverPageWriter& writeCoverPage,
                                   OutputSink* inputLog, OutputSink* outputLog) {
    CoverPageFn coverPage;
    if (writeCoverPage) {
        coverPage = [&store, &writeCoverPage](const WriteFn& write) {
            return writeCoverPage(store, write);
        };
    }
    JobPass pass(settings, std::move(coverPage), out, inputLog, outputLog);
    if (settings.routingMode && !usb) {
        for (const std::string& line : header.objectEnumerator()) out.write(line);
    }

    PrinterDataResult result;
    const bool passed = pass.run(inputFd);
    result.readError = pass.readError();
    if (!passed) {
        // The log copies still get what was read and written: they are what shows the failure.
        pass.flushAll();
        return result;
    }
    if (!usb) pass.emit(std::string(kUEL) + "\n");
    result.ok = pass.flushAll();
    return result;
}

}  // namespace qor
