// Controls on widgets: making and embedding them, values, titles, visibility, states, bounds.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <algorithm>
#include <cstring>

#include "Toolbox-private.h"
#include "ToolboxWidgets.h"

using qor::toolbox::ControlKind;

namespace qor::toolbox {

// The bytes are read as UTF-8, with the length passed explicitly, so an unterminated view or
// embedded NULs are handled.
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// toStdString gives UTF-8.
std::string fromQString(const QString& text) {
    return text.toStdString();
}

// The panels' texts break lines with carriage returns; Qt's documents with line feeds.
QString fromMacLines(std::string_view text) {
    QString result = toQString(text);
    // Pairs are replaced first so that each becomes one line feed and not two; e.g. "a\r\nb\rc"
    // gives "a\nb\nc".
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QChar('\r'), QChar('\n'));
    return result;
}

namespace {

// Every justification but teFlushRight and teCenter aligns left, and the vertical part is always
// top; callers that want only the horizontal part mask it.
Qt::Alignment alignmentFor(SInt16 justification) {
    switch (justification) {
        case teFlushRight:
            return Qt::AlignRight | Qt::AlignTop;
        case teCenter:
            return Qt::AlignHCenter | Qt::AlignTop;
        default:
            return Qt::AlignLeft | Qt::AlignTop;
    }
}

// syncWidget and the data calls cast the widget on this pairing of kind to class, so a kind's
// widget class must stay as made here. Panes and radio groups are plain container widgets.
QWidget* makeWidget(OpaqueControlRef* c) {
    switch (c->kind) {
        case ControlKind::RootPane:
        case ControlKind::UserPane:
        case ControlKind::RadioGroup:
            return new QWidget;
        case ControlKind::PushButton:
            return new QPushButton;
        case ControlKind::CheckBox:
            return new QCheckBox;
        case ControlKind::RadioButton: {
            auto* radio = new QRadioButton;
            // Exclusivity is the radio group's business, not Qt's.
            radio->setAutoExclusive(false);
            return radio;
        }
        case ControlKind::PopupButton: {
            // A frame that holds the title (drawn only with a title width) and the menu button.
            auto* frame = new QWidget;
            auto* row = new QHBoxLayout(frame);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            auto* label = new QLabel(frame);
            // The object names "title" and "menu" are how syncWidget and popupCombo find these
            // children again.
            label->setObjectName(QStringLiteral("title"));
            auto* combo = new QComboBox(frame);
            combo->setObjectName(QStringLiteral("menu"));
            // The Ignored policy lets the layout set the menu's width rather than its contents;
            // syncWidget changes it for variable-width popups.
            combo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            row->addWidget(label);
            // Stretch 1 on the menu and 0 on the trailing spacer; syncWidget swaps the stretches
            // at indices 1 and 2.
            row->addWidget(combo, 1);
            row->addStretch(0);
            return frame;
        }
        case ControlKind::StaticText: {
            auto* label = new QLabel;
            label->setWordWrap(true);
            return label;
        }
        case ControlKind::EditText:
            return new QLineEdit;
        case ControlKind::TextBox: {
            auto* box = new QPlainTextEdit;
            // A scroll bar would take width from the text and change where lines break.
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            // Tab moves the focus on instead of entering a tab character.
            box->setTabChangesFocus(true);
            return box;
        }
    }
    return new QWidget;
}

// Widgets switch input methods back on as their modes change, so the control's choice is put
// again after every change. Text they bring in goes through the filters (Events.cpp).
void syncInputMethods(OpaqueControlRef* c) {
    c->widget->setAttribute(Qt::WA_InputMethodEnabled, c->inputMethods);
}

QComboBox* popupCombo(OpaqueControlRef* c) {
    // Null when the widget is gone or has no child named "menu".
    return c->widget ? c->widget->findChild<QComboBox*>(QStringLiteral("menu")) : nullptr;
}

// A radio button belongs to a group only when its direct embedder is a radio group.
bool isRadioInGroup(const OpaqueControlRef* c) {
    return c->kind == ControlKind::RadioButton && c->parent &&
           c->parent->kind == ControlKind::RadioGroup;
}

// Only radio buttons, in embedding order; other children are skipped, so a radio's 1-based
// position in the group counts radios alone.
std::vector<OpaqueControlRef*> radiosOf(const OpaqueControlRef* group) {
    std::vector<OpaqueControlRef*> radios;
    for (auto* child : group->children)
        if (child->kind == ControlKind::RadioButton) radios.push_back(child);
    return radios;
}

// Declared ahead because regroup calls it.
void syncGroup(OpaqueControlRef* group);

// After buttons came or went: the range follows their number, the value the chosen one.
void regroup(OpaqueControlRef* group) {
    // E.g. three radios with the second chosen give maximum 3 and value 2; with none chosen the
    // value is 0. If several are on, the first wins and syncGroup switches off the rest.
    auto radios = radiosOf(group);
    group->maximum = static_cast<SInt32>(radios.size());
    const auto chosen =
        std::find_if(radios.begin(), radios.end(),
                     [](const OpaqueControlRef* radio) { return radio->value != 0; });
    group->value = chosen == radios.end() ? 0 : static_cast<SInt32>(chosen - radios.begin()) + 1;
    syncGroup(group);
}

// Every radio's value is rewritten from the group's 1-based value, so at most one stays on; a
// group value of 0 turns all of them off.
void syncGroup(OpaqueControlRef* group) {
    auto radios = radiosOf(group);
    for (std::size_t i = 0; i < radios.size(); ++i) {
        radios[i]->value = (static_cast<SInt32>(i) + 1 == group->value) ? 1 : 0;
        syncWidget(radios[i]);
    }
}

void syncVisibility(OpaqueControlRef* c) {
    // The root pane's widget is never shown or hidden here.
    if (c->widget && c->kind != ControlKind::RootPane) c->widget->setVisible(c->visible);
}

void syncEnabled(OpaqueControlRef* c) {
    // The widget is enabled only when the control is both enabled and active; Qt also disables the
    // children of a disabled widget.
    if (c->widget) c->widget->setEnabled(c->enabled && c->active);
}

// The control counts as its own ancestor, so isAncestor(c, c) is true.
bool isAncestor(const OpaqueControlRef* ancestor, const OpaqueControlRef* c) {
    for (auto* p = c; p; p = p->parent)
        if (p == ancestor) return true;
    return false;
}

// When the window's focus is c or anything embedded in it, the Qt focus is dropped and the window
// forgets its focus.
void clearFocusWithin(OpaqueControlRef* c) {
    auto* window = c->owner;
    if (window->focus && isAncestor(c, window->focus)) {
        if (window->focus->widget) window->focus->widget->clearFocus();
        window->focus = nullptr;
    }
}

// Children go first, last to first, each erasing itself from c->children, so the loop ends. Then
// the window's focus, default and cancel references and the parent's list drop c; dialog item
// slots become null rather than being erased, so other items keep their indices. The widget is
// deleted, c leaves the registry, and erasing the owning pointer frees c, so c must not be used
// after the last line.
void disposeTree(OpaqueControlRef* c) {
    while (!c->children.empty()) disposeTree(c->children.back());
    auto* window = c->owner;
    if (window->focus == c) window->focus = nullptr;
    if (window->defaultButton == c) window->defaultButton = nullptr;
    if (window->cancelButton == c) window->cancelButton = nullptr;
    if (c->parent) std::erase(c->parent->children, c);
    forgetMenuPopup(c);
    removeHandlersOf(c->target);
    if (window->dialog)
        std::replace(window->dialog->items.begin(), window->dialog->items.end(), c,
                     static_cast<OpaqueControlRef*>(nullptr));
    delete c->widget.data();
    registry().controls.erase(c);
    std::erase_if(window->controls, [c](const auto& owned) { return owned.get() == c; });
}

// The rule of the "all on the way up" queries: the control and every embedder up to the root.
template <typename Flag>
Boolean allTheWayUp(ControlRef control, Flag flag) {
    // A control that is not live gives false; otherwise one embedder without the flag is enough
    // for false.
    auto* c = liveControl(control);
    if (!c) return false;
    for (auto* p = c; p; p = p->parent)
        if (!flag(p)) return false;
    return true;
}

}  // namespace

