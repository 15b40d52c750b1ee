// Profile loading and path lookup.
#include "ProfileLibrary.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <vector>

#include "PropertyList.h"
#include "Resources.h"

namespace qor::settings {

namespace fs = std::filesystem;

namespace {

// A profile's settings.plist as a dictionary value, or nothing. Only a regular file of
// bounded size is handed to the parser.
std::shared_ptr<const core::Value> readProfile(const fs::path& item) {
    // The error_code overloads make a missing, unreadable or oddly typed file give null here
    // instead of throwing.
    std::error_code ec;
    fs::path file = profileSettingsFile(item);
    if (!fs::is_regular_file(file, ec)) return nullptr;
    auto size = fs::file_size(file, ec);
    // The size is checked before parsing, so a file over kMaxProfileFileSize, or one whose size
    // cannot be read, is never handed to the parser.
    if (ec || size > kMaxProfileFileSize) return nullptr;
    auto value = core::readPropertyListFile(file);
    // A parsed file whose top level is not a dictionary is dropped, so the constructor can
    // dereference asDictionary() on every profile it keeps.
    if (!value || !value->asDictionary()) return nullptr;
    return std::make_shared<const core::Value>(std::move(*value));
}

// The index an array component names, or -1 when it is not the canonical decimal text of
// a 32-bit integer (so "01", "+1" and " 1" name nothing) or lies outside the array.
std::int64_t arrayIndex(std::string_view component, std::size_t count) {
    std::int32_t index = 0;
    const char* end = component.data() + component.size();
    auto [ptr, ec] = std::from_chars(component.data(), end, index);
    // from_chars stops at the first non-digit, so "1x" leaves ptr short of end. The round trip
    // through to_string rejects "01", because it parses to 1 and prints as "1".
    if (ec != std::errc() || ptr != end || std::to_string(index) != component) return -1;
    // "-1" passes the round-trip test and is rejected here. For an array of 3, "3" is out of range
    // and gives -1, while "2" gives 2.
    if (index < 0 || static_cast<std::size_t>(index) >= count) return -1;
    return index;
}

}  // namespace

fs::path profileSettingsFile(const fs::path& item) {
    return item / "Contents" / "Resources" / "settings.plist";
}

const ProfileLibrary& ProfileLibrary::sharedInstance() {
    // A function-local static is built once, at the first call, and lives until the process ends.
    static const ProfileLibrary library(settingsResourcesDirectory() / kProfilesFolder);
    return library;
}

ProfileLibrary::ProfileLibrary(const fs::path& folder) {
    std::vector<fs::path> items;
    std::error_code ec;
    // A missing folder, or an error while iterating, sets ec and ends the loop with the items
    // found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == kProfileExtension) items.push_back(it->path());
    }
    std::sort(items.begin(), items.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });

    for (const fs::path& item : items) {
        auto profile = readProfile(item);
        if (!profile) continue;
        const core::Array* models = profile->asDictionary()->findArray(kModelsKey);
        if (!models) continue;
        for (const core::Value& model : *models) {
            // Non-string entries of "Models" are skipped. Every model of one profile shares the
            // same pointer.
            if (const std::string* name = model.asString()) profiles[*name] = profile;
        }
    }
}

std::shared_ptr<const core::Value> ProfileLibrary::profileForModel(std::string_view model) const {
    // The transparent comparator lets find take the string_view without building a std::string.
    auto it = profiles.find(model);
    return it == profiles.end() ? nullptr : it->second;
}

const core::Value* ProfileLibrary::objectForPath(const core::Value& dictionary,
                                                 std::string_view path) {
    // Only one slash is dropped: "//a" becomes "/a", whose first component is the empty key.
    if (path.starts_with('/')) path.remove_prefix(1);
    if (path.empty()) return &dictionary;

    const core::Value* current = &dictionary;
    while (true) {
        std::size_t slash = path.find('/');
        std::string_view component = path.substr(0, slash);
        if (const core::Array* array = current->asArray()) {
            std::int64_t index = arrayIndex(component, array->size());
            if (index < 0) return nullptr;
            // For example, "Settings/0" reaches the first element when "Settings" holds an array.
            current = &(*array)[static_cast<std::size_t>(index)];
        } else if (const core::Dictionary* node = current->asDictionary()) {
            current = node->find(component);
            if (!current) return nullptr;
        } else {
            return nullptr;
        }
        // The last component has been resolved, so whatever it reached is the result, which may be
        // a leaf value.
        if (slash == std::string_view::npos) return current;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace qor::settings
