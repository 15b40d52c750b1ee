// One call of a response processor like the shipped profiles' (decode a reply's value byte,
// name it): in-process, and in the script runner program from source and compiled form.
#include <benchmark/benchmark.h>

#include "Script.h"
#include "ScriptRunner.h"

namespace {

using namespace qor::scripting;

// Returns the paper name for the last two hex digits when the reply is 14 hex characters starting
// with "a5"; any other reply gives "".
constexpr std::string_view kSource = R"(
local names = {[1] = "Letter", [2] = "Legal", [3] = "A4", [4] = "A5"}
function processresponse(hex)
  if #hex ~= 14 or hex:sub(1, 2) ~= "a5" then return "" end
  return names[tonumber(hex:sub(-2), 16)] or ""
end)";
// Ends in "03", so names[3] gives "A4", the answer check requires.
constexpr std::string_view kReply = "a5000400821003";

// Views the source text's bytes in place; kSource has static lifetime, so the span stays valid.
std::span<const std::uint8_t> source() {
    return {reinterpret_cast<const std::uint8_t*>(kSource.data()), kSource.size()};
}

// Any answer but "A4" marks the run as failed, so a broken handler cannot pass as a timing.
void check(benchmark::State& state, const std::string& answer) {
    if (answer != "A4") state.SkipWithError(("unexpected answer: " + answer).c_str());
}

void BM_InProcess(benchmark::State& state) {
    for (auto _ : state) {
        std::string answer = callHandler(source(), ScriptForm::source, "processresponse", kReply);
        check(state, answer);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_InProcess)->Unit(benchmark::kMicrosecond);

void BM_RunnerSource(benchmark::State& state) {
    for (auto _ : state) {
        // Runs the handler in the program named by QOR_SCRIPT_RUNNER, so process start and
        // transfer are timed along with the call.
        std::string answer = callHandlerInRunner(QOR_SCRIPT_RUNNER, source(), ScriptForm::source,
                                                 "processresponse", kReply);
        check(state, answer);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_RunnerSource)->Unit(benchmark::kMicrosecond);

void BM_RunnerCompiled(benchmark::State& state) {
    // Compiled once before the loop, so only the runner call is timed.
    const std::vector<std::uint8_t> compiled = *compileScript(kSource);
    for (auto _ : state) {
        std::string answer = callHandlerInRunner(QOR_SCRIPT_RUNNER, compiled, ScriptForm::compiled,
                                                 "processresponse", kReply);
        check(state, answer);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_RunnerCompiled)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