OpaqueControlRef* makeControl(OpaqueWindowPtr* window, ControlKind kind, const Rect& bounds,
                              std::string_view title) {
    // The window owns the control through window->controls, and the registry records it alongside.
    // Toggles and push buttons get a maximum of 1; other kinds keep the defaults of the structure.
    auto owned = std::make_unique<OpaqueControlRef>();
    auto* c = owned.get();
    c->kind = kind;
    c->owner = window;
    c->bounds = bounds;
    c->title = std::string(title);
    c->target.control = c;
    switch (kind) {
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
        case ControlKind::PushButton:
            c->maximum = 1;
            break;
        default:
            break;
    }
    c->widget = makeWidget(c);
    // The widget carries a pointer back to its control, so code holding only the widget can find
    // it.
    c->widget->setProperty("qorControl", QVariant::fromValue(static_cast<void*>(c)));
    window->controls.push_back(std::move(owned));
    registry().controls.insert(c);
    // The root pane hangs on the window's widget; any other kind is embedded in the window's root
    // pane when there is one, and is otherwise left without a parent.
    if (kind == ControlKind::RootPane) {
        c->widget->setParent(window->widget.get());
    } else if (window->root) {
        c->parent = window->root;
        window->root->children.push_back(c);
        c->widget->setParent(window->root->widget);
    }
    // Content, geometry and visibility are put on the new widget before watchWidget.
    syncWidget(c);
    syncGeometry(c);
    syncVisibility(c);
    watchWidget(c);
    return c;
}

