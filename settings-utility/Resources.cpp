// The resources folder of the Printer Settings utility.
#include "Resources.h"

#include <cstdlib>
#include <system_error>

#ifndef QOR_SETTINGS_RESOURCES_FROM_PROGRAM
#error "the build names the installed resources folder"
#endif
#ifndef QOR_SCRIPT_RUNNER_FROM_PROGRAM
#error "the build names the installed script runner"
#endif

namespace qor::settings {

namespace {

// The path named by the environment variable, else the installed one: absolute as it is, or
// relative to the running program's folder.
std::filesystem::path installedPath(const char* variable, const std::filesystem::path& installed) {
    const char* named = std::getenv(variable);
    if (named != nullptr && *named != '\0') return named;
    if (installed.is_absolute()) return installed;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (program.parent_path() / installed).lexically_normal();
}

}  // namespace

std::filesystem::path settingsResourcesDirectory() {
    return installedPath(kResourcesVariable, QOR_SETTINGS_RESOURCES_FROM_PROGRAM);
}

std::filesystem::path scriptRunnerProgram() {
    return installedPath(kScriptRunnerVariable, QOR_SCRIPT_RUNNER_FROM_PROGRAM);
}

}  // namespace qor::settings
