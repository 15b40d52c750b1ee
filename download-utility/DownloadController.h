// The Download utility's window: the file to send, the printer to send it to, the Send button,
// and the busy sheet that covers the window while a worker thread sends the file.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "NotificationCenter.h"
#include "Printer.h"

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace qor::download {

// What the worker is handed: built whole on the main thread and not touched there afterwards.
// The progress callback, called on the worker, only posts its reports to the main thread.
struct SendRequest {
    printers::PrinterRef printer;
    std::string path;
    std::string mode;
    printers::SendProgress progress;
};

class DownloadController : public QObject {
    Q_OBJECT

  public:
    // Builds the window (not shown yet) and fills the printer pop-up.
    DownloadController();
    // Waits for a send still running, so that its file reaches the printer whole.
    ~DownloadController() override;

    QWidget* mainWindow() const { return mainWindow_.get(); }
    QLineEdit* filePath() const { return filePath_; }
    QComboBox* printerPopup() const { return printerPopup_; }
    QPushButton* sendButton() const { return sendButton_; }
    QPushButton* setPathButton() const { return setPathButton_; }
    QDialog* busySheet() const { return busySheet_; }
    QProgressBar* barberPole() const { return barberPole_; }
    QLabel* sendingText() const { return sendingText_; }
    // Under the bar: how much of the file has gone, once the transport has told.
    QLabel* progressText() const { return progressText_; }
    // The line under the controls that says how the last send ended.
    QLabel* statusText() const { return statusText_; }

    // True from the start of a send until its completion has run.
    bool isSending() const { return watcher_.isRunning() || sending_; }

    // Chooses the printer by its number in the list (digits, from 0) or its identifier (the
    // first printer that has it). False, changing nothing, when the list has no such printer.
    bool selectPrinter(const std::string& which);

    // Closing the window ends the utility.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // The worker step: sends the request's file to its printer in its mode. Runs on a worker
    // thread and knows nothing of the window.
    static printers::SendResult sendFileDelegate(const SendRequest& request);

  public slots:
    // Runs the file chooser, starting in the home folder.
    void setFile();
    // Shows the path in the file field; the next send takes it.
    void setFilePath(const QString& path);
    void setPrinter();
    // Opens the printer-list window and from then on follows the list's changes.
    void editPrinterList();
    void handlePrinterListChange();
    // Sends the file to the chosen printer; refused with a beep without a printer or a file,
    // or while a send is running. True when the send has started.
    bool sendFile();

  signals:
    // The sheet shows a report of the bytes sent; emitted on the main thread, never after
    // sendFinished of the same send.
    void sendProgress(quint64 sent, quint64 total);
    // A send has ended; emitted on the main thread after the sheet has closed.
    void sendFinished(const printers::SendResult& result);

  protected:
    // Files dropped on the window.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Internals.
    void buildWindow();
    void updatePrinterList();
    void popUpActivated(int index);
    std::string determineFileType() const;
    void sendFileDone();
    // A report of the send numbered `send`, on the main thread.
    void showProgress(quint64 send, quint64 sent, quint64 total);
    // ModalDelegate.
    void sheetDidEnd(int returnCode);

    std::unique_ptr<QWidget> mainWindow_;
    QLineEdit* filePath_ = nullptr;
    QComboBox* printerPopup_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QPushButton* setPathButton_ = nullptr;
    QDialog* busySheet_ = nullptr;
    QProgressBar* barberPole_ = nullptr;
    QLabel* sendingText_ = nullptr;
    QLabel* progressText_ = nullptr;
    QLabel* statusText_ = nullptr;

    // The printers the pop-up shows, in its order: the list as it was at the last refill.
    std::vector<printers::PrinterRef> shownPrinters_;
    // The printer chosen last, restored after the edit item was picked.
    int chosenIndex_ = -1;
    // The file's name and the printer's description of the send under way.
    QString sendingFile_;
    QString sendingPrinter_;
    bool sending_ = false;
    // Counts the sends, so that a late report of an earlier one is told apart.
    quint64 sendNumber_ = 0;
    QFutureWatcher<printers::SendResult> watcher_;
    std::unique_ptr<core::ScopedObserver> listObserver_;
};

}  // namespace qor::download