// Bounds are in window coordinates, while Qt places a widget relative to its parent, so the
// parent's top-left is subtracted: a parent at left 20, top 10 and a child with bounds 30, 15, 80,
// 35 give a widget at (10, 5) sized 50 by 20. Inverted bounds give zero size, and children follow
// through the recursion.
void syncGeometry(OpaqueControlRef* c) {
    if (!c->widget) return;
    const short originX = c->parent ? c->parent->bounds.left : 0;
    const short originY = c->parent ? c->parent->bounds.top : 0;
    const int width = std::max(0, c->bounds.right - c->bounds.left);
    const int height = std::max(0, c->bounds.bottom - c->bounds.top);
    c->widget->setGeometry(c->bounds.left - originX, c->bounds.top - originY, width, height);
    for (auto* child : c->children) syncGeometry(child);
}

// The static casts depend on the kind-to-class pairing of makeWidget.
void syncWidget(OpaqueControlRef* c) {
    QWidget* w = c->widget;
    if (!w) return;
    const QString title = toQString(c->title);
    switch (c->kind) {
        case ControlKind::PushButton:
            static_cast<QPushButton*>(w)->setText(title);
            break;
        case ControlKind::CheckBox: {
            auto* box = static_cast<QCheckBox*>(w);
            box->setText(title);
            // The box is tristate only when the maximum reaches the mixed value; the checked value
            // shows checked, the mixed value partly checked, and anything else unchecked.
            box->setTristate(c->maximum >= kControlCheckBoxMixedValue);
            box->setCheckState(c->value == kControlCheckBoxCheckedValue ? Qt::Checked
                               : c->value == kControlCheckBoxMixedValue ? Qt::PartiallyChecked
                                                                        : Qt::Unchecked);
            break;
        }
        case ControlKind::RadioButton: {
            auto* radio = static_cast<QRadioButton*>(w);
            radio->setText(title);
            radio->setChecked(c->value != 0);
            break;
        }
        case ControlKind::PopupButton: {
            auto* label = w->findChild<QLabel*>(QStringLiteral("title"));
            label->setText(title);
            // The title label shows only with a positive titleWidth, and is held at exactly that
            // width.
            label->setVisible(c->titleWidth > 0);
            label->setFixedWidth(std::max<int>(0, c->titleWidth));
            label->setAlignment((alignmentFor(c->justification) & Qt::AlignHorizontal_Mask) |
                                Qt::AlignVCenter);
            auto* combo = popupCombo(c);
            auto* row = static_cast<QHBoxLayout*>(w->layout());
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            // With a variable width the menu is sized to its contents and the trailing stretch
            // takes the rest; otherwise the menu ignores its size hint and its stretch fills the
            // row.
            combo->setSizePolicy(c->variableWidth ? QSizePolicy::Maximum : QSizePolicy::Ignored,
                                 QSizePolicy::Ignored);
            row->setStretch(1, c->variableWidth ? 0 : 1);
            row->setStretch(2, c->variableWidth ? 1 : 0);
            // The value is a 1-based menu item; 0 or an item past the end shows no current item,
            // e.g. value 3 with 2 items gives -1.
            const int index = c->value - 1;
            combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
            break;
        }
        case ControlKind::StaticText:
            static_cast<QLabel*>(w)->setAlignment(alignmentFor(c->justification));
            break;
        case ControlKind::EditText:
            static_cast<QLineEdit*>(w)->setEchoMode(c->password ? QLineEdit::Password
                                                                : QLineEdit::Normal);
            static_cast<QLineEdit*>(w)->setAlignment(alignmentFor(c->justification) &
                                                     Qt::AlignHorizontal_Mask);
            syncInputMethods(c);
            break;
        case ControlKind::TextBox:
            syncInputMethods(c);
            break;
        default:
            break;
    }
    // The enabled state is put again for every kind.
    syncEnabled(c);
}

