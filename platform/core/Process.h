// Running another program to completion: its argument vector as given (no shell), standard
// input from /dev/null or given bytes, standard output read back, no other descriptors of the
// caller, and a time limit after which it is killed.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qor::core {

struct ProcessOptions {
    // How long the program may run, from start to exit, before it is killed.
    std::chrono::milliseconds timeLimit{10000};
    // How much of standard output is kept; the rest is read and dropped, so that the
    // program never blocks on a full pipe.
    std::size_t outputLimit = 64 * 1024;
    // Bytes the program reads on its standard input, which then ends; without them standard
    // input is /dev/null. Input ends early when the program closes its standard output, and
    // what it leaves unread when it ends is dropped.
    std::optional<std::string> input{};
    // The program's whole environment, as NAME=value entries; without it the caller's.
    std::optional<std::vector<std::string>> environment{};
    // Standard error goes to /dev/null instead of being shared with the caller.
    bool discardErrors = false;
};

struct ProcessResult {
    enum class Outcome {
        NotStarted,  // the program could not be run (missing, not executable, no resources)
        Exited,      // it ended by itself; exitStatus holds its status (255 when unknowable)
        Signalled,   // a signal ended it; signal holds which
        TimedOut,    // it outran the time limit and was killed
    };
    Outcome outcome = Outcome::NotStarted;
    int exitStatus = -1;
    int signal = 0;
    // Standard output as far as it was read, at most ProcessOptions::outputLimit bytes.
    std::string output;

    bool succeeded() const { return outcome == Outcome::Exited && exitStatus == 0; }
};

// Runs the program at path (not searched for in PATH) with arguments as its whole argument
// vector, argument 0 included. Of the caller's descriptors the program gets standard error
// at most (see ProcessOptions); everything else it could inherit is closed. Returns once the
// program has ended and been reaped.
ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

}  // namespace qor::core
