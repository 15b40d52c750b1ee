// The filter run with its standard descriptors closed or non-blocking, as a careless or
// hostile parent may leave them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "RunFilter.h"

using namespace qor::test;

namespace {

const std::string kUEL = "\x1b%-12345X";

// What a standard descriptor of the filter is.
enum class Std {
    File,      // standard input reads the job, output and error go to files
    Closed,    // not open at all
    SlowPipe,  // a non-blocking pipe whose other end is slow to write or read
};

struct Descriptors {
    Std in = Std::File, out = Std::File, err = Std::File;
    bool jobFile = false;  // the job named as argument 6 instead of standard input
    std::string input;
    std::vector<std::string> env;
};

// Runs the filter with the descriptors as asked; a slow pipe's other end makes the filter
// meet an empty or a full pipe, where a non-blocking descriptor answers EAGAIN.
RunResult runWith(const Descriptors& run) {
    TempDir io;
    writeFile(io.file("job"), run.input);
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if (run.in == Std::SlowPipe && pipe(inPipe) != 0) throw std::runtime_error("pipe");
    if (run.out == Std::SlowPipe && pipe(outPipe) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv = {QORPSTOPS_PATH, "1", "u", "t", "1", ""};
    if (run.jobFile) argv.push_back(io.file("job"));

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        int fds[3] = {run.in == Std::SlowPipe ? inPipe[0] : open(io.file("job").c_str(), O_RDONLY),
                      run.out == Std::SlowPipe
                          ? outPipe[1]
                          : open(io.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                      open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        // Above the standard three, so that the moves below cannot clobber one another.
        for (int& fd : fds) fd = fcntl(fd, F_DUPFD, 10);
        const Std states[3] = {run.in, run.out, run.err};
        for (int target = 0; target < 3; ++target) {
            if (states[target] == Std::Closed) {
                close(target);
                continue;
            }
            dup2(fds[target], target);
            if (states[target] == Std::SlowPipe)
                fcntl(target, F_SETFL, fcntl(target, F_GETFL) | O_NONBLOCK);
        }
        for (int fd = 3; fd < 64; ++fd) close(fd);
        std::vector<std::string> envStrings = {"PATH=/usr/bin:/bin", "DEVICE_URI=socket://p"};
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(keep))
                envStrings.push_back(std::string(keep) + "=" + value);
        envStrings.insert(envStrings.end(), run.env.begin(), run.env.end());
        std::vector<char*> args, env;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : envStrings) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }

    using namespace std::chrono_literals;
    // Bytes waiting in a pipe, seen through its read end.
    auto queued = [](int readEnd) {
        int bytes = 0;
        return ioctl(readEnd, FIONREAD, &bytes) == 0 ? bytes : -1;
    };
    std::thread writer;
    if (run.in == Std::SlowPipe) {
        // Each piece is written once the filter has taken the one before and had time to
        // ask for more: it finds the pipe empty many times over. The test keeps the read end
        // to see that, and gives up on a filter that stops reading.
        writer = std::thread([readEnd = inPipe[0], fd = inPipe[1], &run, &queued] {
            constexpr std::size_t kPiece = 65536;
            for (std::size_t at = 0; at < run.input.size(); at += kPiece) {
                const std::string piece = run.input.substr(at, kPiece);
                if (write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size()))
                    break;
                int waited = 0;
                while (queued(readEnd) > 0 && waited++ < 5000) std::this_thread::sleep_for(1ms);
                if (queued(readEnd) != 0) break;
                std::this_thread::sleep_for(20ms);
            }
            close(fd);
            close(readEnd);
        });
    }
    RunResult result;
    if (run.out == Std::SlowPipe) {
        close(outPipe[1]);
        // Nothing is read until the filter has stopped filling the pipe, so that it meets a
        // full pipe, or until it has closed its end.
        for (int last = -1, steady = 0; steady < 20;) {
            pollfd hangUp{outPipe[0], 0, 0};
            if (poll(&hangUp, 1, 10) > 0 && (hangUp.revents & POLLHUP) != 0) break;
            const int now = queued(outPipe[0]);
            steady = now == last ? steady + 1 : 0;
            last = now;
        }
        char buffer[16384];
        ssize_t n;
        while ((n = read(outPipe[0], buffer, sizeof buffer)) > 0)
            result.out.append(buffer, static_cast<std::size_t>(n));
        close(outPipe[0]);
    }
    if (writer.joinable()) writer.join();
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (run.out == Std::File) result.out = readFile(io.file("out"));
    result.err = readFile(io.file("err"));
    return result;
}

std::string lines(std::size_t count) {
    std::string text = "%!\n";
    for (std::size_t i = 0; i < count; ++i) text += "line " + std::to_string(i) + " of the job\n";
    return text;
}

}  // namespace

TEST(DescriptorStates, ClosedAndNonBlockingStandardDescriptors) {
    TempDir logs;
    writeFile(logs.file("qor_log"), "");
    const std::string job = lines(20);
    const std::string big = lines(200000);  // about 4 MB, more than a pipe holds
    const std::vector<std::string> logging = {"QOR_DEBUG_DIR=" + logs.path()};
    struct Case {
        const char* name;
        Descriptors run;
        int status;
        std::string out;  // the printer data, when the job passes
        std::string err;  // what standard error begins with
    };
    const Case cases[] = {
        {"input closed, job file named",
         {Std::Closed, Std::File, Std::File, true, job, {}},
         0,
         job + kUEL + "\n",
         ""},
        {"input closed, no job file",
         {Std::Closed, Std::File, Std::File, false, job, {}},
         1,
         "",
         "ERROR: qorpstops has no standard input to read the job from\n"},
        {"output closed, logging on",
         {Std::File, Std::Closed, Std::File, false, job, logging},
         1,
         "",
         "ERROR: qorpstops has no standard output to write the printer data to\n"},
        {"all closed, logging on",
         {Std::Closed, Std::Closed, Std::Closed, true, job, logging},
         1,
         "",
         ""},
        {"error closed, logging on",
         {Std::File, Std::File, Std::Closed, false, job, logging},
         0,
         job + kUEL + "\n",
         ""},
        {"non-blocking input",
         {Std::SlowPipe, Std::File, Std::File, false, big, {}},
         0,
         big + kUEL + "\n",
         ""},
        {"non-blocking output",
         {Std::File, Std::SlowPipe, Std::File, false, big, {}},
         0,
         big + kUEL + "\n",
         ""},
        {"both non-blocking, logging on",
         {Std::SlowPipe, Std::SlowPipe, Std::File, false, big, logging},
         0,
         big + kUEL + "\n",
         "INFO: Logging enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"qor_ps", "qor_ps2", "qor_args"})
            std::filesystem::remove(logs.file(name));
        // A log file that cannot be made puts a message on standard error once the logs are
        // open, where a log file that took descriptor 2 would catch it.
        std::filesystem::create_directory(logs.file("qor_ps2"));
        const RunResult r = runWith(c.run);
        std::filesystem::remove(logs.file("qor_ps2"));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        if (c.run.out != Std::Closed) {
            EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes";
        }
        // The input copy holds the job and nothing else; without a job there is none.
        const bool copies = !c.run.env.empty() && c.status == 0;
        EXPECT_EQ(std::filesystem::exists(logs.file("qor_ps")), copies);
        if (copies) {
            EXPECT_TRUE(readFile(logs.file("qor_ps")) == c.run.input);
        }
    }
}
