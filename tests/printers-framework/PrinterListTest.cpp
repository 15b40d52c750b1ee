// The printer list: order, duplicates, lookups, persistence through the defaults file, the
// change notification, and stores that are damaged or written by two processes at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChildProcesses.h"
#include "FrameworkTestSupport.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "QuorvanPrinters.h"

using namespace qor::printers;
using namespace qor::core;
namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Reads the whole file as bytes, so a test can check that an operation left the store byte for
// byte as it was.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return (std::ostringstream() << in.rdbuf()).str();
}

class PrinterListTest : public testing::Test {
  protected:
    void SetUp() override {
        // The folder name carries the process id, so two runs of this binary at once do not share
        // a store. Clearing it first drops whatever an earlier run with the same id left behind.
        folder_ = fs::path(testing::TempDir()) / ("list-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        // The store sits one folder below the test folder. A test can therefore make that
        // "quorvan" level unwritable by putting a plain file in its place.
        file_ = folder_ / "quorvan" / "defaults.plist";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A process's view of the store: its own defaults object, as the utilities have.
    std::unique_ptr<UserDefaults> defaults() const {
        auto d = std::make_unique<UserDefaults>(file_);
        // With an empty array registered as the default, a missing store reads as an empty list
        // rather than as an absent value.
        d->registerDefaults({{std::string(QuorvanPrinters::kPrinterListKey), Array{}}});
        return d;
    }
    void store(const Value& list) const {
        fs::create_directories(file_.parent_path());
        // Writes the list under "Printer List" without going through UserDefaults. This lets a
        // test plant entries that the printer list itself would never save.
        auto bytes = writePropertyList(Dictionary{{"Printer List", list}}, PropertyListFormat::Xml);
        std::ofstream(file_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    }
    Value stored() const {
        // Gives a null Value when the file is missing or does not parse, when its root is not a
        // dictionary, or when the key is absent. A comparison against an expected array then fails
        // instead of crashing.
        auto root = readPropertyListFile(file_);
        const Value* list =
            root && root->asDictionary() ? root->asDictionary()->find("Printer List") : nullptr;
        return list ? *list : Value();
    }
    static std::vector<std::string> descriptions(const PrinterList& list) {
        std::vector<std::string> out;
        for (const auto& p : list) out.push_back(p->description());
        return out;
    }

    fs::path folder_, file_;
    // Shared references from make, so a test comparing against printerNumber checks that it gets
    // the very same object back.
    PrinterRef usb_ = USBPrinter::make("Quorvan", "Vesta R427", "S1");
    PrinterRef at_ = AppleTalkPrinter::make("Laser", "Quorvan Print Server", "Zone");
};

// Counts "printerListChanged" posts and checks what each carries.
struct ChangeCounter {
    // The callback holds this and the list by reference. The counter must not be copied or moved,
    // and the list must outlive it.
    explicit ChangeCounter(const QuorvanPrinters& list)
        : observer(NotificationCenter::defaultCenter(),
                   std::string(QuorvanPrinters::kPrinterListChanged),
                   [this, &list](std::string_view, const void* object) {
                       ++posts;
                       // Each post carries the address of the live list, the same object that
                       // getPrinterList returns.
                       EXPECT_EQ(object, &list.getPrinterList());
                       sizes.push_back(list.numberOfPrinters());
                   }) {}
    int posts = 0;
    std::vector<int> sizes;
    // Declared last, so it is built after posts and sizes and destroyed before them. No post can
    // reach those members while they are not alive.
    ScopedObserver observer;
};

TEST_F(PrinterListTest, NothingStored) {
    auto d = defaults();
    QuorvanPrinters list(*d);
    EXPECT_EQ(list.numberOfPrinters(), 0);
    EXPECT_TRUE(list.getPrinterList().empty());
    // An empty identifier, a bare separator and an index into an empty list all give null instead
    // of failing.
    EXPECT_EQ(list.printerForID(""), nullptr);
    EXPECT_EQ(list.printerForID(";"), nullptr);
    EXPECT_EQ(list.printerNumber(0), nullptr);
    // Loading alone writes nothing: the file appears only once a change is saved.
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(PrinterListTest, AddsKeepOrderRefuseDuplicatesAndAnnounceEveryChange) {
    auto d = defaults();
    QuorvanPrinters list(*d);
    const PrinterList& live = list.getPrinterList();
    ChangeCounter changes(list);

    EXPECT_TRUE(list.addPrinter(usb_));
    EXPECT_TRUE(list.addPrinter(at_));
    // A printer equal to usb_ is refused without an error. The call still returns true and still
    // posts, but the count stays at two.
    EXPECT_TRUE(list.addPrinter(USBPrinter::make("Quorvan", "Vesta R427", "S1")));  // equal
    // The observers ran before each add returned, and saw the list as it then was.
    EXPECT_EQ(changes.posts, 3);
    EXPECT_THAT(changes.sizes, ElementsAre(1, 2, 2));
    EXPECT_EQ(live.size(), 2u);  // the live list, not a copy
    EXPECT_EQ(list.printerNumber(0), usb_);
    EXPECT_EQ(list.printerNumber(1), at_);
    // Each add saves the whole list, in order, as each printer's archive dictionary.
    EXPECT_EQ(stored(), Value(Array{usb_->archiveAsDictionary(), at_->archiveAsDictionary()}));

    // Another process started later reads them back in the same order.
    auto other = defaults();
    QuorvanPrinters reloaded(*other);
    EXPECT_THAT(descriptions(reloaded.getPrinterList()),
                ElementsAre(usb_->description(), at_->description()));
    // The reloaded entries are rebuilt from their dictionaries, so they are equal to the originals
    // rather than the same objects.
    EXPECT_TRUE(reloaded.printerNumber(1)->isEqual(*at_));
}

TEST_F(PrinterListTest, RemovingMovesLaterEntriesUp) {
    auto d = defaults();
    QuorvanPrinters list(*d);
    PrinterRef third = USBPrinter::make("Quorvan", "Vesta R427", "S3");
    // These adds happen before the counter exists, so the counts below start from zero.
    for (const auto& p : {usb_, at_, third}) list.addPrinter(p);
    ChangeCounter changes(list);

    // Removing index 0 shifts at_ to index 0 and third to index 1.
    EXPECT_TRUE(list.removePrinterNumber(0));
    EXPECT_THAT(descriptions(list.getPrinterList()),
                ElementsAre(at_->description(), third->description()));
    EXPECT_EQ(stored(), Value(Array{at_->archiveAsDictionary(), third->archiveAsDictionary()}));
    EXPECT_EQ(changes.posts, 1);

    // An index outside the list changes nothing, saves nothing, announces nothing.
    const std::string before = slurp(file_);
    // Two entries remain, so 2 is one past the end. -1 checks that a negative index is refused
    // too.
    EXPECT_FALSE(list.removePrinterNumber(2));
    EXPECT_FALSE(list.removePrinterNumber(-1));
    EXPECT_EQ(list.numberOfPrinters(), 2);
    EXPECT_EQ(slurp(file_), before);
    EXPECT_EQ(changes.posts, 1);
}

TEST_F(PrinterListTest, LoadsEqualEntriesSkipsBadOnesAndLooksUpExactly) {
    // Two AppleTalk printers with the same name and zone but different types. They share an
    // identifier but not a description.
    const Dictionary laser = AppleTalkPrinter("Laser", "T", "Zone").archiveAsDictionary();
    const Dictionary laserOtherType =
        AppleTalkPrinter("Laser", "LaserWriter", "Zone").archiveAsDictionary();
    // Entries 1, 2 and 4, counting from 0, cannot become printers: a string, a dictionary whose
    // class name names no kind, and a dictionary with no class name.
    store(Array{
        laser,
        "not a dictionary",
        Dictionary{{"Class Name", "Printer"}},
        laser,  // stored twice: both are loaded
        Dictionary{{"USB Product", "no class name"}},
        laserOtherType,
        USBPrinter("M", "Vesta", "S1").archiveAsDictionary(),
    });
    // The capture starts before the list is made, because the skips are logged while the list
    // loads.
    qor::test::LogCapture log;
    auto d = defaults();
    QuorvanPrinters list(*d);
    EXPECT_THAT(
        descriptions(list.getPrinterList()),
        ElementsAre("Laser:T@Zone", "Laser:T@Zone", "Laser:LaserWriter@Zone", "M;Vesta;S1"));
    // The numbers in the log are positions in the stored array, not in the loaded list.
    EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("entry 1 skipped"), HasSubstr("entry 2 skipped"),
                                         HasSubstr("entry 4 skipped")));

    // The first entry with the identifier wins; letter case counts.
    EXPECT_EQ(list.printerForID("Laser@Zone"), list.printerNumber(0));
    EXPECT_EQ(list.printerForID("laser@zone"), nullptr);
    // A USB identifier is product and serial joined by ';'. "Vesta" on its own is only part of one
    // and matches nothing.
    EXPECT_EQ(list.printerForID("Vesta;S1"), list.printerNumber(3));
    EXPECT_EQ(list.printerForID("Vesta;s1"), nullptr);
    EXPECT_EQ(list.printerForID("Vesta"), nullptr);
}

TEST_F(PrinterListTest, AStoredListThatIsNotAnArrayCountsAsAbsent) {
    store(Dictionary{{"a", "b"}});
    qor::test::LogCapture log;
    auto d = defaults();
    QuorvanPrinters list(*d);
    EXPECT_EQ(list.numberOfPrinters(), 0);
    // A stored value of the wrong type is passed over with no log line, unlike a bad entry inside
    // an array.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PrinterListTest, DummyEntriesAreSavedWithTheNextChange) {
    auto d = defaults();
    QuorvanPrinters list(*d);
    list.addPrinter(at_);
    const std::string before = slurp(file_);
    ChangeCounter changes(list);

    // Across the two calls the live list gains two dummy entries after at_. The same reference
    // comes back each time, not a copy.
    list.getDummyPrinterList();
    const PrinterList& live = list.getDummyPrinterList();
    EXPECT_EQ(&live, &list.getPrinterList());
    EXPECT_THAT(
        descriptions(live),
        ElementsAre(at_->description(), "Quorvan International, Inc.;Quorvan Vesta R427;OO4K7700",
                    "Quorvan International, Inc.;Quorvan Vesta R427;OO4K7700"));
    // Dummy entries change the list in memory only: neither the file nor the observers see them
    // yet.
    EXPECT_EQ(slurp(file_), before);
    EXPECT_EQ(changes.posts, 0);

    // The next save writes the whole live list, so the dummies reach disk along with usb_: at_,
    // two dummies and usb_ make four.
    list.addPrinter(usb_);
    ASSERT_TRUE(stored().asArray());
    EXPECT_EQ(stored().asArray()->size(), 4u);
}

TEST_F(PrinterListTest, ACorruptStoreIsKeptAsideAndTheListStartsEmpty) {
    fs::create_directories(file_.parent_path());
    // A plist cut off in the middle of an element, so parsing fails outright rather than yielding
    // a value of the wrong type.
    std::ofstream(file_, std::ios::binary) << "<plist><array><dict><key>Class";
    qor::test::LogCapture log;
    auto d = defaults();
    QuorvanPrinters list(*d);
    EXPECT_EQ(list.numberOfPrinters(), 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], HasSubstr("moved to"));
    bool kept = false;
    // The suffix after "defaults.plist.bad-" is not known in advance. The folder is searched for
    // any such file that holds exactly the broken bytes.
    for (const auto& entry : fs::directory_iterator(file_.parent_path()))
        kept |= entry.path().filename().string().starts_with("defaults.plist.bad-") &&
                slurp(entry.path()) == "<plist><array><dict><key>Class";
    EXPECT_TRUE(kept);

    // Saving then starts a new store.
    EXPECT_TRUE(list.addPrinter(usb_));
    EXPECT_EQ(stored(), Value(Array{usb_->archiveAsDictionary()}));
}

TEST_F(PrinterListTest, ASaveThatFailsSaysSoAndStillAnnounces) {
    auto d = defaults();
    QuorvanPrinters list(*d);
    // A file where the store's folder should be: nothing can be written there.
    fs::create_directories(folder_);
    // A file takes the name of the store's folder, so creating the folder and writing the store
    // both fail.
    std::ofstream(file_.parent_path()) << "in the way";
    ChangeCounter changes(list);
    qor::test::LogCapture log;
    EXPECT_FALSE(list.addPrinter(usb_));
    // lastError names the path that could not be written.
    EXPECT_THAT(list.lastError(), HasSubstr(file_.parent_path().string()));
    EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("Printer List not saved")));
    // The live list did change, so the change is announced all the same.
    EXPECT_EQ(changes.posts, 1);
    EXPECT_EQ(list.numberOfPrinters(), 1);
    // The failed save leaves the blocking file as it was.
    EXPECT_EQ(slurp(file_.parent_path()), "in the way");
}

