// The two Quorvan models as PAPPL drivers, and the choice of driver by IEEE 1284 device ID.
#include <strings.h>

#include <cstring>
#include <string_view>

#include "JobRoutingAttributes.h"
#include "PrintJob.h"
#include "QuorvanPrinterApp.h"

namespace qor::app {
namespace {

struct Model {
    const char* driverName;
    const char* product;  // "MDL:" of the device ID
    const char* makeAndModel;
    bool color;
    bool jobRouting;  // the model's PPD lists PrintTo: the job-routing attributes apply
    int pagesPerMinute;
};

// As the models' PPDs describe them.
constexpr Model kModels[] = {
    {"quorvan_q2050", "Q2050", "Quorvan Q2050", false, false, 50},
    {"quorvan_q4150c", "Q4150C", "Quorvan Q4150C", true, true, 40},
};

pappl_pr_driver_t kDrivers[] = {
    {"quorvan_q2050", "Quorvan Q2050", "MFG:Quorvan;MDL:Q2050;CMD:PJL,POSTSCRIPT;", nullptr},
    {"quorvan_q4150c", "Quorvan Q4150C", "MFG:Quorvan;MDL:Q4150C;CMD:PJL,POSTSCRIPT;", nullptr},
};

// The page sizes of the PPDs, as PWG media names.
constexpr const char* kMedia[] = {
    "na_letter_8.5x11in", "na_legal_8.5x14in", "na_executive_7.25x10.5in",
    "iso_a4_210x297mm",   "iso_a5_148x210mm",  "na_number-10_4.125x9.5in",
    "iso_dl_110x220mm",
};

const Model* findModel(std::string_view driverName) {
    for (const Model& m : kModels)
        if (driverName == m.driverName) return &m;
    return nullptr;
}

// The value of the first key of keys present in the parsed device ID, or nullptr.
const char* idValue(int count, cups_option_t* pairs, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (const char* value = cupsGetOption(key, count, pairs)) return value;
    return nullptr;
}

}  // namespace

pappl_pr_driver_t* drivers() {
    return kDrivers;
}
int driverCount() {
    return static_cast<int>(std::size(kDrivers));
}

bool modelHasJobRouting(const char* driverName) {
    const Model* model = driverName != nullptr ? findModel(driverName) : nullptr;
    return model != nullptr && model->jobRouting;
}

const char* autoAddDriver(const char*, const char*, const char* deviceID, void*) {
    if (deviceID == nullptr) return nullptr;
    cups_option_t* pairs = nullptr;
    const int count = papplDeviceParseID(deviceID, &pairs);
    const char* make = idValue(count, pairs, {"MFG", "MANUFACTURER"});
    const char* product = idValue(count, pairs, {"MDL", "MODEL"});
    const char* driver = nullptr;
    if (make != nullptr && product != nullptr && strcasecmp(make, "Quorvan") == 0) {
        // The model may or may not repeat the maker's name.
        std::string_view name = product;
        if (name.size() > 8 && strncasecmp(name.data(), "Quorvan ", 8) == 0) name.remove_prefix(8);
        for (const Model& m : kModels)
            if (name.size() == std::strlen(m.product) &&
                strncasecmp(name.data(), m.product, name.size()) == 0)
                driver = m.driverName;
    }
    cupsFreeOptions(count, pairs);
    return driver;
}

bool driverCallback(pappl_system_t*, const char* driverName, const char*, const char*,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
    const Model* model = driverName != nullptr ? findModel(driverName) : nullptr;
    if (model == nullptr) return false;

    data->printfile_cb = printPostScriptFile;
    data->format = "application/postscript";
    data->rstartjob_cb = startRasterJob;
    data->rstartpage_cb = startRasterPage;
    data->rwriteline_cb = writeRasterLine;
    data->rendpage_cb = endRasterPage;
    data->rendjob_cb = endRasterJob;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 |
                         (model->color ? unsigned{PAPPL_PWG_RASTER_TYPE_SRGB_8} : 0u);
    std::strncpy(data->make_and_model, model->makeAndModel, sizeof data->make_and_model - 1);
    data->ppm = model->pagesPerMinute;
    data->ppm_color = model->color ? model->pagesPerMinute : 0;
    data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_ENVELOPE;
    data->color_supported =
        model->color ? PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME
                     : PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = model->color ? PAPPL_COLOR_MODE_AUTO : PAPPL_COLOR_MODE_MONOCHROME;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    // Raster pages are sent at 300 dpi: a PostScript image of a page at the engine's own
    // 600 dpi would be four times as large for little gain. PostScript and PDF keep theirs.
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = 300;
    data->x_default = data->y_default = 300;
    data->left_right = 423;  // 1/6 inch, in hundredths of millimetres
    data->bottom_top = 423;
    data->num_media = static_cast<int>(std::size(kMedia));
    for (int i = 0; i < data->num_media; ++i) data->media[i] = kMedia[i];
    data->num_source = 1;
    data->source[0] = "tray-1";
    std::strncpy(data->media_default.size_name, kMedia[0],
                 sizeof data->media_default.size_name - 1);
    data->media_default.size_width = 21590;
    data->media_default.size_length = 27940;
    data->media_default.left_margin = data->media_default.right_margin = data->left_right;
    data->media_default.bottom_margin = data->media_default.top_margin = data->bottom_top;
    std::strncpy(data->media_default.source, "tray-1", sizeof data->media_default.source - 1);
    std::strncpy(data->media_default.type, "stationery", sizeof data->media_default.type - 1);
    data->media_ready[0] = data->media_default;
    data->num_type = 1;
    data->type[0] = "stationery";

    // What clients of IPP Everywhere ask for and the framework leaves to the driver: the
    // printer picks the rendering intent itself (the job's PostScript says what it wants), it
    // prints one side, and it has no preferred attributes to report.
    *attrs = ippNew();
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default",
                 nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported",
                 nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back",
                 nullptr, "normal");
    ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    if (model->jobRouting) {
        addPrinterAttributes(*attrs);
        int n = 0;
        for (const RoutingAttribute& a : routingAttributes()) {
            if (n == PAPPL_MAX_VENDOR) break;
            data->vendor[n++] = a.name;
        }
        data->num_vendor = n;
    }
    return true;
}

}  // namespace qor::app
