// The four option panels loaded from their built bundles and driven as the print dialog does.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <set>

#include "ColorPanel.h"
#include "FinishingPanel.h"
#include "ImagingPanel.h"
#include "OptionPanel.h"
#include "OptionPanelHost.h"
#include "PaperHandlingPanel.h"
#include "PlugInFrame.h"
#include "ScopedEnvironment.h"
#include "ToolboxWidgets.h"

using qor::core::Dictionary;
using qor::core::Value;
using qor::pde::kColorPanel;
using qor::pde::kFinishingPanel;
using qor::pde::kImagingPanel;
using qor::pde::kPaperHandlingPanel;

namespace {

// One row per bundle for the table-driven tests: a trace name, the built bundle, the panel's
// constants (factory id, title key), the id of its first control and the status it returns on a
// decline. The references bind to the namespace-scope constants above, so a row stays valid for
// the whole run. Control ids step by 10 from idBase, e.g. the Color panel's third control is 7010
// + 2 * 10 = 7030.
struct PanelCase {
    const char* name;
    const std::string& bundle;
    const qor::pde::PanelConstants& constants;
    SInt32 idBase;
    OSStatus decline;
};

// Each panel's ids lie in their own thousand, starting at idBase; the decline field is the panel's
// own status, which differs between the Color/Finishing and Imaging/PaperHandling pairs.
const PanelCase kColor{"Color", kColorBundle, kColorPanel, 7010, -9533};
const PanelCase kFinishing{"Finishing", kFinishingBundle, kFinishingPanel, 6010, -9533};
const PanelCase kImaging{"Imaging", kImagingBundle, kImagingPanel, 5010, -9530};
const PanelCase kPaperHandling{"PaperHandling", kPaperHandlingBundle, kPaperHandlingPanel, 8010,
                               -9530};

// The mono PPD as a queue whose finisher the administrator has set as installed.
std::string finisherInstalledPPD() {
    // Only the first line starting with "*DefaultOutputFinisher:" is replaced, so the finisher's
    // option lines stay and only its default changes. The file name is fixed, so every call
    // rewrites the same file with the same text.
    return variantPPD(kMonoPPD, "finisher-installed.ppd",
                      {{"*DefaultOutputFinisher:", "*DefaultOutputFinisher: InstalledM"}});
}

// A maker's PPD without any keyword of the option panels.
std::string bareMakerPPD() {
    // Written from scratch, not edited from a shipped PPD, so it holds a Quorvan manufacturer and
    // PDE id line but none of the option keywords any panel lists.
    std::string path = std::string(QOR_TEST_OUTPUT) + "/bare.ppd";
    std::ofstream(path) << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                           "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                           "*PCFileName: \"BARE.PPD\"\n*Manufacturer: \"Quorvan\"\n"
                           "*ModelName: \"Quorvan Bare\"\n*NickName: \"Quorvan Bare\"\n"
                           "*QuorvanPDEID: \"Quorvan\"\n";
    // The returned path is reused by several cases; each call writes the same content again before
    // returning it.
    return path;
}

// Copies a menu item's text into a std::string, which is the type the tests' toolbox copy call
// fills.
std::string text(MenuRef menu, MenuItemIndex item) {
    std::string t;
    CopyMenuItemTextAsCFString(menu, item, &t);
    return t;
}

}  // namespace

