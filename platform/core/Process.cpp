// Running another program with posix_spawn, reading its output through a pipe under a deadline.
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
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
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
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

// Spawns the program with the write end of the pipe as its standard output and inputFd (or
// /dev/null) as its standard input; every other descriptor above standard error is closed in
// the child. The child starts with no blocked signals and SIGPIPE at its default, whatever the
// caller has set.
int Spawn(pid_t* pid, const std::string& path, const std::vector<std::string>& arguments,
          int outputFd, int inputFd, const ProcessOptions& options) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (options.environment) {
        for (const std::string& entry : *options.environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    if (options.discardErrors)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int result = posix_spawn(pid, path.c_str(), &actions, &attributes, argv.data(),
                                   options.environment ? envp.data() : environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

// Feeds input to the program and reads its standard output until it closes that or the
// deadline passes; false when the deadline passed first. The input goes through a socket with
// MSG_NOSIGNAL, so a program that ends without reading it all costs the caller no SIGPIPE.
bool Exchange(int outputFd, Descriptor& inputEnd, std::string_view input,
              Clock::time_point deadline, std::size_t limit, std::string& output) {
    char buffer[4096];
    if (input.empty()) inputEnd.reset();
    for (;;) {
        pollfd watch[2] = {{outputFd, POLLIN, 0}, {inputEnd.get(), POLLOUT, 0}};
        const int ready = poll(watch, inputEnd.get() >= 0 ? 2 : 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return true;  // nothing more can be read; the exit is still awaited
        if (ready == 0) return false;
        if (inputEnd.get() >= 0 && watch[1].revents != 0) {
            const ssize_t sent =
                send(inputEnd.get(), input.data(), input.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) input.remove_prefix(static_cast<std::size_t>(sent));
            if (input.empty() || (sent < 0 && errno != EINTR && errno != EAGAIN))
                inputEnd.reset();  // the end of the input, or a reader that has gone
        }
        if (watch[0].revents == 0) continue;
        const ssize_t got = read(outputFd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            inputEnd.reset();  // a program done with its output may still wait for input's end
            return true;
        }
        const std::size_t room = limit - std::min(limit, output.size());
        output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    }
}

// Reaps the program if it ends before the deadline; false when it is still running then.
bool AwaitExit(pid_t pid, Clock::time_point deadline, int& waitStatus) {
    std::chrono::microseconds pause(50);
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
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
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

    // The program's standard input: one end of a socket pair when there is input to give.
    Descriptor inputEnd, childInput;
    if (options.input) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return result;
        inputEnd.reset(pair[0]);
        childInput.reset(pair[1] > STDERR_FILENO ? pair[1] : fcntl(pair[1], F_DUPFD_CLOEXEC, 3));
        if (pair[1] <= STDERR_FILENO) close(pair[1]);
        if (childInput.get() < 0) return result;
        // One way only: the program cannot talk back through its standard input.
        shutdown(inputEnd.get(), SHUT_RD);
        shutdown(childInput.get(), SHUT_WR);
    }

    pid_t pid = -1;
    const int spawned = Spawn(&pid, path, arguments, writeEnd.get(), childInput.get(), options);
    // Only the child may hold the write end, or the end of its output would never show.
    writeEnd.reset();
    childInput.reset();
    if (spawned != 0) return result;

    int waitStatus = 0;
    const bool finished =
        Exchange(readEnd.get(), inputEnd, options.input ? std::string_view(*options.input) : "",
                 deadline, options.outputLimit, result.output) &&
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
