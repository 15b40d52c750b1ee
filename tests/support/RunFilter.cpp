// Process running and temporary files for the end-to-end tests.
#include "RunFilter.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qor::test {

// mkdtemp replaces the trailing XXXXXX in place, so the pattern lives in a writable string and
// becomes the folder's path only once the call succeeds.
TempDir::TempDir() {
    std::string pattern = std::filesystem::temp_directory_path() / "qor-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// The error_code overload keeps the destructor from throwing when removal fails.
TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// copy_file is called without overwrite options, so it throws when the folder already holds a
// qorpstops. Mode 0555 lets everyone read and run the program but not write it.
void installFilter(const std::string& filter, const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(filter, folder + "/qorpstops");
    std::filesystem::permissions(folder + "/qorpstops", std::filesystem::perms(0555));
}

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    TempDir io;
    const std::string in = io.file("in"), out = io.file("out"), err = io.file("err");
    writeFile(in, options.input);
    int pipeFds[2] = {-1, -1};
    // The read end is closed at once, so any write the child makes to standard output meets a pipe
    // with no reader.
    if (options.closedPipe) {
        if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
        close(pipeFds[0]);
    }

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // From here on the child leaves only by execve or _exit, never by returning into the test.
    if (pid == 0) {
        const std::string outPath = options.outputPath.empty() ? out : options.outputPath;
        const int inFd = open(in.c_str(), O_RDONLY);
        const int outFd = options.closedPipe
                              ? pipeFds[1]
                              : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Status 127 is also what the parent sees when execve fails, so both kinds of failure look
        // alike.
        if (inFd < 0 || outFd < 0 || errFd < 0) _exit(127);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        // The child gets only this environment, not the test's, apart from the sanitizer settings
        // carried over below.
        std::vector<std::string> envStrings = {"PATH=/usr/bin:/bin"};
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(keep))
                envStrings.push_back(std::string(keep) + "=" + value);
        }
        envStrings.insert(envStrings.end(), options.env.begin(), options.env.end());
        // A program that opens an AppleTalk link reaches loopback only, at the discard port
        // unless the test names its own peer: never the LocalTalk multicast group.
        if (std::none_of(options.env.begin(), options.env.end(),
                         [](const std::string& e) { return e.starts_with("QOR_LTOUDP="); }))
            envStrings.push_back("QOR_LTOUDP=127.0.0.1:9");
        std::vector<char*> args, env;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : envStrings) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        // execve does not search PATH, so argv[0] must be a path to the program.
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    if (options.closedPipe) close(pipeFds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult result;
    // A program killed by a signal, such as one writing to the closed pipe, reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // With outputPath or closedPipe set, nothing is written to out, so this reads as empty.
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

}  // namespace qor::test