// For each printer a panel must not serve, Initialize must return the decline status and leave the
// pane without children. The gates must therefore run before any control is built.
TEST(OptionPanelTest, DeclinesPrintersItDoesNotServe) {
    // An empty replacement drops every line containing "OutputFinisher", so the keyword, its
    // default and its options are all gone.
    const std::string finisherless =
        variantPPD(kMonoPPD, "no-finisher.ppd", {{"OutputFinisher", ""}});
    // Starts from the installed-finisher copy and drops every Staple and Jog line, so the finisher
    // gate passes yet no Finishing keyword is left to show.
    const std::string installedNoStaples =
        variantPPD(finisherInstalledPPD(), "no-finishing-keys.ppd", {{"Staple", ""}, {"Jog", ""}});
    struct Case {
        const PanelCase& panel;
        std::string ppd;
        OSStatus result;
    };
    // The other maker's PPD is declined by every panel, Finishing with the other pair's status
    // because its finisher check runs before its keyword check.
    const Case cases[] = {
        // Another maker's printer; the Finishing panel's finisher check comes first.
        {kColor, kOtherMakerPPD, -9533},
        {kImaging, kOtherMakerPPD, -9530},
        {kPaperHandling, kOtherMakerPPD, -9530},
        {kFinishing, kOtherMakerPPD, -9530},
        // A maker's PPD without any listed keyword.
        {kColor, bareMakerPPD(), -9533},
        {kImaging, bareMakerPPD(), -9530},
        {kPaperHandling, bareMakerPPD(), -9530},
        {kColor, kMonoPPD, -9533},
        {kFinishing, installedNoStaples, -9533},
        // The finisher gate: absent, not installed, installed.
        {kFinishing, finisherless, -9530},
        {kFinishing, kMonoPPD, -9533},
        {kFinishing, finisherInstalledPPD(), 0},
        // A finisher without the installed option is not a reason to decline.
        {kFinishing, variantPPD(kMonoPPD, "finisher-no-installed-option.ppd", {{"InstalledM", ""}}),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.panel.name << " with " << c.ppd);
        OptionPanelHost host(c.panel.bundle, c.panel.constants.factoryID);
        EXPECT_EQ(host.initialize(c.ppd), c.result);
        // Only declines are checked for an empty pane; a panel that accepts builds controls, as
        // the later tests show.
        if (c.result != 0) {
            EXPECT_TRUE(host.children().empty());
        }
    }
}

TEST(OptionPanelTest, EntryPointsWithoutContextSessionOrPrinter) {
    OptionPanelHost host(kFinishingBundle, kFinishingPanel.factoryID);
    // A null session or a null context makes Initialize fail, and Sync fails likewise, before any
    // pane or window is touched.
    EXPECT_EQ(host.ops().Initialize(host.context(), nullptr, 0, nullptr, nullptr), -9530);
    EXPECT_EQ(host.ops().Initialize(nullptr, nullptr, 0, nullptr, host.session()), -9530);
    EXPECT_EQ(host.ops().Sync(host.context(), nullptr, true), -30879);
    EXPECT_EQ(host.ops().Sync(nullptr, host.session(), false), -30879);
    // titles starts null and must stay null, so a failed GetSummaryText hands back no array the
    // caller would have to release.
    QorArrayRef titles = nullptr, summaries = nullptr;
    EXPECT_EQ(host.ops().GetSummaryText(nullptr, &titles, &summaries), -9530);
    EXPECT_EQ(titles, nullptr);
    // No printer, so no compiled PPD: no gate, no controls, the closing Sync's result.
    EXPECT_EQ(host.initialize(""), 0);
    EXPECT_TRUE(host.children().empty());
    EXPECT_EQ(host.sync(false), 0);
    // With no controls a store writes nothing, so the PPD dictionary stays empty.
    EXPECT_TRUE(host.settings().empty());
}

