// A job's printer data, written to its device by the filter's own job pass.
#include "PrintJob.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>

#include "JobRoutingAttributes.h"
#include "PrinterData.h"
#include "Process.h"
#include "argumentStore.h"
#include "pjlCreation.h"
#include "writeFaxCoverPage.h"

namespace qor::app {
namespace {

thread_local std::optional<std::string> requestPin;
thread_local bool requestRefused = false;

std::mutex pinMutex;
std::map<std::pair<int, int>, std::string> pinsByJob;  // (printer-id, job-id) -> PIN

std::pair<int, int> jobKey(pappl_job_t* job) {
    return {papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)};
}

// The text of a job-routing attribute's value, as optionString takes it.
std::optional<std::string> valueText(ipp_attribute_t* attr) {
    if (attr == nullptr) return std::nullopt;
    if (ippGetValueTag(attr) == IPP_TAG_BOOLEAN)
        return std::string(ippGetBoolean(attr, 0) ? "true" : "false");
    const char* text = ippGetString(attr, 0, nullptr);
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

// The job's own choices, else its printer's defaults. Requests over TCP were checked as they
// came; these are checked again here for the jobs that were not (those submitted over the
// local socket) and for the defaults, which the web page takes as typed. A value that is not
// valid is named in problem.
JobChoices choicesOf(pappl_job_t* job, std::string& problem) {
    JobChoices choices;
    pappl_printer_t* printer = papplJobGetPrinter(job);
    if (!modelHasJobRouting(papplPrinterGetDriverName(printer))) return choices;
    ipp_t* defaults = papplPrinterGetDriverAttributes(printer);
    for (const RoutingAttribute& a : routingAttributes()) {
        std::optional<std::string> value = valueText(papplJobGetAttribute(job, a.name));
        if (!value) {
            const std::string name = std::string(a.name) + "-default";
            value = valueText(ippFindAttribute(defaults, name.c_str(), IPP_TAG_ZERO));
        }
        if (!value) continue;
        if (const auto why = checkDefault(a, *value); why && problem.empty()) problem = *why;
        choices.values.emplace_back(a.name, *value);
    }
    ippDelete(defaults);
    choices.pin = takePinOfJob(job);
    return choices;
}

std::string copiesOf(pappl_job_t* job) {
    ipp_attribute_t* copies = papplJobGetAttribute(job, "copies");
    return std::to_string(copies != nullptr ? ippGetInteger(copies, 0) : 1);
}

// Writes the printer data of the job whose PostScript is read from inputFd.
bool printPostScript(pappl_job_t* job, pappl_device_t* device, int inputFd) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    std::string problem;
    const JobChoices choices = choicesOf(job, problem);
    if (!problem.empty()) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Not printed: %s", problem.c_str());
        papplJobSetMessage(job, "%s", problem.c_str());
        return false;
    }
    const std::string options = optionString(choices);
    const argumentStore store = argumentStore::initWithOptionString(options.c_str());
    const char* user = papplJobGetUsername(job);
    const pjlCreation header = pjlCreation::initFromArgsStore(store, user != nullptr ? user : "");
    const char* uri = papplPrinterGetDeviceURI(printer);
    const bool usb = isUSBDeviceURI(uri != nullptr ? uri : "");

    OutputSink out([device](const char* data, size_t size) {
        return papplDeviceWrite(device, data, size) == static_cast<ssize_t>(size);
    });
    const PrinterDataResult result =
        writePrinterData(store, header, jobPassSettings(store, copiesOf(job)), usb, inputFd, out,
                         &writeFaxCoverPage);
    papplDeviceFlush(device);
    if (result.readError != 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to read the job: %s",
                    std::strerror(result.readError));
        return false;
    }
    if (!result.ok) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to send the job to the printer.");
        return false;
    }
    return true;
}

// Copies the PostScript at from to to, with an empty setup section before the first page when
// the document has none. ps2write writes none, while the fax cover page goes right after the
// job's "%%EndSetup" line: through CUPS its pstops, which runs before the filter, always writes
// one. False when a file could not be read or written.
bool copyWithSetupSection(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    std::string line;
    while (std::getline(in, line)) {
        const bool lastLine = in.eof();  // it had no line feed
        if (line.rfind("%%EndSetup", 0) == 0) {
            out << line << (lastLine ? "" : "\n");
            break;
        }
        if (line.rfind("%%Page:", 0) == 0) {
            out << "%%BeginSetup\n%%EndSetup\n" << line << (lastLine ? "" : "\n");
            break;
        }
        out << line << (lastLine ? "" : "\n");
    }
    if (in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
    out.close();
    return !in.bad() && out.good();
}

}  // namespace

bool printPostScriptPath(pappl_job_t* job, pappl_device_t* device, const char* path) {
    if (path == nullptr) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job has no document.");
        return false;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to open \"%s\": %s", path,
                    std::strerror(errno));
        return false;
    }
    const bool ok = printPostScript(job, device, fd);
    close(fd);
    return ok;
}

void pinOfRequest(std::optional<std::string> pin) {
    requestPin = std::move(pin);
}

void attachPinToJob(pappl_job_t* job) {
    if (!requestPin) return;
    std::lock_guard lock(pinMutex);
    pinsByJob[jobKey(job)] = *std::exchange(requestPin, std::nullopt);
}

std::optional<std::string> takePinOfJob(pappl_job_t* job) {
    std::lock_guard lock(pinMutex);
    const auto it = pinsByJob.find(jobKey(job));
    if (it == pinsByJob.end()) return std::nullopt;
    std::string pin = std::move(it->second);
    pinsByJob.erase(it);
    return pin;
}

void forgetPinOfJob(pappl_job_t* job) {
    takePinOfJob(job);
}

void refusedRequest(bool refused) {
    requestRefused = refused;
}
bool wasRequestRefused() {
    return requestRefused;
}

bool printPostScriptFile(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    return printPostScriptPath(job, device, papplJobGetFilename(job));
}

bool printPDFFile(pappl_job_t* job, pappl_device_t* device, void*) {
    const char* document = papplJobGetFilename(job);
    if (document == nullptr) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job has no document.");
        return false;
    }
    // ps2write writes to files of the job's own beside the spooled document; they are removed
    // once printed.
    char converted[1024];
    char withSetup[1024];
    const int fd = papplJobOpenFile(job, converted, sizeof converted, nullptr, "ps", "w");
    const int setupFd = papplJobOpenFile(job, withSetup, sizeof withSetup, nullptr, "prn", "w");
    if (fd >= 0) close(fd);
    if (setupFd >= 0) close(setupFd);
    bool ok = false;
    if (fd < 0 || setupFd < 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to make a file for the PostScript: %s",
                    std::strerror(errno));
    } else {
        core::ProcessOptions limits;
        limits.timeLimit = std::chrono::minutes(10);
        limits.outputLimit = 4096;
        const core::ProcessResult gs =
            core::RunProcess(QOR_GHOSTSCRIPT,
                             {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dPDFSTOPONERROR",
                              "-sDEVICE=ps2write", "-sstdout=%stderr",
                              std::string("-sOutputFile=") + converted, papplJobGetFilename(job)},
                             limits);
        if (!gs.succeeded()) {
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                        "Ghostscript could not turn the PDF into PostScript.");
            papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        } else if (!copyWithSetupSection(converted, withSetup)) {
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to copy the PostScript.");
        } else {
            ok = printPostScriptPath(job, device, withSetup);
        }
    }
    if (fd >= 0) unlink(converted);
    if (setupFd >= 0) unlink(withSetup);
    return ok;
}

}  // namespace qor::app
