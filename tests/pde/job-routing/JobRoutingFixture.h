// The print dialog's side of the Job Routing panel for the tests: the built bundle loaded by path,
// a window with a pane and a default Print button, a print session on a PPD, and the panel
// driven through its factory and operation table. Beeps and alerts are caught.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "JobRoutingOptions.h"
#include "JobRoutingPanel.h"
#include "PanelHost.h"
#include "PlugIn.h"
#include "PrintSession.h"
#include "ScopedEnvironment.h"
#include "TicketHelpers.h"
#include "Toolbox.h"
#include "ToolboxWidgets.h"

namespace jrtest {

namespace jr = qor::jr;
namespace jp = qor::jrpanel;

inline const std::string kColorPPD = QOR_PPD_DIR "/Quorvan-Q4150C.ppd";
inline const std::string kMonoPPD = QOR_PPD_DIR "/Quorvan-Q2050.ppd";
inline const std::string kRoutingPPD = QOR_TEST_FIXTURES "/routing.ppd";

using qor::test::ScopedEnvironment;

// Runs the steps given, one per wait of a modal loop; none left ends the loop.
class ModalScript {
  public:
    using Step = std::function<void(WindowRef)>;
    explicit ModalScript(std::deque<Step> steps) : steps_(std::move(steps)) {
        previous_ = SetModalDriver([this](WindowRef window) {
            if (steps_.empty()) return false;
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step(window);
            return true;
        });
    }
    ~ModalScript() { SetModalDriver(std::move(previous_)); }
    std::size_t left() const { return steps_.size(); }

