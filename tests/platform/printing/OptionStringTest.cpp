// Tests of the print-settings ticket as the CUPS option string the filter parses.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <map>

#include "JobRoutingOptions.h"
#include "OptionString.h"
#include "PrintSession.h"

namespace {

using qor::core::Dictionary;
using qor::core::Value;

// Uses the CUPS parser itself, so the string is checked against the grammar the filter reads. A
// name given twice keeps its last value in the map.
std::map<std::string, std::string> parse(const std::string& text) {
    cups_option_t* options = nullptr;
    int count = cupsParseOptions(text.c_str(), 0, &options);
    std::map<std::string, std::string> out;
    for (int i = 0; i < count; ++i) out[options[i].name] = options[i].value;
    cupsFreeOptions(count, options);
    return out;
}

struct Settings : ::testing::Test {
    // Each test gets a fresh print-settings ticket. ppd is fetched from it in SetUp and is not
    // used after TearDown releases the ticket.
    PMTicketRef ticket = PMTicketCreate(PMTicketType::PrintSettings);
    Dictionary* ppd = nullptr;
    void SetUp() override {
        ASSERT_EQ(PMTicketGetPPDDict(ticket, kPMTopLevel, kPMTopLevel, &ppd), kPMNoError);
    }
    void TearDown() override { PMTicketRelease(ticket); }
};

TEST_F(Settings, ValuesComeBackUnchangedFromCupsParseOptions) {
    // The values cover spaces, both quote kinds, backslashes including a trailing one, braces, tab
    // and newline, non-ASCII bytes, '=' and ',', and the empty string. Each must come back
    // exactly.
    const std::map<std::string, std::string> items = {
        {"JRUSERNAME", "Ann Lee"},
        {"JRJOBNAME", "it's \"quoted\""},
        {"JRCSADDR1", "C:\\dir\\ end\\"},
        {"JRCSADDR2", "{not a collection}"},
        {"JRCSEMAIL", "tab\there\nnewline"},
        {"JRCSCOMPANY", "caf\xc3\xa9 = a,b"},
        {"JRSTATIONID", ""},
        {"JRHOLDKEY", qor::jr::encodeSpecialCharacters("O'Brien, J <x=y>")},
    };
    for (const auto& [name, value] : items)
        ASSERT_EQ(PMTicketSetCFString(ticket, qor::jr::kClientID, name, value, false), kPMNoError);
    // Entries in the PPD dictionary become options under their own names, alongside the client's
    // items.
    ppd->set("PrintTo", Value("JRFax"));
    ppd->set("MediaColor", Value("Manual Mode"));

    std::string text;
    ASSERT_EQ(PMTicketGetCUPSOptionString(ticket, &text), kPMNoError);
    auto parsed = parse(text);
    auto expected = items;
    expected["PrintTo"] = "JRFax";
    expected["MediaColor"] = "Manual Mode";
    EXPECT_EQ(parsed, expected) << text;
}

TEST_F(Settings, EveryClientsItemsAndTheCopyCountArePassed) {
    // Items set under a client ID other than this code's own must also be passed through.
    ASSERT_EQ(PMTicketSetCFString(ticket, "SomeoneElse", "Private", "x", false), kPMNoError);
    ASSERT_EQ(PMTicketSetItem(ticket, kPMPrintingManagerClientID, kPMCopiesKey, Value(3), false),
              kPMNoError);
    ASSERT_EQ(PMTicketSetCFString(ticket, qor::jr::kClientID, "JRCOVERSHEET", "TRUE", false),
              kPMNoError);
    std::string text;
    ASSERT_EQ(PMTicketGetCUPSOptionString(ticket, &text), kPMNoError);
    // Map equality means no other option may appear. The copy count arrives under its long
    // generated key, with 3 written as the text "3".
    EXPECT_EQ(parse(text), (std::map<std::string, std::string>{
                               {"JRCOVERSHEET", "TRUE"},
                               {"Private", "x"},
                               {"com.apple.print.PrintSettings.PMCopies..n.", "3"}}))
        << text;
}

TEST_F(Settings, EntriesTheSyntaxCannotCarryFailTheWholeString) {
    struct Case {
        const char* name;
        Value value;
        bool inPPD;
    };
    // The four cases are: a name with a space in the PPD dictionary, a name with '=' among client
    // items, an integer client item (unlike the copy count, it is not turned into text), and an
    // integer PPD value.
    for (const Case& c : {Case{"Bad Name", Value("x"), true}, Case{"a=b", Value("x"), false},
                          Case{"Count", Value(2), false}, Case{"Media", Value(2), true}}) {
        SCOPED_TRACE(c.name);
        // Each case builds its own ticket, so one bad entry cannot affect the next.
        PMTicketRef bad = PMTicketCreate(PMTicketType::PrintSettings);
        Dictionary* dict = nullptr;
        ASSERT_EQ(PMTicketGetPPDDict(bad, kPMTopLevel, kPMTopLevel, &dict), kPMNoError);
        dict->set("PrintTo", Value("JRFax"));
        if (c.inPPD)
            dict->set(c.name, c.value);
        else
            ASSERT_EQ(PMTicketSetItem(bad, qor::jr::kClientID, c.name, c.value, false), kPMNoError);
        std::string text = "untouched";
        std::string error;
        // One bad entry fails the whole call. The output keeps its preset text, and the error
        // names the entry at fault.
        EXPECT_EQ(PMTicketGetCUPSOptionString(bad, &text, &error), kPMInvalidParameter);
        EXPECT_EQ(text, "untouched");
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
        PMTicketRelease(bad);
    }
}

}  // namespace