// The value is clamped to minimum through max(minimum, maximum), so a maximum below the minimum
// collapses the range onto the minimum; e.g. minimum 0, maximum 1 and value 5 store 1.
void storeValue(OpaqueControlRef* c, SInt32 value) {
    c->value = std::clamp(value, c->minimum, std::max(c->minimum, c->maximum));
    if (c->kind == ControlKind::RadioGroup) {
        syncGroup(c);
    } else if (isRadioInGroup(c)) {
        auto radios = radiosOf(c->parent);
        const auto position =
            static_cast<SInt32>(std::find(radios.begin(), radios.end(), c) - radios.begin()) + 1;
        // A radio turned on becomes its group's choice; one turned off clears the group only if it
        // was the choice. syncGroup then rewrites every radio, turning the others off.
        if (c->value != 0)
            c->parent->value = position;
        else if (c->parent->value == position)
            c->parent->value = 0;
        syncGroup(c->parent);
    }
    syncWidget(c);
}

}  // namespace qor::toolbox

using namespace qor::toolbox;

// Null for a control that is not live or whose widget is gone.
QWidget* GetControlWidget(ControlRef control) {
    auto* c = liveControl(control);
    return c ? c->widget.data() : nullptr;
}

// An unknown procID returns null before anything is made. The value is stored after the range, so
// it is clamped into minimum and maximum; this range replaces the one makeControl set.
ControlRef NewControl(WindowRef owner, const Rect* bounds, std::string_view title, Boolean visible,
                      SInt16 value, SInt16 minimum, SInt16 maximum, SInt16 procID, SRefCon refCon) {
    auto* window = liveWindow(owner);
    if (!window || !bounds) return nullptr;
    ControlKind kind = ControlKind::PushButton;
    switch (procID) {
        case checkBoxProc:
        case checkBoxAutoToggleProc:
            kind = ControlKind::CheckBox;
            break;
        case radioButProc:
            kind = ControlKind::RadioButton;
            break;
        case pushButProc:
            break;
        default:
            return nullptr;
    }
    auto* c = makeControl(window, kind, *bounds, title);
    // Only checkBoxAutoToggleProc toggles by itself.
    c->autoToggle = procID == checkBoxAutoToggleProc;
    c->refCon = refCon;
    c->minimum = minimum;
    c->maximum = maximum;
    storeValue(c, value);
    c->visible = visible;
    syncVisibility(c);
    return c;
}

