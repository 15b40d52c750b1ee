// The fax cover sheet editor driven as a user would: keys and pastes in its fields, the comments
// box's five lines, OK and Cancel, and what reaches the print settings afterwards.
#include <QImage>
#include <QWidget>

#include "JobRoutingFixture.h"

namespace jrtest {
namespace {

// Signature that, with an item number, finds a control of the editor's dialog.
constexpr OSType kEditorSignature = FOUR_CHAR_CODE("JRcs");
// Item numbers of the editor's fields, as the tests below look them up with the editor signature.
enum : SInt32 { kPages = 3, kToName = 4, kToVoice = 5, kCompany = 7, kFax = 10, kEmail = 12 };
constexpr SInt32 kComments = 13;

// Looks the item up in the dialog given, not in the panel's window, so it only works while the
// editor is open.
ControlRef Item(WindowRef dialog, SInt32 item) {
    return ControlWithID(dialog, kEditorSignature, item);
}
QWidget* Widget(WindowRef dialog, SInt32 item) {
    return GetControlWidget(Item(dialog, item));
}
// Takes keyboard focus for the field's edit part before typing, so the keys go through the focused
// field; the text already in the field is not cleared.
void TypeIn(WindowRef dialog, SInt32 item, const QString& keys) {
    SetKeyboardFocus(dialog, Item(dialog, item), kControlEditTextPart);
    Keys(Widget(dialog, item), keys);
}
// The key is taken as an int so that callers can pass Qt key constants, and it is cast back for
// QTest.
void Press(WindowRef dialog, SInt32 item, int key, Qt::KeyboardModifiers modifiers = {}) {
    SetKeyboardFocus(dialog, Item(dialog, item), kControlEditTextPart);
    QTest::keyClick(Widget(dialog, item), static_cast<Qt::Key>(key), modifiers);
}
// Paste is the Control+V chord sent to the focused field; what lands is whatever the scrap holds
// at that moment.
void Paste(WindowRef dialog, SInt32 item) {
    Press(dialog, item, Qt::Key_V, Qt::ControlModifier);
}
// Lines typed into the comments box, with Return between them.
void TypeLines(WindowRef dialog, const std::vector<QString>& lines) {
    // Return goes only between lines, never after the last, so n lines cost n-1 Returns; for
    // example, {"1", "2", "3", "4"} sends three. Only the Returns set focus, so the first line
    // goes to the box as it stands.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) Press(dialog, kComments, Qt::Key_Return);
        Keys(Widget(dialog, kComments), lines[i]);
    }
}
// As the tests below show, every line but the last keeps its trailing "\r".
std::vector<std::string> BoxLines(WindowRef dialog) {
    std::vector<std::string> lines;
    GetTextBoxLines(Item(dialog, kComments), &lines);
    return lines;
}

// Each test starts with the color PPD open and fax with a cover sheet chosen, which the edit
// button needs before it opens anything.
class CoverSheetEditorTest : public JobRoutingTest {
  protected:
    void SetUp() override {
        JobRoutingTest::SetUp();
        ASSERT_EQ(open(kColorPPD), kPDENoErr);
        chooseFaxWithCoverSheet();
    }
    // Opens the editor with the edit button and runs the steps in it.
    std::size_t edit(std::deque<ModalScript::Step> steps) {
        ModalScript script(std::move(steps));
        Click(editButton());
        return script.left();
    }
};

TEST_F(CoverSheetEditorTest, EnterConfirmsEscapeCancelsAndReturnInAFieldDoesNothing) {
    // Stored as "Old<20>Co", the company appears in the editor as "Old Co".
    setItem(jr::kCSCompany, "Old<20>Co");
    ppdDict().set("PrintTo", "JRFax");
    setItem(jr::kCoverSheet, "TRUE");
    // Restore pulls the settings just set into the panel, so that the editor opens on them.
    ASSERT_EQ(restore(), kPDENoErr);
    Type(recipient(), "Zoë");

    // Three steps, and all must run: if Return had ended the loop, the Enter step would be left
    // and the count would be 1.
    EXPECT_EQ(edit({
                  [](WindowRef d) {
                      EXPECT_EQ(TextOf(Item(d, kToName)), "Zoë");
                      // The recipient typed in the panel is shown in the editor but cannot be
                      // edited there.
                      EXPECT_FALSE(IsControlActive(Item(d, kToName)));
                      EXPECT_EQ(TextOf(Item(d, kCompany)), "Old Co");
                      // Emptied first, because TypeIn adds to what the field holds.
                      SetControlText(Item(d, kCompany), "");
                      TypeIn(d, kCompany, "ACME");
                  },
                  [](WindowRef d) { Press(d, kCompany, Qt::Key_Return); },
                  [](WindowRef d) { Press(d, kCompany, Qt::Key_Enter); },
              }),
              0u);
    // The Return that was ignored must not beep either.
    EXPECT_EQ(beeps, 0);
    ASSERT_EQ(store(), kPDENoErr);
    EXPECT_EQ(item(jr::kCSCompany), "ACME");
    EXPECT_EQ(item(jr::kCSRecipient), "");  // the editor shows the field but does not store it

    // Cancel gives back what the panel had when the editor opened.
    EXPECT_EQ(edit({
                  [](WindowRef d) {
                      TypeIn(d, kCompany, " Ltd");
                      TypeLines(d, {"scribble"});
                  },
                  [](WindowRef d) { Press(d, kCompany, Qt::Key_Escape); },
              }),
              0u);
    ASSERT_EQ(store(), kPDENoErr);
    EXPECT_EQ(item(jr::kCSCompany), "ACME");
    EXPECT_EQ(item("JRCSCOMMNTA"), "");
}

TEST_F(CoverSheetEditorTest, ADialogThatGoesAwayWhileOpenEndsTheEditorAsCancel) {
    // The single step disposes of the dialog, and no later wait runs; the company typed before
    // that is dropped, as if Cancel had been pressed.
    EXPECT_EQ(edit({
                  [](WindowRef d) {
                      TypeIn(d, kCompany, "ACME");
                      DisposeWindow(d);
                  },
              }),
              0u);
    ASSERT_EQ(store(), kPDENoErr);
    EXPECT_EQ(item(jr::kCSCompany), "");
}

TEST_F(CoverSheetEditorTest, FieldsRefuseKeysAndPastesBeyondTheirLength) {
    EXPECT_EQ(edit({
                  [&](WindowRef d) {
                      // The pages field holds four characters, so only the fifth key is refused,
                      // with one beep.
                      TypeIn(d, kPages, "12345");
                      EXPECT_EQ(TextOf(Item(d, kPages)), "1234");
                      EXPECT_EQ(beeps, 1);
                      SetControlText(Item(d, kPages), "12");
                      PutClipboard("345");
                      // A paste that does not fit is refused whole, not cut to length, unlike
                      // typed keys: "12" stays "12".
                      Paste(d, kPages);  // 2 + 3 > 4
                      EXPECT_EQ(TextOf(Item(d, kPages)), "12");
                      EXPECT_EQ(beeps, 2);
                      // With both characters selected, the paste replaces two with three, so four
                      // fit and there is no beep.
                      Press(d, kPages, Qt::Key_A, Qt::ControlModifier);  // select both
                      Paste(d, kPages);
                      EXPECT_EQ(TextOf(Item(d, kPages)), "345");
                      EXPECT_EQ(beeps, 2);
                      ClearCurrentScrap();
                      Paste(d, kFax);  // nothing to paste
                      EXPECT_EQ(beeps, 3);
                      // Each field gets one key too many: 20 for voice and fax, 45 for email. That
                      // is three more beeps, 3 + 3 = 6.
                      TypeIn(d, kToVoice, QString(21, '5'));
                      TypeIn(d, kFax, QString(21, '6'));
                      TypeIn(d, kEmail, QString(46, 'e'));
                      EXPECT_EQ(TextOf(Item(d, kToVoice)), std::string(20, '5'));
                      EXPECT_EQ(TextOf(Item(d, kFax)), std::string(20, '6'));
                      EXPECT_EQ(TextOf(Item(d, kEmail)), std::string(45, 'e'));
                      EXPECT_EQ(beeps, 6);
                  },
                  [](WindowRef d) { Press(d, kPages, Qt::Key_Enter); },
              }),
              0u);
    ASSERT_EQ(store(), kPDENoErr);
    EXPECT_EQ(item(jr::kCSPages), "345");
    EXPECT_EQ(item(jr::kCSRecVoice), std::string(20, '5'));
}

TEST_F(CoverSheetEditorTest, TextThatArrivesOtherThanByKeysCountsAndKeepsToTheRules) {
    // Each way runs its own editor session; the beep count is reset because the fixture's counter
    // keeps growing across edits.
    for (const Arrival& way : WaysTextArrives()) {
        SCOPED_TRACE(way.name);
        beeps = 0;
        EXPECT_EQ(edit({
                      [&](WindowRef d) {
                          // Taken: OK keeps it, though no key went into the field.
                          SetControlText(Item(d, kCompany), "");
                          SetKeyboardFocus(d, Item(d, kCompany), kControlEditTextPart);
                          way.bring(Widget(d, kCompany), "ACME Corp");
                          EXPECT_EQ(TextOf(Item(d, kCompany)), "ACME Corp");
                          // Refused: 2 + 3 characters where 4 fit.
                          SetControlText(Item(d, kPages), "");
                          TypeIn(d, kPages, "12");
                          way.bring(Widget(d, kPages), "345");
                          EXPECT_EQ(TextOf(Item(d, kPages)), "12");
                          EXPECT_EQ(beeps, 1);
                          // The comments box takes a fifth line, and no sixth.
                          SetControlText(Item(d, kComments), "");
                          SetKeyboardFocus(d, Item(d, kComments), kControlEditTextPart);
                          TypeLines(d, {"1", "2", "3", "4"});
                          // "a\nb" at the end of "4" makes "4a" and a fifth line "b"; "x\ny" would
                          // then need a sixth line, so it is refused and the beep count goes to 2.
                          way.bring(Widget(d, kComments), "a\nb");
                          way.bring(Widget(d, kComments), "x\ny");
                          EXPECT_EQ(BoxLines(d),
                                    std::vector<std::string>({"1\r", "2\r", "3\r", "4a\r", "b"}));
                          EXPECT_EQ(beeps, 2);
                          // Confirming from inside the same step, so the single step is all that
                          // runs.
                          Press(d, kPages, Qt::Key_Enter);
                      },
                  }),
                  0u);
        ASSERT_EQ(store(), kPDENoErr);
        // The space is stored in the same form as the "Old<20>Co" of the first test.
        EXPECT_EQ(item(jr::kCSCompany), "ACME<20>Corp");
        EXPECT_EQ(item(jr::kCSPages), "12");
        EXPECT_EQ(item("JRCSCOMMNTD"), "4a");
        EXPECT_EQ(item("JRCSCOMMNTE"), "b");
    }
}

TEST_F(CoverSheetEditorTest, ADropIntoTheCommentsIsJudgedWhereItLands) {
    EXPECT_EQ(edit({
                  [&](WindowRef d) {
                      // A first line as wide as the box, then four short ones.
                      ControlRef box = Item(d, kComments);
                      std::string full = "m";
                      ItemCount lines = 1;
                      // Grows the line one "m" at a time and stops at the first candidate that the
                      // box would wrap onto a second line, or when counting fails. So full is the
                      // widest text that still takes one line.
                      while (CountTextBoxLines(box, full + "m", &lines) == noErr && lines == 1)
                          full += "m";
                      SetControlText(box, full + "\r2\r3\r4\r5");
                      SetKeyboardFocus(d, box, kControlEditTextPart);
                      // Control+End puts the insertion point at the end of the fifth line, away
                      // from where the drop will land.
                      Press(d, kComments, Qt::Key_End, Qt::ControlModifier);
                      // Dropped at the end of the first line, it would wrap that line onto a
                      // sixth; at the insertion point, the end of the fifth, it would fit.
                      auto* edit = static_cast<QPlainTextEdit*>(Widget(d, kComments));
                      QTextCursor end = edit->textCursor();
                      // The characters are ASCII, so position full.size() is the end of the first
                      // line.
                      end.setPosition(static_cast<int>(full.size()));
                      Drop(edit, "mm", edit->cursorRect(end).center());
                      EXPECT_EQ(beeps, 1);
                      // Judged where it lands, the drop would wrap the first line, so it is
                      // refused, even though the same text would fit at the insertion point.
                      EXPECT_EQ(BoxLines(d).size(), 5u);
                      // Escape, so none of this is stored.
                      Press(d, kPages, Qt::Key_Escape);
                  },
              }),
              0u);
}

TEST_F(CoverSheetEditorTest, CommentsAreTheBoxsLinesAndReopeningShowsThemLineByLine) {
    setItem("JRCSCOMMNTD", "old fourth");
    ppdDict().set("PrintTo", "JRFax");
    setItem(jr::kCoverSheet, "TRUE");
    ASSERT_EQ(restore(), kPDENoErr);
    EXPECT_EQ(
        edit({
            [](WindowRef d) {
                // With only the fourth comment stored, the box shows three empty lines ahead of
                // it, so that it stays the fourth.
                EXPECT_EQ(BoxLines(d), std::vector<std::string>({"\r", "\r", "\r", "old fourth"}));
                SetControlText(Item(d, kComments), "");
                TypeLines(d, {"one, two", "three's", "<four>"});
            },
            [](WindowRef d) { Press(d, kPages, Qt::Key_Enter); },
        }),
        0u);
    // The three typed lines go to the first three keys, and every later key is emptied, the old
    // fourth included. The sixth key is written too, though the box holds five lines.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"JRCSCOMMNTA", "one, two"}, {"JRCSCOMMNTB", "three's"}, {"JRCSCOMMNTC", "<four>"},
        {"JRCSCOMMNTD", ""},         {"JRCSCOMMNTE", ""},        {"JRCSCOMMNTF", ""}};
    ASSERT_EQ(store(), kPDENoErr);
    for (const auto& [key, plain] : expected)
        EXPECT_EQ(item(key), jr::encodeSpecialCharacters(plain)) << key;

