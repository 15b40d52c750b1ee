// Work run in several child processes at once, for tests of what processes share.
#pragma once

#include <functional>

namespace qor::test {

// Forks `count` children, which all run at once: child i runs body(i) and ends with status 0
// when it returns true. Waits for every child; true when all of them succeeded.
bool inChildProcesses(int count, const std::function<bool(int)>& body);

}  // namespace qor::test
