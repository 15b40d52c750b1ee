// The settings window against printers behind fake transports: choosing a printer, the
// browser's lazy readings and their cache, clicks on choices, the buttons and the alerts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QColumnView>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <map>
#include <set>

#include "ConfigController.h"
#include "DamagedScripts.h"
#include "PrinterBrowserController.h"
#include "PrinterListWindow.h"
#include "ProfileLibrary.h"
#include "PropertyList.h"
#include "QuorvanPrinters.h"
#include "Script.h"
#include "SettingsBrowserModel.h"
#include "SimulatedPrinter.h"
#include "Transport.h"

namespace qor::settings {
namespace {

namespace fs = std::filesystem;
using core::Array;
using core::Data;
using core::Dictionary;
using core::Value;

// Builds a two-byte read question, 'G' then n. The fake printer's tables are keyed on these exact
// bytes: getter(1) is the question Size reads with, and getter(2) is shared by Type, Tray and
// Weight.
Data getter(std::uint8_t n) {
    return {'G', n};
}
// Builds a two-byte set command, 'S' then n. Each leaf maps a choice name to one of these, and
// FakePrinter::effects decides which getter reply it rewrites.
Data setter(std::uint8_t n) {
    return {'S', n};
}
// These are the bytes the profile gives the two buttons. Tests find them in FakePrinter::questions
// to prove that a click sent exactly what the profile holds.
const Data kFactoryDefault{'F', 'D'};
const Data kPrintMenus{'P', 'M'};

// A leaf's "Setter" maps choice names to commands, "Getter" is its read question, and "Getter
// Format" maps a reading's text to the choice to mark. Because these are plain keys of the same
// dictionary, a choice named "Getter" collides with one of them.
Dictionary leaf(Dictionary setters, Data get, Dictionary format) {
    return {{"Leaf", true},
            {"Setter", std::move(setters)},
            {"Getter", std::move(get)},
            {"Datastream", "NPAP"},
            {"Getter Format", std::move(format)}};
}

// The processor turns the hex text 0aff10 into A4 and returns any other text unchanged. The
// default getter(2) reply therefore reads as A4, not as its hex.
constexpr const char* kTypeProcessor =
    "function processresponse(hex) if hex == '0aff10' then return 'A4' end return hex end";

// The profile the tests' printer model uses.
Value testProfile() {
    // Size's format keys are the reply written as bracketed hex. The starting reply 00 00 00 01
    // reads as <00000001>, so B is marked. The choice "Getter" deliberately shares its name with a
    // leaf key.
    Dictionary size = leaf(
        {{"B", setter(1)}, {"a", setter(2)}, {"A", setter(3)}, {"Getter", setter(4)}}, getter(1),
        {{"<00000001>", "B"}, {"<00000002>", "a"}, {"<00000003>", "A"}, {"<00000004>", "Getter"}});
    // Only the processor makes Type's default reply match a key: 0a ff 10 becomes A4, which names
    // Bond. The "0aff11" entry never matches while the reply stays at its default.
    Dictionary type = leaf({{"Plain", setter(5)}, {"Bond", setter(6)}}, getter(2),
                           {{"A4", "Bond"}, {"0aff11", "Plain"}});
    type.set("Response Processor", kTypeProcessor);
    // The same processor compiled, and a compiled one that crashes the interpreter; a script
    // that cannot load answers the empty text.
    Dictionary tray = leaf({{"Bond", setter(9)}, {"None", setter(10)}}, getter(2),
                           {{"A4", "Bond"}, {"", "None"}});
    // Tray carries the compiled bytes of the same processor text. It must read 0a ff 10 as A4 too,
    // which is Bond, giving marks {2, 1} for Bond and None in sorted order.
    const std::vector<std::uint8_t> compiled = *scripting::compileScript(kTypeProcessor);
    tray.set("Response Processor", Data(compiled.begin(), compiled.end()));
    // Weight is a copy of Tray that differs only in its processor. Its marks {1, 2} (None marked)
    // can therefore come only from the damaged script reading as the empty text, which the format
    // names None.
    Dictionary weight = tray;
    const std::vector<std::uint8_t> damaged = test::damagedScripts().front().compiled;
    weight.set("Response Processor", Data(damaged.begin(), damaged.end()));
    // Saver asks getter(3), which the fake printer has no reply for, and has an empty format.
    // Every choice shows as unmarked.
    Dictionary saver = leaf({{"On", setter(7)}, {"Off", setter(8)}}, getter(3), {});
    return Dictionary{
        {"Models", Array{"Test Model"}},
        {"Settings",
         Dictionary{
             {"Paper",
              Dictionary{{"Size", size}, {"Type", type}, {"Tray", tray}, {"Weight", weight}}},
             {"Power", Dictionary{{"Saver", saver}}}}},
        {"Factory Default", kFactoryDefault},
        {"Print Menus", kPrintMenus}};
}

// A printer that keeps its settings as the replies to its getters; a setter changes the
// reply of its getter.
struct FakePrinter {
    // These are the printer's current settings, keyed by getter question. Size starts at 1, which
    // is B. Type, Tray and Weight start at 0a ff 10.
    std::map<Data, Data> replies{{getter(1), {0, 0, 0, 1}}, {getter(2), {0x0a, 0xff, 0x10}}};
    // Each entry maps a command to the getter it rewrites and the new reply. Factory default puts
    // Size back to 1. Setters 5 to 10 and the print-menus command are absent, so they are recorded
    // but change nothing.
    std::map<Data, std::pair<Data, Data>> effects{
        {setter(1), {getter(1), {0, 0, 0, 1}}},       {setter(2), {getter(1), {0, 0, 0, 2}}},
        {setter(3), {getter(1), {0, 0, 0, 3}}},       {setter(4), {getter(1), {0, 0, 0, 4}}},
        {kFactoryDefault, {getter(1), {0, 0, 0, 1}}},
    };
    // Every question is kept in arrival order, including those answered by behaviour. Tests count
    // entries here, so its size is the total traffic since the test began.
    std::vector<Data> questions;
    // What USB discovery finds.
    std::vector<printers::USBPrinterRef> attached;
    // When set, answers in place of the two tables above.
    std::function<Data(const Data&)> behaviour;

