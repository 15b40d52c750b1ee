// The vendor job attributes and job-password, checked and turned into the filter's options.
#include "JobRoutingAttributes.h"

#include <algorithm>
#include <array>

#include "JobRoutingOptions.h"

namespace qor::app {
namespace {

// Free texts without an input rule of the panel's own are bounded all the same.
constexpr size_t kLongText = 255;

// Builds a free-text attribute with no keywords and an empty default, so the printer advertises an
// empty "-default" and optionString leaves the option out until a value is set.
RoutingAttribute text(const char* name, std::string_view option, size_t maxLength) {
    return {name, option, AttributeKind::Text, maxLength, {}, {}, ""};
}

// The order of this list is the order in which the printer's attributes are added and, through the
// job's choices, the order of the options in the filter's option string.
std::vector<RoutingAttribute> makeAttributes() {
    std::vector<RoutingAttribute> list;
    // The keywords and optionValues are matched by position: "printer" at index 0 becomes
    // "JRPrint" and "repeat" at index 3 becomes jr::kModeRepeat. Both lists must keep the same
    // length and order.
    list.push_back({kRoutingModeAttribute,
                    jr::kPrintTo,
                    AttributeKind::Keyword,
                    0,
                    {"printer", "fax", "confidential", "repeat", "reserve", "verify"},
                    {"JRPrint", jr::kModeFax, jr::kModeConf, jr::kModeRepeat, jr::kModeReserve,
                     jr::kModeVerify},
                    "printer"});
    list.push_back(text("quorvan-user-name", jr::kUserName, 32));
    list.push_back(text("quorvan-recipient-name", jr::kJobName, 45));
    list.push_back(text("quorvan-fax-number", jr::kPhoneNumber, 60));
    list.push_back(text("quorvan-station-name", jr::kStationID, 20));
    list.push_back(
        {"quorvan-cover-sheet", jr::kCoverSheet, AttributeKind::Boolean, 0, {}, {}, "false"});
    // The fifteen language keywords are paired by position with the entries of jr::kLocalizations.
    // optionString indexes optionValues by the keyword's position, so those entries must follow
    // this order.
    list.push_back({"quorvan-cover-sheet-language",
                    jr::kEncodingStr,
                    AttributeKind::Keyword,
                    0,
                    {"en", "fr", "it", "de", "es", "pt", "da", "fi", "nl", "no", "sv", "ja",
                     "zh-tw", "zh-cn", "ko"},
                    {jr::kLocalizations.begin(), jr::kLocalizations.end()},
                    "en"});
    list.push_back(text("quorvan-cover-recipient-voice", jr::kCSRecVoice, 20));
    list.push_back(text("quorvan-cover-sender-name", jr::kCSName, 45));
    list.push_back(text("quorvan-cover-company", jr::kCSCompany, 45));
    list.push_back(text("quorvan-cover-address-1", jr::kCSAddr1, 45));
    list.push_back(text("quorvan-cover-address-2", jr::kCSAddr2, 45));
    list.push_back(text("quorvan-cover-sender-fax", jr::kCSSendFax, 20));
    list.push_back(text("quorvan-cover-sender-voice", jr::kCSSendVoice, 20));
    list.push_back(text("quorvan-cover-email", jr::kCSEmail, 45));
    static constexpr std::array<const char*, 6> kComments = {
        "quorvan-cover-comment-1", "quorvan-cover-comment-2", "quorvan-cover-comment-3",
        "quorvan-cover-comment-4", "quorvan-cover-comment-5", "quorvan-cover-comment-6"};
    // Each comment attribute i takes option jr::kCSComments[i], so that table needs at least as
    // many entries as kComments has, which is six.
    for (size_t i = 0; i < kComments.size(); ++i)
        list.push_back(text(kComments[i], jr::kCSComments[i], kLongText));
    // A limit of four bytes, so a page count such as "12" passes and "12345" is refused.
    list.push_back(text("quorvan-cover-pages", jr::kCSPages, 4));
    // The printer's default PIN, set on its web page for jobs that bring no job-password. A job
    // may carry it too, but job-password, which is never shown with the job, is the one to use.
    list.push_back(text(kPinAttribute, jr::kHoldKey, kPINLength));
    // Returned by value and kept as the function-local static in routingAttributes.
    return list;
}

// A free text is accepted under any of the four text and name tags, with or without a language.
bool isTextTag(ipp_tag_t tag) {
    return tag == IPP_TAG_TEXT || tag == IPP_TAG_TEXTLANG || tag == IPP_TAG_NAME ||
           tag == IPP_TAG_NAMELANG;
}

// What is wrong with one value of the attribute, as text, or nothing.
std::optional<Refusal> checkValue(const RoutingAttribute& a, std::string_view value) {
    // Keywords are compared exactly, so "Fax" is refused where "fax" passes. A null value reaches
    // this check as "", which is refused for every keyword attribute.
    if (a.kind == AttributeKind::Keyword &&
        std::find(a.keywords.begin(), a.keywords.end(), value) == a.keywords.end())
        return Refusal{IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, a.name,
                       std::string("Unsupported ") + a.name + " \"" + std::string(value) + "\"."};
    // An empty PIN passes and means there is no PIN. This check runs before the length check, so
    // "12345" gets the digit message rather than the length message.
    if (std::string_view(a.name) == kPinAttribute && !value.empty() && !isValidPIN(value))
        return Refusal{IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, a.name,
                       std::string(a.name) + " must be 1 to 4 digits from 1 to 6."};
    // The length is counted in bytes, so each multi-byte UTF-8 character counts more than once. An
    // "é" takes two of a 20-byte station name.
    if (a.kind == AttributeKind::Text && value.size() > a.maxLength)
        return Refusal{IPP_STATUS_ERROR_REQUEST_VALUE, a.name,
                       std::string(a.name) + " is longer than " + std::to_string(a.maxLength) +
                           " characters."};
    // The cast makes bytes of 0x80 and above count as non-negative, so UTF-8 passes. Tab, line
    // feed and DEL are refused.
    if (a.kind == AttributeKind::Text && std::any_of(value.begin(), value.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        }))
        return Refusal{IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, a.name,
                       std::string(a.name) + " holds a control character."};
    // No refusal means the value is accepted for this attribute.
    return std::nullopt;
}

std::string quotedOptionValue(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Built once, on the first call. The pointers that findRoutingAttribute returns into it stay valid
// for the life of the program.
const std::vector<RoutingAttribute>& routingAttributes() {
    static const std::vector<RoutingAttribute> list = makeAttributes();
    return list;
}

// A linear search by exact name. It returns nullptr for every name that is not a vendor attribute.
const RoutingAttribute* findRoutingAttribute(std::string_view name) {
    for (const RoutingAttribute& a : routingAttributes())
        if (name == a.name) return &a;
    return nullptr;
}

// "1234" and "6" pass. "0", "17", "12345" and "" fail.
bool isValidPIN(std::string_view pin) {
    return !pin.empty() && pin.size() <= kPINLength &&
           std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '1' && c <= '6'; });
}

