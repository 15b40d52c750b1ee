// The Download window run headless against printers on the in-process fake USB bus and on the
// simulated AppleTalk network: which printer gets the file and in which mode, the busy sheet
// and the worker thread, the printer list window's changes, and sends that fail or are refused.
#include <gtest/gtest.h>

// Before Qt's headers, whose keyword macro "emit" would rename the simulator's function.
#include "Simulator.h"
// clang-format off
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <condition_variable>
#include <filesystem>
#include <mutex>
// clang-format on

#include "AppleTalk.h"
#include "CocoaAppleTalk.h"
#include "DownloadController.h"
#include "FakeUsb.h"
#include "Npap.h"
#include "PrinterBrowserController.h"
#include "PrinterListWindow.h"
#include "PropertyList.h"
#include "QuorvanPrinters.h"
#include "RunFilter.h"
#include "ScopedEnvironment.h"
#include "USBController.h"

namespace qor::download {
namespace {

namespace fs = std::filesystem;
using core::Data;
using printers::AppleTalkPrinter;
using printers::PrinterRef;
using printers::QuorvanPrinters;
using printers::SendResult;
using printers::USBController;
using printers::USBPrinter;
using usb::FakeDevice;

const std::string kServer(printers::kPrintServerType);
const std::string kLaser(printers::kLaserWriterType);

Data bytesOf(std::string_view text) {
    return Data(text.begin(), text.end());
}

Data concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Data all;
    for (auto part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What a USB printer receives for the data in the mode: whole blocks, the last one padded.
Data onTheUSBWire(const Data& data, std::string_view mode) {
    Data wire =
        mode == "PostScript"
            ? concat({USBController::kPostScriptPrefix, data, USBController::kPostScriptSuffix})
        : mode == "NPAP" ? concat({printers::npap::preambleData(), data})
                         : data;
    wire.resize((wire.size() + USBController::BLOCKSIZE - 1) / USBController::BLOCKSIZE *
                    USBController::BLOCKSIZE,
                0);
    return wire;
}

// Holds the worker inside its transport until the test lets it go on.
class Gate {
  public:
    void waitHere() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        thread_ = QThread::currentThread();
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    QThread* thread() {
        std::lock_guard lock(mutex_);
        return thread_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
    QThread* thread_ = nullptr;
};

// The USB transport, keeping the progress callback of its last send so that a test can call it
// once the send has ended.
class KeepingUSB final : public printers::USBTransport {
  public:
    KeepingUSB(std::shared_ptr<usb::FakeBus> bus, printers::SendProgress& kept)
        : inner_(std::move(bus)), kept_(kept) {}
    std::vector<printers::USBPrinterRef> getUSBPrinters() override {
        return inner_.getUSBPrinters();
    }
    SendResult sendDataAsPostScriptTo(const Data& data, const USBPrinter& to,
                                      const printers::SendProgress& progress) override {
        kept_ = progress;
        return inner_.sendDataAsPostScriptTo(data, to, progress);
    }
    SendResult sendDataAsNPAPTo(const Data& data, const USBPrinter& to,
                                const printers::SendProgress& progress) override {
        kept_ = progress;
        return inner_.sendDataAsNPAPTo(data, to, progress);
    }
    SendResult sendDataRawTo(const Data& data, const USBPrinter& to,
                             const printers::SendProgress& progress) override {
        kept_ = progress;
        return inner_.sendDataRawTo(data, to, progress);
    }
    Data NPAPQuery(const Data& question, const USBPrinter& to) override {
        return inner_.NPAPQuery(question, to);
    }

  private:
    USBController inner_;
    printers::SendProgress& kept_;
};

class DownloadControllerTest : public testing::Test {
  protected:
    void SetUp() override {
        environment.set("QOR_FILE_EXTENSIONS", QOR_FILE_EXTENSIONS_TABLE);
        environment.set("QOR_DOWNLOAD_RESOURCES", QOR_DOWNLOAD_RESOURCES_SOURCE);
        environment.language("en");
        previousUSB = printers::setUSBTransportFactory(
            [bus = bus] { return std::make_unique<USBController>(bus); });

        appletalk::resetDefaultNode();
        sim = std::make_unique<atsim::Simulator>(atsim::Config{});
        sim->attach(net);
        for (const char* name : {"front desk", "Dark"}) {
            atsim::PrinterConfig printer;
            printer.name = name;
            sim->addPrinter(printer);
        }
        sim->setState("Dark", atsim::PrinterState::Off);
        ASSERT_TRUE(appletalk::useLink(net.connect()));

        firstUSB = bus->devices.emplace_back(FakeDevice::printer(u"Quorvan", u"Q4150C", u"SN1"));
        secondUSB = bus->devices.emplace_back(FakeDevice::printer(u"Quorvan", u"Q2050", u"SN2"));
        clearList();
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        controller.reset();
        delete printers::printerBrowserController();  // waits for a lookup still running
        QuorvanPrinters::setEditPrinterListInUIHandler({});
        clearList();
        printers::setUSBTransportFactory(std::move(previousUSB));
        appletalk::resetDefaultNode();
    }

    static QuorvanPrinters& list() { return QuorvanPrinters::sharedInstance(); }
    static void clearList() {
        while (list().numberOfPrinters() > 0) list().removePrinterNumber(0);
    }
    void start(std::initializer_list<PrinterRef> printers) {
        for (const PrinterRef& p : printers) list().addPrinter(p);
        controller = std::make_unique<DownloadController>();
        connect();
        controller->mainWindow()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->mainWindow()));
    }
    void connect() {
        QObject::connect(controller.get(), &DownloadController::sendFinished,
                         [this](const SendResult& result) {
                             results.push_back(result);
                             finishedOn = QThread::currentThread();
                         });
    }
    std::string file(const std::string& name, std::string_view content = "%!PS\nshowpage\n") {
        const std::string path = folder.file(name);
        test::writeFile(path, std::string(content));
        return path;
    }
    void choose(int index) {
        QComboBox* popUp = controller->printerPopup();
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
    }
    QStringList popUpItems() const {
        QStringList items;
        for (int i = 0; i < controller->printerPopup()->count(); ++i)
            items << controller->printerPopup()->itemText(i);
        return items;
    }
    // Sends the file to the printer chosen at the index, and waits for the send to end.
    SendResult send(const std::string& path, int index) {
        controller->setFilePath(QString::fromStdString(path));
        choose(index);
        const std::size_t before = results.size();
        EXPECT_TRUE(controller->sendFile());
        EXPECT_TRUE(QTest::qWaitFor([&] { return results.size() > before; }, 60000));
        return results.size() > before ? results.back() : SendResult::failed("never ended");
    }
    // The window after a send: the sheet gone, nothing modal, the controls usable.
    void expectIdle() const {
        EXPECT_FALSE(controller->isSending());
        EXPECT_FALSE(controller->busySheet()->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(controller->sendButton()->isEnabled());
        EXPECT_EQ(controller->barberPole()->maximum(), 1);  // no longer moving
    }

    test::ScopedEnvironment environment;
    test::TempDir folder;
    std::shared_ptr<usb::FakeBus> bus = std::make_shared<usb::FakeBus>();
    std::shared_ptr<usb::FakeDevice> firstUSB, secondUSB;
    printers::USBTransportFactory previousUSB;
    appletalk::MemoryNetwork net;
    std::unique_ptr<atsim::Simulator> sim;

    const PrinterRef usb1 = USBPrinter::make("Quorvan", "Q4150C", "SN1");
    const PrinterRef usb2 = USBPrinter::make("Quorvan", "Q2050", "SN2");
    const PrinterRef frontDesk = AppleTalkPrinter::make("front desk", kServer, "Main Office");
    const PrinterRef dark = AppleTalkPrinter::make("Dark", kServer, "Main Office");

    std::unique_ptr<DownloadController> controller;
    std::vector<SendResult> results;
    QThread* finishedOn = nullptr;
};

// The second of three printers gets the file, byte for byte in the mode its extension picks;
// the others get nothing.
TEST_F(DownloadControllerTest, TheChosenPrinterGetsTheFileInItsMode) {
    start({usb1, frontDesk, usb2});
    EXPECT_EQ(popUpItems(), (QStringList{"Q4150C;SN1", "front desk@Main Office", "Q2050;SN2", "",
                                         "Edit Printer List…"}));
    EXPECT_EQ(controller->printerPopup()->currentIndex(), 0);  // the first printer to begin with

    const std::string content = "%!PS\n(report) show\nshowpage\n";
    ASSERT_TRUE(send(file("report.ps", content), 1));
    ASSERT_EQ(sim->jobs().size(), 1u);
    EXPECT_EQ(sim->jobs()[0].printer, "front desk");
    EXPECT_EQ(sim->jobs()[0].type, kLaser);
    EXPECT_EQ(sim->jobs()[0].data, bytesOf(content));
    EXPECT_TRUE(sim->jobs()[0].complete);
    EXPECT_EQ(controller->sendingText()->text(),
              "Sending \"report.ps\" to \"front desk:Quorvan Print Server@Main Office\"...");
    EXPECT_EQ(controller->statusText()->text(),
              "Sent “report.ps” to “front desk:Quorvan Print Server@Main Office”.");
    EXPECT_TRUE(firstUSB->written().empty());
    EXPECT_TRUE(secondUSB->written().empty());
    expectIdle();

    // Another order of the list: the second printer is on USB, and the file goes as NPAP.
    controller.reset();
    clearList();
    start({frontDesk, usb2, usb1});
    const std::string settings = "\xA5\x00\x03\x50\x02\x07";
    ASSERT_TRUE(send(file("settings.npap", settings), 1));
    EXPECT_EQ(secondUSB->written(), onTheUSBWire(bytesOf(settings), "NPAP"));
    EXPECT_TRUE(firstUSB->written().empty());
    EXPECT_EQ(sim->jobs().size(), 1u);
}

// The extension table picks the mode, read again at every send: exact extensions, the empty key,
// and a table that cannot be read.
TEST_F(DownloadControllerTest, TheExtensionTablePicksTheModeAtEverySend) {
    const fs::path tables = folder.file("tables");
    fs::create_directories(tables);
    const auto table = [&](const std::string& name, const core::Dictionary& entries) {
        const fs::path path = tables / name;
        EXPECT_TRUE(core::writePropertyListFile(path, entries, core::PropertyListFormat::Xml));
        return path.string();
    };
    const std::string lowerOnly = table("lower.plist", {{"ps", "PostScript"}});
    const std::string withEmptyKey = table("empty-key.plist", {{"ps", "PostScript"}, {"", "NPAP"}});
    test::writeFile(tables / "broken.plist", "<plist><dict><key>ps</key>");
    const struct {
        const char* name;
        std::string table;
        const char* file;
        const char* mode;
    } cases[] = {
        {"lower case", lowerOnly, "report.ps", "PostScript"},
        {"upper case not listed", lowerOnly, "report.PS", "Raw"},
        {"no extension", lowerOnly, "report", "Raw"},
        {"no extension, empty key", withEmptyKey, "report", "NPAP"},
        {"last dot counts", withEmptyKey, "report.ps.txt", "Raw"},
        {"missing table", (tables / "missing.plist").string(), "report.ps", "Raw"},
        {"broken table", (tables / "broken.plist").string(), "report.ps", "Raw"},
        {"a folder for a table", tables.string(), "report.ps", "Raw"},
        {"the shipped table", QOR_FILE_EXTENSIONS_TABLE, "report.PS", "PostScript"},
        {"the shipped table, raw kind", QOR_FILE_EXTENSIONS_TABLE, "job.pcl", "Raw"},
    };
    start({usb1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        environment.set("QOR_FILE_EXTENSIONS", c.table);
        const std::string content = "%!PS\n% " + std::string(c.name) + "\n";
        firstUSB->writes.clear();
        EXPECT_TRUE(send(file(c.file, content), 0));
        EXPECT_EQ(firstUSB->written(), onTheUSBWire(bytesOf(content), c.mode));
    }
}

// While the worker sends, the sheet covers the window and a second send is refused; the window
// keeps running its events; the transport runs off the main thread and the completion on it.
TEST_F(DownloadControllerTest, TheSheetBlocksASecondSendWhileTheWorkerSends) {
    Gate gate;
    firstUSB->onWrite = [&gate](FakeDevice&, std::span<const std::uint8_t>) { gate.waitHere(); };
    start({usb1});
    const std::string path = file("big.txt", std::string(5000, 'x'));
    controller->setFilePath(QString::fromStdString(path));
    ASSERT_TRUE(controller->sendFile());

    // The main thread goes on with its events while the worker is held in the transport.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.reached(); }, 60000));
    EXPECT_NE(gate.thread(), QApplication::instance()->thread());
    EXPECT_TRUE(controller->isSending());
    EXPECT_TRUE(controller->busySheet()->isVisible());
    EXPECT_EQ(controller->busySheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(QApplication::activeModalWidget(), controller->busySheet());
    EXPECT_EQ(controller->barberPole()->maximum(), 0);  // indeterminate, moving
    EXPECT_EQ(controller->sendingText()->text(),
              "Sending \"big.txt\" to \"Quorvan;Q4150C;SN1\"...");
    EXPECT_TRUE(controller->statusText()->text().isEmpty());

    // The sheet cannot be dismissed, and a second send does not start.
    QTest::keyClick(controller->busySheet(), Qt::Key_Escape);
    EXPECT_TRUE(controller->busySheet()->isVisible());
    EXPECT_FALSE(controller->sendFile());
    QTest::mouseClick(controller->sendButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(results.empty());

    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, 60000));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]);
    EXPECT_EQ(finishedOn, QApplication::instance()->thread());
    EXPECT_EQ(firstUSB->written(), onTheUSBWire(Data(5000, 'x'), "Raw"));
    expectIdle();
}

// A large file held in the transport after its first transfer: the bar is determinate and the
// sheet says how much has gone; the reports end at the file's size, on the main thread, before
// the completion, and a report that comes after it changes nothing.
TEST_F(DownloadControllerTest, TheSheetShowsTheBytesSentOfALargeFile) {
    printers::SendProgress kept;
    printers::setUSBTransportFactory(
        [this, &kept] { return std::make_unique<KeepingUSB>(bus, kept); });
    Gate gate;
    int writes = 0;
    firstUSB->onWrite = [&](FakeDevice&, std::span<const std::uint8_t>) {
        if (++writes == 2) gate.waitHere();
    };
    start({usb1});
    std::vector<std::string> events;
    QObject::connect(controller.get(), &DownloadController::sendProgress,
                     [&](quint64 sent, quint64 total) {
                         EXPECT_EQ(QThread::currentThread(), QApplication::instance()->thread());
                         events.push_back(std::to_string(sent) + "/" + std::to_string(total));
                     });
    QObject::connect(controller.get(), &DownloadController::sendFinished,
                     [&] { events.push_back("finished"); });
    const std::size_t size = 100 * 1024;  // transfers of 32 KB: the first goes, the second waits
    controller->setFilePath(QString::fromStdString(file("large.txt", std::string(size, 'x'))));
    ASSERT_TRUE(controller->sendFile());
    EXPECT_EQ(controller->barberPole()->maximum(), 0);
    EXPECT_FALSE(controller->progressText()->isVisible());

    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->barberPole()->maximum() != 0; }, 60000));
    EXPECT_TRUE(gate.reached());
    EXPECT_TRUE(controller->busySheet()->isVisible());
    EXPECT_EQ(controller->barberPole()->maximum(), 100);
    EXPECT_EQ(controller->barberPole()->value(), 32);
    EXPECT_TRUE(controller->progressText()->isVisible());
    EXPECT_EQ(controller->progressText()->text(), "32 of 100 KB sent");
    EXPECT_EQ(events, (std::vector<std::string>{"32768/102400"}));

    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, 60000));
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2], "102400/102400");
    EXPECT_EQ(events.back(), "finished");
    expectIdle();
    EXPECT_FALSE(controller->progressText()->isVisible());

    // The transport tells once more, too late: nothing shows it.
    ASSERT_TRUE(kept);
    const std::size_t seen = events.size();
    kept(size, size);
    QApplication::processEvents();
    EXPECT_EQ(events.size(), seen);
    expectIdle();
    EXPECT_FALSE(controller->progressText()->isVisible());
}

