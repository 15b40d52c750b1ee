// Running a program beside a test and reading its output line by line.
#include "BackgroundProgram.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qor::test {

// If argv is empty or pipe fails, pid_ and out_ stay -1, so running() is false and readLine
// returns nothing.
BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv) {
    int fds[2];
    if (argv.empty() || ::pipe(fds) != 0) return;
    pid_ = ::fork();
    // In the child, standard output is moved onto the pipe's write end, and both original ends are
    // closed so that only fd 1 holds it.
    if (pid_ == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> args;
        // execv wants non-const char pointers, and the strings stay alive because execv either
        // replaces the process or _exit follows.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        return;
    }
    out_ = fds[0];
}

BackgroundProgram::~BackgroundProgram() {
    stop();
}

// Data read past a newline stays in buffered_ for later calls. A final piece with no newline is
// never returned.
std::optional<std::string> BackgroundProgram::readLine(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
        if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        // The time left is measured again on each pass, so several partial reads together still
        // end within `within`.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (out_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        // A result of 0 means the child closed its output, and a negative result is a read error;
        // either ends the wait.
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::vector<std::string>> BackgroundProgram::readUntil(const std::string& last) {
    std::vector<std::string> lines;
    // Each line gets the default 20 seconds, so there is no limit on the total time.
    while (auto line = readLine()) {
        if (*line == last) return lines;
        lines.push_back(std::move(*line));
    }
    return std::nullopt;
}

// After SIGTERM the wait blocks until the child ends. A child ended by a signal gives -1, and so
// does a second call.
int BackgroundProgram::stop() {
    int status = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int raw = 0;
        if (::waitpid(pid_, &raw, 0) == pid_ && WIFEXITED(raw)) status = WEXITSTATUS(raw);
        pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    return status;
}

}  // namespace qor::test