// Walks every attribute of every group with the request's own cursor, stops at the first refusal
// and returns it. The loop body only reads the current attribute.
std::optional<Refusal> checkJobRequest(ipp_t* request) {
    for (ipp_attribute_t* attr = ippFirstAttribute(request); attr != nullptr;
         attr = ippNextAttribute(request)) {
        const char* name = ippGetName(attr);
        // Attributes without a name, such as group separators, are skipped.
        if (name == nullptr) continue;
        const ipp_tag_t tag = ippGetValueTag(attr);
        // job-password must be exactly one octetString that is a valid PIN. The same digits sent
        // under a text tag are refused.
        if (std::string_view(name) == kJobPassword) {
            int length = 0;
            const auto* data = static_cast<const char*>(ippGetOctetString(attr, 0, &length));
            // The length reported by ippGetOctetString bounds the view, because octet strings
            // carry no terminating NUL.
            if (tag != IPP_TAG_STRING || ippGetCount(attr) != 1 || data == nullptr ||
                !isValidPIN(std::string_view(data, static_cast<size_t>(length))))
                return Refusal{IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, name,
                               "job-password must be 1 to 4 digits from 1 to 6."};
            continue;
        }
        // Only the value "none" is accepted. A missing or non-string value gives a null pointer
        // here and is refused.
        if (std::string_view(name) == "job-password-encryption") {
            const char* value = ippGetString(attr, 0, nullptr);
            if (value == nullptr || std::string_view(value) != "none")
                return Refusal{IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, name,
                               "Only job-password-encryption \"none\" is supported."};
            continue;
        }
        // Standard and other attributes are not checked here.
        const RoutingAttribute* a = findRoutingAttribute(name);
        if (a == nullptr) continue;
        // Boolean requires a boolean tag and Keyword a keyword tag. Text accepts any text or name
        // tag, so a routing mode sent as a name is refused.
        const bool typeOK = a->kind == AttributeKind::Boolean   ? tag == IPP_TAG_BOOLEAN
                            : a->kind == AttributeKind::Keyword ? tag == IPP_TAG_KEYWORD
                                                                : isTextTag(tag);
        // Exactly one value is required, so a keyword sent as a one-element set of two values, for
        // example, is refused.
        if (!typeOK || ippGetCount(attr) != 1)
            return Refusal{IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, name,
                           std::string("Wrong type or number of values for ") + name + "."};
        // For a boolean, the tag and the value count are all there is to check.
        if (a->kind == AttributeKind::Boolean) continue;
        const char* value = ippGetString(attr, 0, nullptr);
        // A null string is checked as "", which every keyword refuses and every text accepts.
        if (auto refusal = checkValue(*a, value != nullptr ? value : "")) return refusal;
    }
    return std::nullopt;
}

