// The process runner: argument vectors passed untouched, how a run ends, the output cap and the
// time limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "Process.h"

using namespace qor::core;
using namespace std::chrono_literals;
using Outcome = ProcessResult::Outcome;

namespace {

ProcessResult RunShell(const std::string& script, const ProcessOptions& options = {}) {
    return RunProcess("/bin/sh", {"sh", "-c", script}, options);
}

}  // namespace

TEST(Process, PassesTheArgumentVectorAsGivenWithoutAShell) {
    // The shell reads back its own argument vector: argument 0 included, every argument
    // whole, nothing expanded.
    const std::vector<std::string> arguments = {
        "lpstat", "-c", "cat /proc/$$/cmdline", "a b", "$(id)", "; rm -rf x", "", "*"};
    const ProcessResult result = RunProcess("/bin/sh", arguments);
    ASSERT_TRUE(result.succeeded());
    std::string expected;
    for (const std::string& argument : arguments) expected.append(argument).push_back('\0');
    EXPECT_EQ(result.output, expected);
}

TEST(Process, ReportsHowTheProgramEnded) {
    struct Case {
        std::string script;
        Outcome outcome;
        int exitStatus;
        int signal;
    };
    for (const Case& c :
         {Case{"echo hello", Outcome::Exited, 0, 0}, Case{"exit 3", Outcome::Exited, 3, 0},
          Case{"kill -TERM $$", Outcome::Signalled, -1, SIGTERM},
          // Standard input is empty, never the caller's.
          Case{"exec cat", Outcome::Exited, 0, 0}}) {
        const ProcessResult result = RunShell(c.script);
        EXPECT_EQ(result.outcome, c.outcome) << c.script;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.script;
        EXPECT_EQ(result.signal, c.signal) << c.script;
        EXPECT_EQ(result.succeeded(), c.outcome == Outcome::Exited && c.exitStatus == 0);
    }
    EXPECT_EQ(RunShell("echo hello").output, "hello\n");
}

TEST(Process, AProgramThatCannotRunIsNotStarted) {
    for (const char* path : {"/nonexistent/lpstat", "/dev/null", "/", ""}) {
        const ProcessResult result = RunProcess(path, {"lpstat"});
        EXPECT_EQ(result.outcome, Outcome::NotStarted) << path;
        EXPECT_FALSE(result.succeeded()) << path;
    }
}

TEST(Process, KeepsOutputUpToTheCapAndDrainsTheRest) {
    // Far more than a pipe holds: a runner that stopped reading would leave the program
    // blocked until the time limit.
    const ProcessResult result =
        RunShell("head -c 1000000 /dev/zero | tr '\\0' x; exit 7", {.outputLimit = 1000});
    EXPECT_EQ(result.outcome, Outcome::Exited);
    EXPECT_EQ(result.exitStatus, 7);
    EXPECT_EQ(result.output, std::string(1000, 'x'));
}

TEST(Process, KillsAProgramThatOutrunsTheTimeLimit) {
    // Silent, talking and then silent, and with its output closed while it runs on.
    for (const char* script :
         {"exec sleep 30", "echo partial; exec sleep 30", "exec >&-; exec sleep 30"}) {
        const ProcessResult result = RunShell(script, {.timeLimit = 200ms});
        EXPECT_EQ(result.outcome, Outcome::TimedOut) << script;
        EXPECT_FALSE(result.succeeded()) << script;
    }
    EXPECT_EQ(RunShell("echo partial; exec sleep 30", {.timeLimit = 200ms}).output, "partial\n");
}

TEST(Process, GivesTheInputAndOnlyTheDescriptorsAndEnvironmentAsked) {
    // More input than a socket holds, read back whole.
    const std::string input(300000, 'i');
    const ProcessResult echoed =
        RunProcess("/bin/cat", {"cat"}, {.outputLimit = input.size() + 1, .input = input});
    EXPECT_TRUE(echoed.succeeded());
    EXPECT_TRUE(echoed.output == input) << echoed.output.size();
    // A program that reads none of its input ends normally, and the caller is not signalled;
    // one that closes its output before reading all of it sees its input end.
    EXPECT_TRUE(RunShell("exit 0", {.input = input}).succeeded());
    EXPECT_TRUE(
        RunShell("exec >&-; cat > /dev/null", {.timeLimit = 5000ms, .input = input}).succeeded());

    // Only standard input, output and error are open in the program, whatever the caller
    // holds without close-on-exec.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    EXPECT_EQ(RunShell("ls /proc/self/fd/ | sort -n | tr '\\n' ' '").output, "0 1 2 3 ");
    close(leaked);

    // A given environment is the program's whole environment.
    EXPECT_EQ(RunProcess("/usr/bin/env", {"env"}, {.environment = std::vector<std::string>{"A=1"}})
                  .output,
              "A=1\n");
    // Standard error can be dropped.
    EXPECT_EQ(RunShell("readlink /proc/$$/fd/2", {.discardErrors = true}).output, "/dev/null\n");
}