    // Confirming again, untouched, keeps the three lines apart.
    EXPECT_EQ(edit({
                  [](WindowRef d) {
                      // Reopening shows the stored comments as separate lines, not joined into one
                      // wrapped line, so confirming untouched stores them again unchanged.
                      EXPECT_EQ(BoxLines(d),
                                std::vector<std::string>({"one, two\r", "three's\r", "<four>"}));
                      Press(d, kPages, Qt::Key_Enter);
                  },
              }),
              0u);
    ASSERT_EQ(store(), kPDENoErr);
    for (const auto& [key, plain] : expected)
        EXPECT_EQ(item(key), jr::encodeSpecialCharacters(plain)) << key;
}

TEST_F(CoverSheetEditorTest, TheCommentsBoxHoldsAtMostFiveLinesAsItWrapsThem) {
    EXPECT_EQ(edit({
                  [&](WindowRef d) {
                      SetKeyboardFocus(d, Item(d, kComments), kControlEditTextPart);
                      TypeLines(d, {"1", "2", "3", "4", "5"});
                      EXPECT_EQ(beeps, 0);
                      // A Return that would start a sixth line is refused.
                      Press(d, kComments, Qt::Key_Return);  // a sixth line
                      EXPECT_EQ(beeps, 1);
                      EXPECT_EQ(BoxLines(d).size(), 5u);
                      // A word that would wrap onto a sixth line stops where it would.
                      QTest::keyClicks(Widget(d, kComments), QString(300, 'm'));
                      EXPECT_GT(beeps, 1);
                      EXPECT_EQ(BoxLines(d).size(), 5u);
                      const int refused = beeps;
                      PutClipboard("x");
                      Paste(d, kComments);
                      EXPECT_EQ(beeps, refused + 1);
                      // With room again, a paste of two lines fits.
                      SetControlText(Item(d, kComments), "1\r2\r3");
                      PutClipboard("a\nb");
                      Press(d, kComments, Qt::Key_End, Qt::ControlModifier);
                      // "3" becomes "3a" and "b" is a fourth line: four lines, no beep.
                      Paste(d, kComments);
                      EXPECT_EQ(beeps, refused + 1);
                      EXPECT_EQ(BoxLines(d).size(), 4u);
                      PutClipboard("c\nd\ne");  // lines four to six
                      // At the end of "b" this would give "bc", "d" and "e", which is six lines;
                      // the paste is refused whole and the box keeps four lines.
                      Paste(d, kComments);
                      EXPECT_EQ(beeps, refused + 2);
                      EXPECT_EQ(BoxLines(d).size(), 4u);
                  },
                  [](WindowRef d) { Press(d, kPages, Qt::Key_Enter); },
              }),
              0u);
    ASSERT_EQ(store(), kPDENoErr);
    EXPECT_EQ(item("JRCSCOMMNTA"), "1");
    EXPECT_EQ(item("JRCSCOMMNTC"), "3a");
    EXPECT_EQ(item("JRCSCOMMNTD"), "b");
    EXPECT_EQ(item("JRCSCOMMNTE"), "");
}