// The root pane is never disposed here. The parent is saved first because disposeTree frees c; a
// group that lost a button then recounts and finds its choice again.
void DisposeControl(ControlRef control) {
    auto* c = liveControl(control);
    if (!c || c->kind == ControlKind::RootPane) return;
    auto* parent = c->parent;
    disposeTree(c);
    if (parent && parent->kind == ControlKind::RadioGroup) regroup(parent);
}

namespace {

// The shared tail of the Create…Control functions.
OSStatus create(WindowRef window, const Rect* bounds, ControlKind kind, std::string_view title,
                ControlRef* outControl, OpaqueControlRef** made = nullptr) {
    // The out pointer is nulled before the window check, so after the pointer test every failure
    // leaves it null.
    if (!outControl || !bounds) return paramErr;
    *outControl = nullptr;
    auto* w = liveWindow(window);
    if (!w) return errInvalidWindowRef;
    auto* c = makeControl(w, kind, *bounds, title);
    *outControl = c;
    if (made) *made = c;
    return noErr;
}

}  // namespace

OSStatus CreateUserPaneControl(WindowRef window, const Rect* bounds, UInt32,
                               ControlRef* outControl) {
    // The features argument is ignored.
    return create(window, bounds, ControlKind::UserPane, {}, outControl);
}

OSStatus CreatePushButtonControl(WindowRef window, const Rect* bounds, std::string_view title,
                                 ControlRef* outControl) {
    return create(window, bounds, ControlKind::PushButton, title, outControl);
}

namespace {

OSStatus createToggle(WindowRef window, const Rect* bounds, ControlKind kind,
                      std::string_view title, SInt32 initialValue, Boolean autoToggle,
                      ControlRef* outControl) {
    OpaqueControlRef* c = nullptr;
    OSStatus status = create(window, bounds, kind, title, outControl, &c);
    if (status != noErr) return status;
    c->autoToggle = autoToggle;
    // The value is clamped into the range makeControl set for the kind.
    storeValue(c, initialValue);
    return noErr;
}

}  // namespace

OSStatus CreateCheckBoxControl(WindowRef window, const Rect* bounds, std::string_view title,
                               SInt32 initialValue, Boolean autoToggle, ControlRef* outControl) {
    return createToggle(window, bounds, ControlKind::CheckBox, title, initialValue, autoToggle,
                        outControl);
}

OSStatus CreateRadioButtonControl(WindowRef window, const Rect* bounds, std::string_view title,
                                  SInt32 initialValue, Boolean autoToggle, ControlRef* outControl) {
    return createToggle(window, bounds, ControlKind::RadioButton, title, initialValue, autoToggle,
                        outControl);
}

OSStatus CreateRadioGroupControl(WindowRef window, const Rect* bounds, ControlRef* outControl) {
    return create(window, bounds, ControlKind::RadioGroup, {}, outControl);
}

OSStatus CreatePopupButtonControl(WindowRef window, const Rect* bounds, std::string_view title,
                                  MenuID, Boolean variableWidth, SInt16 titleWidth,
                                  SInt16 titleJustification, UInt32, ControlRef* outControl) {
    // Menu ids name menu resources; menus here are only ever attached with
    // SetControlPopupMenuHandle, so the id asks for nothing.
    OpaqueControlRef* c = nullptr;
    OSStatus status = create(window, bounds, ControlKind::PopupButton, title, outControl, &c);
    if (status != noErr) return status;
    // These are set after makeControl has synced the widget, so syncWidget runs again below.
    c->titleWidth = titleWidth;
    c->variableWidth = variableWidth;
    c->justification = titleJustification;
    syncWidget(c);
    return noErr;
}

