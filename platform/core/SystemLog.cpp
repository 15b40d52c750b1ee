// The system log over syslog(3), with an observer that tests put in its place.
#include "SystemLog.h"

#include <syslog.h>

#include <mutex>
#include <set>
#include <utility>

namespace qor::core {

namespace {

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

SystemLogObserver& observer() {
    static SystemLogObserver current;
    return current;
}

// openlog keeps the pointer it is given, so every identity stays alive for the process.
const char* keptIdent(std::string_view ident) {
    static std::set<std::string, std::less<>> idents;
    return idents.emplace(ident).first->c_str();
}

}  // namespace

void sendToSyslog(std::string_view ident, std::string_view message) {
    static std::mutex syslogMutex;  // openlog and syslog share the process's one identity
    std::lock_guard lock(syslogMutex);
    ::openlog(keptIdent(ident), LOG_PID, LOG_USER);
    ::syslog(LOG_NOTICE, "%.*s", static_cast<int>(message.size()), message.data());
}

void writeSystemLog(std::string_view ident, std::string_view message) {
    if (message.ends_with('\n')) message.remove_suffix(1);
    SystemLogObserver current;
    {
        std::lock_guard lock(logMutex());
        current = observer();
    }
    if (current)
        current(ident, message);
    else
        sendToSyslog(ident, message);
}

SystemLogObserver setSystemLogObserver(SystemLogObserver replacement) {
    std::lock_guard lock(logMutex());
    return std::exchange(observer(), std::move(replacement));
}

}  // namespace qor::core