  private:
    std::deque<Step> steps_;
    ModalDriver previous_;
};

inline ControlRef ControlWithID(WindowRef window, OSType signature, SInt32 id) {
    const ControlID controlID{signature, id};
    ControlRef control = nullptr;
    GetControlByID(window, &controlID, &control);
    return control;
}

inline std::string TextOf(ControlRef control, bool clear = false) {
    std::string text;
    if (!clear) {
        CopyControlText(control, &text);
        return text;
    }
    Size size = 0;
    GetControlDataSize(control, kControlEntireControl, kControlEditTextPasswordTag, &size);
    text.resize(static_cast<std::size_t>(size));
    GetControlData(control, kControlEntireControl, kControlEditTextPasswordTag, size, text.data(),
                   &size);
    return text;
}

// Types keys into a widget; a character beyond ASCII arrives as a key event with its text only,
// as an input method would send it.
inline void Keys(QWidget* widget, const QString& keys) {
    for (QChar ch : keys) {
        if (ch.unicode() < 0x80) {
            QTest::keyClick(widget, ch.toLatin1());
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

inline void Type(ControlRef field, const QString& keys) {
    SetKeyboardFocus(GetControlOwner(field), field, kControlEditTextPart);
    Keys(GetControlWidget(field), keys);
}

inline void Click(ControlRef control) {
    HandleControlClick(control, Point{}, 0, nullptr);
}

inline void PutClipboard(const std::string& text) {
    ScrapRef scrap = nullptr;
    ClearCurrentScrap();
    GetCurrentScrap(&scrap);
    PutScrapFlavor(scrap, kScrapFlavorTypeText, kScrapFlavorMaskNone,
                   static_cast<Size>(text.size()), text.data());
}

// The widget that takes a text box's mouse events, drops and menus.
inline QWidget* SurfaceOf(QWidget* widget) {
    auto* area = qobject_cast<QAbstractScrollArea*>(widget);
    return area ? area->viewport() : widget;
}

// Where a drop puts its text at the end of what a field holds.
inline QPoint EndOf(QWidget* widget) {
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        QTextCursor end = box->textCursor();
        end.movePosition(QTextCursor::End);
        return box->cursorRect(end).center();
    }
    return {widget->width() - 2, widget->height() / 2};
}

// Drags text over a field and drops it at a point of the field's surface.
inline void Drop(QWidget* field, const QString& text, QPoint at) {
    QWidget* surface = SurfaceOf(field);
    QMimeData mime;
    mime.setText(text);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(surface, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(surface, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(surface, &drop);
}

// One way in which text arrives in a field other than by typed keys.
struct Arrival {
    std::string name;
    std::function<void(QWidget* field, const QString& text)> bring;
};

// Every such way that works offscreen: each key the platform maps to paste, the context menu's
// Paste, a drop, a key that brings several characters, an input method's commit. (The middle
// button's selection needs a platform that has one.)
inline std::vector<Arrival> WaysTextArrives() {
    std::vector<Arrival> ways;
    for (const QKeySequence& binding : QKeySequence::keyBindings(QKeySequence::Paste)) {
        const QKeyCombination key = binding[0];
        ways.push_back({"paste key " + binding.toString().toStdString(),
                        [key](QWidget* field, const QString& text) {
                            PutClipboard(text.toStdString());
                            QTest::keyClick(field, key.key(), key.keyboardModifiers());
                        }});
    }
    ways.push_back({"context menu's Paste", [](QWidget* field, const QString& text) {
                        PutClipboard(text.toStdString());
                        QWidget* surface = SurfaceOf(field);
                        const QPoint at(4, 4);
                        QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                                surface->mapToGlobal(at));
                        QApplication::sendEvent(surface, &event);
                        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                        ASSERT_NE(menu, nullptr) << "no context menu";
                        for (QAction* action : menu->actions())
                            if (action->text().contains("Paste")) action->trigger();
                        menu->close();
                    }});
    ways.push_back(
        {"drop", [](QWidget* field, const QString& text) { Drop(field, text, EndOf(field)); }});
    ways.push_back({"key that brings several characters", [](QWidget* field, const QString& text) {
                        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
                        QApplication::sendEvent(field, &press);
                    }});
    ways.push_back({"input method", [](QWidget* field, const QString& text) {
                        QInputMethodEvent commit;
                        commit.setCommitString(text);
                        QApplication::sendEvent(field, &commit);
                    }});
    return ways;
}

// Whether the platform's input method would serve the field: what it asks the field.
inline bool TakesInputMethods(QWidget* field) {
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QApplication::sendEvent(field, &query);
    return query.value(Qt::ImEnabled).toBool();
}

// Public, so that tests can tabulate the field accessors as member pointers.
class JobRoutingTest : public testing::Test {
  public:
    static constexpr OSType kPanelSignature = FOUR_CHAR_CODE("JRte");

    void SetUp() override {
        std::string error;
        plugIn = qor::core::PlugIn::load(QOR_JOB_ROUTING_BUNDLE, &error);
        ASSERT_TRUE(plugIn) << error;
        const Rect content{0, 0, 260, 540};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &window),
                  noErr);
        ControlRef root = nullptr;
        GetRootControl(window, &root);
        const Rect printBounds{220, 440, 244, 520};
        CreatePushButtonControl(window, &printBounds, "Print", &printButton);
        SetWindowDefaultButton(window, printButton);
        // Away from the window's corner, so that the panel places its controls in the pane.
        const Rect paneBounds{12, 20, 198, 520};
        CreateUserPaneControl(window, &paneBounds, kControlSupportsEmbedding, &pane);
        EmbedControl(pane, root);
        ShowWindow(window);
        // What the print dialog does with a click the panel lets through: it prints.
        const EventTypeSpec hit{kEventClassControl, kEventControlHit};
        InstallControlEventHandler(printButton, &JobRoutingTest::countPrint, 1, &hit, &printed,
                                   nullptr);
        ASSERT_EQ(PMCreateSession(&session), kPMNoError);
        env.set("QOR_TEST_LPSTAT_LOG", std::nullopt);
        env.set("QOR_TEST_DEVICE_URI", std::nullopt);
        previousBeep = SetBeepSink([this](SInt16) { ++beeps; });
        previousAlert = SetAlertSink([this](const AlertRequest& request) {
            alerts.push_back(request);
            return kAlertStdAlertOKButton;
        });
    }

    void TearDown() override {
        close();
        PMRelease(session);
        DisposeWindow(window);
        SetBeepSink(std::move(previousBeep));
        SetAlertSink(std::move(previousAlert));
    }

    // The host's steps up to Initialize; the result is Initialize's.
    OSStatus open(const std::string& ppd, const std::string& queue = "office",
                  const std::string& deviceURI = "socket://printer.example:9100") {
        env.set("QOR_TEST_DEVICE_URI", deviceURI);
        EXPECT_EQ(PMSessionSetCurrentPrinter(session, queue, ppd, deviceURI), kPMNoError);
        host.emplace(QOR_JOB_ROUTING_BUNDLE, qor::pde::kJobRoutingPanel.factoryID);
        if (!host->loaded()) return kPDENoContextErr;
        context = host->context();
        return host->initialize(pane, session);
    }

    // The host's steps from Terminate on.
    void close() {
        host.reset();
        context = nullptr;
    }

    const PlugInIntfVTable& ops() const { return host->ops(); }

    // One of the accessors below, for tables of cases.
    using Field = ControlRef (JobRoutingTest::*)() const;

    ControlRef control(SInt16 templateID) const {
        return ControlWithID(window, kPanelSignature, templateID);
    }
    ControlRef radio(int position) const {
        return control(static_cast<SInt16>(jp::kFirstRadioID + position));
    }
    ControlRef group() const { return control(jp::kPrintToGroupID); }
    ControlRef userName() const { return control(jp::kUserNameFieldID); }
    ControlRef pin() const { return control(jp::kPINFieldID); }
    ControlRef recipient() const { return control(jp::kRecipientFieldID); }
    ControlRef phone() const { return control(jp::kPhoneFieldID); }
    ControlRef station() const { return control(jp::kStationFieldID); }
    ControlRef checkBox() const { return control(jp::kCoverSheetCheckBoxID); }
    ControlRef editButton() const { return control(jp::kEditCoverSheetButtonID); }

    PMTicketRef settings() const {
        PMTicketRef ticket = nullptr;
        GetTicketRef(session, kPDE_PMPrintSettingsRef, &ticket);
        return ticket;
    }
    qor::core::Dictionary& ppdDict() const {
        qor::core::Dictionary* dict = nullptr;
        PMTicketGetPPDDict(settings(), kPMTopLevel, kPMTopLevel, &dict);
        return *dict;
    }
    std::optional<std::string> item(std::string_view key) const {
        std::string value;
        if (PMTicketGetCFString(settings(), kPMTopLevel, kPMTopLevel, key, &value) != kPMNoError)
            return std::nullopt;
        return value;
    }
    void setItem(std::string_view key, std::string_view value) {
        PMTicketSetCFString(settings(), jr::kClientID, key, value, false);
    }
    OSStatus store() { return ops().Sync(context, session, false); }
    OSStatus restore() { return ops().Sync(context, session, true); }

    // The fields a user can see, by template number.
    std::vector<SInt16> visibleFields() const {
        std::vector<SInt16> shown;
        for (SInt16 id :
             {jp::kUserNameFieldID, jp::kPINFieldID, jp::kRecipientFieldID, jp::kPhoneFieldID,
              jp::kStationFieldID, jp::kCoverSheetCheckBoxID, jp::kEditCoverSheetButtonID})
            if (control(id) && IsControlVisible(control(id))) shown.push_back(id);
        return shown;
    }
    ControlRef focus() const {
        ControlRef focused = nullptr;
        GetKeyboardFocus(window, &focused);
        return focused;
    }
    // Turns the cover sheet on in fax mode, so that the editor can be opened.
    void chooseFaxWithCoverSheet() {
        Click(radio(jp::kPositionFax));
        Click(checkBox());
    }

    static OSStatus countPrint(EventHandlerCallRef, EventRef, void* count) {
        ++*static_cast<int*>(count);
        return noErr;
    }

    ScopedEnvironment env;
    std::shared_ptr<qor::core::PlugIn> plugIn;
    WindowRef window = nullptr;
    ControlRef pane = nullptr;
    ControlRef printButton = nullptr;
    PMPrintSession session = nullptr;
    std::optional<qor::test::PanelHost> host;
    PMPDEContext context = nullptr;
    int printed = 0;
    int beeps = 0;
    std::vector<AlertRequest> alerts;
    BeepSink previousBeep;
    AlertSink previousAlert;
};

}  // namespace jrtest
