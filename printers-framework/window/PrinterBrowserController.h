// The printer-list window: the printers on AppleTalk and USB, and the user's printer list.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "NotificationCenter.h"
#include "Printer.h"
#include "QuorvanPrinters.h"

class QComboBox;
class QDialog;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;

namespace qor::printers {

class AppleTalkPrinters;
class PrinterListModel;
class USBPrinters;

class PrinterBrowserController : public QObject {
    Q_OBJECT

  public:
    // The name of the window, as its log line gives it.
    static constexpr const char* kWindowName = "PrinterBrowser";
    // The identifier of the AppleTalk tab; the other tab is the USB one.
    static constexpr const char* kAppleTalkTab = "AppleTalk";
    static constexpr const char* kUSBTab = "USB";

    // A window over the list; it follows the list's "printerListChanged" from now on.
    explicit PrinterBrowserController(QuorvanPrinters& list, QObject* parent = nullptr);
    ~PrinterBrowserController() override;

    // Shows the window and brings it to the front. The first time, it also finds the
    // printers: the zones, a lookup of the computer's own zone, and the USB printers.
    void showWindow();

    QuorvanPrinters& printerList() const { return list_; }
    QDialog* window() const { return window_.get(); }
    // While a zone lookup runs, the zone pop-up is off and the progress bar moves.
    bool isLookingUp() const { return lookingUp_; }
    AppleTalkPrinters* appleTalkPrinters() const { return appleTalkPrinters_; }
    USBPrinters* usbPrinters() const { return usbPrinters_; }

    // The user's actions.
    void changeZone(int index);
    void addPrinter();
    void deletePrinter();
    // Looks for USB printers again (the USB tab's Refresh button).
    void refreshUSBPrinters() { updateUSBTable(); }

  protected:
    // The Delete key of the printer list's table.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildWindow();
    void windowDidLoad();
    void updateAppleTalkZones();
    void updateAppleTalkTableForZone(const QString& zone);
    void updateAppleTalkTableDone();
    void updateUSBTable();
    void updateUI();
    void handlePrinterListChange();
    // Tells the user that the last change of the list was not saved.
    void alertListNotSaved();

    QuorvanPrinters& list_;
    core::ScopedObserver listObserver_;
    std::unique_ptr<QDialog> window_;
    bool loaded_ = false;
    bool lookingUp_ = false;

    QPushButton* addButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QComboBox* appleTalkZones_ = nullptr;
    QTableView* appleTalkTable_ = nullptr;
    QTableView* usbTable_ = nullptr;
    QTabWidget* tabView_ = nullptr;
    QProgressBar* barberPole_ = nullptr;
    QTableView* printerListTable_ = nullptr;
    AppleTalkPrinters* appleTalkPrinters_ = nullptr;
    USBPrinters* usbPrinters_ = nullptr;
    PrinterListModel* printerListModel_ = nullptr;
    // The running zone lookup; its result is the zone's new list.
    QFutureWatcher<std::vector<PrinterRef>> lookup_;
};

}  // namespace qor::printers