TEST(OptionPanelTest, EachPanelShowsItsListedKeywordsWithIdsByPosition) {
    struct Case {
        const PanelCase& panel;
        std::string ppd;
        std::vector<const char*> titles;  // in list order, as the summary shows them
    };
    const Case cases[] = {
        {kColor,
         kColorPPD,
         {"Color Mode", "Color Correction", "Manual RGB Image", "Manual RGB Text",
          "Manual RGB Graphics", "Manual CMYK"}},
        {kFinishing, finisherInstalledPPD(), {"Staple", "Offset Jobs"}},
        {kImaging, kMonoPPD, {"Resolution", "Print Density", "Edge Smoothing", "Toner Save"}},
        {kPaperHandling,
         kColorPPD,
         {"Paper Size", "Paper Source", "Paper Type", "Two-Sided Printing", "Output Tray"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel.name);
        OptionPanelHost host(c.panel.bundle, c.panel.constants.factoryID);
        // The host's title comes from the bundle's title key; only PaperHandling's key differs
        // from what is shown, which has a space.
        EXPECT_EQ(host.title(), c.panel.constants.titleKey == std::string("PaperHandling")
                                    ? "Paper Handling"
                                    : c.panel.constants.titleKey);
        ASSERT_EQ(host.initialize(c.ppd), 0);
        for (std::size_t i = 0; i < c.titles.size(); ++i) {
            // The i-th listed keyword has id idBase + 10 * i, e.g. Finishing's "Offset Jobs" is
            // 6010 + 10 = 6020. control() finds a checkbox by its reference and a popup by its
            // menu id, which is one more.
            ControlRef control = host.control(c.panel.idBase + 10 * static_cast<SInt32>(i));
            ASSERT_NE(control, nullptr) << i;
            std::string title;
            CopyControlTitleAsCFString(control, &title);
            EXPECT_EQ(title, c.titles[i]);
        }
        // Nothing at the id after the last title shows the panel made no control beyond its list.
        EXPECT_EQ(host.control(c.panel.idBase + 10 * static_cast<SInt32>(c.titles.size())),
                  nullptr);
        // The pane ends 10 pixels below where the next control would go.
        Rect pane;
        GetControlBounds(host.pane(), &pane);
        Rect last;
        GetControlBounds(
            host.control(c.panel.idBase + 10 * static_cast<SInt32>(c.titles.size() - 1)), &last);
        // The pane's bottom must lie below the last control and at most 26 pixels under its bottom
        // edge.
        EXPECT_GT(pane.bottom, last.bottom);
        EXPECT_LE(pane.bottom, last.bottom + 26);
        // The summary titles must equal the control titles in the same order, so summary and pane
        // agree.
        const auto summary = host.summary();
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->titles, std::vector<std::string>(c.titles.begin(), c.titles.end()));
    }
}

TEST(OptionPanelTest, KeywordMissingFromThePPDTakesNoPlace) {
    // The Color list starts with ColorModel: absent, or present only as a plain value, it gets
    // no control and color correction takes the first id.
    const std::string removed = variantPPD(kColorPPD, "no-colormodel.ppd", {{"ColorModel", ""}});
    // Edits run in order on each line: the "*cupsVersion:" line first passes the drop check, then
    // becomes a plain "*ColorModel:" value line, which survives because the drop check on it has
    // already run.
    const std::string plain =
        variantPPD(kColorPPD, "plain-colormodel.ppd",
                   {{"ColorModel", ""}, {"*cupsVersion:", "*ColorModel: \"RGB\""}});
    for (const std::string& ppd : {removed, plain}) {
        SCOPED_TRACE(ppd);
        OptionPanelHost host(kColorBundle, kColorPanel.factoryID);
        ASSERT_EQ(host.initialize(ppd), 0);
        ControlRef first = host.control(7010);
        ASSERT_NE(first, nullptr);
        std::string title;
        CopyControlTitleAsCFString(first, &title);
        EXPECT_EQ(title, "Color Correction");
        Rect bounds;
        GetControlBounds(first, &bounds);
        // Color Correction sits at the top of 20 that the first control gets, so the missing
        // keyword leaves no gap.
        EXPECT_EQ(bounds.top, 20);
        // Six listed keywords less one leave five controls, 7010 to 7050.
        EXPECT_NE(host.control(7050), nullptr);
        EXPECT_EQ(host.control(7060), nullptr);
    }
}