    // The effect is applied before the lookup, so a setter returns an empty reply (it is not a
    // reply key), while a later getter sees the new value. Anything unknown also answers empty
    // Data.
    Data answer(const Data& question) {
        questions.push_back(question);
        if (behaviour) return behaviour(question);
        if (auto effect = effects.find(question); effect != effects.end())
            replies[effect->second.first] = effect->second.second;
        auto reply = replies.find(question);
        return reply == replies.end() ? Data{} : reply->second;
    }
    // Counts exact byte matches. getter(1) and getter(2) are distinct questions and never add to
    // each other's count.
    long count(const Data& question) const {
        return std::count(questions.begin(), questions.end(), question);
    }
};

// USB discovery returns whatever the test puts in attached. Only NPAPQuery reaches the fake
// printer; the three send methods fail without recording. So the buttons' commands show up in
// questions only if they are sent as queries.
class FakeUSB : public printers::USBTransport {
  public:
    explicit FakeUSB(FakePrinter& printer) : printer_(printer) {}
    std::vector<printers::USBPrinterRef> getUSBPrinters() override { return printer_.attached; }
    printers::SendResult sendDataAsPostScriptTo(const Data&, const printers::USBPrinter&,
                                                const printers::SendProgress&) override {
        return printers::SendResult::failed("not here");
    }
    printers::SendResult sendDataAsNPAPTo(const Data&, const printers::USBPrinter&,
                                          const printers::SendProgress&) override {
        return printers::SendResult::failed("not here");
    }
    printers::SendResult sendDataRawTo(const Data&, const printers::USBPrinter&,
                                       const printers::SendProgress&) override {
        return printers::SendResult::failed("not here");
    }
    Data NPAPQuery(const Data& question, const printers::USBPrinter&) override {
        return printer_.answer(question);
    }

