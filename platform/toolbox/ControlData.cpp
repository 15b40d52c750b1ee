// Texts, selections, key filters and the other tagged data of controls.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <cstring>

#include "Toolbox-private.h"

using qor::toolbox::ControlKind;

namespace qor::toolbox {

namespace {

// Qt's line feeds become carriage returns before the UTF-8 conversion, the reverse of
// fromMacLines; a text box's text is read back through this.
std::string toMacLines(QString text) {
    text.replace(QChar('\n'), QChar('\r'));
    return fromQString(text);
}

// Only edit fields, text boxes and static texts carry a text; the text calls refuse every other
// kind with errDataNotSupported.
bool takesText(const OpaqueControlRef* c) {
    return c->kind == ControlKind::EditText || c->kind == ControlKind::TextBox ||
           c->kind == ControlKind::StaticText;
}

// Text as the control shows it; the clear text of a password field when clear is set.
std::string shownText(OpaqueControlRef* c, bool clear) {
    // A line edit's displayText is what it shows, which in password echo mode is the mask
    // characters; text() is the real text, returned only when clear is set.
    if (auto* line = qobject_cast<QLineEdit*>(c->widget.data()))
        return fromQString(clear ? line->text() : line->displayText());
    if (auto* box = qobject_cast<QPlainTextEdit*>(c->widget.data()))
        return toMacLines(box->toPlainText());
    // Widgets of any other class yield the empty string.
    if (auto* label = qobject_cast<QLabel*>(c->widget.data())) return fromQString(label->text());
    return {};
}

// The full size is reported whether or not it fits, and at most bufferSize bytes are copied, so a
// caller can pass a null buffer or a zero size to learn the size first; e.g. a 10-byte text into a
// 4-byte buffer copies 4 bytes and sets actualSize to 10. No terminator is added, and truncation
// still returns noErr.
OSStatus copyOut(const void* source, Size size, Size bufferSize, void* buffer, Size* actualSize) {
    if (actualSize) *actualSize = size;
    if (buffer && bufferSize > 0) std::memcpy(buffer, source, std::min(size, bufferSize));
    return noErr;
}

}  // namespace

// Only the justification of the record is used, and only when its flags carry kControlUseJustMask;
// a null style changes nothing. The widget is not touched here, so callers follow with syncWidget.
void applyStyle(OpaqueControlRef* c, const ControlFontStyleRec* style) {
    if (style && (style->flags & kControlUseJustMask)) c->justification = style->just;
}

// puttingText is raised only while the widget's text is being replaced, so anything that reads it
// during that time can tell this put from an edit. Text boxes get carriage returns turned into
// line feeds; line edits and labels take the text as it is.
void putText(OpaqueControlRef* c, std::string_view text) {
    c->puttingText = true;
    if (auto* line = qobject_cast<QLineEdit*>(c->widget.data()))
        line->setText(toQString(text));
    else if (auto* box = qobject_cast<QPlainTextEdit*>(c->widget.data()))
        box->setPlainText(fromMacLines(text));
    else if (auto* label = qobject_cast<QLabel*>(c->widget.data()))
        label->setText(toQString(text));
    c->puttingText = false;
}

}  // namespace qor::toolbox

using namespace qor::toolbox;

// A control that is not live gives errUnknownControl, and a kind without text gives
// errDataNotSupported.
OSStatus SetControlText(ControlRef control, std::string_view text) {
    auto* c = liveControl(control);
    if (!c) return errUnknownControl;
    if (!takesText(c)) return errDataNotSupported;
    putText(c, text);
    return noErr;
}

// This is the shown text, so a password field yields its mask characters; its clear text comes
// only from GetControlData with kControlEditTextPasswordTag.
OSStatus CopyControlText(ControlRef control, std::string* outText) {
    auto* c = liveControl(control);
    if (!c) return errUnknownControl;
    if (!outText) return paramErr;
    if (!takesText(c)) return errDataNotSupported;
    *outText = shownText(c, false);
    return noErr;
}