TEST_F(CoverSheetEditorTest, ThePageCountShownIsThePageCountStored) {
    // The case with nothing stored runs first, so the "3" set by the second case cannot reach it.
    for (const std::optional<std::string>& stored : {std::optional<std::string>(), {"3"}}) {
        SCOPED_TRACE(stored.value_or("none stored"));
        if (stored) setItem(jr::kCSPages, *stored);
        ppdDict().set("PrintTo", "JRFax");
        setItem(jr::kCoverSheet, "TRUE");
        ASSERT_EQ(restore(), kPDENoErr);
        std::string shown;
        EXPECT_EQ(edit({[&](WindowRef d) {
                      shown = TextOf(Item(d, kPages));
                      TypeIn(d, kCompany, "ACME");
                      Press(d, kCompany, Qt::Key_Enter);
                  }}),
                  0u);
        ASSERT_EQ(store(), kPDENoErr);
        // What the field showed is what gets stored, and with nothing stored the field is empty.
        EXPECT_EQ(item(jr::kCSPages), shown);
        EXPECT_EQ(shown, stored.value_or(""));
    }
}

TEST_F(CoverSheetEditorTest, TheEditButtonOpensNothingWhileTheCoverSheetIsOff) {
    // SetUp turned the cover sheet on, so this click turns it off.
    Click(checkBox());
    // No dialog opens, so the driver never runs and the one step is left over.
    EXPECT_EQ(edit({[](WindowRef d) { Press(d, kPages, Qt::Key_Enter); }}), 1u);
}

