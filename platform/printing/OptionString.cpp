// The print-settings ticket as the CUPS option string, quoted in the syntax of cupsParseOptions.
#include "OptionString.h"

#include <cctype>

#include "PrintSession.h"

using qor::core::Dictionary;
using qor::core::Value;

namespace {

// The cast through unsigned char keeps bytes above 127 within isspace's domain. The same test
// decides which names are refused and which value characters are escaped.
bool isOptionSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Names are written unquoted, so a name must not contain '=', a blank or NUL, any of which would
// end or split it in the option string.
bool validName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (c == '=' || c == '\0' || isOptionSpace(c)) return false;
    return true;
}

// Collects the pairs in text. error may be null; on the first entry that cannot be passed, the
// message goes there and add returns false without appending anything.
struct Builder {
    std::string text;
    std::string* error;

    bool add(std::string_view name, const Value& value, std::string_view where) {
        const std::string* s = value.asString();
        if (!validName(name) || s == nullptr || s->find('\0') != std::string::npos) {
            if (error != nullptr)
                *error = "cannot pass the " + std::string(where) + " entry \"" + std::string(name) +
                         "\" as a CUPS option";
            return false;
        }
        // A blank goes only between pairs, so two entries give "a=1 b=2" with no leading or
        // trailing blank.
        if (!text.empty()) text += ' ';
        text.append(name).append("=").append(PMQuoteCUPSOptionValue(*s));
        return true;
    }
};

}  // namespace

std::string PMQuoteCUPSOptionValue(std::string_view value) {
    std::string quoted;
    quoted.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // A value that opens with a brace would be read as a collection.
        bool special =
            c == '\\' || c == '\'' || c == '"' || isOptionSpace(c) || (i == 0 && c == '{');
        if (special) quoted += '\\';
        quoted += c;
    }
    return quoted;
}

OSStatus PMTicketGetCUPSOptionString(PMTicketRef printSettings, std::string* options,
                                     std::string* error) {
    const Dictionary* ticket = PMTicketGetDictionary(printSettings);
    if (ticket == nullptr || options == nullptr) return kPMInvalidParameter;
    Builder out{{}, error};
    Dictionary* ppd = nullptr;
    // PPD entries come before the ticket items. If the ticket has no PPD dictionary, the lookup
    // fails and that part is simply skipped.
    if (PMTicketGetPPDDict(printSettings, kPMTopLevel, kPMTopLevel, &ppd) == kPMNoError)
        for (const auto& [keyword, option] : *ppd)
            if (!out.add(keyword, option, "PPD")) return kPMInvalidParameter;
    for (const auto& entry : *ticket) {
        const std::string& key = entry.first;
        const Value* item = nullptr;
        // Keys whose item PMTicketGetItem does not return are skipped rather than failing the
        // string.
        if (PMTicketGetItem(printSettings, kPMTopLevel, kPMTopLevel, key, &item) != kPMNoError)
            continue;
        // An integer copy count of 3 goes out as kPMCopiesOption=3.
        if (key == kPMCopiesKey && item->asInteger() != nullptr) {
            out.add(kPMCopiesOption, Value(std::to_string(*item->asInteger())), "copies");
        } else if (!out.add(key, *item, PMTicketGetItemClient(printSettings, key))) {
            return kPMInvalidParameter;
        }
    }
    *options = std::move(out.text);
    return kPMNoError;
}
