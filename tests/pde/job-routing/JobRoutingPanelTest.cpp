// The Job Routing panel's life cycle as the print dialog drives it: which printers get the
// panel, the controls it makes, the fields each routing mode shows, and Terminate.
#include <QFile>

#include "JobRoutingFixture.h"

namespace jrtest {
namespace {

// A copy of a PPD with one text replaced, written where the test's build files live.
std::string EditedPPD(const std::string& source, const std::string& name, const std::string& from,
                      const std::string& to) {
    std::ifstream in(source);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find(from);
    // A missing search text fails the test, but the copy is still written, unchanged.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    const std::string path = std::string(QOR_TEST_OUTPUT) + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path) << text;
    return path;
}

TEST_F(JobRoutingTest, InitializeOffersThePanelOnlyToOurRoutingPrintersThatAreNotOnUSB) {
    // Changing only the maker ID's value is enough for the panel to decline the printer.
    const std::string notOurs = EditedPPD(kRoutingPPD, "not-ours.ppd", "*QuorvanPDEID: \"Quorvan\"",
                                          "*QuorvanPDEID: \"Quorvan Inc\"");
    // Removes the five routing PrintTo entries and leaves a PrintTo with one option. That case is
    // expected to give kPDENoContextErr rather than a decline.
    const std::string onePrintTo =
        EditedPPD(kRoutingPPD, "one-printto.ppd",
                  "*PrintTo JRFax/Fax: \"\"\n*PrintTo JRConf/Confidential Print: \"\"\n"
                  "*PrintTo JRRepeat/Repeat Print: \"\"\n*PrintTo JRReserve/Reserve Print: \"\"\n"
                  "*PrintTo JRVerify/Verify Print: \"\"\n",
                  "");
    const std::string unreadable = std::string(QOR_TEST_OUTPUT) + "/unreadable.ppd";
    std::ofstream(unreadable) << "not a PPD\n";
    struct Case {
        const char* name;
        std::string ppd;
        const char* deviceURI;
        OSStatus status;
        bool controls;
    };
    // The USB rule looks at the whole device URI, so "usb" inside an ipp queue path is declined as
    // well.
    const Case cases[] = {
        {"colour printer on the network", kColorPPD, "socket://10.0.0.5:9100", kPDENoErr, true},
        {"printer without feature P", kMonoPPD, "socket://10.0.0.5:9100", kPDEDeclineErr, false},
        {"another maker's printer", notOurs, "lpd://10.0.0.5/queue", kPDEDeclineErr, false},
        {"printer on USB", kColorPPD, "usb://Quorvan/Q4150C?serial=42", kPDEDeclineErr, false},
        {"usb anywhere in the device line", kColorPPD, "ipp://host/printers/usb-office",
         kPDEDeclineErr, false},
        {"PrintTo with a single option", onePrintTo, "socket://10.0.0.5", kPDENoContextErr, false},
        // Without a PPD that opens, the printer is not shown to be ours.
        {"PPD file missing", QOR_TEST_OUTPUT "/absent.ppd", "socket://10.0.0.5", kPDEDeclineErr,
         false},
        {"PPD file unreadable", unreadable, "socket://10.0.0.5", kPDEDeclineErr, false},
        {"queue without a PPD", "", "ipp://10.0.0.5/ipp/print", kPDEDeclineErr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open(c.ppd, "office", c.deviceURI), c.status);
        // Controls exist only when the panel accepted the printer.
        EXPECT_EQ(group() != nullptr, c.controls);
        if (c.controls) {
            // The group's value is the mode position plus one, so 1 selects Printer.
            EXPECT_EQ(GetControlValue(group()), 1);
            std::string label;
            CopyControlText(control(jp::kPrintToLabelID), &label);
            EXPECT_EQ(label, "Print To:");
            // Placed inside the host's pane, whose top left corner is at (12, 20).
            Rect bounds;
            GetControlBounds(group(), &bounds);
            // The group sits 26 below and 16 to the right of the pane's corner, giving top 38 and
            // left 36.
            EXPECT_EQ(bounds.top, 12 + 26);
            EXPECT_EQ(bounds.left, 20 + 16);
        }
        // Closing after each case lets the next open start without the last panel's controls.
        close();
    }
}

TEST_F(JobRoutingTest, TheQueueNameReachesLpstatAsOneUnchangedArgument) {
    const std::string log = std::string(QOR_TEST_OUTPUT) + "/lpstat-arguments.txt";
    // Any log from an earlier run is removed, so it cannot satisfy the check.
    std::filesystem::remove(log);
    env.set("QOR_TEST_LPSTAT_LOG", log);
    // The name holds a semicolon, a variable, backquotes and quotes, each of which a shell would
    // act on.
    const std::string queue = "office;touch pwned $HOME `id` \"x\"";
    EXPECT_EQ(open(kColorPPD, queue, "socket://10.0.0.5"), kPDENoErr);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fake lpstat logs each argument on its own line: "-v", then the whole name, unchanged, as
    // one line.
    EXPECT_EQ(text, "-v\n" + queue + "\n");
    // No "pwned" file in the working directory shows that no shell ran the commands in the name.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(JobRoutingTest, RadioButtonsFollowThePPDAndAForbiddenOptionIsDisabled) {
    ASSERT_EQ(open(kRoutingPPD), kPDENoErr);
    const char* titles[] = {"Printer",      "Fax",           "Confidential Print",
                            "Repeat Print", "Reserve Print", "Verify Print"};
    // Positions 0 to 5 follow the PPD's order, with Printer first.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(radio(i), nullptr);
        std::string title;
        CopyControlTitleAsCFString(radio(i), &title);
        EXPECT_EQ(title, titles[i]);
        // The fax unit is not installed, which rules out the fax routing.
        EXPECT_EQ(IsControlEnabled(radio(i)), i != jp::kPositionFax);
    }
}

TEST_F(JobRoutingTest, EachRoutingModeShowsItsFieldsAndAClickMovesTheFocus) {
    ASSERT_EQ(open(kColorPPD), kPDENoErr);
    using V = std::vector<SInt16>;
    struct Case {
        int position;
        V shown;
        SInt16 focused;  // 0: the focus stays where it was
    };
    const V fax = {jp::kRecipientFieldID, jp::kPhoneFieldID, jp::kStationFieldID,
                   jp::kCoverSheetCheckBoxID, jp::kEditCoverSheetButtonID};
    // Printer shows no field and leaves the focus alone, while every other mode focuses its first
    // field.
    const Case cases[] = {
        {jp::kPositionFax, fax, jp::kRecipientFieldID},
        {jp::kPositionConfidential, {jp::kUserNameFieldID, jp::kPINFieldID}, jp::kUserNameFieldID},
        {jp::kPositionRepeat, {jp::kUserNameFieldID}, jp::kUserNameFieldID},
        {jp::kPositionReserve, {jp::kUserNameFieldID}, jp::kUserNameFieldID},
        {jp::kPositionVerify, {jp::kUserNameFieldID}, jp::kUserNameFieldID},
        {jp::kPositionPrinter, {}, 0},
    };
    const char* keywords[] = {"JRPrint", "JRFax", "JRConf", "JRRepeat", "JRReserve", "JRVerify"};
    for (const Case& c : cases) {
        SCOPED_TRACE(keywords[c.position]);
        // The focus is cleared, so any focus seen afterwards comes from the click.
        ClearKeyboardFocus(window);
        Click(radio(c.position));
        EXPECT_EQ(visibleFields(), c.shown);
        EXPECT_EQ(focus(), c.focused ? control(c.focused) : nullptr);
        for (SInt16 id : c.shown) {
            // The cover sheet controls are left out, because the edit button is active only while
            // the check box is set.
            if (id != jp::kCoverSheetCheckBoxID && id != jp::kEditCoverSheetButtonID) {
                EXPECT_TRUE(IsControlEnabled(control(id))) << id;
            }
        }

        // Restoring the same mode shows the same fields without touching the focus.
        Click(radio(jp::kPositionPrinter));
        ClearKeyboardFocus(window);
        // Restore reads the mode from the PrintTo keyword in the settings' PPD dictionary.
        ppdDict().set("PrintTo", keywords[c.position]);
        EXPECT_EQ(restore(), kPDENoErr);
        // As after a click, the group's value is the position plus one.
        EXPECT_EQ(GetControlValue(group()), c.position + 1);
        EXPECT_EQ(visibleFields(), c.shown);
        EXPECT_EQ(focus(), nullptr);
    }
}

TEST_F(JobRoutingTest, TheEditButtonIsActiveOnlyWhileTheCoverSheetIsIncluded) {
    ASSERT_EQ(open(kColorPPD), kPDENoErr);
    Click(radio(jp::kPositionFax));
    EXPECT_FALSE(IsControlActive(editButton()));
    Click(checkBox());
    EXPECT_EQ(GetControl32BitValue(checkBox()), 1);
    EXPECT_TRUE(IsControlActive(editButton()));
    Click(checkBox());
    EXPECT_FALSE(IsControlActive(editButton()));
}

TEST_F(JobRoutingTest, InJapaneseThePanelHasNoCoverSheetControls) {
    env.language("ja_JP");
    ASSERT_EQ(open(kColorPPD), kPDENoErr);
    EXPECT_EQ(checkBox(), nullptr);
    EXPECT_EQ(editButton(), nullptr);
    Click(radio(jp::kPositionFax));
    EXPECT_EQ(visibleFields(),
              (std::vector<SInt16>{jp::kRecipientFieldID, jp::kPhoneFieldID, jp::kStationFieldID}));
    std::string title;
    CopyControlTitleAsCFString(radio(jp::kPositionFax), &title);
    EXPECT_NE(title, "Fax");  // translated
    // Even without the controls, store writes CoverSheet as FALSE and names Japanese as the
    // encoding.
    EXPECT_EQ(store(), kPDENoErr);
    EXPECT_EQ(item(jr::kCoverSheet), "FALSE");
    EXPECT_EQ(item(jr::kEncodingStr), "Japanese");
}

TEST_F(JobRoutingTest, TerminateTakesThePanelsControlsAndHandlersAway) {
    ASSERT_EQ(open(kColorPPD), kPDENoErr);
    Click(radio(jp::kPositionConfidential));
    close();
    EXPECT_EQ(group(), nullptr);
    EXPECT_EQ(userName(), nullptr);
    // It starts at 1, so the check fails if the count is never written.
    UInt16 left = 1;
    CountSubControls(pane, &left);
    // No sub-control of the panel's is left in the host's pane.
    EXPECT_EQ(left, 0);
    // The Print check went with the panel: an empty user name no longer stops the job.
    Click(printButton);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(printed, 1);
}

}  // namespace
}  // namespace jrtest
