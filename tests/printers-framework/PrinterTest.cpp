// Printer identities, archive dictionaries and NPAP framing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "FrameworkTestSupport.h"
#include "Npap.h"
#include "Printer.h"

using namespace qor::printers;
using qor::core::Data;
using qor::core::Dictionary;

namespace {

// One row per printer: the texts each identity accessor should give for it.
struct Identity {
    PrinterRef printer;
    std::string description, identifier, primary, secondary, tertiary;
};

TEST(Printer, IdentitiesOfBothKinds) {
    // AppleTalk printers describe as name:type@zone and identify as name@zone. USB printers
    // describe as manufacturer;product;serial and identify as product;serial. The default USB
    // printer keeps the separators around its empty fields.
    const Identity cases[] = {
        {AppleTalkPrinter::make("Laser One", "Quorvan Print Server", "Zone A"),
         "Laser One:Quorvan Print Server@Zone A", "Laser One@Zone A", "Laser One", "Zone A",
         "Quorvan Print Server"},
        {USBPrinter::make("Quorvan International, Inc.", "Quorvan Vesta R427", "OO4K7700"),
         "Quorvan International, Inc.;Quorvan Vesta R427;OO4K7700", "Quorvan Vesta R427;OO4K7700",
         "Quorvan Vesta R427", "OO4K7700", "Quorvan International, Inc."},
        {std::make_shared<const USBPrinter>(), ";;", ";", "", "", ""},
    };
    for (const Identity& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.printer->description(), c.description);
        EXPECT_EQ(c.printer->identifier(), c.identifier);
        EXPECT_EQ(c.printer->primaryID(), c.primary);
        EXPECT_EQ(c.printer->secondaryID(), c.secondary);
        // The tertiary field is the one the identifier leaves out: the type for AppleTalk, the
        // manufacturer for USB.
        EXPECT_EQ(c.printer->tertiaryID(), c.tertiary);
        // The browser tables read the same texts by key.
        EXPECT_EQ(c.printer->valueForKey("description"), c.description);
        EXPECT_EQ(c.printer->valueForKey("identifier"), c.identifier);
        EXPECT_EQ(c.printer->valueForKey("primaryID"), c.primary);
        EXPECT_EQ(c.printer->valueForKey("secondaryID"), c.secondary);
        EXPECT_EQ(c.printer->valueForKey("tertiaryID"), c.tertiary);
        // An unknown key gives nullopt rather than an empty string, so a missing field can be told
        // apart from an empty one.
        EXPECT_EQ(c.printer->valueForKey("no such key"), std::nullopt);

        // Archived and rebuilt, a printer is equal to itself, with the same identifier.
        const Dictionary archive = c.printer->archiveAsDictionary();
        // Both kinds archive to four entries, the default USB printer included, so empty fields
        // are stored, not dropped.
        EXPECT_EQ(archive.size(), 4u);
        PrinterRef rebuilt = Printer::printerWithDictionary(archive);
        ASSERT_TRUE(rebuilt);
        EXPECT_TRUE(rebuilt->isEqual(*c.printer));
        EXPECT_EQ(rebuilt->identifier(), c.identifier);
        // The archive restores the same concrete kind, not just an equal description.
        EXPECT_EQ(typeid(*rebuilt), typeid(*c.printer));
        PrinterRef copied = c.printer->copy();
        // copy gives a distinct object, a different pointer, that still compares equal.
        EXPECT_NE(copied, c.printer);
        EXPECT_TRUE(copied->isEqual(*c.printer));
    }
}