  private:
    // The fixture owns the printer. TearDown restores the previous factory after the controller is
    // destroyed, so transports made here never outlive it.
    FakePrinter& printer_;
};

// An AppleTalk network on which no printer can be reached.
class UnreachableAppleTalk : public printers::AppleTalkTransport {
  public:
    // With no zone and no zones, AppleTalk discovery finds nothing; only the fixture's explicit
    // AppleTalk printer exists.
    std::string getMyZone() override { return {}; }
    std::vector<std::string> getZones() override { return {}; }
    std::vector<printers::AppleTalkPrinterRef> getATPrintersForZone(
        const std::optional<std::string>&) override {
        return {};
    }
    printers::SendResult ATSendFileAsPostScript(const fs::path&, const printers::AppleTalkPrinter&,
                                                const printers::SendProgress&) override {
        return printers::SendResult::failed("unreachable");
    }
    printers::SendResult ATSendFileAsNPAP(const fs::path&, const printers::AppleTalkPrinter&,
                                          const printers::SendProgress&) override {
        return printers::SendResult::failed("unreachable");
    }
    printers::SendResult ATSendFileAsUCF(const fs::path&, const printers::AppleTalkPrinter&,
                                         const printers::SendProgress&) override {
        return printers::SendResult::failed("unreachable");
    }
    // Every query answers an "@@@" error text. The controller reports this as "Cannot connect to
    // printer", as the first test expects.
    Data ATNPAPQuery(const Data&, const printers::AppleTalkPrinter&) override {
        const std::string error = "@@@ Error opening AppleTalk connection";
        return Data(error.begin(), error.end());
    }
};

class ConfigControllerTest : public testing::Test {
  protected:
    // Writes the test profile as an XML property list where ProfileLibrary looks for it.
    // remove_all first clears leftovers of an earlier run with the same pid. The library is built
    // once and shared read-only by every test.
    static void SetUpTestSuite() {
        // One folder per process: ctest runs the tests of this suite side by side.
        profilesFolder = fs::path(testing::TempDir()) /
                         ("config-controller-profiles-" + std::to_string(::getpid()));
        fs::remove_all(profilesFolder);
        const fs::path file = profileSettingsFile(profilesFolder / "Test.configdef");
        fs::create_directories(file.parent_path());
        // A failed write stops suite setup here, before the library is built over a missing file.
        ASSERT_TRUE(
            core::writePropertyListFile(file, testProfile(), core::PropertyListFormat::Xml));
        // Allocated with new so it lives across all tests of the suite. It is deleted and reset in
        // TearDownTestSuite.
        library = new ProfileLibrary(profilesFolder);
    }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
        // The error_code overload keeps a failed cleanup from throwing out of teardown.
        std::error_code ignored;
        fs::remove_all(profilesFolder, ignored);
    }

    void SetUp() override {
        // The previous factories are kept so TearDown can put them back. The lambda captures this,
        // so each transport talks to this test's own printer.
        previousUSB =
            printers::setUSBTransportFactory([this] { return std::make_unique<FakeUSB>(printer); });
        previousAppleTalk = printers::setAppleTalkTransportFactory(
            [] { return std::make_unique<UnreachableAppleTalk>(); });
        // The printer list is a process-wide singleton, so it is emptied first. The three printers
        // then take pop-up indices 0, 1 and 2 in this order.
        clearList();
        list().addPrinter(supported);
        list().addPrinter(unsupported);
        list().addPrinter(unreachable);
        // The clock reads now at each call, so a test moves time just by changing now. The cache
        // tests step it by 4 and then 1 seconds.
        controller = std::make_unique<ConfigController>([this] { return now; }, library);
        // The width keeps every browser column on screen, so visualRect and mouse clicks hit
        // visible rows.
        controller->window()->resize(1100, 400);  // every column in view
        controller->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    }
    void TearDown() override {
        // Closes alerts and the printer-list window too. This runs before the controller is
        // destroyed so that no window refers to a dead controller.
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        controller.reset();
        clearList();
        printers::setUSBTransportFactory(std::move(previousUSB));
        printers::setAppleTalkTransportFactory(std::move(previousAppleTalk));
    }

    static printers::QuorvanPrinters& list() { return printers::QuorvanPrinters::sharedInstance(); }
    // Always removes index 0, because the later entries shift down after each removal.
    static void clearList() {
        while (list().numberOfPrinters() > 0) list().removePrinterNumber(0);
    }
    static QString titleOf(const printers::PrinterRef& p) {
        return QString::fromStdString(p->identifier().value());
    }

