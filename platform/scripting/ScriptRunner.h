// Running a script's handler in the script runner program, so that a script which crashes,
// hangs or overruns the interpreter harms that process and not the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "Script.h"

namespace qor::scripting {

// How long one run in the runner may take, start to answer, before it is killed.
inline constexpr std::chrono::milliseconds kRunnerTimeLimit{5000};

// The answer callHandler gives for the same script, form, handler, argument and limits, got
// from the runner program at runner (quorvan-script-runner) started afresh with an empty
// environment and only its standard descriptors. When the runner cannot be started, ends
// by a signal or with a failure, outruns timeLimit, or answers anything but one well-formed
// answer, the answer is the empty text: the same as for a script that does not load.
std::string callHandlerInRunner(const std::filesystem::path& runner,
                                std::span<const std::uint8_t> script, ScriptForm form,
                                std::string_view handler, std::string_view argument,
                                const ScriptLimits& limits = {},
                                std::chrono::milliseconds timeLimit = kRunnerTimeLimit);

}  // namespace qor::scripting
