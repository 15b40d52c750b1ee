// The job-routing attributes: the checks of a request and the option string they make.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "JobRoutingAttributes.h"

using namespace qor::app;

namespace {

// Frees a request with ippDelete when its unique_ptr ends, so each case's request is released even
// after a failed expectation.
struct RequestDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Request = std::unique_ptr<ipp_t, RequestDeleter>;

// A fresh Print-Job request per case, so no attribute from one case reaches the next.
Request printJob() {
    return Request(ippNewRequest(IPP_OP_PRINT_JOB));
}

}  // namespace

TEST(JobRoutingAttributes, RequestsAreCheckedByTypeValueLengthAndPIN) {
    struct Case {
        const char* what;
        std::function<void(ipp_t*)> add;
        ipp_status_t status;  // IPP_STATUS_OK: accepted
    };
    const Case cases[] = {
        {"known mode",
         [](ipp_t* r) {
             ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "quorvan-routing-mode", nullptr, "fax");
         },
         IPP_STATUS_OK},
        {"unknown mode",
         [](ipp_t* r) {
             ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "quorvan-routing-mode", nullptr,
                          "teleport");
         },
         IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        {"mode as text",
         [](ipp_t* r) {
             // The mode must have keyword syntax; the same value sent as text is refused.
             ippAddString(r, IPP_TAG_JOB, IPP_TAG_TEXT, "quorvan-routing-mode", nullptr, "fax");
         },
         IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        {"fax number of 60",
         [](ipp_t* r) {
             // 60 characters is the longest fax number accepted; at 61 the status is request-value
             // (too long) rather than attributes-or-values.
             ippAddString(r, IPP_TAG_JOB, IPP_TAG_TEXT, "quorvan-fax-number", nullptr,
                          std::string(60, '5').c_str());
         },
         IPP_STATUS_OK},
        {"fax number of 61",
         [](ipp_t* r) {
             ippAddString(r, IPP_TAG_JOB, IPP_TAG_TEXT, "quorvan-fax-number", nullptr,
                          std::string(61, '5').c_str());
         },
         IPP_STATUS_ERROR_REQUEST_VALUE},
        {"line feed in a text",
         [](ipp_t* r) {
             // A line feed inside a text value is refused.
             ippAddString(r, IPP_TAG_JOB, IPP_TAG_TEXT, "quorvan-station-name", nullptr, "a\nb");
         },
         IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        {"PIN 1256",
         [](ipp_t* r) { ippAddOctetString(r, IPP_TAG_OPERATION, "job-password", "1256", 4); },
         IPP_STATUS_OK},
        {"PIN of letters",
         [](ipp_t* r) { ippAddOctetString(r, IPP_TAG_OPERATION, "job-password", "abcd", 4); },
         IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        {"PIN with 7",
         [](ipp_t* r) { ippAddOctetString(r, IPP_TAG_OPERATION, "job-password", "1237", 4); },
         IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        {"PIN of five",
         [](ipp_t* r) { ippAddOctetString(r, IPP_TAG_OPERATION, "job-password", "12345", 5); },
         IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        {"hashed PIN",
         [](ipp_t* r) {
             // Going by the cases above, 1256 is accepted while letters, a 7 or a fifth digit are
             // refused; here 1234 is refused only because job-password-encryption marks it as
             // hashed.
             ippAddOctetString(r, IPP_TAG_OPERATION, "job-password", "1234", 4);
             ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-password-encryption", nullptr,
                          "sha2-256");
         },
         IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        {"default PIN carried by the job",
         [](ipp_t* r) {
             // A PIN default carried by the job is checked like job-password, so "12a" is refused.
             ippAddString(r, IPP_TAG_JOB, IPP_TAG_TEXT, "quorvan-pin", nullptr, "12a");
         },
         IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        {"two values",
         [](ipp_t* r) {
             const char* values[] = {"a", "b"};
             // Each attribute takes one value; two values are refused.
             ippAddStrings(r, IPP_TAG_JOB, IPP_TAG_TEXT, "quorvan-user-name", 2, nullptr, values);
         },
         IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request request = printJob();
        c.add(request.get());
        // checkJobRequest gives nothing on acceptance or a refusal with its status, and mapping
        // the accepted case to IPP_STATUS_OK lets one expectation cover both.
        const auto refusal = checkJobRequest(request.get());
        EXPECT_EQ(refusal ? refusal->status : IPP_STATUS_OK, c.status);
    }
}

// The option string reads back, through the filter's own option store, as the plain choices.
TEST(JobRoutingAttributes, OptionStringCarriesEveryChoiceToTheFilter) {
    // Each choice becomes a filter key, and some values are translated: confidential becomes
    // JRConf, true becomes TRUE, and zh-tw becomes zh_TW.
    JobChoices choices;
    choices.values = {{"quorvan-routing-mode", "confidential"},
                      {"quorvan-user-name", "O'Brien, J <x=y> \"q\" \\"},
                      {"quorvan-cover-sheet", "true"},
                      {"quorvan-cover-sheet-language", "zh-tw"},
                      {"quorvan-station-name", ""}};
    choices.values.emplace_back("quorvan-pin", "5555");  // the default, which job-password beats
    // The PIN from job-password wins over the quorvan-pin default, so JRHOLDKEY reads 1234, not
    // 5555.
    choices.pin = "1234";
    const qor::argumentStore store =
        qor::argumentStore::initWithOptionString(optionString(choices).c_str());
    // Five keys: the two PIN entries give one JRHOLDKEY, and the empty station name gives none.
    EXPECT_EQ(store.count(), 5u);
    EXPECT_EQ(*store.getValue("PrintTo"), "JRConf");
    // The quote, comma, angle brackets, double quote and backslash come back unchanged, so
    // optionString escapes them in a form initWithOptionString undoes.
    EXPECT_EQ(*store.getValue("JRUSERNAME"), "O'Brien, J <x=y> \"q\" \\");
    EXPECT_EQ(*store.getValue("JRCOVERSHEET"), "TRUE");
    EXPECT_EQ(*store.getValue("JRENCODINGSTR"), "zh_TW");
    EXPECT_EQ(*store.getValue("JRHOLDKEY"), "1234");
    // An empty value leaves its key out entirely rather than passing it empty.
    EXPECT_EQ(store.getValue("JRSTATIONID"), nullptr);
}