TEST_F(PrinterListTest, TwoProcessesAddingAtOnceLeaveAParseableStore) {
    constexpr int kProcesses = 2, kAdds = 15;
    EXPECT_TRUE(qor::test::inChildProcesses(kProcesses, [&](int c) {
        auto d = defaults();
        QuorvanPrinters list(*d);
        bool ok = true;
        for (int i = 0; i < kAdds; ++i)
            ok = list.addPrinter(
                     USBPrinter::make("M", "P" + std::to_string(c), std::to_string(i))) &&
                 ok;
        return ok;
    }));
    // Each process loads the store once, when its list is made, and saves its own list whole
    // at every add. The store ends as the last saver's list entire: its fifteen printers in
    // order, after whatever the other process had saved when that list was loaded.
    auto d = defaults();
    QuorvanPrinters list(*d);
    const int count = list.numberOfPrinters();
    // The last saver loaded anywhere from none to all fifteen of the other's printers, so the
    // total lies between 15 and 30.
    ASSERT_GE(count, kAdds);
    ASSERT_LE(count, 2 * kAdds);
    const int loaded = count - kAdds;
    // A USB printer's primaryID is its product, which here is "P" followed by the child's index.
    // Example: P1 saves last and had loaded 4 of P0's printers. Then count is 19 and loaded is 4.
    // Entries 0 to 3 are "M;P0;0" to "M;P0;3", and entries 4 to 18 are "M;P1;0" to "M;P1;14".
    const std::string last = list.printerNumber(count - 1)->primaryID();
    const std::string other = last == "P0" ? "P1" : "P0";
    for (int i = 0; i < loaded; ++i)
        EXPECT_EQ(list.printerNumber(i)->description(), "M;" + other + ";" + std::to_string(i));
    for (int i = 0; i < kAdds; ++i)
        EXPECT_EQ(list.printerNumber(loaded + i)->description(),
                  "M;" + last + ";" + std::to_string(i));
}

}  // namespace
