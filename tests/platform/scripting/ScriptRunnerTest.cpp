// The script runner: damaged compiled scripts harm only the runner, runaway scripts are stopped
// there as in-process, and whatever goes wrong with the runner gives the empty text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "DamagedScripts.h"
#include "RunFilter.h"
#include "RunnerProtocol.h"
#include "Script.h"
#include "ScriptRunner.h"

namespace qor::scripting {
namespace {

using namespace std::chrono_literals;

// Path of the runner program, taken from the QOR_SCRIPT_RUNNER macro.
const std::filesystem::path kRunner = QOR_SCRIPT_RUNNER;

// Views the text's bytes without copying, so the span is valid only while the text lives.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every call here uses the processresponse handler with "0aff10" as its argument.
std::string runCompiled(std::span<const std::uint8_t> compiled, const ScriptLimits& limits = {}) {
    return callHandlerInRunner(kRunner, compiled, ScriptForm::compiled, "processresponse", "0aff10",
                               limits);
}

// Each of these reads or jumps out of bounds when run in-process; that is what the runner is for.
TEST(ScriptRunnerDeathTest, DamagedScriptsCrashTheInterpreterInProcess) {
    // The threadsafe style re-runs the test binary for each death check instead of only forking
    // the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const test::DamagedScript& damaged : test::damagedScripts()) {
        if (!damaged.crashesInProcess) continue;
        // The empty pattern accepts any output; only the death itself is checked.
        EXPECT_DEATH(callHandler(damaged.compiled, ScriptForm::compiled, "processresponse", ""), "")
            << damaged.name;
    }
}

TEST(ScriptRunnerTest, DamagedScriptsHarmOnlyTheRunner) {
    // The marker script's answer first shows the runner works, so a later "" means the script
    // failed, not the runner.
    EXPECT_EQ(runCompiled(test::markerScript()), "marker");
    for (const test::DamagedScript& damaged : test::damagedScripts()) {
        // Those that read past their registers may answer with what they found there; the
        // caller is untouched either way.
        const std::string answer = runCompiled(damaged.compiled);
        // Only scripts known to crash in-process must come back empty; the others may return
        // anything.
        if (damaged.crashesInProcess) {
            EXPECT_EQ(answer, "") << damaged.name;
        }
    }
    // Every byte flipped in turn, and every truncation: the caller goes on, and a truncated
    // script never loads.
    const std::vector<std::uint8_t> script = test::markerScript();
    // For each index i, the byte at i is inverted and the result's answer is ignored, since only
    // the caller surviving matters. The script cut to its first i bytes, for every i from 0 to
    // size - 1, must always give "".
    for (std::size_t i = 0; i < script.size(); ++i) {
        std::vector<std::uint8_t> flipped = script;
        flipped[i] ^= 0xff;
        runCompiled(flipped);
        EXPECT_EQ(runCompiled(std::span(script).first(i)), "") << "truncated to " << i;
    }
}

TEST(ScriptRunnerTest, CompiledScriptsAnswerAsTheirSource) {
    const char* sources[] = {
        "function processresponse(hex) return hex:upper() end",
        "function processresponse(hex) return tonumber(hex:sub(1, 2), 16) end",
        "function processresponse(hex) error('tray ' .. hex, 0) end",
        "function processresponse(hex) end",
        "function other(hex) return 1 end",
    };
    for (const char* source : sources) {
        const auto compiled = compileScript(source);
        ASSERT_TRUE(compiled) << source;
        // The expected answer comes from running the source in-process, so runner and in-process
        // results must match, including error text and "" for a missing handler.
        const std::string expected =
            callHandler(bytesOf(source), ScriptForm::source, "processresponse", "0aff10");
        EXPECT_EQ(runCompiled(*compiled), expected) << source;
        // The runner also accepts the source form.
        EXPECT_EQ(callHandlerInRunner(kRunner, bytesOf(source), ScriptForm::source,
                                      "processresponse", "0aff10"),
                  expected)
            << source;
    }
    // A fixed answer, "0aff10" upper-cased to "0AFF10", catches a case where both sides agree but
    // both are wrong.
    EXPECT_EQ(runCompiled(*compileScript("function processresponse(hex) return hex:upper() end")),
              "0AFF10");
}

TEST(ScriptRunnerTest, RunawayCompiledScriptsAreStopped) {
    // That is 200,000 instructions and 1u << 20 = 1,048,576 bytes. The runner must report the same
    // messages as the in-process tests.
    const ScriptLimits limits{.instructions = 200'000, .memoryBytes = 1u << 20};
    const auto loop = compileScript("function processresponse(hex) while true do end end");
    const auto hog = compileScript(R"(
        function processresponse(hex)
          local t = {}
          for i = 1, 1e9 do t[i] = hex .. i end
        end)");
    EXPECT_EQ(runCompiled(*loop, limits), kInstructionBudgetMessage);
    EXPECT_EQ(runCompiled(*hog, limits), "not enough memory");
}

// Runners that misbehave, standing in for one a script has taken over.
TEST(ScriptRunnerTest, ARunnerThatFailsGivesTheEmptyText) {
    test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Case {
        const char* name;
        const char* script;
    };
    // Each fake runner is a shell script. An answer is a decimal length, a newline, then that many
    // bytes, so "2\nok" answers "ok".
    const Case cases[] = {
        {"well-formed", "cat > /dev/null; printf '2\\nok'"},  // the one that answers
        {"garbage", "cat > /dev/null; echo garbage"},
        {"answer longer than it says", "cat > /dev/null; printf '2\\nokay'"},
        {"answer longer than the memory limit", "cat > /dev/null; printf '9999999999\\n'"},
        {"failure after a well-formed answer", "cat > /dev/null; printf '2\\nok'; exit 1"},
        {"killed", "kill -SEGV $$"},
        {"hangs", "exec sleep 30"},
        {"reads nothing", "printf '2\\nok'"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.path() + "/runner";
        test::writeFile(path, std::string("#!/bin/sh\n") + c.script + "\n");
        // Mode 0700 makes the script executable by its owner.
        chmod(path.c_str(), 0700);
        // The 300 ms limit is what ends the runner that sleeps for 30 seconds.
        const std::string answer = callHandlerInRunner(
            path, test::markerScript(), ScriptForm::compiled, "processresponse", "", {}, 300ms);
        // The runner that never reads its request still gives a well-formed answer and exits with
        // success, so it counts as answering.
        const bool answers = std::string_view(c.name) == "well-formed" ||
                             std::string_view(c.name) == "reads nothing";
        EXPECT_EQ(answer, answers ? "ok" : "") << c.name;
    }
    // A runner path that does not exist also gives the empty text.
    EXPECT_EQ(callHandlerInRunner(dir.path() + "/missing", test::markerScript(),
                                  ScriptForm::compiled, "processresponse", ""),
              "");
}

TEST(RunnerProtocolTest, RequestsAndAnswersAreReadStrictly) {
    const ScriptLimits limits{.instructions = 7, .memoryBytes = 4096};
    const std::string request =
        encodeRequest(bytesOf("body"), ScriptForm::compiled, "h", "arg", limits);
    // The header fields are the version, the form, the instruction and memory limits, then the
    // lengths of handler (1), argument (3) and script (4). The three parts follow the newline with
    // no separators.
    EXPECT_EQ(request, "qor-script 1 c 7 4096 1 3 4\nhargbody");
    const auto decoded = decodeRequest(request);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->form, ScriptForm::compiled);
    EXPECT_EQ(decoded->limits.instructions, 7u);
    EXPECT_EQ(decoded->limits.memoryBytes, 4096u);
    EXPECT_EQ(decoded->handler, "h");
    EXPECT_EQ(decoded->argument, "arg");
    EXPECT_EQ(std::string(decoded->script.begin(), decoded->script.end()), "body");

    // These are rejected: empty input, version 2, an unknown form, a leading zero, a minus sign, a
    // body one byte short or long, a missing field, a trailing space, a 12-digit memory limit, a
    // length of 2^64 - 1, and a number too long for 64 bits.
    for (const char* bad :
         {"", "qor-script 2 c 7 4096 1 3 4\nhargbody", "qor-script 1 x 7 4096 1 3 4\nhargbody",
          "qor-script 1 c 07 4096 1 3 4\nhargbody", "qor-script 1 c -7 4096 1 3 4\nhargbody",
          "qor-script 1 c 7 4096 1 3 4\nhargbod", "qor-script 1 c 7 4096 1 3 4\nhargbodyy",
          "qor-script 1 c 7 4096 1 3\nhargbody", "qor-script 1 c 7 4096 1 3 4 \nhargbody",
          "qor-script 1 c 7 999999999999 0 0 0\n",
          "qor-script 1 c 7 4096 18446744073709551615 3 4\nhargbody",
          "qor-script 1 c 7 4096 99999999999999999999999 0 0\n"})
        EXPECT_FALSE(decodeRequest(bad)) << bad;

    // The second argument caps the answer's length: "Letter" is 6 bytes, so it passes at 6 and
    // fails at 5.
    EXPECT_EQ(decodeAnswer(encodeAnswer("Letter"), 6), "Letter");
    EXPECT_EQ(decodeAnswer("0\n", 6), "");
    // These are rejected: empty input, a body short or long by one, a leading zero, a space in
    // place of the newline, and a missing length.
    for (const char* bad : {"", "6\nLette", "6\nLetters", "06\nLetter", "6 Letter", "\nx"})
        EXPECT_FALSE(decodeAnswer(bad, 6)) << bad;
    EXPECT_FALSE(decodeAnswer(encodeAnswer("Letter"), 5));
}

}  // namespace
}  // namespace qor::scripting
