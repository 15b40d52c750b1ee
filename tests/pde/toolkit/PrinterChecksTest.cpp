// Tests of the maker and feature checks, the LPD check and the diagnostic output.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PrintSession.h"
#include "PrinterChecks.h"
#include "PropertyList.h"
#include "ScopedEnvironment.h"

namespace {

using qor::core::Dictionary;
using qor::core::Value;

// A PPD of one model with the given maker lines, opened for the length of a check.
class SmallPPD {
  public:
    // Writes a throwaway PPD with a fixed header and model names, then the caller's lines, then
    // one Duplex PickOne group. mkstemp fills in the XXXXXX and creates the file. Its descriptor
    // is closed at once because the ofstream reopens the file by path. A failed open is recorded
    // with EXPECT, so the test carries on.
    explicit SmallPPD(const std::string& lines) {
        char name[] = "/tmp/qor-checks-XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        path_ = name;
        // The caller's lines sit between the model names and the Duplex group, so a case changes
        // only its maker and feature keys and the rest of the PPD stays valid.
        std::ofstream(path_) << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n"
                                "*ModelName: \"Office 40\"\n*NickName: \"Office 40\"\n"
                             << lines
                             << "*OpenUI *Duplex/Duplex: PickOne\n*DefaultDuplex: None\n"
                                "*Duplex None/Off: \"\"\n*CloseUI: *Duplex\n";
        EXPECT_EQ(ppdOpenCompiledPPDFromFile(path_.c_str(), &ctx_), kPPDNoErr);
    }
    // The compiled context is closed before the file is removed, and each loop iteration that
    // builds a SmallPPD deletes its own file.
    ~SmallPPD() {
        ppdCloseCompiledPPD(ctx_);
        std::filesystem::remove(path_);
    }
    // The handle stays owned by this object; callers use it but must not close it.
    PPDContextViel get() const { return ctx_; }

  private:
    std::string path_;
    PPDContextViel ctx_ = nullptr;
};

// Only the *QuorvanPDEID value decides, and it must equal the maker name as a whole word in any
// letter case. An extra word, a suffix, a missing letter or an empty value are all false, and a
// *Manufacturer line alone is not enough.
TEST(IsQuorvanPrinter, NameInAnyLetterCaseAndNothingMore) {
    struct Case {
        const char* lines;
        bool expected;
    };
    for (const Case& c :
         {Case{"*QuorvanPDEID: \"Quorvan\"\n", true}, Case{"*QuorvanPDEID: \"QUORVAN\"\n", true},
          Case{"*QuorvanPDEID: \"quorvan\"\n", true},
          Case{"*QuorvanPDEID: \"Quorvan Inc\"\n", false},
          Case{"*QuorvanPDEID: \"Quorvan2\"\n", false}, Case{"*QuorvanPDEID: \"Quorva\"\n", false},
          Case{"*QuorvanPDEID: \"\"\n", false}, Case{"*Manufacturer: \"Quorvan\"\n", false}}) {
        // Tags any failure in this iteration with the PPD lines of the case.
        SCOPED_TRACE(c.lines);
        SmallPPD ppd(c.lines);
        EXPECT_EQ(IsQuorvanPrinter(ppd.get()), c.expected);
    }
    // A null context answers false instead of being dereferenced.
    EXPECT_FALSE(IsQuorvanPrinter(nullptr));
}

TEST(IsQuorvanPrinter, OurFixtureYesAnotherMakerNo) {
    PPDContextViel ctx = nullptr;
    ASSERT_EQ(ppdOpenCompiledPPDFromFile(QOR_TEST_FIXTURES "/keysets.ppd", &ctx), kPPDNoErr);
    EXPECT_TRUE(IsQuorvanPrinter(ctx));
    ppdCloseCompiledPPD(ctx);

    const char* other = "/usr/share/ppd/cupsfilters/pxlmono.ppd";
    // The fixture half has already been checked when this skips on systems without the
    // cups-filters PPDs.
    if (!std::filesystem::exists(other)) GTEST_SKIP() << "cups-filters PPDs not installed";
    ASSERT_EQ(ppdOpenCompiledPPDFromFile(other, &ctx), kPPDNoErr);
    EXPECT_FALSE(IsQuorvanPrinter(ctx));
    // A PPD from another maker reports no features at all.
    EXPECT_FALSE(QorFeatureSupported(ctx, "P"));
    ppdCloseCompiledPPD(ctx);
}

// Each shipped model announces its own feature letter and not the other: Q4150C has P but not F,
// and Q2050 has F but not P.
TEST(QorFeatureSupported, ShippedPPDsAnnounceTheirModelsFeatures) {
    struct Case {
        const char* file;
        const char* feature;
        bool expected;
    };
    for (const Case& c :
         {Case{"Quorvan-Q4150C.ppd", "P", true}, Case{"Quorvan-Q4150C.ppd", "F", false},
          Case{"Quorvan-Q2050.ppd", "P", false}, Case{"Quorvan-Q2050.ppd", "F", true}}) {
        SCOPED_TRACE(std::string(c.file) + " " + c.feature);
        std::string path = std::string(QOR_SOURCE_DIR) + "/ppd/" + c.file;
        // One missing shipped PPD skips the whole test, including the cases after it.
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "shipped PPDs not present";
        PPDContextViel ctx = nullptr;
        ASSERT_EQ(ppdOpenCompiledPPDFromFile(path.c_str(), &ctx), kPPDNoErr);
        EXPECT_TRUE(IsQuorvanPrinter(ctx));
        EXPECT_EQ(QorFeatureSupported(ctx, c.feature), c.expected);
        ppdCloseCompiledPPD(ctx);
    }
}

// *QuorvanFeatures is split at underscores and each token is compared whole and case-sensitively.
// "P_Q" holds P and Q but not p, not "P_Q" and not "". A leading or trailing underscore still
// leaves its neighbour a token, and "PQ" is a single token that is not P.
TEST(QorFeatureSupported, TokensComparedExactly) {
    struct Case {
        const char* value;
        const char* feature;
        bool expected;
    };
    for (const Case& c : {Case{"P_Q", "P", true}, Case{"P_Q", "Q", true}, Case{"P_Q", "p", false},
                          Case{"P_Q", "P_Q", false}, Case{"P_Q", "", false}, Case{"P_", "P", true},
                          Case{"_P", "P", true}, Case{"PQ", "P", false}, Case{"P", "P", true}}) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.feature);
        SmallPPD ppd(std::string("*QuorvanPDEID: \"Quorvan\"\n*QuorvanFeatures: \"") + c.value +
                     "\"\n");
        EXPECT_EQ(QorFeatureSupported(ppd.get(), c.feature), c.expected);
    }
    // A Quorvan PPD with no *QuorvanFeatures key supports nothing.
    SmallPPD none("*QuorvanPDEID: \"Quorvan\"\n");
    EXPECT_FALSE(QorFeatureSupported(none.get(), "P"));
}