TEST(OptionPanelTest, SyncStoresAndRestoresThePPDDictionary) {
    OptionPanelHost host(kPaperHandlingBundle, kPaperHandlingPanel.factoryID);
    ASSERT_EQ(host.initialize(kColorPPD), 0);
    // The first store, right after initialize, writes each control's default choice.
    ASSERT_EQ(host.sync(false), 0);
    EXPECT_EQ(host.settings(), (Dictionary{{"PageSize", "Letter"},
                                           {"InputSlot", "Auto"},
                                           {"MediaType", "Plain"},
                                           {"Duplex", "None"},
                                           {"OutputBin", "Upper"}}));

    // An unknown option and a value of the wrong kind fall back to the default; an unknown
    // keyword is left alone; the others follow the dictionary.
    Dictionary& settings = host.settings();
    settings.set("PageSize", Value("A4"));
    settings.set("InputSlot", Value("Tray9"));
    settings.set("MediaType", Value(3));
    settings.set("Duplex", Value("DuplexTumble"));
    settings.set("Unknown", Value("Thing"));
    // Two controls are moved off their defaults so that a value of 1 after the restore shows the
    // fallback was applied, not that the control was left alone.
    SetControl32BitValue(host.control(8020), 3);
    SetControl32BitValue(host.control(8030), 2);
    ASSERT_EQ(host.sync(true), 0);
    // "A4" is the fourth choice of the size menu; "Tray9" and the integer 3 fall back to choice 1;
    // "DuplexTumble" is choice 3.
    EXPECT_EQ(GetControl32BitValue(host.control(8010)), 4);
    EXPECT_EQ(GetControl32BitValue(host.control(8020)), 1);
    EXPECT_EQ(GetControl32BitValue(host.control(8030)), 1);
    EXPECT_EQ(GetControl32BitValue(host.control(8040)), 3);
    EXPECT_EQ(GetControl32BitValue(host.control(8050)), 1);

    // A deactivated control neither stores nor summarises.
    DeactivateControl(host.control(8050));
    // Choice 4 of the source popup is stored below as "Manual".
    SetControl32BitValue(host.control(8020), 4);
    // The erased key must stay erased, which shows the inactive Output Tray control writes
    // nothing.
    settings.erase("OutputBin");
    ASSERT_EQ(host.sync(false), 0);
    EXPECT_FALSE(settings.contains("OutputBin"));
    EXPECT_EQ(*settings.findString("InputSlot"), "Manual");
    EXPECT_EQ(*settings.findString("Unknown"), "Thing");
    const auto summary = host.summary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->titles, (std::vector<std::string>{"Paper Size", "Paper Source", "Paper Type",
                                                         "Two-Sided Printing"}));
    // Summaries show menu texts ("Manual Feed"), while the dictionary holds option keywords
    // ("Manual").
    EXPECT_EQ(summary->summaries,
              (std::vector<std::string>{"A4", "Manual Feed", "Plain Paper", "Short-Edge Binding"}));

    // With every control inactive the lists are there, and empty.
    for (SInt32 id = 8010; id <= 8040; id += 10) DeactivateControl(host.control(id));
    // The summary is present but empty, which differs from a panel that hands back no lists at
    // all.
    const auto empty = host.summary();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->titles.empty());
    EXPECT_TRUE(empty->summaries.empty());
}

