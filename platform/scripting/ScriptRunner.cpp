// The host side of the script runner: one request out, one bounded answer back.
#include "ScriptRunner.h"

#include <optional>

#include "Process.h"
#include "RunnerProtocol.h"

namespace qor::scripting {

std::string callHandlerInRunner(const std::filesystem::path& runner,
                                std::span<const std::uint8_t> script, ScriptForm form,
                                std::string_view handler, std::string_view argument,
                                const ScriptLimits& limits, std::chrono::milliseconds timeLimit) {
    std::string request = encodeRequest(script, form, handler, argument, limits);
    if (request.size() > kMaxRequestBytes) return {};
    // No answer can be larger than what the interpreter was allowed to hold; one byte more
    // than the longest well-formed answer shows an overlong one as malformed.
    const std::size_t answerLimit = limits.memoryBytes;
    const core::ProcessResult result =
        core::RunProcess(runner.string(), {runner.filename().string()},
                         {.timeLimit = timeLimit,
                          .outputLimit = answerLimit + std::to_string(answerLimit).size() + 2,
                          .input = std::move(request),
                          .environment = std::vector<std::string>{},
                          .discardErrors = true});
    if (!result.succeeded()) return {};
    return decodeAnswer(result.output, answerLimit).value_or(std::string());
}

}  // namespace qor::scripting
