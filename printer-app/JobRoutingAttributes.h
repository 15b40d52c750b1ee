// The job-routing choices as IPP attributes: the vendor attributes and job-password, what each
// one carries into the filter's options, and the checks a request must pass.
#pragma once

#include <cups/cups.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "argumentStore.h"

namespace qor::app {

enum class AttributeKind { Keyword, Text, Boolean };

// One vendor attribute of a job ("quorvan-..."), with its printer's "-default" and
// "-supported" attributes.
struct RoutingAttribute {
    const char* name;
    std::string_view option;  // the filter's option it fills
    AttributeKind kind;
    size_t maxLength;  // longest text value, in bytes
    // Keywords: the IPP keywords and the option values they stand for, in the same order.
    std::vector<std::string_view> keywords;
    std::vector<std::string_view> optionValues;
    const char* defaultValue;  // the printer's default: a keyword, "true"/"false", or a text
};

// Every vendor attribute, the routing mode first.
const std::vector<RoutingAttribute>& routingAttributes();
const RoutingAttribute* findRoutingAttribute(std::string_view name);

inline constexpr const char* kRoutingModeAttribute = "quorvan-routing-mode";
inline constexpr const char* kJobPassword = "job-password";
inline constexpr const char* kPinAttribute = "quorvan-pin";
inline constexpr size_t kPINLength = 4;

// Whether a PIN is one the printer's panel takes: 1 to 4 digits, each from 1 to 6.
bool isValidPIN(std::string_view pin);

// Why a request's job-routing attribute is refused, for the client and the log.
struct Refusal {
    ipp_status_t status;
    std::string attribute;
    std::string message;
};

// Checks the vendor attributes and job-password of a job request (Print-Job, Create-Job,
// Validate-Job): type, value count, keyword, length, PIN digits. Attributes of other names are
// left to the framework.
std::optional<Refusal> checkJobRequest(ipp_t* request);

// Checks one value as the printer's default for the named vendor attribute.
std::optional<std::string> checkDefault(const RoutingAttribute& attribute, std::string_view value);

// Adds the printer's "-supported" and "-default" attributes of the vendor attributes and of
// job-password to attrs.
void addPrinterAttributes(ipp_t* attrs);

// The chosen values, by attribute name, of one job: the job's own, else the printer's default.
struct JobChoices {
    std::vector<std::pair<std::string, std::string>> values;  // vendor attribute, value text
    std::optional<std::string> pin;
};

// The CUPS option string the Job Routing panel and CUPS would hand the filter for these
// choices: PrintTo and the other options, free texts escaped as the panel escapes them.
std::string optionString(const JobChoices& choices);

}  // namespace qor::app
