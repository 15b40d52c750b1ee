// What the printer receives for one job: the PJL header, the job pass and the closing UEL.
#pragma once

#include <functional>
#include <string_view>

#include "JobPass.h"
#include "OutputSink.h"
#include "argumentStore.h"
#include "pjlCreation.h"

namespace qor {

// Draws the fax cover page of the job's options through the writer; false when no page was
// made. The programs hand it in, so that the job pass needs nothing of the page's drawing.
using CoverPageWriter = std::function<bool(const argumentStore&, const WriteFn&)>;

// A printer whose device URI begins with "usb:" gets neither header nor closing UEL.
bool isUSBDeviceURI(std::string_view deviceURI);

// The job pass's routing mode and cover flag from the options, and the copy count of the
// collated-copies block: the copy-count option, else copiesArgument, else 1.
JobPassSettings jobPassSettings(const argumentStore& store, std::string_view copiesArgument);

struct PrinterDataResult {
    bool ok = false;    // everything was read and written
    int readError = 0;  // the errno of a failed read of the job, 0 if none
};

// Writes one job's printer data to out: the header lines when the job is routed and the
// printer is not USB, the job pass over inputFd, and the closing UEL when the printer is not
// USB. The header goes to the printer alone; the log copies get what the job pass reads and
// writes. Everything written is flushed before it returns, whether or not it succeeded.
PrinterDataResult writePrinterData(const argumentStore& store, const pjlCreation& header,
                                   const JobPassSettings& settings, bool usb, int inputFd,
                                   OutputSink& out, const CoverPageWriter& writeCoverPage,
                                   OutputSink* inputLog = nullptr, OutputSink* outputLog = nullptr);

}  // namespace qor