namespace {

// Selections count bytes of the UTF-8 text, as the texts and their lengths do.
SInt16 byteOffsetOf(const QString& text, int position) {
    // The UTF-8 length of the first position UTF-16 units, capped at 32767 to fit SInt16; e.g. in
    // "aéb" position 2 covers "aé", which is 3 bytes.
    return static_cast<SInt16>(std::min<qsizetype>(text.left(position).toUtf8().size(), 32767));
}

// The character position at a byte offset; an offset inside a character goes back to its start.
int positionOf(const QString& text, int byteOffset) {
    // Whole characters are walked, a surrogate pair counting as one, and the walk stops before the
    // first character whose bytes would pass the offset. In "aéb" (1, 2 and 1 bytes) offset 2
    // falls inside "é" and gives position 1, offset 3 gives 2, and any offset past the end gives
    // text.size(). A negative offset stops at once and gives 0.
    int bytes = 0;
    int position = 0;
    while (position < text.size()) {
        const int units = text.at(position).isHighSurrogate() ? 2 : 1;
        const int width = static_cast<int>(text.mid(position, units).toUtf8().size());
        if (bytes + width > byteOffset) break;
        bytes += width;
        position += units;
    }
    return position;
}

OSStatus getSelection(OpaqueControlRef* c, ControlEditTextSelectionRec* selection) {
    int start = 0;
    int end = 0;
    QString text;
    // Without a selection both ends are the cursor position.
    if (auto* line = qobject_cast<QLineEdit*>(c->widget.data())) {
        text = line->text();
        start = end = line->cursorPosition();
        if (line->hasSelectedText()) {
            start = line->selectionStart();
            end = line->selectionEnd();
        }
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(c->widget.data())) {
        text = box->toPlainText();
        // A text cursor with nothing selected reports its position as both ends.
        start = box->textCursor().selectionStart();
        end = box->textCursor().selectionEnd();
    } else {
        // Other widget classes leave the record untouched.
        return errDataNotSupported;
    }
    // The ends are positions in UTF-16 units here and are turned into byte offsets.
    selection->selStart = byteOffsetOf(text, start);
    selection->selEnd = byteOffsetOf(text, end);
    return noErr;
}

OSStatus setSelection(OpaqueControlRef* c, SInt16 start, SInt16 end) {
    if (auto* line = qobject_cast<QLineEdit*>(c->widget.data())) {
        // A negative start counts as 0, and an end before the start collapses onto it, so the
        // range never runs backwards; e.g. start 5 and end 2 give an empty selection at the
        // start's position.
        const int from = positionOf(line->text(), std::max<int>(start, 0));
        const int to = std::max(from, positionOf(line->text(), end));
        line->setSelection(from, to - from);
        // An empty range places the cursor at from rather than leaving a selection.
        if (to == from) line->setCursorPosition(from);
        return noErr;
    }
    if (auto* box = qobject_cast<QPlainTextEdit*>(c->widget.data())) {
        const QString text = box->toPlainText();
        const int from = positionOf(text, std::max<int>(start, 0));
        const int to = std::max(from, positionOf(text, end));
        // The anchor goes to from and the position to to, so the cursor ends at the selection's
        // end.
        QTextCursor cursor = box->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        box->setTextCursor(cursor);
        return noErr;
    }
    return errDataNotSupported;
}

}  // namespace