// A printer that is off or unplugged: the send ends with the transport's reason in the window,
// and the window takes the next send.
TEST_F(DownloadControllerTest, ASendToASwitchedOffPrinterShowsWhyAndTheWindowStaysUsable) {
    bus->devices.erase(bus->devices.begin());  // the first USB printer is unplugged
    start({dark, usb1, frontDesk});
    const std::string path = file("report.ps");
    const struct {
        int index;
        const char* why;
    } cases[] = {
        {0, "no AppleTalk printer Dark:LaserWriter@Main Office"},
        {1, "the printer is not attached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const SendResult result = send(path, c.index);
        EXPECT_FALSE(result);
        EXPECT_TRUE(controller->statusText()->text().startsWith("Could not send “report.ps” to "))
            << controller->statusText()->text().toStdString();
        EXPECT_TRUE(controller->statusText()->text().contains(QString::fromStdString(c.why)))
            << controller->statusText()->text().toStdString();
        expectIdle();
    }
    EXPECT_TRUE(sim->jobs().empty());
    // Without a localization table the sheet shows the key as it is.
    environment.set("QOR_DOWNLOAD_RESOURCES", folder.path());
    EXPECT_TRUE(send(path, 2));
    EXPECT_EQ(sim->jobs().size(), 1u);
    EXPECT_TRUE(controller->statusText()->text().startsWith("Sent "));
    EXPECT_EQ(controller->sendingText()->text(), "Sending \"file\" to \"printer\"...");
}

// Send without a file, or without a printer to send to, is refused and says what is missing; a
// file that cannot be read is refused by the printer's operation and nothing goes out.
TEST_F(DownloadControllerTest, SendsThatCannotGoAreRefused) {
    start({});
    controller->setFilePath(QString::fromStdString(file("report.ps")));
    EXPECT_EQ(controller->printerPopup()->currentIndex(), -1);
    EXPECT_FALSE(controller->sendFile());
    EXPECT_EQ(controller->statusText()->text(), "Choose a printer to send the file to.");

    controller.reset();
    start({usb1});
    EXPECT_FALSE(controller->sendFile());
    EXPECT_EQ(controller->statusText()->text(), "Choose a file to send.");
    EXPECT_FALSE(controller->isSending());
    EXPECT_FALSE(controller->busySheet()->isVisible());

    EXPECT_FALSE(send(folder.path(), 0));  // a folder is not a file to send
    EXPECT_TRUE(controller->statusText()->text().startsWith("Could not send"));
    EXPECT_EQ(firstUSB->writeCount, 0u);
    EXPECT_EQ(results.size(), 1u);
}

// The printer list window's changes reach the pop-up: a printer added there stands above the
// two fixed items, and the chosen printer stays chosen while others come and go.
TEST_F(DownloadControllerTest, PrintersAddedInTheListWindowAppearAboveTheFixedItems) {
    printers::installPrinterListWindow();
    start({usb1, usb2});
    choose(1);
    choose(controller->printerPopup()->count() - 1);  // the edit item
    printers::PrinterBrowserController* browser = printers::printerBrowserController();
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->window()->isVisible());
    EXPECT_EQ(controller->printerPopup()->currentIndex(), 1);  // back on the printer
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->isLookingUp(); }, 60000));

    // The user adds the AppleTalk printer the window found in the local zone.
    auto* tabs = browser->window()->findChild<QTabWidget*>("tabView");
    ASSERT_TRUE(tabs);
    tabs->setCurrentWidget(
        tabs->findChild<QWidget*>(printers::PrinterBrowserController::kAppleTalkTab));
    auto* found = browser->window()->findChild<QTableView*>("appleTalkTable");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->model()->rowCount(), 1);  // "Dark" is off
    found->selectRow(0);
    browser->window()->findChild<QPushButton*>("addButton")->click();
    EXPECT_EQ(popUpItems(), (QStringList{"Q4150C;SN1", "Q2050;SN2", "front desk@Main Office", "",
                                         "Edit Printer List…"}));
    EXPECT_EQ(controller->printerPopup()->currentIndex(), 1);

    // Deleting another printer there leaves the chosen one chosen.
    browser->window()->findChild<QTableView*>("printerListTable")->selectRow(0);
    browser->window()->findChild<QPushButton*>("deleteButton")->click();
    EXPECT_EQ(popUpItems(),
              (QStringList{"Q2050;SN2", "front desk@Main Office", "", "Edit Printer List…"}));
    EXPECT_EQ(controller->printerPopup()->currentText(), "Q2050;SN2");
    EXPECT_TRUE(send(file("report.txt", "plain"), controller->printerPopup()->currentIndex()));
    EXPECT_EQ(secondUSB->written(), onTheUSBWire(bytesOf("plain"), "Raw"));
    EXPECT_TRUE(send(file("report.ps", "%!PS\n"), 1));
    ASSERT_EQ(sim->jobs().size(), 1u);
    EXPECT_EQ(sim->jobs()[0].data, bytesOf("%!PS\n"));

    // The chosen printer leaves the list: nothing is chosen, and Send is refused.
    browser->window()->findChild<QTableView*>("printerListTable")->selectRow(1);
    browser->window()->findChild<QPushButton*>("deleteButton")->click();
    EXPECT_EQ(popUpItems(), (QStringList{"Q2050;SN2", "", "Edit Printer List…"}));
    EXPECT_EQ(controller->printerPopup()->currentIndex(), -1);
    EXPECT_FALSE(controller->sendFile());
}

// A file dropped on the window is the file to send; what is not a local file is not taken.
TEST_F(DownloadControllerTest, DroppedFilesAreTaken) {
    start({usb1});
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(controller->mainWindow(), &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(controller->mainWindow(), &event);
        return enter.isAccepted();
    };
    const QString a = QString::fromStdString(file("a.ps"));
    const QString b = QString::fromStdString(file("b.ps"));
    EXPECT_TRUE(drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
    EXPECT_EQ(controller->filePath()->text(), b);  // of several, the last
    EXPECT_FALSE(drop({QUrl("https://example.invalid/c.ps")}));
    EXPECT_EQ(controller->filePath()->text(), b);
}

}  // namespace
}  // namespace qor::download