// Every bundle shows a stored choice of each of its keywords and stores it back unchanged.
TEST(OptionPanelTest, EachPanelRestoresAndStoresEveryChoiceOfItsPPD) {
    struct Case {
        const PanelCase& panel;
        std::string ppd;
        // None of these is the PPD's default, so a store that wrote defaults, or nothing, is
        // caught.
        Dictionary chosen;  // none of them the PPD's default
    };
    const Case cases[] = {
        {kColor,
         kColorPPD,
         {{"ColorModel", "Gray"},
          {"MediaColor", "Manual"},
          {"ManualRGBImage", "Off"},
          {"ManualRGBText", "Display"},
          {"ManualRGBGraphics", "Off"},
          {"ManualCMYK", "Euroscale"}}},
        {kFinishing, finisherInstalledPPD(), {{"Staple", "DualLeft"}, {"Jog", "True"}}},
        {kImaging,
         kMonoPPD,
         {{"Resolution", "1200dpi"},
          {"Darkness", "Dark"},
          {"Smoothing", "False"},
          {"TonerSave", "True"}}},
        {kPaperHandling,
         kColorPPD,
         {{"PageSize", "EnvDL"},
          {"InputSlot", "Tray2"},
          {"MediaType", "Cardstock"},
          {"Duplex", "DuplexTumble"},
          {"OutputBin", "Rear"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel.name);
        OptionPanelHost host(c.panel.bundle, c.panel.constants.factoryID);
        ASSERT_EQ(host.initialize(c.ppd), 0);
        Dictionary& settings = host.settings();
        // The whole dictionary is replaced, and the restore below sets every control from it;
        // "Unknown" names no control.
        settings = c.chosen;
        settings.set("Unknown", Value("Thing"));
        ASSERT_EQ(host.sync(true), 0);

        // Stored into settings that hold only what the panels do not own.
        settings = Dictionary{{"Unknown", Value("Thing")}};
        ASSERT_EQ(host.sync(false), 0);
        Dictionary expected = c.chosen;
        expected.set("Unknown", Value("Thing"));
        // Equality proves each choice came back, "Unknown" was left as it was, and no key was
        // added.
        EXPECT_EQ(settings, expected);
    }
}

// A popup whose menu is gone still gets its summary line, empty, so the two lists stay in step.
TEST(OptionPanelTest, SummaryListsStayInStepWhenAMenuTextCannotBeHad) {
    // The panel context is built by hand in its own window, without a bundle, so one popup can be
    // given a disposed menu.
    const Rect content{0, 0, 200, 400};
    WindowRef window = nullptr;
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &window), noErr);
    const Rect bounds{20, 209, 40, 414};
    // Fills one key set entry: the control's title, its UI kind in the third slot of PPDUISetRef,
    // and its control and menu.
    const auto keySet = [&](const char* title, std::int16_t pick, ControlRef control,
                            MenuRef menu) {
        SetControlTitleWithCFString(control, title);
        KeySetInfo info;
        info.keyStringRef = title;
        info.PPDUISetRef = {1, 1, pick, 2};
        info.keyControlRef = control;
        info.keyMenuRef = menu;
        return info;
    };
    // Makes a popup with a fresh menu holding the given items and selects value, counted from 1.
    const auto popup = [&](std::vector<const char*> items, SInt32 value, MenuRef* menu) {
        ControlRef made = nullptr;
        CreatePopupButtonControl(window, &bounds, {}, kPopupNoMenuID, true, 0, 0, 0, &made);
        CreateNewMenu(7011, kMenuAttrNone, menu);
        for (const char* item : items) AppendMenuItemTextWithCFString(*menu, item, 0, 0, nullptr);
        SetControlPopupMenuHandle(made, *menu);
        SetControl32BitValue(made, value);
        return made;
    };

    qor::pde::OptionPanelContext context;
    context.PPDKeySetInfoRef = std::make_unique<KeySetList>();
    KeySetList& list = *context.PPDKeySetInfoRef;
    // A checkbox with value 1 (range 0 to 1) and reference 7010; checked, it summarises as "On".
    list.append(keySet("Collate", kPPDBoolean,
                       NewControl(window, &bounds, {}, true, 1, 0, 1, checkBoxAutoToggleProc, 7010),
                       nullptr));
    MenuRef source = nullptr;
    ControlRef sourcePopup = popup({"Tray 1", "Tray 2"}, 2, &source);
    list.append(keySet("Source", kPPDPickOne, sourcePopup, source));
    MenuRef media = nullptr;
    ControlRef mediaPopup = popup({"Plain"}, 1, &media);
    list.append(keySet("Media", kPPDPickOne, mediaPopup, media));
    // The Media popup keeps a handle to a disposed menu, so its text cannot be had during the
    // summary.
    DisposeMenu(media);

    const qor::pde::OptionPanelFields fields{context, context.currentContrlRect,
                                             context.lastControlType, context.PPDKeySetInfoRef};
    QorArrayRef titles = nullptr;
    QorArrayRef summaries = nullptr;
    // The call reports an error for the lost text yet still hands back both arrays, which are
    // released below.
    EXPECT_NE(qor::pde::OptionPanelGetSummaryText(fields, &titles, &summaries), noErr);
    ASSERT_TRUE(titles && summaries);
    std::vector<std::string> gotTitles, gotSummaries;
    for (std::size_t i = 0; i < QorArrayGetCount(titles); ++i)
        gotTitles.push_back(QorStringGetUTF8(QorArrayGetValueAtIndex(titles, i)));
    for (std::size_t i = 0; i < QorArrayGetCount(summaries); ++i)
        gotSummaries.push_back(QorStringGetUTF8(QorArrayGetValueAtIndex(summaries, i)));
    EXPECT_EQ(gotTitles, (std::vector<std::string>{"Collate", "Source", "Media"}));
    // Media gets an empty summary instead of none, so index i names the same control in both
    // lists.
    EXPECT_EQ(gotSummaries, (std::vector<std::string>{"On", "Tray 2", ""}));
    QorRelease(titles);
    QorRelease(summaries);
    // The Source menu is disposed only after the summary has read it, and the window last.
    DisposeMenu(source);
    DisposeWindow(window);
}