    // setCurrentIndex alone does not emit QComboBox::activated, which Qt sends only for user
    // picks. The signal is emitted by hand so the controller reacts as it would to a person.
    void choose(const printers::PrinterRef& p) {
        QComboBox* popUp = controller->printerList();
        const int index = popUp->findText(titleOf(p));
        ASSERT_GE(index, 0);
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
    }
    SettingsBrowserModel* model() const {
        // The cast assumes the browser's model is a SettingsBrowserModel; the tests rely on its
        // path lookup and ShowImageRole.
        return static_cast<SettingsBrowserModel*>(controller->browser()->model());
    }
    // Opens the browser at the path and draws the window, as a person would see it.
    QModelIndex open(std::string_view path) {
        QModelIndex index = model()->indexForPath(path);
        EXPECT_TRUE(index.isValid()) << path;
        controller->browser()->setCurrentIndex(index);
        // Waits for the column listing the opened node's children, so that draw paints it and its
        // readings happen.
        EXPECT_TRUE(columnOf(index)) << path;
        draw();
        return index;
    }
    void draw() {
        // grab renders the window, and painting asks the model for cell data, which is when the
        // lazy readings run. Without it no getter would be sent, as the cache tests show by
        // calling draw after moving time.
        QApplication::processEvents();
        controller->window()->grab();
    }
    // The browser's column that lists parent's rows, once it is shown (the browser slides
    // a new column in).
    QAbstractItemView* columnOf(const QModelIndex& parent) {
        QAbstractItemView* found = nullptr;
        // qWaitFor keeps processing events until the condition holds or its default timeout
        // passes. This lets the browser's sliding animation finish. If several columns match, the
        // last one found is kept.
        const bool shown = QTest::qWaitFor([&] {
            for (QAbstractItemView* column :
                 controller->browser()->findChildren<QAbstractItemView*>()) {
                if (column->rootIndex() == parent && column->isVisible()) found = column;
            }
            return found != nullptr;
        });
        return shown ? found : nullptr;
    }
    std::vector<std::string> titles(const QModelIndex& parent) const {
        std::vector<std::string> out;
        for (int r = 0; r < model()->rowCount(parent); ++r)
            out.push_back(model()->index(r, 0, parent).data().toString().toStdString());
        return out;
    }
    // In these tests 2 marks the choice matching the reading and 1 any other choice. For Size, {1,
    // 2, 1, 1} means B of A, B, Getter, a.
    std::vector<int> marks(const QModelIndex& parent) const {
        std::vector<int> out;
        for (int r = 0; r < model()->rowCount(parent); ++r)
            out.push_back(
                model()->index(r, 0, parent).data(SettingsBrowserModel::ShowImageRole).toInt());
        return out;
    }
    // The open alerts' texts, each checked to be a sheet with one "OK" button.
    std::vector<std::string> alerts() {
        // Lets pending alerts appear first. Hidden boxes are skipped, because dismissed ones may
        // linger as children until deleted.
        QApplication::processEvents();
        std::vector<std::string> texts;
        for (QMessageBox* box : controller->window()->findChildren<QMessageBox*>()) {
            if (!box->isVisible()) continue;
            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            EXPECT_TRUE(box->windowTitle().isEmpty());
            EXPECT_EQ(box->buttons().size(), 1);
            EXPECT_EQ(box->buttons().value(0)->text(), "OK");
            texts.push_back(box->text().toStdString());
        }
        return texts;
    }
    void dismissAlerts() {
        // Closes every box, shown or not, then processes events so the next alerts() call sees
        // only new ones.
        for (QMessageBox* box : controller->window()->findChildren<QMessageBox*>()) box->done(0);
        QApplication::processEvents();
    }
    // Clicks the row with this title in the column that shows parent's children.
    void click(const QModelIndex& parent, const QString& title) {
        QAbstractItemView* column = columnOf(parent);
        ASSERT_TRUE(column) << "no column for " << model()->pathOf(parent);
        for (int r = 0; r < model()->rowCount(parent); ++r) {
            QModelIndex row = model()->index(r, 0, parent);
            if (row.data().toString() != title) continue;
            // A real click at the row's centre goes through the view's own selection handling,
            // which is how the controller hears of it.
            QTest::mouseClick(column->viewport(), Qt::LeftButton, {},
                              column->visualRect(row).center());
            QApplication::processEvents();
            return;
        }
        // Non-fatal, so the test continues and reports any further mismatches.
        ADD_FAILURE() << "no row " << title.toStdString();
    }

