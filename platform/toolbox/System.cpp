// The beep, the clipboard, and the line layout of text boxes.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <cstring>

#include "Toolbox-private.h"

using qor::toolbox::ControlKind;

// An empty type whose only purpose is the address of its one instance, which serves as the scrap
// handle.
struct OpaqueScrapRef {};

namespace {

// The only scrap handle. GetCurrentScrap gives it out, and every other scrap call answers paramErr
// for any other pointer.
OpaqueScrapRef theScrap;

// Flavors other than text travel under a private type of their own.
QString mimeTypeFor(ScrapFlavorType flavor) {
    // The flavor is written as eight zero-padded lowercase hex digits; for example, flavor 0x12
    // gives the suffix "00000012".
    return QStringLiteral("application/x-qor-scrap-%1").arg(flavor, 8, 16, QChar('0'));
}

std::optional<QString> scrapText() {
    // While arrivingText is set, that text takes the place of the clipboard's text. A filter that
    // reads the scrap during a paste therefore sees the text that is arriving.
    if (const auto& arriving = qor::toolbox::registry().arrivingText)
        return qor::toolbox::toQString(*arriving);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text();
}

std::optional<QByteArray> flavorBytes(ScrapFlavorType flavor) {
    if (flavor == kScrapFlavorTypeText || flavor == kScrapFlavorTypeUnicode) {
        const auto found = scrapText();
        if (!found) return std::nullopt;
        const QString& text = *found;
        // 'TEXT' comes out as UTF-8. 'utxt' comes out as the raw UTF-16 units, two bytes each with
        // no terminator, so "hé" gives 4 bytes.
        if (flavor == kScrapFlavorTypeText) return text.toUtf8();
        return QByteArray(reinterpret_cast<const char*>(text.utf16()),
                          static_cast<qsizetype>(text.size() * sizeof(char16_t)));
    }
    // Other flavors are found only under the private MIME type that PutScrapFlavor writes.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(mimeTypeFor(flavor))) return std::nullopt;
    return data->data(mimeTypeFor(flavor));
}

// start and length are QChar offsets into the whole text, with paragraphs joined by '\n'.
// endsParagraph is true when a '\n' followed the line.
struct LineSpan {
    int start = 0;
    int length = 0;
    bool endsParagraph = false;
};

// Lines as the box's document lays them out: its font, its wrap mode, and the width its
// viewport leaves after the document margins.
std::vector<LineSpan> layOut(QPlainTextEdit* box, const QString& text) {
    const qreal margin = box->document()->documentMargin();
    // The width is kept at least 1, so the layout never gets a zero or negative width.
    const qreal width = std::max<qreal>(1, box->contentsRect().width() - 2 * margin);
    QTextOption option = box->document()->defaultTextOption();
    option.setWrapMode(box->wordWrapMode());
    std::vector<LineSpan> lines;
    int paragraphStart = 0;
    // Splitting gives one more piece than there are '\n', so a trailing newline adds an empty last
    // paragraph.
    const auto paragraphs = text.split(QChar('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs[p];
        QTextLayout layout(paragraph, box->document()->defaultFont());
        layout.setTextOption(option);
        layout.beginLayout();
        const std::size_t first = lines.size();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines.push_back({paragraphStart + line.textStart(), line.textLength(), false});
        }
        layout.endLayout();
        // If the layout made no line, an empty span at the paragraph start is added, so every
        // paragraph still counts as a line.
        if (lines.size() == first) lines.push_back({paragraphStart, 0, false});
        // Example: "ab\n" gives the spans {0,2,true} and {3,0,false}.
        lines.back().endsParagraph = p + 1 < paragraphs.size();
        // The +1 steps over the '\n' that split removed.
        paragraphStart += static_cast<int>(paragraph.size()) + 1;
    }
    return lines;
}

QPlainTextEdit* textBoxOf(ControlRef control) {
    auto* c = qor::toolbox::liveControl(control);
    // A stale handle, a foreign handle or any kind other than TextBox gives null, and the callers
    // turn that into errDataNotSupported.
    if (!c || c->kind != ControlKind::TextBox) return nullptr;
    return qobject_cast<QPlainTextEdit*>(c->widget.data());
}

}  // namespace

