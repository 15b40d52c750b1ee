// The printer-list window, headless: the printers it finds on the fake USB bus and in the zones of
// the simulated AppleTalk network, Add and Delete, the zone lookup on its worker thread, and a
// picture of each tab.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "AppleTalk.h"
#include "AppleTalkPrinters.h"
#include "FakeUsb.h"
#include "FrameworkTestSupport.h"
#include "MainThread.h"
#include "PrinterBrowserController.h"
#include "PrinterListWindow.h"
#include "ScopedEnvironment.h"
#include "Simulator.h"
#include "USBController.h"
#include "USBPrinters.h"
#include "UdpServer.h"

namespace qor::printers {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;

// Each row of the table, its cells joined by "|".
Rows rows(const QAbstractItemModel& model) {
    // Each row becomes its cells joined by "|", with an empty cell left as nothing between bars;
    // for example, the table model test's AppleTalk printer has no serial or "no such property"
    // value, giving "Laser@Main Office|AppleTalk|Main Office||".
    Rows all;
    for (int r = 0; r < model.rowCount(); ++r) {
        std::string row;
        // The bar goes before every cell but the first, so three columns give two bars and none at
        // the end.
        for (int c = 0; c < model.columnCount(); ++c)
            row += (c ? "|" : "") + model.index(r, c).data().toString().toStdString();
        all.push_back(row);
    }
    return all;
}

// The built-in AppleTalk transport, counting the zone lookups and noting where they ran.
struct LookupRecord {
    // Counts every call of getATPrintersForZone. It is atomic because the lookup's worker thread
    // writes it while the test thread reads it.
    std::atomic<int> lookups{0};
    // Counts only the calls made on the QCoreApplication's own thread; the tests expect it to stay
    // at zero.
    std::atomic<int> onMainThread{0};
};

// Wraps another AppleTalk transport and passes each call straight through to it; only
// getATPrintersForZone also updates the LookupRecord.
class CountingAppleTalk : public AppleTalkTransport {
  public:
    // Takes ownership of the inner transport but only refers to the record, so the record must
    // outlive every transport the factory makes.
    CountingAppleTalk(std::unique_ptr<AppleTalkTransport> inner, LookupRecord& record)
        : inner_(std::move(inner)), record_(record) {}
    std::string getMyZone() override { return inner_->getMyZone(); }
    std::vector<std::string> getZones() override { return inner_->getZones(); }
    std::vector<AppleTalkPrinterRef> getATPrintersForZone(
        const std::optional<std::string>& zone) override {
        // Counted before the call is passed on, so a lookup is recorded even if the inner
        // transport fails it.
        ++record_.lookups;
        // A call counts as being on the main thread when the running QThread is the application
        // object's thread.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++record_.onMainThread;
        return inner_->getATPrintersForZone(zone);
    }
    SendResult ATSendFileAsPostScript(const fs::path& p, const AppleTalkPrinter& at,
                                      const SendProgress& progress = {}) override {
        return inner_->ATSendFileAsPostScript(p, at, progress);
    }
    SendResult ATSendFileAsNPAP(const fs::path& p, const AppleTalkPrinter& at,
                                const SendProgress& progress = {}) override {
        return inner_->ATSendFileAsNPAP(p, at, progress);
    }
    SendResult ATSendFileAsUCF(const fs::path& p, const AppleTalkPrinter& at,
                               const SendProgress& progress = {}) override {
        return inner_->ATSendFileAsUCF(p, at, progress);
    }
    core::Data ATNPAPQuery(const core::Data& q, const AppleTalkPrinter& at) override {
        return inner_->ATNPAPQuery(q, at);
    }

