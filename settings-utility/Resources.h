// Where the Printer Settings utility finds its resources (the profiles folder and images) and
// the script runner that runs the profiles' compiled response processors.
#pragma once

#include <filesystem>

namespace qor::settings {

// The environment variable that points the utility at another resources folder (tests, a
// build tree); empty or unset means the installed folder.
inline constexpr const char* kResourcesVariable = "QOR_SETTINGS_RESOURCES";

// The folder named by QOR_SETTINGS_RESOURCES, or the one the install put the resources in
// (the build option QOR_SETTINGS_RESOURCES_DIR), found from the running program's folder.
std::filesystem::path settingsResourcesDirectory();

// The environment variable that names another script runner program (tests, a build tree).
inline constexpr const char* kScriptRunnerVariable = "QOR_SCRIPT_RUNNER";

// The program named by QOR_SCRIPT_RUNNER, or the installed quorvan-script-runner, found from
// the running program's folder.
std::filesystem::path scriptRunnerProgram();

}  // namespace qor::settings