// A checked box stands for the option that reads "On", wherever the PPD lists it.
TEST(OptionPanelTest, CheckboxValuesAndOptionPositions) {
    // Makes two options of one keyword whose translations are first and second.
    const auto options = [](const char* first, const char* second) {
        return KeywordInfoList{{"K", "A", first, "False"}, {"K", "B", second, "False"}};
    };
    struct Case {
        KeywordInfoList options;
        std::size_t uncheckedPosition, checkedPosition;
    };
    // CheckBoxOptionPosition maps a box value to an option index, and CheckBoxValueForPosition
    // maps back. With "On" first, checked (1) is position 0 and unchecked is position 1. With no
    // single "On", as in the last two rows, the value equals the position.
    const Case cases[] = {
        {options("On", "Off"), 1, 0},
        {options("Off", "On"), 0, 1},
        {options("Yes", "No"), 0, 1},  // no "On": the value is the position
        {options("On", "On"), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0][kInfoTranslation] + "/" + c.options[1][kInfoTranslation]);
        EXPECT_EQ(qor::pde::CheckBoxOptionPosition(c.options, 0), c.uncheckedPosition);
        EXPECT_EQ(qor::pde::CheckBoxOptionPosition(c.options, 1), c.checkedPosition);
        EXPECT_EQ(qor::pde::CheckBoxValueForPosition(c.options, c.uncheckedPosition), 0);
        EXPECT_EQ(qor::pde::CheckBoxValueForPosition(c.options, c.checkedPosition), 1);
    }
}

