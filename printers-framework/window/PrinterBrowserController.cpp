// The printer-list window: its layout, the zone lookup on a worker thread, Add and Delete.
#include "PrinterBrowserController.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "AppleTalkPrinters.h"
#include "FrameworkLog.h"
#include "MainThread.h"
#include "PrinterListModel.h"
#include "Transport.h"
#include "USBPrinters.h"

namespace qor::printers {

namespace {

// Read-only tables with whole-row, single selection; the table has no parent until a layout takes
// it.
QTableView* makeTable(QAbstractItemModel* model, const char* name) {
    auto* table = new QTableView;
    table->setObjectName(QString::fromLatin1(name));
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setDefaultSectionSize(150);
    table->setMinimumSize(320, 200);
    return table;
}

// The selected row of the table; -1 for none.
int selectedRow(const QTableView* table) {
    // With single selection there is at most one selected row, so the first is the only one.
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

}  // namespace

PrinterBrowserController::PrinterBrowserController(QuorvanPrinters& list, QObject* parent)
    : QObject(parent),
      list_(list),
      listObserver_(
          core::NotificationCenter::defaultCenter(),
          std::string(QuorvanPrinters::kPrinterListChanged), [this](std::string_view, const void*) {
              // Posted on the main thread, so this runs at once; from elsewhere
              // it waits for the main thread.
              QMetaObject::invokeMethod(this, &PrinterBrowserController::handlePrinterListChange);
          }) {
    // Connected before any lookup can start, so no completion is missed.
    connect(&lookup_, &QFutureWatcherBase::finished, this,
            &PrinterBrowserController::updateAppleTalkTableDone);
    // Only builds the widgets; they are filled on the first showWindow.
    buildWindow();
}

PrinterBrowserController::~PrinterBrowserController() {
    // The lookup uses the network on its own thread; let it end before the window goes.
    lookup_.waitForFinished();
}

void PrinterBrowserController::buildWindow() {
    // The dialog has no parent and is owned by window_; widgets put in its layouts become its
    // children.
    window_ = std::make_unique<QDialog>();
    window_->setObjectName(QString::fromLatin1(kWindowName));
    window_->setWindowTitle(tr("Printer List"));
    window_->setSizeGripEnabled(true);

    // The models are children of the controller rather than of the window.
    appleTalkPrinters_ = new AppleTalkPrinters(this);
    usbPrinters_ = new USBPrinters(this);
    printerListModel_ = new PrinterListModel(list_, this);

    // The AppleTalk tab: the zone pop-up with the progress of its lookup, and the zone's
    // printers.
    appleTalkZones_ = new QComboBox;
    appleTalkZones_->setObjectName(QStringLiteral("appleTalkZones"));
    appleTalkZones_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    appleTalkZones_->setMinimumContentsLength(16);
    // activated fires only when the user picks an item, so setCurrentIndex in updateAppleTalkZones
    // starts no lookup.
    connect(appleTalkZones_, &QComboBox::activated, this, &PrinterBrowserController::changeZone);
    barberPole_ = new QProgressBar;
    barberPole_->setObjectName(QStringLiteral("barberPole"));
    barberPole_->setTextVisible(false);
    barberPole_->setRange(0, 0);  // busy: no amount to show
    barberPole_->setMaximumWidth(120);
    // Shown only while a lookup runs; its place stays, so the pop-up does not move.
    QSizePolicy keepPlace = barberPole_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    barberPole_->setSizePolicy(keepPlace);
    barberPole_->hide();
    appleTalkTable_ = makeTable(appleTalkPrinters_, "appleTalkTable");

    auto* zoneLabel = new QLabel(tr("Zone:"));
    zoneLabel->setBuddy(appleTalkZones_);
    auto* zoneRow = new QHBoxLayout;
    zoneRow->addWidget(zoneLabel);
    zoneRow->addWidget(appleTalkZones_, 1);
    zoneRow->addWidget(barberPole_);
    auto* appleTalkTab = new QWidget;
    appleTalkTab->setObjectName(QString::fromLatin1(kAppleTalkTab));
    auto* appleTalkLayout = new QVBoxLayout(appleTalkTab);
    appleTalkLayout->addLayout(zoneRow);
    appleTalkLayout->addWidget(appleTalkTable_, 1);

    // The USB tab: the printers on the bus, and a button to look again.
    usbTable_ = makeTable(usbPrinters_, "usbTable");
    refreshButton_ = new QPushButton(tr("Refresh"));
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    refreshButton_->setAutoDefault(false);
    connect(refreshButton_, &QPushButton::clicked, this,
            &PrinterBrowserController::refreshUSBPrinters);
    auto* refreshRow = new QHBoxLayout;
    refreshRow->addStretch(1);
    refreshRow->addWidget(refreshButton_);
    auto* usbTab = new QWidget;
    usbTab->setObjectName(QString::fromLatin1(kUSBTab));
    auto* usbLayout = new QVBoxLayout(usbTab);
    usbLayout->addWidget(usbTable_, 1);
    usbLayout->addLayout(refreshRow);

    tabView_ = new QTabWidget;
    tabView_->setObjectName(QStringLiteral("tabView"));
    tabView_->addTab(appleTalkTab, tr("AppleTalk"));
    tabView_->addTab(usbTab, tr("USB"));

    // Add between the two sides; Return adds too, as the window's default button.
    addButton_ = new QPushButton(tr("Add"));
    addButton_->setObjectName(QStringLiteral("addButton"));
    addButton_->setDefault(true);
    addButton_->setToolTip(tr("Adds the printer chosen on the left to the printer list"));
    connect(addButton_, &QPushButton::clicked, this, &PrinterBrowserController::addPrinter);
    // A double click on a found printer adds it as well.
    for (QTableView* table : {appleTalkTable_, usbTable_})
        connect(table, &QTableView::doubleClicked, this, &PrinterBrowserController::addPrinter);
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    middle->addWidget(addButton_);
    middle->addStretch(1);

    // The printer list with Delete under it; the Delete key removes the chosen entry.
    printerListTable_ = makeTable(printerListModel_, "printerListTable");
    // The description column stretches, and the second column is sized to its contents.
    printerListTable_->horizontalHeader()->setStretchLastSection(false);
    printerListTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    printerListTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    deleteButton_ = new QPushButton(tr("Delete"));
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    deleteButton_->setAutoDefault(false);
    deleteButton_->setEnabled(false);  // until the first look at the list
    connect(deleteButton_, &QPushButton::clicked, this, &PrinterBrowserController::deletePrinter);
    // Lets eventFilter see key presses on the list table.
    printerListTable_->installEventFilter(this);
    auto* listLabel = new QLabel(tr("Printer List:"));
    listLabel->setBuddy(printerListTable_);
    auto* deleteRow = new QHBoxLayout;
    deleteRow->addWidget(deleteButton_);
    deleteRow->addStretch(1);
    auto* listSide = new QVBoxLayout;
    listSide->addWidget(listLabel);
    listSide->addWidget(printerListTable_, 1);
    listSide->addLayout(deleteRow);

    doneButton_ = new QPushButton(tr("Done"));
    doneButton_->setObjectName(QStringLiteral("doneButton"));
    doneButton_->setAutoDefault(false);
    // Done accepts the dialog, which hides it; the controller and the window stay alive.
    connect(doneButton_, &QPushButton::clicked, window_.get(), &QDialog::accept);
    auto* doneRow = new QHBoxLayout;
    doneRow->addStretch(1);
    doneRow->addWidget(doneButton_);

    auto* sides = new QHBoxLayout;
    // The found printers and the printer list share the width in the ratio 3 to 2.
    sides->addWidget(tabView_, 3);
    sides->addLayout(middle);
    sides->addLayout(listSide, 2);
    auto* layout = new QVBoxLayout(window_.get());
    layout->addLayout(sides, 1);
    layout->addLayout(doneRow);
    window_->resize(900, 420);
}

// The window is filled once, on its first showing; later calls only bring it to the front.
void PrinterBrowserController::showWindow() {
    if (!onMainThread("PrinterBrowserController::showWindow")) return;
    if (!loaded_) {
        loaded_ = true;
        windowDidLoad();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// The zones come first so that currentText is the chosen zone for the lookup; updateUI last
// enables Delete according to the list.
void PrinterBrowserController::windowDidLoad() {
    frameworkLogf("Window %s loaded", kWindowName);
    updateAppleTalkZones();
    updateAppleTalkTableForZone(appleTalkZones_->currentText());
    updateUSBTable();
    updateUI();
}

// With no AppleTalk transport the pop-up stays empty, and its empty current text then leads to an
// empty table.
void PrinterBrowserController::updateAppleTalkZones() {
    appleTalkZones_->clear();
    const auto transport = makeAppleTalkTransport();
    if (!transport) return;
    for (const std::string& zone : transport->getZones())
        appleTalkZones_->addItem(QString::fromStdString(zone));
    const QString myZone = QString::fromStdString(transport->getMyZone());
    // findText gives -1 when our zone is not listed, which leaves no item current.
    appleTalkZones_->setCurrentIndex(appleTalkZones_->findText(myZone, Qt::MatchExactly));
    if (appleTalkZones_->count() == 0 && !myZone.isEmpty()) {
        // A router that lists no zones still tells us ours.
        appleTalkZones_->addItem(myZone);
        appleTalkZones_->setCurrentIndex(0);
    }
}

void PrinterBrowserController::changeZone(int index) {
    // Ignores an index outside the pop-up's items.
    if (index < 0 || index >= appleTalkZones_->count()) return;
    updateAppleTalkTableForZone(appleTalkZones_->itemText(index));
}

void PrinterBrowserController::updateAppleTalkTableForZone(const QString& zone) {
    // A request made while a lookup runs is dropped rather than queued; the disabled pop-up
    // normally prevents one.
    if (!onMainThread("PrinterBrowserController::updateAppleTalkTableForZone") || lookingUp_)
        return;
    // The controls change here, on the main thread, before the worker starts; the worker
    // only builds the zone's new list, which the completion puts in the table whole.
    lookingUp_ = true;
    appleTalkZones_->setEnabled(false);
    barberPole_->show();
    // The zone is converted to a std::string here, so the worker holds its own copy and never
    // touches the QString.
    lookup_.setFuture(
        QtConcurrent::run(&AppleTalkPrinters::lookUpPrintersForZone, zone.toStdString()));
}

// Called through the watcher on the controller's thread; the result replaces the table whole, then
// the controls are freed for the next lookup.
void PrinterBrowserController::updateAppleTalkTableDone() {
    appleTalkPrinters_->setPrinters(lookup_.result());
    barberPole_->hide();
    appleTalkZones_->setEnabled(true);
    lookingUp_ = false;
}

// The USB lookup runs synchronously on the main thread, with the wait cursor shown until it
// returns.
void PrinterBrowserController::updateUSBTable() {
    if (!onMainThread("PrinterBrowserController::updateUSBTable")) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    usbPrinters_->updatePrinterList();
    QApplication::restoreOverrideCursor();
}

void PrinterBrowserController::addPrinter() {
    // The source is the current tab, told apart by object name; the Add button and a double click
    // both arrive here.
    const bool appleTalk = tabView_->currentWidget()->objectName() == QLatin1String(kAppleTalkTab);
    const QTableView* table = appleTalk ? appleTalkTable_ : usbTable_;
    const PrinterArrayModel* source =
        appleTalk ? static_cast<PrinterArrayModel*>(appleTalkPrinters_) : usbPrinters_;
    const int row = selectedRow(table);
    // With no selected row nothing is added.
    if (row < 0) return;
    const PrinterRef printer = source->printerAt(row);
    // A null printer from the model is skipped; a failed save raises the alert.
    if (printer && !list_.addPrinter(printer)) alertListNotSaved();
}

void PrinterBrowserController::deletePrinter() {
    const int row = selectedRow(printerListTable_);
    // Deleting with no entry selected only beeps.
    if (row < 0) {
        QApplication::beep();
        return;
    }
    // The selected row is passed as the list's number for the printer.
    if (!list_.removePrinterNumber(row)) alertListNotSaved();
    updateUI();
}

void PrinterBrowserController::alertListNotSaved() {
    // The list in this program has changed all the same; the user learns that the change
    // will not outlive it.
    auto* alert =
        new QMessageBox(QMessageBox::Warning, tr("Printer List"),
                        tr("The printer list could not be saved."), QMessageBox::Ok, window_.get());
    alert->setObjectName(QStringLiteral("notSavedAlert"));
    alert->setInformativeText(QString::fromStdString(list_.lastError()));
    // The alert deletes itself when closed; open shows it window-modal without blocking this call.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

bool PrinterBrowserController::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on the printer list table are handled here; Delete and Backspace both
    // remove the selected entry, and the event is consumed.
    if (watched == printerListTable_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            deletePrinter();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Reloads the list table from the list and enables Delete only while the list has entries.
void PrinterBrowserController::updateUI() {
    if (!onMainThread("PrinterBrowserController::updateUI")) return;
    printerListModel_->reload();
    deleteButton_->setEnabled(list_.numberOfPrinters() > 0);
}

// Reached through the queued or direct call made by the list observer set up in the constructor.
void PrinterBrowserController::handlePrinterListChange() {
    updateUI();
}

}  // namespace qor::printers
