// Checks of the shipped PPDs: they pass cupstestppd and carry what the panels and filter need.
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "RunFilter.h"

using namespace qor::test;
namespace fs = std::filesystem;

namespace {

// Lists only the direct entries of QOR_PPD_DIR that end in ".ppd", with no recursion, and sorts
// them so the tests visit the PPDs in the same order on every run.
std::vector<std::string> shippedPpds() {
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(QOR_PPD_DIR)) {
        if (entry.path().extension() == ".ppd") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Deleter for Ppd, so a file opened with ppdOpenFile is closed when the pointer goes out of scope,
// even when an ASSERT returns early from the test.
struct PpdCloser {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using Ppd = std::unique_ptr<ppd_file_t, PpdCloser>;

// Looks up the first attribute of that name with any spec string; gives "" when it is absent or
// has no value, so a missing attribute and an empty one compare the same.
std::string attribute(ppd_file_t* ppd, const char* name) {
    ppd_attr_t* attr = ppdFindAttr(ppd, name, nullptr);
    return attr != nullptr && attr->value != nullptr ? attr->value : "";
}

// Choice names in the order the PPD lists them; a null option gives an empty vector, so callers
// can pass ppdFindOption's result directly and a missing option simply fails a size check.
std::vector<std::string> choices(ppd_option_t* option) {
    std::vector<std::string> names;
    for (int i = 0; option != nullptr && i < option->num_choices; ++i) {
        names.push_back(option->choices[i].choice);
    }
    return names;
}

// QuorvanFeatures is split on '_' and each whole token is compared. For "P_F", "P" matches on the
// first token, while "PF" never matches "P". On the last token, end is npos, so end - start wraps
// to a huge count and substr clamps it to the rest of the string.
bool announces(ppd_file_t* ppd, const std::string& feature) {
    const std::string features = attribute(ppd, "QuorvanFeatures");
    size_t start = 0;
    for (;;) {
        const size_t end = features.find('_', start);
        if (features.substr(start, end - start) == feature) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

}  // namespace

// "-W all" makes cupstestppd treat every warning as a failure, and "-R" makes it look up the
// cupsFilter2 program under the private root rather than the system.
TEST(ShippedPpds, PassCupstestppdWithoutWarnings) {
    // A private root holding the built filter, so the cupsFilter2 program is found.
    TempDir root;
    installFilter(QORPSTOPS_PATH, root.file("usr/lib/cups/filter"));
    const auto ppds = shippedPpds();
    // At least two PPDs are required so the monochrome and colour checks in the next test each
    // have a model to match.
    ASSERT_GE(ppds.size(), 2u);
    for (const auto& path : ppds) {
        const RunResult r =
            runProgram({"/usr/bin/cupstestppd", "-W", "all", "-R", root.path(), path});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, path + ": PASS\n");
    }
}

TEST(ShippedPpds, CarryTheMakersKeywordsAndTheRoutingModesInOrder) {
    // Each flag is set when some PPD meets it, and each must be met by at least one shipped PPD by
    // the end of the loop.
    bool colourWithManual = false, finisher = false, featureP = false, mono = false;
    for (const auto& path : shippedPpds()) {
        SCOPED_TRACE(path);
        Ppd ppd(ppdOpenFile(path.c_str()));
        ASSERT_TRUE(ppd);
        EXPECT_EQ(attribute(ppd.get(), "QuorvanPDEID"), "Quorvan");
        EXPECT_FALSE(attribute(ppd.get(), "QuorvanFeatures").empty());
        EXPECT_EQ(attribute(ppd.get(), "cupsFilter2"),
                  "application/vnd.cups-postscript application/vnd.cups-postscript 0 qorpstops");

        // The routing modes are offered exactly where the job-routing feature is announced, so
        // that no print dialog offers routing that the Job Routing panel turns down.
        ppd_option_t* printTo = ppdFindOption(ppd.get(), "PrintTo");
        // Both cases fail: an option with no announcement, and an announcement with no option.
        ASSERT_EQ(printTo != nullptr, announces(ppd.get(), "P"));
        if (printTo) {
            EXPECT_EQ(printTo->ui, PPD_UI_PICKONE);
            const auto modes = choices(printTo);
            // One leading choice plus the five routing modes; the leading choice must be the
            // default.
            ASSERT_EQ(modes.size(), 6u);
            EXPECT_EQ(
                std::vector<std::string>(modes.begin() + 1, modes.end()),
                (std::vector<std::string>{"JRFax", "JRConf", "JRRepeat", "JRReserve", "JRVerify"}));
            EXPECT_EQ(std::string(printTo->defchoice), modes[0]);
        }

        for (const char* keyword :
             {"PageSize", "InputSlot", "Duplex", "MediaType", "OutputBin", "Resolution"}) {
            EXPECT_GE(choices(ppdFindOption(ppd.get(), keyword)).size(), 2u) << keyword;
        }

        featureP |= announces(ppd.get(), "P");
        mono |= !ppd->color_device;
        const auto correction = choices(ppdFindOption(ppd.get(), "MediaColor"));
        if (ppd->color_device &&
            std::find(correction.begin(), correction.end(), "Manual") != correction.end()) {
            colourWithManual = true;
            for (const char* manual :
                 {"ManualRGBImage", "ManualRGBText", "ManualRGBGraphics", "ManualCMYK"}) {
                EXPECT_GE(choices(ppdFindOption(ppd.get(), manual)).size(), 2u) << manual;
            }
        }
        // A finisher option counts only if it sits in the InstallableOptions group, where the
        // queue's installed hardware is set.
        if (ppd_option_t* out = ppdFindOption(ppd.get(), "OutputFinisher")) {
            const auto groupEnd = ppd->groups + ppd->num_groups;
            const auto installable = std::find_if(ppd->groups, groupEnd, [](const ppd_group_t& g) {
                return std::string(g.name) == "InstallableOptions";
            });
            ASSERT_NE(installable, groupEnd);
            const bool inGroup = std::any_of(
                installable->options, installable->options + installable->num_options,
                [](const ppd_option_t& o) { return std::string(o.keyword) == "OutputFinisher"; });
            EXPECT_TRUE(inGroup);
            const auto states = choices(out);
            // Only a finisher with an InstalledM state satisfies the final check.
            finisher |= std::find(states.begin(), states.end(), "InstalledM") != states.end();
        }
    }
    EXPECT_TRUE(colourWithManual);
    EXPECT_TRUE(finisher);
    EXPECT_TRUE(featureP);
    EXPECT_TRUE(mono);
}