TEST(Printer, FieldsReadByKeyAndGenericUSBPrinter) {
    auto at = AppleTalkPrinter::make("n", "t", "z");
    EXPECT_EQ(at->valueForKey("name"), "n");
    EXPECT_EQ(at->valueForKey("type"), "t");
    EXPECT_EQ(at->valueForKey("zone"), "z");
    // Every printer answers kind, with "AppleTalk" or "USB". A key belonging to the other kind
    // gives nullopt.
    EXPECT_EQ(at->valueForKey("kind"), "AppleTalk");
    EXPECT_EQ(at->valueForKey("product"), std::nullopt);
    auto usb = USBPrinter::make("m", "p", "s");
    EXPECT_EQ(usb->valueForKey("manufacturer"), "m");
    EXPECT_EQ(usb->valueForKey("product"), "p");
    EXPECT_EQ(usb->valueForKey("serial"), "s");
    // For a USB printer, model reads the product.
    EXPECT_EQ(usb->valueForKey("model"), "p");
    EXPECT_EQ(usb->valueForKey("kind"), "USB");

    // Only a USB printer with all three fields empty is generic. Any one field set is enough to
    // make it specific.
    EXPECT_TRUE(USBPrinter().isGeneric());
    EXPECT_FALSE(USBPrinter("m", "", "").isGeneric());
    EXPECT_FALSE(USBPrinter("", "p", "").isGeneric());
    EXPECT_FALSE(USBPrinter("", "", "s").isGeneric());
}

TEST(Printer, EqualityFollowsTheDescriptionExactly) {
    struct Case {
        const char* what;
        PrinterRef a, b;
        bool equal, sameIdentifier;
    };
    // The cases check sameIdentifier apart from equal, because identifiers can agree while
    // descriptions differ, and the reverse. In the last case, AppleTalk("x", "y", "z;;") describes
    // as "x:y@z;;", as does USB("x:y@z", "", ""). They are equal, yet their identifiers are
    // "x@z;;" and ";".
    const Case cases[] = {
        {"same fields", USBPrinter::make("m", "p", "s"), USBPrinter::make("m", "p", "s"), true,
         true},
        {"AppleTalk types differ", AppleTalkPrinter::make("n", "Quorvan Print Server", "z"),
         AppleTalkPrinter::make("n", "LaserWriter", "z"), false, true},
        {"USB manufacturers differ", USBPrinter::make("A", "p", "s"),
         USBPrinter::make("B", "p", "s"), false, true},
        {"letter case differs", AppleTalkPrinter::make("Laser", "T", "Z"),
         AppleTalkPrinter::make("laser", "T", "Z"), false, false},
        // The kinds need not match: only the descriptions count.
        {"kinds differ, descriptions agree", AppleTalkPrinter::make("x", "y", "z;;"),
         USBPrinter::make("x:y@z", "", ""), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a->isEqual(*c.b), c.equal);
        // isEqual is checked both ways round, so the result must not depend on which printer's
        // kind is asking.
        EXPECT_EQ(c.b->isEqual(*c.a), c.equal);
        EXPECT_EQ(c.a->identifier() == c.b->identifier(), c.sameIdentifier);
        if (c.equal) {
            // Equal printers must hash alike, or hash sets could hold both.
            EXPECT_EQ(c.a->hash(), c.b->hash());
        }
    }

    // Printer-keyed sets, as the USB caches keep them, fold equal printers into one.
    std::unordered_set<PrinterRef, PrinterHash, PrinterEqual> set;
    set.insert(USBPrinter::make("m", "p", "s"));
    set.insert(USBPrinter::make("m", "p", "s"));
    // "M" differs from "m" only in case, and equality is case-sensitive, so this printer is kept
    // apart.
    set.insert(USBPrinter::make("M", "p", "s"));
    EXPECT_EQ(set.size(), 2u);
}