OSStatus CreateStaticTextControl(WindowRef window, const Rect* bounds, std::string_view text,
                                 const ControlFontStyleRec* style, ControlRef* outControl) {
    OpaqueControlRef* c = nullptr;
    OSStatus status = create(window, bounds, ControlKind::StaticText, text, outControl, &c);
    if (status != noErr) return status;
    applyStyle(c, style);
    // A static text's title and its shown text are the same string.
    putText(c, text);
    syncWidget(c);
    return noErr;
}

OSStatus CreateEditUnicodeTextControl(WindowRef window, const Rect* bounds, std::string_view text,
                                      Boolean isPassword, const ControlFontStyleRec* style,
                                      ControlRef* outControl) {
    OpaqueControlRef* c = nullptr;
    // Edit fields get an empty title; their text lives only in the widget.
    OSStatus status = create(window, bounds, ControlKind::EditText, {}, outControl, &c);
    if (status != noErr) return status;
    c->password = isPassword;
    applyStyle(c, style);
    putText(c, text);
    syncWidget(c);
    return noErr;
}

OSStatus CreateMultilineEditTextControl(WindowRef window, const Rect* bounds, std::string_view text,
                                        const ControlFontStyleRec* style, ControlRef* outControl) {
    OpaqueControlRef* c = nullptr;
    OSStatus status = create(window, bounds, ControlKind::TextBox, {}, outControl, &c);
    if (status != noErr) return status;
    applyStyle(c, style);
    putText(c, text);
    return noErr;
}

void SetControl32BitValue(ControlRef control, SInt32 value) {
    // Controls that are not live are ignored.
    if (auto* c = liveControl(control)) storeValue(c, value);
}

namespace {

// Either end of the range; the value is clamped into the new range.
void setRangeEnd(ControlRef control, SInt32 OpaqueControlRef::*end, SInt32 limit) {
    // The pointer to member picks which end is set, and the value is clamped again; e.g. lowering
    // the maximum from 10 to 3 with value 7 stores 3.
    if (auto* c = liveControl(control)) {
        c->*end = limit;
        storeValue(c, c->value);
    }
}

SInt32 field(ControlRef control, SInt32 OpaqueControlRef::*member) {
    auto* c = liveControl(control);
    // A control that is not live reads as 0.
    return c ? c->*member : 0;
}

}  // namespace

SInt32 GetControl32BitValue(ControlRef control) {
    return field(control, &OpaqueControlRef::value);
}

void SetControl32BitMinimum(ControlRef control, SInt32 minimum) {
    setRangeEnd(control, &OpaqueControlRef::minimum, minimum);
}

SInt32 GetControl32BitMinimum(ControlRef control) {
    return field(control, &OpaqueControlRef::minimum);
}

void SetControl32BitMaximum(ControlRef control, SInt32 maximum) {
    setRangeEnd(control, &OpaqueControlRef::maximum, maximum);
}

SInt32 GetControl32BitMaximum(ControlRef control) {
    return field(control, &OpaqueControlRef::maximum);
}

OSStatus SetControlTitleWithCFString(ControlRef control, std::string_view title) {
    auto* c = liveControl(control);
    if (!c) return errUnknownControl;
    c->title = std::string(title);
    // Only static text shows its title as its text; buttons and popups show it through syncWidget,
    // and edit fields do not show it.
    if (c->kind == ControlKind::StaticText) putText(c, title);
    syncWidget(c);
    return noErr;
}

OSStatus CopyControlTitleAsCFString(ControlRef control, std::string* outTitle) {
    auto* c = liveControl(control);
    if (!c) return errUnknownControl;
    if (!outTitle) return paramErr;
    *outTitle = c->title;
    return noErr;
}

void SetControlReference(ControlRef control, SRefCon data) {
    if (auto* c = liveControl(control)) c->refCon = data;
}

SRefCon GetControlReference(ControlRef control) {
    auto* c = liveControl(control);
    return c ? c->refCon : 0;
}

OSStatus SetControlID(ControlRef control, const ControlID* id) {
    auto* c = liveControl(control);
    if (!c) return errUnknownControl;
    if (!id) return paramErr;
    c->id = *id;
    return noErr;
}

