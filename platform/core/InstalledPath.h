// Files and folders a program installs beside itself, found from where the program runs, so
// that an install can be moved as a whole; an environment variable may name another place.
#pragma once

#include <filesystem>

namespace qor::core {

// The path the environment variable names when it is set and not empty; otherwise the
// installed path: as it is when absolute, else taken from the running program's folder.
std::filesystem::path installedPath(const char* environmentVariable,
                                    const std::filesystem::path& installed);

}  // namespace qor::core