TEST(Printer, CaseInsensitiveCompareSortsByDescription) {
    auto upper = AppleTalkPrinter::make("LASER", "T", "Z");
    auto lower = AppleTalkPrinter::make("laser", "T", "Z");
    // Descriptions that differ only in case compare equivalent here, though isEqual calls them
    // different.
    EXPECT_EQ(upper->caseInsensitiveCompare(*lower), std::weak_ordering::equivalent);

    std::vector<AppleTalkPrinterRef> printers = {
        AppleTalkPrinter::make("b", "T", "Z"), AppleTalkPrinter::make("A", "T", "Z"),
        AppleTalkPrinter::make("a", "S", "Z"), AppleTalkPrinter::make("C", "T", "Y")};
    // caseInsensitiveCompare gives a std::weak_ordering, compared with 0. "< 0" turns it into the
    // strict ordering std::sort needs.
    std::sort(printers.begin(), printers.end(),
              [](const auto& x, const auto& y) { return x->caseInsensitiveCompare(*y) < 0; });
    std::vector<std::string> order;
    for (const auto& p : printers) order.push_back(p->description());
    // "a:S@Z" before "A:T@Z": the type decides once the names agree but for case.
    EXPECT_THAT(order, testing::ElementsAre("a:S@Z", "A:T@Z", "b:T@Z", "C:T@Y"));
}

TEST(Printer, DictionariesThatGiveNoPrinterOrAnEmptyField) {
    // A dictionary gives a printer only if its class name is text and is exactly "USBPrinter" or
    // "AppleTalkPrinter". The base class name, an unknown name, a lower-case spelling, a number
    // and a missing class name all give null.
    const Dictionary noPrinter[] = {
        {{"Class Name", "Printer"}},
        {{"USB Product", "p"}},
        {{"Class Name", "LaserPrinter"}, {"USB Product", "p"}},
        {{"Class Name", "usbprinter"}, {"USB Product", "p"}},
        {{"Class Name", 7}, {"USB Product", "p"}},
    };
    for (const Dictionary& d : noPrinter) EXPECT_EQ(Printer::printerWithDictionary(d), nullptr);

    // Missing entries, entries that are not text and keys of the other kind count as empty.
    PrinterRef usb = Printer::printerWithDictionary({{"Class Name", "USBPrinter"},
                                                     {"USB Product", "p"},
                                                     {"USB Serial", 12},
                                                     {"AppleTalk Name", "n"}});
    ASSERT_TRUE(usb);
    // The serial is a number, so it reads as empty. "AppleTalk Name" belongs to the other kind and
    // is ignored. Only the product is left: ";p;".
    EXPECT_EQ(usb->description(), ";p;");
    PrinterRef at = Printer::printerWithDictionary(
        {{"Class Name", "AppleTalkPrinter"}, {"AppleTalk Zone", "z"}});
    ASSERT_TRUE(at);
    // An AppleTalk printer with only a zone: the empty name and type still keep their separators.
    EXPECT_EQ(at->description(), ":@z");
}

// A printer of neither kind, to reach the base class's own operations.
class BarePrinter : public Printer {
  public:
    // Only copy and description are overridden, so every other operation falls through to
    // Printer's own version.
    PrinterRef copy() const override { return std::make_shared<const BarePrinter>(); }
    std::string description() const override { return "bare"; }
};

TEST(Printer, BaseClassOperationsLogAndGiveNothing) {
    qor::test::LogCapture log;
    BarePrinter bare;
    EXPECT_EQ(bare.identifier(), std::nullopt);
    EXPECT_EQ(bare.model(), std::nullopt);
    EXPECT_EQ(bare.askData({1, 2}, "NPAP"), std::nullopt);
    bare.sendFile("/dev/null", "Raw");
    // trySendFile goes down the same base path as sendFile, so it logs the sendFile line and
    // reports failure.
    EXPECT_FALSE(bare.trySendFile("/dev/null", "Raw"));
    // The archive comes back empty and nothing is logged. That is why six calls leave five lines.
    EXPECT_TRUE(bare.archiveAsDictionary().empty());
    EXPECT_THAT(log.lines(),
                testing::ElementsAre(
                    "QuorvanPrinters: Error: Printer->identifier not overridden by subclass",
                    "QuorvanPrinters: Error: Printer->model not overridden by subclass",
                    "QuorvanPrinters: Error: Printer->askData:as: not overridden by subclass",
                    "QuorvanPrinters: Error: Printer->sendFile:path: not overridden by subclass",
                    "QuorvanPrinters: Error: Printer->sendFile:path: not overridden by subclass"));
}

