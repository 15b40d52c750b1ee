// The system log: one sink per program part, written to syslog, readable by tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qor::core {

// Writes one message to syslog under the given identity (the name syslog shows for the
// writer). A message that ends in a newline loses it; syslog adds its own.
void writeSystemLog(std::string_view ident, std::string_view message);

// Writes to syslog itself, whatever observer is set: for an observer that passes messages on.
void sendToSyslog(std::string_view ident, std::string_view message);

// Receives every message written while it is set, with its identity, instead of syslog.
using SystemLogObserver = std::function<void(std::string_view ident, std::string_view message)>;

// Sets the observer and gives back the one it replaces (empty: messages go to syslog).
SystemLogObserver setSystemLogObserver(SystemLogObserver observer);

}  // namespace qor::core
