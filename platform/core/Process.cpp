// Running another program with posix_spawn, reading its output through a pipe under a deadline.
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace qor::core {

namespace {

using Clock = std::chrono::steady_clock;

// Closes a descriptor however the run ends.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// Milliseconds left until the deadline, rounded up so that a wait never ends just short of it.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, 1 << 30));
}

// Spawns the program with the write end of the pipe as its standard output. The child starts
// with no blocked signals and SIGPIPE at its default, whatever the caller has set.
int Spawn(pid_t* pid, const std::string& path, const std::vector<std::string>& arguments,
          int outputFd) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int result = posix_spawn(pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

// Reads standard output until the program closes it or the deadline passes; false when the
// deadline passed first.
bool ReadOutput(int fd, Clock::time_point deadline, std::size_t limit, std::string& output) {
    char buffer[4096];
    for (;;) {
        pollfd watch{fd, POLLIN, 0};
        const int ready = poll(&watch, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return true;  // nothing more can be read; the exit is still awaited
        if (ready == 0) return false;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return true;
        const std::size_t room = limit - std::min(limit, output.size());
        output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    }
}

// Reaps the program if it ends before the deadline; false when it is still running then.
bool AwaitExit(pid_t pid, Clock::time_point deadline, int& waitStatus) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const pid_t done = waitpid(pid, &waitStatus, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) {
            // Reaped by someone else (SIGCHLD ignored): ended, with a status nobody can know.
            waitStatus = W_EXITCODE(255, 0);
            return true;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

}  // namespace

ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
    ProcessResult result;
    const Clock::time_point deadline = Clock::now() + options.timeLimit;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    Descriptor readEnd(fds[0]);
    // With the caller's standard descriptors closed the pipe may land on one of them, where
    // the child's own redirections would overwrite it.
    Descriptor writeEnd(fds[1] > STDERR_FILENO ? fds[1] : fcntl(fds[1], F_DUPFD_CLOEXEC, 3));
    if (fds[1] <= STDERR_FILENO) close(fds[1]);
    if (writeEnd.get() < 0) return result;
    fcntl(readEnd.get(), F_SETFL, fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);

    pid_t pid = -1;
    const int spawned = Spawn(&pid, path, arguments, writeEnd.get());
    // Only the child may hold the write end, or the end of its output would never show.
    writeEnd.reset();
    if (spawned != 0) return result;

    int waitStatus = 0;
    const bool finished = ReadOutput(readEnd.get(), deadline, options.outputLimit, result.output) &&
                          AwaitExit(pid, deadline, waitStatus);
    if (!finished) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
        }
        result.outcome = ProcessResult::Outcome::TimedOut;
    } else if (WIFEXITED(waitStatus)) {
        result.outcome = ProcessResult::Outcome::Exited;
        result.exitStatus = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        result.outcome = ProcessResult::Outcome::Signalled;
        result.signal = WTERMSIG(waitStatus);
    }
    return result;
}

}  // namespace qor::core
