// The Job Routing panel's input rules: what each field lets the user type, and the check of the
// required fields when the user clicks Print.
#include "JobRoutingFixture.h"

namespace jrtest {
namespace {

// Each case selects the mode that shows the field, empties the field and then types the keys one
// at a time. A refused key beeps and leaves the text unchanged. The kept text is therefore the
// accepted keys in order, and the beep count equals the number of refused keys.
TEST_F(JobRoutingTest, EachFieldTakesOnlyItsCharactersUpToItsLength) {
    ASSERT_EQ(open(kColorPPD), kPDENoErr);
    struct Case {
        const char* name;
        Field field;
        int position;
        QString typed;
        QString kept;
        int beeps;
    };
    const QString digits = "0123456789";
    // Example: "1706" in the PIN keeps "16" with two beeps, because 7 and 0 fall outside 1 to 6.
    // Sixty digits fill the fax number, so the sixty-first key beeps once. Lengths count
    // characters, so twenty-one é keep twenty, although each é takes two bytes in UTF-8.
    const Case cases[] = {
        {"fax number takes digits, not letters", &JobRoutingTest::phone, jp::kPositionFax, "5a",
         "5", 1},
        {"fax number takes W but not w", &JobRoutingTest::phone, jp::kPositionFax, "Ww", "W", 1},
        {"fax number's whole set", &JobRoutingTest::phone, jp::kPositionFax,
         "0123456789 #&()*,-@W^", "0123456789 #&()*,-@W^", 0},
        {"fax number refuses others", &JobRoutingTest::phone, jp::kPositionFax, "+.!/", "", 4},
        {"fax number stops at 60", &JobRoutingTest::phone, jp::kPositionFax,
         digits.repeated(6) + "1", digits.repeated(6), 1},
        {"PIN takes 1 to 6", &JobRoutingTest::pin, jp::kPositionConfidential, "1706", "16", 2},
        {"PIN stops at four digits", &JobRoutingTest::pin, jp::kPositionConfidential, "12345",
         "1234", 1},
        {"user name stops at 32", &JobRoutingTest::userName, jp::kPositionRepeat, QString(33, 'u'),
         QString(32, 'u'), 1},
        {"user name takes anything", &JobRoutingTest::userName, jp::kPositionRepeat, "é <x>, 'y'",
         "é <x>, 'y'", 0},
        {"recipient stops at 45", &JobRoutingTest::recipient, jp::kPositionFax, QString(46, 'r'),
         QString(45, 'r'), 1},
        {"station name stops at 20", &JobRoutingTest::station, jp::kPositionFax, QString(21, 's'),
         QString(20, 's'), 1},
        {"length counts characters, not bytes", &JobRoutingTest::station, jp::kPositionFax,
         QString(21, QChar(0x00E9)), QString(20, QChar(0x00E9)), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Click(radio(c.position));
        // Field is a pointer to a fixture member function, so each case reaches its control
        // through the current fixture.
        ControlRef field = (this->*c.field)();
        SetControlText(field, "");
        // Beeps are reset after the field is emptied, so only the typing under test is counted.
        beeps = 0;
        Type(field, c.typed);
        // Passing true reads the field's real text, which for the PIN differs from the masked text
        // it shows.
        EXPECT_EQ(TextOf(field, true), c.kept.toStdString());
        EXPECT_EQ(beeps, c.beeps);
    }

    // A full field still takes the motion keys: left, then backspace, removes the digit before.
    ControlRef field = phone();
    Click(radio(jp::kPositionFax));
    SetControlText(field, "");
    // Sixty digits fill the fax number to its limit.
    Type(field, digits.repeated(6));
    beeps = 0;
    // Left moves the cursor in front of the last 9, so the Backspace removes the 8 and the text
    // ends in "5679".
    QTest::keyClick(GetControlWidget(field), Qt::Key_Left);
    QTest::keyClick(GetControlWidget(field), Qt::Key_Backspace);
    // Neither key beeps, although the field is already full.
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(TextOf(field), (digits.repeated(5) + "012345679").toStdString());
}

// Text that arrives as one piece, by each way that WaysTextArrives lists, is taken or refused
// whole. Typing keeps the accepted keys, but an arrival either joins the text entirely or leaves
// it untouched.
TEST_F(JobRoutingTest, TextThatArrivesOtherThanByKeysKeepsToTheFieldsRulesAsTypingDoes) {
    ASSERT_EQ(open(kColorPPD), kPDENoErr);
    struct Case {
        const char* name;
        Field field;
        int position;
        std::string before, arriving, after;
    };
    // "12" plus "345" would make five digits, so the PIN stays "12" rather than being cut to
    // "1234". The PJL text is refused whole, because its quote, newline and letters are not PIN
    // digits.
    const Case cases[] = {
        {"fax number", &JobRoutingTest::phone, jp::kPositionFax, "9,", "555-0100", "9,555-0100"},
        {"fax number with a letter", &JobRoutingTest::phone, jp::kPositionFax, "", "555 abc", ""},
        {"PIN", &JobRoutingTest::pin, jp::kPositionConfidential, "", "1234", "1234"},
        {"PIN too long", &JobRoutingTest::pin, jp::kPositionConfidential, "12", "345", "12"},
        {"PIN with PJL in it", &JobRoutingTest::pin, jp::kPositionConfidential, "", "12\"\n@PJL X",
         ""},
        {"user name too long", &JobRoutingTest::userName, jp::kPositionRepeat, std::string(30, 'u'),
         "abc", std::string(30, 'u')},
        {"station name", &JobRoutingTest::station, jp::kPositionFax, "HQ", ", 3rd floor",
         "HQ, 3rd floor"},
    };
    for (const Arrival& way : WaysTextArrives()) {
        SCOPED_TRACE(way.name);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Click(radio(c.position));
            ControlRef field = (this->*c.field)();
            SetControlText(field, "");
            // The starting text is typed, so it first passes the key rules itself.
            Type(field, QString::fromStdString(c.before));
            beeps = 0;
            way.bring(GetControlWidget(field), QString::fromStdString(c.arriving));
            EXPECT_EQ(TextOf(field, true), c.after);
            // There is exactly one beep when the arrival was refused, which shows as the text
            // staying as it was before.
            EXPECT_EQ(beeps, c.after == c.before ? 1 : 0);
        }
    }
}

TEST_F(JobRoutingTest, InputMethodsServeTheNameFieldsAndWhatTheyCommitKeepsToTheRules) {
    ASSERT_EQ(open(kColorPPD), kPDENoErr);
    struct Case {
        const char* name;
        Field field;
        int position;
        bool inputMethod;
        QString committed, kept;
    };
    // A commit is also refused whole: thirty-three characters for a 32-character user name keep
    // nothing, and full-width digits are not PIN digits. The fax number offers no input method,
    // yet it keeps a committed "555" because those characters are allowed there.
    const Case cases[] = {
        {"user name", &JobRoutingTest::userName, jp::kPositionRepeat, true, "山田太郎", "山田太郎"},
        {"user name too long", &JobRoutingTest::userName, jp::kPositionRepeat, true,
         QString(33, QChar(0x5C71)), ""},
        {"recipient name", &JobRoutingTest::recipient, jp::kPositionFax, true, "김민준", "김민준"},
        {"station name", &JobRoutingTest::station, jp::kPositionFax, true, "北京分公司",
         "北京分公司"},
        {"PIN takes keys alone", &JobRoutingTest::pin, jp::kPositionConfidential, false, "１２３４",
         ""},
        {"fax number takes keys alone", &JobRoutingTest::phone, jp::kPositionFax, false, "555",
         "555"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Click(radio(c.position));
        ControlRef field = (this->*c.field)();
        SetControlText(field, "");
        // The field takes the keyboard focus as it would when the user starts typing in it.
        SetKeyboardFocus(window, field, kControlEditTextPart);
        EXPECT_EQ(TakesInputMethods(GetControlWidget(field)), c.inputMethod);
        beeps = 0;
        QInputMethodEvent commit;
        commit.setCommitString(c.committed);
        // The commit event goes straight to the field's widget, with no keys involved.
        QApplication::sendEvent(GetControlWidget(field), &commit);
        EXPECT_EQ(TextOf(field, true), c.kept.toStdString());
        // A refused commit beeps once, and an accepted one is silent.
        EXPECT_EQ(beeps, c.kept.isEmpty() ? 1 : 0);
    }
}

// Each case fills some fields and clicks Print. The first empty required field gets a
// single-button stop alert and the focus, and nothing prints. For fax the order is recipient, fax
// number, station; for confidential it is user name, then PIN.
TEST_F(JobRoutingTest, PrintIsHeldWithAnAlertWhileTheModeLacksARequiredField) {
    ASSERT_EQ(open(kColorPPD), kPDENoErr);
    struct Case {
        int position;
        std::vector<std::pair<Field, QString>> filled;
        const char* alert;  // null: the job prints
        Field focused;
    };
    const Field r = &JobRoutingTest::recipient, f = &JobRoutingTest::phone,
                s = &JobRoutingTest::station, u = &JobRoutingTest::userName,
                p = &JobRoutingTest::pin;
    // The Print check lets a two-digit PIN through, Verify needs only the user name, and Printer
    // needs nothing.
    const Case cases[] = {
        {jp::kPositionFax, {}, "Please enter a recipient name for the fax.", r},
        {jp::kPositionFax, {{r, "Zoë"}}, "Please enter a telephone number for the fax.", f},
        {jp::kPositionFax,
         {{r, "Zoë"}, {f, "555"}},
         "Pleae enter a station name representing your location.",
         s},
        {jp::kPositionFax, {{r, "Zoë"}, {f, "555"}, {s, "HQ"}}, nullptr, nullptr},
        {jp::kPositionConfidential, {}, "Please enter a user name.", u},
        {jp::kPositionConfidential,
         {{u, "anne"}},
         "Please enter a 4-digit PIN, using the numbers 1-6.",
         p},
        {jp::kPositionConfidential, {{u, "anne"}, {p, "12"}}, nullptr, nullptr},
        {jp::kPositionRepeat, {}, "Please enter a user name.", u},
        {jp::kPositionReserve, {}, "Please enter a user name.", u},
        {jp::kPositionVerify, {{u, "anne"}}, nullptr, nullptr},
        {jp::kPositionPrinter, {}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        SCOPED_TRACE(c.alert ? c.alert : "prints");
        // Fields keep their text across mode changes, so every field is emptied before each case.
        for (ControlRef field : {userName(), pin(), recipient(), phone(), station()})
            SetControlText(field, "");
        Click(radio(c.position));
        for (const auto& [field, text] : c.filled) Type((this->*field)(), text);
        // The focus is cleared, so the focus check after the alert shows where the Print check put
        // it.
        ClearKeyboardFocus(window);
        alerts.clear();
        printed = 0;
        Click(printButton);
        if (c.alert) {
            // ASSERT ends the case before alerts[0] is read from an empty list.
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].type, kAlertStopAlert);
            EXPECT_EQ(alerts[0].message, c.alert);
            EXPECT_EQ(alerts[0].explanation, "");
            EXPECT_EQ(alerts[0].buttons.size(), 1u);
            EXPECT_EQ(printed, 0);
            EXPECT_EQ(focus(), (this->*c.focused)());
        } else {
            EXPECT_TRUE(alerts.empty());
            EXPECT_EQ(printed, 1);
        }
    }
}

TEST_F(JobRoutingTest, AlertsAreShownInTheUsersLanguage) {
    // The language is chosen before the panel opens. The test asks only that the alert is not
    // empty and is not the English text.
    env.language("de_DE");
    ASSERT_EQ(open(kColorPPD), kPDENoErr);
    Click(radio(jp::kPositionRepeat));
    Click(printButton);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].message, "Please enter a user name.");
    EXPECT_FALSE(alerts[0].message.empty());
}

}  // namespace
}  // namespace jrtest
