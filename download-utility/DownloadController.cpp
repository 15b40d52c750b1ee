// The Download window: file field, printer pop-up, Send, and the busy sheet over a worker send.
#include "DownloadController.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <climits>

#include "FileExtensions.h"
#include "QuorvanPrinters.h"
#include "Resources.h"
#include "SystemLog.h"

namespace qor::download {

namespace {

// The pop-up's two items below the printers: a separator and the edit item.
constexpr int kFixedItems = 2;

// The identity of the utility's lines in the system log.
constexpr std::string_view kLogIdent = "quorvan-download";

// The key of the busy sheet's line. A translation places the file's name and the printer's
// description with "%@", in that order.
constexpr std::string_view kSendingKey = "Sending \"file\" to \"printer\"...";

// A sheet the user cannot dismiss: it ends when the send does.
class BusySheet final : public QDialog {
  public:
    using QDialog::QDialog;
    void reject() override {}
};

// The format with each "%@" replaced by the next argument, in order, and "%%" by "%". The
// arguments themselves are not scanned, so a file named "100%@.ps" shows as it is.
QString formatWithArguments(const QString& format, std::initializer_list<QString> arguments) {
    QString out;
    auto next = arguments.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u'@') {
                if (next != arguments.end()) out += *next++;
                ++i;
                continue;
            }
            if (format[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// Kilobytes as the sheet counts them: a started kilobyte counts whole, so that the last report
// shows the same figure twice.
quint64 kilobytes(quint64 bytes) {
    return (bytes + 1023) / 1024;
}

std::string pathText(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString displayText(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

DownloadController::DownloadController() {
    buildWindow();
    connect(&watcher_, &QFutureWatcher<printers::SendResult>::finished, this,
            &DownloadController::sendFileDone);
    updatePrinterList();
}

DownloadController::~DownloadController() {
    watcher_.waitForFinished();
}

void DownloadController::buildWindow() {
    mainWindow_ = std::make_unique<QWidget>();
    mainWindow_->setWindowTitle(tr("Download"));
    mainWindow_->setAcceptDrops(true);
    mainWindow_->installEventFilter(this);

    filePath_ = new QLineEdit;
    filePath_->setPlaceholderText(tr("Choose a file or drop it here"));
    filePath_->setMinimumWidth(360);
    // Drops go to the window, which takes them as files rather than as text.
    filePath_->setAcceptDrops(false);
    setPathButton_ = new QPushButton(tr("Choose…"));
    connect(setPathButton_, &QPushButton::clicked, this, &DownloadController::setFile);

    printerPopup_ = new QComboBox;
    printerPopup_->setPlaceholderText(tr("Choose a Printer"));
    printerPopup_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    printerPopup_->insertSeparator(0);
    printerPopup_->addItem(tr("Edit Printer List…"));
    printerPopup_->setCurrentIndex(-1);
    connect(printerPopup_, &QComboBox::activated, this, &DownloadController::popUpActivated);

    sendButton_ = new QPushButton(tr("Send"));
    sendButton_->setDefault(true);
    connect(sendButton_, &QPushButton::clicked, this, &DownloadController::sendFile);

    // File names and the transports' words are shown as they are, never as markup.
    statusText_ = new QLabel;
    statusText_->setTextFormat(Qt::PlainText);
    statusText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusText_->setWordWrap(true);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(filePath_, 1);
    fileRow->addWidget(setPathButton_);
    auto* form = new QFormLayout;
    form->addRow(tr("File:"), fileRow);
    form->addRow(tr("Printer:"), printerPopup_);
    // The status line under the fields, as wide as the window, and Send at the bottom right.
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(sendButton_);
    auto* layout = new QVBoxLayout(mainWindow_.get());
    layout->addLayout(form);
    layout->addWidget(statusText_);
    layout->addLayout(buttonRow);

    busySheet_ = new BusySheet(mainWindow_.get());
    busySheet_->setWindowTitle(tr("Sending"));
    busySheet_->setWindowModality(Qt::WindowModal);
    sendingText_ = new QLabel;
    sendingText_->setTextFormat(Qt::PlainText);
    sendingText_->setWordWrap(true);
    sendingText_->setMinimumWidth(320);
    barberPole_ = new QProgressBar;
    barberPole_->setTextVisible(false);
    barberPole_->setRange(0, 1);
    progressText_ = new QLabel;
    progressText_->hide();
    auto* sheetLayout = new QVBoxLayout(busySheet_);
    sheetLayout->addWidget(sendingText_);
    sheetLayout->addWidget(barberPole_);
    sheetLayout->addWidget(progressText_);
    connect(busySheet_, &QDialog::finished, this, &DownloadController::sheetDidEnd);
}

// File.

void DownloadController::setFile() {
    const QString chosen =
        QFileDialog::getOpenFileName(mainWindow_.get(), tr("Choose a File"), QDir::homePath());
    if (!chosen.isEmpty()) setFilePath(chosen);
}

void DownloadController::setFilePath(const QString& path) {
    filePath_->setText(path);
}

bool DownloadController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != mainWindow_.get()) return QObject::eventFilter(watched, event);
    const auto localFiles = [](const QMimeData* data) {
        QStringList files;
        if (data == nullptr) return files;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) files << url.toLocalFile();
        return files;
    };
    if (event->type() == QEvent::DragEnter) {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        if (!isSending() && !localFiles(drag->mimeData()).isEmpty()) drag->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = localFiles(drop->mimeData());
        // Several files: the last one, as the chooser takes the last of several.
        if (!isSending() && !files.isEmpty()) {
            setFilePath(files.last());
            drop->acceptProposedAction();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Printer pop-up and printer list.

void DownloadController::updatePrinterList() {
    const auto& list = printers::QuorvanPrinters::sharedInstance().getPrinterList();
    // Refilling moves the pop-up's selection; keep it on the printer it showed, so that a
    // change of the list never turns a send to another printer.
    const int current = printerPopup_->currentIndex();
    printers::PrinterRef chosen;
    if (current >= 0 && current < printerPopup_->count() - kFixedItems &&
        current < static_cast<int>(shownPrinters_.size()))
        chosen = shownPrinters_[current];

    while (printerPopup_->count() > kFixedItems) printerPopup_->removeItem(0);
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        printerPopup_->insertItem(0, displayText((*it)->identifier().value_or("")));
    shownPrinters_ = list;

    int again = -1;
    for (int i = 0; chosen && i < static_cast<int>(list.size()); ++i) {
        if (list[i]->isEqual(*chosen)) {
            again = i;
            break;
        }
    }
    // With nothing chosen yet, the first printer is.
    if (again < 0 && !chosen && !list.empty()) again = 0;
    printerPopup_->setCurrentIndex(again);
    chosenIndex_ = again;
}

bool DownloadController::selectPrinter(const std::string& which) {
    int index = -1;
    if (!which.empty() && which.size() <= 9 &&
        which.find_first_not_of("0123456789") == std::string::npos) {
        index = std::stoi(which);
    } else {
        for (int i = 0; i < static_cast<int>(shownPrinters_.size()); ++i) {
            if (shownPrinters_[i]->identifier() == which) {
                index = i;
                break;
            }
        }
    }
    if (index < 0 || index >= static_cast<int>(shownPrinters_.size())) return false;
    printerPopup_->setCurrentIndex(index);
    chosenIndex_ = index;
    return true;
}

void DownloadController::popUpActivated(int index) {
    if (index == printerPopup_->count() - 1) {
        // The edit item is a command, not a printer: the pop-up goes back to its printer.
        printerPopup_->setCurrentIndex(chosenIndex_);
        editPrinterList();
        return;
    }
    chosenIndex_ = index;
    setPrinter();
}

void DownloadController::setPrinter() {
    core::writeSystemLog(kLogIdent, "SetPrinter\n");
}

void DownloadController::editPrinterList() {
    if (!listObserver_) {
        listObserver_ = std::make_unique<core::ScopedObserver>(
            core::NotificationCenter::defaultCenter(),
            std::string(printers::QuorvanPrinters::kPrinterListChanged),
            [this](std::string_view, const void*) {
                QMetaObject::invokeMethod(this, &DownloadController::handlePrinterListChange);
            });
    }
    printers::QuorvanPrinters::sharedInstance().editPrinterListInUI();
}

void DownloadController::handlePrinterListChange() {
    updatePrinterList();
}

// Sending.

std::string DownloadController::determineFileType() const {
    return printers::determineFileType(pathText(filePath_->text()));
}

bool DownloadController::sendFile() {
    if (isSending()) {
        QApplication::beep();
        return false;
    }
    const int index = printerPopup_->currentIndex();
    // The printer at the chosen index of the list the pop-up shows.
    const printers::PrinterRef printer = index >= 0 &&
                                                 index < printerPopup_->count() - kFixedItems &&
                                                 index < static_cast<int>(shownPrinters_.size())
                                             ? shownPrinters_[index]
                                             : nullptr;
    const QString path = filePath_->text();
    if (!printer || path.isEmpty()) {
        QApplication::beep();
        statusText_->setText(!printer ? tr("Choose a printer to send the file to.")
                                      : tr("Choose a file to send."));
        return false;
    }

    sendingFile_ = QFileInfo(path).fileName();
    sendingPrinter_ = displayText(printer->description());
    sendingText_->setText(formatWithArguments(displayText(localizedString(kSendingKey)),
                                              {sendingFile_, sendingPrinter_}));
    statusText_->clear();
    progressText_->hide();
    sending_ = true;
    busySheet_->open();
    // Indeterminate, the bar animates, until the transport tells how far the send has come.
    barberPole_->setRange(0, 0);

    const quint64 number = ++sendNumber_;
    SendRequest request{printer, pathText(path), determineFileType(),
                        [this, number](std::uint64_t sent, std::uint64_t total) {
                            QMetaObject::invokeMethod(
                                this, [=, this] { showProgress(number, sent, total); },
                                Qt::QueuedConnection);
                        }};
    watcher_.setFuture(
        QtConcurrent::run(&DownloadController::sendFileDelegate, std::move(request)));
    return true;
}

printers::SendResult DownloadController::sendFileDelegate(const SendRequest& request) {
    return request.printer->trySendFile(request.path, request.mode, request.progress);
}

void DownloadController::showProgress(quint64 send, quint64 sent, quint64 total) {
    // A report that arrives after its send has ended is dropped.
    if (!sending_ || send != sendNumber_ || total == 0) return;
    const QLocale locale;
    barberPole_->setRange(0, static_cast<int>(std::min<quint64>(kilobytes(total), INT_MAX)));
    barberPole_->setValue(static_cast<int>(std::min<quint64>(kilobytes(sent), INT_MAX)));
    progressText_->setText(
        tr("%1 of %2 KB sent")
            .arg(locale.toString(kilobytes(sent)), locale.toString(kilobytes(total))));
    progressText_->show();
    emit sendProgress(sent, total);
}

void DownloadController::sendFileDone() {
    const printers::SendResult result = watcher_.result();
    barberPole_->setRange(0, 1);
    barberPole_->reset();
    progressText_->hide();
    busySheet_->done(QDialog::Accepted);
    sending_ = false;
    if (result) {
        statusText_->setText(tr("Sent “%1” to “%2”.").arg(sendingFile_, sendingPrinter_));
    } else {
        QApplication::beep();
        statusText_->setText(tr("Could not send “%1” to “%2”: %3.")
                                 .arg(sendingFile_, sendingPrinter_, displayText(result.error)));
    }
    emit sendFinished(result);
}

void DownloadController::sheetDidEnd(int) {
    busySheet_->hide();
}

}  // namespace qor::download