  private:
    std::unique_ptr<AppleTalkTransport> inner_;
    LookupRecord& record_;
};

// The print server name the simulated printers report; it fills the middle column of each
// AppleTalk row.
const std::string kServer = "Quorvan Print Server";

class PrinterBrowserTest : public ::testing::Test {
  protected:
    // The factories and the thread handler are swapped before any controller exists, so the window
    // only ever sees the fake bus and the counting transport. The previous ones are kept so
    // TearDown can put them back.
    void SetUp() override {
        // The process id in the folder name keeps test processes that run at the same time apart.
        // Removing the folder first means no saved list from an earlier run is read.
        folder_ = fs::path(::testing::TempDir()) / ("window-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        defaults_ = openDefaults();
        list_ = std::make_unique<QuorvanPrinters>(*defaults_);

        // These two fake devices are the two rows of kUSB: product, serial, then manufacturer.
        bus_->devices.push_back(usb::FakeDevice::printer(u"Quorvan", u"Quorvan Q2050", u"A100"));
        bus_->devices.push_back(usb::FakeDevice::printer(u"Quorvan", u"Quorvan Q4150C", u"B200"));
        // The lambda holds its own copy of the shared bus, so every USBController it makes sees
        // the device list that the tests change.
        previousUSB_ =
            setUSBTransportFactory([bus = bus_] { return std::make_unique<USBController>(bus); });
        previousAppleTalk_ = setAppleTalkTransportFactory([this] {
            return std::make_unique<CountingAppleTalk>(makeSystemAppleTalkTransport(), record_);
        });
        // Records the name of each guarded call made off the main thread. The mutex is needed
        // because the handler runs on whichever thread made the call.
        previousThreadHandler_ = setWrongThreadHandler([this](const char* what) {
            std::lock_guard lock(wrongThreadMutex_);
            wrongThread_.push_back(what);
        });

        appletalk::resetDefaultNode();
        sim_ = std::make_unique<atsim::Simulator>(networkConfig());
        addPrinters(*sim_);
        sim_->attach(net_);
        // Linking the fresh default node to the in-memory network that the simulator serves; if
        // this fails, the test stops here.
        ASSERT_TRUE(appletalk::useLink(net_.connect()));
    }
    void TearDown() override {
        // This comes first so that no lookup is still using the node or the transports when they
        // are reset and restored below.
        controller_.reset();  // waits for a lookup still running
        appletalk::resetDefaultNode();
        setUSBTransportFactory(std::move(previousUSB_));
        setAppleTalkTransportFactory(std::move(previousAppleTalk_));
        setWrongThreadHandler(std::move(previousThreadHandler_));
        // An empty handler clears whatever window hook a test installed, so it cannot carry over
        // into the next test.
        QuorvanPrinters::setEditPrinterListInUIHandler({});
        // No test may ever touch the window from the lookup's thread.
        EXPECT_EQ(wrongThread_, Rows{});
        fs::remove_all(folder_);
    }

    // Registering an empty array under the list key makes a missing file read as an empty printer
    // list. Calling this again later reads back what was saved.
    std::unique_ptr<core::UserDefaults> openDefaults() const {
        auto d = std::make_unique<core::UserDefaults>(folder_ / "defaults.plist");
        d->registerDefaults({{std::string(QuorvanPrinters::kPrinterListKey), core::Array{}}});
        return d;
    }
    // One local zone and two remote ones; the zone pop-up lists all three in alphabetical order.
    static atsim::Config networkConfig() {
        atsim::Config config;
        config.localZone = "Main Office";
        config.remoteZones = {"Accounting", "Warehouse"};
        return config;
    }
    // An empty zone puts the printer in the local zone. So Main Office holds Front Desk and Back
    // Office, Accounting holds Ledger, and Warehouse has none.
    static void addPrinters(atsim::Simulator& sim) {
        for (auto [name, zone] : {std::pair{"Front Desk", ""}, std::pair{"Back Office", ""},
                                  std::pair{"Ledger", "Accounting"}}) {
            atsim::PrinterConfig p;
            p.name = name;
            p.zone = zone;
            sim.addPrinter(p);
        }
    }

    // Replaces any earlier controller, then shows the window, which starts the first lookup. It
    // only EXPECTs the wait, so on a timeout the test goes on with the lookup unfinished.
    PrinterBrowserController& openController() {
        controller_ = std::make_unique<PrinterBrowserController>(*list_);
        controller_->showWindow();
        EXPECT_TRUE(waitForLookup());
        return *controller_;
    }
    bool waitForLookup() const {
        // qWaitFor keeps the event loop running, so results queued from the worker thread get
        // delivered. It returns false after 60000 ms.
        return QTest::qWaitFor([this] { return !controller_->isLookingUp(); }, 60000);
    }
    template <typename T>
    T* widget(const char* name) const {
        // Looked up by object name; a missing widget fails the expectation, and null is returned.
        T* found = controller_->window()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    int zoneIndex(const char* zone) const {
        // Gives -1 when no item has that text.
        return widget<QComboBox>("appleTalkZones")->findText(QString::fromLatin1(zone));
    }

    fs::path folder_;
    std::unique_ptr<core::UserDefaults> defaults_;
    std::unique_ptr<QuorvanPrinters> list_;
    std::shared_ptr<usb::FakeBus> bus_ = std::make_shared<usb::FakeBus>();
    LookupRecord record_;
    appletalk::MemoryNetwork net_;
    std::unique_ptr<atsim::Simulator> sim_;
    // Declared after the record, network and simulator, so the controller is destroyed before
    // them.
    std::unique_ptr<PrinterBrowserController> controller_;
    std::mutex wrongThreadMutex_;
    Rows wrongThread_;

  private:
    USBTransportFactory previousUSB_;
    AppleTalkTransportFactory previousAppleTalk_;
    WrongThreadHandler previousThreadHandler_;
};

// Expected AppleTalk rows for Main Office, with Back Office before Front Desk.
const Rows kMainOffice = {"Back Office|" + kServer + "|Main Office",
                          "Front Desk|" + kServer + "|Main Office"};
const Rows kUSB = {"Quorvan Q2050|A100|Quorvan", "Quorvan Q4150C|B200|Quorvan"};

TEST_F(PrinterBrowserTest, EditPrinterListInUIOpensOneWindowAndLooksForPrintersOnce) {
    test::LogCapture log;
    installPrinterListWindow();
    list_->editPrinterListInUI();
    PrinterBrowserController* controller = printerBrowserController();
    ASSERT_TRUE(controller);
    controller_.reset(controller);  // the fixture deletes it, and the next test makes its own
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(controller->isLookingUp());

    auto* zones = widget<QComboBox>("appleTalkZones");
    Rows zoneNames;
    for (int i = 0; i < zones->count(); ++i) zoneNames.push_back(zones->itemText(i).toStdString());
    EXPECT_EQ(zoneNames, (Rows{"Accounting", "Main Office", "Warehouse"}));
    EXPECT_EQ(zones->currentText(), "Main Office");
    ASSERT_TRUE(waitForLookup());
    EXPECT_EQ(rows(*controller->appleTalkPrinters()), kMainOffice);
    EXPECT_EQ(rows(*controller->usbPrinters()), kUSB);
    EXPECT_EQ(record_.lookups, 1);
    EXPECT_EQ(record_.onMainThread, 0);  // the lookup ran on its worker
    // Taking this count now lets the test show that reopening the window does not enumerate the
    // bus again.
    const int enumerations = bus_->enumerations;

    // Done hides the window; opening it again shows the same window with the same tables,
    // and looks for nothing.
    widget<QPushButton>("doneButton")->click();
    EXPECT_FALSE(controller->window()->isVisible());
    list_->editPrinterListInUI();
    EXPECT_EQ(printerBrowserController(), controller);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_FALSE(controller->isLookingUp());
    EXPECT_EQ(record_.lookups, 1);
    EXPECT_EQ(bus_->enumerations, enumerations);
    EXPECT_EQ(rows(*controller->appleTalkPrinters()), kMainOffice);
    EXPECT_EQ(rows(*controller->usbPrinters()), kUSB);

    // Exactly one top-level widget with the window's name shows that the second call reused the
    // window.
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows += w->objectName() == PrinterBrowserController::kWindowName;
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(std::count(log.lines().begin(), log.lines().end(),
                         "QuorvanPrinters: Window PrinterBrowser loaded"),
              1);

    // The Refresh button of the USB tab looks again and shows what is attached now.
    bus_->devices.pop_back();
    // B200 was just removed from the bus, so only the first USB row should be left.
    widget<QPushButton>("refreshButton")->click();
    EXPECT_EQ(rows(*controller->usbPrinters()), Rows{kUSB[0]});

    controller_.reset();
    // Once the fixture's controller is gone, the global accessor gives null.
    EXPECT_EQ(printerBrowserController(), nullptr);
}

TEST_F(PrinterBrowserTest, ChoosingAZoneTurnsItsPopUpOffUntilTheTableIsFilled) {
    PrinterBrowserController& controller = openController();
    auto* zones = widget<QComboBox>("appleTalkZones");
    auto* barberPole = widget<QProgressBar>("barberPole");
    std::vector<bool> popUpOnWhenFilled;
    // Records whether the pop-up was on at each model reset. All three fills must find it off, so
    // the table is filled before the pop-up is turned back on.
    QObject::connect(controller.appleTalkPrinters(), &QAbstractItemModel::modelReset,
                     [&] { popUpOnWhenFilled.push_back(zones->isEnabled()); });

    for (const auto& [zone, expected] :
         {std::pair{"Accounting", Rows{"Ledger|" + kServer + "|Accounting"}},
          std::pair{"Warehouse", Rows{}}, std::pair{"Main Office", kMainOffice}}) {
        SCOPED_TRACE(zone);
        zones->setCurrentIndex(zoneIndex(zone));
        // The pop-up is moved and changeZone is also called directly, so the lookup starts from
        // this call.
        controller.changeZone(zoneIndex(zone));
        EXPECT_TRUE(controller.isLookingUp());
        EXPECT_FALSE(zones->isEnabled());
        EXPECT_TRUE(barberPole->isVisibleTo(controller.window()));
        ASSERT_TRUE(waitForLookup());
        EXPECT_EQ(rows(*controller.appleTalkPrinters()), expected);
        EXPECT_TRUE(zones->isEnabled());
        EXPECT_FALSE(barberPole->isVisibleTo(controller.window()));
    }
    EXPECT_EQ(popUpOnWhenFilled, std::vector<bool>(3, false));

    // While one lookup runs, no second one starts.
    controller.changeZone(zoneIndex("Accounting"));
    controller.changeZone(zoneIndex("Warehouse"));
    ASSERT_TRUE(waitForLookup());
    // One lookup when the window opened, three in the loop, and one for Accounting make five. The
    // Warehouse request came while the Accounting lookup was still running, so it never ran, and
    // the table shows Accounting.
    EXPECT_EQ(record_.lookups, 5);
    EXPECT_EQ(rows(*controller.appleTalkPrinters()), Rows{"Ledger|" + kServer + "|Accounting"});
}

TEST_F(PrinterBrowserTest, AddTakesTheVisibleTabsSelectionAndDeleteTheLists) {
    PrinterBrowserController& controller = openController();
    int notifications = 0;
    core::ScopedObserver observer(core::NotificationCenter::defaultCenter(),
                                  std::string(QuorvanPrinters::kPrinterListChanged),
                                  [&](std::string_view, const void*) { ++notifications; });
    auto* tabs = widget<QTabWidget>("tabView");
    auto* appleTalkTable = widget<QTableView>("appleTalkTable");
    auto* usbTable = widget<QTableView>("usbTable");
    auto* listTable = widget<QTableView>("printerListTable");
    auto* deleteButton = widget<QPushButton>("deleteButton");
    const QAbstractItemModel& shown = *listTable->model();
    EXPECT_FALSE(deleteButton->isEnabled());

    // The same USB printer added twice is listed once; each Add saves and tells.
    tabs->setCurrentWidget(usbTable->parentWidget());
    usbTable->selectRow(0);
    controller.addPrinter();
    controller.addPrinter();
    EXPECT_EQ(rows(shown), Rows{"Quorvan Q2050;A100|USB"});
    // Both Adds send the notification, even though the second one found the printer already in the
    // list.
    EXPECT_EQ(notifications, 2);
    EXPECT_TRUE(deleteButton->isEnabled());

    // On the AppleTalk tab the USB table's selection does not count.
    tabs->setCurrentWidget(appleTalkTable->parentWidget());
    // Nothing is selected on the visible tab, so this Add changes nothing and sends no
    // notification, even though the USB row is still selected.
    ASSERT_TRUE(appleTalkTable->selectionModel()->selectedRows().isEmpty());
    controller.addPrinter();
    EXPECT_EQ(list_->numberOfPrinters(), 1);
    EXPECT_EQ(notifications, 2);

    // Return adds the AppleTalk tab's selection.
    appleTalkTable->selectRow(1);
    QTest::keyClick(controller.window(), Qt::Key_Return);
    EXPECT_EQ(rows(shown), (Rows{"Quorvan Q2050;A100|USB", "Front Desk@Main Office|AppleTalk"}));
    // A new list built on freshly opened defaults reads the file, which shows the Return key's Add
    // was saved.
    EXPECT_EQ(QuorvanPrinters(*openDefaults()).numberOfPrinters(), 2);  // saved

    // Delete without a choice in the list beeps and removes nothing; the Delete key and the
    // button remove the chosen entry; the last one gone, Delete is off.
    listTable->clearSelection();
    controller.deletePrinter();
    EXPECT_EQ(list_->numberOfPrinters(), 2);
    listTable->selectRow(0);
    QTest::keyClick(listTable, Qt::Key_Delete);
    EXPECT_EQ(rows(shown), Rows{"Front Desk@Main Office|AppleTalk"});
    EXPECT_TRUE(deleteButton->isEnabled());
    listTable->selectRow(0);
    deleteButton->click();
    EXPECT_EQ(list_->numberOfPrinters(), 0);
    EXPECT_EQ(rows(shown), Rows{});
    EXPECT_FALSE(deleteButton->isEnabled());
    // Three Adds and two Deletes make five; the Delete with nothing selected sent none.
    EXPECT_EQ(notifications, 5);

    // A double click on a found printer adds it.
    tabs->setCurrentWidget(usbTable->parentWidget());
    // The centre of row 1's first cell. The click selects that row and the double click adds it to
    // the now empty list.
    const QPoint second = usbTable->visualRect(usbTable->model()->index(1, 0)).center();
    QTest::mouseClick(usbTable->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(usbTable->viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(rows(shown), Rows{"Quorvan Q4150C;B200|USB"});
}

TEST_F(PrinterBrowserTest, AChangeThatCannotBeSavedIsToldToTheUser) {
    // The list's folder is taken by a file, so no save can succeed.
    fs::create_directories(folder_);
    // A plain file named "taken" means no folder can be made at folder_/"taken", so the defaults
    // file inside it can never be written.
    std::ofstream(folder_ / "taken") << "not a folder";
    defaults_ = std::make_unique<core::UserDefaults>(folder_ / "taken" / "defaults.plist");
    list_ = std::make_unique<QuorvanPrinters>(*defaults_);
    PrinterBrowserController& controller = openController();
    auto* tabs = widget<QTabWidget>("tabView");
    auto* usbTable = widget<QTableView>("usbTable");
    tabs->setCurrentWidget(usbTable->parentWidget());
    usbTable->selectRow(0);
    controller.addPrinter();

    auto* alert = controller.window()->findChild<QMessageBox*>("notSavedAlert");
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), "The printer list could not be saved.");
    EXPECT_FALSE(alert->informativeText().isEmpty());
    // The save failed, but the Add still took effect in memory.
    EXPECT_EQ(list_->numberOfPrinters(), 1);  // this program's list has it still
    alert->accept();
}

TEST_F(PrinterBrowserTest, ARedrawDuringASlowLookupReadsTheOldListWhole) {
    // The simulated network on loopback UDP, whose print servers answer lookups late.
    appletalk::resetDefaultNode();
    atsim::Config config = networkConfig();
    // The slow reply makes the Accounting lookup last across several passes of the loop below.
    config.lookupReplyDelay = 400;
    atsim::Simulator slow(config);
    addPrinters(slow);
    // Port 0 lets the server pick a free port, which is read back with server.port().
    atsim::UdpServer server(slow, 0);
    ASSERT_TRUE(server.ok()) << server.error();
    std::atomic<bool> stop{false};
    // Serves requests until stop is set; it is joined at the end of the test.
    std::thread serving([&] { server.run(stop); });
    // Points the AppleTalk link at the UDP server instead of the in-memory network; the old value
    // comes back when env goes out of scope.
    test::ScopedEnvironment env(appletalk::kLinkVariable,
                                "127.0.0.1:" + std::to_string(server.port()));

    PrinterBrowserController& controller = openController();
    ASSERT_EQ(rows(*controller.appleTalkPrinters()), kMainOffice);
    auto* table = widget<QTableView>("appleTalkTable");
    controller.changeZone(zoneIndex("Accounting"));
    int redraws = 0;
    // Each pass repaints the whole table while the lookup runs and checks that the model still
    // holds the complete Main Office list. More than one pass shows the lookup spanned several
    // redraws.
    while (controller.isLookingUp()) {
        table->grab();  // paints every cell from the model
        EXPECT_EQ(rows(*controller.appleTalkPrinters()), kMainOffice);
        ++redraws;
        QTest::qWait(20);
    }
    EXPECT_GT(redraws, 1);
    EXPECT_EQ(rows(*controller.appleTalkPrinters()), Rows{"Ledger|" + kServer + "|Accounting"});

    // The controller goes first, which waits for its lookup; then the node is reset, and only then
    // is the server stopped and its thread joined.
    controller_.reset();
    appletalk::resetDefaultNode();
    stop = true;
    serving.join();
}

TEST_F(PrinterBrowserTest, TheWidgetsRefuseCallsFromAnotherThread) {
    PrinterBrowserController& controller = openController();
    EXPECT_EQ(record_.onMainThread, 0);
    // The check the lookup's thread would meet: the table stays as it is.
    std::thread([&] {
        controller.appleTalkPrinters()->setPrinters({});
        controller.refreshUSBPrinters();
    }).join();
    EXPECT_EQ(rows(*controller.appleTalkPrinters()), kMainOffice);
    std::lock_guard lock(wrongThreadMutex_);
    EXPECT_EQ(wrongThread_,
              (Rows{"PrinterArrayModel::setPrinters", "PrinterBrowserController::updateUSBTable"}));
    // Cleared here so that TearDown's check for an empty list passes after these expected reports.
    wrongThread_.clear();
}

TEST(PrinterTableModel, CellsShowThePropertyTheColumnNamesAndIgnoreEdits) {
    // Each pair is a property key and its column header. A key that no printer has gives empty
    // cells, as do a zone on a USB printer and a serial on an AppleTalk one.
    PrinterArrayModel model({{"identifier", "Printer"},
                             {"kind", "Connection"},
                             {"zone", "Zone"},
                             {"serial", "Serial"},
                             {"no such property", "Nothing"}});
    model.setPrinters({AppleTalkPrinter::make("Laser", kServer, "Main Office"),
                       USBPrinter::make("Quorvan", "Q2050", "A1")});
    EXPECT_EQ(rows(model),
              (Rows{"Laser@Main Office|AppleTalk|Main Office||", "Q2050;A1|USB||A1|"}));
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Serial");
    const QModelIndex cell = model.index(0, 0);
    EXPECT_FALSE(model.flags(cell) & Qt::ItemIsEditable);
    // The model turns the edit down, and the cell keeps its old text.
    EXPECT_FALSE(model.setData(cell, "Other"));
    EXPECT_EQ(cell.data().toString(), "Laser@Main Office");
}

TEST_F(PrinterBrowserTest, LeavesAPictureOfEachTab) {
    list_->addPrinter(USBPrinter::make("Quorvan", "Quorvan Q4150C", "B200"));
    list_->addPrinter(AppleTalkPrinter::make("Front Desk", kServer, "Main Office"));
    PrinterBrowserController& controller = openController();
    widget<QTableView>("appleTalkTable")->selectRow(0);
    widget<QTableView>("usbTable")->selectRow(1);
    widget<QTableView>("printerListTable")->selectRow(0);
    auto* tabs = widget<QTabWidget>("tabView");
    // One picture for each tab, named after the tab widget's object name in lower case and saved
    // under QOR_TEST_OUTPUT. Each picture must be at least 600 pixels wide.
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        const QString name = tabs->widget(tab)->objectName().toLower();
        const QImage picture = controller.window()->grab().toImage();
        EXPECT_GE(picture.width(), 600);
        EXPECT_TRUE(
            picture.save(QStringLiteral(QOR_TEST_OUTPUT "/printer-list-window-") + name + ".png"));
    }
}

}  // namespace
}  // namespace qor::printers
