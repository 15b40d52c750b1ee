// The resources folder of the Download utility and its localization tables.
#include "Resources.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "Localization.h"
#include "StringsFile.h"

#ifndef QOR_DOWNLOAD_RESOURCES_FROM_PROGRAM
#error "the build names the installed resources folder"
#endif

namespace qor::download {

std::filesystem::path downloadResourcesDirectory() {
    const char* folder = std::getenv(kResourcesVariable);
    if (folder != nullptr && *folder != '\0') return folder;
    const std::filesystem::path installed = QOR_DOWNLOAD_RESOURCES_FROM_PROGRAM;
    if (installed.is_absolute()) return installed;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (program.parent_path() / installed).lexically_normal();
}

std::string localizedString(std::string_view key, const std::filesystem::path& resources) {
    std::vector<std::string> available;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(resources, ec)) {
        if (entry.path().extension() == ".lproj" && entry.is_directory(ec))
            available.push_back(entry.path().stem().string());
    }
    const std::string localization =
        core::preferredLocalization(available, core::LanguageEnvironment::fromProcess());
    if (localization.empty()) return std::string(key);
    const auto table =
        core::readStringsFile(resources / (localization + ".lproj") / "Localizable.strings");
    if (!table) return std::string(key);
    const auto found = table->find(key);
    return found == table->end() ? std::string(key) : found->second;
}

}  // namespace qor::download