// Our PPDs list an on/off keyword's "On" option first; a checked box must still mean "On".
TEST(OptionPanelTest, CheckboxesStoreAndShowTheOptionThatReadsOn) {
    OptionPanelHost host(kImagingBundle, kImagingPanel.factoryID);
    ASSERT_EQ(host.initialize(kMonoPPD), 0);
    ControlRef smoothing = host.control(5030);
    ControlRef tonerSave = host.control(5040);
    // Smoothing's default reads "On", and the box is checked even though that option comes first
    // in the PPD.
    EXPECT_EQ(GetControl32BitValue(smoothing), 1);  // default True/On
    EXPECT_EQ(GetControl32BitValue(tonerSave), 0);  // default False/Off
    ASSERT_EQ(host.sync(false), 0);
    EXPECT_EQ(*host.settings().findString("Smoothing"), "True");
    EXPECT_EQ(*host.settings().findString("TonerSave"), "False");
    auto summary = host.summary();
    ASSERT_TRUE(summary);
    // Summaries show the option texts, "On" and "Off", not the box values.
    EXPECT_EQ(summary->summaries, (std::vector<std::string>{"600 dpi", "Normal", "On", "Off"}));

    host.settings().set("Smoothing", Value("False"));
    host.settings().set("TonerSave", Value("True"));
    // A restore sets each box from the option keyword it reads in the dictionary.
    ASSERT_EQ(host.sync(true), 0);
    EXPECT_EQ(GetControl32BitValue(smoothing), 0);
    EXPECT_EQ(GetControl32BitValue(tonerSave), 1);
    summary = host.summary();
    EXPECT_EQ(summary->summaries, (std::vector<std::string>{"600 dpi", "Normal", "Off", "On"}));
    // The click toggles the auto-toggle box from 0 back to 1, and the next store must write
    // "True".
    HandleControlClick(smoothing, Point{}, 0, nullptr);
    ASSERT_EQ(host.sync(false), 0);
    EXPECT_EQ(*host.settings().findString("Smoothing"), "True");
}

// Color panel on the color PPD: 7020 is color correction, 7030 to 7060 the four manual settings.
class ColorPanelTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(host.initialize(kColorPPD), 0); }

    ControlRef colorCorrection() { return host.control(7020); }
    std::vector<SInt32> manualValues() {
        std::vector<SInt32> values;
        for (SInt32 id = 7030; id <= 7060; id += 10)
            values.push_back(GetControl32BitValue(host.control(id)));
        return values;
    }
    void chooseManualSettings() {
        // Choice 3 of each manual popup, which none of the defaults uses.
        for (SInt32 id = 7030; id <= 7060; id += 10) SetControl32BitValue(host.control(id), 3);
    }

    OptionPanelHost host{kColorBundle, kColorPanel.factoryID};
    // Defaults: Photographic, Vivid, Vivid, US Press.
    const std::vector<SInt32> kDefaults{1, 2, 2, 1};
};

TEST_F(ColorPanelTest, StoringWithoutManualCorrectionWritesTheManualDefaults) {
    // Item 5 of the correction menu is "Manual", the choice the tests below select.
    EXPECT_EQ(text(GetControlPopupMenuHandle(colorCorrection()), 5), "Manual");
    chooseManualSettings();
    // Set without the popup's selection handler, so only the store applies the reset.
    SetControl32BitValue(colorCorrection(), 2);  // Vivid
    ASSERT_EQ(host.sync(false), 0);
    // Storing with a correction other than Manual resets the manual popups to their defaults and
    // writes the default options.
    EXPECT_EQ(manualValues(), kDefaults);
    const Dictionary& settings = host.settings();
    EXPECT_EQ(*settings.findString("MediaColor"), "Vivid");
    EXPECT_EQ(*settings.findString("ManualRGBImage"), "Photographic");
    EXPECT_EQ(*settings.findString("ManualRGBText"), "Vivid");
    EXPECT_EQ(*settings.findString("ManualRGBGraphics"), "Vivid");
    EXPECT_EQ(*settings.findString("ManualCMYK"), "Press");

    chooseManualSettings();
    SetControl32BitValue(colorCorrection(), 5);  // Manual
    ASSERT_EQ(host.sync(false), 0);
    // With Manual, the popups keep their choices and the store writes them: choice 3 of Image is
    // "Display", of CMYK "Off".
    EXPECT_EQ(manualValues(), (std::vector<SInt32>{3, 3, 3, 3}));
    EXPECT_EQ(*settings.findString("ManualRGBImage"), "Display");
    EXPECT_EQ(*settings.findString("ManualCMYK"), "Off");
}