// The part code is ignored. Null data or a negative size is paramErr before any tag is looked at;
// a tag that does not suit the control's kind falls through every test to errDataNotSupported.
OSStatus SetControlData(ControlRef control, ControlPartCode, ResType tag, Size size,
                        const void* data) {
    auto* c = liveControl(control);
    if (!c) return errUnknownControl;
    if (!data || size < 0) return paramErr;
    // Static text takes the text tags but not the selection, key-filter or script-behaviour tags.
    const bool editable = c->kind == ControlKind::EditText || c->kind == ControlKind::TextBox;
    // Both text tags put the same text; the password tag does not switch the field into password
    // mode.
    if ((tag == kControlEditTextTextTag || tag == kControlEditTextPasswordTag) && takesText(c)) {
        putText(c, std::string_view(static_cast<const char*>(data), static_cast<size_t>(size)));
        return noErr;
    }
    if (tag == kControlEditTextSelectionTag && editable) {
        // Fixed-size records must match their size exactly, or the call gives paramErr.
        if (size != sizeof(ControlEditTextSelectionRec)) return paramErr;
        const auto* selection = static_cast<const ControlEditTextSelectionRec*>(data);
        return setSelection(c, selection->selStart, selection->selEnd);
    }
    if (tag == kControlEditTextKeyFilterTag && editable) {
        if (size != sizeof(ControlKeyFilterUPP)) return paramErr;
        // The filter is copied bytewise, so the caller's buffer need not be aligned for the
        // pointer type.
        std::memcpy(&c->keyFilter, data, sizeof(ControlKeyFilterUPP));
        return noErr;
    }
    if (tag == kControlEditTextKeyScriptBehaviorTag && editable) {
        if (size != sizeof(ControlKeyScriptBehavior)) return paramErr;
        ControlKeyScriptBehavior behavior = 0;
        std::memcpy(&behavior, data, sizeof behavior);
        // Every behaviour but RequiresRoman turns input methods on; syncWidget then puts the
        // attribute on the widget.
        c->inputMethods = behavior != kControlKeyScriptBehaviorRequiresRoman;
        syncWidget(c);
        return noErr;
    }
    if ((tag == kControlPushButtonDefaultTag || tag == kControlPushButtonCancelTag) &&
        c->kind == ControlKind::PushButton) {
        if (size != sizeof(Boolean)) return paramErr;
        const bool on = *static_cast<const Boolean*>(data) != 0;
        if (tag == kControlPushButtonDefaultTag) {
            // Setting true makes c the window's default button. Setting false clears the window's
            // default only when c holds it, so switching off a button that is not the default
            // leaves the other one alone and returns noErr.
            if (on) return SetWindowDefaultButton(c->owner, c);
            if (c->owner->defaultButton == c) return SetWindowDefaultButton(c->owner, nullptr);
        } else {
            if (on) return SetWindowCancelButton(c->owner, c);
            if (c->owner->cancelButton == c) return SetWindowCancelButton(c->owner, nullptr);
        }
        return noErr;
    }
    // The font style is taken for any kind, though only its justification is used.
    if (tag == kControlFontStyleTag) {
        if (size != sizeof(ControlFontStyleRec)) return paramErr;
        applyStyle(c, static_cast<const ControlFontStyleRec*>(data));
        syncWidget(c);
        return noErr;
    }
    return errDataNotSupported;
}

OSStatus GetControlData(ControlRef control, ControlPartCode, ResType tag, Size bufferSize,
                        void* buffer, Size* actualSize) {
    auto* c = liveControl(control);
    if (!c) return errUnknownControl;
    // A null buffer is allowed, which is how a size is asked for.
    if (bufferSize < 0) return paramErr;
    const bool editable = c->kind == ControlKind::EditText || c->kind == ControlKind::TextBox;
    if ((tag == kControlEditTextTextTag || tag == kControlEditTextPasswordTag) && takesText(c)) {
        // The password tag returns the clear text, the text tag the shown, possibly masked, one.
        const std::string text = shownText(c, tag == kControlEditTextPasswordTag);
        return copyOut(text.data(), static_cast<Size>(text.size()), bufferSize, buffer, actualSize);
    }
    if (tag == kControlEditTextSelectionTag && editable) {
        ControlEditTextSelectionRec selection;
        getSelection(c, &selection);
        return copyOut(&selection, sizeof selection, bufferSize, buffer, actualSize);
    }
    if (tag == kControlEditTextKeyFilterTag && editable)
        return copyOut(&c->keyFilter, sizeof c->keyFilter, bufferSize, buffer, actualSize);
    if (tag == kControlEditTextKeyScriptBehaviorTag && editable) {
        // Whatever behaviour was set, it reads back as AllowAnyScript while input methods are on.
        const ControlKeyScriptBehavior behavior = c->inputMethods
                                                      ? kControlKeyScriptBehaviorAllowAnyScript
                                                      : kControlKeyScriptBehaviorRequiresRoman;
        return copyOut(&behavior, sizeof behavior, bufferSize, buffer, actualSize);
    }
    if (tag == kControlPushButtonDefaultTag && c->kind == ControlKind::PushButton) {
        // The answer comes from the window's current default button, not from a flag kept on the
        // control.
        const Boolean on = c->owner->defaultButton == c;
        return copyOut(&on, sizeof on, bufferSize, buffer, actualSize);
    }
    if (tag == kControlPushButtonCancelTag && c->kind == ControlKind::PushButton) {
        const Boolean on = c->owner->cancelButton == c;
        return copyOut(&on, sizeof on, bufferSize, buffer, actualSize);
    }
    return errDataNotSupported;
}

// No buffer is passed, so copyOut only reports the size; for the text tags that is the byte count
// of the current text, with no terminator.
OSStatus GetControlDataSize(ControlRef control, ControlPartCode part, ResType tag,
                            Size* outMaxSize) {
    if (!outMaxSize) return paramErr;
    return GetControlData(control, part, tag, 0, nullptr, outMaxSize);
}
