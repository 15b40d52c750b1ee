// Finding and opening the debug folder, its marker and its log files.
#include "DebugFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#ifndef QOR_DEBUG_DIR_DEFAULT
#define QOR_DEBUG_DIR_DEFAULT "/tmp"
#endif

namespace qor {

namespace {

bool trustedOwner(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == geteuid();
}

}  // namespace

std::string debugDirectory() {
    const char* dir = std::getenv("QOR_DEBUG_DIR");
    return dir != nullptr && *dir != '\0' ? dir : QOR_DEBUG_DIR_DEFAULT;
}

int openDebugDirectory(const std::string& path) {
    // A trailing slash would make the last component's link be followed after all.
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // Where others may write, only the sticky bit keeps them from renaming our files away.
    if (fstat(fd, &st) != 0 || !trustedOwner(st) ||
        ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool debugMarkerHonoured(int directoryFd) {
    struct stat st {};
    if (fstatat(directoryFd, "qor_log", &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return trustedOwner(st);
}

int openLogFile(int directoryFd, const char* name) {
    // O_NONBLOCK keeps a planted FIFO from stalling the job; the checks below refuse it.
    const int fd =
        openat(directoryFd, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    // A second link would be a file planted under this name to be emptied and overwritten.
    // The logs hold the job and its hold key: an older file's wider mode is not kept.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
        fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace qor