TEST_F(CoverSheetEditorTest, ThePanelFitsItsPaneAndLooksRight) {
    Type(recipient(), "Zoë O'Brien");
    Type(phone(), "555 0100");
    Type(station(), "Head office");
    // Every control of the panel lies inside the host's pane.
    Rect paneBounds;
    GetControlBounds(pane, &paneBounds);
    UInt16 count = 0;
    CountSubControls(pane, &count);
    EXPECT_GT(count, 10);
    // Subcontrols are indexed from 1, and each one's bounds are checked against the pane's on all
    // four sides.
    for (UInt16 i = 1; i <= count; ++i) {
        ControlRef child = nullptr;
        GetIndexedSubControl(pane, i, &child);
        Rect b;
        GetControlBounds(child, &b);
        EXPECT_GE(b.top, paneBounds.top);
        EXPECT_LE(b.bottom, paneBounds.bottom);
        EXPECT_GE(b.left, paneBounds.left);
        EXPECT_LE(b.right, paneBounds.right);
    }
    const QString output = QStringLiteral(QOR_TEST_OUTPUT);
    // Saves a picture of the panel to the test output directory, with the panel fields filled in.
    EXPECT_TRUE(GetWindowWidget(window)->grab().save(output + "/job-routing-fax.png"));
    EXPECT_EQ(
        edit({
            [&](WindowRef d) {
                TypeIn(d, kCompany, "ACME");
                TypeLines(d, {"Please call me back,", "thanks."});
                // Taken from inside the step, while the editor is open; Escape then closes it
                // without storing anything.
                EXPECT_TRUE(GetWindowWidget(d)->grab().save(output + "/cover-sheet-editor.png"));
                Press(d, kPages, Qt::Key_Escape);
            },
        }),
        0u);
}

}  // namespace
}  // namespace jrtest