    static inline const ProfileLibrary* library = nullptr;
    static inline fs::path profilesFolder;
    FakePrinter printer;
    // The supported printer's model matches the profile's "Models" entry and the other USB model
    // does not. The AppleTalk one is reached only through the unreachable transport.
    printers::PrinterRef supported = printers::USBPrinter::make("Quorvan", "Test Model", "S1");
    printers::PrinterRef unsupported = printers::USBPrinter::make("Quorvan", "Other Model", "S2");
    printers::PrinterRef unreachable =
        printers::AppleTalkPrinter::make("Far", "Quorvan Print Server", "Zone");
    // The clock starts at 1000, so a first reading at 1000 expires at 1005.
    std::int64_t now = 1000;
    std::unique_ptr<ConfigController> controller;
    printers::USBTransportFactory previousUSB;
    printers::AppleTalkTransportFactory previousAppleTalk;
};

TEST_F(ConfigControllerTest, ChoosingAPrinterShowsItsModelAndItsProfile) {
    QComboBox* popUp = controller->printerList();
    // The two fixed items follow the three printers; the tests reach them only by count.
    ASSERT_EQ(popUp->count(), 5);  // three printers and the two fixed items
    EXPECT_EQ(popUp->itemText(0), titleOf(supported));
    EXPECT_EQ(popUp->itemText(2), titleOf(unreachable));
    // Index -1 means nothing is chosen yet, which keeps the tree empty and the buttons disabled.
    EXPECT_EQ(popUp->currentIndex(), -1);
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_FALSE(controller->factoryDefaultButton()->isEnabled());

    choose(supported);
    EXPECT_EQ(controller->printerModelLabel()->text(), "Test Model");
    EXPECT_EQ(titles({}), (std::vector<std::string>{"Paper", "Power"}));
    EXPECT_TRUE(controller->factoryDefaultButton()->isEnabled());
    EXPECT_TRUE(controller->printMenusButton()->isEnabled());
    EXPECT_TRUE(alerts().empty());

    // A printer that cannot be reached leaves the tree of the one before.
    choose(unreachable);
    EXPECT_EQ(alerts(), (std::vector<std::string>{"Cannot connect to printer"}));
    dismissAlerts();
    // The label is cleared although the tree still shows the previous printer's settings.
    EXPECT_EQ(controller->printerModelLabel()->text(), "");
    EXPECT_EQ(titles({}), (std::vector<std::string>{"Paper", "Power"}));

    choose(unsupported);
    EXPECT_EQ(alerts(), (std::vector<std::string>{"Printer model not supported"}));
    EXPECT_EQ(controller->printerModelLabel()->text(), "Other Model");
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_FALSE(controller->factoryDefaultButton()->isEnabled());
    EXPECT_FALSE(controller->printMenusButton()->isEnabled());
    EXPECT_TRUE(printer.questions.empty()) << "a USB printer knows its model without asking";
}

TEST_F(ConfigControllerTest, AColumnOfChoicesAsksOnceAndAgainAfterFiveSeconds) {
    choose(supported);
    const QModelIndex size = open("/Paper/Size");
    // Sorted by character code; the reply 00 00 00 01 reads as <00000001>, which is B.
    EXPECT_EQ(titles(size), (std::vector<std::string>{"A", "B", "Getter", "a"}));
    // Only B carries 2, because the reply <00000001> names B.
    EXPECT_EQ(marks(size), (std::vector<int>{1, 2, 1, 1}));
    EXPECT_EQ(printer.count(getter(1)), 1);

    // Four seconds later the cached reading is still used, so no second getter goes out.
    now += 4;
    draw();
    EXPECT_EQ(marks(size), (std::vector<int>{1, 2, 1, 1}));
    EXPECT_EQ(printer.count(getter(1)), 1);

    // At 1005 the reading is five seconds old and counts as stale. Expiry is reached at exactly
    // five, not only above it.
    now += 1;
    draw();
    EXPECT_EQ(printer.count(getter(1)), 2);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(ConfigControllerTest, TwoLeavesEachAskAndTheSecondReadingReplacesTheFirst) {
    choose(supported);
    open("/Paper/Size");
    const QModelIndex type = open("/Paper/Type");
    EXPECT_EQ(printer.count(getter(2)), 1);
    // The processor turns 0a ff 10 into A4, which "Getter Format" names Bond.
    EXPECT_EQ(titles(type), (std::vector<std::string>{"Bond", "Plain"}));
    EXPECT_EQ(marks(type), (std::vector<int>{2, 1}));

    open("/Paper/Size");
    // The reopened Size asks again: the cache holds one reading, and Type's reading replaced
    // Size's.
    EXPECT_EQ(printer.count(getter(1)), 2);
    // A getter without reply, or a format without the reading, marks nothing.
    const QModelIndex saver = open("/Power/Saver");
    EXPECT_EQ(marks(saver), (std::vector<int>{1, 1}));
}

TEST_F(ConfigControllerTest, CompiledProcessorsReadAsTheirSourceAndDamagedOnesHarmNothing) {
    choose(supported);
    EXPECT_EQ(marks(open("/Paper/Tray")), (std::vector<int>{2, 1}));
    // Run in the window's process this script would crash it; here it reads as not loading.
    EXPECT_EQ(marks(open("/Paper/Weight")), (std::vector<int>{1, 2}));
    // Tray and Weight share getter(2) yet each asked once, so a reading is not reused by another
    // leaf with the same question.
    EXPECT_EQ(printer.count(getter(2)), 2);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(ConfigControllerTest, ClickingAChoiceSetsItAndTheMarkFollowsThePrinter) {
    choose(supported);
    const QModelIndex size = open("/Paper/Size");
    click(size, "A");
    draw();
    // Clicking A sent setter(3), which rewrote getter(1) to 00 00 00 03, that is <00000003>, which
    // names A.
    EXPECT_EQ(printer.count(setter(3)), 1);
    // The click cleared the cache: the redrawn column asked again and shows the new value.
    EXPECT_EQ(printer.count(getter(1)), 2);
    const QModelIndex again = model()->indexForPath("/Paper/Size");
    // A is first in sorted order, so the new reading gives {2, 1, 1, 1}.
    EXPECT_EQ(marks(again), (std::vector<int>{2, 1, 1, 1}));
    EXPECT_EQ(model()->pathOf(controller->browser()->currentIndex()), "/Paper/Size/A");

    // A choice named like a key of its leaf is taken for a branch and never sent.
    click(again, "Getter");
    EXPECT_EQ(printer.count(setter(4)), 0);
    // Clicking a branch sends nothing either.
    click({}, "Power");
    // The three questions are getter(1), setter(3) and getter(1). Neither the "Getter" click nor
    // the branch click added one.
    EXPECT_EQ(printer.questions.size(), 3u);
}

// A reading belongs to its printer: another printer of the same model is asked anew.
TEST_F(ConfigControllerTest, ChoosingAnotherPrinterDropsTheReading) {
    auto twin = printers::USBPrinter::make("Quorvan", "Test Model", "S9");
    // After this call the controller follows list changes, which is how the added twin reaches the
    // pop-up.
    controller->editPrinterList();
    list().addPrinter(twin);
    QApplication::processEvents();
    choose(supported);
    open("/Paper/Size");
    choose(twin);
    open("/Paper/Size");
    // The same fake printer answers both, but the second printer's reading is not taken from the
    // first's.
    EXPECT_EQ(printer.count(getter(1)), 2);
}

TEST_F(ConfigControllerTest, AnErrorReplyAlertsEachTimeThePrinterIsAsked) {
    const std::string error = "@@@ No Interface";
    printer.replies[getter(1)] = Data(error.begin(), error.end());
    choose(supported);
    const QModelIndex size = open("/Paper/Size");
    // An error reply matches no format key, so every choice is unmarked.
    EXPECT_EQ(marks(size), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(alerts(), (std::vector<std::string>{"Cannot connect to printer"}));
    dismissAlerts();

    draw();  // the cache answers: no question, no alert
    EXPECT_TRUE(alerts().empty());
    now += 5;
    draw();
    EXPECT_EQ(printer.count(getter(1)), 2);
    EXPECT_EQ(alerts(), (std::vector<std::string>{"Cannot connect to printer"}));
}

TEST_F(ConfigControllerTest, TheButtonsSendTheProfilesBytes) {
    choose(supported);
    open("/Paper/Size");
    // The click handler is called directly with the index of "a", so setter(2) rewrites Size's
    // reply to 00 00 00 02.
    controller->browserSingleClick(model()->indexForPath("/Paper/Size/a"));
    draw();
    EXPECT_EQ(printer.count(setter(2)), 1);
    const long readings = printer.count(getter(1));
    // One reading is from opening the column and one from the redraw after the set cleared the
    // cache.
    EXPECT_EQ(readings, 2);

    // Factory defaults redraws from the reading of less than five seconds ago.
    QTest::mouseClick(controller->factoryDefaultButton(), Qt::LeftButton);
    draw();
    EXPECT_EQ(printer.count(kFactoryDefault), 1);
    EXPECT_EQ(printer.count(getter(1)), readings);
    // The printer is back at 1, but the display still shows "a", the last choice in sorted order,
    // from the cached reading.
    EXPECT_EQ(marks(model()->indexForPath("/Paper/Size")), (std::vector<int>{1, 1, 1, 2}));
    now += 5;
    draw();
    // Once the cache expires, the fresh reading shows B again.
    EXPECT_EQ(marks(model()->indexForPath("/Paper/Size")), (std::vector<int>{1, 2, 1, 1}));

    QTest::mouseClick(controller->printMenusButton(), Qt::LeftButton);
    EXPECT_EQ(printer.count(kPrintMenus), 1);
    // The command is the last question, so no reading followed the print-menus click.
    EXPECT_EQ(printer.questions.back(), kPrintMenus);
}

// Edit Printer List opens the framework's window, and a printer added there comes into the
// pop-up.
TEST_F(ConfigControllerTest, EditPrinterListOpensTheWindowThatFillsThePopUp) {
    // Installs the window that editPrinterList opens. Only plugged is attached, so it is row 0 of
    // the USB table.
    printers::installPrinterListWindow();
    const auto plugged = printers::USBPrinter::make("Quorvan", "Test Model", "S7");
    printer.attached = {plugged};
    controller->editPrinterList();
    // The test takes ownership of the browser controller. It clears the edit handler so that later
    // tests do not open the window.
    std::unique_ptr<printers::PrinterBrowserController> browser(
        printers::printerBrowserController());
    printers::QuorvanPrinters::setEditPrinterListInUIHandler({});
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->window()->isVisible());

    auto* tabs = browser->window()->findChild<QTabWidget*>("tabView");
    auto* usbTable = browser->window()->findChild<QTableView*>("usbTable");
    tabs->setCurrentWidget(usbTable->parentWidget());
    usbTable->selectRow(0);
    QTest::mouseClick(browser->window()->findChild<QPushButton*>("addButton"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_GE(controller->printerList()->findText(titleOf(plugged)), 0);
    // The added printer comes after the three from SetUp, so it is printer number 3.
    EXPECT_EQ(list().printerForID(titleOf(plugged).toStdString()), list().printerNumber(3));
}

TEST_F(ConfigControllerTest, ThePopUpFollowsThePrinterList) {
    choose(unsupported);
    dismissAlerts();
    controller->editPrinterList();  // from now on the controller follows the list

    // A new printer in front: the pop-up is refilled and stays on the chosen printer.
    list().removePrinterNumber(0);
    // With the first printer removed, the list is unsupported, unreachable, added. The new printer
    // takes pop-up index 2 while the choice stays on unsupported.
    auto added = printers::USBPrinter::make("Quorvan", "Test Model", "S3");
    list().addPrinter(added);
    QApplication::processEvents();
    QComboBox* popUp = controller->printerList();
    ASSERT_EQ(popUp->count(), 5);
    EXPECT_EQ(popUp->itemText(2), titleOf(added));
    EXPECT_EQ(popUp->currentText(), titleOf(unsupported));
    EXPECT_EQ(controller->printerModelLabel()->text(), "Other Model");

    clearList();
    QApplication::processEvents();
    // Only the two fixed items remain, and the choice is dropped to -1.
    EXPECT_EQ(popUp->count(), 2);
    EXPECT_EQ(popUp->currentIndex(), -1);
}

// The shipped profile of a product against a printer that follows the table: the window reads,
// sets and resets what the printer holds.
TEST_F(ConfigControllerTest, TheShippedProfileDrivesAPrinterThatFollowsTheTable) {
    // The simulated printer's store, which follows the table the profiles are made from.
    auto table = printersim::SettingsTable::read(QOR_NPAP_TABLE);
    // Stops the test if the table cannot be read, since there would be nothing to simulate.
    ASSERT_TRUE(table);
    auto q2050 = printersim::SimulatedPrinter::make(*table, {"Quorvan Q2050", {}, {}, {}}, nullptr);
    ASSERT_TRUE(q2050);
    const auto factory = q2050->settings();
    // Every question goes to the simulated printer, and it still lands in questions. An answer it
    // does not give reads as empty Data.
    printer.behaviour = [&](const Data& q) { return q2050->answer(q).value_or(Data{}); };
    auto shipped = printers::USBPrinter::make("Quorvan", "Quorvan Q2050", "Q1");
    list().addPrinter(shipped);
    // A window on the profiles of the build, as the program has.
    controller = std::make_unique<ConfigController>([this] { return now; });
    controller->window()->resize(1100, 400);
    controller->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    choose(shipped);
    EXPECT_EQ(controller->printerModelLabel()->text(), "Quorvan Q2050");
    EXPECT_EQ(titles({}), (std::vector<std::string>{"Defaults", "Network", "Paper Handling",
                                                    "Power Saving", "Print Quality"}));

    // The paper size is read through the profile's response script.
    auto markedChoice = [&](std::string_view path) {
        const QModelIndex leaf = model()->indexForPath(path);
        std::vector<std::string> on;
        const std::vector<std::string> names = titles(leaf);
        const std::vector<int> shown = marks(leaf);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (shown[i] == 2) on.push_back(names[i]);
        return on;
    };
    const std::string size = "/Paper Handling/Tray 1/Paper Size";
    click(open(size), "A4");
    draw();
    // The printer itself now holds A4, so the profile's set command reached the right setting.
    EXPECT_EQ(q2050->settings().at("Paper Handling/Tray 1/Paper Size"), "A4");
    EXPECT_EQ(markedChoice(size), (std::vector<std::string>{"A4"}));

    const std::string density = "/Print Quality/Print Density";
    EXPECT_EQ(markedChoice(density), (std::vector<std::string>{"3 (Normal)"}));
    click(open(density), "5 (Darkest)");
    draw();
    EXPECT_EQ(markedChoice(density), (std::vector<std::string>{"5 (Darkest)"}));

    // Factory defaults must return the simulated store to the snapshot taken right after creation.
    QTest::mouseClick(controller->factoryDefaultButton(), Qt::LeftButton);
    EXPECT_EQ(q2050->settings(), factory);
    // Moving time by five seconds expires the cached reading, so the marks show the restored
    // values rather than the ones from before the reset.
    now += 5;
    draw();
    EXPECT_EQ(markedChoice(density), (std::vector<std::string>{"3 (Normal)"}));
    EXPECT_EQ(markedChoice(size), (std::vector<std::string>{"Letter"}));

    QTest::mouseClick(controller->printMenusButton(), Qt::LeftButton);
    // Print Menus should leave exactly one job in the simulated printer.
    ASSERT_EQ(q2050->jobs().size(), 1u);
    EXPECT_EQ(q2050->jobs()[0].kind, "Menu Page");
    EXPECT_TRUE(alerts().empty());
    // The color settings belong to the other product.
    EXPECT_FALSE(model()->indexForPath("/Print Quality/Color Mode").isValid());
}

}  // namespace
}  // namespace qor::settings
