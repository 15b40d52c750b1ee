// The resources folder of the Printer Settings utility.
#include "Resources.h"

#include <cstdlib>
#include <system_error>

#ifndef QOR_SETTINGS_RESOURCES_FROM_PROGRAM
#error "the build names the installed resources folder"
#endif

namespace qor::settings {

std::filesystem::path settingsResourcesDirectory() {
    const char* folder = std::getenv(kResourcesVariable);
    if (folder != nullptr && *folder != '\0') return folder;
    const std::filesystem::path installed = QOR_SETTINGS_RESOURCES_FROM_PROGRAM;
    if (installed.is_absolute()) return installed;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (program.parent_path() / installed).lexically_normal();
}

}  // namespace qor::settings
