// Printing one job: the PIN handed from the request to its job, the choices of the job and its
// printer's defaults, and the printer data written through the filter's code.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>

namespace qor::app {

// Whether the driver's model takes the job-routing attributes.
bool modelHasJobRouting(const char* driverName);

// job-password is an operation attribute, which the framework does not keep with the job and
// which must never be shown with it: the request's check hands it to the job made from that
// request, in the same client thread, and the job's printing takes it.
void pinOfRequest(std::optional<std::string> pin);
void attachPinToJob(pappl_job_t* job);
std::optional<std::string> takePinOfJob(pappl_job_t* job);
void forgetPinOfJob(pappl_job_t* job);
// Whether the request being handled in this thread was refused.
void refusedRequest(bool refused);
bool wasRequestRefused();

// Driver callback: prints a PostScript job.
bool printPostScriptFile(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// Prints the PostScript file at path as the job's document.
bool printPostScriptPath(pappl_job_t* job, pappl_device_t* device, const char* path);

// Driver callbacks of raster jobs: the pages as PostScript images, printed at the job's end.
bool startRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool startRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned page);
bool writeRasterLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned y, const unsigned char* line);
bool endRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                   unsigned page);
bool endRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// Filter callback: prints a PDF job, made PostScript by Ghostscript's ps2write first.
bool printPDFFile(pappl_job_t* job, pappl_device_t* device, void* data);

}  // namespace qor::app
