// Where the Download utility finds its resources (the localization tables), and its lookup of a
// localized text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qor::download {

// The environment variable that points the utility at another resources folder (tests, a
// build tree); empty or unset means the installed folder.
inline constexpr const char* kResourcesVariable = "QOR_DOWNLOAD_RESOURCES";

// The folder named by QOR_DOWNLOAD_RESOURCES, or the one the install put the resources in
// (the build option QOR_DOWNLOAD_RESOURCES_DIR), found from the running program's folder.
std::filesystem::path downloadResourcesDirectory();

// The text for the key in Localizable.strings of the localization that best fits the user's
// languages (a <name>.lproj folder of the resources folder); the key itself when no table has
// it. A table that cannot be read counts as empty.
std::string localizedString(std::string_view key,
                            const std::filesystem::path& resources = downloadResourcesDirectory());

}  // namespace qor::download