OSStatus GetControlID(ControlRef control, ControlID* outId) {
    auto* c = liveControl(control);
    if (!c) return errUnknownControl;
    if (!outId) return paramErr;
    *outId = c->id;
    return noErr;
}

OSStatus GetControlByID(WindowRef window, const ControlID* id, ControlRef* outControl) {
    auto* w = liveWindow(window);
    if (!w) return errInvalidWindowRef;
    if (!id || !outControl) return paramErr;
    *outControl = nullptr;
    // The window's controls are searched in creation order, and the first match wins when IDs
    // repeat.
    for (const auto& c : w->controls) {
        if (c->id.signature == id->signature && c->id.id == id->id) {
            *outControl = c.get();
            return noErr;
        }
    }
    return errUnknownControl;
}

WindowRef GetControlOwner(ControlRef control) {
    auto* c = liveControl(control);
    return c ? c->owner : nullptr;
}

OSStatus EmbedControl(ControlRef control, ControlRef container) {
    auto* c = liveControl(control);
    auto* into = liveControl(container);
    if (!c || !into) return errUnknownControl;
    if (c->kind == ControlKind::RootPane) return errCantEmbedRoot;
    // This is true when into is c itself or is embedded in c, either of which would make a cycle.
    if (isAncestor(c, into)) return errCantEmbedIntoSelf;
    if (c->owner != into->owner) return paramErr;
    switch (into->kind) {
        case ControlKind::RootPane:
        case ControlKind::UserPane:
        case ControlKind::RadioGroup:
            break;
        default:
            return errControlIsNotEmbedder;
    }
    auto* from = c->parent;
    if (from) std::erase(from->children, c);
    c->parent = into;
    into->children.push_back(c);
    // Bounds stay in window coordinates, so syncGeometry recomputes the widget's offset within its
    // new parent; visibility is put again because Qt hides a widget whose parent changes.
    c->widget->setParent(into->widget);
    syncGeometry(c);
    syncVisibility(c);
    // The group the control left recounts and finds its choice again.
    if (from && from->kind == ControlKind::RadioGroup) regroup(from);
    if (into->kind == ControlKind::RadioGroup && c->kind == ControlKind::RadioButton) {
        // A chosen button that joins the group becomes the group's choice.
        into->maximum = static_cast<SInt32>(radiosOf(into).size());
        // A chosen button becomes the group's choice through storeValue, switching off the one
        // chosen before; an unchosen one is simply brought in line with the group.
        if (c->value != 0)
            storeValue(c, c->value);
        else
            syncGroup(into);
    }
    return noErr;
}

OSStatus GetSuperControl(ControlRef control, ControlRef* outParent) {
    auto* c = liveControl(control);
    if (!c) return errUnknownControl;
    if (!outParent) return paramErr;
    *outParent = c->parent;
    // The root pane has no embedder, so it gives a null parent and errUnknownControl.
    return c->parent ? noErr : errUnknownControl;
}

OSStatus CountSubControls(ControlRef control, UInt16* outNumChildren) {
    auto* c = liveControl(control);
    if (!c) return errUnknownControl;
    if (!outNumChildren) return paramErr;
    *outNumChildren = static_cast<UInt16>(c->children.size());
    return noErr;
}

OSStatus GetIndexedSubControl(ControlRef control, UInt16 index, ControlRef* outSubControl) {
    auto* c = liveControl(control);
    if (!c) return errUnknownControl;
    // The index is 1-based; 0 or one past the count is paramErr.
    if (!outSubControl || index < 1 || index > c->children.size()) return paramErr;
    *outSubControl = c->children[index - 1];
    return noErr;
}

OSStatus SetControlVisibility(ControlRef control, Boolean visible, Boolean draw) {
    auto* c = liveControl(control);
    if (!c) return errUnknownControl;
    c->visible = visible;
    // Hiding also takes the focus from c or anything embedded in it.
    if (!visible) clearFocusWithin(c);
    syncVisibility(c);
    // Only a widget Qt actually shows is redrawn.
    if (draw && c->widget && c->widget->isVisible()) c->widget->update();
    return noErr;
}

