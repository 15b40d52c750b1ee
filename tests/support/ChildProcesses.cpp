// Work run in several child processes at once.
#include "ChildProcesses.h"

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace qor::test {

// Every child is forked before any is waited for, so the bodies run at once. A failed fork makes
// the result false, but the remaining children are still started and waited for.
bool inChildProcesses(int count, const std::function<bool(int)>& body) {
    std::vector<pid_t> children;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        // The child leaves with _exit so it never returns into the test framework or runs its exit
        // handlers.
        if (pid == 0) ::_exit(body(i) ? 0 : 1);
        if (pid < 0)
            ok = false;
        else
            children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // ok comes last in the expression so that waitpid is still called for every child after a
        // failure.
        ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
             ok;
    }
    return ok;
}

}  // namespace qor::test
