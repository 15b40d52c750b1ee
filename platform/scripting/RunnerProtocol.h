// What passes between a host and the script runner program: one request (limits, handler,
// argument and script) on the runner's standard input, one answer on its standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Script.h"

namespace qor::scripting {

// The most a request may hold, header included; scripts come from profiles of at most a few
// MiB and arguments are the hex text of one reply.
inline constexpr std::size_t kMaxRequestBytes = 16u << 20;
// The largest memory limit a request may ask for.
inline constexpr std::size_t kMaxRunnerMemory = 256u << 20;

struct RunnerRequest {
    ScriptForm form = ScriptForm::source;
    ScriptLimits limits;
    std::string handler;
    std::string argument;
    std::vector<std::uint8_t> script;
};

// A header line "qor-script 1 <s|c> <instructions> <memory> <handler> <argument> <script>\n"
// (the last three are lengths in bytes), then the three byte strings one after the other.
std::string encodeRequest(std::span<const std::uint8_t> script, ScriptForm form,
                          std::string_view handler, std::string_view argument,
                          const ScriptLimits& limits);
// The request, or nothing when the bytes are not exactly one well-formed request within the
// bounds above.
std::optional<RunnerRequest> decodeRequest(std::string_view bytes);

// The answer's length in decimal, a line feed, then the answer.
std::string encodeAnswer(std::string_view answer);
// The answer, or nothing when the bytes are not exactly one well-formed answer of at most
// limit bytes.
std::optional<std::string> decodeAnswer(std::string_view bytes, std::size_t limit);

}  // namespace qor::scripting