void ShowControl(ControlRef control) {
    SetControlVisibility(control, true, true);
}
void HideControl(ControlRef control) {
    SetControlVisibility(control, false, true);
}

Boolean IsControlVisible(ControlRef control) {
    // Visible only when the control and every embedder are; IsControlLatentlyVisible looks at the
    // control's own flag alone.
    return allTheWayUp(control, [](const OpaqueControlRef* c) { return c->visible; });
}

Boolean IsControlLatentlyVisible(ControlRef control) {
    auto* c = liveControl(control);
    return c && c->visible;
}

namespace {

OSStatus setFlag(ControlRef control, bool OpaqueControlRef::*flag, bool on) {
    auto* c = liveControl(control);
    if (!c) return errUnknownControl;
    c->*flag = on;
    // Only this control's widget is synced; embedded widgets follow through Qt's own disabling of
    // children.
    syncEnabled(c);
    return noErr;
}

}  // namespace

OSStatus EnableControl(ControlRef control) {
    return setFlag(control, &OpaqueControlRef::enabled, true);
}
OSStatus DisableControl(ControlRef control) {
    return setFlag(control, &OpaqueControlRef::enabled, false);
}
OSStatus ActivateControl(ControlRef control) {
    return setFlag(control, &OpaqueControlRef::active, true);
}
OSStatus DeactivateControl(ControlRef control) {
    return setFlag(control, &OpaqueControlRef::active, false);
}

Boolean IsControlEnabled(ControlRef control) {
    return allTheWayUp(control, [](const OpaqueControlRef* c) { return c->enabled; });
}

Boolean IsControlActive(ControlRef control) {
    return allTheWayUp(control, [](const OpaqueControlRef* c) { return c->active; });
}

Rect* GetControlBounds(ControlRef control, Rect* outBounds) {
    auto* c = liveControl(control);
    // A null outBounds returns null, and a control that is not live gives an empty rectangle.
    if (!outBounds) return nullptr;
    *outBounds = c ? c->bounds : Rect{};
    return outBounds;
}

void SetControlBounds(ControlRef control, const Rect* bounds) {
    auto* c = liveControl(control);
    // The root pane's bounds are never changed here.
    if (!c || !bounds || c->kind == ControlKind::RootPane) return;
    c->bounds = *bounds;
    syncGeometry(c);
}

namespace {

// The control and everything embedded in it shift together, since all bounds are in window
// coordinates; children then keep their place within their parent.
void offsetTree(OpaqueControlRef* c, short dh, short dv) {
    c->bounds.left = static_cast<short>(c->bounds.left + dh);
    c->bounds.right = static_cast<short>(c->bounds.right + dh);
    c->bounds.top = static_cast<short>(c->bounds.top + dv);
    c->bounds.bottom = static_cast<short>(c->bounds.bottom + dv);
    for (auto* child : c->children) offsetTree(child, dh, dv);
}

}  // namespace

void MoveControl(ControlRef control, SInt16 h, SInt16 v) {
    auto* c = liveControl(control);
    if (!c || c->kind == ControlKind::RootPane) return;
    // The shift moves the top-left to (h, v); e.g. left 30 and h 50 give dh 20.
    offsetTree(c, static_cast<short>(h - c->bounds.left), static_cast<short>(v - c->bounds.top));
    syncGeometry(c);
}

void SizeControl(ControlRef control, SInt16 width, SInt16 height) {
    auto* c = liveControl(control);
    if (!c) return;
    Rect bounds = c->bounds;
    bounds.right = static_cast<short>(bounds.left + width);
    bounds.bottom = static_cast<short>(bounds.top + height);
    // The top-left stays and only the right and bottom change; SetControlBounds still refuses the
    // root pane.
    SetControlBounds(control, &bounds);
}

void Draw1Control(ControlRef control) {
    // update only schedules a repaint of the widget.
    if (auto* c = liveControl(control); c && c->widget) c->widget->update();
}
