// Installed files found from the running program's folder.
#include "InstalledPath.h"

#include <cstdlib>
#include <system_error>

namespace qor::core {

std::filesystem::path installedPath(const char* environmentVariable,
                                    const std::filesystem::path& installed) {
    // A set, non-empty variable is returned as it stands, even when relative.
    if (const char* value = std::getenv(environmentVariable); value != nullptr && *value != '\0')
        return value;
    if (installed.is_absolute()) return installed;
    std::error_code ec;
    // If the link cannot be read, `program` is empty and the result is `installed` normalised,
    // relative to the working directory.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (program.parent_path() / installed).lexically_normal();
}

}  // namespace qor::core