void SysBeep(SInt16 duration) {
    // Only the sink receives the duration; the Qt beep ignores it.
    if (const auto& sink = qor::toolbox::registry().beepSink)
        sink(duration);
    else
        QApplication::beep();
}

BeepSink SetBeepSink(BeepSink sink) {
    // Returns the previous sink. Passing an empty function restores the application beep.
    return std::exchange(qor::toolbox::registry().beepSink, std::move(sink));
}

OSStatus GetCurrentScrap(ScrapRef* outScrap) {
    if (!outScrap) return paramErr;
    *outScrap = &theScrap;
    return noErr;
}

OSStatus ClearCurrentScrap() {
    // Clears the whole clipboard, including formats that this layer never put there.
    QGuiApplication::clipboard()->clear();
    return noErr;
}

OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType flavor, ScrapFlavorFlags, Size size,
                        const void* data) {
    // A size of 0 with null data is accepted and stores an empty flavor.
    if (scrap != &theScrap || size < 0 || (size > 0 && !data)) return paramErr;
    const QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
    auto* mime = new QMimeData;
    // The existing formats are copied first, so putting one flavor adds to the clipboard instead
    // of replacing what is there.
    if (const QMimeData* current = QGuiApplication::clipboard()->mimeData()) {
        for (const QString& format : current->formats())
            mime->setData(format, current->data(format));
    }
    if (flavor == kScrapFlavorTypeText) {
        mime->setText(QString::fromUtf8(bytes));
    } else if (flavor == kScrapFlavorTypeUnicode) {
        // An odd byte count cannot hold whole UTF-16 units. The MIME data was never handed to the
        // clipboard, so it is freed here.
        if (size % 2 != 0) {
            delete mime;
            return paramErr;
        }
        std::u16string units(static_cast<std::size_t>(size / 2), u'\0');
        std::memcpy(units.data(), bytes.constData(), static_cast<std::size_t>(size));
        mime->setText(QString::fromStdU16String(units));
    } else {
        mime->setData(mimeTypeFor(flavor), bytes);
    }
    // The clipboard takes ownership of mime.
    QGuiApplication::clipboard()->setMimeData(mime);
    return noErr;
}

OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType flavor, Size* outSize) {
    if (scrap != &theScrap || !outSize) return paramErr;
    const auto bytes = flavorBytes(flavor);
    if (!bytes) return noTypeErr;
    *outSize = static_cast<Size>(bytes->size());
    return noErr;
}

OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType flavor, Size* ioByteCount,
                            void* destination) {
    if (scrap != &theScrap || !ioByteCount || *ioByteCount < 0 || !destination) return paramErr;
    const auto bytes = flavorBytes(flavor);
    if (!bytes) return noTypeErr;
    // The copy is truncated to the caller's buffer without error. For example, with a buffer of 4
    // and a 10-byte flavor, 4 bytes are copied and *ioByteCount becomes 4.
    const Size copied = std::min<Size>(*ioByteCount, static_cast<Size>(bytes->size()));
    std::memcpy(destination, bytes->constData(), static_cast<std::size_t>(copied));
    *ioByteCount = copied;
    return noErr;
}

OSStatus GetTextBoxLines(ControlRef box, std::vector<std::string>* outLines) {
    auto* edit = textBoxOf(box);
    // The box is checked before outLines, so a bad handle reports errDataNotSupported even when
    // outLines is null.
    if (!edit) return errDataNotSupported;
    if (!outLines) return paramErr;
    const QString text = edit->toPlainText();
    outLines->clear();
    for (const auto& line : layOut(edit, text)) {
        std::string piece = qor::toolbox::fromQString(text.mid(line.start, line.length));
        // The carriage return marks a paragraph end, the form in which line breaks cross this
        // layer.
        if (line.endsParagraph) piece += '\r';
        outLines->push_back(std::move(piece));
    }
    return noErr;
}

OSStatus CountTextBoxLines(ControlRef box, std::string_view text, ItemCount* outLineCount) {
    auto* edit = textBoxOf(box);
    if (!edit) return errDataNotSupported;
    if (!outLineCount) return paramErr;
    *outLineCount = layOut(edit, qor::toolbox::fromMacLines(text)).size();
    return noErr;
}
