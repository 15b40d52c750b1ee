// The debug folder, its marker and the three log files, opened so that other users cannot plant
// them or swap the folder for another while the filter works in it.
#pragma once

#include <string>

namespace qor {

// The folder of the marker and the logs: $QOR_DEBUG_DIR when set and not empty,
// otherwise the build's default ("/tmp").
std::string debugDirectory();

// Opens the folder once, never through a symbolic link as its last component, for the
// checks and opens below, which all go through this descriptor. Only a folder owned by root
// or by this process's user that others cannot write to, unless it is sticky as /tmp is, is
// trusted; -1 for any other, or when it cannot be opened.
int openDebugDirectory(const std::string& path);

// Logging is on when the marker "qor_log" in the folder exists and belongs to root or to
// this process's user; anyone else's marker is ignored, since anyone can create files in /tmp.
bool debugMarkerHonoured(int directoryFd);

// Opens the log file name of the folder for writing, emptied and with mode 0600 whatever
// it had: never through a symbolic link, only a regular file owned by this process's user
// with no other link. -1 when refused.
int openLogFile(int directoryFd, const char* name);

}  // namespace qor
