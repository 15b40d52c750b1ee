// Raster jobs (PWG and Apple raster, JPEG and PNG, which the framework rasterizes): each page
// becomes a PostScript image in a file of the job, which is then printed as any PostScript job.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "PrintJob.h"

namespace qor::app {
namespace {

// The per-job state kept as the job's data between the raster callbacks: the open PostScript
// stream, its path for the later unlink, and a hex buffer that is reused for every line.
struct RasterFile {
    FILE* file = nullptr;
    std::string path;
    std::string hexLine;
};

// Null before startRasterJob and after drop, and every callback then fails.
RasterFile* rasterOf(pappl_job_t* job) {
    return static_cast<RasterFile*>(papplJobGetData(job));
}

// Closes and removes the file, frees the state and clears the job's data. It does nothing when
// there is no state.
void drop(pappl_job_t* job) {
    RasterFile* raster = rasterOf(job);
    if (raster == nullptr) return;
    if (raster->file != nullptr) std::fclose(raster->file);
    unlink(raster->path.c_str());
    delete raster;
    papplJobSetData(job, nullptr);
}

}  // namespace

// The file opens with "%%Pages: (atend)" and an empty setup section, because the cover page is
// placed after the job's "%%EndSetup" line.
bool startRasterJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    char path[1024];
    const int fd = papplJobOpenFile(job, path, sizeof path, nullptr, "ps", "w");
    if (fd < 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to make a file for the pages: %s",
                    std::strerror(errno));
        return false;
    }
    auto* raster = new RasterFile;
    raster->path = path;
    // When fdopen fails it leaves the descriptor open, so the descriptor is closed before drop
    // removes the file.
    raster->file = fdopen(fd, "w");
    papplJobSetData(job, raster);
    if (raster->file == nullptr) {
        close(fd);
        drop(job);
        return false;
    }
    std::fputs("%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%BeginSetup\n%%EndSetup\n",
               raster->file);
    return true;
}

// The page size is in points: 2550 pixels at 300 dpi gives 2550 × 72 / 300 = 612. A resolution of
// 0 counts as 72. The matrix [w 0 0 -h 0 h] puts the first line at the top. Colour is drawn as
// 3-component colorimage, anything else as a grey image, 8 bits each.
bool startRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*,
                     unsigned page) {
    RasterFile* raster = rasterOf(job);
    if (raster == nullptr) return false;
    const auto& h = options->header;
    const bool color = h.cupsNumColors > 1;
    const double xres = h.HWResolution[0] > 0 ? h.HWResolution[0] : 72;
    const double yres = h.HWResolution[1] > 0 ? h.HWResolution[1] : 72;
    const double width = h.cupsWidth * 72.0 / xres;
    const double height = h.cupsHeight * 72.0 / yres;
    std::fprintf(raster->file,
                 "%%%%Page: %u %u\n<< /PageSize [%.2f %.2f] >> setpagedevice\ngsave\n"
                 "%.2f %.2f scale\n/line %u string def\n%u %u 8 [%u 0 0 -%u 0 %u]\n"
                 "{ currentfile line readhexstring pop }%s\n",
                 page, page, width, height, width, height, h.cupsBytesPerLine, h.cupsWidth,
                 h.cupsHeight, h.cupsWidth, h.cupsHeight, h.cupsHeight,
                 color ? " false 3 colorimage" : " image");
    return true;
}

// Each byte becomes two uppercase hex digits, so 0xA5 becomes "A5", and the line ends with a
// newline. readhexstring fills the "line" string of cupsBytesPerLine bytes.
bool writeRasterLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned,
                     const unsigned char* line) {
    RasterFile* raster = rasterOf(job);
    if (raster == nullptr) return false;
    static constexpr char kHex[] = "0123456789ABCDEF";
    const unsigned bytes = options->header.cupsBytesPerLine;
    std::string& hex = raster->hexLine;
    hex.resize(size_t{bytes} * 2 + 1);
    for (unsigned i = 0; i < bytes; ++i) {
        hex[2 * i] = kHex[line[i] >> 4];
        hex[2 * i + 1] = kHex[line[i] & 15];
    }
    hex[size_t{bytes} * 2] = '\n';
    return std::fwrite(hex.data(), 1, hex.size(), raster->file) == hex.size();
}

// Restores the state saved by gsave in startRasterPage and ends the page.
bool endRasterPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    RasterFile* raster = rasterOf(job);
    if (raster == nullptr) return false;
    return std::fputs("grestore\nshowpage\n", raster->file) >= 0;
}

// fclose is checked because buffered write errors show up there. The file is printed only if it
// was fully written, and it is dropped in either case.
bool endRasterJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    RasterFile* raster = rasterOf(job);
    if (raster == nullptr) return false;
    std::fputs("%%Trailer\n%%EOF\n", raster->file);
    const bool written = std::fclose(raster->file) == 0;
    raster->file = nullptr;
    const bool ok = written && printPostScriptPath(job, device, raster->path.c_str());
    drop(job);
    return ok;
}

}  // namespace qor::app