TEST_F(ColorPanelTest, ChoosingAnotherCorrectionResetsTheManualSettingsAtOnce) {
    std::string out;
    {
        // With PDEDebug set, even to an empty value, the selection handler prints each choice to
        // stdout, which is captured here.
        qor::test::ScopedEnvironment debug("PDEDebug", "");
        chooseManualSettings();
        testing::internal::CaptureStdout();
        HandlePopupMenuSelection(colorCorrection(), 5);
        EXPECT_EQ(manualValues(), (std::vector<SInt32>{3, 3, 3, 3}));
        // Choosing another correction resets the manual popups at once, without waiting for a
        // sync.
        HandlePopupMenuSelection(colorCorrection(), 3);
        out = testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(manualValues(), kDefaults);
    EXPECT_EQ(out, "Manual (5)\nNot Manual (3)\n");
    // No sync ran, so the selections put nothing into the dictionary.
    EXPECT_TRUE(host.settings().empty());  // choosing stores nothing by itself
}

TEST_F(ColorPanelTest, InactiveColorCorrectionLeavesTheManualSettingsAlone) {
    chooseManualSettings();
    // With correction inactive, the store leaves the manual popups alone and still writes their
    // choices.
    DeactivateControl(colorCorrection());
    ASSERT_EQ(host.sync(false), 0);
    EXPECT_EQ(manualValues(), (std::vector<SInt32>{3, 3, 3, 3}));
    EXPECT_FALSE(host.settings().contains("MediaColor"));
    EXPECT_EQ(*host.settings().findString("ManualRGBText"), "Display");
}

// Pictures of the built panes, under the build folder, for a reviewer to look at.
TEST(OptionPanelScreenshotTest, EachPaneShowsALabelledColumnOfControls) {
    struct Case {
        const PanelCase& panel;
        std::string ppd;
    };
    const Case cases[] = {{kColor, kColorPPD},
                          {kFinishing, finisherInstalledPPD()},
                          {kImaging, kMonoPPD},
                          {kPaperHandling, kColorPPD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel.name);
        OptionPanelHost host(c.panel.bundle, c.panel.constants.factoryID);
        ASSERT_EQ(host.initialize(c.ppd), 0);
        // The grab is cut to the pane's bounds in window coordinates; the image's x and y are
        // relative to the pane's top left.
        QWidget* window = GetWindowWidget(host.window());
        ASSERT_NE(window, nullptr);
        Rect pane;
        GetControlBounds(host.pane(), &pane);
        const QImage image =
            window->grab(QRect(pane.left, pane.top, pane.right - pane.left, pane.bottom - pane.top))
                .toImage();
        const std::string path = std::string(QOR_TEST_OUTPUT) + "/" + c.panel.name + ".png";
        EXPECT_TRUE(image.save(QString::fromStdString(path)));

        // Every control's widget sits where its bounds say and draws something there.
        for (ControlRef control : host.children()) {
            Rect b;
            GetControlBounds(control, &b);
            QWidget* widget = GetControlWidget(control);
            ASSERT_NE(widget, nullptr);
            EXPECT_TRUE(widget->isVisible());
            EXPECT_EQ(widget->mapTo(window, QPoint(0, 0)), QPoint(b.left, b.top));
            // The control's span is clipped to the pane so every pixel read lies inside the image.
            const int left = std::max<int>(b.left, pane.left) - pane.left;
            const int right = std::min<int>(b.right, pane.right) - pane.left;
            std::set<QRgb> colours;
            for (int y = b.top - pane.top; y < b.bottom - pane.top; ++y)
                for (int x = left; x < right; ++x) colours.insert(image.pixel(x, y));
            // Two or fewer distinct colours in a control's rectangle count as blank.
            EXPECT_GT(colours.size(), 2u) << "blank control at " << b.top << "," << b.left;
        }
        // Below the last control the pane is plain background.
        std::set<QRgb> below;
        // Reads the row two pixels above the image's bottom, which lies in the margin under the
        // last control.
        for (int x = 0; x < image.width(); ++x) below.insert(image.pixel(x, image.height() - 2));
        EXPECT_EQ(below.size(), 1u);
    }
}