// Reports closer together than the interval are dropped, except the first and the one that
// reaches the total; the clock is the test's own.
TEST(Printer, ProgressIsPassedOnAtMostOncePerInterval) {
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point clock;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> passed;
    // The third argument stands in for the steady clock, so the test sets the time by assigning
    // clock before each report.
    const SendProgress throttled = throttledProgress(
        [&](std::uint64_t sent, std::uint64_t total) { passed.emplace_back(sent, total); }, 100ms,
        [&] { return clock; });
    const struct {
        std::chrono::milliseconds at;
        std::uint64_t sent;
    } reports[] = {{0ms, 10},   {50ms, 20},  {99ms, 30},  {100ms, 40},
                   {150ms, 50}, {199ms, 60}, {230ms, 70}, {231ms, 100}};
    // Traced: 10 at 0 ms passes as the first report. 20 and 30 come less than 100 ms later and are
    // dropped. 40 at 100 ms passes. 50 and 60 fall within 100 ms of it. 70 at 230 ms passes. 100
    // at 231 ms passes though only 1 ms later, because it reaches the total.
    for (const auto& r : reports) {
        clock = std::chrono::steady_clock::time_point(r.at);
        throttled(r.sent, 100);
    }
    EXPECT_EQ(passed, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                          {10, 100}, {40, 100}, {70, 100}, {100, 100}}));
    // An empty callback gives an empty SendProgress, which tests false.
    EXPECT_FALSE(throttledProgress({}, 100ms));  // no callback, nothing to call
}

TEST(Npap, ReplyFlagErrorRepliesAndProductName) {
    EXPECT_EQ(npap::kPreamble.size(), 19u);
    // The preamble on its own asks for nothing. The product name question does ask for a reply.
    EXPECT_FALSE(npap::expectsReply(npap::preambleData()));
    EXPECT_TRUE(npap::expectsReply(npap::productNameQuestionData()));
    // The flag is the fourth byte. Every flag expected to ask for a reply has bit 0x10 set, and
    // every flag expected not to lacks it.
    for (std::uint8_t flag : {0x50, 0x10, 0xFF})
        EXPECT_TRUE(npap::expectsReply({0xA5, 0, 1, flag})) << int(flag);
    for (std::uint8_t flag : {0x80, 0x40, 0x00, 0xEF})
        EXPECT_FALSE(npap::expectsReply({0xA5, 0, 1, flag})) << int(flag);
    EXPECT_FALSE(npap::expectsReply({0xA5, 0, 0x10}));  // too short for a flag byte

    EXPECT_TRUE(npap::isErrorReply(npap::errorReply(npap::kErrorNoInPipe)));
    // Data starting with three '@' bytes is an error reply. Two are not enough, and the marker
    // must start at byte 0.
    EXPECT_TRUE(npap::isErrorReply({'@', '@', '@'}));
    EXPECT_FALSE(npap::isErrorReply({'@', '@'}));
    EXPECT_FALSE(npap::isErrorReply({0xA5, '@', '@', '@'}));
    EXPECT_EQ(npap::errorReply(npap::kErrorOpeningAppleTalkConnection).size(), 38u);

    // The product name starts at byte 40 and runs to the first NUL or to the end of the reply.
    Data reply(45, 'x');
    reply[40] = 'A', reply[41] = 'B', reply[42] = 'C', reply[43] = 0;
    EXPECT_EQ(npap::productNameFromReply(reply), "ABC");
    reply[43] = 'D';  // no NUL: the name runs to the end
    EXPECT_EQ(npap::productNameFromReply(reply), "ABCDx");
    // Forty bytes end before the name starts. Forty-one bytes with a NUL at byte 40 also give an
    // empty name.
    EXPECT_EQ(npap::productNameFromReply(Data(40, 'x')), "");
    EXPECT_EQ(npap::productNameFromReply(Data(41, 0)), "");
}

}  // namespace
