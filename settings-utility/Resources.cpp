// The resources folder of the Printer Settings utility.
#include "Resources.h"

#include <cstdlib>

#ifndef QOR_SETTINGS_RESOURCES_DIR
#error "the build names the installed resources folder"
#endif

namespace qor::settings {

std::filesystem::path settingsResourcesDirectory() {
    const char* folder = std::getenv(kResourcesVariable);
    if (folder != nullptr && *folder != '\0') return folder;
    return QOR_SETTINGS_RESOURCES_DIR;
}

}  // namespace qor::settings