// Serializes a value as an XML property list and wraps the bytes in a Value, the form the cases
// hand to the printer-address item.
Value xml(const Value& value) {
    return Value(*qor::core::writePropertyList(value, qor::core::PropertyListFormat::Xml));
}

TEST(IsLPRPrinter, FalseOnlyForAKnownNonLPDAddress) {
    struct Case {
        const char* name;
        Value address;  // None: no address item at all
        bool expected;
    };
    const Case cases[] = {
        {"no address", Value(), true},
        {"lpd", xml(Dictionary{{"Printer URI", Value("lpd://10.0.0.9/queue")}}), true},
        {"socket", xml(Dictionary{{"Printer URI", Value("socket://10.0.0.9")}}), false},
        {"ipp", xml(Dictionary{{"Printer URI", Value("ipp://host/printers/a")}}), false},
        {"LPD upper case", xml(Dictionary{{"Printer URI", Value("LPD://host/q")}}), false},
        {"no URI", xml(Dictionary{{"Other", Value("socket://x")}}), true},
        {"URI not text", xml(Dictionary{{"Printer URI", Value(5)}}), true},
        {"not a dictionary", xml(Value("socket://x")), true},
        {"not a property list", Value(qor::core::Data{'n', 'o', 'p', 'e'}), true},
        {"text, not data", Value("socket://x"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PMTicketRef ticket = PMTicketCreate(PMTicketType::PrinterInfo);
        // A None address leaves the item unset, which tests the missing-item case.
        if (!c.address.isNone()) {
            ASSERT_EQ(PMTicketSetItem(ticket, kPMPrintingManagerClientID, kPMPrinterAddressKey,
                                      c.address, true),
                      kPMNoError);
        }
        EXPECT_EQ(IsLPRPrinter(ticket), c.expected);
        PMTicketRelease(ticket);
    }
    // A null ticket is treated like a ticket with no address.
    EXPECT_TRUE(IsLPRPrinter(nullptr));
}

// Each test changes PDEDebug only through this environment object, which lives exactly as long as
// the test.
struct Debug : ::testing::Test {
    qor::test::ScopedEnvironment env;
};

// Setting PDEDebug, even to an empty value, sends each message to standard output as "text
// (number)" followed by a newline, and nothing goes to standard error.
TEST_F(Debug, MessagesGoToStandardOutputWhenPDEDebugIsSetEvenEmpty) {
    env.set("PDEDebug", "");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    MyDebugMessage("Manual", -9533);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Manual (-9533)\n");
}

// The 255-character cut applies to the whole formatted line. For the 300-character message, the
// kept 255 characters are all x's, so its " (7)" never appears and only the newline follows.
TEST_F(Debug, MessagesGoToStandardErrorCutTo255Characters) {
    env.unset("PDEDebug");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    MyDebugMessage("Not Manual", 0);
    MyDebugMessage(std::string(300, 'x').c_str(), 7);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Not Manual (0)\n" + std::string(255, 'x') + "\n");
}

// Each entry prints as its key line and then its value line, in the dictionary's insertion order
// (b before a) rather than sorted. A null dictionary prints nothing.
TEST_F(Debug, DictionaryContentIsPrintedKeyThenValue) {
    Dictionary dict{{"b", Value("two")}, {"a", Value("one")}};
    ::testing::internal::CaptureStderr();
    divulgeDictionaryContent(&dict);
    divulgeDictionaryContent(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "b\ntwo\na\none\n");
}

}  // namespace
