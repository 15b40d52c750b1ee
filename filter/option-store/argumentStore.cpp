// Builds the option store from the job's option string.
#include "argumentStore.h"

#include <cups/cups.h>

#include "JobRoutingOptions.h"

namespace qor {

argumentStore argumentStore::initWithOptionString(const char* options) {
    argumentStore store;
    if (options == nullptr) return store;
    cups_option_t* pairs = nullptr;
    const int n = cupsParseOptions(options, 0, &pairs);
    for (int i = 0; i < n; ++i) {
        // An option given without a value is stored as an empty string, not left null.
        std::string_view value = pairs[i].value != nullptr ? pairs[i].value : "";
        // insert_or_assign means a name that appears twice keeps its later value.
        store.options_.insert_or_assign(pairs[i].name, jr::filterDecodeSpecialCharacters(value));
    }
    // The parsed pairs are freed here, after every name and value has been copied into the map.
    cupsFreeOptions(n, pairs);
    return store;
}

const std::string* argumentStore::getValue(std::string_view name) const {
    // The map's std::less<> comparator lets find take the string_view without building a
    // std::string.
    auto it = options_.find(name);
    return it == options_.end() ? nullptr : &it->second;
}

std::vector<std::string> argumentStore::keyEnumerator() const {
    std::vector<std::string> keys;
    keys.reserve(options_.size());
    // Names come out in the map's ascending order, not in the order of the option string.
    for (const auto& entry : options_) keys.push_back(entry.first);
    return keys;
}

}  // namespace qor
