// The resources folder of the Printer Settings utility.
#include "Resources.h"

#include "InstalledPath.h"

#ifndef QOR_SETTINGS_RESOURCES_FROM_PROGRAM
#error "the build names the installed resources folder"
#endif
#ifndef QOR_SCRIPT_RUNNER_FROM_PROGRAM
#error "the build names the installed script runner"
#endif

namespace qor::settings {

// Both locations come from core::installedPath, which is given the environment variable and the
// build macro that the #error checks above require.
std::filesystem::path settingsResourcesDirectory() {
    return core::installedPath(kResourcesVariable, QOR_SETTINGS_RESOURCES_FROM_PROGRAM);
}

// It is resolved the same way as the resources folder.
std::filesystem::path scriptRunnerProgram() {
    return core::installedPath(kScriptRunnerVariable, QOR_SCRIPT_RUNNER_FROM_PROGRAM);
}

}  // namespace qor::settings
