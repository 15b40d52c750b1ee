// The resources folder of the Download utility and its localization tables.
#include "Resources.h"

#include <system_error>
#include <vector>

#include "InstalledPath.h"
#include "Localization.h"
#include "StringsFile.h"

#ifndef QOR_DOWNLOAD_RESOURCES_FROM_PROGRAM
#error "the build names the installed resources folder"
#endif

namespace qor::download {

std::filesystem::path downloadResourcesDirectory() {
    return core::installedPath(kResourcesVariable, QOR_DOWNLOAD_RESOURCES_FROM_PROGRAM);
}

std::string localizedString(std::string_view key, const std::filesystem::path& resources) {
    std::vector<std::string> available;
    std::error_code ec;
    // The error_code form means a missing or unreadable resources folder yields no entries instead
    // of throwing, so the lookup falls through to returning the key.
    for (const auto& entry : std::filesystem::directory_iterator(resources, ec)) {
        // Only folders named <name>.lproj count, and the stem is the localization's name:
        // "fr.lproj" is offered as "fr". A failed is_directory check leaves the entry out.
        if (entry.path().extension() == ".lproj" && entry.is_directory(ec))
            available.push_back(entry.path().stem().string());
    }
    const std::string localization =
        core::preferredLocalization(available, core::LanguageEnvironment::fromProcess());
    // When no offered localization fits the user's languages, or none was found, the key itself is
    // the text.
    if (localization.empty()) return std::string(key);
    const auto table =
        core::readStringsFile(resources / (localization + ".lproj") / "Localizable.strings");
    // A missing table gives the key, as a key absent from a readable table does below.
    if (!table) return std::string(key);
    const auto found = table->find(key);
    return found == table->end() ? std::string(key) : found->second;
}

}  // namespace qor::download