// Checks a default typed as text. A boolean takes only the lowercase "true" or "false". Every
// other kind reuses checkValue and keeps only its message.
std::optional<std::string> checkDefault(const RoutingAttribute& attribute, std::string_view value) {
    if (attribute.kind == AttributeKind::Boolean) {
        if (value == "true" || value == "false") return std::nullopt;
        return std::string(attribute.name) + " must be true or false.";
    }
    if (auto refusal = checkValue(attribute, value)) return refusal->message;
    return std::nullopt;
}

// For each vendor attribute, adds the "-default" attribute, and adds "-supported" only for keyword
// and boolean attributes. The job-password attributes follow.
void addPrinterAttributes(ipp_t* attrs) {
    for (const RoutingAttribute& a : routingAttributes()) {
        const std::string supported = std::string(a.name) + "-supported";
        const std::string def = std::string(a.name) + "-default";
        switch (a.kind) {
            case AttributeKind::Keyword: {
                std::vector<const char*> values;
                // data() is passed as a C string. Each keyword in makeAttributes is a string
                // literal, so it ends in a NUL.
                for (std::string_view k : a.keywords) values.push_back(k.data());
                ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                              static_cast<int>(values.size()), nullptr, values.data());
                ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, def.c_str(), nullptr,
                             a.defaultValue);
                break;
            }
            // A boolean's "-supported" is the single value true.
            case AttributeKind::Boolean:
                ippAddBoolean(attrs, IPP_TAG_PRINTER, supported.c_str(), 1);
                // Only the exact text "true" gives a true default, so the cover sheet's "false"
                // gives false.
                ippAddBoolean(attrs, IPP_TAG_PRINTER, def.c_str(),
                              std::string_view(a.defaultValue) == "true");
                break;
            case AttributeKind::Text:
                // No "-supported" for a text: the framework's web page and command line take
                // any "-supported" for the list of allowed values, and would offer only that.
                // The longest value is a rule of the request checks instead.
                ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, def.c_str(), nullptr,
                             a.defaultValue);
                break;
        }
    }
    // The integer gives the longest job-password accepted, which is four.
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "job-password-supported",
                  static_cast<int>(kPINLength));
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-password-encryption-supported",
                 nullptr, "none");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-password-repertoire-supported",
                 nullptr, "iana_us-ascii_digits");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-password-repertoire-configured",
                 nullptr, "iana_us-ascii_digits");
}

// Joins option="value" pairs with single spaces, in the order of choices.values, and skips names
// that are not vendor attributes. For example, {routing-mode fax, user-name Ann} gives
// kPrintTo="<kModeFax>" kUserName="<encoded Ann>".
std::string optionString(const JobChoices& choices) {
    std::string out;
    // Adds a space only between pairs, and quotes and escapes every value.
    auto add = [&out](std::string_view option, std::string_view value) {
        if (!out.empty()) out += ' ';
        out += option;
        out += '=';
        out += quotedOptionValue(value);
    };
    for (const auto& [name, value] : choices.values) {
        const RoutingAttribute* a = findRoutingAttribute(name);
        if (a == nullptr) continue;
        switch (a->kind) {
            case AttributeKind::Keyword: {
                // An unknown keyword adds no option. "confidential" at index 2 becomes
                // jr::kModeConf.
                const auto it = std::find(a->keywords.begin(), a->keywords.end(), value);
                if (it != a->keywords.end())
                    add(a->option, a->optionValues[static_cast<size_t>(it - a->keywords.begin())]);
                break;
            }
            case AttributeKind::Boolean:
                // Any value other than "true" turns the cover sheet off.
                add(a->option, value == "true" ? jr::kCoverSheetOn : jr::kCoverSheetOff);
                break;
            case AttributeKind::Text:
                // An empty text is left out: the filter then uses its own fallback (the job's
                // user for the user name), as a dialog that never set it would have it.
                if (!value.empty()) add(a->option, jr::encodeSpecialCharacters(value));
                break;
        }
    }
    // job-password comes last: the filter keeps the last value of an option, so it wins over
    // quorvan-pin, the job's own or the printer's default.
    if (choices.pin) add(jr::kHoldKey, jr::encodeSpecialCharacters(*choices.pin));
    // Empty when there are no choices and no PIN.
    return out;
}

}  // namespace qor::app
